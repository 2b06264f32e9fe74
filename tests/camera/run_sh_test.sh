#!/bin/sh
# run_sh_test.sh REPO BUILD LIBRARY I2CTRANSFER
# tools/run.sh as a user meets it, started from a folder of their own: every
# path argument means what it means there (a library ./mylib.so, a plot
# ae.svg, a CSV in a subfolder), nothing lands in the repository, and the
# run ends with a line per file it wrote. Then the recipe --serve prints:
# i2ctransfer and vm415k-check, from another shell, against the virtual
# sensor. BUILD is run.sh's build folder (kept between runs); LIBRARY a
# built library to copy as ./mylib.so.
test_name=run_sh_test
. "$(dirname "$0")/cli_test_lib.sh"
repo=$1 build=$2 lib=$3 i2c=$4
work=$(mktemp -d /tmp/vm415k-runsh-XXXXXX) || exit 1
pid=
trap '[ -n "$pid" ] && kill -TERM $pid 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1
cp "$lib" ./mylib.so
# Built by run.sh, not left over from an earlier run of this test.
rm -f "$build/tools/trace/vm415k-trace"
mkdir sub

VM415K_JOBS=4 VM415K_CAMERA_BUILD=$build "$repo/tools/run.sh" --frames 5 --lib ./mylib.so --plot ae.svg --csv sub/run.csv \
  >out.txt 2>err.txt || { cat err.txt; fail "the run failed"; finish x; }
grep -qx 'host: loaded ./mylib.so' out.txt || fail "the library ./mylib.so of the caller's folder was not loaded"
grep -q '^</svg>$' ae.svg || fail "ae.svg is not in the caller's folder"
[ "$(wc -l <sub/run.csv)" -eq 6 ] || fail "sub/run.csv is not in the caller's folder"
[ ! -e "$repo/ae.svg" ] && [ ! -e "$repo/sub" ] || fail "a file landed in the repository"
[ "$(tail -n 2 out.txt)" = "$(printf 'wrote sub/run.csv\nwrote ae.svg')" ] ||
  fail "the run does not end with its files: $(tail -n 2 out.txt)"

# The kernel's form of the trace, decoded by the vm415k-trace run.sh built.
VM415K_JOBS=4 VM415K_CAMERA_BUILD=$build "$repo/tools/run.sh" --frames 5 --trace k.trace --trace-format ftrace \
  >ftrace.txt 2>&1 || { cat ftrace.txt; fail "the run with --trace-format ftrace failed"; }
if [ -x "$build/tools/trace/vm415k-trace" ]; then
  "$build/tools/trace/vm415k-trace" k.trace >decoded.txt 2>&1 ||
    { cat decoded.txt; fail "vm415k-trace did not decode the run's ftrace trace"; }
else
  fail "run.sh did not build vm415k-trace ($build/tools/trace/vm415k-trace)"
fi

# The bring-up guide's rehearsal of a logic analyzer's capture, as written
# (run.sh named by its place in the repository), with the vm415k-trace
# run.sh built on PATH: its commands run, the decode exits 1 for the refused
# writes, and the table the guide shows is what it printed.
guide=$repo/docs/board-bring-up.md
mkdir guide
if ! sh "$repo/tests/packaging/guide_files.sh" "$guide" guide >/dev/null; then
  fail "the guide's file blocks cannot be extracted"
elif [ ! -f guide/analyzer-rehearsal.sh ]; then
  fail "the guide has no analyzer-rehearsal.sh block"
elif ! command -v sigrok-cli >/dev/null; then
  fail "sigrok-cli is not installed (tools/setup.sh test installs it)"
else
  sed "s#^tools/run.sh #VM415K_JOBS=4 VM415K_CAMERA_BUILD=$build $repo/tools/run.sh #" guide/analyzer-rehearsal.sh \
    >rehearsal.sh
  PATH="$build/tools/trace:$PATH" sh rehearsal.sh >rehearsal.txt 2>rehearsal.err
  status=$?
  [ "$status" -eq 1 ] || { cat rehearsal.err; fail "the guide's rehearsal: exit status $status, not 1 (checks fired)"; }
  grep -q '^    failed transfer                2$' rehearsal.txt ||
    fail "the guide's rehearsal: no two failed transfers in: $(grep -A 3 '^  checks:' rehearsal.txt)"
  awk '/^and vm415k-trace.s table shows frame 12/ { want = 1 } want && /^```$/ { if (open) exit; open = 1; next }
       open { print }' "$guide" >excerpt.txt
  [ -s excerpt.txt ] || fail "the guide's rehearsal: its table excerpt is not found"
  while IFS= read -r line; do
    grep -qxF -- "$line" rehearsal.txt || fail "the guide's rehearsal shows a line vm415k-trace did not print: $line"
  done <excerpt.txt
fi

# --serve, and the commands it prints, from another shell.
VM415K_JOBS=4 VM415K_CAMERA_BUILD=$build "$repo/tools/run.sh" --frames 3 --bus 6 --serve >serve.txt 2>&1 &
pid=$!
tries=0
until grep -q 'vm415k-check --bus 6 ' serve.txt; do
  tries=$((tries + 1))
  if [ $tries -gt 600 ] || ! kill -0 $pid 2>/dev/null; then
    cat serve.txt
    fail "--serve did not print its commands"
    finish x
  fi
  sleep 0.1
done
exports=$(sed -n 's/^  export //p' serve.txt)
read_cmd=$(sed -n 's/^  \(i2ctransfer .*\)/\1/p' serve.txt)
check_cmd=$(sed -n 's/^  \(.*vm415k-check --bus 6 .*\)/\1/p' serve.txt)
# shellcheck disable=SC2086
got=$(env -i PATH="$PATH:$(dirname "$i2c")" $exports $read_cmd 2>&1)
[ "$got" = 0x01 ] || fail "the printed i2ctransfer read '$got', expected 0x01 (streaming)"
# shellcheck disable=SC2086
env -i PATH="$PATH" $exports $check_cmd >check.txt 2>&1 || { cat check.txt; fail "the printed vm415k-check failed"; }
grep -q '^verdict: PASS' check.txt || fail "vm415k-check gave no passing verdict"
kill -INT $pid
wait $pid || fail "--serve did not end cleanly after Ctrl-C"
pid=
grep -q '^serve: stopped$' serve.txt || fail "no 'serve: stopped'"

[ $failures -eq 0 ] || cat out.txt serve.txt
finish passed
