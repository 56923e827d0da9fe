#!/usr/bin/python3
"""Writes positions.tsv for ephemeris_tests: for a choice of bodies of the
planetarium's asteroid list (kstars-data), python3-ephem's geocentric
astrometric a_ra/a_dec at times within 60 days of the elements' epoch, and,
on rows with a site, the shift of its topocentric place from its geocentric
one (arc-seconds east and north). Each row carries the body's elements, so
the test needs neither file. Run from this folder."""
import json
import math

import ephem

LIST = "/usr/share/kstars/asteroids.dat"
SITE = (10.5, 47.25, 512.0)  # lon east, lat, height m
OFFSETS = [0.3, 30.7, -45.2, 59.6]


def bodies():
    data = json.load(open(LIST))
    rows = [dict(zip(data["fields"], r)) for r in data["data"]]
    chosen = {}

    def pick(name, row):
        chosen.setdefault(row["full_name"], row)

    for r in rows:
        if "Ceres" in r["full_name"] or "Eros" in r["full_name"]:
            pick("named", r)
    for cls in ["AMO", "TJN", "TNO", "CEN", "MCA", "IMB", "OMB"]:
        pick(cls, next(r for r in rows if r["class"] == cls))
    pick("e", max(rows, key=lambda r: float(r["e"])))
    pick("i", max(rows, key=lambda r: float(r["i"])))
    pick("old", next(r for r in rows if r["epoch_mjd"] != "59800"))
    return list(chosen.values())


def body_of(r):
    b = ephem.EllipticalBody()
    b._inc, b._Om, b._om = float(r["i"]), float(r["om"]), float(r["w"])
    b._a, b._e, b._M = float(r["a"]), float(r["e"]), float(r["ma"])
    b._epoch_M = ephem.Date(float(r["epoch_mjd"]) - 15019.5)
    b._epoch = ephem.J2000
    b._H, b._G = float(r["H"] or 10), float(r["G"] or 0.15)
    return b


def main():
    with open("positions.tsv", "w") as out:
        out.write("name\tepoch_mjd\te\ta\ti\tom\tw\tma\tutc_mjd\tra_deg\tdec_deg\teast_arcsec\tnorth_arcsec\n")
        for n, r in enumerate(bodies()):
            b = body_of(r)
            for k, offset in enumerate(OFFSETS):
                mjd = float(r["epoch_mjd"]) + offset
                date = ephem.Date(mjd - 15019.5)
                b.compute(date)
                ra, dec = math.degrees(b.a_ra), math.degrees(b.a_dec)
                east = north = "-"
                if k == 1 or n < 2:
                    geo_ra, geo_dec = b.ra, b.dec
                    o = ephem.Observer()
                    o.lon, o.lat, o.elevation = str(SITE[0]), str(SITE[1]), SITE[2]
                    o.date, o.pressure, o.epoch = date, 0, date
                    b.compute(o)
                    east = f"{math.degrees(b.ra - geo_ra) * math.cos(b.dec) * 3600:.4f}"
                    north = f"{math.degrees(b.dec - geo_dec) * 3600:.4f}"
                out.write("\t".join([r["full_name"].strip(), r["epoch_mjd"], r["e"], r["a"], r["i"], r["om"],
                                     r["w"], r["ma"], f"{mjd:.6f}", f"{ra:.9f}", f"{dec:.9f}", east, north]) + "\n")


main()
