#!/usr/bin/env bash
# varnholt-games extract: prints null last on success; on failure the error text on stderr and exit status 1.
set -uo pipefail
cli=$1
fixtures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

out=$("$cli" extract "$fixtures/deflate.zip" "$work/game")
status=$?
[[ $status == 0 ]] || { echo "success case exited $status"; exit 1; }
[[ $(tail -n 1 <<<"$out") == null ]] || { echo "last line was not null: $out"; exit 1; }
cmp -s "$fixtures/expected/Game/data/level.dat" "$work/game/Game/data/level.dat" || { echo "content differs"; exit 1; }

"$cli" extract "$fixtures/notzip.zip" "$work/other" >"$work/stdout" 2>"$work/stderr"
status=$?
[[ $status == 1 ]] || { echo "failure case exited $status"; exit 1; }
grep -q "is not a ZIP archive" "$work/stderr" || { echo "stderr: $(cat "$work/stderr")"; exit 1; }
! grep -q null "$work/stdout" || { echo "failure printed null"; exit 1; }
echo ok
