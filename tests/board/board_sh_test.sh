#!/bin/sh
# board_sh_test.sh REPO: tools/board.sh boots the emulated board and runs one
# command: its standard output comes back byte for byte (binary bytes, no
# final newline, quotes and spaces in its words), its standard error apart,
# its exit status as the script's own, the files it leaves in /board/out in
# --out; a command that outlives --timeout is stopped, exit status 124, and
# the board's console log is printed. Needs the board's cache (tools/setup.sh
# board).
test_name=board-sh
repo=$1
. "$repo/tests/camera/cli_test_lib.sh"
dir=$(mktemp -d /tmp/vm415k-board-sh-XXXXXX) || exit 1
trap 'rm -rf "$dir"' EXIT

head -c 4096 /dev/urandom >"$dir/blob"
printf "two words, it's \"quoted\"" >"$dir/word"
# The command's whole standard output: the word given back, then the blob.
{ cat "$dir/word"; printf '|'; cat "$dir/blob"; } >"$dir/want"

"$repo/tools/board.sh" --no-packages --timeout 120 --add "$dir/blob" --out "$dir/out" -- \
  sh -c 'printf "%s|" "$1"; cat blob; echo "to stderr on bus $VM415K_BOARD_BUS" >&2; echo kept >/board/out/left.txt; exit 7' \
  sh "$(cat "$dir/word")" >"$dir/stdout" 2>"$dir/stderr"
got=$?
[ $got -eq 7 ] || fail "exit status $got, not the command's 7: $(tail -n 5 "$dir/stderr")"
cmp -s "$dir/want" "$dir/stdout" || fail "standard output differs from the command's: $(cmp "$dir/want" "$dir/stdout" 2>&1)"
grep -qx 'to stderr on bus 0' "$dir/stderr" || fail "standard error: $(head -n 3 "$dir/stderr")"
grep -q 'kept' "$dir/stdout" && fail "standard error or a file mixed into standard output"
[ "$(cat "$dir/out/left.txt" 2>/dev/null)" = kept ] || fail "--out: left.txt not copied back"

start=$(date +%s)
"$repo/tools/board.sh" --no-packages --timeout 15 -- sh -c 'echo started; sleep 100' >"$dir/t.stdout" 2>"$dir/t.stderr"
got=$?
took=$(($(date +%s) - start))
[ $got -eq 124 ] || fail "a command beyond --timeout: exit status $got, not 124"
[ $took -lt 40 ] || fail "a command beyond --timeout 15 took $took s to stop"
grep -q 'did not finish within 15 s' "$dir/t.stderr" || fail "no timeout message: $(tail -n 3 "$dir/t.stderr")"
grep -q '^started' "$dir/t.stderr" || fail "the console log of a stopped board is not printed"

finish "exit status, output and files come back from the board; a board that runs too long is stopped"
