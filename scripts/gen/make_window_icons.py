#!/usr/bin/python3
"""Draws the four row icons of the desktop window as .ico files.

  /usr/bin/python3 scripts/gen/make_window_icons.py OUTPUT_FOLDER

Writes lock.ico (a closed padlock: the file needs its password),
unlock.ico (an open padlock: its password was given), normal.ico (a PDF
page) and set.ico (a gear: the page range). Each holds one 16 x 16 and one
32 x 32 picture as 32-bit BMP entries with their AND masks: the window's
image loader refuses PNG-compressed entries. The shapes are sampled 4 x 4
times per pixel, so their edges are smooth. Only the standard library is
used, and the output is the same on every run.
"""

import math
import os
import struct
import sys

SAMPLES = 4


class Canvas:
    """A square of premultiplied-free RGBA pixels, drawn on in a 16-unit
    coordinate space whatever its pixel size."""

    def __init__(self, size):
        self.size = size
        self.pixels = [[(0, 0, 0, 0)] * size for _ in range(size)]

    def fill(self, inside, colour):
        """Paints colour (r, g, b) where inside(x, y) holds, x and y in units
        of a 16 x 16 icon, blending by the share of samples inside."""
        scale = 16.0 / self.size
        for py in range(self.size):
            for px in range(self.size):
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        x = (px + (sx + 0.5) / SAMPLES) * scale
                        y = (py + (sy + 0.5) / SAMPLES) * scale
                        if inside(x, y):
                            hits += 1
                if hits:
                    self.blend(px, py, colour, hits / float(SAMPLES * SAMPLES))

    def blend(self, px, py, colour, alpha):
        r0, g0, b0, a0 = self.pixels[py][px]
        a0 /= 255.0
        out_a = alpha + a0 * (1 - alpha)
        mix = []
        for c_new, c_old in zip(colour, (r0, g0, b0)):
            value = (c_new * alpha + c_old * a0 * (1 - alpha)) / out_a
            mix.append(int(round(value)))
        self.pixels[py][px] = (mix[0], mix[1], mix[2], int(round(out_a * 255)))


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, inner, outer, below=None):
    """The band between two radii; only its part above the line y = below
    when that is given."""
    def inside(x, y):
        d = (x - cx) ** 2 + (y - cy) ** 2
        return inner * inner <= d <= outer * outer and (below is None or y <= below)
    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return inside


def any_of(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def but_not(shape, hole):
    return lambda x, y: shape(x, y) and not hole(x, y)


def padlock(canvas, open_shackle, body, edge):
    shackle_grey, shackle_edge = (176, 181, 189), (84, 90, 99)
    lift = -0.9 if open_shackle else 0.0
    # The shackle: an arch and two legs; an open one is lifted and its right
    # leg stands clear of the body.
    def shackle(inset):
        arch = ring(8, 5.5 + lift, 2.6 + inset, 4.6 - inset, below=5.5 + lift)
        left = rect(3.4 + inset, 5.5 + lift, 5.4 - inset, 8.5)
        right = rect(10.6 + inset, 5.5 + lift, 12.6 - inset, 6.2 if open_shackle else 8.5)
        return any_of(arch, left, right)
    canvas.fill(shackle(0.0), shackle_edge)
    canvas.fill(shackle(0.55), shackle_grey)
    canvas.fill(rounded(2.0, 7.5, 14.0, 15.0, 1.6), edge)
    canvas.fill(rounded(2.8, 8.3, 13.2, 14.2, 1.0), body)
    canvas.fill(any_of(circle(8, 10.6, 1.3), rect(7.4, 10.8, 8.6, 13.0)), edge)


def draw_lock(canvas):
    padlock(canvas, False, (233, 178, 35), (128, 88, 12))


def draw_unlock(canvas):
    padlock(canvas, True, (92, 184, 92), (38, 110, 45))


def draw_normal(canvas):
    corner = 4.0
    page = polygon([(2.5, 0.8), (13.5 - corner, 0.8), (13.5, 0.8 + corner), (13.5, 15.2), (2.5, 15.2)])
    inner = polygon([(3.3, 1.6), (13.5 - corner - 0.3, 1.6), (12.7, 0.8 + corner + 0.3), (12.7, 14.4),
                     (3.3, 14.4)])
    canvas.fill(page, (110, 116, 124))
    canvas.fill(inner, (255, 255, 255))
    canvas.fill(polygon([(13.5 - corner, 0.8), (13.5 - corner, 0.8 + corner), (13.5, 0.8 + corner)]),
                (196, 201, 207))
    for top in (4.2, 6.2):
        canvas.fill(rect(4.8, top, 9.2 if top < 5 else 11.2, top + 0.9), (150, 156, 164))
    canvas.fill(rounded(1.2, 8.6, 12.0, 13.2, 0.8), (206, 39, 39))
    canvas.fill(rect(2.6, 10.4, 10.6, 11.4), (255, 255, 255))


def draw_set(canvas):
    def gear(outer, root, hole):
        def inside(x, y):
            dx, dy = x - 8.0, y - 8.0
            d = math.hypot(dx, dy)
            if d < hole:
                return False
            angle = math.atan2(dy, dx)
            # Eight teeth with straight flanks.
            tooth = math.cos(8 * angle) > -0.1
            return d <= (outer if tooth else root)
        return inside
    canvas.fill(gear(7.4, 5.6, 2.2), (69, 90, 100))
    canvas.fill(gear(6.6, 4.9, 3.0), (120, 144, 156))


def bmp_entry(canvas):
    """One ICO picture: a BITMAPINFOHEADER with the doubled height, the BGRA
    rows bottom up, then the AND mask (1 = transparent) in 32-bit rows."""
    size = canvas.size
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for row in reversed(canvas.pixels):
        for r, g, b, a in row:
            colour += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(canvas.pixels):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def ico(draw, sizes=(16, 32)):
    entries = []
    for size in sizes:
        canvas = Canvas(size)
        draw(canvas)
        entries.append((size, bmp_entry(canvas)))
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for size, data in entries:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in entries:
        out += data
    return out


ICONS = {
    "lock.ico": draw_lock,
    "unlock.ico": draw_unlock,
    "normal.ico": draw_normal,
    "set.ico": draw_set,
}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, draw in ICONS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(ico(draw))


if __name__ == "__main__":
    main()
