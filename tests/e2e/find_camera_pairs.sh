#!/usr/bin/env bash
# find on camera frames made from real pictures with a known truth
# (scripts/camera_pairs.py): the deep field and the M51 frame, turned by 3 to
# 150 degrees, the second night's seeing worse or better, each pair with
# cosmic rays, hot pixels, a brighter second sky, movers of 1 to 8 FWHM and
# of 6 to 40 px, stars brighter and fainter, a star gone, a supernova and a
# mover on a galaxy. The goal is every planted change listed with its kind
# but at most one in thirty, within 2 px, and at most one other row above
# snr 5 a pair on average (scripts/score_find.py); until find reaches it,
# each pair must keep what find reached (the floors below: changes found with
# their kind and place at least, other rows at most), and the score is
# printed beside the goal. Skipped when /usr/bin/python3 lacks numpy, scipy,
# astropy or skimage, or the M51 frame is missing.
source "$(dirname "$0")/support/tool_common.bash"
SRC_DIR=${KESTROVA_SRC:-$(dirname "$0")/../..}
skip_without_science_python /usr/lib/iraf/dev/pix.pix "iraf's M51 frame"

# name  picture  size  seed  angle  seeing of the Reference and the Source (FWHM px; "-": the generator's)
# least found  most other rows (of 15 planted)
pairs="deep_a deep 1600x1200 21 3 - 14 1
deep_b deep 1280x1024 22 97 6.0,4.2 14 2
m51_a m51 1400x1100 23 150 - 13 1
m51_b m51 1536x1024 24 41 12.0,9.5 13 1"

scored=()
while read -r name picture size seed angle seeing least_found most_other; do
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
  $PY "$SRC_DIR/scripts/score_find.py" --report "$out/found.tsv" "$out/truth.tsv" >"$out/score" ||
    fail "score_find.py on $name failed: $(cat "$out/score")"
  line=$(head -1 "$out/score")
  found=$(sed -n 's/.*, found \([0-9]*\),.*/\1/p' <<<"$line")
  other=$(sed -n 's/.*other rows above snr 5: \([0-9]*\).*/\1/p' <<<"$line")
  [ -n "$found" ] && [ -n "$other" ] || fail "no score for $name: $line"
  echo "$name: found $found of 15 (floor $least_found; goal: all but one in thirty), other rows $other (ceiling $most_other; goal: at most 1 a pair on average)"
  [ "$found" -ge "$least_found" ] || fail "$name: found $found, fewer than $least_found: $(cat "$out/score")"
  [ "$other" -le "$most_other" ] || fail "$name: $other other rows, more than $most_other: $(cat "$out/score")"
done <<<"$pairs"

$PY "$SRC_DIR/scripts/score_find.py" --report "${scored[@]}" >"$WORK/score"
tail -1 "$WORK/score"
echo "find_camera_pairs: ok"
