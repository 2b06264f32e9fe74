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
# And the same for a trace without time (the emulated board's tracefs with
# options/context-info off, while the simulated camera's --trace transcript
# of 30 frames with a change to 20 fps at frame 10 was replayed there with
# i2ctransfer: fixtures/replay_30_frames.bare.trace, and that run's CSV):
# decoded by the firmware's write order, exit 0, its rows are the camera's
# frames with writes in order (compare_frames.sh --untimed). Faults planted
# in that trace (a value changed, a write missing, two frames' writes
# swapped, two writes of one frame swapped) and in its decode (a timed
# decode, two frames' rows as one) must each fail the comparison.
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

# The trace without time.
bare=$fixtures/replay_30_frames.bare.trace
replay=$fixtures/replay_30_frames.camera.csv
# shellcheck disable=SC2086
$emu "$trace" --bus 0 --csv "$dir/bare.csv" "$bare" >"$dir/bare.out" 2>&1
got=$?
[ "$got" -eq 0 ] || fail "vm415k-trace exit status $got on the trace without time: $(grep -E '^ *!|vm415k-trace:' "$dir/bare.out" | head -n 5)"
grep -q '; no timestamps$' "$dir/bare.out" || fail "the trace without time: not decoded as untimed: $(grep -A 2 '^summary' "$dir/bare.out")"
if sh "$here/compare_frames.sh" --untimed "$replay" "$dir/bare.csv" >"$dir/bare.compare" 2>&1; then
  grep -qx 'compared 30 frames, their 9 frames with writes as 9 decoded rows in order' "$dir/bare.compare" ||
    fail "the trace without time: $(tail -n 1 "$dir/bare.compare")"
else
  fail "the trace without time: its decode differs from the camera's CSV: $(head -n 5 "$dir/bare.compare")"
fi

# plant NAME WANT [-v drop=W] [-v from=A -v to=B -v after=C] [-v at=W -v old=S -v new=S]:
# the trace without time with one fault (each transfer is its i2c_write and
# its i2c_result; W, A, B, C count the writes from 1): write W dropped,
# writes A to B moved after write C, or S changed to S in write W. Decoded,
# the comparison must fail, with WANT in what it prints.
plant() {
  name=$1 want=$2
  shift 2
  awk "$@" '
    /^i2c_write:/ { w++ }
    held != "" && w > after + 0 { printf "%s", held; held = ""; done = 1 }
    w == drop + 0 { next }
    w >= from + 0 && w <= to + 0 && from != "" && !done { held = held $0 "\n"; next }
    w == at + 0 && at != "" { sub(old, new) }
    { print }
    END { printf "%s", held }' "$bare" >"$dir/$name.trace"
  cmp -s "$bare" "$dir/$name.trace" && { fail "$name: the fault was not planted"; return; }
  # shellcheck disable=SC2086
  $emu "$trace" --bus 0 --csv "$dir/$name.csv" "$dir/$name.trace" >"$dir/$name.out" 2>&1
  if sh "$here/compare_frames.sh" --untimed "$replay" "$dir/$name.csv" >"$dir/$name.compare" 2>&1; then
    fail "$name: the comparison passed: $(tail -n 1 "$dir/$name.compare")"
  elif ! grep -q "$want" "$dir/$name.compare"; then
    fail "$name: no \"$want\" in: $(head -n 3 "$dir/$name.compare")"
  fi
}
# Writes 184 and after are the frames': 184-185 the camera's frame 0,
# 186-188 frame 1, 189-194 frame 10, 195-198 frame 11, 199-200 frame 12,
# 201-202 frame 13.
plant value-changed 'frame 12: camera streaming 1 exposure 846.5' -v at=196 -v old='3e-02-d0' -v new='3e-02-e0'
plant write-missing 'frame 10: camera 6 bus writes, decoded row 2 5' -v drop=193
plant frames-swapped 'frame 13: camera streaming 1 exposure 211.5' -v from=199 -v to=200 -v after=202
plant writes-swapped 'frame 1: camera 3 bus writes, decoded row 1 1' -v from=186 -v to=186 -v after=187

# untimed NAME WANT AWK: the untimed decode changed by AWK must fail the
# comparison, with WANT in what it prints.
untimed() {
  awk -F, -v OFS=, "$3" "$dir/bare.csv" >"$dir/$1.csv"
  if sh "$here/compare_frames.sh" --untimed "$replay" "$dir/$1.csv" >"$dir/$1.out" 2>&1; then
    fail "$1: the comparison passed: $(tail -n 1 "$dir/$1.out")"
  elif ! grep -q "$2" "$dir/$1.out"; then
    fail "$1: no \"$2\" in: $(head -n 3 "$dir/$1.out")"
  fi
}
# Fields of the decoded CSV: 1 frame, 2 phase, 3 time_s, 16 bus_writes.
untimed timed-decode 'decoded row 3 has a time' 'NR > 1 && $1 == "3" {$3 = "0.466633"} {print}'
untimed rows-shared 'camera frames 10 to 11: one row' '
  NR > 1 && $1 == "2" && $2 == "frame" {keep = $16; next}
  NR > 1 && $2 == "frame" && $1 + 0 > 2 {$1 = $1 - 1; if ($1 == "2") $16 = $16 + keep} {print}'
untimed rows-renumbered 'decoded row 0 is numbered frame 1' 'NR > 1 && $2 == "frame" {$1 = $1 + 1} {print}'
untimed row-extra 'decoded row 9 holds 2 writes' '{print} END {print "9,frame,,1,1080.0,32000.000,,,1.000000,1.000000,1.000000,0.0000,1687,20.0059,,2,0,0,,\"\""}'

finish "the real kernel's traces decode to the camera's CSV, and each decoding fault is caught"
