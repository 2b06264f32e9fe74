#!/usr/bin/env bash
# Sets up everything (tools/setup.sh test), builds and runs every test:
# natively (tests with ASan and UBSan) and for 32-bit ARM under qemu-arm;
# then fuzzes the library for a minute, builds and checks the packages, and
# runs them on the emulated 32-bit ARM board (tests/board/board_stage.sh:
# vm415k-check, the simulated camera and the trace decoder on a real ARM
# kernel's i2c-dev under qemu-system-arm). One line per stage; the full output
# of each stage is kept in build/logs/STAGE.log, and a failed stage's log is
# printed whole. Exit status 0 when every stage passed.
set -uo pipefail
cd "$(dirname "$0")/.."
logs=build/logs
mkdir -p "$logs"
jobs=$(nproc 2>/dev/null || echo 2)
status=0

# stage NAME COMMAND...: runs COMMAND with its output in build/logs/NAME.log
# and prints one line: passed or FAILED, the time it took and, for tests,
# ctest's count. Returns COMMAND's status.
stage() {
  local name=$1
  shift
  local log=$logs/$name.log
  local start=$SECONDS
  local count
  if "$@" >"$log" 2>&1; then
    count=$(grep -E "tests passed|tests failed out of" "$log" | tail -n 1)
    echo "test: $name: passed in $((SECONDS - start)) s${count:+ ($count)}"
    return 0
  fi
  status=1
  echo "test: $name: FAILED after $((SECONDS - start)) s; its log, $log:"
  cat "$log"
  echo "test: end of $log"
  return 1
}

build_preset() {
  cmake --preset "$1" && cmake --build --preset "$1" -j"$jobs"
}

stage setup tools/setup.sh test || exit 1
stage native-build build_preset native && stage native-tests ctest --preset native -j"$jobs"
stage armhf-build build_preset armhf && stage armhf-tests ctest --preset armhf -j"$jobs"
stage fuzz tools/fuzz.sh 60
stage packages tools/package.sh --check && stage board tests/board/board_stage.sh

# The test programs' cases over both builds, in one closing line.
passed=0
failed=0
for log in "$logs/native-tests.log" "$logs/armhf-tests.log"; do
  line=$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" "$log" 2>/dev/null | tail -n 1)
  if [ -n "$line" ]; then
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  fi
done
echo "test: $passed passed, $failed failed"
exit $status
