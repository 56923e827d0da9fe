#!/usr/bin/python3
"""Checks of the camera pairs find is tested on and of their scorer.

    camera_pair_checks.py WORKDIR

The generator (scripts/camera_pairs.py): the same seed gives the same
files; the frames are 16-bit FITS with the camera's keywords; every planted
change is in the frames where truth.tsv says (measured at a high snr: the
flux appears and vanishes at the listed places, mapped into the Source by
the pair's transform); hot pixels sit at the same pixels of both frames.
The scorer (scripts/score_find.py): a table of cases, each a table against
one truth and what it must count. Prints what failed; exits 1 then.
"""
import json
import math
import os
import subprocess
import sys

import numpy as np
from astropy.io import fits

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, "..", "..", "..", "scripts")
PY = "/usr/bin/python3"
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def generate(out, *options):
    subprocess.run([PY, os.path.join(SCRIPTS, "camera_pairs.py"), out, *options], check=True,
                   stderr=subprocess.DEVNULL)


def aperture(data, x, y, radius):
    """Flux in a circle less the median of the ring about it, at 0-based (x, y)."""
    r = int(3 * radius) + 1
    ix, iy = int(round(x)), int(round(y))
    cut = data[iy - r : iy + r + 1, ix - r : ix + r + 1].astype(np.float64)
    yy, xx = np.mgrid[iy - r : iy + r + 1, ix - r : ix + r + 1]
    d = np.hypot(xx - x, yy - y)
    ring = cut[(d > 2 * radius) & (d <= 3 * radius)]
    return float((cut[d <= radius] - np.median(ring)).sum())


def centre(data, x, y, radius):
    """The light-weighted centre within a radius of 0-based (x, y), less the ring's median."""
    r = int(3 * radius) + 1
    ix, iy = int(round(x)), int(round(y))
    cut = data[iy - r : iy + r + 1, ix - r : ix + r + 1].astype(np.float64)
    yy, xx = np.mgrid[iy - r : iy + r + 1, ix - r : ix + r + 1]
    d = np.hypot(xx - x, yy - y)
    light = np.where(d <= radius, cut - np.median(cut[(d > 2 * radius) & (d <= 3 * radius)]), 0.0)
    return float((light * xx).sum() / light.sum()), float((light * yy).sum() / light.sum())


def to_source(about, x, y):
    """A Reference point (0-based) in the Source's pixels."""
    w, h = about["size"]
    c = np.array([(w - 1) / 2.0, (h - 1) / 2.0])
    a = math.radians(about["angle_deg"])
    m = about["scale"] * np.array([[math.cos(a), -math.sin(a)], [math.sin(a), math.cos(a)]])
    return c + np.linalg.solve(m, np.array([x, y]) - np.array(about["shift_px"]) - c)


def check_generator(work):
    one, two = os.path.join(work, "one"), os.path.join(work, "two")
    options = ("--picture", "deep", "--size", "1280x1024", "--seed", "5", "--angle", "97", "--snr", "150", "150")
    generate(one, *options)
    generate(two, *options)
    for name in ("REF.fits", "SRC.fits", "truth.tsv"):
        with open(os.path.join(one, name), "rb") as a, open(os.path.join(two, name), "rb") as b:
            check(a.read() == b.read(), f"the same seed gave another {name}")
    with fits.open(os.path.join(one, "REF.fits")) as hdus:
        header, ref = hdus[0].header, hdus[0].data
    for key in ("BZERO", "SATURATE", "EXPTIME", "DATE-OBS", "OBJECT", "FOCALLEN"):
        check(key in header, f"REF.fits has no {key}")
    check(header["BITPIX"] == 16 and header["BZERO"] == 32768, "REF.fits is not 16-bit with BZERO 32768")
    check(ref.shape == (1024, 1280), f"REF.fits is {ref.shape}, not 1024 rows of 1280")
    src = fits.getdata(os.path.join(one, "SRC.fits"))
    with open(os.path.join(one, "pair.json")) as f:
        about = json.load(f)
    gain = about["gain_e_per_adu"]
    kinds = [line.split("\t")[0] for line in open(os.path.join(one, "truth.tsv")).read().splitlines()[1:]]
    for kind, wanted in (("moving", 9), ("brighter", 2), ("fainter", 2), ("gone", 1), ("new", 1)):
        check(kinds.count(kind) == wanted, f"{kinds.count(kind)} planted {kind}, not {wanted}")
    check_planted(one, about, ref, src, gain)
    # Hot pixels: spikes far above their neighbours (no star is that sharp) at the same pixel of both frames.
    spikes = []
    for frame in (ref.astype(np.float64), src.astype(np.float64)):
        around = np.median(np.stack([np.roll(frame, s, axis) for s in (-1, 1) for axis in (0, 1)]), axis=0)
        spikes.append((frame - around > 300) & (frame - around > 2 * (around - np.median(frame) + 30)))
    both = int((spikes[0] & spikes[1]).sum())
    check(both >= about["hot_pixels"] // 2, f"only {both} pixels are hot in both frames of {about['hot_pixels']}")


def check_planted(folder, about, ref, src, gain):
    """Each planted change is where truth.tsv says, in both frames."""
    fwhm1, fwhm2 = about["fwhm_px"]
    lines = open(os.path.join(folder, "truth.tsv")).read().splitlines()[1:]
    for line, planted in zip(lines, about["planted"]):
        kind, x, y, x2, y2, dmag = line.split("\t")
        p = (float(x) - 1, float(y) - 1)
        q = p if x2 == "-" else (float(x2) - 1, float(y2) - 1)
        in_ref = aperture(ref, *p, 1.5 * fwhm1) * gain
        in_src = aperture(src, *to_source(about, *q), 1.5 * fwhm2) * gain
        t = about["transparency"][1] * about["scale"] ** 2
        want_ref, want_src = planted["ref_flux_e"], planted["src_flux_e"] * t
        if planted["on_galaxy"]:  # the galaxy's light about it outweighs it: it must lie on that light
            ix, iy = int(round(p[0])), int(round(p[1]))
            around = float(np.median(ref[iy - 12 : iy + 13, ix - 12 : ix + 13])) - float(np.median(ref))
            check(around * gain > 3 * math.sqrt(about["sky_e"][0]), f"{kind} at {x} {y} is not on a galaxy")
            continue
        for got, want, where in ((in_ref, want_ref, "Reference"), (in_src, want_src, "Source")):
            check(abs(got - 0.95 * want) < 0.25 * max(abs(want_ref), abs(want_src)),
                  f"{kind} at {x} {y}: {got:.0f} electrons in the {where}, planted {want:.0f}")
        places = [(ref, p, fwhm1)] if want_ref > 0 else []
        places += [(src, to_source(about, *q), fwhm2)] if want_src > 0 else []
        if kind not in ("brighter", "fainter"):  # the centre of the light that came or went
            for data, (u, v), fwhm in places:
                cu, cv = centre(data, u, v, fwhm)
                check(math.hypot(cu - u, cv - v) < 0.3, f"{kind} at {x} {y}: its light is centred {cu - u:+.2f} "
                      f"{cv - v:+.2f} px off")
        if kind == "moving" and math.hypot(float(x2) - float(x), float(y2) - float(y)) > 3 * fwhm2:
            left = aperture(src, *to_source(about, *p), 1.5 * fwhm2) * gain
            check(abs(left) < 0.25 * want_src, f"mover at {x} {y} still in the Source where it was: {left:.0f}")
            moved = math.hypot(float(x2) - float(x), float(y2) - float(y))
            check(moved >= 0.99 * max(fwhm1, fwhm2 / about["scale"]), f"mover at {x} {y} moved only {moved:.1f} px")


HEADER = "kind\tx\ty\tx2\ty2\tdmag\tsnr\n"
TRUTH = ("kind\tx\ty\tx2\ty2\tdmag\n"
         "moving\t100.00\t100.00\t110.00\t104.00\t-\n"
         "brighter\t300.00\t200.00\t-\t-\t-0.50\n"
         "new\t500.00\t400.00\t-\t-\t-\n")
GOOD = ("moving\t100.5\t99.5\t110.4\t104.6\t-\t20.0\n"
        "brighter\t301.0\t201.0\t-\t-\t-0.47\t15.0\n"
        "new\t499.0\t400.0\t-\t-\t-\t12.0\n")
# name, table rows (a header is added unless the rows start with one), found, wrong kind, off place, missed,
# others
SCORER_CASES = [
    ("every change listed", GOOD, 3, 0, 0, 0, 0),
    ("a mover listed as gone and new", GOOD.replace("moving\t100.5\t99.5\t110.4\t104.6\t-\t20.0\n",
     "gone\t100.0\t100.0\t-\t-\t-\t14.0\nnew\t110.0\t104.0\t-\t-\t-\t13.0\n"), 2, 1, 0, 0, 0),
    ("a mover listed backwards", GOOD.replace("100.5\t99.5\t110.4\t104.6", "110.4\t104.6\t100.5\t99.5"),
     2, 0, 1, 0, 0),
    ("a mover's second place 3 px off", GOOD.replace("110.4\t104.6", "113.0\t104.0"), 2, 0, 1, 0, 0),
    ("a new star listed as brighter", GOOD.replace("new\t499.0", "brighter\t499.0"), 2, 1, 0, 0, 0),
    ("a change 3.2 px off", GOOD.replace("301.0\t201.0", "302.5\t202.0"), 2, 0, 0, 1, 1),
    ("a change missing", GOOD.splitlines(True)[0] + GOOD.splitlines(True)[2], 2, 0, 0, 1, 0),
    ("other rows below and at snr 5", GOOD + "gone\t900.0\t900.0\t-\t-\t-\t4.9\nnew\t50.0\t50.0\t-\t-\t-\t5.0\n",
     3, 0, 0, 0, 1),
]


def score(work, rows, *extra):
    table, truth = os.path.join(work, "table.tsv"), os.path.join(work, "truth.tsv")
    with open(table, "w") as f:
        f.write(rows if rows.startswith("kind") else HEADER + rows)
    with open(truth, "w") as f:
        f.write(TRUTH)
    pairs = [table, truth] * (extra[0] if extra else 1)
    run = subprocess.run([PY, os.path.join(SCRIPTS, "score_find.py"), *pairs], capture_output=True, text=True)
    return run.returncode, run.stdout + run.stderr


def check_scorer(work):
    for name, rows, found, wrong, off, missed, others in SCORER_CASES:
        status, text = score(work, rows)
        line = text.splitlines()[0] if text else ""
        want = f"found {found}, wrong kind {wrong}, off place {off}, missed {missed}"
        check(want in line and line.endswith(f"other rows above snr 5: {others}"), f"{name}: {line}")
        met = wrong + off + missed == 0 and others <= 1
        check(status == (0 if met else 1), f"{name}: exit status {status}")
    # Others are allowed one a pair on average: two over two pairs pass, three fail.
    status, _ = score(work, GOOD + "new\t50.0\t50.0\t-\t-\t-\t9.0\n", 2)
    check(status == 0, f"two other rows over two pairs: exit status {status}")
    status, _ = score(work, GOOD + "new\t50.0\t50.0\t-\t-\t-\t9.0\n" * 2, 1)
    check(status == 1, f"two other rows in one pair: exit status {status}")
    status, text = score(work, "kind\tx\ty\n1\t2\t3\n")
    check(status == 2 and "header" in text, f"a table without its header: exit status {status}: {text}")
    status, text = score(work, "new\t1.0\tabc\t-\t-\t-\t5.0\n")
    check(status == 2 and "line 2" in text, f"a row with a word for a number: exit status {status}: {text}")


def main():
    work = sys.argv[1]
    check_scorer(work)
    check_generator(work)
    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
