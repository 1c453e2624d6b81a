#!/usr/bin/python3
"""Makes the PDF fixtures of the link, outline and annotation tests and the
link lists that PyMuPDF (python3-fitz) reads from them.

  reportlab-links.pdf  reportlab alone: URI links (one drawn under a scaled
                       and translated canvas), go-to links to bookmarks of
                       every kind reportlab writes (XYZ, Fit, FitH, FitV),
                       and a nested outline with closed items and UTF-16
                       titles. reportlab writes explicit destinations.
  named-tree.pdf       a reportlab file edited with pikepdf: its go-to links
                       and outline items refer to named destinations of a
                       two-level name tree (string names, a value given as a
                       dictionary with "D", GoTo actions with a string "D"),
                       and titles in PDFDocEncoding.
  chromium-links.pdf   an HTML page printed by headless Chromium: external
                       links, mailto, links to anchors (names in the
                       catalog's "Dests" dictionary) across pages, a link
                       that wraps over two lines. Chromium writes a new
                       file (new dates) each time: the committed one is
                       kept unless the script runs with --chromium.
  forms.pdf            reportlab form fields (check boxes on and off, a text
                       field, radio buttons) and a link: the annotations
                       with a normal appearance stream.

NAME.expected holds, in PyMuPDF's coordinates (x from the left of the crop
box, y down from its top), one line per item:

  link PAGE uri X0 Y0 X1 Y1 HEXURI
  link PAGE goto X0 Y0 X1 Y1 TARGET [name HEXNAME]
  outline LEVEL HEXTITLE TARGET [name HEXNAME] [open 0|1]
  outline LEVEL HEXTITLE none
  annot PAGE X0 Y0 X1 Y1 APPEARANCE-OBJECT-NUMBER

where TARGET is "page P xyz X Y" (nan for a value the destination leaves
unchanged) or "page P view KIND [VALUE]", P 1-based; HEXTITLE is the title
as UTF-16 code units (four hex digits each); HEXNAME the bytes of a named
destination (read with pikepdf: PyMuPDF resolves names without telling
them). Everything else is what PyMuPDF's page.get_links(), get_toc() and
its annotation rectangles say. Named destinations that PyMuPDF resolves
differently by design (a name object looked up in a name tree; a catalog
with both a "Dests" dictionary and a name tree) are left to the unit tests.

Run with Debian's interpreter:  /usr/bin/python3 tests/scripts/make_link_fixtures.py
Writes tests/data/links/ and fuzz/corpus/links/.
"""

import hashlib
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

import fitz
import pikepdf
from pikepdf import Array, Dictionary, Name, String
from reportlab.pdfgen import canvas

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "tests", "data", "links")
CORPUS = os.path.join(ROOT, "fuzz", "corpus", "links")

# ---------------------------------------------------------------------------
# The files.


def make_reportlab(path):
    c = canvas.Canvas(path, pagesize=(612, 792), invariant=1)
    c.setFont("Helvetica", 12)
    c.drawString(72, 720, "Links and bookmarks")
    c.bookmarkPage("intro", fit="XYZ", left=72, top=740)
    c.addOutlineEntry("Introduction", "intro", level=0)
    c.linkURL("https://example.com/a?b=c&d=e", (72, 690, 250, 710))
    c.linkURL("mailto:someone@example.org", (72, 660, 250, 680))
    c.linkURL("http://example.org/path/with%20space#frag", (300, 660, 500, 680))
    c.saveState()
    c.translate(33.3, 10.5)
    c.scale(1.5, 1.25)
    c.linkURL("ftp://files.example.net/pub/", (10, 10, 50, 30), relative=1)
    c.restoreState()
    c.linkRect("", "fit", (72, 600, 200, 620))
    c.linkRect("", "fith", (72, 570, 200, 590))
    c.linkRect("", "fitv", (72, 540, 200, 560))
    c.linkRect("", "detail", (72, 510, 200, 530))
    c.showPage()

    c.drawString(72, 720, "Page two")
    c.bookmarkPage("fit", fit="Fit")
    c.addOutlineEntry("Chapter \u00dcberblick \u2014 \u00f1", "fit", level=0, closed=1)
    c.bookmarkPage("fith", fit="FitH", top=500)
    c.addOutlineEntry("Section FitH", "fith", level=1)
    c.bookmarkPage("detail", fit="XYZ", left=100.5, top=333.25, zoom=2)
    c.addOutlineEntry("Detail \U0001d11e", "detail", level=2)
    c.linkRect("", "intro", (300, 100, 400, 120))
    c.showPage()

    c.setPageSize((400, 300))
    c.drawString(20, 250, "Page three, smaller")
    c.bookmarkPage("fitv", fit="FitV", left=40)
    c.addOutlineEntry("Small page", "fitv", level=0)
    c.linkURL("https://example.com/third", (20, 20, 120, 40))
    c.linkRect("", "fith", (150, 20, 250, 40))
    c.showPage()
    c.showOutline()
    c.save()


def make_named_tree(path, tmp):
    raw = os.path.join(tmp, "named-raw.pdf")
    c = canvas.Canvas(raw, pagesize=(612, 792), invariant=1)
    for i in range(4):
        c.drawString(72, 720, "Page %d" % (i + 1))
        c.showPage()
    c.save()

    pdf = pikepdf.open(raw)
    pages = [p.obj for p in pdf.pages]

    def xyz(p, left, top):
        return Array([pages[p], Name.XYZ, left, top, None])

    # A two-level tree: the root has kids with limits, the leaves hold the
    # names in order.
    leaf1 = pdf.make_indirect(Dictionary(
        Limits=Array([String("alpha"), String("beta")]),
        Names=Array([String("alpha"), xyz(1, 70, 600),
                     String("beta"), Dictionary(D=Array([pages[2], Name.FitH, 500]))])))
    leaf2 = pdf.make_indirect(Dictionary(
        Limits=Array([String("chapter.3"), String("zeta")]),
        Names=Array([String("chapter.3"), xyz(3, 10, 20),
                     String("omega"), pdf.make_indirect(Array([pages[0], Name.Fit])),
                     String("zeta"), xyz(2, 0, 792)])))
    mid = pdf.make_indirect(Dictionary(
        Limits=Array([String("chapter.3"), String("zeta")]), Kids=Array([leaf2])))
    pdf.Root.Names = Dictionary(Dests=pdf.make_indirect(Dictionary(Kids=Array([leaf1, mid]))))

    def link(rect, **entries):
        return pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Link, Rect=rect, Border=[0, 0, 0], **entries))

    pdf.pages[0].Annots = Array([
        link([72, 700, 200, 720], Dest=String("alpha")),
        link([72, 670, 200, 690], A=Dictionary(S=Name.GoTo, D=String("beta"))),
        link([72, 640, 200, 660], Dest=String("chapter.3")),
        link([72, 610, 200, 630], A=Dictionary(S=Name.URI, URI=String("https://example.com/named"))),
        link([72, 580, 200, 600], Dest=String("zeta")),
        # A text annotation between the links: not a link, skipped.
        pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Text, Rect=[300, 300, 320, 320],
                                     Contents=String("note"))),
        link([72, 550, 200, 570], A=Dictionary(S=Name.GoTo, D=xyz(3, 50, 60))),
    ])
    pdf.pages[3].Annots = Array([link([10, 10, 100, 30], Dest=String("omega"))])

    # Outline: named and explicit destinations, a GoTo action, titles in
    # PDFDocEncoding (every defined code; PyMuPDF stops a title at an
    # undefined one, and reads a title that is valid UTF-8 as UTF-8, so
    # each title holds a byte above 0x7F that UTF-8 cannot start with).
    doc_bytes = bytes(range(0x18, 0x7F)) + bytes(range(0x80, 0x9F)) + bytes(range(0xA0, 0xAD)) + \
        bytes(range(0xAE, 0x100))
    outlines = pdf.make_indirect(Dictionary(Type=Name.Outlines))
    items = [
        Dictionary(Title=String(doc_bytes[:0x68]), Dest=String("alpha")),
        Dictionary(Title=String(doc_bytes[0x68:]), A=Dictionary(S=Name.GoTo, D=String("chapter.3"))),
        Dictionary(Title=String(b"Explicit \x80 bullet"), Dest=xyz(2, 11, 22)),
        Dictionary(Title=String(b"Named zeta"), Dest=String("zeta")),
    ]
    refs = [pdf.make_indirect(i) for i in items]
    kid = pdf.make_indirect(Dictionary(Title=String(b"Kid of alpha"), Dest=String("omega"), Parent=refs[0]))
    refs[0].First = kid
    refs[0].Last = kid
    refs[0].Count = 1
    for i, r in enumerate(refs):
        r.Parent = outlines
        if i > 0:
            r.Prev = refs[i - 1]
        if i + 1 < len(refs):
            r.Next = refs[i + 1]
    outlines.First = refs[0]
    outlines.Last = refs[-1]
    outlines.Count = len(refs) + 1
    pdf.Root.Outlines = outlines
    pdf.save(path, compress_streams=False, static_id=True)


HTML = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
body { font-family: 'DejaVu Sans', sans-serif; font-size: 12pt; }
.gap { height: 700px; }
td { border: 1px solid #888; padding: 4px; }
p.narrow { width: 180px; }
</style></head><body>
<h1 id="top">Links printed by Chromium</h1>
<p>An <a href="https://example.org/path?q=1&amp;r=2#frag">external link</a>,
a <a href="mailto:someone@example.com">mail link</a> and a
<a href="#second">link to the second section</a>.</p>
<table><tr><td><a href="https://example.com/table-cell">in a table</a></td>
<td><a href="#third">to the third section</a></td></tr></table>
<p class="narrow"><a href="https://example.com/wrapping">a long link text that wraps over lines</a></p>
<div class="gap"></div>
<h2 id="second">Second section</h2>
<p><a href="#top">Back to the top</a>, <a href="https://example.com/%C3%A9t%C3%A9">percent-encoded</a>.</p>
<div class="gap"></div>
<h2 id="third">Third section</h2>
<p><a href="#second">Back to the second section</a></p>
</body></html>
"""


def make_chromium(path, tmp):
    exe = shutil.which("chromium")
    if not exe:
        return False
    html = os.path.join(tmp, "page.html")
    with open(html, "w", encoding="utf-8") as f:
        f.write(HTML)
    profile = tempfile.mkdtemp(dir=tmp)
    subprocess.run([exe, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                    "--disable-background-networking", "--user-data-dir=" + profile,
                    "--no-pdf-header-footer", "--print-to-pdf=" + path, html],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)
    return True


def make_forms(path):
    c = canvas.Canvas(path, pagesize=(612, 792), invariant=1)
    form = c.acroForm
    c.drawString(72, 720, "Form fields")
    form.checkbox(name="on", x=72, y=680, size=20, checked=True)
    form.checkbox(name="off", x=110, y=680, size=20, checked=False)
    form.textfield(name="text", value="hello", x=72, y=620, width=200, height=24)
    form.radio(name="choice", value="a", selected=True, x=72, y=560, size=20)
    form.radio(name="choice", value="b", selected=False, x=110, y=560, size=20)
    c.linkURL("https://example.com/form", (300, 680, 400, 700))
    c.showPage()
    c.save()


# ---------------------------------------------------------------------------
# What PyMuPDF reads.


def num(v):
    if v is None or (isinstance(v, float) and math.isnan(v)):
        return "nan"
    return "%.4f" % v


def hexbytes(b):
    return b.hex() if b else "-"


def units(text):
    return text.encode("utf-16-be").hex() or "-"


def parse_named(name):
    """A destination that PyMuPDF gives as 'page=N&...' text."""
    m = re.match(r"page=(\d+)&(.*)$", name)
    if not m:
        return None
    page = int(m.group(1))
    rest = m.group(2)
    if rest.startswith("zoom="):
        _, x, y = rest[5:].split(",")
        return "page %d xyz %s %s" % (page, num(float(x)), num(float(y)))
    if rest.startswith("view="):
        parts = rest[5:].split(",")
        kind = parts[0]
        if len(parts) > 1:
            return "page %d view %s %s" % (page, kind, num(float(parts[1])))
        return "page %d view %s" % (page, kind)
    return None


def target(link):
    if link["kind"] == fitz.LINK_GOTO:
        to = link.get("to")
        return "page %d xyz %s %s" % (link["page"] + 1, num(to.x), num(to.y))
    if link["kind"] == fitz.LINK_NAMED:
        t = parse_named(link.get("name", ""))
        if t:
            return t
    raise SystemExit("unexpected destination %r" % (link,))


def named_of(obj):
    """The bytes of a named destination of a pikepdf Dest or action."""
    if obj is None:
        return None
    if isinstance(obj, pikepdf.Name):
        return str(obj)[1:].encode("latin-1")
    if isinstance(obj, pikepdf.String):
        return bytes(obj)
    if isinstance(obj, pikepdf.Dictionary) and obj.get("/S") == Name.GoTo:
        return named_of(obj.get("/D"))
    return None


def outline_names(pdf):
    names = []

    def walk(item):
        while item is not None:
            n = named_of(item.get("/Dest"))
            if n is None:
                n = named_of(item.get("/A"))
            names.append(n)
            if "/First" in item:
                walk(item.First)
            item = item.get("/Next")

    if "/Outlines" in pdf.Root and "/First" in pdf.Root.Outlines:
        walk(pdf.Root.Outlines.First)
    return names


def expected(path, with_annots):
    lines = []
    doc = fitz.open(path)
    pdf = pikepdf.open(path)
    for pno, page in enumerate(doc):
        links = page.get_links()
        raw = [a for a in pdf.pages[pno].get("/Annots", []) if a.get("/Subtype") == Name.Link]
        if len(raw) != len(links):
            raise SystemExit("%s page %d: PyMuPDF reads %d of %d links" % (path, pno + 1, len(links), len(raw)))
        for link, annot in zip(links, raw):
            r = link["from"]
            box = "%s %s %s %s" % (num(r.x0), num(r.y0), num(r.x1), num(r.y1))
            if link["kind"] == fitz.LINK_URI:
                lines.append("link %d uri %s %s" % (pno + 1, box, link["uri"].encode("latin-1").hex()))
            else:
                line = "link %d goto %s %s" % (pno + 1, box, target(link))
                n = named_of(annot.get("/Dest")) or named_of(annot.get("/A"))
                if n is not None:
                    line += " name " + hexbytes(n)
                lines.append(line)
    names = outline_names(pdf)
    toc = doc.get_toc(simple=False)
    if len(names) != len(toc):
        raise SystemExit("%s: outline of %d items, PyMuPDF lists %d" % (path, len(names), len(toc)))
    for (level, title, page, dest), n in zip(toc, names):
        if dest.get("kind") in (fitz.LINK_GOTO, fitz.LINK_NAMED):
            line = "outline %d %s %s" % (level, units(title), target(dest))
            if n is not None:
                line += " name " + hexbytes(n)
            if "collapse" in dest:
                line += " open %d" % (0 if dest["collapse"] else 1)
        else:
            line = "outline %d %s none" % (level, units(title))
        lines.append(line)
    if with_annots:
        for pno, page in enumerate(doc):
            fitz_rects = {}
            for w in page.widgets():
                fitz_rects[w.xref] = w.rect
            for a in page.annots():
                fitz_rects[a.xref] = a.rect
            for xref, *_ in page.annot_xrefs():
                ap = appearance_of(doc, xref)
                if ap is None:
                    continue
                r = fitz_rects[xref]
                lines.append("annot %d %s %s %s %s %d" % (pno + 1, num(r.x0), num(r.y0), num(r.x1), num(r.y1), ap))
    return lines


def appearance_of(doc, xref):
    """The object number of the normal appearance stream that the state of
    the annotation selects, read through PyMuPDF's object access."""
    def ref(kind_value):
        kind, value = kind_value
        return int(value.split()[0]) if kind == "xref" else None

    state = doc.xref_get_key(xref, "AS")
    if state[0] == "name":
        chosen = ref(doc.xref_get_key(xref, "AP/N" + state[1]))
        if chosen is None:
            chosen = ref(doc.xref_get_key(xref, "AP/N/Off"))
        return chosen
    return ref(doc.xref_get_key(xref, "AP/N"))


# ---------------------------------------------------------------------------
# Small hand-made seeds of the fuzz target: loops and odd values.


def tiny_pdf(bodies):
    out = b"%PDF-1.4\n"
    offsets = []
    for i, body in enumerate(bodies):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (i + 1, body.encode("latin-1"))
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(bodies) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(bodies) + 1, xref)
    return out


SEEDS = [
    # An outline whose chain and kids loop back.
    ["<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
     "<< /Type /Page /Parent 2 0 R >>", "<< /First 5 0 R /Last 9 0 R >>",
     "<< /Title <FEFF0041D834> /Next 6 0 R /First 6 0 R /Last 5 0 R /Dest (x) >>",
     "<< /Title (b\x80) /Next 5 0 R /First 5 0 R /A << /S /URI /URI (u) >> >>"],
    # A name tree whose kid refers to itself, links with odd rectangles and
    # destinations.
    ["<< /Type /Catalog /Pages 2 0 R /Names << /Dests 4 0 R >> /Dests << /d [3 0 R /FitR 1 2 3 4] >> >>",
     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
     "<< /Type /Page /Parent 2 0 R /Annots [5 0 R << /Subtype /Link /Rect [1 2 3] /Dest (d) >> "
     "<< /Subtype /Link /Rect [9 8 7 6] /A << /S /GoToR /F << /Unix (f) >> /D [0 /XYZ null 5 null] >> >> "
     "<< /Subtype /Link /Rect [0 0 1e1 1] /A << /S /Launch /Unix << /F (a) /P (b) >> >> >> "
     "<< /Subtype /Widget /Rect [0 0 5 5] /AS /On /AP << /N << /On 6 0 R >> >> >>] >>",
     "<< /Kids [4 0 R] /Limits [(a) (z)] >>",
     "<< /Subtype /Link /Rect [0 0 10 10] /Dest (k) >>",
     "<< /Length 0 >>\nstream\n\nendstream"],
]


def write_corpus(data):
    name = hashlib.sha1(data).hexdigest()
    with open(os.path.join(CORPUS, name), "wb") as f:
        f.write(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    os.makedirs(CORPUS, exist_ok=True)
    tmp = tempfile.mkdtemp()
    try:
        files = []
        p = os.path.join(OUT, "reportlab-links.pdf")
        make_reportlab(p)
        files.append(("reportlab-links", False))
        make_named_tree(os.path.join(OUT, "named-tree.pdf"), tmp)
        files.append(("named-tree", False))
        chromium_pdf = os.path.join(OUT, "chromium-links.pdf")
        if "--chromium" in sys.argv or not os.path.exists(chromium_pdf):
            if make_chromium(os.path.join(tmp, "chromium.pdf"), tmp):
                shutil.copy(os.path.join(tmp, "chromium.pdf"), chromium_pdf)
            else:
                print("chromium not found: no chromium-links.pdf", file=sys.stderr)
        if os.path.exists(os.path.join(OUT, "chromium-links.pdf")):
            files.append(("chromium-links", False))
        make_forms(os.path.join(OUT, "forms.pdf"))
        files.append(("forms", True))

        for name, with_annots in files:
            path = os.path.join(OUT, name + ".pdf")
            lines = expected(path, with_annots)
            with open(os.path.join(OUT, name + ".expected"), "w") as f:
                f.write("# %s: what PyMuPDF %s reads (tests/scripts/make_link_fixtures.py)\n"
                        % (name, fitz.VersionBind))
                for line in lines:
                    f.write(line + "\n")
            with open(path, "rb") as f:
                write_corpus(f.read())
        for seed in SEEDS:
            write_corpus(tiny_pdf(seed))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
