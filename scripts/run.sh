#!/usr/bin/env bash
# Installs what is missing, builds Quillnest in release mode and starts it in the tray.
# The program runs from its build folder: its settings file (quillnest.ini) and the default
# capture file (quillnest.txt) live beside the executable.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQN_BUILD_TESTS=OFF -DQN_BUILD_BENCH=OFF
cmake --build build/release --target quillnest
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "quillnest needs a desktop session (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  exit 1
fi
echo "Starting build/release/app/quillnest (its icon appears in the notification area)."
exec build/release/app/quillnest "$@"
