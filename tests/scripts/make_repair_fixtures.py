#!/usr/bin/python3
"""Makes the fixtures of the rebuild and object-stream tests.

  big-objstm.pdf      one page whose every object but its content stream
                      lives in one object stream of 70,000 objects (the size
                      browsers write for long pages), indexed by a
                      cross-reference stream. qpdf cannot write a stream that
                      large, so the file is written here byte by byte.
  big-objstm-cut.pdf  the same file cut just before its cross-reference
                      stream: no cross-reference data, no trailer, the
                      catalog only inside the object stream.
  padded-objstm.pdf   one page whose font, page, page tree and catalog live
                      in one object stream that decodes to 70 MB: the font,
                      70 MB of padding, then the rest (a 68 KB file).
  padded-objstm-cut.pdf  the same cut before its cross-reference stream.
  classic-cut.pdf     a reportlab file cut before its "xref" table: no
                      trailer, the catalog found by its type.

With --check, qpdf --check is the oracle that the whole file is sound;
mutool draw -F txt reads "Seventy thousand objects" from it and from the cut
copy, "Seventy megabytes" from the padded file and its cut copy, and "Cut before xref" from the cut reportlab file.

The document tests run this script into a temporary folder (the large file
is not committed):
  /usr/bin/python3 tests/scripts/make_repair_fixtures.py OUTDIR [--check]
With --corpus, small versions of the cut files (an object stream of 20
objects) are also written to fuzz/corpus/document, named by their SHA-1.
"""

import hashlib
import os
import subprocess
import sys
import zlib

from reportlab.pdfgen import canvas

OBJECTS_IN_STREAM = 70000
PADDING = 70 * 1000 * 1000


def big_objstm(objects=OBJECTS_IN_STREAM):
    # Objects 1..4 are the catalog, page tree, page and font; 5 is the
    # content stream; 6 the object stream; 7.. fillers in the object stream;
    # the last number is the cross-reference stream.
    content = b"BT /F1 24 Tf 72 700 Td (Seventy thousand objects) Tj ET"
    compressed_objs = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
           b"/Contents 5 0 R >>",
        4: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    }
    fillers = objects - len(compressed_objs)
    numbers = list(compressed_objs) + list(range(7, 7 + fillers))
    bodies = [compressed_objs.get(n, b"%d" % n) for n in numbers]
    return objstm_file(numbers, bodies, content)


def padded_objstm():
    # The font first, then padding that takes the decoded data to 70 MB,
    # then the page, the page tree and the catalog: everything the page
    # needs after the font lies far past the first megabytes.
    content = b"BT /F1 24 Tf 72 700 Td (Seventy megabytes) Tj ET"
    numbers = [4, 3, 2, 1]
    bodies = [
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>" + b" " * PADDING,
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
        b"/Contents 5 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Catalog /Pages 2 0 R >>",
    ]
    return objstm_file(numbers, bodies, content)


def objstm_file(numbers, bodies, content):
    # Object 5 is the content stream, 6 the object stream holding numbers,
    # the one after the last of numbers the cross-reference stream.
    header = b""
    data = b""
    for n, body in zip(numbers, bodies):
        header += b"%d %d " % (n, len(data))
        data += body + b"\n"
    objstm_num = 6
    xref_num = max(max(numbers) + 1, 7)
    size = xref_num + 1
    packed = zlib.compress(header + data, 9)

    out = b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n"
    offsets = {}
    offsets[5] = len(out)
    out += b"5 0 obj\n<< /Length %d >>\nstream\n%s\nendstream\nendobj\n" % (len(content), content)
    offsets[objstm_num] = len(out)
    out += b"%d 0 obj\n<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %d >>\nstream\n" % (
        objstm_num, len(numbers), len(header), len(packed))
    out += packed + b"\nendstream\nendobj\n"
    cut = len(out)

    index = {n: i for i, n in enumerate(numbers)}
    rows = b""
    for n in range(size):
        if n in offsets:
            rows += bytes([1]) + offsets[n].to_bytes(4, "big") + bytes(3)
        elif n in index:
            rows += bytes([2]) + objstm_num.to_bytes(4, "big") + index[n].to_bytes(3, "big")
        elif n == xref_num:
            rows += bytes([1]) + cut.to_bytes(4, "big") + bytes(3)
        else:
            rows += bytes([0]) + bytes(4) + b"\xff\xff\xff"
    packed_rows = zlib.compress(rows, 9)
    out += b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 3] /Root 1 0 R /Filter /FlateDecode /Length %d >>\n" % (
        xref_num, size, len(packed_rows))
    out += b"stream\n" + packed_rows + b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % cut
    return out, cut


def classic_cut(tmp):
    c = canvas.Canvas(tmp, pagesize=(612, 792), invariant=1)
    c.drawString(72, 700, "Cut before xref")
    c.showPage()
    c.save()
    with open(tmp, "rb") as f:
        data = f.read()
    return data[:data.rindex(b"\nxref\n") + 1]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, (whole, cut) in (("big-objstm", big_objstm()), ("padded-objstm", padded_objstm())):
        path = os.path.join(out, name + ".pdf")
        with open(path, "wb") as f:
            f.write(whole)
        if "--check" in sys.argv[2:]:
            subprocess.run(["qpdf", "--check", path], check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(out, name + "-cut.pdf"), "wb") as f:
            f.write(whole[:cut])
    tmp = os.path.join(out, "classic-cut.tmp.pdf")
    data = classic_cut(tmp)
    os.unlink(tmp)
    with open(os.path.join(out, "classic-cut.pdf"), "wb") as f:
        f.write(data)
    if "--corpus" in sys.argv[2:]:
        corpus = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fuzz", "corpus", "document")
        small, small_cut = big_objstm(20)
        for seed in (data, small[:small_cut]):
            with open(os.path.join(corpus, hashlib.sha1(seed).hexdigest()), "wb") as f:
                f.write(seed)


if __name__ == "__main__":
    main()
