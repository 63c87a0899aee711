#!/usr/bin/env python3
"""Draws the property page's banner, bitmap 109: a level meter and a waveform on a dark band.

    draw_logo.py OUTPUT.bmp

A 24-bit bottom-up BMP of 104 x 28 pixels, the banner's 69 x 17 dialog units in an 8-point font.
"""
import math
import struct
import sys

WIDTH, HEIGHT = 104, 28


def background(x, y):
    t = x / (WIDTH - 1)
    shade = 1.0 - 0.25 * abs(y - HEIGHT / 2) / (HEIGHT / 2)
    r, g, b = (10 + 10 * t, 40 + 40 * (1 - t), 90 + 60 * t)
    return [int(c * shade) for c in (r, g, b)]


def draw():
    pixels = [[background(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]
    # A level meter of ten bars, green rising to amber.
    levels = [9, 14, 19, 22, 17, 12, 20, 24, 15, 8]
    for i, level in enumerate(levels):
        for x in range(4 + 4 * i, 7 + 4 * i):
            for y in range(HEIGHT - 2 - level, HEIGHT - 2):
                height = (HEIGHT - 2 - y) / 24
                pixels[y][x] = [int(40 + 200 * height), int(220 - 60 * height), 60]
    # A decaying tone across the rest.
    for x in range(48, WIDTH - 3):
        u = (x - 48) / (WIDTH - 51)
        centre = HEIGHT / 2 + 9 * math.exp(-2.2 * u) * math.sin(2 * math.pi * 3.5 * u)
        for y in range(HEIGHT):
            glow = max(0.0, 1.0 - abs(y - centre) / 1.6)
            if glow:
                base = pixels[y][x]
                pixels[y][x] = [int(c + (255 - c) * glow) for c in base]
    return pixels


def write_bmp(path, pixels):
    row_bytes = (WIDTH * 3 + 3) & ~3
    image = bytearray()
    for row in reversed(pixels):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        image += line + bytes(row_bytes - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(image), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(image), 2835, 2835, 0, 0)
    with open(path, "wb") as out:
        out.write(header + info + image)


if __name__ == "__main__":
    write_bmp(sys.argv[1], draw())
