#!/usr/bin/python3
"""PyMuPDF's answers for the text-search tests: for a few words of page 1,
every search_for box (top to bottom, left to right), and for every text
block the text of get_text("text", clip=...) of its box widened by 1 point.

    text_search_oracle.py FILE.pdf

Prints "search WORD N x0 y0 x1 y1 ..." and "region x0 y0 x1 y1 LEN\\nTEXT"."""
import sys

try:
    import fitz
except ImportError:
    print("skip")
    sys.exit(0)

WORDS = ["the", "line", "page", "of", "text", "Item"]

doc = fitz.open(sys.argv[1])
page = doc[0]
out = []
for w in WORDS:
    boxes = sorted(page.search_for(w), key=lambda r: (round(r.y0, 1), r.x0))
    if not boxes:
        continue
    out.append("search %s %d %s" % (w, len(boxes), " ".join("%.3f %.3f %.3f %.3f" % tuple(r) for r in boxes)))
for b in page.get_text("blocks"):
    if b[6] != 0:
        continue
    clip = fitz.Rect(b[:4]) + (-1, -1, 1, 1)
    text = page.get_text("text", clip=clip).encode("utf-8")
    out.append("region %.3f %.3f %.3f %.3f %d" % (clip.x0, clip.y0, clip.x1, clip.y1, len(text)))
    sys.stdout.write("\n".join(out) + "\n")
    sys.stdout.flush()
    sys.stdout.buffer.write(text + b"\n")
    out = []
sys.stdout.write("\n".join(out) + "\n")
