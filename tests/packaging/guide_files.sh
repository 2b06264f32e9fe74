#!/bin/sh
# guide_files.sh GUIDE.md DIR: writes every fenced block of GUIDE.md that is
# marked as a file into DIR, under the name the marker gives, and prints the
# names, one a line. A marker is a line of its own directly before the
# block's opening fence (a mention of the marker inside a line of text is
# none):
#
#   <!-- file: camera.c -->
#   ```c
#   ...
#   ```
#
# The package check builds and runs what the guides show from these files,
# so the marker must hold: a marker not followed by a fence, a block not
# closed, a name given twice or a name that is not a plain file name is an
# error (exit status 1, with the guide's line), never a block skipped.
set -u
if [ $# -ne 2 ] || [ ! -f "$1" ] || [ ! -d "$2" ]; then
  echo "usage: guide_files.sh GUIDE.md DIR (an existing folder)" >&2
  exit 2
fi
exec awk -v out="$2" '
  function fail(msg) {
    printf "%s:%d: %s\n", FILENAME, FNR, msg > "/dev/stderr"
    failed = 1
    exit 1
  }
  state == 0 && /^[ \t]*<!-- *file:/ {
    if ($0 !~ /^<!-- file: [A-Za-z0-9_][A-Za-z0-9._-]* -->$/)
      fail("a file marker not of the form <!-- file: NAME --> (NAME a plain file name)")
    name = $3
    if (name in seen)
      fail("a second block named " name)
    seen[name] = 1
    state = 1
    next
  }
  state == 1 {
    if ($0 !~ /^```/)
      fail("the marker of " name " is not directly followed by a fenced block")
    path = out "/" name
    printf "" > path
    state = 2
    next
  }
  state == 2 && /^```[ ]*$/ {
    close(path)
    print name
    state = 0
    next
  }
  state == 2 { print > path }
  END {
    if (failed)
      exit 1
    if (state == 1)
      fail("the marker of " name " ends the guide")
    if (state == 2)
      fail("the block " name " is not closed")
  }
' "$1"
