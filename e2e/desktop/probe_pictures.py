#!/usr/bin/env python3
"""Writes COUNT PNG pictures of SIDE x SIDE pixels into FOLDER, each about BYTES long.

    probe_pictures.py FOLDER COUNT SIDE BYTES

Picture i has four solid quadrants in colours derived from i (so a probe can tell pictures and their
orientation apart) over the top two thirds, and a band of noise at the bottom that keeps the file from
compressing below BYTES. Only the standard library is used.
"""

import random
import struct
import sys
import zlib


def quadrant_colours(i):
    return [((i * 53 + k * 97) % 200 + 30, (i * 29 + k * 61) % 200 + 30, (i * 71 + k * 13) % 200 + 30) for k in range(4)]


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def picture(i, side, size):
    colours = quadrant_colours(i)
    noise_rows = min(side // 3, max(1, size // (side * 3)))
    solid_rows = side - noise_rows
    noise = random.Random(i)
    rows = []
    for y in range(side):
        if y < solid_rows:
            top = y < solid_rows // 2
            left, right = (colours[0], colours[1]) if top else (colours[2], colours[3])
            rows.append(b"\x00" + bytes(left) * (side // 2) + bytes(right) * (side - side // 2))
        else:
            rows.append(b"\x00" + noise.randbytes(side * 3))
    header = struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b"")


def main():
    folder, count, side, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    for i in range(count):
        with open(f"{folder}/p{i:03d}.png", "wb") as out:
            out.write(picture(i, side, size))


if __name__ == "__main__":
    main()
