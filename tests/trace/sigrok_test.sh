#!/bin/sh
# sigrok_test.sh EMULATOR... -- PROGRAM FIXTURES
# Debian's sigrok-cli decodes a hand-made VCD of SCL and SDA (a register
# write, a register read after a repeated start, a write no device answers),
# and vm415k-trace decodes its annotations, with and without sample numbers.
test_name=vm415k-trace-sigrok
. "$(dirname "$0")/../camera/cli_test_lib.sh"
take_command "$@"
emu=$cmd
shift $rest_shift
prog=$1
vcd=$2/bus_write_read_nack.vcd
command -v sigrok-cli >/dev/null || { echo "sigrok-cli missing: tools/setup.sh test installs it"; exit 1; }

dir=$(mktemp -d /tmp/vm415k-sigrok-XXXXXX) || exit 1
trap 'rm -rf "$dir"' EXIT
fail=0
check() { # NAME PATTERN FILE
  grep -qF -- "$2" "$3" || { echo "FAIL $1: no '$2' in:"; cat "$3"; fail=1; }
}

sigrok-cli -I vcd -i "$vcd" -P i2c:scl=scl:sda=sda -A i2c --protocol-decoder-samplenum > "$dir/ann" || exit 1
sigrok-cli -I vcd -i "$vcd" -P i2c:scl=scl:sda=sda -A i2c > "$dir/bare" || exit 1
# shellcheck disable=SC2086
$emu "$prog" --samplerate 1M "$dir/ann" > "$dir/timed" 2>&1
[ $? -eq 1 ] || { echo "FAIL timed: exit status not 1 (the failed transfer)"; fail=1; }
check timed "read 0x301a = 0x5c" "$dir/timed"
check timed "failed (no device answered: NACK on the address)" "$dir/timed"
check timed "transfers to the sensor 3: 1 register writes, 1 reads, 1 failed" "$dir/timed"
check timed "time span 0.002580 s" "$dir/timed"
# shellcheck disable=SC2086
$emu "$prog" - < "$dir/bare" > "$dir/untimed" 2>&1
[ $? -eq 1 ] || { echo "FAIL untimed: exit status not 1"; fail=1; }
check untimed "transfers to the sensor 3: 1 register writes, 1 reads, 1 failed" "$dir/untimed"
check untimed "read 0x301a = 0x5c" "$dir/untimed"
# shellcheck disable=SC2086
$emu "$prog" --samplerate 24x "$dir/ann" > "$dir/bad" 2>&1
[ $? -eq 2 ] || { echo "FAIL bad rate: exit status not 2"; fail=1; }
check bad "--samplerate: '24x' is not a sample rate" "$dir/bad"
[ $fail -eq 0 ] && echo "PASS $test_name"
exit $fail
