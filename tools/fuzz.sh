#!/usr/bin/env bash
# Fuzzes the library: builds the libFuzzer target (the fuzz preset: clang, the
# library with AddressSanitizer, UndefinedBehaviorSanitizer and coverage) and
# runs it on the emulated i2c-dev bus.
#
#   tools/fuzz.sh [SECONDS]   fuzz for SECONDS (default 60)
#   tools/fuzz.sh --seeds     write the seed corpus tests/fuzz/corpus afresh
#
# The inputs found are kept in build/fuzz/corpus, so that each run goes on
# from the last; the committed seeds are only read. A failing input is saved
# in build/fuzz/artifacts/ and the script fails; replay it with
#   ASAN_OPTIONS=verify_asan_link_order=0 umockdev-wrapper build/fuzz/tests/fuzz/vm415k_fuzz FILE
# VM415K_FUZZ_BUILD chooses another build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh >/dev/null
build=${VM415K_FUZZ_BUILD:-build/fuzz}
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j"$jobs" --target vm415k_fuzz >/dev/null
fuzzer="$build/tests/fuzz/vm415k_fuzz"

if [ "${1:-}" = "--seeds" ]; then
  exec "$fuzzer" --write-seeds=tests/fuzz/corpus
fi
seconds=${1:-60}
mkdir -p "$build/corpus" "$build/artifacts"
log="$build/fuzz.log"
echo "== fuzz: $seconds s, corpus $build/corpus (seeds tests/fuzz/corpus)"
status=0
ASAN_OPTIONS="verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" umockdev-wrapper "$fuzzer" \
  -max_total_time="$seconds" -max_len=1024 -timeout=60 -close_fd_mask=3 -print_final_stats=1 \
  -artifact_prefix="$build/artifacts/" "$build/corpus" tests/fuzz/corpus >"$log" 2>&1 || status=$?
if [ $status -ne 0 ]; then
  cat "$log"
  echo "fuzz: FAILED (status $status); the input is in $build/artifacts/"
  exit $status
fi
grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$log" || true
grep -E '^Done [0-9]+ runs|^vm415k fuzz: ' "$log" || true
echo "fuzz: passed; $(find "$build/corpus" -type f | wc -l) inputs in $build/corpus"
