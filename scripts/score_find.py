#!/usr/bin/python3
"""Scores find's table against the truth of a pair made by camera_pairs.py.

    score_find.py TABLE TRUTH [TABLE TRUTH ...] [--report] [--tolerance PX]

TABLE is what `kestrova-tool find` (or bench/find_peer.py) printed: a header,
then rows `kind x y x2 y2 dmag snr`, "-" where a column does not apply.
TRUTH is the pair's truth.tsv (`kind x y x2 y2 dmag`). A planted object is
found when a row of its kind lies within the tolerance (2 px) of it; a mover
needs both ends (x y where it was, x2 y2 where it went). A row of another
kind within the tolerance of a planted object (or of either end of a mover)
is "found with the wrong kind"; a mover of which only one end lies within it
is "found off its place". Other rows at snr 5 or more are false.

Prints, for each pair, what was found, found with the wrong kind, found off
its place, missed, the position errors and the other rows above snr 5, then
the sum over all pairs. Exits 1 when the goals are not met (every planted object listed with
the right kind but at most one in thirty, within the tolerance; at most one
other row above snr 5 per pair on average), 2 for a bad command line or an
unreadable table; --report only prints.
"""
import argparse
import math
import sys

KINDS = ("moving", "new", "gone", "brighter", "fainter")  # what find lists
MIN_FALSE_SNR = 5.0  # rows below this snr are not counted as false


def number(text):
    return None if text in ("-", "") else float(text)


def read_rows(path, columns):
    """The rows of a tab-separated table as dicts, its header checked."""
    with open(path) as table:
        lines = [line.rstrip("\n") for line in table if line.strip() and not line.startswith("#")]
    if not lines or lines[0].split("\t")[: len(columns)] != list(columns):
        raise ValueError(f"{path}: the header is not {' '.join(columns)}")
    rows = []
    for n, line in enumerate(lines[1:], start=2):
        cells = line.split("\t")
        if len(cells) < len(columns) or cells[0] not in KINDS:
            raise ValueError(f"{path}: line {n} is no row: {line!r}")
        row = {"kind": cells[0], "line": n}
        try:
            for name, cell in zip(columns[1:], cells[1 : len(columns)]):
                row[name] = number(cell)
        except ValueError:
            raise ValueError(f"{path}: line {n} has a value that is no number: {line!r}") from None
        rows.append(row)
    return rows


def distance(ax, ay, bx, by):
    if None in (ax, ay, bx, by):
        return math.inf
    return math.hypot(ax - bx, ay - by)


def ends(item):
    """The places of a row or a planted object: one, or a mover's two."""
    places = [(item["x"], item["y"])]
    if item["x2"] is not None:
        places.append((item["x2"], item["y2"]))
    return places


def match_error(truth, row):
    """How far a row of the right kind is from a planted object (inf: no match)."""
    if row["kind"] != truth["kind"]:
        return math.inf
    error = distance(truth["x"], truth["y"], row["x"], row["y"])
    if truth["kind"] == "moving":
        error = max(error, distance(truth["x2"], truth["y2"], row["x2"], row["y2"]))
    return error


def near(truth, row, tolerance):
    return any(distance(tx, ty, rx, ry) <= tolerance for tx, ty in ends(truth) for rx, ry in ends(row))


def score_pair(rows, truths, tolerance):
    """Found (truth, row, error), wrong (truth, rows), off (truth, rows), missed truths, false rows."""
    used = set()
    found, wrong, off, missed = [], [], [], []
    pairs = sorted(
        (match_error(t, r), i, j) for i, t in enumerate(truths) for j, r in enumerate(rows)
    )
    matched = {}
    for error, i, j in pairs:
        if error > tolerance:
            break
        if i in matched or j in used:
            continue
        matched[i] = (j, error)
        used.add(j)
    for i, t in enumerate(truths):
        if i in matched:
            j, error = matched[i]
            found.append((t, rows[j], error))
            continue
        close = [j for j, r in enumerate(rows) if j not in used and near(t, r, tolerance)]
        used.update(close)
        if any(rows[j]["kind"] == t["kind"] for j in close):
            off.append((t, [rows[j] for j in close]))
        elif close:
            wrong.append((t, [rows[j] for j in close]))
        else:
            missed.append(t)
    false = [r for j, r in enumerate(rows) if j not in used and (r["snr"] or 0) >= MIN_FALSE_SNR]
    return found, wrong, off, missed, false


def describe(item):
    text = f"{item['kind']} {item['x']:.1f} {item['y']:.1f}"
    if item["x2"] is not None:
        text += f" -> {item['x2']:.1f} {item['y2']:.1f}"
    if item.get("snr") is not None:
        text += f" snr {item['snr']:.1f}"
    return text


def print_pair(table, found, wrong, off, missed, false, planted):
    errors = [e for _, _, e in found]
    spread = f"mean {sum(errors) / len(errors):.2f} max {max(errors):.2f} px" if errors else "-"
    print(
        f"{table}: planted {planted}, found {len(found)}, wrong kind {len(wrong)}, off place {len(off)}, "
        f"missed {len(missed)}, "
        f"position error {spread}, other rows above snr {MIN_FALSE_SNR:g}: {len(false)}"
    )
    for label, items in (("wrong kind", wrong), ("off place", off)):
        for t, rs in items:
            print(f"  {label}: {describe(t)} listed as " + "; ".join(describe(r) for r in rs))
    for t in missed:
        print(f"  missed: {describe(t)}")
    for r in false:
        print(f"  other: {describe(r)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("files", nargs="+", metavar="TABLE TRUTH")
    parser.add_argument("--report", action="store_true", help="only print; exit 0 whatever the score")
    parser.add_argument("--tolerance", type=float, default=2.0, help="px (default 2)")
    args = parser.parse_args()
    if len(args.files) % 2:
        parser.error("give the tables and truths in pairs: TABLE TRUTH [TABLE TRUTH ...]")
    totals = {"planted": 0, "found": 0, "wrong": 0, "off": 0, "missed": 0, "false": 0}
    pairs = 0
    for table, truth in zip(args.files[0::2], args.files[1::2]):
        try:
            rows = read_rows(table, ("kind", "x", "y", "x2", "y2", "dmag", "snr"))
            truths = read_rows(truth, ("kind", "x", "y", "x2", "y2", "dmag"))
        except (OSError, ValueError) as error:
            print(f"score_find: {error}", file=sys.stderr)
            return 2
        found, wrong, off, missed, false = score_pair(rows, truths, args.tolerance)
        print_pair(table, found, wrong, off, missed, false, len(truths))
        pairs += 1
        for key, value in (("planted", len(truths)), ("found", len(found)), ("wrong", len(wrong)), ("off", len(off)),
                           ("missed", len(missed)), ("false", len(false))):
            totals[key] += value
    failed = totals["wrong"] + totals["off"] + totals["missed"]
    allowed = totals["planted"] / 30.0
    met = failed <= allowed and totals["false"] <= pairs
    print(
        f"all {pairs} pairs: planted {totals['planted']}, found {totals['found']}, wrong kind {totals['wrong']}, "
        f"off place {totals['off']}, missed {totals['missed']} ({failed} not found as planted, at most {allowed:.1f} "
        f"allowed), other rows above snr {MIN_FALSE_SNR:g}: "
        f"{totals['false']} ({totals['false'] / pairs:.2f} a pair, at most 1 allowed): "
        + ("goals met" if met else "goals not met")
    )
    return 0 if met or args.report else 1


if __name__ == "__main__":
    sys.exit(main())
