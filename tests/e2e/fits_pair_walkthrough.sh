#!/usr/bin/env bash
# The README's way from a FITS pair to a found object, run as written: the
# commands of its block (import-pair, align --auto, find, the program) on
# the two 16-bit FITS pictures of a square-pixel camera that
# kestrova-sample --camera makes (turned by three degrees and shifted, a
# galaxy, one bright object that moved). find must list the object that
# moved, where it was and where it went; the program then loads the
# Reference and the aligned Source and blinks them.
source "$(dirname "$0")/support/e2e_common.bash"
SRC_DIR=${KESTROVA_SRC:-$(dirname "$0")/../..}
TOOL="$BUILD/kestrova-tool"
[ -x "$TOOL" ] || fail "no tool at $TOOL"

"$BUILD/kestrova-sample" --camera "$RUN" >/dev/null || fail "kestrova-sample --camera failed"
[ -s "$RUN/night1.fits" ] && [ -s "$RUN/night2.fits" ] || fail "kestrova-sample wrote no FITS pair"

block=$(awk '/^## From a FITS pair to a found object/ { section = 1; next }
             section && /^## / { exit }
             section && /^```sh/ { inside = 1; next }
             inside && /^```/ { exit }
             inside { print }' "$SRC_DIR/README.md")
[ -n "$block" ] || fail "no command block in the README section"

ran=0
while IFS= read -r line; do
  case "$line" in
    "kestrova-tool "*)
      (cd "$RUN" && PATH="$BUILD:$PATH" bash -e -c "$line") >"$WORK/out.$ran" 2>"$WORK/err.$ran" ||
        fail "\"$line\" failed: $(cat "$WORK/err.$ran")"
      ran=$((ran + 1))
      ;;
    kestrova) program=yes ;;
    *) fail "the README block has a line the test does not know: $line" ;;
  esac
done <<<"$block"
[ "$ran" = 3 ] && [ "${program:-}" = yes ] || fail "the block has $ran tool commands and program=${program:-no}"

found="$WORK/out.2"
head -1 "$found" | grep -qx "$(printf 'kind\tx\ty\tx2\ty2\tdmag\tsnr')" || fail "find printed $(cat "$found")"
# The object went from (46.6, 48.7) to (52.6, 52.2) in the frames, counted from 1.
awk -F'\t' '$1 == "moving" && ($2 - 46.6)^2 + ($3 - 48.7)^2 < 1 && ($4 - 52.6)^2 + ($5 - 52.2)^2 < 1 { ok = 1 }
             END { exit !ok }' "$found" || fail "find lists not the object that moved: $(cat "$found")"
[ -s "$RUN/found.png" ] || fail "no found.png"
grep -q "^--points " "$WORK/out.1" || fail "align --auto printed no points: $(cat "$WORK/out.1")"

start_program
dismiss_start_alert
keys i
wait_for "Load Images..."
keys l
wait_for "Select Reference Image"
keys r
sleep 0.2
keys Enter
wait_for "Select Source Image"
keys a
sleep 0.2
keys Enter
wait_for "Image loaded ok."
wait_for "Reference Image:REF"
wait_for "Source Image:ALIGNED"
blink_and_quit
echo "fits_pair_walkthrough: ok"
