#!/usr/bin/python3
"""The PostScript device's fonts, end to end through ps-export at levels 2
and 3: PDFs with Type1C, Type 1, TrueType, CIDFontType0C and CIDFontType2
fonts (pycairo, Chromium, groff with the URW Type 1 fonts, and documents
assembled with pikepdf from the committed font fixtures). Every document
passes the structure checker and psselect keeps its page count; every font
resource FreeType can read (Type 1, Type 42, CIDFontType 0) loads; every
font a page selects is defined once, and defined in that page taken alone
(prolog, set-up and the page); Type 1 and compact fonts set only by graphics
state dictionaries are written once, in the set-up, however many pages use
them; two TrueType fonts on one file give a "_0" name; damaged Type 1 programs leave an empty resource and a
substitute; Type 3 fonts run in the test-side evaluator and render like
`mutool draw -A 0`, with setcachedevice only for glyphs that set no colour;
on pages of simple fonts (cairo's Type 1, groff) glyph origins, advanced by
the written programs' widths, lie within 0.5 pt of `mutool trace`.

    psdevice_fonts_test.py --ps-export PATH
"""
import oracle_check
import argparse
import concurrent.futures
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
DATA = os.path.join(os.path.dirname(HERE), "data", "fonts")
PDFS = os.path.join(DATA, "pdf")
URW_T1 = "/usr/share/fonts/type1/urw-base35/"
URW_OTF = "/usr/share/fonts/opentype/urw-base35/"
STANDARD = {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique", "Helvetica", "Helvetica-Bold",
            "Helvetica-Oblique", "Helvetica-BoldOblique", "Symbol", "Times-Roman", "Times-Bold", "Times-Italic",
            "Times-BoldItalic", "ZapfDingbats"}


def make_noto_cid(path):
    """A Type 0 font over the committed CID-keyed compact fixture."""
    import pikepdf
    from fontTools.cffLib import CFFFontSet
    import io
    with open(os.path.join(DATA, "noto-cid-subset.cff"), "rb") as f:
        data = f.read()
    fs = CFFFontSet()
    fs.decompile(io.BytesIO(data), None)
    cids = sorted(int(g[3:]) for g in fs[fs.fontNames[0]].charset if g != ".notdef")[:6]
    pdf = pikepdf.new()
    ff = pdf.make_stream(data)
    ff.Subtype = pikepdf.Name.CIDFontType0C
    desc = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/NotoSansCJKjp-Regular"), Flags=4,
        FontBBox=[-1002, -1048, 2928, 1808], ItalicAngle=0, Ascent=880, Descent=-120, CapHeight=733, StemV=80,
        FontFile3=ff))
    cid = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.CIDFontType0, BaseFont=pikepdf.Name("/NotoSansCJKjp-Regular"),
        CIDSystemInfo=pikepdf.Dictionary(Registry="Adobe", Ordering="Identity", Supplement=0),
        FontDescriptor=desc, DW=1000))
    font = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type0, BaseFont=pikepdf.Name("/NotoSansCJKjp-Regular"),
        Encoding=pikepdf.Name("/Identity-H"), DescendantFonts=[cid]))
    text = "".join("%04x" % c for c in cids)
    content = ("BT /F1 24 Tf 72 700 Td <%s> Tj ET" % text).encode()
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
                              Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font)),
                              Contents=pdf.make_stream(content))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(path)


def make_shared_truetype(path):
    """cairo's TrueType document with a second font dictionary on the same
    font file, under its own encoding."""
    import pikepdf
    pdf = pikepdf.open(os.path.join(PDFS, "cairo-ttf.pdf"))
    page = pdf.pages[0]
    fonts = page.Resources.Font
    key, tt = next((k, v) for k, v in fonts.items() if v.Subtype == "/TrueType")
    twin = pdf.make_indirect(pikepdf.Dictionary({k: v for k, v in tt.items()}))
    twin.Encoding = pikepdf.Dictionary(Type=pikepdf.Name.Encoding, BaseEncoding=pikepdf.Name.WinAnsiEncoding,
                                       Differences=[65, pikepdf.Name("/H")])
    fonts.Twin = twin
    page.Contents.write(page.Contents.read_bytes() + b"\nBT /Twin 20 Tf 72 100 Td (AH) Tj ET\n")
    pdf.save(path)


def type1_variant(path, how):
    """cairo's Type 1 document with its font program damaged or wrapped."""
    import pikepdf
    pdf = pikepdf.open(os.path.join(PDFS, "cairo-t1.pdf"))
    for obj in pdf.objects:
        if isinstance(obj, pikepdf.Stream) and "/Length1" in obj and "/Length2" in obj:
            data = obj.read_bytes()
            l1, l2 = int(obj.Length1), int(obj.Length2)
            if how == "truncated":
                obj.write(data[:l1 + l2 // 2])
            elif how == "short-length2":
                obj.Length2 = 3
            elif how == "pfb":
                seg = lambda t, b: b"\x80" + bytes([t]) + struct.pack("<I", len(b)) + b
                obj.write(seg(1, data[:l1]) + seg(2, data[l1:l1 + l2]) + seg(1, data[l1 + l2:]) + b"\x80\x03")
            elif how == "page-comment":
                clear = data[:l1].replace(b"\n", b"\n%%Page: 9 9\n", 1)
                obj.write(clear + data[l1:])
                obj.Length1 = len(clear)
    pdf.save(path)


def make_two_subsets(path):
    """Two subsets of one compact (CFF) font made by fontTools under two
    tags, and two copies of one Type 1 program: every pair defines fonts of
    one name."""
    import io
    import pikepdf
    from fontTools import subset
    from fontTools.ttLib import TTFont
    otf = os.path.join(URW_OTF, "NimbusSans-Regular.otf")
    t1 = os.path.join(URW_T1, "NimbusSans-Regular.t1")
    pdf = pikepdf.new()
    fonts = pikepdf.Dictionary()
    content = b""
    for i, (tag, text) in enumerate((("AAAAAA", "Hello"), ("BBBBBB", "World"))):
        font = TTFont(otf)
        options = subset.Options()
        options.name_IDs = []
        sub = subset.Subsetter(options)
        sub.populate(text=text)
        sub.subset(font)
        cff = font.getTableData("CFF ")
        ff = pdf.make_stream(cff)
        ff.Subtype = pikepdf.Name.Type1C
        widths = [font["hmtx"][font.getBestCmap().get(c, ".notdef")][0] if c in font.getBestCmap() else 0
                  for c in range(32, 128)]
        desc = pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/%s+NimbusSans-Regular" % tag), Flags=32,
            FontBBox=[-200, -300, 1000, 1000], ItalicAngle=0, Ascent=729, Descent=-218, CapHeight=729, StemV=80,
            FontFile3=ff))
        fonts["/C%d" % i] = pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name("/%s+NimbusSans-Regular" % tag),
            FirstChar=32, LastChar=127, Widths=widths, Encoding=pikepdf.Name.WinAnsiEncoding, FontDescriptor=desc))
        content += b"BT /C%d 24 Tf 72 %d Td (%s) Tj ET\n" % (i, 700 - 40 * i, text.encode())
    for i, tag in enumerate(("CCCCCC", "DDDDDD")):
        ff = type1_font_file(pdf, t1)
        desc = pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/%s+NimbusSans-Regular" % tag), Flags=32,
            FontBBox=[-200, -300, 1000, 1000], ItalicAngle=0, Ascent=729, Descent=-218, CapHeight=729, StemV=80,
            FontFile=ff))
        fonts["/T%d" % i] = pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name("/%s+NimbusSans-Regular" % tag),
            FirstChar=32, LastChar=127, Widths=[556] * 96, FontDescriptor=desc))
        content += b"BT /T%d 24 Tf 72 %d Td (Type one) Tj ET\n" % (i, 500 - 40 * i)
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
                              Resources=pikepdf.Dictionary(Font=fonts), Contents=pdf.make_stream(content))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(path)


def type1_font_file(pdf, path):
    """A URW Type 1 program as a FontFile stream with its three lengths."""
    with open(path, "rb") as f:
        program = f.read()
    # The clear part ends after "eexec" and its line end; the encrypted part
    # before the zeros that precede "cleartomark".
    clear_end = program.index(b"eexec") + 5
    while program[clear_end:clear_end + 1] in (b"\r", b"\n"):
        clear_end += 1
    zeros = program.rindex(b"cleartomark")
    while program[zeros - 1:zeros] in (b"0", b"\r", b"\n"):
        zeros -= 1
    ff = pdf.make_stream(program)
    ff.Length1, ff.Length2, ff.Length3 = clear_end, zeros - clear_end, len(program) - zeros
    return ff


def make_state_fonts(path, pages, direct):
    """Pages whose Type 1 and compact (CFF) fonts are set only by graphics
    state dictionaries ("/GS1 gs" with "/Font [font size]"), the fonts by
    reference or written inline, beside a Type 1 font of the pages' Font
    resources."""
    import pikepdf
    from fontTools import subset
    from fontTools.ttLib import TTFont
    pdf = pikepdf.new()

    def font(name, key, ff):
        desc = pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/" + name), Flags=32,
            FontBBox=[-200, -300, 1000, 1000], ItalicAngle=0, Ascent=729, Descent=-218, CapHeight=729, StemV=80,
            **{key: ff}))
        return pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name("/" + name),
                                  FirstChar=32, LastChar=127, Widths=[556] * 96,
                                  Encoding=pikepdf.Name.WinAnsiEncoding, FontDescriptor=desc)

    t1 = font("NimbusRoman-Regular", "FontFile", type1_font_file(pdf, URW_T1 + "NimbusRoman-Regular.t1"))
    otf = TTFont(os.path.join(URW_OTF, "NimbusSans-Regular.otf"))
    sub = subset.Subsetter(subset.Options())
    sub.populate(text="CFF page 0123456789")
    sub.subset(otf)
    ff = pdf.make_stream(otf.getTableData("CFF "))
    ff.Subtype = pikepdf.Name.Type1C
    cff = font("NimbusSans-Regular", "FontFile3", ff)
    mono = pdf.make_indirect(font("NimbusMonoPS-Regular", "FontFile",
                                  type1_font_file(pdf, URW_T1 + "NimbusMonoPS-Regular.t1")))
    if not direct:
        t1, cff = pdf.make_indirect(t1), pdf.make_indirect(cff)
    states = pikepdf.Dictionary(GS1=pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, Font=[t1, 24]),
                                GS2=pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, Font=[cff, 20])))
    resources = pdf.make_indirect(pikepdf.Dictionary(ExtGState=states, Font=pikepdf.Dictionary(M=mono)))
    for i in range(1, pages + 1):
        content = (b"BT /GS1 gs 72 700 Td (Roman page %d) Tj ET BT /GS2 gs 72 600 Td (CFF page %d) Tj ET "
                   b"BT /M 12 Tf 72 500 Td (mono) Tj ET" % (i, i))
        pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
                                                         Resources=resources, Contents=pdf.make_stream(content))))
    pdf.save(path)


def make_type3(path, nesting):
    """Type 3 glyphs: d1 without colour (cached), d1 with a colour and d0
    (not cached), no metrics operator at all; and a chain of Type 3 fonts
    each using the next one in a glyph, deeper than the device goes."""
    import pikepdf
    pdf = pikepdf.new()

    def t3(procs, resources=None):
        d = pikepdf.Dictionary(
            Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type3, FontBBox=[0, 0, 750, 750],
            FontMatrix=[0.001, 0, 0, 0.001, 0, 0], FirstChar=97, LastChar=96 + len(procs),
            Widths=[800] * len(procs),
            Encoding=pikepdf.Dictionary(Differences=[97] + [pikepdf.Name("/" + n) for n in procs]),
            CharProcs=pikepdf.Dictionary({"/" + n: pdf.make_stream(p) for n, p in procs.items()}))
        if resources is not None:
            d.Resources = resources
        return pdf.make_indirect(d)

    main = t3({"a": b"800 0 0 0 750 750 d1 0 0 750 750 re f",
               "b": b"800 0 0 0 750 750 d1 1 0 0 rg 0 0 750 750 re f",
               "c": b"800 0 d0 0 0 1 rg 0 0 400 750 re f",
               "d": b"0 0 300 300 re f",
               "e": b"800 0 0 0 750 750 d1 q q 0 0 10 10 re f Q"})
    inner = None
    for level in range(nesting):
        res = pikepdf.Dictionary(Font=pikepdf.Dictionary(N=inner)) if inner is not None else None
        body = b"800 0 0 0 750 750 d1 0 0 300 300 re f" + (b" BT /N 200 Tf 0 400 Td (a) Tj ET" if inner else b"")
        inner = t3({"a": body}, res)
    content = b"BT /T 36 Tf 72 600 Td (abcde) Tj ET BT /N 36 Tf 72 400 Td (a) Tj ET"
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
                              Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(T=main, N=inner)),
                              Contents=pdf.make_stream(content))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(path)


def make_groff(path, work):
    """groff with the URW Type 1 fonts embedded."""
    src = None
    for root, _, files in os.walk("/usr/share/groff"):
        if root.endswith("font/devpdf") and "download" in files:
            src = root
    if not src or not shutil.which("groff") or not os.path.isdir(URW_T1):
        return False
    fontdir = os.path.join(work, "groff-fonts")
    dev = os.path.join(fontdir, "devpdf")
    os.makedirs(dev, exist_ok=True)
    lines = []
    with open(os.path.join(src, "download")) as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 3 and parts[2].lstrip("*").startswith("/"):
                parts[2] = URW_T1 + os.path.basename(parts[2].lstrip("*")) + ".t1"
            lines.append("\t".join(parts))
    with open(os.path.join(dev, "download"), "w") as f:
        f.write("\n".join(lines) + "\n")
    doc = ".TS\nbox;\nl l.\nFirst\tSecond\n.TE\n.PP\nRoman text, \\fBbold\\fP and \\fIitalic\\fP.\n.bp\nPage two.\n"
    r = subprocess.run(["groff", "-Tpdf", "-t", "-ms", "-F", fontdir], input=doc.encode(), capture_output=True,
                       timeout=60)
    if r.returncode != 0 or not r.stdout.startswith(b"%PDF"):
        return False
    with open(path, "wb") as f:
        f.write(r.stdout)
    return True


def external_fonts(folder):
    """A font folder of URW Type 1 programs under standard names: as they
    are (text and binary), wrapped as PFB, and all text (PFA)."""
    os.makedirs(folder, exist_ok=True)
    with open(URW_T1 + "NimbusSans-Regular.t1", "rb") as f:
        raw = f.read()
    with open(os.path.join(folder, "Helvetica"), "wb") as f:
        f.write(raw)
    for name, source in (("Times-Roman", "NimbusRoman-Regular.t1"), ("Courier-Bold", "NimbusMonoPS-Bold.t1")):
        with open(URW_T1 + source, "rb") as f:
            data = f.read()
        start = data.index(b"eexec") + 5
        while data[start:start + 1] in (b"\r", b"\n", b" "):
            start += 1
        end = data.rindex(b"cleartomark")
        while data[end - 1:end] in (b"0", b"\r", b"\n"):
            end -= 1
        clear, encrypted, trailer = data[:start], data[start:end], data[end:]
        if name == "Times-Roman":
            seg = lambda t, b: b"\x80" + bytes([t]) + struct.pack("<I", len(b)) + b
            with open(os.path.join(folder, name + ".pfb"), "wb") as f:
                f.write(seg(1, clear) + seg(2, encrypted) + seg(1, trailer) + b"\x80\x03")
        else:
            hexed = b"\n".join(encrypted[i:i + 32].hex().encode() for i in range(0, len(encrypted), 32))
            with open(os.path.join(folder, name + ".pfa"), "wb") as f:
                f.write(clear + hexed + b"\n" + trailer)


# ----------------------------------------------------------------- checks

RESOURCE = re.compile(rb"%%BeginResource: font (\S+)\n(.*?)%%EndResource\n", re.S)


def font_resources(ps):
    return [(m.group(1).decode(), m.group(2)) for m in RESOURCE.finditer(ps)]


def load_with_freetype(body, work, label, run):
    import freetype
    if body.startswith(b"%!FontType1") or body.startswith(b"%!PS-AdobeFont"):
        kind = "Type 1"
    elif body.startswith(b"%!PS-TrueTypeFont") and b"/CIDFontType 2" not in body:
        kind = "Type 42"
    elif body.startswith(b"/CIDInit /ProcSet findresource begin") and b"/CIDFontType 0 def" in body:
        kind = "CIDFontType 0"
        body = b"%!PS-Adobe-3.0 Resource-CIDFont\n" + re.sub(rb"(dup \d+ 10 dict begin)", rb"%ADOBeginFontDict\n\1",
                                                             body)
    else:
        return None
    path = os.path.join(work, "resource.bin")
    with open(path, "wb") as f:
        f.write(body)
    try:
        face = freetype.Face(path)
        if face.num_glyphs < 1:
            run.fail("%s: %s resource without glyphs" % (label, kind))
    except Exception as e:  # noqa: BLE001
        run.fail("%s: FreeType cannot load the %s resource: %s" % (label, kind, e))
    return kind


def check_document(run, work, ps, label, pages):
    import check_dsc
    text = ps.decode("latin-1")
    for fault in check_dsc.check(text, "ps"):
        run.fail("%s: %s" % (label, fault))
    selected = subprocess.run(["psselect", "-q", "1-"], input=ps, capture_output=True, timeout=60).stdout
    got = len(re.findall(rb"^%%Page: ", selected, re.M))
    if got != pages:
        run.fail("%s: psselect keeps %d of %d pages" % (label, got, pages))
    resources = font_resources(ps)
    names = [n for n, _ in resources]
    if len(names) != len(set(names)):
        run.fail("%s: a font resource written twice: %s" % (label, names))
    defined = set(STANDARD)
    kinds = []
    for name, body in resources:
        kinds.append(load_with_freetype(body, work, "%s %s" % (label, name), run))
        defined |= {m.decode() for m in re.findall(rb"/(?:CIDFontName|FontName) /(\S+) def", body)}
        defined |= {m.decode() for m in re.findall(rb"^/(\S+) exch definefont pop", body, re.M)}
    for sel in re.findall(rb"^/F\d+_\d+ /(\S+) ", ps, re.M):
        if sel.decode() not in defined:
            run.fail("%s: font %s selected but never defined" % (label, sel.decode()))
    check_pages_alone(run, ps, label)
    return ps, resources, kinds


FONT_KEY = rb"F\d+_\d+|Fi\d+"


def pages_alone(ps):
    """Each page as a print of that page alone has it, cut as psselect cuts
    by the document's structure: the prolog and set-up (all before the
    first "%%Page:") and the page's own lines, up to the next page or the
    trailer."""
    starts = [m.start() for m in re.finditer(rb"^%%Page: ", ps, re.M)]
    if not starts:
        return []
    end = re.search(rb"^%%Trailer$", ps, re.M)
    bounds = starts + [end.start() if end else len(ps)]
    return [ps[:starts[0]] + ps[bounds[i]:bounds[i + 1]] for i in range(len(starts))]


def check_pages_alone(run, ps, label):
    """Every font a page selects is defined in that page taken alone: the
    selection's key by a make-font line and the key's font by a standard
    font or a font resource of the set-up or the page."""
    for number, piece in enumerate(pages_alone(ps), 1):
        defined = set(STANDARD)
        for _, body in font_resources(piece):
            defined |= {m.decode() for m in re.findall(rb"/(?:CIDFontName|FontName) /(\S+) def", body)}
            defined |= {m.decode() for m in re.findall(rb"^/(\S+) exch definefont pop", body, re.M)}
        keys = {k.decode(): n.decode() for k, n in re.findall(rb"^/(" + FONT_KEY + rb") /(\S+) ", piece, re.M)}
        for key in sorted({k.decode() for k in re.findall(rb"^/(" + FONT_KEY + rb") \S+ Tf$", piece, re.M)}):
            if key not in keys:
                run.fail("%s: page %d alone selects %s, which it never makes" % (label, number, key))
            elif keys[key] not in defined:
                run.fail("%s: page %d alone makes %s of font %s, which it never defines" %
                         (label, number, key, keys[key]))


def check_extractres(run, work, ps, label, names):
    """extractres (psutils) puts every font resource into a file of its own
    and the document includes each by name."""
    folder = tempfile.mkdtemp(dir=work)
    r = subprocess.run(["extractres"], input=ps, cwd=folder, capture_output=True, timeout=60)
    if r.returncode != 0:
        run.fail("%s: extractres: %s" % (label, r.stderr.decode(errors="replace")))
        return
    files = [f for f in os.listdir(folder) if f != "lumo.ps" and not f.startswith("lumo")]
    if len(files) != len(names):
        run.fail("%s: extractres wrote %d font files for %d fonts: %s" % (label, len(files), len(names), files))
    for name in names:
        if b"%%IncludeResource: font " + name.encode() + b"\n" not in r.stdout:
            run.fail("%s: extractres output does not include font %s" % (label, name))


def check_origins(run, ps, pdf, label, work):
    """Glyph origins of a page of simple fonts against `mutool trace`. The
    evaluator does not run font programs: each written font is replaced by
    a stub of the same name whose glyph widths FreeType reads from the
    written program, so the origins follow the written fonts' advances."""
    import freetype
    import ps_eval
    widths = {}

    def stub(m):
        name, body = m.group(1), m.group(2)
        path = os.path.join(work, "origin-font.bin")
        with open(path, "wb") as f:
            f.write(body)
        try:
            face = freetype.Face(path)
        except Exception:  # noqa: BLE001
            return m.group(0)
        w = {}
        for i in range(face.num_glyphs):
            face.load_glyph(i, freetype.FT_LOAD_NO_SCALE)
            w[face.get_glyph_name(i).decode("latin-1")] = face.glyph.advance.x * 1000.0 / face.units_per_EM
        widths[name.decode()] = w
        return (b"%%BeginResource: font " + name + b"\n/" + name + b" << /FontType 1 /FontName /" + name +
                b" /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] /Encoding 256 array >> "
                b"definefont pop\n%%EndResource\n")

    stubbed = RESOURCE.sub(stub, ps)
    original = ps_eval.glyph_width
    ps_eval.glyph_width = lambda font, glyph: (widths[font].get(glyph, widths[font].get(".notdef", 0))
                                               if font in widths else original(font, glyph))
    try:
        interp = run.evaluate(stubbed, label)
    finally:
        ps_eval.glyph_width = original
    if interp is None:
        return
    trace = subprocess.run(["mutool", "trace", pdf, "1"], capture_output=True, timeout=60).stdout
    # mutool gives each glyph in the space of its text's transform, which
    # maps it into a page space running down from the top; the device then
    # places the page on the paper (its page set-up translates and scales).
    box = [float(v) for v in re.search(rb'mediabox="([^"]+)"', trace).group(1).split()]
    height = box[3] - box[1]
    setup = ps[ps.index(b"%%BeginPageSetup"):ps.index(b"%%EndPageSetup")]
    move = re.search(rb"\n(\S+) (\S+) translate\n", setup)
    tx, ty = (float(move.group(1)), float(move.group(2))) if move else (0.0, 0.0)
    scale = re.search(rb"\n(\S+) \S+ scale\n", setup)
    k = float(scale.group(1)) if scale else 1.0
    theirs = []
    for span_transform, glyphs in re.findall(rb'<fill_text [^>]*transform="([^"]+)">(.*?)</fill_text>', trace, re.S):
        a_, b_, c_, d_, e_, f_ = [float(v) for v in span_transform.split()]
        for x, y in re.findall(rb'<g [^>]*x="([-\d.]+)" y="([-\d.]+)"', glyphs):
            x, y = float(x), float(y)
            mx, my = a_ * x + c_ * y + e_, b_ * x + d_ * y + f_
            theirs.append((tx + k * mx, ty + k * (height - my)))
    ours = [g[0] for g in interp.pages[0][1]]
    if len(ours) != len(theirs):
        run.fail("%s: %d glyphs, mutool traces %d" % (label, len(ours), len(theirs)))
    for (ax, ay), (bx, by) in zip(ours, theirs):
        if abs(ax - bx) > 0.5 or abs(ay - by) > 0.5:
            run.fail("%s: glyph at %.2f %.2f, mutool %.2f %.2f" % (label, ax, ay, bx, by))
            break


def main():
    import psdevice_render_test
    ap = argparse.ArgumentParser()
    ap.add_argument("--ps-export", required=True)
    args = ap.parse_args()
    try:
        import freetype  # noqa: F401
        import pikepdf  # noqa: F401
        import fontTools  # noqa: F401
    except ImportError as e:
        return oracle_check.missing(str(e))
    with tempfile.TemporaryDirectory() as work:
        run = psdevice_render_test.Runner(args.ps_export, work)
        docs = [("cairo-cff", os.path.join(PDFS, "cairo-cff.pdf"), 1),
                ("cairo-t1", os.path.join(PDFS, "cairo-t1.pdf"), 1),
                ("cairo-ttf", os.path.join(PDFS, "cairo-ttf.pdf"), 1),
                ("chromium", os.path.join(PDFS, "chromium.pdf"), 1),
                ("chromium-type3", os.path.join(os.path.dirname(DATA), "psdevice", "chromium-noto-type3.pdf"), 1)]
        made = [("noto-cid", make_noto_cid), ("shared-ttf", make_shared_truetype),
                ("t1-pfb", lambda p: type1_variant(p, "pfb")),
                ("t1-page-comment", lambda p: type1_variant(p, "page-comment")),
                ("t1-truncated", lambda p: type1_variant(p, "truncated")),
                ("t1-short-length2", lambda p: type1_variant(p, "short-length2")),
                ("type3", lambda p: make_type3(p, 12))]
        for name, maker in made:
            path = os.path.join(work, name + ".pdf")
            maker(path)
            docs.append((name, path, 1))
        if os.path.isdir(URW_T1):
            # External font files from a configured font folder.
            folder = os.path.join(work, "external")
            external_fonts(folder)
            cfg = os.path.join(work, "cfg-external")
            with open(cfg, "w") as f:
                f.write("psLevel level2\nfontDir %s\n" % folder)
            out = os.path.join(work, "external.ps")
            subprocess.run([args.ps_export, "-cfg", cfg, os.path.join(PDFS, "std14.pdf"), out], timeout=120)
            with open(out, "rb") as f:
                ps = f.read()
            resources = font_resources(ps)
            names = sorted(n for n, _ in resources)
            if names != ["NimbusMonoPS-Bold", "NimbusRoman-Regular", "NimbusSans-Regular"]:
                run.fail("external fonts: resources %s" % names)
            for name, body in resources:
                if load_with_freetype(body, work, "external " + name, run) != "Type 1":
                    run.fail("external fonts: %s is no Type 1 program" % name)
            for sel in (b"NimbusSans-Regular", b"NimbusRoman-Regular", b"NimbusMonoPS-Bold"):
                if not re.search(rb"^/F\d+_\d+ /" + sel + rb" ", ps, re.M):
                    run.fail("external fonts: no font selects %s" % sel.decode())
        if os.path.isdir(URW_T1) and os.path.isdir(URW_OTF):
            path = os.path.join(work, "two-subsets.pdf")
            make_two_subsets(path)
            docs.append(("two-subsets", path, 1))
            for name, pages, direct in (("state-fonts", 3, False), ("state-fonts-inline", 3, True),
                                        ("state-fonts-100", 100, False)):
                path = os.path.join(work, name + ".pdf")
                make_state_fonts(path, pages, direct)
                docs.append((name, path, pages))
        groff = os.path.join(work, "groff.pdf")
        if make_groff(groff, work):
            docs.append(("groff", groff, 2))
        else:
            print("groff with the URW fonts unavailable: its document skipped")
        jobs = [(level, name, pdf, pages) for level in ("level2", "level3") for name, pdf, pages in docs]
        # The documents are written in parallel, then checked one by one.
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            written = list(pool.map(lambda j: run.export(j[2], j[0], "%s-%s.ps" % (j[1], j[0])), jobs))
        for (level, name, pdf, pages), data in zip(jobs, written):
            if data is not None:
                label = "%s-%s" % (name, level)
                ps, resources, kinds = check_document(run, work, data, label, pages)
                rnames = [n for n, _ in resources]
                readable = ("cairo-cff", "cairo-t1", "cairo-ttf", "t1-pfb", "t1-page-comment", "groff")
                if name in readable or (name == "noto-cid" and level == "level3"):
                    if not [k for k in kinds if k]:
                        run.fail("%s: no font program FreeType reads" % label)
                if name == "noto-cid":
                    want = "CIDFontType 0" if level == "level3" else None
                    if want and want not in kinds:
                        run.fail("%s: no CIDFontType 0 resource" % label)
                    if level == "level2" and b"/FMapType 2 def" not in ps:
                        run.fail("%s: no Type 0 font" % label)
                if name == "two-subsets":
                    # Four programs of one name, each a resource of its own
                    # name, each kept by a resource manager in its own file.
                    if len(rnames) != 4:
                        run.fail("%s: %d font resources, not 4: %s" % (label, len(rnames), rnames))
                    check_extractres(run, work, ps, label, rnames)
                if name.startswith("state-fonts"):
                    # The three programs once each, before the first page,
                    # whatever the number of pages that use them.
                    setup = ps[:ps.index(b"\n%%Page: ")]
                    want = ["NimbusMonoPS-Regular", "NimbusRoman-Regular", "NimbusSans-Regular"]
                    if sorted(rnames) != want:
                        run.fail("%s: font resources %s, not %s" % (label, rnames, want))
                    early = sorted(n for n, _ in font_resources(setup))
                    if early != want:
                        run.fail("%s: the set-up defines %s, not %s" % (label, early, want))
                    if not name.endswith("inline"):
                        for key in (b"F\\d+_\\d+ 24 Tf", b"F\\d+_\\d+ 20 Tf", b"F\\d+_\\d+ 12 Tf"):
                            if len(re.findall(rb"^/" + key + rb"$", ps, re.M)) != pages:
                                run.fail("%s: not every page selects a font with %s" % (label, key.decode()))
                if name == "shared-ttf" and not any(n.endswith("_0") for n in rnames):
                    run.fail("%s: no _0 name for the shared TrueType file: %s" % (label, rnames))
                if name == "t1-page-comment" and b"\n%%Page: 9 9" in ps:
                    run.fail("%s: a %%%%Page line inside a resource" % label)
                if name in ("t1-truncated", "t1-short-length2"):
                    empty = [n for n, body in resources if not body.strip()]
                    if not empty:
                        run.fail("%s: the damaged program did not leave an empty resource" % label)
                    if b"currentfile eexec" in ps:
                        run.fail("%s: the damaged program was written" % label)
                if name in ("cairo-t1", "groff") and level == "level2":
                    check_origins(run, ps, pdf, label, work)
                if name == "chromium-type3":
                    if len([n for n in rnames if n.startswith("T3_")]) != 8:
                        run.fail("%s: Chromium's eight Type 3 fonts not all defined: %s" % (label, rnames))
                    interp = run.evaluate(ps, label)
                    if interp is not None:
                        run.compare(pdf, interp, label, 1)
                if name == "type3":
                    t3 = [n for n in rnames if n.startswith("T3_")]
                    # The glyphs' font and eight of the chain: the nesting bound.
                    if len(t3) != 9:
                        run.fail("%s: %d Type 3 fonts defined, nesting bound 8" % (label, len(t3)))
                    main_font = [b for n, b in resources if b"/d {\n" in b]
                    if not main_font or b"/a {\n800 0 0 0 750 750 setcachedevice" not in main_font[0]:
                        run.fail("%s: the plain d1 glyph is not cached" % label)
                    elif (b"/b {\n800 0 setcharwidth" not in main_font[0] or
                          b"/c {\n800 0 setcharwidth" not in main_font[0] or
                          b"/d {\n0 0 setcharwidth\nq\n" not in main_font[0]):
                        run.fail("%s: glyph metrics of the coloured or bare glyphs" % label)
                    else:
                        e = main_font[0].split(b"/e {\n")[1].split(b"} def")[0].split(b"\n")
                        if e.count(b"q") != e.count(b"Q"):
                            run.fail("%s: a glyph that leaves a save level open is not balanced" % label)
                    interp = run.evaluate(ps, label)
                    if interp is not None:
                        run.compare(pdf, interp, label, 1)
        if run.failures:
            print("%d failure(s)" % len(run.failures))
            return 1
        print("ok")
        return 0


if __name__ == "__main__":
    sys.exit(main())
