#!/usr/bin/env python3
"""Checks the include lines of the source tree against its layering.

Fails, printing each offending line with its file, when
  - program code includes a header for files, time, threads, signals,
    terminals, windows or one of the libraries (only platform/ touches the host);
  - code outside platform/frontends/ includes a front end's header (tests, fuzz targets and
    benchmarks may include the headless front end and a front end's lib/);
  - a project include does not name its folder ("core/state.h");
  - program code includes a platform header that is not the program's
    interface, a front end one that is not the front ends' interface, or
    any code a platform header that PLATFORM_HEADERS does not list;
  - a front end includes a header of the program (the front ends are a
    layer of their own above the platform: they start the program through
    platform/kestrova_main.h only), or a tool includes the main loop;
  - a module of the program or of the platform includes a module of a higher
    layer, or the modules include each other in a cycle.
A module is a .h with its .cpp. Usage: check_includes.py SOURCE_DIR
"""
import os
import re
import subprocess
import sys

PROGRAM_FOLDERS = ("core", "images", "display", "measure", "tui", "commands")
FRONTENDS = "platform/frontends/"

# The layers, from the top; a module may include its own layer and those below.
# The first entry whose prefix a module's path starts with gives its layer.
LAYERS = [
    ("main loop and command table", ["core/program"]),
    ("commands", ["commands/"]),
    ("measurement", ["measure/"]),
    ("display", ["display/"]),
    ("images", ["images/"]),
    ("text interface", ["tui/"]),
    ("settings and state", ["core/"]),
    ("platform", ["platform/"]),
]

# Every header of platform/ and who may include it: "program" is the
# program's interface to the emulated PC (program code, the front ends and
# the tools may include it); "frontend" is the boundary the front ends
# show the PC through (front ends only); "tool" is host access the tools
# share with platform/ (the replacing write of files), never the program's;
# "internal" belongs to platform/'s own modules. Tests, fuzz targets and
# benchmarks may include any of them.
PLATFORM_HEADERS = {
    "platform/console.h": "program",
    "platform/dos.h": "program",
    "platform/graphics.h": "program",
    "platform/kestrova_main.h": "program",
    "platform/key_codes.h": "program",
    "platform/pc.h": "program",
    "platform/png_encoder.h": "program",
    "platform/screen_title.h": "program",
    "platform/frontend.h": "frontend",
    "platform/keyboard_map.h": "frontend",
    "platform/machine.h": "frontend",
    "platform/pc_timer.h": "frontend",
    "platform/video.h": "frontend",
    "platform/host_files.h": "tool",
    "platform/dos_paths.h": "internal",
}
# Who may include each kind, by the kind of the including file.
PLATFORM_ACCESS = {
    "program": {"program"},
    "tool": {"program", "tool"},
    "frontend": {"program", "frontend"},
    "platform": {"program", "frontend", "tool", "internal"},
    "free": {"program", "frontend", "tool", "internal"},
}

# Headers program code never includes: files, time, threads, signals,
# terminals, windows and the libraries are reached through platform/.
FORBIDDEN_SYSTEM = re.compile(
    r"^(cstdio|stdio\.h|fstream|iostream|istream|ostream|sstream|filesystem|chrono|ctime|time\.h"
    r"|thread|mutex|condition_variable|future|atomic|semaphore|stop_token|latch|barrier"
    r"|csignal|signal\.h|unistd\.h|fcntl\.h|dirent\.h|termios\.h|poll\.h|pthread\.h|dlfcn\.h"
    r"|sys/.*|curses\.h|ncurses.*|ncursesw/.*|term\.h|chafa.*|SDL.*|SDL2/.*|png\.h|libpng.*"
    r"|fitsio.*|cfitsio.*|gif_lib\.h|X11/.*|wayland.*)$")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def tracked_sources(root):
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "*.cpp", "*.h"], check=True,
                             capture_output=True, text=True).stdout
        files = [line for line in out.splitlines() if line]
    except (OSError, subprocess.CalledProcessError):
        files = []
        for folder, _, names in os.walk(root):
            for name in names:
                if name.endswith((".cpp", ".h")):
                    files.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(f for f in files if os.path.isfile(os.path.join(root, f)))


def includes_of(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, line.rstrip("\n"), match.group(1) == '"', match.group(2)


def is_program(path):
    return path.split("/")[0] in PROGRAM_FOLDERS


def in_layers(path):
    """Program code and the emulated PC outside its front ends."""
    return is_program(path) or (path.startswith("platform/") and not path.startswith("platform/frontends/"))


def module_of(path):
    return os.path.splitext(path)[0]


def layer_of(module):
    for index, (_, prefixes) in enumerate(LAYERS):
        if any(module.startswith(prefix) for prefix in prefixes):
            return index
    return None


def kind_of(path):
    """Who a file is, for the platform headers it may include."""
    if path.startswith(FRONTENDS):
        return "frontend"
    if path.startswith("platform/"):
        return "platform"
    if is_program(path):
        return "program"
    if path.startswith("tools/"):
        return "tool"
    return "free"


def platform_header_fault(path, header):
    """Why `path` may not include the platform header `header`, or None."""
    if not header.startswith("platform/") or header.startswith(FRONTENDS) or not header.endswith(".h"):
        return None
    kind = PLATFORM_HEADERS.get(header)
    if kind is None:
        return f"{header} is not listed in PLATFORM_HEADERS (program, frontend or internal)"
    if kind in PLATFORM_ACCESS[kind_of(path)]:
        return None
    return f"{header} is the platform's {kind} header, not for {kind_of(path)} code"


def frontend_include_allowed(path, header):
    if path.startswith("platform/frontends/"):
        return True
    if path.split("/")[0] in ("tests", "fuzz", "bench"):
        return header == "platform/frontends/headless/headless.h" or "/lib/" in header
    return False


def find_cycle(graph):
    """One cycle of the graph as a list of modules, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for target in sorted(graph.get(node, ())):
            if state.get(target) == "open":
                return stack[stack.index(target):] + [target]
            if target not in state:
                found = visit(target)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    faults = []
    graph = {}
    for path in tracked_sources(root):
        program = is_program(path)
        module = module_of(path)
        for number, line, quoted, header in includes_of(root, path):
            where = f"{path}:{number}: {line.strip()}"
            if quoted and "/" not in header:
                faults.append(f"{where}\n    a project include names its folder")
                continue
            if program and FORBIDDEN_SYSTEM.match(header):
                faults.append(f"{where}\n    program code reaches the host through platform/ only")
            if header.startswith("platform/frontends/") and not frontend_include_allowed(path, header):
                faults.append(f"{where}\n    only platform/frontends/ includes a front end's headers")
            if quoted or header.startswith("platform/"):
                fault = platform_header_fault(path, header)
                if fault:
                    faults.append(f"{where}\n    {fault}")
            if path.startswith("tools/") and header == "core/program.h":
                faults.append(f"{where}\n    a tool calls the program's kernels, never its main loop")
            if path.startswith(FRONTENDS) and header.split("/")[0] in PROGRAM_FOLDERS:
                faults.append(f"{where}\n    a front end starts the program through platform/kestrova_main.h only")
            if not in_layers(path) or not (quoted or in_layers(header)):
                continue
            target = module_of(header)
            if target == module or not in_layers(header):
                continue
            graph.setdefault(module, set()).add(target)
            mine, theirs = layer_of(module), layer_of(target)
            if theirs is not None and mine is not None and theirs < mine:
                faults.append(f"{where}\n    layer '{LAYERS[mine][0]}' includes the higher layer "
                              f"'{LAYERS[theirs][0]}'")
    cycle = find_cycle(graph)
    if cycle:
        faults.append("module cycle: " + " -> ".join(cycle))
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include fault(s)")
        return 1
    print("includes follow the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
