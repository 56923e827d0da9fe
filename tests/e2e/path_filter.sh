#!/usr/bin/env bash
# The Path/Filter form (I, then P): a path and a filter typed in lower
# case are stored upper-cased, the path with its final "\", and written to
# kestrova.cfg at Quit.
source "$(dirname "$0")/support/e2e_common.bash"

start_program
dismiss_start_alert
keys i
wait_for "Path/Filter..."
keys p
wait_for "Path/Filter"
wait_for 'Path: .\'
type_text 'c:\data\m51'
wait_for 'Path: c:\data\m51'
keys Tab
sleep 0.2
type_text '*.img'
wait_for "Filter: *.img"
keys Enter
wait_gone "Filter:"
keys q
status=$(wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
config=$(tr -d '\r' <"$RUN/kestrova.cfg")
[ "$(echo "$config" | sed -n 1p)" = 'Path = C:\DATA\M51\' ] || fail "path line: $(echo "$config" | sed -n 1p)"
[ "$(echo "$config" | sed -n 2p)" = 'File_filter = *.IMG' ] || fail "filter line: $(echo "$config" | sed -n 2p)"
[ "$(echo "$config" | wc -l)" = 15 ] || fail "kestrova.cfg has not 15 lines"
echo "path_filter: ok"
