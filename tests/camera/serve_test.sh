#!/bin/sh
# serve_test.sh I2CTRANSFER LAUNCHER... -- PROGRAM
# --serve as a user meets it: after the run the virtual sensor stays up, and
# i2ctransfer from another shell (no child of the simulated camera), given
# the two variables the camera prints, reads and writes its registers; Ctrl-C
# ends it cleanly and removes the emulated bus's folder.
test_name=serve_test
. "$(dirname "$0")/cli_test_lib.sh"
i2c=$1
shift
take_command "$@"
launcher=$cmd
shift $rest_shift
prog=$1
if [ ! -x "$i2c" ]; then
  echo "serve_test: i2ctransfer not found (tools/setup.sh test installs i2c-tools)" >&2
  exit 1
fi
out=$(mktemp /tmp/vm415k-serve-XXXXXX) || exit 1
trap 'rm -f "$out"' EXIT

$launcher "$prog" --frames 3 --bus 7 --serve >"$out" 2>&1 &
pid=$!
tries=0
until grep -q '^  export UMOCKDEV_DIR=' "$out"; do
  tries=$((tries + 1))
  if [ $tries -gt 300 ] || ! kill -0 $pid 2>/dev/null; then
    cat "$out"
    echo "serve_test: the camera did not start serving" >&2
    kill -TERM $pid 2>/dev/null
    exit 1
  fi
  sleep 0.1
done
exports=$(sed -n 's/^  export //p' "$out")
# Another shell: only the two variables in common with the camera.
client() { env -i PATH="$PATH" $exports "$i2c" "$@" 2>&1; }
[ "$(client -y 7 w2@0x30 0x01 0x00 r1)" = 0x01 ] || fail "0x0100 reads '$(client -y 7 w2@0x30 0x01 0x00 r1)', expected 0x01"
[ "$(client -y 7 w2@0x30 0x32 0x0e r1)" = 0x04 ] || fail "0x320e reads '$(client -y 7 w2@0x30 0x32 0x0e r1)', expected 0x04"
client -y 7 w3@0x30 0x3e 0x09 0x40 >/dev/null || fail "the write of 0x3e09 failed"
[ "$(client -y 7 w2@0x30 0x3e 0x09 r1)" = 0x40 ] || fail "0x3e09 reads '$(client -y 7 w2@0x30 0x3e 0x09 r1)' after the write"
client -y 7 w2@0x31 0x01 0x00 r1 >/dev/null && fail "address 0x31 answered"

kill -INT $pid
wait $pid
status=$?
[ $status -eq 0 ] || fail "exit status $status after Ctrl-C"
grep -q '^serve: stopped$' "$out" || fail "no 'serve: stopped'"
dir=$(printf '%s\n' "$exports" | sed -n 's/^UMOCKDEV_DIR=\([^ ]*\).*/\1/p')
[ -n "$dir" ] && [ ! -e "$dir" ] || fail "the bus's folder '$dir' is still there"

[ $failures -eq 0 ] || cat "$out"
finish passed
