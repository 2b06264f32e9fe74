#!/usr/bin/env bash
# Sets up, builds the library for both targets and shows, for each, the
# shared object and the names it exports.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
for preset in native armhf; do
  cmake --preset "$preset" -B "build/lib-$preset" -DBUILD_TESTING=OFF >/dev/null
  cmake --build "build/lib-$preset" -j"$jobs" --target sns_vm415k >/dev/null
  so=$(readlink -f "build/lib-$preset/libsns_vm415k.so")
  echo "== $preset: $so"
  readelf -d "$so" | grep -E 'SONAME|NEEDED'
  echo "exported:"
  readelf --dyn-syms -W "$so" | awk '$7 != "UND" && $5 != "LOCAL" && NF >= 8 && $8 != "" && $8 != "Name" {print "  " $8}' | sort
done
