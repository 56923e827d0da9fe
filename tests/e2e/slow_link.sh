#!/usr/bin/env bash
# A terminal that stops reading while the program blinks: keys and
# requests are still taken, and stale pictures are dropped, not queued
# (support/slow_link.py says how).
exec python3 "$(dirname "$0")/support/slow_link.py" "${1:-${KESTROVA_BIN:-.}}"
