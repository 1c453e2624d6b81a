#!/usr/bin/python3
"""Whole documents from the PostScript device, through the ps-export driver:
real PDFs made here by reportlab and pycairo are written at every level, as
PostScript, EPS, form and pages alone; each passes check_dsc.py, psselect
and extractres take each PostScript document apart, and the sinks (file,
"-", a command, a callback) deliver the same bytes or report their failure.

    psdevice_documents_test.py --ps-export PATH
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_dsc  # noqa: E402
import oracle_check  # noqa: E402
import psdevice_render_test  # noqa: E402

LEVELS = ["level1", "level1sep", "level2", "level2sep", "level3", "level3Sep"]


def make_reportlab(path):
    """Three pages: the shapes of the render check, a landscape page with
    text and a shading, and a page with a spot colour used twice."""
    from reportlab.lib.colors import CMYKColorSep, Color
    from reportlab.pdfgen import canvas

    c = canvas.Canvas(path, pagesize=(612, 792))
    psdevice_render_test.draw_shapes(c)
    c.showPage()
    c.setPageSize((792, 612))
    c.setFont("Helvetica-Bold", 18)
    c.setFillColorRGB(0, 0, 0)
    c.drawString(72, 500, "Landscape (page) with \\ and ) in it")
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


# Colourant names that carry PostScript code: one longer than the column at
# which strings are broken, one with line ends and a comment of its own.
HOSTILE_SPOTS = [b"Spot" + b"x" * 60 + b") erasepage quit (", b"Evil\n) quit (\r%%EOF\n"]


def make_spot_code(path):
    """A page filled in two Separation colours named with PostScript code."""
    import pikepdf
    pdf = pikepdf.new()
    spaces = pikepdf.Dictionary()
    for i, name in enumerate(HOSTILE_SPOTS):
        tint = pdf.make_indirect(pikepdf.Dictionary(FunctionType=2, Domain=[0, 1], C0=[0, 0, 0, 0],
                                                    C1=[0, 0.2, 0.8, 0], N=1))
        escaped = "".join(chr(b) if 0x21 <= b <= 0x7e and chr(b) not in "#()<>[]{}/%" else "#%02x" % b
                          for b in name)
        spaces["/CS%d" % i] = pikepdf.Array([pikepdf.Name.Separation, pikepdf.Name("/" + escaped),
                                             pikepdf.Name.DeviceCMYK, tint])
    content = b"/CS0 cs 1 scn 0 0 100 100 re f /CS1 cs 0.5 scn 100 100 50 50 re f\n"
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
                              Resources=pikepdf.Dictionary(ColorSpace=spaces), Contents=pdf.make_stream(content))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(path)


# Shown strings whose "%" falls where the device breaks a long string onto
# a new line (after 63 bytes, and after 63 + 64).
DSC_STRINGS = ["x" * 63 + "%%Page: 1 1", "y" * 63 + "%%Trailer", "z" * 127 + "%%EOF"]


def make_dsc_strings(path):
    """Two pages, each showing the strings of DSC_STRINGS and its number."""
    from reportlab.pdfgen import canvas

    c = canvas.Canvas(path, pagesize=(612, 792))
    for number in (1, 2):
        c.setFont("Helvetica", 6)
        for i, text in enumerate(DSC_STRINGS):
            c.drawString(20, 700 - 20 * i, text)
        c.drawString(20, 400, "page number %d" % number)
        c.showPage()
    c.save()


def make_cjk(path):
    """Japanese text in a CID font that the document does not embed."""
    from reportlab.pdfbase import pdfmetrics
    from reportlab.pdfbase.cidfonts import UnicodeCIDFont
    from reportlab.pdfgen import canvas
    pdfmetrics.registerFont(UnicodeCIDFont("HeiseiMin-W3"))
    c = canvas.Canvas(path, pagesize=(612, 792))
    c.setFont("HeiseiMin-W3", 24)
    c.drawString(72, 700, CJK_TEXT)
    c.showPage()
    c.save()


CJK_TEXT = "\u65e5\u672c\u8a9eA"


def program_names(data):
    """The executable names of a PostScript document, inside procedures too,
    as the test-side evaluator's tokenizer reads them: names in comments and
    strings are not program text."""
    import ps_eval
    names = set()
    src = ps_eval.Source(data)

    def walk(token):
        if isinstance(token, ps_eval.Name) and not token.lit:
            names.add(token.s)
        elif isinstance(token, ps_eval.PSArray):
            for item in token.items:
                walk(item)

    while True:
        token = ps_eval.scan(src)
        if token is None:
            return names
        walk(token)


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

    def written(self, pdf, level, name):
        """Exports pdf at level into name in the work folder, checks its
        structure and gives its bytes."""
        out = os.path.join(self.work, name)
        self.export(["-cfg", self.config(level), pdf, out])
        self.check(out, "ps")
        with open(out, "rb") as f:
            return f.read()

    def check(self, path, kind):
        with open(path, "rb") as f:
            faults = check_dsc.check(f.read().decode("latin-1"), kind)
        for fault in faults:
            self.fail("%s: %s" % (os.path.basename(path), fault))


def main():
    exe = psdevice_render_test.driver_or_skip()
    if exe is None:
        return oracle_check.missing("pycairo, pikepdf or reportlab is not installed")
    with tempfile.TemporaryDirectory() as work:
        run = Runner(exe, work)
        docs = {"reportlab": os.path.join(work, "reportlab.pdf"),
                "pattern": os.path.join(work, "pattern.pdf")}
        make_reportlab(docs["reportlab"])
        psdevice_render_test.make_pattern(docs["pattern"])

        # Every document is written first, in parallel; then each is checked.
        jobs = []
        for level in LEVELS:
            cfg = run.config(level)
            for name, pdf in docs.items():
                base = os.path.join(work, "%s-%s" % (name, level))
                jobs.append(["-cfg", cfg, pdf, base + ".ps"])
                if name == "reportlab":
                    jobs.append(["-cfg", cfg, "-eps", pdf, base + ".eps"])
                    jobs.append(["-cfg", cfg, "-form", pdf, base + ".form"])
                    jobs.append(["-cfg", cfg, "-pagesonly", pdf, base + ".pages"])
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            list(pool.map(run.export, jobs))
        for level in LEVELS:
            for name, pdf in docs.items():
                base = os.path.join(work, "%s-%s" % (name, level))
                run.check(base + ".ps", "ps")
                if name != "reportlab":
                    continue
                run.check(base + ".eps", "eps")
                run.check(base + ".form", "form")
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

        # Colourant names carrying code stay in strings and comments, at both
        # separation levels; the document comments keep their structure.
        spot = os.path.join(work, "spot-code.pdf")
        make_spot_code(spot)
        for level in ("level2sep", "level3Sep"):
            data = run.written(spot, level, "spot-code-%s.ps" % level)
            ran = program_names(data) & {"erasepage", "quit"}
            if ran:
                run.fail("spot-code-%s: colourant names run as program text: %s" % (level, sorted(ran)))
            custom = [l for l in data.split(b"\n")
                      if l.startswith(b"%%DocumentCustomColors: (") and not l.endswith(b"(atend)")]
            if len(custom) != 1 or b" (Spot" not in custom[0] or b" (Evil" not in custom[0]:
                run.fail("spot-code-%s: the two names are not one line of strings: %r" % (level, custom))

        # Strings of the document never start a line with "%%": the
        # structure holds, and psselect cuts the pages where the device's
        # own "%%Page:" lines are.
        dsc = os.path.join(work, "dsc-strings.pdf")
        make_dsc_strings(dsc)
        for level in ("level2", "level3"):
            out = os.path.join(work, "dsc-strings-%s.ps" % level)
            text = run.written(dsc, level, os.path.basename(out)).decode("latin-1")
            starts = [l for l in text.split("\n") if l.startswith(("%%Page:", "%%Trailer", "%%EOF"))]
            if starts != ["%%Page: 1 1", "%%Page: 2 2", "%%Trailer", "%%EOF"]:
                run.fail("dsc-strings-%s: structure lines %r" % (level, starts))
            second = os.path.join(work, "dsc-strings-%s-p2.ps" % level)
            sel = subprocess.run(["psselect", "-q", "-p2", out, second], stderr=subprocess.PIPE, timeout=60)
            if sel.returncode != 0:
                run.fail("psselect on dsc-strings-%s: %s" % (level, sel.stderr.decode(errors="replace")))
                continue
            with open(second, "rb") as f:
                picked = f.read().decode("latin-1")
            if "(page number 2)" not in picked or "(page number 1)" in picked:
                run.fail("dsc-strings-%s: psselect -p2 does not hold page 2 alone" % level)

        # A substituted 16-bit font is written in its substitute's encoding:
        # with a psFont16 line naming UTF-8, the string shown is the UTF-8
        # bytes of the characters.
        parser = argparse.ArgumentParser()
        parser.add_argument("--bundle")
        bundle = parser.parse_known_args()[0].bundle
        if bundle and os.path.isdir(bundle):
            cjk = os.path.join(work, "cjk.pdf")
            make_cjk(cjk)
            cfg = run.config("level2", "cidToUnicode Adobe-Japan1 %s/Adobe-Japan1.cidToUnicode\n"
                             "cMapDir Adobe-Japan1 %s/CMap/Adobe-Japan1\n"
                             "psFont16 Adobe-Japan1 H Ryumin-Light-H UTF-8\n" % (bundle, bundle))
            out = os.path.join(work, "cjk.ps")
            run.export(["-cfg", cfg, cjk, out])
            with open(out, "rb") as f:
                data = f.read()
            import ps_eval
            shown = []
            src = ps_eval.Source(data)
            previous = []
            while True:
                token = ps_eval.scan(src)
                if token is None:
                    break
                if (isinstance(token, ps_eval.Name) and token.s == "Tj16" and not token.lit and
                        len(previous) == 3 and isinstance(previous[0], ps_eval.PSString)):
                    shown.append((bytes(previous[-3].bytes()), previous[-2]))
                previous = (previous + [token])[-3:]
            if shown != [(CJK_TEXT.encode("utf-8"), 4)]:
                run.fail("cjk: shown strings %r, not the UTF-8 text" % shown)
        else:
            print("no text-encoding bundle given: the 16-bit substitution skipped")

        # A refused configuration word stops ps-export before anything is
        # written; a word spelled otherwise than the commands is refused.
        for more in ("psLevel level4\n", "psLevel Level2\n", "psPaperSize a4\n", "psCenter Yes\n"):
            cfg = os.path.join(work, "cfg-refused")
            with open(cfg, "w") as f:
                f.write(more)
            out = os.path.join(work, "refused.ps")
            r = run.export(["-cfg", cfg, docs["reportlab"], out], expect_ok=False)
            if r.returncode == 0 or os.path.exists(out) or b"config file command" not in r.stderr:
                run.fail("%r: status %d, output written %s, message %r" % (more, r.returncode, os.path.exists(out),
                                                                           r.stderr[-200:]))

        # An EPS file holds one page: the page the caller names, else page 1
        # with a message; the status is 0 either way.
        cfg = run.config("level2")
        for args, page, told in ((["-eps"], 1, True), (["-eps", "-f", "2"], 2, False),
                                 (["-eps", "-f", "2", "-l", "3"], 2, True), (["-form", "-l", "1"], 1, False)):
            out = os.path.join(work, "one-page.eps")
            r = run.export(["-cfg", cfg] + args + [docs["reportlab"], out])
            said = b"holds one page: page %d of 3 is written" % page in r.stderr
            if said != told:
                run.fail("%s: message %r" % (" ".join(args), r.stderr[-200:]))
            with open(out, "rb") as f:
                text = f.read().decode("latin-1")
            if args[0] == "-eps" and (text.count("pdfStartPage\n") != 1 or
                                      ("%%BoundingBox: 0 0 792 612" in text) != (page == 2)):
                run.fail("%s: not page %d alone" % (" ".join(args), page))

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
        stdout_run = subprocess.run([exe, "-cfg", cfg, pdf, "-"], stdout=subprocess.PIPE,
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
