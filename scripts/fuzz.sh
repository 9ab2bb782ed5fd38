#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer on)
# in build/fuzz and runs each for the given number of seconds (default 60), starting from the
# seed corpus in fuzz/<target>/corpus. New inputs go to build/fuzz/corpus/<target>, findings to
# build/fuzz/findings/. Fails when a target finds a fault.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=$(nproc)

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DQN_FUZZ=ON -DQN_WERROR=ON \
  -DQN_WITH_DESKTOP=OFF -DQN_BUILD_TESTS=OFF -DQN_BUILD_BENCH=OFF
cmake --build build/fuzz -j"$jobs" --target fuzz_linelist fuzz_profile

mkdir -p build/fuzz/findings
for target in linelist profile; do
  echo "== Fuzzing $target for ${seconds} s"
  mkdir -p "build/fuzz/corpus/$target"
  # The first folder takes what the run finds; the seeds in the repository stay as they are.
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "build/fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -timeout=30 -print_final_stats=1 -artifact_prefix="build/fuzz/findings/$target-" \
    "build/fuzz/corpus/$target" "fuzz/$target/corpus"
done
