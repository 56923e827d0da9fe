#!/usr/bin/env bash
# The desktop window front end under Xvfb: started in an empty folder with
# the sample pair, driven with real key presses (XTEST) after giving the
# window the focus. At the main screen with both images loaded and again
# with the Reference displayed, the window's pixels must be the screen the
# program shows: a screenshot of the window, sampled at the centre of each
# screen pixel inside its 4:3 area, equals the PNG snapshot that F12 writes
# (for the text screen the window's cells are 9 dots wide and the
# snapshot's 8, so the ninth column is left out), and the margins around
# the 4:3 area are black. The program is then left with Quit.
set -u
BUILD=$(cd "${1:-${KESTROVA_BIN:-.}}" && pwd)
BIN="$BUILD/kestrova-window"
SUPPORT="$(cd "$(dirname "$0")/support" && pwd)"
WAIT_SECONDS=${WAIT_SECONDS:-20}

if ! command -v Xvfb >/dev/null; then
  echo "window: skipped, Xvfb is not installed"
  exit 0
fi
for tool in xdotool import python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed" >&2; exit 1; }
done
[ -x "$BIN" ] || { echo "FAIL: no program at $BIN" >&2; exit 1; }

WORK=$(mktemp -d)
RUN="$WORK/run"
mkdir -p "$RUN"
XVFB_PID=""
PROGRAM_PID=""

cleanup() {
  [ -n "$PROGRAM_PID" ] && kill "$PROGRAM_PID" 2>/dev/null && wait "$PROGRAM_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 124' TERM INT

fail() {
  echo "FAIL: $*" >&2
  [ -s "$WORK/stderr" ] && { echo "--- program's standard error ---" >&2; tail -5 "$WORK/stderr" >&2; }
  exit 1
}

# Xvfb picks a free display itself and writes its number to descriptor 3.
start_xvfb() {
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$WORK/display" 2>"$WORK/xvfb.log" &
  XVFB_PID=$!
  local deadline=$((SECONDS + WAIT_SECONDS))
  until [ -s "$WORK/display" ]; do
    kill -0 "$XVFB_PID" 2>/dev/null || fail "Xvfb did not start: $(tail -1 "$WORK/xvfb.log")"
    [ $SECONDS -ge $deadline ] && fail "Xvfb gave no display"
    sleep 0.05
  done
  export DISPLAY=":$(head -1 "$WORK/display")"
}

snapshot_count() { ls "$RUN" | grep -c '^kestrova-[0-9]*\.png$'; }

# The newest snapshot once it is written whole; $1 is the count before it.
newest_snapshot() {
  local deadline=$((SECONDS + WAIT_SECONDS)) file
  until [ "$(snapshot_count)" -gt "$1" ]; do
    [ $SECONDS -ge $deadline ] && fail "no snapshot written"
    sleep 0.05
  done
  file=$(ls -t "$RUN"/kestrova-*.png | head -1)
  until tail -c 8 "$file" | grep -q IEND; do
    [ $SECONDS -ge $deadline ] && fail "snapshot $file not finished"
    sleep 0.05
  done
  echo "$file"
}

# A snapshot asked for with SIGUSR1.
signal_snapshot() {
  local before
  before=$(snapshot_count)
  kill -USR1 "$PROGRAM_PID" || fail "the program is gone"
  newest_snapshot "$before"
}

# Waits until the screen differs from snapshot $1 (none: any screen) and
# then stays the same for a moment; prints that snapshot.
wait_settled() {
  local previous=$1 deadline=$((SECONDS + WAIT_SECONDS)) first second
  while :; do
    [ $SECONDS -ge $deadline ] && fail "the screen did not change and settle"
    first=$(signal_snapshot)
    if [ -z "$previous" ] || ! cmp -s "$first" "$previous"; then
      sleep 0.3
      second=$(signal_snapshot)
      cmp -s "$first" "$second" && { echo "$second"; return; }
    fi
    sleep 0.1
  done
}

press() { xdotool key --delay 50 "$@"; }

# Screenshot of the window against an F12 snapshot; $1 names the screen.
compare_window() {
  local before snapshot
  sleep 0.2
  import -window "$WINDOW" "$WORK/shot.png" || fail "$1: no screenshot"
  before=$(snapshot_count)
  press F12
  snapshot=$(newest_snapshot "$before")
  python3 - "$WORK/shot.png" "$snapshot" "$1" <<'PYTHON' || fail "$1: the window does not show the screen"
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

export SUPPORT
start_xvfb
"$BUILD/kestrova-sample" "$RUN" >/dev/null || fail "kestrova-sample failed"
(cd "$RUN" && SDL_AUDIODRIVER=dummy exec "$BIN" >"$WORK/stdout" 2>"$WORK/stderr") &
PROGRAM_PID=$!
WINDOW=$(timeout "$WAIT_SECONDS" xdotool search --sync --name '^KESTROVA$' | head -1)
[ -n "$WINDOW" ] || fail "no window named KESTROVA"
xdotool windowfocus --sync "$WINDOW" || fail "the window takes no focus"

screen=$(wait_settled "")     # the alert about the missing configuration file
press space
screen=$(wait_settled "$screen")
press i
screen=$(wait_settled "$screen")
press l                       # Load Images...: the Reference's browser
screen=$(wait_settled "$screen")
press Return                  # the Source's browser
screen=$(wait_settled "$screen")
press Return
screen=$(wait_settled "$screen")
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
press q
deadline=$((SECONDS + WAIT_SECONDS))
while kill -0 "$PROGRAM_PID" 2>/dev/null; do
  [ $SECONDS -ge $deadline ] && fail "the program did not end after Quit"
  sleep 0.1
done
wait "$PROGRAM_PID"
status=$?
PROGRAM_PID=""
[ "$status" = 0 ] || fail "exit status $status"
grep -qx "Bye from KESTROVA.EXE" "$WORK/stdout" || fail "standard output: $(cat "$WORK/stdout")"
xdotool search --name '^KESTROVA$' >/dev/null 2>&1 && fail "the window is still open"
echo "window: ok"
