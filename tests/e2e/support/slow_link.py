#!/usr/bin/env python3
"""A terminal that stops reading: the front end must not wait on it.

The program blinks sixel pictures on a pseudo-terminal that answers its
queries (bench/terminal_link.py's Terminal), each wrapped in synchronized
output, which that terminal offers. Then the terminal stops
reading for three seconds, as a slow link does, while six switches fall
due. Meanwhile Esc is typed and a snapshot asked for (SIGUSR1): the
program must read the key, leave blink mode for the menu and write the
snapshot of the text screen while its output is still stuck. Once the
terminal reads again, what arrives must be at most the picture under way
and the menu, not the six pictures that fell due.

Usage: slow_link.py BUILD_DIR   (exit status 1 on a failure)
"""
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "bench"))
from terminal_link import Terminal  # noqa: E402


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def main():
    build = os.path.abspath(sys.argv[1])
    folder = tempfile.mkdtemp()
    try:
        subprocess.run([os.path.join(build, "kestrova-sample"), folder], check=True, stdout=subprocess.DEVNULL)
        t = Terminal(os.path.join(build, "kestrova"), folder, "sixel", os.path.join(folder, "waits"))
        t.wait_for("Hit any key to Continue")
        t.key(" ")
        t.load_samples()
        t.key("d")
        t.wait_for("elay (0-99)")
        t.key("b")
        t.key("\r", settle=0)
        t.pump(2.5)
        first = t.total
        t.output = b""
        t.pump(2.0)
        switch = (t.total - first) / max(t.switches(), 1)
        if t.switches() < 2 or switch < 20000:
            fail(f"not blinking sixel pictures: {t.switches()} switches of {switch:.0f} bytes")
        if t.output.count(b"\x1b[?2026h") < t.switches() or b"\x1bP" not in t.output:
            fail("pictures not wrapped in synchronized output, which the terminal offers")
        # The link stalls: nothing is read from here on for three seconds.
        time.sleep(3.0)
        os.write(t.fd, b"\x1b")
        time.sleep(0.5)
        os.kill(t.pid, signal.SIGUSR1)
        time.sleep(1.0)
        shots = glob.glob(os.path.join(folder, "kestrova-*.png"))
        if not shots:
            fail("no snapshot while the output was stuck: the program waited on the link")
        probe = subprocess.run([sys.executable, os.path.join(HERE, "png_probe.py"), "area", shots[0], "0", "0", "640",
                                "400"], capture_output=True, text=True, check=True)
        colours, kind = probe.stdout.split()
        if kind != "colour" or int(colours) >= 8:
            fail(f"the snapshot is no text screen ({colours} colours, {kind}): Esc was not read meanwhile")
        # The link reads again.
        before = t.total
        t.output = b""
        t.wait_for("Data Buffers", seconds=10)
        t.quiet(0.5)
        after = t.total - before
        if after > 3 * switch:
            fail(f"{after} bytes after the stall for pictures of {switch:.0f}: stale pictures were queued")
        t.key("q", settle=1.0)
        try:
            os.kill(t.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        os.waitpid(t.pid, 0)
        print(f"slow_link: ok ({after} bytes after a stall of 6 switches of {switch:.0f})")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
