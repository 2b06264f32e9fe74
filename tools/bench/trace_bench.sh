#!/usr/bin/env bash
# vm415k-trace's speed and memory on long traces, beside grep on the same
# file in the same run, in two forms of the same FRAMES frames (default
# 100000) whose exposure and gains change every frame, six register writes a
# frame (in a temporary folder, removed at the end):
#  - a tracefs trace: each write an i2c_write and its i2c_result, about 1.2
#    million lines; timed against `grep -c i2c_write FILE > out`;
#  - sigrok-cli's i2c annotations with sample numbers (-A i2c
#    --protocol-decoder-samplenum, 10 MHz, 400 kHz bus): every row the
#    decoder prints for a write, its start, the bits of each byte, the
#    direction, the address, each data byte, each ACK and the stop, about
#    26 million lines; timed against `grep -c 'Data write' FILE > out`;
# each as `vm415k-trace [--samplerate 10M] FILE > out` (the table to a file)
# RUNS times (default 5), alternating with grep, the fastest of each
# counting. Targets for each form: at most 3 x grep's time, a largest
# resident set (from /usr/bin/time) under 20 MB, and every frame decoded.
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
annotations=$work/annotations.txt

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

# The same writes as sigrok-cli's i2c decoder annotates them, sample numbers
# at 10 MHz: the frame length 100 us into the capture, frames from 0.1 s on.
# A write of three bytes on a 400 kHz bus (25 samples a bit), as the decoder
# prints its rows: the start; per byte its eight bits (the last on the wire
# first), for the address the direction and the address, for data the byte,
# then the ACK; the stop 6 samples after the last ACK (the rows and their
# sample numbers as sigrok-cli 0.7.2 printed them for the simulated camera's
# VCD). The address byte, 96, is the sensor's 30 and the write bit.
awk -v frames="$frames" 'BEGIN {
  for (v = 0; v < 256; v++) {
    hex[v] = sprintf("%02X", v)
    x = v
    for (i = 7; i >= 0; i--) { bit[v, i] = x % 2; x = int(x / 2) }
  }
  split("0 64 65 67 71 79 95", steps, " ")
  write3(1000, 50, 14, 4)
  write3(2500, 50, 15, 101)
  for (f = 0; f < frames; f++) {
    s = 1000000 + int(f * 10000000 / 30)
    e = 400 + (f * 37) % 1800
    d = 128 + (f * 11) % 128
    write3(s, 62, 0, int(e / 4096) % 16)
    write3(s + 1500, 62, 1, int(e / 16) % 256)
    write3(s + 3000, 62, 2, (e % 16) * 16)
    write3(s + 4500, 62, 6, int(d / 256))
    write3(s + 6000, 62, 7, d % 256)
    write3(s + 7500, 62, 9, steps[1 + f % 7])
  }
}
function byte(b, v, addr,   i) {
  for (i = 7; i >= 0; i--) printf "%.0f-%.0f i2c-1: %d\n", b + 25 * i, b + 25 * i + 25, bit[v, i]
  if (addr) printf "%.0f-%.0f i2c-1: Write\n%.0f-%.0f i2c-1: Address write: %s\n", b + 175, b + 200, b, b + 175, hex[int(v / 2)]
  else printf "%.0f-%.0f i2c-1: Data write: %s\n", b, b + 200, hex[v]
  printf "%.0f-%.0f i2c-1: ACK\n", b + 200, b + 225
}
function write3(s, hi, lo, val) {
  printf "%.0f-%.0f i2c-1: Start\n", s, s
  byte(s + 19, 96, 1)
  byte(s + 244, hi, 0)
  byte(s + 469, lo, 0)
  byte(s + 694, val, 0)
  printf "%.0f-%.0f i2c-1: Stop\n", s + 925, s + 925
}' >"$annotations"

# seconds COMMAND...: the wall time of one run, output to a file.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >"$work/out" 2>"$work/err" || [ $? -eq 1 ]
  end=$(date +%s%N)
  echo $(( (end - start) / 1000 ))
}

status=0

# measure NAME FILE PATTERN [OPTION...]: grep -c PATTERN FILE against
# vm415k-trace [OPTION...] FILE, with the figures and the verdict.
measure() {
  local name=$1 file=$2 pattern=$3
  shift 3
  local lines bytes best_grep= best_trace= g t i decoded rss_kb ratio
  lines=$(wc -l <"$file")
  bytes=$(stat -c %s "$file")
  echo
  echo "== $name: $frames frames, $lines lines, $((bytes / 1000000)) MB (page cache warmed)"
  cat "$file" >/dev/null
  for ((i = 0; i < runs; i++)); do
    g=$(seconds grep -c "$pattern" "$file")
    t=$(seconds "$prog" "$@" "$file")
    [ -z "$best_grep" ] || [ "$g" -lt "$best_grep" ] && best_grep=$g
    [ -z "$best_trace" ] || [ "$t" -lt "$best_trace" ] && best_trace=$t
  done
  "$prog" "$@" "$file" >"$work/table" 2>&1 || true
  decoded=$(grep -c "^ *[0-9][0-9]*  *[-0-9]" "$work/table" || true) # the frame rows, not the summary
  /usr/bin/time -f "%M" -o "$work/rss" "$prog" "$@" "$file" >/dev/null 2>&1 || true
  rss_kb=$(tail -n 1 "$work/rss")

  ratio=$(awk -v t="$best_trace" -v g="$best_grep" 'BEGIN { printf "%.2f", t / g }')
  printf '%-31s %8.1f ms (fastest of %d)\n' "grep -c '$pattern':" \
    "$(awk -v u="$best_grep" 'BEGIN { print u / 1000 }')" "$runs"
  printf '%-31s %8.1f ms (fastest of %d), %d frames decoded\n' "vm415k-trace${*:+ $*}:" \
    "$(awk -v u="$best_trace" 'BEGIN { print u / 1000 }')" "$runs" "$decoded"
  echo "ratio to grep: $ratio x (target at most 3 x)"
  echo "largest resident set: $((rss_kb / 1024)).$(( (rss_kb % 1024) * 10 / 1024 )) MB ($rss_kb kB; target under 20 MB)"

  awk -v r="$ratio" 'BEGIN { exit !(r <= 3.0) }' || { echo "trace_bench: $name: the ratio $ratio is above 3"; status=1; }
  [ "$rss_kb" -lt $((20 * 1024)) ] || { echo "trace_bench: $name: $rss_kb kB resident is not under 20 MB"; status=1; }
  [ "$decoded" -ge "$frames" ] || { echo "trace_bench: $name: only $decoded of $frames frames decoded"; status=1; }
}

measure "tracefs trace" "$file" i2c_write
measure "sigrok-cli i2c annotations" "$annotations" "Data write" --samplerate 10M
exit $status
