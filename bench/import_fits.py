"""Writes a 4096 x 4096 16-bit FITS frame for the import benchmark. Kinds:
field, a star field (sky of 1000 with noise, a few hundred stars and some
hot pixels, signed samples); noise, uniform noise over the whole unsigned
16-bit range stored as a camera stores it (BZERO 32768); signed-noise, the
same over the signed range without BZERO. Plain Python, so that the
benchmark needs nothing beyond python3.
Usage: import_fits.py OUT [field|noise|signed-noise]"""
import array
import math
import random
import sys

SIDE = 4096
random.seed(7)


def write_fits(path, cards, data):
    cards = ["SIMPLE  =                    T", "BITPIX  =                   16", "NAXIS   =                    2",
             "NAXIS1  =                 %4d" % SIDE, "NAXIS2  =                 %4d" % SIDE] + cards + ["END"]
    header = "".join(c.ljust(80) for c in cards)
    header = header.ljust((len(header) + 2879) // 2880 * 2880)
    with open(path, "wb") as out:
        out.write(header.encode("ascii"))
        for chunk in data:
            out.write(chunk)
        out.write(b"\0" * (-(SIDE * SIDE * 2) % 2880))


def star_field():
    """The rows of the star field, big-endian."""
    pool = array.array("h", (int(random.gauss(1000, 20)) for _ in range(SIDE * 8)))
    rows = [pool[(y * 7919) % (SIDE * 7):(y * 7919) % (SIDE * 7) + SIDE] for y in range(SIDE)]
    for _ in range(300):
        cx, cy = random.uniform(0, SIDE), random.uniform(0, SIDE)
        peak, sigma = random.uniform(200, 20000), random.uniform(1.5, 4.0)
        for y in range(max(0, int(cy) - 15), min(SIDE, int(cy) + 15)):
            row = rows[y]
            for x in range(max(0, int(cx) - 15), min(SIDE, int(cx) + 15)):
                r2 = (x - cx) ** 2 + (y - cy) ** 2
                row[x] = min(32767, row[x] + int(peak * math.exp(-r2 / (2 * sigma * sigma))))
    for _ in range(500):
        rows[random.randrange(SIDE)][random.randrange(SIDE)] = 30000
    for row in rows:
        if sys.byteorder == "little":
            row.byteswap()
        yield row.tobytes()


def uniform_noise():
    """Rows of uniform random samples: every stored 16-bit pattern is as likely."""
    for _ in range(SIDE):
        yield random.randbytes(2 * SIDE)


kind = sys.argv[2] if len(sys.argv) > 2 else "field"
if kind == "field":
    write_fits(sys.argv[1], ["OBJECT  = 'bench field'"], star_field())
elif kind == "noise":
    write_fits(sys.argv[1], ["BZERO   =                32768", "OBJECT  = 'uniform noise'"], uniform_noise())
elif kind == "signed-noise":
    write_fits(sys.argv[1], ["OBJECT  = 'signed uniform noise'"], uniform_noise())
else:
    sys.exit("import_fits.py: no frame kind " + kind)
