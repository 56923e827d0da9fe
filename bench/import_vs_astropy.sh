#!/usr/bin/env bash
# kestrova-tool import of a 4096 x 4096 16-bit FITS against the peer
# reading and summing it with astropy, on three frames (a star field,
# uniform noise stored unsigned with BZERO 32768 as cameras store it, and
# uniform noise over the signed range): for each, the median time (with the
# mean and its spread) of kestrova-tool as a whole process (hyperfine, or a loop of runs
# without it), of astropy's getdata().sum() as a whole process and inside
# Python (its start-up left out), and the ratio of the whole import to the
# last, of the medians, which a busy machine moves less than the means
# (target at most 1.5 on every frame, which fails the benchmark). The
# peak memory of each (/usr/bin/time -v) is shown for the star field, ours
# also for the same file padded to 2 GB (target: no more than for the file
# itself, a few MB). The peer is left out when /usr/bin/python3 has no astropy.
# Usage: bench/import_vs_astropy.sh BUILD_DIR
set -eu
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frames="field noise signed-noise"
have_peer=0
/usr/bin/python3 -c 'import astropy' 2>/dev/null && have_peer=1

# Median, mean and standard deviation of runs given in ms, one a line: "MEDIAN MEAN SD".
summary_ms() {
  python3 -c 'import statistics, sys
runs = [float(line) for line in sys.stdin if line.strip()]
print("%.1f %.1f %.1f" % (statistics.median(runs), statistics.mean(runs), statistics.stdev(runs)))'
}

# A command's wall time over 20 runs after 3: "MEDIAN MEAN SD" in ms.
time_ms() {
  if command -v hyperfine >/dev/null; then
    hyperfine -N -w 3 -r 20 --export-json "$work/t.json" "$1" >/dev/null 2>&1 ||
      hyperfine -w 3 -r 20 --export-json "$work/t.json" "$1" >/dev/null
    python3 -c 'import json, sys
for t in json.load(open(sys.argv[1]))["results"][0]["times"]: print(1000 * t)' "$work/t.json" | summary_ms
  else
    for _ in 1 2 3; do bash -c "$1" >/dev/null 2>&1; done
    for _ in $(seq 20); do
      local start end
      start=$(date +%s%N)
      bash -c "$1" >/dev/null 2>&1
      end=$(date +%s%N)
      echo $(((end - start) / 1000)) | awk '{print $1 / 1000}'
    done | summary_ms
  fi
}

peak_mb() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -v bash -c "exec $1" 2>&1 >/dev/null | awk '/Maximum resident/ {printf "%.1f", $6 / 1024}'
  else
    echo "?"
  fi
}

# astropy's getdata().sum() inside Python, 20 runs after 3: "MEDIAN MEAN SD" in ms.
inside_ms() {
  /usr/bin/python3 -c '
import sys, timeit
from astropy.io import fits
f = sys.argv[1]
for _ in range(3): fits.getdata(f).sum()
for t in timeit.repeat(lambda: fits.getdata(f).sum(), number=1, repeat=20): print(1000 * t)' "$1" | summary_ms
}

missed=()
for frame in $frames; do
  fits="$work/$frame.fits"
  python3 "$here/import_fits.py" "$fits" "$frame"
  ours="$build/kestrova-tool import $fits $work/OUT"
  peer="/usr/bin/python3 -c 'from astropy.io import fits; fits.getdata(\"$fits\").sum()'"
  read -r ours_ms ours_mean ours_sd <<<"$(time_ms "$ours")"
  echo "$frame: import of a 4096 x 4096 16-bit FITS: kestrova-tool median $ours_ms ms (mean $ours_mean +- $ours_sd)"
  if [ "$frame" = field ]; then
    size_mb=$(awk -v b="$(stat -c %s "$fits")" 'BEGIN {printf "%.1f", b / 1048576}')
    echo "$frame: kestrova-tool peak $(peak_mb "$ours") MB for the file of $size_mb MB"
    cp "$fits" "$work/padded.fits"
    truncate -s 2G "$work/padded.fits"  # a sparse tail: no disk taken
    echo "$frame: the same padded to 2 GB: kestrova-tool peak $(peak_mb "$build/kestrova-tool import $work/padded.fits $work/OUT") MB"
    rm -f "$work/padded.fits"
  fi
  if [ $have_peer = 1 ]; then
    read -r peer_ms peer_mean peer_sd <<<"$(time_ms "$peer")"
    read -r in_ms in_mean in_sd <<<"$(inside_ms "$fits")"
    peak=""
    [ "$frame" = field ] && peak=", peak $(peak_mb "$peer") MB"
    echo "$frame: astropy getdata().sum(): median $peer_ms ms (mean $peer_mean +- $peer_sd) as a process$peak;" \
      "inside Python median $in_ms ms (mean $in_mean +- $in_sd)"
    if ! awk -v frame="$frame" -v a="$ours_ms" -v b="$peer_ms" -v c="$in_ms" 'BEGIN {
      printf "%s: ratio kestrova-tool / astropy (medians): %.2f of its whole process, %.2f of its time inside Python (target at most 1.5)\n", frame, a / b, a / c
      exit !(a <= 1.5 * c)
    }'; then
      missed+=("$frame")
    fi
  fi
  rm -f "$fits"
done
if [ $have_peer = 0 ]; then
  echo "astropy is not installed for /usr/bin/python3: no peer to compare with"
  exit 77
fi
if [ ${#missed[@]} -ne 0 ]; then
  echo "import slower than 1.5 x astropy inside Python on: ${missed[*]}" >&2
  exit 1
fi
