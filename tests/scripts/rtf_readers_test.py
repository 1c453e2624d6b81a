#!/usr/bin/python3
"""Real PDFs converted by rtf-export and read back by independent readers.

The PDFs come from reportlab, pycairo and Chromium (rtf_fixtures.py). Each
document is checked by a tokenizer of our own (balanced groups, ASCII only,
page sections and their sizes, column sections at the frames' edges, the
spacers before a page's first line, every word's text, size, bold, italic
and colour against PyMuPDF's spans, hyperlink fields against the URI
annotations) by pandoc (the same text and links) and, when chromium and npm are there,
by rtf.js in headless Chromium (renders without error; its words, sizes,
bold, italic, colours and links against mutool and PyMuPDF). Converted with
the graphics pass (rtf-export --mode 1), a chart, two photographs and the
Chromium page are checked for their shapes: picture boxes and drawing
vertices against PyMuPDF's get_image_info and get_drawings, the ruled
table's cell texts as pandoc reads them (merged text once), and the
pictures pandoc extracts decode as PNG. Turned lines and the lines of
pages turned by /Rotate are each one text box turned as the line runs,
over PyMuPDF's line box.

Exits 77 (skipped) when pandoc, mutool or PyMuPDF is missing, 1 under CI=true.
"""
import oracle_check
import argparse
import base64
import collections
import html
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)
    return condition


def percent_encode(uri):
    keep = set(range(0x21, 0x7F)) - set(b'"<>\\^`{|}')
    raw = uri.encode("utf-8")
    out = []
    for i, b in enumerate(raw):
        if b == 0x25:
            ok = i + 2 < len(raw) and all(chr(c) in "0123456789abcdefABCDEF" for c in raw[i + 1:i + 3])
        else:
            ok = b in keep
        out.append(chr(b) if ok else "%%%02X" % b)
    return "".join(out)


# ---------------------------------------------------------------- tokenizer

TOKEN = re.compile(rb"\\([a-zA-Z]+)(-?\d+)? ?|\\(.)|([{}])|([^\\{}]+)", re.S)


def tokens(data):
    for m in TOKEN.finditer(data):
        if m.group(1):
            yield ("word", m.group(1).decode(), int(m.group(2)) if m.group(2) else None)
        elif m.group(3) is not None:
            yield ("symbol", m.group(3).decode("latin-1"), None)
        elif m.group(4):
            yield (m.group(4).decode(), None, None)
        else:
            yield ("text", m.group(5).decode("latin-1"), None)


def balanced_ascii(data):
    if any(b > 127 for b in data):
        return False
    depth = 0
    for kind, _, _ in tokens(data):
        if kind == "{":
            depth += 1
        elif kind == "}":
            depth -= 1
            if depth < 0:
                return False
    return depth == 0


SKIPPED = {"fonttbl", "colortbl", "stylesheet", "sn", "sv", "pict", "fldinst", "generator", "rsidtbl",
           "latentstyles", "*"}


def document_text(data):
    """The text a reader shows: flow, text boxes and cells, with surrogate
    pairs joined; paragraph, cell and section marks become newlines."""
    out = []
    stack = [False]
    fresh = False
    pending_high = None
    for kind, value, param in tokens(data):
        if kind == "{":
            stack.append(stack[-1])
            fresh = True
            continue
        if kind == "}":
            stack.pop()
            fresh = False
            continue
        if fresh and ((kind == "word" and value in SKIPPED) or (kind == "symbol" and value == "*")):
            stack[-1] = True
        fresh = False
        if stack[-1]:
            continue
        if kind == "word":
            if value in ("par", "cell", "sect", "row", "column"):
                out.append("\n")
            elif value == "tab":
                out.append("\t")
            elif value == "u":
                unit = param if param >= 0 else param + 65536
                if 0xD800 <= unit < 0xDC00:
                    pending_high = unit
                elif 0xDC00 <= unit < 0xE000 and pending_high is not None:
                    out.append(chr(0x10000 + ((pending_high - 0xD800) << 10) + (unit - 0xDC00)))
                    pending_high = None
                else:
                    out.append(chr(unit))
                out.append("\x00skip")  # the fallback character that follows
        elif kind == "symbol":
            if value in "{}\\":
                out.append(value)
        elif kind == "text":
            if out and out[-1] == "\x00skip":
                out.pop()
                value = value[1:]
            out.append(value)
    return "".join(x for x in out if x != "\x00skip")


RUN = re.compile(r"\\ql\{\\f(\d+)(\\b)?(\\i)?\\fs(\d+)(.*)\}(?:\\par)?$")
FIELD = re.compile(r'\{\\field \{\\\*\\fldinst \{HYPERLINK "([^"]*)" \}\}\{\\fldrslt \{\\cf(\d+) (.*)\}\}\}$')
PLAIN = re.compile(r"(?:\\cf(\d+))?(\{.*\})$")


def runs(data):
    """Every word run: (text, half-points, bold, italic, colour number, url)."""
    found = []
    for line in data.decode("ascii").split("\n"):
        m = RUN.search(line)
        if not m or m.group(5) == "\\par":
            continue
        rest = m.group(5)
        f = FIELD.match(rest)
        if f:
            text = document_text(("{" + f.group(3) + "}").encode())
            found.append((text, int(m.group(4)), bool(m.group(2)), bool(m.group(3)), int(f.group(2)), f.group(1)))
            continue
        p = PLAIN.match(rest)
        if p:
            text = document_text(p.group(2).encode())
            found.append((text, int(m.group(4)), bool(m.group(2)), bool(m.group(3)), int(p.group(1) or 0), None))
    return found


def color_table(data):
    m = re.search(rb"\{\\colortbl(.*?)\}", data)
    return [tuple(int(x) for x in e) for e in re.findall(r"\\red(\d+)\\green(\d+)\\blue(\d+);", m.group(1).decode())]


# ---------------------------------------------------------------- oracles

def mutool_words(pdf):
    text = subprocess.run(["mutool", "draw", "-F", "txt", "-o", "-", pdf], capture_output=True, text=True).stdout
    return text.split()


def pandoc(rtf, fmt):
    return subprocess.run(["pandoc", "-f", "rtf", "-t", fmt, rtf], capture_output=True, text=True, check=True).stdout


def pandoc_links(rtf):
    links = collections.defaultdict(list)

    def walk(node):
        if isinstance(node, dict):
            if node.get("t") == "Link":
                inlines, target = node["c"][1], node["c"][2][0]
                words = "".join(i["c"] if i["t"] == "Str" else " " for i in inlines if i["t"] in ("Str", "Space"))
                links[target].extend(words.split())
            for v in node.values():
                walk(v)
        elif isinstance(node, list):
            for v in node:
                walk(v)
    walk(json.loads(pandoc(rtf, "json")))
    return links


def span_words(doc):
    """(word, size, bold, italic, rgb) for every word of every span."""
    out = []
    for page in doc:
        for block in page.get_text("dict")["blocks"]:
            for line in block.get("lines", []):
                for span in line["spans"]:
                    font = span["font"].lower()
                    bold = "bold" in font
                    italic = "italic" in font or "oblique" in font
                    c = span["color"]
                    for w in span["text"].split():
                        out.append((w, span["size"], bold, italic, ((c >> 16) & 255, (c >> 8) & 255, c & 255)))
    return out


# ---------------------------------------------------------------- rtf.js

LOCK_DIR = os.path.join(HERE, "..", "preview")
CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--allow-file-access-from-files"]

RTFJS_PAGE = """<!doctype html><html><head><meta charset="utf-8">
<script src="file://%(dist)s/WMFJS.bundle.js"></script>
<script src="file://%(dist)s/EMFJS.bundle.js"></script>
<script src="file://%(dist)s/RTFJS.bundle.js"></script></head>
<body><div id="doc"></div><pre id="result">pending</pre>
<script>
function out(o) { document.getElementById('result').textContent = JSON.stringify(o); }
RTFJS.loggingEnabled(false); WMFJS.loggingEnabled(false); EMFJS.loggingEnabled(false);
const documents = %(data)s;
const results = [];
function wordsOf(root) {
  const words = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  while (walker.nextNode()) {
    const el = walker.currentNode.parentElement, cs = getComputedStyle(el), a = el.closest('a');
    walker.currentNode.textContent.split(/\\s+/).filter(w => w).forEach(w => words.push({w: w,
      size: parseFloat(cs.fontSize) * 0.75, bold: parseInt(cs.fontWeight) >= 600, italic: cs.fontStyle == 'italic',
      color: cs.color, href: a ? a.getAttribute('href') : null}));
  }
  return words;
}
function next(i) {
  if (i == documents.length) { out(results); return; }
  const root = document.createElement('div');
  document.getElementById('doc').appendChild(root);
  try {
    const bin = atob(documents[i]); const bytes = new Uint8Array(bin.length);
    for (let k = 0; k < bin.length; k++) bytes[k] = bin.charCodeAt(k);
    new RTFJS.Document(bytes.buffer, {}).render().then(function(elements) {
      elements.forEach(e => root.appendChild(e));
      results.push({ok: true, words: wordsOf(root)});
      next(i + 1);
    }).catch(function(e) { results.push({ok: false, error: String(e)}); next(i + 1); });
  } catch (e) { results.push({ok: false, error: String(e)}); next(i + 1); }
}
next(0);
</script></body></html>"""


def rtfjs_dist(modules):
    """rtf.js 3.0.9, installed from the committed lock file when missing."""
    modules = os.path.abspath(modules)
    dist = os.path.join(modules, "node_modules", "rtf.js", "dist")
    if not os.path.exists(os.path.join(dist, "RTFJS.bundle.js")):
        os.makedirs(modules, exist_ok=True)
        for name in ("package.json", "package-lock.json"):
            shutil.copyfile(os.path.join(LOCK_DIR, name), os.path.join(modules, name))
        subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--prefix", modules], check=True,
                       stdout=subprocess.DEVNULL)
    return dist


def rtfjs_words(dist, rtfs, work):
    """rtf.js's reading of each document, in one browser run."""
    page = os.path.join(work, "rtfjs.html")
    data = json.dumps([base64.b64encode(open(r, "rb").read()).decode() for r in rtfs])
    with open(page, "w", encoding="utf-8") as f:
        f.write(RTFJS_PAGE % {"dist": dist, "data": data})
    with tempfile.TemporaryDirectory() as profile:
        dom = subprocess.run(["chromium"] + CHROMIUM_FLAGS + ["--user-data-dir=" + profile, "--virtual-time-budget=30000",
                              "--dump-dom", "file://" + page], capture_output=True, text=True, timeout=300).stdout
    m = re.search(r'<pre id="result">(.*?)</pre>', dom, re.S)
    try:
        results = json.loads(html.unescape(m.group(1))) if m else None
    except ValueError:
        results = None
    if not isinstance(results, list) or len(results) != len(rtfs):
        return [{"ok": False, "error": "no result in the page"}] * len(rtfs)
    return results


def check_rtfjs(name, pdf, ordered, result):
    import fitz
    if not check(result.get("ok"), "%s: rtf.js failed: %s" % (name, result.get("error"))):
        return
    words = result["words"]
    got = [w["w"] for w in words]
    expected = mutool_words(pdf)
    if ordered:
        check(got == expected, "%s: rtf.js words differ:\n  rtf.js %s\n  mutool %s" % (name, got, expected))
    else:
        check(sorted(got) == sorted(expected), "%s: rtf.js words differ: %s / %s" % (name, got, expected))
    doc = fitz.open(pdf)
    oracle = collections.defaultdict(set)
    for w, size, bold, italic, rgb in span_words(doc):
        oracle[w].add((size, bold, italic, rgb))
    for w in words:
        options = oracle.get(w["w"])
        if not options:
            continue
        rgb = tuple(int(x) for x in re.findall(r"\d+", w["color"])[:3])
        # RTF sizes are truncated half-points; rtf.js shows them in pixels.
        ok = any(abs(w["size"] - size) <= 0.51 and w["bold"] == b and w["italic"] == i and
                 (w["href"] is not None or all(abs(x - y) <= 1 for x, y in zip(rgb, c)))
                 for size, b, i, c in options)
        check(ok, "%s: rtf.js shows %r as %s, PyMuPDF has %s" % (name, w["w"], w, options))
    linked = collections.defaultdict(list)
    for w in words:
        if w["href"] is not None:
            linked[w["href"]].append(w["w"])
    for page in doc:
        page_words = page.get_text("words")
        for link in page.get_links():
            if "uri" not in link or any(ord(c) > 127 for c in link["uri"]):
                continue
            r = link["from"]
            inside = [x[4] for x in page_words if r.x0 - 1 <= (x[0] + x[2]) / 2 <= r.x1 + 1 and
                      r.y0 - 1 <= (x[1] + x[3]) / 2 <= r.y1 + 1]
            target = percent_encode(link["uri"])
            check(linked.get(target) == inside,
                  "%s: rtf.js link %r has %s, expected %s" % (name, target, linked.get(target), inside))


# ---------------------------------------------------------------- checks

def check_document(name, pdf, rtf, ordered):
    import fitz
    data = open(rtf, "rb").read()
    doc = fitz.open(pdf)
    if not check(balanced_ascii(data), name + ": groups unbalanced or bytes beyond ASCII"):
        return

    # Text, text boxes and cells word for word, pages and columns in order.
    expected = mutool_words(pdf)
    got = document_text(data).split()
    if ordered:
        check(got == expected, "%s: words differ from mutool:\n  rtf    %s\n  mutool %s" % (name, got, expected))
    else:
        check(sorted(got) == sorted(expected), "%s: words differ from mutool: %s / %s" % (name, got, expected))
    # pandoc cannot join surrogate pairs: compare the rest.
    plain = [w for w in pandoc(rtf, "plain").split() if all(ord(c) < 0x10000 and c != "\ufffd" for c in w)]
    bmp = [w for w in expected if all(ord(c) < 0x10000 for c in w)]
    check(sorted(plain) == sorted(bmp), "%s: pandoc words differ: %s / %s" % (name, plain, bmp))

    # Page sections and sizes.
    pages = list(doc)
    text = data.decode("ascii")
    m = re.search(r"\\paperw(\d+)\\paperh(\d+)", text)
    sizes = [(int(m.group(1)), int(m.group(2)))]
    sizes += [(int(a), int(b)) for a, b in re.findall(r"\\sect\\sbkpage\\sectd\\pard\\plain\\pgwsxn(\d+)\\pghsxn(\d+)", text)]
    check(len(sizes) == len(pages), "%s: %d page sections for %d pages" % (name, len(sizes), len(pages)))
    for page, (w, h) in zip(pages, sizes):
        for got_twips, points in ((w, page.rect.width), (h, page.rect.height)):
            check(abs(got_twips - points * 20) <= points * 20 * 0.0002 + 1,
                  "%s: page size %d twips for %.2f points" % (name, got_twips, points))
    chunks = re.split(r"\\sect\\sbkpage", text)
    for i, chunk in enumerate(chunks):
        if i >= len(sizes) or sizes[i] == sizes[0]:
            check(i == 0 or "\\sectd\\pgwsxn" not in chunk, "%s: page %d repeats a size it shares" % (name, i + 1))
            continue
        for w, h in re.findall(r"\\sect\\sectd(?:\\pgwsxn(\d+)\\pghsxn(\d+))?\\sbknone", chunk):
            check((w, h) == (str(sizes[i][0]), str(sizes[i][1])),
                  "%s: a continuous section of page %d lost its size" % (name, i + 1))

    # Each word's size, bold, italic and colour against PyMuPDF's spans.
    colors = color_table(data)
    oracle = collections.defaultdict(set)
    for w, size, bold, italic, rgb in span_words(doc):
        oracle[w].add((size, bold, italic, rgb))
    for text_run, half, bold, italic, cf, url in runs(data):
        for w in text_run.split():
            options = oracle.get(w)
            if not options:
                continue
            rgb = colors[cf] if cf < len(colors) else None
            ok = any(abs(half / 2 - size) <= 0.5 and bold == b and italic == i and rgb is not None and
                     all(abs(x - y) <= 1 for x, y in zip(rgb, c)) for size, b, i, c in options)
            check(ok, "%s: word %r written %s/%s/%s/%s, PyMuPDF has %s" % (name, w, half, bold, italic, rgb, options))

    # Each URI annotation's words: one link to the percent-encoded URI.
    field_words = collections.defaultdict(list)
    for text_run, _, _, _, _, url in runs(data):
        if url is not None:
            field_words[url].extend(text_run.split())
    links_in_pandoc = pandoc_links(rtf)
    for page in pages:
        words = page.get_text("words")
        for link in page.get_links():
            if "uri" not in link:
                continue
            r = link["from"]
            inside = [w[4] for w in words if r.x0 - 1 <= (w[0] + w[2]) / 2 <= r.x1 + 1 and
                      r.y0 - 1 <= (w[1] + w[3]) / 2 <= r.y1 + 1]
            target = percent_encode(link["uri"])
            if all(ord(c) < 128 for c in link["uri"]):
                check(field_words.get(target) == inside,
                      "%s: link %r has words %s, expected %s" % (name, target, field_words.get(target), inside))
                check(links_in_pandoc.get(target) == inside,
                      "%s: pandoc link %r has %s, expected %s" % (name, target, links_in_pandoc.get(target), inside))
            else:
                # The link record keeps such a URI's bytes as the file holds
                # them; the words still form one link with a safe target.
                linked = [u for u, ws in field_words.items() if ws == inside]
                check(len(linked) == 1, "%s: the words %s of %r are not one link" % (name, inside, link["uri"]))
    return text, [(p.rect.width, p.rect.height) for p in pages]


def check_columns(text, pages, name):
    # Reportlab frames: two on page 1, three on page 2, each 24 points apart.
    chunks = re.split(r"\\sect\\sbkpage", text)
    for index, count in ((0, 2), (1, 3)):
        width = pages[index][0]
        frame = (width - 144 - 24 * (count - 1)) / count
        lefts = [72 + i * (frame + 24) for i in range(count)]
        found = re.findall(r"\\cols%d\\marglsxn(\d+)((?:\\colno\d+\\colw\d+)+)" % count, chunks[index])
        if not check(found, "%s: page %d has no %d-column section" % (name, index + 1, count)):
            continue
        margin, cols = found[0]
        widths = [int(w) for w in re.findall(r"\\colw(\d+)", cols)]
        check(abs(int(margin) - 72 * 20) <= 20, "%s: section margin %s" % (name, margin))
        edges = [l - 72 for l in lefts[1:]]
        starts = [sum(widths[:i + 1]) for i in range(count - 1)]
        check(all(abs(s - e * 20) <= 20 for s, e in zip(starts, edges)),
              "%s: column widths %s for frame edges %s" % (name, widths, lefts))


def check_line_heights(text, size, name):
    """Every line of text in one font size is at least as tall as the size:
    an exact line height below it clips the text in readers."""
    heights = [-int(sl) for sl in re.findall(r"\\sl(-\d+)\\slmult0 \\ql\{\\f\d+\\fs%d" % (size * 2), text)]
    check(heights, "%s: no lines of %d-point text" % (name, size))
    check(all(h >= size * 20 for h in heights), "%s: exact line heights %s twips for %d-point text" %
          (name, heights, size))


def check_first_line_spacers(text, pdf, name):
    import fitz
    doc = fitz.open(pdf)
    page = doc[1]
    chunk = re.split(r"\\sect\\sbkpage", text)[1]
    total = 0
    for line in chunk.split("\n"):
        m = re.search(r"\\plain\\sl(-\d+)\\slmult0 \\ql\{\\f0\\fs18\\par\}$", line)
        if not m:
            break
        total += -int(m.group(1)) / 20
    lines = [l for b in page.get_text("dict")["blocks"] for l in b.get("lines", [])]
    line = min(lines, key=lambda l: l["bbox"][1])
    top, baseline = line["bbox"][1], line["spans"][0]["origin"][1]
    # The model's line top lies between the glyph box's top and the baseline.
    check(top - 1 <= total <= baseline,
          "%s: page 2 spacers sum to %.2f, first line from %.2f to baseline %.2f" % (name, total, top, baseline))


# ---------------------------------------------------------------- shapes

SHAPE = re.compile(r"\\shpleft(-?\d+)\\shptop(-?\d+)\\shpright(-?\d+)\\shpbottom(-?\d+)")
SHAPE_TYPE = re.compile(r"\{\\sp\{\\sn shapeType\}\{\\sv (\d+)\}\}")
VERTICES = re.compile(r"\{\\sn pVerticies\}\{\\sv 8;\d+((?:;\(-?\d+,-?\d+\))*)\}")


def shapes(text):
    """Per page: (type, box in points, vertices in points) of every shape."""
    pages = []
    for chunk in re.split(r"\\sect\\sbkpage", text):
        found = []
        for piece in chunk.split("{\\shp{\\*\\shpinst")[1:]:
            box = SHAPE.match(piece)
            kind = SHAPE_TYPE.search(piece)
            if not box or not kind:
                continue
            left, top, right, bottom = (int(v) / 20 for v in box.groups())
            vertices = []
            m = VERTICES.search(piece)
            if m:
                vertices = [(left + int(x) / 20, top + int(y) / 20) for x, y in re.findall(r"\((-?\d+),(-?\d+)\)", m.group(1))]
            elif kind.group(1) == "20":
                vertices = [(left, top), (right, bottom)]
            found.append((int(kind.group(1)), (left, top, right, bottom), vertices))
        pages.append(found)
    return pages


def drawing_segments(page):
    """PyMuPDF's drawings as straight pieces, curves sampled finely."""
    pieces = []
    for drawing in page.get_drawings():
        for item in drawing["items"]:
            if item[0] == "l":
                pieces.append((item[1], item[2]))
            elif item[0] == "c":
                p = [item[1], item[2], item[3], item[4]]
                points = []
                for k in range(33):
                    t = k / 32
                    a, b, c, d = (1 - t) ** 3, 3 * t * (1 - t) ** 2, 3 * t * t * (1 - t), t ** 3
                    points.append((a * p[0].x + b * p[1].x + c * p[2].x + d * p[3].x,
                                   a * p[0].y + b * p[1].y + c * p[2].y + d * p[3].y))
                pieces.extend(zip(points, points[1:]))
            elif item[0] in ("re", "qu"):
                quad = item[1].quad if item[0] == "re" else item[1]
                corners = [quad.ul, quad.ur, quad.lr, quad.ll]
                pieces.extend(zip(corners, corners[1:] + corners[:1]))
    return [((float(a[0]), float(a[1])), (float(b[0]), float(b[1]))) for a, b in pieces]


def distance(point, piece):
    (x, y), ((x0, y0), (x1, y1)) = point, piece
    dx, dy = x1 - x0, y1 - y0
    length = dx * dx + dy * dy
    t = 0 if length == 0 else max(0, min(1, ((x - x0) * dx + (y - y0) * dy) / length))
    return math.hypot(x - x0 - t * dx, y - y0 - t * dy)


def check_shapes(name, pdf, text):
    import fitz
    doc = fitz.open(pdf)
    found = shapes(text)
    for index, page in enumerate(doc):
        written = found[index] if index < len(found) else []
        boxes = [box for kind, box, _ in written if kind == 75]
        images = [tuple(info["bbox"]) for info in page.get_image_info()]
        near = lambda a, b: all(abs(x - y) <= 1 for x, y in zip(a, b))  # noqa: E731
        for image in images:
            matched = [box for box in boxes if near(box, image)]
            check(len(matched) == 1, "%s page %d: image %s has %d picture boxes within 1 pt among %s" %
                  (name, index + 1, image, len(matched), boxes))
        # The other pictures are drawn areas the graphics pass rendered: each
        # lies on one of PyMuPDF's drawings.
        rects = [d["rect"] for d in page.get_drawings()]
        for box in boxes:
            if any(near(box, image) for image in images):
                continue
            check(any(box[0] <= r.x1 + 1 and r.x0 - 1 <= box[2] and box[1] <= r.y1 + 1 and r.y0 - 1 <= box[3]
                      for r in rects), "%s page %d: picture box %s lies on no image or drawing" %
                  (name, index + 1, box))
        pieces = drawing_segments(page)
        vertices = [v for kind, _, vs in written if kind in (0, 20) for v in vs]
        far = [v for v in vertices if not pieces or min(distance(v, p) for p in pieces) > 1]
        check(not far, "%s page %d: %d of %d drawing vertices lie off PyMuPDF's drawings, e.g. %s" %
              (name, index + 1, len(far), len(vertices), far[:3]))
        # Every straight piece PyMuPDF finds ends at a written vertex, unless
        # the pass rendered it into a picture.
        lines = [(item[1], item[2]) for d in page.get_drawings() for item in d["items"] if item[0] == "l"]
        missing = [(round(q.x, 1), round(q.y, 1)) for a, b in lines for q in (a, b)
                   if not any(math.hypot(q.x - x, q.y - y) <= 1 for x, y in vertices) and
                   not any(l - 1 <= q.x <= r + 1 and t - 1 <= q.y <= b_ + 1 for l, t, r, b_ in boxes)]
        check(not missing, "%s page %d: line ends %s have no written vertex" % (name, index + 1, missing[:5]))
    return found


def check_table_cells(name, pdf, rtf):
    """The ruled table with spans as pandoc reads it: the table's words each
    once, the merged cell's text in one cell, the single cells their own."""
    import fitz
    page = pandoc(rtf, "html")
    if not check("<table" in page, "%s: pandoc reads no table" % name):
        return
    cells = [" ".join(html.unescape(re.sub(r"<[^>]+>", " ", c)).split())
             for c in re.findall(r"<td[^>]*>(.*?)</td>", page, re.S)]
    # pandoc leaks the table box's property names, and the flow's last
    # paragraph before the box, into the first cell.
    if cells:
        cells[0] = re.sub(r"^.*fBehindDocument1", "", cells[0]).strip()
    words = sorted(w for c in cells for w in c.split())
    doc = fitz.open(pdf)
    frame = [d["rect"] for d in doc[0].get_drawings()]
    x0, y0 = min(r.x0 for r in frame), min(r.y0 for r in frame)
    x1, y1 = max(r.x1 for r in frame), max(r.y1 for r in frame)
    expected = sorted(w[4] for w in doc[0].get_text("words") if x0 <= w[0] and w[2] <= x1 and y0 <= w[1] and w[3] <= y1)
    check(words == expected, "%s: pandoc cell words %s, the table has %s" % (name, words, expected))
    check(cells.count("tall cell") == 1, "%s: the row-spanning cell's text is not in one cell once: %s" % (name, cells))
    for single in ("b1", "c1", "b2", "c2"):
        check(cells.count(single) == 1, "%s: cell %r is not a cell of its own: %s" % (name, single, cells))


def check_media(name, rtf, pictures, work):
    from PIL import Image
    media = os.path.join(work, name + "-media")
    subprocess.run(["pandoc", "-f", "rtf", "-t", "markdown", "--extract-media=" + media, "-o", os.devnull, rtf],
                   check=True, capture_output=True)
    files = [os.path.join(root, f) for root, _, names in os.walk(media) for f in names]
    check(len(files) == pictures, "%s: pandoc extracts %d pictures of %d" % (name, len(files), pictures))
    for path in files:
        try:
            with Image.open(path) as image:
                image.load()
                check(image.format == "PNG", "%s: extracted %s is %s" % (name, path, image.format))
        except Exception as error:  # noqa: BLE001 - any decoding failure is the finding
            check(False, "%s: extracted %s does not decode: %s" % (name, path, error))


ROTATION = re.compile(r"\{\\sp\{\\sn rotation\}\{\\sv (-?\d+)\}\}")


def group_end(text, start):
    """The index just past the group that opens at text[start]."""
    depth = 0
    i = start
    while i < len(text):
        c = text[i]
        if c == "\\":
            i += 2
            continue
        if c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return len(text)


def upright_frame(frame, degrees):
    """The frame of a shape before its turn: a shape turned by 45 to 135 or
    225 to 315 degrees is stored as the frame it covers once turned, so its
    width and height swap about the centre."""
    d = degrees % 360
    if not (45 < d <= 135 or 225 < d <= 315):
        return frame
    cx, cy = (frame[0] + frame[2]) / 2, (frame[1] + frame[3]) / 2
    w, h = frame[3] - frame[1], frame[2] - frame[0]
    return [cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2]


def text_boxes(text):
    """Per page: every text box as (box in points before its turn, its
    clockwise turn in degrees, its text)."""
    pages = []
    for chunk in re.split(r"\\sect\\sbkpage", text):
        found = []
        for piece in chunk.split("{\\shp{\\*\\shpinst")[1:]:
            box = SHAPE.match(piece)
            start = piece.find("{\\shptxt")
            if not box or start < 0:
                continue
            turn = ROTATION.search(piece[:start])
            words = document_text(piece[start:group_end(piece, start)].encode("ascii"))
            frame = [int(v) / 20 for v in box.groups()]
            degrees = int(turn.group(1)) / 65536 if turn else 0
            found.append((upright_frame(frame, degrees), degrees, words.replace("\n", "").strip()))
        pages.append(found)
    return pages


def check_turned_lines(work):
    """Lines written top to bottom, bottom to top and upside down, and the
    lines of pages shown turned by /Rotate: each is in the document once,
    in one text box turned as the line runs, which after its turn about its
    centre lies within 2 points of PyMuPDF's line box along the line and
    inside it across."""
    import make_conversion_fixtures
    import slide_shapes
    make_conversion_fixtures.turned(os.path.join(work, "turned.pdf"))
    make_conversion_fixtures.turned_pages(work)
    for name in ("turned", "turned-90", "turned-270"):
        pdf = os.path.join(work, name + ".pdf")
        rtf = os.path.join(work, name + ".rtf")
        result = subprocess.run([RTF_EXPORT, pdf, rtf], capture_output=True, text=True)
        if not check(result.returncode == 0, "%s: rtf-export failed: %s" % (name, result.stderr)):
            continue
        data = open(rtf, "rb").read()
        if not check(balanced_ascii(data), name + ": groups unbalanced or bytes beyond ASCII"):
            continue
        # The flow's text, and the text boxes' (the reader's text skips
        # shapes).
        boxes = text_boxes(data.decode("ascii"))
        whole = document_text(data.replace(b"\n", b"")) + "\n".join(b[2] for page in boxes for b in page)
        for number, page in enumerate(slide_shapes.pdf_pages(pdf)):
            for line in page["lines"]:
                want = line["text"].strip()
                where = "%s page %d: line %r turned %d" % (name, number + 1, want, line["angle"])
                check(whole.count(want) == 1, "%s: %d times in the document" % (where, whole.count(want)))
                holding = [b for b in boxes[number] if want in b[2]]
                if line["angle"] == 0:
                    check(not holding, "%s: in a text box" % where)
                    continue
                if not check(len(holding) == 1 and holding[0][2] == want, "%s: text boxes %r" % (where, holding)):
                    continue
                box, turn, _ = holding[0]
                covered = slide_shapes.covered_box({"box": box, "rot": turn})
                along = [0, 2] if line["angle"] % 180 == 0 else [1, 3]
                across = [1, 3] if line["angle"] % 180 == 0 else [0, 2]
                check(turn == line["angle"]
                      and all(abs(covered[k] - line["box"][k]) <= 2 for k in along)
                      and covered[across[0]] >= line["box"][across[0]] - 2
                      and covered[across[1]] <= line["box"][across[1]] + 2,
                      "%s at %r: box %r turned %r covers %r" % (where, line["box"], box, turn, covered))


def graphics_cases(work):
    import make_graphics_fixtures
    import rtf_fixtures
    cases = [("charts", make_graphics_fixtures.charts), ("photos", make_graphics_fixtures.photos)]
    if shutil.which("chromium"):
        cases.append(("chromium-graphics", lambda p: rtf_fixtures.make_chromium(p, work)))
    for name, make in cases:
        pdf = os.path.join(work, name + ".pdf")
        rtf = os.path.join(work, name + ".rtf")
        make(pdf)
        result = subprocess.run([RTF_EXPORT, "--mode", "1", pdf, rtf], capture_output=True, text=True)
        if not check(result.returncode == 0, "%s: rtf-export --mode 1 failed: %s" % (name, result.stderr)):
            continue
        data = open(rtf, "rb").read()
        if not check(balanced_ascii(data), name + ": groups unbalanced or bytes beyond ASCII"):
            continue
        found = check_shapes(name, pdf, data.decode("ascii"))
        # pandoc names extracted media by their content: equal pictures
        # give one file.
        pictures = len(set(re.findall(r"\\pngblip\s*([0-9a-f]*)", data.decode("ascii"))))
        check(pictures >= 1, name + ": no picture written")
        check_media(name, rtf, pictures, work)
        if name == "chromium-graphics":
            check_table_cells(name, pdf, rtf)


RTF_EXPORT = None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rtf-export", required=True)
    parser.add_argument("--modules", help="folder for rtf.js; without it rtf.js is not run")
    args = parser.parse_args()
    global RTF_EXPORT
    RTF_EXPORT = args.rtf_export
    try:
        import fitz  # noqa: F401
    except ImportError:
        return oracle_check.missing("PyMuPDF is not installed")
    if not shutil.which("pandoc") or not shutil.which("mutool"):
        return oracle_check.missing("pandoc or mutool is not installed")
    import rtf_fixtures
    dist = None
    if args.modules and shutil.which("chromium") and shutil.which("npm"):
        dist = rtfjs_dist(args.modules)
    else:
        print("rtf.js not run: no --modules, chromium or npm")
    with tempfile.TemporaryDirectory() as work:
        cases = [("reportlab", rtf_fixtures.make_reportlab, True), ("pycairo", rtf_fixtures.make_cairo, True),
                 ("wrong-units", rtf_fixtures.make_wrong_units, True)]
        if shutil.which("chromium"):
            cases.append(("chromium", lambda p: rtf_fixtures.make_chromium(p, work), False))
        converted = []
        for name, make, ordered in cases:
            pdf = os.path.join(work, name + ".pdf")
            rtf = os.path.join(work, name + ".rtf")
            make(pdf)
            result = subprocess.run([args.rtf_export, pdf, rtf], capture_output=True, text=True)
            if not check(result.returncode == 0, "%s: rtf-export failed: %s" % (name, result.stderr)):
                continue
            checked = check_document(name, pdf, rtf, ordered)
            converted.append((name, pdf, rtf, ordered))
            if name == "reportlab" and checked:
                check_columns(checked[0], checked[1], name)
                check_first_line_spacers(checked[0], pdf, name)
            if name == "wrong-units" and checked:
                check_line_heights(checked[0], 12, name)
        if dist and converted:
            results = rtfjs_words(dist, [c[2] for c in converted], work)
            for (name, pdf, _, ordered), result in zip(converted, results):
                check_rtfjs(name, pdf, ordered, result)
        # A destination that cannot be written: a failure, and nothing made.
        missing = os.path.join(work, "pycairo.pdf", "out.rtf")
        result = subprocess.run([args.rtf_export, os.path.join(work, "pycairo.pdf"), missing], capture_output=True)
        check(result.returncode != 0, "rtf-export reported success for an unwritable destination")
        graphics_cases(work)
        check_turned_lines(work)
    for f in FAILURES:
        print("FAIL:", f)
    print("%d failures" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
