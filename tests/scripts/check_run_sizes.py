#!/usr/bin/python3
"""Checks the font sizes of a converted package's runs against PyMuPDF.

  /usr/bin/python3 tests/scripts/check_run_sizes.py SOURCE.pdf PACKAGE.pptx

Slide n is page n. A text box is one text line: the sz of each of its runs
and of its end-of-paragraph properties must be PyMuPDF's size of the line's
first span times 100, rounded, where that span is the leftmost one whose
middle lies inside the box's height and whose left edge lies inside its
width (within a point), and whose first word is the box's first word. A run
of a table cell is matched by its text with PyMuPDF's lines, which must all
have that size. Sizes are compared with what the format allows (1 to 4000
points).

Prints one line per problem and "ok: N runs" when there is none (N > 0);
the exit status is 1 when there is a problem or no run was checked.
"""

import sys
import zipfile

import fitz
from lxml import etree

A = "http://schemas.openxmlformats.org/drawingml/2006/main"
P = "http://schemas.openxmlformats.org/presentationml/2006/main"
NS = {"a": A, "p": P}
EMU_PER_POINT = 12700.0


def expected(size):
    return min(400000, max(100, int(round(size * 100))))


def page_spans(page):
    spans, lines = [], []
    for block in page.get_text("dict")["blocks"]:
        for line in block.get("lines", []):
            texts = []
            for s in line["spans"]:
                texts.append(s["text"])
                if s["text"].strip():
                    spans.append(s)
            first = next((s for s in line["spans"] if s["text"].strip()), None)
            if first:
                lines.append(("".join(texts).strip(), first["size"]))
    return spans, lines


def sizes_of(element):
    return [int(r.get("sz")) for r in element.iter("{%s}rPr" % A, "{%s}endParaRPr" % A) if r.get("sz")]


def main():
    pdf = fitz.open(sys.argv[1])
    package = zipfile.ZipFile(sys.argv[2])
    problems, runs = [], 0
    for n in range(1, pdf.page_count + 1):
        name = "ppt/slides/slide%d.xml" % n
        if name not in package.namelist():
            problems.append("%s: missing" % name)
            continue
        slide = etree.fromstring(package.read(name))
        spans, lines = page_spans(pdf[n - 1])
        for shape in slide.iter("{%s}sp" % P):
            off, ext = shape.find(".//a:off", NS), shape.find(".//a:ext", NS)
            text = "".join(t.text or "" for t in shape.iter("{%s}t" % A)).strip()
            if off is None or ext is None or not text:
                continue
            x, y = int(off.get("x")) / EMU_PER_POINT, int(off.get("y")) / EMU_PER_POINT
            w, h = int(ext.get("cx")) / EMU_PER_POINT, int(ext.get("cy")) / EMU_PER_POINT
            inside = [s for s in spans
                      if y <= (s["bbox"][1] + s["bbox"][3]) / 2 <= y + h and x - 1 <= s["bbox"][0] <= x + w]
            if not inside:
                problems.append("slide %d: no span under the box of %r" % (n, text))
                continue
            first = min(inside, key=lambda s: s["bbox"][0])
            if first["text"].split()[0] != text.split()[0]:
                problems.append("slide %d: box %r starts where the span %r does" % (n, text, first["text"]))
                continue
            for sz in sizes_of(shape):
                runs += 1
                if sz != expected(first["size"]):
                    problems.append("slide %d: %r has sz %d, its span %.4f" % (n, text, sz, first["size"]))
        for cell in slide.iter("{%s}tc" % A):
            for run in cell.iter("{%s}r" % A):
                text = "".join(t.text or "" for t in run.iter("{%s}t" % A)).strip()
                if not text:
                    continue
                matches = [size for line, size in lines if line == text]
                if not matches:
                    problems.append("slide %d: no line %r for the cell run" % (n, text))
                    continue
                runs += 1
                sz = sizes_of(run)[0]
                if any(sz != expected(size) for size in matches):
                    problems.append("slide %d: cell run %r has sz %d, its lines %s" % (n, text, sz, matches))
    for p in problems:
        print(p)
    if not problems and runs:
        print("ok: %d runs" % runs)
    return 1 if problems or not runs else 0


if __name__ == "__main__":
    sys.exit(main())
