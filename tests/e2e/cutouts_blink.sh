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

start_program
dismiss_start_alert
keys i
wait_for "Path/Filter..."
keys p
wait_for "Filter:"
keys Delete
type_text '.\cuts\'
wait_for 'Path: .\cuts\'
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
wait_for "C001 moving 381.0 310.0 to 393.0 303.0"
keys Escape
wait_for "Status"
blink_and_quit
echo "cutouts_blink: ok"
