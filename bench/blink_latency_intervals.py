#!/usr/bin/env python3
"""Blink intervals of the real program in a terminal of its own.

Starts build/kestrova on a pseudo-terminal (100 x 30, TERM=xterm-256color,
truecolor, outside tmux: character-block pictures) in a temporary folder
with the sample pair, loads both images, starts blinking at the default
delay of 9 ticks, and notes when each picture starts to arrive on the
terminal (the front end sends every picture from the home position,
ESC [ H, not followed by a clear). Prints the intervals between switches
in ticks of 65536 / 1193182 s.

Usage: blink_latency_intervals.py BUILD_DIR [SWITCHES]
"""
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import fcntl
import time

TICK_S = 65536 / 1193182
PICTURE_START = b"\x1b[H"
CLEAR = b"\x1b[2J"


class Program:
    def __init__(self, binary, folder):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(folder)
            env = {"TERM": "xterm-256color", "COLORTERM": "truecolor", "LANG": "C.UTF-8",
                   "LC_ALL": "C.UTF-8", "PATH": os.environ.get("PATH", "")}
            os.execve(binary, [binary], env)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
        self.output = b""
        self.pictures = []  # arrival times of picture starts

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            ready, _, _ = select.select([self.fd], [], [], left)
            if not ready:
                return
            now = time.monotonic()
            try:
                chunk = os.read(self.fd, 1 << 16)
            except OSError:
                return
            if b"\x1b[c" in chunk:
                os.write(self.fd, b"\x1b[?62;22c")  # a terminal without sixels
            self.note_pictures(chunk, now)
            self.output = (self.output + chunk)[-200000:]

    def note_pictures(self, chunk, now):
        start = 0
        while True:
            at = chunk.find(PICTURE_START, start)
            if at < 0:
                return
            if not chunk.startswith(CLEAR, at + len(PICTURE_START)):
                self.pictures.append(now)
            start = at + 1

    def wait_for(self, text, seconds=15):
        end = time.monotonic() + seconds
        while text.encode() not in self.output:
            if time.monotonic() > end:
                raise SystemExit(f"timed out waiting for {text!r}; last output: {self.output[-600:]!r}")
            self.pump(0.05)
        self.output = b""

    def key(self, text, settle=0.3):
        os.write(self.fd, text.encode())
        self.pump(settle)


def main():
    build = os.path.abspath(sys.argv[1])
    switches = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    folder = tempfile.mkdtemp()
    try:
        subprocess.run([os.path.join(build, "kestrova-sample"), folder], check=True, stdout=subprocess.DEVNULL)
        program = Program(os.path.join(build, "kestrova"), folder)
        program.wait_for("Hit any key to Continue")
        program.key(" ")
        program.key("i")
        program.wait_for("Load Images...")
        program.key("l")
        program.wait_for("Select Reference Image")
        program.key("\r")
        program.wait_for("Select Source Image")
        program.key("s")
        program.key("\r")
        program.wait_for("Image loaded ok.")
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
