#!/usr/bin/env bash
# README's "A night of frames", run as written, then harder: a generated night of eight
# 1600 x 1200 frames (scripts/camera_sequence.py: movers from one FWHM over
# the night to 30 px a frame, one passing a bright star, one lost in a frame,
# a variable star, cosmic rays in every frame, hot pixels drifting with the
# pointing, and one frame of another field) given to track out of order,
# with cut-outs and a GIF. The other field must be named and left out, the
# movers found (scripts/score_track.py) with no false tracklet, and the
# cut-outs of the first tracklet must be image files the program loads.
# Skipped when /usr/bin/python3 lacks numpy, scipy, astropy or skimage.
source "$(dirname "$0")/support/tool_common.bash"
SRC_DIR=$(cd "${KESTROVA_SRC:-$(dirname "$0")/../..}" && pwd)
skip_without_science_python
cd "$WORK"
# The README's commands as written.
$PY "$SRC_DIR/scripts/camera_sequence.py" night --frames 8 --seed 101 2>gen.err || fail "camera_sequence.py failed: $(cat gen.err)"
"$TOOL" track night/F*.fits --cutouts tracks --gif night.gif >tracks.tsv 2>track.err || fail "track failed: $(cat track.err)"
$PY "$SRC_DIR/scripts/score_track.py" night/truth.tsv tracks.tsv --json >score.json || fail "scorer failed"
$PY - score.json <<'PY' || fail "score: $(cat score.json)"
import json, sys
s = json.load(open(sys.argv[1]))
assert s["false"] == 0 and s["found"] >= s["movers"] - 1, s
PY
[ -s tracks/index.tsv ] && [ "$(stat -c %s tracks/C001R.IMG)" = 31872 ] || fail "no cut-outs in tracks/"
cat score.json
rm -rf night tracks
$PY "$SRC_DIR/scripts/camera_sequence.py" night --frames 8 --seed 101 --other-field 5 2>gen.err ||
  fail "camera_sequence.py failed: $(cat gen.err)"
# The README's command, the frames given newest first.
"$TOOL" track night/F08.fits night/F07.fits night/F06.fits night/F05.fits night/F04.fits night/F03.fits \
  night/F02.fits night/F01.fits --cutouts cuts --gif night.gif >tracks.tsv 2>track.err ||
  fail "track failed: $(cat track.err)"
head -1 tracks.tsv | grep -qx "$(printf 'track\tframe\ttime\tx\ty\tmag\tsnr')" || fail "no table: $(head -3 tracks.tsv)"
grep -q "night/F05.fits: skipped: another field" track.err || fail "the other field was not named: $(cat track.err)"
# Frame 1 on the command line is F08: the table names files by their place there.
awk -F'\t' 'NR > 1 && $2 == 4 { exit 1 }' tracks.tsv || fail "a row of the left-out frame: $(cat tracks.tsv)"
# The truth counts frames by file number, the table by place on the command line (9 - file).
awk -F'\t' -v OFS='\t' 'NR == 1 { print; next } { $2 = 9 - $2; print }' tracks.tsv >by_file.tsv
$PY "$SRC_DIR/scripts/score_track.py" night/truth.tsv by_file.tsv --json >score.json || fail "scorer failed"
$PY - score.json <<'PY' || fail "score: $(cat score.json)"
import json, sys
s = json.load(open(sys.argv[1]))
assert s["false"] == 0, s
assert s["found"] >= s["movers"] - 1, s
PY
[ "$(stat -c %s cuts/C001R.IMG)" = 31872 ] && [ "$(stat -c %s cuts/C001S.IMG)" = 31872 ] || fail "no cut-outs"
head -c 6 night.gif | grep -q GIF89a || fail "no GIF"
cat score.json
echo "track_night: ok"
