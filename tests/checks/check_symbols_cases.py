#!/usr/bin/env python3
"""Runs check_symbols.py over small layer libraries built here, one fault
each, and expects it to fail naming the offending file and symbol, and to
pass over libraries that keep the rules.
Usage: check_symbols_cases.py PATH_TO_check_symbols.py CXX AR NM"""
import os
import subprocess
import sys
import tempfile

# The layers from the top, as check_symbols.py takes them.
LAYERS = ["display", "core", "platform"]

# Libraries that keep every rule: the source of each layer's one object.
CLEAN = {
    "platform/host.cpp": '#include <cstdio>\nvoid host_write(const char* t) { std::fputs(t, stdout); }\n',
    "core/state.cpp": "#include <cmath>\n#include <cstring>\nvoid host_write(const char*);\n"
                      "int state_length(const char* t) { host_write(t); return (int)(std::strlen(t) + "
                      "std::sqrt((double)std::strlen(t))); }\n",
    "display/render.cpp": "#include <cstdio>\n#include <string>\nint state_length(const char*);\n"
                          "int render(char* b, int n) { std::snprintf(b, 8, \"%d\", n); "
                          "std::string s(b); return state_length(s.c_str()); }\n",
}

# One fault each: the file, the code added to it, and what the check must print.
FAULTS = [
    ("program code opens a file", "display/render.cpp",
     'void* open_it(const char* n) { return std::fopen(n, "r"); }\n', "display/render.cpp: calls the host's fopen"),
    ("program code reads the environment", "core/state.cpp",
     '#include <cstdlib>\nconst char* home() { return std::getenv("HOME"); }\n', "core/state.cpp: calls the host's getenv"),
    ("program code reads the clock", "core/state.cpp",
     "#include <ctime>\nlong now() { return (long)std::time(nullptr); }\n", "core/state.cpp: calls the host's time"),
    ("program code writes a file stream", "display/render.cpp",
     '#include <fstream>\nvoid save(const char* n) { std::ofstream out(n); out << 1; }\n',
     "display/render.cpp: calls the host's std::basic_ofstream"),
    ("program code reads a steady clock", "core/state.cpp",
     "#include <chrono>\nlong ticks() { return (long)std::chrono::steady_clock::now().time_since_epoch().count(); }\n",
     "core/state.cpp: calls the host's std::chrono"),
    ("a layer uses a higher one", "core/state.cpp",
     "int render(char* b, int n);\nint draw_back(char* b) { return render(b, 1); }\n",
     "core/state.cpp: uses render(char*, int) of the higher layer display"),
]


def build(folder, files, cxx, ar):
    """One archive per layer of `files`; returns the check's FOLDER=ARCHIVE arguments."""
    arguments = []
    for layer in LAYERS:
        sources = {path: text for path, text in files.items() if path.startswith(layer + "/")}
        objects = []
        for path, text in sources.items():
            source = os.path.join(folder, path)
            os.makedirs(os.path.dirname(source), exist_ok=True)
            with open(source, "w", encoding="utf-8") as out:
                out.write(text)
            objects.append(os.path.join(os.path.dirname(source), os.path.basename(path) + ".o"))
            subprocess.run([cxx, "-std=c++20", "-O1", "-c", source, "-o", objects[-1]], check=True)
        archive = os.path.join(folder, f"lib{layer}.a")
        subprocess.run([ar, "rcs", archive, *objects], check=True)
        arguments.append(f"{layer}={archive}")
    return arguments


def run_check(checker, files, cxx, ar, nm):
    with tempfile.TemporaryDirectory() as folder:
        arguments = build(folder, files, cxx, ar)
        result = subprocess.run([sys.executable, checker, "--nm", nm, *arguments], capture_output=True, text=True)
        return result.returncode, result.stdout + result.stderr


def main():
    checker, cxx, ar, nm = sys.argv[1:5]
    failures = []
    status, output = run_check(checker, CLEAN, cxx, ar, nm)
    if status != 0:
        failures.append(f"clean libraries failed:\n{output}")
    for name, path, code, expected in FAULTS:
        files = dict(CLEAN)
        files[path] += code
        status, output = run_check(checker, files, cxx, ar, nm)
        if status == 0 or expected not in output:
            failures.append(f"{name}: status {status}, expected {expected!r}, output:\n{output}")
    for failure in failures:
        print(failure)
    print(f"{len(FAULTS) + 1 - len(failures)} of {len(FAULTS) + 1} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
