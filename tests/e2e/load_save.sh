#!/usr/bin/env bash
# Loads the sample pair through Image I/O (the Reference and the Source
# from the file browser) and saves the Source under a new name: the new
# file has the image file's 31872 bytes and the Source's pixels.
source "$(dirname "$0")/support/e2e_common.bash"

make_samples
start_program
dismiss_start_alert
load_samples
wait_for "Reference Image:REFFIELD"
wait_for "Source Image:SRCFIELD"
wait_for "Saved:Yes"

keys i
wait_for "Save Aligned Image..."
keys s
wait_for "Save Image"
wait_for "File name: SRCFIELD"
type_text "aligned1"
wait_for "File name: aligned1"
keys Enter
wait_for "Image Save completed OK."
wait_for "Source Image:aligned1"
keys q
status=$(wait_exit)
[ "$status" = 0 ] || fail "exit status $status"

saved=$(find "$RUN" -maxdepth 1 -iname aligned1)
[ -n "$saved" ] || fail "no saved file in $(ls "$RUN")"
size=$(stat -c %s "$saved")
[ "$size" = 31872 ] || fail "saved file has $size bytes"
cmp -s -n 31680 "$saved" "$RUN/SRCFIELD" || fail "saved pixels differ from the Source"
echo "load_save: ok"
