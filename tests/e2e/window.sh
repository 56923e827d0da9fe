#!/usr/bin/env bash
# The desktop window front end under Xvfb. At the main screen with both
# samples loaded and again with the Reference displayed, the window's
# pixels must be the screen the program shows: a screenshot of the window,
# sampled at the centre of each screen pixel inside its 4:3 area, equals
# the PNG snapshot that F12 writes (for the text screen the window's cells
# are 9 dots wide and the snapshot's 8, so the ninth column is left out),
# and the margins around the 4:3 area are black. While blinking, the
# window's title names the image on show, "KESTROVA - Reference" and
# "KESTROVA - Source" in turn, the window shows two different pictures
# (REFFIELD and SRCFIELD), and "KESTROVA" again once blinking ends.
# Quit then closes the window and prints the goodbye line on standard
# output.
source "$(dirname "$0")/support/window_common.bash"

start_window
screen=$(load_samples)
compare_window "main screen"

press d
screen=$(wait_settled "$screen")
press Return                  # the Reference on the graphics screen
screen=$(wait_settled "$screen")
read -r width height < <(python3 "$SUPPORT/png_probe.py" size "$screen")
[ "$width x $height" = "640 x 350" ] || fail "the display is $width x $height, not the 640 x 350 VGA screen"
compare_window "Reference displayed"

xdotool windowmove --sync "$WINDOW" 0 0 && xdotool windowsize --sync "$WINDOW" 1000 600 ||
  fail "the window cannot be moved and resized"
sleep 0.3
compare_window "Reference in a wide window"

press Escape
screen=$(wait_settled "$screen")

# Titles seen over $1 seconds, one of each kind, sorted.
titles_seen() {
  local deadline=$((SECONDS + $1))
  while [ $SECONDS -lt $deadline ]; do
    xdotool getwindowname "$WINDOW"
    sleep 0.1
  done | sort -u
}
press d
screen=$(wait_settled "$screen")
press b
sleep 0.2
press Return                  # blinking at 9 ticks, about half a second
titles=$(titles_seen 3)
[ "$titles" = $'KESTROVA - Reference\nKESTROVA - Source' ] || fail "titles while blinking: $titles"
pictures=$(for _ in $(seq 15); do md5sum <"$(signal_snapshot)"; sleep 0.2; done | sort -u | wc -l)
[ "$pictures" -ge 2 ] || fail "one picture only while blinking, not the two images"
press Escape
screen=$(wait_settled "$screen")
[ "$(xdotool getwindowname "$WINDOW")" = KESTROVA ] || fail "title after blinking: $(xdotool getwindowname "$WINDOW")"
quit_program
grep -qx "Bye from KESTROVA.EXE" "$WORK/stdout" || fail "standard output: $(cat "$WORK/stdout")"
echo "window: ok"
