#!/usr/bin/python3
"""Makes the interpreter's real-PDF fixtures and their expected drawing calls.

Each PDF is written by an independent tool (reportlab, pycairo); its .trace
file lists, one line per call, the fills, strokes, images and shadings that
`mutool trace` reports for page 1, in order:

  fill <nonzero|eofill> <colour space> <components> <alpha>
  stroke <colour space> <components> <line width> <alpha>
  image <width>x<height>
  shade <linear|radial|...>

Text and clipping are left out. Run from anywhere; writes into
tests/data/interp/.
"""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "data", "interp")


def reportlab_drawing(path, png):
    from reportlab import rl_config
    rl_config.useA85 = 0
    from reportlab.lib import colors
    from reportlab.lib.colors import CMYKColorSep
    from reportlab.pdfgen import canvas
    c = canvas.Canvas(path, pagesize=(300, 300), pageCompression=1)
    c.setFillColorRGB(1, 0, 0)
    c.rect(10, 10, 50, 50, fill=1, stroke=0)
    c.setStrokeColorRGB(0, 0, 1)
    c.setLineWidth(3)
    c.line(10, 100, 200, 100)
    c.setDash(4, 2)
    c.setStrokeGray(0.4)
    c.line(10, 110, 200, 130)
    c.setDash()
    c.setFillColorCMYK(0, 1, 0, 0)
    c.circle(150, 150, 30, fill=1, stroke=1)
    c.setFillColor(colors.green)
    c.roundRect(100, 20, 80, 40, 8, fill=1)
    c.setFillColor(CMYKColorSep(0, 0.5, 1, 0, spotName="Orange"))
    c.rect(200, 20, 30, 30, fill=1, stroke=0)
    c.saveState()
    p = c.beginPath()
    p.rect(0, 180, 100, 50)
    c.clipPath(p, stroke=0)
    c.linearGradient(0, 180, 100, 230, (colors.red, colors.blue), extend=False)
    c.restoreState()
    c.radialGradient(240, 240, 40, (colors.yellow, colors.green))
    c.drawImage(png, 200, 150, 40, 30)
    c.setFillColorRGB(0.2, 0.3, 0.4)
    c.setFont("Helvetica", 12)
    c.drawString(20, 270, "Hello")
    c.showPage()
    c.save()


def reportlab_inline(path, png):
    # Inline images are written with ASCII85 here (the reportlab default).
    from reportlab import rl_config
    rl_config.useA85 = 1
    from reportlab.pdfgen import canvas
    c = canvas.Canvas(path, pagesize=(200, 200))
    c.drawInlineImage(png, 10, 10, 40, 30)
    c.drawImage(png, 60, 10, 40, 30)
    c.showPage()
    c.save()


def cairo_drawing(path):
    import cairo
    surf = cairo.PDFSurface(path, 200, 200)
    ctx = cairo.Context(surf)
    ctx.set_source_rgb(1, 0.5, 0)
    ctx.rectangle(10, 10, 50, 40)
    ctx.fill()
    ctx.set_source_rgb(0, 0, 1)
    ctx.set_line_width(4)
    ctx.set_dash([6, 3])
    ctx.move_to(10, 100)
    ctx.line_to(190, 120)
    ctx.stroke()
    ctx.set_dash([])
    ctx.arc(120, 60, 30, 0, 6.283)
    ctx.set_source_rgb(0.2, 0.8, 0.2)
    ctx.fill_preserve()
    ctx.set_source_rgb(0, 0, 0)
    ctx.set_line_width(1.5)
    ctx.stroke()
    ctx.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
    ctx.rectangle(130, 10, 60, 30)
    ctx.rectangle(140, 15, 20, 20)
    ctx.set_source_rgb(0.5, 0, 0.5)
    ctx.fill()
    ctx.set_fill_rule(cairo.FILL_RULE_WINDING)
    ctx.set_source_rgba(1, 0, 0, 0.5)
    ctx.rectangle(20, 140, 60, 40)
    ctx.fill()
    img = cairo.ImageSurface(cairo.FORMAT_RGB24, 5, 4)
    ictx = cairo.Context(img)
    ictx.set_source_rgb(0.3, 0.6, 0.9)
    ictx.paint()
    ctx.set_source_surface(img, 120, 140)
    ctx.paint()
    lg = cairo.LinearGradient(100, 170, 190, 190)
    lg.add_color_stop_rgb(0, 1, 0, 0)
    lg.add_color_stop_rgb(1, 0, 0, 1)
    ctx.rectangle(100, 170, 90, 20)
    ctx.set_source(lg)
    ctx.fill()
    surf.finish()


def attr(line, name, default=None):
    m = re.search(r'\b' + name + r'="([^"]*)"', line)
    return m.group(1) if m else default


def space(name):
    return name.split("(")[0]


def numbers(text):
    return ",".join("%.4g" % float(v) for v in text.split())


def summary(pdf):
    trace = subprocess.run(["mutool", "trace", pdf, "1"], check=True, capture_output=True, text=True).stdout
    lines = []
    for raw in trace.splitlines():
        line = raw.strip()
        if line.startswith("<fill_path "):
            lines.append("fill %s %s %s %s" % (attr(line, "winding"), space(attr(line, "colorspace")),
                                               numbers(attr(line, "color")), "%.4g" % float(attr(line, "alpha", "1"))))
        elif line.startswith("<stroke_path "):
            lines.append("stroke %s %s %s %s" % (space(attr(line, "colorspace")), numbers(attr(line, "color")),
                                                 "%.4g" % float(attr(line, "linewidth")),
                                                 "%.4g" % float(attr(line, "alpha", "1"))))
        elif line.startswith("<fill_image ") or line.startswith("<fill_image_mask "):
            lines.append("image %sx%s" % (attr(line, "width"), attr(line, "height")))
        elif line.startswith("<fill_shade "):
            lines.append("shade %s" % attr(line, "type"))
    return lines


def main():
    os.makedirs(OUT, exist_ok=True)
    from PIL import Image
    png = os.path.join(OUT, "small.png.tmp")
    img = Image.new("RGB", (4, 3))
    for x in range(4):
        for y in range(3):
            img.putpixel((x, y), (x * 60, y * 100, 128))
    img.save(png, format="PNG")
    try:
        reportlab_drawing(os.path.join(OUT, "rl_drawing.pdf"), png)
        reportlab_inline(os.path.join(OUT, "rl_inline.pdf"), png)
    finally:
        os.remove(png)
    cairo_drawing(os.path.join(OUT, "cairo_drawing.pdf"))
    for name in ("rl_drawing", "cairo_drawing"):
        with open(os.path.join(OUT, name + ".trace"), "w") as f:
            f.write("\n".join(summary(os.path.join(OUT, name + ".pdf"))) + "\n")


if __name__ == "__main__":
    sys.exit(main())
