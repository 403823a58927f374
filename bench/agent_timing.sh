#!/usr/bin/env bash
# Labels on a real jackd (dummy driver), timed whole-process:
#   notice   another program changes a label -> the window's listener has it   target <= 200 ms
#   restart  the server comes back -> the agent has put the label back           target <= 1000 ms
# (bench/jack/AgentTiming.cpp; medians of ROUNDS, worst shown too.) As root it
# runs in a mount namespace with a /dev/shm of its own, so jackd2's shared
# metadata database of other servers is not touched.
#
#   bench/agent_timing.sh [BUILD_DIR] [ROUNDS]
#
# BUILD_DIR defaults to build/release (configured and built when missing),
# ROUNDS to 20. Exits 1 when a median is over its target.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build/release}
rounds=${2:-20}

if [ ! -x "$build/bin/quorvel-io" ] || [ ! -x "$build/bench/bench_agent_timing" ]; then
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake --preset release -S "$here" -DQVIO_WITH_JACK=ON >/dev/null
    fi
    nice cmake --build "$build" --target quorvel-io qvio-jack bench_agent_timing >/dev/null
fi

if [ "$(id -u)" -eq 0 ] && [ -z "${QVIO_BENCH_PRIVATE_SHM:-}" ]; then
    exec env QVIO_BENCH_PRIVATE_SHM=1 unshare --mount --propagation private \
        sh -c 'mount -t tmpfs -o size=512m,mode=1777 tmpfs /dev/shm && exec "$0" "$@"' "$0" "$build" "$rounds"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" QVIO_JACK_SETTINGS="$work/state/JackSettings.plist"
export JACK_DEFAULT_SERVER="qvio-bench-$$" JACK_NO_START_SERVER=1
unset QVIO_AUDIO
"$build/bench/bench_agent_timing" "$build/bin/quorvel-io" "$rounds"
