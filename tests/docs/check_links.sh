#!/bin/sh
# check_links.sh FILE.md...
# Every relative link of the given Markdown files must lead to a file that
# exists, and a link with an anchor (file.md#heading or #heading) to a
# heading of that file, by the anchors a Markdown renderer derives from
# headings: lower case, punctuation dropped, spaces as hyphens, a repeated
# heading numbered -1, -2... Links to other sites (scheme:...) are not
# followed; links inside fenced code blocks and `code spans` are no links.
# Prints one line per broken link; exit status 1 if there was one.
set -uf

# links FILE: "TARGET" per line, for every link outside code.
links() {
  awk '
    /^[ ]*```/ { fenced = !fenced; next }
    fenced { next }
    {
      line = $0
      gsub(/`[^`]*`/, "", line)
      while (match(line, /\]\([^) ]*\)/)) {
        print substr(line, RSTART + 2, RLENGTH - 3)
        line = substr(line, RSTART + RLENGTH)
      }
    }' "$1"
}

# anchors FILE: the anchor of every heading outside code, one per line.
anchors() {
  awk '
    /^[ ]*```/ { fenced = !fenced; next }
    fenced { next }
    /^#+[ ]/ {
      text = $0
      sub(/^#+[ ]+/, "", text)
      sub(/[ ]+#*[ ]*$/, "", text)
      text = tolower(text)
      gsub(/[^a-z0-9 _-]/, "", text)
      gsub(/ /, "-", text)
      if (text in seen) { seen[text]++; print text "-" seen[text] }
      else { seen[text] = 0; print text }
    }' "$1"
}

broken=0
for file in "$@"; do
  dir=$(dirname "$file")
  for target in $(links "$file"); do
    case "$target" in
      [a-zA-Z]*:*) continue ;;
    esac
    path=${target%%#*}
    anchor=
    case "$target" in
      *'#'*) anchor=${target#*#} ;;
    esac
    if [ -z "$path" ]; then
      dest=$file
    else
      dest=$dir/$path
    fi
    if [ ! -e "$dest" ]; then
      echo "$file: link $target: no such file $dest"
      broken=1
      continue
    fi
    if [ -n "$anchor" ] && ! anchors "$dest" | grep -qxF -- "$anchor"; then
      echo "$file: link $target: $dest has no heading with the anchor #$anchor"
      broken=1
    fi
  done
done
exit $broken
