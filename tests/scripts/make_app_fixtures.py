#!/usr/bin/python3
"""Makes the PDF fixtures of the conversion tests (tests/app/):

  three-pages.pdf   three Letter pages, one line of Helvetica text each
                    ("Page one", "Page two", "Page three"), a URI link on
                    the second.
  report.pdf        an HTML page printed by headless Chromium: a heading,
                    a paragraph with two links (one URI holding "&"), a
                    ruled table of four rows, a mailto link; embedded
                    TrueType subsets, an "fi" ligature glyph.
  cjk-fallback.pdf  Chinese, Japanese and Korean paragraphs printed by
                    Chromium in Droid Sans Fallback: embedded TrueType
                    (Identity-H) and, for the bold heading and the Korean
                    line, Type 3 fonts whose matrix flips the glyphs under
                    a flipped text matrix.
  cjk-cid.pdf       the same languages in the predefined CMaps of reportlab
                    (UniJIS-UCS2-H, UniGB-UCS2-H, UniKS-UCS2-H) with CID
                    fonts that are not embedded.

Run with Debian's interpreter:  /usr/bin/python3 tests/scripts/make_app_fixtures.py
(report.pdf and cjk-fallback.pdf need the Debian packages chromium,
fonts-dejavu-core and fonts-droid-fallback.)
"""

import os
import subprocess
import tempfile

from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.cidfonts import UnicodeCIDFont
from reportlab.pdfgen import canvas

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "app")

REPORT_HTML = """<!doctype html><html><head><meta charset="utf-8"><title>Quarterly report</title>
<style>body{font-family:'DejaVu Sans';font-size:12pt;margin:2cm}
table{border-collapse:collapse;margin-top:12pt}td,th{border:1px solid #333;padding:4pt 8pt}
th{background:#dde}a{color:#0645ad}</style></head><body>
<h1>Quarterly report</h1>
<p>Sales grew in every region. The figures come from the
<a href="https://example.com/ledger?year=2026&amp;q=3">ledger</a>
and are checked by <a href="https://example.org/audit">the audit team</a>.</p>
<table><tr><th>Region</th><th>Units</th><th>Revenue</th></tr>
<tr><td>North</td><td>1200</td><td>48000</td></tr>
<tr><td>South</td><td>950</td><td>38000</td></tr>
<tr><td>West</td><td>700</td><td>28000</td></tr></table>
<p>Contact <a href="mailto:sales@example.com">sales@example.com</a> for details.</p>
</body></html>
"""

CJK_HTML = """<!doctype html><html><head><meta charset="utf-8"><title>会议纪要</title>
<style>body{font-family:'Droid Sans Fallback';font-size:14pt;margin:2cm}</style></head><body>
<h1>会议纪要</h1>
<p>第二次会议于星期三下午举行。</p>
<p>日本語の文章も含まれています。</p>
<p>한국어 문장도 있습니다.</p>
</body></html>
"""


def three_pages(path):
    c = canvas.Canvas(path, pagesize=(612, 792), pageCompression=0, invariant=1)
    for n, word in enumerate(("one", "two", "three"), 1):
        c.setFont("Helvetica", 18)
        c.drawString(72, 700, "Page " + word)
        if n == 2:
            c.linkURL("https://example.com/two", (72, 695, 200, 720), relative=0)
        c.showPage()
    c.save()


def print_html(html, path):
    with tempfile.TemporaryDirectory() as work:
        page = os.path.join(work, "page.html")
        with open(page, "w", encoding="utf-8") as f:
            f.write(html)
        profile = os.path.join(work, "profile")
        subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                        "--disable-background-networking", "--disable-component-update", "--disable-sync",
                        "--user-data-dir=" + profile, "--no-pdf-header-footer",
                        "--print-to-pdf=" + os.path.abspath(path), page],
                       check=True, capture_output=True, timeout=300)


def cjk_cid(path):
    for name in ("HeiseiMin-W3", "STSong-Light", "HYSMyeongJo-Medium"):
        pdfmetrics.registerFont(UnicodeCIDFont(name))
    c = canvas.Canvas(path, pagesize=(595, 842), pageCompression=0, invariant=1)
    c.setFont("HeiseiMin-W3", 16)
    c.drawString(72, 760, "議事録：第二回の会議")
    c.setFont("HeiseiMin-W3", 12)
    c.drawString(72, 730, "日本語のテキストです。")
    c.setFont("STSong-Light", 12)
    c.drawString(72, 700, "这是中文的文本。")
    c.setFont("HYSMyeongJo-Medium", 12)
    c.drawString(72, 670, "한국어 텍스트입니다.")
    c.showPage()
    c.save()


def main():
    os.makedirs(OUT, exist_ok=True)
    three_pages(os.path.join(OUT, "three-pages.pdf"))
    print_html(REPORT_HTML, os.path.join(OUT, "report.pdf"))
    print_html(CJK_HTML, os.path.join(OUT, "cjk-fallback.pdf"))
    cjk_cid(os.path.join(OUT, "cjk-cid.pdf"))


if __name__ == "__main__":
    main()
