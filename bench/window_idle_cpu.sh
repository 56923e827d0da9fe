#!/usr/bin/env bash
# Idle cost of the desktop window front end under Xvfb: the program waits
# 10 seconds in the menu bar and 10 seconds with the Reference on the
# graphics screen; utime + stime of all its threads from /proc before and
# after give its share of one core (target under 2 %: the main loop looks
# for a key every few milliseconds, and each look passes through SDL's
# event queue).
# Usage: bench/window_idle_cpu.sh BUILD_DIR
source "$(dirname "$0")/../tests/e2e/support/window_common.bash"

cpu_ticks() { cat /proc/"$PROGRAM_PID"/task/*/stat | sed 's/.*) //' | awk '{t += $12 + $13} END {print t}'; }

# Prints the share of one core used over 10 seconds; $1 names the screen.
idle_share() {
  local before after hz share
  sleep 1
  before=$(cpu_ticks)
  sleep 10
  after=$(cpu_ticks)
  hz=$(getconf CLK_TCK)
  share=$(awk -v t=$((after - before)) -v hz="$hz" 'BEGIN {printf "%.2f", 100 * t / hz / 10}')
  echo "idle CPU $1: $share % of one core over 10 s ($((after - before)) ticks of 1/$hz s)" >&2
  echo "$share"
}

start_window
screen=$(load_samples)
menu=$(idle_share "in the menu bar")
press d
screen=$(wait_settled "$screen")
press Return
screen=$(wait_settled "$screen")
display=$(idle_share "on the graphics screen")
press Escape
screen=$(wait_settled "$screen")
quit_program
awk -v a="$menu" -v b="$display" 'BEGIN {exit !(a < 2.0 && b < 2.0)}' || { echo "idle CPU above 2 %"; exit 1; }
