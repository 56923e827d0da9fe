# Snapshot helpers shared by the tmux and window scripts; the sourcing
# script defines RUN (the program's folder), WAIT_SECONDS and fail.

snapshot_count() { ls "$RUN" | grep -c '^kestrova-[0-9]*\.png$'; }

# The newest snapshot (the highest number) once its PNG end chunk is
# written; $1 is the count before it was asked for.
newest_snapshot() {
  local deadline=$((SECONDS + WAIT_SECONDS)) file
  until [ "$(snapshot_count)" -gt "$1" ]; do
    [ $SECONDS -ge $deadline ] && fail "no snapshot written"
    sleep 0.05
  done
  file=$(ls "$RUN"/kestrova-*.png | sort | tail -1)
  until tail -c 12 "$file" | grep -q IEND; do
    [ $SECONDS -ge $deadline ] && fail "snapshot $file not finished"
    sleep 0.05
  done
  echo "$file"
}
