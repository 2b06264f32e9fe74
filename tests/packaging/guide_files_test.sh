#!/bin/sh
# guide_files_test.sh SOURCE_DIR: guide_files.sh, which the package check
# takes the guides' programs from, on guides that are right and on guides
# whose markers are broken (each must fail, naming the line); then the
# project's two guides extract.
set -u
src=$1
extract=$src/tests/packaging/guide_files.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
bad() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
fence='```'

# A guide with two marked blocks around an unmarked one: the marked ones
# come out exactly (blank and indented lines kept), the unmarked one and a
# marker mentioned in the text not.
cat >"$work/good.md" <<GUIDE
# Guide

Each block carries a marker (\`<!-- file: NAME -->\` before it).

<!-- file: a.c -->
${fence}c
int a;

    /* indented */
${fence}

${fence}sh
echo unmarked
${fence}
<!-- file: b.sh -->
${fence}
echo b
${fence}
GUIDE
mkdir "$work/good"
names=$(sh "$extract" "$work/good.md" "$work/good")
[ $? -eq 0 ] || bad "a right guide: exit status not 0"
[ "$names" = "a.c
b.sh" ] || bad "a right guide: names '$names'"
[ "$(cat "$work/good/a.c")" = "int a;

    /* indented */" ] || bad "a right guide: a.c holds '$(cat "$work/good/a.c")'"
[ "$(cat "$work/good/b.sh")" = "echo b" ] || bad "a right guide: b.sh holds '$(cat "$work/good/b.sh")'"
[ "$(ls "$work/good" | tr '\n' ' ')" = "a.c b.sh " ] || bad "a right guide: the folder holds $(ls "$work/good")"

# Broken markers: case name, guide text (printf format), line, message part.
check_broken() {
  name=$1 text=$2 line=$3 message=$4
  printf "$text" >"$work/$name.md"
  mkdir "$work/$name"
  err=$(sh "$extract" "$work/$name.md" "$work/$name" 2>&1 >/dev/null)
  rc=$?
  [ $rc -eq 1 ] || bad "$name: exit status $rc, expected 1"
  case "$err" in
    "$work/$name.md:$line: "*"$message"*) ;;
    *) bad "$name: said '$err', expected line $line and '$message'" ;;
  esac
}
check_broken no-fence '<!-- file: a.c -->\ntext\n```\n```\n' 2 "not directly followed by a fenced block"
check_broken blank-line '<!-- file: a.c -->\n\n```c\nint a;\n```\n' 2 "not directly followed by a fenced block"
check_broken unclosed '<!-- file: a.c -->\n```c\nint a;\n' 3 "the block a.c is not closed"
check_broken at-end 'text\n<!-- file: a.c -->\n' 2 "the marker of a.c ends the guide"
check_broken twice '<!-- file: a.c -->\n```\n1\n```\n<!-- file: a.c -->\n```\n2\n```\n' 5 "a second block named a.c"
check_broken path '<!-- file: ../a.c -->\n```\n1\n```\n' 1 "not of the form"
check_broken no-name '<!-- file:  -->\n```\n1\n```\n' 1 "not of the form"
check_broken spacing '<!--file: a.c-->\n```\n1\n```\n' 1 "not of the form"
[ ! -e "$work/a.c" ] || bad "a broken marker wrote outside its folder"

# The guides the package check builds from extract without an error.
for guide in docs/board-bring-up.md docs/packaging.md; do
  rm -rf "$work/guides"
  mkdir "$work/guides"
  if ! out=$(sh "$extract" "$src/$guide" "$work/guides" 2>&1); then
    bad "$guide: $out"
  elif [ -z "$out" ]; then
    bad "$guide: no marked block"
  fi
done

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "guide_files: all cases hold"
