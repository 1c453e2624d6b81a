#!/usr/bin/python3
"""Makes the PDFs of the whole-conversion graphics checks that no other
fixture script makes, each small and quick to convert.

make_conversion_fixtures.py OUT_DIR

Writes into OUT_DIR:
  alpha.pdf        reportlab: a PNG with an alpha channel (an image with an
                   SMask) beside a caption
  frames.pdf       reportlab: ruled shapes without text inside them: a
                   frame of stroked boxes, a boxed logo (a photograph in a
                   grid of stroked boxes) and a hatched drawing of thin bars,
                   with text only outside them
  rotated.pdf      qpdf --rotate=+90 of a reportlab page with a photograph,
                   a stroked polyline and a link
  textlink.pdf     reportlab: text only, one line of it a URI link
  hidden.pdf       reportlab: a photograph under an invisible text layer
                   (textRenderMode 3), a visible caption beside it
  turned.pdf       reportlab: lines written bottom to top, top to bottom
                   and upside down beside an upright one
  turned-90.pdf    qpdf --rotate=+90 and --rotate=+270 of a reportlab page
  turned-270.pdf   of upright lines
  partlinks.pdf    reportlab, then pikepdf: a line with two links over some
                   of its words, one of their URIs stored as UTF-16
  form.pdf         reportlab: an AcroForm with a filled text field and two
                   checkboxes, one checked
  form-placed.pdf  pikepdf: widgets whose appearances have a BBox away from
                   the origin, a turning Matrix, a shifting Matrix
  form-turned.pdf  qpdf --rotate=+90 of form-placed.pdf
  tint.pdf         reportlab: a photograph under a red rectangle filled at
                   30 % opacity, a second one across the photograph's
                   edge, and a blue line stroked at 50 % beside them
  busy-images.pdf  reportlab: 150 small images and 20 stroked lines
  busy-both.pdf    reportlab: 150 small images and 1200 filled triangles
  two-painted.pdf  reportlab: two pages, each two images and two filled
                   triangles

The seed corpus of the graphics-pass fuzz target (fuzz/corpus/graphicspass/)
holds alpha.pdf, two-painted.pdf and textlink.pdf made by this script and
tests/data/tables/html-basic.pdf.
"""

import io
import os
import subprocess
import sys


def photo(size, seed):
    from PIL import Image

    image = Image.new("RGB", size)
    image.putdata([((x * 3 + seed * 50) % 256, (y * 2) % 256, (x + y) % 256)
                   for y in range(size[1]) for x in range(size[0])])
    return image


def reader(image, fmt="PNG"):
    from reportlab.lib.utils import ImageReader

    buf = io.BytesIO()
    image.save(buf, format=fmt)
    buf.seek(0)
    return ImageReader(buf)


def alpha(path):
    from PIL import Image
    from reportlab.pdfgen import canvas

    image = Image.new("RGBA", (120, 80))
    image.putdata([(200, (x * 2) % 256, 40, 255 if (x - 60) ** 2 + (y - 40) ** 2 < 1400 else 0)
                   for y in range(80) for x in range(120)])
    c = canvas.Canvas(path, pagesize=(400, 300))
    c.setFont("Helvetica", 14)
    c.drawString(40, 250, "A picture with transparent corners")
    c.drawImage(reader(image), 60, 60, width=240, height=160, mask="auto")
    c.save()


# Where tint.pdf puts its photograph and its tint, in points from the
# page's top-left corner (left, top, right, bottom).
TINT_PAGE = (400, 300)
TINT_PHOTO = (40, 60, 280, 240)
TINT_RECT = (100, 100, 220, 180)
TINT_EDGE = (250, 190, 320, 230)


def tint(path):
    from reportlab.pdfgen import canvas

    width, height = TINT_PAGE
    c = canvas.Canvas(path, pagesize=TINT_PAGE)
    left, top, right, bottom = TINT_PHOTO
    c.drawImage(reader(photo((160, 120), 2), "JPEG"), left, height - bottom,
                width=right - left, height=bottom - top)
    c.setFillColorRGB(1, 0, 0)
    c.setFillAlpha(0.3)
    for left, top, right, bottom in (TINT_RECT, TINT_EDGE):
        c.rect(left, height - bottom, right - left, bottom - top, stroke=0, fill=1)
    c.setStrokeColorRGB(0, 0, 0.8)
    c.setStrokeAlpha(0.5)
    c.setLineWidth(2)
    c.line(310, 200, 380, 120)
    c.save()


def frames(path):
    from reportlab.pdfgen import canvas

    c = canvas.Canvas(path, pagesize=(500, 400))
    c.setLineWidth(0.5)
    # The frame: a header band over a body, as stroked boxes.
    c.rect(20, 100, 460, 280)
    c.rect(20, 340, 460, 40)
    c.setFont("Helvetica", 12)
    c.drawString(40, 60, "Text outside every box")
    # The logo: a photograph in a box of four stroked boxes.
    for x in (40, 100):
        for y in (250, 300):
            c.rect(x, y, 60, 50)
    c.drawImage(reader(photo((40, 30), 3), "JPEG"), 50, 310, width=40, height=30)
    # The hatching: thin filled bars both ways across a square.
    for k in range(7):
        c.rect(250 + 20 * k, 160, 0.5, 120.5, stroke=0, fill=1)
        c.rect(250, 160 + 20 * k, 120.5, 0.5, stroke=0, fill=1)
    c.save()


def rotated(path, work):
    from reportlab.pdfgen import canvas

    flat = os.path.join(work, "flat.pdf")
    c = canvas.Canvas(flat, pagesize=(500, 400))
    c.setFont("Helvetica", 14)
    c.drawString(40, 360, "Turned page with a photo")
    c.drawImage(reader(photo((160, 120), 1), "JPEG"), 40, 180, width=160, height=120)
    c.setLineWidth(2)
    c.setStrokeColorRGB(0.1, 0.2, 0.8)
    c.line(260, 200, 460, 200)
    c.line(460, 200, 460, 320)
    c.drawString(40, 120, "Visit example.net")
    c.linkURL("https://example.net/turned", (36, 114, 160, 134), relative=0)
    c.save()
    subprocess.run(["qpdf", "--rotate=+90", flat, path], check=True)


def textlink(path):
    from reportlab.pdfgen import canvas

    c = canvas.Canvas(path, pagesize=(400, 300))
    c.setFont("Helvetica", 14)
    c.drawString(40, 240, "Only words on this page")
    c.drawString(40, 200, "Read the guide")
    c.linkURL("https://example.com/guide?a=1&b=2", (36, 194, 150, 214), relative=0)
    c.drawString(40, 160, "and nothing else")
    c.save()


def hidden(path):
    from reportlab.pdfgen import canvas

    c = canvas.Canvas(path, pagesize=(400, 300))
    c.drawImage(reader(photo((160, 120), 3), "JPEG"), 40, 60, width=320, height=200)
    # The render mode belongs to the graphics state: the caption after the
    # restore is drawn as usual.
    c.saveState()
    text = c.beginText(60, 200)
    text.setTextRenderMode(3)
    text.setFont("Helvetica", 16)
    text.textLine("Scanned words under the photo")
    text.textLine("searchable yet never seen")
    c.drawText(text)
    c.restoreState()
    c.setFont("Helvetica", 12)
    c.drawString(40, 30, "Visible caption")
    c.save()


def turned(path):
    from reportlab.pdfgen import canvas

    c = canvas.Canvas(path, pagesize=(400, 400))
    c.setFont("Helvetica", 14)
    c.drawString(100, 360, "Upright title line")
    for angle, x, y, words in ((90, 40, 60, "Axis label upward"), (270, 360, 340, "Margin note downward"),
                               (180, 300, 100, "Upside down line")):
        c.saveState()
        c.translate(x, y)
        c.rotate(angle)
        c.drawString(0, 0, words)
        c.restoreState()
    c.save()


def turned_pages(out):
    from reportlab.pdfgen import canvas

    flat = os.path.join(out, "flat-text.pdf")
    c = canvas.Canvas(flat, pagesize=(500, 300))
    c.setFont("Helvetica", 14)
    c.drawString(40, 250, "First line of a turned page")
    c.setFont("Helvetica", 10)
    c.drawString(40, 200, "a smaller second line")
    c.save()
    for turn in (90, 270):
        subprocess.run(["qpdf", "--rotate=+%d" % turn, flat, os.path.join(out, "turned-%d.pdf" % turn)], check=True)
    os.unlink(flat)


def partlinks(path):
    import pikepdf
    from reportlab.pdfgen import canvas
    from reportlab.pdfbase.pdfmetrics import stringWidth

    c = canvas.Canvas(path, pagesize=(400, 300))
    c.setFont("Helvetica", 14)
    c.drawString(40, 240, "A line without links")
    words = "See the manual and the café notes today".split()
    x = 40
    boxes = []
    for word in words:
        c.drawString(x, 200, word)
        boxes.append((x, x + stringWidth(word, "Helvetica", 14)))
        x += stringWidth(word + " ", "Helvetica", 14)
    c.drawString(40, 160, "and a last plain line")
    # "the manual" and "café notes": rectangles over those words only.
    c.linkURL("https://example.com/manual", (boxes[1][0] - 1, 195, boxes[2][1] + 1, 215), relative=0)
    c.linkURL("https://example.com/placeholder", (boxes[5][0] - 1, 195, boxes[6][1] + 1, 215), relative=0)
    c.save()
    with pikepdf.open(path, allow_overwriting_input=True) as pdf:
        for annot in pdf.pages[0].Annots:
            if str(annot.A.URI) == "https://example.com/placeholder":
                annot.A.URI = pikepdf.String(b"\xfe\xff" + "https://example.com/café notes".encode("utf-16-be"))
        pdf.save(path)


def form(path):
    from reportlab.pdfgen import canvas

    c = canvas.Canvas(path, pagesize=(400, 300))
    c.setFont("Helvetica", 12)
    c.drawString(40, 250, "Name:")
    c.acroForm.textfield(name="name", value="Ada Lovelace", x=100, y=240, width=200, height=24, borderWidth=1)
    c.drawString(40, 200, "Agree:")
    c.acroForm.checkbox(name="agree", x=100, y=195, size=18, checked=True, buttonStyle="check")
    c.drawString(40, 150, "Other:")
    c.acroForm.checkbox(name="other", x=100, y=145, size=18, checked=False)
    c.save()


def form_placed(path, turned_path):
    import pikepdf

    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(400, 300))
    page = pdf.pages[0]
    page.Contents = pdf.make_stream(b"BT /F1 12 Tf 20 250 Td (Fields) Tj ET")
    page.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica)))
    # (Rect, BBox, Matrix, appearance): each appearance fills its rectangle.
    cases = [
        ([100, 200, 200, 230], [0, 0, 100, 30], [1, 0, 0, 1, 0, 0], b"0 0 1 rg 0 0 100 30 re f"),
        ([100, 150, 200, 180], [100, 150, 200, 180], [1, 0, 0, 1, 0, 0], b"1 0 0 rg 100 150 100 30 re f"),
        ([100, 100, 130, 160], [0, 0, 60, 30], [0, 1, -1, 0, 30, 0], b"0 1 0 rg 0 0 60 30 re f"),
        ([250, 100, 300, 150], [10, 10, 60, 60], [1, 0, 0, 1, -10, -10], b"0 .5 .5 rg 10 10 50 50 re f"),
    ]
    annots = []
    for rect, bbox, matrix, content in cases:
        ap = pdf.make_stream(content)
        ap.Type = pikepdf.Name.XObject
        ap.Subtype = pikepdf.Name.Form
        ap.BBox = bbox
        ap.Matrix = matrix
        annots.append(pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget, Rect=rect, FT=pikepdf.Name.Tx,
            T=pikepdf.String("f%d" % len(annots)), AP=pikepdf.Dictionary(N=ap), F=4)))
    page.Annots = pikepdf.Array(annots)
    pdf.Root.AcroForm = pikepdf.Dictionary(Fields=pikepdf.Array(annots))
    pdf.save(path)
    subprocess.run(["qpdf", "--rotate=+90", path, turned_path], check=True)


def tiles(c, count):
    tile = reader(photo((8, 8), 2))
    for i in range(count):
        c.drawImage(tile, 20 + (i % 15) * 36, 400 + (i // 15) * 36, width=30, height=30)


def busy_images(path):
    from reportlab.pdfgen import canvas

    c = canvas.Canvas(path, pagesize=(600, 800))
    tiles(c, 150)
    c.setLineWidth(1.5)
    for i in range(20):
        c.line(20, 40 + i * 16, 300, 40 + i * 16)
    c.save()


def triangle(c, x, y):
    p = c.beginPath()
    p.moveTo(x, y)
    p.lineTo(x + 8, y)
    p.lineTo(x + 4, y + 8)
    p.close()
    c.drawPath(p, stroke=0, fill=1)


def busy_both(path):
    from reportlab.pdfgen import canvas

    c = canvas.Canvas(path, pagesize=(600, 800))
    tiles(c, 150)
    c.setFillColorRGB(0.2, 0.4, 0.7)
    for i in range(1200):
        triangle(c, 20 + (i % 50) * 11, 20 + (i // 50) * 15)
    c.save()


def two_painted(path):
    from reportlab.pdfgen import canvas

    c = canvas.Canvas(path, pagesize=(400, 300))
    for page in range(2):
        c.setFont("Helvetica", 12)
        c.drawString(40, 270, "Painted page %d" % (page + 1))
        for k in range(2):
            c.drawImage(reader(photo((40, 30), page * 2 + k), "JPEG"), 40 + 120 * k, 150, width=80, height=60)
            c.setFillColorRGB(0.7, 0.2 * k, 0.3)
            p = c.beginPath()
            p.moveTo(40 + 120 * k, 40)
            p.lineTo(120 + 120 * k, 40)
            p.lineTo(80 + 120 * k, 110)
            p.close()
            c.drawPath(p, stroke=0, fill=1)
        c.showPage()
    c.save()


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    alpha(os.path.join(out, "alpha.pdf"))
    frames(os.path.join(out, "frames.pdf"))
    rotated(os.path.join(out, "rotated.pdf"), out)
    os.unlink(os.path.join(out, "flat.pdf"))
    textlink(os.path.join(out, "textlink.pdf"))
    hidden(os.path.join(out, "hidden.pdf"))
    turned(os.path.join(out, "turned.pdf"))
    turned_pages(out)
    partlinks(os.path.join(out, "partlinks.pdf"))
    form(os.path.join(out, "form.pdf"))
    form_placed(os.path.join(out, "form-placed.pdf"), os.path.join(out, "form-turned.pdf"))
    tint(os.path.join(out, "tint.pdf"))
    busy_images(os.path.join(out, "busy-images.pdf"))
    busy_both(os.path.join(out, "busy-both.pdf"))
    two_painted(os.path.join(out, "two-painted.pdf"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
