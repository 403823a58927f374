#!/usr/bin/env bash
# Start-up of quorvel-io against a minimal Qt window program built with the
# same flags: from process start to the first painted window (both quit right
# after that paint), offscreen, on the built-in simulated device set, and the
# peak memory of each, run alternately so that both see the same machine.
#
# Usage: bench/startup_timing.sh [BUILD_DIR] [RUNS]
# BUILD_DIR defaults to build/release (configured and built when missing).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
runs=${2:-15}

if [ ! -x "$build/bin/quorvel-io" ] || [ ! -x "$build/bench/bench_minimal_window" ]; then
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake --preset release -S "$here" >/dev/null
    fi
    nice cmake --build "$build" --target quorvel-io bench_minimal_window >/dev/null
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 0700 "$home/runtime"
export XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/runtime"
export QT_QPA_PLATFORM=offscreen QVIO_QUIT_AFTER_FIRST_PAINT=1
unset QVIO_SIM_DEVICES QVIO_AUDIO_SETTINGS

# One run: prints "<milliseconds> <peak RSS KiB>".
measure() {
    local out start end
    out=$(mktemp)
    start=$(date +%s%N)
    /usr/bin/time -v -o "$out" "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    echo "$(((end - start) / 1000000)) $(awk -F': ' '/Maximum resident set size/ {print $2}' "$out")"
    rm -f "$out"
}

median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

app_ms=() app_kb=() min_ms=() min_kb=()
# One warm-up run each fills the page cache.
measure "$build/bin/quorvel-io" >/dev/null
measure "$build/bench/bench_minimal_window" >/dev/null
for _ in $(seq "$runs"); do
    read -r ms kb < <(measure "$build/bin/quorvel-io")
    app_ms+=("$ms") app_kb+=("$kb")
    read -r ms kb < <(measure "$build/bench/bench_minimal_window")
    min_ms+=("$ms") min_kb+=("$kb")
done

am=$(printf '%s\n' "${app_ms[@]}" | median)
ak=$(printf '%s\n' "${app_kb[@]}" | median)
mm=$(printf '%s\n' "${min_ms[@]}" | median)
mk=$(printf '%s\n' "${min_kb[@]}" | median)
printf '%-22s %14s %16s\n' "program ($runs runs)" "first paint ms" "peak RSS KiB"
printf '%-22s %14s %16s\n' "quorvel-io" "$am" "$ak"
printf '%-22s %14s %16s\n' "minimal Qt window" "$mm" "$mk"
awk -v am="$am" -v mm="$mm" -v ak="$ak" -v mk="$mk" 'BEGIN {
    t = am / mm; m = ak / mk
    printf "ratio: time %.2fx, memory %.2fx (target 1.30x): %s\n", t, m, (t <= 1.3 && m <= 1.3) ? "within" : "OVER"
}'
