#!/usr/bin/env bash
# A pair of cut-outs loads and blinks as any other pair: cutout_pair writes
# the cut-outs of an object that moved into a folder it makes, the program
# lists that folder's image files (Path .\cuts\, filter *.IMG), loads C001R.IMG
# and C001S.IMG, shows the Reference with the note naming the row and its
# kind, and blinks the pair.
source "$(dirname "$0")/support/e2e_common.bash"
[ -x "$BUILD/cutout_pair" ] || fail "no cut-out writer at $BUILD/cutout_pair"
"$BUILD/cutout_pair" "$RUN/cuts" || fail "cutout_pair failed"
for name in C001R.IMG C001S.IMG C002R.IMG C002S.IMG; do
  [ "$(stat -c %s "$RUN/cuts/$name")" = 31872 ] || fail "$name is not an image file"
done
grep -q "^1	moving	" "$RUN/cuts/index.tsv" || fail "index.tsv: $(cat "$RUN/cuts/index.tsv")"

load_and_blink_cutouts '.\cuts\' "C001 moving 381.0 310.0 to 393.0 303.0"
echo "cutouts_blink: ok"
