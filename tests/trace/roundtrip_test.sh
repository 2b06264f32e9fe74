#!/bin/sh
# roundtrip_test.sh LAUNCHER... -- SIM_CAMERA -- EMULATOR... -- VM415K_TRACE
# The simulated camera's trace, in its script form and in the kernel's form
# (tracefs lines timed by the simulated frame clock, where frames are found
# by their bursts and counted by the frame clock), decoded by vm415k-trace,
# gives frame by frame the registers its virtual sensor held (the camera's
# CSV): in linear mode
# across two frame-rate changes, in WDR across one, and with two pipes on two
# buses, each decoded with --bus. The camera's CSV row of frame F is what the
# sensor held while it exposed F: the values after the decoded writes of the
# last frame before F (or after the bring-up and the stream start); its bus
# writes are those of decoded frame F. No check may fire on these runs.
# Frame-rate changes are held over frames without writes (160 and 1500
# frames). The kernel form is also decoded as bare events (context-info off,
# no time: rows numbered in order, each ending where a timed frame ends) and
# with the uptime clock's jiffies (--hz: the same frames; without it no time).
# A run whose sensor refused writes (sim_camera --nack-at: a frame's writes
# unanswered, ret=-6, and one write refused on its data, ret=-121) decodes
# timed and bare to its CSV frame by frame (tests/board/compare_frames.sh,
# which counts the writes tried and those failed): the refused writes, which
# change no register, are the only checks, and without time each refused
# write stays in its own frame's row, by the slot order of its register.
test_name=vm415k-trace-roundtrip
. "$(dirname "$0")/../camera/cli_test_lib.sh"
take_command "$@"
launcher=$cmd
shift $rest_shift
camera=$1
shift 2
take_command "$@"
emu=$cmd
shift $rest_shift
trace=$1

dir=$(mktemp -d /tmp/vm415k-roundtrip-XXXXXX) || exit 1
trap 'rm -rf "$dir"' EXIT

# compare CAMERA_CSV DECODED_CSV PIPE WDR: prints each difference, then
# "compared N" on its last line.
compare() {
  awk -F, -v pipe="$3" -v wdr="$4" '
    function near(a, b) { return (a - b < 0.0005 && b - a < 0.0005) }
    FNR == 1 { next }
    FILENAME == ARGV[1] {
      # the decoded rows: frame,phase,time_s,streaming,exposure_lines,exposure_us,
      # short_exposure_lines,short_exposure_us,again,dgain,gain,gain_db,frame_lines,...,bus_writes(16)
      state = $4 "|" $5 "|" $7 "|" $9 "|" $10 "|" $13
      if ($2 == "frame") { after[$1 + 0] = state; writes[$1 + 0] = $16; if ($1 + 0 > last) last = $1 + 0; seen = 1 }
      else if (!seen) initial = state
      next
    }
    $1 != pipe { next }
    {
      f = $3 + 0
      want = initial
      for (k = f - 1; k >= 0; k--) if (k in after) { want = after[k]; break }
      split(want, w, "|")
      short = wdr ? $10 : ""
      if (w[1] != $5 || w[2] != $8 || (wdr && w[3] != short) || !near(w[4], $12) || !near(w[5], $13) || w[6] != $16)
        printf "frame %d: camera streaming %s exposure %s short %s again %s dgain %s lines %s; decoded %s\n",
               f, $5, $8, short, $12, $13, $16, want
      got = (f in writes) ? writes[f] : 0
      if (got != $18) printf "frame %d: camera %s bus writes, decoded %s\n", f, $18, got
      n++
    }
    END { printf "compared %d\n", n }' "$2" "$1"
}

# run NAME FORM PIPE BUS WDR CAMERA_ARGS...: the camera run with its trace
# in FORM (script or ftrace), decoded and compared.
run() {
  name=$1.$2 form=$2 pipe=$3 bus=$4 wdr=$5
  shift 5
  if [ ! -s "$dir/$name.trace" ]; then
    # shellcheck disable=SC2086
    $launcher "$camera" --csv "$dir/$name.csv" --trace "$dir/$name.trace" --trace-format "$form" "$@" \
      >"$dir/$name.log" 2>&1 || { fail "$name: the camera run failed: $(tail -n 5 "$dir/$name.log")"; return; }
  fi
  # shellcheck disable=SC2086
  $emu "$trace" --bus "$bus" --csv "$dir/$name.$bus.decoded" "$dir/$name.trace" >"$dir/$name.$bus.out" 2>&1
  got=$?
  [ "$got" -eq 0 ] || fail "$name (bus $bus): vm415k-trace exit status $got: $(grep -E '!|verdict|vm415k-trace:' "$dir/$name.$bus.out" | head -n 5)"
  [ -s "$dir/$name.$bus.decoded" ] || { fail "$name (bus $bus): no decoded CSV"; return; }
  result=$(compare "$dir/$name.csv" "$dir/$name.$bus.decoded" "$pipe" "$wdr")
  frames=$(printf '%s\n' "$result" | tail -n 1 | sed 's/compared //')
  diffs=$(printf '%s\n' "$result" | sed '$d')
  [ -z "$diffs" ] || fail "$name (bus $bus): $(printf '%s\n' "$diffs" | head -n 5)"
  [ "$frames" -ge "$want_frames" ] || fail "$name (bus $bus): only $frames frames compared"
  echo "$name (bus $bus): $frames frames compared"
  grep -q "mode: $( [ "$wdr" = 1 ] && echo wdr || echo linear)\|$( [ "$wdr" = 1 ] && echo wdr || echo linear) mode" \
    "$dir/$name.$bus.out" || fail "$name (bus $bus): decoded in the wrong mode"
}

# bare NAME BUS ROWS: the kernel-form trace of run NAME as tracefs prints it with
# options/context-info off (the events alone, no time), decoded: its rows,
# numbered in order, must each end where a row of the timed decode ends (a
# frame's burst is never cut: the firmware's slot order, delayed slots
# first, tells where one frame ends) and hold the same registers there.
bare() {
  name=$1.ftrace bus=$2 want_frames=$3
  sed -n 's/^.*: \(i2c_[a-z]*: \)/\1/p' "$dir/$name.trace" >"$dir/$name.bare"
  # shellcheck disable=SC2086
  $emu "$trace" --bus "$bus" --csv "$dir/$name.bare.decoded" "$dir/$name.bare" >"$dir/$name.bare.out" 2>&1
  got=$?
  [ "$got" -eq 0 ] || fail "$name bare (bus $bus): vm415k-trace exit status $got: $(grep -E '!|verdict|vm415k-trace:' "$dir/$name.bare.out" | head -n 5)"
  result=$(awk -F, '
    FNR == 1 { next }
    # the state after a row, and the bus writes up to its end
    { state = $2 "|" $4 "|" $5 "|" $7 "|" $9 "|" $10 "|" $13 "|" $15 }
    FILENAME == ARGV[1] { total += $16; at[total] = state; next }
    { total2 += $16; rows++
      if ($3 != "") printf "row %d: a time %s in an untimed trace\n", rows, $3
      if ($2 == "frame" && $1 != frames + 0) printf "row %d: frame %s, not numbered in order (%d)\n", rows, $1, frames
      if ($2 == "frame") frames++
      if (!(total2 in at)) printf "row %d ends after write %d, inside a timed row\n", rows, total2
      else if (at[total2] != state) printf "row %d: %s, timed %s\n", rows, state, at[total2] }
    END { printf "rows %d\n", rows }' "$dir/$name.$bus.decoded" "$dir/$name.bare.decoded")
  rows=$(printf '%s\n' "$result" | tail -n 1 | sed 's/rows //')
  diffs=$(printf '%s\n' "$result" | sed '$d')
  [ -z "$diffs" ] || fail "$name bare (bus $bus): $(printf '%s\n' "$diffs" | head -n 5)"
  [ "$rows" -ge "$want_frames" ] || fail "$name bare (bus $bus): only $rows rows"
  echo "$name bare (bus $bus): $rows rows as the timed decode's frames"
}

# jiffies NAME HZ WDR FRAMES: the kernel-form trace of run NAME with the
# uptime clock (whole ticks of 1/HZ s, as tracefs prints its integer
# clocks), decoded with --hz HZ: the same frames as the camera's CSV; and
# without --hz the ticks are no time: rows numbered in order, no check.
jiffies() {
  name=$1.ftrace hz=$2 wdr=$3 want_frames=$4
  awk -v hz="$hz" '{
    if (match($0, /[0-9]+\.[0-9]+: i2c_/)) {
      ts = substr($0, RSTART, RLENGTH - 6); split(ts, p, ".")
      tick = int((p[1] * 1000000 + p[2]) * hz / 1000000)
      $0 = substr($0, 1, RSTART - 1) sprintf("%12d", tick) substr($0, RSTART + RLENGTH - 6)
    }
    print }' "$dir/$name.trace" >"$dir/$name.j$hz"
  # shellcheck disable=SC2086
  $emu "$trace" --hz "$hz" --csv "$dir/$name.j$hz.decoded" "$dir/$name.j$hz" >"$dir/$name.j$hz.out" 2>&1
  got=$?
  [ "$got" -eq 0 ] || fail "$name at $hz Hz: vm415k-trace exit status $got: $(grep -E '!|verdict|vm415k-trace:' "$dir/$name.j$hz.out" | head -n 5)"
  result=$(compare "$dir/$1.ftrace.csv" "$dir/$name.j$hz.decoded" 0 "$wdr")
  frames=$(printf '%s\n' "$result" | tail -n 1 | sed 's/compared //')
  diffs=$(printf '%s\n' "$result" | sed '$d')
  [ -z "$diffs" ] || fail "$name at $hz Hz: $(printf '%s\n' "$diffs" | head -n 5)"
  [ "$frames" -ge "$want_frames" ] || fail "$name at $hz Hz: only $frames frames compared"
  echo "$name at $hz Hz: $frames frames compared"
  # shellcheck disable=SC2086
  $emu "$trace" --csv "$dir/$name.j.decoded" "$dir/$name.j$hz" >"$dir/$name.j.out" 2>&1
  got=$?
  [ "$got" -eq 0 ] || fail "$name ticks without --hz: exit status $got: $(grep -E '!|vm415k-trace:' "$dir/$name.j.out" | head -n 3)"
  grep -q '; no timestamps$' "$dir/$name.j.out" || fail "$name ticks without --hz: taken for time"
  awk -F, 'FNR > 1 && $3 != "" { bad = 1 } END { exit bad }' "$dir/$name.j.decoded" ||
    fail "$name ticks without --hz: a time in the CSV"
}

for form in script ftrace; do
  # Frame rates held over frames without writes: the frames after a change
  # run at the new period (short and long runs).
  want_frames=160
  run fps3 $form 0 0 0 --frames 160 --fps-at 20:15 --fps-at 50:5 --fps-at 80:30
  want_frames=1500
  run fps2 $form 0 0 0 --frames 1500 --fps-at 700:12 --fps-at 1000:30
  want_frames=90
  run linear $form 0 0 0 --frames 90 --scene step:1:100 --fps-at 30:20 --fps-at 60:30
  want_frames=60
  run wdr $form 0 0 1 --mode wdr --frames 60 --scene ramp:5:60 --fps-at 20:18
  want_frames=40
  run pipes $form 1 3 0 --frames 40 --pipe 1,2 --bus 3,6 --scene step:2:80
  run pipes $form 2 6 0 --frames 40 --pipe 1,2 --bus 3,6 --scene step:2:80
done
jiffies fps3 250 0 160
jiffies fps3 100 0 160
jiffies wdr 250 1 60
# refused: the run with refused writes, in the kernel's form, timed and bare.
refused() {
  name=refused
  # shellcheck disable=SC2086
  $launcher "$camera" --csv "$dir/$name.csv" --trace "$dir/$name.trace" --trace-format ftrace --frames 40 \
    --scene ramp --nack-at 12 --nack-at 19:data >"$dir/$name.log" 2>&1 ||
    { fail "$name: the camera run failed: $(tail -n 5 "$dir/$name.log")"; return; }
  failed=$(awk -F, 'NR > 1 { n += $19 } END { print n + 0 }' "$dir/$name.csv")
  [ "$failed" -eq 3 ] || fail "$name: the camera counts $failed failed writes, not 3"
  sed -n 's/^.*: \(i2c_[a-z]*: \)/\1/p' "$dir/$name.trace" >"$dir/$name.bare"
  for how in timed untimed; do
    input=$dir/$name.trace
    [ $how = untimed ] && input=$dir/$name.bare
    # shellcheck disable=SC2086
    $emu "$trace" --csv "$dir/$name.$how.decoded" "$input" >"$dir/$name.$how.out" 2>&1
    got=$?
    checks=$(grep -c '^ *! ' "$dir/$name.$how.out")
    refusals=$(grep -c '^ *! failed transfer: the write of 0x[0-9a-f]* to 0x3e0[0-2] failed (ret=-\(6\|121\) ' \
      "$dir/$name.$how.out")
    [ "$got" -eq 1 ] && [ "$checks" -eq 3 ] && [ "$refusals" -eq 3 ] ||
      fail "$name $how: exit status $got, $checks checks, $refusals refused exposure writes: $(grep -E '!|vm415k-trace:' "$dir/$name.$how.out" | head -n 5)"
    flag=
    [ $how = untimed ] && flag=--untimed
    sh "$(dirname "$0")/../board/compare_frames.sh" $flag "$dir/$name.csv" "$dir/$name.$how.decoded" \
      >"$dir/$name.$how.compare" 2>&1 || fail "$name $how: $(head -n 5 "$dir/$name.$how.compare")"
    echo "$name $how: $(tail -n 1 "$dir/$name.$how.compare")"
  done
}
refused
bare linear 0 9
bare wdr 0 60
bare fps3 0 10
bare fps2 0 8
bare pipes 3 5

finish "every decoded frame holds the camera's registers"
