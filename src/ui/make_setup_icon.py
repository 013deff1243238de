#!/usr/bin/env python3
"""Writes setup.ico: the program's icon, one 32x32 image of 16 colours.

The picture is a handheld device with a green arrow pointing into its
screen. Run it again after changing the picture below; the .ico it writes is
kept in the tree beside this script, so the build needs no Python.
"""
import struct
import sys

# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]

# One character per pixel, top row first; '.' is transparent.
KEY = {'k': 0, 'g': 2, 'n': 6, 's': 7, 'd': 8, 'G': 10, 'b': 12, 'c': 14, 'w': 15}
PICTURE = [
    "................................",
    "................................",
    "........kkkkkkkkkkkkkkkkk.......",
    ".......kdddddddddddddddddk......",
    ".......kdsssssssssssssssdk......",
    ".......kdsskkkkkkkkkkkssdk......",
    ".......kdskcccccccccccksdk......",
    ".......kdskcwwwwwwwwwcksdk......",
    ".......kdskcwwwwwwwwwcksdk......",
    "..G....kdskcwwwwwwwwwcksdk......",
    "..GG...kdskcwwwwGwwwwcksdk......",
    "..GGG..kdskcwwwwGGwwwcksdk......",
    "GGGGGG.kdskcGGGGGGGwwcksdk......",
    "GGGGGGGkdskcGGGGGGGGwcksdk......",
    "GGGGGG.kdskcGGGGGGGwwcksdk......",
    "..GGG..kdskcwwwwGGwwwcksdk......",
    "..GG...kdskcwwwwGwwwwcksdk......",
    "..G....kdskcwwwwwwwwwcksdk......",
    ".......kdskcwwwwwwwwwcksdk......",
    ".......kdskcccccccccccksdk......",
    ".......kdsskkkkkkkkkkkssdk......",
    ".......kdsssssssssssssssdk......",
    ".......kdsbbsssbbbsssbbsdk......",
    ".......kdbbbbsbbbbbsbbbbdk......",
    ".......kdsbbsssbbbsssbbsdk......",
    ".......kdsssssssssssssssdk......",
    ".......kdddddddddddddddddk......",
    "........kkkkkkkkkkkkkkkkk.......",
    "................................",
    "................................",
    "................................",
    "................................",
]


def build():
    assert len(PICTURE) == 32
    rows = [row[:32].ljust(32, '.') for row in PICTURE]
    # Pixel rows are stored bottom-up, two 4-bit pixels per byte, high first.
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        for x in range(0, 32, 2):
            hi = KEY.get(row[x], 0)
            lo = KEY.get(row[x + 1], 0)
            xor.append((hi << 4) | lo)
        bits = 0
        for x in range(32):
            bits = (bits << 1) | (1 if row[x] == '.' else 0)
        mask += struct.pack('>I', bits)  # 32 pixels = one DWORD, MSB first
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in PALETTE)
    # Icon images double the height: XOR bitmap above the AND mask.
    header = struct.pack('<IiiHHIIiiII', 40, 32, 64, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    image = header + palette + bytes(xor) + bytes(mask)
    directory = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', 32, 32, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else 'setup.ico'
    with open(out, 'wb') as f:
        f.write(build())


if __name__ == '__main__':
    main()
