#!/usr/bin/env bash
# The board stage of tools/test.sh: the project's armhf packages, tools and
# simulated camera on the emulated 32-bit ARM board (tools/board.sh), through
# the real kernel's i2c-dev, recorded with the kernel's i2c tracepoints.
# Two boots, side by side: one with the register file at 0x30
# (tests/board/guest_happy.sh), one without a device there
# (tests/board/guest_absent.sh). Then judges what they left, here on the host:
#   - vm415k-check passes in full, and --status reads the sensor's state;
#   - sim_camera --device runs on the board's node; its trace, decoded by the
#     board's (armhf) vm415k-trace and by this host's (amd64), gives the run's
#     CSV frame by frame (tests/board/compare_frames.sh), with no check fired
#     (a run whose pacing a busy host disturbed, seen by the camera's late
#     frames or by the decode's checks, is run again in the guest, up to three
#     times; every attempt is shown);
#   - an emulated-bus run's --trace transcript, replayed with i2ctransfer on
#     the board, reaches the register file, and its trace, recorded also
#     without context (no time: one i2ctransfer process per write is far
#     slower than the camera's bus, so the replay's timing is not its frame
#     clock) and decoded both ways, gives that run's CSV frame by frame with
#     no check fired: its frames with writes as the rows, in order;
#   - without the device, vm415k-check fails at its bus step with the
#     kernel's error and exit 1, and sim_camera --device says the sensor does
#     not answer, exits non-zero and leaves the existing output files as they
#     were.
# Needs build/packages (tools/package.sh), build/armhf and build/native.
# Everything is kept in build/board/ (happy/, absent/: what each board left;
# *.console: the boards' console logs).
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
cd "$repo"
work=$repo/build/board
armhf=$repo/build/armhf
native=$repo/build/native
rm -rf "$work"
mkdir -p "$work/files"
failures=0
start=$(date +%s.%N)

fail() {
  echo "board: FAILED: $*"
  failures=$((failures + 1))
}
ok() {
  echo "board: ok: $*"
}
# show FILE: a file the boards left, indented, for the log.
show() {
  sed 's/^/    | /' "$1" 2>/dev/null | head -n "${2:-40}"
}
# exit_of DIR NAME: the exit status the guest recorded for step NAME.
exit_of() {
  awk -v n="$2" '$1 == n {print $2}' "$1/exits" 2>/dev/null
}
# step_failed DIR NAME WHAT: WHAT failed, with step NAME's exit status and
# its output shown.
step_failed() {
  show "$1/$2.txt"
  fail "$3 (exit status $(exit_of "$1" "$2"))"
}
# sensor_reads TRACE: the sensor's one-register combined reads (I2C_RDWR,
# f=0201) on the board's bus in a step's trace.
sensor_reads() {
  grep -c ": i2c_read: i2c-$bus #1 a=030 f=0201 l=1" "$1"
}

for f in "$armhf/tools/sim_camera/sim_camera" "$native/tools/trace/vm415k-trace" "$native/tools/sim_camera/sim_camera"; do
  [ -x "$f" ] || { echo "board: $f is missing: build the armhf and native presets first" >&2; exit 1; }
done

# The transcript to replay: an emulated-bus run on this host, paced a frame
# period between frames (--trace-realtime) as a board's sensor would be.
if ! ASAN_OPTIONS=verify_asan_link_order=0 umockdev-wrapper "$native/tools/sim_camera/sim_camera" \
       --frames 30 --scene step:1:100 --fps-at 10:20 --csv "$work/replay.camera.csv" \
       --trace "$work/files/replay.sh" --trace-realtime >"$work/replay.camera.txt" 2>&1; then
  show "$work/replay.camera.txt"
  fail "the emulated-bus run for the transcript"
  exit 1
fi
arm-linux-gnueabihf-gcc -std=c11 -O2 -Wall -Wextra -static -o "$work/files/i2c_probe" tests/board/i2c_probe.c ||
  { fail "building tests/board/i2c_probe.c"; exit 1; }
cp "$armhf/tools/sim_camera/sim_camera" tests/board/guest_lib.sh tests/board/guest_happy.sh \
  tests/board/guest_absent.sh "$work/files/"

# Both boards at once: each is one QEMU process.
adds=()
for f in "$work"/files/*; do adds+=(--add "$f"); done
# The register file's backing file: QEMU writes every stored byte back to it.
head -c 65536 /dev/zero >"$work/regs.bin"
VM415K_BOARD_TIMES=1 tools/board.sh --timeout 150 --regs "$work/regs.bin" "${adds[@]}" --out "$work/happy" \
  --log "$work/happy.console" \
  -- sh guest_happy.sh >"$work/happy.txt" 2>&1 &
happy_pid=$!
VM415K_BOARD_TIMES=1 tools/board.sh --timeout 150 --no-device "${adds[@]}" --out "$work/absent" \
  --log "$work/absent.console" -- sh guest_absent.sh >"$work/absent.txt" 2>&1 &
absent_pid=$!
wait $happy_pid
happy_status=$?
wait $absent_pid
absent_status=$?
for b in happy absent; do
  echo "board: the $b board: $(grep -a -h 'board: kernel' "$work/$b.console" | tr -d '\r'); $(grep -h 'ran for' "$work/$b.txt")"
done
if [ $happy_status -ne 0 ] || [ $absent_status -ne 0 ]; then
  for b in happy absent; do
    echo "board: the $b board's run (tools/board.sh):"
    show "$work/$b.txt" 400
  done
  fail "a board did not run its steps (exit status: with the device $happy_status, without $absent_status)"
  exit 1
fi

h=$work/happy
bus=$(cat "$h/bus")
ok "the board's bus is i2c-$bus ($(cat "$h/bus-path"))"

# vm415k-check in full, and --status, through the kernel's i2c-dev.
if [ "$(exit_of "$h" check)" = 0 ] && grep -q '^verdict: PASS' "$h/check.txt" &&
   [ "$(grep -c '^step [1-5] .*: PASS' "$h/check.txt")" -eq 5 ]; then
  ok "vm415k-check: five steps PASS, exit 0"
else
  step_failed "$h" check "vm415k-check on the board"
fi
writes=$(grep -c "i2c_write: i2c-$bus #0 a=030 f=0000 l=3" "$h/check.trace")
reads=$(sensor_reads "$h/check.trace")
if [ "$writes" -ge 183 ] && [ "$reads" -ge 1 ]; then
  ok "vm415k-check's trace: $writes register writes (write(), f=0000) and $reads combined reads (I2C_RDWR, f=0201)"
else
  fail "vm415k-check's trace holds $writes register writes and $reads reads"
fi
if [ "$(exit_of "$h" status)" = 0 ] && grep -q '^streaming: *on' "$h/status.txt"; then
  ok "vm415k-check --status: exit 0, $(grep -E '^(streaming|frame length):' "$h/status.txt" | tr -s ' ' | paste -sd ';')"
else
  step_failed "$h" status "vm415k-check --status on the board"
fi

# --status reads and writes nothing: each register one combined read.
status_reads=$(sensor_reads "$h/status.trace")
status_writes=$(grep -c ': i2c_write: .* l=3 ' "$h/status.trace")
if [ "$status_reads" -gt 0 ] && [ "$status_writes" -eq 0 ]; then
  ok "vm415k-check --status: $status_reads combined reads in the kernel's trace, no register write"
else
  fail "vm415k-check --status: $status_reads reads and $status_writes register writes in the kernel's trace"
fi

# decoded NAME CAMERA_CSV TRACE [--untimed]: the board's TRACE decoded on the
# board (armhf, NAME.decoded.csv) and here (amd64), each exit 0 and each equal
# frame by frame to CAMERA_CSV (compare_frames.sh, --untimed for a trace
# without time).
decoded() {
  local name=$1 camera=$2 trace=$3 how=${4:-} armhf_status amd64_status
  armhf_status=$(exit_of "$h" "$name-decode")
  "$native/tools/trace/vm415k-trace" --bus "$bus" --csv "$work/$name.amd64.csv" "$trace" \
    >"$work/$name.amd64.txt" 2>&1
  amd64_status=$?
  for arch in armhf amd64; do
    local status csv txt
    if [ $arch = armhf ]; then
      status=$armhf_status csv=$h/$name.decoded.csv txt=$h/$name-decode.txt
    else
      status=$amd64_status csv=$work/$name.amd64.csv txt=$work/$name.amd64.txt
    fi
    if [ "$status" != 0 ]; then
      grep -E '^ *!|vm415k-trace:' "$txt" | head -n 10 | sed 's/^/    | /'
      fail "$name: the $arch vm415k-trace exit status $status on the board's trace"
    fi
    if sh tests/board/compare_frames.sh $how "$camera" "$csv" >"$work/$name.$arch.compare" 2>&1; then
      ok "$name: the $arch decode of the kernel's trace gives the camera's CSV: $(tail -n 1 "$work/$name.$arch.compare")"
    else
      show "$work/$name.$arch.compare" 20
      fail "$name: the $arch decode differs from the camera's CSV"
    fi
  done
  if cmp -s "$h/$name.decoded.csv" "$work/$name.amd64.csv"; then
    ok "$name: the armhf and amd64 decodes are byte-identical CSVs"
  else
    diff "$h/$name.decoded.csv" "$work/$name.amd64.csv" | head -n 10 | sed 's/^/    | /'
    fail "$name: the armhf and amd64 decodes differ"
  fi
}

# The simulated camera on the board's real node.
if [ "$(exit_of "$h" device)" = 0 ] && [ -s "$h/device.csv" ]; then
  ok "sim_camera --device /dev/i2c-$bus: exit 0, $(($(wc -l <"$h/device.csv") - 1)) frames in its CSV, $(grep -c ': i2c_write: ' "$h/device.trace") messages written in the kernel's trace"
  echo "board: the device run's pacing, per attempt:"
  show "$h/device-attempts"
  if grep -q ', 0 begun late' "$h/device.txt"; then
    decoded device "$h/device.csv" "$h/device.trace"
  else
    fail "sim_camera --device: frames began late in each of three runs (the board's CPU starved): its trace cannot give its frames"
  fi
else
  step_failed "$h" device "sim_camera --device on the board"
fi

echo "board: what the kernel's i2c-dev answered (tests/board/i2c_probe.c):"
show "$h/probe.txt"

# The emulated-bus run's transcript replayed with i2ctransfer: every write
# reached the register file (its backing file holds each register's last
# value), the kernel traced each one, and both decoders read them all.
commands=$(grep -c '^i2ctransfer' "$h/replay.sh")
if [ "$(exit_of "$h" replay)" = 0 ]; then
  ok "the transcript: $commands i2ctransfer commands replayed on the board"
else
  step_failed "$h" replay "replaying the transcript on the board"
fi
declare -A last=()
while read -r _ _ _ target hi lo val; do
  [ "$target" = w3@0x30 ] && last[$((hi * 256 + lo))]=$((val))
done < <(grep '^i2ctransfer' "$h/replay.sh")
wrong= checked=0
for reg in "${!last[@]}"; do
  got=$(od -An -tu1 -j "$reg" -N1 "$work/regs.bin" | tr -d ' ')
  checked=$((checked + 1))
  [ "$got" = "${last[$reg]}" ] || wrong+=$(printf '0x%04x holds %s, the transcript wrote %s last; ' "$reg" "$got" "${last[$reg]}")
done
registers=$(awk '/^i2ctransfer/ {print $5, $6}' "$h/replay.sh" | sort -u | wc -l)
if [ -z "$wrong" ] && [ "$checked" -eq "$registers" ] && [ "$checked" -gt 0 ]; then
  ok "the transcript: the register file's backing file holds the last value of each of its $checked registers"
else
  fail "the transcript's $registers registers in the backing file ($checked checked): ${wrong:-}"
fi
traced=$(grep -c ": i2c_write: i2c-$bus #0 a=030 f=0200 l=3 " "$h/replay.trace")
results=$(grep -c ": i2c_result: i2c-$bus n=1 ret=1$" "$h/replay.trace")
if [ "$traced" -eq "$commands" ] && [ "$results" -eq "$commands" ]; then
  ok "the transcript: the kernel traced $traced writes (I2C_RDWR, f=0200), each with i2c_result ret=1"
else
  fail "the transcript: $commands commands, the kernel traced $traced writes and $results results"
fi
# Decoded with its times, on the board and here, every write is read and
# none failed; its frames are not the camera's: one i2ctransfer process per
# write starts about 8 to 12 ms after the one before on this emulated CPU,
# near or beyond the quarter frame period within which a frame's writes are
# one burst, so the decoder rightly parts a frame's writes into bursts (and
# says so, exit 1).
"$native/tools/trace/vm415k-trace" --bus "$bus" --csv "$work/replay.timed.amd64.csv" "$h/replay.trace" \
  >"$work/replay.timed.amd64.txt" 2>&1
amd64_status=$?
for arch in armhf amd64; do
  if [ $arch = armhf ]; then
    status=$(exit_of "$h" replay-timed-decode) csv=$h/replay.timed.csv
  else
    status=$amd64_status csv=$work/replay.timed.amd64.csv
  fi
  sums=$(awk -F, 'FNR > 1 {w += $16; f += $18} END {print w + 0, f + 0}' "$csv" 2>/dev/null)
  if { [ "$status" = 0 ] || [ "$status" = 1 ]; } && [ "$sums" = "$commands 0" ]; then
    ok "the transcript, timed: the $arch vm415k-trace read all $commands writes of the replay, none failed (exit $status)"
  else
    fail "the transcript, timed: the $arch vm415k-trace exit $status, writes and failed transfers decoded: ${sums:-none}"
  fi
done
gap=$(grep ': i2c_write: ' "$h/replay.trace" | awk '{t = $4 + 0; if (n++) print (t - p) * 1000; p = t}' | sort -n |
      awk '{a[n++] = $1} END {if (n) printf "%.1f", a[int(n / 2)]}')
# The same events without their context (tracefs options/context-info off,
# in a second instance): the kernel's own lines, in the order of the timed
# trace, none lost; decoded by the firmware's write order, both ways, they
# are the camera's frames with writes, in order, and every frame's registers.
bare_writes=$(grep -c "^i2c_write: i2c-$bus #0 a=030 f=0200 l=3 " "$h/replay.bare.trace")
overrun=$(awk '$1 == "overrun:" {print $2}' "$h/replay.bare.stats" 2>/dev/null)
if sed -n 's/^.*: \(i2c_[a-z]*: \)/\1/p' "$h/replay.trace" | cmp -s - <(grep '^i2c_' "$h/replay.bare.trace") &&
   [ "$bare_writes" -eq "$commands" ] && [ "$overrun" = 0 ] && ! grep -q -v -E '^(#|i2c_)' "$h/replay.bare.trace"; then
  ok "the transcript, untimed: $bare_writes writes in the trace without context, event for event the timed trace's (writes started a median $gap ms apart there), no overrun"
else
  fail "the transcript, untimed: $bare_writes writes (of $commands), overrun ${overrun:-unknown}, or its events are not the timed trace's: $(diff <(sed -n 's/^.*: \(i2c_[a-z]*: \)/\1/p' "$h/replay.trace") <(grep '^i2c_' "$h/replay.bare.trace") | head -n 4 | tr '\n' ' ')"
fi
decoded replay "$work/replay.camera.csv" "$h/replay.bare.trace" --untimed

# Without the device at 0x30.
a=$work/absent
if [ "$(exit_of "$a" check)" = 1 ] && grep -q '^step 2 sensor answers: FAIL' "$a/check.txt" &&
   grep -q 'No such device or address' "$a/check.txt" && grep -q 'ret=-6' "$a/check.trace"; then
  ok "no device: vm415k-check exit 1 at its bus step: $(grep '^step 2' "$a/check.txt")"
else
  step_failed "$a" check "no device: vm415k-check"
fi
device_status=$(exit_of "$a" device)
if [ -n "$device_status" ] && [ "$device_status" != 0 ] && grep -q 'does not answer' "$a/device.txt"; then
  ok "no device: sim_camera --device exit $device_status: $(grep 'does not answer' "$a/device.txt" | head -n 1)"
else
  show "$a/device.txt"
  fail "no device: sim_camera --device (exit status $device_status)"
fi
if [ -s "$a/keep-before.txt" ] && cmp -s "$a/keep-before.txt" "$a/keep-after.txt"; then
  ok "no device: the existing --csv and --plot files are byte-identical, nothing added beside them"
else
  diff "$a/keep-before.txt" "$a/keep-after.txt" | sed 's/^/    | /'
  fail "no device: the output files' folder changed"
fi
echo "board: the bus QEMU does not model (i2c-$(cat "$a/other-bus")):"
show "$a/hang.txt"

took=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN {printf "%.1f", e - s}')
if [ $failures -gt 0 ]; then
  for b in happy absent; do
    echo "board: the $b board's console log:"
    tr -d '\r' <"$work/$b.console" | awk '/^@@board:begin / {skip = 1; next} /^@@board:end / {skip = 0; next} !skip' |
      sed 's/^/    | /'
    echo "board: the $b board's kernel log:"
    show "$work/$b/dmesg.txt" 400
  done
  echo "board: $failures failed, in $took s"
  exit 1
fi
echo "board: all passed, in $took s"
