#!/usr/bin/env bash
# Runs the whole native test suite under valgrind memcheck: a plain build
# (no sanitizers; the tests load the library as it ships), every test program
# under valgrind, which also follows the umockdev wrapper's exec into the bus
# tests. Any memory error, and any definite or indirect leak, fails the test.
#
#   tools/memcheck.sh [BUILD_DIR]    (default build/memcheck)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh >/dev/null
build=${1:-build/memcheck}
jobs=$(nproc 2>/dev/null || echo 2)
options=(
  --tool=memcheck
  --error-exitcode=97
  --leak-check=full
  --show-leak-kinds=definite,indirect
  --errors-for-leak-kinds=definite,indirect
  --trace-children=yes
  # The install test builds a host project: compilers and build tools are
  # not what is checked here.
  "--trace-children-skip=*/cmake,*/make,*/gmake,*/gcc*,*/g++*,*/cc,*/c++,*/cc1*,*/collect2,*/ld,*/ld.*,*/as,*/x86_64-linux-gnu-*,*/pkg-config"
  # The test host's own allocator (tests/reliability/alloc_hook.cpp) stays
  # in front; valgrind still sees every block through the C library's.
  --soname-synonyms=somalloc=nouserintercepts
  --num-callers=40
)
cmake --preset native -B "$build" -DVM415K_SANITIZE=OFF \
  -DMEMORYCHECK_COMMAND="$(command -v valgrind)" \
  -DMEMORYCHECK_COMMAND_OPTIONS="${options[*]}" >/dev/null
cmake --build "$build" -j"$jobs"
echo "== memcheck: every test under valgrind"
ctest --test-dir "$build" -T memcheck -j"$jobs" --timeout 3600 --output-on-failure
