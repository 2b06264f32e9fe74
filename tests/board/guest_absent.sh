#!/bin/sh
# On the emulated board without a device at 0x30 (run by
# tests/board/board_stage.sh through tools/board.sh): vm415k-check and the
# simulated camera on a bus where the sensor does not answer, the camera
# given output files that exist already (their digests before and after are
# kept), and one write on the controller QEMU does not model. Leaves each
# step's output, trace and exit status in /board/out; the host judges them.
. "$(dirname "$0")/guest_lib.sh"

echo "$bus" >"$out/bus"
traced check vm415k-check --bus "$bus"
mkdir -p /board/keep
printf 'a CSV the user had\n1,2,3\n' >/board/keep/frames.csv
printf '<svg>a plot the user had</svg>\n' >/board/keep/plot.svg
# The folder's entries, each file's time and contents: not the folder's own
# time, which the run's temporary files, made and removed beside the
# outputs, move on.
(cd /board/keep && ls -lA --full-time && sha256sum frames.csv plot.svg) >"$out/keep-before.txt" 2>&1
traced device ./sim_camera --device "$node" --lib "$lib" --frames 10 \
  --csv /board/keep/frames.csv --plot /board/keep/plot.svg
(cd /board/keep && ls -lA --full-time && sha256sum frames.csv plot.svg) >"$out/keep-after.txt" 2>&1
# The device tree's other controller: its bus exists, QEMU does not model it.
other=
for d in /sys/bus/i2c/devices/i2c-*; do
  case "$(readlink -f "$d")" in *10002000*) other=${d##*/i2c-} ;; esac
done
echo "$other" >"$out/other-bus"
[ -n "$other" ] && traced hang ./i2c_probe --hang "/dev/i2c-$other"
exit 0
