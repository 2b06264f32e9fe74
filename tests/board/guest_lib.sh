# guest_lib.sh, sourced by the board stage's guest scripts on the emulated
# board: the sensor's bus and node, where each step leaves its output
# (/board/out, judged by the host), the kernel's tracing folder, the
# installed library, and how a step is run and traced.
bus=$VM415K_BOARD_BUS
node=/dev/i2c-$bus
out=/board/out
tr=/sys/kernel/tracing
lib=/usr/lib/arm-linux-gnueabihf/libsns_vm415k.so.1

# step NAME COMMAND...: COMMAND's output in NAME.txt, its status in exits
# ("NAME STATUS" lines).
step() {
  name=$1
  shift
  "$@" >"$out/$name.txt" 2>&1
  echo "$name $?" >>"$out/exits"
}
# traced NAME COMMAND...: step, with the i2c events of that step alone kept
# in NAME.trace.
traced() {
  echo >$tr/trace
  echo 1 >$tr/events/i2c/enable
  step "$@"
  echo 0 >$tr/events/i2c/enable
  cat $tr/trace >"$out/$1.trace"
}
