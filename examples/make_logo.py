#!/usr/bin/env python3
"""Draws the example package's logo, demo/Setup.bmp: a handheld with a page
of notes on its screen, on a blue gradient.

The welcome dialog shows the logo at the top left of the strip beside its
texts, so it stays narrower than that strip (about 220 pixels at the usual
dialog font) and well short of the dialog's height. It is an uncompressed 8-bit
bitmap with a 256-entry colour table: the setup turns that table into the
palette it converts the bits with, and every colour here is one a 24-bit
screen shows unchanged, so a screenshot can be compared with the file.

The bitmap is kept in the repository; run this again only to change it.
usage: make_logo.py [OUT.bmp]   (default: demo/Setup.bmp beside this script)
"""
import os
import struct
import sys

WIDTH, HEIGHT = 100, 128

# Colour table: (red, green, blue). Fixed slots first, then the gradient.
BLACK, BODY, BODY_EDGE, BODY_SHADE, SCREEN, RULE, INK, RED_INK, BUTTON, BUTTON_LIT, WHITE = range(11)
FIXED = [
    (0, 0, 0),        # BLACK
    (64, 64, 72),     # BODY
    (128, 128, 144),  # BODY_EDGE
    (40, 40, 48),     # BODY_SHADE
    (232, 244, 224),  # SCREEN
    (160, 192, 224),  # RULE
    (24, 32, 96),     # INK
    (192, 32, 32),    # RED_INK
    (96, 96, 112),    # BUTTON
    (176, 176, 192),  # BUTTON_LIT
    (255, 255, 255),  # WHITE
]
GRADIENT_FIRST = 16
GRADIENT_STEPS = 64


def palette():
    table = list(FIXED)
    table += [(0, 0, 0)] * (GRADIENT_FIRST - len(table))
    for i in range(GRADIENT_STEPS):
        table.append((16 + i, 48 + i * 2, 128 + i * 2))  # navy at the top, light blue below
    table += [(0, 0, 0)] * (256 - len(table))
    return table


def inside_rounded(x, y, left, top, right, bottom, radius):
    """(x, y) inside the rectangle [left, right) x [top, bottom) with rounded corners."""
    if not (left <= x < right and top <= y < bottom):
        return False
    cx = min(max(x, left + radius), right - 1 - radius)
    cy = min(max(y, top + radius), bottom - 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def draw():
    """Rows of colour indexes, top row first."""
    pixels = [[GRADIENT_FIRST + y * GRADIENT_STEPS // HEIGHT for _ in range(WIDTH)] for y in range(HEIGHT)]

    def put(x, y, index):
        if 0 <= x < WIDTH and 0 <= y < HEIGHT:
            pixels[y][x] = index

    # The device body: a shadow, the case, a lighter rim.
    body = (20, 8, 82, 122)
    for y in range(HEIGHT):
        for x in range(WIDTH):
            if inside_rounded(x - 3, y - 3, *body, 8):
                put(x, y, BODY_SHADE)
    for y in range(HEIGHT):
        for x in range(WIDTH):
            if inside_rounded(x, y, *body, 8):
                rim = not inside_rounded(x, y, body[0] + 2, body[1] + 2, body[2] - 2, body[3] - 2, 6)
                put(x, y, BODY_EDGE if rim else BODY)

    # The screen: a ruled page of notes.
    left, top, right, bottom = 28, 18, 74, 86
    for y in range(top, bottom):
        for x in range(left, right):
            put(x, y, SCREEN)
    for y in range(top + 8, bottom - 2, 7):
        for x in range(left + 3, right - 3):
            put(x, y, RULE)
    # A red margin line, and handwriting on the rules: short strokes of ink.
    for y in range(top + 2, bottom - 2):
        put(left + 8, y, RED_INK)
    lengths = [30, 24, 34, 18, 28, 12, 22, 26, 16]
    for line, rule_y in enumerate(range(top + 8, bottom - 2, 7)):
        length = lengths[line % len(lengths)]
        for x in range(left + 11, min(left + 11 + length, right - 3)):
            wave = (x * 3 + line * 5) % 7
            lift = 1 + (1 if wave < 3 else 0) + (1 if wave == 0 else 0)
            put(x, rule_y - lift, INK)
            if wave == 1:
                put(x, rule_y - lift - 1, INK)
    # A title bar across the top of the screen.
    for y in range(top, top + 4):
        for x in range(left, right):
            put(x, y, INK)
    for x in range(left + 2, left + 12):
        put(x, top + 1, WHITE)
        put(x, top + 2, WHITE)

    # Two application buttons either side of a round navigation pad.
    for cx, radius in ((34, 5), (68, 5), (51, 8)):
        for y in range(102 - radius, 103 + radius):
            for x in range(cx - radius, cx + radius + 1):
                d = (x - cx) ** 2 + (y - 102) ** 2
                if d <= radius * radius:
                    lit = d <= (radius // 2) ** 2 and x <= cx and y <= 102
                    put(x, y, BUTTON_LIT if lit else BUTTON)

    # The stylus leaning on the right of the case: red cap, grey shaft, dark tip.
    for y in range(14, 118):
        x = 87 + (y - 14) // 35
        for dx in range(3):
            colour = RED_INK if y < 26 else (BODY_SHADE if y >= 110 else BUTTON_LIT)
            put(x + dx, y, colour)
    return pixels


def bitmap_bytes():
    table = palette()
    rows = draw()
    stride = (WIDTH + 3) & ~3
    bits = b"".join(bytes(row).ljust(stride, b"\0") for row in reversed(rows))  # bottom-up
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in table)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 0, len(bits), 2835, 2835, 0, 0)
    offset = 14 + len(info) + len(colours)
    header = struct.pack("<2sIHHI", b"BM", offset + len(bits), 0, 0, offset)
    return header + info + colours + bits


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "demo", "Setup.bmp")
    with open(out, "wb") as f:
        f.write(bitmap_bytes())
    print("wrote %s (%dx%d, 8 bits per pixel)" % (out, WIDTH, HEIGHT))


if __name__ == "__main__":
    main()
