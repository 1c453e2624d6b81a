#!/usr/bin/python3
"""Makes the fixtures of tests/data/decoders/ with independent tools.

  LZW    libtiff's tiffcp (-c lzw, -c lzw:2) and a plain reference encoder for
         EarlyChange 0, checked by MuPDF (mutool); expected bytes from
         tiffcp -c none.
  CCITT  tiffcp -c g3, g3:2d, g3:fill, g4 over bilevel images; expected rows
         from tiffcp -c none; the G3/G4 files of golang.org/x/image/ccitt with
         their expected image.
  DCT    cjpeg / jpegtran over a synthetic picture; expected samples from
         djpeg -dct int -nosmooth; 4-component files made and decoded by
         libjpeg through jpeg_oracle.c (compiled here).

Run from anywhere with Debian's Python: /usr/bin/python3 tests/scripts/make_decoder_fixtures.py
Needs: libtiff-tools libjpeg-turbo-progs libjpeg62-turbo-dev mupdf-tools
python3-pil golang-golang-x-image-dev.
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "data", "decoders")
TMP = tempfile.mkdtemp(prefix="decoder-fixtures-")


def run(*args, **kw):
    subprocess.run(list(args), check=True, **kw)


def write(name, data):
    path = os.path.join(OUT, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def tmp(name):
    return os.path.join(TMP, name)


# ---------------------------------------------------------------------------
# TIFF strips


def tiff_strip(path):
    """The bytes of the single strip of a one-strip TIFF, and its tags."""
    with Image.open(path) as im:
        tags = dict(im.tag_v2)
    offsets, counts = tags[273], tags[279]
    if not isinstance(offsets, tuple):
        offsets, counts = (offsets,), (counts,)
    assert len(offsets) == 1, "expected one strip in %s" % path
    with open(path, "rb") as f:
        f.seek(offsets[0])
        return f.read(counts[0]), tags


def tiffcp(src, dst, compression, rows=100000):
    run("tiffcp", "-c", compression, "-r", str(rows), src, dst)


# ---------------------------------------------------------------------------
# LZW


def lzw_encode(data, early_change):
    """A plain LZW encoder (9-12 bit codes, a clear code when the table is
    full). It follows the decoder's own view of the code width: the decoder
    adds its entry for a code one code later than the encoder does."""
    codes = []
    state = {}

    def clear():
        codes.append((256, state.get("width", 9)))
        state.update(width=9, dec_next=258, first=True)

    def emit(code):
        codes.append((code, state["width"]))
        if state["first"]:
            state["first"] = False
            return
        state["dec_next"] += 1
        edge = state["dec_next"] + early_change
        if edge in (512, 1024, 2048):
            state["width"] = {512: 10, 1024: 11, 2048: 12}[edge]

    clear()
    table = {bytes([i]): i for i in range(256)}
    enc_next = 258
    w = b""
    for b in data:
        wc = w + bytes([b])
        if wc in table:
            w = wc
            continue
        emit(table[w])
        table[wc] = enc_next
        enc_next += 1
        if enc_next == 4096:
            clear()
            table = {bytes([i]): i for i in range(256)}
            enc_next = 258
        w = bytes([b])
    if w:
        emit(table[w])
    codes.append((257, state["width"]))
    acc = 0
    nbits = 0
    out = bytearray()
    for code, wd in codes:
        acc = (acc << wd) | code
        nbits += wd
        while nbits >= 8:
            nbits -= 8
            out.append((acc >> nbits) & 0xFF)
    if nbits:
        out.append((acc << (8 - nbits)) & 0xFF)
    return bytes(out)


def mutool_decode(filter_dict, data):
    """Decodes one stream through MuPDF."""
    pdf = tmp("check.pdf")
    body = b"<< /Length %d %s >>\nstream\n" % (len(data), filter_dict) + data + b"\nendstream"
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [] /Count 0 >>", body]
    out = b"%PDF-1.4\n"
    offs = []
    for i, o in enumerate(objs):
        offs.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for o in offs:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    with open(pdf, "wb") as f:
        f.write(out)
    return subprocess.run(["mutool", "show", "-b", pdf, "3"], check=True, capture_output=True).stdout


def lzw_source_image(mode, w, h, seed):
    rnd = random.Random(seed)
    im = Image.new(mode, (w, h), 0 if mode == "L" else (0, 0, 0))
    px = im.load()
    for y in range(h):
        for x in range(w):
            if mode == "L":
                v = (x * 3 + y * 2) & 0xFF if rnd.random() < 0.6 else rnd.randrange(256)
                px[x, y] = v
            else:
                px[x, y] = ((x * 4) & 0xFF, (y * 4) & 0xFF, rnd.randrange(256) if rnd.random() < 0.3 else 128)
    d = ImageDraw.Draw(im)
    d.text((4, 4), "LZW fixture", fill=255 if mode == "L" else (255, 255, 0))
    return im


def make_lzw():
    cases = [("lzw/grey", "L", 96, 64, "lzw"), ("lzw/rgb-pred2", "RGB", 40, 32, "lzw:2")]
    for name, mode, w, h, comp in cases:
        src = tmp("lzw-src.tif")
        lzw_source_image(mode, w, h, len(name)).save(src, compression="raw")
        tiffcp(src, tmp("lzw.tif"), comp)
        tiffcp(src, tmp("raw.tif"), "none")
        data, tags = tiff_strip(tmp("lzw.tif"))
        raw, _ = tiff_strip(tmp("raw.tif"))
        write(name + ".lzw", data)
        write(name + ".raw", raw)
        print("%s: %d x %d, %d bytes of LZW for %d bytes" % (name, w, h, len(data), len(raw)))
    # EarlyChange 0, which libtiff does not write, from the reference encoder;
    # MuPDF must agree with it before it is kept.
    raw = open(os.path.join(OUT, "lzw/grey.raw"), "rb").read()
    for ec in (0, 1):
        enc = lzw_encode(raw, ec)
        got = mutool_decode(b"/Filter /LZWDecode /DecodeParms << /EarlyChange %d >>" % ec, enc)
        assert got == raw, "mutool disagrees with the reference LZW encoder (EarlyChange %d)" % ec
        write("lzw/grey-ec%d.lzw" % ec, enc)
    # libtiff's own output must decode the same through MuPDF.
    got = mutool_decode(b"/Filter /LZWDecode", open(os.path.join(OUT, "lzw/grey.lzw"), "rb").read())
    assert got == raw, "mutool disagrees with tiffcp's LZW"


# ---------------------------------------------------------------------------
# CCITT fax

GO_CCITT = "/usr/share/gocode/src/golang.org/x/image/ccitt/testdata"


def bilevel_image(w, h, seed):
    """Text, rules, shapes and speckle: long and short runs of both colours."""
    rnd = random.Random(seed)
    im = Image.new("1", (w, h), 1)
    d = ImageDraw.Draw(im)
    for i, y in enumerate(range(2, h - 10, 12)):
        d.text((3 + i % 3, y), "CCITT fax row %d: The quick brown fox" % i, fill=0)
    d.rectangle((w - 40, 5, w - 10, 30), outline=0)
    d.ellipse((w - 70, h - 30, w - 20, h - 3), fill=0)
    d.line((0, h - 1, w - 1, 0), fill=0)
    px = im.load()
    for _ in range(w * h // 60):
        px[rnd.randrange(w), rnd.randrange(h)] = rnd.randrange(2)
    for x in range(0, w, 2):  # a row of alternating single pixels
        px[x, h // 2] = 0
    return im


def mutool_ccitt(data, params):
    return mutool_decode(b"/Filter /CCITTFaxDecode /DecodeParms << %s >>" % params.encode(), data)


def pdf_params(k, eol, align, cols, rows, eob, black_is_1):
    p = "/K %d /Columns %d /Rows %d" % (k, cols, rows)
    if eol:
        p += " /EndOfLine true"
    if align:
        p += " /EncodedByteAlign true"
    if not eob:
        p += " /EndOfBlock false"
    if black_is_1:
        p += " /BlackIs1 true"
    return p


def make_ccitt():
    lines = ["# file K EndOfLine EncodedByteAlign Columns Rows EndOfBlock BlackIs1 expected [truncated]",
             "# The expected rows are the bytes the decoder delivers with these parameters;",
             "# spare bits after a row's last pixel are not compared. With BlackIs1 flipped",
             "# the decoder must deliver them inverted."]
    images = [("page", 216, 96), ("odd", 153, 41)]
    variants = [("g3-1d", "g3", 0, False), ("g3-2d", "g3:2d", 1, False),
                ("g3-1d-fill", "g3:fill", 0, True), ("g3-2d-fill", "g3:2d:fill", 1, True),
                ("g4", "g4", -1, False)]
    for name, w, h in images:
        src = tmp("bw.tif")
        bilevel_image(w, h, len(name)).save(src, compression="raw")
        tiffcp(src, tmp("raw.tif"), "none")
        raw, tags = tiff_strip(tmp("raw.tif"))
        assert tags[262] == 1 and len(raw) == (w + 7) // 8 * h
        # libtiff codes the strip's 0 bits as white runs, so with BlackIs1
        # the decoder gives the strip's bytes back.
        expected = raw
        write("ccitt/%s.rows" % name, expected)
        for vname, comp, k, align in variants:
            tiffcp(src, tmp("fax.tif"), comp)
            data, _ = tiff_strip(tmp("fax.tif"))
            fname = "ccitt/%s-%s.fax" % (name, vname)
            write(fname, data)
            for black_is_1 in (True, False):
                # MuPDF aligns before it looks for the end-of-line code, which
                # does not fit libtiff's fill bits (they end the code on a byte
                # boundary); without EncodedByteAlign the fill bits are just
                # zero bits before the code, which every reader skips.
                got = mutool_ccitt(data, pdf_params(k, False, False, w, h, True, black_is_1))
                want = expected if black_is_1 else bytes(b ^ 0xFF for b in expected)
                assert same_rows(got, want, w, h), "mutool disagrees on " + fname
            lines.append("%s %d %d %d %d %d 1 1 %s.rows" % (fname, k, 0, int(align), w, h, name))
            print("%s: %d bytes" % (fname, len(data)))
    # The test files of golang.org/x/image/ccitt: 153 x 55, white = 1 bits
    # in the expected image; the "inverted" files hold the inverted picture
    # and give the same bytes with BlackIs1.
    with Image.open(os.path.join(GO_CCITT, "bw-gopher.png")) as im:
        g = im.convert("L")
        w, h = g.size
        rows = bytearray()
        for y in range(h):
            for x0 in range(0, w, 8):
                b = 0
                for x in range(x0, min(x0 + 8, w)):
                    if g.getpixel((x, y)) >= 128:  # white
                        b |= 0x80 >> (x - x0)
                rows.append(b)
    write("ccitt/gopher.rows", bytes(rows))
    for f in sorted(os.listdir(GO_CCITT)):
        if not f.startswith("bw-gopher") or f.endswith(".png"):
            continue
        shutil.copy(os.path.join(GO_CCITT, f), os.path.join(OUT, "ccitt", f))
        k = 0 if f.endswith("group3") else -1
        align = "aligned" in f
        black_is_1 = "inverted" in f
        truncated = "truncated" in f
        lines.append("ccitt/%s %d 0 %d %d %d 1 %d gopher.rows%s" % (f, k, int(align), w, h, int(black_is_1),
                                                                  " truncated" if truncated else ""))
    with open("/usr/share/doc/golang-golang-x-image-dev/copyright") as f:
        write("ccitt/GOPHER-NOTICE", ("The bw-gopher* files are copied from golang.org/x/image/ccitt/testdata\n"
                                      "(Debian package golang-golang-x-image-dev), used under its license:\n\n"
                                      + f.read()).encode())
    write("ccitt/cases.txt", ("\n".join(lines) + "\n").encode())


def same_rows(got, want, w, h):
    """Equal rows, ignoring the spare bits after each row's last pixel."""
    rb = (w + 7) // 8
    if len(got) != len(want) or len(got) != rb * h:
        return False
    mask = (0xFF << (8 - w % 8)) & 0xFF if w % 8 else 0xFF
    for y in range(h):
        a, b = got[y * rb:(y + 1) * rb], want[y * rb:(y + 1) * rb]
        if a[:-1] != b[:-1] or (a[-1] & mask) != (b[-1] & mask):
            return False
    return True


# ---------------------------------------------------------------------------
# DCT


def picture(w, h, seed):
    """A small synthetic photograph: gradients, shapes, text and noise."""
    rnd = random.Random(seed)
    im = Image.new("RGB", (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = ((x * 255) // w, (y * 255) // h, ((x + y) * 4) & 0xFF)
    d = ImageDraw.Draw(im)
    d.ellipse((w // 4, h // 5, w * 3 // 4, h * 4 // 5), fill=(200, 40, 60))
    d.rectangle((2, h - 9, w // 3, h - 3), fill=(20, 200, 240))
    d.text((3, 2), "JPEG", fill=(255, 255, 255))
    for _ in range(w * h // 8):
        x, y = rnd.randrange(w), rnd.randrange(h)
        r, g, b = px[x, y]
        n = rnd.randrange(-40, 41)
        px[x, y] = (max(0, min(255, r + n)), max(0, min(255, g + n)), max(0, min(255, b + n)))
    return im


def pnm_samples(data):
    """The samples of a binary PGM or PPM."""
    fields = []
    i = 0
    while len(fields) < 4:
        while data[i:i + 1].isspace():
            i += 1
        if data[i:i + 1] == b"#":
            while data[i:i + 1] != b"\n":
                i += 1
            continue
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        fields.append(data[i:j])
        i = j
    return data[i + 1:]


def djpeg(path):
    out = subprocess.run(["djpeg", "-dct", "int", "-nosmooth", "-pnm", path], check=True,
                         capture_output=True).stdout
    return pnm_samples(out)


def make_dct():
    oracle = tmp("jpeg_oracle")
    run("cc", "-O2", "-o", oracle, os.path.join(HERE, "jpeg_oracle.c"), "-ljpeg")
    w, h = 43, 29
    src = tmp("src.ppm")
    picture(w, h, 5).save(src)
    script = tmp("scans.txt")
    with open(script, "w") as f:
        f.write("0;\n1;\n2;\n")
    cases = [
        ("grey", ["cjpeg", "-grayscale", "-quality", "85"], 1),
        ("grey-progressive", ["cjpeg", "-grayscale", "-progressive"], 1),
        ("rgb-444", ["cjpeg", "-sample", "1x1"], 3),
        ("rgb-422", ["cjpeg", "-sample", "2x1"], 3),
        ("rgb-420", ["cjpeg", "-quality", "90"], 3),
        ("rgb-420-restart-rows", ["cjpeg", "-restart", "1"], 3),
        ("rgb-444-restart-mcus", ["cjpeg", "-sample", "1x1", "-restart", "1B"], 3),
        ("rgb-420-optimized", ["cjpeg", "-optimize", "-quality", "60"], 3),
        ("rgb-420-progressive", ["cjpeg", "-progressive"], 3),
        ("rgb-422-multiscan", ["cjpeg", "-sample", "2x1", "-scans", script], 3),
        ("rgb-untransformed", ["cjpeg", "-rgb", "-sample", "1x1"], 3),
    ]
    lines = ["# name width height components (expected samples in <name>.raw)"]
    for name, cmd, n in cases:
        jpg = os.path.join(OUT, "dct", name + ".jpg")
        os.makedirs(os.path.dirname(jpg), exist_ok=True)
        run(*cmd, "-outfile", jpg, src)
        write("dct/%s.raw" % name, djpeg(jpg))
        lines.append("%s %d %d %d" % (name, w, h, n))
    # Lossless rewrites by jpegtran: a progressive twin of a baseline file,
    # progressive data with restart intervals.
    for name, base, opts in (("rgb-444-progressive", "rgb-444", ["-progressive"]),
                             ("rgb-420-progressive-restart", "rgb-420", ["-progressive", "-restart", "2B"])):
        jpg = os.path.join(OUT, "dct", name + ".jpg")
        run("jpegtran", *opts, "-outfile", jpg, os.path.join(OUT, "dct", base + ".jpg"))
        write("dct/%s.raw" % name, djpeg(jpg))
        lines.append("%s %d %d 3" % (name, w, h))
    # Four components, made and decoded by libjpeg.
    rgb = picture(w, h, 9)
    cmyk = bytearray()
    for r, g, b in rgb.getdata():
        k = min(255 - r, 255 - g, 255 - b) // 2
        cmyk += bytes((255 - r - k // 2, 255 - g - k // 2, 255 - b - k // 2, k))
    with open(tmp("cmyk.raw"), "wb") as f:
        f.write(cmyk)
    for name, space, hs, vs in (("cmyk", "cmyk", 1, 1), ("ycck-420", "ycck", 2, 2)):
        jpg = os.path.join(OUT, "dct", name + ".jpg")
        run(oracle, "encode", tmp("cmyk.raw"), str(w), str(h), space, str(hs), str(vs), "90", jpg)
        run(oracle, "decode", jpg, tmp("out.raw"))
        write("dct/%s.raw" % name, open(tmp("out.raw"), "rb").read())
        lines.append("%s %d %d 4" % (name, w, h))
    # Progressive data cut after its first (DC) scan; libjpeg's guesses of
    # the missing AC coefficients are turned off for the expected samples.
    prog = open(os.path.join(OUT, "dct", "rgb-420-progressive.jpg"), "rb").read()
    first = prog.find(b"\xff\xda")
    cut = prog[:prog.find(b"\xff\xda", first + 2)]
    write("dct/rgb-420-progressive-dc-only.jpg", cut)
    run(oracle, "decode", os.path.join(OUT, "dct", "rgb-420-progressive-dc-only.jpg"), tmp("out.raw"), "flat",
        stderr=subprocess.DEVNULL)
    write("dct/rgb-420-progressive-dc-only.raw", open(tmp("out.raw"), "rb").read())
    lines.append("rgb-420-progressive-dc-only %d %d 3" % (w, h))
    # Arithmetic coding, which the decoder refuses (no expected samples).
    run("jpegtran", "-arithmetic", "-outfile", os.path.join(OUT, "dct", "arithmetic.jpg"),
        os.path.join(OUT, "dct", "rgb-420.jpg"))
    write("dct/cases.txt", ("\n".join(lines) + "\n").encode())
    for name in sorted(os.listdir(os.path.join(OUT, "dct"))):
        print("dct/%s: %d bytes" % (name, os.path.getsize(os.path.join(OUT, "dct", name))))


def main():
    os.makedirs(OUT, exist_ok=True)
    parts = sys.argv[1:] or ["lzw", "ccitt", "dct"]
    try:
        for p in parts:
            globals()["make_" + p]()
    finally:
        shutil.rmtree(TMP, ignore_errors=True)


if __name__ == "__main__":
    main()
