#!/usr/bin/python3
"""Scores track's table against a generated night's truth.

    score_track.py TRUTH.tsv TABLE.tsv [--least-snr S] [--summary ERR.txt] [--json]

A tracklet is a mover's when its places lie within 3 px of the mover's in
at least half of the frames both have. Prints the movers found (of those
planted at snr >= --least-snr, default 7), the false tracklets (matching no
mover) and the largest position error of a found mover in any frame; with
--summary (track's standard error) also each found mover's fitted rate
against the truth, in the fit's own errors.
"""
import argparse
import collections
import json
import math
import re
import sys


def read_tsv(path):
    with open(path) as f:
        lines = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    head = lines[0]
    return [dict(zip(head, row)) for row in lines[1:]]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("truth")
    parser.add_argument("table")
    parser.add_argument("--least-snr", type=float, default=7.0)
    parser.add_argument("--summary", help="track's standard error, for the fitted rates")
    parser.add_argument("--json", action="store_true")
    args = parser.parse_args()
    movers = collections.defaultdict(dict)
    snr, rate_px = {}, {}
    for row in read_tsv(args.truth):
        if row["kind"] != "mover":
            continue
        movers[int(row["id"])][int(row["frame"])] = (float(row["x"]), float(row["y"]))
        snr[int(row["id"])] = float(row["snr"])
        rate_px[int(row["id"])] = float(row["rate_px"])
    tracks = collections.defaultdict(dict)
    for row in read_tsv(args.table):
        tracks[int(row["track"])][int(row["frame"])] = (float(row["x"]), float(row["y"]))
    found, false, worst = {}, [], 0.0
    for t, places in sorted(tracks.items()):
        best = None
        for m, truth in movers.items():
            common = [f for f in places if f in truth]
            near = [f for f in common if math.dist(places[f], truth[f]) <= 3.0]
            if common and len(near) * 2 >= len(common):
                err = max(math.dist(places[f], truth[f]) for f in common)
                if best is None or err < best[1]:
                    best = (m, err)
        if best is None:
            false.append(t)
        elif best[0] not in found or best[1] < found[best[0]][1]:
            found[best[0]] = (t, best[1])
    wanted = [m for m in movers if snr[m] >= args.least_snr]
    hit = [m for m in wanted if m in found]
    worst = max((found[m][1] for m in hit), default=0.0)
    result = {"movers": len(wanted), "found": len(hit), "false": len(false), "worst_px": round(worst, 3),
              "missed": sorted(set(wanted) - set(hit)), "false_tracks": false,
              "errors_px": {m: round(found[m][1], 3) for m in hit}}
    if args.summary:
        # The truth's rate per frame in px/hour from the frames' times: the table's first two rows of a mover.
        fitted = {}
        for line in open(args.summary):
            m = re.match(r"track (\d+): .* rate ([0-9.]+) \+- ([0-9.]+) px/hour", line)
            if m:
                fitted[int(m.group(1))] = (float(m.group(2)), float(m.group(3)))
        times = {}
        for row in read_tsv(args.table):
            times[int(row["frame"])] = row["time"]
        ordered = sorted(times.values())
        step_h = 0
        if len(ordered) > 1:
            import datetime
            t = [datetime.datetime.fromisoformat(v.replace("Z", "+00:00")) for v in ordered]
            steps = sorted((b - a).total_seconds() for a, b in zip(t, t[1:]) if b > a)
            step_h = steps[len(steps) // 2] / 3600 if steps else 0
        sigmas = {}
        for m in hit:
            t = found[m][0]
            if t in fitted and step_h > 0 and fitted[t][1] > 0:
                sigmas[m] = round(abs(fitted[t][0] - rate_px[m] / step_h) / fitted[t][1], 2)
        result["rate_sigmas"] = sigmas
    if args.json:
        print(json.dumps(result))
    else:
        print(f"found {len(hit)} of {len(wanted)} movers, {len(false)} false tracklets, "
              f"worst position {worst:.2f} px; missed {result['missed']}; errors {result['errors_px']}"
              + (f"; rate off by {result['rate_sigmas']} of its error" if "rate_sigmas" in result else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
