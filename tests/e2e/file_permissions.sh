#!/usr/bin/env bash
# Saves against real permissions, run as an unprivileged user: a file the
# user may not write (mode 444, mode 000, another user's) is never replaced
# and the save reports "Permission denied"; a writable file keeps its mode;
# in a folder the user cannot write, a writable image and kestrova.cfg are
# rewritten in place and a new name is refused; a folder that cannot be read
# is reported with its access error. In a sticky folder (as /tmp is) a
# writable file of another user is rewritten and stays theirs. In a folder
# that cannot be listed, a name DOS reads as an existing file is asked about
# and a folder inside is still reached; a folder inside one that may not be
# searched is reported with the access error.
source "$(dirname "$0")/support/e2e_common.bash"

run_unprivileged
# The folders made unreadable or read-only are opened up again for the clean-up.
trap 'chmod -R u+rwX "$RUN" 2>/dev/null; e2e_cleanup' EXIT
RO="$RUN/ro"   # the working folder, read-only once set up
W="$RUN/w"     # a writable folder with the permission cases
mkdir -p "$RO" "$W" "$RUN/locked" "$RUN/sticky" "$RUN/unlisted"
"$BUILD/kestrova-sample" "$RO" >/dev/null || fail "kestrova-sample failed"
"$BUILD/default_settings_file" >"$RO/kestrova.cfg" || fail "no default settings file"
echo earlier >"$RO/INPLACE.IMG"
for name in RO444 NONE000 OTHERS KEEP640; do echo "earlier $name" >"$W/$name"; done
echo "earlier REF1.IMG" >"$RUN/unlisted/REF1.IMG"
mkdir "$RUN/unlisted/SUB"
cp "$RO/REFFIELD" "$RUN/unlisted/SUB/"
[ -n "${RUN_AS:-}" ] && chown -R "$UNPRIVILEGED_ID:$UNPRIVILEGED_ID" "$RO" "$W" "$RUN/unlisted"
chmod 333 "$RUN/unlisted"
chmod 444 "$W/RO444"
chmod 000 "$W/NONE000"
chmod 640 "$W/KEEP640"
chmod 000 "$RUN/locked"
echo "earlier SHARED" >"$RUN/sticky/SHARED"
chmod 666 "$RUN/sticky/SHARED"
chmod 1777 "$RUN/sticky"
if [ -n "${RUN_AS:-}" ]; then
  chown root:root "$W/OTHERS" "$RUN/locked" "$RUN/sticky" "$RUN/sticky/SHARED"
else
  chmod 444 "$W/OTHERS"  # without root no file of another user can be made
fi
chmod 555 "$RO"
inode() { stat -c %i "$1"; }
cfg_inode=$(inode "$RO/kestrova.cfg")
image_inode=$(inode "$RO/INPLACE.IMG")

# Saves the Source as `name`; with a second argument, answers the overwrite question with Yes.
save_as() {
  keys i
  wait_for "Save Aligned Image..."
  keys s
  wait_for "Save Image"
  type_text "$1"
  keys Enter
  if [ $# -gt 1 ]; then
    wait_for "A file with the name \"$1\" exists."
    keys Enter
  fi
}
# Waits for the alert holding `text` and dismisses it.
expect_alert() {
  wait_for "$1"
  dismiss_alert
}
set_path() {
  keys i
  wait_for "Path/Filter..."
  keys p
  wait_for "Path/Filter"
  type_text "$1"
  keys Enter
  wait_gone "Filter:"
}

START_IN="$RO" start_program
wait_for "Welcome to the TQ5"
sleep 0.5  # keys typed during start-up are dropped
load_samples
wait_for "Saved:Yes"

save_as INPLACE.IMG yes
wait_for "Image Save completed OK."
save_as NEWFILE
expect_alert "Error:Permission"

set_path '..\w'
for name in RO444 NONE000 OTHERS; do
  save_as "$name" yes
  expect_alert "Error:Permission"
done
save_as KEEP640 yes
wait_for "Image Save completed OK."

set_path '..\sticky'
save_as SHARED yes
wait_for "Image Save completed OK."

set_path '..\unlisted'
for name in ref1.img REF1.IMG. REF1.IMGX; do
  save_as "$name" yes
  wait_for "Image Save completed OK."
done

set_path '..\unlisted\sub'
keys i
wait_for "Load Images..."
keys l
wait_for "Select Reference Image"
keys Escape
wait_gone "Select Reference Image"

for path in '..\locked' '..\locked\sub'; do
  set_path "$path"
  keys i
  wait_for "Load Images..."
  keys l
  expect_alert "Error:Permission"
  screen | grep -q "no files found" && fail "an unreadable folder reported as empty"
done

keys q
[ "$(wait_exit)" = 0 ] || fail "exit status $(cat "$WORK/status")"

chmod 700 "$RUN/locked"
chmod 755 "$RUN/unlisted"
[ "$(ls -A "$RUN/unlisted" | tr '\n' ' ')" = "REF1.IMG SUB " ] || fail "the unlisted folder holds $(ls -A "$RUN/unlisted")"
cmp -s -n 31680 "$RUN/unlisted/REF1.IMG" "$RO/SRCFIELD" || fail "REF1.IMG does not hold the Source"
cmp -s -n 31680 "$RO/INPLACE.IMG" "$RO/SRCFIELD" || fail "INPLACE.IMG does not hold the Source"
[ "$(inode "$RO/INPLACE.IMG")" = "$image_inode" ] || fail "INPLACE.IMG was not rewritten in place"
[ ! -e "$RO/NEWFILE" ] || fail "a new file appeared in the read-only folder"
grep -qx 'Path = ..\\LOCKED\\SUB\\' "$RO/kestrova.cfg" ||
  fail "kestrova.cfg not rewritten: $(head -1 "$RO/kestrova.cfg")"
[ "$(inode "$RO/kestrova.cfg")" = "$cfg_inode" ] || fail "kestrova.cfg was not rewritten in place"
for case in "RO444 444" "NONE000 0" "KEEP640 640"; do
  read -r name mode <<<"$case"
  [ "$(stat -c %a "$W/$name")" = "$mode" ] || fail "$name has mode $(stat -c %a "$W/$name")"
done
chmod u+r "$W/NONE000"
for name in RO444 NONE000 OTHERS; do
  [ "$(cat "$W/$name")" = "earlier $name" ] || fail "$name was changed"
done
if [ -n "${RUN_AS:-}" ]; then
  [ "$(stat -c %u "$W/OTHERS")" = 0 ] || fail "OTHERS changed its owner"
  [ "$(stat -c %u "$W/KEEP640")" = "$UNPRIVILEGED_ID" ] || fail "KEEP640 changed its owner"
fi
cmp -s -n 31680 "$W/KEEP640" "$RO/SRCFIELD" || fail "KEEP640 does not hold the Source"
cmp -s -n 31680 "$RUN/sticky/SHARED" "$RO/SRCFIELD" || fail "SHARED does not hold the Source"
[ "$(stat -c %a "$RUN/sticky/SHARED")" = 666 ] || fail "SHARED has mode $(stat -c %a "$RUN/sticky/SHARED")"
if [ -n "${RUN_AS:-}" ]; then
  [ "$(stat -c %u "$RUN/sticky/SHARED")" = 0 ] || fail "SHARED changed its owner"
fi
[ "$(ls -A "$RUN/sticky")" = SHARED ] || fail "files left in the sticky folder: $(ls -A "$RUN/sticky")"
[ "$(ls -A "$W" | wc -l)" = 4 ] || fail "files left in the writable folder: $(ls -A "$W")"
chmod 755 "$RO"
echo "file_permissions: ok"
