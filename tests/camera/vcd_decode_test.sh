#!/bin/sh
# vcd_decode_test.sh OUT_DIR TRACE COMPARE COMMAND...
# From the simulated camera's wires to what the sensor was told, as at a
# board with a logic analyzer: each run (COMMAND, the launcher and
# sim_camera) writes --vcd and --csv; sigrok-cli's i2c decoder reads the VCD
# into annotations, with and without sample numbers; a Logic 2 I2C export is
# made from the numbered annotations by its documented columns; vm415k-trace
# (TRACE) decodes each, and COMPARE (the board stage's frame-by-frame
# comparison) holds the decode against the run's CSV: by the frame clock
# where the capture has time (--samplerate of the VCD), by the firmware's
# write order where it has none. Each decode must exit 0 with no check
# fired, but for the run whose sensor refused writes (--nack-at): it must
# exit 1 with one failed-transfer check per write the camera counts as
# failed, and no other. Runs: linear, WDR, a frame-rate change, NACKs.
# Without time, a row may hold the writes of two frames where the decoder's
# rule for untimed traces cannot part them (a frame whose writes all follow
# the frame before's in the firmware's slot order; a frame whose writes
# were all refused on their address, so that no register shows): those runs
# compare with --shared-rows, and the rows shared must be the ones named.
out=$1
trace=$2
compare=$3
shift 3
mkdir -p "$out" || exit 1
fail=0
bad() {
  echo "vcd_decode_test: $*" >&2
  fail=1
}
# The numbered annotations as Logic 2's I2C analyzer exports them: a row per
# start, address, data byte and stop, times in seconds.
logic2() {
  awk -v rate="$1" '
    BEGIN { print "name,type,start_time,duration,ack,address,read,data" }
    function t(s) { return sprintf("%.9f", s / rate) }
    {
      split($1, r, "-"); s = r[1]; e = r[2]
      sub(/^[^ ]+ [^ ]+ /, "")
      if ($0 == "Start" || $0 == "Start repeat") { flush(); print "\"I2C\",\"start\"," t(s) "," t(e - s) ",,,," }
      else if ($0 == "Stop") { flush(); print "\"I2C\",\"stop\"," t(s) "," t(e - s) ",,,," }
      else if ($0 ~ /^Address (read|write): /) { flush(); kind = "address"; rd = ($0 ~ /read/) ? "true" : "false"
        v = $3; ks = s; ke = e }
      else if ($0 ~ /^Data (read|write): /) { flush(); kind = "data"; v = $3; ks = s; ke = e }
      else if ($0 == "ACK" || $0 == "NACK") { ack = ($0 == "ACK") ? "true" : "false"; flush() }
    }
    function flush() {
      if (kind == "address") print "\"I2C\",\"address\"," t(ks) "," t(ke - ks) "," ack ",0x" v "," rd ","
      else if (kind == "data") print "\"I2C\",\"data\"," t(ks) "," t(ke - ks) "," ack ",,,0x" v
      kind = ""; ack = "false"
    }'
}
# decode WHAT INPUT FAILED [OPTIONS]: vm415k-trace on INPUT must exit 0, or
# with FAILED > 0 exit 1 with exactly FAILED failed-transfer checks.
decode() {
  what=$1
  input=$2
  failed=$3
  shift 3
  "$trace" "$@" --csv "$out/$what.decoded.csv" "$input" >"$out/$what.decoded.txt" 2>&1
  status=$?
  checks=$(grep -c '^ *! ' "$out/$what.decoded.txt")
  refusals=$(grep -c '^ *! failed transfer: ' "$out/$what.decoded.txt")
  if [ "$failed" = 0 ] && [ "$status" != 0 ]; then
    grep -E '^ *!|verdict' "$out/$what.decoded.txt" | head -n 8
    bad "$what: vm415k-trace $* exit status $status, not 0"
    return 1
  fi
  if [ "$failed" != 0 ] && { [ "$status" != 1 ] || [ "$refusals" != "$failed" ] || [ "$checks" != "$failed" ]; }; then
    grep -E '^ *!|verdict' "$out/$what.decoded.txt" | head -n 8
    bad "$what: vm415k-trace $* exit status $status with $checks checks, $refusals failed transfers; the camera refused $failed writes"
    return 1
  fi
}
# check NAME UNTIMED COMMAND...: UNTIMED is no (no untimed comparison), yes
# (every row one frame), or FRAMES, the camera frames that share rows
# ("14-15 10-12"), compared with --shared-rows.
check() {
  name=$1
  untimed=$2
  shift 2
  rm -f "$out/$name".*
  if ! "$@" --vcd "$out/$name.vcd" --csv "$out/$name.csv" >"$out/$name.log" 2>&1; then
    tail -n 20 "$out/$name.log"
    bad "$name: the run failed: $*"
    return
  fi
  rate=$(sigrok-cli -I vcd -i "$out/$name.vcd" --show 2>/dev/null | sed -n 's/^Samplerate: //p')
  [ -n "$rate" ] || { bad "$name: sigrok-cli gives no sample rate"; return; }
  sigrok-cli -I vcd -i "$out/$name.vcd" -P i2c:scl=scl:sda=sda -A i2c --protocol-decoder-samplenum \
    >"$out/$name.timed.ann" || { bad "$name: sigrok-cli failed"; return; }
  sigrok-cli -I vcd -i "$out/$name.vcd" -P i2c:scl=scl:sda=sda -A i2c >"$out/$name.bare.ann" ||
    { bad "$name: sigrok-cli failed"; return; }
  logic2 "$rate" <"$out/$name.timed.ann" >"$out/$name.logic2.csv"
  mode=
  case "$*" in *"--mode wdr"*) mode="0 wdr" ;; esac
  failed=$(awk -F, 'NR > 1 { n += $19 } END { print n + 0 }' "$out/$name.csv")
  case "$*" in
    *--nack-at*) [ "$failed" -gt 0 ] || { bad "$name: the camera counts no failed write"; return; } ;;
  esac
  if decode "$name.timed" "$out/$name.timed.ann" "$failed" --samplerate "$rate"; then
    sh "$compare" "$out/$name.csv" "$out/$name.timed.decoded.csv" $mode || bad "$name: the timed annotations differ"
  fi
  if decode "$name.logic2" "$out/$name.logic2.csv" "$failed"; then
    sh "$compare" "$out/$name.csv" "$out/$name.logic2.decoded.csv" $mode || bad "$name: the Logic 2 export differs"
  fi
  # Without time, a frame whose writes all follow the frame before's in the
  # firmware's slot order shares its row (the frame-rate change's next frame
  # here): the comparison, which holds frames one by one, is made where the
  # order parts every frame.
  [ "$untimed" != no ] || return
  decode "$name.bare" "$out/$name.bare.ann" "$failed" || return
  if [ "$untimed" = yes ]; then
    sh "$compare" --untimed "$out/$name.csv" "$out/$name.bare.decoded.csv" $mode ||
      bad "$name: the annotations without sample numbers differ"
    return
  fi
  sh "$compare" --untimed --shared-rows "$out/$name.csv" "$out/$name.bare.decoded.csv" $mode \
    >"$out/$name.bare.compare" || { cat "$out/$name.bare.compare"; bad "$name: the annotations without sample numbers differ"; }
  shares=$(sed -n 's/^decoded row [0-9]* holds the writes of the camera frames \([0-9]*\) to \([0-9]*\): .*/\1-\2/p' \
    "$out/$name.bare.compare" | tr '\n' ' ')
  [ "$shares" = "$untimed " ] || bad "$name: without sample numbers, the rows shared are of frames '$shares', not '$untimed'"
}
check linear yes "$@" --frames 40 --scene ramp
check wdr yes "$@" --mode wdr --frames 30 --scene ramp
# The change's frame rate goes out in frame 15, after frame 14's exposure in
# the slot order. Frame 12's writes all find no device; the first write of
# frame 19 is refused on its first byte, and without time it falls in the
# row of frame 17 (no register shows to order it by): timed decodes only.
check fps_change "14-15" "$@" --frames 40 --scene ramp --fps-at 15:15 --fps-at 30:20
check nack "10-12" "$@" --frames 40 --scene ramp --nack-at 12
check nacks no "$@" --frames 40 --scene ramp --nack-at 12 --nack-at 19:data
check wdr_nack no "$@" --mode wdr --frames 30 --scene ramp --nack-at 10:data
exit $fail
