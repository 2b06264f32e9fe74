#!/usr/bin/env bash
# The library doing its whole job on a PC, with no hardware: sets up what the
# simulator needs (tools/setup.sh run: cmake, a compiler, umockdev; no root
# when they are present), builds the library, the simulated camera, the
# board self-test vm415k-check and the bus-trace decoder vm415k-trace
# (natively, without sanitizers or tests: VM415K_TESTS=OFF, so that no test
# toolchain is needed) and runs the camera on the emulated i2c-dev bus. Every argument goes to the
# camera, and a path in it means what it means in the folder run.sh was
# started in (run.sh never changes folder):
#   tools/run.sh --help
#   tools/run.sh --mode wdr --scene constant:0.05 --trace trace.sh
#   tools/run.sh --serve          # then poke the sensor with i2ctransfer or
#                                 # vm415k-check from another shell, as it says
# The run ends with a line per file it wrote. VM415K_CAMERA_BUILD names
# another build folder (default build/camera in the repository), VM415K_JOBS
# the build's parallel jobs (default: one per processor).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
"$repo/tools/setup.sh" run >&2
jobs=${VM415K_JOBS:-$(nproc 2>/dev/null || echo 2)}
build=${VM415K_CAMERA_BUILD:-$repo/build/camera}
mkdir -p "$build"
build=$(cd "$build" && pwd)
echo "run: building the library, the simulated camera, vm415k-check and vm415k-trace in $build" >&2
if ! { cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVM415K_SANITIZE=OFF -DVM415K_TESTS=OFF &&
       cmake --build "$build" -j"$jobs" --target sns_vm415k sim_camera vm415k-check vm415k-trace; } \
     >"$build/build.log" 2>&1; then
  cat "$build/build.log" >&2
  echo "run: the build failed (log in $build/build.log)" >&2
  exit 1
fi
exec umockdev-wrapper "$build/tools/sim_camera/sim_camera" "$@"
