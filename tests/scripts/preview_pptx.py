#!/usr/bin/python3
"""Shows .pptx packages in an independent renderer: the npm package
pptx-preview (1.0.7) in headless Chromium. For each package it prints
"slides: N" as the renderer counts them and can save a screenshot.

  /usr/bin/python3 tests/scripts/preview_pptx.py FILE.pptx... [--screenshot OUT.png]
      [--modules DIR]

DIR (default build/pptx-preview) holds the npm package; it is installed
there with `npm ci` from tests/preview/package-lock.json when missing. Needs
the Debian package chromium, and npm.

The renderer shows nothing, without an error, when a package lists a
missing part: compare the slide count with what was written. render()
also returns each slide's text boxes as the renderer placed them (left and
top in points, text), and its pictures, freeforms and tables, so a test can
see that they stand where the package puts them.
"""

import argparse
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
LOCK_DIR = os.path.join(HERE, "..", "preview")

# Chromium on a closed network: no background connections, a fresh profile.
CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync"]


def chromium(args, page):
    with tempfile.TemporaryDirectory() as profile:
        command = ["chromium"] + CHROMIUM_FLAGS + ["--user-data-dir=" + profile,
                                                  "--virtual-time-budget=30000"] + args + [page]
        return subprocess.run(command, capture_output=True, text=True, timeout=300).stdout


def library_path(modules):
    """The renderer's script, installed from the committed lock file when missing."""
    library = os.path.join(modules, "node_modules", "pptx-preview", "dist", "pptx-preview.umd.js")
    if not os.path.exists(library):
        os.makedirs(modules, exist_ok=True)
        for name in ("package.json", "package-lock.json"):
            shutil.copyfile(os.path.join(LOCK_DIR, name), os.path.join(modules, name))
        subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--prefix", modules], check=True,
                       stdout=subprocess.DEVNULL)
    return library


# The page previews every deck in turn, each in its own wrapper, and writes
# one JSON record per deck: the slide count and, per slide, every text box
# with its position inside the slide (the renderer scales the slide as a
# whole, so the boxes keep the package's own units).
PAGE = """<!doctype html><html><head><meta charset="utf-8"></head><body>
<div id="decks"></div><pre id="result">pending</pre>
<script>%(library)s</script>
<script>
const decks = %(decks)s;
async function run() {
  const out = [];
  for (const deck of decks) {
    const wrap = document.createElement("div");
    document.getElementById("decks").appendChild(wrap);
    const bytes = Uint8Array.from(atob(deck), c => c.charCodeAt(0));
    const viewer = pptxPreview.init(wrap, {width: 960, height: 720, mode: "list"});
    try {
      await viewer.preview(bytes.buffer);
    } catch (e) {
      out.push({error: String(e)});
      continue;
    }
    // Pictures count only once their images have decoded (or failed to).
    await Promise.all(Array.from(wrap.querySelectorAll("img")).map(i => i.complete ? null : new Promise(done => {
      i.addEventListener("load", done);
      i.addEventListener("error", done);
      setTimeout(done, 2000);
    })));
    const slides = [], graphics = [], frames = [];
    const px = (element, key) => parseFloat(element.style[key]);
    for (const slide of wrap.querySelectorAll(".slide-wrapper")) {
      const boxes = [];
      for (const shape of slide.querySelectorAll(":scope > .shape-wrapper")) {
        const text = shape.querySelector(".text-wrapper");
        if (!text || shape.classList.contains("shape-customGeom")) continue;
        boxes.push({left: parseFloat(shape.style.left), top: parseFloat(shape.style.top),
                    text: text.textContent});
      }
      slides.push(boxes);
      const r = slide.getBoundingClientRect();
      frames.push([r.left, r.top, r.width, r.height]);
      // Pictures: a placed frame around a clipping box around the image;
      // freeforms: custom-geometry shapes; tables: a placed box around a
      // table element.
      const shown = {pictures: [], freeforms: [], tables: []};
      for (const child of slide.children) {
        const image = child.querySelector(":scope > div > img");
        const table = child.querySelector(":scope > table");
        if (child.classList.contains("shape-customGeom")) {
          shown.freeforms.push({box: [px(child, "left"), px(child, "top"), px(child, "width"), px(child, "height")]});
        } else if (image && !child.classList.contains("shape-wrapper")) {
          const clip = image.parentElement;
          shown.pictures.push({box: [px(child, "left"), px(child, "top"), px(clip, "width"), px(clip, "height")],
                               natural: image.naturalWidth});
        } else if (table) {
          const first = table.rows.length ? Array.from(table.rows[0].cells) : [];
          shown.tables.push({box: [px(child, "left"), px(child, "top"), px(child, "width"), px(child, "height")],
                             rows: table.rows.length, columns: first.reduce((n, c) => n + (c.colSpan || 1), 0)});
        }
      }
      graphics.push(shown);
    }
    out.push({slides: viewer.slideCount, boxes: slides, graphics: graphics, frames: frames});
  }
  document.getElementById("result").textContent = JSON.stringify(out);
}
run().catch(e => { document.getElementById("result").textContent = JSON.stringify({error: String(e)}); });
</script></body></html>"""


def render(packages, modules, screenshot=None):
    """Renders the packages; returns one dict per package: {"slides": N,
    "boxes": [[{left, top, text}, ...] per slide], "graphics": [{"pictures":
    [{box, natural}], "freeforms": [{box}], "tables": [{box, rows, columns}]}
    per slide], "frames": [[left, top, width, height] per slide]} or
    {"error": text}; boxes are [left, top, width, height] in points, natural
    the decoded image's width in pixels (0 when it did not decode); frames
    are where each slide stands on the rendered page, in CSS pixels (those
    of a screenshot)."""
    with open(library_path(modules)) as f:
        library = f.read()
    decks = []
    for path in packages:
        with open(path, "rb") as f:
            decks.append(base64.b64encode(f.read()).decode())
    with tempfile.TemporaryDirectory() as work:
        page = os.path.join(work, "page.html")
        with open(page, "w") as f:
            f.write(PAGE % {"library": library, "decks": json.dumps(decks)})
        dom = chromium(["--dump-dom"], page)
        if screenshot:
            chromium(["--window-size=1000,2400", "--screenshot=" + os.path.abspath(screenshot)], page)
    found = re.search(r'<pre id="result">([^<]*)', dom)
    if not found:
        raise RuntimeError("the renderer wrote no result")
    text = found.group(1).replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", '"').replace("&amp;", "&")
    try:
        result = json.loads(text)
    except ValueError:
        raise RuntimeError("the renderer wrote no result: %r" % text[:200])
    if isinstance(result, dict):
        raise RuntimeError(result.get("error", "no result"))
    return result


def package_text_boxes(path):
    """Each slide's text boxes as the package writes them: offset in points
    (EMU / 12700) and the text of their runs, slide by slide."""
    slides = []
    with zipfile.ZipFile(path) as z:
        n = 1
        while "ppt/slides/slide%d.xml" % n in z.namelist():
            xml = z.read("ppt/slides/slide%d.xml" % n).decode("utf-8")
            boxes = []
            for shape in re.findall(r"<p:sp>.*?</p:sp>", xml, re.S):
                if "txBox=\"1\"" not in shape:
                    continue
                off = re.search(r'<a:off x="(-?\d+)" y="(-?\d+)"/>', shape)
                runs = re.findall(r"<a:t>([^<]*)</a:t>", shape)
                text = "".join(runs)
                for entity, char in (("&lt;", "<"), ("&gt;", ">"), ("&quot;", '"'), ("&apos;", "'"),
                                     ("&amp;", "&")):
                    text = text.replace(entity, char)
                boxes.append({"left": int(off.group(1)) / 12700.0, "top": int(off.group(2)) / 12700.0,
                              "text": text})
            slides.append(boxes)
            n += 1
    return slides


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pptx", nargs="+")
    parser.add_argument("--screenshot")
    parser.add_argument("--modules", default=os.path.join("build", "pptx-preview"))
    options = parser.parse_args()
    status = 0
    for path, deck in zip(options.pptx, render(options.pptx, options.modules, options.screenshot)):
        if "error" in deck:
            print("%s: error: %s" % (path, deck["error"]))
            status = 1
        else:
            print("%s: slides: %d" % (path, deck["slides"]))
    return status


if __name__ == "__main__":
    sys.exit(main())
