#!/bin/sh
# vcd_sigrok_test.sh OUT_DIR COMMAND...
# Runs the simulated camera (COMMAND, the launcher and sim_camera) with --vcd
# and --trace on a few runs, decodes each VCD with sigrok-cli's i2c decoder
# and compares the transfers it reads off the wires, byte for byte, with the
# i2ctransfer commands of the same run's script form.
here=$(dirname "$0")
out=$1
shift
mkdir -p "$out" || exit 1
fail=0
check() {
  name=$1
  shift
  rm -f "$out/$name.vcd" "$out/$name.sh"
  if ! "$@" --vcd "$out/$name.vcd" --trace "$out/$name.sh" >"$out/$name.log" 2>&1; then
    tail -n 20 "$out/$name.log"
    echo "vcd_sigrok_test: $name: the run failed: $*" >&2
    fail=1
    return
  fi
  channels=$(sigrok-cli -I vcd -i "$out/$name.vcd" --show 2>&1 | grep '^- ' | tr '\n' ' ')
  if [ "$channels" != "- scl: logic - sda: logic " ]; then
    echo "vcd_sigrok_test: $name: sigrok-cli sees the channels '$channels'" >&2
    fail=1
    return
  fi
  bus=$(sed -n 's/^i2ctransfer -y \([0-9]*\) .*/\1/p' "$out/$name.sh" | head -n 1)
  if ! sigrok-cli -I vcd -i "$out/$name.vcd" -P i2c:scl=scl:sda=sda -A i2c >"$out/$name.ann" ||
     ! sh "$here/vcd_annotations.sh" "$bus" <"$out/$name.ann" >"$out/$name.decoded"; then
    echo "vcd_sigrok_test: $name: the decode failed" >&2
    fail=1
    return
  fi
  # The script's transactions; a refused one as its address's NACK.
  sed -n -e 's/^i2ctransfer /&/p' \
         -e 's/^# failed ([^)]*): i2ctransfer -y [0-9]* [wr][0-9]*@\(0x[0-9a-f]*\).*/nack \1/p' \
         "$out/$name.sh" >"$out/$name.expected"
  n=$(wc -l <"$out/$name.expected")
  if [ "$n" -eq 0 ] || ! cmp -s "$out/$name.expected" "$out/$name.decoded"; then
    diff "$out/$name.expected" "$out/$name.decoded" | head -n 20
    echo "vcd_sigrok_test: $name: sigrok-cli's transfers differ from the script's ($n lines)" >&2
    fail=1
    return
  fi
  echo "$name: $n transfers decoded as the script gives them"
}
check linear "$@" --frames 40
check wdr "$@" --mode wdr --frames 30 --scene ramp
check fps_change "$@" --frames 40 --fps-at 15:10 --fps-at 30:25 --bus 3
exit $fail
