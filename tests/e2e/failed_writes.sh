#!/usr/bin/env bash
# Writes that fail are failures, told as such: Quit that cannot write
# kestrova.cfg says so and exits with 1; a save past the file size limit
# (ulimit -f) is a failed save, reported, with the old file whole and no
# temporary file left, and the program goes on (the tool likewise fails
# with a message); a snapshot that cannot be
# written beeps and says why in the Status window.
source "$(dirname "$0")/support/e2e_common.bash"

# The tool past the file size limit: a failed write, no temporary file left.
make_samples
(ulimit -f 16 && exec "$BUILD/kestrova-tool" export "$RUN/REFFIELD" "$RUN/big.fits") >"$WORK/tool.out" 2>&1
status=$?
[ "$status" = 1 ] || fail "kestrova-tool past the size limit: exit status $status, not 1: $(cat "$WORK/tool.out")"
grep -q "File too large" "$WORK/tool.out" || fail "kestrova-tool does not say why: $(cat "$WORK/tool.out")"
[ -z "$(ls -A "$RUN" | grep -v '^[A-Z]*FIELD$')" ] || fail "kestrova-tool left files: $(ls -A "$RUN")"
rm -f "$RUN"/*FIELD

# Quit when kestrova.cfg cannot be written (a folder stands in its place).
new_tmux_server
mkdir "$RUN/kestrova.cfg"
start_program
dismiss_start_alert
keys q
wait_for "An Error occurred while Saving \"kestrova.cfg\"."
dismiss_alert
status=$(wait_exit)
[ "$status" = 1 ] || fail "Quit without kestrova.cfg written: exit status $status, not 1"
rmdir "$RUN/kestrova.cfg"

# A save past the file size limit: the limit is the tmux server's, so the
# program's (its client starts it), and the images are written before.
new_tmux_server
make_samples
cp "$RUN/SRCFIELD" "$WORK/SRCFIELD.before"
(ulimit -f 16 && start_program)
dismiss_start_alert
load_samples
keys i
wait_for "Save Aligned Image..."
keys s
wait_for "File name: SRCFIELD"
keys Enter
wait_for "Replace It"
keys Enter
wait_for "An Error occurred while Saving"
dismiss_alert
cmp -s "$RUN/SRCFIELD" "$WORK/SRCFIELD.before" || fail "the old file was changed by the failed save"
ls -A "$RUN" | grep -q '^\.kestrova+' && fail "temporary file left: $(ls -A "$RUN")"
keys q
status=$(wait_exit)
[ "$status" = 0 ] || fail "after the failed save: exit status $status, not 0"

# A snapshot with no number left.
new_tmux_server
rm -f "$RUN/kestrova.cfg"
touch "$RUN/kestrova-9999.png"
start_program
dismiss_start_alert
kill -USR1 "$(program_pid)"
wait_for "Snapshot not written: kestrova-9999.png exists"
[ "$(tmx display -p -t k '#{window_bell_flag}')" = 1 ] || fail "no beep for the failed snapshot"
keys q
status=$(wait_exit)
[ "$status" = 0 ] || fail "exit status $status after the snapshot"
echo "failed_writes: ok"
