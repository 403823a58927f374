#!/usr/bin/env bash
# Whole-process timing of `quorvel-io labels import` of 4,096 labels onto one
# device of the simulated set (a label file of one device with 4,096 inputs),
# each run onto a fresh audio settings file. Target: under 1 s (median).
#
#   bench/label_import_timing.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR defaults to build/release, RUNS to 15. Exits 1 when over the target.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build/release}
runs=${2:-15}
bin=$build/bin/quorvel-io
if [ ! -x "$bin" ]; then
    echo "no program at $bin; build it with: cmake --preset release && cmake --build build/release --target quorvel-io" >&2
    exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
export QVIO_SIM_DEVICES="$work/devices.json"
unset QVIO_ICON_DIR QVIO_AUDIO
"$here/bench/device_set.sh" 1 4096 >"$QVIO_SIM_DEVICES"
awk 'BEGIN {
    printf "{ \"format\": 1, \"devices\": [ { \"uid\": \"bench-001\", \"name\": \"Device 001\", \"inputs\": 4096, \"outputs\": 4096, \"input\": {"
    for (c = 1; c <= 4096; c++)
        printf "%s\"%d\": \"Imported %d\"", (c > 1 ? ", " : ""), c, c
    printf "} } ] }\n"
}' >"$work/labels.json"

. "$here/bench/timing.sh"

times=()
for ((i = 0; i < runs; i++)); do
    export QVIO_AUDIO_SETTINGS="$work/state/settings-$i.plist"
    rm -rf "$XDG_CONFIG_HOME"
    times+=("$(once_us "$bin" labels import "$work/labels.json")")
done
last=$("$bin" labels list bench-001 --json | grep -c '"custom": true')
if [ "$last" -ne 4096 ]; then
    echo "expected 4096 custom labels after the import, found $last" >&2
    exit 2
fi
ms=$(printf '%s\n' "${times[@]}" | median | awk '{ printf "%.1f", $1 / 1000 }')
echo "labels import of 4096 labels: $ms ms (median of $runs runs; target < 1000 ms; load average: $(cut -d' ' -f1-3 /proc/loadavg))"
awk -v m="$ms" 'BEGIN { exit !(m < 1000) }'
