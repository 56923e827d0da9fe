#!/usr/bin/env bash
# Every way out puts the terminal back as it was: line editing, echo and
# signal keys on again, the alternate screen left, the cursor shown. Quit
# and Ctrl-C (the key, or SIGINT) end with status 0 and the goodbye line,
# only Quit writes kestrova.cfg; SIGTERM, SIGHUP, the other signals that
# end a process and a crash end by their signal.
source "$(dirname "$0")/support/e2e_common.bash"

# how it ends | exit status | goodbye line | kestrova.cfg written
cases=(
  "key q|0|yes|yes"
  "key C-c|0|yes|no"
  "signal INT|0|yes|no"
  "signal TERM|143|no|no"
  "signal HUP|129|no|no"
  "signal USR2|140|no|no"
  "signal ALRM|142|no|no"
  "signal VTALRM|154|no|no"
  "signal SEGV|139|no|no"
  "signal ABRT|134|no|no"
)
for case in "${cases[@]}"; do
  IFS='|' read -r how status goodbye written <<<"$case"
  new_tmux_server
  rm -f "$RUN/kestrova.cfg"
  start_program
  echo "$how" >"$WORK/case"
  dismiss_start_alert
  case $how in
    key*) keys "${how#key }" ;;
    signal*) kill -s "${how#signal }" "$(program_pid)" ;;
  esac
  [ "$(wait_exit)" = "$status" ] || fail "$how: exit status $(cat "$WORK/status"), not $status"
  for setting in icanon echo isig; do
    grep -qE "(^| )$setting( |$)" "$WORK/stty" || fail "$how: $setting left off: $(cat "$WORK/stty")"
  done
  [ "$(tmx display -p -t k '#{alternate_on}#{cursor_flag}')" = "01" ] || fail "$how: alternate screen or hidden cursor left"
  if [ "$goodbye" = yes ]; then
    final_screen | grep -qx "Bye from KESTROVA.EXE" || fail "$how: no goodbye line"
  else
    final_screen | grep -q "Bye from" && fail "$how: goodbye line printed"
  fi
  [ -f "$RUN/kestrova.cfg" ] && has=yes || has=no
  [ "$has" = "$written" ] || fail "$how: kestrova.cfg written: $has"
done
echo "exit_paths: ok"
