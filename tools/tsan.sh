#!/usr/bin/env bash
# Runs the concurrency tests (pipes driven from threads of their own, on the
# emulated bus) with ThreadSanitizer: a native build with everything, the
# library included, instrumented. Any data race fails, except on the two
# module values documented as shared by all pipes (tools/tsan.supp).
#
#   tools/tsan.sh [BUILD_DIR]    (default build/tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh >/dev/null
build=${1:-build/tsan}
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset native -B "$build" -DVM415K_SANITIZE=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build "$build" -j"$jobs" --target test_concurrency
echo "== tsan: concurrency tests"
TSAN_OPTIONS="suppressions=$PWD/tools/tsan.supp:halt_on_error=1:exitcode=66${TSAN_OPTIONS:+:$TSAN_OPTIONS}" \
  umockdev-wrapper "$build/tests/reliability/test_concurrency"
