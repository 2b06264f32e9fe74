#!/usr/bin/env bash
# Measures the library against its floors, all in one run:
#  1. timings (Google Benchmark) of the per-frame path and the default
#     callbacks, each as a ratio to two 1056-byte copies measured beside them
#     and, with --against, to the same case of another build of the library
#     loaded into the same process; guarded (tools/bench/guards.h): a
#     collection at most 1.0 x the copies, an AE frame 1.5 x, and every case
#     at most 1.75 x the same case of the other build;
#  2. instruction counts of the same cases (valgrind's callgrind), of both
#     builds;
#  3. the bring-up on the emulated i2c-dev bus, less its pause, as a ratio to
#     as many bare 3-byte writes on the same device;
#  4. the sizes of the stripped armhf library;
#  5. vm415k-trace's time as a ratio to grep's on the same trace, a tracefs
#     trace and sigrok-cli's i2c annotations, and its memory
#     (tools/bench/trace_bench.sh, which also runs alone).
# Builds a plain optimised native build and an armhf build of the library
# first. Exits 1 when a guard or a target is missed or a step fails (after
# all steps).
#
#   tools/bench.sh [--against LIB|REV] [benchmark flags...]
#     LIB: a built libsns_vm415k.so; REV: a git revision, whose library is
#     built in build/bench-against (e.g. --against 66c62d1)
#     benchmark flags, e.g. --benchmark_repetitions=30
#
# Build folders: VM415K_BENCH_DIR (default build/bench) and
# VM415K_BENCH_ARM_DIR (default build/bench-armhf, and the same with -gc).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
native=${VM415K_BENCH_DIR:-build/bench}
arm=${VM415K_BENCH_ARM_DIR:-build/bench-armhf}
status=0

against=()
if [ "${1:-}" = "--against" ] && [ $# -ge 2 ]; then
  what=$2
  shift 2
  if [ -f "$what" ]; then
    against=("--against=$(readlink -f "$what")")
  else
    rev=$(git rev-parse --verify --quiet "$what^{commit}") || { echo "bench: $what is neither a file nor a revision" >&2; exit 2; }
    src=build/bench-against/src
    echo "== the library of $what (${rev:0:12}), to time beside the built one: build/bench-against"
    rm -rf build/bench-against
    mkdir -p "$src"
    git archive "$rev" | tar -x -C "$src"
    cmake -S "$src" -B build/bench-against/build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
    cmake --build build/bench-against/build -j"$jobs" --target sns_vm415k >/dev/null
    against=("--against=$(readlink -f build/bench-against/build/libsns_vm415k.so)")
  fi
fi

echo "== native build (RelWithDebInfo, no sanitizers): $native"
cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVM415K_SANITIZE=OFF -DVM415K_BENCH=ON >/dev/null
cmake --build "$native" -j"$jobs" --target sns_vm415k vm415k_bench_frame vm415k_bench_bringup >/dev/null
bench_dir="$native/tools/bench"

# One core for the timings, when the machine lets us choose: fewer migrations.
pin=()
if command -v taskset >/dev/null 2>&1; then
  pin=(taskset -c "$(( $(nproc) - 1 ))")
fi

echo
echo "== 1. per-frame path and default callbacks: time, and ratio to the baseline"
"${pin[@]}" "$bench_dir/vm415k_bench_frame" "${against[@]}" --benchmark_color=false "$@" || status=1

echo
echo "== 2. instruction counts (callgrind), per frame or call"
frames=20000
cg=$(mktemp -d)
trap 'rm -rf "$cg"' EXIT
if valgrind --tool=callgrind --callgrind-out-file="$cg/cg.%p" \
     "$bench_dir/vm415k_bench_frame" "${against[@]}" --callgrind=$frames >"$cg/log" 2>&1; then
  for f in "$cg"/cg.*.*; do
    awk -v n=$frames -v idx="${f##*.}" '
      /^desc: Trigger: Client Request: / { name = $5 }
      /^summary: / { ir = $2 }
      END { if (name != "") printf "%d %s %.1f\n", idx, name, ir / n }' "$f"
  done | sort -n | awk '
    { name[NR] = $2; ir[NR] = $3; if ($2 == "baseline/budget") base = $3 }
    END {
      printf "%-32s %14s %11s\n", "case", "instructions", "x baseline"
      for (i = 1; i <= NR; i++) printf "%-32s %14.1f %11.2f\n", name[i], ir[i], ir[i] / base
    }'
else
  cat "$cg/log"
  status=1
fi

echo
echo "== 3. bring-up on the emulated bus"
"${pin[@]}" umockdev-wrapper "$bench_dir/vm415k_bench_bringup" --benchmark_color=false || status=1

echo
echo "== 4. size of the stripped armhf library"
cmake --preset armhf -B "$arm" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$arm" -j"$jobs" --target sns_vm415k >/dev/null
so=$(readlink -f "$arm/libsns_vm415k.so")
stripped="$arm/libsns_vm415k.stripped.so"
arm-linux-gnueabihf-strip -o "$stripped" "$so"
# Every allocated section, and the sums by kind: executable (text), read-only
# (the library's constants in .rodata; the rest is what the dynamic loader
# reads: symbols, relocations, unwind tables), writable (data, with .bss).
declare -A sum=()
printf '%-22s %8s  %s\n' "section" "bytes" "kind"
while read -r name _type _addr _off size _es flags _rest; do
  case $flags in *A*) ;; *) continue ;; esac
  bytes=$((16#$size))
  if [[ $flags == *X* ]]; then kind=text
  elif [[ $flags == *W* ]]; then kind=data
  elif [[ $name == .rodata* ]]; then kind=rodata
  else kind=loader
  fi
  sum[$kind]=$(( ${sum[$kind]:-0} + bytes ))
  printf '%-22s %8d  %s\n' "$name" "$bytes" "$kind"
done < <(readelf -S -W "$stripped" | sed -n 's/^ *\[ *[0-9]*\] //p')
echo "text ${sum[text]:-0} bytes, read-only data ${sum[rodata]:-0} bytes (+ ${sum[loader]:-0} for the loader), data ${sum[data]:-0} bytes"
echo "file: $(stat -c %s "$stripped") bytes stripped ($(stat -c %s "$so") with symbols)"
# Code or data that nothing exported reaches would be dropped by a link that
# collects unreferenced sections: list what such a link removes. A table the
# sensor description defines inline is emitted by every file that reads it,
# in a group of its own; the link keeps one copy and the collector reports the
# others (their groups, and the strings only they point at) as removed. Such
# a copy is no dead weight: its symbol, and every string of its section, are
# still in the collected library. Everything else counts.
gc="$arm-gc"
cmake --preset armhf -B "$gc" -DBUILD_TESTING=OFF "-DCMAKE_CXX_FLAGS=-ffunction-sections -fdata-sections" \
  "-DCMAKE_SHARED_LINKER_FLAGS=-Wl,--gc-sections -Wl,--print-gc-sections" >/dev/null
removed=$(cmake --build "$gc" -j"$jobs" --target sns_vm415k --clean-first 2>&1 | grep "removing unused section" || true)
gc_so=$(find "$gc" -maxdepth 1 -name 'libsns_vm415k.so.*.*.*' | head -n 1)
kept_symbols=$(readelf -s -W "$gc_so" | awk '{print $NF}')
kept_strings=$(strings -a -n 1 "$gc_so")
unused=0
duplicates=0
while IFS= read -r line; do
  [ -n "$line" ] || continue
  section=$(sed -E "s/.*removing unused section '([^']*)'.*/\1/" <<<"$line")
  object=$(sed -E "s/.* in file '([^']*)'.*/\1/" <<<"$line")
  copy=0
  if [ "$section" = ".group" ]; then
    copy=1
  elif [[ $section =~ \[([^]]+)\]$ ]] && grep -qxF -- "${BASH_REMATCH[1]}" <<<"$kept_symbols"; then
    copy=1
  elif [[ $section == .rodata*.str* ]]; then
    copy=1
    while IFS= read -r text; do
      grep -qxF -- "$text" <<<"$kept_strings" || copy=0
    done < <(readelf -p "$section" "$gc/$object" 2>/dev/null | sed -n -E 's/^ *\[ *[0-9a-f]+\]  //p')
  fi
  if [ $copy -eq 1 ]; then
    duplicates=$((duplicates + 1))
  else
    unused=$((unused + 1))
    echo "unreferenced: $section in $object"
  fi
done <<<"$removed"
echo "unreferenced sections a collecting link removes: $unused (and $duplicates copies of inline tables kept once)"
[ "$unused" -eq 0 ] || status=1

echo
echo "== 5. vm415k-trace against grep on generated traces of 100000 frames (tracefs, sigrok-cli annotations)"
tools/bench/trace_bench.sh || status=1

exit $status
