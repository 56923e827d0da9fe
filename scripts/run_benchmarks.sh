#!/usr/bin/env bash
# make bench: every benchmark program in the build folder ($1), then every
# timed script in bench/. A benchmark whose own check fails makes the whole
# run fail, after the others have run; a script that exits with 77 lacks
# what it needs (an X server, a peer) and counts as skipped.
set -u
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
failed=()
skipped=()
for program in "$build"/*_bench; do
  [ -x "$program" ] || continue
  "$program" || failed+=("$(basename "$program")")
done
for script in "$here"/bench/*.sh; do
  [ -f "$script" ] || continue
  bash "$script" "$build"
  status=$?
  if [ "$status" -eq 77 ]; then
    skipped+=("$(basename "$script")")
  elif [ "$status" -ne 0 ]; then
    failed+=("$(basename "$script")")
  fi
done
[ ${#skipped[@]} -eq 0 ] || echo "skipped: ${skipped[*]}"
if [ ${#failed[@]} -ne 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
echo "every benchmark passed its own check"
