#!/usr/bin/python3
"""Reads a PNG with PIL and prints what the graphics tests check.

png_probe.py FILE [--dump | --dump-rgba] [X,Y ...]

Prints "size W H MODE", then "alphas A1 A2 ..." (the distinct alpha values,
ascending; 255 alone for a file without alpha), then "pixel X Y R G B A" for
each point asked for, and with --dump one line "row R G B ..." per row (red,
green, blue of every pixel; with --dump-rgba alpha too). Exit status 1 when the file is not a readable
PNG.
"""
import sys

from PIL import Image


def main():
    path = sys.argv[1]
    args = sys.argv[2:]
    try:
        image = Image.open(path)
        if image.format != "PNG":
            return 1
        image.load()
    except Exception:
        return 1
    rgba = image.convert("RGBA")
    print("size", image.width, image.height, image.mode)
    alphas = sorted(set(rgba.getchannel("A").getdata()))
    print("alphas", *alphas)
    for arg in args:
        if arg in ("--dump", "--dump-rgba"):
            rows = image.convert("RGB" if arg == "--dump" else "RGBA")
            for y in range(image.height):
                row = []
                for x in range(image.width):
                    row.extend(rows.getpixel((x, y)))
                print("row", *row)
            continue
        x, y = (int(v) for v in arg.split(","))
        print("pixel", x, y, *rgba.getpixel((x, y)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
