#!/usr/bin/python3
"""Writes the shading and tiling pages of bench/shading_bench.py --pages into
DIR:

  paper.pdf      a 14-page paper (reportlab): paragraphs of text, a title
                 bar and boxes shaded with axial gradients (upright and
                 slanted, one gradient drawn over words so that it hides
                 them), and one shading dictionary painted several times a
                 page
  clips500.pdf   one function shading (a calculator function over the page)
  clips3000.pdf  drawn through 500 and 3,000 small rectangular clips
  tiles.pdf      four tiling patterns over JPEG images, and the tiled page
  tiledpage.pdf  (a text page on a background of small vector cells): the
                 pages of bench/make_reuse_bench_pdfs.py
  nosteps.pdf    a tiling pattern without XStep and YStep filling a Letter
                 page (nothing to draw; a guessed step of 1 point made it
                 cost 36 s)
  sepshadings.pdf  7,000 small clipped axial shadings in a Separation colour
                 (a calculator tint transform to CMYK) through 40 forms that
                 are transparency groups, 175 a form, the same 50 shadings
                 reused, as a drawing program's export does

  /usr/bin/python3 bench/make_shading_tiling_bench_pdfs.py DIR
"""
import os
import random
import sys
import zlib

from reportlab.lib import colors
from reportlab.pdfgen import canvas

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "scripts"))
import make_reuse_bench_pdfs  # noqa: E402
from make_hostile_graphics_fixtures import stream, write_pdf  # noqa: E402

WORDS = ("the shaded figures of each section follow the measured response closely except where the "
         "boundary layer separates and the flow becomes unsteady near the trailing edge").split()


def paper(path, pages=14):
    c = canvas.Canvas(path, pagesize=(612, 792))
    rnd = random.Random(7)
    for page in range(pages):
        # A title bar: a vertical gradient, bands that are upright rectangles.
        c.saveState()
        p = c.beginPath()
        p.rect(40, 730, 532, 40)
        c.clipPath(p, stroke=0, fill=0)
        c.linearGradient(0, 730, 0, 770, (colors.HexColor(0x1f3b73), colors.HexColor(0x6f8fcf)), extend=False)
        c.restoreState()
        c.setFillColor(colors.white)
        c.setFont("Helvetica-Bold", 16)
        c.drawString(52, 744, "Section %d: shaded figures" % (page + 1))
        c.setFillColor(colors.black)
        c.setFont("Times-Roman", 10)
        y = 710
        for line in range(28):
            c.drawString(56, y, " ".join(WORDS[(line + page + i) % len(WORDS)] for i in range(14)))
            y -= 12.5
        # Figure boxes with horizontal and slanted gradients behind captions.
        for box in range(6):
            x0, y0 = 56 + (box % 3) * 170, 80 + (box // 3) * 170
            c.saveState()
            p = c.beginPath()
            p.rect(x0, y0, 150, 140)
            c.clipPath(p, stroke=0, fill=0)
            if box % 2:
                c.linearGradient(x0, y0, x0 + 150, y0 + 140, (colors.HexColor(0xfff4d6), colors.HexColor(0xd6e4ff)))
            else:
                c.linearGradient(x0, y0, x0 + 150, y0, (colors.HexColor(0xe8f0e8), colors.HexColor(0x8fbf8f),
                                                        colors.HexColor(0xf0e8e8)))
            c.restoreState()
            c.setFont("Helvetica", 8)
            c.drawString(x0 + 6, y0 + 6, "Figure %d.%d: response %d" % (page + 1, box + 1, rnd.randrange(100)))
        # One gradient of nearly one colour over two words: its wide bands
        # hide them.
        c.drawString(400, 50, "hidden words")
        c.saveState()
        p = c.beginPath()
        p.rect(395, 45, 80, 20)
        c.clipPath(p, stroke=0, fill=0)
        c.linearGradient(395, 45, 395, 65, (colors.HexColor(0xfafafa), colors.HexColor(0xf7f7f7)), extend=False)
        name = c._code[-1].split()[0]  # "/ShN sh"
        c.restoreState()
        # The same shading dictionary painted again through small clips.
        for k in range(12):
            c.saveState()
            p = c.beginPath()
            p.rect(60 + k * 40, 20, 30, 14)
            c.clipPath(p, stroke=0, fill=0)
            c._code.append("%s sh" % name)
            c.restoreState()
        c.showPage()
    c.save()


def clipped_function_shading(path, clips, seed=11):
    rnd = random.Random(seed)
    out = bytearray()
    for _ in range(clips):
        x, y = rnd.uniform(20, 570), rnd.uniform(20, 750)
        out += b"q %.2f %.2f %.2f %.2f re W n /F sh Q\n" % (x, y, rnd.uniform(6, 24), rnd.uniform(6, 24))
    out += b"BT /H 12 Tf 40 770 Td (A function shading through %d clips) Tj ET\n" % clips
    function = b"{ 2 copy mul 3 1 roll exch 1 exch sub }"
    write_pdf(path, [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Shading << /F 5 0 R >> "
        b"/Font << /H 7 0 R >> >> /Contents 4 0 R >>",
        stream(b"/Filter /FlateDecode", zlib.compress(bytes(out))),
        b"<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [612 0 0 792 0 0] /Function 6 0 R >>",
        stream(b"/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", function),
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ])


def pattern_without_steps(path):
    cell = b"0 0 1 rg 0 0 20 20 re f"
    write_pdf(path, [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Pattern << /P1 5 0 R >> >>"
        b" /Contents 4 0 R >>",
        stream(b"", b"/Pattern cs /P1 scn 0 0 612 792 re f"),
        stream(b"/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /Resources << >>", cell),
    ])


def separation_shadings(path, forms=40, per_form=175, kinds=50):
    tint = b"{ dup 0.9 mul exch dup 0.2 mul exch dup 0.05 mul exch 0.1 mul }"
    space = b"[/Separation /Spot /DeviceCMYK 4 0 R]"
    first_shading, first_form = 5, 5 + kinds
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R /Resources << /XObject << %s >> >> >>"
        % (first_form + forms, b" ".join(b"/F%d %d 0 R" % (f, first_form + f) for f in range(forms))),
        stream(b"/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]", tint),
    ]
    for k in range(kinds):
        objects.append(b"<< /ShadingType 2 /ColorSpace %s /Coords [0 0 10 0] /Extend [true true] /Function << "
                       b"/FunctionType 2 /Domain [0 1] /C0 [%.3f] /C1 [%.3f] /N 1 >> >>"
                       % (space, 0.1 + 0.01 * k, 0.9 - 0.005 * k))
    shadings = b"<< " + b" ".join(b"/S%d %d 0 R" % (k, first_shading + k) for k in range(kinds)) + b" >>"
    for f in range(forms):
        body = bytearray()
        for i in range(per_form):
            x, y = (i % 25) * 22, (i // 25) * 22
            body += b"q %d %d 18 18 re W n 1.8 0 0 1.8 %d %d cm /S%d sh Q\n" % (x, y, x, y, (i + f) % kinds)
        objects.append(stream(b"/Type /XObject /Subtype /Form /BBox [0 0 560 160] /Group << /S /Transparency >> "
                              b"/Resources << /Shading %s >>" % shadings, bytes(body)))
    content = b"".join(b"q 1 0 0 1 %d %d cm /F%d Do Q\n" % (20 + (f % 2) * 10, 20 + (f // 2) * 36, f)
                       for f in range(forms))
    objects.append(stream(b"", content))
    write_pdf(path, objects)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    paper(os.path.join(out, "paper.pdf"))
    for n in (500, 3000):
        clipped_function_shading(os.path.join(out, "clips%d.pdf" % n), n)
    make_reuse_bench_pdfs.tiles(os.path.join(out, "tiles.pdf"))
    make_reuse_bench_pdfs.paper(os.path.join(out, "tiledpage.pdf"))
    pattern_without_steps(os.path.join(out, "nosteps.pdf"))
    separation_shadings(os.path.join(out, "sepshadings.pdf"))


if __name__ == "__main__":
    main()
