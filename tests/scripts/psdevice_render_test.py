#!/usr/bin/python3
"""Runs documents of the PostScript device in the test-side evaluator
(ps_eval.py): every level runs its procedure set and pages with no
undefined name and an empty stack at each page end; at levels 2 and 3 the
rendered pages match `mutool draw -A 0` of the source PDF (text left out,
a raster tolerance); pictures decoded by the evaluator equal the source
samples; glyph origins lie within 0.5 pt of `mutool trace`; and code
planted in a document (names, stored image data, a PostScript XObject)
never runs.

    psdevice_render_test.py --ps-export PATH
"""
import oracle_check
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import ps_eval  # noqa: E402

LEVELS = ["level1", "level1sep", "level2", "level2sep", "level3", "level3Sep"]
# Pixels whose channels differ by more than this count as different; at
# most this share of a page may differ (edges of shadings cut into bands).
CHANNEL_TOLERANCE = 40
PIXEL_SHARE = 0.015


def make_drawing(path):
    """reportlab: fills, strokes, dashes, clips, a picture, a spot colour
    and two shadings; no text. Returns the picture."""
    from reportlab.pdfgen import canvas
    c = canvas.Canvas(path, pagesize=(612, 792))
    img = draw_shapes(c)
    c.showPage()
    c.save()
    return img


def draw_shapes(c):
    """The drawing of make_drawing on a reportlab canvas; the picture."""
    from reportlab.lib.colors import CMYKColorSep, Color
    from reportlab.lib.utils import ImageReader
    from PIL import Image

    c.setFillColorRGB(0.9, 0.2, 0.1)
    c.rect(50, 600, 200, 100, fill=1, stroke=0)
    c.setStrokeColorRGB(0.1, 0.3, 0.8)
    c.setLineWidth(6)
    c.setDash(12, 6)
    c.line(50, 560, 400, 560)
    c.setDash()
    c.setLineWidth(3)
    c.setFillColorCMYK(0.1, 0.6, 0, 0)
    c.roundRect(300, 400, 200, 100, 20, fill=1, stroke=1)
    c.saveState()
    p = c.beginPath()
    p.circle(150, 400, 70)
    c.clipPath(p, stroke=0, fill=0)
    c.setFillColorRGB(0.2, 0.7, 0.2)
    c.rect(60, 300, 250, 250, fill=1, stroke=0)
    c.restoreState()
    img = Image.new("RGB", (8, 4))
    for x in range(8):
        for y in range(4):
            img.putpixel((x, y), (x * 30, y * 60, 128))
    c.drawImage(ImageReader(img), 60, 100, width=160, height=80)
    gold = CMYKColorSep(0, 0.2, 0.8, 0, spotName="Gold")
    c.setFillColor(gold)
    c.rect(300, 100, 80, 80, fill=1, stroke=0)
    c.saveState()
    p = c.beginPath()
    p.rect(400, 220, 180, 120)
    c.clipPath(p, stroke=0, fill=0)
    c.linearGradient(400, 220, 580, 220, (Color(1, 0, 0), Color(0, 0, 1)), extend=True)
    c.restoreState()
    c.saveState()
    p = c.beginPath()
    p.rect(420, 600, 160, 160)
    c.clipPath(p, stroke=0, fill=0)
    c.radialGradient(500, 680, 80, (Color(1, 1, 0), Color(0, 0.5, 0)), extend=True)
    c.restoreState()
    return img


def make_text(path):
    from reportlab.pdfgen import canvas
    c = canvas.Canvas(path, pagesize=(612, 792))
    c.setFont("Helvetica", 20)
    c.drawString(72, 700, "Hello (world) \\ back")
    c.setFont("Times-Bold", 14)
    c.drawString(100, 500, "AVAW Tj kerning")
    c.setFont("Courier", 11)
    c.drawString(50, 300, "fixed pitch 0123")
    c.save()


def make_pattern(path):
    import cairo
    surface = cairo.PDFSurface(path, 300, 300)
    ctx = cairo.Context(surface)
    tile = cairo.ImageSurface(cairo.FORMAT_RGB24, 8, 8)
    tctx = cairo.Context(tile)
    tctx.set_source_rgb(1, 1, 1)
    tctx.paint()
    tctx.set_source_rgb(0.8, 0, 0)
    tctx.rectangle(0, 0, 4, 4)
    tctx.fill()
    pattern = cairo.SurfacePattern(tile)
    pattern.set_extend(cairo.EXTEND_REPEAT)
    ctx.set_source(pattern)
    ctx.rectangle(20, 20, 200, 150)
    ctx.fill()
    surface.finish()


def make_photo(path, work):
    """img2pdf of a JPEG and tiff2pdf of a 1-bit TIFF: stored data passed
    through under its own filters."""
    from PIL import Image
    img = Image.new("RGB", (64, 48))
    for x in range(64):
        for y in range(48):
            img.putpixel((x, y), (x * 4, y * 5, 255 - x * 2))
    jpeg = os.path.join(work, "photo.jpg")
    img.save(jpeg, quality=95)
    subprocess.run(["img2pdf", "--pagesize", "612ptx792pt", "-o", path, jpeg], check=True)
    bits = Image.new("1", (40, 30))
    for x in range(40):
        for y in range(30):
            bits.putpixel((x, y), 1 if (x // 5 + y // 5) % 2 else 0)
    tiff = os.path.join(work, "bits.tif")
    bits.save(tiff, compression="group4")
    fax = path.replace(".pdf", "-fax.pdf")
    subprocess.run(["tiff2pdf", "-o", fax, tiff], check=True, stderr=subprocess.DEVNULL)
    return fax


def make_raw(path, content, resources, objects):
    """A one-page PDF (612 x 792) written by pikepdf from raw parts."""
    import pikepdf
    pdf = pikepdf.new()
    made = {}
    for name, (dict_text, data) in objects.items():
        stream = pikepdf.Stream(pdf, data)
        for k, v in dict_text.items():
            stream[k] = v
        made[name] = pdf.make_indirect(stream)
    res = resources(made)
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792], Resources=res,
                              Contents=pdf.make_stream(content))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(path)


def make_colour_images(path):
    """Indexed, DeviceN and colour-key pictures."""
    import pikepdf
    N = pikepdf.Name
    tint = pikepdf.Dictionary(FunctionType=2, Domain=[0, 1], C0=[0, 0, 0, 0], C1=[0, 0.9, 0.7, 0.1], N=1)
    devn_fn = pikepdf.Dictionary(FunctionType=4, Domain=[0, 1, 0, 1], Range=[0, 1, 0, 1, 0, 1, 0, 1])
    objects = {
        "indexed": ({"/Type": N.XObject, "/Subtype": N.Image, "/Width": 4, "/Height": 2,
                     "/BitsPerComponent": 8,
                     "/ColorSpace": pikepdf.Array([N.Indexed, N.DeviceRGB, 3,
                                                   pikepdf.String(bytes([255, 0, 0, 0, 200, 0, 0, 0, 255,
                                                                         250, 250, 0]))])},
                    bytes([0, 1, 2, 3, 3, 2, 1, 0])),
        "devicen": ({"/Type": N.XObject, "/Subtype": N.Image, "/Width": 3, "/Height": 2,
                     "/BitsPerComponent": 8,
                     "/ColorSpace": pikepdf.Array([N.DeviceN, pikepdf.Array([N.Cyan, N.Magenta]), N.DeviceCMYK,
                                                   None])},
                    bytes([0, 0, 255, 0, 0, 255, 128, 128, 255, 255, 40, 200])),
        "keyed": ({"/Type": N.XObject, "/Subtype": N.Image, "/Width": 4, "/Height": 3,
                   "/BitsPerComponent": 8, "/ColorSpace": N.DeviceGray, "/Mask": pikepdf.Array([0, 10])},
                  bytes([0, 100, 5, 200, 50, 0, 150, 0, 0, 0, 90, 250])),
        "spot": ({"/Type": N.XObject, "/Subtype": N.Image, "/Width": 2, "/Height": 2, "/BitsPerComponent": 8,
                  "/ColorSpace": pikepdf.Array([N.Separation, N.Gold, N.DeviceCMYK, tint])},
                 bytes([0, 80, 160, 255])),
    }
    pdf = pikepdf.new()
    made = {}
    for name, (entries, data) in objects.items():
        stream = pikepdf.Stream(pdf, data)
        for k, v in entries.items():
            stream[k] = v
        made[name] = stream
    fn = pikepdf.Stream(pdf, b"{ 2 copy add 2 div 0 exch 4 1 roll 0 }")
    for k, v in devn_fn.items():
        fn[k] = v
    made["devicen"].ColorSpace[3] = pdf.make_indirect(fn)
    res = pikepdf.Dictionary(XObject=pikepdf.Dictionary(
        Ix=pdf.make_indirect(made["indexed"]), Dn=pdf.make_indirect(made["devicen"]),
        Ck=pdf.make_indirect(made["keyed"]), Sp=pdf.make_indirect(made["spot"])))
    content = (b"q 160 0 0 80 50 600 cm /Ix Do Q q 150 0 0 100 300 600 cm /Dn Do Q "
               b"q 160 0 0 120 50 300 cm /Ck Do Q q 100 0 0 100 300 300 cm /Sp Do Q")
    page = pikepdf.Dictionary(Type=N.Page, MediaBox=[0, 0, 612, 792], Resources=res,
                              Contents=pdf.make_stream(content))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(path)


def make_planted(path):
    """Names with ")", "\\" and a line feed, stored hex image data whose
    tail holds an end line and PostScript, and a PostScript XObject."""
    import pikepdf
    N = pikepdf.Name
    pdf = pikepdf.new()
    img = pikepdf.Stream(pdf, b"00ff80>\n%-EOD-\n(planted) print\n")
    img.Type = N.XObject
    img.Subtype = N.Image
    img.Width = 3
    img.Height = 1
    img.BitsPerComponent = 8
    img.ColorSpace = N.DeviceGray
    img.Filter = N.ASCIIHexDecode
    ps = pikepdf.Stream(pdf, b"(planted) print")
    ps.Type = N.XObject
    ps.Subtype = N.PS
    tint = pikepdf.Dictionary(FunctionType=2, Domain=[0, 1], C0=[0, 0, 0, 0], C1=[0, 1, 0, 0], N=1)
    font = pikepdf.Dictionary(Type=N.Font, Subtype=N.Type1, BaseFont=pikepdf.Name("/Odd)Name\\x"))
    res = pikepdf.Dictionary(
        XObject=pikepdf.Dictionary(Im=pdf.make_indirect(img), Ps=pdf.make_indirect(ps)),
        ColorSpace=pikepdf.Dictionary(Cs=pikepdf.Array([N.Separation, pikepdf.Name("/a)b\\c\n(planted) print"),
                                                        N.DeviceCMYK, tint])),
        Font=pikepdf.Dictionary(F1=font))
    content = (b"/Cs cs 1 scn 0 0 100 100 re f q 100 0 0 30 0 200 cm /Im Do Q /Ps Do "
               b"BT /F1 12 Tf 50 50 Td (text) Tj ET")
    page = pikepdf.Dictionary(Type=N.Page, MediaBox=[0, 0, 612, 792], Resources=res,
                              Contents=pdf.make_stream(content))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(path)


class Runner:
    def __init__(self, exe, work):
        self.exe = exe
        self.work = work
        self.failures = []

    def fail(self, message):
        self.failures.append(message)
        print("FAIL:", message)

    def export(self, pdf, level, name):
        # A settings file of the export's own: exports run in parallel, and
        # one rewriting a shared file could hand another an empty one.
        cfg = os.path.join(self.work, "cfg-%s-%s" % (level, name))
        with open(cfg, "w") as f:
            f.write("psLevel %s\n" % level)
        out = os.path.join(self.work, name)
        r = subprocess.run([self.exe, "-cfg", cfg, pdf, out], stderr=subprocess.PIPE, timeout=120)
        if r.returncode != 0 or not os.path.exists(out):
            self.fail("ps-export %s at %s: %s" % (pdf, level, r.stderr.decode(errors="replace")[-300:]))
        if not os.path.exists(out):
            return None
        with open(out, "rb") as f:
            return f.read()

    def evaluate(self, data, label):
        if data is None:
            return None
        try:
            return ps_eval.evaluate(data)
        except ps_eval.PSError as e:
            self.fail("%s: %s" % (label, e))
        except RecursionError:
            self.fail("%s: evaluator recursion" % label)
        return None

    def compare(self, pdf, interp, label, page_count):
        from PIL import Image, ImageChops
        if len(interp.pages) != page_count:
            self.fail("%s: %d pages evaluated, %d expected" % (label, len(interp.pages), page_count))
            return
        for i, page in enumerate(interp.pages):
            ours = os.path.join(self.work, "%s-%d-ours.png" % (label, i + 1))
            theirs = os.path.join(self.work, "%s-%d-mutool.png" % (label, i + 1))
            ps_eval.render(page, 612, 792).write_to_png(ours)
            subprocess.run(["mutool", "draw", "-q", "-A", "0", "-r", "72", "-o", theirs, pdf, str(i + 1)],
                           check=True, stderr=subprocess.DEVNULL)
            a = Image.open(ours).convert("RGB")
            b = Image.open(theirs).convert("RGB")
            if b.size != a.size:
                # Pages smaller than the paper are centred on it.
                canvas = Image.new("RGB", a.size, "white")
                canvas.paste(b, ((a.width - b.width) // 2, (a.height - b.height) // 2))
                b = canvas
            r, g, bl = ImageChops.difference(a, b).split()
            largest = ImageChops.lighter(ImageChops.lighter(r, g), bl)
            differ = sum(largest.histogram()[CHANNEL_TOLERANCE + 1:])
            share = differ / float(a.width * a.height)
            if share > PIXEL_SHARE:
                self.fail("%s page %d: %.2f%% of pixels differ from mutool" % (label, i + 1, 100 * share))


def driver_or_skip():
    """The --ps-export argument, or None when a fixture maker is missing."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--ps-export", required=True)
    args, _ = parser.parse_known_args()  # a caller's own options stay for it
    try:
        import cairo  # noqa: F401
        import pikepdf  # noqa: F401
        import reportlab  # noqa: F401
    except ImportError:
        return None
    return args.ps_export


def main():
    exe = driver_or_skip()
    if exe is None:
        return oracle_check.missing("pycairo, pikepdf or reportlab is not installed")
    with tempfile.TemporaryDirectory() as work:
        run = Runner(exe, work)
        drawing = os.path.join(work, "drawing.pdf")
        source_image = make_drawing(drawing)
        text = os.path.join(work, "text.pdf")
        make_text(text)
        pattern = os.path.join(work, "pattern.pdf")
        make_pattern(pattern)
        colours = os.path.join(work, "colours.pdf")
        make_colour_images(colours)
        planted = os.path.join(work, "planted.pdf")
        make_planted(planted)
        photo = os.path.join(work, "photo.pdf")
        fax = make_photo(photo, work)

        jobs = []
        for level in LEVELS:
            for name, pdf in (("drawing", drawing), ("text", text), ("pattern", pattern), ("colours", colours),
                              ("planted", planted), ("photo", photo), ("fax", fax)):
                if name in ("text", "photo", "fax") and level not in ("level2", "level3"):
                    continue
                jobs.append((level, name, pdf))
        # The documents are written in parallel, then evaluated one by one.
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            written = list(pool.map(lambda j: run.export(j[2], j[0], "%s-%s.ps" % (j[1], j[0])), jobs))
        for (level, name, pdf), data in zip(jobs, written):
            if True:
                label = "%s-%s" % (name, level)
                interp = run.evaluate(data, label)
                if interp is None:
                    continue
                if level in ("level2", "level3") and name in ("drawing", "pattern", "colours", "photo", "fax"):
                    run.compare(pdf, interp, label, 1)
                if level == "level2" and name == "drawing":
                    # The picture as the evaluator decoded it equals the source.
                    images = [p for p in interp.pages[0][0] if p["kind"] == "image"]
                    if not images:
                        run.fail("no picture in %s" % label)
                    else:
                        got = [[tuple(int(round(v * 255)) for v in px) for px in row] for row in images[0]["pixels"]]
                        want = [[source_image.getpixel((x, y)) for x in range(8)] for y in range(4)]
                        if got != want:
                            run.fail("picture samples differ from the source")
                if name == "text" and level in ("level2", "level3"):
                    trace = subprocess.run(["mutool", "trace", pdf], capture_output=True, timeout=60).stdout
                    origins = [(float(x), 792 - float(y)) if False else (float(x), float(y))
                               for x, y in re.findall(rb'<g [^>]*x="([-\d.]+)" y="([-\d.]+)"', trace)]
                    ours = [g[0] for g in interp.pages[0][1]]
                    if len(origins) != len(ours):
                        run.fail("%s: %d glyphs, mutool traces %d" % (label, len(ours), len(origins)))
                    for (ax, ay), (bx, by) in zip(ours, origins):
                        if abs(ax - bx) > 0.5 or abs(ay - by) > 0.5:
                            run.fail("%s: glyph at %.2f %.2f, mutool %.2f %.2f" % (label, ax, ay, bx, by))
                            break
        if run.failures:
            print("%d failure(s)" % len(run.failures))
            return 1
        print("all documents evaluated")
        return 0


if __name__ == "__main__":
    sys.exit(main())
