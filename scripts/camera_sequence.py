#!/usr/bin/python3
"""Makes a night of camera frames of one field from a real picture, with a known truth.

    camera_sequence.py OUTDIR [--picture deep|m51] [--size 1600x1200] [--frames 8]
                       [--seed N] [--interval S] [--snr LO HI] [--other-field K]

writes OUTDIR/F01.fits ... (16-bit integer FITS as camera_pairs.py writes
them, DATE-OBS the start of each exposure and EXPTIME its length),
OUTDIR/truth.tsv (each planted object in each frame) and
OUTDIR/sequence.json (how the night was made).

The sky is the picture camera_pairs.py uses, seen by a camera whose pointing
drifts slightly from frame to frame (a few pixels, a steady drift and a
jitter), with a slowly brightening sky, a changing seeing and transparency,
fresh Poisson and read noise and cosmic rays in every frame, and hot pixels
fixed on the detector (so they drift across the sky with the pointing).

Planted: movers at rates from one FWHM over the whole night to 30 px a
frame in all directions, each at a snr within --snr in every frame (over
the noise of the sky and of the field's light under it, a galaxy's); one of
them passes close to a bright star, and one is lost in one frame (its light
left out there). A variable star changes by up to half a magnitude from
frame to frame at a fixed place. --other-field K makes frame K (from 1) of
another picture, which shares no star with the others.

truth.tsv has a header and the columns kind id frame x y flux_e snr
rate_px: x y in the first frame's FITS pixels (the first pixel's centre 1 1),
frame the file's number from 1, rate_px the mover's motion per frame; a frame
where an object is lost or off the frame has no row. The same seed gives
the same files.
"""
import argparse
import json
import math
import os
import sys

import numpy as np
from scipy import ndimage

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import camera_pairs as cp  # noqa: E402

MARGIN_PX = 48  # the picture reaches this far beyond the frame on every side
DRIFT_PX = (1.6, -1.1)  # steady drift of the pointing per frame
JITTER_PX = 0.6  # random wander of the pointing about the drift
START = (2026, 3, 14, 21, 30, 0)  # the night's first exposure starts then
MOVER_RATES_PX = (None, 0.8, 2.5, 6.0, 12.0, 20.0, 30.0)  # per frame, at least one FWHM over the night (None)
VARIABLE_MAG = 0.5  # largest change of the variable star
SKY_GROWTH = 0.04  # the sky brightens by this part each frame


def flux_for(snr, fwhm, var_e):
    """Electrons of a star of this snr in one frame over a sky of variance var_e a pixel."""
    area = 4 * math.pi * (fwhm / 2.3548) ** 2
    return cp.solve_flux(snr, area, var_e, 1.0)


def local_light(light, p, fwhm):
    """The mean light within one FWHM of p (array pixels): with the sky, what sets a mover's noise there."""
    r = max(1, int(round(fwhm)))
    x, y = int(round(p[0])), int(round(p[1]))
    patch = light[max(y - r, 0) : y + r + 1, max(x - r, 0) : x + r + 1]
    return float(patch.mean()) if patch.size else 0.0


def frame_times(count, interval):
    base = np.datetime64(f"{START[0]:04d}-{START[1]:02d}-{START[2]:02d}T{START[3]:02d}:{START[4]:02d}:{START[5]:02d}")
    return [str(base + np.timedelta64(int(round(k * interval * 1000)), "ms")) for k in range(count)]


def plan_movers(rng, count, width, height, fwhm, saturated_far, bright_stars):
    """Each mover: (id, start place at frame 0, motion per frame, lost frame or None)."""
    margin = 25.0
    movers = []
    for n, rate in enumerate(MOVER_RATES_PX):
        rate = fwhm / (count - 1) if rate is None else max(rate, fwhm / (count - 1))
        for _ in range(5000):
            angle = rng.uniform(0, 2 * math.pi)
            v = rate * np.array([math.cos(angle), math.sin(angle)])
            p0 = np.array([rng.uniform(margin, width - margin), rng.uniform(margin, height - margin)])
            if n == 2 and bright_stars:
                # This one passes a bright star at the middle of the night, 2 FWHM aside.
                star = bright_stars[int(rng.integers(0, len(bright_stars)))]
                side = np.array([-v[1], v[0]]) / max(rate, 1e-9)
                p0 = np.array(star) + 2.0 * fwhm * side - v * (count - 1) / 2
            path = [p0 + k * v for k in range(count)]
            if not all(margin <= p[0] <= width - 1 - margin and margin <= p[1] <= height - 1 - margin for p in path):
                continue
            if not all(saturated_far[int(round(p[1])), int(round(p[0]))] for p in path):
                continue
            if any(min(np.hypot(*(p - q)) for p in path for q in other) < 6 * fwhm for _, _, other, _ in movers):
                continue
            lost = count // 2 if n == 4 else None
            movers.append((n + 1, rate, path, lost))
            break
    return movers


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("outdir")
    parser.add_argument("--picture", choices=("deep", "m51"), default="deep")
    parser.add_argument("--size", default="1600x1200")
    parser.add_argument("--frames", type=int, default=8)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--interval", type=float, default=600.0, help="seconds from one exposure's start to the next")
    parser.add_argument("--snr", type=float, nargs=2, default=(8.0, 30.0), metavar=("LO", "HI"))
    parser.add_argument("--other-field", type=int, default=0, help="frame K (from 1) shows another field")
    args = parser.parse_args()
    width, height = (int(v) for v in args.size.lower().split("x"))
    count = args.frames
    rng = np.random.default_rng([args.seed, 10])
    full_well = (cp.TOP_ADU - cp.BIAS_ADU) * cp.GAIN_E_PER_ADU

    model, ox, oy, target = cp.make_model(args.picture, width + 2 * MARGIN_PX, height + 2 * MARGIN_PX)
    ox, oy = ox + MARGIN_PX, oy + MARGIN_PX
    fwhm_int = cp.star_fwhm_px(model)
    fwhm0 = max(1.15 * fwhm_int, 3.5)
    fwhms = [fwhm0 * (1 + 0.2 * rng.random()) for k in range(count)]
    transparency = [1.0 - 0.06 * rng.random() for _ in range(count)]
    skies = [cp.SKY1_E * (1 + SKY_GROWTH * k) for k in range(count)]
    shifts = [np.zeros(2)] + [np.array(DRIFT_PX) * k + rng.normal(0, JITTER_PX, 2) for k in range(1, count)]
    to_sigma = 1 / 2.3548
    first = ndimage.gaussian_filter(model, math.sqrt(max((fwhm0 * to_sigma) ** 2 - (fwhm_int * to_sigma) ** 2, 0.09)))
    to_e = 0.9 * full_well / float(np.quantile(first, 1 - cp.SATURATED_SHARE))
    model *= to_e
    first = first[oy : oy + height, ox : ox + width] * to_e

    saturated_far = ndimage.distance_transform_edt(first < 0.5 * full_well) > 4 * fwhm0 + 10
    smooth = ndimage.median_filter(first[::2, ::2], size=int(3 * fwhm0) | 1)
    smooth = ndimage.zoom(smooth, (height / smooth.shape[0], width / smooth.shape[1]), order=1)
    points = first - smooth
    peaks = (points == ndimage.maximum_filter(points, size=int(2 * fwhm0) | 1)) & saturated_far
    noise = math.sqrt(cp.SKY1_E + cp.READ_NOISE_E**2)
    ys, xs = np.nonzero(peaks & (points > 200 * noise) & (first < 0.3 * full_well))
    bright = [(float(x), float(y)) for x, y in zip(xs, ys)
              if 60 < x < width - 60 and 60 < y < height - 60][:50]
    movers = plan_movers(rng, count, width, height, max(fwhms), saturated_far, bright)
    taken = [p for _, _, path, _ in movers for p in path]
    variable = None
    for _ in range(5000):
        p = np.array([rng.uniform(40, width - 40), rng.uniform(40, height - 40)])
        if saturated_far[int(p[1]), int(p[0])] and min(np.hypot(*(p - q)) for q in taken) > 8 * fwhm0 \
                and points[int(p[1]), int(p[0])] < 3 * noise:
            variable = p
            break

    other_model = None
    if args.other_field:
        other = "m51" if args.picture == "deep" else "deep"
        other_model, oox, ooy, _ = cp.make_model(other, width + 2 * MARGIN_PX, height + 2 * MARGIN_PX)
        other_model *= 0.9 * full_well / float(np.quantile(other_model, 1 - cp.SATURATED_SHARE))

    os.makedirs(args.outdir, exist_ok=True)
    hot = cp.detector_defects(args.seed, width, height)
    times = frame_times(count, args.interval)
    truth = []
    lo, hi = args.snr
    mover_snr = {n: rng.uniform(lo, hi) for n, *_ in movers}
    variable_snr = rng.uniform(max(lo, 20), max(hi, 40))
    for k in range(count):
        fwhm, sky, t = fwhms[k], skies[k], transparency[k]
        var = sky + cp.READ_NOISE_E**2
        add = math.sqrt(max((fwhm * to_sigma) ** 2 - (fwhm_int * to_sigma) ** 2, 0.09))
        source = other_model if k + 1 == args.other_field else model
        blurred = ndimage.gaussian_filter(source, add)
        yy, xx = np.mgrid[0:height, 0:width].astype(np.float64)
        dx, dy = shifts[k]
        light = ndimage.map_coordinates(blurred, [yy + oy + dy, xx + ox + dx], order=3, mode="nearest")
        light = t * np.maximum(light, 0.0)
        sig = fwhm * to_sigma
        if k + 1 != args.other_field:
            # The snr counts the light of the field under an object (a galaxy's) besides the sky.
            base = light.copy()
            for n, rate, path, lost in movers:
                p = path[k]
                if lost == k:
                    continue
                flux = flux_for(mover_snr[n], fwhm, var + local_light(base, p - shifts[k], fwhm))
                cp.add_point(light, p[0] - dx, p[1] - dy, flux, sig)
                truth.append(("mover", n, k + 1, p[0] + 1, p[1] + 1, flux, mover_snr[n], rate))
            if variable is not None:
                flux = flux_for(variable_snr, fwhm, var + local_light(base, variable - shifts[k], fwhm)) * 10 ** (-0.4 * VARIABLE_MAG * rng.uniform(0, 1))
                cp.add_point(light, variable[0] - dx, variable[1] - dy, flux, sig)
                truth.append(("variable", 0, k + 1, variable[0] + 1, variable[1] + 1, flux, variable_snr, 0.0))
        hits = cp.cosmic_rays(rng, width, height, [], 0)
        data = cp.expose(np.random.default_rng([args.seed, 20 + k]), light + sky, hits, hot)
        cp.write_fits(os.path.join(args.outdir, f"F{k + 1:02d}.fits"), data, target, times[k])
    with open(os.path.join(args.outdir, "truth.tsv"), "w") as out:
        out.write("kind\tid\tframe\tx\ty\tflux_e\tsnr\trate_px\n")
        for kind, n, frame, x, y, flux, snr, rate in truth:
            out.write(f"{kind}\t{n}\t{frame}\t{x:.3f}\t{y:.3f}\t{flux:.1f}\t{snr:.2f}\t{rate:.3f}\n")
    about = {
        "picture": args.picture, "size": [width, height], "seed": args.seed, "frames": count,
        "interval_s": args.interval, "exposure_s": cp.EXPOSURE_S, "times": times,
        "fwhm_px": fwhms, "sky_e": skies, "transparency": transparency,
        "shifts_px": [list(map(float, s)) for s in shifts], "other_field": args.other_field,
        "movers": [{"id": n, "rate_px": rate, "lost_frame": None if lost is None else lost + 1,
                    "snr": mover_snr[n]} for n, rate, path, lost in movers],
    }
    with open(os.path.join(args.outdir, "sequence.json"), "w") as out:
        json.dump(about, out, indent=1)
    cp.log(f"camera_sequence: {args.picture} {width}x{height} seed {args.seed}: {count} frames, "
           f"{len(movers)} movers, FWHM {min(fwhms):.2f}-{max(fwhms):.2f} px")


if __name__ == "__main__":
    main()
