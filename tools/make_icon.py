#!/usr/bin/env python3
"""Draws the Windows executable's icon and writes it as an .ico file.

The image is the program's own: three coloured strands, one for each of
several mods, run together into one arrow, the merged mod, on a dark
rounded tile. It is drawn from the shapes below at every size the icon
holds (16, 24, 32, 48 and 256 pixels, each edge sampled 4 times per pixel
for smooth edges), so the script is the icon's source: the same script
writes the same bytes. The small sizes are stored as 32-bit bitmaps, the
256-pixel one as PNG, as Windows keeps large icons.

Usage: make_icon.py OUTPUT.ico [PREVIEW.png]   (the preview: 256 pixels)
"""

import math
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 256)
SAMPLES = 4  # per pixel edge

TILE = (0x24, 0x34, 0x47)
STRANDS = (  # (start y, colour): orange, green and blue
    (0.27, (0xE8, 0x83, 0x3A)),
    (0.50, (0x5B, 0xB5, 0x5B)),
    (0.73, (0x4A, 0x90, 0xD9)),
)
ARROW = (0xF2, 0xC1, 0x4E)
JOIN = (0.55, 0.50)  # where the strands meet
STRAND_WIDTH = 0.085
ARROW_WIDTH = 0.13
ARROW_TIP = 0.86
HEAD_LENGTH = 0.17
HEAD_HALF_WIDTH = 0.17


def segment_distance(px, py, ax, ay, bx, by):
    """The distance from point p to the segment from a to b."""
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def in_tile(x, y):
    """Within the rounded square that fills the icon but for a small margin."""
    margin, radius = 0.03, 0.18
    cx = min(max(x, margin + radius), 1 - margin - radius)
    cy = min(max(y, margin + radius), 1 - margin - radius)
    return math.hypot(x - cx, y - cy) <= radius


def in_head(x, y):
    """Within the arrow's triangular head, which ends at ARROW_TIP."""
    base = ARROW_TIP - HEAD_LENGTH
    if x < base or x > ARROW_TIP:
        return False
    return abs(y - JOIN[1]) <= HEAD_HALF_WIDTH * (ARROW_TIP - x) / HEAD_LENGTH


def colour_at(x, y):
    """The colour at point (x, y) of the unit square, or None outside it."""
    if not in_tile(x, y):
        return None
    if in_head(x, y) or segment_distance(x, y, JOIN[0], JOIN[1], ARROW_TIP - HEAD_LENGTH, JOIN[1]) <= ARROW_WIDTH / 2:
        return ARROW
    for start_y, colour in STRANDS:
        if segment_distance(x, y, 0.17, start_y, JOIN[0], JOIN[1]) <= STRAND_WIDTH / 2:
            return colour
    return TILE


def render(size):
    """The image as rows of (r, g, b, a) tuples, top row first."""
    rows = []
    step = 1.0 / (size * SAMPLES)
    for row in range(size):
        pixels = []
        for column in range(size):
            r = g = b = covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    colour = colour_at((column * SAMPLES + sx + 0.5) * step, (row * SAMPLES + sy + 0.5) * step)
                    if colour is not None:
                        r, g, b, covered = r + colour[0], g + colour[1], b + colour[2], covered + 1
            if covered == 0:
                pixels.append((0, 0, 0, 0))
            else:
                pixels.append((r // covered, g // covered, b // covered, 255 * covered // (SAMPLES * SAMPLES)))
        rows.append(pixels)
    return rows


def bitmap(rows):
    """An icon image as a 32-bit bitmap: header, colours bottom-up, AND mask."""
    size = len(rows)
    colours = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row_bytes = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_row_bytes)
        for column, pixel in enumerate(row):
            if pixel[3] == 0:
                bits[column // 8] |= 0x80 >> (column % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(colours) + len(mask), 0, 0, 0, 0)
    return header + colours + bytes(mask)


def png(rows):
    """An image as PNG: RGBA, 8 bits per channel, no filter."""
    size = len(rows)
    raw = b"".join(b"\0" + bytes(channel for pixel in row for channel in pixel) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    """The .ico file of (size, image bytes) pairs."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, data = b"", b""
    for size, image in images:
        edge = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return header + entries + data


def main(argv):
    if len(argv) not in (2, 3):
        sys.exit(__doc__.strip().splitlines()[-1])
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png(rows) if size >= 256 else bitmap(rows)))
        if size == 256 and len(argv) == 3:
            with open(argv[2], "wb") as preview:
                preview.write(png(rows))
    with open(argv[1], "wb") as out:
        out.write(ico(images))


if __name__ == "__main__":
    main(sys.argv)
