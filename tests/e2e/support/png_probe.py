#!/usr/bin/env python3
"""Reads the PNG snapshots the program writes and answers questions about
them for the end-to-end scripts (no imaging library needed):

  size FILE                 width and height
  area FILE X Y W H         distinct colours in the rectangle, and whether all are grey
  differ FILE1 FILE2        number of pixels that differ, and their bounding box
"""
import struct
import sys
import zlib


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"{path}: not a PNG file")
    pos, idat, palette = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    if interlace:
        raise SystemExit(f"{path}: interlaced PNG not handled")
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    bits = depth * channels
    stride = (width * bits + 7) // 8
    step = max(1, bits // 8)
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                line[i] = (line[i] + paeth(left, up, corner)) & 255
        rows.append(line)
        previous = line
    pixels = []
    for line in rows:
        row = []
        for x in range(width):
            if depth < 8:
                per_byte = 8 // depth
                value = (line[x // per_byte] >> (8 - depth * (x % per_byte + 1))) & ((1 << depth) - 1)
                samples = (value,)
            else:
                samples = tuple(line[x * channels:(x + 1) * channels])
            if colour == 3:
                row.append(palette[samples[0]])
            elif colour in (0, 4):
                row.append((samples[0],) * 3)
            else:
                row.append(samples[:3])
        pixels.append(row)
    return width, height, pixels


def main():
    command, path = sys.argv[1], sys.argv[2]
    width, height, pixels = read_png(path)
    if command == "size":
        print(width, height)
    elif command == "area":
        x, y, w, h = map(int, sys.argv[3:7])
        colours = {pixels[j][i] for j in range(y, y + h) for i in range(x, x + w)}
        grey = all(r == g == b for r, g, b in colours)
        print(len(colours), "grey" if grey else "colour")
    elif command == "differ":
        _, _, other = read_png(sys.argv[3])
        spots = [(x, y) for y in range(height) for x in range(width) if pixels[y][x] != other[y][x]]
        if not spots:
            print(0)
        else:
            xs, ys = [x for x, _ in spots], [y for _, y in spots]
            print(len(spots), min(xs), min(ys), max(xs), max(ys))


if __name__ == "__main__":
    main()
