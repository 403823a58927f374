#!/usr/bin/env bash
# Whole-process timing of the console modes against a Qt Core "hello" built
# with the same flags (bench/minimal/HelloCore.cpp), on a simulated set of 200
# devices with 64 channels a side:
#   --version            vs hello        target <= 1.3
#   --selftest           vs hello        target <= 1.6
#   labels list --json   vs --version    target <= 1.3
# Each pair runs alternately, so both sides see the same machine; the ratio
# is the median of the pairs' ratios.
#
#   bench/console_timing.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR defaults to build/release (configured and built when missing),
# RUNS to 40. Exits 1 when a ratio is over its target.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build/release}
runs=${2:-40}
bin=$build/bin/quorvel-io
hello=$build/bench/bench_hello_core

if [ ! -x "$bin" ] || [ ! -x "$hello" ]; then
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake --preset release -S "$here" >/dev/null
    fi
    nice cmake --build "$build" --target quorvel-io bench_hello_core >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
export QVIO_AUDIO_SETTINGS="$work/state/SystemSettings.plist"
export QVIO_SIM_DEVICES="$work/devices.json"
unset QVIO_ICON_DIR QVIO_AUDIO
"$here/bench/device_set.sh" 200 64 >"$QVIO_SIM_DEVICES"

. "$here/bench/timing.sh"

status=0
# compare LABEL TARGET -- COMMAND... -- YARDSTICK...
compare() {
    local label=$1 target=$2
    shift 3
    local cmd=() base=()
    while [ "$1" != "--" ]; do cmd+=("$1"); shift; done
    shift
    base=("$@")
    "${cmd[@]}" >/dev/null # warm the page cache
    "${base[@]}" >/dev/null
    local a b as=() bs=() ratios=()
    for ((i = 0; i < runs; i++)); do
        a=$(once_us "${cmd[@]}")
        b=$(once_us "${base[@]}")
        as+=("$a") bs+=("$b")
        ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')")
    done
    local am bm r
    am=$(printf '%s\n' "${as[@]}" | median)
    bm=$(printf '%s\n' "${bs[@]}" | median)
    r=$(printf '%s\n' "${ratios[@]}" | median)
    printf '%-40s %7.1f ms vs %7.1f ms  ratio %.2f (target <= %s): %s\n' "$label" \
        "$(awk -v v="$am" 'BEGIN { print v / 1000 }')" "$(awk -v v="$bm" 'BEGIN { print v / 1000 }')" "$r" \
        "$target" "$(awk -v r="$r" -v t="$target" 'BEGIN { print (r <= t) ? "within" : "OVER" }')"
    awk -v r="$r" -v t="$target" 'BEGIN { exit !(r <= t) }' || status=1
}

echo "medians of $runs alternating runs; 200 devices x 64 channels a side; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
compare "--version vs Qt Core hello" 1.3 -- "$bin" --version -- "$hello"
compare "--selftest vs Qt Core hello" 1.6 -- "$bin" --selftest -- "$hello"
compare "labels list --json vs --version" 1.3 -- "$bin" labels list --json -- "$bin" --version
exit $status
