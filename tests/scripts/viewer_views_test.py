#!/usr/bin/python3
"""Views assembled by the viewer core (the viewer-probe driver's headless
host) against mutool's rendering of the same pages: single pages at
rotations 0, 90 and 270, and a continuous stack with the 3-pixel gaps
between its pages in the host's outside colour. The pages carry shapes and
a picture and no text (the engine draws no glyphs of ordinary fonts).

    viewer_views_test.py --viewer-probe PATH
"""
import oracle_check
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUTSIDE = (0x40, 0x80, 0xC0)
FAILURES = []


def check(cond, what):
    if not cond:
        FAILURES.append(what)
        print("FAIL: " + what)


def read_ppm(path):
    with open(path, "rb") as f:
        raw = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while raw[pos:pos + 1].isspace():
            pos += 1
        if raw[pos:pos + 1] == b"#":
            while raw[pos:pos + 1] != b"\n":
                pos += 1
            continue
        end = pos
        while not raw[end:end + 1].isspace():
            end += 1
        fields.append(raw[pos:end])
        pos = end
    return int(fields[1]), int(fields[2]), raw[pos + 1:]


def mutool(pdf, page, dpi, rotation, out):
    subprocess.run(["mutool", "draw", "-q", "-A", "0", "-r", str(dpi), "-R", str(rotation), "-o", out, pdf,
                    str(page)], check=True, capture_output=True)
    return read_ppm(out)


def compare(view, ref, x0, y0, what):
    """Share of the reference's pixels that differ by more than 40 in a
    channel from the view's pixels at (x0, y0) onwards."""
    vw, vh, vdata = view
    rw, rh, rdata = ref
    w, h = min(rw, vw - x0), min(rh, vh - y0)
    bad = 0
    for y in range(h):
        vrow = ((y0 + y) * vw + x0) * 3
        rrow = y * rw * 3
        for x in range(w):
            a = vdata[vrow + 3 * x:vrow + 3 * x + 3]
            b = rdata[rrow + 3 * x:rrow + 3 * x + 3]
            if max(abs(a[i] - b[i]) for i in range(3)) > 40:
                bad += 1
    share = bad / float(max(1, w * h))
    check(abs(rw - w) <= 1 and abs(rh - h) <= 1, "%s: page of %dx%d fits the view" % (what, rw, rh))
    check(share <= 0.01, "%s: %.2f%% of the pixels differ from mutool" % (what, share * 100))


def probe(exe, pdf, w, h, commands):
    r = subprocess.run([exe, pdf, str(w), str(h)] + commands, capture_output=True, text=True, timeout=120)
    check(r.returncode == 0, "viewer-probe %s: %s" % (" ".join(commands), r.stderr[-500:]))
    return r.stdout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--viewer-probe", required=True)
    a = ap.parse_args()
    try:
        subprocess.run(["mutool", "-v"], capture_output=True)
    except OSError:
        return oracle_check.missing("mutool is not installed")
    with tempfile.TemporaryDirectory() as work:
        subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_viewer_fixtures.py"), work], check=True)
        pdf = os.path.join(work, "noshow.pdf")
        # Single pages: zoom 50 is 36 dpi, a 306 x 396 page centred in the view.
        for rotation in (0, 90, 270):
            out = os.path.join(work, "single-%d.ppm" % rotation)
            probe(a.viewer_probe, pdf, 460, 460, ["show:1:50:%d" % rotation, "view:" + out])
            view = read_ppm(out)
            ref = mutool(pdf, 1, 36, rotation, os.path.join(work, "ref-%d.ppm" % rotation))
            compare(view, ref, (460 - ref[0]) // 2, (460 - ref[1]) // 2, "single page, rotation %d" % rotation)
            check(tuple(view[2][0:3]) == OUTSIDE, "rotation %d: the view's corner is outside the page" % rotation)
        # A continuous stack at 18 dpi: pages of 153 x 198 with 3-pixel gaps,
        # the 600-pixel stack centred in a 700-pixel view.
        out = os.path.join(work, "stack.ppm")
        probe(a.viewer_probe, pdf, 200, 700, ["continuous:1", "show:1:25:0", "view:" + out])
        view = read_ppm(out)
        top = (700 - (3 * 198 + 6)) // 2
        for page in (1, 2, 3):
            ref = mutool(pdf, page, 18, 0, os.path.join(work, "stack-ref-%d.ppm" % page))
            compare(view, ref, (200 - ref[0]) // 2, top + (page - 1) * 201, "continuous page %d" % page)
        vw, vh, data = view
        for gap in (0, 1):
            for y in range(top + 198 + gap * 201, top + 201 + gap * 201):
                px = tuple(data[(y * vw + 100) * 3:(y * vw + 100) * 3 + 3])
                check(px == OUTSIDE, "gap row %d is background (%s)" % (y, px))
        # A hit found by searching from the last page wraps to the first.
        text = probe(a.viewer_probe, os.path.join(work, "pages.pdf"), 400, 400,
                     ["show:3:50:0", "find:needle", "find:needle", "find:needle"]).splitlines()
        check(len(text) == 4 and text[1].endswith("found 3") and text[2].endswith("found 1")
              and text[3].endswith("found 3"), "search wraps: %s" % text)
    if FAILURES:
        print("%d failure(s)" % len(FAILURES))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
