#!/usr/bin/env bash
# Builds the conformance tests of platform/conformance with mingw-w64 and runs
# them under Wine, a second implementation of the documented Windows
# behaviour they check. Installs what scripts/packages-conformance.txt lists
# when it is missing. Arguments: test names to run (all by default), or
# --bench to run the message benchmark (bench/user_messages) under Wine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh" "$top/scripts/packages-conformance.txt"
out="${QMV_BUILD_DIR:-$top/build/release}/conformance-wine"
mkdir -p "$out"
export WINEPREFIX="$out/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ "${1:-}" = "--bench" ]; then
  x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -static "$top/bench/user_messages/UserMessagesBench.cpp" \
    -o "$out/user_messages_bench.exe" -luser32
  exec xvfb-run -a wine "$out/user_messages_bench.exe"
fi
x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -Wall -Wextra -Wno-unused-parameter -static -I"$top" \
  "$top"/platform/conformance/*.cpp -o "$out/conformance.exe" -luser32 -lgdi32 -lole32 -lcomctl32 -lshell32 -lshlwapi -luuid -ld3d9
# Wine's windows need an X server; a private one keeps the run headless. It
# has no window manager, so Wine is to draw the captions and frames itself,
# into the windows as Windows does (the caption tests read them back).
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
# The server that ran it had no X display: it must be gone before the tests.
wineserver -w
xvfb-run -a wine "$out/conformance.exe" "$@"
