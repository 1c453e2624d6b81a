#!/usr/bin/python3
"""Pages holding one image or stencil mask each, for the rasterizer's image
tests: PIL makes the images, pikepdf the PDFs (samples stored uncompressed,
/Interpolate false), and the samples go beside them for the test to draw
through the rasterizer at the same device matrix.

Usage: make_raster_image_pdfs.py OUTDIR

Writes OUTDIR/manifest.txt, one line per page:
  name kind width height m0 m1 m2 m3 m4 m5 pageW pageH
kind is "rgb" (OUTDIR/name.rgb: width x height x 3 bytes) or "mask"
(OUTDIR/name.mask: one byte per pixel, 1 where the mask paints, painted in
dark red). The matrix maps the unit square to device pixels of a page of
pageW x pageH pixels at 100 dpi with y downward, source row 0 at v = 0.
"""
import os
import sys

import pikepdf
from PIL import Image, ImageDraw, ImageFilter, ImageFont

PAGE_W, PAGE_H = 200, 150


def blocks():
    img = Image.new("RGB", (8, 6))
    colours = [(200, 30, 30), (30, 160, 40), (40, 40, 210), (240, 200, 20),
               (20, 20, 20), (150, 60, 170), (20, 180, 190), (250, 120, 10)]
    for y in range(6):
        for x in range(8):
            img.putpixel((x, y), colours[(x // 2 + y // 2 * 3 + (x + y) % 2) % len(colours)])
    return img


def photo():
    # A smooth scene with a few hard edges: sky gradient, a sun, hills.
    w, h = 600, 400
    img = Image.new("RGB", (w, h))
    px = img.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = (40 + y * 120 // h, 90 + y * 100 // h, 200 - y * 60 // h)
    d = ImageDraw.Draw(img)
    d.ellipse((380, 40, 500, 160), fill=(250, 210, 60))
    d.polygon([(0, 300), (150, 180), (330, 280), (470, 200), (600, 290), (600, 400), (0, 400)],
              fill=(60, 130, 50))
    d.rectangle((80, 250, 200, 360), fill=(150, 80, 40))
    d.polygon([(70, 250), (140, 190), (210, 250)], fill=(120, 30, 30))
    return img.filter(ImageFilter.GaussianBlur(2))


def text_mask():
    img = Image.new("1", (200, 60), 0)
    d = ImageDraw.Draw(img)
    try:
        font = ImageFont.truetype("DejaVuSans-Bold.ttf", 40)
    except OSError:
        font = ImageFont.load_default()
    d.text((6, 4), "Lumo", fill=1, font=font)
    return img


CASES = [
    # name, image maker, matrix
    ("blocks_up", blocks, (80, 0, 0, 60, 10.3, 20.6)),
    ("blocks_flip_x", blocks, (-80, 0, 0, 60, 150.2, 20.4)),
    ("blocks_flip_y", blocks, (80, 0, 0, -60, 10.6, 120.3)),
    ("blocks_turn_left", blocks, (0, -70, 90, 0, 40.2, 120.7)),
    ("blocks_turn_right", blocks, (0, 70, -90, 0, 150.4, 20.2)),
    ("blocks_shear", blocks, (100, 12, 25, 70, 30.5, 20.5)),
    ("blocks_off_page", blocks, (160, 0, 0, 120, 100.5, 80.5)),
    ("photo_down", photo, (180, 0, 0, 120, 10, 15)),
    ("photo_down_flip", photo, (-150, 0, 0, -100, 180.5, 130.5)),
    ("mask_text", text_mask, (150, 0, 0, 45, 20, 50)),
    ("mask_text_up", text_mask, (190, 0, 0, 130, 5, 10)),
]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    lines = []
    for name, make, m in CASES:
        img = make()
        w, h = img.size
        pdf = pikepdf.new()
        if img.mode == "1":
            kind = "mask"
            painted = bytes(1 if v else 0 for v in img.getdata())
            with open(os.path.join(out, name + ".mask"), "wb") as f:
                f.write(painted)
            # Stencil samples: 0 paints (the default decode), rows padded.
            rows = bytearray()
            for y in range(h):
                bits = 0
                row = bytearray()
                for x in range(w):
                    bits = (bits << 1) | (0 if painted[y * w + x] else 1)
                    if x % 8 == 7:
                        row.append(bits)
                        bits = 0
                if w % 8:
                    row.append(bits << (8 - w % 8))
                rows += row
            xobj = pikepdf.Stream(pdf, bytes(rows))
            xobj.ImageMask = True
            xobj.BitsPerComponent = 1
            paint = "0.6 0.1 0.1 rg "
        else:
            kind = "rgb"
            data = img.tobytes()
            with open(os.path.join(out, name + ".rgb"), "wb") as f:
                f.write(data)
            xobj = pikepdf.Stream(pdf, data)
            xobj.ColorSpace = pikepdf.Name.DeviceRGB
            xobj.BitsPerComponent = 8
            paint = ""
        xobj.Type = pikepdf.Name.XObject
        xobj.Subtype = pikepdf.Name.Image
        xobj.Width = w
        xobj.Height = h
        xobj.Interpolate = False
        # Device pixels (y down) to points, the image matrix, then the unit
        # square flipped so that source row 0 lies at v = 0.
        content = ("q 0.72 0 0 -0.72 0 %g cm %s%s cm 1 0 0 -1 0 1 cm /Im0 Do Q" %
                   (PAGE_H * 0.72, paint, " ".join("%g" % v for v in m)))
        page = pikepdf.Dictionary(
            Type=pikepdf.Name.Page,
            MediaBox=[0, 0, PAGE_W * 0.72, PAGE_H * 0.72],
            Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im0=xobj)),
            Contents=pikepdf.Stream(pdf, content.encode()))
        pdf.pages.append(pikepdf.Page(page))
        pdf.save(os.path.join(out, name + ".pdf"), compress_streams=False)
        lines.append("%s %s %d %d %s %d %d" % (name, kind, w, h, " ".join("%g" % v for v in m),
                                               PAGE_W, PAGE_H))
    with open(os.path.join(out, "manifest.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
