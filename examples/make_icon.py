#!/usr/bin/env python3
"""Draws the example package's icon, demo/Setup.ico: a yellow note pad with
blue rules and a red margin, in two images, 32 x 32 at 16 colours (what
every Windows shows) and 256 x 256 as a PNG with transparency (what newer
Explorers show in large views).

The icon is kept in the repository; run this again only to change it.
usage: make_icon.py [OUT.ico]   (default: demo/Setup.ico beside this script)
"""
import os
import struct
import sys
import zlib

# The 16-colour palette slots the small image uses, as (red, green, blue).
PALETTE = [(0, 0, 0), (255, 236, 120), (48, 96, 200), (208, 40, 40), (96, 72, 24), (255, 255, 255)] + \
          [(0, 0, 0)] * 10
CLEAR, PAD, RULE, MARGIN, SPINE, WHITE = range(6)


def pad_colour(x, y, size):
    """The slot at (x, y), top row 0, of a pad drawn on a size x size grid."""
    unit = size / 32.0
    left, right, top, bottom = 5 * unit, 27 * unit, 3 * unit, 30 * unit
    if not (left <= x < right and top <= y < bottom):
        return CLEAR
    if y < top + 3 * unit:
        return SPINE
    if left + 5 * unit <= x < left + 6 * unit:
        return MARGIN
    if int((y - top) / unit) % 4 == 2 and x >= left + 2 * unit:
        return RULE
    return PAD


def small_image():
    rows = [[pad_colour(x, y, 32) for x in range(32)] for y in range(32)]
    xor, mask = bytearray(), bytearray()
    for row in reversed(rows):  # bottom-up
        for x in range(0, 32, 2):
            xor.append(row[x] << 4 | row[x + 1])
        bits = 0
        for x in range(32):
            bits = bits << 1 | (1 if row[x] == CLEAR else 0)
        mask += struct.pack(">I", bits)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    return header + palette + bytes(xor) + bytes(mask)


def png_image(size):
    raw = bytearray()
    for y in range(size):
        raw.append(0)  # no filter
        for x in range(size):
            slot = pad_colour(x, y, size)
            r, g, b = PALETTE[slot]
            raw += bytes((r, g, b, 0 if slot == CLEAR else 255))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def build():
    images = [(32, 16, 4, small_image()), (256, 0, 32, png_image(256))]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, colours, bits, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, _, _, data in images)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "demo", "Setup.ico")
    with open(path, "wb") as f:
        f.write(build())


if __name__ == "__main__":
    main()
