#!/usr/bin/env bash
# Writes a simulated device set (QVIO_SIM_DEVICES) of DEVICES devices with
# CHANNELS channels a side, of every transport type, each channel labelled.
# With BIG, the first device ("Device 001", UID bench-001) has BIG channels a
# side instead.
#
#   bench/device_set.sh DEVICES CHANNELS [BIG] > devices.json
set -euo pipefail
awk -v n="${1:?devices}" -v ch="${2:?channels}" -v big="${3:-0}" 'BEGIN {
    split("usb |bltn|blue|hdmi|dprt|pci |thun|virt|1394|airp|eavb|ccwl", t, "|")
    printf "{ \"devices\": [\n"
    for (d = 1; d <= n; d++) {
        printf "  { \"name\": \"Device %03d\", \"uid\": \"bench-%03d\", \"transport\": \"%s\",\n", d, d, t[(d - 1) % 12 + 1]
        count = (d == 1 && big > 0) ? big : ch
        for (s = 0; s < 2; s++) {
            side = s ? "output" : "input"
            printf "    \"%s\": { \"buffers\": [%d], \"labels\": [", side, count
            for (c = 1; c <= count; c++)
                printf "%s\"%s %d\"", (c > 1 ? ", " : ""), (s ? "Out" : "In"), c
            printf "] }%s\n", (s ? "" : ",")
        }
        printf "  }%s\n", (d < n ? "," : "")
    }
    printf "] }\n"
}'
