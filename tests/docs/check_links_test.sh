#!/bin/sh
# check_links_test.sh CHECKER SOURCE_DIR
# The README and the guides in docs/ have no broken link; and the checker
# finds each kind of broken link (a table of small documents), so that its
# passing verdict on the real ones means something.
set -u
checker=$1
src=$2
failed=0

fail() {
  echo "FAIL: $*"
  failed=1
}

if ! out=$(sh "$checker" "$src"/README.md "$src"/docs/*.md); then
  fail "broken links in the README or the guides:"
  echo "$out"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/docs"
printf '# Guide\n\n## Bringing a board up: vm415k-check first\n\n## Loading, per pipe (0 to 3)\n\n## Notes\n\n## Notes\n' \
  >"$work/docs/guide.md"

# case: expected verdict (0 sound, 1 broken) | the document's text
while IFS='|' read -r expect text; do
  printf '%b\n' "$text" >"$work/doc.md"
  sh "$checker" "$work/doc.md" >"$work/out" 2>&1
  got=$?
  if [ "$got" != "$expect" ]; then
    fail "verdict $got, expected $expect, for: $text"
    cat "$work/out"
  fi
done <<'CASES'
0|[a guide](docs/guide.md)
1|[a guide](docs/missing.md)
1|[a folder's file](missing/guide.md)
0|[a heading](docs/guide.md#bringing-a-board-up-vm415k-check-first)
0|[punctuation dropped](docs/guide.md#loading-per-pipe-0-to-3)
1|[no such heading](docs/guide.md#bringing-a-board-up)
1|[anchor of the wrong case](docs/guide.md#Notes)
0|[a repeated heading](docs/guide.md#notes-1)
1|[repeated once only](docs/guide.md#notes-2)
0|# Top\n\n[this file](#top)
1|# Top\n\n[this file](#bottom)
0|[another site](https://example.com/missing.md)
0|```\n[in a code block](docs/missing.md)\n```
0|`[in a code span](docs/missing.md)`
1|text [first](docs/guide.md) and [second](docs/gone.md) on one line
CASES

# A link from a guide resolves from the guide's own folder.
printf '[back](../doc.md) [sibling](guide.md#notes)\n' >"$work/docs/links.md"
sh "$checker" "$work/docs/links.md" >"$work/out" 2>&1 || { fail "links relative to the guide's folder"; cat "$work/out"; }
printf '[wrong folder](docs/guide.md)\n' >"$work/docs/links.md"
sh "$checker" "$work/docs/links.md" >"$work/out" 2>&1 && fail "a link resolved from the wrong folder"

exit $failed
