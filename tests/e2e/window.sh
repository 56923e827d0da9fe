#!/usr/bin/env bash
# The desktop window front end under Xvfb. At the main screen with both
# samples loaded and again with the Reference displayed, the window's
# pixels must be the screen the program shows: a screenshot of the window,
# sampled at the centre of each screen pixel inside its 4:3 area, equals
# the PNG snapshot that F12 writes (for the text screen the window's cells
# are 9 dots wide and the snapshot's 8, so the ninth column is left out),
# and the margins around the 4:3 area are black. Quit then closes the
# window and prints the goodbye line on standard output.
source "$(dirname "$0")/support/window_common.bash"

# Screenshot of the window against an F12 snapshot; $1 names the screen.
compare_window() {
  local before snapshot
  sleep 0.2
  import -window "$WINDOW" "$WORK/shot.png" || fail "$1: no screenshot"
  before=$(snapshot_count)
  press F12
  snapshot=$(newest_snapshot "$before")
  SUPPORT="$SUPPORT" python3 - "$WORK/shot.png" "$snapshot" "$1" <<'PYTHON' || fail "$1: the window does not show the screen"
import os
import sys
sys.path.insert(0, os.environ["SUPPORT"])
from png_probe import read_png

shot_width, shot_height, shot = read_png(sys.argv[1])
width, height, screen = read_png(sys.argv[2])
name = sys.argv[3]
# The text screen is 720 dots wide in the window, 640 in the snapshot.
text = (width, height) == (640, 400)
shown_width = 720 if text else width
if shot_width * 3 > shot_height * 4:
    area_width, area_height = shot_height * 4 // 3, shot_height
else:
    area_width, area_height = shot_width, shot_width * 3 // 4
left, top = (shot_width - area_width) // 2, (shot_height - area_height) // 2
wrong = []
for y in range(height):
    sy = top + (2 * y + 1) * area_height // (2 * height)
    for x in range(width):
        shown_x = x // 8 * 9 + x % 8 if text else x
        sx = left + (2 * shown_x + 1) * area_width // (2 * shown_width)
        if tuple(shot[sy][sx][:3]) != tuple(screen[y][x]):
            wrong.append((x, y))
margins = [(x, y) for y in range(shot_height) for x in range(shot_width)
           if not (left <= x < left + area_width and top <= y < top + area_height) and shot[y][x][:3] != (0, 0, 0)]
print(f"{name}: window {shot_width} x {shot_height}, screen {width} x {height} in {area_width} x {area_height}"
      f" at {left},{top}: {len(wrong)} pixels differ, {len(margins)} margin pixels not black")
if wrong:
    print("first differing pixels:", wrong[:5])
sys.exit(1 if wrong or margins else 0)
PYTHON
}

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
quit_program
grep -qx "Bye from KESTROVA.EXE" "$WORK/stdout" || fail "standard output: $(cat "$WORK/stdout")"
echo "window: ok"
