#!/usr/bin/env bash
# check_packages.sh [DIR]: checks the Debian packages tools/package.sh wrote
# (default build/packages), for amd64 and armhf:
#   1. lintian reports no error (warnings are shown);
#   2. control fields: sections, priority, dependencies, shlibs and symbols;
#   3. contents (dpkg-deb -c): exactly the files each package should hold,
#      owned by root, the binaries stripped, the debug packages holding the
#      split debug information under the binaries' build ids;
#   4. the runtime and -dev packages of both architectures installed side by
#      side by dpkg into a throwaway root with an admin folder of its own
#      (Multi-Arch: same), and a host built against each architecture's with
#      CMake's find_package and with pkg-config runs (armhf: cross-built and
#      run under qemu-arm); the pkg-config file gives plain paths under /usr;
#   5. the camera process the guides show (docs/board-bring-up.md,
#      docs/packaging.md), taken from the guides' own text by the blocks'
#      file markers, built as the guides say against the packages in that
#      root and run (armhf: on the board's toolchain, as the bring-up guide
#      builds, and cross-built from the PC, as the packaging guide does; run
#      under qemu-arm), each printing what the guide says it prints;
#   6. vm415k-check from the tools package runs against the packaged library,
#      and vm415k-trace decodes a kernel trace;
#   7. a default-configured folder (`cmake -S . -B DIR -DBUILD_TESTING=OFF`:
#      install prefix /usr/local) of this machine's architecture packages too: its
#      packages are lintian-clean and hold what tools/package.sh's hold, the
#      -dev files byte for byte; and a folder whose compiler's architecture
#      dpkg does not know gets no package but the reason and what to pass.
# Exit status 0 when everything holds, 1 otherwise.
set -uo pipefail
jobs=$(nproc 2>/dev/null || echo 2)
# Under pipefail a "| grep -q" fails when grep stops at the first match and
# the writer dies of SIGPIPE: matches here read the whole input (grep to
# /dev/null, or a here-string).
cd "$(dirname "$0")/../.."
dir=$(realpath "${1:-build/packages}")
version=$(sed -n 's/^project(sns_vm415k VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
deb_version=$version-1
symbols_since=$(sed -n 's/^set(VM415K_SYMBOLS_SINCE \([0-9][0-9.]*\))$/\1/p' cmake/packaging.cmake)
work=$PWD/build/package-check
rm -rf "$work"
mkdir -p "$work"
status=0
fail() {
  echo "check_packages: FAIL: $*" >&2
  status=1
}
pass() {
  echo "check_packages: ok: $*"
}
# lintian_of WHAT PACKAGE...: lintian on the packages, its warnings shown;
# an error fails WHAT.
lintian_of() {
  local what=$1 report rc
  shift
  report=$(lintian --fail-on error --display-level '>=warning' "$@" 2>&1)
  rc=$?
  printf '%s\n' "$report" | grep -v 'running with root privileges'
  if [ $rc -ne 0 ]; then
    fail "$what: lintian reports errors (exit status $rc)"
  else
    pass "$what: lintian reports no error"
  fi
}

# The default-configured folder of step 7 is configured, built and packaged
# while the packages of tools/package.sh are checked.
default_dir=$PWD/build/package-default
default_folder_build() {
  rm -rf "$default_dir"
  cmake -S . -B "$default_dir" -DBUILD_TESTING=OFF &&
    cmake --build "$default_dir" -j"$jobs" &&
    (cd "$default_dir" && cpack -G DEB)
}
default_folder_build >"$work/default-folder.log" 2>&1 &
default_pid=$!

# The non-directory entries of a package, "path" or "path -> target", sorted.
contents() {
  dpkg-deb -c "$1" | awk '$1 !~ /^d/ { p = $6; for (i = 7; i <= NF; ++i) p = p " " $i; print p }' | sort
}

expect_contents() { # package file, expected list (one entry a line)
  local got
  got=$(contents "$1")
  if [ "$got" != "$(printf '%s\n' "$2" | sort)" ]; then
    fail "$(basename "$1") holds other files than expected:"
    diff <(printf '%s\n' "$2" | sort) <(printf '%s\n' "$got") >&2
  else
    pass "$(basename "$1"): contents"
  fi
  if dpkg-deb -c "$1" | awk '$2 != "root/root" { bad = 1 } END { exit !bad }'; then
    fail "$(basename "$1"): a file not owned by root/root"
  fi
}

expect_field() { # package file, field, expected value (an extended regular expression)
  local got
  got=$(dpkg-deb -f "$1" "$2")
  if ! printf '%s' "$got" | grep -Ex -- "$3" >/dev/null; then
    fail "$(basename "$1"): $2 is '$got', expected /$3/"
  fi
}

docs() { # package name
  printf './usr/share/doc/%s/%s\n' "$1" changelog.Debian.gz "$1" changelog.gz "$1" copyright
}

build_id() {
  readelf -n "$1" | sed -n 's/^ *Build ID: \([0-9a-f]*\)$/\1/p'
}

# A stripped binary: no debug sections left, and nothing needed beyond the C
# library (on ARM the stack protector's guard lives in the dynamic loader,
# which is part of the C library's package too).
expect_stripped_binary() { # file, name for messages[, the C library's objects needed, default libc.so.6]
  if readelf -S "$1" | grep '\.debug_' >/dev/null; then
    fail "$2 still holds debug sections"
  fi
  local needed
  needed=$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -v '^ld-linux' | tr '\n' ' ')
  if [ "$needed" != "${3:-libc.so.6} " ]; then
    fail "$2 needs '$needed', expected only ${3:-libc.so.6}"
  fi
}

# The debug package of a binary: its .debug under the binary's build id, with
# the debug information in it.
expect_dbgsym() { # dbgsym file, binary, owner package[, more binaries of the package]
  local id ids=() bin list=""
  for bin in "$2" "${@:4}"; do
    id=$(build_id "$bin")
    if [ -z "$id" ]; then
      fail "$(basename "$bin") has no build id"
      return
    fi
    ids+=("$id")
    list="$list./usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
"
  done
  expect_contents "$1" "$list./usr/share/doc/$3-dbgsym -> $3"
  local x=$work/dbgsym-$3-$arch
  dpkg-deb -x "$1" "$x"
  for id in "${ids[@]}"; do
    if ! readelf -S "$x/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" 2>/dev/null | grep '\.debug_info' >/dev/null; then
      fail "$(basename "$1"): the .debug file of build id $id holds no debug information"
    fi
  done
  expect_field "$1" Depends "$3 \(= $deb_version\)"
  expect_field "$1" Section debug
}

# ---- the runtime and -dev packages of both architectures side by side ------------------
# As on a PC that cross-builds for the board: dpkg installs the amd64 runtime
# and -dev packages, then the armhf ones, into one throwaway root with an
# admin folder of its own. Without Multi-Arch: same the second architecture
# replaces the first (a crossgrade that leaves the first -dev link dangling).
co=$work/coinstall
coinstall() {
  local admin=$co/var/lib/dpkg
  mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
  : >"$admin/status"
  : >"$admin/available"
  # No C library in the root, and maintainer scripts run from the host's shell.
  local dpkg=(dpkg --root="$co" --log=/dev/null --force-not-root --force-depends --force-script-chrootless)
  local native arch
  native=$(dpkg --print-architecture)
  for arch in amd64 armhf; do
    [ "$arch" = "$native" ] || "${dpkg[@]}" --add-architecture "$arch"
  done
  for arch in amd64 armhf; do
    if ! "${dpkg[@]}" --install "$dir/libsns-vm415k1_${deb_version}_$arch.deb" \
        "$dir/libsns-vm415k-dev_${deb_version}_$arch.deb" >>"$work/coinstall.log" 2>&1; then
      fail "dpkg refuses the $arch runtime and -dev packages beside the others (see $work/coinstall.log)"
      tail -20 "$work/coinstall.log" >&2
    fi
  done
  local want got
  want=$(printf '%s installed\n' libsns-vm415k-dev:amd64 libsns-vm415k-dev:armhf libsns-vm415k1:amd64 libsns-vm415k1:armhf)
  got=$(dpkg-query --admindir="$admin" -W -f '${binary:Package} ${db:Status-Status}\n' 2>/dev/null | sort)
  if [ "$got" != "$want" ]; then
    fail "after installing both architectures, dpkg holds:"
    printf '%s\n' "$got" >&2
  else
    pass "the amd64 and armhf runtime and -dev packages installed side by side"
  fi
  for arch in amd64 armhf; do
    local link=$co/usr/lib/$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)/libsns_vm415k.so
    if [ ! -e "$link" ]; then
      fail "$arch: the -dev link ${link#"$co"} leads nowhere after both were installed"
    fi
  done
}
coinstall

# ---- the guides' camera process, from the guides' own text -----------------------------
# The bring-up guide shows a whole camera process (camera.c), its CMake file,
# the commands that build it and what it prints; the packaging guide the
# commands that cross-build it for the board. Each block carries a marker
# naming its file (tests/packaging/guide_files.sh takes them out), so a guide
# that drifts from what builds and runs fails here.
guides=$work/guides
extract_guides() {
  local guide name
  for guide in board-bring-up packaging; do
    mkdir -p "$guides/$guide"
    if ! tests/packaging/guide_files.sh "docs/$guide.md" "$guides/$guide" >/dev/null; then
      fail "docs/$guide.md: its marked blocks cannot be taken"
    fi
  done
  for name in board-bring-up/camera.c board-bring-up/CMakeLists.txt board-bring-up/build.sh \
      board-bring-up/camera.out packaging/cross-build.sh; do
    if [ ! -s "$guides/$name" ]; then
      fail "docs/${name%%/*}.md has no block marked <!-- file: ${name#*/} -->"
    fi
  done
}
extract_guides

# The board's own toolchain, as the bring-up guide builds on the board: its
# cc and pkg-config are the armhf ones (here the cross compiler and Debian's
# armhf pkg-config under those names).
board_tools=$work/board-toolchain
mkdir -p "$board_tools"
printf '#!/bin/sh\nexec arm-linux-gnueabihf-gcc "$@"\n' >"$board_tools/cc"
printf '#!/bin/sh\nexec arm-linux-gnueabihf-pkg-config "$@"\n' >"$board_tools/pkg-config"
chmod +x "$board_tools/cc" "$board_tools/pkg-config"

# guide_build ARCH TRIPLET GUIDE/SCRIPT [PATH-FIRST]: runs the guide's build
# commands in a folder of their own holding camera.c and CMakeLists.txt, with
# pkg-config and CMake pointed at the throwaway root (the guide's commands
# themselves unchanged), then runs every camera they built: each must print
# what the guide says and exit 0. The commands must build one with CMake and
# one without.
guide_build() {
  local arch=$1 triplet=$2 script=$3 first=${4:-}
  local label=${script//\//-}
  local d=$work/guide-$arch-${label%.sh}
  rm -rf "$d"
  mkdir -p "$d"
  cp "$guides/board-bring-up/camera.c" "$guides/board-bring-up/CMakeLists.txt" "$d/"
  if ! (cd "$d" && PATH=${first:+$first:}$PATH PKG_CONFIG_LIBDIR=$co/usr/lib/$triplet/pkgconfig \
      PKG_CONFIG_SYSROOT_DIR=$co CMAKE_PREFIX_PATH=$co/usr sh -ex "$guides/$script") >"$d.log" 2>&1; then
    fail "$arch: the commands of docs/${script%%/*}.md's ${script#*/} failed (see $d.log)"
    tail -20 "$d.log" >&2
    return
  fi
  local want exe rel out rc machine pc=0 cm=0
  want=$(cat "$guides/board-bring-up/camera.out")
  machine="Advanced Micro Devices X86-64"
  [ "$arch" = armhf ] && machine=ARM
  while IFS= read -r exe; do
    rel=${exe#"$d"/}
    if [ -f "$(dirname "$exe")/CMakeCache.txt" ]; then
      cm=1
      if ! grep -qx "sns_vm415k_DIR:PATH=$co/usr/lib/$triplet/cmake/sns_vm415k" "$(dirname "$exe")/CMakeCache.txt"; then
        fail "$arch: $rel (${script#*/}): find_package did not take the installed $arch CMake package"
      fi
    else
      pc=1
    fi
    if ! readelf -h "$exe" | grep -E "Machine: +$machine\$" >/dev/null; then
      fail "$arch: $rel (${script#*/}) is not an $arch program"
      continue
    fi
    out=$(LD_LIBRARY_PATH=$co/usr/lib/$triplet "${run[@]}" "$exe" 2>&1)
    rc=$?
    if [ $rc -eq 0 ] && [ "$out" = "$want" ]; then
      pass "$arch: $rel, built by docs/${script%%/*}.md's ${script#*/}, runs as the guide says"
    else
      fail "$arch: $rel, built by docs/${script%%/*}.md's ${script#*/}: exit $rc, printed '$out'; the guide says '$want'"
    fi
  done < <(find "$d" -name camera -type f -perm -u+x | sort)
  [ $pc -eq 1 ] || fail "$arch: docs/${script%%/*}.md's ${script#*/} built no camera without CMake"
  [ $cm -eq 1 ] || fail "$arch: docs/${script%%/*}.md's ${script#*/} built no camera with CMake"
}

for arch in amd64 armhf; do
  triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
  run=()
  toolchain=()
  if [ "$arch" = armhf ]; then
    run=(qemu-arm -L /)
    toolchain=(--toolchain "$PWD/cmake/toolchain-armhf.cmake")
  fi
  lib=$dir/libsns-vm415k1_${deb_version}_$arch.deb
  dev=$dir/libsns-vm415k-dev_${deb_version}_$arch.deb
  tools=$dir/vm415k-tools_${deb_version}_$arch.deb
  lib_dbg=$dir/libsns-vm415k1-dbgsym_${deb_version}_$arch.ddeb
  tools_dbg=$dir/vm415k-tools-dbgsym_${deb_version}_$arch.ddeb
  missing=0
  for f in "$lib" "$dev" "$tools" "$lib_dbg" "$tools_dbg"; do
    if [ ! -f "$f" ]; then
      fail "missing: $f"
      missing=1
    fi
  done
  [ $missing -eq 0 ] || continue

  echo "== $arch: lintian"
  lintian_of "$arch" "$lib" "$dev" "$tools" "$lib_dbg" "$tools_dbg"

  echo "== $arch: control fields and contents"
  expect_field "$lib" Section libs
  expect_field "$dev" Section libdevel
  expect_field "$tools" Section utils
  expect_field "$lib" Multi-Arch same
  expect_field "$dev" Multi-Arch same
  expect_field "$tools" Multi-Arch foreign
  expect_field "$lib_dbg" Multi-Arch same
  for f in "$lib" "$dev" "$tools"; do
    expect_field "$f" Priority optional
    expect_field "$f" Version "$deb_version"
    expect_field "$f" Architecture "$arch"
  done
  expect_field "$lib" Depends 'libc6 \(>= [0-9.]+\)'
  expect_field "$dev" Depends "libsns-vm415k1 \(= $deb_version\)"
  expect_field "$tools" Depends "libsns-vm415k1 \(= $deb_version\), libc6 \(>= [0-9.]+\)"
  ctrl=$work/control-$arch
  dpkg-deb -e "$lib" "$ctrl"
  if [ "$(cat "$ctrl/shlibs")" != "libsns_vm415k 1 libsns-vm415k1 (>= $deb_version)" ]; then
    fail "$arch: shlibs is '$(cat "$ctrl/shlibs")'"
  fi
  exported=$(sed -n 's/^ *\([A-Za-z_][A-Za-z0-9_]*\);.*/\1/p' cmake/exports.map | sort)
  # Every name with the release it first appeared in, none later than this one.
  in_symbols=$(sed -n 's/^ \([A-Za-z0-9_]*\)@Base '"$symbols_since"'$/\1/p' "$ctrl/symbols" | sort)
  if [ -z "$exported" ] || [ "$exported" != "$in_symbols" ]; then
    fail "$arch: the symbols file does not list the exported names"
  fi

  lib_dir=./usr/lib/$triplet
  expect_contents "$lib" "$lib_dir/libsns_vm415k.so.1 -> libsns_vm415k.so.$version
$lib_dir/libsns_vm415k.so.$version
$(docs libsns-vm415k1)"
  expect_contents "$dev" "$(printf './usr/include/vm415k/%s\n' sns_ae.h sns_awb.h sns_isp.h sns_layout_check.h \
    sns_types.h sns_vm415k.h zv_isp_platform.h)
$lib_dir/libsns_vm415k.so -> libsns_vm415k.so.1
$lib_dir/pkgconfig/sns_vm415k.pc
$(printf "$lib_dir/cmake/sns_vm415k/%s\n" sns_vm415kConfig.cmake sns_vm415kConfigVersion.cmake \
    sns_vm415kTargets.cmake sns_vm415kTargets-relwithdebinfo.cmake)
$(docs libsns-vm415k-dev)"
  expect_contents "$tools" "./usr/bin/vm415k-check
./usr/bin/vm415k-trace
./usr/share/man/man1/vm415k-check.1.gz
./usr/share/man/man1/vm415k-trace.1.gz
$(docs vm415k-tools)"

  root=$work/root-$arch
  for f in "$lib" "$dev" "$tools"; do
    dpkg-deb -x "$f" "$root"
  done
  expect_stripped_binary "$root/usr/lib/$triplet/libsns_vm415k.so.$version" "$arch libsns_vm415k.so"
  expect_stripped_binary "$root/usr/bin/vm415k-check" "$arch vm415k-check"
  # The C++ run time is linked in: on a board only the C library's package.
  expect_stripped_binary "$root/usr/bin/vm415k-trace" "$arch vm415k-trace" "libm.so.6 libc.so.6"
  # The symbols file lists what the packaged library really exports.
  defined=$(readelf --dyn-syms -W "$root/usr/lib/$triplet/libsns_vm415k.so.$version" |
    awk '$7 != "UND" && $5 == "GLOBAL" { sub(/@.*/, "", $8); print $8 }' | sort)
  if [ "$defined" != "$in_symbols" ]; then
    fail "$arch: the library exports other names than its symbols file lists"
    diff <(printf '%s\n' "$in_symbols") <(printf '%s\n' "$defined") >&2
  fi
  expect_dbgsym "$lib_dbg" "$root/usr/lib/$triplet/libsns_vm415k.so.$version" libsns-vm415k1
  expect_dbgsym "$tools_dbg" "$root/usr/bin/vm415k-check" vm415k-tools "$root/usr/bin/vm415k-trace"
  for page in vm415k-check vm415k-trace; do
    if ! zcat "$root/usr/share/man/man1/$page.1.gz" | grep "vm415k-tools $version" >/dev/null; then
      fail "$arch: the manual page $page.1 does not carry version $version"
    fi
  done
  pc_version=$(PKG_CONFIG_LIBDIR=$root/usr/lib/$triplet/pkgconfig pkg-config --modversion sns_vm415k)
  if [ "$pc_version" != "$version" ]; then
    fail "$arch: pkg-config gives version '$pc_version'"
  fi
  # The installed pkg-config file names the installed folders as they are.
  for pair in prefix=/usr libdir=/usr/lib/$triplet includedir=/usr/include; do
    got=$(PKG_CONFIG_LIBDIR=$root/usr/lib/$triplet/pkgconfig pkg-config --variable="${pair%%=*}" sns_vm415k)
    if [ "$got" != "${pair#*=}" ]; then
      fail "$arch: pkg-config gives ${pair%%=*} '$got', expected '${pair#*=}'"
    fi
  done

  echo "== $arch: a host built against the packages installed beside the other architecture's"
  consumer=$work/consumer-$arch
  # The pkg-config file's plain /usr paths, found under the throwaway root.
  if PKG_CONFIG_LIBDIR=$co/usr/lib/$triplet/pkgconfig PKG_CONFIG_SYSROOT_DIR=$co \
      cmake -S tests/install/consumer -B "$consumer" \
      "${toolchain[@]}" -DCMAKE_PREFIX_PATH="$co/usr" -DCMAKE_BUILD_TYPE=Release >"$work/consumer-$arch.log" 2>&1 &&
      cmake --build "$consumer" >>"$work/consumer-$arch.log" 2>&1; then
    for exe in consumer consumer_pc; do
      # The program must take the library of the unpacked package.
      if ! readelf -d "$consumer/$exe" | grep 'NEEDED.*\[libsns_vm415k.so.1\]' >/dev/null; then
        fail "$arch: $exe does not link libsns_vm415k.so.1"
      fi
      out=$(LD_LIBRARY_PATH=$co/usr/lib/$triplet "${run[@]}" "$consumer/$exe" 2>&1)
      if [ "$out" = "consumer: registered and unregistered pipe 0" ]; then
        pass "$arch: $exe built (find_package / pkg-config) and ran"
      else
        fail "$arch: $exe: $out"
      fi
    done
    if ! grep -q "$co/usr/lib/$triplet/cmake/sns_vm415k" "$consumer/CMakeCache.txt"; then
      fail "$arch: find_package did not take the installed CMake package"
    fi
    # pkg-config's flags lead into the throwaway root, to this architecture's library.
    if ! grep -qF -- "-L$co/usr/lib/$triplet" "$consumer/CMakeCache.txt"; then
      fail "$arch: pkg-config did not give this architecture's library folder under the root"
    fi
  else
    fail "$arch: the host did not build against the installed packages (see $work/consumer-$arch.log)"
    tail -20 "$work/consumer-$arch.log" >&2
  fi

  echo "== $arch: the guides' camera process, built as they say and run"
  if [ "$arch" = armhf ]; then
    guide_build "$arch" "$triplet" board-bring-up/build.sh "$board_tools"
    guide_build "$arch" "$triplet" packaging/cross-build.sh
  else
    guide_build "$arch" "$triplet" board-bring-up/build.sh
  fi

  echo "== $arch: vm415k-check from the tools package"
  out=$("${run[@]}" "$root/usr/bin/vm415k-check" --version 2>&1)
  if [ "$out" != "vm415k-check $version" ]; then
    fail "$arch: vm415k-check --version says '$out'"
  fi
  # No such bus here: the packaged library loads (by its installed name, as
  # on a board) and step 1 fails with exit status 1, not a set-up error.
  out=$(LD_LIBRARY_PATH=$root/usr/lib/$triplet "${run[@]}" "$root/usr/bin/vm415k-check" --bus 250 2>&1)
  rc=$?
  if [ $rc -eq 1 ] && grep -qF "step 1 device node: FAIL: cannot open /dev/i2c-250" <<<"$out"; then
    pass "$arch: vm415k-check loads the packaged library and reports step 1"
  else
    fail "$arch: vm415k-check --bus 250: exit $rc: $out"
  fi

  echo "== $arch: vm415k-trace from the tools package"
  out=$("${run[@]}" "$root/usr/bin/vm415k-trace" --version 2>&1)
  if [ "$out" != "vm415k-trace $version" ]; then
    fail "$arch: vm415k-trace --version says '$out'"
  fi
  out=$("${run[@]}" "$root/usr/bin/vm415k-trace" tests/trace/fixtures/linear_bringup.trace 2>&1)
  rc=$?
  if [ $rc -eq 0 ] && printf '%s\n' "$out" | grep -F "verdict: no check fired" >/dev/null; then
    pass "$arch: vm415k-trace decodes a kernel trace"
  else
    fail "$arch: vm415k-trace on the fixture: exit $rc: $(printf '%s\n' "$out" | tail -n 3)"
  fi
done

# ---- the packages of a default-configured folder ---------------------------------------
# `cmake -S . -B DIR` with no option installs to /usr/local with the library
# in lib/, yet `cpack -G DEB` there must give the same packages as
# tools/package.sh's folders: the library in the multiarch folder, lintian
# without an error, the same files, the -dev files (pkg-config file, CMake
# package, headers) byte for byte. The folder is configured with nothing but
# -DBUILD_TESTING=OFF: the tests, the simulation and the development tools
# install nothing, but cpack builds everything a folder builds first, and
# with them that is minutes instead of seconds.
native=$(dpkg --print-architecture)
native_triplet=$(dpkg-architecture -a"$native" -qDEB_HOST_MULTIARCH 2>/dev/null)
# A package's entries with the debug files' build ids left out, which differ
# between two builds of the same source in two folders.
contents_no_ids() {
  contents "$1" | sed -E 's|/\.build-id/[0-9a-f]{2}/[0-9a-f]+\.debug$|/.build-id/ID.debug|'
}
default_folder() {
  echo "== $native: the packages of a default-configured folder ($default_dir)"
  if ! wait "$default_pid"; then
    fail "$native: cpack in a default-configured folder failed (see $work/default-folder.log)"
    tail -20 "$work/default-folder.log" >&2
    return
  fi
  local prefix
  prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$default_dir/CMakeCache.txt")
  if [ "$prefix" != /usr/local ]; then
    fail "the default-configured folder installs to '$prefix', not to /usr/local: not a default folder"
  fi
  local pkgs=() p f name
  for p in libsns-vm415k1 libsns-vm415k-dev vm415k-tools libsns-vm415k1-dbgsym vm415k-tools-dbgsym; do
    f=$(ls "$default_dir"/packages/${p}_${deb_version}_$native.*deb 2>/dev/null)
    if [ -z "$f" ]; then
      fail "$native: the default-configured folder made no $p package"
      continue
    fi
    pkgs+=("$f")
    name=$(basename "$f")
    if [ "$(contents_no_ids "$f")" != "$(contents_no_ids "$dir/$name")" ]; then
      fail "default-configured folder: $name holds other files than tools/package.sh's:"
      diff <(contents_no_ids "$dir/$name") <(contents_no_ids "$f") >&2
    else
      pass "default-configured folder: $name holds what tools/package.sh's does"
    fi
  done
  [ ${#pkgs[@]} -gt 0 ] || return
  lintian_of "default-configured folder" "${pkgs[@]}"
  local mine=$work/default-dev theirs=$work/package-dev
  dpkg-deb -x "$default_dir/packages/libsns-vm415k-dev_${deb_version}_$native.deb" "$mine"
  dpkg-deb -x "$dir/libsns-vm415k-dev_${deb_version}_$native.deb" "$theirs"
  if diff -r --no-dereference "$theirs/usr" "$mine/usr" >&2; then
    pass "default-configured folder: its pkg-config file, CMake package and headers are tools/package.sh's"
  else
    fail "default-configured folder: its -dev files differ from tools/package.sh's (above)"
  fi
}
default_folder

# A compiler whose architecture dpkg does not know (here: a dpkg-architecture
# that knows none): cpack makes no package and says why and what to pass.
refusal() {
  local d=$work/refusal out rc
  if ! cmake -S . -B "$d" -DBUILD_TESTING=OFF -DVM415K_DPKG_ARCHITECTURE=/bin/false >"$work/refusal.log" 2>&1; then
    fail "a folder with a dpkg-architecture that knows no architecture does not configure (see $work/refusal.log)"
    return
  fi
  out=$(cd "$d" && cpack -G DEB 2>&1)
  rc=$?
  local want="cpack: no Debian packages from this folder: dpkg-architecture knows no Debian architecture of the compiler's triplet '$native_triplet'"
  if [ $rc -ne 0 ] && grep -qF "$want" <<<"$(tr -s ' \n' ' ' <<<"$out")" && ! ls "$d"/packages/*.deb >/dev/null 2>&1; then
    pass "cpack refuses a folder whose architecture is unknown, saying why"
  else
    fail "cpack in a folder whose architecture is unknown: exit $rc, packages: $(ls "$d/packages" 2>&1 | tr '\n' ' '): $out"
  fi
}
refusal

if [ $status -eq 0 ]; then
  echo "check_packages: all packages hold"
fi
exit $status
