#!/usr/bin/env python3
"""Fails when a tracked .cpp or .h file does not follow the repository's
.clang-format; clang-format names each file and line that would change.
Usage: check_format.py CLANG_FORMAT SOURCE_DIR"""
import os
import subprocess
import sys


def main():
    clang_format, root = sys.argv[1], sys.argv[2]
    listed = subprocess.run(["git", "-C", root, "ls-files", "*.cpp", "*.h"], capture_output=True, text=True)
    if listed.returncode != 0:
        print(f"cannot list the tracked sources: {listed.stderr.strip()}")
        return 1
    files = [line for line in listed.stdout.splitlines() if line and os.path.isfile(os.path.join(root, line))]
    try:
        result = subprocess.run([clang_format, "--dry-run", "-Werror", *files], cwd=root, capture_output=True,
                                text=True)
    except OSError as error:
        print(f"cannot run {clang_format}: {error} (scripts/setup.sh test installs it)")
        return 1
    sys.stdout.write(result.stdout + result.stderr)
    if result.returncode != 0:
        print("run clang-format -i on the files above")
        return 1
    print(f"{len(files)} files follow .clang-format")
    return 0


if __name__ == "__main__":
    sys.exit(main())
