#!/usr/bin/env bash
# The window's X server goes away while the program blinks: the program
# must end within a second, and not hang in the window system's shutdown.
# SIGTERM ends a window that runs normally by its signal, as it ends the
# terminal front end.
command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is not installed"; exit 77; }
source "$(dirname "$0")/support/window_common.bash"

# Seconds the program may take to end once its display is gone, or after
# SIGTERM: the aim is one, the rest is for a loaded machine.
END_SECONDS=3

# Waits up to END_SECONDS for the program to end; sets status to its exit
# status, or to "running".
wait_end() {
  local deadline=$((SECONDS + END_SECONDS))
  while kill -0 "$PROGRAM_PID" 2>/dev/null; do
    if [ $SECONDS -ge $deadline ]; then
      status=running
      kill -KILL "$PROGRAM_PID"
      wait "$PROGRAM_PID" 2>/dev/null
      PROGRAM_PID=""
      return
    fi
    sleep 0.02
  done
  wait "$PROGRAM_PID"
  status=$?
  PROGRAM_PID=""
}

blink_samples() {
  local screen
  screen=$(load_samples)
  press d
  screen=$(wait_settled "$screen")
  press b
  sleep 0.2
  press Return
  sleep 1.5
}

for round in 1 2 3 4 5 6; do
  start_window
  blink_samples
  started=$(date +%s%N)
  kill -KILL "$XVFB_PID"
  wait "$XVFB_PID" 2>/dev/null
  XVFB_PID=""
  wait_end
  took=$((($(date +%s%N) - started) / 1000000))
  [ "$status" = running ] && fail "round $round: still running $END_SECONDS s after the display went away"
  [ "$status" = 1 ] || fail "round $round: exit status $status once the display went away, not 1"
  grep -qiE "display|connection" "$WORK/stderr" || fail "round $round: no word of the lost display"
  echo "round $round: ended $took ms after the display went away"
done

start_window
blink_samples
kill -TERM "$PROGRAM_PID"
wait_end
[ "$status" = 143 ] || fail "after SIGTERM: $status, not 143 (ended by the signal)"
echo "window_display_lost: ok"
