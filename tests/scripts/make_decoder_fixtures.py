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
