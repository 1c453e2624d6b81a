#!/usr/bin/python3
"""Reads the shapes of a .pptx package's slides and the matching facts of
the PDF through PyMuPDF, for the whole-conversion graphics checks.

Package side (points, EMU / 12700): pictures (p:pic with the size of their
media), freeforms (p:sp with a:custGeom), tables (p:graphicFrame with rows
and columns), hyperlink runs (a:r with a:hlinkClick, its relationship's
target and mode), the words of the text runs, and text boxes with their
box, turn, text and whether their runs are fully transparent.
PDF side: image boxes (get_image_info), drawing boxes (get_drawings), URI
links with the words under them (get_links, get_text("words")), text lines
with their direction (get_text("dict")), form widgets, every box
turned through page.rotation_matrix into the unrotated page's top-left
coordinates that the slide uses.
"""

import re
import zipfile

from lxml import etree

NS = {
    "a": "http://schemas.openxmlformats.org/drawingml/2006/main",
    "p": "http://schemas.openxmlformats.org/presentationml/2006/main",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "rel": "http://schemas.openxmlformats.org/package/2006/relationships",
}
EMU = 12700.0


def _box(xfrm):
    off = xfrm.find("a:off", NS)
    ext = xfrm.find("a:ext", NS)
    x, y = int(off.get("x")) / EMU, int(off.get("y")) / EMU
    return [x, y, x + int(ext.get("cx")) / EMU, y + int(ext.get("cy")) / EMU]


def slides(path):
    """One dict per slide: pictures, freeforms, tables, links, words."""
    out = []
    with zipfile.ZipFile(path) as z:
        names = set(z.namelist())
        n = 1
        while "ppt/slides/slide%d.xml" % n in names:
            root = etree.fromstring(z.read("ppt/slides/slide%d.xml" % n))
            rels_name = "ppt/slides/_rels/slide%d.xml.rels" % n
            rels = {}
            if rels_name in names:
                for r in etree.fromstring(z.read(rels_name)).findall("rel:Relationship", NS):
                    rels[r.get("Id")] = (r.get("Target"), r.get("TargetMode"))
            slide = {"pictures": [], "freeforms": [], "tables": [], "links": [], "words": [], "texts": []}
            for pic in root.iter("{%s}pic" % NS["p"]):
                blip = pic.find(".//a:blip", NS)
                target = rels.get(blip.get("{%s}embed" % NS["r"]), (None, None))[0]
                media = posixpath_join("ppt/slides", target) if target else None
                slide["pictures"].append({"box": _box(pic.find("p:spPr/a:xfrm", NS)), "media": media,
                                          "bytes": z.read(media) if media in names else b""})
            for sp in root.iter("{%s}sp" % NS["p"]):
                if sp.find("p:spPr/a:custGeom", NS) is not None:
                    alpha = sp.find("p:spPr/a:ln/a:solidFill/a:srgbClr/a:alpha", NS)
                    slide["freeforms"].append({"box": _box(sp.find("p:spPr/a:xfrm", NS)),
                                               "alpha": None if alpha is None else int(alpha.get("val"))})
                if sp.find("p:nvSpPr/p:cNvSpPr[@txBox='1']", NS) is not None:
                    xfrm = sp.find("p:spPr/a:xfrm", NS)
                    fills = sp.findall(".//a:r/a:rPr/a:solidFill/a:srgbClr", NS)
                    slide["texts"].append({
                        "box": _box(xfrm), "rot": int(xfrm.get("rot", "0")) // 60000,
                        "text": "".join(sp.xpath(".//a:r/a:t/text()", namespaces=NS)),
                        "hidden": bool(fills) and all(f.find("a:alpha[@val='0']", NS) is not None for f in fills)})
            for frame in root.iter("{%s}graphicFrame" % NS["p"]):
                tbl = frame.find(".//a:tbl", NS)
                if tbl is None:
                    continue
                slide["tables"].append({"box": _box(frame.find("p:xfrm", NS)),
                                        "rows": len(tbl.findall("a:tr", NS)),
                                        "columns": len(tbl.findall("a:tblGrid/a:gridCol", NS))})
            runs = {}
            # Links cut words into runs: the words are those of each
            # paragraph's runs joined.
            for paragraph in root.iter("{%s}p" % NS["a"]):
                slide["words"] += "".join(paragraph.xpath(".//a:r/a:t/text()", namespaces=NS)).split()
            for run in root.iter("{%s}r" % NS["a"]):
                text = run.findtext("a:t", default="", namespaces=NS)
                click = run.find("a:rPr/a:hlinkClick", NS)
                if click is not None:
                    rid = click.get("{%s}id" % NS["r"])
                    runs.setdefault(rid, []).append(text)
            for rid, texts in runs.items():
                target, mode = rels.get(rid, (None, None))
                slide["links"].append({"target": target, "mode": mode, "text": " ".join("".join(texts).split())})
            out.append(slide)
            n += 1
    return out


def posixpath_join(base, target):
    parts = base.split("/")
    for piece in target.split("/"):
        if piece == "..":
            parts.pop()
        elif piece and piece != ".":
            parts.append(piece)
    return "/".join(parts)


def expand_ligatures(words):
    """Ligature characters (U+FB00-U+FB06) spelt out, as mutool prints them."""
    letters = ["ff", "fi", "fl", "ffi", "ffl", "st", "st"]
    return ["".join(letters[ord(c) - 0xFB00] if 0xFB00 <= ord(c) <= 0xFB06 else c for c in w) for w in words]


def media_count(path):
    with zipfile.ZipFile(path) as z:
        return len([n for n in z.namelist() if n.startswith("ppt/media/")])


def _turned(page, rect):
    import fitz

    r = fitz.Rect(rect) * page.rotation_matrix
    return [r.x0, r.y0, r.x1, r.y1]


def covered_box(text):
    """The area a slide text box covers once turned by its rot (degrees)
    about its centre."""
    x0, y0, x1, y1 = text["box"]
    if text["rot"] % 180 == 90:
        cx, cy, hw, hh = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2
        return [cx - hh, cy - hw, cx + hh, cy + hw]
    return [x0, y0, x1, y1]


def _direction_angle(page, direction):
    """The clockwise angle (0, 90, 180, 270) of a text direction on the
    shown page, y downward."""
    import fitz

    m = page.rotation_matrix
    dx = direction[0] * m.a + direction[1] * m.c
    dy = direction[0] * m.b + direction[1] * m.d
    if abs(dx) >= abs(dy):
        return 0 if dx > 0 else 180
    return 90 if dy > 0 else 270


def pdf_pages(path):
    """Per page: size of the unrotated page, image boxes, drawing boxes,
    URI links with the words under them, text lines with their boxes and
    the angle of their direction."""
    import fitz

    doc = fitz.open(path)
    pages = []
    for page in doc:
        words = page.get_text("words")
        links = []
        for link in page.get_links():
            if link.get("kind") != fitz.LINK_URI:
                continue
            area = fitz.Rect(link["from"])
            under = [w[4] for w in words if fitz.Rect(w[:4]).intersect(area).get_area() > 0.5 * fitz.Rect(w[:4]).get_area()]
            links.append({"uri": link["uri"], "words": " ".join(under)})
        pages.append({
            "size": [page.mediabox.width, page.mediabox.height] if page.rotation % 180 == 0
            else [page.mediabox.height, page.mediabox.width],
            "images": [_turned(page, info["bbox"]) for info in page.get_image_info()],
            "drawings": [{"box": _turned(page, d["rect"]), "fill": d.get("fill") is not None,
                          "stroke": d.get("color") is not None} for d in page.get_drawings()],
            "links": links,
            "lines": [{"box": _turned(page, line["bbox"]), "angle": _direction_angle(page, line["dir"]),
                       "text": "".join(span["text"] for span in line["spans"])}
                      for block in page.get_text("dict", flags=fitz.TEXTFLAGS_TEXT)["blocks"]
                      for line in block.get("lines", [])],
        })
    doc.close()
    # Widgets on their own: PyMuPDF 1.21 cannot extract text from a
    # document after walking its widgets.
    doc = fitz.open(path)
    for page, facts in zip(doc, pages):
        facts["widgets"] = [_turned(page, widget.rect) for widget in page.widgets()]
    doc.close()
    return pages


def near(a, b, tolerance):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def png_width(data):
    """The width of a PNG from its header, 0 when it is no PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n" or len(data) < 24:
        return 0
    return int.from_bytes(data[16:20], "big")


def escaped_uri(uri):
    """The URI as the package's relationship writes it: characters outside
    printable ASCII percent-encoded (the XML escape of & is undone by the
    parser)."""
    return re.sub(r"[^\x21-\x7e]", lambda m: "".join("%%%02X" % b for b in m.group(0).encode("utf-8")), uri)
