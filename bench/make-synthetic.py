#!/usr/bin/env python3
"""Writes a synthetic RGBA photo-like PNG of the given size, for measuring how
the codec's cost grows with the pixel count without storing a huge file.

    bench/make-synthetic.py WIDTH HEIGHT OUT.png

The pixels are smooth gradients with grain and fully transparent tiles (so the
tool's clearing pass has work), varied from row to row; they compress about as
well as a photograph. Written with zlib level 1, rows unfiltered.
"""
import random
import struct
import sys
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def texture_rows(width, count):
    rng = random.Random(2026)
    rows = []
    for k in range(count):
        row = bytearray(4 * width)
        for x in range(width):
            grain = rng.randrange(-6, 7)
            row[4 * x] = (x * 255 // width + grain + k) & 0xFF
            row[4 * x + 1] = ((x ^ k) * 3 // 4 + grain) & 0xFF
            row[4 * x + 2] = (200 - x * 120 // width + grain) & 0xFF
            row[4 * x + 3] = 0 if ((x // 64 + k // 8) % 5 == 0) else 255
        rows.append(bytes(row))
    return rows


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    width, height, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    rows = texture_rows(width, 61)
    compressor = zlib.compressobj(1)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        pending = bytearray()
        for y in range(height):
            base = rows[(y // 7) % len(rows)]
            shift = 4 * ((y * 13) % width)
            row = base[shift:] + base[:shift]
            pending += compressor.compress(b"\x00" + row)
            while len(pending) >= 1 << 20:
                out.write(chunk(b"IDAT", bytes(pending[: 1 << 20])))
                del pending[: 1 << 20]
        pending += compressor.flush()
        for start in range(0, len(pending), 1 << 20):
            out.write(chunk(b"IDAT", bytes(pending[start : start + (1 << 20)])))
        out.write(chunk(b"IEND", b""))


if __name__ == "__main__":
    main()
