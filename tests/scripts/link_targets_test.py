#!/usr/bin/python3
"""Which link targets of a page become clickable on the slide and in the
RTF: a PDF made by reportlab with one word per link, targets "/etc/passwd"
(a path on the reader's machine), "../x" (a path beside the written
document), "javascript:alert(1)" and "https://example.org". Only the web
address is a hyperlink, in the .pptx (one hlinkClick, one external
relationship) and in the RTF (one HYPERLINK field); every word stays on the
slide and in the RTF as text.

  /usr/bin/python3 tests/scripts/link_targets_test.py --pdf2pptx PATH --rtf-export PATH

Exits 77 (skipped) when reportlab is missing, 1 under CI=true.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import oracle_check  # noqa: E402

# (word on the page, link target, clickable)
LINKS = [
    ("passwdword", "/etc/passwd", False),
    ("parentword", "../x", False),
    ("scriptword", "javascript:alert(1)", False),
    ("webword", "https://example.org", True),
]


def make_pdf(path):
    from reportlab.pdfgen import canvas
    c = canvas.Canvas(path, pagesize=(612, 792))
    c.setFont("Helvetica", 14)
    for k, (word, target, _) in enumerate(LINKS):
        y = 700 - 40 * k
        c.drawString(72, y, word)
        c.linkURL(target, (68, y - 4, 72 + c.stringWidth(word, "Helvetica", 14) + 4, y + 14), relative=0)
    c.save()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pdf2pptx", required=True)
    ap.add_argument("--rtf-export", required=True)
    args = ap.parse_args()
    try:
        import reportlab  # noqa: F401
    except ImportError:
        return oracle_check.missing("reportlab (python3-reportlab) is not installed")
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        pdf = os.path.join(tmp, "links.pdf")
        make_pdf(pdf)
        # The PDF says what the test means: each target is a URI action.
        raw = open(pdf, "rb").read()
        for _, target, _ in LINKS:
            escaped = target.replace("(", "\\(").replace(")", "\\)")
            if ("/URI (%s)" % escaped).encode() not in raw:
                failures.append("the PDF has no URI action to %s" % target)

        pptx = os.path.join(tmp, "links.pptx")
        subprocess.run([args.pdf2pptx, pdf, "-o", pptx], check=True, stdout=subprocess.DEVNULL)
        with zipfile.ZipFile(pptx) as z:
            slide = z.read("ppt/slides/slide1.xml").decode("utf-8")
            rels = z.read("ppt/slides/_rels/slide1.xml.rels").decode("utf-8")
        clicks = slide.count("<a:hlinkClick")
        external = [re.search(r'Target="([^"]*)"', r).group(1)
                    for r in re.findall(r"<Relationship [^>]*>", rels) if 'TargetMode="External"' in r]
        if clicks != 1:
            failures.append("the slide has %d hyperlinks, not 1" % clicks)
        if external != ["https://example.org"]:
            failures.append("the slide's external targets are %s" % external)

        rtf_path = os.path.join(tmp, "links.rtf")
        subprocess.run([args.rtf_export, pdf, rtf_path], check=True, stdout=subprocess.DEVNULL)
        rtf = open(rtf_path, encoding="latin-1").read()
        fields = re.findall(r'HYPERLINK\s+"([^"]*)"', rtf)
        if fields != ["https://example.org"]:
            failures.append("the RTF's hyperlinks are %s" % fields)

        for word, target, _ in LINKS:
            if word not in slide:
                failures.append("%s (%s) is missing from the slide" % (word, target))
            if word not in rtf:
                failures.append("%s (%s) is missing from the RTF" % (word, target))
            if not target.startswith("https") and target in rels + rtf:
                failures.append("%s appears as a target" % target)
    for f in failures:
        print("FAIL " + f)
    if failures:
        return 1
    print("link targets: only the web address is clickable, on the slide and in the RTF")
    return 0


if __name__ == "__main__":
    sys.exit(main())
