#!/bin/sh
# run_on_bus.sh <umockdev-wrapper> <program> [args...]
# Runs a test program on the emulated i2c-dev bus. The wrapper preloads the
# bus library ahead of everything, the sanitizer runtime included, so the
# sanitizer's link-order check is turned off here; the test's own options
# follow and keep their effect.
wrapper=$1
shift
ASAN_OPTIONS="verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export ASAN_OPTIONS
exec "$wrapper" "$@"
