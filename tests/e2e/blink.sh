#!/usr/bin/env bash
# Blinks the sample pair (D, B for Blink, Enter) at the default delay of 9
# ticks (about half a second): snapshots taken a quarter second apart show
# both images, each in the same place on the screen: the two screens
# differ, and only inside the image area (blink mode centres it: x 125 ...
# 508, y 8 ... 337).
source "$(dirname "$0")/support/e2e_common.bash"

open_display_form
keys b
sleep 0.2
keys Enter
wait_for_picture

first=$(snapshot)
read -r width height < <(probe size "$first")
[ "$width x $height" = "640 x 350" ] || fail "snapshot is $width x $height"
difference=0
for attempt in $(seq 16); do
  sleep 0.25
  second=$(snapshot)
  read -r difference left top right bottom < <(probe differ "$first" "$second")
  [ "$difference" -gt 0 ] && break
done
[ "$difference" -gt 0 ] || fail "the screen did not change in four seconds of blinking"
[ "$left" -ge 125 ] && [ "$top" -ge 8 ] && [ "$right" -le 508 ] && [ "$bottom" -le 337 ] ||
  fail "the screens differ outside the image area: $left $top $right $bottom"
for png in "$first" "$second"; do
  read -r colours kind < <(probe area "$png" 125 8 384 330)
  [ "$colours" -ge 2 ] || fail "no image in $png"
done

keys Escape
wait_for "Status"
keys q
status=$(wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
echo "blink: ok"
