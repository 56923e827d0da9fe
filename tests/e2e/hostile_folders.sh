#!/usr/bin/env bash
# Folders that are not what they seem: a kestrova.cfg that is a symlink is
# written through to its target and the link stays; a FIFO named
# kestrova.cfg neither blocks the start nor takes the settings at Quit,
# which shows the disk error; a working folder removed while the program
# runs fails the save and Quit, and nothing is written to the host's root.
source "$(dirname "$0")/support/e2e_common.bash"

# Quits and, when `alert` is given, expects that alert first and the exit
# status 1 of a Quit that could not write the settings.
quit_program() {
  local status=0
  keys q
  if [ $# -gt 0 ]; then
    wait_for "$1"
    dismiss_alert
    status=1
  fi
  [ "$(wait_exit)" = $status ] || fail "exit status $(cat "$WORK/status"), not $status"
}

# A symlinked kestrova.cfg: a damaged target, so the defaults are written through.
mkdir -p "$WORK/conf"
echo "damaged" >"$WORK/conf/real.cfg"
ln -s ../conf/real.cfg "$RUN/kestrova.cfg"
start_program
dismiss_start_alert
quit_program
[ -L "$RUN/kestrova.cfg" ] || fail "the link was replaced"
grep -qx 'Path = .\\' "$WORK/conf/real.cfg" || fail "the target was not written: $(cat "$WORK/conf/real.cfg")"
rm "$RUN/kestrova.cfg"
tmx kill-server

# A FIFO named kestrova.cfg.
mkfifo "$RUN/kestrova.cfg"
start_program
dismiss_start_alert
quit_program 'An Error occurred while Saving "kestrova.cfg".'
[ -p "$RUN/kestrova.cfg" ] || fail "the FIFO was replaced"
rm "$RUN/kestrova.cfg"
tmx kill-server

# The working folder removed while the program runs.
mkdir -p "$RUN/gone"
make_samples
mv "$RUN/REFFIELD" "$RUN/SRCFIELD" "$RUN/gone/"
# What the program would write into the root, were it taken for the lost folder.
root_names() { ls -A / | grep -ix -e after -e kestrova.cfg -e '.kestrova+.*'; }
root_before=$(root_names)
START_IN="$RUN/gone" start_program
dismiss_start_alert
load_samples
wait_for "Saved:Yes"
rm -rf "$RUN/gone"
keys i
wait_for "Save Aligned Image..."
keys s
wait_for "Save Image"
type_text "AFTER"
keys Enter
wait_for "An Error occurred while Saving"
wait_for "No such file"
dismiss_alert
quit_program 'An Error occurred while Saving "kestrova.cfg".'
[ "$(root_names)" = "$root_before" ] || fail "written into the root folder: $(root_names)"
echo "hostile_folders: ok"
