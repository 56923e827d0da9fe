#!/usr/bin/env python3
"""Checks the symbols of the program's layer libraries, as the linker sees them.

Each argument is FOLDER=ARCHIVE, one static library per layer, from the top
down; the last is platform/, the only code that touches the host. Fails,
naming the source file and the symbol, when
  - an object of a layer uses a symbol defined only in a higher layer (the
    linker would hold the order only by luck of the link line);
  - an object of the program (any layer above platform/) calls a host
    function: one outside the project that is not in PURE_C (string and
    memory work, formatting into a buffer, conversions, mathematics,
    sorting) nor the C++ run time, or a C++ library call of HOST_CXX
    (files, streams, threads, clocks). Such a call would pass the include
    check when a platform header brings the host's header in.
Usage: check_symbols.py [--nm NM] FOLDER=ARCHIVE ...
"""
import re
import subprocess
import sys

# C library functions program code may call: they touch nothing outside
# the process.
PURE_C = {
    "memcpy", "memmove", "memset", "memcmp", "memchr", "strlen", "strnlen", "strcmp", "strncmp",
    "strcasecmp", "strncasecmp", "strchr", "strrchr", "strstr", "strcpy", "strncpy", "strcat", "strncat",
    "strspn", "strcspn", "strtol", "strtoul", "strtoll", "strtoull", "strtod", "strtof", "atoi", "atol",
    "atof", "snprintf", "vsnprintf", "sprintf", "vsprintf", "sscanf", "vsscanf", "toupper", "tolower",
    "isspace", "isdigit", "isxdigit", "isalpha", "isalnum", "isupper", "islower", "isprint", "ispunct",
    "iscntrl", "isgraph", "isblank",
    "abs", "labs", "llabs", "div", "qsort", "bsearch",
    "sin", "cos", "tan", "asin", "acos", "atan", "atan2", "sqrt", "cbrt", "hypot", "exp", "exp2", "log",
    "log2", "log10", "pow", "floor", "ceil", "round", "lround", "llround", "trunc", "fmod", "modf", "fabs",
    "sinf", "cosf", "atan2f", "sqrtf", "logf", "log10f", "powf", "floorf", "ceilf", "roundf", "lroundf",
    "fabsf", "fmodf", "expf", "nan", "frexp", "ldexp",
    "__ctype_b_loc", "__ctype_toupper_loc", "__ctype_tolower_loc", "__isoc99_sscanf", "__isoc23_strtol",
    "__isoc23_strtoul", "__isoc23_strtoll", "__isoc23_sscanf",
    "__stack_chk_fail", "__cxa_atexit", "__cxa_guard_acquire", "__cxa_guard_release", "__cxa_guard_abort",
    "__cxa_begin_catch", "__cxa_end_catch", "__cxa_rethrow", "__cxa_allocate_exception", "__cxa_throw",
    "__cxa_free_exception", "__cxa_pure_virtual", "__gxx_personality_v0", "_Unwind_Resume", "__dso_handle",
    "__cpu_model", "__cpu_indicator_init", "__cpu_features2", "_GLOBAL_OFFSET_TABLE_",
}
# Checked variants of the functions above (_FORTIFY_SOURCE).
FORTIFIED = re.compile(r"^__(\w+)_chk$")
# Symbols an instrumented build adds (sanitizers, coverage).
INSTRUMENTATION = re.compile(r"^(__asan|__ubsan|__sanitizer|__sancov|__lsan|__msan|__gcov|__llvm)")
# C++ library calls that reach the host, by the start of their demangled name.
HOST_CXX = ("std::filesystem", "std::__cxx11::basic_ifstream", "std::__cxx11::basic_ofstream",
            "std::basic_ifstream", "std::basic_ofstream", "std::basic_fstream", "std::basic_filebuf",
            "std::__basic_file", "std::thread", "std::this_thread", "std::chrono", "std::cout", "std::cerr",
            "std::clog", "std::cin", "std::wcout", "std::random_device", "std::locale::locale(char const*)")
LINE = re.compile(r"^(?P<archive>[^:]+):(?P<member>[^:]+):\s*(?P<value>[0-9a-fA-F]*)\s+(?P<kind>\w)\s+(?P<name>\S+)$")


def symbols(nm, archive):
    """(member, kind, name) of every symbol of the archive's objects."""
    out = subprocess.run([nm, "-A", archive], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        match = LINE.match(line.strip())
        if match:
            yield match["member"], match["kind"], match["name"]


def demangle(names):
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True).stdout
    return dict(zip(names, out.splitlines()))


def source_of(folder, member):
    """The source file an object came from: FOLDER/NAME.cpp for NAME.cpp.o."""
    return f"{folder}/{member[:-2] if member.endswith('.o') else member}"


def host_call(name, readable):
    if name in PURE_C or INSTRUMENTATION.match(name):
        return False
    fortified = FORTIFIED.match(name)
    if fortified and fortified.group(1) in PURE_C:
        return False
    if name.startswith("_Z"):
        return readable.startswith(HOST_CXX)
    return True


def main():
    args = sys.argv[1:]
    nm = "nm"
    if len(args) >= 2 and args[0] == "--nm":
        nm, args = args[1], args[2:]
    layers = [arg.split("=", 1) for arg in args]
    defined_in = {}  # symbol -> index of the lowest layer defining it
    uses = []  # (layer index, source, symbol)
    for index, (folder, archive) in enumerate(layers):
        for member, kind, name in symbols(nm, archive):
            if kind == "U":
                uses.append((index, source_of(folder, member), name))
            elif kind not in "wv":
                defined_in[name] = max(defined_in.get(name, index), index)
    readable = demangle(sorted({name for _, _, name in uses if name.startswith("_Z")}))
    platform = len(layers) - 1
    faults = set()
    for index, source, name in uses:
        shown = readable.get(name, name)
        if name in defined_in:
            if defined_in[name] < index:
                faults.add(f"{source}: uses {shown} of the higher layer {layers[defined_in[name]][0]}")
        elif index < platform and host_call(name, shown):
            faults.add(f"{source}: calls the host's {shown}; only platform/ touches the host")
    for fault in sorted(faults):
        print(fault)
    if faults:
        print(f"{len(faults)} symbol fault(s)")
        return 1
    print(f"the symbols of {len(layers)} layers follow the layers and the host boundary")
    return 0


if __name__ == "__main__":
    sys.exit(main())
