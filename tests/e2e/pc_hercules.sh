#!/usr/bin/env bash
# Hercules chosen in the PC Setup form turns the text screen to the
# monochrome scheme: the menu bar loses its grey background and red hotkey
# letters (seen in the colours tmux holds for the cells; only the
# highlighted item keeps grey, as reverse video), and kestrova.cfg keeps
# Video_card 4 and Mono_video 1.
source "$(dirname "$0")/support/e2e_common.bash"

GREY_BACKGROUND=$'\e[48;2;170;170;170m'
BLACK_BACKGROUND=$'\e[48;2;0;0;0m'
RED=$'\e[38;2;170;0;0m'
# The renditions in force for the blanks that open the menu bar.
bar_start() { local row; row=$(row_escapes 1); echo "${row%%   *}"; }

start_program COLORTERM=truecolor
dismiss_start_alert
menu=$(row_escapes 1)
[[ "$(bar_start)" == *"$GREY_BACKGROUND"* ]] || fail "colour menu bar not grey: $(echo "$menu" | cat -v)"
[[ "$menu" == *"$RED"* ]] || fail "colour menu bar has no red hotkeys: $(echo "$menu" | cat -v)"

keys p
wait_for "PC Setup"
wait_for "Graphics card:"
keys h
sleep 0.2
keys Enter
wait_gone "PC Setup"
deadline=$((SECONDS + WAIT_SECONDS))
while menu=$(row_escapes 1) && [[ "$(bar_start)" != *"$BLACK_BACKGROUND"* || "$menu" == *"$RED"* ]]; do
  [ $SECONDS -ge $deadline ] && fail "menu bar keeps its colours: $(echo "$menu" | cat -v)"
  sleep 0.1
done
screen | grep -q "Image I/O" || fail "menu bar gone"
screen_escapes | grep -q $'\e\[48;2;0;0;170m' && fail "blue screen background left"

keys q
status=$(wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
config=$(tr -d '\r' <"$RUN/kestrova.cfg")
echo "$config" | grep -qx "Video_card = 4" || fail "Video_card not 4"
echo "$config" | grep -qx "Mono_video = 1" || fail "Mono_video not 1"
echo "pc_hercules: ok"
