# Shared by the scripts that drive the desktop window front end: a private
# Xvfb on a display it picks itself (no TCP), an empty temporary folder
# with the sample pair where kestrova-window runs, real key presses
# (XTEST) once the window has the focus, PNG snapshots asked for with
# SIGUSR1, waits for the screen to change and settle, and the clean-up of
# every process on exit. Without Xvfb the script ends at once with status
# 0 and a message. The scripts take the build folder as $1 (or
# $KESTROVA_BIN).
set -u
BUILD=$(cd "${1:-${KESTROVA_BIN:-.}}" && pwd)
BIN="$BUILD/kestrova-window"
SUPPORT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
WAIT_SECONDS=${WAIT_SECONDS:-20}
source "$(dirname "${BASH_SOURCE[0]}")/snapshots.bash"
SCRIPT_NAME=$(basename "$0" .sh)

if ! command -v Xvfb >/dev/null; then
  echo "$SCRIPT_NAME: skipped, Xvfb is not installed"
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
WINDOW=""

window_cleanup() {
  [ -n "$PROGRAM_PID" ] && kill "$PROGRAM_PID" 2>/dev/null && wait "$PROGRAM_PID" 2>/dev/null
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

# Xvfb picks a free display and writes its number to descriptor 3.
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

# Xvfb, the sample pair, and the program in its window with the focus.
# Under the leak checker the program's end reports what the desktop's
# libraries keep (D-Bus, and the X libraries that SDL unloads at its end,
# whose stacks can then no longer be read), so leaks are not checked here;
# the window's own code is checked by its unit tests.
start_window() {
  start_xvfb
  "$BUILD/kestrova-sample" "$RUN" >/dev/null || fail "kestrova-sample failed"
  (cd "$RUN" && SDL_AUDIODRIVER=dummy ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    exec "$BIN" >"$WORK/stdout" 2>"$WORK/stderr") &
  PROGRAM_PID=$!
  WINDOW=$(timeout "$WAIT_SECONDS" xdotool search --sync --name '^KESTROVA$' | head -1)
  [ -n "$WINDOW" ] || fail "no window named KESTROVA"
  xdotool windowfocus --sync "$WINDOW" || fail "the window takes no focus"
}

press() { xdotool key --delay 50 "$@"; }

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
# loaded through Image I/O; prints the last snapshot.
load_samples() {
  local screen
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
