#!/usr/bin/env bash
# Idle cost of the desktop window front end under Xvfb, 10 seconds in each
# of four places: the menu bar, the Display form, the Reference on the
# graphics screen, and blinking at the default delay of 9 ticks. For each:
#  - CPU: utime + stime of all the program's threads from /proc before and
#    after, as a share of one core (target under 1 %);
#  - wake-ups: the context switches of all its threads over the same time,
#    per second (target at most 25: one per tick of the PC timer, 18.2 a
#    second, and a few more for the text cursor's blink and the blink
#    switches).
# Usage: bench/window_idle_cpu.sh BUILD_DIR
source "$(dirname "$0")/../tests/e2e/support/window_common.bash"

SECONDS_MEASURED=10

cpu_ticks() { cat /proc/"$PROGRAM_PID"/task/*/stat | sed 's/.*) //' | awk '{t += $12 + $13} END {print t}'; }
switches() {
  cat /proc/"$PROGRAM_PID"/task/*/status | awk '/ctxt_switches/ {n += $2} END {print n}'
}

# Prints "CPU-share wake-ups-per-second" over the measured time; $1 names the place.
idle_cost() {
  local ticks_before ticks_after switches_before switches_after hz share wakeups
  sleep 1
  ticks_before=$(cpu_ticks) switches_before=$(switches)
  sleep "$SECONDS_MEASURED"
  ticks_after=$(cpu_ticks) switches_after=$(switches)
  hz=$(getconf CLK_TCK)
  share=$(awk -v t=$((ticks_after - ticks_before)) -v hz="$hz" -v s="$SECONDS_MEASURED" \
    'BEGIN {printf "%.2f", 100 * t / hz / s}')
  wakeups=$(awk -v n=$((switches_after - switches_before)) -v s="$SECONDS_MEASURED" 'BEGIN {printf "%.1f", n / s}')
  printf '%-24s CPU %5s %% of one core, %5s wake-ups a second\n' "$1:" "$share" "$wakeups" >&2
  echo "$share $wakeups"
}

start_window
screen=$(load_samples)
results=("$(idle_cost "menu bar")")
press d
screen=$(wait_settled "$screen")
results+=("$(idle_cost "Display form")")
press Return
screen=$(wait_settled "$screen")
results+=("$(idle_cost "Reference displayed")")
press Escape
screen=$(wait_settled "$screen")
press d
screen=$(wait_settled "$screen")
press b
sleep 0.2
press Return
sleep 1
results+=("$(idle_cost "blinking, delay 9")")
press Escape
sleep 1
quit_program
for result in "${results[@]}"; do
  read -r share wakeups <<<"$result"
  awk -v c="$share" -v w="$wakeups" 'BEGIN {exit !(c < 1.0 && w <= 25)}' ||
    { echo "idle cost above 1 % of a core or 25 wake-ups a second"; exit 1; }
done
