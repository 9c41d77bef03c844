#!/usr/bin/env bash
# Unpacking speed: `varnholt-games extract` against `bsdtar -xf` on a ~256 MiB Deflate archive of a few thousand
# files (goal: at most 1.1x), and our Deflate64 decoder against `7z x` (and `unzip`) on the same tree repacked with
# Deflate64, for information. Best of several runs each, alternating; peak RSS from /usr/bin/time.
set -euo pipefail
cd "$(dirname "$0")/../.."
cli=${VH_BUILD_DIR:-build}/src/cli/varnholt-games
runs=${RUNS:-3}
out=bench/out/extract
mkdir -p "$out"
[[ -x $cli ]] || { echo "build first: $cli missing" >&2; exit 1; }

archive=$out/game-deflate.zip
deflate64=$out/game-deflate64.zip
if [[ ! -s $archive || ! -s $deflate64 ]]; then
  rm -rf "$out/tree" "$archive" "$deflate64"
  /usr/bin/python3 bench/extract/make_archive.py "$archive" "$out/tree"
  (cd "$out/tree" && 7z a -tzip -mm=Deflate64 -mx=5 -bd ../game-deflate64.zip Game >/dev/null)
  rm -rf "$out/tree"
fi

# Runs "$@" with its output folder emptied first; prints "seconds peak_kib".
measure() {
  local dir=$1; shift
  rm -rf "$dir"; mkdir -p "$dir"; sync
  /usr/bin/time -f "%e %M" -o "$out/time.txt" "$@" >/dev/null 2>"$out/stderr.txt" || { cat "$out/stderr.txt" >&2; exit 1; }
  cat "$out/time.txt"
}

best() { sort -n | head -n 1; }

compare() {
  local label=$1 ref_name=$2 archive=$3; shift 3
  local ours=() theirs=()
  for ((i = 0; i < runs; i++)); do
    ours+=("$(measure "$out/ours" "$cli" extract "$archive" "$out/ours")")
    theirs+=("$(measure "$out/ref" "$@")")
  done
  local ours_best theirs_best
  ours_best=$(printf '%s\n' "${ours[@]}" | best)
  theirs_best=$(printf '%s\n' "${theirs[@]}" | best)
  diff -rq "$out/ours" "$out/ref" >/dev/null || { echo "$label: outputs differ" >&2; exit 1; }
  awk -v l="$label" -v r="$ref_name" -v a="$ours_best" -v b="$theirs_best" 'BEGIN {
    split(a, x, " "); split(b, y, " ");
    printf "%s: ours %.2f s (peak RSS %.1f MiB), %s %.2f s (peak RSS %.1f MiB), ratio %.2fx\n",
      l, x[1], x[2] / 1024, r, y[1], y[2] / 1024, (y[1] > 0 ? x[1] / y[1] : 0) }'
}

files=$(/usr/bin/python3 -c "import zipfile,sys; print(len(zipfile.ZipFile(sys.argv[1]).infolist()))" "$archive")
echo "archive: $archive, $(du -m "$archive" | cut -f1) MiB, $files entries; best of $runs"
compare "Deflate (goal <= 1.10x)" "bsdtar -xf" "$archive" bsdtar -xf "$archive" -C "$out/ref"
echo "Deflate64 archive: $(du -m "$deflate64" | cut -f1) MiB (information only)"
compare "Deflate64" "7z x" "$deflate64" 7z x -y -bd -o"$out/ref" "$deflate64"
compare "Deflate64" "unzip" "$deflate64" unzip -q -o "$deflate64" -d "$out/ref"
rm -rf "$out/ours" "$out/ref"
