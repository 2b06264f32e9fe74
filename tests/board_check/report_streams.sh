#!/bin/sh
# report_streams.sh CASE CHECK LIBRARY [LAUNCHER...]
# Runs vm415k-check (on a bus number without a node: step 1 fails, exit 1)
# with its standard descriptors in the state CASE names and passes when the
# exit status and what reaches standard output and standard error are right.
# A report that cannot be written must say so on standard error (where that
# is open) and end with status 2, never with 0 or in silence.
set -u
case_name=$1
check=$2
lib=$3
shift 3
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
out=$dir/out
err=$dir/err
# The launcher (qemu-arm for an ARM build) has no blanks in its words.
launcher=$*
run() { $launcher "$check" --bus 250 --lib "$lib" "$@"; }

case $case_name in
stderr_closed)       run --json >"$out" 2>&-;          got=$?; want=1; out_has='"failed_step":1'; err_has= ;;
stdin_closed)        run <&- >"$out" 2>"$err";         got=$?; want=1; out_has='verdict: FAIL at step 1'; err_has= ;;
stdout_closed)       run >&- 2>"$err";                 got=$?; want=2; out_has= ; err_has='the report could not be written: standard output is closed' ;;
all_closed)          run <&- >&- 2>&-;                 got=$?; want=2; out_has= ; err_has= ;;
stdout_full)         run --json >/dev/full 2>"$err";   got=$?; want=2; out_has= ; err_has='the report could not be written: No space left on device' ;;
pipe_closed)
  # The reader is gone before the report is written.
  mkfifo "$dir/fifo" || exit 1
  (exec 3<"$dir/fifo"; exec 3<&-) &
  run >"$dir/fifo" 2>"$err"
  got=$?
  wait
  want=2; out_has= ; err_has='the report could not be written: Broken pipe' ;;
usage_json)          $launcher "$check" --bux 3 --json >"$out" 2>"$err"; got=$?; want=2
                     out_has='{"tool":"vm415k-check","version":'; err_has="unknown option '--bux'" ;;
usage_json_value)    $launcher "$check" --json --bus 256 >"$out" 2>"$err"; got=$?; want=2
                     out_has='"verdict":"error","exit_status":2,"error":"--bus: '\''256'\'' is not a bus number'; err_has= ;;
status_option_json)  $launcher "$check" --status --json --bus 1 --pipe 2 >"$out" 2>"$err"; got=$?; want=2
                     out_has='"verdict":"error","exit_status":2,"error":"--pipe does not apply to --status'
                     err_has='--pipe does not apply to --status' ;;
*) echo "report_streams: unknown case $case_name" >&2; exit 1 ;;
esac
touch "$out" "$err"
fail=0
if [ "$got" -ne "$want" ]; then
  echo "report_streams: $case_name: exit status $got, expected $want" >&2
  fail=1
fi
if [ -n "$out_has" ] && ! grep -qF -- "$out_has" "$out"; then
  echo "report_streams: $case_name: standard output lacks: $out_has" >&2
  fail=1
fi
if [ -n "$err_has" ] && ! grep -qF -- "$err_has" "$err"; then
  echo "report_streams: $case_name: standard error lacks: $err_has" >&2
  fail=1
fi
if [ "$fail" -ne 0 ]; then
  echo "--- standard output:" >&2; cat "$out" >&2
  echo "--- standard error:" >&2; cat "$err" >&2
fi
exit $fail
