#!/usr/bin/env python3
"""Runs check_includes.py over small trees, one fault each, and expects it to
fail naming the offending line, and to pass over a tree that keeps the rules.
Usage: check_includes_cases.py PATH_TO_check_includes.py"""
import os
import subprocess
import sys
import tempfile

# A tree that keeps every rule: files and their contents.
CLEAN = {
    "platform/console.h": "#pragma once\n#include <cstdint>\n",
    "platform/console.cpp": '#include "platform/console.h"\n#include <cstdio>\n#include <unistd.h>\n',
    "platform/frontends/terminal/lib/terminal_keys.h": "#pragma once\n",
    "platform/frontends/terminal/main.cpp": '#include <ncursesw/curses.h>\n'
                                            '#include "platform/frontends/terminal/lib/terminal_keys.h"\n',
    "platform/frontends/headless/headless.h": "#pragma once\n",
    "core/state.h": "#pragma once\n#include <cstdint>\n",
    "core/settings.cpp": '#include "core/state.h"\n#include <cstring>\n',
    "tui/windows.cpp": '#include "core/state.h"\n#include "platform/console.h"\n#include <vector>\n',
    "display/adapter.cpp": '#include "tui/windows.h"\n#include "images/histogram.h"\n',
    "commands/pc_setup.cpp": '#include "display/adapter.h"\n#include "tui/windows.h"\n',
    "core/program.cpp": '#include "commands/pc_setup.h"\n#include "core/state.h"\n',
    "platform/dos.cpp": '#include "platform/dos_paths.h"\n#include "platform/host_files.h"\n',
    "platform/frontends/headless/headless.cpp": '#include "platform/frontend.h"\n#include "platform/machine.h"\n'
                                                '#include "platform/kestrova_main.h"\n',
    "images/image_files.cpp": '#include "tui/windows.h"\n#include "platform/dos.h"\n',
    "measure/markers.cpp": '#include "display/adapter.h"\n#include "images/histogram.h"\n',
    "tools/kestrova_tool/export.cpp": '#include "images/image_files.h"\n#include "platform/console.h"\n'
                                      '#include "platform/host_files.h"\n',
    "tests/platform/dos_paths_tests.cpp": '#include "platform/dos_paths.h"\n#include "platform/machine.h"\n',
    "tests/platform/terminal_keys_tests.cpp": '#include "platform/frontends/terminal/lib/terminal_keys.h"\n'
                                              '#include "platform/frontends/headless/headless.h"\n'
                                              "#include <cstdio>\n",
}

# One fault each: the file added or replaced, and the line the check must print.
FAULTS = [
    ("host header in program code", "images/image_files.cpp", "#include <cstdio>"),
    ("time header in program code", "display/blink.cpp", "#include <chrono>"),
    ("system header under sys/", "core/calendar.cpp", "#include <sys/stat.h>"),
    ("terminal library in program code", "tui/forms.cpp", "#include <ncursesw/curses.h>"),
    ("window library included in quotes", "display/render.cpp", '#include "SDL2/SDL.h"'),
    ("front end header in program code", "tui/alert.cpp", '#include "platform/frontends/headless/headless.h"'),
    ("front end host code in a test", "tests/platform/terminal_tests.cpp",
     '#include "platform/frontends/terminal/terminal_device.h"'),
    ("front end header in the platform", "platform/video.cpp",
     '#include "platform/frontends/terminal/lib/terminal_keys.h"'),
    ("front end header in angle brackets", "commands/pc_setup.cpp",
     "#include <platform/frontends/terminal/lib/terminal_keys.h>"),
    ("project include without its folder", "measure/markers.cpp", '#include "crosshair.h"'),
    ("settings include the text interface", "core/settings.cpp", '#include "tui/windows.h"'),
    ("text interface includes a command", "tui/main_screen.cpp", '#include "commands/pc_setup.h"'),
    ("display includes the main loop", "display/render.cpp", '#include "core/program.h"'),
    ("main loop included in angle brackets", "measure/markers.cpp", "#include <core/program.h>"),
    ("platform includes the program", "platform/console.cpp", '#include "core/state.h"'),
    ("cycle inside one layer", "display/blink.h", '#include "display/render.h"'),
    ("display includes the measurement", "display/render.cpp", '#include "measure/crosshair.h"'),
    ("text interface includes the images", "tui/forms.cpp", '#include "images/image_files.h"'),
    ("program code includes the platform's host files", "images/image_files.cpp",
     '#include "platform/host_files.h"'),
    ("program code includes the platform's DOS paths", "tui/browser.cpp", '#include "platform/dos_paths.h"'),
    ("program code includes the inside of the machine", "core/calendar.cpp", '#include "platform/machine.h"'),
    ("program code includes the front ends' boundary", "commands/image_io.cpp", '#include "platform/frontend.h"'),
    ("a tool includes the video hardware", "tools/kestrova_tool/export.cpp", '#include "platform/video.h"'),
    ("a front end includes the platform's host files", "platform/frontends/terminal/main.cpp",
     '#include "platform/host_files.h"'),
    ("a tool includes the main loop", "tools/kestrova_tool/export.cpp", '#include "core/program.h"'),
    ("a platform header nobody has placed", "core/settings.cpp", '#include "platform/sound_chip.h"'),
    ("a front end includes the main loop", "platform/frontends/terminal/main.cpp", '#include "core/program.h"'),
    ("a front end includes the forms", "platform/frontends/window/main.cpp", '#include "tui/forms.h"'),
    ("a front end's lib includes the state", "platform/frontends/terminal/lib/terminal_keys.h",
     '#include "core/state.h"'),
]


def write_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)


def run_check(checker, files):
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, files)
        result = subprocess.run([sys.executable, checker, root], capture_output=True, text=True)
        return result.returncode, result.stdout + result.stderr


def main():
    checker = sys.argv[1]
    failures = []
    status, output = run_check(checker, CLEAN)
    if status != 0:
        failures.append(f"clean tree failed:\n{output}")
    for name, path, line in FAULTS:
        files = dict(CLEAN)
        if name == "cycle inside one layer":
            files["display/render.h"] = '#pragma once\n#include "display/blink.h"\n'
        files[path] = files.get(path, "") + line + "\n"
        status, output = run_check(checker, files)
        expected = "module cycle" if name == "cycle inside one layer" else f"{path}:"
        if status == 0 or expected not in output or (expected != "module cycle" and line not in output):
            failures.append(f"{name}: status {status}, output:\n{output}")
    for failure in failures:
        print(failure)
    print(f"{len(FAULTS) + 1 - len(failures)} of {len(FAULTS) + 1} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
