#!/usr/bin/env bash
# kestrova-tool under a memory limit (ulimit -v): a picture too large is
# refused from its header before its data is read, and running out of
# memory is a failure (exit 1) with a message naming the file, never an
# abort. A picture whose file is padded far beyond its data imports alike.
source "$(dirname "$0")/support/e2e_common.bash"

TOOL="$BUILD/kestrova-tool"
# AddressSanitizer reserves terabytes of address space at start, which no
# limit of a few hundred megabytes allows: there is nothing to measure.
if ldd "$TOOL" 2>/dev/null | grep -q libasan; then
  echo "skip: a sanitizer build cannot run under ulimit -v"
  exit 77
fi
D="$RUN/d"
mkdir -p "$D"
/usr/bin/python3 - "$D" <<'EOF'
import os, struct, sys, zlib
d = sys.argv[1]

def fits(path, bitpix, width, height, data_bytes=None):
    cards = ["SIMPLE  =                    T", "BITPIX  = %20d" % bitpix, "NAXIS   =                    2",
             "NAXIS1  = %20d" % width, "NAXIS2  = %20d" % height, "END"]
    header = "".join(c.ljust(80) for c in cards).ljust(2880).encode()
    with open(path, "wb") as out:
        out.write(header)
        if data_bytes is not None:
            out.write(data_bytes)
    if data_bytes is None:  # the data as a sparse tail: no disk taken
        os.truncate(path, 2880 + width * height * abs(bitpix) // 8)

# 10001 x 10000 pixels: one row more than the tool takes.
fits(os.path.join(d, "huge.fits"), 16, 10001, 10000)
# 400 x 400 pixels of a gradient, then padded to 1 GB.
rows = b"".join(struct.pack(">%dh" % 400, *[(x + y) % 1000 for x in range(400)]) for y in range(400))
fits(os.path.join(d, "padded.fits"), 16, 400, 400, rows)
os.truncate(os.path.join(d, "padded.fits"), 1 << 30)
# A 9000 x 9000 grey PNG of zeros: small on disk, 324 MB as reals.
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
raw = zlib.compress((b"\0" * 9001) * 9000, 9)
with open(os.path.join(d, "big.png"), "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 9000, 9000, 8, 0, 0, 0, 0)) +
              chunk(b"IDAT", raw) + chunk(b"IEND", b""))
EOF
[ -s "$D/big.png" ] || fail "the test pictures were not made"

# Runs the tool under a limit of `kb` kB of address space.
limited() {
  local kb=$1
  shift
  (ulimit -v "$kb" && exec "$TOOL" "$@") >"$WORK/out" 2>"$WORK/err"
  echo $? >"$WORK/status"
}
expect_failure() {
  [ "$(cat "$WORK/status")" = 1 ] || fail "$1: exit status $(cat "$WORK/status"): $(cat "$WORK/err")"
  grep -qF -- "$2" "$WORK/err" || fail "$1: the message was: $(cat "$WORK/err")"
}

limited 200000 import "$D/huge.fits" "$D/out.img"
expect_failure "a picture of 10001 x 10000" "huge.fits: the image is too large (10001 x 10000 pixels)"
limited 250000 import "$D/big.png" "$D/out.img"
expect_failure "a picture larger than memory" "big.png: out of memory"
[ ! -e "$D/out.img" ] || fail "a failed import left an output"
limited 150000 import "$D/padded.fits" "$D/out.img"
[ "$(cat "$WORK/status")" = 0 ] || fail "the padded FITS: $(cat "$WORK/err")"
[ "$(stat -c %s "$D/out.img")" = 31872 ] || fail "the padded FITS gave no image file"
echo "tool_memory: ok"
