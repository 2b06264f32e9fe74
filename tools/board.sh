#!/usr/bin/env bash
# Boots the emulated 32-bit ARM board (QEMU's Versatile Express A9 with
# Debian's armhf kernel; the cache tools/setup.sh board builds) with the
# project's armhf runtime and tools packages installed by dpkg, and a
# 64 KiB register file at 0x30 on the i2c bus QEMU models. Then either runs
# one command and returns its standard output, standard error and exit
# status, or gives a shell on the console.
#   tools/board.sh                          a shell (Ctrl-A x quits QEMU)
#   tools/board.sh vm415k-check --bus 0     one command; its exit status
#   tools/board.sh --add FILE ... -- sh -c 'cmd "$VM415K_BOARD_BUS"'
# In the guest the command runs in /board/files (the --add files), with
# VM415K_BOARD_BUS the sensor's bus number; files it leaves in /board/out
# are copied to --out DIR.
# Options:
#   --packages DIR   the .deb files (default build/packages: tools/package.sh)
#   --no-packages    install nothing
#   --no-device      no device at 0x30 (a board whose sensor does not answer)
#   --regs FILE      the register file's backing file (loaded, written back;
#                    64 KiB of zeros made when it does not exist)
#   --add PATH       copy PATH (file or folder) into /board/files (repeatable)
#   --out DIR        copy the guest's /board/out there after the command
#   --log FILE       keep the whole console log there
#   --timeout S      stop the board after S seconds (default 120 with a
#                    command, none for a shell); exit status 124 then
# Exit status: the command's, or 125 when the board did not boot or the
# set-up inside it failed (the console log is printed).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
packages=$repo/build/packages
install_packages=1
device=1
regs=
adds=()
outdir=
log=
timeout_s=

usage() {
  awk 'NR > 1 && /^#/ {sub(/^# ?/, ""); print; next} NR > 1 {exit}' "$0" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case "$1" in
    --packages) packages=$(cd "$2" && pwd); shift 2 ;;
    --no-packages) install_packages=0; shift ;;
    --no-device) device=0; shift ;;
    --regs) regs=$(realpath "$2"); [ -e "$regs" ] || head -c 65536 /dev/zero >"$regs"; shift 2 ;;
    --add) adds+=("$(realpath "$2")"); shift 2 ;;
    --out) outdir=$2; shift 2 ;;
    --log) log=$2; shift 2 ;;
    --timeout) timeout_s=$2; shift 2 ;;
    --help|-h) usage ;;
    --) shift; break ;;
    -*) echo "board.sh: unknown option $1" >&2; usage ;;
    *) break ;;
  esac
done

cache=$("$repo/tools/board-root.sh" --print 2>/dev/null || true)
if [ -z "$cache" ] || [ ! -f "$cache/ready" ]; then
  echo "board.sh: the emulated board is not set up: run tools/setup.sh board" >&2
  exit 125
fi

tmp=$(mktemp -d)
qemu_pid=
cleanup() {
  if [ -n "$qemu_pid" ]; then
    kill "$qemu_pid" 2>/dev/null || true
    wait "$qemu_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The second archive of the initial root: this boot's start script, packages,
# files and command.
stage=$tmp/stage
mkdir -p "$stage/board/packages" "$stage/board/files"
install -m 755 "$repo/tools/board-guest.sh" "$stage/board/init"
if [ $install_packages -eq 1 ]; then
  debs=()
  for name in libsns-vm415k1 vm415k-tools; do
    deb=$(ls "$packages"/${name}_*_armhf.deb 2>/dev/null | sort -V | tail -n 1)
    if [ -z "$deb" ]; then
      echo "board.sh: no ${name}_*_armhf.deb in $packages: run tools/package.sh (or pass --no-packages)" >&2
      exit 125
    fi
    debs+=("$deb")
  done
  cp "${debs[@]}" "$stage/board/packages/"
fi
for a in "${adds[@]}"; do
  cp -r "$a" "$stage/board/files/"
done
if [ $# -gt 0 ]; then
  # The command as one line of quoted words, for the guest's shell.
  {
    for w in "$@"; do
      printf "'%s' " "${w//\'/\'\\\'\'}"
    done
    echo
  } >"$stage/board/cmd"
  [ -n "$timeout_s" ] || timeout_s=120
fi
(cd "$stage" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) >"$tmp/stage.cpio"
cat "$cache/root.cpio" "$tmp/stage.cpio" >"$tmp/initrd"

qemu=(qemu-system-arm -M vexpress-a9 -m 512 -kernel "$cache/vmlinuz" -dtb "$cache/vexpress-v2p-ca9.dtb"
      -initrd "$tmp/initrd" -append "console=ttyAMA0 rdinit=/init loglevel=1 panic=-1"
      -display none -monitor none -no-reboot -audiodev none,id=noaudio)
if [ $device -eq 1 ]; then
  if [ -n "$regs" ]; then
    qemu+=(-drive "file=$regs,if=none,format=raw,id=regs" -device at24c-eeprom,bus=i2c,address=0x30,rom-size=65536,drive=regs)
  else
    qemu+=(-device at24c-eeprom,bus=i2c,address=0x30,rom-size=65536)
  fi
fi

if [ $# -eq 0 ]; then
  # A shell: the console is this terminal.
  qemu+=(-serial mon:stdio)
  if [ -n "$timeout_s" ]; then
    timeout --foreground -k 5 "$timeout_s" "${qemu[@]}"
  else
    "${qemu[@]}"
  fi
  exit $?
fi

console=${log:-$tmp/console.log}
qemu+=(-serial "file:$console")
start=$(date +%s.%N)
timeout -k 5 "$timeout_s" "${qemu[@]}" </dev/null >"$tmp/qemu.out" 2>&1 &
qemu_pid=$!
set +e
wait "$qemu_pid"
qemu_status=$?
set -e
qemu_pid=
took=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN {printf "%.1f", e - s}')

# print_log: the console log without the files sent on it, then the
# kernel's log if the guest sent it (on standard error).
print_log() {
  echo "board.sh: the board's console log:" >&2
  tr -d '\r' <"$console" | awk '/^@@board:begin / {skip = 1; print "(" $2 " sent)"; next}
                                 /^@@board:end / {skip = 0; next} !skip' >&2
  if section out.tar 2>/dev/null | tar -xOf - ./dmesg.txt >"$tmp/dmesg.txt" 2>/dev/null; then
    echo "board.sh: the kernel's log:" >&2
    cat "$tmp/dmesg.txt" >&2
  fi
  echo "board.sh: end of the board's logs" >&2
}

# section NAME: the bytes the guest sent between its marker lines.
section() {
  tr -d '\r' <"$console" | awk -v n="$1" '$0 == "@@board:begin " n "@@" {on = 1; next}
                                          $0 == "@@board:end " n "@@" {on = 0} on' | base64 -d
}
exit_line=$(tr -d '\r' <"$console" | grep -a -E '^@@board:exit [0-9]+@@$' | tail -n 1 || true)
if [ -z "$exit_line" ]; then
  cat "$tmp/qemu.out" >&2
  print_log
  if [ "$qemu_status" -eq 124 ] || [ "$qemu_status" -eq 137 ]; then
    echo "board.sh: the board did not finish within $timeout_s s: stopped" >&2
    exit 124
  fi
  echo "board.sh: the board stopped without the command's exit status (QEMU exit status $qemu_status)" >&2
  exit 125
fi
status=${exit_line#@@board:exit }
status=${status%@@}
if [ -n "$outdir" ]; then
  mkdir -p "$outdir"
  section out.tar | tar -C "$outdir" -xf -
fi
if [ "$status" -eq 125 ] && ! grep -a -q '^@@board:begin stdout@@' <(tr -d '\r' <"$console"); then
  echo "board.sh: the set-up inside the board failed" >&2
  print_log
  exit 125
fi
section stdout
section stderr >&2
echo "board.sh: the board ran for $took s" >"$tmp/took"
[ -z "${VM415K_BOARD_TIMES:-}" ] || cat "$tmp/took" >&2
exit "$status"
