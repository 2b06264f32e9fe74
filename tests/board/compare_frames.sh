#!/bin/sh
# compare_frames.sh [--untimed [--shared-rows]] CAMERA_CSV DECODED_CSV [PIPE [wdr]]
# Compares, frame by frame, the simulated camera's CSV (sim_camera --csv) with
# what vm415k-trace decoded from that run's bus (vm415k-trace --csv), by the
# rule the two guides give: the camera's row of frame F is what the sensor
# held while it exposed F, that is the registers after the decoded writes of
# the last frame before F (or after the bring-up rows for the first frames);
# the camera's bus writes of F are the writes of decoded frame F.
# A write is counted where it was tried: the camera's bus_writes holds its
# failed_writes (those the sensor refused), the decode counts the two apart
# (bus_writes and failed), and a failed write changes no register.
# With --untimed, DECODED_CSV is the decode of a trace without time (tracefs
# with options/context-info off, a logic analyzer's capture without sample
# numbers): its frame rows are numbered in order and frames without writes
# are not seen, so the decoded rows are, in order, the camera's frames that
# have bus writes: row R is the camera's R-th frame with writes (counted
# from 0), holds exactly its writes, and every camera frame from it up to the
# next frame with writes is compared with the registers after row R. Each
# row must also be numbered R and carry no time. A row that holds the writes
# of several camera frames, exactly, is said as such: the decoder's rule for
# untimed traces makes one where a frame's writes all follow the frame
# before's in the firmware's slot order, or where a failed write shows no
# register to order by. It is a difference, unless --shared-rows is given:
# then the frames inside it (after its first frame, up to its last) are not
# compared, the others are, and their count is said.
# Compared, camera column = decoded column:
#   streaming = streaming, exposure_lines = exposure_lines,
#   short_exposure_lines = short_exposure_lines (wdr only),
#   again = again and dgain = dgain (within 0.0005), frame_lines = frame_lines
#   (those as text: both print them alike), bus_writes = bus_writes + failed
#   and failed_writes = failed of the decoded frame with the same number (0
#   when there is none);
# and every decoded frame that holds writes must be one of the camera's
# frames. Not compared: times, scene, level, target, the microsecond and dB
# columns (computed from the compared ones), fps (from frame_lines), reads.
# Prints each difference, then "compared N frames" (untimed: and the rows);
# exit status 1 when a difference was found or no frame was compared, 2 on a
# usage error.
untimed=0
shared=0
[ "${1:-}" = --untimed ] && { untimed=1; shift; }
[ "$untimed" = 1 ] && [ "${1:-}" = --shared-rows ] && { shared=1; shift; }
[ $# -ge 2 ] || { echo "usage: compare_frames.sh [--untimed [--shared-rows]] CAMERA_CSV DECODED_CSV [PIPE [wdr]]" >&2; exit 2; }
pipe=${3:-0}
wdr=0
[ "${4:-}" = wdr ] && wdr=1
awk -F, -v pipe="$pipe" -v wdr="$wdr" -v untimed="$untimed" -v shared="$shared" '
  function near(a, b) { return a != "-" && b != "-" && a - b < 0.0005 && b - a < 0.0005 }
  # The camera frame f against the registers after decoded row (or frame) k.
  function compare(f, k, what,   want, w, short) {
    want = initial
    for (; k >= 0; k--) if (k in after) { want = after[k]; break }
    split(want, w, "|")
    short = wdr ? $10 : w[3]
    if (w[1] != $5 || w[2] != $8 || w[3] != short || !near(w[4], $12) || !near(w[5], $13) || w[6] != $16) {
      printf "frame %d: camera streaming %s exposure %s%s again %s dgain %s lines %s; decoded (after %s %d) streaming %s exposure %s%s again %s dgain %s lines %s\n",
             f, $5, $8, wdr ? " short " $10 : "", $12, $13, $16, what, k, w[1], w[2], wdr ? " short " w[3] : "", w[4], w[5], w[6]
      bad = 1
    }
    n++
  }
  BEGIN { rows = 0; with = 0; cur = 0; done_row = -1; in_row = 0; inside = 0 }
  FNR == 1 {
    if (FILENAME == ARGV[1] && $1 != "frame") { print "not a vm415k-trace CSV: " FILENAME; bad = 1 }
    if (FILENAME == ARGV[2] && $1 != "pipe") { print "not a sim_camera CSV: " FILENAME; bad = 1 }
    next
  }
  FILENAME == ARGV[1] {
    # decoded: frame,phase,time_s,streaming,exposure_lines,exposure_us,short_exposure_lines,
    # short_exposure_us,again,dgain,gain,gain_db,frame_lines,fps,short_max_lines,bus_writes,reads,failed,...
    state = $4 "|" $5 "|" $7 "|" $9 "|" $10 "|" $13
    if ($2 == "frame") {
      f = $1 + 0
      if (untimed) {
        # keyed by the row'"'"'s place among the frame rows
        if ($1 != (rows "")) { printf "decoded row %d is numbered frame %s: rows of an untimed trace are numbered in order\n", rows, $1; bad = 1 }
        if ($3 != "") { printf "decoded row %d has a time (%s): not the decode of an untimed trace\n", rows, $3; bad = 1 }
        f = rows++
      }
      after[f] = state; writes[f] = $16 + $18; failed[f] = $18 + 0
      if (writes[f] > 0) written[f] = 1
      seen = 1
    } else if (!seen) initial = state
    next
  }
  $1 != pipe { next }
  !untimed {
    f = $3 + 0
    camera[f] = 1
    compare(f, f - 1, "frame")
    got = (f in writes) ? writes[f] : 0
    if (got != $18) { printf "frame %d: camera %s bus writes, decoded frame %d %s\n", f, $18, f, got; bad = 1 }
    got = (f in failed) ? failed[f] : 0
    if (got != $19 + 0) { printf "frame %d: camera %d failed writes, decoded frame %d %s\n", f, $19, f, got; bad = 1 }
    next
  }
  {
    # Untimed: the decoded rows are taken in turn by the camera frames with
    # writes; a row is done when the frames have brought all of its writes.
    f = $3 + 0
    if (in_row) inside++
    else compare(f, done_row, "row")
    if ($18 + 0 == 0) next
    with++
    if (cur >= rows) {
      printf "frame %d: camera %s bus writes, decoded row %d none\n", f, $18, cur
      bad = 1
      next
    }
    if (!in_row) { left = writes[cur]; first = f; fails = 0 }
    fails += $19
    if ($18 + 0 > left) {
      printf "frame %d: camera %s bus writes, decoded row %d %s\n", f, $18, cur, left == writes[cur] ? left : left " (of " writes[cur] ")"
      bad = 1
      left = 0
      first = f # not a row shared, a row that differs
    } else {
      left -= $18
    }
    in_row = left > 0
    if (in_row) next
    if (f != first) {
      printf "decoded row %d holds the writes of the camera frames %d to %d: one row by the rule for untimed traces, so their registers cannot be compared frame by frame%s\n",
             cur, first, f, shared ? " (allowed)" : ""
      if (!shared) bad = 1
      shares++
    }
    if (fails != failed[cur]) { printf "frame %d: camera %d failed writes, decoded row %d %s\n", f, fails, cur, failed[cur]; bad = 1 }
    done_row = cur++
  }
  END {
    if (!untimed) {
      for (f in written) if (!(f in camera)) { printf "decoded frame %d holds %s writes: the camera has no frame %d\n", f, writes[f], f; bad = 1 }
      printf "compared %d frames\n", n
      exit (bad || n == 0) ? 1 : 0
    }
    if (in_row) { printf "decoded row %d holds %d writes more than the camera frames from %d on\n", cur, left, first; bad = 1; cur++ }
    for (r = cur; r < rows; r++)
      if (r in written) { printf "decoded row %d holds %s writes: the camera has %d frames with writes\n", r, writes[r], with; bad = 1 }
    printf "compared %d frames, their %d frames with writes as %d decoded rows in order", n, with, rows
    if (shares) printf "; %d row(s) shared by several frames, %d frame(s) inside them not compared", shares, inside
    printf "\n"
    exit (bad || n == 0 || with == 0) ? 1 : 0
  }' "$2" "$1"
