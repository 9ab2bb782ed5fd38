#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, checks formatting and clang-tidy,
# builds, checks and installs the Debian package (the installed program is tested too), and runs
# the whole test suite: once as built, once more under AddressSanitizer and
# UndefinedBehaviorSanitizer; then runs each fuzz target for a minute (scripts/fuzz.sh); then
# builds the Windows program, its download and its tests with MinGW-w64 and runs them under Wine
# (scripts/test-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQN_WERROR=ON -DQN_TEST_INSTALLED=ON
cmake --build build/test -j"$jobs"
scripts/check-style.sh build/test

echo "== Package"
rm -f build/test/quillnest_*.deb
(cd build/test && cpack -G DEB)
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
