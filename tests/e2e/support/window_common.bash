# Shared by the scripts that drive the desktop window front end: a private
# Xvfb on a display it picks itself (no TCP), an empty temporary folder
# with the sample pair where kestrova-window runs, real key presses
# (XTEST) once the window has the focus, PNG snapshots asked for with
# SIGUSR1, waits for the screen to change and settle, and the clean-up of
# every process on exit. Without Xvfb the script ends at once with status
# 77 (skipped) and a message. The scripts take the build folder as $1 (or
# $KESTROVA_BIN).
set -u
BUILD=$(cd "${1:-${KESTROVA_BIN:-.}}" && pwd)
BIN="$BUILD/kestrova-window"
SUPPORT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# Generous: a limit is only reached when something is wrong, and a loaded
# machine running many scripts at once is slow.
WAIT_SECONDS=${WAIT_SECONDS:-60}
source "$(dirname "${BASH_SOURCE[0]}")/snapshots.bash"
source "$(dirname "${BASH_SOURCE[0]}")/xvfb.bash"
SCRIPT_NAME=$(basename "$0" .sh)

if ! command -v Xvfb >/dev/null; then
  echo "$SCRIPT_NAME: skipped, Xvfb is not installed"
  exit 77
fi
for tool in xdotool xdpyinfo import python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed" >&2; exit 1; }
done
[ -x "$BIN" ] || { echo "FAIL: no program at $BIN" >&2; exit 1; }

WORK=$(mktemp -d)
RUN="$WORK/run"
mkdir -p "$RUN"
XVFB_PID=""
MANAGER_PID=""
PROGRAM_PID=""
WINDOW=""

window_cleanup() {
  [ -n "$PROGRAM_PID" ] && kill "$PROGRAM_PID" 2>/dev/null && wait "$PROGRAM_PID" 2>/dev/null
  [ -n "$MANAGER_PID" ] && kill "$MANAGER_PID" 2>/dev/null && wait "$MANAGER_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap window_cleanup EXIT
trap 'exit 124' TERM INT

fail() {
  echo "FAIL: $*" >&2
  [ -s "$WORK/stderr" ] && { echo "--- program's standard error ---" >&2; tail -5 "$WORK/stderr" >&2; }
  exit 1
}

start_xvfb() { start_xvfb_server 1280x1024x24; }

# Waits until a window manager has announced itself on the root window.
wait_manager_announced() {
  local deadline=$((SECONDS + WAIT_SECONDS))
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
    kill -0 "$MANAGER_PID" 2>/dev/null || fail "the window manager did not start: $(tail -1 "$WORK/manager.log")"
    [ $SECONDS -ge $deadline ] && fail "the window manager did not announce itself"
    sleep 0.05
  done
}

# A window manager on the Xvfb display: $1 = openbox (with its default
# configuration, not the user's), refusing (one that announces full screen
# and never grants it), or dead (that one, killed once it has announced
# itself: its announcement stays on the root window, naming a window that
# is gone).
start_window_manager() {
  case "$1" in
    openbox)
      command -v openbox >/dev/null || fail "openbox is not installed"
      mkdir -p "$WORK/config"
      XDG_CONFIG_HOME="$WORK/config" openbox --sm-disable >"$WORK/manager.log" 2>&1 &
      ;;
    refusing | dead)
      "$BUILD/refusing_window_manager" >"$WORK/manager.log" 2>&1 &
      ;;
    *) fail "no window manager called $1" ;;
  esac
  MANAGER_PID=$!
  wait_manager_announced
  if [ "$1" = dead ]; then
    kill -KILL "$MANAGER_PID"
    wait "$MANAGER_PID" 2>/dev/null
    MANAGER_PID=""
  fi
}

# Xvfb, the sample pair, and the program in its window with the focus;
# with $1 other than none, that window manager (start_window_manager) runs
# before the program starts.
# Under the leak checker the program's end reports what the desktop's
# libraries keep (D-Bus, and the X libraries that SDL unloads at its end,
# whose stacks can then no longer be read), so leaks are not checked here;
# the window's own code is checked by its unit tests.
start_window() {
  start_xvfb
  [ "${1:-none}" != none ] && start_window_manager "$1"
  "$BUILD/kestrova-sample" "$RUN" >/dev/null || fail "kestrova-sample failed"
  (cd "$RUN" && SDL_AUDIODRIVER=dummy ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    exec "$BIN" >"$WORK/stdout" 2>"$WORK/stderr") &
  PROGRAM_PID=$!
  WINDOW=$(timeout "$WAIT_SECONDS" xdotool search --sync --name '^KESTROVA$' | head -1)
  [ -n "$WINDOW" ] || fail "no window named KESTROVA"
  xdotool windowfocus --sync "$WINDOW" || fail "the window takes no focus"
}

press() { xdotool key --delay 50 "$@"; }

# A screenshot of the window (or of window $2, "root" for the whole
# display) against an F12 snapshot: sampled at the centre of each screen
# pixel inside its 4:3 area it equals the snapshot (for the text screen the
# window's cells are 9 dots wide and the snapshot's 8, so the ninth column
# is left out), and the margins around the 4:3 area are black. $1 names
# the screen.
compare_window() {
  local before snapshot
  sleep 0.2
  import -window "${2:-$WINDOW}" "$WORK/shot.png" || fail "$1: no screenshot"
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

# A snapshot asked for with SIGUSR1.
signal_snapshot() {
  local before
  before=$(snapshot_count)
  kill -USR1 "$PROGRAM_PID" || fail "the program is gone"
  newest_snapshot "$before"
}

# Waits until the screen differs from snapshot $1 (none: any screen) and
# then stays the same for a moment; prints that snapshot. The PNG writer
# gives the same bytes for the same screen.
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

# Past the configuration alert to the main screen, then both samples
# loaded through Image I/O (REFFIELD as the Reference, SRCFIELD as the
# Source); prints the last snapshot.
load_samples() {
  local screen
  screen=$(wait_settled "")     # the alert about the missing configuration file
  press space
  screen=$(wait_settled "$screen")
  press i
  screen=$(wait_settled "$screen")
  press l                       # Load Images...: the Reference's browser, on REFFIELD
  screen=$(wait_settled "$screen")
  press Return                  # the Source's browser
  screen=$(wait_settled "$screen")
  press s                       # on SRCFIELD
  screen=$(wait_settled "$screen")
  press Return
  wait_settled "$screen"
}

# Quit from the main screen; the program must end with status 0 and close
# its window.
quit_program() {
  press q
  local deadline=$((SECONDS + WAIT_SECONDS)) status
  while kill -0 "$PROGRAM_PID" 2>/dev/null; do
    [ $SECONDS -ge $deadline ] && fail "the program did not end after Quit"
    sleep 0.1
  done
  wait "$PROGRAM_PID"
  status=$?
  PROGRAM_PID=""
  [ "$status" = 0 ] || fail "exit status $status"
  xdotool search --name '^KESTROVA$' >/dev/null 2>&1 && fail "the window is still open"
  return 0
}
