#!/usr/bin/env bash
# Displays the sample Reference (D, Enter): a picture in the terminal, and a
# PNG snapshot on SIGUSR1 of the 640 x 350 VGA screen whose image area
# (x 250 ... 633, y 8 ... 337) holds several dithered grey levels.
source "$(dirname "$0")/support/e2e_common.bash"

open_display_form
keys Enter
wait_for_picture
png=$(snapshot)
read -r width height < <(probe size "$png")
[ "$width x $height" = "640 x 350" ] || fail "snapshot is $width x $height"
read -r colours kind < <(probe area "$png" 250 8 384 330)
[ "$kind" = grey ] || fail "image area is not grey"
[ "$colours" -ge 4 ] || fail "image area has only $colours levels"

keys Escape
wait_for "Image I/O"
wait_for "Status"
keys q
status=$(wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
echo "display: ok"
