#!/usr/bin/python3
"""Tables of Chromium-printed HTML as the slides and the RTF show them.

Converts the HTML tables of tests/data/tables (printed by headless
Chromium, see make_table_fixtures.py) with pdf2pptx and rtf-export and
checks them against what the HTML says (the fixture's NAME.expect):

  - the slide has one table; every HTML cell, found at its place in the
    table's grid (gridSpan, rowSpan, hMerge and vMerge followed), holds
    exactly the HTML cell's text;
  - where the fixture gives borders, each edge of the cell shows the line
    the page draws (its colour, and its width within a tenth of a point) and no line
    where the page draws none: the edges between the rows of a cell that
    spans rows have none;
  - the RTF table box holds each cell's text once, and its cells carry a
    border control word for exactly the edges that the slide draws.

  /usr/bin/python3 tests/scripts/table_slides_test.py --pdf2pptx PATH --rtf-export PATH

Exits 77 (skipped) when lxml is missing, 1 under CI=true.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import oracle_check  # noqa: E402

DATA = os.path.join(HERE, "..", "data", "tables")
# One table each: the fixtures whose cells hold text only from one cell of
# the HTML.
FILES = ["html-borders", "html-spans", "html-basic"]
SIDES = ["lnL", "lnR", "lnT", "lnB"]


def read_expect(name):
    cells = []
    with open(os.path.join(DATA, name + ".expect")) as f:
        for line in f:
            parts = line.split()
            if not parts or parts[0] != "cell":
                continue
            row, column, cs, rs = (int(v) for v in parts[1:5])
            text = bytes.fromhex(parts[6]).decode("utf-8") if parts[6] != "-" else ""
            borders = [normal(b) for b in parts[7:11]] if len(parts) >= 11 else None
            cells.append({"row": row, "column": column, "cs": cs, "rs": rs, "text": text, "borders": borders})
    return cells


def normal(border):
    if border == "-":
        return "-"
    color, width = border.split("/")
    return "%s/%s" % (color.upper(), width)


def slide_grid(package):
    """The first table of slide 1 as {(row, column): a:tc}, both from 1,
    with the grid position of every a:tc element."""
    from lxml import etree
    ns = {"a": "http://schemas.openxmlformats.org/drawingml/2006/main"}
    with zipfile.ZipFile(package) as z:
        root = etree.fromstring(z.read("ppt/slides/slide1.xml"))
    tables = root.findall(".//a:tbl", ns)
    grid = {}
    for r, tr in enumerate(tables[0].findall("a:tr", ns) if tables else [], 1):
        for c, tc in enumerate(tr.findall("a:tc", ns), 1):
            grid[(r, c)] = tc
    return len(tables), grid, ns


def cell_text(tc, ns):
    paragraphs = ["".join(p.xpath(".//a:r/a:t/text()", namespaces=ns)) for p in tc.findall("a:txBody/a:p", ns)]
    return " ".join(" ".join(paragraphs).split())


def edge(tc, side, ns):
    line = tc.find("a:tcPr/a:" + side, ns)
    if line is None:
        return "missing"
    if line.find("a:noFill", ns) is not None:
        return "-"
    color = line.find("a:solidFill/a:srgbClr", ns)
    return "%s/%.3f" % (color.get("val").upper() if color is not None else "?", int(line.get("w", "0")) / 12700.0)


def same_line(got, want):
    """The same colour and a width within 0.1 point (the page's rules are
    captured at the raster's resolution), or both no line."""
    if "/" not in got or "/" not in want:
        return got == want
    (gc, gw), (wc, ww) = got.split("/"), want.split("/")
    return gc == wc and abs(float(gw) - float(ww)) <= 0.1


def check_slide(name, package, cells):
    faults = []
    count, grid, ns = slide_grid(package)
    if count != 1:
        return ["%s: %d tables on the slide, expected 1" % (name, count)]
    for cell in cells:
        where = "%s: cell %d.%d %r" % (name, cell["row"], cell["column"], cell["text"])
        head = grid.get((cell["row"], cell["column"]))
        if head is None:
            faults.append(where + ": not in the slide's table")
            continue
        text = cell_text(head, ns)
        if text != cell["text"]:
            faults.append("%s: holds %r" % (where, text))
        if int(head.get("gridSpan", "1")) != cell["cs"] or int(head.get("rowSpan", "1")) != cell["rs"]:
            faults.append("%s: spans %s x %s" % (where, head.get("gridSpan", "1"), head.get("rowSpan", "1")))
        for k in range(1, cell["cs"]):
            covered = grid.get((cell["row"], cell["column"] + k))
            if covered is None or covered.get("hMerge") != "1" or cell_text(covered, ns):
                faults.append("%s: grid column %d not covered" % (where, cell["column"] + k))
        if not cell["borders"]:
            continue
        left, right, top, bottom = cell["borders"]
        for k in range(cell["rs"]):
            piece = grid.get((cell["row"] + k, cell["column"]))
            if piece is None or (k > 0 and piece.get("vMerge") != "1"):
                faults.append("%s: row piece %d missing" % (where, k))
                continue
            want = [left, right, top if k == 0 else "-", bottom if k + 1 == cell["rs"] else "-"]
            got = [edge(piece, side, ns) for side in SIDES]
            if not all(same_line(a, b) for a, b in zip(got, want)):
                faults.append("%s: row piece %d edges %r, the page draws %r" % (where, k, got, want))
    return faults


def rtf_cells(rtf):
    """The cells of the RTF's table rows: (border sides, text) per cell,
    the sides as the letters l, t, r, b of the \\clbrdr words."""
    out = []
    for row in re.findall(r"\\trowd(.*?)\\row", rtf, re.S):
        props = re.split(r"\\cellx-?\d+", row)
        texts = re.findall(r"((?:(?!\\cell\b).)*?)\\cell\b", props[-1], re.S)
        for k, prop in enumerate(props[:-1]):
            sides = "".join(re.findall(r"\\clbrdr([ltrb])", prop))
            words = re.findall(r"\{([^{}\\]*)\}", texts[k]) if k < len(texts) else []
            out.append((sides, " ".join(" ".join(words).split())))
    return out


def check_rtf(name, rtf_path, package, cells):
    faults = []
    with open(rtf_path, encoding="latin-1") as f:
        rtf = f.read()
    _, grid, ns = slide_grid(package)
    found = rtf_cells(rtf)
    texts = [t for _, t in found if t]
    expected = [cell["text"] for cell in cells if cell["text"]]
    if sorted(texts) != sorted(expected):
        faults.append("%s (RTF): cell texts %r, the HTML's %r" % (name, sorted(texts), sorted(expected)))
    # The RTF cells in order are the slide's cell records in order: those
    # with a body, the start of a gridSpan, or a vMerge piece.
    records = []
    for key in sorted(grid):
        tc = grid[key]
        if tc.get("hMerge") == "1":
            continue
        sides = "".join(letter for letter, side in zip("lrtb", SIDES) if edge(tc, side, ns) not in ("-", "missing"))
        records.append("".join(sorted(sides)))
    rtf_sides = ["".join(sorted(s)) for s, _ in found]
    if records != rtf_sides:
        faults.append("%s (RTF): bordered sides per cell %r, the slide's %r" % (name, rtf_sides, records))
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pdf2pptx", required=True)
    parser.add_argument("--rtf-export", required=True)
    options = parser.parse_args()
    try:
        import lxml  # noqa: F401
    except ImportError:
        return oracle_check.missing("python3-lxml is not installed")
    faults = []
    with tempfile.TemporaryDirectory() as work:
        for name in FILES:
            pdf = os.path.join(DATA, name + ".pdf")
            package = os.path.join(work, name + ".pptx")
            rtf = os.path.join(work, name + ".rtf")
            subprocess.run([options.pdf2pptx, pdf, "-o", package], check=True, capture_output=True, timeout=300)
            subprocess.run([options.rtf_export, "--mode", "1", pdf, rtf], check=True, capture_output=True, timeout=300)
            cells = read_expect(name)
            found = check_slide(name, package, cells)
            if not found:
                found = check_rtf(name, rtf, package, cells)
            print("%s: %s" % (name, "ok" if not found else "%d faults" % len(found)))
            faults += found
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
