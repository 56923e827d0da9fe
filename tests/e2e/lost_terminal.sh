#!/usr/bin/env bash
# A terminal that stops reading, a pseudo-terminal closed under the
# program, standard input at its end, standard output into a pipe: the
# program ends every time, and at once (support/lost_terminal.py says how).
exec /usr/bin/python3 "$(dirname "$0")/support/lost_terminal.py" "${1:-${KESTROVA_BIN:-.}}"
