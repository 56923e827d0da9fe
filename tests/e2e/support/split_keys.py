#!/usr/bin/env python3
"""Keys whose bytes arrive in pieces, as over SSH.

In the Display form, Down arrives as Esc and, 40 ms later, "[B". With
SSH_CONNECTION set (an escape wait of 100 ms) that is one key: the form
stays open. On a local terminal (25 ms) and with ESCDELAY=10 over SSH, it is
Esc: the form closes, and the Q typed next ends the program from the menu.

Usage: split_keys.py BUILD_DIR   (exit status 1 on a failure)
"""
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

SSH = {"SSH_CONNECTION": "10.0.0.2 50000 10.0.0.1 22"}


def form_closes(build, folder, env):
    """True when Esc, then "[B" 40 ms later, closes the Display form."""
    if os.path.exists(os.path.join(folder, "kestrova.cfg")):
        os.remove(os.path.join(folder, "kestrova.cfg"))  # the start alert again
    t = Terminal(os.path.join(build, "kestrova"), folder, "blocks", os.path.join(folder, "waits"), env)
    try:
        t.wait_for("Hit any key to Continue")
        t.key(" ")
        t.quiet()
        t.key("d")
        t.wait_for("elay (0-99)")
        t.quiet()
        t.output = b""
        os.write(t.fd, b"\x1b")
        time.sleep(0.04)
        os.write(t.fd, b"[B")
        t.pump(0.5)
        # Q quits from the menu, but is no key of the form.
        t.key("q", settle=1.5)
        return b"Bye from KESTROVA.EXE" in t.output
    finally:
        try:
            os.kill(t.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        os.waitpid(t.pid, 0)


def main():
    build = os.path.abspath(sys.argv[1])
    folder = tempfile.mkdtemp()
    failures = []
    try:
        subprocess.run([os.path.join(build, "kestrova-sample"), folder], check=True, stdout=subprocess.DEVNULL)
        cases = [("over SSH", SSH, False), ("on a local terminal", {}, True),
                 ("over SSH with ESCDELAY=10", dict(SSH, ESCDELAY="10"), True),
                 ("locally with ESCDELAY=200", {"ESCDELAY": "200"}, False)]
        for name, env, closes in cases:
            if form_closes(build, folder, env) != closes:
                failures.append(f"{name}: the split Down {'did not close' if closes else 'closed'} the form")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    for failure in failures:
        print(f"FAIL: {failure}", file=sys.stderr)
    if not failures:
        print("split_keys: ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
