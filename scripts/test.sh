#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test. Ends with ctest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
# The JACK backend and its tests against a real jackd and against PipeWire's
# JACK layer are part of every CI run.
cmake --preset asan -DQVIO_WITH_JACK=ON -DQVIO_TEST_PIPEWIRE=ON >/dev/null
cmake --build --preset asan
ctest --preset asan
