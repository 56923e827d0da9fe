#!/usr/bin/env bash
# The cross-hair readouts read as text in tmux on every graphics card the
# PC Setup form offers, at 80 x 25 cells: VGA, EGA, CGA, Hercules and MCGA each
# display the sample Reference with its note and prompt line, X shows the
# readouts and the cross-hair's mark, and the readouts follow the cursor
# (which keeps its place from one card to the next).
source "$(dirname "$0")/support/e2e_common.bash"

expect_shown() { screen | grep -qF -- "$1" || fail "\"$1\" is not shown ($card)"; }

make_samples
start_program
tmx resize-window -t k -x 80 -y 25
dismiss_start_alert
load_samples
for card in v e c h m; do
  keys p
  wait_for "Graphics card:"
  keys "$card"
  sleep 0.2
  keys Enter
  wait_gone "PC Setup"
  keys d
  wait_for "Image: "
  keys Enter
  wait_for "Display: X-Hairs, Markers, Esc"
  expect_shown "M 67 field, 1993-03-07 02:41 UT"  # CGA's 320 pixels end it at "first f"
  keys x
  wait_for "X-Hair: Backgnd, Star, Toggle size, Esc"
  wait_for "Pixel:"
  before=$(screen | grep -o "Pixel:[ 0-9]*, *[0-9]*")
  for label in "Value   :" "Mag.  :" "DifMag:" "Sep. :    0.00" "Boxsize:  5x 5"; do
    expect_shown "$label"
  done
  screen | grep -qF "┼" || fail "no cross-hair mark ($card)"
  keys Right
  wait_gone "$before"
  wait_gone "Sep. :    0.00"
  [ -n "$(screen | grep -o "Pixel:[ 0-9]*, *[0-9]*")" ] || fail "no pixel readout after the move ($card)"
  keys Escape
  wait_for "Display: X-Hairs, Markers, Esc"
  keys Escape
  wait_for "Image I/O"
done
keys q
status=$(wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
echo "adapter_readouts: ok"
