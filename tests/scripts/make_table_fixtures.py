#!/usr/bin/python3
"""Makes the PDF fixtures of the table-detector tests, the rules the
rasterizing device would capture from them, and what the tables must be.

PDFs (tests/data/tables/NAME.pdf):

  html-basic.pdf    Chromium: a table with collapsed borders and a header
                    row with a background.
  html-spans.pdf    Chromium: a horizontal rule, then a table with colspan,
                    rowspan and cell backgrounds.
  html-nested.pdf   Chromium: a table inside a bordered box, and a boxed
                    paragraph.
  html-long.pdf     Chromium: a table of 60 rows over two pages.
  html-borders.pdf  Chromium: a table with colspan and rowspan, cells
                    packed close (a spanned header and the next cell's
                    text set as one line) and borders of other widths and
                    colours on some cells.
  cairo-grid.pdf    pycairo: a grid of stroked rectangles (one "re" per
                    cell) with a word in each cell.
  rl-nontables.pdf  reportlab: a Table with a GRID (drawn as lines), a bar
                    chart, a frame and a boxed paragraph: nothing there is
                    a table.

Chromium writes a new file each time: the committed ones are kept unless
the script runs with --chromium.

Beside each PDF:

  NAME.rules   the rectangles that PyMuPDF's page.get_drawings() reports,
               classified as the capture classifies a rectangle path:
               "page N" starts a page, then one record per line,
               "KIND X Y W H RRGGBB" with KIND r (thin rule: one side below
               4 points), b (stroked box) or f (filled box), in paint
               order. X, Y is the rectangle's first corner as the capture
               sees it (top-down page points): the top-left corner for
               Chromium and cairo, which paint "re" with positive sizes
               through a y-down matrix, the bottom-left one (negative H)
               for reportlab, taking its "re" sizes as positive (PyMuPDF
               gives rectangles without their direction; the reportlab
               page only has to show no table). Only paths whose last
               element is a rectangle count, as only paths built with "re"
               are classified. A fill-and-stroke rectangle gives two filled
               records; a stroked box or rule equal to one already listed
               is not repeated.
  NAME.words   PyMuPDF's page.get_text("words"):
               "word PAGE X0 Y0 X1 Y1 HEXTEXT".
  NAME.expect  the tables, written from the HTML (or the drawing code):
               "table PAGE ROWS COLUMNS" then one line per cell,
               "cell ROW COLUMN COLSPAN ROWSPAN FILL HEXTEXT" (FILL RRGGBB
               or -, HEXTEXT the cell's words joined by spaces, in UTF-8
               hexadecimal), for html-borders followed by the line the
               page draws along the cell's left, right, top and bottom
               edges, each RRGGBB/WIDTH (points) or - for none. A page
               with no table has no line.

Run with Debian's interpreter: /usr/bin/python3 tests/scripts/make_table_fixtures.py
"""
import html
import os
import subprocess
import sys
import tempfile

import fitz

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "data", "tables")


def hexs(text):
    return text.encode("utf-8").hex() or "-"


# ---------------------------------------------------------------- tables

def cell(text, cs=1, rs=1, bg=None, borders=None):
    """borders: {side: (pixels, RRGGBB)} for the sides "left", "right",
    "top", "bottom" that differ from the page's 1px black."""
    return {"text": text, "cs": cs, "rs": rs, "bg": bg, "borders": borders or {}}


def place(rows):
    """The HTML table model: each cell in the first free slot of its row.
    Gives (grid row, grid column, cell) for every cell."""
    taken = set()
    out = []
    for r, row in enumerate(rows):
        c = 0
        for cl in row:
            while (r, c) in taken:
                c += 1
            out.append((r, c, cl))
            for dr in range(cl["rs"]):
                for dc in range(cl["cs"]):
                    taken.add((r + dr, c + dc))
            c += cl["cs"]
    return out


def table_html(rows, header_bg=None):
    out = ["<table>"]
    for r, row in enumerate(rows):
        out.append("<tr>")
        for cl in row:
            attrs = ""
            if cl["cs"] > 1:
                attrs += ' colspan="%d"' % cl["cs"]
            if cl["rs"] > 1:
                attrs += ' rowspan="%d"' % cl["rs"]
            style = ""
            if cl["bg"]:
                style += "background:#%s;" % cl["bg"]
            for side, (px, color) in sorted(cl.get("borders", {}).items()):
                style += "border-%s:%dpx solid #%s;" % (side, px, color)
            if style:
                attrs += ' style="%s"' % style
            out.append("<td%s>%s</td>" % (attrs, html.escape(cl["text"])))
        out.append("</tr>")
    out.append("</table>")
    return "".join(out)


STYLE = """<style>
body { font-family: 'DejaVu Sans'; font-size: 11pt; margin: 40px; }
table { border-collapse: collapse; margin: 12px 0; }
td { border: 1px solid #000; padding: 5px 14px; }
hr { border: 0; border-top: 1px solid #000; margin: 16px 0; }
.box { border: 1px solid #000; padding: 20px; margin: 20px 0; }
</style>"""

BASIC = [
    [cell("Name", bg="C0C8E0"), cell("Kind", bg="C0C8E0"), cell("Size", bg="C0C8E0")],
    [cell("alpha"), cell("letter"), cell("12")],
    [cell("beta"), cell("letter"), cell("7")],
    [cell("gamma"), cell("letter"), cell("130")],
]

SPANS = [
    [cell("Region", bg="FFE0A0"), cell("Quarter one", cs=2, bg="FFE0A0"), cell("Total", bg="FFE0A0")],
    [cell("North", rs=2), cell("Jan"), cell("Feb"), cell("99", rs=3, bg="D0F0D0")],
    [cell("40"), cell("59")],
    [cell("South"), cell("Mar", cs=2)],
]

NESTED = [
    [cell("inner"), cell("table")],
    [cell("in a"), cell("box")],
]


# Cells packed close: the text device sets "Quarter one Total" and "Jan
# Feb" as single lines across cells.
BORDERS = [
    [cell("Region", rs=2), cell("Quarter one", cs=2, borders={"bottom": (2, "C00000")}), cell("Total")],
    [cell("Jan"), cell("Feb"), cell("99", rs=2, borders={s: (3, "0000C0") for s in
                                                          ("left", "right", "top", "bottom")})],
    [cell("South"), cell("Mar", cs=2)],
]
BORDERS_STYLE = "<style>#b td { padding: 1px 3px; }</style>"


def long_rows():
    return [[cell("r%dc1" % i), cell("item %d" % i), cell("%d.5" % (i * 3))] for i in range(1, 61)]


HTML_PAGES = {
    "html-basic": "<p>A plain table.</p>" + table_html(BASIC),
    "html-spans": "<p>Spans after a rule.</p><hr>" + table_html(SPANS),
    "html-nested": ('<div class="box">' + table_html(NESTED) + '</div>'
                    '<div class="box">A boxed paragraph of words that is no table at all.</div>'),
    "html-long": "<p>Sixty rows.</p>" + table_html(long_rows()),
    "html-borders": BORDERS_STYLE + "<p>Borders of some cells.</p>" + table_html(BORDERS).replace(
        "<table>", '<table id="b">', 1),
}

HTML_TABLES = {
    "html-basic": [BASIC],
    "html-spans": [SPANS],
    "html-nested": [NESTED],
    "html-long": [long_rows()],
    "html-borders": [BORDERS],
}

OPPOSITE = {"left": "right", "right": "left", "top": "bottom", "bottom": "top"}


def cell_borders(rows):
    """The line the page draws along each side of each placed cell, as
    collapsed borders resolve it: of the cell's own border and those of the
    cells across the side, the widest (the tables here tie only in equal
    borders). {(row, column): {side: (pixels, RRGGBB)}}."""
    placed = place(rows)
    slots = {}
    for r, c, cl in placed:
        for dr in range(cl["rs"]):
            for dc in range(cl["cs"]):
                slots[(r + dr, c + dc)] = cl
    out = {}
    for r, c, cl in placed:
        sides = {}
        for side in ("left", "right", "top", "bottom"):
            if side == "left":
                across = [(r + k, c - 1) for k in range(cl["rs"])]
            elif side == "right":
                across = [(r + k, c + cl["cs"]) for k in range(cl["rs"])]
            elif side == "top":
                across = [(r - 1, c + k) for k in range(cl["cs"])]
            else:
                across = [(r + cl["rs"], c + k) for k in range(cl["cs"])]
            best = cl["borders"].get(side, (1, "000000"))
            for slot in across:
                other = slots.get(slot)
                if other is not None:
                    theirs = other["borders"].get(OPPOSITE[side], (1, "000000"))
                    if theirs[0] > best[0]:
                        best = theirs
            sides[side] = best
        out[(r, c)] = sides
    return out


def print_html(name, body):
    path = os.path.join(OUT, name + ".pdf")
    doc = '<!doctype html><html><head><meta charset="utf-8">' + STYLE + "</head><body>" + body + "</body></html>"
    with tempfile.TemporaryDirectory() as tmp:
        page = os.path.join(tmp, "page.html")
        with open(page, "w", encoding="utf-8") as f:
            f.write(doc)
        subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                        "--disable-background-networking", "--user-data-dir=" + tmp,
                        "--no-pdf-header-footer", "--print-to-pdf=" + path, page],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


CAIRO_XS = [80, 180, 280, 380]
CAIRO_YS = [100, 130, 160, 190]


def make_cairo(path):
    import cairo
    surface = cairo.PDFSurface(path, 612, 792)
    ctx = cairo.Context(surface)
    ctx.set_line_width(1)
    ctx.select_font_face("DejaVu Sans")
    ctx.set_font_size(10)
    for r in range(len(CAIRO_YS) - 1):
        for c in range(len(CAIRO_XS) - 1):
            x, y = CAIRO_XS[c], CAIRO_YS[r]
            ctx.rectangle(x, y, CAIRO_XS[c + 1] - x, CAIRO_YS[r + 1] - y)
            ctx.stroke()
            ctx.move_to(x + 8, y + 19)
            ctx.show_text("c%d%d" % (r + 1, c + 1))
    surface.finish()


def cairo_tables():
    rows = [[cell("c%d%d" % (r + 1, c + 1)) for c in range(3)] for r in range(3)]
    return [rows]


def make_reportlab(path):
    from reportlab.lib import colors
    from reportlab.lib.pagesizes import letter
    from reportlab.lib.styles import getSampleStyleSheet, ParagraphStyle
    from reportlab.platypus import Frame, Paragraph, Table, TableStyle

    c = fitz_free_canvas(path, letter)
    styles = getSampleStyleSheet()
    t = Table([["Name", "Kind", "Size"], ["alpha", "letter", "12"], ["beta", "letter", "7"]],
              colWidths=[90, 90, 60])
    t.setStyle(TableStyle([("GRID", (0, 0), (-1, -1), 0.5, colors.black),
                           ("BACKGROUND", (0, 0), (-1, 0), colors.lightgrey)]))
    w, h = t.wrapOn(c, 400, 400)
    t.drawOn(c, 72, 700 - h)

    # A bar chart as charting code draws it: axes and grid lines as lines,
    # bars as filled (and outlined) rectangles.
    c.setLineWidth(0.5)
    c.line(100, 420, 100, 560)
    c.line(100, 420, 360, 420)
    for k in range(1, 5):
        c.setStrokeColor(colors.lightgrey)
        c.line(100, 420 + 30 * k, 360, 420 + 30 * k)
    c.setStrokeColor(colors.black)
    for k, v in enumerate([40, 90, 60, 120]):
        c.setFillColor(colors.steelblue)
        c.rect(115 + 60 * k, 420, 22, v, fill=1, stroke=k % 2)
        c.setFillColor(colors.orange)
        c.rect(139 + 60 * k, 420, 22, v * 0.7, fill=1, stroke=0)
    c.setFillColor(colors.black)

    frame = Frame(72, 200, 220, 160, showBoundary=1)
    frame.addFromList([Paragraph("A frame with a boundary and a paragraph of words in it.", styles["Normal"])], c)
    boxed = ParagraphStyle("boxed", parent=styles["Normal"], borderColor=colors.black, borderWidth=1,
                           borderPadding=8)
    p = Paragraph("A boxed paragraph: its border is a rectangle around words.", boxed)
    p.wrapOn(c, 200, 100)
    p.drawOn(c, 340, 300)
    c.showPage()
    c.save()


def fitz_free_canvas(path, size):
    from reportlab.pdfgen import canvas
    return canvas.Canvas(path, pagesize=size, pageCompression=0)


# ---------------------------------------------------------------- oracles

def byte(v):
    return int(v * 255 + 0.5)


def color_hex(rgb):
    if not rgb:
        return "000000"
    if len(rgb) == 1:
        rgb = (rgb[0],) * 3
    return "%02X%02X%02X" % tuple(byte(v) for v in rgb[:3])


def classify(x, y, w, h, fill, color):
    """The records the capture makes of one rectangle subpath."""
    tw, th = abs(int(w)), abs(int(h))
    if w == 0 or h == 0 or (tw < 4 and th < 4):
        return []
    thin = tw < 4 or th < 4
    if fill:
        kind = "r" if thin else "f"
        return [(kind, x, y, w, h, color_hex(fill))]
    return [("r" if thin else "b", x, y, w, h, color_hex(color))]


def write_rules(pdf, out, y_down):
    doc = fitz.open(pdf)
    lines = []
    for pno, page in enumerate(doc, 1):
        lines.append("page %d" % pno)
        seen = set()
        for d in page.get_drawings():
            rects = [it[1] for it in d["items"] if it[0] == "re"]
            if not rects or d["items"][-1][0] != "re":
                continue
            kind = d.get("type")
            halves = []
            if kind in ("f", "fs"):
                halves.append((d.get("fill"), None))
            if kind == "fs":
                # Both halves of a fill-and-stroke paint take the fill colour.
                halves.append((d.get("fill"), None))
            if kind == "s":
                halves.append((None, d.get("color")))
            for fill, color in halves:
                for r in rects:
                    if y_down:
                        x, y, w, h = r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0
                    else:
                        x, y, w, h = r.x0, r.y1, r.x1 - r.x0, r.y0 - r.y1
                    for rec in classify(x, y, w, h, fill, color):
                        key = tuple(round(v, 4) for v in rec[1:5])
                        if rec[0] != "f":
                            if key in seen:
                                continue
                            seen.add(key)
                        lines.append("%s %.4f %.4f %.4f %.4f %s" % rec)
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


def write_words(pdf, out):
    doc = fitz.open(pdf)
    lines = []
    for pno, page in enumerate(doc, 1):
        for w in page.get_text("words"):
            lines.append("word %d %.3f %.3f %.3f %.3f %s" % (pno, w[0], w[1], w[2], w[3], hexs(w[4])))
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


def write_expect(pdf, tables, out, borders=False):
    """Expected cells per page. A table over several pages is split where
    PyMuPDF finds the first word of each row; its rows are counted from 1
    again on every page."""
    doc = fitz.open(pdf)
    where = {}
    for pno, page in enumerate(doc, 1):
        for w in page.get_text("words"):
            where.setdefault(w[4], pno)
    lines = []
    for rows in tables:
        placed = place(rows)
        lines_of = cell_borders(rows) if borders else {}
        ncols = max(c + cl["cs"] for r, c, cl in placed)
        row_page = [where.get(row[0]["text"].split()[0], 1) for row in rows]
        for pno in sorted(set(row_page)):
            first = row_page.index(pno)
            count = row_page.count(pno)
            lines.append("table %d %d %d" % (pno, count, ncols))
            for r, c, cl in placed:
                if row_page[r] != pno:
                    continue
                line = "cell %d %d %d %d %s %s" % (r - first + 1, c + 1, cl["cs"], cl["rs"],
                                                   cl["bg"] or "-", hexs(cl["text"]))
                for side in ("left", "right", "top", "bottom") if borders else ():
                    px, color = lines_of[(r, c)][side]
                    line += " %s/%g" % (color, px * 0.75)
                lines.append(line)
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, body in HTML_PAGES.items():
        pdf = os.path.join(OUT, name + ".pdf")
        if "--chromium" in sys.argv or not os.path.exists(pdf):
            print_html(name, body)
        write_rules(pdf, os.path.join(OUT, name + ".rules"), True)
        write_words(pdf, os.path.join(OUT, name + ".words"))
        write_expect(pdf, HTML_TABLES[name], os.path.join(OUT, name + ".expect"), name == "html-borders")
    pdf = os.path.join(OUT, "cairo-grid.pdf")
    make_cairo(pdf)
    write_rules(pdf, os.path.join(OUT, "cairo-grid.rules"), True)
    write_words(pdf, os.path.join(OUT, "cairo-grid.words"))
    write_expect(pdf, cairo_tables(), os.path.join(OUT, "cairo-grid.expect"))
    pdf = os.path.join(OUT, "rl-nontables.pdf")
    make_reportlab(pdf)
    write_rules(pdf, os.path.join(OUT, "rl-nontables.rules"), False)
    write_words(pdf, os.path.join(OUT, "rl-nontables.words"))
    write_expect(pdf, [], os.path.join(OUT, "rl-nontables.expect"))


if __name__ == "__main__":
    main()
