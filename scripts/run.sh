#!/usr/bin/env bash
# Installs what is missing, builds what running Quorvel I/O needs (release,
# without the tests and benchmarks) and runs it on the simulated device set.
# Extra arguments go to the program. A second run with nothing changed only
# checks that everything is up to date.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --run
if [ ! -f build/release/CMakeCache.txt ]; then
    cmake --preset release -DQVIO_BUILD_TESTS=OFF -DQVIO_BUILD_BENCH=OFF >/dev/null
fi
# The program's target brings its modules; ninja reconfigures by itself when a
# CMake file changed.
cmake --build --preset release --target quorvel-io

bin=build/release/bin/quorvel-io
if [ $# -gt 0 ]; then
    exec "$bin" "$@"
elif [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$bin"
else
    echo "No display: running the self-test instead. To see the window without a display:"
    echo "  xvfb-run -a $bin    (or QT_QPA_PLATFORM=offscreen $bin)"
    echo
    exec "$bin" --selftest
fi
