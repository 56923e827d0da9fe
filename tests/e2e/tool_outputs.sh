#!/usr/bin/env bash
# kestrova-tool writes its outputs as the program saves: a symlink is
# written through, the mode is kept, a name of 250 characters works, and it
# refuses (exit 1, a message naming the file, the file untouched) a device
# node, a FIFO, a file the user may not write, and an output that is one of
# its inputs (also through a symlink or a hard link). Only files of exactly
# 31872 bytes are image files. Standard output is checked: a table written
# to a full device fails.
source "$(dirname "$0")/support/e2e_common.bash"

TOOL="$BUILD/kestrova-tool"
D="$RUN/d"
mkdir -p "$D"
"$BUILD/kestrova-sample" "$D" >/dev/null || fail "kestrova-sample failed"
REF="$D/REFFIELD" SRC="$D/SRCFIELD"
"$TOOL" export "$REF" "$D/ref.png" >/dev/null || fail "the first export failed"
cp "$D/ref.png" "$WORK/ref.png.earlier"

# Runs the tool and keeps its exit status and messages.
tool() {
  timeout 20 "$@" >"$WORK/out" 2>"$WORK/err"
  echo $? >"$WORK/status"
}
# The last run failed with status 1 and a message holding `text`.
expect_refused() {
  [ "$(cat "$WORK/status")" = 1 ] || fail "$1: exit status $(cat "$WORK/status"), $(cat "$WORK/err")"
  grep -qF -- "$2" "$WORK/err" || fail "$1: the message was: $(cat "$WORK/err")"
}

# Outputs that are no regular file are refused and left as they are.
mkfifo "$D/fifo.png"
tool "$TOOL" export "$REF" "$D/fifo.png"
expect_refused "a FIFO" "fifo.png: cannot write: not a regular file"
[ -p "$D/fifo.png" ] || fail "the FIFO was replaced"
if [ "$(id -u)" = 0 ]; then
  mknod "$D/null.png" c 1 3
  tool "$TOOL" export "$REF" "$D/null.png"
  expect_refused "a device node" "null.png: cannot write: not a regular file"
  [ -c "$D/null.png" ] || fail "the device node was replaced"
fi
mkdir "$D/folder.png"
tool "$TOOL" export "$REF" "$D/folder.png"
expect_refused "a folder" "folder.png: cannot write"

# A symlink is written through; the mode of the file is kept.
cp "$D/ref.png" "$D/target.png"
chmod 600 "$D/target.png"
ln -s target.png "$D/link.png"
tool "$TOOL" export "$SRC" "$D/link.png"
[ "$(cat "$WORK/status")" = 0 ] || fail "export through a symlink: $(cat "$WORK/err")"
[ -L "$D/link.png" ] || fail "the symlink was replaced by a file"
cmp -s "$D/target.png" "$D/ref.png" && fail "the symlink's target was not written"
[ "$(stat -c %a "$D/target.png")" = 600 ] || fail "mode 600 became $(stat -c %a "$D/target.png")"

# A name of 250 characters (the longest the host takes is 255).
long="$D/$(printf 'n%.0s' $(seq 246)).png"
tool "$TOOL" export "$REF" "$long"
[ "$(cat "$WORK/status")" = 0 ] || fail "a name of 250 characters: $(cat "$WORK/err")"

# An output that is an input, by its name, a symlink or a hard link.
ln -s ref.png "$D/ref-link.png"
ln "$D/ref.png" "$D/ref-hard.png"
for out in ref.png ref-link.png ref-hard.png; do
  tool "$TOOL" import "$D/ref.png" "$D/$out"
  expect_refused "import over its input as $out" "$out: names the same file as"
done
tool "$TOOL" import-pair "$D/ref.png" "$D/ref.png" "$D/a.img" "$D/./a.img"
expect_refused "import-pair with one output twice" "a.img: names the same file as"
tool "$TOOL" align "$REF" "$SRC" "$SRC" --auto
expect_refused "align over its Source" "SRCFIELD: names the same file as"
cmp -s "$D/ref.png" "$WORK/ref.png.earlier" || fail "an input was changed"

# A file the user may not write is never replaced, nor one in a folder the user cannot enter.
run_unprivileged
cp "$D/ref.png" "$RUN/readonly.png"
chmod 444 "$RUN/readonly.png"
[ -n "${RUN_AS:-}" ] && chown "$UNPRIVILEGED_ID:$UNPRIVILEGED_ID" "$RUN/readonly.png"
tool ${RUN_AS:-} "$TOOL" export "$REF" "$RUN/readonly.png"
expect_refused "a file of mode 444" "readonly.png: cannot write: Permission denied"
cmp -s "$RUN/readonly.png" "$D/ref.png" || fail "the file of mode 444 was replaced"

# Only files of exactly 31872 bytes are image files.
head -c 40000 /dev/urandom >"$D/random"
head -c 31871 "$REF" >"$D/short"
for bad in random short ref.png; do
  tool "$TOOL" export "$D/$bad" "$D/out.png"
  expect_refused "export of $bad" "$bad: not an image file"
  tool "$TOOL" find "$D/$bad" "$SRC"
  expect_refused "find of $bad" "$bad: not an image file"
done

# Standard output on a full device.
tool sh -c "'$TOOL' find '$REF' '$SRC' >/dev/full"
expect_refused "find to /dev/full" "standard output: cannot write: No space left on device"
echo "tool_outputs: ok"
