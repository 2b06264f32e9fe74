#!/bin/sh
# real_trace_test.sh EMULATOR... -- VM415K_TRACE
# A trace recorded by a real ARM kernel's i2c tracepoints (the emulated
# board's, tracefs, while sim_camera --device ran 60 frames on /dev/i2c-0
# with a change to 20 fps at frame 20: fixtures/device_60_frames.trace) and
# that run's CSV: vm415k-trace decodes the trace, exit 0 and no check fired,
# to the camera's CSV frame by frame (compare_frames.sh). Then the
# comparison itself must catch each fault a decoder could make, taken from
# that real decode: frame numbers off by one, a value changed, writes put in
# the next frame, an extra frame, a wrong bring-up state, a CSV of the wrong
# kind, no frames at all.
test_name=board-real-trace
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../camera/cli_test_lib.sh"
take_command "$@"
emu=$cmd
shift $rest_shift
trace=$1
fixtures=$here/fixtures
camera=$fixtures/device_60_frames.camera.csv

dir=$(mktemp -d /tmp/vm415k-board-trace-XXXXXX) || exit 1
trap 'rm -rf "$dir"' EXIT

# shellcheck disable=SC2086
$emu "$trace" --bus 0 --csv "$dir/decoded.csv" "$fixtures/device_60_frames.trace" >"$dir/out" 2>&1
got=$?
[ "$got" -eq 0 ] || fail "vm415k-trace exit status $got on the real trace: $(grep -E '^ *!|vm415k-trace:' "$dir/out" | head -n 5)"
if grep -q '^ *!' "$dir/out"; then
  fail "a check fired on the real trace: $(grep '^ *!' "$dir/out" | head -n 3)"
fi
if sh "$here/compare_frames.sh" "$camera" "$dir/decoded.csv" >"$dir/compare" 2>&1; then
  grep -qx 'compared 60 frames' "$dir/compare" || fail "the real trace: $(tail -n 1 "$dir/compare"), not 60"
else
  fail "the real trace's decode differs from the camera's CSV: $(head -n 5 "$dir/compare")"
fi
[ -s "$dir/decoded.csv" ] || { finish "no decoded CSV"; exit 1; }

# mutate NAME WANT AWK: the decoded CSV changed by AWK must fail the
# comparison, with WANT in what it prints.
mutate() {
  awk -F, -v OFS=, "$3" "$dir/decoded.csv" >"$dir/$1.csv"
  if sh "$here/compare_frames.sh" "$camera" "$dir/$1.csv" >"$dir/$1.out" 2>&1; then
    fail "$1: the comparison passed: $(tail -n 1 "$dir/$1.out")"
  elif ! grep -q "$2" "$dir/$1.out"; then
    fail "$1: no \"$2\" in: $(head -n 3 "$dir/$1.out")"
  fi
}
# Fields of the decoded CSV: 1 frame, 2 phase, 9 again, 16 bus_writes.
mutate frames-off-by-one 'bus writes' 'NR > 1 && $2 == "frame" {$1 = $1 + 1} {print}'
mutate value-changed 'decoded (after frame 1)' 'NR > 1 && $1 == "1" && $2 == "frame" {$9 = "3.620000"} {print}'
mutate writes-in-next-frame 'frame 21: camera' '
  NR > 1 && $1 == "21" {keep = $16; $16 = 0}
  NR > 1 && $1 == "22" {$16 = $16 + keep} {print}'
mutate extra-frame 'the camera has no frame 60' '{print} END {print "60,frame,2.700000,1,846.5,25081.481,,,1.000000,1.000000,1.000000,0.0000,1125,30.0000,,1,0,0,,\"\""}'
mutate bring-up-state 'frame 0: camera' 'NR > 1 && $2 == "bring-up" {$5 = "1083.5"} {print}'
head -n 1 "$camera" >"$dir/no-frames.camera.csv"
if sh "$here/compare_frames.sh" "$dir/no-frames.camera.csv" "$dir/decoded.csv" >"$dir/no-frames.out" 2>&1; then
  fail "a camera CSV without frames: the comparison passed"
elif ! grep -q 'the camera has no frame 0' "$dir/no-frames.out"; then
  fail "a camera CSV without frames: $(head -n 2 "$dir/no-frames.out")"
fi
if sh "$here/compare_frames.sh" "$dir/decoded.csv" "$camera" >"$dir/swapped.out" 2>&1; then
  fail "the two CSVs swapped: the comparison passed"
elif ! grep -q 'not a vm415k-trace CSV' "$dir/swapped.out"; then
  fail "the two CSVs swapped: $(head -n 2 "$dir/swapped.out")"
fi

finish "the real kernel's trace decodes to the camera's CSV, and each decoding fault is caught"
