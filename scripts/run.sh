#!/usr/bin/env bash
# Installs what is missing, builds a release build and runs Quorvel I/O on the
# simulated device set. Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release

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
