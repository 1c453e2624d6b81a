#!/usr/bin/python3
"""Writes the documents of the rasterizing device benchmark into OUTDIR, each
with its text removed except for Type 3 text (the device draws no other
glyphs, so both renderers get the same work):

  report.pdf  a 40-page reportlab report (bench/make_conversion_bench_pdf.py)
  chromium.pdf  Chromium's CJK page with Type 3 fonts, repeated 20 times
  photos.pdf  a 20-page img2pdf photo book of 1200 x 900 photos

  /usr/bin/python3 bench/make_rasterdevice_bench_pdfs.py OUTDIR CJK_PDF
"""
import io
import math
import os
import subprocess
import sys

import img2pdf
import pikepdf
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "scripts"))
from make_rasterdevice_pages import strip_text  # noqa: E402


def photo(seed):
    w, h = 1200, 900
    img = Image.new("RGB", (w, h))
    px = img.load()
    for y in range(h):
        for x in range(w):
            v = math.sin((x + seed * 37) / 90.0) + math.cos((y - seed * 11) / 70.0)
            px[x, y] = (int(120 + 60 * v) & 255, (x * 255 // w + seed * 13) & 255, (y * 255 // h) & 255)
    b = io.BytesIO()
    img.save(b, format="JPEG", quality=85)
    return b.getvalue()


def main():
    out, cjk = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    raw = os.path.join(out, "report-raw.pdf")
    subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_conversion_bench_pdf.py"), raw, "40"], check=True)
    strip_text(raw, os.path.join(out, "report.pdf"))
    one = os.path.join(out, "chromium-one.pdf")
    strip_text(cjk, one)
    pdf = pikepdf.open(one)
    for _ in range(19):
        pdf.pages.append(pdf.pages[0])
    pdf.save(os.path.join(out, "chromium.pdf"))
    with open(os.path.join(out, "photos.pdf"), "wb") as f:
        f.write(img2pdf.convert([photo(i) for i in range(20)],
                                layout_fun=img2pdf.get_fixed_dpi_layout_fun((150, 150))))


if __name__ == "__main__":
    main()
