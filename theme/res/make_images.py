#!/usr/bin/env python3
"""Draws the toolkit's glyph strips and gripper tiles as PNG files.

Check-box strips (two frames: checked, checked and hot) and radio-button
strips (four frames: unchecked, checked, hot unchecked, hot checked) are
greyscale in the Windows 10 dark colours; gripper tiles carry their dots in
the alpha channel only. Run it again after changing a drawing; the PNGs are
kept beside it."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

BACKGROUND = 0x19
BORDER, BORDER_HOT = 0x89, 0x79
FILL, FILL_HOT = 0x00, 0x08
MARK = 0xDE


def png(path, width, height, rows, colour_type):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
                  chunk(b"IEND", b""))


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def check_frame(size, hot):
    border = BORDER_HOT if hot else BORDER
    fill = FILL_HOT if hot else FILL
    width = max(1.0, size / 9.0)
    mark = [(0.25, 0.52), (0.43, 0.70), (0.76, 0.33)]
    frame = []
    for y in range(size):
        row = []
        for x in range(size):
            if x in (0, size - 1) or y in (0, size - 1):
                row.append(border)
                continue
            cx, cy = x + 0.5, y + 0.5
            near = min(segment_distance(cx, cy, mark[i][0] * size, mark[i][1] * size, mark[i + 1][0] * size,
                                        mark[i + 1][1] * size) for i in range(2))
            row.append(MARK if near <= width / 2 + 0.35 else fill)
        frame.append(row)
    return frame


def radio_frame(size, checked, hot):
    border = BORDER_HOT if hot else BORDER
    fill = FILL_HOT if hot else FILL
    centre = size / 2.0
    radius = size / 2.0
    dot = 0.21 * size
    frame = []
    for y in range(size):
        row = []
        for x in range(size):
            d = math.hypot(x + 0.5 - centre, y + 0.5 - centre)
            if d > radius:
                row.append(BACKGROUND)
            elif d > radius - 1.0:
                row.append(border)
            elif checked and d <= dot:
                row.append(MARK)
            else:
                row.append(fill)
        frame.append(row)
    return frame


def strip(frames):
    return [sum((frame[y] for frame in frames), []) for y in range(len(frames[0]))]


def main():
    for resource, size in zip((20050, 20051, 20052, 20053), (13, 16, 19, 25)):
        rows = strip([check_frame(size, False), check_frame(size, True)])
        png(os.path.join(HERE, "check%d.png" % resource), 2 * size, size, rows, 0)
    for resource, size in zip((20054, 20055, 20056, 20057), (13, 16, 19, 25)):
        rows = strip([radio_frame(size, False, False), radio_frame(size, True, False), radio_frame(size, False, True),
                      radio_frame(size, True, True)])
        png(os.path.join(HERE, "radio%d.png" % resource), 4 * size, size, rows, 0)
    # Gripper tiles: one dot in the top-left corner of each tile, so that
    # tiles laid side by side make a regular dot grid.
    for resource, (width, height) in ((20074, (4, 5)), (20075, (5, 6)), (20071, (6, 8)), (20070, (7, 9)),
                                      (20073, (8, 10))):
        dot = max(1, width // 3)
        rows = []
        for y in range(height):
            row = []
            for x in range(width):
                alpha = 255 if x < dot and y < dot else 0
                row += [0, 0, 0, alpha]
            rows.append(row)
        png(os.path.join(HERE, "gripper%d.png" % resource), width, height, rows, 6)


if __name__ == "__main__":
    main()
