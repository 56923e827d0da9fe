#!/usr/bin/env bash
# kestrova-tool import of a 4096 x 4096 16-bit FITS against the peer
# reading and summing it with astropy: the mean time of each as a whole
# process (hyperfine, or a loop of runs without it) and of astropy's
# getdata().sum() inside Python (its start-up left out), the ratio of the
# whole import to that (target at most 1.5, which fails the benchmark), and
# the peak memory of each (/usr/bin/time -v), ours also for the same file
# padded to 2 GB (target: no more than for the file itself, a few MB). The
# peer is left out when /usr/bin/python3 has no astropy.
# Usage: bench/import_vs_astropy.sh BUILD_DIR
set -eu
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fits="$work/field.fits"
python3 "$here/import_fits.py" "$fits"
ours="$build/kestrova-tool import $fits $work/OUT"
peer="/usr/bin/python3 -c 'from astropy.io import fits; fits.getdata(\"$fits\").sum()'"
have_peer=0
/usr/bin/python3 -c 'import astropy' 2>/dev/null && have_peer=1

# Mean wall time of a command in ms.
mean_ms() {
  if command -v hyperfine >/dev/null; then
    hyperfine -N -w 3 -r 20 --export-json "$work/t.json" "$1" >/dev/null 2>&1 ||
      hyperfine -w 3 -r 20 --export-json "$work/t.json" "$1" >/dev/null
    python3 -c 'import json,sys; print("%.1f" % (1000 * json.load(open(sys.argv[1]))["results"][0]["mean"]))' "$work/t.json"
  else
    local start end
    bash -c "$1" >/dev/null 2>&1
    start=$(date +%s%N)
    for _ in $(seq 10); do bash -c "$1" >/dev/null 2>&1; done
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN {printf "%.1f", ns / 10 / 1e6}'
  fi
}

peak_mb() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -v bash -c "exec $1" 2>&1 >/dev/null | awk '/Maximum resident/ {printf "%.1f", $6 / 1024}'
  else
    echo "?"
  fi
}

size_mb=$(awk -v b="$(stat -c %s "$fits")" 'BEGIN {printf "%.1f", b / 1048576}')
ours_ms=$(mean_ms "$ours")
echo "import of a 4096 x 4096 16-bit FITS ($size_mb MB): kestrova-tool $ours_ms ms, peak $(peak_mb "$ours") MB"
cp "$fits" "$work/padded.fits"
truncate -s 2G "$work/padded.fits"  # a sparse tail: no disk taken
echo "the same padded to 2 GB: kestrova-tool peak $(peak_mb "$build/kestrova-tool import $work/padded.fits $work/OUT") MB"
if [ $have_peer = 0 ]; then
  echo "astropy is not installed for /usr/bin/python3: no peer to compare with"
  exit 77
fi
peer_ms=$(mean_ms "$peer")
echo "astropy getdata().sum(): $peer_ms ms, peak $(peak_mb "$peer") MB"
inside_ms=$(/usr/bin/python3 -c '
import sys, timeit
from astropy.io import fits
f = sys.argv[1]
fits.getdata(f).sum()
runs = timeit.repeat(lambda: fits.getdata(f).sum(), number=1, repeat=20)
print("%.1f" % (1000 * sum(runs) / len(runs)))' "$fits")
echo "astropy getdata().sum() inside Python: $inside_ms ms"
awk -v a="$ours_ms" -v b="$peer_ms" 'BEGIN {printf "ratio kestrova-tool / astropy, whole processes: %.2f\n", a / b}'
awk -v a="$ours_ms" -v b="$inside_ms" 'BEGIN {
  printf "ratio kestrova-tool (whole process) / astropy inside Python: %.2f (target at most 1.5)\n", a / b
  exit !(a <= 1.5 * b)
}'
