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
# write order where it has none. Each decode must exit 0 with no check fired.
# Runs: linear, WDR, a frame-rate change (a refused write, a NACK, is
# decoded from sigrok-cli's own annotations in the analyzer tests).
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
decode() {
  what=$1
  input=$2
  shift 2
  if ! "$trace" "$@" --csv "$out/$what.decoded.csv" "$input" >"$out/$what.decoded.txt" 2>&1; then
    grep -E '^ *!|verdict' "$out/$what.decoded.txt" | head -n 8
    bad "$what: vm415k-trace $* did not exit 0"
    return 1
  fi
}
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
  if decode "$name.timed" "$out/$name.timed.ann" --samplerate "$rate"; then
    sh "$compare" "$out/$name.csv" "$out/$name.timed.decoded.csv" $mode || bad "$name: the timed annotations differ"
  fi
  if decode "$name.logic2" "$out/$name.logic2.csv"; then
    sh "$compare" "$out/$name.csv" "$out/$name.logic2.decoded.csv" $mode || bad "$name: the Logic 2 export differs"
  fi
  # Without time, a frame whose writes all follow the frame before's in the
  # firmware's slot order shares its row (the frame-rate change's next frame
  # here): the comparison, which holds frames one by one, is made where the
  # order parts every frame.
  [ "$untimed" = yes ] || return
  if decode "$name.bare" "$out/$name.bare.ann"; then
    sh "$compare" --untimed "$out/$name.csv" "$out/$name.bare.decoded.csv" $mode ||
      bad "$name: the annotations without sample numbers differ"
  fi
}
check linear yes "$@" --frames 40 --scene ramp
check wdr yes "$@" --mode wdr --frames 30 --scene ramp
check fps_change no "$@" --frames 40 --scene ramp --fps-at 15:15 --fps-at 30:20
exit $fail
