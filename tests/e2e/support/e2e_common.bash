# Shared by the end-to-end scripts: a private tmux server on its own socket
# (kestrova-<pid>), an empty temporary folder the program runs in, key
# presses, waits for the screen with time limits, and the clean-up on exit.
# The scripts take the build folder as $1 (or $KESTROVA_BIN).
set -u
BUILD=$(cd "${1:-${KESTROVA_BIN:-.}}" && pwd)
BIN="$BUILD/kestrova"
SOCKET="kestrova-$$"
WORK=$(mktemp -d)
RUN="$WORK/run"
# Generous: a limit is only reached when something is wrong, and a loaded
# machine running many scripts at once is slow.
WAIT_SECONDS=${WAIT_SECONDS:-60}
# The pane title the pane's shell sets once the program has ended.
ENDED_TITLE="kestrova-e2e-ended"
source "$(dirname "${BASH_SOURCE[0]}")/snapshots.bash"
PROBE="$(dirname "${BASH_SOURCE[0]}")/png_probe.py"
mkdir -p "$RUN"
[ -x "$BIN" ] || { echo "FAIL: no program at $BIN" >&2; exit 1; }

# A program still running when its pane goes takes that for a hang-up and
# may write kestrova.cfg while the folder is removed: it is removed again.
e2e_cleanup() {
  tmux -L "$SOCKET" kill-server 2>/dev/null
  rm -rf "$WORK" 2>/dev/null || { sleep 0.5; rm -rf "$WORK"; }
}
trap e2e_cleanup EXIT
trap 'exit 124' TERM INT

tmx() { tmux -L "$SOCKET" -f "$WORK/tmux.conf" "$@"; }

# Starts the program in the 100 x 30 pane; arguments are environment
# assignments for it (COLORTERM=truecolor ...). When the program ends the
# pane's shell writes the terminal's settings and then the program's exit
# status to files, sets the pane title to $ENDED_TITLE (once tmux shows
# that, it has read all that the program wrote before), and keeps the pane
# open for the checks that follow.
# $RUN_AS, when set, is the command the program runs under (see run_unprivileged).
# $START_IN, when set, is the folder it starts in instead of $RUN.
start_program() {
  rm -f "$WORK/status" "$WORK/stty"
  printf 'set -g default-terminal tmux-256color\n' >"$WORK/tmux.conf"
  tmx new-session -d -s k -x 100 -y 30 -c "${START_IN:-$RUN}" \
    "env LANG=C.UTF-8 LC_ALL=C.UTF-8 $* ${RUN_AS:-} '$BIN'; s=\$?; stty -a >'$WORK/stty'; echo \$s >'$WORK/status'; printf '\\033]2;$ENDED_TITLE\\033\\\\'; exec sleep 600"
}

# Exit status of a script whose case cannot run here (CTest reports it skipped).
SKIP_STATUS=77
# The user the program runs as in permission cases, when the tests run as root.
UNPRIVILEGED_ID=65534

# Makes the program run as an unprivileged user: as itself when the tests do
# not run as root, else through setpriv as UNPRIVILEGED_ID, which then owns
# $RUN. Ends the script as skipped when that user cannot reach the program.
run_unprivileged() {
  [ "$(id -u)" = 0 ] || return 0
  RUN_AS="setpriv --reuid=$UNPRIVILEGED_ID --regid=$UNPRIVILEGED_ID --clear-groups"
  chmod 755 "$WORK"
  chown "$UNPRIVILEGED_ID:$UNPRIVILEGED_ID" "$RUN"
  if ! $RUN_AS test -x "$BIN"; then
    echo "SKIP: user $UNPRIVILEGED_ID cannot reach $BIN"
    exit $SKIP_STATUS
  fi
}
# Runs a command as the user the program runs as.
as_program_user() { ${RUN_AS:-} "$@"; }

# Ends the tmux server and moves to a socket of its own for the next
# start_program: a server that is still ending could otherwise take the
# new session's commands, or fail them.
SOCKETS_USED=0
new_tmux_server() {
  tmx kill-server 2>/dev/null
  SOCKETS_USED=$((SOCKETS_USED + 1))
  SOCKET="kestrova-$$-$SOCKETS_USED"
}

screen() { tmx capture-pane -p -t k; }
# After the program ended, with what scrolled away.
final_screen() { tmx capture-pane -p -S - -t k; }
screen_escapes() { tmx capture-pane -p -e -t k; }
# One row (1-based) of the screen with its escape sequences.
row_escapes() { screen_escapes | sed -n "${1}p"; }

fail() {
  [ -s "$WORK/status" ] && echo "program status: $(cat "$WORK/status")" >&2
  echo "FAIL: $*" >&2
  echo "--- screen ---" >&2
  screen >&2
  exit 1
}

# Waits until the text is shown ("shown") or no longer shown ("gone").
wait_screen() {
  local deadline=$((SECONDS + WAIT_SECONDS)) state
  while :; do
    screen | grep -qF -- "$2" && state=shown || state=gone
    [ "$state" = "$1" ] && return 0
    [ $SECONDS -ge $deadline ] && fail "\"$2\" not $1"
    sleep 0.1
  done
}
wait_for() { wait_screen shown "$1"; }
wait_gone() { wait_screen gone "$1"; }

# tmux key names (Enter, Escape, Right, ...) or single characters.
keys() { tmx send-keys -t k "$@"; }
# Literal text.
type_text() { tmx send-keys -t k -l "$1"; }

# The program, a child of the pane's shell.
program_pid() { pgrep -P "$(tmx display -p -t k '#{pane_pid}')"; }

# Waits for the program to end and for tmux to show all it wrote, and
# prints its exit status.
wait_exit() {
  local deadline=$((SECONDS + WAIT_SECONDS))
  until [ -s "$WORK/status" ]; do
    [ $SECONDS -ge $deadline ] && fail "the program did not end"
    sleep 0.1
  done
  until [ "$(tmx display -p -t k '#{pane_title}')" = "$ENDED_TITLE" ]; do
    [ $SECONDS -ge $deadline ] && fail "tmux did not show the end of the program's output"
    sleep 0.05
  done
  cat "$WORK/status"
}

# Dismisses the alert on the screen. An alert drops keys typed before it
# waits, and it may show just before: the key is sent again every half
# second while the alert stays.
dismiss_alert() {
  local deadline=$((SECONDS + WAIT_SECONDS)) polls=0
  wait_for "Hit any key to Continue"
  while screen | grep -qF "Hit any key to Continue"; do
    [ $SECONDS -ge $deadline ] && fail "the alert stays"
    [ $((polls % 5)) = 0 ] && keys Space
    polls=$((polls + 1))
    sleep 0.1
  done
}
# Past the configuration alert of a first start, to the menu bar.
dismiss_start_alert() { dismiss_alert; }

# The two sample images in the program's folder, loaded through Image I/O.
make_samples() { "$BUILD/kestrova-sample" "$RUN" >/dev/null || fail "kestrova-sample failed"; }
load_samples() {
  keys i
  wait_for "Load Images..."
  keys l
  wait_for "Select Reference Image"
  keys Enter
  wait_for "Select Source Image"
  keys s
  sleep 0.2
  keys Enter
  wait_for "Image loaded ok."
  wait_gone "Select Source Image"
}

# A first start with the sample pair loaded and the Display form open.
open_display_form() {
  make_samples
  start_program
  dismiss_start_alert
  load_samples
  keys d
  wait_for "Image: "
}

# Asks the running program for a PNG snapshot and prints its path.
snapshot() {
  local before
  before=$(snapshot_count)
  kill -USR1 "$(program_pid)"
  newest_snapshot "$before"
}

probe() { python3 "$PROBE" "$@"; }

# Waits until the screen shows a picture of the graphics screen (character blocks).
wait_for_picture() {
  local deadline=$((SECONDS + WAIT_SECONDS))
  until screen | grep -q '[▀▄█▌▐▖▗▘▙▚▛▜▝▞▟]'; do
    [ $SECONDS -ge $deadline ] && fail "no picture shown"
    sleep 0.1
  done
}

# From the menu with a pair loaded: blinks it (Display, Blink), fails unless
# two snapshots a moment apart differ, then quits and fails unless the exit
# status is 0.
blink_and_quit() {
  local first second difference=0 rest attempt status
  keys d
  wait_for "Image: "
  keys b
  sleep 0.2
  keys Enter
  wait_for_picture
  first=$(snapshot)
  for attempt in $(seq 16); do
    sleep 0.25
    second=$(snapshot)
    read -r difference rest < <(probe differ "$first" "$second")
    [ "$difference" -gt 0 ] && break
  done
  [ "$difference" -gt 0 ] || fail "the pair did not blink"
  keys Escape
  wait_for "Status"
  keys q
  status=$(wait_exit)
  [ "$status" = 0 ] || fail "exit status $status"
}
