#!/usr/bin/env python3
"""Key latency of the terminal front end without tmux in between.

Starts build/kestrova on the pseudo-terminal of terminal_link.py, goes
past the start alert, then sends Right and Left in turn and times each
from the write of its bytes to the arrival of the redrawn, highlighted
menu item on the terminal.

Usage: idle_cpu_keys.py BUILD_DIR [KEYS]
"""
import os
import shutil
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terminal_link import Terminal  # noqa: E402


def main():
    build = os.path.abspath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    folder = tempfile.mkdtemp()
    try:
        program = Terminal(os.path.join(build, "kestrova"), folder, "blocks")
        program.wait_for("Hit any key to Continue")
        program.key(" ", settle=0.5)
        latencies = []
        for i in range(count):
            key, label = ("\x1b[C", "Display") if i % 2 == 0 else ("\x1b[D", "Image I/O")
            program.output = b""
            start = time.monotonic()
            os.write(program.fd, key.encode())
            while label.encode() not in program.output:
                if time.monotonic() - start > 2:
                    raise SystemExit(f"{label} not highlighted")
                program.pump(0.001)
            latencies.append((time.monotonic() - start) * 1000)
            program.pump(0.05)
        os.kill(program.pid, signal.SIGTERM)
        os.waitpid(program.pid, 0)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    latencies.sort()
    print(f"key to screen on a pseudo-terminal: median {latencies[len(latencies) // 2]:.2f} ms, "
          f"worst {latencies[-1]:.2f} ms over {len(latencies)} keys")
    return 0 if latencies[-1] < 1000 / 60 else 1


if __name__ == "__main__":
    sys.exit(main())
