#!/usr/bin/env bash
# The library doing its whole job on a PC, with no hardware: sets up what the
# simulator needs (tools/setup.sh run: cmake, a compiler, umockdev; no root
# when they are present), builds the library and the simulated camera
# (natively, without sanitizers or tests) and runs the camera on the emulated
# i2c-dev bus. Every argument goes to the camera:
#   tools/run.sh --help
#   tools/run.sh --mode wdr --scene constant:0.05 --trace trace.sh
#   tools/run.sh --serve          # then poke the sensor with i2ctransfer from another shell
# VM415K_CAMERA_BUILD names another build folder (default build/camera).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh run >&2
jobs=$(nproc 2>/dev/null || echo 2)
build=${VM415K_CAMERA_BUILD:-build/camera}
mkdir -p "$build"
echo "run: building the library and the simulated camera in $build" >&2
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVM415K_SANITIZE=OFF -DVM415K_TESTS=OFF &&
       cmake --build "$build" -j"$jobs" --target sns_vm415k sim_camera; } >"$build/build.log" 2>&1; then
  cat "$build/build.log" >&2
  echo "run: the build failed (log in $build/build.log)" >&2
  exit 1
fi
exec umockdev-wrapper "$build/tools/sim_camera/sim_camera" "$@"
