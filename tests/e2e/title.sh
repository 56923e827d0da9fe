#!/usr/bin/env bash
# The terminal title names the frame on show while blinking: tmux keeps
# what the program sends (OSC 2) as the pane title, which reads
# "KESTROVA - Reference" and "KESTROVA - Source" in turn, and the program's
# name alone once blinking ends.
source "$(dirname "$0")/support/e2e_common.bash"

title() { tmx display-message -p -t k '#{pane_title}'; }

open_display_form
keys b
sleep 0.2
keys Enter
seen=""
deadline=$((SECONDS + WAIT_SECONDS))
until [[ "$seen" == *R*S* || "$seen" == *S*R* ]]; do
  [ $SECONDS -ge $deadline ] && fail "titles seen while blinking: '$seen' (last: $(title))"
  case "$(title)" in
    "KESTROVA - Reference") [[ "$seen" == *R ]] || seen+=R ;;
    "KESTROVA - Source") [[ "$seen" == *S ]] || seen+=S ;;
  esac
  sleep 0.05
done
keys Escape
wait_for "Status"
deadline=$((SECONDS + WAIT_SECONDS))
until [ "$(title)" = "KESTROVA" ]; do
  [ $SECONDS -ge $deadline ] && fail "title after blinking: $(title)"
  sleep 0.1
done
keys q
status=$(wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
echo "title: ok"
