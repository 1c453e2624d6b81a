#!/usr/bin/python3
"""Shows a .pptx in an independent renderer: the npm package pptx-preview
(1.0.7) in headless Chromium. Prints "slides: N" as the renderer counts them
and can save a screenshot of the slides.

  /usr/bin/python3 tests/scripts/preview_pptx.py FILE.pptx [--screenshot OUT.png]
      [--modules DIR]

DIR (default build/pptx-preview) holds the npm package; it is installed
there with npm when missing. Needs the Debian package chromium and npm.
The renderer shows nothing, without an error, when a package lists a
missing part: compare the slide count with what was written.
"""

import argparse
import base64
import os
import re
import subprocess
import sys
import tempfile

VERSION = "1.0.7"


def chromium(args, page):
    with tempfile.TemporaryDirectory() as profile:
        command = ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                   "--disable-background-networking", "--user-data-dir=" + profile,
                   "--virtual-time-budget=15000"] + args + [page]
        return subprocess.run(command, capture_output=True, text=True, timeout=180).stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pptx")
    parser.add_argument("--screenshot")
    parser.add_argument("--modules", default=os.path.join("build", "pptx-preview"))
    options = parser.parse_args()

    library = os.path.join(options.modules, "node_modules", "pptx-preview", "dist",
                           "pptx-preview.umd.js")
    if not os.path.exists(library):
        os.makedirs(options.modules, exist_ok=True)
        subprocess.run(["npm", "install", "--prefix", options.modules, "--no-audit", "--no-fund",
                        "pptx-preview@" + VERSION], check=True, stdout=subprocess.DEVNULL)
    with open(library) as f:
        umd = f.read()
    with open(options.pptx, "rb") as f:
        deck = base64.b64encode(f.read()).decode()

    html = """<!doctype html><html><head><meta charset="utf-8"></head><body>
<div id="wrap"></div><pre id="result">pending</pre>
<script>%s</script>
<script>
const bytes = Uint8Array.from(atob("%s"), c => c.charCodeAt(0));
const viewer = pptxPreview.init(document.getElementById("wrap"),
                                {width: 960, height: 720, mode: "list"});
viewer.preview(bytes.buffer).then(() => {
  document.getElementById("result").textContent = "slides: " + viewer.slideCount;
}).catch(e => { document.getElementById("result").textContent = "error: " + e; });
</script></body></html>""" % (umd, deck)
    with tempfile.TemporaryDirectory() as work:
        page = os.path.join(work, "page.html")
        with open(page, "w") as f:
            f.write(html)
        dom = chromium(["--dump-dom"], page)
        if options.screenshot:
            chromium(["--window-size=1000,2400",
                      "--screenshot=" + os.path.abspath(options.screenshot)], page)
    found = re.search(r'<pre id="result">([^<]*)', dom)
    result = found.group(1) if found else "no result"
    print(result)
    return 0 if result.startswith("slides: ") else 1


if __name__ == "__main__":
    sys.exit(main())
