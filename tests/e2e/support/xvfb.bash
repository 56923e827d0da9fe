# Starts a private Xvfb for the scripts that need a display; the sourcing
# script defines WORK, WAIT_SECONDS and fail.

# Xvfb picks a free display itself and writes its number to descriptor 3
# once it listens. A server can still end after that (one that finds
# another's lock on the number it took), so the display counts as ready
# only once a client has been let in; a server that ended is started again.
# $1 is the screen's size ("1280x1024x24"); sets XVFB_PID and DISPLAY.
start_xvfb_server() {
  local attempt
  for attempt in 1 2 3; do
    try_xvfb_server "$1" && return 0
  done
  fail "Xvfb did not start: $(tail -1 "$WORK/xvfb.log")"
}

try_xvfb_server() {
  local deadline=$((SECONDS + WAIT_SECONDS))
  rm -f "$WORK/display"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 "$1" 3>"$WORK/display" 2>"$WORK/xvfb.log" &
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
