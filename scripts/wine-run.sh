#!/usr/bin/env bash
# Runs one Windows program under Wine: CTest's emulator for the Windows build. The caller picks
# the prefix (WINEPREFIX); only the 64-bit loader is installed.
set -euo pipefail
export WINEDEBUG=${WINEDEBUG:--all}
exec /usr/lib/wine/wine64 "$@"
