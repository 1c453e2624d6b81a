#!/usr/bin/python3
"""Intersection over union of the painted pixels of a picture and of a page
rendering of the same drawing.

picture_iou.py PAGE_PNG PICTURE_PNG X Y

PAGE_PNG is a rendering at 72 dpi on white (mutool draw -A 0 -r 72): a pixel
is painted when it is not white. PICTURE_PNG is a transparent picture placed
with its top-left corner at page pixel (X, Y): a pixel is painted when its
alpha is above half. Prints the ratio.
"""
import sys

from PIL import Image


def main():
    page = Image.open(sys.argv[1]).convert("RGB")
    picture = Image.open(sys.argv[2]).convert("RGBA")
    left, top = int(sys.argv[3]), int(sys.argv[4])
    painted_page = set()
    for y in range(page.height):
        for x in range(page.width):
            if page.getpixel((x, y)) != (255, 255, 255):
                painted_page.add((x, y))
    painted_picture = set()
    for y in range(picture.height):
        for x in range(picture.width):
            if picture.getpixel((x, y))[3] > 127:
                painted_picture.add((x + left, y + top))
    union = painted_page | painted_picture
    print(len(painted_page & painted_picture) / len(union) if union else 1.0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
