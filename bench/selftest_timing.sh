#!/usr/bin/env bash
# Whole-process timing of `quorvel-io --selftest` on a simulated set of 200
# devices with 64 channels a side, against the same binary's `--version`.
# Start-up should dominate: the self-test must stay within 1.5x of --version.
#
#   bench/selftest_timing.sh [path/to/quorvel-io] [runs]
#
# Defaults: build/release/bin/quorvel-io, 40 runs of each, alternating; the
# medians are compared. Exits 1 when over the target.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${1:-$here/build/release/bin/quorvel-io}"
runs="${2:-40}"
devices=200
channels=64
target=1.5

if [ ! -x "$bin" ]; then
    echo "no program at $bin; build it with: cmake --preset release && cmake --build build/release --target quorvel-io" >&2
    exit 2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
export QVIO_AUDIO_SETTINGS="$work/state/SystemSettings.plist"
export QVIO_SIM_DEVICES="$work/devices.json"
unset QVIO_ICON_DIR QVIO_AUDIO

"$here/bench/device_set.sh" "$devices" "$channels" >"$QVIO_SIM_DEVICES"

lines="$("$bin" --selftest | wc -l)"
if [ "$lines" -ne $((devices + 1)) ]; then
    echo "expected $((devices + 1)) lines from --selftest, got $lines" >&2
    exit 2
fi

. "$here/bench/timing.sh"

# The two commands alternate, so that both see the same machine; the medians
# keep a stray slow run from moving the result.
"$bin" --version >/dev/null # warm the page cache
"$bin" --selftest >/dev/null
version_runs=() selftest_runs=()
for ((i = 0; i < runs; i++)); do
    version_runs+=("$(once_us "$bin" --version)")
    selftest_runs+=("$(once_us "$bin" --selftest)")
done
version_us=$(printf '%s\n' "${version_runs[@]}" | median)
selftest_us=$(printf '%s\n' "${selftest_runs[@]}" | median)

ratio=$(awk -v a="$selftest_us" -v b="$version_us" 'BEGIN { printf "%.2f", a / b }')
printf '%-44s %8.1f ms\n' "--version" "$(awk -v v="$version_us" 'BEGIN { print v / 1000 }')"
printf '%-44s %8.1f ms\n' "--selftest ($devices devices x $channels channels a side)" \
    "$(awk -v v="$selftest_us" 'BEGIN { print v / 1000 }')"
echo "ratio $ratio (target <= $target, medians of $runs alternating runs; load average: $(cut -d' ' -f1-3 /proc/loadavg))"
awk -v r="$ratio" -v t="$target" 'BEGIN { exit !(r <= t) }'
