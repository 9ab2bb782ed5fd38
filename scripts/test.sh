#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs the whole test suite:
# once as built, once more under AddressSanitizer and UndefinedBehaviorSanitizer; then runs
# each fuzz target for a minute (scripts/fuzz.sh); then builds the Windows program and its tests
# with MinGW-w64 and runs them under Wine (scripts/test-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQN_WERROR=ON
cmake --build build/test -j"$jobs"
scripts/check-style.sh build/test

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQN_WERROR=ON -DQN_SANITIZE=ON \
  -DQN_BUILD_BENCH=OFF
cmake --build build/sanitize -j"$jobs"

echo "== Sanitizer run (AddressSanitizer + UndefinedBehaviorSanitizer)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/sanitize --output-on-failure -j"$jobs"

echo "== Test run"
ctest --test-dir build/test --output-on-failure

echo "== Fuzz run"
scripts/fuzz.sh 60

echo "== Windows build and test run (MinGW-w64, Wine)"
scripts/test-windows.sh
