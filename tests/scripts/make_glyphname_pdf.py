#!/usr/bin/python3
"""Makes tests/data/fonts/pdf/glyph-names.pdf: an embedded Type 1 font
(pycairo with 'C059') whose encoding becomes, with pikepdf, a Differences
array of glyph names that the glyph list lacks, as LaTeX and other
producers write them, and whose ToUnicode map is removed, so that the text
comes from the names alone. The page shows "A`B<C>Dab" (one code each):

  65 A  /uni00660069  two groups: "fi"
  96 `  /grave.ts1    suffix dropped: grave accent U+0060
  66 B  /B.sc         suffix dropped: "B"
  60 <  /uni2329      U+2329
  67 C  /uniD800      a surrogate: no text
  62 >  /u1D11E       U+1D11E
  68 D  /u110000      past U+10FFFF: no text
  97 a  /a            in the glyph list: keeps its value
  98 b  /u0062.alt    suffix dropped, then "u" with four digits: "b"

PyMuPDF reads the same text for the names it knows these rules for (it is
printed as a check, not asserted: it differs on the invalid names).

  /usr/bin/python3 tests/scripts/make_glyphname_pdf.py
"""

import os
import tempfile

import cairo
import pikepdf

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "tests", "data", "fonts", "pdf", "glyph-names.pdf")

DIFFERENCES = [65, "/uni00660069", "/B.sc", 96, "/grave.ts1", 60, "/uni2329", 62, "/u1D11E",
               67, "/uniD800", "/u110000", 97, "/a", "/u0062.alt"]


def main():
    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, "raw.pdf")
        surface = cairo.PDFSurface(raw, 300, 100)
        c = cairo.Context(surface)
        c.select_font_face("C059")
        c.set_font_size(20)
        c.move_to(20, 50)
        c.show_text("A`B<C>Dab")
        surface.finish()
        pdf = pikepdf.open(raw)
        fonts = pdf.pages[0].Resources.Font
        for key in fonts.keys():
            font = fonts[key]
            assert font.Subtype == "/Type1" and "/FontFile" in font.FontDescriptor
            if "/ToUnicode" in font:
                del font["/ToUnicode"]
            diffs = pikepdf.Array([pikepdf.Name(v) if isinstance(v, str) else v for v in DIFFERENCES])
            font.Encoding = pikepdf.Dictionary(Type=pikepdf.Name.Encoding,
                                               BaseEncoding=pikepdf.Name.WinAnsiEncoding, Differences=diffs)
        pdf.save(OUT, static_id=True)
    try:
        import fitz
        doc = fitz.open(OUT)
        print("PyMuPDF reads:", ascii(doc[0].get_text().strip()))
    except ImportError:
        pass


if __name__ == "__main__":
    main()
