#!/usr/bin/python3
"""Makes files whose damaged tables are rebuilt from a scan that must not
take what the file quotes or carries for its own objects. pikepdf writes
each file whole (no object streams, streams uncompressed, as qpdf writes
them with --stream-data=uncompress); then "startxref" is overwritten, so
that a reader has to scan the file for its objects.

  quoted-info.pdf      one page; the document information's Title, written
                       after the catalog, quotes the catalog's header
                       "N 0 obj" in a literal string.
  quoted-annot.pdf     a text annotation's /Contents, written after its
                       page, quotes the page's header at the start of a
                       line of the string.
  attachment.pdf       one page, and an uncompressed PDF file attached to
                       it whose own objects are numbered from 1 at the
                       starts of lines of the attachment's stream data;
                       the attached file's page reads INNER DOCUMENT TEXT.

  damaged-string.pdf   written out here, with no table: an annotation
                       before the page's objects whose 40 KB literal
                       string gained 15 bytes with one "(" in them, and
                       after the page an image whose data holds ")" bytes
                       (the string reaches past the page's objects).
  length-short.pdf     written out here, with no table: a second content
  length-long.pdf      stream of the page, after the first (object 4),
                       quotes object 4 whole on lines of its own, and its
                       Length is 3 bytes short or long.
  length-ref-after.pdf as attachment.pdf, with the attachment's Length an
  length-ref-before.pdf object written after its stream or before it.

Every page of the document reads OUTER PAGE TEXT, as mutool draw -F txt
reads it (--check asks mutool), but for damaged-string.pdf, whose page
MuPDF loses and qpdf finds with its content stream (--check asks qpdf),
and the length-ref files, where both take the attachment's objects for
the document's (nothing is asked).

  /usr/bin/python3 tests/scripts/make_rebuild_fixtures.py OUTDIR [--check]
"""

import base64
import io
import os
import random
import subprocess
import sys

import pikepdf

TEXT = b"OUTER PAGE TEXT"


def one_page(text):
    pdf = pikepdf.new()
    font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                                BaseFont=pikepdf.Name.Helvetica))
    content = pdf.make_stream(b"BT /F1 24 Tf 72 700 Td (" + text + b") Tj ET")
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792], Contents=content,
                              Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font)))
    pdf.pages.append(pikepdf.Page(page))
    return pdf


def written(pdf):
    out = io.BytesIO()
    pdf.save(out, compress_streams=False, stream_decode_level=pikepdf.StreamDecodeLevel.generalized,
             object_stream_mode=pikepdf.ObjectStreamMode.disable, static_id=True)
    return out.getvalue()


def damaged(data):
    at = data.rindex(b"startxref")
    return data[:at] + b"startxxxx" + data[at + 9:]


def numbers(data):
    pdf = pikepdf.open(io.BytesIO(data))
    return pdf.Root.objgen[0], pdf.pages[0].obj.objgen[0]


def quoted(where):
    # The quote names the header of an object written before the string
    # (the catalog before the document information, the page before its
    # annotation), known once the file is written: a rebuilt file's
    # offsets need not hold.
    pdf = one_page(TEXT)
    quote = "see @@ 0 obj << /Length 20 >> stream\nBT (quoted) Tj ET\nendstream endobj"
    if where == "info":
        pdf.docinfo[pikepdf.Name.Title] = pikepdf.String(quote)
    else:
        annot = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Text,
                                                     Rect=[72, 600, 92, 620], Contents=pikepdf.String(quote)))
        pdf.pages[0].obj.Annots = pikepdf.Array([annot])
    data = written(pdf)
    catalog, page = numbers(data)
    text = b"%d 0 obj" % (catalog if where == "info" else page)
    data = data.replace(b"@@ 0 obj", text)
    if where == "annot":
        # The quoted header starts a line of the string.
        data = data.replace(b"(see " + text + b" ", b"(see\n" + text + b" ")
    assert data.count(text) == 2 and data.index(text) < data.rindex(text), "the quote stands after the header"
    return damaged(data)


def attachment():
    inner = written(one_page(b"INNER DOCUMENT TEXT"))
    pdf = one_page(TEXT)
    pdf.attachments["inner.pdf"] = pikepdf.AttachedFileSpec(pdf, inner, mime_type="application/pdf")
    data = written(pdf)
    assert b"\n1 0 obj" in data[data.index(b"%PDF-", 1):], "the attached file's headers start lines"
    return damaged(data)


def length_by_reference(where):
    # The attachment's Length becomes an object of its own, written right
    # after the attachment's stream or before its dictionary.
    data = attachment()
    at = data.index(b"/Type /EmbeddedFile")
    head = data.rindex(b" 0 obj", 0, at)
    head = data.rindex(b"\n", 0, head) + 1
    number = int(data[head:data.index(b" ", head)])
    start = data.index(b"/Length ", head)
    end = start + len(b"/Length ")
    while data[end:end + 1].isdigit():
        end += 1
    length = data[start + len(b"/Length "):end]
    free = pikepdf.open(io.BytesIO(written(one_page(TEXT)))).trailer.Size + 1000
    data = data[:start] + b"/Length %d 0 R" % free + data[end:]
    obj = b"%d 0 obj\n%s\nendobj\n" % (free, length)
    if where == "after":
        stream_data = data.index(b"stream\n", start) + len(b"stream\n")
        close = data.index(b"endobj\n", stream_data + int(length)) + len(b"endobj\n")
        return data[:close] + obj + data[close:]
    return data[:head] + obj + data[head:]


def raw_file(objects):
    # Objects as given, no cross-reference table: a reader has to scan.
    out = b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"
    for num, body in objects:
        out += b"%d 0 obj\n%s\nendobj\n" % (num, body)
    return out + b"trailer\n<< /Root 1 0 R >>\n%%EOF\n"


def page_objects(page_extra, contents):
    content = b"BT /F1 24 Tf 72 700 Td (" + TEXT + b") Tj ET"
    return [
        (1, b"<< /Type /Catalog /Pages 2 0 R >>"),
        (2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
        (3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> "
            b"/XObject << /Im1 8 0 R >> >> /Contents " + contents + page_extra + b" >>"),
        (4, b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content)),
        (5, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"),
    ]


def damaged_string():
    noise = random.Random(86)
    note = base64.b64encode(bytes(noise.randrange(256) for _ in range(30000)))
    note = note[:20000] + b"(\x01damaged data" + note[20000:]
    image = bytes(noise.randrange(256) for _ in range(3000)).replace(b"(", b"x") + b")))"
    objects = page_objects(b" /Annots [7 0 R]", b"4 0 R")
    annotation = (7, b"<< /Type /Annot /Subtype /Text /Rect [72 600 92 620] /Contents (" + note + b") >>")
    image_object = (8, b"<< /Type /XObject /Subtype /Image /Width 30 /Height 100 /ColorSpace /DeviceGray "
                       b"/BitsPerComponent 8 /Length %d >>\nstream\n%s\nendstream" % (len(image), image))
    return raw_file(objects[:2] + [annotation] + objects[2:] + [image_object])


def wrong_length(off):
    # Object 6 quotes object 4 whole, on lines of its own.
    quote = b"q\n4 0 obj\n<< /Length 34 >>\nstream\nBT /F1 24 Tf 72 600 Td (Fake) Tj ET\nendstream\nendobj\nQ"
    objects = page_objects(b"", b"[4 0 R 6 0 R]")
    return raw_file(objects + [(6, b"<< /Length %d >>\nstream\n%s\nendstream" % (len(quote) + off, quote))])


FILES = {
    "quoted-info.pdf": lambda: quoted("info"),
    "quoted-annot.pdf": lambda: quoted("annot"),
    "attachment.pdf": attachment,
    "damaged-string.pdf": damaged_string,
    "length-short.pdf": lambda: wrong_length(-3),
    "length-long.pdf": lambda: wrong_length(3),
    "length-ref-after.pdf": lambda: length_by_reference("after"),
    "length-ref-before.pdf": lambda: length_by_reference("before"),
}


def check(path):
    if "length-ref" in path:
        return
    if path.endswith("damaged-string.pdf"):
        pages = subprocess.run(["qpdf", "--show-pages", path], capture_output=True).stdout
        assert b"page 1: 3 0 R" in pages and b"    4 0 R" in pages, (path, pages)
        data = subprocess.run(["qpdf", "--show-object=4", "--filtered-stream-data", path], capture_output=True).stdout
        assert TEXT in data, (path, data)
        return
    text = subprocess.run(["mutool", "draw", "-q", "-F", "txt", "-o", "-", path], capture_output=True).stdout
    assert TEXT in text and b"INNER" not in text and b"quoted" not in text, (path, text)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, make in FILES.items():
        path = os.path.join(out, name)
        with open(path, "wb") as f:
            f.write(make())
        if "--check" in sys.argv:
            check(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
