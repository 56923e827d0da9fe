#!/usr/bin/env bash
# The README's way from a FITS pair to a found object, run as written: the
# commands of its block (find with --cutouts, then the program) on the two
# 16-bit FITS pictures that kestrova-sample --camera makes (1600 x 1200, the
# second night turned by three degrees and shifted, with a brighter sky and
# worse seeing, cosmic-ray hits and hot pixels, one bright object that
# moved). find must list the object that moved as its first row, where it
# was and where it went in the first file's FITS pixels, and write the first
# pair of cut-outs; the program then lists the cut-out folder (Path/Filter),
# loads C001R.IMG and C001S.IMG, shows the note naming the row, and blinks
# the pair.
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
[ "$ran" = 1 ] && [ "${program:-}" = yes ] || fail "the block has $ran tool commands and program=${program:-no}"

found="$WORK/out.0"
head -1 "$found" | grep -qx "$(printf 'kind\tx\ty\tx2\ty2\tdmag\tsnr')" || fail "find printed $(cat "$found")"
# The object went from (481, 840) to (505, 824) in the first file's FITS pixels.
awk -F'\t' 'NR == 2 && $1 == "moving" && ($2 - 481)^2 + ($3 - 840)^2 < 1 && ($4 - 505)^2 + ($5 - 824)^2 < 1 { ok = 1 }
             END { exit !ok }' "$found" || fail "find's first row is not the object that moved: $(cat "$found")"
for name in C001R.IMG C001S.IMG; do
  [ "$(stat -c %s "$RUN/found/$name" 2>/dev/null)" = 31872 ] || fail "found/$name is no image file"
done
grep -q "^1	moving	" "$RUN/found/index.tsv" || fail "found/index.tsv: $(cat "$RUN/found/index.tsv")"

start_program
dismiss_start_alert
keys i
wait_for "Path/Filter..."
keys p
wait_for "Filter:"
keys Delete
type_text '.\found\'
wait_for 'Path: .\found\'
keys Tab
sleep 0.2
keys Delete
type_text '*.IMG'
wait_for "Filter: *.IMG"
keys Enter
wait_gone "Filter:"
keys i
wait_for "Load Images..."
keys l
wait_for "Select Reference Image"
wait_for "C001S.IMG"
keys Enter
wait_for "Select Source Image"
keys Right
sleep 0.2
keys Enter
wait_for "Image loaded ok."
wait_for "Reference Image:C001R.IMG"
wait_for "Source Image:C001S.IMG"
keys d
wait_for "Image: "
keys r
sleep 0.2
keys Enter
wait_for "C001 moving"
keys Escape
wait_for "Status"
blink_and_quit
echo "fits_pair_walkthrough: ok"
