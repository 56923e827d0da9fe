#!/usr/bin/env bash
# kestrova-tool find on a 1600 x 1200 pair of camera frames against the peer
# script bench/find_peer.py (astroalign and sep), both as whole processes on
# the same pair (scripts/camera_pairs.py, the deep field, seed 11): the mean
# time of each (hyperfine), the peak memory of each (/usr/bin/time -v) and
# the score of each table against the pair's truth (scripts/score_find.py),
# side by side. Fails when find takes more than half the peer's time, or
# more than three times the two files plus 50 MB of memory; exits with 77
# (skipped) when /usr/bin/python3 lacks what the pair or the peer needs.
# Usage: bench/find_vs_peer.sh BUILD_DIR
set -eu
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
scripts="$here/../scripts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
py=/usr/bin/python3
if ! $py -c 'import numpy, scipy, astropy, skimage, sep, astroalign' 2>/dev/null; then
  echo "find_vs_peer: $py lacks numpy, scipy, astropy, skimage, sep or astroalign (make setup-bench)"
  exit 77
fi
$py "$scripts/camera_pairs.py" "$work" --picture deep --size 1600x1200 --seed 11 2>/dev/null
ref="$work/REF.fits"
src="$work/SRC.fits"
ours=$(printf '%q ' "$build/kestrova-tool" find "$ref" "$src")
peer=$(printf '%q ' "$py" "$here/find_peer.py" "$ref" "$src")
ours=${ours% } peer=${peer% }

# Mean wall time of a command in ms.
mean_ms() {
  hyperfine -N -w 1 -r "$2" --export-json "$work/t.json" "$1" >/dev/null 2>&1 ||
    hyperfine -w 1 -r "$2" --export-json "$work/t.json" "$1" >/dev/null
  $py -c 'import json,sys; print("%.0f" % (1000 * json.load(open(sys.argv[1]))["results"][0]["mean"]))' "$work/t.json"
}

# Peak resident memory of a command in MB.
peak_mb() {
  /usr/bin/time -v bash -c "exec $1" 2>&1 >/dev/null | awk '/Maximum resident/ {printf "%.1f", $6 / 1024}'
}

# The score's summary line of one table.
score() {
  $py "$scripts/score_find.py" "$1" "$work/truth.tsv" --report | tail -1 | sed 's/^all 1 pairs: //'
}

bash -c "$ours" >"$work/ours.tsv" 2>"$work/ours.err" || {
  echo "find_vs_peer: kestrova-tool find failed: $(cat "$work/ours.err")"
  exit 1
}
bash -c "$peer" >"$work/peer.tsv" 2>"$work/peer.err" || {
  echo "find_vs_peer: the peer failed: $(tail -3 "$work/peer.err")"
  exit 1
}
files_mb=$(awk -v a="$(stat -c %s "$ref")" -v b="$(stat -c %s "$src")" 'BEGIN {printf "%.1f", (a + b) / 1048576}')
ours_ms=$(mean_ms "$ours" 5)
peer_ms=$(mean_ms "$peer" 3)
ours_mb=$(peak_mb "$ours")
peer_mb=$(peak_mb "$peer")
echo "find on a 1600 x 1200 pair (two files of $files_mb MB together):"
printf '  %-14s %8s ms %8s MB  %s\n' "kestrova-tool" "$ours_ms" "$ours_mb" "$(score "$work/ours.tsv")"
printf '  %-14s %8s ms %8s MB  %s\n' "find_peer.py" "$peer_ms" "$peer_mb" "$(score "$work/peer.tsv")"
status=0
awk -v a="$ours_ms" -v b="$peer_ms" 'BEGIN {
  printf "  time kestrova-tool / peer: %.2f (target at most 0.5)\n", a / b; exit !(a <= 0.5 * b) }' || status=1
awk -v m="$ours_mb" -v f="$files_mb" 'BEGIN {
  printf "  peak memory %.1f MB, at most %.1f MB allowed (3 x the files + 50 MB)\n", m, 3 * f + 50
  exit !(m <= 3 * f + 50) }' || status=1
exit $status
