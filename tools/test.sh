#!/usr/bin/env bash
# Sets up, builds and runs every test: natively (tests with ASan and UBSan)
# and for 32-bit ARM under qemu-arm; then fuzzes the library for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
status=0
for preset in native armhf; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  echo "== $preset: tests"
  if ! ctest --preset "$preset" -j"$jobs"; then
    status=1
  fi
done
echo "== fuzz: build and run"
if ! tools/fuzz.sh 60; then
  status=1
fi
tools/package.sh --check || status=1 # Debian packages of both architectures: lintian, contents, consumers
exit $status
