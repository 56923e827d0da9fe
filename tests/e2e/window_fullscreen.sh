#!/usr/bin/env bash
# Full screen and back in the desktop window, under Xvfb without a window
# manager (nobody to grant full screen: the window covers the display by
# itself), with openbox (which grants it), with a window manager that
# announces full screen and never grants it (the window covers the display
# once it has waited), and with the announcement of one that has died. F11
# (and, without a manager and with openbox, then Alt+Enter) go to full
# screen, where the window must cover the whole 1280 x 1024 display and a
# screenshot of the display must show the whole screen at 4:3 with black
# bars, and back, where the window must have its place and size from
# before and show the whole screen again; on the main screen, and without
# a manager and with openbox also with the Reference on the graphics
# screen.
if [ -z "${2:-}" ]; then
  for manager in none openbox refusing dead; do
    bash "$0" "${1:-}" "$manager"
    status=$?
    [ "$status" -eq 0 ] || exit $((status == 77 ? 77 : 1))
  done
  exit 0
fi
MANAGER=$2
source "$(dirname "$0")/support/window_common.bash"

# Place and size of the window on the display: "x y width height".
geometry() {
  xwininfo -id "$WINDOW" |
    awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
         /Width:/ {w = $NF} /Height:/ {h = $NF} END {print x, y, w, h}'
}

# Waits until the window's geometry is $1; $2 names the step.
wait_geometry() {
  local deadline=$((SECONDS + WAIT_SECONDS))
  until [ "$(geometry)" = "$1" ]; do
    [ $SECONDS -ge $deadline ] && fail "$MANAGER, $2: the window is at $(geometry), not $1"
    sleep 0.1
  done
}

# Full screen with key $1 and back with the same key; $2 names the screen.
there_and_back() {
  local windowed
  windowed=$(geometry)
  press "$1"
  wait_geometry "0 0 1280 1024" "$1 on $2"
  compare_window "$MANAGER, $1 to full screen on $2" root
  press "$1"
  wait_geometry "$windowed" "$1 back on $2"
  compare_window "$MANAGER, $1 back on $2"
}

start_window "$MANAGER"
screen=$(wait_settled "")
press space                   # past the alert about the configuration file
screen=$(wait_settled "$screen")
compare_window "$MANAGER, main screen in the window"
there_and_back F11 "the main screen"
if [ "$MANAGER" = refusing ] || [ "$MANAGER" = dead ]; then
  quit_program
  echo "window_fullscreen ($MANAGER): ok"
  exit 0
fi
there_and_back alt+Return "the main screen"

screen=$(load_samples)
press d
screen=$(wait_settled "$screen")
press Return                  # the Reference on the graphics screen
screen=$(wait_settled "$screen")
there_and_back F11 "the Reference"
press Escape
screen=$(wait_settled "$screen")
quit_program
echo "window_fullscreen ($MANAGER): ok"
