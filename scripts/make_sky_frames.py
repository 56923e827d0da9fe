#!/usr/bin/python3
"""Renders a camera frame of real catalogue stars with a real minor planet in it.

  make_sky_frames.py OUTDIR [--body NAME] [--utc MJD] [--point-utc MJD] [--seed N] [--filter NAME]

The stars are the star tables of the Tycho-2 index files installed with
astrometry.net's index packages (/usr/share/astrometry/index-tycho2-*.fits:
kdtree_data_stars holds three uint32 per star, kdtree_range_stars the
minimum, maximum and scale that make them unit vectors, MAG_VT their
magnitudes). The minor planet is a body of the planetarium's list
(/usr/share/kstars/asteroids.dat), placed where python3-ephem puts it
(a_ra, a_dec, geocentric astrometric) at the frame's mid-exposure; the frame
is pointed a little off it (off its place at --point-utc when given, so
frames made at successive --utc with one --point-utc show one field with
the planet moving across it). The frame is 1600 x 1200 pixels of 3.375" (1.5
degrees wide), turned by 12 degrees, 16-bit, with a Gaussian seeing of 2.6
pixels, sky, photon and read noise; the stars' and the planet's light are
their VT magnitudes (the planet 11.5) on one zero point, and the header's
FILTER is --filter (V unless given; "" for none). Written to OUTDIR:
  frame_wcs.fits    the frame with its TAN world coordinate system in the header
  frame_nowcs.fits  the same pixels and header without it
  truth.tsv         the planet (name, utc_mjd, ra, dec, x, y) and each star drawn (ra, dec, x, y, mag);
                    x y in FITS pixels (the first pixel's centre is 1 1)
Exits 77 when the index files, astropy or ephem are missing."""
import argparse
import glob
import json
import math
import os
import sys

try:
    import ephem
    import numpy as np
    from astropy.io import fits
    from astropy.wcs import WCS
except ImportError as missing:
    print(f"make_sky_frames.py: {missing}", file=sys.stderr)
    sys.exit(77)

INDEX_FILES = "/usr/share/astrometry/index-tycho2-*.fits"
BODIES = "/usr/share/kstars/asteroids.dat"
WIDTH, HEIGHT = 1600, 1200
SCALE_ARCSEC = 3.375
ROTATION_DEG = 12.0
FWHM_PX = 2.6
SKY_E = 400.0
READ_E = 6.0
ZERO_POINT = 22.0  # magnitude giving 1 electron
PLANET_MAG = 11.5
EXPTIME_S = 60.0
PIXEL_UM = 3.76


def stars_of(path):
    """RA, Dec (degrees) and magnitudes of an index file's star table."""
    with fits.open(path, memmap=True) as hdus:
        tables = {h.columns.names[0]: h for h in hdus[1:] if getattr(h, "columns", None) is not None}
        raw = np.frombuffer(tables["kdtree_data_stars"].data.tobytes(), dtype="<u4").reshape(-1, 3)
        limits = np.frombuffer(tables["kdtree_range_stars"].data.tobytes(), dtype="<f8")
        mags = np.array(tables["MAG_VT"].data["MAG_VT"], dtype=float)
    xyz = limits[0:3] + raw / limits[6]
    xyz /= np.linalg.norm(xyz, axis=1)[:, None]
    ra = np.degrees(np.arctan2(xyz[:, 1], xyz[:, 0])) % 360
    dec = np.degrees(np.arcsin(np.clip(xyz[:, 2], -1, 1)))
    return ra, dec, mags


def body_named(name):
    data = json.load(open(BODIES))
    for row in data["data"]:
        r = dict(zip(data["fields"], row))
        if r["full_name"].strip() == name or r["full_name"].strip().startswith(name + " "):
            b = ephem.EllipticalBody()
            b._inc, b._Om, b._om = float(r["i"]), float(r["om"]), float(r["w"])
            b._a, b._e, b._M = float(r["a"]), float(r["e"]), float(r["ma"])
            b._epoch_M = ephem.Date(float(r["epoch_mjd"]) - 15019.5)
            b._epoch = ephem.J2000
            b._H, b._G = float(r["H"] or 10), float(r["G"] or 0.15)
            return r["full_name"].strip(), b
    raise SystemExit(f"make_sky_frames.py: no body {name} in {BODIES}")


def frame_wcs(ra0, dec0):
    w = WCS(naxis=2)
    w.wcs.ctype = ["RA---TAN", "DEC--TAN"]
    w.wcs.crval = [ra0, dec0]
    w.wcs.crpix = [(WIDTH + 1) / 2, (HEIGHT + 1) / 2]
    c, s = math.cos(math.radians(ROTATION_DEG)), math.sin(math.radians(ROTATION_DEG))
    k = SCALE_ARCSEC / 3600
    w.wcs.cd = [[-k * c, k * s], [k * s, k * c]]
    w.wcs.radesys = "ICRS"
    return w


def render(xs, ys, fluxes, rng):
    image = np.full((HEIGHT, WIDTH), SKY_E)
    sigma = FWHM_PX / 2.3548
    r = int(math.ceil(4 * sigma))
    for x, y, f in zip(xs, ys, fluxes):
        cx, cy = x - 1, y - 1  # 0-based array place
        x0, y0 = int(round(cx)), int(round(cy))
        ya, yb, xa, xb = max(0, y0 - r), min(HEIGHT, y0 + r + 1), max(0, x0 - r), min(WIDTH, x0 + r + 1)
        if ya >= yb or xa >= xb:
            continue
        gy, gx = np.mgrid[ya:yb, xa:xb]
        image[ya:yb, xa:xb] += f * np.exp(-((gx - cx) ** 2 + (gy - cy) ** 2) / (2 * sigma**2)) / (2 * math.pi * sigma**2)
    image = rng.poisson(image).astype(float) + rng.normal(0, READ_E, image.shape)
    return np.clip(image + 100, 0, 65535).astype(np.uint16)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("outdir")
    parser.add_argument("--body", default="6 Hebe")
    parser.add_argument("--utc", type=float, default=59811.125)
    parser.add_argument("--point-utc", type=float, default=None)
    parser.add_argument("--seed", type=int, default=5)
    parser.add_argument("--filter", default="V")
    args = parser.parse_args()
    files = sorted(glob.glob(INDEX_FILES))
    if not files or not os.path.exists(BODIES):
        print("make_sky_frames.py: needs astrometry-data-tycho2-* and kstars-data", file=sys.stderr)
        sys.exit(77)
    name, body = body_named(args.body)
    body.compute(ephem.Date(args.utc - 15019.5))
    planet_ra, planet_dec = math.degrees(body.a_ra), math.degrees(body.a_dec)
    point_ra, point_dec = planet_ra, planet_dec
    if args.point_utc is not None:
        pointer = body_named(args.body)[1]
        pointer.compute(ephem.Date(args.point_utc - 15019.5))
        point_ra, point_dec = math.degrees(pointer.a_ra), math.degrees(pointer.a_dec)
    ra0, dec0 = point_ra + 0.21 / math.cos(math.radians(point_dec)), point_dec - 0.13
    w = frame_wcs(ra0, dec0)
    ras, decs, mags = [], [], []
    for path in files:
        ra, dec, mag = stars_of(path)
        near = (np.abs(dec - dec0) < 1.5) & (np.abs(((ra - ra0 + 180) % 360) - 180) * math.cos(math.radians(dec0)) < 1.5)
        ras.append(ra[near])
        decs.append(dec[near])
        mags.append(mag[near])
    ra, dec, mag = np.concatenate(ras), np.concatenate(decs), np.concatenate(mags)
    good = np.isfinite(mag)
    ra, dec, mag = ra[good], dec[good], mag[good]
    keep = []  # the same star in two index files is drawn once
    for i in np.argsort(mag):
        if all(abs(ra[i] - ra[j]) * 3600 > 1 or abs(dec[i] - dec[j]) * 3600 > 1 for j in keep[-400:]):
            keep.append(i)
    ra, dec, mag = ra[keep], dec[keep], mag[keep]
    x, y = w.all_world2pix(ra, dec, 1)
    inside = (x > -10) & (x < WIDTH + 10) & (y > -10) & (y < HEIGHT + 10)
    ra, dec, mag, x, y = ra[inside], dec[inside], mag[inside], x[inside], y[inside]
    px, py = w.all_world2pix([planet_ra], [planet_dec], 1)
    fluxes = 10 ** (-0.4 * (np.append(mag, PLANET_MAG) - ZERO_POINT)) * EXPTIME_S / 60
    pixels = render(np.append(x, px), np.append(y, py), fluxes, np.random.default_rng(args.seed))
    date_obs = ephem.Date(args.utc - 15019.5 - EXPTIME_S / 2 / 86400).datetime().isoformat(timespec="milliseconds")
    plain = fits.Header()
    plain["OBJECT"] = "sky frame"
    plain["DATE-OBS"] = (date_obs, "start of the exposure, UTC")
    plain["EXPTIME"] = (EXPTIME_S, "s")
    plain["FOCALLEN"] = (round(206.264806 * PIXEL_UM / SCALE_ARCSEC, 3), "mm")
    plain["XPIXSZ"] = (PIXEL_UM, "micrometres")
    plain["YPIXSZ"] = (PIXEL_UM, "micrometres")
    if args.filter:
        plain["FILTER"] = (args.filter, "the stars are drawn at their VT magnitudes")
    os.makedirs(args.outdir, exist_ok=True)
    fits.PrimaryHDU(pixels, header=plain).writeto(os.path.join(args.outdir, "frame_nowcs.fits"), overwrite=True)
    with_wcs = plain.copy()
    with_wcs.update(w.to_header())
    fits.PrimaryHDU(pixels, header=with_wcs).writeto(os.path.join(args.outdir, "frame_wcs.fits"), overwrite=True)
    with open(os.path.join(args.outdir, "truth.tsv"), "w") as out:
        out.write(f"planet\t{name}\t{args.utc:.8f}\t{planet_ra:.9f}\t{planet_dec:.9f}\t{px[0]:.4f}\t{py[0]:.4f}\n")
        for r, d, xx, yy, m in zip(ra, dec, x, y, mag):
            out.write(f"star\t{r:.9f}\t{d:.9f}\t{xx:.4f}\t{yy:.4f}\t{m:.3f}\n")


main()
