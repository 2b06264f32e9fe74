#!/bin/sh
# output_files_test.sh BARE... -- LAUNCHER... -- PROGRAM
# The simulated camera's output files as a user meets them: a refused or
# failed run leaves existing files as they were and creates none; a run that
# succeeds replaces them whole, keeps their mode and leaves no temporary file;
# a run ended by a signal leaves nothing behind either. BARE starts the
# program without the emulated bus (so that the run fails), LAUNCHER with it.
test_name=output_files_test
. "$(dirname "$0")/cli_test_lib.sh"
take_command "$@"
bare=$cmd
shift $rest_shift
take_command "$@"
launcher=$cmd
shift $rest_shift
prog=$1

dir=$(mktemp -d /tmp/vm415k-files-XXXXXX) || exit 1
trap 'rm -rf "$dir"' EXIT

# Files from an earlier run, and what the folder holds.
reset_files() {
  for f in g1.csv g1.svg g1.sh; do
    echo "earlier $f" >"$dir/$f"
    chmod 640 "$dir/$f"
  done
}
listing() { ls -A "$dir" | sort | tr '\n' ' '; }

# expect_untouched NAME STATUS ARGS...: exit status STATUS, every earlier
# file as it was, no file added.
expect_untouched() {
  name=$1 status=$2
  shift 2
  reset_files
  before=$(listing)
  # shellcheck disable=SC2086
  "$@" >"$dir/../$(basename "$dir").out" 2>&1
  got=$?
  [ "$got" -eq "$status" ] || fail "$name: exit status $got, expected $status"
  for f in g1.csv g1.svg g1.sh; do
    [ "$(cat "$dir/$f")" = "earlier $f" ] || fail "$name: $f was changed"
  done
  [ "$(listing)" = "$before" ] || fail "$name: the folder holds $(listing), before $before"
  rm -f "$dir/../$(basename "$dir").out"
}

# Refused before the run: a file that is not a library, a folder that does
# not exist, a folder given as a file, one file named twice.
expect_untouched refused_library 2 $launcher "$prog" --lib /etc/passwd --csv "$dir/g1.csv" --trace "$dir/g1.sh"
expect_untouched bad_plot_path 2 $launcher "$prog" --csv "$dir/g1.csv" --plot /nonexistent/p.svg
expect_untouched new_file_refused 2 $launcher "$prog" --lib /etc/passwd --csv "$dir/new.csv" --plot "$dir/new.svg"
expect_untouched plot_is_a_folder 2 $launcher "$prog" --csv "$dir/g1.csv" --plot "$dir"
expect_untouched one_file_twice 2 $launcher "$prog" --csv "$dir/g1.csv" --trace "$dir/./g1.csv"
expect_untouched bad_option 2 $launcher "$prog" --csv "$dir/g1.csv" --frames abc
# Failed during the run: no emulated bus.
expect_untouched run_failed 1 $bare "$prog" --csv "$dir/g1.csv" --plot "$dir/g1.svg" --trace "$dir/new.sh"

# Ended by a signal during a long run: it stops after the frame, shuts the
# pipes down and writes nothing.
reset_files
before=$(listing)
$launcher "$prog" --frames 100000 --pipe 0,1,2,3 --csv "$dir/g1.csv" --trace "$dir/g1.sh" >/dev/null 2>&1 &
pid=$!
sleep 2
kill -TERM $pid
wait $pid
got=$?
[ "$got" -eq 130 ] || fail "signal: exit status $got, expected 130"
[ "$(cat "$dir/g1.csv")" = "earlier g1.csv" ] || fail "signal: g1.csv was changed"
[ "$(listing)" = "$before" ] || fail "signal: the folder holds $(listing), before $before"

# A run that succeeds replaces the files whole, with their mode.
reset_files
$launcher "$prog" --frames 5 --csv "$dir/g1.csv" --plot "$dir/g1.svg" --trace "$dir/g1.sh" --trace-realtime \
  >/dev/null 2>&1 || fail "success: exit status $?"
[ "$(wc -l <"$dir/g1.csv")" -eq 6 ] || fail "success: g1.csv has $(wc -l <"$dir/g1.csv") lines, expected 6"
grep -q '^</svg>$' "$dir/g1.svg" || fail "success: g1.svg is not a whole SVG"
[ "$(listing)" = "g1.csv g1.sh g1.svg " ] || fail "success: the folder holds $(listing)"
for f in g1.csv g1.svg g1.sh; do
  [ "$(stat -c %a "$dir/$f")" = 640 ] || fail "success: $f has mode $(stat -c %a "$dir/$f"), expected 640"
done
# The real-time trace: the library's 10 ms once, a frame period (30 fps)
# between each two of the five frames.
[ "$(grep -c '^sleep 0.01$' "$dir/g1.sh")" -eq 1 ] || fail "realtime: not one 'sleep 0.01'"
[ "$(grep -c '^sleep 0.033333$' "$dir/g1.sh")" -eq 4 ] || fail "realtime: not four 'sleep 0.033333'"

finish "all cases passed"
