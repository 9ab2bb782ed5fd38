#!/usr/bin/env bash
# Builds the Windows program (quillnest.exe), its download (quillnest-windows.zip) and the Windows
# test executables with MinGW-w64, then runs every test under Wine in one fresh prefix. Fails when the toolchain or Wine is
# missing (scripts/install-deps.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QN_WINDOWS_BUILD:-build/windows}

for tool in x86_64-w64-mingw32-g++-posix /usr/lib/wine/wine64 /usr/lib/wine/wineserver; do
  if ! command -v "$tool" >/dev/null; then
    echo "test-windows: $tool is missing (run scripts/install-deps.sh)" >&2
    exit 1
  fi
done

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DQN_WERROR=ON \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/scripts/wine-run.sh"
cmake --build "$build" -j"$(nproc)"

# The Windows download: the program and a short readme.
rm -f "$build/quillnest-windows.zip"
( cd "$build" && cp app/quillnest.exe . && cp ../../resources/README-windows.txt README.txt &&
  cmake -E tar cf quillnest-windows.zip --format=zip quillnest.exe README.txt &&
  rm quillnest.exe README.txt )

# One prefix for the whole run: making one costs seconds, and every test may share it.
WINEPREFIX=$(mktemp -d /tmp/qn-wine-XXXXXX)
export WINEPREFIX WINEDEBUG=-all
cleanup() {
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
/usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
/usr/lib/wine/wineserver -w

echo "== Windows test run (Wine)"
ctest --test-dir "$build" --output-on-failure
