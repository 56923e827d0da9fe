#!/usr/bin/env bash
# Idle cost and key latency of the terminal front end, in a tmux pane.
#  - CPU: the program waits in the menu bar for 10 seconds; utime + stime
#    from /proc/PID/stat before and after give its share of one core
#    (target under 1 %).
#  - Key latency (target one 60 Hz frame, 16.7 ms): Right and Left move
#    the menu bar's highlight. Through tmux, each key is sent with
#    send-keys and the pane read with capture-pane until the highlight
#    moved; that time includes tmux's own work and the start of each
#    capture-pane client (measured alone and shown next to it). Without
#    tmux, idle_cpu_keys.py writes the key's bytes to the program's
#    pseudo-terminal and times the arrival of the redrawn item.
# Usage: bench/idle_cpu.sh BUILD_DIR
source "$(dirname "$0")/../tests/e2e/support/e2e_common.bash"

cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }
now_us() { echo $(($(date +%s%N) / 1000)); }

start_program COLORTERM=truecolor
dismiss_start_alert
pid=$(program_pid)
sleep 1
before=$(cpu_ticks "$pid")
sleep 10
after=$(cpu_ticks "$pid")
hz=$(getconf CLK_TCK)
cpu=$(awk -v t=$((after - before)) -v hz="$hz" 'BEGIN {printf "%.2f", 100 * t / hz / 10}')
echo "idle CPU in the menu bar: $cpu % of one core over 10 s ($((after - before)) ticks of 1/$hz s)"

highlighted() { row_escapes 1 | grep -qF "$1"; }
start=$(now_us)
for i in $(seq 20); do row_escapes 1 >/dev/null; done
capture_us=$((($(now_us) - start) / 20))

latencies=()
for i in $(seq 10); do
  for step in "Right:Display" "Left:Image I/O"; do
    key=${step%%:*} label=${step#*:}
    start=$(now_us)
    keys "$key"
    until highlighted "$label"; do
      [ $(($(now_us) - start)) -gt 2000000 ] && fail "highlight did not move to $label"
    done
    latencies+=($(($(now_us) - start)))
  done
done
sorted=$(printf '%s\n' "${latencies[@]}" | sort -n)
median=$(echo "$sorted" | sed -n "$(((${#latencies[@]} + 1) / 2))p")
worst=$(echo "$sorted" | tail -1)
echo "key to screen through tmux: median $((median / 1000)).$(((median % 1000) / 100)) ms, worst $((worst / 1000)).$(((worst % 1000) / 100)) ms over ${#latencies[@]} keys (one capture-pane alone: $((capture_us / 1000)).$(((capture_us % 1000) / 100)) ms)"
keys q
wait_exit >/dev/null
python3 "$(dirname "$0")/idle_cpu_keys.py" "$BUILD" || { echo "key latency above one frame"; exit 1; }
awk -v c="$cpu" 'BEGIN {exit !(c < 1.0)}' || { echo "idle CPU above 1 %"; exit 1; }
