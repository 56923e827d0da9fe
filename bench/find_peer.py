#!/usr/bin/python3
"""What changed between two camera frames, the usual way in Python.

    find_peer.py REF.fits SRC.fits [--max-move PX] [--min-snr S]

The peer `kestrova-tool find` is measured against: astroalign registers the
Source onto the Reference at full resolution, sep measures each frame's
background and detects on the difference of the two, after the sharper
frame is blurred to the other's seeing and the Source scaled to the
Reference by its matched stars. Each detection is then called moving, new,
gone, brighter or fainter by what each frame holds at its place. Prints the
table find prints: `kind x y x2 y2 dmag snr` in the Reference's FITS pixel
coordinates (the first pixel's centre 1 1), x2 y2 a mover's Source position
in the same coordinates.
"""
import argparse
import sys

import astroalign
import numpy as np
import sep
from astropy.io import fits
from scipy import ndimage
from scipy.spatial import cKDTree
from skimage.transform import SimilarityTransform


def read(path):
    """The first image, its saturation level and its gain (electrons per count)."""
    with fits.open(path) as hdus:
        data = hdus[0].data.astype(np.float32)
        header = hdus[0].header
    top = float(header.get("SATURATE", data.max()))
    return np.ascontiguousarray(data), top, float(header.get("GAIN", 1.0))


def prepare(data, gain):
    """The frame without its background and cosmic rays (pixels much above their 3 x 3 median and
    sharper than a star), that background less its median, the light above the darkest sky (for
    the photon noise) and the sky's noise."""
    bkg = sep.Background(data, bw=128, bh=128)
    clean = data - bkg.back()
    median = ndimage.median_filter(clean, size=3)
    steps = np.abs(np.diff(data, axis=1))[: data.shape[0] // 64 * 64, : (data.shape[1] - 1) // 64 * 64]
    blocks = np.median(steps.reshape(data.shape[0] // 64, 64, -1, 64), axis=(1, 3))
    sky_rms = 1.4826 * float(np.percentile(blocks, 5)) / np.sqrt(2)  # the darkest sky's pixel noise
    light = np.maximum(data - np.percentile(data, 2) - 2 * sky_rms, 0)
    excess = clean - median
    noise = np.sqrt(sky_rms**2 + light / gain)
    sharp = (excess > 6 * noise) & (excess > 1.5 * (np.maximum(median, 0) + noise))
    back = bkg.back()
    cleaned = np.ascontiguousarray(np.where(sharp, median, clean), dtype=np.float32)
    return cleaned, back - np.median(back), light, sky_rms


def refine(transform, src, ref, rms_src, rms_ref):
    """The similarity fitted on all stars both frames share, at their windowed centres."""
    centres = []
    for data, rms in ((src, rms_src), (ref, rms_ref)):
        objects = sep.extract(data, 10.0, err=rms, minarea=5)
        objects = objects[objects["flag"] == 0]
        x, y, _ = sep.winpos(data, objects["x"], objects["y"], np.full(len(objects), 2.0))
        centres.append(np.c_[x, y])
    distance, j = cKDTree(centres[1]).query(transform(centres[0]))
    close = distance < 1.5
    fitted = SimilarityTransform()
    return fitted if close.sum() >= 3 and fitted.estimate(centres[0][close], centres[1][j[close]]) else transform


def bright_stars(data, rms, top, outside):
    """Positions of the clear, unsaturated bright stars of a frame that both frames see, brightest first."""
    objects = sep.extract(data, 5.0, err=rms, minarea=5)
    clear = (objects["flag"] == 0) & (objects["peak"] > 20 * float(np.median(rms))) & (objects["peak"] < 0.5 * top)
    objects = objects[clear]
    seen = ~outside[objects["y"].astype(int), objects["x"].astype(int)]
    objects = np.sort(objects[seen], order="peak")[::-1]
    return objects["x"], objects["y"]


def flat_sky(cut):
    """Stamps less the median of their edges (a galaxy's light under a star)."""
    edges = np.concatenate([cut[:, 0], cut[:, -1], cut[:, :, 0], cut[:, :, -1]], axis=1)
    return cut - np.median(edges, axis=1)[:, None, None]


def seeing(data, x, y):
    """The FWHM of a frame: from the area above half the peak of its bright stars."""
    cores = flat_sky(stamps(data, x, y))[:, 10:-10, 10:-10]
    peaks = cores[:, 8:13, 8:13].max(axis=(1, 2))
    areas = (cores > peaks[:, None, None] / 2).sum(axis=(1, 2))
    return 2.0 * float(np.sqrt(np.median(areas) / np.pi)) if len(areas) else 3.0


def gauss_blur(data, sigma):
    return ndimage.gaussian_filter(data, sigma) if sigma > 0.05 else data


def stamps(data, x, y, half=20):
    """Cut-outs of 2 half + 1 pixels about the first 80 stars that fit in the frame."""
    keep = [(int(round(u)), int(round(v))) for u, v in zip(x, y)]
    keep = [(u, v) for u, v in keep if half <= u < data.shape[1] - half and half <= v < data.shape[0] - half]
    return np.array([data[v - half : v + half + 1, u - half : u + half + 1] for u, v in keep[:80]])


def match_seeing(ref, src, x, y, fwhm):
    """The Gaussian blur (sigma, px) of the Reference and of the Source, one of them 0, that leaves
    the least residual on the bright stars once the Source is scaled to the Reference."""
    half = int(max(20, 3 * fwhm))
    a, b = flat_sky(stamps(ref, x, y, half)), flat_sky(stamps(src, x, y, half))
    edge = half // 2
    best = None
    for sigma, blur_ref in [(s, r) for s in np.arange(0.0, 8.01, 0.05) for r in (True, False)]:
        p = ndimage.gaussian_filter(a, (0, sigma, sigma)) if blur_ref else a
        q = b if blur_ref else ndimage.gaussian_filter(b, (0, sigma, sigma))
        p, q = p[:, edge:-edge, edge:-edge], q[:, edge:-edge, edge:-edge]
        ratio = float((p * q).sum() / (p * p).sum())
        residual = float(((q - ratio * p) ** 2).sum())
        if best is None or residual < best[0]:
            best = (residual, sigma if blur_ref else 0.0, 0.0 if blur_ref else sigma)
    return best[1], best[2]


def mask_of(sat_ref, sat_on_ref, outside, fwhm):
    """Where nothing is judged: about saturated stars, off the Source, along the edges."""
    mask = ndimage.binary_dilation(sat_ref | (sat_on_ref > 0.01), iterations=int(2 * fwhm)) | outside
    mask = ndimage.binary_dilation(mask, iterations=int(fwhm) + 2)
    border = int(2 * fwhm)
    mask[:border], mask[-border:], mask[:, :border], mask[:, -border:] = True, True, True, True
    return mask


def detect(diff, err, sign, fwhm, mask):
    """Lobes of one sign on the difference: (x, y, flux, snr), snr in an aperture of 0.8 FWHM."""
    objects = sep.extract(sign * diff, 3.0, err=err, mask=mask, minarea=5)
    flux, ferr, _ = sep.sum_circle(sign * diff, objects["x"], objects["y"], 0.8 * fwhm, err=err, mask=mask)
    return [(x, y, f, f / e) for x, y, f, e in zip(objects["x"], objects["y"], flux, ferr) if e > 0]


def catalogue(data, sky_rms):
    """The positions of a frame's objects, as a tree to look them up."""
    objects = sep.extract(data, 5.0, err=sky_rms, minarea=5)
    return cKDTree(np.c_[objects["x"], objects["y"]])


def classify(lobes, frames, trees, fwhm, max_move, min_snr):
    """Rows (kind, x, y, x2, y2, dmag, snr). A lobe where the other frame has an object is a change of
    brightness; the others pair up into movers, or are gone (a lobe of the Reference) or new."""
    rows, loose = [], ([], [])
    for side in (0, 1):
        for x, y, f, snr in lobes[side]:
            if snr < min_snr:
                continue
            if trees[1 - side].query([x, y])[0] < 0.6 * fwhm:
                f_ref = sep.sum_circle(frames[0], [x], [y], fwhm)[0][0]
                f_src = sep.sum_circle(frames[1], [x], [y], fwhm)[0][0]
                dmag = -2.5 * np.log10(max(f_src, 1e-3) / max(f_ref, 1e-3))
                rows.append(("fainter" if side == 0 else "brighter", x, y, None, None, dmag, snr))
            else:
                loose[side].append((x, y, snr))
    used = set()
    for x, y, snr in sorted(loose[0], key=lambda lobe: -lobe[2]):
        near = [(np.hypot(x - u, y - v), k) for k, (u, v, _) in enumerate(loose[1]) if k not in used]
        near = [item for item in near if item[0] <= max_move]
        if near:
            _, k = min(near)
            used.add(k)
            u, v, s2 = loose[1][k]
            rows.append(("moving", x, y, u, v, None, min(snr, s2)))
        else:
            rows.append(("gone", x, y, None, None, None, snr))
    rows += [("new", u, v, None, None, None, s) for k, (u, v, s) in enumerate(loose[1]) if k not in used]
    return sorted(rows, key=lambda row: -row[6])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("ref")
    parser.add_argument("src")
    parser.add_argument("--max-move", type=float, default=60.0)
    parser.add_argument("--min-snr", type=float, default=5.0)
    args = parser.parse_args()
    sep.set_extract_pixstack(10_000_000)
    ref, top_ref, gain_ref = read(args.ref)
    src, top_src, gain_src = read(args.src)
    sat_ref, sat_src = ref >= top_ref, src >= top_src

    ref_clean, back_ref, light_ref, sky_ref = prepare(ref, gain_ref)
    src_clean, back_src, light_src, sky_src = prepare(src, gain_src)
    transform, _ = astroalign.find_transform(src_clean, ref_clean)
    transform = refine(transform, src_clean, ref_clean, sky_src, sky_ref)
    onto_ref = lambda image: astroalign.apply_transform(transform, image.astype(np.float32), ref_clean, fill_value=0.0)
    src_on_ref, footprint = onto_ref(src_clean)
    src_on_ref = np.ascontiguousarray(src_on_ref, dtype=np.float32)
    sat_on_ref, _ = onto_ref(sat_src)
    light_src_on_ref, _ = onto_ref(light_src)
    whole_src_on_ref, _ = onto_ref(src_clean + back_src)  # the difference keeps the frames' smooth light

    x, y = bright_stars(ref_clean, sky_ref, top_ref, ndimage.binary_dilation(footprint, iterations=25))
    wider = max(seeing(ref_clean, x, y), seeing(src_on_ref, x, y))
    blur_ref, blur_src = match_seeing(ref_clean, src_on_ref, x, y, wider)
    a = np.ascontiguousarray(gauss_blur(ref_clean + back_ref, blur_ref), dtype=np.float32)
    b = np.ascontiguousarray(gauss_blur(whole_src_on_ref, blur_src), dtype=np.float32)
    fwhm = seeing(a, x, y)
    mask = mask_of(sat_ref, sat_on_ref, footprint, fwhm)
    scale = float(np.polyfit(a[~mask], b[~mask], 1)[0])  # the Source / Reference over all the light
    b /= np.float32(scale)
    diff = np.ascontiguousarray(a - b, dtype=np.float32)
    mesh = int(max(32, 3 * fwhm))
    diff -= sep.Background(diff, mask=mask, bw=mesh, bh=mesh).back()  # what stays smooth
    # Sky and photon noise of each frame; a blurred frame's noise is partly averaged away.
    var = (sky_ref**2 + light_ref / gain_ref) * (0.5 if blur_ref > 0.05 else 1.0)
    var = var + (sky_src**2 + light_src_on_ref / gain_src) / scale**2 * (0.5 if blur_src > 0.05 else 1.0)
    err = np.sqrt(var).astype(np.float32)

    lobes = detect(diff, err, 1.0, fwhm, mask), detect(diff, err, -1.0, fwhm, mask)
    frames = (np.ascontiguousarray(a - back_ref), np.ascontiguousarray(b - back_ref))
    trees = catalogue(frames[0], sky_ref), catalogue(frames[1], sky_ref)
    rows = classify(lobes, frames, trees, fwhm, args.max_move, args.min_snr)
    summary = f"blur {blur_ref:.2f} / {blur_src:.2f} px, FWHM {fwhm:.2f} px, Source / Reference {scale:.3f}"
    print(f"find_peer: {summary}, {len(rows)} rows", file=sys.stderr)
    print("kind\tx\ty\tx2\ty2\tdmag\tsnr")
    for kind, x, y, x2, y2, dmag, snr in rows:
        cells = [x + 1, y + 1, None if x2 is None else x2 + 1, None if y2 is None else y2 + 1, dmag]
        print("\t".join([kind] + ["-" if v is None else f"{v:.2f}" for v in cells] + [f"{snr:.1f}"]))


if __name__ == "__main__":
    main()
