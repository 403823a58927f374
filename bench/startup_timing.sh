#!/usr/bin/env bash
# Start-up of quorvel-io against a minimal Qt window program built with the
# same flags: from process start to the first painted window (each program
# writes that moment on stderr), the whole run (both quit right after that
# paint) and the peak memory of each, offscreen, on the built-in simulated
# device set, run alternately so that both see the same machine.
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

# One run: prints "<ms to first paint> <ms whole process> <peak RSS KiB>".
measure() {
    local out err start end paint
    out=$(mktemp) err=$(mktemp)
    start=$(date +%s%N)
    /usr/bin/time -v -o "$out" "$@" >/dev/null 2>"$err"
    end=$(date +%s%N)
    paint=$(awk '/^first paint at / {print $4}' "$err")
    echo "$(((${paint:-$end} - start) / 1000000)) $(((end - start) / 1000000))" \
        "$(awk -F': ' '/Maximum resident set size/ {print $2}' "$out")"
    rm -f "$out" "$err"
}

median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

app_paint=() app_ms=() app_kb=() min_paint=() min_ms=() min_kb=()
# One warm-up run each fills the page cache.
measure "$build/bin/quorvel-io" >/dev/null
measure "$build/bench/bench_minimal_window" >/dev/null
for _ in $(seq "$runs"); do
    read -r paint ms kb < <(measure "$build/bin/quorvel-io")
    app_paint+=("$paint") app_ms+=("$ms") app_kb+=("$kb")
    read -r paint ms kb < <(measure "$build/bench/bench_minimal_window")
    min_paint+=("$paint") min_ms+=("$ms") min_kb+=("$kb")
done

ap=$(printf '%s\n' "${app_paint[@]}" | median)
am=$(printf '%s\n' "${app_ms[@]}" | median)
ak=$(printf '%s\n' "${app_kb[@]}" | median)
mp=$(printf '%s\n' "${min_paint[@]}" | median)
mm=$(printf '%s\n' "${min_ms[@]}" | median)
mk=$(printf '%s\n' "${min_kb[@]}" | median)
echo "medians of $runs alternating runs; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-20s %15s %15s %14s\n' "program" "first paint ms" "whole run ms" "peak RSS KiB"
printf '%-20s %15s %15s %14s\n' "quorvel-io" "$ap" "$am" "$ak"
printf '%-20s %15s %15s %14s\n' "minimal Qt window" "$mp" "$mm" "$mk"
awk -v ap="$ap" -v mp="$mp" -v am="$am" -v mm="$mm" -v ak="$ak" -v mk="$mk" 'BEGIN {
    p = ap / mp; t = am / mm; m = ak / mk
    printf "ratio: first paint %.2fx, whole run %.2fx, memory %.2fx (target 1.30x for first paint and memory): %s\n",
        p, t, m, (p <= 1.3 && m <= 1.3) ? "within" : "OVER"
}'
