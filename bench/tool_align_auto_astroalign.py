#!/usr/bin/env python3
"""Times astroalign.register() on the pairs tool_align_auto_bench dumps.

Usage: tool_align_auto_astroalign.py DIR NAME... ; prints one line per pair:
NAME milliseconds-per-register (the median of repeated runs, the first run
left out) and "ok", or "failed" when astroalign found no transform (the
time is then that of the attempt).
"""
import statistics
import sys
import time

import numpy
import astroalign

ROWS, COLUMNS = 165, 192


def frame(path):
    pixels = numpy.fromfile(path, dtype=numpy.uint8, count=ROWS * COLUMNS)
    return pixels.reshape(ROWS, COLUMNS).astype(numpy.float64)


def main():
    folder, names = sys.argv[1], sys.argv[2:]
    for name in names:
        reference, source = frame(f"{folder}/{name}.ref"), frame(f"{folder}/{name}.src")
        times, outcome = [], "ok"
        for _ in range(21):
            start = time.perf_counter()
            try:
                astroalign.register(source, reference)
            except Exception:  # astroalign raises when it finds no match
                outcome = "failed"
            times.append(time.perf_counter() - start)
        print(f"{name} {statistics.median(times[1:]) * 1000:.2f} {outcome}")


main()
