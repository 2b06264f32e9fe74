#!/usr/bin/env bash
# Builds and caches the emulated 32-bit ARM board that tools/board.sh boots,
# from Debian packages only: Debian's newest armhf multiplatform kernel
# (its zImage, the Versatile Express device tree and the two i2c modules the
# board needs) and a guest root unpacked from Debian armhf packages, with a
# real dpkg and a dpkg database that lists every package unpacked, so that
# the project's armhf packages are installed in the guest with dpkg as on a
# board. Run by tools/setup.sh (weights `board` and `test`).
#
# The cache is /opt/vm415k/board/KEY, KEY a digest of the packages' versions
# and of this script; /opt/vm415k/board/current points at the newest. When
# the cache for the present versions exists nothing is downloaded.
#   tools/board-root.sh            build the cache unless it is current
#   tools/board-root.sh --print    print the cache folder (no download)
set -euo pipefail
cache_root=${VM415K_BOARD_CACHE:-/opt/vm415k/board}
mode=${1:-build}

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

if [ "$mode" = --print ]; then
  readlink -f "$cache_root/current"
  exit 0
fi

# What the guest holds: a shell and its tools (busybox), the C and C++
# runtimes the project's programs need, i2c-tools for replaying a bus
# transcript, dpkg (and tar, which it needs) to install the project's
# packages, ldconfig, and the libraries the simulated camera links for its
# emulated bus (GLib, umockdev), which the armhf build folder's sim_camera
# needs to start even when it drives the board's real node.
roots=(
  busybox-static libc6 libc-bin libgcc-s1 libstdc++6 i2c-tools libi2c0 dpkg tar
  libglib2.0-0 libumockdev0
)

kernel_package() {
  apt-cache search '^linux-image-6\.1\.0-[0-9]+-armmp$' | awk '{print $1}' | sort -V | tail -n 1
}

# "name version" of each armhf PACKAGE given and of every package they need:
# Depends and Pre-Depends, first alternative only, followed through libraries
# (lib*, gcc-*-base) and tar; what else a package names (i2c-tools' perl,
# adduser, udev) is not needed to run it. One apt-cache call per level.
closure() {
  local -A seen=()
  local level=("$@") next p
  while [ ${#level[@]} -gt 0 ]; do
    next=()
    for p in "${level[@]}"; do seen[$p]=1; done
    while read -r kind a b; do
      case "$kind" in
        V) echo "$a $b" ;;
        D) case "$a" in
             lib*|zlib*|gcc-*-base|tar) [ -z "${seen[$a]:-}" ] && { seen[$a]=1; next+=("$a"); } ;;
           esac ;;
      esac
    done < <(apt-cache show --no-all-versions "${level[@]/%/:armhf}" 2>/dev/null |
             awk '/^Package:/ {p = $2} /^Version:/ {print "V", p, $2}
                  /^(Pre-)?Depends:/ {sub(/^[^:]*: /, ""); n = split($0, a, ",");
                    for (i = 1; i <= n; i++) { split(a[i], alt, "|"); d = alt[1]; gsub(/\(.*\)/, "", d);
                      gsub(/:any/, "", d); gsub(/ /, "", d); print "D", d } }')
    level=("${next[@]}")
  done
}

# What the cache depends on without asking apt: this script and the package
# lists. When neither changed since the current cache was made, it is current.
stamp() {
  { sha256sum <"$0"; ls -l --time-style=+%s /var/lib/apt/lists/ 2>/dev/null | grep -E '_Packages|_InRelease'; } | sha256sum | cut -c1-16
}
if [ -f "$cache_root/current/ready" ] && [ "$(cat "$cache_root/current/stamp" 2>/dev/null)" = "$(stamp)" ]; then
  echo "setup: emulated board cached in $(readlink -f "$cache_root/current")"
  exit 0
fi

if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  echo "setup: adding the armhf architecture (the board's packages)"
  "${sudo_cmd[@]}" dpkg --add-architecture armhf
fi
kernel=$(kernel_package)
if [ -z "$kernel" ]; then
  echo "board-root: no linux-image-6.1.0-N-armmp in the armhf package lists; updating them" >&2
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q >/dev/null
  kernel=$(kernel_package)
fi
if [ -z "$kernel" ]; then
  echo "board-root: no armhf kernel package (linux-image-6.1.0-N-armmp) found: is the armhf architecture added?" >&2
  exit 1
fi
versions=$(closure "$kernel" "${roots[@]}" | sort -u)
mapfile -t packages < <(awk -v k="$kernel" '$1 != k {print $1}' <<<"$versions")
for p in "${roots[@]}"; do
  if ! grep -q "^$p " <<<"$versions"; then
    echo "board-root: no armhf candidate for $p" >&2
    exit 1
  fi
done
key=$( { echo "$versions"; sha256sum <"$0"; } | sha256sum | cut -c1-16)
dest=$cache_root/$key
if [ -f "$dest/ready" ]; then
  [ "$(readlink -f "$cache_root/current")" = "$dest" ] || "${sudo_cmd[@]}" ln -sfn "$key" "$cache_root/current"
  stamp | "${sudo_cmd[@]}" tee "$dest/stamp" >/dev/null
  echo "setup: emulated board cached in $dest"
  exit 0
fi

echo "setup: building the emulated board in $dest ($kernel and ${#packages[@]} armhf packages)"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
mkdir -p "$tmp/debs" "$tmp/kernel" "$tmp/root"
(cd "$tmp/debs" && apt-get download -q "$kernel:armhf" "${packages[@]/%/:armhf}" >/dev/null 2>"$tmp/download.log") || {
  cat "$tmp/download.log" >&2
  echo "board-root: apt-get download failed" >&2
  exit 1
}

# The kernel: zImage, device tree, the versatile i2c controller's driver and
# i2c-dev (both load with insmod: neither needs another module).
dpkg-deb -x "$tmp"/debs/linux-image-*.deb "$tmp/kernel"
kver=${kernel#linux-image-}
out=$tmp/out
mkdir -p "$out" "$tmp/root/lib/modules/$kver"
cp "$tmp/kernel/boot/vmlinuz-$kver" "$out/vmlinuz"
cp "$tmp/kernel/usr/lib/linux-image-$kver/vexpress-v2p-ca9.dtb" "$out/"
for m in drivers/i2c/busses/i2c-versatile.ko drivers/i2c/i2c-dev.ko; do
  cp "$tmp/kernel/lib/modules/$kver/kernel/$m" "$tmp/root/lib/modules/$kver/"
done

# The root: every package unpacked, and recorded in dpkg's database as
# installed (its control fields, its file list and maintainer scripts), so
# that the guest's dpkg resolves the project's packages' dependencies. A
# package whose dependencies are not all in the root (i2c-tools names perl,
# adduser and udev) is unpacked but not recorded: dpkg would refuse every
# installation while its database holds a package with a dependency missing.
names=" $(for deb in "$tmp"/debs/*.deb; do dpkg-deb -f "$deb" Package; done | tr '\n' ' ') "
deps_present() {
  { dpkg-deb -f "$1" Depends; dpkg-deb -f "$1" Pre-Depends; } | tr ',' '\n' |
    awk -v names="$names" 'NF { n = split($0, alt, "|"); ok = 0
      for (i = 1; i <= n; i++) { d = alt[i]; gsub(/\(.*\)/, "", d); gsub(/:any/, "", d); gsub(/ /, "", d)
        if (index(names, " " d " ")) ok = 1 }
      if (!ok) { print d; bad = 1 } } END { exit bad }'
}
# Until no package is dropped: one dropped can leave another incomplete.
while :; do
  dropped=0
  for deb in "$tmp"/debs/*.deb; do
    name=$(dpkg-deb -f "$deb" Package)
    if [[ $names == *" $name "* ]] && ! deps_present "$deb" >/dev/null; then
      names=${names/ $name / }
      dropped=1
    fi
  done
  [ $dropped -eq 1 ] || break
done
root=$tmp/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers" "$admin/alternatives"
: >"$admin/status"
: >"$admin/available"
for deb in "$tmp"/debs/*.deb; do
  case "$deb" in */linux-image-*) continue ;; esac
  dpkg-deb -x "$deb" "$root"
  name=$(dpkg-deb -f "$deb" Package)
  if ! missing=$(deps_present "$deb"); then
    echo "$name (needs $(echo $missing))" >>"$out/unpacked-only"
    continue
  fi
  info=$name
  if [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ]; then
    info=$name:armhf
  fi
  dpkg-deb -f "$deb" | awk '{print} /^Package:/ {print "Status: install ok installed"}' >>"$admin/status"
  echo >>"$admin/status"
  dpkg-deb -c "$deb" | awk '{p = $6; sub(/^\./, "", p); if (p == "/") p = "/."; sub(/\/$/, "", p); print p}' >"$admin/info/$info.list"
  mkdir -p "$tmp/control"
  dpkg-deb -e "$deb" "$tmp/control"
  for f in "$tmp"/control/*; do
    case "${f##*/}" in control) ;; *) cp "$f" "$admin/info/$info.${f##*/}" ;; esac
  done
  rm -rf "$tmp/control"
done
# libc-bin runs ldconfig when a package installs a library.
echo libc-bin >"$admin/triggers/ldconfig"
: >"$admin/triggers/File"
# Docs, manuals and translations are not needed on the board.
rm -rf "$root/usr/share/doc" "$root/usr/share/man" "$root/usr/share/locale" "$root/usr/share/info"
mkdir -p "$root/proc" "$root/sys" "$root/dev" "$root/tmp" "$root/root" "$root/etc" "$root/board"
echo "root:x:0:0:root:/root:/bin/sh" >"$root/etc/passwd"
echo "root:x:0:" >"$root/etc/group"
# The first program: the board's own start script comes with each boot (the
# second archive tools/board.sh adds), so that it can change without a new
# cache; without one, a shell.
ln -sf busybox "$root/bin/sh"
cat >"$root/init" <<'EOF'
#!/bin/busybox sh
/bin/busybox mount -t devtmpfs devtmpfs /dev
/bin/busybox --install -s
exec 0<>/dev/console 1>&0 2>&0
[ -x /board/init ] && exec /board/init
exec /bin/sh
EOF
chmod 755 "$root/init"
# The kernel takes concatenated archives: this one, then one per boot.
(cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) >"$out/root.cpio"
echo "$kver" >"$out/kernel-version"
echo "$versions" >"$out/versions"
stamp >"$out/stamp"
touch "$out/ready"

"${sudo_cmd[@]}" mkdir -p "$cache_root"
"${sudo_cmd[@]}" rm -rf "$dest"
"${sudo_cmd[@]}" cp -r "$out" "$dest"
"${sudo_cmd[@]}" ln -sfn "$key" "$cache_root/current"
# Older boards go, but for the two made last before this one: another
# checkout of another version may still boot one of them.
ls -1dt "$cache_root"/*/ 2>/dev/null | while read -r old; do
  old=${old%/}
  [ -L "$old" ] || echo "$old"
done | tail -n +4 | while read -r old; do
  "${sudo_cmd[@]}" rm -rf "$old"
done
echo "setup: emulated board in $dest ($(du -sh "$dest" | cut -f1))"
