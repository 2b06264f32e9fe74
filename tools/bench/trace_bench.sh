#!/usr/bin/env bash
# vm415k-trace's speed and memory on a long trace, beside grep on the same
# file in the same run:
#  - makes a tracefs trace of FRAMES frames (default 100000) whose exposure
#    and gains change every frame: six register writes a frame, each an
#    i2c_write and its i2c_result, about 1.2 million lines (in a temporary
#    folder, removed at the end);
#  - times `grep -c i2c_write FILE > out` and `vm415k-trace FILE > out`
#    (the table to a file) RUNS times each (default 5), alternating, and
#    takes the fastest of each;
#  - gives the ratio (target at most 3) and vm415k-trace's largest resident
#    set (target under 20 MB, from /usr/bin/time).
# Builds vm415k-trace in a plain optimised build first (VM415K_TRACE_BENCH_DIR,
# default build/bench-trace). Exits 1 when a target is missed.
#
#   tools/bench/trace_bench.sh [FRAMES [RUNS]]
set -euo pipefail
cd "$(dirname "$0")/../.."
frames=${1:-100000}
runs=${2:-5}
build=${VM415K_TRACE_BENCH_DIR:-build/bench-trace}
jobs=$(nproc 2>/dev/null || echo 2)

echo "== vm415k-trace: plain optimised build in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVM415K_SANITIZE=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target vm415k-trace >/dev/null
prog=$build/tools/trace/vm415k-trace

work=$(mktemp -d "${TMPDIR:-/tmp}/vm415k-trace-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
file=$work/trace.txt

# The trace: a header, the frame length once, then per frame the exposure
# (three registers), the digital gain (two) and the analogue step (one),
# 150 us apart, frames 1/30 s apart.
awk -v frames="$frames" 'BEGIN {
  split("00 40 41 43 47 4f 5f", steps, " ")
  print "# tracer: nop"
  print "#"
  print "#           TASK-PID     CPU#  |||||  TIMESTAMP  FUNCTION"
  t = 100.0
  n = split("32 0e 04|32 0f 65", init, "|")
  for (i = 1; i <= n; i++) {
    gsub(" ", "-", init[i])
    printf "      camera-812 [001] ..... %12.6f: i2c_write: i2c-0 #0 a=030 f=0000 l=3 [%s]\n", t, init[i]
    printf "      camera-812 [001] ..... %12.6f: i2c_result: i2c-0 n=1 ret=1\n", t + 0.00004
    t += 0.00015
  }
  for (f = 0; f < frames; f++) {
    t = 100.1 + f / 30.0
    e = 400 + (f * 37) % 1800            # half-lines, within the 1125-line frame
    d = 128 + (f * 11) % 128             # digital-gain code, 1x to 2x
    reg[1] = sprintf("3e-00-%02x", int(e / 4096) % 16)
    reg[2] = sprintf("3e-01-%02x", int(e / 16) % 256)
    reg[3] = sprintf("3e-02-%02x", (e % 16) * 16)
    reg[4] = sprintf("3e-06-%02x", int(d / 256))
    reg[5] = sprintf("3e-07-%02x", d % 256)
    reg[6] = sprintf("3e-09-%s", steps[1 + f % 7])
    for (i = 1; i <= 6; i++) {
      printf "      camera-812 [001] ..... %12.6f: i2c_write: i2c-0 #0 a=030 f=0000 l=3 [%s]\n", t, reg[i]
      printf "      camera-812 [001] ..... %12.6f: i2c_result: i2c-0 n=1 ret=1\n", t + 0.00004
      t += 0.00015
    }
  }
}' >"$file"
lines=$(wc -l <"$file")
bytes=$(stat -c %s "$file")
echo "trace: $frames frames, $lines lines, $((bytes / 1000000)) MB (page cache warmed)"
cat "$file" >/dev/null

# seconds COMMAND...: the wall time of one run, output to a file.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >"$work/out" 2>"$work/err" || [ $? -eq 1 ]
  end=$(date +%s%N)
  echo $(( (end - start) / 1000 ))
}

best_grep=
best_trace=
for ((i = 0; i < runs; i++)); do
  g=$(seconds grep -c i2c_write "$file")
  t=$(seconds "$prog" "$file")
  [ -z "$best_grep" ] || [ "$g" -lt "$best_grep" ] && best_grep=$g
  [ -z "$best_trace" ] || [ "$t" -lt "$best_trace" ] && best_trace=$t
done
"$prog" "$file" >"$work/table" 2>&1 || true
decoded=$(grep -c "^ *[0-9][0-9]*  *[-0-9]" "$work/table" || true) # the frame rows, not the summary
/usr/bin/time -f "%M" -o "$work/rss" "$prog" "$file" >/dev/null 2>&1 || true
rss_kb=$(tail -n 1 "$work/rss")

ratio=$(awk -v t="$best_trace" -v g="$best_grep" 'BEGIN { printf "%.2f", t / g }')
printf 'grep -c i2c_write:   %8.1f ms (fastest of %d)\n' "$(awk -v u="$best_grep" 'BEGIN { print u / 1000 }')" "$runs"
printf 'vm415k-trace:        %8.1f ms (fastest of %d), %d frames decoded\n' \
  "$(awk -v u="$best_trace" 'BEGIN { print u / 1000 }')" "$runs" "$decoded"
echo "ratio to grep: $ratio x (target at most 3 x)"
echo "largest resident set: $((rss_kb / 1024)).$(( (rss_kb % 1024) * 10 / 1024 )) MB ($rss_kb kB; target under 20 MB)"

status=0
awk -v r="$ratio" 'BEGIN { exit !(r <= 3.0) }' || { echo "trace_bench: the ratio $ratio is above 3"; status=1; }
[ "$rss_kb" -lt $((20 * 1024)) ] || { echo "trace_bench: $rss_kb kB resident is not under 20 MB"; status=1; }
[ "$decoded" -ge "$frames" ] || { echo "trace_bench: only $decoded of $frames frames decoded"; status=1; }
exit $status
