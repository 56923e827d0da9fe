#!/usr/bin/env bash
# find on camera frames made from real pictures with a known truth
# (scripts/camera_pairs.py): the deep field and the M51 frame, turned by 3 to
# 150 degrees, the second night's seeing worse or better, each pair with
# cosmic rays, hot pixels, a brighter second sky, movers of 1 to 8 FWHM and
# of 6 to 40 px, stars brighter and fainter, a star gone, a supernova and a
# mover on a galaxy. find must list every planted change with its kind but
# at most one in thirty, within 2 px, and at most one other row above snr 5
# a pair on average (scripts/score_find.py). Skipped when /usr/bin/python3
# lacks numpy, scipy, astropy or skimage, or the M51 frame is missing.
source "$(dirname "$0")/support/e2e_common.bash"
SRC_DIR=${KESTROVA_SRC:-$(dirname "$0")/../..}
TOOL="$BUILD/kestrova-tool"
PY=/usr/bin/python3
# No program runs here: a failure says what, without a screen.
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ -x "$TOOL" ] || fail "no tool at $TOOL"
if ! $PY -c 'import numpy, scipy, astropy, skimage' 2>/dev/null || [ ! -r /usr/lib/iraf/dev/pix.pix ]; then
  echo "SKIP: $PY lacks numpy, scipy, astropy or skimage, or iraf's M51 frame is missing (make setup-test)"
  exit $SKIP_STATUS
fi

# name  picture  size  seed  angle  seeing of the Reference and the Source (FWHM px; "-": the generator's)
pairs="deep_a deep 1600x1200 21 3 -
deep_b deep 1280x1024 22 97 6.0,4.2
m51_a m51 1400x1100 23 150 -
m51_b m51 1536x1024 24 41 12.0,9.5"

scored=()
while read -r name picture size seed angle seeing; do
  out="$WORK/$name"
  fwhm=()
  [ "$seeing" = - ] || fwhm=(--fwhm "${seeing%,*}" "${seeing#*,}")
  $PY "$SRC_DIR/scripts/camera_pairs.py" "$out" --picture "$picture" --size "$size" --seed "$seed" \
    --angle "$angle" "${fwhm[@]}" 2>"$WORK/$name.gen" || fail "camera_pairs.py $name failed: $(cat "$WORK/$name.gen")"
  "$TOOL" find "$out/REF.fits" "$out/SRC.fits" >"$out/found.tsv" 2>"$out/find.err" ||
    fail "find on $name failed: $(cat "$out/find.err")"
  head -1 "$out/found.tsv" | grep -qx "$(printf 'kind\tx\ty\tx2\ty2\tdmag\tsnr')" ||
    fail "find on $name printed no table: $(head -3 "$out/found.tsv")"
  scored+=("$out/found.tsv" "$out/truth.tsv")
done <<<"$pairs"

$PY "$SRC_DIR/scripts/score_find.py" "${scored[@]}" >"$WORK/score" || fail "$(cat "$WORK/score")"
tail -1 "$WORK/score"
echo "find_camera_pairs: ok"
