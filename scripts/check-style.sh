#!/usr/bin/env bash
# Fails on unformatted code and on clang-tidy findings in the product code (not tests or benches).
# Needs a configured build tree for its compile commands: scripts/check-style.sh build/test
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}

echo "== clang-format"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

echo "== clang-tidy"
mapfile -t sources < <(git ls-files 'app/*.cpp' 'components/*.cpp' 'linelist/*.cpp' \
  'sysinfo/*.cpp' 'platform/*.cpp')
run-clang-tidy -quiet -p "$build" -j "$(nproc)" "${sources[@]/#/$PWD/}" >"$build/clang-tidy.log" 2>&1 || {
  grep -E 'warning:|error:' "$build/clang-tidy.log" | sort -u
  echo "clang-tidy found problems (full log: $build/clang-tidy.log)"
  exit 1
}
