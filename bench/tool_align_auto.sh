#!/usr/bin/env bash
# align --auto against astroalign on the same 192 x 165 pairs: our work
# timed in the process by Google Benchmark (tool_align_auto_bench, from
# the frames in memory to the aligned Source, and the whole command with
# its files), astroalign's register() timed in Python (process and import
# start-up left out on both sides). Prints both and the ratio per pair;
# fails when our work is not at least 5 times faster on a pair astroalign
# aligns. astroalign takes pixels as square, so it gives up on the pairs
# turned far in the square frame of the camera (rows 192/165 of a column
# high); the time of its attempt is shown then.
# Usage: bench/tool_align_auto.sh BUILD_DIR
set -eu
build=${1:-build}
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
names="sample quarter_turn half_turn galaxy galaxy_small_turn"
"$build/tool_align_auto_bench" --dump "$work"
"$build/tool_align_auto_bench" 2>/dev/null | tee "$work/ours.txt"
/usr/bin/python3 "$here/tool_align_auto_astroalign.py" "$work" $names >"$work/theirs.txt"
status=0
index=-1
for name in $names; do
  index=$((index + 1))
  # The work from the two frames to the aligned one, and the whole command with its files, in milliseconds.
  ours=$(awk -v b="BM_AutoAlign/$index" '$1 == b && $3 == "ms" {print $2}' "$work/ours.txt")
  command=$(awk -v b="BM_AutoAlignCommand/$index" '$1 == b && $3 == "ms" {print $2}' "$work/ours.txt")
  theirs=$(awk -v n="$name" '$1 == n {print $2}' "$work/theirs.txt")
  outcome=$(awk -v n="$name" '$1 == n {print $3}' "$work/theirs.txt")
  ratio=$(awk -v a="$theirs" -v b="$ours" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.1f", a / b; else print "-" }')
  echo "$name: align --auto ${ours} ms (${command} ms with its files), astroalign ${theirs} ms (${outcome}), ${ratio} times faster"
  [ "$outcome" = ok ] || continue
  awk -v r="$ratio" 'BEGIN { exit !(r != "-" && r + 0 >= 5) }' || status=1
done
exit $status
