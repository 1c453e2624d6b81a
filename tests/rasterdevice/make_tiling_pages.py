#!/usr/bin/python3
"""Writes pages filled with tiling patterns (pycairo SurfacePattern with
EXTEND_REPEAT) into DIR, one file per case, and DIR/manifest.txt naming them:

  image-N.pdf    cells of images at several scales and offsets (each image
                 pixel a pixel or more at 72 dpi)
  shrunk.pdf     a cell of a 64-pixel gradient image shown 16 points wide:
                 each page pixel averages several image pixels, and a
                 sub-pixel shift changes the averages
  vector.pdf     a cell of small vector shapes (a recording surface)
  clipped.pdf    a pattern fill through a round clip, and a cell with its
                 own clip inside
  rotated.pdf    an image cell turned by 30 degrees
"""
import os
import sys

import cairo


def pixel_cell(w, h, colour):
    """An opaque w x h surface whose pixel (x, y) is colour(x, y) = (b, g, r)."""
    cell = cairo.ImageSurface(cairo.FORMAT_RGB24, w, h)
    data = cell.get_data()
    stride = cell.get_stride()
    for y in range(h):
        for x in range(w):
            o = y * stride + x * 4
            data[o], data[o + 1], data[o + 2] = colour(x, y)
            data[o + 3] = 255
    cell.mark_dirty()
    return cell


def image_cell(w, h, seed):
    return pixel_cell(w, h, lambda x, y: ((x * 53 + seed * 31) % 256, (y * 71 + seed * 17) % 256,
                                          ((x ^ y) * 29 + seed * 7) % 256))


def gradient_cell(size):
    return pixel_cell(size, size, lambda x, y: ((x + y) * 255 // (2 * size), y * 255 // size, x * 255 // size))


def repeat(surface, scale=1.0, dx=0.0, dy=0.0, angle=0.0):
    pattern = cairo.SurfacePattern(surface)
    pattern.set_extend(cairo.EXTEND_REPEAT)
    # A pattern's matrix maps user space to pattern space.
    m = cairo.Matrix()
    m.translate(dx, dy)
    m.rotate(angle)
    m.scale(scale, scale)
    m.invert()
    pattern.set_matrix(m)
    pattern.set_filter(cairo.FILTER_NEAREST)
    return pattern


def vector_cell(clipped=False):
    cell = cairo.RecordingSurface(cairo.CONTENT_COLOR_ALPHA, cairo.Rectangle(0, 0, 13, 11))
    cc = cairo.Context(cell)
    cc.set_source_rgb(0.9, 0.92, 1.0)
    cc.rectangle(0, 0, 13, 11)
    cc.fill()
    if clipped:
        cc.rectangle(2, 1, 8, 7)
        cc.clip()
    cc.set_source_rgb(0.2, 0.4, 0.8)
    cc.arc(4.3, 5.2, 3.1, 0, 6.283)
    cc.fill()
    cc.set_source_rgb(0.8, 0.1, 0.2)
    cc.rectangle(7.4, 2.3, 5.1, 2.2)
    cc.fill()
    return cell


def page(path, draw):
    surface = cairo.PDFSurface(path, 300, 240)
    cr = cairo.Context(surface)
    draw(cr)
    surface.finish()


def main():
    out = sys.argv[1]
    names = []
    for n, (w, h, scale, dx, dy) in enumerate(((4, 3, 2.3, 0.4, 0.7), (16, 16, 1.0, 0, 0),
                                               (33, 20, 1.37, 5.2, 3.9), (64, 64, 3.1, 1.3, 2.6))):
        name = "image-%d.pdf" % n
        cell = image_cell(w, h, n)

        def draw(cr, cell=cell, scale=scale, dx=dx, dy=dy):
            cr.set_source(repeat(cell, scale, dx, dy))
            cr.rectangle(10.5, 12.25, 270, 210)
            cr.fill()
        page(os.path.join(out, name), draw)
        names.append(name)

    def shrunk(cr):
        cr.set_source(repeat(gradient_cell(64), 0.25, 0.3, 0.6))
        cr.rectangle(5, 5, 290, 230)
        cr.fill()
    page(os.path.join(out, "shrunk.pdf"), shrunk)
    names.append("shrunk.pdf")

    def vector(cr):
        cr.set_source(repeat(vector_cell(), 1.0, 3.3, 1.7))
        cr.rectangle(0, 0, 300, 240)
        cr.fill()
    page(os.path.join(out, "vector.pdf"), vector)
    names.append("vector.pdf")

    def clipped(cr):
        cr.arc(150, 120, 100, 0, 6.283)
        cr.clip()
        cr.set_source(repeat(vector_cell(True), 1.4, 0.6, 0.2))
        cr.rectangle(20, 10, 260, 220)
        cr.fill()
    page(os.path.join(out, "clipped.pdf"), clipped)
    names.append("clipped.pdf")

    def rotated(cr):
        cr.set_source(repeat(image_cell(10, 7, 5), 2.0, 4, 4, 0.5236))
        cr.rectangle(10, 10, 280, 220)
        cr.fill()
    page(os.path.join(out, "rotated.pdf"), rotated)
    names.append("rotated.pdf")

    with open(os.path.join(out, "manifest.txt"), "w") as f:
        f.write("\n".join(names) + "\n")


if __name__ == "__main__":
    main()
