#!/usr/bin/env bash
# README's "Where in the sky, and is it known", run as written: four frames of
# one field of Tycho-2 stars rendered 30 minutes apart with 6 Hebe placed where
# python3-ephem puts it (scripts/make_sky_frames.py). find on the first two
# must give the mover ra dec within 1" of the truth and name the planet;
# track over the four must name it, and its 80-column and ADES reports are
# checked field by field against the truth (times to 0.00001 day and 2 ms,
# places to 1", magnitudes to 0.15 in V from the zero point fitted to the
# catalogue's stars; none through an R filter). Reports refused: a known object without --report-known,
# frames without a world coordinate system, a report without --telescope.
# Then the copies without a system, solved with --solve: find's rows and
# track's rows within 1" of the header's, the mover within 1" of the truth
# and named, the report's places within 1" of the truth; a pointing hint far
# from the field gives no solution (exit 1). Skipped when the index
# packages, kstars-data or the Python packages are missing, and after the
# header's part when solve-field is.
source "$(dirname "$0")/support/e2e_common.bash"
SRC_DIR=$(cd "${KESTROVA_SRC:-$(dirname "$0")/../..}" && pwd)
TOOL="$BUILD/kestrova-tool"
PY=/usr/bin/python3
ORBITS=/usr/share/kstars/asteroids.dat
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ -x "$TOOL" ] || fail "no tool at $TOOL"
if ! $PY -c 'import numpy, astropy, ephem' 2>/dev/null || [ ! -r "$ORBITS" ] ||
  ! ls /usr/share/astrometry/index-tycho2-*.fits >/dev/null 2>&1; then
  echo "SKIP: needs $PY with numpy, astropy, ephem, kstars-data and astrometry-data-tycho2-* (make setup-test)"
  exit $SKIP_STATUS
fi
cd "$WORK"
for i in 0 1 2 3; do
  utc=$($PY -c "print(59811.125 + $i / 48)")
  $PY "$SRC_DIR/scripts/make_sky_frames.py" "night$i" --utc "$utc" --point-utc 59811.125 --seed $((5 + i)) 2>gen.err
  status=$?
  [ $status -eq 77 ] && { echo "SKIP: $(cat gen.err)"; exit $SKIP_STATUS; }
  [ $status -eq 0 ] || fail "make_sky_frames.py failed: $(cat gen.err)"
done
"$TOOL" find night0/frame_wcs.fits night1/frame_wcs.fits --orbits "$ORBITS" >find.tsv 2>find.err ||
  fail "find failed: $(cat find.err)"
grep -q "known bodies in the field at 2022-08-20T03:00:00: " find.err || fail "no field bodies: $(cat find.err)"
REPORT=(--station J95 --observer "A. Smith" --measurer "A. Smith" --telescope "0.2-m reflector + CCD")
"$TOOL" track night*/frame_wcs.fits --orbits "$ORBITS" --report mpc80 hebe.txt --report-known "${REPORT[@]}" \
  >track.tsv 2>track.err || fail "track --report mpc80 failed: $(cat track.err)"
"$TOOL" track night*/frame_wcs.fits --orbits "$ORBITS" --report ades hebe.psv --report-known "${REPORT[@]}" \
  >/dev/null 2>>track.err || fail "track --report ades failed: $(cat track.err)"
$PY - <<'PY' || fail "reports: $(cat hebe.txt hebe.psv)"
import math, re, sys
def truth(i):
    f = open(f"night{i}/truth.tsv").readline().split("\t")
    return float(f[2]), float(f[3]), float(f[4])
truths = [truth(i) for i in range(4)]
def off_arcsec(ra, dec, t):
    return math.hypot((ra - t[1]) * math.cos(math.radians(t[2])), dec - t[2]) * 3600
problems = []
rows = [l.rstrip("\n").split("\t") for l in open("find.tsv")]
head = rows[0]
movers = [dict(zip(head, r)) for r in rows[1:] if r[0] == "moving"]
if not movers or not movers[0]["known"].startswith("6 Hebe"):
    problems.append(f"find: no mover named 6 Hebe: {movers}")
elif off_arcsec(float(movers[0]["ra"]), float(movers[0]["dec"]), truths[0]) > 1:
    problems.append(f"find: ra dec {movers[0]['ra']} {movers[0]['dec']} off the truth")
rows = [l.rstrip("\n").split("\t") for l in open("track.tsv")]
head = rows[0]
if head[-3:] != ["ra", "dec", "known"]:
    problems.append(f"track header {head}")
hebe = [dict(zip(head, r)) for r in rows[1:] if r[-1].startswith("6 Hebe")]
if len(hebe) != 4:
    problems.append(f"track: {len(hebe)} rows of 6 Hebe")
lines = open("hebe.txt").read().split("\n")
for tag in ("COD J95", "OBS A. Smith", "MEA A. Smith", "TEL 0.2-m reflector + CCD"):
    if tag not in lines:
        problems.append(f"80-column: no header line {tag!r}")
obs = [l for l in lines if len(l) == 80]
if len(obs) != 4:
    problems.append(f"80-column: {len(obs)} observation lines")
for line, t in zip(obs, truths):
    m = re.fullmatch(r"(\d{4}) (\d\d) (\d\d\.\d{5}) ", line[15:32])
    if line[0:5] != "00006" or line[14] != "C" or not m or line[77:80] != "J95":
        problems.append(f"80-column fields: {line!r}")
        continue
    day = float(m.group(3)) - 20 + 59811
    if abs(day - t[0]) > 1e-5:
        problems.append(f"80-column date {line[15:32]} for {t[0]}")
    h, mi, s = line[32:34], line[35:37], line[38:44]
    sign = -1 if line[44] == "-" else 1
    ra = (int(h) + int(mi) / 60 + float(s) / 3600) * 15
    dec = sign * (int(line[45:47]) + int(line[48:50]) / 60 + float(line[51:56]) / 3600)
    if off_arcsec(ra, dec, t) > 1:
        problems.append(f"80-column place {line[32:56]!r} off the truth by {off_arcsec(ra, dec, t):.2f}\"")
    if not re.fullmatch(r"\d\d\.\d ", line[65:70]) or abs(float(line[65:70]) - 11.5) > 0.15 or line[70] != "V":
        problems.append(f"80-column magnitude and band {line[65:71]!r}, not 11.5 V")
rows = [l.split("|") for l in open("hebe.psv").read().split("\n") if "|" in l]
head, data = rows[0], rows[1:]
if len(data) != 4:
    problems.append(f"ADES: {len(data)} observations")
for r, t in zip(data, truths):
    o = dict(zip(head, r))
    m = re.fullmatch(r"2022-08-20T(\d\d):(\d\d):(\d\d\.\d{3})Z", o["obsTime"])
    if not m or o["stn"] != "J95" or o["permID"] != "6":
        problems.append(f"ADES fields: {r}")
        continue
    day = 59811 + (int(m.group(1)) * 3600 + int(m.group(2)) * 60 + float(m.group(3))) / 86400
    if abs(day - t[0]) * 86400 > 0.002:
        problems.append(f"ADES obsTime {o['obsTime']} for {t[0]}")
    if off_arcsec(float(o["ra"]), float(o["dec"]), t) > 1:
        problems.append(f"ADES ra dec {o['ra']} {o['dec']} off the truth")
    if not re.fullmatch(r"\d+\.\d", o["mag"]) or abs(float(o["mag"]) - 11.5) > 0.15 or o["band"] != "V":
        problems.append(f"ADES mag band {o['mag']} {o['band']}, not 11.5 V")
print("\n".join(problems), file=sys.stderr)
sys.exit(1 if problems else 0)
PY
grep -q "^magnitudes in V: zero point 2[0-9.]* +- 0.0[0-9]* from [0-9]* catalogue stars (Tycho VT; " track.err ||
  fail "no zero point said: $(cat track.err)"
# Frames taken through an R filter: the catalogue's V magnitudes do not calibrate them, so no magnitudes.
for i in 0 1 2 3; do
  mkdir -p red$i
  $PY -c "
from astropy.io import fits
with fits.open('night$i/frame_wcs.fits') as h:
    h[0].header['FILTER'] = 'R'
    h.writeto('red$i/frame_wcs.fits')
" || fail "cannot write the R frames"
done
"$TOOL" track red*/frame_wcs.fits --orbits "$ORBITS" --report mpc80 red.txt --report-known "${REPORT[@]}" \
  >/dev/null 2>red.err || fail "track --report on R frames failed: $(cat red.err)"
grep -q "^the report has no magnitudes: the filter R gives the band R, and the catalogue's Tycho VT" red.err ||
  fail "R frames: $(cat red.err)"
[ "$(grep -c '^00006 .*  *J95$' red.txt)" = 4 ] && ! cut -c66-71 red.txt | grep -q '[^ ]' ||
  fail "R frames: the report has magnitudes: $(cat red.txt)"
# Refusals: each exits 1 with its reason and writes no report.
refuse() {
  local why=$1 out=$2
  shift 2
  "$TOOL" track "$@" >/dev/null 2>refuse.err && fail "track $* wrote a report"
  grep -q "$why" refuse.err || fail "track $*: no \"$why\" in $(cat refuse.err)"
  [ ! -e "$out" ] || fail "track $*: $out written"
}
refuse "no tracklet to report" known.txt night*/frame_wcs.fits --orbits "$ORBITS" --report mpc80 known.txt "${REPORT[@]}"
refuse "no world coordinate system" plain.txt night*/frame_nowcs.fits --report mpc80 plain.txt "${REPORT[@]}"
refuse "needs --telescope" tel.txt night*/frame_wcs.fits --report ades tel.txt --station J95 --observer A --measurer B
# The copies without a system, their plates solved from their own stars.
if ! command -v solve-field >/dev/null; then
  echo "SKIP: the solve needs solve-field (Debian's astrometry.net); the header's part passed"
  exit $SKIP_STATUS
fi
"$TOOL" find night0/frame_nowcs.fits night1/frame_nowcs.fits --solve --orbits "$ORBITS" >solved_find.tsv \
  2>solved_find.err || fail "find --solve failed: $(cat solved_find.err)"
grep -q "^plate solved from [0-9]* stars of night0/frame_nowcs.fits in " solved_find.err ||
  fail "find --solve: no solution said: $(cat solved_find.err)"
"$TOOL" track night*/frame_nowcs.fits --solve --orbits "$ORBITS" --report mpc80 solved.txt --report-known \
  "${REPORT[@]}" >solved_track.tsv 2>solved_track.err || fail "track --solve failed: $(cat solved_track.err)"
"$TOOL" find night0/frame_wcs.fits night1/frame_wcs.fits --solve >/dev/null 2>header.err ||
  fail "find --solve on frames with a system failed: $(cat header.err)"
grep -q "has a world coordinate system (TAN): it is used, and the plate is not solved" header.err ||
  fail "find --solve on frames with a system: $(cat header.err)"
$PY - <<'PY' || fail "solved places: $(cat solved_find.tsv solved_track.tsv solved.txt)"
import math, sys
def off_arcsec(ra1, dec1, ra2, dec2):
    return math.hypot((ra1 - ra2) * math.cos(math.radians(dec2)), dec1 - dec2) * 3600
def table(name):
    rows = [l.rstrip("\n").split("\t") for l in open(name)]
    return [dict(zip(rows[0], r)) for r in rows[1:]]
truth = open("night0/truth.tsv").readline().split("\t")
problems, worst = [], 0
for header, solved, keys in (("find.tsv", "solved_find.tsv", ("kind", "x", "y")),
                             ("track.tsv", "solved_track.tsv", ("track", "frame", "x", "y"))):
    by_place = {tuple(r[k] for k in keys): r for r in table(header)}
    rows = table(solved)
    if len(rows) != len(by_place):
        problems.append(f"{solved}: {len(rows)} rows, the header's {len(by_place)}")
    for r in rows:
        h = by_place.get(tuple(r[k] for k in keys))
        if h is None or r["known"] != h["known"]:
            problems.append(f"{solved}: row {r} is not the header's {h}")
            continue
        off = off_arcsec(float(r["ra"]), float(r["dec"]), float(h["ra"]), float(h["dec"]))
        worst = max(worst, off)
        if off > 1:
            problems.append(f"{solved}: {r['ra']} {r['dec']} is {off:.2f}\" from the header's")
movers = [r for r in table("solved_find.tsv") if r["kind"] == "moving"]
if not movers or not movers[0]["known"].startswith("6 Hebe"):
    problems.append(f"find --solve: no mover named 6 Hebe: {movers}")
else:
    off = off_arcsec(float(movers[0]["ra"]), float(movers[0]["dec"]), float(truth[3]), float(truth[4]))
    print(f"find --solve: the mover {off:.2f}\" from the truth; rows within {worst:.2f}\" of the header's")
    if off > 1:
        problems.append(f"find --solve: the mover is {off:.2f}\" from the truth")
solved = [l.rstrip("\n") for l in open("solved.txt") if len(l.rstrip("\n")) == 80]
header = [l.rstrip("\n") for l in open("hebe.txt") if len(l.rstrip("\n")) == 80]
if len(solved) != 4 or len(header) != 4:
    problems.append(f"track --solve: {len(solved)} report lines, the header's {len(header)}")
for i, (line, h) in enumerate(zip(solved, header)):
    t = open(f"night{i}/truth.tsv").readline().split("\t")
    ra = (int(line[32:34]) + int(line[35:37]) / 60 + float(line[38:44]) / 3600) * 15
    dec = (-1 if line[44] == "-" else 1) * (int(line[45:47]) + int(line[48:50]) / 60 + float(line[51:56]) / 3600)
    if line[:32] != h[:32] or line[56:] != h[56:]:
        problems.append(f"track --solve: {line!r} is not the header's {h!r} but for the place")
    if off_arcsec(ra, dec, float(t[3]), float(t[4])) > 1:
        problems.append(f"track --solve: {line[32:56]!r} is {off_arcsec(ra, dec, float(t[3]), float(t[4])):.2f}\" off")
print("\n".join(problems), file=sys.stderr)
sys.exit(1 if problems else 0)
PY
# A pointing far from the field (RA and DEC 20 degrees off in the header) leaves the solver no solution.
$PY -c "
from astropy.io import fits
for i in (0, 1):
    with fits.open(f'night{i}/frame_nowcs.fits') as h:
        h[0].header['RA'] = (121.4, 'degrees')
        h[0].header['DEC'] = 13.0
        h.writeto(f'elsewhere{i}.fits')
" || fail "cannot write the frames pointed elsewhere"
"$TOOL" find elsewhere0.fits elsewhere1.fits --solve --solve-time 20 >elsewhere.tsv 2>elsewhere.err &&
  fail "find --solve pointed elsewhere succeeded"
grep -q "^kestrova-tool: --solve on elsewhere0.fits: no plate solution for the field" elsewhere.err ||
  fail "find --solve pointed elsewhere: $(cat elsewhere.err)"
[ ! -s elsewhere.tsv ] || fail "find --solve pointed elsewhere wrote a table"
exit 0
