#!/usr/bin/python3
"""Makes a pair of camera frames of one field from a real picture, with a known truth.

    camera_pairs.py OUTDIR [--picture deep|m51] [--size 1600x1200] [--seed N]
                    [--angle DEG] [--fwhm REF SRC] [--snr LO HI] [--cosmic-rays PER_MPX]

writes OUTDIR/REF.fits and OUTDIR/SRC.fits (16-bit integer FITS, BZERO 32768,
with SATURATE, EXPTIME, DATE-OBS, OBJECT, FOCALLEN, GAIN, RDNOISE),
OUTDIR/truth.tsv (what was planted) and OUTDIR/pair.json (how the pair was
made: transform, seeing, sky, transparency, the snr of each planted object).

The sky is the deep-field picture of python3-skimage or the M51 CCD frame of
iraf, cleaned (a 3 x 3 median, the background cut at 2.5 sigma) and
upsampled smoothly to the camera's size. The Reference sees it straight; the
Source turned by --angle degrees, shifted and scaled by a factor within
0.5 % of 1, with its own seeing, sky level and transparency (the second night
has a brighter sky and, by default, worse seeing). Each frame gets its own
Poisson and read noise and cosmic rays (single pixels and short streaks);
hot pixels sit at the same detector pixels in both. Values clip at 65535.

Planted changes, all at a difference snr within --snr (as a fit of the
seeing's profile to the difference of the two frames would measure it):
movers of 1 to 8 FWHM (at most 55 px) and of 6 to 40 px, stars brighter and
fainter by 0.3 to 0.75 mag, a star that is gone, a new star on a galaxy's
light (a supernova) and a mover over it. They are placed only where they can be measured: inside both frames,
away from saturated stars, other planted objects, hot pixels and cosmic rays. A star that gets brighter or
fainter is one more star of the field: it lies at a random place, on a galaxy's light or off it, at least a
few FWHM from the Reference's own point sources (by their list, not by the light at the place).

truth.tsv has a header and the columns kind x y x2 y2 dmag: x y in the
Reference's FITS pixel coordinates (x along NAXIS1, y along NAXIS2, the first
pixel's centre 1 1), x2 y2 a mover's Source position mapped into the same
coordinates, dmag the Source minus the Reference in magnitudes; "-" where a
column does not apply. The same seed gives the same files.
"""
import argparse
import json
import math
import os
import sys

import numpy as np
from astropy.io import fits
from scipy import ndimage

GAIN_E_PER_ADU = 1.4  # electrons per count
BIAS_ADU = 1000.0  # the pedestal of every pixel
TOP_ADU = 65535  # the largest value a pixel holds; the camera saturates there
READ_NOISE_E = 7.0  # read noise, electrons
EXPOSURE_S = 300.0  # exposure of both frames
FOCAL_LENGTH_MM = 1000.0  # the telescope's focal length
SKY1_E = 400.0  # sky of the first night, electrons per pixel
MAX_MOVE_PX = 55.0  # no mover goes farther than this
MOVER_FWHMS = (1.0, 1.5, 2.0, 3.0, 5.0, 8.0)  # motions of the movers, in FWHM
MOVERS_PX = 2  # movers with a motion of 6 to 40 px
BRIGHTER = 2  # stars that got brighter
FAINTER = 2  # stars that got fainter
HOT_PER_MPX = 40  # hot pixels per million pixels
COSMICS_PER_MPX = 60  # cosmic rays per million pixels in each frame, unless told
SATURATED_SHARE = 0.002  # share of the Reference's pixels that saturate
STAR_SNR = 5.0  # the Reference's own stars: point sources of this snr or more
STAR_CLEAR_FWHM = 1.5  # a star that changes lies at least this far (FWHM) from any of them
BRIGHT_STAR_PART = 100.0  # ... and from one this many times the faintest listed ...
BRIGHT_CLEAR_FWHM = 4.0  # ... at least this far


def log(message):
    print(message, file=sys.stderr)


def clean_picture(picture):
    """A 3 x 3 median, then the background cut at 2.5 sigma above it (soft, so
    the light stays continuous): the picture's own grain and noise would
    otherwise become fixed structure many times the frames' noise."""
    smooth = ndimage.median_filter(picture.astype(np.float64), size=3)
    # The background is the most common level (a galaxy may fill most of the
    # picture), its noise measured on the side below it, where no light adds.
    low, high = np.percentile(smooth, [0.5, 60])
    counts, edges = np.histogram(smooth, bins=256, range=(low, high))
    counts = ndimage.uniform_filter1d(counts.astype(np.float64), 5)
    centre = 0.5 * (edges[np.argmax(counts)] + edges[np.argmax(counts) + 1])
    below = smooth[smooth < centre]
    spread = 1.4826 * np.median(centre - below) if below.size else 1.0
    return np.maximum(smooth - centre - 2.5 * spread, 0.0)


def load_picture(name):
    """The picture as an array whose row 0 is the bottom row (FITS order)."""
    if name == "deep":
        from skimage import data

        grey = data.hubble_deep_field().astype(np.float64).mean(axis=2)
        return clean_picture(np.flipud(grey)), "HDF"
    raw = np.fromfile("/usr/lib/iraf/dev/pix.pix", dtype=">i2", offset=2048, count=512 * 512)
    frame = raw.reshape(512, 512).astype(np.float64)  # line 1 first: bottom row first
    local = ndimage.median_filter(frame, size=5)
    frame = np.where(frame < local - 20.0, local, frame)  # dead lines and cold pixels
    return clean_picture(frame), "M51"


def star_fwhm_px(model):
    """The FWHM of the picture's most compact bright sources (its stars)."""
    peaks = (model == ndimage.maximum_filter(model, size=11)) & (model > 0)
    ys, xs = np.nonzero(peaks)
    top = model.max()
    keep = [(model[y, x], y, x) for y, x in zip(ys, xs) if 0.1 * top < model[y, x] < 0.6 * top]
    keep.sort(reverse=True)
    widths = []
    for peak, y, x in keep[:60]:
        stamp = model[max(y - 12, 0) : y + 13, max(x - 12, 0) : x + 13]
        labels, _ = ndimage.label(stamp > peak / 2)
        core = labels == labels[min(y, 12), min(x, 12)]
        widths.append(2.0 * math.sqrt(core.sum() / math.pi))
    return float(np.percentile(widths, 20)) if widths else 3.0


def make_model(name, width, height):
    """The sky in Reference electrons per pixel, before seeing; the Reference
    is the model's centre, at offset (ox, oy)."""
    picture, target = load_picture(name)
    zoom = max(width / picture.shape[1], height / picture.shape[0]) * 1.0005
    model = np.maximum(ndimage.zoom(picture, zoom, order=3), 0.0)
    oy, ox = (model.shape[0] - height) // 2, (model.shape[1] - width) // 2
    return model, ox, oy, target


def add_point(image, x, y, flux, sigma):
    """A Gaussian of the given flux centred at (x, y) (array pixel units)."""
    r = int(math.ceil(5 * sigma)) + 1
    x0, y0 = int(round(x)), int(round(y))
    ys, xs = np.mgrid[y0 - r : y0 + r + 1, x0 - r : x0 + r + 1]
    g = np.exp(-((xs - x) ** 2 + (ys - y) ** 2) / (2 * sigma * sigma))
    g *= flux / g.sum()
    ylo, xlo = max(y0 - r, 0), max(x0 - r, 0)
    yhi, xhi = min(y0 + r + 1, image.shape[0]), min(x0 + r + 1, image.shape[1])
    image[ylo:yhi, xlo:xhi] += g[ylo - (y0 - r) : yhi - (y0 - r), xlo - (x0 - r) : xhi - (x0 - r)]


class Geometry:
    """Where a Source pixel falls on the Reference: p = c + s R (q - c) + t."""

    def __init__(self, width, height, angle_deg, scale, shift):
        self.c = np.array([(width - 1) / 2.0, (height - 1) / 2.0])
        a = math.radians(angle_deg)
        self.m = scale * np.array([[math.cos(a), -math.sin(a)], [math.sin(a), math.cos(a)]])
        self.t = np.array(shift, dtype=np.float64)
        self.width, self.height = width, height

    def to_ref(self, q):
        return self.c + self.m @ (np.asarray(q, dtype=np.float64) - self.c) + self.t

    def to_src(self, p):
        return self.c + np.linalg.solve(self.m, np.asarray(p, dtype=np.float64) - self.t - self.c)

    def inside_src(self, p, margin):
        q = self.to_src(p)
        return margin <= q[0] <= self.width - 1 - margin and margin <= q[1] <= self.height - 1 - margin


def solve_flux(snr, area, var_sky, photon_factor):
    """Flux F with F / sqrt(area var_sky + photon_factor F) = snr."""
    a = snr * snr
    return (a * photon_factor + math.sqrt((a * photon_factor) ** 2 + 4 * a * area * var_sky)) / 2


class Planner:
    """Picks the places of the planted objects and their fluxes."""

    def __init__(self, args, rng, geometry, light1, light2, smooth1, fwhm_max, var1, var2, t2):
        self.args, self.rng, self.g = args, rng, geometry
        self.light1, self.smooth1 = light1, smooth1  # base light of the Reference, and its smooth part
        self.var1, self.var2 = var1, var2  # per-pixel variance maps (Reference units)
        self.fwhm = fwhm_max
        self.t2 = t2
        self.margin = max(20.0, 4 * fwhm_max)
        self.taken = []  # places in use, Reference coordinates
        self.knots_allowed = False  # a galaxy's place may be on a knot of its light (when no other is left)
        self.area = 4 * math.pi * (fwhm_max / 2.3548) ** 2  # noise-equivalent area of the difference
        self.sat_far = None
        saturated = light1 >= args.full_well_e
        saturated |= light2 >= args.full_well_e
        self.sat_distance = ndimage.distance_transform_edt(~saturated) if saturated.any() else None
        points = light1 - smooth1
        self.point_at = ndimage.maximum_filter(points, size=int(fwhm_max) | 1)  # a star right there
        self.point_near = ndimage.maximum_filter(points, size=int(3 * fwhm_max) | 1)  # a bright one close by
        self.noise1 = math.sqrt(float(np.median(var1)))
        # Galaxies: connected light above 3 sigma covering much more than a star.
        labels, count = ndimage.label(light1 > 3 * self.noise1)
        areas = np.bincount(labels.ravel())
        peaks = ndimage.maximum(light1, labels, np.arange(count + 1)) if count else np.zeros(1)
        extended = areas > 12 * fwhm_max * fwhm_max
        extended[0] = False
        self.galaxy_at = extended[labels] & (light1 < 0.5 * np.asarray(peaks)[labels])  # its light, off its core
        self.stars = reference_stars(light1, var1, fwhm_max)  # (x, y, how bright over the faintest listed)

    def clear_of_stars(self, p):
        """Away from the Reference's own stars, as a star finder lists them: a star that changes is one
        more star at a random place, whatever the galaxy's light does there."""
        if not len(self.stars):
            return True
        apart = np.hypot(self.stars[:, 0] - p[0], self.stars[:, 1] - p[1]) / self.fwhm
        bright = self.stars[:, 2] >= BRIGHT_STAR_PART
        return not (np.any(apart < STAR_CLEAR_FWHM) or np.any(apart[bright] < BRIGHT_CLEAR_FWHM))

    def usable(self, p, galaxy, variable=False):
        w, h = self.light1.shape[1], self.light1.shape[0]
        if not (self.margin <= p[0] <= w - 1 - self.margin and self.margin <= p[1] <= h - 1 - self.margin):
            return False
        if not self.g.inside_src(p, self.margin):
            return False
        ix, iy = int(round(p[0])), int(round(p[1]))
        if self.sat_distance is not None and self.sat_distance[iy, ix] < 4 * self.fwhm + 10:
            return False
        noise = math.sqrt(self.var1[iy, ix])
        if galaxy:  # on a galaxy's smooth light, not on a knot of it (that would be a star getting brighter)
            knot = not self.knots_allowed and self.point_at[iy, ix] > max(5 * noise, 0.25 * self.smooth1[iy, ix])
            if not self.galaxy_at[iy, ix] or knot:
                return False
        elif variable:
            if not self.clear_of_stars(p):
                return False
        elif self.point_at[iy, ix] > 5 * noise or self.point_near[iy, ix] > 50 * noise:
            return False
        return all(math.hypot(p[0] - q[0], p[1] - q[1]) > 6 * self.fwhm for q in self.taken)

    def place(self, galaxy, move_px=None, tries=20000, variable_rng=None, keep=True):
        """A place (and a mover's second place); a star that changes (variable_rng given) is placed by
        its own random numbers, so the other objects' places do not depend on the rule for it."""
        w, h = self.light1.shape[1], self.light1.shape[0]
        rng = variable_rng if variable_rng is not None else self.rng
        best = None
        for _ in range(tries):
            p = np.array([rng.uniform(0, w - 1), rng.uniform(0, h - 1)])
            if not self.usable(p, galaxy, variable_rng is not None):
                continue
            if move_px is not None:
                a = self.rng.uniform(0, 2 * math.pi)
                p2 = p + move_px * np.array([math.cos(a), math.sin(a)])
                if not (self.usable(p2, galaxy) or galaxy and self.usable(p2, False)):
                    continue
            else:
                p2 = None
            level = min(self.smooth1[int(round(q[1])), int(round(q[0]))] for q in (p, p if p2 is None else p2))
            if not galaxy:
                best = (p, p2)
                break
            if best is None or level > best[2]:  # on a galaxy: its brightest light among a few tries
                best = (p, p2, level)
            if galaxy and _ > 400 and best is not None:
                break
        if best is None:
            return None
        p, p2 = best[0], best[1]
        if not keep:
            return p, p2
        self.taken.append(p)
        if p2 is not None:
            self.taken.append(p2)
        return p, p2

    def sky_var(self, p):
        ix, iy = int(round(p[0])), int(round(p[1]))
        return float(self.var1[iy, ix] + self.var2[iy, ix])

    def lobe_flux(self, p, snr, in_src):
        return solve_flux(snr, self.area, self.sky_var(p), 1.0 / self.t2 if in_src else 1.0)

    def change_flux(self, p, snr, dmag):
        """Reference flux of a star whose change by dmag has the given snr."""
        ratio = 10 ** (-0.4 * dmag)
        lo, hi = 1.0, 1e9
        for _ in range(100):
            f = math.sqrt(lo * hi)
            got = abs(f * ratio - f) / math.sqrt(self.area * self.sky_var(p) + f + f * ratio / self.t2)
            lo, hi = (f, hi) if got < snr else (lo, f)
        return math.sqrt(lo * hi)


def reference_stars(light, var, fwhm):
    """The point sources of the Reference's light (stars, and knots as sharp as stars) with a star's
    snr of STAR_SNR or more: rows of x, y and flux over the faintest such flux there."""
    s1 = fwhm / 2.3548
    s2 = 2.5 * s1
    dog = ndimage.gaussian_filter(light, s1) - ndimage.gaussian_filter(light, s2)
    per_flux = 1 / (4 * math.pi * s1 * s1) - 1 / (2 * math.pi * (s1 * s1 + s2 * s2))
    flux = dog / per_flux
    area = 4 * math.pi * s1 * s1
    faintest = STAR_SNR * np.sqrt(area * var)
    peaks = (dog == ndimage.maximum_filter(dog, size=int(fwhm) | 1)) & (flux > faintest)
    ys, xs = np.nonzero(peaks)
    return np.column_stack([xs, ys, flux[ys, xs] / faintest[ys, xs]]).astype(np.float64)


def plan(args, rng, planner):
    """The planted objects: (kind, p, p2, dmag, ref_flux, src_flux, snr, on_galaxy)."""
    lo, hi = args.snr
    fwhm = planner.fwhm
    wanted = [("moving", False, min(k * fwhm, MAX_MOVE_PX), None) for k in MOVER_FWHMS]
    wanted += [("moving", False, max(rng.uniform(6, 40), fwhm), None) for _ in range(MOVERS_PX)]
    wanted += [("brighter", False, None, -rng.uniform(0.3, 0.75)) for _ in range(BRIGHTER)]
    wanted += [("fainter", False, None, rng.uniform(0.3, 0.75)) for _ in range(FAINTER)]
    wanted += [("gone", False, None, None), ("new", True, None, None)]
    wanted += [("moving", True, min(rng.uniform(2, 5) * fwhm, MAX_MOVE_PX), None)]
    planted = []
    variable_rng = np.random.default_rng([args.seed, 4])
    for kind, galaxy, move, dmag in wanted:
        if kind in ("brighter", "fainter"):
            # The main stream still draws the place the local-light rule gave these stars before, so
            # every other object keeps its place in the pairs of earlier seeds.
            planner.place(galaxy, move, keep=False)
            spot = planner.place(galaxy, move, variable_rng=variable_rng)
        else:
            spot = planner.place(galaxy, move)
        if spot is None and galaxy:  # a field of small galaxies: a knotty place rather than none
            planner.knots_allowed = True
            spot = planner.place(galaxy, move)
            planner.knots_allowed = False
        if spot is None:
            log(f"camera_pairs: no room for a {kind}{' on a galaxy' if galaxy else ''}; left out")
            continue
        p, p2 = spot
        snr = rng.uniform(lo, hi)
        if kind == "moving":
            f = max(planner.lobe_flux(p, snr, False), planner.lobe_flux(p2, snr, True))
            planted.append((kind, p, p2, None, f, f, snr, galaxy))
        elif kind in ("brighter", "fainter"):
            f = planner.change_flux(p, snr, dmag)
            planted.append((kind, p, None, dmag, f, f * 10 ** (-0.4 * dmag), snr, galaxy))
        elif kind == "gone":
            planted.append((kind, p, None, None, planner.lobe_flux(p, snr, False), 0.0, snr, galaxy))
        else:
            planted.append((kind, p, None, None, 0.0, planner.lobe_flux(p, snr, True), snr, galaxy))
    return planted


def detector_defects(seed, width, height):
    """Hot pixels: (row, column, electrons), the same for both frames."""
    rng = np.random.default_rng([seed, 1])
    count = int(HOT_PER_MPX * width * height / 1e6)
    rows = rng.integers(0, height, count)
    cols = rng.integers(0, width, count)
    levels = np.exp(rng.uniform(math.log(300), math.log(60000), count))
    return rows, cols, levels


def cosmic_rays(rng, width, height, keep_clear, clear_px, per_mpx=COSMICS_PER_MPX):
    """An image of cosmic-ray electrons: single pixels and short straight streaks."""
    hits = np.zeros((height, width))
    count = int(per_mpx * width * height / 1e6)
    placed = 0
    while placed < count:
        x, y = rng.uniform(2, width - 3), rng.uniform(2, height - 3)
        if any(math.hypot(x - q[0], y - q[1]) < clear_px for q in keep_clear):
            continue
        placed += 1
        length = 1 if rng.random() < 0.5 else int(rng.integers(2, 8))
        a = rng.uniform(0, math.pi)
        level = math.exp(rng.uniform(math.log(400), math.log(30000)))
        for k in range(length):
            cx, cy = int(round(x + k * math.cos(a))), int(round(y + k * math.sin(a)))
            if 0 <= cx < width and 0 <= cy < height:
                hits[cy, cx] += level * rng.uniform(0.5, 1.0)
    return hits


def expose(rng, electrons, hits, hot):
    """Noise, cosmic rays, hot pixels, gain, bias and clipping: 16-bit counts."""
    rows, cols, levels = hot
    electrons = electrons.copy()
    np.add.at(electrons, (rows, cols), levels)
    counts = rng.poisson(np.maximum(electrons, 0.0)).astype(np.float64)
    counts += rng.normal(0.0, READ_NOISE_E, electrons.shape) + hits
    adu = np.round(counts / GAIN_E_PER_ADU + BIAS_ADU)
    return np.clip(adu, 0, TOP_ADU).astype(np.uint16)


def write_fits(path, data, target, date):
    hdu = fits.PrimaryHDU(data)
    h = hdu.header
    h["OBJECT"] = target
    h["DATE-OBS"] = date
    h["EXPTIME"] = (EXPOSURE_S, "s")
    h["FOCALLEN"] = (FOCAL_LENGTH_MM, "mm")
    h["SATURATE"] = (TOP_ADU, "counts where the camera saturates")
    h["GAIN"] = (GAIN_E_PER_ADU, "electrons per count")
    h["RDNOISE"] = (READ_NOISE_E, "electrons")
    hdu.writeto(path, overwrite=True)


def frame_size(text):
    """WIDTHxHEIGHT, each from 512 to 8192 pixels."""
    try:
        width, height = (int(v) for v in text.lower().split("x"))
    except ValueError:
        raise argparse.ArgumentTypeError(f"not WIDTHxHEIGHT: {text}") from None
    if not (512 <= width <= 8192 and 512 <= height <= 8192):
        raise argparse.ArgumentTypeError(f"each side from 512 to 8192 pixels: {text}")
    return width, height


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("outdir")
    parser.add_argument("--picture", choices=("deep", "m51"), default="deep")
    parser.add_argument("--size", type=frame_size, default=(1600, 1200), help="WIDTHxHEIGHT of both frames")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--angle", type=float, default=None, help="the Source's turn, degrees (default from the seed, 3-150)")
    parser.add_argument("--fwhm", type=float, nargs=2, default=None, metavar=("REF", "SRC"), help="seeing FWHM of each frame, px")
    parser.add_argument("--sky2", type=float, default=None, help="the second night's sky over the first's (default 1.8-2.6)")
    parser.add_argument("--snr", type=float, nargs=2, default=(10.0, 35.0), metavar=("LO", "HI"))
    parser.add_argument("--cosmic-rays", type=float, default=COSMICS_PER_MPX, metavar="PER_MPX",
                        help=f"hits per million pixels in each frame (default {COSMICS_PER_MPX})")
    args = parser.parse_args()
    args.full_well_e = (TOP_ADU - BIAS_ADU) * GAIN_E_PER_ADU
    return args


class Nights:
    """How the two nights saw the field: the Source's geometry, each frame's seeing, the second's sky and
    transparency, drawn from the seed where not given."""

    def __init__(self, args, rng, fwhm_int):
        width, height = args.size
        angle = args.angle if args.angle is not None else float(rng.uniform(3, 150))
        self.scale = float(rng.uniform(0.995, 1.005))
        shift = (float(rng.uniform(-40, 40)), float(rng.uniform(-40, 40)))
        self.geometry = Geometry(width, height, angle, self.scale, shift)
        self.angle, self.shift = angle, shift
        if args.fwhm:
            self.fwhm1, self.fwhm2 = args.fwhm
        else:
            self.fwhm1 = max(1.15 * fwhm_int, 3.5)
            self.fwhm2 = self.fwhm1 * float(rng.uniform(1.3, 1.5))
        self.sky2 = SKY1_E * (args.sky2 if args.sky2 else float(rng.uniform(1.8, 2.6)))
        self.t2 = float(rng.uniform(0.85, 0.93))
        to_sigma = 1 / 2.3548
        self.sig_int = fwhm_int * to_sigma  # planted stars are as wide as the picture's stars
        # The blur each night adds to the picture, sigma in Reference pixels.
        self.add1 = math.sqrt(max((self.fwhm1 * to_sigma) ** 2 - (fwhm_int * to_sigma) ** 2, 0.09))
        self.add2 = math.sqrt(max((self.fwhm2 * to_sigma) ** 2 - (fwhm_int * to_sigma) ** 2, 0.09)) * self.scale
        self.fwhm_max = max(self.fwhm1, self.fwhm2 / self.scale)


def make_planner(args, rng, nights, base1, base2, crop):
    """The planner of the planted objects from the light of both nights on the Reference's pixels."""
    width, height = args.size
    light1 = base1[crop]
    light2 = nights.t2 * nights.scale**2 * base2[crop]
    smooth1 = ndimage.median_filter(light1[::2, ::2], size=int(1.5 * max(nights.fwhm1, nights.fwhm2)) | 1)
    smooth1 = ndimage.zoom(smooth1, (height / smooth1.shape[0], width / smooth1.shape[1]), order=1)
    var1 = SKY1_E + READ_NOISE_E**2 + light1
    var2 = (nights.sky2 + READ_NOISE_E**2 + light2) / (nights.t2 * nights.t2)
    return Planner(args, rng, nights.geometry, light1, light2, smooth1, nights.fwhm_max, var1, var2, nights.t2)


def render(args, nights, model, base1, base2, offset, planted):
    """Electrons expected in each frame: the sky, the picture seen through each night, the planted objects."""
    width, height = args.size
    ox, oy = offset
    crop = (slice(oy, oy + height), slice(ox, ox + width))
    points1, points2 = np.zeros_like(model), np.zeros_like(model)
    for kind, p, p2, dmag, f1, f2, snr, _ in planted:
        if f1 > 0:
            add_point(points1, p[0] + ox, p[1] + oy, f1, nights.sig_int)
        if f2 > 0:
            q = p2 if p2 is not None else p
            add_point(points2, q[0] + ox, q[1] + oy, f2, nights.sig_int)
    frame1 = base1[crop] + ndimage.gaussian_filter(points1, nights.add1)[crop] + SKY1_E
    sky_model2 = base2 + ndimage.gaussian_filter(points2, nights.add2)
    g = nights.geometry
    ys, xs = np.mgrid[0:height, 0:width].astype(np.float64)
    qx, qy = xs - g.c[0], ys - g.c[1]
    px = g.c[0] + g.m[0, 0] * qx + g.m[0, 1] * qy + g.t[0] + ox
    py = g.c[1] + g.m[1, 0] * qx + g.m[1, 1] * qy + g.t[1] + oy
    frame2 = np.maximum(ndimage.map_coordinates(sky_model2, [py, px], order=3, mode="constant", cval=0.0), 0.0)
    return frame1, nights.t2 * nights.scale**2 * frame2 + nights.sky2


def expose_both(args, rng, nights, frames, planted):
    """Both frames in counts, with hot pixels (kept off the planted objects) and cosmic rays."""
    width, height = args.size
    hot = detector_defects(args.seed, width, height)
    clear1 = [p for _, p, p2, *_ in planted] + [p2 for _, p, p2, *_ in planted if p2 is not None]
    clear2 = [nights.geometry.to_src(p) for p in clear1]
    rows, cols, _ = hot
    reach = 3 * nights.fwhm_max
    for q in clear1 + clear2:  # no hot pixel on a planted object in either frame
        near = (np.abs(cols - q[0]) < reach) & (np.abs(rows - q[1]) < reach)
        hot = tuple(a[~near] for a in hot)
        rows, cols, _ = hot
    hits1 = cosmic_rays(rng, width, height, clear1, reach, args.cosmic_rays)
    hits2 = cosmic_rays(rng, width, height, clear2, reach, args.cosmic_rays)
    data1 = expose(np.random.default_rng([args.seed, 2]), frames[0], hits1, hot)
    data2 = expose(np.random.default_rng([args.seed, 3]), frames[1], hits2, hot)
    return data1, data2, len(hot[0])


def describe_pair(args, nights, fwhm_int, planted, data1, hot_pixels):
    """What pair.json tells of the pair."""
    width, height = args.size
    return {
        "picture": args.picture, "size": [width, height], "seed": args.seed,
        "angle_deg": nights.angle, "scale": nights.scale, "shift_px": list(nights.shift),
        "src_to_ref": "p = c + scale R(angle) (q - c) + shift, c the frame centre, 0-based",
        "fwhm_px": [nights.fwhm1, nights.fwhm2], "picture_fwhm_px": fwhm_int,
        "sky_e": [SKY1_E, nights.sky2], "transparency": [1.0, nights.t2], "gain_e_per_adu": GAIN_E_PER_ADU,
        "bias_adu": BIAS_ADU, "read_noise_e": READ_NOISE_E, "hot_pixels": int(hot_pixels),
        "cosmic_rays": int(args.cosmic_rays * width * height / 1e6),
        "saturated_areas_ref": int(ndimage.label(data1 >= TOP_ADU)[1]),
        "planted": [{"kind": k, "x": p[0] + 1, "y": p[1] + 1, "snr": s, "ref_flux_e": f1, "src_flux_e": f2,
                     "on_galaxy": on} for k, p, p2, d, f1, f2, s, on in planted],
    }


def main():
    args = parse_args()
    width, height = args.size
    rng = np.random.default_rng([args.seed, 0])
    model, ox, oy, target = make_model(args.picture, width, height)
    fwhm_int = star_fwhm_px(model)
    nights = Nights(args, rng, fwhm_int)
    base1 = ndimage.gaussian_filter(model, nights.add1)
    # The brightest stars (and the galaxy's core) saturate, the rest keeps its light.
    to_e = 0.9 * args.full_well_e / float(np.quantile(base1, 1 - SATURATED_SHARE))
    model *= to_e
    base1 *= to_e
    base2 = ndimage.gaussian_filter(model, nights.add2)
    crop = (slice(oy, oy + height), slice(ox, ox + width))
    planted = plan(args, rng, make_planner(args, rng, nights, base1, base2, crop))
    frames = render(args, nights, model, base1, base2, (ox, oy), planted)
    data1, data2, hot_pixels = expose_both(args, rng, nights, frames, planted)

    os.makedirs(args.outdir, exist_ok=True)
    write_fits(os.path.join(args.outdir, "REF.fits"), data1, target, "2026-03-14T21:30:00")
    write_fits(os.path.join(args.outdir, "SRC.fits"), data2, target, "2026-03-19T22:05:00")
    write_truth(os.path.join(args.outdir, "truth.tsv"), planted)
    with open(os.path.join(args.outdir, "pair.json"), "w") as out:
        json.dump(describe_pair(args, nights, fwhm_int, planted, data1, hot_pixels), out, indent=1)
    log(f"camera_pairs: {args.picture} {width}x{height} seed {args.seed}: turned {nights.angle:.2f} deg, "
        f"scale {nights.scale:.4f}, shift {nights.shift[0]:.1f} {nights.shift[1]:.1f}; "
        f"FWHM {nights.fwhm1:.2f} / {nights.fwhm2:.2f} px; {len(planted)} planted")


def cell(value):
    return "-" if value is None else f"{value:.2f}"


def write_truth(path, planted):
    with open(path, "w") as out:
        out.write("kind\tx\ty\tx2\ty2\tdmag\n")
        for kind, p, p2, dmag, *_ in planted:
            x2 = None if p2 is None else p2[0] + 1
            y2 = None if p2 is None else p2[1] + 1
            out.write(f"{kind}\t{p[0] + 1:.2f}\t{p[1] + 1:.2f}\t{cell(x2)}\t{cell(y2)}\t{cell(dmag)}\n")


if __name__ == "__main__":
    main()
