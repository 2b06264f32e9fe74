#!/bin/sh
# output_files_test.sh BARE... -- LAUNCHER... -- PROGRAM
# The simulated camera's output files as a user meets them, one table of
# cases: a refused or failed run (a bad name, a library that is not one, no
# bus, a device that is full, a file system that is full, a file grown past
# the size limit) leaves every file as it was, however many of the outputs
# had been written, and says why in the system's words; a run that succeeds
# replaces the files whole, keeps their mode and owner and leaves no
# temporary file; what is not a regular file (standard output, a device, a
# FIFO, a symbolic link) is never replaced by one; signals leave nothing
# behind. BARE starts the program without the emulated bus (so that the run
# fails), LAUNCHER with it.
test_name=output_files_test
. "$(dirname "$0")/cli_test_lib.sh"
take_command "$@"
bare=$cmd
shift $rest_shift
take_command "$@"
launcher=$cmd
shift $rest_shift
prog=$1

top=$(mktemp -d /tmp/vm415k-files-XXXXXX) || exit 1
dir=$top/d
out=$top/out
mounted=
cleanup() {
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null
  rm -rf "$top"
}
trap cleanup EXIT
root=no
[ "$(id -u)" -eq 0 ] && root=yes

# Files from an earlier run, and what the folder holds.
reset_files() {
  rm -rf "$dir"
  mkdir -p "$dir/tmp"
  for f in g1.csv g1.svg g1.sh; do
    echo "earlier $f" >"$dir/$f"
    chmod 640 "$dir/$f"
  done
}
listing() { (cd "$dir" && find . -path ./tmp -prune -o -print | sort | tr '\n' ' '); }
unchanged() {
  for f in g1.csv g1.svg g1.sh; do
    [ "$(cat "$dir/$f")" = "earlier $f" ] || fail "$1: $f was changed"
  done
}
lines() { wc -l <"$1" | tr -d ' '; }

# ---- what some cases set up and check beyond the table -------------------------

long_name=$(printf 'n%.0s' $(seq 1 246)).csv # 250 bytes, as long as a name may be
prepare_link_to_same() { ln -s g1.csv "$dir/to-g1"; }
prepare_plot_folder() { mkdir "$dir/d.svg"; }
prepare_full_fs() {
  mkdir "$dir/full"
  mount -t tmpfs -o size=4k tmpfs "$dir/full" || return 1
  mounted=$dir/full
  echo "earlier t.sh" >"$dir/full/t.sh"
}
check_full_fs() {
  [ "$(cat "$dir/full/t.sh")" = "earlier t.sh" ] || fail "full_fs: full/t.sh was changed"
  [ "$(ls -A "$dir/full")" = t.sh ] || fail "full_fs: full/ holds $(ls -A "$dir/full")"
  umount "$dir/full" && mounted=
}
check_success() {
  [ "$(lines "$dir/g1.csv")" -eq 6 ] || fail "success: g1.csv has $(lines "$dir/g1.csv") lines, expected 6"
  grep -q '^</svg>$' "$dir/g1.svg" || fail "success: g1.svg is not a whole SVG"
  for f in g1.csv g1.svg g1.sh; do
    [ "$(stat -c %a "$dir/$f")" = 640 ] || fail "success: $f has mode $(stat -c %a "$dir/$f"), expected 640"
    grep -qx "wrote $dir/$f" "$out" || fail "success: no line 'wrote $dir/$f'"
  done
  # The real-time trace: the library's 10 ms once, a frame period (30 fps)
  # between each two of the five frames.
  [ "$(grep -c '^sleep 0.01$' "$dir/g1.sh")" -eq 1 ] || fail "realtime: not one 'sleep 0.01'"
  [ "$(grep -c '^sleep 0.033333$' "$dir/g1.sh")" -eq 4 ] || fail "realtime: not four 'sleep 0.033333'"
}
prepare_owner_kept() { chown nobody:nogroup "$dir/g1.csv"; }
check_owner_kept() {
  [ "$(stat -c %U:%G "$dir/g1.csv")" = nobody:nogroup ] || fail "owner_kept: g1.csv is $(stat -c %U:%G "$dir/g1.csv")"
  [ "$(lines "$dir/g1.csv")" -eq 6 ] || fail "owner_kept: g1.csv was not replaced"
}
check_stdout() {
  [ ! -e "$dir/-" ] || fail "stdout: a file named '-' was made"
  [ "$(lines "$top/stdout")" -eq 6 ] || fail "stdout: $(lines "$top/stdout") lines on standard output, expected the 6 of the CSV"
  head -n 1 "$top/stdout" | grep -q '^pipe,bus,frame,' || fail "stdout: standard output does not start with the CSV header"
  grep -q '^summary of pipe 0' "$out" || fail "stdout: the run's own text is not on standard error"
}
prepare_device() {
  if [ $root = yes ]; then
    mknod "$dir/null" c 1 3
  else
    ln -s /dev/null "$dir/null"
  fi
}
check_device() {
  [ -c "$dir/null" ] || fail "device: null is no longer a character device"
  [ "$(stat -L -c %t:%T "$dir/null")" = 1:3 ] || fail "device: null is another device now"
}
prepare_fifo() {
  mkfifo "$dir/f.csv"
  cat "$dir/f.csv" >"$top/fifo.out" &
}
check_fifo() {
  wait
  [ -p "$dir/f.csv" ] || fail "fifo: f.csv is no longer a FIFO"
  [ "$(lines "$top/fifo.out")" -eq 6 ] || fail "fifo: the reader got $(lines "$top/fifo.out") lines, expected 6"
}
prepare_symlink() { ln -s g1.csv "$dir/l.csv"; ln -s "$dir/new.csv" "$dir/dangling.sh"; }
check_symlink() {
  [ -L "$dir/l.csv" ] && [ "$(readlink "$dir/l.csv")" = g1.csv ] || fail "symlink: l.csv is no longer the link"
  [ "$(lines "$dir/g1.csv")" -eq 6 ] || fail "symlink: the link's file g1.csv was not replaced"
  [ "$(stat -c %a "$dir/g1.csv")" = 640 ] || fail "symlink: g1.csv lost its mode"
  [ -L "$dir/dangling.sh" ] || fail "symlink: dangling.sh is no longer a link"
  head -n 1 "$dir/new.csv" | grep -qx '#!/bin/sh' || fail "symlink: the trace dangling.sh leads to was not made"
}
check_long_name() {
  [ "$(lines "$dir/$long_name")" -eq 6 ] || fail "long_name: the 250-byte name was not written"
}

# ---- the table ----------------------------------------------------------------------
# name | how | status | message (fixed text) | arguments ('@' is the folder)
# how: bus (with the emulated bus), bare (without), fsize (files limited to
# 8 KB, SIGXFSZ ignored: writes fail with EFBIG), root (only as root).
# A case with a status other than 0 must leave every file as it was and the
# folder as it was.
cases=$(cat <<'EOF'
refused_library|bus|2|cannot load the library|--lib /etc/passwd --csv @/g1.csv --trace @/g1.sh
bad_plot_path|bus|2|--plot: cannot write /nonexistent/p.svg: No such file or directory|--csv @/g1.csv --plot /nonexistent/p.svg
new_file_refused|bus|2|cannot load the library|--lib /etc/passwd --csv @/new.csv --plot @/new.svg
trace_is_a_folder|bus|2|--trace: cannot write @: it is a folder|--csv @/g1.csv --trace @
plot_folder|bus|2|--plot: cannot write @/d.svg: it is a folder|--csv @/g1.csv --plot @/d.svg
one_file_twice|bus|2|is the file of --csv too|--csv @/g1.csv --trace @/./g1.csv
link_to_same|bus|2|--trace: @/to-g1 is the file of --csv too|--csv @/g1.csv --trace @/to-g1
bad_option|bus|2|'abc' is not a whole number|--csv @/g1.csv --frames abc
plot_png|bus|2|rsvg-convert -o @/p.png @/p.svg|--csv @/g1.csv --plot @/p.png
run_failed|bare|1|not running under the umockdev preload|--csv @/g1.csv --plot @/g1.svg --trace @/new.sh
full_device|bus|1|--trace: writing /dev/full failed: No space left on device|--csv @/g1.csv --plot @/g1.svg --trace /dev/full
file_too_large|fsize|1|--trace: writing @/g1.sh failed: File too large|--csv @/g1.csv --plot @/g1.svg --trace @/g1.sh
full_fs|root|1|--trace: writing @/full/t.sh failed: No space left on device|--csv @/g1.csv --plot @/g1.svg --trace @/full/t.sh
success|bus|0|summary of pipe 0|--frames 5 --csv @/g1.csv --plot @/g1.svg --trace @/g1.sh --trace-realtime
owner_kept|root|0|summary of pipe 0|--frames 5 --csv @/g1.csv
stdout|bus|0|wrote @/g1.svg|--frames 5 --csv - --plot @/g1.svg
device|bus|0|wrote @/null|--frames 5 --csv @/null --trace @/g1.sh
fifo|bus|0|wrote @/f.csv|--frames 5 --csv @/f.csv
symlink|bus|0|wrote @/l.csv|--frames 5 --csv @/l.csv --trace @/dangling.sh
long_name|bus|0|summary of pipe 0|--frames 5 --csv @/LONG
EOF
)

run_case() {
  name=$1 how=$2 status=$3 pattern=$4 args=$5
  reset_files
  if [ "$how" = root ] && [ $root = no ]; then
    echo "$test_name: $name: skipped (needs root)"
    return
  fi
  if command -v "prepare_$name" >/dev/null 2>&1 && ! "prepare_$name"; then
    fail "$name: could not be set up"
    return
  fi
  before=$(listing)
  args=$(printf '%s' "$args" | sed "s|@|$dir|g; s|LONG|$long_name|")
  pattern=$(printf '%s' "$pattern" | sed "s|@|$dir|g")
  case $how in
  bare) set -- $bare ;;
  *) set -- $launcher ;;
  esac
  # shellcheck disable=SC2086
  if [ "$how" = fsize ]; then
    (ulimit -f 16 && trap '' XFSZ && TMPDIR=$dir/tmp exec "$@" "$prog" $args) </dev/null >"$top/stdout" 2>"$out"
  else
    TMPDIR=$dir/tmp "$@" "$prog" $args </dev/null >"$top/stdout" 2>"$out"
  fi
  got=$?
  cat "$top/stdout" >>"$out"
  [ "$got" -eq "$status" ] || fail "$name: exit status $got, expected $status"
  grep -qF -- "$pattern" "$out" || fail "$name: the output lacks \"$pattern\""
  if [ "$status" -ne 0 ]; then
    unchanged "$name"
    [ "$(listing)" = "$before" ] || fail "$name: the folder holds $(listing), before $before"
  fi
  [ -z "$(ls -A "$dir/tmp")" ] || fail "$name: the emulated bus's folder was left: $(ls -A "$dir/tmp")"
  if command -v "check_$name" >/dev/null 2>&1; then
    "check_$name"
  fi
  ls -A "$dir" | grep -q '^\.vm415k-' && fail "$name: a temporary file was left: $(ls -A "$dir")"
  [ $failures -eq 0 ] || { cat "$out"; finish "$name"; }
}

printf '%s\n' "$cases" | while IFS='|' read -r name how status pattern args; do
  run_case "$name" "$how" "$status" "$pattern" "$args"
done || exit 1

# ---- signals ------------------------------------------------------------------------
# started_long_run: a run far too long to end by itself, in the background
# ($pid), once its frames have begun (its first rows are out).
started_long_run() {
  # Emptied here, not only by the run's redirection: that happens in the
  # child, and the loop below could otherwise read the last run's rows.
  : >"$out"
  TMPDIR=$dir/tmp $launcher "$prog" --frames 100000 --pipe 0,1,2,3 --csv "$dir/g1.csv" --trace "$dir/g1.sh" \
    >"$out" 2>&1 &
  pid=$!
  tries=0
  until grep -q '^ *[0-3] *10 ' "$out"; do
    tries=$((tries + 1))
    if [ $tries -gt 600 ] || ! kill -0 $pid 2>/dev/null; then
      fail "$1: the run did not start its frames"
      return 1
    fi
    sleep 0.05
  done
}

# The folder changes under the run: where the trace would be, a folder
# appears. The trace cannot take its name, and the files placed before it
# are undone: every file as it was, nothing left over.
reset_files
before=$(listing)
: >"$out"
TMPDIR=$dir/tmp $launcher "$prog" --frames 30000 --pipe 0,1 --csv "$dir/g1.csv" --plot "$dir/g1.svg" \
  --trace "$dir/late.sh" >"$out" 2>&1 &
pid=$!
tries=0
until grep -q '^ *[0-1] *10 ' "$out" || [ $tries -gt 600 ]; do
  tries=$((tries + 1))
  sleep 0.05
done
mkdir "$dir/late.sh" && touch "$dir/late.sh/x"
wait $pid
got=$?
[ "$got" -eq 1 ] || fail "undone: exit status $got, expected 1"
grep -qF -- "--trace: cannot write $dir/late.sh: Is a directory" "$out" || fail "undone: no message with the cause"
unchanged undone
[ "$(listing)" = "$before./late.sh ./late.sh/x " ] || fail "undone: the folder holds $(listing)"
for f in g1.csv g1.svg g1.sh; do
  [ "$(stat -c %a "$dir/$f")" = 640 ] || fail "undone: $f has mode $(stat -c %a "$dir/$f")"
done

# One signal during a long run: it stops after the frame, shuts the pipes
# down and writes nothing.
reset_files
before=$(listing)
if started_long_run signal; then
  kill -TERM $pid
  wait $pid
  got=$?
  [ "$got" -eq 130 ] || fail "signal: exit status $got, expected 130"
  unchanged signal
  [ "$(listing)" = "$before" ] || fail "signal: the folder holds $(listing), before $before"
  [ -z "$(ls -A "$dir/tmp")" ] || fail "signal: the emulated bus's folder was left"
fi

# A second signal before the run could stop: it ends the process at once,
# as the signal does, and still removes the temporary files and the emulated
# bus's folder. (Both arrive while the process is stopped, so that neither
# can be handled before the other is there.)
reset_files
before=$(listing)
if started_long_run "second signal"; then
  [ -n "$(ls -A "$dir/tmp")" ] || fail "second signal: no emulated bus's folder during the run"
  ls -A "$dir" | grep -q '^\.vm415k-' || fail "second signal: no temporary file during the run"
  kill -STOP $pid
  kill -HUP $pid
  kill -TERM $pid
  kill -CONT $pid
  wait $pid
  got=$?
  # Ended by the later of the two: 128 + SIGHUP or SIGTERM (not the 130 of a
  # run stopped after its frame).
  [ "$got" -eq 129 ] || [ "$got" -eq 143 ] || fail "second signal: exit status $got, expected 129 or 143"
  unchanged "second signal"
  [ "$(listing)" = "$before" ] || fail "second signal: the folder holds $(listing), before $before"
  # The bus's folder goes once the process has gone (a child removes it;
  # under qemu on a busy machine that child may take seconds to run).
  tries=0
  while [ -n "$(ls -A "$dir/tmp")" ] && [ $tries -lt 600 ]; do
    tries=$((tries + 1))
    sleep 0.05
  done
  [ -z "$(ls -A "$dir/tmp")" ] || fail "second signal: the emulated bus's folder was left: $(ls -A "$dir/tmp")"
fi

finish "all cases passed"
