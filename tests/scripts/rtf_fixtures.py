"""PDFs for the RTF writer's reader checks, made by independent tools:
reportlab (mixed page sizes, 2- and 3-column frames, a red word, bold,
italic, links, hostile text and URIs), pycairo (DejaVu Sans, characters
beyond U+FFFF) and Chromium (CJK, a PNG, a ruled table with spans)."""
import base64
import os
import subprocess
import tempfile
import zlib
import struct

# Link targets that must survive as one link each.
HOSTILE_URIS = [
    "http://example.com/a{b}c",
    'http://example.com/q"uote"',
    "http://example.com/back\\slash",
    "http://example.com/with space",
    "http://example.com/\u4e2d\u6587",
]


def make_wrong_units(path):
    """Three lines in DejaVu Sans whose font descriptor gives its ascent and
    descent in text-space units (9.464 and -2.73), as some producers do."""
    import pikepdf
    from reportlab.pdfbase import pdfmetrics
    from reportlab.pdfbase.ttfonts import TTFont
    from reportlab.pdfgen import canvas
    pdfmetrics.registerFont(TTFont("DejaVuSans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))
    plain = path + ".plain.pdf"
    c = canvas.Canvas(plain, pagesize=(612, 792))
    c.setFont("DejaVuSans", 12)
    for i, line in enumerate(("First line of text", "Second line of text", "Third line of text")):
        c.drawString(72, 700 - 16 * i, line)
    c.showPage()
    c.save()
    with pikepdf.open(plain) as pdf:
        for obj in pdf.objects:
            if isinstance(obj, pikepdf.Dictionary) and obj.get("/Type") == "/FontDescriptor":
                obj.Ascent = 9.464
                obj.Descent = -2.73
        pdf.save(path)
    os.remove(plain)


def make_reportlab(path):
    from reportlab.lib.pagesizes import A4, landscape, letter
    from reportlab.lib.styles import ParagraphStyle
    from reportlab.platypus import (BaseDocTemplate, Frame, FrameBreak, NextPageTemplate, PageBreak, PageTemplate,
                                    Paragraph)
    from reportlab.lib.colors import red

    body = ParagraphStyle("body", fontName="Helvetica", fontSize=11, leading=14)
    head = ParagraphStyle("head", fontName="Helvetica-Bold", fontSize=16, leading=20)

    def frames(page, count, top=72, gap=24, header=False):
        width, height = page
        usable = width - 144 - gap * (count - 1)
        w = usable / count
        made = [Frame(72, height - top - 40, width - 144, 40, id="head", leftPadding=0, rightPadding=0,
                      topPadding=0, bottomPadding=0)] if header else []
        body_top = top + (48 if header else 0)
        return made + [Frame(72 + i * (w + gap), 72, w, height - 72 - body_top, id="c%d" % i, showBoundary=0,
                             leftPadding=0, rightPadding=0, topPadding=0, bottomPadding=0) for i in range(count)]

    doc = BaseDocTemplate(path, pagesize=letter)
    doc.addPageTemplates([
        PageTemplate(id="two", frames=frames(letter, 2, header=True), pagesize=letter),
        PageTemplate(id="three", frames=frames(landscape(A4), 3), pagesize=landscape(A4)),
        PageTemplate(id="one", frames=frames(A4, 1), pagesize=A4),
    ])
    # The heading has a frame of its own above the columns; both columns
    # hold ten lines of one leading, so their lines pair up side by side.
    story = [Paragraph("Columns report", head), FrameBreak()]
    words = ("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma "
             "tau upsilon phi chi psi omega").split()
    for i in range(8):
        story.append(Paragraph("Left%d " % i + " ".join(words[i:i + 6]), body))
    story.append(Paragraph('A <font color="red">crimson</font> word, <b>heavy</b> and <font name="Times-Italic">slanted</font> text.', body))
    story.append(Paragraph('Visit <a href="https://example.com/docs?a=1&amp;b=2">docs page</a> today.', body))
    story.append(FrameBreak())
    for i in range(10):
        story.append(Paragraph("Right%d " % i + " ".join(words[i + 6:i + 12]), body))
    story.append(NextPageTemplate("three"))
    story.append(PageBreak())
    for i in range(24):
        if i and i % 8 == 0:
            story.append(FrameBreak())
        story.append(Paragraph("Wide%d " % i + " ".join(words[i % 18:i % 18 + 5]), body))
    story.append(NextPageTemplate("one"))
    story.append(PageBreak())
    hostile = ParagraphStyle("hostile", fontName="Courier", fontSize=10, leading=13)
    story.append(Paragraph("Braces { and } and \\ and \\par stay text.", hostile))
    for i, uri in enumerate(HOSTILE_URIS):
        href = uri.replace("&", "&amp;").replace('"', "&quot;")
        story.append(Paragraph('Link%d <a href="%s">target%d</a> end.' % (i, href, i), body))
    doc.build(story)


def make_cairo(path):
    import cairo
    surface = cairo.PDFSurface(path, 400, 300)
    ctx = cairo.Context(surface)
    ctx.select_font_face("DejaVu Sans")
    ctx.set_font_size(18)
    ctx.move_to(40, 80)
    ctx.show_text("smile \U0001F600 clef \U0001D11E done")
    ctx.move_to(40, 140)
    ctx.show_text("plain words here")
    surface.finish()


def png_bytes(width=4, height=3):
    raw = b"".join(b"\x00" + bytes([(x * 60) % 256, (y * 80) % 256, 128] * 1)[:3] * 1
                   for y in range(height) for x in range(1))
    rows = b""
    for y in range(height):
        rows += b"\x00" + b"".join(bytes([(x * 60) % 256, (y * 80) % 256, 128]) for x in range(width))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def make_chromium(path, work):
    png = base64.b64encode(png_bytes()).decode()
    html = """<!doctype html><html><head><meta charset="utf-8"><style>
body { font-family: 'DejaVu Sans', sans-serif; font-size: 14px; margin: 40px; }
table { border-collapse: collapse; margin-top: 20px; }
td { border: 1px solid black; padding: 6px; }
.cjk { font-family: 'Droid Sans Fallback'; }
</style></head><body>
<p>Chromium page with a picture</p>
<p class="cjk">\u4e2d\u6587\u6587\u5b57 \u65e5\u672c\u8a9e</p>
<img src="data:image/png;base64,%s" width="120" height="90">
<table>
<tr><td colspan="2">spanned header</td><td>right</td></tr>
<tr><td rowspan="2">tall cell</td><td>b1</td><td>c1</td></tr>
<tr><td>b2</td><td>c2</td></tr>
</table>
</body></html>""" % png
    page = os.path.join(work, "page.html")
    with open(page, "w", encoding="utf-8") as f:
        f.write(html)
    with tempfile.TemporaryDirectory() as profile:
        subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                        "--disable-background-networking", "--disable-component-update", "--disable-sync",
                        "--user-data-dir=" + profile, "--no-pdf-header-footer", "--print-to-pdf=" + os.path.abspath(path),
                        "file://" + os.path.abspath(page)],
                       check=True, capture_output=True, timeout=120)
