#!/usr/bin/python3
"""Writes the WCS fixtures of sky_wcs_tests: a header per projection
(NAME.hdr, 80-character cards up to END) and astropy.wcs's sky positions of
a grid of FITS pixels on it (NAME.tsv: x y ra dec). Run from this folder."""
import numpy as np
from astropy.io import fits
from astropy.wcs import WCS, Sip


def base(ctype, crval, scale_deg, angle_deg, crpix=(800.5, 600.5)):
    w = WCS(naxis=2)
    w.wcs.ctype = ctype
    w.wcs.crval = crval
    w.wcs.crpix = crpix
    c, s = np.cos(np.radians(angle_deg)), np.sin(np.radians(angle_deg))
    w.wcs.cd = scale_deg * np.array([[-c, s], [s, c]])
    w.wcs.radesys = "ICRS"
    return w


def headers():
    tan = base(["RA---TAN", "DEC--TAN"], [359.95, 12.5], 1.6 / 3600, 30.0)
    yield "tan", tan.to_header(), tan
    sin = base(["RA---SIN", "DEC--SIN"], [210.3, 84.2], 2.4 / 3600, -115.0)
    yield "sin", sin.to_header(), sin
    tpv = base(["RA---TPV", "DEC--TPV"], [150.1, 2.2], 1.2 / 3600, 5.0)
    tpv.wcs.set_pv([(1, 1, 1.0), (1, 4, 2e-3), (1, 7, 3e-2), (2, 1, 1.0), (2, 5, -4e-3), (2, 9, 2e-2)])
    yield "tpv", tpv.to_header(), tpv
    sip = base(["RA---TAN-SIP", "DEC--TAN-SIP"], [83.6, -5.4], 2.0 / 3600, 170.0)
    a = np.zeros((4, 4))
    b = np.zeros((4, 4))
    a[2, 0], a[1, 1], a[0, 2], a[3, 0] = 2e-6, -1e-6, 5e-7, 3e-9
    b[2, 0], b[1, 1], b[0, 2], b[0, 3] = -1e-6, 4e-6, 1e-6, -2e-9
    sip.sip = Sip(a, b, None, None, sip.wcs.crpix)
    yield "sip", sip.to_header(relax=True), sip


def main():
    xs = [1.0, 1600.0, 800.5, 123.25, 1600.0, 1.0]
    ys = [1.0, 1200.0, 600.5, 987.75, 1.0, 1200.0]
    for name, header, w in headers():
        header["NAXIS"] = 2
        header["NAXIS1"] = 1600
        header["NAXIS2"] = 1200
        text = fits.Header(header).tostring(sep="", endcard=True, padding=False)
        with open(name + ".hdr", "w") as out:
            out.write(text)
        ra, dec = w.all_pix2world(np.array(xs), np.array(ys), 1)
        with open(name + ".tsv", "w") as out:
            for x, y, r, d in zip(xs, ys, ra, dec):
                out.write(f"{x:.4f}\t{y:.4f}\t{r:.12f}\t{d:.12f}\n")


main()
