#!/usr/bin/python3
"""Makes the PDF fixtures of text in fonts the engine cannot build as
written (tests/app/FontFallback_test.cpp), written byte by byte so that each
shows one kind of font and nothing else:

  fonts-missing-tag.pdf          page 1 names /F1 (Helvetica) and /F9, which
                                 its font dictionary lacks; page 2 has no
                                 font dictionary at all.
  fonts-cut-short.pdf            the file ends before the objects of its two
                                 fonts (and before its table).
  fonts-opentype-simple.pdf      a Type 1 font whose program is a FontFile3
                                 of Subtype /OpenType (a CFF-based OpenType
                                 subset of Nimbus Sans).
  fonts-opentype-cid.pdf         the same program under a CIDFontType0 of
                                 a Type 0 font, Identity-H, with ToUnicode.
  fonts-unknown-collection.pdf   a Type 0 font of the collection
                                 Example-Private-0 (an embedded TrueType
                                 subset of DejaVu Sans) over Identity-H on
                                 page 1 and over a CMap name nobody knows on
                                 page 2, with a ToUnicode map.
  fonts-embedded-identity-cmap.pdf  a Type 0 font whose /Encoding is an
                                 embedded CMap stream of the identity.
  fonts-embedded-ranged-cmap.pdf a Type 0 font whose /Encoding is an
                                 embedded CMap stream that maps codes to
                                 CIDs by ranges (code 0x0041 is CID 1001);
                                 its ToUnicode maps codes, not CIDs.
  fonts-cut-italic.pdf           a page printed by headless Chromium in
                                 DejaVu Serif with one italic word, cut
                                 short before the italic face's Type 0 font
                                 (its embedded TrueType subset, Identity-H);
                                 the words are those of the whole file.
  fonts-swallowed-tf.pdf         a damaged content stream whose first
                                 string swallowed its Tf and the operators
                                 after it, then an intact text object.
  fonts-tounicode-identity.pdf   a Type 0 font whose /ToUnicode is the name
                                 /Identity-H: its codes are Unicode values.
  fonts-rksj-cmap.pdf            Type 0 fonts of Adobe-Japan1 (no program)
  fonts-utf8-cmap.pdf            whose /Encoding names RKSJ-H and
                                 UniJIS-UTF8-H, CMaps the bundle (and
                                 MuPDF) lack: ASCII and Japanese words, as
                                 MuPDF reads them written in 90ms-RKSJ-H
                                 and UniJIS-UTF16-H.

Every word of them is what `mutool draw -F txt` extracts (but for the
unknown CMap, which it does not read); the script checks that it does.

Run with Debian's interpreter:
  /usr/bin/python3 tests/scripts/make_font_fallback_fixtures.py
(needs python3-fonttools, fonts-urw-base35, fonts-dejavu, chromium and
mupdf-tools.)
"""

import io
import os
import re
import subprocess
import tempfile
import zlib

from fontTools import subset
from fontTools.ttLib import TTFont

from make_app_fixtures import print_html

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "app")
NIMBUS = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def stream(entries, data, compress=True):
    if compress:
        data = zlib.compress(data)
        entries += b" /Filter /FlateDecode"
    return b"<< " + entries + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def make_pdf(objects):
    """Objects 1..n (object n is objects[n-1]); object 1 is the catalog."""
    out = io.BytesIO()
    out.write(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(out.tell())
        out.write(b"%d 0 obj\n" % n + body + b"\nendobj\n")
    xref = out.tell()
    out.write(b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1))
    for off in offsets:
        out.write(b"%010d 00000 n \n" % off)
    out.write(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref))
    return out.getvalue(), offsets


def pages_pdf(pages, extra):
    """pages: list of (resources, content) with resources as bytes naming
    objects of extra, which follow the page objects; returns the file and
    the objects' offsets."""
    n = len(pages)
    first_extra = 3 + 2 * n
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % (3 + 2 * i) for i in range(n)) +
               b"] /Count %d >>" % n]
    for i, (resources, content) in enumerate(pages):
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " +
                       resources % {b"x": first_extra} + b" /Contents %d 0 R >>" % (4 + 2 * i))
        objects.append(stream(b"", content))
    objects += extra
    return make_pdf(objects)


def hex16(text, codes):
    return b"<" + b"".join(b"%04X" % codes[ch] for ch in text) + b">"


def to_unicode(pairs):
    """A ToUnicode CMap stream of (two-byte code, character) pairs."""
    body = b"\n".join(b"<%04X> <%04X>" % (code, ord(ch)) for code, ch in sorted(pairs))
    text = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
            b"/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
            b"/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
            b"1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
            b"%d beginbfchar\n" % len(pairs) + body + b"\nendbfchar\n"
            b"endcmap CMapName currentdict /CMap defineresource pop end end\n")
    return stream(b"", text)


def embedded_cmap(name, ranges):
    """A CMap stream of the collection Adobe-Identity-0 with cidrange
    entries (low, high, first CID) over a two-byte code space."""
    body = b"\n".join(b"<%04X> <%04X> %d" % r for r in ranges)
    text = (b"%!PS-Adobe-3.0 Resource-CMap\n"
            b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
            b"/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> def\n"
            b"/CMapName /" + name + b" def /CMapType 1 def /WMode 0 def\n"
            b"1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
            b"%d begincidrange\n" % len(ranges) + body + b"\nendcidrange\n"
            b"endcmap CMapName currentdict /CMap defineresource pop end end\n")
    return stream(b"/Type /CMap /CMapName /" + name +
                  b" /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>", text)


def subset_font(path, chars):
    """A subset of the font file holding the characters; returns its bytes
    and the font."""
    font = TTFont(path)
    options = subset.Options()
    options.layout_features = []
    options.name_IDs = ["*"]
    options.notdef_outline = True
    sub = subset.Subsetter(options=options)
    sub.populate(unicodes=[ord(c) for c in set(chars)])
    sub.subset(font)
    data = io.BytesIO()
    font.save(data)
    return data.getvalue(), TTFont(io.BytesIO(data.getvalue()))


def mutool_words(path, page=None):
    pages = [] if page is None else [str(page)]
    text = subprocess.run(["mutool", "draw", "-q", "-F", "txt", "-o", "-", path] + pages,
                          check=True, capture_output=True).stdout.decode("utf-8")
    return text.split()


def check(path, words, page=None):
    got = mutool_words(path, page)
    if got != words:
        raise SystemExit("%s: mutool reads %r, meant %r" % (path, got, words))


def type0(name, descendant, encoding, tounicode_ref):
    return (b"<< /Type /Font /Subtype /Type0 /BaseFont /" + name + b" /Encoding " + encoding +
            b" /DescendantFonts [" + descendant + b"] /ToUnicode " + tounicode_ref + b" >>")


def cid_descendant(name, registry, ordering, widths, descriptor, subtype=b"/CIDFontType2"):
    return (b"<< /Type /Font /Subtype " + subtype + b" /BaseFont /" + name +
            b" /CIDSystemInfo << /Registry (" + registry + b") /Ordering (" + ordering +
            b") /Supplement 0 >> /DW 600 /W " + widths + descriptor + b" >>")


def write(name, data, words, page=None):
    path = os.path.join(OUT, name)
    with open(path, "wb") as f:
        f.write(data)
    check(path, words, page)


def main():
    # Missing font resources.
    data, _ = pages_pdf(
        [(b"<< /Font << /F1 %(x)d 0 R >> >>",
          b"BT /F1 14 Tf 72 720 Td (Named font words) Tj ET\n"
          b"BT /F9 14 Tf 72 690 Td (Unknown tag words) Tj ET\n"),
         (b"<< >>", b"BT /F1 14 Tf 72 720 Td (No font dictionary) Tj ET\n")],
        [b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"])
    write("fonts-missing-tag.pdf", data,
          ["Named", "font", "words", "Unknown", "tag", "words", "No", "font", "dictionary"])

    # A file cut short before its fonts: the content stream stays whole.
    data, offsets = pages_pdf(
        [(b"<< /Font << /F1 %(x)d 0 R /F2 6 0 R >> >>",
          b"BT /F1 16 Tf 72 720 Td (Heading before the cut) Tj ET\n"
          b"BT /F2 11 Tf 72 690 Td (Body text in another font) Tj ET\n")],
        [b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>",
         b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"])
    write("fonts-cut-short.pdf", data[:offsets[4]],
          ["Heading", "before", "the", "cut", "Body", "text", "in", "another", "font"])

    # OpenType programs.
    simple_text = "OpenType simple font"
    cid_text = "OpenType program under a CID font"
    program, font = subset_font(NIMBUS, simple_text + cid_text)
    cmap = font.getBestCmap()
    order = font.getGlyphOrder()
    hmtx = font["hmtx"]
    program_obj = stream(b"/Subtype /OpenType", program)
    widths = b" ".join(b"%d" % (hmtx[cmap[c]][0] if c in cmap else 0) for c in range(32, 127))
    descriptor = (b"<< /Type /FontDescriptor /FontName /NimbusSans-Regular /Flags 32 /FontBBox [-200 -300 1000 1000]"
                  b" /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile3 %d 0 R >>")
    data, _ = pages_pdf(
        [(b"<< /Font << /F1 %(x)d 0 R >> >>", b"BT /F1 18 Tf 72 720 Td (" + simple_text.encode() + b") Tj ET\n")],
        [b"<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FirstChar 32 /LastChar 126 /Widths [" +
         widths + b"] /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>",
         descriptor % 7, program_obj])
    write("fonts-opentype-simple.pdf", data, simple_text.split())

    gids = {c: order.index(cmap[ord(c)]) for c in set(cid_text)}
    cid_widths = b"[" + b" ".join(b"%d [%d]" % (g, hmtx[order[g]][0]) for g in sorted(set(gids.values()))) + b"]"
    data, _ = pages_pdf(
        [(b"<< /Font << /F1 %(x)d 0 R >> >>", b"BT /F1 18 Tf 72 720 Td " + hex16(cid_text, gids) + b" Tj ET\n")],
        [type0(b"NimbusSans-Regular", b"6 0 R", b"/Identity-H", b"7 0 R"),
         cid_descendant(b"NimbusSans-Regular", b"Adobe", b"Identity", cid_widths, b" /FontDescriptor 8 0 R",
                        b"/CIDFontType0"),
         to_unicode([(g, c) for c, g in gids.items()]),
         descriptor % 9, program_obj])
    write("fonts-opentype-cid.pdf", data, cid_text.split())

    # The CID fonts below embed one TrueType subset of DejaVu Sans (as real
    # files with such fonts have their programs); its glyph indexes are the
    # CIDs, so that only the ToUnicode map gives the text.
    known = "Collection nobody configured"
    unknown = "CMap nobody knows"
    identity = "Embedded identity CMap"
    ranged = "Ranged CMap maps codes apart"
    program, font = subset_font(DEJAVU, known + unknown + identity + ranged)
    cmap = font.getBestCmap()
    order = font.getGlyphOrder()
    em = font["head"].unitsPerEm
    gid = {c: order.index(cmap[ord(c)]) for c in set(known + unknown + identity + ranged)}

    def widths_of(cids):
        """A W array of the CIDs (character: CID)."""
        return b"[" + b" ".join(b"%d [%d]" % (cid, font["hmtx"][cmap[ord(c)]][0] * 1000 // em)
                                for c, cid in sorted(cids.items(), key=lambda x: x[1])) + b"]"

    def cid_font(first, encoding, registry, ordering, cids, codes, cid_to_gid=b"/Identity"):
        """Objects first..: the Type 0 font, its descendant, descriptor,
        program and ToUnicode map; encoding and cid_to_gid may name the
        objects that follow them (first + 5...) with {n}."""
        n = lambda k: b"%d 0 R" % (first + k)
        return [type0(b"ExampleSans", n(1), encoding.replace(b"{5}", n(5)), n(4)),
                cid_descendant(b"ExampleSans", registry, ordering, widths_of(cids),
                               b" /FontDescriptor " + n(2) + b" /CIDToGIDMap " + cid_to_gid.replace(b"{6}", n(6))),
                b"<< /Type /FontDescriptor /FontName /ExampleSans /Flags 32 /FontBBox [-1021 -463 1793 1232]"
                b" /ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 700 /StemV 80 /FontFile2 " + n(3) + b" >>",
                stream(b"/Length1 %d" % len(program), program),
                to_unicode([(code, c) for c, code in codes.items()])]

    # An unknown character collection over Identity-H; page 2 names a CMap
    # nobody knows, which the independent reader does not read.
    data, _ = pages_pdf(
        [(b"<< /Font << /F1 %(x)d 0 R >> >>", b"BT /F1 16 Tf 72 720 Td " + hex16(known, gid) + b" Tj ET\n"),
         (b"<< /Font << /F2 12 0 R >> >>", b"BT /F2 16 Tf 72 720 Td " + hex16(unknown, gid) + b" Tj ET\n")],
        cid_font(7, b"/Identity-H", b"Example", b"Private", gid, gid) +
        [type0(b"ExampleSans", b"8 0 R", b"/UniExample-Private-H", b"11 0 R")])
    write("fonts-unknown-collection.pdf", data, known.split(), page=1)

    # Embedded CMap streams: the identity, and ranges under which code
    # 0x0041 is CID 1001 (a CIDToGIDMap leads the CIDs to the glyphs).
    data, _ = pages_pdf(
        [(b"<< /Font << /F1 %(x)d 0 R >> >>", b"BT /F1 16 Tf 72 720 Td " + hex16(identity, gid) + b" Tj ET\n")],
        cid_font(5, b"{5}", b"Adobe", b"Identity", gid, gid) +
        [embedded_cmap(b"Example-Identity-H", [(0x0000, 0xFFFF, 0)])])
    write("fonts-embedded-identity-cmap.pdf", data, identity.split())

    codes = {c: ord(c) for c in set(ranged)}
    cids = {c: 2000 + ord(c) - 0x20 if ord(c) < 0x40 else 1000 + ord(c) - 0x40 for c in set(ranged)}
    to_gid = bytearray(2 * 2100)
    for c, cid in cids.items():
        to_gid[2 * cid:2 * cid + 2] = gid[c].to_bytes(2, "big")
    data, _ = pages_pdf(
        [(b"<< /Font << /F1 %(x)d 0 R >> >>", b"BT /F1 16 Tf 72 720 Td " + hex16(ranged, codes) + b" Tj ET\n")],
        cid_font(5, b"{5}", b"Adobe", b"Identity", cids, codes, b"{6}") +
        [embedded_cmap(b"Example-Ranges-H", [(0x0020, 0x003F, 2000), (0x0040, 0x007E, 1000)]),
         stream(b"", bytes(to_gid))])
    write("fonts-embedded-ranged-cmap.pdf", data, ranged.split())

def chromium_pdf(html):
    """The PDF headless Chromium prints of the page."""
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "out.pdf")
        print_html(html, out)
        with open(out, "rb") as f:
            return f.read()


def make_loss_fixtures():
    # The italic face of a family, lost with the end of the file: its
    # descendant, program and ToUnicode map come before its Type 0 font and
    # survive, the Type 0 font does not. The regular face holds the same
    # letters under the same codes (the subsets keep the family's glyph
    # indexes), so the font in use reads the lost face's text.
    whole = chromium_pdf("<html><body style=\"font-family:'DejaVu Serif';font-size:20px\">"
                         "<p>The right thing: it is better than <i>right</i> now.</p></body></html>")
    words = "The right thing: it is better than right now.".split()
    path = os.path.join(OUT, "fonts-cut-italic.pdf")
    with open(path, "wb") as f:
        f.write(whole)
    check(path, words)
    italic = re.search(rb"\n(\d+) 0 obj\n<</Type /Font\n/Subtype /Type0\n/BaseFont /\w+\+DejaVuSerif-Italic", whole)
    if not italic:
        raise SystemExit("no italic Type 0 font in the printed page")
    with open(path, "wb") as f:
        f.write(whole[:italic.start() + 1])

    # A string that swallowed the first Tf and the operators after it (as
    # a damaged stream has them): MuPDF shows none of it.
    data, _ = pages_pdf(
        [(b"<< /Font << /F1 %(x)d 0 R >> >>",
          b"BT 72 720 Td (ey8641 0 Td(righp-hand)Tj /F1 12 Tf 72 700 Td (more) Tj) Tj ET\n"
          b"BT /F1 14 Tf 72 650 Td (Intact line) Tj ET\n")],
        [b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"])
    write("fonts-swallowed-tf.pdf", data, ["Intact", "line"])

    # ToUnicode named /Identity-H: the codes are the characters' Unicode
    # values, which a CIDToGIDMap leads to the glyphs of a DejaVu subset.
    heading = "KEY INVESTOR INFORMATION"
    program, font = subset_font(DEJAVU, heading)
    cmap = font.getBestCmap()
    order = font.getGlyphOrder()
    em = font["head"].unitsPerEm
    to_gid = bytearray(2 * 0x60)
    for c in set(heading):
        to_gid[2 * ord(c):2 * ord(c) + 2] = order.index(cmap[ord(c)]).to_bytes(2, "big")
    widths = b"[" + b" ".join(b"%d [%d]" % (ord(c), font["hmtx"][cmap[ord(c)]][0] * 1000 // em)
                              for c in sorted(set(heading))) + b"]"
    data, _ = pages_pdf(
        [(b"<< /Font << /F1 %(x)d 0 R >> >>",
          b"BT /F1 18 Tf 72 720 Td " + hex16(heading, {c: ord(c) for c in heading}) + b" Tj ET\n")],
        [type0(b"ExampleSans", b"6 0 R", b"/Identity-H", b"/Identity-H"),
         cid_descendant(b"ExampleSans", b"Adobe", b"Identity", widths,
                        b" /FontDescriptor 7 0 R /CIDToGIDMap 9 0 R"),
         b"<< /Type /FontDescriptor /FontName /ExampleSans /Flags 32 /FontBBox [-1021 -463 1793 1232]"
         b" /ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 700 /StemV 80 /FontFile2 8 0 R >>",
         stream(b"/Length1 %d" % len(program), program),
         stream(b"", bytes(to_gid))])
    write("fonts-tounicode-identity.pdf", data, heading.split())

    # CMaps of Adobe-Japan1 the bundle lacks, over a font without a program.
    # MuPDF has neither map either (it reads the ASCII words only): the
    # Japanese words are those it reads from the same characters written in
    # a CMap of the same encoding that it has.
    ascii_text = "ABC cm"
    japanese = "\u65e5\u672c\u8a9e \u30c6\u30ad\u30b9\u30c8"
    words = (ascii_text + " " + japanese).split()
    for name, cmap_name, twin_name, codec, twin_codec in (
            ("fonts-rksj-cmap.pdf", b"/RKSJ-H", b"/90ms-RKSJ-H", "shift_jis", "shift_jis"),
            ("fonts-utf8-cmap.pdf", b"/UniJIS-UTF8-H", b"/UniJIS-UTF16-H", "utf-8", "utf-16-be")):
        def japan1(cmap, text):
            return pages_pdf(
                [(b"<< /Font << /F1 %(x)d 0 R >> >>",
                  b"BT /F1 16 Tf 72 720 Td <" + text.hex().upper().encode() + b"> Tj ET\n")],
                [type0(b"HeiseiMin-W3", b"6 0 R", cmap, b"null"),
                 b"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /HeiseiMin-W3 /CIDSystemInfo << /Registry (Adobe)"
                 b" /Ordering (Japan1) /Supplement 2 >> /DW 1000 /W [1 95 500 231 632 500] /FontDescriptor 7 0 R >>",
                 b"<< /Type /FontDescriptor /FontName /HeiseiMin-W3 /Flags 6 /FontBBox [-123 -257 1001 910]"
                 b" /ItalicAngle 0 /Ascent 723 /Descent -241 /CapHeight 709 /StemV 69 >>"])[0]
        with tempfile.TemporaryDirectory() as work:
            twin = os.path.join(work, "twin.pdf")
            with open(twin, "wb") as f:
                f.write(japan1(twin_name, (ascii_text + " " + japanese).encode(twin_codec)))
            check(twin, words)
        path = os.path.join(OUT, name)
        with open(path, "wb") as f:
            f.write(japan1(cmap_name, (ascii_text + " " + japanese).encode(codec)))
        if mutool_words(path)[:2] != ascii_text.split():
            raise SystemExit("%s: mutool does not read %r" % (path, ascii_text))

if __name__ == "__main__":
    main()
    make_loss_fixtures()
