#!/usr/bin/env python3
"""What the terminal front end sends over the link, and how often it wakes.

Runs build/kestrova on a pseudo-terminal of 100 x 30 cells that answers the
start-up queries like the terminal it stands in for:
  - blocks: TERM=xterm-256color, truecolor, no sixels in the device
    attributes (ESC[?62;22c);
  - sixel:  the device attributes hold 4 (ESC[?62;4;22c) and the cell size
    answer is ESC[6;20;10t (cells of 10 x 20 pixels);
  - kitty:  KITTY_WINDOW_ID set.
Every form answers the synchronized output query (mode 2026) as present.

With the sample pair loaded it measures, per form:
  - bytes per blink switch at the default delay of 9 ticks (each switch
    sets the terminal title, OSC 2, to the frame on show; the bytes between
    two titles are one switch), and the link rate that needs;
  - bytes per cross-hair move (Right in cross-hair mode on the Reference);
  - how soon the first screen comes with a terminal that does not answer;
  - wake-ups per second in the menu, the Display form, the display of an
    image, and blink mode: the kernel's voluntary context switches of the
    process, and the front end's own count (KESTROVA_WAKEUPS) of its sleeps,
    apart: idle (nothing to send) and waiting for the link to take output.

Usage: terminal_link.py BUILD_DIR [FORM ...]   (forms: blocks sixel kitty)
Exit status 1 when a target is missed: blocks <= 12 kB, sixel <= 200 kB,
kitty <= 2 kB per switch; a cross-hair move <= a quarter of a full picture;
at most 25 idle wake-ups a second in each mode.
"""
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

TICK_S = 65536 / 1193182
DELAY_TICKS = 9
SWITCH_TARGET = {"blocks": 12000, "sixel": 200000, "kitty": 2000}
WAKEUP_LIMIT = 25
TITLE = re.compile(rb"\x1b\]2;KESTROVA - (Reference|Source)\x1b\\")


class Terminal:
    """The program on a pseudo-terminal that answers its queries."""

    def __init__(self, binary, folder, form, wakeups_file=os.devnull, extra_env=None):
        env = {"TERM": "xterm-256color", "COLORTERM": "truecolor", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
               "PATH": os.environ.get("PATH", ""), "KESTROVA_WAKEUPS": wakeups_file}
        env.update(extra_env or {})
        if form == "kitty":
            env["KITTY_WINDOW_ID"] = "1"
        self.form = form
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(folder)
            os.execve(binary, [binary], env)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
        self.output = b""
        self.total = 0
        self.answered = set()
        self.wakeups_file = wakeups_file
        self.mode = ""
        self.cpu_share = {}  # per cent of a core in each mode measured

    def answer(self):
        replies = {b"\x1b[16t": b"\x1b[6;20;10t", b"\x1b[?2026$p": b"\x1b[?2026;2$y",
                   b"\x1b[c": b"\x1b[?62;4;22c" if self.form == "sixel" else b"\x1b[?62;22c"}
        for query, reply in replies.items():
            if query not in self.answered and query in self.output:
                self.answered.add(query)
                os.write(self.fd, reply)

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
                chunk = os.read(self.fd, 1 << 20)
            except OSError:
                return
            self.received(chunk, now)
            self.total += len(chunk)
            self.output += chunk
            if len(self.answered) < 3:
                self.answer()

    def received(self, chunk, now):
        """Called with each chunk of output and the time it arrived."""

    def wait_for(self, text, seconds=15):
        end = time.monotonic() + seconds
        while text.encode() not in self.output:
            if time.monotonic() > end:
                raise SystemExit(f"{self.form}: timed out waiting for {text!r}")
            self.pump(0.05)
        self.output = b""

    def key(self, text, settle=0.4):
        os.write(self.fd, text.encode())
        self.pump(settle)

    def load_samples(self):
        """Loads REFFIELD and SRCFIELD through Image I/O from the menu bar."""
        self.key("i")
        self.wait_for("Load Images...")
        self.key("l")
        self.wait_for("Select Reference Image")
        self.key("\r")
        self.wait_for("Select Source Image")
        self.key("s")
        self.key("\r")
        self.wait_for("Image loaded ok.")

    def quiet(self, seconds=0.3, limit=10):
        """Pumps until nothing arrived for `seconds`."""
        end = time.monotonic() + limit
        while time.monotonic() < end:
            before = self.total
            self.pump(seconds)
            if self.total == before:
                return

    def switches(self):
        return len(TITLE.findall(self.output))

    def cpu_seconds(self):
        with open(f"/proc/{self.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def voluntary_switches(self):
        with open(f"/proc/{self.pid}/status") as status:
            for line in status:
                if line.startswith("voluntary_ctxt_switches"):
                    return int(line.split()[1])
        return 0


def counted_waits(path):
    """The front end's count of sleeps: (idle, waiting to send)."""
    try:
        with open(path) as counted:
            idle, output = counted.read().split()
            return int(idle), int(output)
    except (OSError, ValueError):
        return 0, 0


def wakeups(terminal, seconds=4.0):
    """Per second over `seconds`: the kernel's voluntary context switches, the
    front end's idle sleeps and its sleeps waiting to send (its count is
    written about once a second, so the window is whole reports)."""
    terminal.pump(1.1)
    switches, cpu = terminal.voluntary_switches(), terminal.cpu_seconds()
    idle, output = counted_waits(terminal.wakeups_file)
    start = time.monotonic()
    terminal.pump(seconds)
    idle_after, output_after = counted_waits(terminal.wakeups_file)
    switches_after, cpu_after = terminal.voluntary_switches(), terminal.cpu_seconds()
    span = time.monotonic() - start
    terminal.cpu_share[terminal.mode] = 100 * (cpu_after - cpu) / span
    return ((switches_after - switches) / span, (idle_after - idle) / seconds, (output_after - output) / seconds)


def measure(build, form):
    folder = tempfile.mkdtemp()
    wakeups_file = os.path.join(folder, "wakeups")
    result = {"form": form}
    try:
        subprocess.run([os.path.join(build, "kestrova-sample"), folder], check=True, stdout=subprocess.DEVNULL)
        t = Terminal(os.path.join(build, "kestrova"), folder, form, wakeups_file)
        t.wait_for("Hit any key to Continue")
        t.key(" ")
        t.quiet()
        t.mode = "menu"
        result["menu"] = wakeups(t)
        t.load_samples()
        t.key("d")
        t.wait_for("elay (0-99)")
        t.quiet()
        t.mode = "form wait"
        result["form wait"] = wakeups(t)
        # The Reference on show (the first picture, sent whole), then cross-hair moves.
        start = t.total
        t.key("\r", settle=0)
        t.quiet(0.5)
        result["full picture"] = t.total - start
        t.mode = "display"
        result["display"] = wakeups(t)
        t.key("x")
        t.quiet(0.5)
        moves = []
        for i in range(10):
            before = t.total
            t.key("\x1b[C" if i % 2 == 0 else "\x1b[B", settle=0)
            t.quiet(0.3)
            moves.append(t.total - before)
        result["move"] = sum(moves) / len(moves)
        t.key("\x1b")
        t.key("\x1b")
        t.quiet()
        # Blink at the default delay.
        t.key("d")
        t.wait_for("elay (0-99)")
        t.key("b")
        t.output = b""
        t.key("\r", settle=0)
        t.pump(3)  # the first switches send each page once
        t.output = b""
        first = t.total
        t.mode = "blink"
        result["blink"] = wakeups(t, 8.0)
        result["cpu"] = t.cpu_share
        switches = t.switches()
        result["switch"] = (t.total - first) / max(switches, 1)
        result["switches"] = switches
        t.key("\x1b", settle=0.5)
        t.key("q", settle=1.0)
        try:
            os.kill(t.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        os.waitpid(t.pid, 0)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return result


def first_screen_ms(build, silent):
    """Milliseconds from start to the first screen, the terminal answering
    its queries or not at all."""
    folder = tempfile.mkdtemp()
    try:
        start = time.monotonic()
        t = Terminal(os.path.join(build, "kestrova"), folder, "blocks", os.path.join(folder, "waits"))
        if silent:
            t.answered = {b"\x1b[16t", b"\x1b[?2026$p", b"\x1b[c"}
        t.wait_for("Hit any key to Continue")
        elapsed = (time.monotonic() - start) * 1000
        os.kill(t.pid, signal.SIGTERM)
        os.waitpid(t.pid, 0)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return elapsed


def main():
    build = os.path.abspath(sys.argv[1])
    forms = sys.argv[2:] or ["blocks", "sixel", "kitty"]
    ok = True
    print(f"first screen: {first_screen_ms(build, False):.0f} ms with a terminal that answers, "
          f"{first_screen_ms(build, True):.0f} ms with one that does not")
    print("bytes per blink switch (delay 9) and per cross-hair move, link rate for blinking;")
    print("wake-ups per second as kernel context switches / front-end idle sleeps / sleeps to send")
    print(f"{'form':7} {'B/switch':>9} {'kbit/s':>8} {'B/move':>7} {'B/full':>8}  "
          f"{'menu':>14} {'form':>14} {'display':>14} {'blink':>14}")
    for form in forms:
        r = measure(build, form)
        rate = r["switch"] * 8 / (DELAY_TICKS * TICK_S) / 1000
        cells = " ".join(f"{'/'.join(f'{v:.1f}' for v in r[m]):>14}" for m in ("menu", "form wait", "display", "blink"))
        print(f"{form:7} {r['switch']:9.0f} {rate:8.1f} {r['move']:7.0f} {r['full picture']:8.0f}  {cells}"
              f"  ({r['switches']} switches)")
        print(f"{'':7} CPU, per cent of a core: " +
              ", ".join(f"{mode} {share:.2f}" for mode, share in r["cpu"].items()))
        missed = []
        if r["switch"] > SWITCH_TARGET[form]:
            missed.append(f"switch above {SWITCH_TARGET[form]} B")
        if r["move"] * 4 > r["full picture"]:
            missed.append("a move costs more than a quarter of a full picture")
        for mode in ("menu", "form wait", "display", "blink"):
            if r[mode][1] > WAKEUP_LIMIT:
                missed.append(f"{mode}: {r[mode][1]:.1f} idle wake-ups/s")
        if missed:
            ok = False
            print(f"  {form}: " + "; ".join(missed))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
