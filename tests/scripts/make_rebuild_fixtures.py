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

Every page of the document reads OUTER PAGE TEXT, as mutool draw -F txt
reads it (--check asks mutool).

  /usr/bin/python3 tests/scripts/make_rebuild_fixtures.py OUTDIR [--check]
"""

import io
import os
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


FILES = {
    "quoted-info.pdf": lambda: quoted("info"),
    "quoted-annot.pdf": lambda: quoted("annot"),
    "attachment.pdf": attachment,
}


def check(path):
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
