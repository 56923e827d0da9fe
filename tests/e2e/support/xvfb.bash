# Starts a private Xvfb for the scripts that need a display; the sourcing
# script defines WORK, WAIT_SECONDS and fail.

# Each Xvfb takes a display number picked at random from a wide range: left
# to pick the lowest free number itself, a new server takes the one a
# server of another script has just given up, and the old one, still
# ending, then removes the lock and socket files that are now the new
# one's. Xvfb writes the number to descriptor 3 once it listens. A server
# can still end after that, so the display counts as ready only once a
# client has been let in; a server that ended (its number was taken) is
# started again on another number. $1 is the screen's size
# ("1280x1024x24"); sets XVFB_PID and DISPLAY.
start_xvfb_server() {
  local attempt
  for attempt in 1 2 3 4 5; do
    try_xvfb_server "$1" $((1000 + RANDOM % 30000)) && return 0
  done
  fail "Xvfb did not start: $(tail -1 "$WORK/xvfb.log")"
}

# Xvfb with screen size $1 on display number $2.
try_xvfb_server() {
  local deadline=$((SECONDS + WAIT_SECONDS))
  rm -f "$WORK/display"
  Xvfb ":$2" -displayfd 3 -nolisten tcp -screen 0 "$1" 3>"$WORK/display" 2>"$WORK/xvfb.log" &
  XVFB_PID=$!
  until [ -s "$WORK/display" ] && [ "$(wc -l <"$WORK/display")" -ge 1 ]; do
    xvfb_alive || return 1
    [ $SECONDS -ge $deadline ] && fail "Xvfb gave no display"
    sleep 0.05
  done
  export DISPLAY=":$(head -1 "$WORK/display")"
  until xdpyinfo >/dev/null 2>&1; do
    xvfb_alive || return 1
    [ $SECONDS -ge $deadline ] && fail "Xvfb on $DISPLAY lets no client in"
    sleep 0.05
  done
}

# Whether the Xvfb started last still runs; forgets it when it does not.
xvfb_alive() {
  kill -0 "$XVFB_PID" 2>/dev/null && return 0
  wait "$XVFB_PID" 2>/dev/null
  XVFB_PID=""
  return 1
}
