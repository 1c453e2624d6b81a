#!/usr/bin/python3
"""Makes the PDF fixtures of the text-device tests and what independent
readers see in them.

Text fixtures (NAME.pdf with NAME.stext and NAME.spans):

  rl-onecol.pdf   reportlab: one column of lines in the standard fonts
                  (Helvetica, Times, Courier with bold and italic forms),
                  sizes from 8 to 18, colours, a line of three fonts.
  rl-twocol.pdf   reportlab: two columns of wrapped paragraphs, a heading
                  across both, and a second page.
  cairo-text.pdf  pycairo: DejaVu Sans (TrueType), Nimbus Sans (CFF) and
                  C059 (Type 1) lines.
  cjk.pdf         pycairo with Noto Sans CJK JP (an embedded CID-keyed CFF
                  subset): Japanese and Chinese lines, one mixed with Latin.
  chromium.pdf    an HTML page printed by headless Chromium: headings,
                  paragraphs, a list and a table, TrueType subsets with
                  Identity-H encodings. Chromium writes a new file each
                  time: the committed one is kept unless the script runs
                  with --chromium.

  NAME.stext  one line per text line of `mutool draw -F stext` (MuPDF),
              page by page: "line PAGE X0 Y0 X1 Y1 HEXTEXT" with the line's
              box in points (origin top-left) and its characters as UTF-8
              in hexadecimal.
  NAME.spans  one line per span of PyMuPDF's page.get_text("dict"):
              "span PAGE LINE X0 Y1 SIZE COLOR BOLD ITALIC HEXFONT HEXTEXT",
              where LINE numbers PyMuPDF's lines on the page, X0 and Y1 are
              the left and bottom of that line's box, COLOR is 0xRRGGBB and
              BOLD and ITALIC say whether the font name holds "bold" or
              "italic" (any case).

Link fixtures (NAME.pdf with NAME.links): one reportlab page of text with
URI links over the start, the middle, the end and the whole of lines, two
links on one line, and a go-to link, in four forms:

  links-plain.pdf    as reportlab writes it;
  links-cropped.pdf  with a crop box inside the media box;
  links-offset.pdf   with the media box moved away from the origin (the
                     content and the links moved with it);
  links-rotated.pdf  turned by 90 degrees, with a crop box.

  NAME.links  one line per link of PyMuPDF's page.get_links(), whose boxes
              are those of the page as shown (crop box, rotation):
              "link KIND X0 Y0 X1 Y1 HEXURI" with KIND uri or goto.

Run with Debian's interpreter: /usr/bin/python3 tests/scripts/make_textdev_fixtures.py
Writes tests/data/textdev/.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import cairo
import fitz
import pikepdf
from reportlab.lib.colors import Color
from reportlab.pdfgen import canvas

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "data", "textdev")


def hexs(text):
    return text.encode("utf-8").hex() or "-"


def fixed(c):
    """Makes a reportlab file reproducible."""
    c.setAuthor("")
    c.setTitle("")
    c.setCreator("")
    c.setProducer("")


def rl_canvas(path, size=(612, 792)):
    c = canvas.Canvas(path, pagesize=size, invariant=1, pageCompression=1)
    fixed(c)
    return c


def make_onecol(path):
    c = rl_canvas(path)
    y = 740
    lines = [
        ("Helvetica-Bold", 18, (0, 0, 0), "A heading in bold Helvetica"),
        ("Times-Roman", 11, (0, 0, 0), "Plain Times text for the body of a page."),
        ("Times-Italic", 11, (0, 0, 1), "An italic line in blue."),
        ("Times-BoldItalic", 12, (1, 0, 0), "Bold italic and red."),
        ("Courier", 10, (0, 0.4, 0), "Courier: fixed width, 10 points."),
        ("Courier-BoldOblique", 9, (0, 0, 0), "Courier bold oblique at nine."),
        ("Helvetica-Oblique", 8, (0.2, 0.2, 0.2), "Small Helvetica oblique, grey."),
        ("Helvetica", 14, (0, 0, 0), "Numbers 0123456789 and (punctuation)!"),
    ]
    for font, size, rgb, text in lines:
        c.setFont(font, size)
        c.setFillColor(Color(*rgb))
        c.drawString(72, y, text)
        y -= size * 1.6
    # One line of three fonts, the words drawn one after the other.
    t = c.beginText(72, y - 10)
    t.setFont("Helvetica", 12)
    t.textOut("Mixed ")
    t.setFont("Helvetica-Bold", 12)
    t.textOut("bold ")
    t.setFont("Times-Italic", 12)
    t.textOut("and italic")
    c.drawText(t)
    c.showPage()
    c.save()


PARA = ("Text in two columns flows from the foot of the left column to the head "
        "of the right one. Each line is a line of the page model, and the "
        "words of a line keep their fonts, sizes and colours.")


def wrap(text, font, size, width):
    from reportlab.pdfbase.pdfmetrics import stringWidth
    words, lines, cur = text.split(), [], ""
    for w in words:
        cand = (cur + " " + w).strip()
        if stringWidth(cand, font, size) > width and cur:
            lines.append(cur)
            cur = w
        else:
            cur = cand
    if cur:
        lines.append(cur)
    return lines


def make_twocol(path):
    c = rl_canvas(path)
    c.setFont("Helvetica-Bold", 16)
    c.drawString(50, 740, "Two columns under one heading")
    for col, x in enumerate((50, 320)):
        y = 710
        for n in range(3):
            c.setFont("Times-Roman", 10)
            for line in wrap(("Column %d, part %d. " % (col + 1, n + 1)) + PARA, "Times-Roman", 10, 240):
                c.drawString(x, y, line)
                y -= 12
            y -= 8
    c.showPage()
    c.setFont("Helvetica", 12)
    c.drawString(50, 740, "Second page, left")
    c.drawString(320, 740, "Second page, right")
    c.showPage()
    c.save()


def make_cairo(path, faces, lines):
    surface = cairo.PDFSurface(path, 612, 792)
    surface.set_metadata(cairo.PDFMetadata.CREATE_DATE, "2000-01-01T00:00:00Z")
    surface.set_metadata(cairo.PDFMetadata.MOD_DATE, "2000-01-01T00:00:00Z")
    surface.set_metadata(cairo.PDFMetadata.CREATOR, "")
    ctx = cairo.Context(surface)
    y = 80
    for face, size, text in lines:
        ctx.select_font_face(face)
        ctx.set_font_size(size)
        ctx.move_to(60, y)
        ctx.show_text(text)
        y += size * 1.8
    surface.finish()


def make_chromium(path):
    html = """<!doctype html><html><head><meta charset="utf-8"><style>
body { font-family: 'DejaVu Sans'; font-size: 12pt; margin: 40px; }
h1 { font-family: 'DejaVu Serif'; font-size: 20pt; color: #003399; }
td, th { border: 1px solid #888; padding: 4px 8px; }
.red { color: #ff0000; }
</style></head><body>
<h1>A printed page</h1>
<p>Chromium writes its text with embedded TrueType subsets. This paragraph
wraps over more than one line so that the lines of the page model follow
the lines of the printed page.</p>
<p>A line with <b>bold</b>, <i>italic</i> and <span class="red">red</span> words.</p>
<ul><li>First item</li><li>Second item</li></ul>
<table><tr><th>Name</th><th>Value</th></tr><tr><td>width</td><td>612</td></tr>
<tr><td>height</td><td>792</td></tr></table>
</body></html>"""
    with tempfile.TemporaryDirectory() as tmp:
        page = os.path.join(tmp, "page.html")
        with open(page, "w", encoding="utf-8") as f:
            f.write(html)
        subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                        "--disable-background-networking", "--user-data-dir=" + tmp,
                        "--no-pdf-header-footer", "--print-to-pdf=" + path, page],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def write_stext(pdf, out):
    xml = subprocess.run(["mutool", "draw", "-F", "stext", "-o", "-", pdf], check=True,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    root = ET.fromstring(xml)
    rows = []
    for pno, page in enumerate(root.iter("page"), 1):
        for line in page.iter("line"):
            text = "".join(ch.get("c", "") for ch in line.iter("char"))
            box = [float(v) for v in line.get("bbox").split()]
            rows.append("line %d %.3f %.3f %.3f %.3f %s" % (pno, box[0], box[1], box[2], box[3], hexs(text)))
    with open(out, "w") as f:
        f.write("\n".join(rows) + "\n")


def write_spans(pdf, out):
    doc = fitz.open(pdf)
    rows = []
    for pno, page in enumerate(doc, 1):
        d = page.get_text("dict", flags=fitz.TEXTFLAGS_TEXT)
        lineno = 0
        for block in d["blocks"]:
            for line in block.get("lines", []):
                lineno += 1
                box = line["bbox"]
                for s in line["spans"]:
                    if not s["text"].strip():
                        continue
                    name = s["font"]
                    rows.append("span %d %d %.3f %.3f %.3f 0x%06X %d %d %s %s" % (
                        pno, lineno, box[0], box[3], s["size"], s["color"], "bold" in name.lower(),
                        "italic" in name.lower(), hexs(name), hexs(s["text"])))
    with open(out, "w") as f:
        f.write("\n".join(rows) + "\n")


def make_links_base(path):
    c = rl_canvas(path, (400, 300))
    c.setFont("Helvetica", 12)
    lines = [
        (40, 250, "Head link at the start of this line"),
        (40, 230, "A link in the middle of this line"),
        (40, 210, "This line ends with a link"),
        (40, 190, "Whole line linked"),
        (40, 170, "Two links in one line here"),
        (40, 150, "Go to the second page"),
    ]
    for x, y, text in lines:
        c.drawString(x, y, text)
    c.linkURL("http://example.com/head", (38, 246, 90, 262), relative=0)
    c.linkURL("http://example.com/middle", (80, 226, 150, 242), relative=0)
    c.linkURL("http://example.com/tail", (130, 206, 200, 222), relative=0)
    c.linkURL("http://example.com/whole", (36, 186, 160, 202), relative=0)
    c.linkURL("http://example.com/one", (60, 166, 90, 182), relative=0)
    c.linkURL("http://example.com/two?q=e", (120, 166, 150, 182), relative=0)
    c.bookmarkPage("second")
    c.linkAbsolute("", "second", (38, 146, 160, 162))
    c.showPage()
    c.bookmarkPage("second")
    c.setFont("Helvetica", 12)
    c.drawString(40, 250, "The second page")
    c.showPage()
    c.save()
    # reportlab writes a URI's non-ASCII characters as Latin-1 bytes: give
    # the URI its UTF-8 bytes, as other writers do.
    pdf = pikepdf.open(path, allow_overwriting_input=True)
    for annot in pdf.pages[0].Annots:
        if "/A" in annot and "/URI" in annot.A and b"two" in bytes(annot.A.URI):
            annot.A.URI = pikepdf.String("http://example.com/two?q=\u00e9".encode("utf-8"))
    pdf.save(path)


def shift_page(pdf, page, dx, dy):
    page.contents_add(pdf.make_stream(b"q 1 0 0 1 %d %d cm\n" % (dx, dy)), prepend=True)
    page.contents_add(pdf.make_stream(b"\nQ\n"))
    for annot in page.get("/Annots", []):
        r = [float(v) for v in annot.Rect]
        annot.Rect = [r[0] + dx, r[1] + dy, r[2] + dx, r[3] + dy]


def make_links(base):
    variants = {}
    variants["links-plain.pdf"] = None
    variants["links-cropped.pdf"] = lambda pdf, p: setattr(p, "CropBox", [30, 140, 330, 280])
    def offset(pdf, p):
        p.MediaBox = [100, 200, 500, 500]
        shift_page(pdf, p, 100, 200)
    variants["links-offset.pdf"] = offset
    def rotated(pdf, p):
        p.Rotate = 90
        p.CropBox = [20, 130, 380, 290]
    variants["links-rotated.pdf"] = rotated
    for name, edit in variants.items():
        path = os.path.join(OUT, name)
        pdf = pikepdf.open(base)
        if edit:
            edit(pdf, pdf.pages[0])
        pdf.save(path, static_id=True)
        doc = fitz.open(path)
        page = doc[0]
        rows = []
        for link in page.get_links():
            r = link["from"]
            if link["kind"] == fitz.LINK_URI:
                rows.append("link uri %.3f %.3f %.3f %.3f %s" % (r.x0, r.y0, r.x1, r.y1, hexs(link["uri"])))
            elif link["kind"] in (fitz.LINK_GOTO, fitz.LINK_NAMED):
                rows.append("link goto %.3f %.3f %.3f %.3f -" % (r.x0, r.y0, r.x1, r.y1))
        with open(path[:-4] + ".links", "w") as f:
            f.write("\n".join(rows) + "\n")


def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        base = os.path.join(tmp, "links-base.pdf")
        make_links_base(base)
        make_links(base)

    make_onecol(os.path.join(OUT, "rl-onecol.pdf"))
    make_twocol(os.path.join(OUT, "rl-twocol.pdf"))
    make_cairo(os.path.join(OUT, "cairo-text.pdf"), None, [
        ("DejaVu Sans", 14, "DejaVu Sans, a TrueType font"),
        ("Nimbus Sans", 12, "Nimbus Sans in compact font format"),
        ("C059", 12, "C059 as a Type 1 font"),
        ("DejaVu Sans", 10, "Back to DejaVu at ten points"),
    ])
    make_cairo(os.path.join(OUT, "cjk.pdf"), None, [
        ("Noto Sans CJK JP", 16, "日本語のテキストです"),
        ("Noto Sans CJK JP", 14, "中文文本的一行"),
        ("Noto Sans CJK JP", 12, "Mixed 日本語 and Latin"),
    ])
    chromium = os.path.join(OUT, "chromium.pdf")
    if "--chromium" in sys.argv or not os.path.exists(chromium):
        make_chromium(chromium)
    for name in ("rl-onecol", "rl-twocol", "cairo-text", "cjk", "chromium"):
        pdf = os.path.join(OUT, name + ".pdf")
        write_stext(pdf, os.path.join(OUT, name + ".stext"))
        write_spans(pdf, os.path.join(OUT, name + ".spans"))


if __name__ == "__main__":
    main()
