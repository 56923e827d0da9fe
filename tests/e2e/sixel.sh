#!/usr/bin/env bash
# A terminal that shows sixels (xterm as a VT340 under Xvfb, driven with
# real key presses): the primary device attributes answer makes the front
# end send the displayed image as a sixel picture, many grey levels on the
# window; after cross-hair moves, sent as the changed cells only, the
# window shows exactly what a whole new picture shows; Esc removes it and
# the text screen comes back whole (a handful of colours, the blue of the
# main screen among them); a blink switch by hand, sent as the pixels that
# changed, shows what a whole picture of that page shows. Skipped where
# xterm or Xvfb is not installed.
set -u
BUILD=$(cd "${1:-${KESTROVA_BIN:-.}}" && pwd)
PROBE="$(cd "$(dirname "$0")/support" && pwd)/png_probe.py"
for tool in xterm Xvfb xdotool xdpyinfo import; do
  command -v "$tool" >/dev/null || { echo "sixel: skipped, $tool is not installed"; exit 77; }
done
WORK=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 124' TERM INT
fail() { echo "FAIL: $*" >&2; exit 1; }

WAIT_SECONDS=${WAIT_SECONDS:-60}
source "$(dirname "$0")/support/xvfb.bash"
start_xvfb_server 1280x800x24
pids+=("$XVFB_PID")
mkdir "$WORK/run"
"$BUILD/kestrova-sample" "$WORK/run" >/dev/null || fail "kestrova-sample failed"
xterm -ti vt340 -geometry 100x32 -e sh -c "cd '$WORK/run' && exec '$BUILD/kestrova'" &
pids+=($!)
window=""
deadline=$((SECONDS + WAIT_SECONDS))
until window=$(xdotool search --onlyvisible --pid "${pids[1]}" 2>/dev/null | head -1) && [ -n "$window" ]; do
  [ $SECONDS -ge $deadline ] && fail "no xterm window"
  sleep 0.2
done
# Waits $1 seconds, and then on until the window's pixels stay the same
# for a moment (a loaded machine draws late).
settle() {
  local deadline=$((SECONDS + WAIT_SECONDS))
  sleep "$1"
  timeout 10 import -window "$window" "rgb:$WORK/before.rgb" 2>/dev/null
  while :; do
    sleep 0.3
    timeout 10 import -window "$window" "rgb:$WORK/after.rgb" 2>/dev/null &&
      cmp -s "$WORK/before.rgb" "$WORK/after.rgb" && return 0
    [ $SECONDS -ge $deadline ] && fail "the xterm window does not settle"
    mv "$WORK/after.rgb" "$WORK/before.rgb"
  done
}
settle 1.5
xdotool windowfocus --sync "$window"
press() { xdotool key "$1"; settle "${2:-0.6}"; }
shot() { import -window "$window" "$WORK/$1.png"; }
# Past the start alert, both images loaded, the Reference displayed.
for key in space i l Return s Return d; do press "$key"; done
press Return 2.5
shot picture
read -r levels kind < <(python3 "$PROBE" area "$WORK/picture.png" 100 40 400 300)
[ "$kind" = grey ] && [ "$levels" -ge 8 ] || fail "no sixel picture: $levels colours, $kind"
# Cross-hair moves send only the cells that changed; the terminal must then
# show what a whole new picture of the same screen shows (SIGWINCH makes
# the front end send one).
press x 1
for key in Right Right Down 6 2 Left; do press "$key" 0.4; done
settle 0.5
shot moved
kill -WINCH "$(pgrep -P "${pids[1]}" | head -1)"
settle 1.5
shot whole
read -r differing rest < <(python3 "$PROBE" differ "$WORK/moved.png" "$WORK/whole.png")
[ "$differing" = 0 ] || fail "$differing pixels differ between the updated and the whole picture: $rest"
read -r levels kind < <(python3 "$PROBE" area "$WORK/moved.png" 100 40 400 300)
[ "$levels" -ge 8 ] || fail "no picture after the cross-hair moves: $levels colours"
press Escape 1
press Escape 1.5
shot text
read -r colours kind < <(python3 "$PROBE" area "$WORK/text.png" 100 40 400 300)
[ "$colours" -lt 8 ] && [ "$kind" = colour ] || fail "picture left on the text screen: $colours colours, $kind"
# Blinking by hand: each switch paints only the pixels that changed, and
# the terminal then shows what a whole new picture of the same page shows.
press d
press b
for i in 1 2 3 4 5 6 7 8; do press Tab 0.2; done
press Delete 0.2
press 0 0.2
press Return 2.5
press space 1.5
shot blinked
kill -WINCH "$(pgrep -P "${pids[1]}" | head -1)"
settle 1.5
shot blinked_whole
read -r differing rest < <(python3 "$PROBE" differ "$WORK/blinked.png" "$WORK/blinked_whole.png")
[ "$differing" = 0 ] || fail "$differing pixels differ between the blink switch and the whole picture: $rest"
read -r levels kind < <(python3 "$PROBE" area "$WORK/blinked.png" 100 40 400 300)
[ "$levels" -ge 8 ] || fail "no picture after the blink switch: $levels colours"
press Escape 1.5
xdotool key q
deadline=$((SECONDS + WAIT_SECONDS))
while kill -0 "${pids[1]}" 2>/dev/null; do
  [ $SECONDS -ge $deadline ] && fail "the program did not end after Quit"
  sleep 0.1
done
echo "sixel: ok"
