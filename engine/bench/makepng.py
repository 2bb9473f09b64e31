#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a large RGB PNG row by row without holding the image: the shapes ImageMagick's
resource policy refuses. A smooth pattern, so the file stays small.

Usage: makepng.py width height out.png [--interlace]"""
import struct
import sys
import zlib

width, height, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
interlace = "--interlace" in sys.argv[4:]

# Channel planes of row y are the base planes turned by y (and 2y) pixels.
base_r = bytes(x & 255 for x in range(width))
base_g = bytes((x // 3) & 255 for x in range(width))


def turned(plane, by):
    by %= width
    return plane[by:] + plane[:by]


def row(y, x0=0, step=1):
    r = turned(base_r, y)[x0::step]
    g = turned(base_g, 2 * y)[x0::step]
    out = bytearray(3 * len(r))
    out[0::3] = r
    out[1::3] = g
    out[2::3] = bytes([(y * 3) & 255]) * len(r)
    return out


def chunk(f, kind, data):
    f.write(struct.pack(">I", len(data)) + kind + data)
    f.write(struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


# Adam7: (first column, column step, first row, row step) of each pass.
passes = [(0, 8, 0, 8), (4, 8, 0, 8), (0, 4, 4, 8), (2, 4, 0, 4), (0, 2, 2, 4), (1, 2, 0, 2), (0, 1, 1, 2)]
if not interlace:
    passes = [(0, 1, 0, 1)]
with open(out, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n")
    chunk(f, b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 1 if interlace else 0))
    z = zlib.compressobj(6)
    pending = bytearray()
    for x0, xs, y0, ys in passes:
        if x0 >= width or y0 >= height:
            continue
        for y in range(y0, height, ys):
            pending += b"\x00" + row(y, x0, xs)
            if len(pending) > (8 << 20):
                data = z.compress(bytes(pending))
                pending.clear()
                if data:
                    chunk(f, b"IDAT", data)
    data = z.compress(bytes(pending)) + z.flush()
    chunk(f, b"IDAT", data)
    chunk(f, b"IEND", b"")
