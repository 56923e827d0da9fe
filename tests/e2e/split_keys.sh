#!/usr/bin/env bash
# A key's escape sequence cut in two, as over SSH: one key within the
# escape wait, Esc after it (support/split_keys.py says how).
exec python3 "$(dirname "$0")/support/split_keys.py" "${1:-${KESTROVA_BIN:-.}}"
