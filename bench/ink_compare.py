#!/usr/bin/python3
"""How much of each page's ink its slide carries, and how much slide ink the
page has: ink recall and precision of converted pages, for one or more
builds of the converter side by side.

  /usr/bin/python3 bench/ink_compare.py --converter after=build/rel/app/pdf2pptx \\
      [--converter before=/tmp/ink-before/build/rel/app/pdf2pptx] [--generated] \\
      [--modules build/pptx-preview] [--dpi 50] [--max-pages 6] [--jobs 3] [--work DIR] [--json OUT] [PDF...]

For every page: PyMuPDF renders the page; each converter turns the whole
file into a package (graphics on, as the application converts) and the
slide is drawn by the independent renderer of the preview test (the npm
package pptx-preview in headless Chromium), cropped to the page and scaled
to the page's pixels. A pixel is ink when one of its channels is below 224
(not near white). Recall is the share of page ink pixels that have slide
ink within 2 pixels; precision the share of slide ink pixels that have page
ink within 2 pixels. Totals are over all pixels of the set (pages weighted
by their ink), beside the mean of the pages.

The set: the PDFs given, plus with --generated the PDFs the tests make,
written into the work folder (reportlab papers and turned lines, pycairo
text, Chromium-printed pages and tables, forms, a scan with an invisible
text layer, tints, busy pages, dashes and dots under stretching matrices;
charts and photographs are to be given). A
file longer than --max-pages pages is cut to its first pages first. Needs PyMuPDF, PIL, numpy, chromium and npm
(the renderer is installed into --modules from tests/preview's lock file
when missing).
"""

import argparse
import concurrent.futures
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, "..", "tests", "scripts")
sys.path.insert(0, SCRIPTS)

import preview_pptx  # noqa: E402

INK_BELOW = 224
REACH = 2

# Every slide of a deck, one below the other; the record holds each slide's
# place and size on the page.
PAGE = """<!doctype html><html><head><meta charset="utf-8">
<style>html,body{margin:0;background:#fff;overflow:hidden} #result{position:absolute;left:-99999px}
.pptx-preview-wrapper{height:auto !important;overflow:visible !important}</style></head><body>
<div id="deck"></div><pre id="result">pending</pre>
<script>%(library)s</script>
<script>
async function run() {
  const bytes = Uint8Array.from(atob("%(deck)s"), c => c.charCodeAt(0));
  const wrap = document.getElementById("deck");
  const viewer = pptxPreview.init(wrap, {width: %(width)d, height: %(height)d, mode: "list"});
  await viewer.preview(bytes.buffer);
  await Promise.all(Array.from(wrap.querySelectorAll("img")).map(i => i.complete ? null : new Promise(done => {
    i.addEventListener("load", done);
    i.addEventListener("error", done);
    setTimeout(done, 2000);
  })));
  const boxes = Array.from(wrap.querySelectorAll(".pptx-preview-slide-wrapper")).map(s => {
    const r = s.getBoundingClientRect();
    return [r.left, r.top, r.width, r.height];
  });
  document.getElementById("result").textContent = JSON.stringify({boxes: boxes});
}
run().catch(e => { document.getElementById("result").textContent = JSON.stringify({error: String(e)}); });
</script></body></html>"""


def ink_mask(image):
    import numpy
    pixels = numpy.asarray(image.convert("RGB"))
    return pixels.min(axis=2) < INK_BELOW


def near(mask):
    """Pixels within REACH pixels (a square) of a set pixel."""
    import numpy
    h, w = mask.shape
    padded = numpy.zeros((h + 2 * REACH, w + 2 * REACH), dtype=bool)
    padded[REACH:REACH + h, REACH:REACH + w] = mask
    out = numpy.zeros_like(mask)
    for dy in range(2 * REACH + 1):
        for dx in range(2 * REACH + 1):
            out |= padded[dy:dy + h, dx:dx + w]
    return out


def page_images(pdf, dpi):
    import fitz
    from PIL import Image
    images = []
    doc = fitz.open(pdf)
    for page in doc:
        pix = page.get_pixmap(dpi=dpi, alpha=False)
        images.append(Image.frombytes("RGB", (pix.width, pix.height), pix.samples))
    doc.close()
    return images


def slide_size(package):
    """The slide size in points from the presentation part."""
    import zipfile
    with zipfile.ZipFile(package) as z:
        xml = z.read("ppt/presentation.xml").decode("utf-8")
    m = re.search(r'<p:sldSz[^>]*cx="(\d+)"[^>]*cy="(\d+)"', xml)
    return int(m.group(1)) / 12700.0, int(m.group(2)) / 12700.0


def slide_images(package, pages, modules, dpi, work):
    """The slides of a package drawn by the renderer, each cropped to its
    page's area and scaled to the page image's size; None for a slide the
    renderer did not show."""
    import base64
    from PIL import Image
    with open(preview_pptx.library_path(modules)) as f:
        library = f.read()
    with open(package, "rb") as f:
        deck = base64.b64encode(f.read()).decode()
    sw, sh = slide_size(package)
    width = max(1, int(round(sw * dpi / 72.0)))
    height = max(1, int(round(sh * dpi / 72.0)))
    html = os.path.join(work, os.path.basename(package) + ".html")
    with open(html, "w") as f:
        f.write(PAGE % {"library": library, "deck": deck, "width": width, "height": height})
    # The renderer centres each slide in the window and puts 10 pixels
    # between slides.
    window_width = width + 100
    shot = os.path.join(work, os.path.basename(package) + ".png")
    preview_pptx.chromium(["--window-size=%d,%d" % (window_width, (height + 10) * len(pages) + 100),
                           "--hide-scrollbars", "--screenshot=" + shot], html)
    image = Image.open(shot).convert("RGB")
    record = {"boxes": [[(window_width - width) / 2, k * (height + 10), width, height] for k in range(len(pages))]}
    out = []
    for number, page in enumerate(pages):
        if number >= len(record["boxes"]) or record["boxes"][number][2] <= 0:
            out.append(None)
            continue
        left, top, w, h = record["boxes"][number]
        # The page covers the slide's top-left part when pages differ in size.
        pw, ph = page.size
        box = (left, top, left + pw * w / width, top + ph * h / height)
        out.append(image.crop(tuple(int(round(v)) for v in box)).resize(page.size))
    return out


def compare(page, slide):
    """(page ink, page ink with slide ink near, slide ink, slide ink with
    page ink near)."""
    a = ink_mask(page)
    b = ink_mask(slide) if slide is not None else a & False
    return (int(a.sum()), int((a & near(b)).sum()), int(b.sum()), int((b & near(a)).sum()))


def cut(pdf, max_pages, work):
    import fitz
    doc = fitz.open(pdf)
    if doc.page_count <= max_pages:
        doc.close()
        return pdf
    doc.select(list(range(max_pages)))
    path = os.path.join(work, os.path.basename(pdf))
    doc.save(path)
    doc.close()
    return path


def generated(out):
    """The PDFs the tests make, written into out."""
    import rtf_fixtures
    os.makedirs(out, exist_ok=True)
    subprocess.run([sys.executable, os.path.join(SCRIPTS, "make_conversion_fixtures.py"), out], check=True,
                   stdout=subprocess.DEVNULL)
    rtf_fixtures.make_reportlab(os.path.join(out, "papers.pdf"))
    rtf_fixtures.make_cairo(os.path.join(out, "cairo-text.pdf"))
    if shutil.which("chromium"):
        rtf_fixtures.make_chromium(os.path.join(out, "chromium-page.pdf"), out)
    # Dashes and dots under matrices that scale x and y differently.
    try:
        import dashed_lines_test
    except SystemExit:  # its page makers' modules are missing
        dashed_lines_test = None
    if dashed_lines_test:
        dashed_lines_test.make_stretched(os.path.join(out, "stretched-wide.pdf"), True)
        dashed_lines_test.make_stretched(os.path.join(out, "stretched-tall.pdf"), False)
        dashed_lines_test.make_stretched_curves(os.path.join(out, "stretched-curves.pdf"))
    files = sorted(glob.glob(os.path.join(out, "*.pdf")))
    files += sorted(glob.glob(os.path.join(HERE, "..", "tests", "data", "tables", "*.pdf")))
    return files


def ratio(a, b):
    return a / b if b else 1.0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("pdfs", nargs="*")
    parser.add_argument("--converter", action="append", required=True, help="LABEL=PATH of a pdf2pptx")
    parser.add_argument("--generated", action="store_true")
    parser.add_argument("--modules", default=os.path.join("build", "pptx-preview"))
    parser.add_argument("--dpi", type=int, default=50)
    parser.add_argument("--max-pages", type=int, default=6)
    parser.add_argument("--jobs", type=int, default=3, help="files measured at once")
    parser.add_argument("--work")
    parser.add_argument("--json")
    options = parser.parse_args()
    converters = [c.split("=", 1) for c in options.converter]
    work = options.work or tempfile.mkdtemp(prefix="ink-")
    os.makedirs(work, exist_ok=True)
    files = list(options.pdfs)
    if options.generated:
        files += generated(os.path.join(work, "generated"))
    results = {}
    totals = {label: [0, 0, 0, 0] for label, _ in converters}
    means = {label: [0.0, 0.0, 0] for label, _ in converters}

    def measure(pdf):
        """Per converter: whether it converted, and the counts of each page."""
        name = os.path.basename(pdf)
        folder = os.path.join(work, "%s.d" % name)
        os.makedirs(folder, exist_ok=True)
        source = cut(os.path.abspath(pdf), options.max_pages, folder)
        pages = page_images(source, options.dpi)
        row = {}
        for label, converter in converters:
            package = os.path.join(folder, "%s-%s.pptx" % (label, os.path.splitext(name)[0]))
            result = subprocess.run([converter, source, "-o", package], capture_output=True, timeout=600)
            slides = (slide_images(package, pages, options.modules, options.dpi, folder)
                      if result.returncode == 0 and os.path.exists(package) else [None] * len(pages))
            row[label] = {"converted": result.returncode == 0,
                          "pages": [compare(page, slide) for page, slide in zip(pages, slides)]}
        return name, len(pages), row

    print("%-28s %5s" % ("file", "pages") + "".join(" %18s" % ("%s rec/prec" % label) for label, _ in converters))
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        for name, count, row in pool.map(measure, files):
            for label, _ in converters:
                counts = [0, 0, 0, 0]
                for c in row[label]["pages"]:
                    counts = [x + y for x, y in zip(counts, c)]
                    if c[0] or c[2]:
                        means[label][0] += ratio(c[1], c[0])
                        means[label][1] += ratio(c[3], c[2])
                        means[label][2] += 1
                row[label]["counts"] = counts
                totals[label] = [x + y for x, y in zip(totals[label], counts)]
            results[name] = row
            print("%-28s %5d" % (name[:28], count) +
                  "".join(" %8.3f /%8.3f" % (ratio(row[l]["counts"][1], row[l]["counts"][0]),
                                              ratio(row[l]["counts"][3], row[l]["counts"][2]))
                          for l, _ in converters), flush=True)
    print("%-28s %5s" % ("all (pixels)", "") +
          "".join(" %8.3f /%8.3f" % (ratio(totals[l][1], totals[l][0]), ratio(totals[l][3], totals[l][2]))
                  for l, _ in converters))
    print("%-28s %5s" % ("all (mean of pages)", "") +
          "".join(" %8.3f /%8.3f" % (ratio(means[l][0], means[l][2]), ratio(means[l][1], means[l][2]))
                  for l, _ in converters))
    if options.json:
        with open(options.json, "w") as f:
            json.dump({"files": results, "totals": totals}, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
