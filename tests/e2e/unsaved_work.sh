#!/usr/bin/env bash
# Unsaved work is asked about: once the aligned Source shows "Saved:No",
# Load Images... and Quit first show the Warning form with "No" first; No
# and Esc change nothing, Yes goes on; Ctrl-C in the warning still ends at
# once without writing the settings.
source "$(dirname "$0")/support/e2e_common.bash"

# A first start with the sample pair loaded and the Source aligned.
start_with_aligned_source() {
  tmx kill-server 2>/dev/null
  rm -f "$RUN/kestrova.cfg"
  start_program
  dismiss_start_alert
  load_samples
  keys a
  wait_for "Image Align"
  keys Enter
  wait_for "Saved:No"
}
expect_warning() {
  wait_for " Warning "
  wait_for "The aligned Source Image has not been saved."
  wait_for "$1: Yes   No"
}

make_samples
start_with_aligned_source
for answer in Enter Escape; do
  keys i
  wait_for "Load Images..."
  keys l
  expect_warning "Load Anyway"
  keys "$answer"
  wait_gone " Warning "
  screen | grep -q "Select Reference Image" && fail "$answer in the Load warning went on to load"
  wait_for "Saved:No"
done
keys i
wait_for "Load Images..."
keys l
expect_warning "Load Anyway"
keys Left Enter
wait_for "Select Reference Image"
keys Escape
wait_gone "Select Reference Image"
wait_for "Saved:No"

for answer in Enter Escape; do
  keys q
  expect_warning "Quit Anyway"
  keys "$answer"
  wait_gone " Warning "
  [ -s "$WORK/status" ] && fail "$answer in the Quit warning ended the program"
done
[ -e "$RUN/kestrova.cfg" ] && fail "settings written before Quit"
keys q
expect_warning "Quit Anyway"
keys Left Enter
[ "$(wait_exit)" = 0 ] || fail "exit status $(cat "$WORK/status")"
[ -f "$RUN/kestrova.cfg" ] || fail "Quit Anyway did not write the settings"

start_with_aligned_source
keys q
expect_warning "Quit Anyway"
keys C-c
[ "$(wait_exit)" = 0 ] || fail "exit status $(cat "$WORK/status") after Ctrl-C"
[ -e "$RUN/kestrova.cfg" ] && fail "Ctrl-C wrote the settings"
echo "unsaved_work: ok"
