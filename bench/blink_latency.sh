#!/usr/bin/env bash
# Blink timing of the terminal front end. Two measurements:
#  - blink_latency_bench (Google Benchmark): from the tick that makes a
#    switch due to the new picture written out, per switch, on the
#    program's own blink code and the front end's drawing code (target
#    under 20 ms; each page is encoded once, the "encodes" counter is 2);
#  - blink_latency_intervals.py: the real program on a pseudo-terminal,
#    the intervals between 100 switches at the default delay of 9 ticks
#    (each within one tick of 9).
# Usage: bench/blink_latency.sh BUILD_DIR
set -eu
build=${1:-build}
here=$(dirname "$0")
"$build/blink_latency_bench" --benchmark_filter='TickToPicture|FirstPicture'
python3 "$here/blink_latency_intervals.py" "$build" 100
