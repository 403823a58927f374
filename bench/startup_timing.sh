#!/usr/bin/env bash
# Start-up of quorvel-io against a minimal Qt window program built with the
# same flags: from process start to the first painted window (each program
# writes that moment on stderr), the whole run (both quit right after that
# paint) and the peak memory of each, offscreen, run alternately so that both
# see the same machine, each first in every other pair. The ratios are the
# medians of the pairs' ratios.
#
# Usage: bench/startup_timing.sh [--big] [BUILD_DIR] [RUNS]
# BUILD_DIR defaults to build/release (configured and built when missing).
# Without --big the window opens on the built-in simulated device set (goal:
# first paint within 1.2x); with --big on 1,000 devices, the window reopening
# the first one's input side of 4,096 channels as the last one shown (goal:
# within 1.5x). Exits 1 when the first paint is over its goal.
set -euo pipefail

big=0
if [ "${1:-}" = "--big" ]; then
    big=1
    shift
fi
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
runs=${2:-15}
goal=$([ "$big" = 1 ] && echo 1.5 || echo 1.2)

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
unset QVIO_SIM_DEVICES QVIO_AUDIO_SETTINGS QVIO_ICON_DIR
if [ "$big" = 1 ]; then
    export QVIO_AUDIO=sim QVIO_SIM_DEVICES="$home/devices.json"
    "$here/bench/device_set.sh" 1000 8 4096 >"$QVIO_SIM_DEVICES"
    # The window shows the device and side it showed last.
    mkdir -p "$XDG_CONFIG_HOME/quorvel-io"
    cat >"$XDG_CONFIG_HOME/quorvel-io/com.brindlemoor.quorvel-io.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>lastDeviceUID</key>
	<string>bench-001</string>
	<key>lastScopeIsInput</key>
	<true/>
</dict>
</plist>
PLIST
fi

# One run: prints "<ms to first paint> <ms whole process> <peak RSS KiB>".
measure() {
    local out err start end paint
    out=$(mktemp) err=$(mktemp)
    start=$(date +%s%N)
    /usr/bin/time -v -o "$out" "$@" >/dev/null 2>"$err"
    end=$(date +%s%N)
    paint=$(awk '/^first paint at / {print $4}' "$err")
    if [ -z "$paint" ]; then
        echo "no first paint from $*:" >&2
        cat "$err" >&2
        rm -f "$out" "$err"
        return 1
    fi
    awk -v p="$((paint - start))" -v e="$((end - start))" \
        -v k="$(awk -F': ' '/Maximum resident set size/ {print $2}' "$out")" \
        'BEGIN { printf "%.1f %.1f %d\n", p / 1e6, e / 1e6, k }'
    rm -f "$out" "$err"
}

median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }

app_paint=() app_ms=() app_kb=() min_paint=() min_ms=() min_kb=() paint_ratio=() ms_ratio=() kb_ratio=()
# One warm-up run each fills the page cache (and the window learns the
# channels' original labels, as on any start after the first).
measure "$build/bin/quorvel-io" >/dev/null
measure "$build/bench/bench_minimal_window" >/dev/null
for i in $(seq "$runs"); do
    # Each takes the first place of its pair every other time: the run that
    # follows another one is a little slower on a busy machine.
    if ((i % 2)); then
        read -r ap am ak < <(measure "$build/bin/quorvel-io")
        read -r mp mm mk < <(measure "$build/bench/bench_minimal_window")
    else
        read -r mp mm mk < <(measure "$build/bench/bench_minimal_window")
        read -r ap am ak < <(measure "$build/bin/quorvel-io")
    fi
    app_paint+=("$ap") app_ms+=("$am") app_kb+=("$ak")
    min_paint+=("$mp") min_ms+=("$mm") min_kb+=("$mk")
    paint_ratio+=("$(ratio "$ap" "$mp")") ms_ratio+=("$(ratio "$am" "$mm")") kb_ratio+=("$(ratio "$ak" "$mk")")
done

m() { printf '%s\n' "$@" | median; }
echo "medians of $runs alternating runs ($([ "$big" = 1 ] && echo "1,000 devices, 4,096 channels shown" || echo "built-in simulated set")); load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-20s %15s %15s %14s\n' "program" "first paint ms" "whole run ms" "peak RSS KiB"
printf '%-20s %15s %15s %14s\n' "quorvel-io" "$(m "${app_paint[@]}")" "$(m "${app_ms[@]}")" "$(m "${app_kb[@]}")"
printf '%-20s %15s %15s %14s\n' "minimal Qt window" "$(m "${min_paint[@]}")" "$(m "${min_ms[@]}")" "$(m "${min_kb[@]}")"
awk -v p="$(m "${paint_ratio[@]}")" -v t="$(m "${ms_ratio[@]}")" -v k="$(m "${kb_ratio[@]}")" -v goal="$goal" 'BEGIN {
    printf "ratio: first paint %.2fx (goal %.1fx: %s), whole run %.2fx, memory %.2fx\n",
        p, goal, (p <= goal) ? "within" : "OVER", t, k
    exit (p <= goal) ? 0 : 1
}'
