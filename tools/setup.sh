#!/usr/bin/env bash
# Installs the Debian packages a task needs, and nothing when all is present
# (then it needs no root either). Says what it installs.
#   tools/setup.sh run    the simulated camera: cmake, a compiler, the emulated
#                         i2c-dev bus (umockdev)
#   tools/setup.sh test   everything (the default): the above, GoogleTest, the
#                         armhf cross compiler, qemu-user and the armhf
#                         libraries, clang for fuzzing, valgrind, and the
#                         programs the tests drive (i2c-tools, sigrok-cli, librsvg's
#                         rsvg-convert), and the emulated board
#   tools/setup.sh board  the emulated 32-bit ARM board (tools/board.sh):
#                         qemu-system-arm, cpio, and the guest it boots, built
#                         from Debian armhf packages and cached
#                         (tools/board-root.sh)
# Append packages to the arrays below.
set -euo pipefail

weight=${1:-test}

run_packages=(
  cmake g++ gcc make pkg-config
  libumockdev-dev umockdev libglib2.0-dev
)
test_packages=(
  binutils
  libgtest-dev libgmock-dev libbenchmark-dev
  g++-arm-linux-gnueabihf qemu-user
  clang libclang-rt-14-dev valgrind
  i2c-tools librsvg2-bin sigrok-cli
  dpkg-dev file lintian
)
armhf_packages=(
  pkgconf:armhf
  libgtest-dev:armhf libgmock-dev:armhf
  libumockdev0:armhf libglib2.0-dev:armhf
  libstdc++6:armhf libgcc-s1:armhf
)
board_packages=(qemu-system-arm cpio)
# The armhf preload library of the emulated bus: its package cannot sit beside
# the amd64 one, so it is unpacked into a folder of its own.
umockdev_armhf_dir=/opt/vm415k/umockdev-armhf

case "$weight" in
  run) wanted=("${run_packages[@]}"); armhf=0 ;;
  test) wanted=("${run_packages[@]}" "${test_packages[@]}" "${armhf_packages[@]}" "${board_packages[@]}"); armhf=1 ;;
  board) wanted=("${board_packages[@]}"); armhf=1 ;;
  *) echo "usage: tools/setup.sh [run|test|board]" >&2; exit 2 ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
need_preload=0
if [ "$weight" = test ] && ! ls "$umockdev_armhf_dir"/usr/lib/arm-linux-gnueabihf/libumockdev-preload.so.0 >/dev/null 2>&1; then
  need_preload=1
fi

# board_root: the emulated board's guest, built unless its cache is current.
board_root() {
  case "$weight" in
    test|board) "$(dirname "$0")/board-root.sh" ;;
  esac
}

if [ ${#missing[@]} -eq 0 ] && [ $need_preload -eq 0 ]; then
  echo "setup: all packages present ($weight)"
  board_root
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

# apt may be busy (another set-up, the system's own updates): wait for it.
apt_get() {
  local tries=0
  until "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"; do
    tries=$((tries + 1))
    if [ $tries -ge 3 ]; then
      return 1
    fi
    echo "setup: apt-get $1 failed; trying again" >&2
    sleep 10
  done
}

if [ $armhf -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx armhf; then
  echo "setup: adding the armhf architecture"
  "${sudo_cmd[@]}" dpkg --add-architecture armhf
fi
echo "setup: updating the package lists"
apt_get update -q >/dev/null
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  apt_get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi
if [ $need_preload -eq 1 ]; then
  echo "setup: unpacking umockdev:armhf into $umockdev_armhf_dir"
  tmp=$(mktemp -d)
  chmod 755 "$tmp"
  (cd "$tmp" && apt-get download -q umockdev:armhf >/dev/null)
  "${sudo_cmd[@]}" mkdir -p "$umockdev_armhf_dir"
  "${sudo_cmd[@]}" dpkg-deb -x "$tmp"/umockdev_*_armhf.deb "$umockdev_armhf_dir"
  rm -rf "$tmp"
fi
board_root
echo "setup: done"
