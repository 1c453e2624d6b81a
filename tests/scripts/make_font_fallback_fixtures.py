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

Every word of them is what `mutool draw -F txt` extracts (but for the
unknown CMap, which it does not read); the script checks that it does.

Run with Debian's interpreter:
  /usr/bin/python3 tests/scripts/make_font_fallback_fixtures.py
(needs python3-fonttools, fonts-urw-base35 and mupdf-tools.)
"""

import io
import os
import subprocess
import tempfile
import zlib

from fontTools import subset
from fontTools.ttLib import TTFont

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

if __name__ == "__main__":
    main()
