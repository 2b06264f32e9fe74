#!/bin/sh
# cli_test.sh EMULATOR... -- PROGRAM FIXTURES
# vm415k-trace as a user runs it: its exit status for a clean trace, a
# fault, input it cannot read and wrong options; standard input and a live
# pipe; its output files, all or nothing; JSON and CSV on standard output.
test_name=vm415k-trace-cli
. "$(dirname "$0")/../camera/cli_test_lib.sh"
take_command "$@"
emu=$cmd
shift $rest_shift
prog=$1
fixtures=$2
trace="$emu $prog"

dir=$(mktemp -d /tmp/vm415k-trace-XXXXXX) || exit 1
trap 'rm -rf "$dir"' EXIT
clean=$fixtures/linear_bringup.trace

# expect NAME STATUS PATTERN ARGS...: exit status STATUS and PATTERN (fixed
# text) in standard output and error together.
expect() {
  name=$1 status=$2 pattern=$3
  shift 3
  # shellcheck disable=SC2086
  out=$($trace "$@" 2>&1)
  got=$?
  [ "$got" -eq "$status" ] || fail "$name: exit status $got, expected $status: $(printf '%s' "$out" | tail -n 5)"
  printf '%s\n' "$out" | grep -qF -- "$pattern" || fail "$name: no '$pattern' in: $(printf '%s' "$out" | tail -n 5)"
}

# ---- verdicts -------------------------------------------------------------------------
expect clean 0 "       0  0.067420     1083.5    32103.7  7.240  1.719  12.444  21.90   1125  30.00      4" "$clean"
expect clean_verdict 0 "verdict: no check fired" "$clean"
expect report_form 0 "other devices: 0x50 on bus 0 (1 transfer), 0x1a on bus 1 (1 transfer)" \
  "$fixtures/linear_bringup.report"
sed 's/1234.567910: i2c_result: i2c-0 n=1 ret=1/1234.567910: i2c_result: i2c-0 n=1 ret=-121/' "$clean" >"$dir/failed.trace"
expect failed 1 "! failed transfer: the write of 0x43 to 0x3e09 failed (ret=-121" "$dir/failed.trace"
sed '13s/l=3 \[01-00-00\]/l=3 [01-00]/' "$clean" >"$dir/bad.trace"
expect unreadable 2 "bad.trace: line 13: a malformed i2c_write event" "$dir/bad.trace"
: >"$dir/empty.trace"
expect empty 2 "no transfer to the sensor (0x30) in $dir/empty.trace" "$dir/empty.trace"
expect no_file 2 "cannot read $dir/none.trace: No such file or directory" "$dir/none.trace"
expect folder 2 "it is a folder" "$dir"
cat "$clean" >"$dir/two.trace"
echo "cam-1 [000] ..... 1234.700000: i2c_write: i2c-3 #0 a=030 f=0000 l=3 [3e-09-43]" >>"$dir/two.trace"
expect two_buses 2 "the sensor's address 0x30 is on more than one bus: 0, 3 (the second from line 423); choose one with --bus N" \
  "$dir/two.trace"
expect two_buses_chosen 0 "0x30 on bus 3 (1 transfer)" --bus 0 "$dir/two.trace"
expect other_bus 2 "no transfer to the sensor (0x30 on bus 7) in $clean; it is on bus 0" --bus 7 "$clean"

# ---- options ----------------------------------------------------------------------------
expect version 0 "vm415k-trace " --version
expect help 0 "Exit status: 0 no check fired" --help
expect no_input 2 "no trace given" --bus 0
expect unknown 2 "unknown option '--colour'" --colour "$clean"
expect mode 2 "--mode: 'hdr' is neither linear nor wdr" --mode hdr "$clean"
expect bus 2 "--bus: 'x' is not a bus number" --bus x "$clean"
expect bus_missing 2 "--bus needs a value" --bus
expect two_inputs 2 "one trace at a time" "$clean" "$clean"
expect json_usage 2 '{"type":"error","message":"unknown option' --json --colour "$clean"
expect wdr_given 1 "long lines    long us short lines" --mode wdr "$clean"

# ---- standard input, and a live pipe ----------------------------------------------------
# shellcheck disable=SC2086
from_file=$($trace "$clean" 2>&1)
# shellcheck disable=SC2086
from_stdin=$($trace - <"$clean" 2>&1)
[ "$from_file" = "$from_stdin" ] || fail "stdin: '-' decodes otherwise than the file"
# Rows come out as they complete, before the input ends: the writer holds
# the pipe open for 6 s more (its subshell becomes the sleep, so that its
# number is the sleep's); the first rows must arrive well before.
mkfifo "$dir/in" "$dir/rows"
( cat "$clean"; exec sleep 6 ) >"$dir/in" &
writer=$!
# shellcheck disable=SC2086
$trace - <"$dir/in" >"$dir/rows" 2>&1 &
live=$!
start=$(date +%s)
first=$(head -n 3 "$dir/rows")
took=$(( $(date +%s) - start ))
printf '%s\n' "$first" | grep -q "^       0 " || fail "live: the rows before the end were: $first"
[ "$took" -lt 5 ] || fail "live: the first rows took $took s: not written as they completed"
kill "$live" "$writer" 2>/dev/null
wait "$live" 2>/dev/null
wait "$writer" 2>/dev/null

# interrupted OUT ERR ARGS...: the program on a live pipe of the clean trace
# (held open for 20 s more), given ARGS and reading standard input, is sent
# Ctrl-C after 3 s; its exit status in got, its standard output in OUT and
# its standard error in ERR (both appended to, so that one file can take
# both in the order written).
interrupted() {
  i_out=$1 i_err=$2
  shift 2
  : >"$i_out"
  : >"$i_err"
  rm -f "$dir/in"
  mkfifo "$dir/in"
  ( cat "$clean"; exec sleep 20 ) >"$dir/in" &
  writer=$!
  # shellcheck disable=SC2086
  $trace "$@" - <"$dir/in" >>"$i_out" 2>>"$i_err" &
  live=$!
  sleep 3
  kill -INT "$live"
  wait "$live"
  got=$?
  kill "$writer" 2>/dev/null
  wait "$writer" 2>/dev/null
}

# Ctrl-C ends a live capture: the rows so far, the summary, the verdict's
# exit status, and the CSV written.
interrupted "$dir/live.out" "$dir/live.out" --csv "$dir/live.csv"
[ "$got" -eq 0 ] || fail "ctrl-c: exit status $got: $(tail -n 3 "$dir/live.out")"
grep -q "verdict: no check fired" "$dir/live.out" || fail "ctrl-c: no summary: $(tail -n 3 "$dir/live.out")"
grep -q '^2,frame,' "$dir/live.csv" 2>/dev/null || fail "ctrl-c: the CSV was not written"

# The same with --json: the document is closed, and a JSON reader takes it.
interrupted "$dir/live.json" "$dir/live.err" --json
[ "$got" -eq 0 ] || fail "ctrl-c json: exit status $got: $(tail -n 3 "$dir/live.err")"
python3 -m json.tool "$dir/live.json" >/dev/null 2>&1 || fail "ctrl-c json: not one document: $(tail -c 200 "$dir/live.json")"
grep -q '"summary":{"type":"summary"' "$dir/live.json" || fail "ctrl-c json: no summary"

# ---- JSON and CSV on standard output -----------------------------------------------------
# --json-lines: one object a line, the rows then the summary.
# shellcheck disable=SC2086
json=$($trace --json-lines "$clean")
[ $? -eq 0 ] || fail "json-lines: exit status"
printf '%s\n' "$json" | grep -qv '^{.*}$' && fail "json-lines: a line that is not one object"
[ "$(printf '%s\n' "$json" | wc -l)" -eq 6 ] || fail "json-lines: $(printf '%s\n' "$json" | wc -l) lines, expected 5 rows and the summary"
printf '%s\n' "$json" | tail -n 1 | grep -q '^{"type":"summary","bus":0,"mode":"linear"' || fail "json-lines: no summary last"
printf '%s\n' "$json" | grep -q '"frame":0,.*"exposure_lines":1083.5,"exposure_us":32103.704,"again":7.240000' ||
  fail "json-lines: frame 0 lacks its values"
printf '%s\n' "$json" | while IFS= read -r line; do
  printf '%s\n' "$line" | python3 -m json.tool >/dev/null 2>&1 || { echo bad; break; }
done | grep -q bad && fail "json-lines: a line that is no JSON object"
# --json: one document, {"rows":[...],"summary":{...}}, that a JSON reader
# takes whole; after input it cannot read, the rows so far and the error.
# json_doc NAME FILE PYTHON_CHECK: FILE is one JSON document and CHECK holds.
json_doc() {
  python3 -c 'import json, sys
d = json.load(open(sys.argv[1]))
r = d["rows"]
'"$3"'
' "$2" 2>"$dir/json.err" || fail "$1: $(tail -n 3 "$dir/json.err"): $(head -c 300 "$2")"
}
# shellcheck disable=SC2086
$trace --json "$clean" >"$dir/doc.json"
[ $? -eq 0 ] || fail "json: exit status"
json_doc json "$dir/doc.json" 'assert len(r) == 5, len(r)
assert d["summary"]["fired"] is False and d["summary"]["exit_status"] == 0
f0 = [x for x in r if x["frame"] == 0][0]
assert f0["exposure_lines"] == 1083.5 and f0["again"] == 7.24, f0'
python3 -m json.tool "$dir/doc.json" >/dev/null || fail "json: python3 -m json.tool refuses the document"
# shellcheck disable=SC2086
$trace --json "$dir/bad.trace" >"$dir/bad.json" 2>/dev/null
[ $? -eq 2 ] || fail "json bad input: exit status"
json_doc json_bad_input "$dir/bad.json" 'assert "line 13" in d["error"]["message"] and d["error"]["exit_status"] == 2
assert "summary" not in d'
# shellcheck disable=SC2086
csv=$($trace --csv - "$clean" 2>/dev/null)
[ "$(printf '%s\n' "$csv" | head -n 1 | cut -d, -f1-5)" = "frame,phase,time_s,streaming,exposure_lines" ] ||
  fail "csv -: no header first"
printf '%s\n' "$csv" | grep -q '^0,frame,0.067420,1,1083.5,32103.704,,,7.240000,1.718750,' || fail "csv -: frame 0"
expect csv_json 2 "--csv - and --json both want standard output" --csv - --json "$clean"
expect lines 1 "frame 0: exposure 1083.5 lines (32.1 ms), analogue 1.00x, digital 1.72x, 1125 lines = 30 fps" \
  --lines "$dir/failed.trace"
# shellcheck disable=SC2086
$trace --lines "$dir/failed.trace" 2>&1 | grep -A1 "^frame 0: " | tail -n 1 |
  grep -qF "  ! failed transfer: the write of 0x43 to 0x3e09 failed" || fail "lines: the check is not under its frame"
expect lines_json 2 "--json, --json-lines and --lines are forms of one output: choose one" --lines --json "$clean"
expect json_json_lines 2 "are forms of one output" --json --json-lines "$clean"
expect csv_json_lines 2 "--csv - and --json-lines both want standard output" --csv - --json-lines "$clean"
expect hz_zero 2 "--hz: '0' is not a tick rate" --hz 0 "$clean"
expect hz_word 2 "--hz: 'x' is not a tick rate" --hz x "$clean"

# ---- values the sensor cannot take, untimed traces --------------------------------------
# An analogue-gain code that is no step (0x55): no gain in the table, the
# CSV, JSON and the plot, and always with its check.
sed 's/1234.567870: i2c_write: i2c-0 #0 a=030 f=0000 l=3 \[3e-09-43\]/1234.567870: i2c_write: i2c-0 #0 a=030 f=0000 l=3 [3e-09-55]/' \
  "$clean" >"$dir/nostep.trace"
# shellcheck disable=SC2086
$trace --csv "$dir/nostep.csv" --plot "$dir/nostep.svg" "$dir/nostep.trace" >"$dir/nostep.out" 2>&1
[ $? -eq 1 ] || fail "no step: exit status"
grep -q '^       0  0.067420     1083.5    32103.7      -  1.719       -      -   1125  30.00      4' "$dir/nostep.out" ||
  fail "no step: the table: $(grep '^       0 ' "$dir/nostep.out")"
grep -A1 '^       0 ' "$dir/nostep.out" | grep -q '! analogue gain not a step: analogue-gain code 0x55' ||
  fail "no step: no check under the row"
grep -q '^0,frame,0.067420,1,1083.5,32103.704,,,,1.718750,,,1125,' "$dir/nostep.csv" ||
  fail "no step: the CSV: $(grep '^0,frame' "$dir/nostep.csv")"
# shellcheck disable=SC2086
$trace --json "$dir/nostep.trace" >"$dir/nostep.json"
json_doc json_no_step "$dir/nostep.json" 'f0 = [x for x in r if x["frame"] == 0][0]
assert f0["again"] is None and f0["again_db"] is None and f0["gain"] is None and f0["gain_db"] is None, f0
assert f0["dgain"] == 1.71875 and [c["check"] for c in f0["checks"]] == ["again"], f0
f1 = [x for x in r if x["frame"] == 1][0]
assert f1["again"] == 1.81, f1'
grep -q '>again<' "$dir/nostep.svg" || fail "no step: the plot does not mark the check"
# The plot marks every check, not only the frame-rate changes: a failed
# transfer, and the power-on sequence's.
# shellcheck disable=SC2086
$trace --plot "$dir/failed.svg" "$dir/failed.trace" >/dev/null 2>&1
grep -q '>failed<' "$dir/failed.svg" || fail "plot: the failed transfer is not marked"
# Bare events (options/context-info off): no time anywhere.
sed -n 's/^.*: \(i2c_[a-z]*: \)/\1/p' "$clean" >"$dir/bare.trace"
# shellcheck disable=SC2086
$trace "$dir/bare.trace" >"$dir/bare.out" 2>&1
[ $? -eq 0 ] || fail "bare: exit status: $(grep '!' "$dir/bare.out" | head -n 3)"
grep -q '^       0         -     1083.5' "$dir/bare.out" || fail "bare: frame 0 not timed '-': $(grep '^ *0 ' "$dir/bare.out")"
grep -q '0\.000000' "$dir/bare.out" && fail "bare: a time of 0.000000 printed"
grep -q 'time span' "$dir/bare.out" && fail "bare: a time span printed"
grep -q '; no timestamps$' "$dir/bare.out" || fail "bare: the summary does not say there are no timestamps"
grep -q 'frame rows without a time are numbered in order' "$dir/bare.out" || fail "bare: the summary does not say what the rows cannot tell"
# shellcheck disable=SC2086
$trace --json "$dir/bare.trace" >"$dir/bare.json"
json_doc json_bare "$dir/bare.json" 'assert all(x["time_s"] is None for x in r)
assert d["summary"]["time_span_s"] is None and d["summary"]["frames_untimed"] == 4'

# Lost events: said on the row after them and in the summary, with the
# frame numbers after them said to have maybe skipped (timed and bare).
for t in "$clean" "$dir/bare.trace"; do
  n=$(grep -n 'i2c_write' "$t" | tail -n 1 | cut -d: -f1) # frame 3's one write
  awk -v n="$n" 'NR == n { print "CPU:1 [LOST 30 EVENTS]" } { print }' "$t" >"$dir/lost.trace"
  # shellcheck disable=SC2086
  $trace "$dir/lost.trace" >"$dir/lost.out" 2>&1
  grep -q '^       3 .*the tracer lost events before this row (30 events): writes may be missing, and the frame numbers from here may have skipped frames' \
    "$dir/lost.out" || fail "lost ($t): not said on the row after: $(grep '^       3 ' "$dir/lost.out")"
  grep -q '^  the tracer lost events .*1 time.*the frame numbers after them may have skipped frames' "$dir/lost.out" ||
    fail "lost ($t): not said in the summary"
done

# ---- a reader that goes away -------------------------------------------------------------
# | head -2 ends the run quietly, as grep: no message, the verdict's status
# (not 2), and the rest of a long trace not read for nothing.
awk 'BEGIN {
  for (f = 0; f < 20000; f++) {
    t = sprintf("%d.%06d", 100 + int(f / 30), (f % 30) * 33333)
    printf "cam-1 [000] ..... %s: i2c_write: i2c-0 #0 a=030 f=0000 l=3 [3e-09-%s]\n", t, (f % 2) ? "40" : "00"
    printf "cam-1 [000] ..... %s: i2c_result: i2c-0 n=1 ret=1\n", t
  } }' >"$dir/long.trace"
sed 's/\[3e-09-40\]/[3e-09-55]/' "$dir/long.trace" >"$dir/long_fired.trace"
for case in long:0 long_fired:1; do
  name=${case%:*} want=${case#*:}
  for form in "" --json --json-lines --lines; do
    # shellcheck disable=SC2086
    got=$( { { $trace $form "$dir/$name.trace" 2>"$dir/pipe.err"; echo $? >"$dir/pipe.status"; } | head -n 2 >/dev/null; } 2>&1)
    [ "$(cat "$dir/pipe.status")" = "$want" ] ||
      fail "closed pipe ($name $form): exit status $(cat "$dir/pipe.status"), expected $want"
    [ ! -s "$dir/pipe.err" ] && [ -z "$got" ] || fail "closed pipe ($name $form): a message: $(cat "$dir/pipe.err") $got"
  done
done
# With an output file the decode goes on to the end of the trace: the file
# is whole, although no one reads the table.
# shellcheck disable=SC2086
{ $trace --csv "$dir/long.csv" "$dir/long.trace" 2>"$dir/pipe.err"; echo $? >"$dir/pipe.status"; } | head -n 2 >/dev/null
[ "$(cat "$dir/pipe.status")" = 0 ] || fail "closed pipe with --csv: exit status $(cat "$dir/pipe.status")"
[ ! -s "$dir/pipe.err" ] || fail "closed pipe with --csv: a message: $(cat "$dir/pipe.err")"
[ "$(grep -c ',frame,' "$dir/long.csv")" -eq 20000 ] || fail "closed pipe with --csv: $(grep -c ',frame,' "$dir/long.csv") of 20000 frames in the CSV"

# ---- output files, all or nothing --------------------------------------------------------
earlier() {
  echo "earlier" >"$dir/out.csv"
  chmod 640 "$dir/out.csv"
}
listing() { ls -A "$dir" | sort | tr '\n' ' '; }
earlier
before=$(listing)
expect csv_kept_on_bad_input 2 "line 13" --csv "$dir/out.csv" "$dir/bad.trace"
[ "$(cat "$dir/out.csv")" = "earlier" ] || fail "csv: a run on input it cannot read replaced the file"
[ "$(listing)" = "$before" ] || fail "csv: the failed run left files: $(listing)"
expect csv_kept_on_two_buses 2 "more than one bus" --csv "$dir/out.csv" "$dir/two.trace"
[ "$(cat "$dir/out.csv")" = "earlier" ] || fail "csv: an ambiguous run replaced the file"
expect csv_written 1 "verdict: checks fired" --csv "$dir/out.csv" "$dir/failed.trace"
[ "$(head -n 1 "$dir/out.csv" | cut -d, -f1)" = "frame" ] || fail "csv: not written by a run that decoded"
[ "$(stat -c %a "$dir/out.csv")" = "640" ] || fail "csv: the mode became $(stat -c %a "$dir/out.csv")"
[ "$(listing)" = "$before" ] || fail "csv: a temporary file stayed: $(listing)"
ln -s out.csv "$dir/link.csv"
expect csv_link 0 "verdict" --csv "$dir/link.csv" "$clean"
[ -L "$dir/link.csv" ] || fail "csv: the symbolic link was replaced"
grep -q '^0,frame,0.067420' "$dir/out.csv" || fail "csv: the link's target was not written"
expect csv_device 0 "verdict" --csv /dev/null "$clean"
[ -c /dev/null ] || fail "csv: /dev/null is no longer a device"
expect csv_full 2 "--csv: writing /dev/full failed: No space left on device" --csv /dev/full "$clean"
expect csv_folder 2 "--csv: cannot write $dir: it is a folder" --csv "$dir" "$clean"
expect csv_no_folder 2 "--csv: cannot write $dir/none/x.csv: No such file or directory" --csv "$dir/none/x.csv" "$clean"
long=$(printf 'n%.0s' $(seq 1 251))
expect csv_long_name 0 "verdict" --csv "$dir/$long.csv" "$clean"
[ -s "$dir/$long.csv" ] || fail "csv: a valid 255-byte name was not written"
# The plot: an SVG file, written with the CSV or not at all.
expect plot 0 "verdict" --plot "$dir/run.svg" --csv "$dir/run.csv" "$clean"
head -c 200 "$dir/run.svg" | grep -q "<svg" || fail "plot: $dir/run.svg is no SVG"
grep -q "the sensor on bus 0" "$dir/run.svg" || fail "plot: no column of bus 0"
grep -q ">25 fps<" "$dir/run.svg" || fail "plot: the frame-rate change is not marked"
expect plot_png 2 "--plot: '$dir/run.png' does not end in .svg" --plot "$dir/run.png" "$clean"
[ ! -e "$dir/run.png" ] || fail "plot: a refused name was written"
rm -f "$dir/lone.svg"
expect plot_with_bad_csv 2 "--csv: cannot write $dir/none/x.csv" --plot "$dir/lone.svg" --csv "$dir/none/x.csv" "$clean"
[ ! -e "$dir/lone.svg" ] || fail "plot: written although the CSV could not be"
expect plot_csv_full 2 "--csv: writing /dev/full failed: No space left on device" --plot "$dir/lone.svg" --csv /dev/full "$clean"
[ ! -e "$dir/lone.svg" ] || fail "plot: placed although the CSV failed"

# shellcheck disable=SC2086
$trace "$clean" >/dev/full 2>"$dir/full.err"
got=$?
[ "$got" -eq 2 ] || fail "stdout full: exit status $got"
grep -q "cannot write the report to standard output: No space left on device" "$dir/full.err" ||
  fail "stdout full: $(cat "$dir/full.err")"

finish "every case passed"
