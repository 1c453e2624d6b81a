#!/usr/bin/python3
"""Whole documents from the PostScript device, through the ps-export driver:
real PDFs made here by reportlab and pycairo are written at every level, as
PostScript, EPS, form and pages alone; each passes check_dsc.py, psselect
and extractres take each PostScript document apart, and the sinks (file,
"-", a command, a callback) deliver the same bytes or report their failure.

    psdevice_documents_test.py --ps-export PATH
"""
import argparse
import io
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_dsc  # noqa: E402

LEVELS = ["level1", "level1sep", "level2", "level2sep", "level3", "level3Sep"]


def make_reportlab(path):
    from reportlab.lib.colors import CMYKColorSep, Color
    from reportlab.lib.utils import ImageReader
    from reportlab.pdfgen import canvas
    from PIL import Image

    c = canvas.Canvas(path, pagesize=(612, 792))
    c.setFillColorRGB(0.9, 0.2, 0.1)
    c.rect(50, 600, 200, 100, fill=1, stroke=0)
    c.setStrokeColorRGB(0.1, 0.3, 0.8)
    c.setLineWidth(4)
    c.setDash(6, 3)
    c.line(50, 580, 400, 580)
    c.setDash()
    p = c.beginPath()
    p.circle(400, 650, 60)
    c.clipPath(p, stroke=0, fill=0)
    c.setFillColorRGB(0.2, 0.7, 0.2)
    c.rect(330, 580, 150, 150, fill=1, stroke=0)
    c.showPage()
    c.setPageSize((792, 612))
    c.setFont("Helvetica-Bold", 18)
    c.setFillColorRGB(0, 0, 0)
    c.drawString(72, 500, "Landscape (page) with \\ and ) in it")
    img = Image.new("RGB", (8, 4))
    for x in range(8):
        for y in range(4):
            img.putpixel((x, y), (x * 30, y * 60, 128))
    c.drawImage(ImageReader(img), 100, 100, width=160, height=80)
    c.linearGradient(300, 100, 500, 100, (Color(1, 0, 0), Color(0, 0, 1)), extend=False)
    c.showPage()
    gold = CMYKColorSep(0, 0.2, 0.8, 0, spotName="Gold")
    c.setPageSize((612, 792))
    c.setFillColor(gold)
    c.rect(100, 100, 100, 100, fill=1, stroke=0)
    c.rect(300, 300, 50, 50, fill=1, stroke=0)
    c.radialGradient(400, 600, 80, (Color(1, 1, 0), Color(0, 0.5, 0)), extend=False)
    c.showPage()
    c.save()


def make_cairo_pattern(path):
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


class Runner:
    def __init__(self, exe, work):
        self.exe = exe
        self.work = work
        self.failures = []

    def config(self, level, more=""):
        path = os.path.join(self.work, "cfg-%s" % level)
        with open(path, "w") as f:
            f.write("psLevel %s\n%s" % (level, more))
        return path

    def export(self, args, expect_ok=True, stdout=None):
        r = subprocess.run([self.exe] + args, stdout=stdout or subprocess.DEVNULL,
                           stderr=subprocess.PIPE, timeout=120)
        if (r.returncode == 0) != expect_ok:
            self.fail("ps-export %s: exit status %d (%s)" % (" ".join(args), r.returncode,
                                                            r.stderr.decode(errors="replace")[-300:]))
        return r

    def fail(self, message):
        self.failures.append(message)
        print("FAIL:", message)

    def check(self, path, kind):
        with open(path, "rb") as f:
            faults = check_dsc.check(f.read().decode("latin-1"), kind)
        for fault in faults:
            self.fail("%s: %s" % (os.path.basename(path), fault))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ps-export", required=True)
    args = parser.parse_args()
    try:
        import reportlab  # noqa: F401
        import cairo  # noqa: F401
    except ImportError:
        print("reportlab or pycairo missing: skipped")
        return 77
    with tempfile.TemporaryDirectory() as work:
        run = Runner(args.ps_export, work)
        docs = {"reportlab": os.path.join(work, "reportlab.pdf"),
                "pattern": os.path.join(work, "pattern.pdf")}
        make_reportlab(docs["reportlab"])
        make_cairo_pattern(docs["pattern"])

        for level in LEVELS:
            cfg = run.config(level)
            for name, pdf in docs.items():
                base = os.path.join(work, "%s-%s" % (name, level))
                run.export(["-cfg", cfg, pdf, base + ".ps"])
                run.check(base + ".ps", "ps")
                if name != "reportlab":
                    continue
                run.export(["-cfg", cfg, "-eps", pdf, base + ".eps"])
                run.check(base + ".eps", "eps")
                run.export(["-cfg", cfg, "-form", pdf, base + ".form"])
                run.check(base + ".form", "form")
                run.export(["-cfg", cfg, "-pagesonly", pdf, base + ".pages"])
                run.check(base + ".pages", "pages")
                # psselect and extractres read the structure back.
                sel = subprocess.run(["psselect", "-q", "-p2", base + ".ps", base + "-p2.ps"],
                                     stderr=subprocess.PIPE, timeout=60)
                if sel.returncode != 0:
                    run.fail("psselect on %s: %s" % (base, sel.stderr.decode(errors="replace")))
                elif name == "reportlab":
                    with open(base + "-p2.ps", "rb") as f:
                        text = f.read().decode("latin-1")
                    if "%%Page: 2 1" not in text or "%%Page: 1 " in text:
                        run.fail("psselect -p2 of %s does not hold page 2 alone" % base)
                ext = subprocess.run(["extractres"], stdin=open(base + ".ps", "rb"),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=work, timeout=60)
                if ext.returncode != 0 or b"%%IncludeResource: procset lumo" not in ext.stdout:
                    run.fail("extractres on %s: %s" % (base, ext.stderr.decode(errors="replace")))

        # A separation colour is listed once in the trailer.
        with open(os.path.join(work, "reportlab-level2sep.ps"), "rb") as f:
            text = f.read().decode("latin-1")
        trailer = text[text.index("%%Trailer"):]
        if trailer.count("(Gold)") != 2 or "%%DocumentCustomColors: (Gold)" not in trailer:
            run.fail("Gold is not listed once in the trailer")

        # Sinks: file, "-", command and callback bytes are equal.
        cfg = run.config("level2")
        pdf = docs["reportlab"]
        file_out = os.path.join(work, "sink-file.ps")
        run.export(["-cfg", cfg, pdf, file_out])
        with open(file_out, "rb") as f:
            expected = f.read()
        cb_out = os.path.join(work, "sink-callback.ps")
        run.export(["-cfg", cfg, "-callback", pdf, cb_out])
        pipe_out = os.path.join(work, "sink-pipe.ps")
        run.export(["-cfg", cfg, pdf, "|dd of=%s status=none" % pipe_out])
        stdout_run = subprocess.run([args.ps_export, "-cfg", cfg, pdf, "-"], stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, timeout=120)
        for label, data in (("callback", open(cb_out, "rb").read()), ("command", open(pipe_out, "rb").read()),
                            ("stdout", stdout_run.stdout)):
            if data != expected:
                run.fail("%s sink bytes differ from the file's" % label)
        run.export(["-cfg", cfg, pdf, "/dev/full"], expect_ok=False)
        run.export(["-cfg", cfg, pdf, "|false"], expect_ok=False)

        if run.failures:
            print("%d failure(s)" % len(run.failures))
            return 1
        print("all documents passed")
        return 0


if __name__ == "__main__":
    sys.exit(main())
