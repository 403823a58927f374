#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test. Ends with ctest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
# As root (CI), the release build's Debian package is made too, and
# test_package installs it, runs it and removes it again.
package_test=OFF
if [ "$(id -u)" -eq 0 ]; then
    package_test=ON
fi
# The JACK backend and its tests against a real jackd and against PipeWire's
# JACK layer are part of every CI run.
cmake --preset asan -DQVIO_WITH_JACK=ON -DQVIO_TEST_PIPEWIRE=ON -DQVIO_TEST_PACKAGE=$package_test >/dev/null
cmake --build --preset asan
if [ $package_test = ON ]; then
    cmake --preset release -DQVIO_BUILD_TESTS=OFF -DQVIO_BUILD_BENCH=OFF >/dev/null
    cmake --build --preset release --target package
fi
ctest --preset asan
