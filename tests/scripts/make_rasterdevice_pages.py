#!/usr/bin/python3
"""Pages for the rasterizing device's comparison with mutool: reportlab
drawings (fills, strokes, dashes, curves, clips, alpha, blend modes, images
with soft masks, colour keys, mask streams and inline stencils), img2pdf
Indexed and grey pages, hand-made Type 3 fonts (d1, d0 and image-mask
glyphs), a page turned by qpdf and the Chromium CJK page with its text
removed except for Type 3 text.

Usage: make_rasterdevice_pages.py OUTDIR [CJK_PDF]

Writes OUTDIR/manifest.txt, one line per page: "file page". For every
listed page OUTDIR/<file>.<page>.rules holds PyMuPDF's rectangles drawn
(x0 y0 x1 y1 fill-or-stroke r g b, points from the top-left) and
OUTDIR/<file>.<page>.images the image boxes (x0 y0 x1 y1 in points) and
OUTDIR/<file>.<page>.areas the boxes of the groups of other blend modes
that `mutool trace` puts its blended paths in (the device keeps each path's
shape and may record a picture of the raster within that box, where the
blend changes what it paints),
OUTDIR/<file>.<page>.shapes the paths of `mutool trace` mapped through their
transforms, one per line: "fill" or "stroke", the line width in points,
then the x y points where segments start and end (points from the
top-left, consecutive repeats dropped, a closing segment included).
cmyk.pdf holds a CMYK JPEG: mutool converts CMYK to RGB its own way, so the
test compares with its CMYK rendering converted by the engine's rule.
"""
import io
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

import fitz
import img2pdf
import pikepdf
from PIL import Image
from reportlab.lib.utils import ImageReader
from reportlab.pdfgen import canvas

OUT = None
entries = []


def shapes(path):
    c = canvas.Canvas(path, pagesize=(300, 240))
    c.setFillColorRGB(0.9, 0.2, 0.1)
    c.rect(20, 20, 100, 60, stroke=0, fill=1)
    c.setStrokeColorRGB(0.1, 0.3, 0.8)
    c.setLineWidth(2)
    c.rect(140, 20, 120, 60, stroke=1, fill=0)
    c.setFillColorRGB(0, 0, 0)
    c.rect(20, 100, 250, 1.5, stroke=0, fill=1)
    c.setDash(6, 3)
    c.line(20, 110, 270, 110)
    c.setDash()
    c.setLineWidth(6)
    c.setStrokeColorRGB(0.2, 0.6, 0.2)
    p = c.beginPath()
    p.moveTo(30, 130)
    p.curveTo(80, 220, 140, 100, 200, 200)
    c.drawPath(p, stroke=1, fill=0)
    c.saveState()
    p = c.beginPath()
    p.circle(240, 170, 40)
    c.clipPath(p, stroke=0, fill=0)
    c.setFillColorRGB(0.5, 0.1, 0.6)
    c.rect(190, 120, 100, 100, stroke=0, fill=1)
    c.restoreState()
    c.setFillAlpha(0.5)
    c.setFillColorRGB(0.1, 0.1, 0.9)
    c.rect(60, 40, 100, 80, stroke=0, fill=1)
    c.setFillAlpha(1)
    c.setBlendMode("Multiply")
    c.setFillColorRGB(1, 1, 0)
    c.rect(100, 30, 60, 40, stroke=0, fill=1)
    # Over painted pixels only: over the page's empty backdrop a blend
    # mode works on a transparent group, which the rasterizer does not keep.
    c.setBlendMode("Screen")
    c.setFillColorRGB(0, 0, 0.8)
    c.rect(30, 30, 25, 20, stroke=0, fill=1)
    c.showPage()
    c.save()


def images(path):
    w, h = 40, 30
    rgba = Image.new("RGBA", (w, h))
    for y in range(h):
        for x in range(w):
            rgba.putpixel((x, y), (x * 6, 255 - y * 8, 120, 255 if (x - 20) ** 2 + (y - 15) ** 2 < 180 else 0))
    rgb = Image.new("RGB", (w, h))
    for y in range(h):
        for x in range(w):
            rgb.putpixel((x, y), (0, 0, 0) if (x // 5 + y // 5) % 2 else (200, 40 + y * 5, 30))
    c = canvas.Canvas(path, pagesize=(300, 200))
    c.drawImage(ImageReader(rgba), 20, 100, 120, 90, mask="auto")
    c.drawImage(ImageReader(rgb), 160, 100, 120, 90, mask=[0, 0, 0, 0, 0, 0])
    c.showPage()
    c.save()
    pdf = pikepdf.open(path, allow_overwriting_input=True)
    page = pdf.pages[0]
    mask = pikepdf.Stream(pdf, bytes((0x0F if y < 4 else 0xF0) for y in range(8)))
    mask.Type = pikepdf.Name.XObject
    mask.Subtype = pikepdf.Name.Image
    mask.Width, mask.Height, mask.ImageMask = 8, 8, True
    pic = pikepdf.Stream(pdf, bytes(v for y in range(8) for x in range(8) for v in (x * 30, 100, 250 - x * 30)))
    pic.Type = pikepdf.Name.XObject
    pic.Subtype = pikepdf.Name.Image
    pic.Width, pic.Height, pic.BitsPerComponent = 8, 8, 8
    pic.ColorSpace = pikepdf.Name.DeviceRGB
    pic.Mask = mask
    page.Resources.XObject.ImMask = pic
    stencil = "BI /IM true /W 8 /H 8 /BPC 1 /D [1 0] ID ".encode() + bytes([0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81]) + b" EI"
    extra = b"q 100 0 0 80 20 10 cm /ImMask Do Q 0.2 0.5 0.9 rg q 80 0 0 80 180 10 cm " + stencil + b" Q"
    page.contents_add(pdf.make_stream(extra))
    pdf.save(path)


def img2pdf_pages(path):
    pal = Image.new("P", (60, 40))
    pal.putpalette([255, 0, 0, 0, 200, 0, 0, 0, 255, 250, 250, 30] + [0] * 756)
    for y in range(40):
        for x in range(60):
            pal.putpixel((x, y), (x // 15 + y // 10) % 4)
    grey = Image.new("L", (50, 50))
    for y in range(50):
        for x in range(50):
            grey.putpixel((x, y), (x * 5 + y * 2) % 256)
    bufs = []
    for im in (pal, grey):
        b = io.BytesIO()
        im.save(b, format="PNG")
        bufs.append(b.getvalue())
    layout = img2pdf.get_fixed_dpi_layout_fun((30, 30))
    with open(path, "wb") as f:
        f.write(img2pdf.convert(bufs, layout_fun=layout))


def cmyk_jpeg(path):
    im = Image.new("CMYK", (60, 40))
    for y in range(40):
        for x in range(60):
            im.putpixel((x, y), (x * 4, y * 6, (x + y) * 2, (x * y) % 200))
    b = io.BytesIO()
    im.save(b, format="JPEG", quality=95)
    with open(path, "wb") as f:
        f.write(img2pdf.convert([b.getvalue()], layout_fun=img2pdf.get_fixed_dpi_layout_fun((30, 30))))


def type3(path):
    pdf = pikepdf.new()
    procs = {
        "a": b"1000 0 0 0 800 800 d1 0 g 100 100 600 600 re f",
        "b": b"1000 0 d0 0 0 1 rg 100 100 m 700 100 l 400 700 l h f",
        "c": b"1000 0 0 0 800 800 d1 q 800 0 0 800 0 0 cm BI /IM true /W 8 /H 8 /BPC 1 ID " +
             bytes([0x18, 0x3C, 0x7E, 0xFF, 0xFF, 0x7E, 0x3C, 0x18]) + b" EI Q",
    }
    charprocs = pikepdf.Dictionary({"/" + k: pdf.make_stream(v) for k, v in procs.items()})
    font = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type3, FontBBox=[0, 0, 1000, 1000],
        FontMatrix=[0.001, 0, 0, 0.001, 0, 0], FirstChar=97, LastChar=99, Widths=[1000, 1000, 1000],
        Encoding=pikepdf.Dictionary(Differences=[97, pikepdf.Name.a, pikepdf.Name.b, pikepdf.Name.c]),
        CharProcs=charprocs))
    content = (b"0.8 0.1 0.1 rg BT /T3 30 Tf 20 150 Td (aaabbbccc) Tj ET "
               b"0.1 0.5 0.1 rg BT /T3 16 Tf 20 100 Td (abcabcabcabc) Tj ET "
               b"BT /T3 44 Tf 0.5 0.3 -0.3 0.5 20 20 Tm (abc) Tj ET")
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 300, 200],
                              Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(T3=font)),
                              Contents=pdf.make_stream(content))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(path)


def strip_text(src, dst):
    """Removes text shown in fonts that are not Type 3."""
    pdf = pikepdf.open(src)
    for page in pdf.pages:
        fonts = page.Resources.get("/Font", pikepdf.Dictionary())
        kept = []
        current = None
        for operands, op in pikepdf.parse_content_stream(page):
            name = str(op)
            if name == "Tf":
                current = fonts.get(str(operands[0]))
            if name in ("Tj", "TJ", "'", '"'):
                if current is None or current.get("/Subtype") != pikepdf.Name.Type3:
                    continue
            kept.append((operands, op))
        page.Contents = pdf.make_stream(pikepdf.unparse_content_stream(kept))
    pdf.save(dst)


def oracle(name, page_no):
    doc = fitz.open(os.path.join(OUT, name))
    page = doc[page_no - 1]
    with open(os.path.join(OUT, "%s.%d.rules" % (name, page_no)), "w") as f:
        for d in page.get_drawings():
            items = d["items"]
            if len(items) != 1 or items[0][0] != "re":
                continue
            # Points of the page as shown: turned with its rotation.
            r = items[0][1] * page.rotation_matrix
            colour = d.get("fill") if d.get("fill") is not None else d.get("color")
            if colour is None:
                continue
            f.write("%.3f %.3f %.3f %.3f %s %d %d %d\n" % (
                r.x0, r.y0, r.x1, r.y1, "fill" if d.get("fill") is not None else "stroke",
                *[int(v * 255) for v in colour[:3]]))
    with open(os.path.join(OUT, "%s.%d.images" % (name, page_no)), "w") as f:
        for info in page.get_image_info():
            b = fitz.Rect(info["bbox"]) * page.rotation_matrix
            f.write("%.3f %.3f %.3f %.3f\n" % tuple(b))
    trace(name, page_no)
    entries.append("%s %d" % (name, page_no))


def trace(name, page_no):
    xml = subprocess.run(["mutool", "trace", os.path.join(OUT, name), str(page_no)], check=True,
                         capture_output=True).stdout
    root = ET.fromstring(xml)
    # A path in a group of another blend mode is blended with what lies
    # below it: besides its shape, the device may record a picture of the
    # raster within the group's box.
    blended = {}
    for group in root.iter("group"):
        if group.get("blendmode", "Normal") != "Normal":
            for el in group:
                if el.tag in ("fill_path", "stroke_path"):
                    blended[el] = group.get("bbox")
    with open(os.path.join(OUT, "%s.%d.areas" % (name, page_no)), "w") as f:
        for box in blended.values():
            f.write(box + "\n")
    with open(os.path.join(OUT, "%s.%d.shapes" % (name, page_no)), "w") as f:
        for el in root.iter():
            if el.tag not in ("fill_path", "stroke_path"):
                continue
            t = [float(v) for v in el.get("transform").split()]
            scale = abs(t[0] * t[3] - t[1] * t[2]) ** 0.5

            def mapped(x, y):
                x, y = float(x), float(y)
                return (t[0] * x + t[2] * y + t[4], t[1] * x + t[3] * y + t[5])
            pts = []
            start = None
            curved = any(seg.tag == "curveto" for seg in el)
            for seg in el:
                if seg.tag == "moveto":
                    start = mapped(seg.get("x"), seg.get("y"))
                    pts.append(start)
                elif seg.tag == "lineto":
                    pts.append(mapped(seg.get("x"), seg.get("y")))
                elif seg.tag == "curveto":
                    pts.append(mapped(seg.get("x3"), seg.get("y3")))
                elif seg.tag == "closepath" and start:
                    pts.append(start)
            kept = [p for i, p in enumerate(pts) if i == 0 or abs(p[0] - pts[i - 1][0]) + abs(p[1] - pts[i - 1][1]) > 1e-6]
            width = float(el.get("linewidth", "0")) * scale
            f.write("%s %.4f %d %s\n" % ("fill" if el.tag == "fill_path" else "stroke", width, curved,
                                         " ".join("%.4f %.4f" % p for p in kept)))


def main():
    global OUT
    OUT = sys.argv[1]
    cjk = sys.argv[2] if len(sys.argv) > 2 else None
    os.makedirs(OUT, exist_ok=True)
    shapes(os.path.join(OUT, "shapes.pdf"))
    oracle("shapes.pdf", 1)
    images(os.path.join(OUT, "images.pdf"))
    oracle("images.pdf", 1)
    img2pdf_pages(os.path.join(OUT, "img2pdf.pdf"))
    oracle("img2pdf.pdf", 1)
    oracle("img2pdf.pdf", 2)
    cmyk_jpeg(os.path.join(OUT, "cmyk.pdf"))
    oracle("cmyk.pdf", 1)
    type3(os.path.join(OUT, "type3.pdf"))
    oracle("type3.pdf", 1)
    subprocess.run(["qpdf", "--rotate=+90", os.path.join(OUT, "shapes.pdf"), os.path.join(OUT, "rotated.pdf")],
                   check=True)
    oracle("rotated.pdf", 1)
    if cjk and os.path.exists(cjk):
        strip_text(cjk, os.path.join(OUT, "cjk.pdf"))
        oracle("cjk.pdf", 1)
    with open(os.path.join(OUT, "manifest.txt"), "w") as f:
        f.write("\n".join(entries) + "\n")


if __name__ == "__main__":
    main()
