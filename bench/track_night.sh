#!/usr/bin/env bash
# track on a night of eight 1600 x 1200 frames (scripts/camera_sequence.py,
# the deep field, a fixed seed) held to two cores (taskset): the wall time
# and the peak memory of the whole command, files read and table written,
# against the goal of 2 s; the memory is shown beside the size of one frame
# as reals (7.7 MB). Fails when the goal is missed. Skipped (status 0) when
# /usr/bin/python3 lacks the packages the frames are made with.
# Usage: bench/track_night.sh BUILD_DIR
set -eu
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! /usr/bin/python3 -c 'import numpy, scipy, astropy, skimage' 2>/dev/null; then
  echo "track_night: skipped, /usr/bin/python3 lacks numpy, scipy, astropy or skimage (make setup-bench)"
  exit 0
fi
/usr/bin/python3 "$here/../scripts/camera_sequence.py" "$work/night" --frames 8 --seed 101 2>/dev/null
best=
for run in 1 2 3; do
  /usr/bin/time -f "%e %M" -o "$work/time" taskset -c 0,1 "$build/kestrova-tool" track "$work"/night/F0*.fits \
    >"$work/tracks.tsv" 2>"$work/track.err"
  read -r seconds kilobytes <"$work/time"
  if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then
    best=$seconds
    memory=$kilobytes
  fi
done
tracks=$(($(wc -l <"$work/tracks.tsv") - 1))
score=$(/usr/bin/python3 "$here/../scripts/score_track.py" "$work/night/truth.tsv" "$work/tracks.tsv")
echo "track_night: 8 frames of 1600 x 1200 on 2 cores in $best s (best of 3), peak memory $((memory / 1024)) MB" \
  "($(awk -v m="$memory" 'BEGIN { printf "%.0f", m / 1024 / 7.68 }') frames of reals); $tracks rows; $score"
awk -v t="$best" 'BEGIN { exit !(t <= 2.0) }' || {
  echo "track_night: slower than the goal of 2 s" >&2
  exit 1
}
