#!/usr/bin/python3
"""Checks a .pptx package the way a presentation program reads it.

  /usr/bin/python3 tests/scripts/check_pptx.py FILE.pptx [--expect-slides N]
  /usr/bin/python3 tests/scripts/check_pptx.py FILE.pptx FILE.pptx ...

Checks: a ZIP with file entries only (no folder entries, no duplicates);
every part well-formed XML when it is XML; every part typed by
[Content_Types].xml and every override naming a present part; every internal
relationship target present and every external one a non-empty URI of
printable ASCII; every r:id, r:embed and r:link of a part named in its
relationships; the presentation's slide list, ids and slide size; unique
shape ids on each slide, layout and master; font sizes, extents and line
widths in the ranges the format allows; every table row with as many cells
as grid columns; every PNG that decodes (chunk CRCs, IHDR, the exact size of
the inflated image data) and every JPEG that starts and ends as one.

Prints one line per problem and "ok: N slides" when there is none; the exit
status is 1 when there is a problem. With several files (one interpreter
start for many packages), each line begins with the file's path and ": ".
"""

import posixpath
import struct
import sys
import zipfile
import zlib

from lxml import etree

NS = {
    "a": "http://schemas.openxmlformats.org/drawingml/2006/main",
    "p": "http://schemas.openxmlformats.org/presentationml/2006/main",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "ct": "http://schemas.openxmlformats.org/package/2006/content-types",
    "rel": "http://schemas.openxmlformats.org/package/2006/relationships",
}
R_ATTRS = ["{%s}%s" % (NS["r"], n) for n in ("id", "embed", "link", "pict")]
MAIN_TYPE = "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"
SLIDE_TYPE = "application/vnd.openxmlformats-officedocument.presentationml.slide+xml"
OFFICE_DOC = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument"


class Checker:
    def __init__(self, path):
        self.path = path
        self.problems = []
        self.slides = 0

    def fail(self, text):
        self.problems.append(text)

    def run(self):
        try:
            self.zf = zipfile.ZipFile(self.path)
        except (zipfile.BadZipFile, OSError) as e:
            self.fail("not a ZIP archive: %s" % e)
            return
        names = [i.filename for i in self.zf.infolist()]
        if len(set(names)) != len(names):
            self.fail("duplicate entries")
        for n in names:
            if n.endswith("/"):
                self.fail("folder entry %r" % n)
        bad = self.zf.testzip()
        if bad:
            self.fail("corrupt entry %r" % bad)
        self.parts = {n for n in names if not n.endswith("/")}
        self.xml = {}
        for n in sorted(self.parts):
            if n.endswith(".xml") or n.endswith(".rels"):
                try:
                    self.xml[n] = etree.fromstring(self.zf.read(n))
                except etree.XMLSyntaxError as e:
                    self.fail("%s: not well-formed: %s" % (n, e))
        self.check_content_types()
        self.check_relationships()
        self.check_presentation()
        for n in sorted(self.xml):
            if n.startswith("ppt/slides/") or n.startswith("ppt/slideLayouts/") or \
                    n.startswith("ppt/slideMasters/"):
                if n.endswith(".xml") and "/_rels/" not in n:
                    self.check_drawing(n, self.xml[n])
        for n in sorted(self.parts):
            if n.lower().endswith(".png"):
                self.check_png(n, self.zf.read(n))
            elif n.lower().endswith((".jpeg", ".jpg")):
                data = self.zf.read(n)
                if not (data.startswith(b"\xff\xd8\xff") and data.endswith(b"\xff\xd9")):
                    self.fail("%s: not a JPEG file" % n)

    def check_content_types(self):
        root = self.xml.get("[Content_Types].xml")
        if root is None:
            self.fail("no [Content_Types].xml")
            self.types = {}
            return
        defaults = {}
        overrides = {}
        for d in root.findall("ct:Default", NS):
            defaults[d.get("Extension", "").lower()] = d.get("ContentType")
        for o in root.findall("ct:Override", NS):
            part = o.get("PartName", "")
            if not part.startswith("/"):
                self.fail("override %r is not an absolute part name" % part)
                continue
            if part[1:] not in self.parts:
                self.fail("override names a missing part %r" % part)
            overrides[part[1:].lower()] = o.get("ContentType")
        self.types = {}
        for n in self.parts:
            if n == "[Content_Types].xml":
                continue
            t = overrides.get(n.lower())
            if t is None:
                ext = n.rsplit(".", 1)[-1].lower() if "." in posixpath.basename(n) else ""
                t = defaults.get(ext)
            if t is None:
                self.fail("part %r has no content type" % n)
            self.types[n] = t

    def rels_of(self, part):
        folder, name = posixpath.split(part)
        return posixpath.join(folder, "_rels", name + ".rels")

    def relationships(self, part):
        """Id -> (type, target part or URI, external) of a part."""
        out = {}
        root = self.xml.get(self.rels_of(part))
        if root is None:
            return out
        folder = posixpath.dirname(part)
        for r in root.findall("rel:Relationship", NS):
            rid, target = r.get("Id"), r.get("Target", "")
            external = r.get("TargetMode") == "External"
            if rid in out:
                self.fail("%s: relationship id %r twice" % (self.rels_of(part), rid))
            if not external:
                if target.startswith("/"):
                    target = target[1:]
                else:
                    target = posixpath.normpath(posixpath.join(folder, target))
            out[rid] = (r.get("Type"), target, external)
        return out

    def check_relationships(self):
        for n in sorted(self.xml):
            if not n.endswith(".rels"):
                continue
            folder, name = posixpath.split(n)
            if posixpath.basename(folder) != "_rels":
                self.fail("%s: relationships part outside a _rels folder" % n)
                continue
            source = posixpath.join(posixpath.dirname(folder), name[:-5])
            if source and source not in self.parts:
                self.fail("%s: relationships of a missing part" % n)
            for rid, (rtype, target, external) in self.relationships(source).items():
                if external:
                    if not target or any(ord(c) <= 0x20 or ord(c) >= 0x7F for c in target):
                        self.fail("%s: %s: external target %r is not a URI" % (n, rid, target))
                elif target not in self.parts:
                    self.fail("%s: %s: target %r is missing" % (n, rid, target))
        for n, root in sorted(self.xml.items()):
            if n.endswith(".rels"):
                continue
            rels = self.relationships(n)
            for el in root.iter():
                for attr in R_ATTRS:
                    v = el.get(attr)
                    if v is not None and v not in rels:
                        self.fail("%s: %s=%r names no relationship" % (n, attr, v))

    def check_presentation(self):
        package = self.relationships("")
        main = [t for (ty, t, ext) in package.values() if ty == OFFICE_DOC]
        if len(main) != 1:
            self.fail("the package names %d main parts" % len(main))
            return
        part = main[0]
        if self.types.get(part) != MAIN_TYPE:
            self.fail("%s is not typed as a presentation" % part)
        root = self.xml.get(part)
        if root is None:
            self.fail("no presentation part")
            return
        rels = self.relationships(part)
        ids = set()
        for s in root.findall("p:sldIdLst/p:sldId", NS):
            sid = int(s.get("id"))
            if not 256 <= sid < 2147483648 or sid in ids:
                self.fail("slide id %d out of range or repeated" % sid)
            ids.add(sid)
            rid = s.get("{%s}id" % NS["r"])
            target = rels.get(rid, (None, None, None))[1]
            if target is None or self.types.get(target) != SLIDE_TYPE:
                self.fail("slide %s is not a typed slide part" % rid)
            self.slides += 1
        size = root.find("p:sldSz", NS)
        if size is None:
            self.fail("no slide size")
        else:
            for a in ("cx", "cy"):
                v = int(size.get(a))
                if not 914400 <= v <= 51206400:
                    self.fail("slide size %s=%d outside 914400..51206400" % (a, v))
        typed_slides = [n for n, t in self.types.items() if t == SLIDE_TYPE]
        if len(typed_slides) != self.slides:
            self.fail("%d slide parts but %d slides listed" % (len(typed_slides), self.slides))

    def check_drawing(self, name, root):
        seen = set()
        for c in root.iter("{%s}cNvPr" % NS["p"]):
            i = c.get("id")
            if i in seen:
                self.fail("%s: shape id %s used twice" % (name, i))
            seen.add(i)
        for tag in ("rPr", "endParaRPr", "defRPr"):
            for el in root.iter("{%s}%s" % (NS["a"], tag)):
                sz = el.get("sz")
                if sz is not None and not 100 <= int(sz) <= 400000:
                    self.fail("%s: font size %s outside 100..400000" % (name, sz))
        for el in root.iter("{%s}ext" % NS["a"]):
            for a in ("cx", "cy"):
                v = el.get(a)
                if v is not None and int(v) < 0:
                    self.fail("%s: negative extent %s=%s" % (name, a, v))
        for el in root.iter("{%s}ln" % NS["a"]):
            w = el.get("w")
            if w is not None and not 0 <= int(w) <= 20116800:
                self.fail("%s: line width %s out of range" % (name, w))
        for path in root.iter("{%s}path" % NS["a"]):
            for a in ("w", "h"):
                v = path.get(a)
                if v is not None and int(v) < 0:
                    self.fail("%s: negative path size %s=%s" % (name, a, v))
            first = next(iter(path), None)
            if first is not None and etree.QName(first).localname != "moveTo":
                self.fail("%s: a path does not begin with a move" % name)
        for tbl in root.iter("{%s}tbl" % NS["a"]):
            columns = len(tbl.findall("a:tblGrid/a:gridCol", NS))
            for k, tr in enumerate(tbl.findall("a:tr", NS)):
                cells = len(tr.findall("a:tc", NS))
                if cells != columns:
                    self.fail("%s: table row %d has %d cells for %d grid columns" %
                              (name, k + 1, cells, columns))

    def check_png(self, name, data):
        if not data.startswith(b"\x89PNG\r\n\x1a\n"):
            self.fail("%s: no PNG signature" % name)
            return
        at, idat, ihdr = 8, b"", None
        while at + 12 <= len(data):
            length, kind = struct.unpack(">I4s", data[at:at + 8])
            body = data[at + 8:at + 8 + length]
            crc = data[at + 8 + length:at + 12 + length]
            if len(body) != length or len(crc) != 4 or \
                    struct.unpack(">I", crc)[0] != zlib.crc32(kind + body):
                self.fail("%s: bad chunk %r" % (name, kind))
                return
            if kind == b"IHDR":
                ihdr = struct.unpack(">IIBBBBB", body)
            elif kind == b"IDAT":
                idat += body
            elif kind == b"IEND":
                break
            at += 12 + length
        else:
            self.fail("%s: no IEND chunk" % name)
            return
        if ihdr is None:
            self.fail("%s: no IHDR chunk" % name)
            return
        width, height, depth, ctype, _, _, interlace = ihdr
        channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(ctype)
        if channels is None or width == 0 or height == 0 or interlace != 0:
            self.fail("%s: unexpected header %r" % (name, ihdr))
            return
        row = (width * channels * depth + 7) // 8
        try:
            raw = zlib.decompress(idat)
        except zlib.error as e:
            self.fail("%s: image data does not inflate: %s" % (name, e))
            return
        if len(raw) != height * (row + 1):
            self.fail("%s: %d bytes of image data for %dx%d" % (name, len(raw), width, height))
        elif any(raw[y * (row + 1)] > 4 for y in range(height)):
            self.fail("%s: unknown row filter" % name)


def main():
    args = sys.argv[1:]
    expect = None
    if "--expect-slides" in args:
        k = args.index("--expect-slides")
        expect = int(args[k + 1])
        del args[k:k + 2]
    if not args:
        sys.exit(__doc__)
    status = 0
    for path in args:
        prefix = path + ": " if len(args) > 1 else ""
        checker = Checker(path)
        checker.run()
        if expect is not None and checker.slides != expect:
            checker.fail("%d slides, expected %d" % (checker.slides, expect))
        for p in checker.problems:
            print(prefix + p)
        if checker.problems:
            status = 1
        else:
            print(prefix + "ok: %d slides" % checker.slides)
    return status


if __name__ == "__main__":
    sys.exit(main())
