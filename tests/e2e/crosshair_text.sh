#!/usr/bin/env bash
# In tmux the graphics screen is drawn in character blocks; the texts on it
# must still read as text. Displays the sample Reference: the note, the
# status texts and the prompt line; X: the cross-hair readouts, which follow
# the cursor as it moves, and the cross-hair's mark. Then the same at
# 240 x 74 cells, where one glyph spans several cells.
source "$(dirname "$0")/support/e2e_common.bash"

expect_shown() { screen | grep -qF -- "$1" || fail "\"$1\" is not shown"; }

open_display_form
keys Enter
wait_for "Display: X-Hairs, Markers, Esc"
for text in "M 67 field, 1993-03-07 02:41 UT, first frame" "Contrast-Auto" "Background:" "Range     :" "Smoothed"; do
  expect_shown "$text"
done

keys x
wait_for "X-Hair: Backgnd, Star, Toggle size, Esc"
wait_for "Pixel: 96,  83"
for label in "Value   :" "Sm-Value:" "Mag.  :" "DifMag:" "Sep. :    0.00" "Angle:    0.00" "Boxsize:  5x 5"; do
  expect_shown "$label"
done
wait_gone "Contrast-Auto"
screen | grep -qF "┼" || fail "no cross-hair mark"

keys Right
wait_for "Pixel: 97,  83"
keys Down
wait_for "Pixel: 97,  84"
wait_gone "Sep. :    0.00"
keys k
wait_for "Pixel:102,  84"
value=$(screen | grep -o "Value   : *[0-9]*")
[ -n "$value" ] || fail "no value readout"

tmx resize-window -t k -x 240 -y 74
wait_for "Pixel:102,  84"
keys Left
wait_for "Pixel:101,  84"
expect_shown "X-Hair: Backgnd, Star, Toggle size, Esc"
expect_shown "M 67 field, 1993-03-07 02:41 UT, first frame"
screen | grep -qF "┼" || fail "no cross-hair mark at 240 x 74"

keys Escape
wait_for "Display: X-Hairs, Markers, Esc"
keys Escape
wait_for "Image I/O"
keys q
status=$(wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
echo "crosshair_text: ok"
