#!/usr/bin/env bash
# Saves on a full disk lose nothing. As an unprivileged user in a folder it
# cannot write, a save over its own small file must be rewritten in place
# (so must one over another user's writable file in a sticky folder); with
# no room for the new contents the save fails and the old file stays whole,
# in the program (an image save) and in kestrova-tool (an export). A table
# of find cut short by the full disk is a failure. import-pair with room
# for only one output changes neither output and leaves no temporary file.
# Needs root (a small tmpfs is mounted).
source "$(dirname "$0")/support/e2e_common.bash"

[ "$(id -u)" = 0 ] || { echo "SKIP: mounting a small file system needs root"; exit $SKIP_STATUS; }
run_unprivileged
DISK="$WORK/disk"
mkdir -p "$DISK"
mount -t tmpfs -o size=256k,mode=755 tmpfs "$DISK" 2>/dev/null ||
  { echo "SKIP: cannot mount a tmpfs here"; exit $SKIP_STATUS; }
trap 'tmux -L "$SOCKET" kill-server 2>/dev/null; sleep 0.2; umount "$DISK" 2>/dev/null; e2e_cleanup' EXIT
TOOL="$BUILD/kestrova-tool"
RO="$DISK/ro"   # the working folder: root's, so the user cannot make files in it
PAIR="$DISK/pair"  # the user's own folder for import-pair
mkdir -p "$RO" "$PAIR"
"$BUILD/kestrova-sample" "$RO" >/dev/null || fail "kestrova-sample failed"
"$TOOL" export "$RO/REFFIELD" "$PAIR/ref.png" >/dev/null || fail "export of the Reference failed"
"$TOOL" export "$RO/SRCFIELD" "$PAIR/src.png" >/dev/null || fail "export of the Source failed"
printf 'twenty-seven bytes of mine\n' >"$RO/OWN.IMG"
printf 'twenty-seven bytes of mine\n' >"$RO/own.png"
echo "earlier reference" >"$PAIR/REF.IMG"
echo "earlier source" >"$PAIR/SRC.IMG"
chown "$UNPRIVILEGED_ID:$UNPRIVILEGED_ID" "$RO/OWN.IMG" "$RO/own.png" "$PAIR" "$PAIR"/*
# root's writable file in a sticky folder: the user may write it but not replace it.
mkdir "$DISK/sticky"
printf 'twenty-seven bytes of mine\n' >"$DISK/sticky/shared.png"
chmod 666 "$DISK/sticky/shared.png"
chmod 1777 "$DISK/sticky"
cp "$RO/OWN.IMG" "$WORK/own.earlier"
# The settings a first start writes, for the user to own in the read-only folder.
mkdir "$WORK/first"
RUN_AS= START_IN="$WORK/first" start_program
dismiss_start_alert
keys q
wait_exit >/dev/null
new_tmux_server
cp "$WORK/first/kestrova.cfg" "$RO/kestrova.cfg" || fail "no settings from a first start"
chown "$UNPRIVILEGED_ID:$UNPRIVILEGED_ID" "$RO/kestrova.cfg"

# Fills the disk up to `free` kB left.
fill_disk() {
  rm -f "$DISK/filler"
  local free_kb
  free_kb=$(df --output=avail -k "$DISK" | tail -1)
  [ "$free_kb" -gt "$1" ] && head -c $(((free_kb - $1) * 1024)) /dev/zero >"$DISK/filler"
  sync
}

# The program: the save over OWN.IMG reports the full disk and changes nothing.
fill_disk 0
START_IN="$RO" start_program
wait_for "Welcome to the TQ5"
sleep 0.5  # keys typed during start-up are dropped
load_samples
wait_for "Saved:Yes"
keys i
wait_for "Save Aligned Image..."
keys s
wait_for "Save Image"
type_text OWN.IMG
keys Enter
wait_for 'A file with the name "OWN.IMG" exists.'
keys Enter
wait_for "Error:No space left"
dismiss_alert
cmp -s "$RO/OWN.IMG" "$WORK/own.earlier" ||
  fail "the failed save changed OWN.IMG: now $(stat -c %s "$RO/OWN.IMG") bytes"
keys q
wait_exit >/dev/null

# The tool: an export over own.png alike.
as_program_user "$TOOL" export "$RO/REFFIELD" "$RO/own.png" >"$WORK/out" 2>"$WORK/err"
status=$?
[ "$status" = 1 ] || fail "the export on a full disk exited $status"
grep -q "own.png: cannot write: No space left on device" "$WORK/err" || fail "export said: $(cat "$WORK/err")"
cmp -s "$RO/own.png" "$WORK/own.earlier" || fail "the failed export changed own.png"
as_program_user "$TOOL" export "$RO/REFFIELD" "$DISK/sticky/shared.png" >"$WORK/out" 2>"$WORK/err"
status=$?
[ "$status" = 1 ] || fail "the export over another user's file in a sticky folder exited $status"
cmp -s "$DISK/sticky/shared.png" "$WORK/own.earlier" || fail "the failed export changed shared.png"
[ "$(ls -A "$DISK/sticky")" = shared.png ] || fail "files left in the sticky folder: $(ls -A "$DISK/sticky")"

# A table written to a file on the full disk: cut short, so a failure.
"$TOOL" find "$RO/REFFIELD" "$RO/SRCFIELD" >"$DISK/table.txt" 2>"$WORK/err"
status=$?
[ "$status" = 1 ] || fail "find with its table cut short exited $status"
grep -q "standard output: cannot write: No space left on device" "$WORK/err" || fail "find said: $(cat "$WORK/err")"

# import-pair with room for one image file (31872 bytes) but not two.
fill_disk 48
as_program_user "$TOOL" import-pair "$PAIR/ref.png" "$PAIR/src.png" "$PAIR/REF.IMG" "$PAIR/SRC.IMG" \
  >"$WORK/out" 2>"$WORK/err"
status=$?
[ "$status" = 1 ] || fail "import-pair with room for one output exited $status: $(cat "$WORK/err")"
[ "$(cat "$PAIR/REF.IMG")" = "earlier reference" ] || fail "import-pair left a new Reference beside the old Source"
[ "$(cat "$PAIR/SRC.IMG")" = "earlier source" ] || fail "import-pair changed the Source"
[ "$(ls -A "$PAIR" | tr '\n' ' ')" = "REF.IMG SRC.IMG ref.png src.png " ] ||
  fail "import-pair left files behind: $(ls -A "$PAIR")"

# With room for both, both are written.
rm -f "$DISK/filler"
as_program_user "$TOOL" import-pair "$PAIR/ref.png" "$PAIR/src.png" "$PAIR/REF.IMG" "$PAIR/SRC.IMG" \
  >"$WORK/out" 2>"$WORK/err" || fail "import-pair with room failed: $(cat "$WORK/err")"
[ "$(stat -c %s "$PAIR/REF.IMG") $(stat -c %s "$PAIR/SRC.IMG")" = "31872 31872" ] ||
  fail "import-pair did not write both image files"
echo "full_disk: ok"
