#!/usr/bin/env bash
# Builds the Debian packages for amd64 and armhf into build/packages/: per
# architecture a configured and built folder (build/package-ARCH, installing
# to /usr; the packages put the library in the architecture's multiarch
# folder whatever the folder's prefix), then `cpack -G DEB` in it. With
# --check, then checks them (tests/packaging/check_packages.sh: lintian,
# contents, a host and the guides' camera process built and run against the
# installed packages, natively and under qemu-arm, and the packages of a
# default-configured folder).
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
case "${1:-}" in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: tools/package.sh [--check]" >&2; exit 2 ;;
esac
tools/setup.sh test
jobs=$(nproc 2>/dev/null || echo 2)
out=build/packages
rm -rf "$out"
mkdir -p "$out"
for arch in amd64 armhf; do
  dir=build/package-$arch
  toolchain=()
  if [ "$arch" = armhf ]; then
    toolchain=(--toolchain cmake/toolchain-armhf.cmake)
  fi
  echo "== packages: $arch: configure, build, cpack (log: $dir.log)"
  mkdir -p "$dir"
  rm -rf "$dir/packages"
  if ! { cmake -S . -B "$dir" "${toolchain[@]}" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
           -DCMAKE_INSTALL_PREFIX=/usr &&
         cmake --build "$dir" -j"$jobs" &&
         (cd "$dir" && cpack -G DEB); } >"$dir.log" 2>&1; then
    tail -n 40 "$dir.log" >&2
    echo "package.sh: $arch failed" >&2
    exit 1
  fi
  cp "$dir"/packages/*.deb "$dir"/packages/*.ddeb "$out"/
done
echo "== packages: in $out (bytes)"
(cd "$out" && stat -c '%8s  %n' ./*)
if [ $check -eq 1 ]; then
  exec tests/packaging/check_packages.sh "$out"
fi
