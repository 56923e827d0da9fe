"""Writes a 4096 x 4096 16-bit FITS star field for the import benchmark:
sky of 1000 with noise, a few hundred stars and some hot pixels. Plain
Python, so that the benchmark needs nothing beyond python3."""
import array
import math
import random
import sys

SIDE = 4096
random.seed(7)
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
cards = ["SIMPLE  =                    T", "BITPIX  =                   16", "NAXIS   =                    2",
         "NAXIS1  =                 %4d" % SIDE, "NAXIS2  =                 %4d" % SIDE, "OBJECT  = 'bench field'", "END"]
header = "".join(c.ljust(80) for c in cards)
header = header.ljust((len(header) + 2879) // 2880 * 2880)
with open(sys.argv[1], "wb") as out:
    out.write(header.encode("ascii"))
    for row in rows:
        if sys.byteorder == "little":
            row.byteswap()
        out.write(row.tobytes())
    out.write(b"\0" * (-(SIDE * SIDE * 2) % 2880))
