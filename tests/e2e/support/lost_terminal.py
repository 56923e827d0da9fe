#!/usr/bin/env python3
"""The program on a pseudo-terminal that stops reading, goes away, or is
not where its keys come from: every case must end, and end soon.

Cases (one or more names as arguments after the build folder; none: all):
  stall-term   blinking, the terminal stops reading; SIGTERM ends the
               program by its signal at once, with the terminal's mode back
  stall-quit   the same, then Esc and Q: Quit ends it with status 0 and
               writes kestrova.cfg
  stall-shared stall-term for a user who may not open the terminal anew
               (another user's, no controlling terminal): the program
               writes through standard output itself (root only)
  closed-pty   blinking on a pseudo-terminal that is not the controlling
               terminal, which is then closed: the program ends (status 0,
               kestrova.cfg written, as at the end of input)
  hangup       the same on the controlling terminal, which hangs up
               (SIGHUP): the same end
  stdin-null   standard input from /dev/null, the screen on the terminal:
               the end of input ends the program, kestrova.cfg written
  stdin-pipe   standard input a pipe holding " q", then closed: the same;
               what was typed on the terminal meanwhile, which the program
               does not read, does not reach the shell after it
  stdout-pipe  standard output into a pipe (as under `| tee log`): the
               screen is drawn on the controlling terminal and its keys
               are read; Quit ends with the goodbye line in the pipe

Usage: lost_terminal.py BUILD_DIR [CASE...]   (exit status 1 on a failure)
"""
import fcntl
import os
import pty
import select
import signal
import struct
import subprocess
import sys
import tempfile
import shutil
import termios
import time

# The longest an end may take here: far more than the program needs, so a
# loaded machine does not fail the test, and far less than a hang.
END_SECONDS = 1.5
WAIT_SECONDS = 30


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


class Session:
    """The program with its standard descriptors on a fresh pseudo-terminal
    or elsewhere; `stdin` and `stdout` are "pty", "null", "pipe"."""

    def __init__(self, build, folder, stdin="pty", stdout="pty", controlling=True, user=None):
        self.master, self.slave = pty.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
        self.saved_mode = termios.tcgetattr(self.slave)
        env = {"TERM": "xterm-256color", "COLORTERM": "truecolor", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
               "PATH": os.environ.get("PATH", "")}
        slave = self.slave

        def start():
            os.setsid()
            if controlling:
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        ends = {"pty": slave, "null": subprocess.DEVNULL, "pipe": subprocess.PIPE}
        as_user = {"user": user, "group": user, "extra_groups": []} if user is not None else {}
        self.process = subprocess.Popen([os.path.join(build, "kestrova")], stdin=ends[stdin], stdout=ends[stdout],
                                        stderr=slave, cwd=folder, env=env, preexec_fn=start, pass_fds=(slave,),
                                        **as_user)
        self.output = b""

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while (left := end - time.monotonic()) > 0:
            ready, _, _ = select.select([self.master], [], [], left)
            if not ready:
                return
            try:
                chunk = os.read(self.master, 1 << 20)
            except OSError:
                return
            self.output += chunk

    def wait_for(self, text):
        end = time.monotonic() + WAIT_SECONDS
        while text.encode() not in self.output:
            if time.monotonic() > end or self.process.poll() is not None:
                fail(f"{text!r} not shown")
            self.pump(0.05)
        self.output = b""

    def key(self, text, settle=0.3):
        os.write(self.master, text.encode())
        self.pump(settle)

    def past_alert(self):
        self.wait_for("Hit any key to Continue")
        self.key(" ")

    def blink(self):
        """Loads the sample pair and blinks it."""
        self.past_alert()
        self.key("i")
        self.wait_for("Load Images...")
        self.key("l")
        self.wait_for("Select Reference Image")
        self.key("\r")
        self.wait_for("Select Source Image")
        self.key("s")
        self.key("\r")
        self.wait_for("Image loaded ok.")
        self.key("d")
        self.wait_for("elay (0-99)")
        self.key("b")
        self.key("\r", settle=1.0)

    def stall(self):
        """Stops reading until the terminal's buffer is full."""
        time.sleep(2.0)

    def ended_within(self, seconds):
        """The exit status (negative: the signal), or a failure when it still runs."""
        end = time.monotonic() + seconds
        while self.process.poll() is None:
            if time.monotonic() > end:
                self.process.kill()
                self.process.wait()
                return None
            time.sleep(0.002)
        return self.process.returncode

    def mode_restored(self):
        mode = termios.tcgetattr(self.slave)
        return mode[3] & (termios.ICANON | termios.ECHO | termios.ISIG) == termios.ICANON | termios.ECHO | termios.ISIG

    def close(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def expect_end(session, seconds, status, what):
    started = time.monotonic()
    got = session.ended_within(seconds)
    took = time.monotonic() - started
    if got is None:
        fail(f"{what}: still running after {seconds} s")
    if got != status:
        fail(f"{what}: exit status {got}, not {status}")
    print(f"{what}: ended in {took * 1000:.0f} ms")


def case_stall_term(build, folder):
    s = Session(build, folder)
    s.blink()
    s.stall()
    s.process.send_signal(signal.SIGTERM)
    expect_end(s, END_SECONDS, -signal.SIGTERM, "stall-term")
    if not s.mode_restored():
        fail("stall-term: the terminal's mode was not put back")
    s.close()


def case_stall_shared(build, folder):
    nobody = 65534
    if os.getuid() != 0:
        print("stall-shared: skipped, not root")
        return
    if subprocess.run(["setpriv", f"--reuid={nobody}", f"--regid={nobody}", "--clear-groups", "test", "-x",
                       os.path.join(build, "kestrova")]).returncode != 0:
        print(f"stall-shared: skipped, user {nobody} cannot reach the program")
        return
    os.chmod(folder, 0o755)
    for name in [".", *os.listdir(folder)]:
        os.chown(os.path.join(folder, name), nobody, nobody)
    s = Session(build, folder, controlling=False, user=nobody)
    s.blink()
    s.stall()
    s.process.send_signal(signal.SIGTERM)
    expect_end(s, END_SECONDS, -signal.SIGTERM, "stall-shared")
    if not s.mode_restored():
        fail("stall-shared: the terminal's mode was not put back")
    s.close()


def case_stall_quit(build, folder):
    s = Session(build, folder)
    s.blink()
    s.stall()
    os.write(s.master, b"\x1b")
    time.sleep(0.5)
    os.write(s.master, b"q")
    expect_end(s, END_SECONDS + 1.0, 0, "stall-quit")
    if not s.mode_restored():
        fail("stall-quit: the terminal's mode was not put back")
    if not os.path.isfile(os.path.join(folder, "kestrova.cfg")):
        fail("stall-quit: kestrova.cfg not written")
    s.close()


def case_closed_pty(build, folder, controlling=False):
    what = "hangup" if controlling else "closed-pty"
    s = Session(build, folder, controlling=controlling)
    s.blink()
    os.close(s.master)
    os.close(s.slave)
    expect_end(s, END_SECONDS + 1.0, 0, what)
    if not os.path.isfile(os.path.join(folder, "kestrova.cfg")):
        fail(f"{what}: kestrova.cfg not written")
    s.close()


def case_stdin(build, folder, kind):
    s = Session(build, folder, stdin=kind)
    if kind == "pipe":
        s.wait_for("Hit any key to Continue")
        os.write(s.master, b"typed on the terminal\n")
        time.sleep(0.3)
        s.process.stdin.write(b" q")
        s.process.stdin.close()
    expect_end(s, WAIT_SECONDS, 0, f"stdin-{kind}")
    s.pump(0.2)
    if not s.mode_restored():
        fail(f"stdin-{kind}: the terminal's mode was not put back")
    if b"Bye from KESTROVA.EXE" not in s.output:
        fail(f"stdin-{kind}: no goodbye line on the terminal")
    if not os.path.isfile(os.path.join(folder, "kestrova.cfg")):
        fail(f"stdin-{kind}: kestrova.cfg not written")
    if select.select([s.slave], [], [], 0.2)[0]:
        fail(f"stdin-{kind}: the shell would read {os.read(s.slave, 100)!r}")
    s.close()


def case_stdout_pipe(build, folder):
    s = Session(build, folder, stdout="pipe")
    s.past_alert()
    os.write(s.master, b"q")
    expect_end(s, WAIT_SECONDS, 0, "stdout-pipe")
    printed = s.process.stdout.read()
    if b"Bye from KESTROVA.EXE" not in printed:
        fail(f"stdout-pipe: standard output got {printed[-200:]!r}, not the goodbye line")
    if not s.mode_restored():
        fail("stdout-pipe: the terminal's mode was not put back")
    s.close()


CASES = {
    "stall-term": case_stall_term,
    "stall-quit": case_stall_quit,
    "stall-shared": case_stall_shared,
    "closed-pty": case_closed_pty,
    "hangup": lambda build, folder: case_closed_pty(build, folder, controlling=True),
    "stdin-null": lambda build, folder: case_stdin(build, folder, "null"),
    "stdin-pipe": lambda build, folder: case_stdin(build, folder, "pipe"),
    "stdout-pipe": case_stdout_pipe,
}


def main():
    build = os.path.abspath(sys.argv[1])
    for name in sys.argv[2:] or CASES:
        folder = tempfile.mkdtemp()
        try:
            subprocess.run([os.path.join(build, "kestrova-sample"), folder], check=True, stdout=subprocess.DEVNULL)
            CASES[name](build, folder)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    print("lost_terminal: ok")


if __name__ == "__main__":
    main()
