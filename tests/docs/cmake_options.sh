#!/bin/sh
# cmake_options.sh REPO
# Every cache variable that the project's scripts, CI and documents pass to
# cmake (-DNAME=... on a cmake command line, a preset's cacheVariables) is one
# the project defines (option(), set(... CACHE ...), or the cache entry of a
# find_program/find_path/find_library/find_file in its CMake files) or one of
# CMake's own (CMAKE_*, BUILD_TESTING and CTest's MEMORYCHECK_*): a name
# nothing defines is ignored by cmake with no more than a warning, and the
# build is not the one the script meant. Prints each unknown name with where
# it is passed; exits 1 when there is one.
set -u
repo=$1
cd "$repo" || exit 2
defined=$(find . -path ./build -prune -o \( -name CMakeLists.txt -o -name '*.cmake' \) -type f -print |
  xargs sed -n -e 's/.*option(\([A-Za-z0-9_]*\).*/\1/p' -e 's/.*set(\([A-Za-z0-9_]*\) .*CACHE.*/\1/p' \
    -e 's/.*find_\(program\|path\|library\|file\)(\([A-Za-z0-9_]*\).*/\2/p' | sort -u)
# Shell scripts and documents: cmake command lines, continued lines joined.
# A cmake -P line runs a script: its -D names are the script's own.
# This check and its test hold made-up names on purpose.
scripts=$(find tools tests .ci -path '*/build' -prune -o -type f \( -name '*.sh' -o -name run \) \
  ! -name 'cmake_options*.sh' -print 2>/dev/null)
passed=$(for f in $scripts README.md docs/*.md; do
  [ -f "$f" ] || continue
  awk -v file="$f" '
    { line = line $0 }
    /\\$/ { sub(/\\$/, "", line); next }
    {
      # Comments (and headings) say, they do not run.
      if (line !~ /^[ \t]*#/ && line ~ /(^|[^A-Za-z_-])cmake / && line !~ / -P /) {
        rest = line
        while (match(rest, /-D[A-Za-z][A-Za-z0-9_]*/)) {
          print substr(rest, RSTART + 2, RLENGTH - 2) " " file ":" NR
          rest = substr(rest, RSTART + RLENGTH)
        }
      }
      line = ""
    }' "$f"
done
# The presets: every key of a cacheVariables block.
awk '/"cacheVariables"/ { inside = 1; next }
     inside && /}/ { inside = 0 }
     inside && match($0, /"[A-Za-z0-9_]+"[ ]*:/) {
       name = substr($0, RSTART + 1); sub(/".*/, "", name); print name " CMakePresets.json:" NR
     }' CMakePresets.json)

bad=$(echo "$passed" | while read -r name where; do
  [ -n "$name" ] || continue
  case $name in CMAKE_*|BUILD_TESTING|MEMORYCHECK_*) continue ;; esac
  if ! echo "$defined" | grep -qx "$name"; then
    echo "cmake_options: $where passes -D$name, which the project does not define" >&2
    echo x
  fi
done | wc -l)
[ "$bad" -eq 0 ] || exit 1
echo "cmake_options: $(echo "$passed" | grep -c .) -D settings, each defined by the project or by CMake"
