#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, checks formatting and clang-tidy,
# builds, checks and installs the Debian package (the installed program is tested too), and runs
# the whole test suite: once as built, once more under AddressSanitizer and
# UndefinedBehaviorSanitizer; then runs each fuzz target for a minute (scripts/fuzz.sh); then
# builds the Windows program, its download and its tests with MinGW-w64 and runs them under Wine
# (scripts/test-windows.sh). Each phase prints its time as it ends, and all of them at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

# phase NAME COMMAND...: runs one phase under a heading and prints how long it took; the times
# are listed again at the end.
times=()
phase() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  "$@"
  local took=$((SECONDS - start))
  printf '== %s: %d min %02d s\n' "$name" $((took / 60)) $((took % 60))
  times+=("$(printf '%-48s %3d min %02d s' "$name" $((took / 60)) $((took % 60)))")
}

jobs=$(nproc)
sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi

build() {
  cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQN_WERROR=ON -DQN_TEST_INSTALLED=ON
  cmake --build build/test -j"$jobs"
}

package() {
  rm -f build/test/quillnest_*.deb
  (cd build/test && cpack -G DEB)
  local deb version
  deb=$(echo build/test/quillnest_*.deb)
  lintian --fail-on error "$deb"
  appstreamcli validate --no-net resources/*.metainfo.xml
  desktop-file-validate resources/*.desktop
  # dpkg first; apt fetches what the package depends on when that is missing.
  if ! "${sudo[@]}" dpkg -i "$deb"; then
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 -f install -y -qq
  fi
  version=$(dpkg-deb -f "$deb" Version)
  if [ "$(dpkg-query -W -f='${Status} ${Version}' quillnest 2>/dev/null)" != "install ok installed $version" ]; then
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --reinstall "./$deb"
  fi
  # What the package put in place, as the desktop will read it.
  desktop-file-validate /usr/share/applications/io.github.quillnest.Quillnest.desktop
  appstreamcli validate --no-net /usr/share/metainfo/io.github.quillnest.Quillnest.metainfo.xml
}

sanitize_build() {
  cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQN_WERROR=ON -DQN_SANITIZE=ON \
    -DQN_BUILD_BENCH=OFF
  cmake --build build/sanitize -j"$jobs"
}

sanitize_run() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/sanitize --output-on-failure -j"$jobs"
}

phase "Packages" scripts/install-deps.sh
phase "Build" build
phase "Format and clang-tidy" scripts/check-style.sh build/test
phase "Package" package
phase "Sanitizer build" sanitize_build
phase "Sanitizer run (AddressSanitizer + UndefinedBehaviorSanitizer)" sanitize_run
phase "Test run" ctest --test-dir build/test --output-on-failure
phase "Fuzz run" scripts/fuzz.sh 60
phase "Windows build and test run (MinGW-w64, Wine)" scripts/test-windows.sh

echo "== Phase times"
printf '%s\n' "${times[@]}"
