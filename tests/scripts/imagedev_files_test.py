#!/usr/bin/python3
"""Image files written by the image-extract driver, checked against
independent readers: pikepdf's stored-JPEG extraction, PyMuPDF's decoded
pixels and netpbm's pnmfile. The PDFs are made here with pikepdf, PIL,
img2pdf-free raw streams and tiff2pdf.

    imagedev_files_test.py --image-extract PATH
"""
import oracle_check
import argparse
import glob
import io
import os
import shutil
import subprocess
import sys
import tempfile
import zlib

try:
    import fitz
    import pikepdf
    from PIL import Image
except ImportError as e:  # pragma: no cover
    sys.exit(oracle_check.missing(str(e)))

FAILURES = []


def check(cond, what):
    if not cond:
        FAILURES.append(what)
        print("FAIL: " + what)


def jpeg(mode, w, h, quality=95):
    im = Image.new(mode, (w, h))
    for y in range(h):
        for x in range(w):
            v = ((x * 7) % 256, (y * 9) % 256, ((x + y) * 5) % 256, (x * y) % 200)
            im.putpixel((x, y), v[0] if mode == "L" else v[:len(mode)])
    b = io.BytesIO()
    im.save(b, format="JPEG", quality=quality)
    return b.getvalue()


def ramp(w, h, comps):
    return bytes(((x * 13 + y * 7 + c * 50) % 256) for y in range(h) for x in range(w) for c in range(comps))


def bits(w, h):
    row = (w + 7) // 8
    return bytes(((x * 37 + y * 11) ^ (y * 3)) & 0xff for y in range(h) for x in range(row))


def image_stream(pdf, data, w, h, **entries):
    d = dict(Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Image, Width=w, Height=h)
    d.update(entries)
    s = pikepdf.Stream(pdf, data)
    for k, v in d.items():
        s[pikepdf.Name("/" + k)] = v
    return pdf.make_indirect(s)


def make_main(path):
    """One page drawing every kind of image once, in a known order, plus an
    inline JPEG image; returns the expected extensions in drawing order."""
    pdf = pikepdf.new()
    N = pikepdf.Name
    rgbjpg, cmykjpg, greyjpg = jpeg("RGB", 24, 16), jpeg("CMYK", 20, 12), jpeg("L", 18, 10)
    idx_bw = pikepdf.Array([N.Indexed, N.DeviceRGB, 1, pikepdf.String(b"\x00\x00\x00\xff\xff\xff")])
    idx_rb = pikepdf.Array([N.Indexed, N.DeviceRGB, 1, pikepdf.String(b"\xff\x00\x00\x00\x00\xff")])
    images = [
        ("rgb-dct", "jpg", image_stream(pdf, rgbjpg, 24, 16, ColorSpace=N.DeviceRGB, BitsPerComponent=8,
                                         Filter=N.DCTDecode)),
        ("rgb-flate-dct", "jpg", image_stream(pdf, zlib.compress(rgbjpg), 24, 16, ColorSpace=N.DeviceRGB,
                                               BitsPerComponent=8,
                                               Filter=pikepdf.Array([N.FlateDecode, N.DCTDecode]))),
        ("cmyk-dct", "ppm", image_stream(pdf, cmykjpg, 20, 12, ColorSpace=N.DeviceCMYK, BitsPerComponent=8,
                                          Filter=N.DCTDecode)),
        ("grey-dct", "ppm", image_stream(pdf, greyjpg, 18, 10, ColorSpace=N.DeviceGray, BitsPerComponent=8,
                                          Filter=N.DCTDecode)),
        ("grey-flate", "ppm", image_stream(pdf, zlib.compress(ramp(17, 9, 1)), 17, 9, ColorSpace=N.DeviceGray,
                                            BitsPerComponent=8, Filter=N.FlateDecode)),
        ("rgb-flate", "ppm", image_stream(pdf, zlib.compress(ramp(13, 7, 3)), 13, 7, ColorSpace=N.DeviceRGB,
                                           BitsPerComponent=8, Filter=N.FlateDecode)),
        ("one-bit", "pbm", image_stream(pdf, bits(21, 6), 21, 6, ColorSpace=N.DeviceGray, BitsPerComponent=1)),
        ("one-bit-decode", "pbm", image_stream(pdf, bits(21, 6), 21, 6, ColorSpace=N.DeviceGray,
                                                BitsPerComponent=1, Decode=pikepdf.Array([1, 0]))),
        ("indexed-bw", "pbm", image_stream(pdf, bits(19, 5), 19, 5, ColorSpace=idx_bw, BitsPerComponent=1)),
        ("indexed-rb", "ppm", image_stream(pdf, bits(19, 5), 19, 5, ColorSpace=idx_rb, BitsPerComponent=1)),
        ("rgb-dct-decode", "ppm", image_stream(pdf, rgbjpg, 24, 16, ColorSpace=N.DeviceRGB, BitsPerComponent=8,
                                                Filter=N.DCTDecode, Decode=pikepdf.Array([1, 0, 1, 0, 1, 0]))),
        ("stencil", "pbm", image_stream(pdf, bits(23, 4), 23, 4, ImageMask=True)),
        ("../x", "ppm", image_stream(pdf, ramp(3, 2, 3), 3, 2, ColorSpace=N.DeviceRGB, BitsPerComponent=8)),
    ]
    xobjects = pikepdf.Dictionary()
    content = b""
    for i, (name, _, s) in enumerate(images):
        xobjects[pikepdf.Name("/" + name)] = s
        content += b"q 30 0 0 20 %d %d cm /%s Do Q\n" % (10 + (i % 6) * 40, 10 + (i // 6) * 30,
                                                        pikepdf.Name("/" + name).unparse()[1:])
    content += b"q 30 0 0 20 10 150 cm BI /W 24 /H 16 /CS /RGB /BPC 8 /F /DCT ID\n" + rgbjpg + b"\nEI Q\n"
    page = pikepdf.Dictionary(Type=N.Page, MediaBox=[0, 0, 300, 200],
                              Resources=pikepdf.Dictionary(XObject=xobjects), Contents=pdf.make_stream(content))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(path)
    return [(n, e) for n, e, _ in images] + [("inline-dct", "ppm")]


def read_pnm(path):
    """(kind, w, h, data) of a binary PBM or PPM."""
    with open(path, "rb") as f:
        raw = f.read()
    fields, pos = [], 0
    need = 3 if raw[:2] == b"P4" else 4
    while len(fields) < need:
        while raw[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not raw[end:end + 1].isspace():
            end += 1
        fields.append(raw[pos:end])
        pos = end
    pos += 1
    return fields[0], int(fields[1]), int(fields[2]), raw[pos:]


def pbm_as_grey(w, h, data):
    row = (w + 7) // 8
    return bytes(0 if (data[y * row + x // 8] >> (7 - x % 8)) & 1 else 255 for y in range(h) for x in range(w))


# The engine's own DeviceCMYK to RGB rule: the 16 corners of the CMYK cube.
CORNERS = [(1, 1, 1), (0.1373, 0.1216, 0.1255), (1, 0.9490, 0), (0.1098, 0.1020, 0), (0.9255, 0, 0.5490),
           (0.1412, 0, 0), (0.9294, 0.1098, 0.1412), (0.1333, 0, 0), (0, 0.6784, 0.9373), (0, 0.0588, 0.1412),
           (0, 0.6510, 0.3137), (0, 0.0745, 0), (0.1804, 0.1922, 0.5725), (0, 0, 0.0078),
           (0.2118, 0.2119, 0.2235), (0, 0, 0)]


def cmyk_to_rgb_bytes(c, m, y, k):
    comps = [int(v * 65536 / 255) / 65536.0 if False else (v * 257) / 65535.0 for v in (c, m, y, k)]
    out = [0.0, 0.0, 0.0]
    for i, rgb in enumerate(CORNERS):
        w = 1.0
        for b, v in enumerate(comps):
            w *= v if (i >> (3 - b)) & 1 else 1 - v
        for j in range(3):
            out[j] += w * rgb[j]
    res = []
    for v in out:
        fixed = min(max(int(v * 65536), 0), 65536)
        res.append((fixed * 255 + 32768) // 65536)
    return res


def max_diff(a, b):
    if len(a) != len(b):
        return 1 << 30
    return max((abs(x - y) for x, y in zip(a, b)), default=0)


def run(exe, args, root):
    return subprocess.run([exe] + args + [root], capture_output=True, text=True, timeout=120)


def test_main(exe, work):
    pdf = os.path.join(work, "main.pdf")
    expected = make_main(pdf)
    out = os.path.join(work, "out")
    os.mkdir(out)
    r = run(exe, ["-j", pdf], os.path.join(out, "img"))
    check(r.returncode == 0, "image-extract -j main.pdf: status %d %s" % (r.returncode, r.stderr))
    names = sorted(os.listdir(out))
    want = ["img-%03d.%s" % (i, e) for i, (_, e) in enumerate(expected)]
    check(names == want, "file names %s, expected %s" % (names, want))
    check(os.listdir(work) == ["main.pdf", "out"] or sorted(os.listdir(work)) == ["main.pdf", "out"],
          "no file outside the root's folder: %s" % os.listdir(work))
    doc = fitz.open(pdf)
    src = pikepdf.open(pdf)
    xobjects = src.pages[0].Resources.XObject
    for i, (name, ext) in enumerate(expected):
        path = os.path.join(out, "img-%03d.%s" % (i, ext))
        if not os.path.exists(path):
            continue
        if ext != "jpg":
            p = subprocess.run(["pnmfile", path], capture_output=True, text=True)
            check(p.returncode == 0, "pnmfile accepts %s: %s" % (name, p.stderr))
        if name == "inline-dct":
            continue
        xobj = xobjects[pikepdf.Name("/" + name)]
        if ext == "jpg":
            ref = os.path.join(work, "ref-%d" % i)
            written = pikepdf.PdfImage(xobj).extract_to(fileprefix=ref)
            with open(written, "rb") as f, open(path, "rb") as g:
                check(f.read() == g.read(), "%s: JPEG bytes equal pikepdf's extract_to" % name)
            continue
        kind, w, h, data = read_pnm(path)
        check((w, h) == (int(xobj.Width), int(xobj.Height)), "%s: size %dx%d" % (name, w, h))
        if name == "stencil":
            check(data == bytes(xobj.read_bytes()), "stencil: bits copied unchanged")
            continue
        pix = fitz.Pixmap(doc, xobj.objgen[0])
        if name == "cmyk-dct":
            raw = pix.samples
            ref = bytes(v for p in range(w * h) for v in cmyk_to_rgb_bytes(*raw[p * 4:p * 4 + 4]))
            d = max_diff(data, ref)
            check(d <= 8, "cmyk-dct: PPM within 8 of PyMuPDF's CMYK through the engine's rule (%d)" % d)
            continue
        if pix.n - pix.alpha != 3 or pix.colorspace is None or pix.colorspace.n != 3:
            pix = fitz.Pixmap(fitz.csRGB, pix)
        if kind == b"P4":
            grey = pbm_as_grey(w, h, data)
            ref = bytes(pix.samples[p * pix.n] for p in range(w * h))
            check(grey == ref, "%s: PBM polarity and bits equal PyMuPDF's pixels" % name)
            continue
        ref = bytes(pix.samples[p * pix.n + c] for p in range(w * h) for c in range(3))
        d = max_diff(data, ref)
        tolerance = 8 if "dct" in name else 0
        check(d <= tolerance, "%s: PPM pixels within %d of PyMuPDF Pixmap (%d)" % (name, tolerance, d))


def test_g4(exe, work):
    """A fax page made by tiff2pdf: black marks on white, whatever polarity
    flag the converter chose."""
    tif = os.path.join(work, "fax.tif")
    im = Image.new("1", (64, 40), 1)
    for y in range(8, 30):
        for x in range(10, 50 if y < 20 else 20):
            im.putpixel((x, y), 0)
    im.save(tif, compression="group4")
    pdf = os.path.join(work, "fax.pdf")
    subprocess.run(["tiff2pdf", "-o", pdf, tif], check=True, capture_output=True)
    out = os.path.join(work, "fax")
    os.mkdir(out)
    r = run(exe, [pdf], os.path.join(out, "img"))
    files = os.listdir(out)
    check(r.returncode == 0 and len(files) == 1, "G4 page gives one file: %s" % files)
    if len(files) != 1:
        return
    kind, w, h, data = read_pnm(os.path.join(out, files[0]))
    grey = pbm_as_grey(w, h, data) if kind == b"P4" else data[::3]
    want = bytes(0 if im.getpixel((x, y)) == 0 else 255 for y in range(h) for x in range(w))
    check(grey == want, "G4 page keeps its polarity (%s)" % files[0])


def test_numbering(exe, work):
    """1001 drawings of one picture: img-000 to img-999, then img-1000; an
    unopenable name still takes its number; a full device is reported."""
    pdf = pikepdf.new()
    s = image_stream(pdf, b"\x80\x40\x20", 1, 1, ColorSpace=pikepdf.Name.DeviceRGB, BitsPerComponent=8)
    content = b"q 1 0 0 1 0 0 cm /I Do Q\n" * 1001
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 10, 10],
                              Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary(I=s)),
                              Contents=pdf.make_stream(content))
    pdf.pages.append(pikepdf.Page(page))
    path = os.path.join(work, "many.pdf")
    pdf.save(path)
    out = os.path.join(work, "many")
    os.mkdir(out)
    os.mkdir(os.path.join(out, "img-001.ppm"))  # a folder where a file should go
    os.symlink("/dev/full", os.path.join(out, "img-002.ppm"))
    r = run(exe, [path], os.path.join(out, "img"))
    files = set(os.listdir(out))
    check("img-000.ppm" in files and "img-003.ppm" in files and "img-999.ppm" in files
          and "img-1000.ppm" in files and "img-1001.ppm" not in files, "names img-000 to img-1000")
    check("Couldn't open image file '%s'" % os.path.join(out, "img-001.ppm") in r.stderr,
          "unopenable file reported: %s" % r.stderr[:300])
    check("Couldn't write image file '%s'" % os.path.join(out, "img-002.ppm") in r.stderr,
          "full device reported: %s" % r.stderr[:300])
    with open(os.path.join(out, "img-1000.ppm"), "rb") as f:
        check(f.read() == b"P6\n1 1\n255\n\x80\x40\x20", "img-1000.ppm holds the pixel")
    missing = os.path.join(work, "no-such-folder", "img")
    r = run(exe, [path], missing)
    check(r.returncode == 0 and r.stderr.count("Couldn't open image file") == 1001,
          "every file of a missing folder is reported")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--image-extract", required=True)
    a = ap.parse_args()
    with tempfile.TemporaryDirectory() as work:
        for t in (test_main, test_g4, test_numbering):
            sub = os.path.join(work, t.__name__)
            os.mkdir(sub)
            t(a.image_extract, sub)
    if FAILURES:
        print("%d failure(s)" % len(FAILURES))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
