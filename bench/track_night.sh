#!/usr/bin/env bash
# track on nights of 1600 x 1200 frames (scripts/camera_sequence.py, the
# deep field, a fixed seed) held to two cores (taskset): the wall time and
# the peak memory of the whole command, files read and table written, for 8
# frames (best of 3) against the goal of 2 s, and the peak memory for 16
# frames beside it. What each frame beyond the eighth adds to the peak is
# shown in frames of reals (1600 x 1200 x 4 bytes): what the run holds must
# grow by little more than one frame a frame, not by the whole sequence held
# again. Fails when the 8 frames take more than 2 s, or when a frame adds
# more than 1.6 frames of reals. Skipped (status 0) when /usr/bin/python3
# lacks the packages the frames are made with.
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
frame_bytes=$((1600 * 1200 * 4))
most_frames_per_frame=1.6
/usr/bin/python3 "$here/../scripts/camera_sequence.py" "$work/night" --frames 8 --seed 101 2>/dev/null
/usr/bin/python3 "$here/../scripts/camera_sequence.py" "$work/long" --frames 16 --seed 101 2>/dev/null

# run NIGHT_DIR RUNS: the best wall time of RUNS runs into $best, the peak memory (KB) of that run into
# $memory, the table into NIGHT_DIR/tracks.tsv.
run() {
  best=
  for _ in $(seq "$2"); do
    /usr/bin/time -f "%e %M" -o "$work/time" taskset -c 0,1 "$build/kestrova-tool" track "$1"/F*.fits \
      >"$1/tracks.tsv" 2>"$1/track.err"
    read -r seconds kilobytes <"$work/time"
    if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$seconds
      memory=$kilobytes
    fi
  done
}
run "$work/long" 1
long_seconds=$best
long_memory=$memory
run "$work/night" 3
tracks=$(($(wc -l <"$work/night/tracks.tsv") - 1))
score=$(/usr/bin/python3 "$here/../scripts/score_track.py" "$work/night/truth.tsv" "$work/night/tracks.tsv")
per_frame=$(awk -v a="$memory" -v b="$long_memory" -v f="$frame_bytes" 'BEGIN { printf "%.2f", (b - a) * 1024 / 8 / f }')
echo "track_night: 8 frames of 1600 x 1200 on 2 cores in $best s (best of 3), peak memory $((memory / 1024)) MB" \
  "($(awk -v m="$memory" -v f="$frame_bytes" 'BEGIN { printf "%.1f", m * 1024 / f }') frames of reals); $tracks rows; $score"
echo "track_night: 16 frames in $long_seconds s, peak memory $((long_memory / 1024)) MB; each frame beyond 8 adds" \
  "$(((long_memory - memory) / 8)) KB, $per_frame frames of reals"
status=0
awk -v t="$best" 'BEGIN { exit !(t <= 2.0) }' || {
  echo "track_night: slower than the goal of 2 s" >&2
  status=1
}
awk -v p="$per_frame" -v most="$most_frames_per_frame" 'BEGIN { exit !(p <= most) }' || {
  echo "track_night: each frame adds more than $most_frames_per_frame frames of reals to the peak memory" >&2
  status=1
}
exit $status
