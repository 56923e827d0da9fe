#!/usr/bin/env bash
# Bytes over the link and wake-ups of the terminal front end in each picture
# form (terminal_link.py says how they are measured).
# Usage: bench/terminal_link.sh BUILD_DIR
exec python3 "$(dirname "$0")/terminal_link.py" "${1:-build}"
