#!/usr/bin/env bash
# Installs what is missing, builds the suite (without its tests, which
# scripts/test.sh builds) and starts the player with the arguments given.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${QMV_BUILD_DIR:-$top/build/release}"
bash "$top/scripts/setup.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQMV_BUILD_TESTS=OFF
cmake --build "$build" --parallel "$(nproc)"
player="$build/bin/qmv-senq"
if [ -x "$player" ]; then
  # On a desktop the windows are shown there; without one the run is headless.
  if [ -z "${QMV_DISPLAY:-}" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
    export QMV_DISPLAY=sdl
  fi
  exec "$player" "$@"
fi
echo "qmv-senq: the player is not there yet; the suite's programs, libraries and benchmarks were built in $build."
