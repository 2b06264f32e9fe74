#!/bin/sh
# On the emulated board with its register file at 0x30 (run by
# tests/board/board_stage.sh through tools/board.sh): the project's packages
# are installed; runs each step with the kernel's i2c tracepoints on and
# leaves in /board/out each step's output, its trace and its exit status
# ("NAME STATUS" lines in exits). The host judges them.
. "$(dirname "$0")/guest_lib.sh"
echo 8192 >$tr/buffer_size_kb

echo "$bus" >"$out/bus"
uname -r >"$out/kernel"
readlink -f /sys/bus/i2c/devices/i2c-"$bus" >"$out/bus-path"
traced check vm415k-check --bus "$bus"
traced status vm415k-check --status --bus "$bus"
# On a busy host the emulated CPU can stall for milliseconds to seconds: a
# frame then begins late (the camera counts those), or a write goes out
# more than a quarter frame period after the one before, and the decoder
# rightly reports a split update. Such a run does not hold the frame clock
# its trace is decoded by, so it is run again, up to three times; each
# attempt's pacing line and the checks its decode fired are kept.
for attempt in 1 2 3; do
  sed -i '/^device/d' "$out/exits" 2>/dev/null
  traced device ./sim_camera --device "$node" --lib "$lib" --frames 60 --scene step:1:100 --fps-at 20:20 \
    --csv "$out/device.csv" --plot "$out/device.svg"
  step device-decode vm415k-trace --bus "$bus" --csv "$out/device.decoded.csv" "$out/device.trace"
  echo "attempt $attempt: $(grep 'begun late' "$out/device.txt" | sed 's/^ *//');" \
    "decoded on the board: exit $(awk '$1 == "device-decode" {print $2}' "$out/exits")" \
    "$(grep '^ *!' "$out/device-decode.txt" | sed 's/^ *//' | head -n 2 | tr '\n' ' ')" >>"$out/device-attempts"
  grep -q ', 0 begun late' "$out/device.txt" && grep -q '^device-decode 0$' "$out/exits" && break
done
traced probe ./i2c_probe "$node"
# The emulated-bus run's transcript, on this board's bus; last, so that the
# register file's backing file ends with what it wrote. One i2ctransfer
# process per write starts about 8 to 12 ms after the one before on this CPU, so
# the replay's own timing is not the camera's frame clock: besides the timed
# trace, a second tracefs instance records the same events with
# options/context-info off (the events alone, as a board's tracefs prints
# them so), which the decoder reads by the firmware's write order instead.
mkdir $tr/instances/bare && echo 0 >$tr/instances/bare/options/context-info &&
  echo 8192 >$tr/instances/bare/buffer_size_kb
sed "s/-y 0 /-y $bus /" replay.sh >"$out/replay.sh"
echo 1 >$tr/instances/bare/events/i2c/enable
traced replay sh "$out/replay.sh"
echo 0 >$tr/instances/bare/events/i2c/enable
cat $tr/instances/bare/trace >"$out/replay.bare.trace"
cat $tr/instances/bare/per_cpu/cpu0/stats >"$out/replay.bare.stats"
step replay-timed-decode vm415k-trace --bus "$bus" --csv "$out/replay.timed.csv" "$out/replay.trace"
step replay-decode vm415k-trace --bus "$bus" --csv "$out/replay.decoded.csv" "$out/replay.bare.trace"
exit 0
