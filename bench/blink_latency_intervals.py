#!/usr/bin/env python3
"""Blink intervals of the real program in a terminal of its own.

Starts build/kestrova on the pseudo-terminal of terminal_link.py (100 x 30,
TERM=xterm-256color, truecolor, outside tmux: character-block pictures) in a temporary folder
with the sample pair, loads both images, starts blinking at the default
delay of 9 ticks, and notes when each switch starts to arrive on the
terminal (each switch begins with the terminal title naming the frame on
show, OSC 2). Prints the intervals between switches in ticks of
65536 / 1193182 s.

Usage: blink_latency_intervals.py BUILD_DIR [SWITCHES]
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terminal_link import TITLE, Terminal  # noqa: E402

TICK_S = 65536 / 1193182


class Program(Terminal):
    """The program on a pseudo-terminal in character blocks, noting when each switch starts to arrive."""

    def __init__(self, binary, folder):
        super().__init__(binary, folder, "blocks")
        self.pictures = []  # arrival times of the switches' titles

    def received(self, chunk, now):
        self.pictures.extend(now for _ in TITLE.findall(chunk))


def main():
    build = os.path.abspath(sys.argv[1])
    switches = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    folder = tempfile.mkdtemp()
    try:
        subprocess.run([os.path.join(build, "kestrova-sample"), folder], check=True, stdout=subprocess.DEVNULL)
        program = Program(os.path.join(build, "kestrova"), folder)
        program.wait_for("Hit any key to Continue")
        program.key(" ")
        program.load_samples()
        program.key("d")
        program.wait_for("elay (0-99)")
        program.key("b")
        program.pictures = []
        program.key("\r", settle=0)
        deadline = time.monotonic() + (switches + 4) * 9 * TICK_S + 10
        while len(program.pictures) < switches + 2 and time.monotonic() < deadline:
            program.pump(0.5)
        program.key("\x1b", settle=0.5)
        program.key("q", settle=1.0)
        os.kill(program.pid, signal.SIGTERM)
        os.waitpid(program.pid, 0)
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    # The first pictures come from the set-up (the Reference while the Source
    # is rendered); the intervals count from the first switch on.
    times = program.pictures[1:]
    intervals = [(b - a) / TICK_S for a, b in zip(times, times[1:])][:switches]
    if len(intervals) < switches:
        raise SystemExit(f"only {len(intervals)} switches seen")
    within = sum(1 for t in intervals if abs(t - 9) <= 1)
    print(f"switches: {len(intervals)}  interval ticks: min {min(intervals):.2f}  "
          f"max {max(intervals):.2f}  mean {sum(intervals) / len(intervals):.3f}  "
          f"within 9 +/- 1 tick: {within}/{len(intervals)}")
    return 0 if within == len(intervals) else 1


if __name__ == "__main__":
    sys.exit(main())
