#!/usr/bin/env bash
# Builds the Windows program (quillnest.exe), its download (quillnest-windows.zip) and the Windows
# test executables with MinGW-w64, then runs every test under Wine in one fresh prefix on a
# private X display. Fails when the toolchain, Wine or Xvfb is missing (scripts/install-deps.sh
# installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QN_WINDOWS_BUILD:-build/windows}

for tool in x86_64-w64-mingw32-g++-posix /usr/lib/wine/wine64 /usr/lib/wine/wineserver Xvfb; do
  if ! command -v "$tool" >/dev/null; then
    echo "test-windows: $tool is missing (run scripts/install-deps.sh)" >&2
    exit 1
  fi
done

# The second Wine run is a Japanese Windows (code page 932); Wine takes that from this locale.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  echo "test-windows: the locale ja_JP.UTF-8 is missing (run scripts/install-deps.sh)" >&2
  exit 1
fi

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DQN_WERROR=ON "${launcher[@]}" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/scripts/wine-run.sh"
cmake --build "$build" -j"$(nproc)"

# The Windows download: the program and a short readme.
rm -f "$build/quillnest-windows.zip"
( cd "$build" && cp app/quillnest.exe . && cp "$OLDPWD/resources/README-windows.txt" README.txt &&
  cmake -E tar cf quillnest-windows.zip --format=zip quillnest.exe README.txt &&
  rm quillnest.exe README.txt )

# One prefix for the whole run: making one costs seconds, and every test may share it.
WINEPREFIX=$(mktemp -d /tmp/qn-wine-XXXXXX)
export WINEPREFIX WINEDEBUG=-all
xvfb_pid=
cleanup() {
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
/usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
/usr/lib/wine/wineserver -w

# Wine's clipboard and windows need an X display, also in the unit suites: a private one.
# The end-to-end suites make their own desktops.
display_file=$(mktemp)
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
if [ ! -s "$display_file" ]; then
  echo "test-windows: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$display_file")"
rm -f "$display_file"

echo "== Windows test run (Wine)"
started=$SECONDS
ctest --test-dir "$build" --output-on-failure
echo "== Windows test run took $((SECONDS - started)) s"
