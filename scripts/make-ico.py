#!/usr/bin/env python3
"""Builds the Windows icon file (.ico) of the launcher from its PNG renderings, one PNG-compressed entry per size.

    scripts/make-ico.py -o launcher.ico assets/icons/icon-16.png assets/icons/icon-24.png ... assets/icons/icon-256.png
    scripts/make-ico.py --placeholder-pngs DIR     writes stand-in PNGs (16 ... 256) into DIR

Every input must be a square 8-bit RGBA PNG (32-bit with alpha) of 16, 24, 32, 48, 64 or 256 pixels, each size
once. The entries are stored sorted by size, as PNG data unchanged (Windows reads PNG entries since Vista).
Python standard library only.
"""
import argparse
import math
import pathlib
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 256)
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_header(data, name):
    """Width and height of a PNG, which must be 8-bit RGBA."""
    if not data.startswith(PNG_SIGNATURE) or data[12:16] != b"IHDR":
        raise ValueError(f"{name}: not a PNG file")
    width, height, depth, colour_type = struct.unpack(">IIBB", data[16:26])
    if depth != 8 or colour_type != 6:
        raise ValueError(f"{name}: must be 8-bit RGBA (32-bit with alpha), found depth {depth} colour type {colour_type}")
    if width != height:
        raise ValueError(f"{name}: must be square, found {width}x{height}")
    return width


def build_ico(images):
    """The ICO container for (size, png bytes) pairs: header, directory, then the PNG data in the same order."""
    images = sorted(images)
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    directory = b""
    for size, data in images:
        # A size byte of 0 means 256; colour count 0, one plane and 32 bits per pixel describe an RGBA image.
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return header + directory + b"".join(data for _, data in images)


def encode_png(size, pixels):
    """A minimal RGBA PNG from rows of (r, g, b, a) tuples."""
    raw = b"".join(b"\x00" + bytes(channel for pixel in row for channel in pixel) for row in pixels)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (PNG_SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def placeholder_png(size):
    """A white "V" on a transparent ground, for builds made before the real icon renderings exist."""
    def distance(px, py, ax, ay, bx, by):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
        return math.hypot(px - (ax + t * dx), py - (ay + t * dy))

    stroke = size * 0.09
    left, right, top, bottom, middle = size * 0.2, size * 0.8, size * 0.2, size * 0.8, size * 0.5
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            cx, cy = x + 0.5, y + 0.5
            d = min(distance(cx, cy, left, top, middle, bottom), distance(cx, cy, right, top, middle, bottom))
            alpha = max(0.0, min(1.0, stroke - d + 0.5))
            row.append((255, 255, 255, round(alpha * 255)))
        rows.append(row)
    return encode_png(size, rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("pngs", nargs="*", type=pathlib.Path, help="the six PNG renderings")
    parser.add_argument("-o", "--output", type=pathlib.Path, help="the .ico file to write")
    parser.add_argument("--placeholder-pngs", type=pathlib.Path, metavar="DIR", help="write stand-in PNGs into DIR")
    args = parser.parse_args()

    if args.placeholder_pngs:
        args.placeholder_pngs.mkdir(parents=True, exist_ok=True)
        for size in SIZES:
            (args.placeholder_pngs / f"{size}.png").write_bytes(placeholder_png(size))
        return 0

    if not args.output or len(args.pngs) != len(SIZES):
        parser.error(f"give -o OUTPUT and the {len(SIZES)} PNGs ({', '.join(map(str, SIZES))} pixels)")
    images = {}
    try:
        for path in args.pngs:
            data = path.read_bytes()
            size = png_header(data, path)
            if size not in SIZES:
                raise ValueError(f"{path}: {size} pixels is not one of the icon sizes {SIZES}")
            if size in images:
                raise ValueError(f"{path}: a {size}-pixel image was already given")
            images[size] = data
    except (OSError, ValueError) as error:
        print(f"make-ico: {error}", file=sys.stderr)
        return 1
    args.output.parent.mkdir(parents=True, exist_ok=True)
    args.output.write_bytes(build_ico(images.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
