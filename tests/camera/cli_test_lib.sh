# Sourced by the simulated camera's command-line tests.
#   take_command ARGS...   sets $cmd to the words up to the next "--" and
#                          $rest_shift to how many arguments that was (with it)
#   fail TEXT              reports a failed check and counts it
#   finish NAME            exits 1 if a check failed, else says NAME passed
failures=0

take_command() {
  cmd=
  rest_shift=1
  while [ "$1" != "--" ]; do
    cmd="$cmd $1"
    rest_shift=$((rest_shift + 1))
    shift
  done
}

fail() {
  echo "$test_name: $*" >&2
  failures=$((failures + 1))
}

finish() {
  [ $failures -eq 0 ] || exit 1
  echo "$test_name: $1"
}
