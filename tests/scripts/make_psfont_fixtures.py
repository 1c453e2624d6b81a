#!/usr/bin/python3
"""Makes the committed fixtures of the PostScript device's font test
(tests/scripts/psdevice_fonts_test.py) that need fonts CI does not install:

  tests/data/psdevice/chromium-noto-type3.pdf
      headless Chromium printing CJK text in 'Noto Sans CJK JP' (package
      fonts-noto-cjk), which Chromium writes as Type 3 fonts, one line in
      black and one in colour.

Usage: /usr/bin/python3 tests/scripts/make_psfont_fixtures.py
"""
import os
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "tests", "data", "psdevice")

PAGE = """<html><head><meta charset="utf-8"></head><body style="margin:40px">
<p style="font-family:'Noto Sans CJK JP';font-size:28px">\u65e5\u672c\u8a9e\u306e\u6587\u7ae0</p>
<p style="font-family:'Noto Sans CJK JP';font-size:20px;color:#c03">\u6771\u4eac\u90fd</p>
</body></html>
"""


def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        page = os.path.join(tmp, "page.html")
        with open(page, "w", encoding="utf-8") as f:
            f.write(PAGE)
        subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                        "--disable-background-networking", "--user-data-dir=" + tmp + "/profile",
                        "--no-pdf-header-footer", "--print-to-pdf=" + os.path.join(OUT, "chromium-noto-type3.pdf"),
                        page], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
