#!/usr/bin/env bash
# Installs every Debian package the build and the tests need, natively and for
# armhf (cross compiler, qemu-user, armhf multiarch libraries, the emulated
# i2c-dev bus), and nothing when all is present. Says what it installs.
set -euo pipefail

native_packages=(
  cmake g++ gcc make pkg-config binutils
  libgtest-dev libgmock-dev libbenchmark-dev
  libumockdev-dev umockdev libglib2.0-dev
  g++-arm-linux-gnueabihf qemu-user
  clang libclang-rt-14-dev valgrind
  dpkg-dev file lintian
)
armhf_packages=(
  libgtest-dev:armhf libgmock-dev:armhf
  libumockdev0:armhf libglib2.0-dev:armhf
  libstdc++6:armhf libgcc-s1:armhf
)
# The armhf preload library of the emulated bus: its package cannot sit beside
# the amd64 one, so it is unpacked into a folder of its own.
umockdev_armhf_dir=/opt/vm415k/umockdev-armhf

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

missing=()
for pkg in "${native_packages[@]}" "${armhf_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
need_preload=0
if ! ls "$umockdev_armhf_dir"/usr/lib/arm-linux-gnueabihf/libumockdev-preload.so.0 >/dev/null 2>&1; then
  need_preload=1
fi

if [ ${#missing[@]} -eq 0 ] && [ $need_preload -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  echo "setup: adding the armhf architecture"
  "${sudo_cmd[@]}" dpkg --add-architecture armhf
fi
echo "setup: updating the package lists"
"${sudo_cmd[@]}" apt-get update -q >/dev/null
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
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
echo "setup: done"
