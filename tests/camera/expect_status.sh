#!/bin/sh
# expect_status.sh [-f FILE]... STATUS PATTERN COMMAND...
# Runs COMMAND and passes when it exits with STATUS (a crash never does), its
# output (standard output and error together) holds PATTERN as fixed text, and
# every FILE has been written afresh (removed first, not empty after).
files=
while [ "$1" = "-f" ]; do
  files="$files $2"
  rm -f "$2"
  shift 2
done
status=$1
pattern=$2
shift 2
out=$("$@" 2>&1)
got=$?
if [ "$got" -ne "$status" ]; then
  printf '%s\n' "$out" | tail -n 30
  echo "expect_status: exit status $got, expected $status: $*" >&2
  exit 1
fi
if ! printf '%s\n' "$out" | grep -qF -- "$pattern"; then
  printf '%s\n' "$out" | tail -n 30
  echo "expect_status: output lacks \"$pattern\": $*" >&2
  exit 1
fi
for f in $files; do
  if [ ! -s "$f" ]; then
    echo "expect_status: $f was not written: $*" >&2
    exit 1
  fi
done
exit 0
