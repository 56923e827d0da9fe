#!/usr/bin/env bash
# First start in an empty folder: the main screen under the configuration
# alert, a key to go on, the first menu item highlighted, Q, the goodbye
# line after the terminal is restored, exit status 0, and kestrova.cfg
# written with the fifteen defaults.
source "$(dirname "$0")/support/e2e_common.bash"

start_program COLORTERM=truecolor
wait_for "The configuration file KESTROVA.CFG was either not found or was"
wait_for "damaged.  All parameters will be initialized to default values."
wait_for "Hit any key to Continue"
menu=$(screen | sed -n 1p)
for label in "Image I/O" "Display" "Align" "PC" "Quit"; do
  [[ "$menu" == *"$label"* ]] || fail "menu bar lacks $label"
done
screen | grep -q "Status" || fail "no Status window"
screen | grep -qF "Reference Image:No data present" || fail "no Data Buffers lines"
# Before the alert is gone no item is highlighted: the hotkey letter has a colour of its own.
[[ "$(row_escapes 1)" != *"Image I/O"* ]] || fail "an item is highlighted under the alert"

keys Space
wait_gone "Hit any key to Continue"
wait_gone "The configuration file"
deadline=$((SECONDS + WAIT_SECONDS))
until [[ "$(row_escapes 1)" == *$'\e[38;2;255;255;255m'*"Image I/O"* ]]; do
  [ $SECONDS -ge $deadline ] && fail "Image I/O not highlighted white on black: $(row_escapes 1 | cat -v)"
  sleep 0.1
done

keys q
status=$(wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
final_screen | grep -qx "Bye from KESTROVA.EXE" || fail "no goodbye line"
final_screen | grep -q "Image I/O" && fail "the program's screen was left on the terminal"

expected=$("$BUILD/default_settings_file") || fail "no default settings file"
[ -f "$RUN/kestrova.cfg" ] || fail "kestrova.cfg not written"
written=$(tr -d '\r' <"$RUN/kestrova.cfg")
[ "$written" = "$expected" ] || fail "kestrova.cfg differs: $(diff <(echo "$expected") <(echo "$written"))"
echo "main_screen: ok"
