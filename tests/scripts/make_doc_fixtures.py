#!/usr/bin/python3
"""Makes the PDF fixtures of the document tests and their expected values.

One source document (reportlab, then edited with pikepdf: a nested page
tree with inherited boxes and rotation, a reversed MediaBox, odd values in
the Info dictionary, an XMP metadata stream) is rewritten by qpdf into the
cross-reference layouts the reader must handle: a classic table, xref and
object streams, a linearized file, a QDF file; an incremental update is
appended (once with "Prev" as an integer, once as a reference), a hybrid
file with "XRefStm" is written by hand, and garbage is put before the header.
The RC4 variants are made with qpdf's --encrypt.

For each file, qpdf --json=2 is the oracle: every object it lists is written
to NAME.expected in the canonical form that tests/document/DocFixtures.h
produces from the engine's objects, together with the page count, each
page's reference, media box, crop box and rotation, and the root reference.

Run with Debian's interpreter:  /usr/bin/python3 tests/scripts/make_doc_fixtures.py
Writes tests/data/doc/ and fuzz/corpus/document/.
"""

import base64
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

import pikepdf
from reportlab.pdfgen import canvas

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "tests", "data", "doc")
CORPUS = os.path.join(ROOT, "fuzz", "corpus", "document")

USER_PW = "user"
OWNER_PW = "owner"

# ---------------------------------------------------------------------------
# The source document.


def make_source(path, tmp):
    raw = os.path.join(tmp, "raw.pdf")
    c = canvas.Canvas(raw, pagesize=(612, 792), pageCompression=1, invariant=1)
    c.setTitle("Doc fixture")
    c.setAuthor("tests")
    c.drawString(72, 700, "Page one")
    c.linkURL("http://example.com/", (72, 690, 200, 715))
    c.showPage()
    c.setPageSize((595.2756, 841.8898))
    c.drawString(72, 700, "Page two")
    c.showPage()
    c.setPageSize((400.5, 300))
    c.drawString(20, 20, "Page three")
    c.showPage()
    c.drawString(20, 20, "Page four")
    c.showPage()
    c.save()

    pdf = pikepdf.open(raw)
    root_pages = pdf.Root.Pages
    p1, p2, p3, p4 = [pdf.pages[i].obj for i in range(4)]
    # Page 1: its MediaBox written upside down.
    p1.MediaBox = pikepdf.Array([612, 792, 0, 0])
    # Pages 2-4 hang under an intermediate node that gives them a MediaBox
    # and a rotation; page 2 inherits both and has its own
    # CropBox, page 3 overrides the rotation with -90, page 4 has 450 and a
    # CropBox larger than its MediaBox.
    node = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Pages, Kids=pikepdf.Array([p2, p3, p4]), Count=3, Parent=root_pages,
        MediaBox=pikepdf.Array([0, 0, 500, 600]), Rotate=90))
    for p in (p2, p3, p4):
        p.Parent = node
    del p2.MediaBox
    del p2.Rotate
    p2.CropBox = pikepdf.Array([10, 20.5, 400, 580])
    p3.Rotate = -90
    p4.Rotate = 450
    p4.CropBox = pikepdf.Array([-10, -10, 700, 700])
    root_pages.Kids = pikepdf.Array([p1, node])
    root_pages.Count = 4
    # Values of every kind in the Info dictionary.
    info = pdf.trailer.Info
    info.Custom = pikepdf.String(b"\x00\x01bin\xff)(")
    info.Flag = True
    info.Ratio = 0.25
    info.Nested = pikepdf.Array([1, -2, pikepdf.Array([pikepdf.Name("/A#20b"), pikepdf.String("x")]),
                                 pikepdf.Dictionary(K=pikepdf.Name.V)])
    with pdf.open_metadata(set_pikepdf_as_editor=False) as meta:
        meta["dc:title"] = "Doc fixture"
    pdf.save(path, static_id=True, object_stream_mode=pikepdf.ObjectStreamMode.disable)


# ---------------------------------------------------------------------------
# Variants.


def qpdf(*args):
    subprocess.run(["qpdf"] + list(args), check=True)


def startxref_of(data):
    m = re.search(rb"startxref\s+(\d+)\s+%%EOF\s*$", data)
    return int(m.group(1))


def classic_offsets(data):
    """Object number -> offset, from the single classic table of a file."""
    pos = startxref_of(data)
    assert data[pos:pos + 4] == b"xref"
    lines = data[pos:].split(b"trailer")[0].split(b"\n")[1:]
    offsets = {}
    i = 0
    while i < len(lines):
        parts = lines[i].split()
        i += 1
        if len(parts) != 2:
            continue
        first, count = int(parts[0]), int(parts[1])
        for k in range(count):
            off, gen, kind = lines[i].split()
            i += 1
            if kind == b"n":
                offsets[first + k] = int(off)
    return offsets


def trailer_of(data):
    m = re.search(rb"trailer\s*(<<.*?>>)\s*startxref", data, re.S)
    return m.group(1)


def object_spans(data):
    """Object number -> its bytes from 'N 0 obj' to 'endobj'."""
    offsets = classic_offsets(data)
    order = sorted(offsets.items(), key=lambda kv: kv[1])
    ends = [off for _, off in order[1:]] + [startxref_of(data)]
    spans = {}
    for (num, off), end in zip(order, ends):
        chunk = data[off:end]
        chunk = chunk[:chunk.rindex(b"endobj") + 6]
        spans[num] = chunk
    return spans


def append_update(src, dst, prev_as_ref):
    """An incremental update: page 1 gets Rotate 180, Info a new Title, and
    a new object is added."""
    data = open(src, "rb").read()
    pdf = pikepdf.open(src)
    page1 = pdf.pages[0].obj
    info = pdf.trailer.Info
    p1num, infonum = page1.objgen[0], info.objgen[0]
    size = int(pdf.trailer.Size)
    spans = object_spans(data)
    body = bytearray(data)
    if not body.endswith(b"\n"):
        body += b"\n"
    new_offsets = {}
    # The page and the Info dictionary, rewritten.
    p1_text = spans[p1num].split(b"obj", 1)[1].rsplit(b"endobj", 1)[0]
    p1_text = p1_text.replace(b"/Rotate 0", b"/Rotate 180")
    assert b"/Rotate 180" in p1_text
    new_offsets[p1num] = len(body)
    body += b"%d 0 obj" % p1num + p1_text + b"endobj\n"
    info_text = spans[infonum].split(b"obj", 1)[1].rsplit(b"endobj", 1)[0]
    info_text = info_text.replace(b"(Doc fixture)", b"(Updated title)")
    assert b"Updated title" in info_text
    new_offsets[infonum] = len(body)
    body += b"%d 0 obj" % infonum + info_text + b"endobj\n"
    new_offsets[size] = len(body)
    body += b"%d 0 obj\n[(added) 1.5 /Name]\nendobj\n" % size
    xref = len(body)
    body += b"xref\n0 1\n0000000000 65535 f \n"
    for num in sorted(new_offsets):
        body += b"%d 1\n%010d 00000 n \n" % (num, new_offsets[num])
    prev = startxref_of(data)
    prev_text = b"%d 0 R" % prev if prev_as_ref else b"%d" % prev
    root = pdf.Root.objgen[0]
    ids = re.search(rb"/ID\s*\[[^\]]*\]", trailer_of(data)).group(0)
    body += b"trailer\n<< /Size %d /Root %d 0 R /Info %d 0 R /Prev %s %s >>\nstartxref\n%d\n%%%%EOF\n" % (
        size + 1, root, infonum, prev_text, ids, xref)
    open(dst, "wb").write(bytes(body))


def write_hybrid(src, dst):
    """A hybrid file: the catalog, pages and streams in a classic table; the
    other dictionaries in an (unfiltered) object stream, found through a
    cross-reference stream named by the trailer's XRefStm."""
    data = open(src, "rb").read()
    pdf = pikepdf.open(src)
    spans = object_spans(data)
    root = pdf.Root.objgen[0]
    streams = {o.objgen[0] for o in pdf.objects if isinstance(o, pikepdf.Stream)}
    page_nums = {p.obj.objgen[0] for p in pdf.pages}
    hidden = sorted(n for n in spans if n not in streams and n != root and n not in page_nums)
    size = max(spans) + 1
    objstm_num, xrefstm_num = size, size + 1
    size += 2

    out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for num in sorted(spans):
        if num in hidden:
            continue
        offsets[num] = len(out)
        out += spans[num] + b"\n"
    # The object stream.
    header, objs = b"", b""
    for num in hidden:
        text = spans[num].split(b"obj", 1)[1].rsplit(b"endobj", 1)[0].strip()
        header += b"%d %d " % (num, len(objs))
        objs += text + b"\n"
    first = len(header)
    content = header + objs
    offsets[objstm_num] = len(out)
    out += b"%d 0 obj\n<< /Type /ObjStm /N %d /First %d /Length %d >>\nstream\n" % (
        objstm_num, len(hidden), first, len(content))
    out += content + b"\nendstream\nendobj\n"
    # The cross-reference stream for the hidden objects.
    rows, index = b"", []
    for i, num in enumerate(hidden):
        rows += bytes([2]) + objstm_num.to_bytes(4, "big") + i.to_bytes(2, "big")
        index += [num, 1]
    offsets[xrefstm_num] = len(out)
    ids = re.search(rb"/ID\s*\[[^\]]*\]", trailer_of(data)).group(0)
    info = pdf.trailer.Info.objgen[0]
    out += (b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Index [%s] /Root %d 0 R /Length %d >>\nstream\n" % (
        xrefstm_num, size, b" ".join(b"%d" % v for v in index), root, len(rows)))
    out += rows + b"\nendstream\nendobj\n"
    # The classic table: the visible objects only.
    xref = len(out)
    out += b"xref\n0 1\n0000000000 65535 f \n"
    for num in sorted(offsets):
        out += b"%d 1\n%010d 00000 n \n" % (num, offsets[num])
    out += b"trailer\n<< /Size %d /Root %d 0 R /Info %d 0 R /XRefStm %d %s >>\nstartxref\n%d\n%%%%EOF\n" % (
        size, root, info, offsets[xrefstm_num], ids, xref)
    open(dst, "wb").write(bytes(out))


# ---------------------------------------------------------------------------
# Expected values from qpdf --json=2.

REGULAR = set(range(0x21, 0x7f)) - set(b"()<>[]{}/%#")


def canon_name(raw):
    return "/" + "".join(chr(b) if b in REGULAR else "#%02x" % b for b in raw)


def unescape_name(text):
    assert text.startswith("/")
    out = bytearray()
    s = text[1:].encode("utf-8")
    i = 0
    while i < len(s):
        if s[i] == 0x23 and i + 2 < len(s) + 0 and re.match(rb"[0-9a-fA-F]{2}", s[i + 1:i + 3]):
            out.append(int(s[i + 1:i + 3], 16))
            i += 3
        else:
            out.append(s[i])
            i += 1
    return bytes(out)


def string_bytes(text):
    if text.startswith("b:"):
        return bytes.fromhex(text[2:])
    assert text.startswith("u:")
    body = text[2:]
    # The fixtures hold text strings in plain ASCII only, so the bytes are
    # known without guessing an encoding.
    assert all(ord(ch) < 0x80 for ch in body), text
    return body.encode("ascii")


REF = re.compile(r"^(\d+) (\d+) R$")


def canon(v):
    if v is None:
        return "null"
    if v is True:
        return "true"
    if v is False:
        return "false"
    if isinstance(v, int):
        return "%d" % v
    if isinstance(v, float):
        return "~%.6g" % v
    if isinstance(v, str):
        if v.startswith("/"):
            return canon_name(unescape_name(v))
        m = REF.match(v)
        if m:
            return "%s %s R" % (m.group(1), m.group(2))
        return "<" + string_bytes(v).hex() + ">"
    if isinstance(v, list):
        return "[" + " ".join(canon(x) for x in v) + "]"
    if isinstance(v, dict):
        items = sorted((unescape_name(k), x) for k, x in v.items() if x is not None)
        return "<<" + "".join(" %s %s" % (canon_name(k), canon(x)) for k, x in items) + " >>"
    raise ValueError(repr(v))


def fnv1a64(data):
    h = 0xcbf29ce484222325
    for b in data:
        h ^= b
        h = (h * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h


def qpdf_json(path, password, inline):
    args = ["qpdf", "--json=2", "--json-key=qpdf", "--json-key=pages"]
    if inline:
        args.append("--json-stream-data=inline")
    if password:
        args.append("--password=" + password)
    out = subprocess.run(args + [path], check=True, capture_output=True).stdout
    return json.loads(out)


def inherited(objects, page_ref, key):
    seen = set()
    ref = page_ref
    while ref and ref not in seen:
        seen.add(ref)
        d = objects["obj:" + ref]["value"]
        if key in d:
            return d[key]
        ref = d.get("/Parent")
    return None


def resolve(objects, v):
    if isinstance(v, str) and REF.match(v):
        o = objects["obj:" + v]
        return o.get("value")
    return v


def box(objects, v):
    v = resolve(objects, v)
    if not isinstance(v, list) or len(v) != 4:
        return None
    n = [resolve(objects, x) for x in v]
    if not all(isinstance(x, (int, float)) and not isinstance(x, bool) for x in n):
        return None
    return (min(n[0], n[2]), min(n[1], n[3]), max(n[0], n[2]), max(n[1], n[3]))


def fmt_box(b):
    return " ".join("%g" % x for x in b)


def write_expected(path, password=None):
    full = qpdf_json(path, password, False)
    inline = qpdf_json(path, password, True)
    objects = full["qpdf"][1]
    data_objects = inline["qpdf"][1]
    lines = ["# qpdf --json=2 of %s, made by tests/scripts/make_doc_fixtures.py" % os.path.basename(path)]
    trailer = objects["trailer"]["value"]
    m = REF.match(trailer["/Root"])
    lines.append("root %s %s" % (m.group(1), m.group(2)))
    lines.append("pages %d" % len(full["pages"]))
    for p in full["pages"]:
        ref = p["object"]
        media = box(objects, inherited(objects, ref, "/MediaBox")) or (0, 0, 612, 792)
        crop = box(objects, inherited(objects, ref, "/CropBox")) or media
        rot = resolve(objects, inherited(objects, ref, "/Rotate"))
        rot = (rot if isinstance(rot, int) else 0) % 360
        m = REF.match(ref)
        lines.append("page %d %s %s media %s crop %s rotate %d" % (
            p["pageposfrom1"], m.group(1), m.group(2), fmt_box(media), fmt_box(crop), rot))
    keys = [k for k in objects if k.startswith("obj:")]
    keys.sort(key=lambda k: tuple(int(x) for x in k[4:-2].split()))
    for k in keys:
        num, gen = k[4:-2].split()
        o = objects[k]
        if "value" in o:
            lines.append("obj %s %s %s" % (num, gen, canon(o["value"])))
            continue
        line = "obj %s %s stream %s" % (num, gen, canon(o["stream"]["dict"]))
        s = data_objects[k]["stream"]
        # qpdf drops the filters from the dictionary when it could decode
        # the data; otherwise the data is the raw bytes, which the engine
        # does not give.
        if "data" in s and "/Filter" not in s["dict"]:
            d = base64.b64decode(s["data"])
            line += " data %d %016x" % (len(d), fnv1a64(d))
        lines.append(line)
    open(path[:-4] + ".expected", "w").write("\n".join(lines) + "\n")


# ---------------------------------------------------------------------------


def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "source.pdf")
        make_source(source, tmp)
        o = lambda name: os.path.join(OUT, name)
        qpdf("--deterministic-id", "--object-streams=disable", source, o("classic.pdf"))
        qpdf("--deterministic-id", "--object-streams=generate", source, o("objstm.pdf"))
        qpdf("--deterministic-id", "--linearize", source, o("linear.pdf"))
        qpdf("--deterministic-id", "--qdf", source, o("qdf.pdf"))
        append_update(o("classic.pdf"), o("incremental.pdf"), prev_as_ref=False)
        append_update(o("classic.pdf"), o("incremental-prevref.pdf"), prev_as_ref=True)
        write_hybrid(o("classic.pdf"), o("hybrid.pdf"))
        with open(o("garbage.pdf"), "wb") as f:
            f.write(b"GARBAGE\x00\xff before header\n")
            f.write(open(o("classic.pdf"), "rb").read())
        for name in ("classic", "objstm", "linear", "qdf", "incremental", "hybrid", "garbage"):
            write_expected(o(name + ".pdf"))
        # qpdf does not follow a "Prev" written as a reference and cannot
        # open that file; its objects are by construction those of the
        # integer form.
        shutil.copy(o("incremental.expected"), o("incremental-prevref.expected"))

        # RC4: 40-bit (V1 R2), 128-bit (V2 R3), V4 with an RC4 crypt filter,
        # V4 with the metadata left in clear text, and 128-bit over object
        # streams (whose objects must not be decrypted twice).
        enc = [("rc4-40", ["40"], "classic"), ("rc4-128", ["128", "--use-aes=n"], "classic"),
               ("rc4-v4", ["128", "--use-aes=n", "--force-V4"], "classic"),
               ("rc4-v4-clearmeta", ["128", "--use-aes=n", "--force-V4", "--cleartext-metadata"], "classic"),
               ("rc4-128-objstm", ["128", "--use-aes=n"], "objstm")]
        for name, args, src in enc:
            qpdf("--static-id", "--allow-weak-crypto", "--encrypt", USER_PW, OWNER_PW, *args, "--",
                 o(src + ".pdf"), o(name + ".pdf"))
            write_expected(o(name + ".pdf"), USER_PW)

    # Seed corpus of the document fuzz target: a few of the small files.
    os.makedirs(CORPUS, exist_ok=True)
    for name in ("classic", "objstm", "hybrid", "incremental-prevref", "rc4-40"):
        data = open(o(name + ".pdf"), "rb").read()
        open(os.path.join(CORPUS, hashlib.sha1(data).hexdigest()), "wb").write(data)


if __name__ == "__main__":
    main()
