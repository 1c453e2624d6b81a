#!/usr/bin/python3
"""Makes the parser's real-input fixtures and their expected objects.

A small PDF is drawn with reportlab (text, a link, an outline, a form
XObject, document info with awkward strings), pikepdf adds one dictionary of
awkward values (escaped names, binary and empty strings, nested and empty
containers, signed reals, large integers), and qpdf rewrites it twice:

  qdf.pdf    qpdf --qdf --object-streams=disable  (stream Lengths indirect)
  plain.pdf  qpdf --object-streams=disable --stream-data=uncompress
             (stream Lengths direct)

For every object of each file, qpdf itself is the oracle: its offset comes
from `qpdf --show-xref`, its value from `qpdf --show-object=N` and, for a
stream, its stored bytes from `qpdf --show-object=N --raw-stream-data`.
The expected file NAME.expected has one line per object:

  NUM GEN OFFSET <TAB> canonical value [<TAB> hex of the stored stream bytes]

Canonical form (the test prints our parsed objects the same way):
  null, true, false; integers in decimal; reals as printf "%.10g" with ".0"
  appended when that shows no point or exponent; strings as <lowercase hex
  of their bytes>; names as "/" with every byte outside ! to ~, and every
  delimiter or "#", written #xx; references "N G R"; arrays "[a b]";
  dictionaries "<<" then " /key value" per entry, keys sorted by their
  bytes, then " >>"; a stream is its dictionary followed by " stream".

Run from anywhere: /usr/bin/python3 tests/scripts/make_parser_fixtures.py
"""
import os
import re
import subprocess
import sys
import tempfile

import pikepdf
from reportlab.pdfgen import canvas

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "data", "parser")

DELIMS = b"()<>[]{}/%#"


def draw(path):
    c = canvas.Canvas(path, invariant=1, pageCompression=0)
    c.setTitle("Tit(le) \\ with ) unbalanced")
    c.setAuthor("Ren\u00e9 \u00c5str\u00f6m")  # not Latin-1 only: UTF-16 text
    c.setSubject("line1\nline2\r\ttab")
    c.drawString(72, 720, "Hello (world) \\ 100% #1")
    c.setFont("Times-Bold", 14.5)
    c.drawString(72, 690, "Second line")
    c.linkURL("https://example.com/a b?x=(1)", (72, 700, 200, 730))
    c.setLineWidth(0.25)
    c.line(72, 680, 300, 680.125)
    c.beginForm("box")
    c.rect(0, 0, 20, 10, fill=1)
    c.endForm()
    c.doForm("box")
    c.bookmarkPage("p1")
    c.addOutlineEntry("Chapter (1)", "p1", level=0)
    c.showPage()
    c.drawString(72, 720, "Page two")
    c.showPage()
    c.save()


def add_awkward(src, dst):
    pdf = pikepdf.open(src)
    extra = pikepdf.Dictionary()
    extra.Names = pikepdf.Array([pikepdf.Name("/A B"), pikepdf.Name("/Hash#23Sign"),
                                 pikepdf.Name("/Paren(s)"), pikepdf.Name("/" + "N" * 127)])
    extra.Binary = pikepdf.String(bytes(range(256)))
    extra.Empty = pikepdf.String(b"")
    extra.Parens = pikepdf.String(b"a(b)c\\d)e(")
    extra.Nested = pikepdf.Array([pikepdf.Array([pikepdf.Array([]), pikepdf.Dictionary()]),
                                  pikepdf.Dictionary(K=pikepdf.Array([1, -2, 3.5]))])
    extra.Numbers = pikepdf.Array([0, -0.5, 0.001, 2147483647, -2147483647, 123456.75, -17])
    extra.Flags = pikepdf.Array([True, False, None])
    pdf.Root.Extra = pdf.make_indirect(extra)
    pdf.save(dst, compress_streams=False)


def run(*args):
    # qpdf exits with 3 when it only warned (it warns about the stray "#"
    # that it writes itself in /Hash#Sign).
    r = subprocess.run(args, capture_output=True)
    if r.returncode not in (0, 3):
        raise RuntimeError("%s failed: %s" % (args, r.stderr.decode(errors="replace")))
    return r.stdout


# --- A tokenizer and reader for qpdf's printed objects ----------------------

class Str(bytes):
    pass


class Name(bytes):
    pass


class Ref(tuple):
    pass


def tokens(s):
    i, n = 0, len(s)
    while i < n:
        c = s[i:i + 1]
        if c in b" \t\r\n\f\0":
            i += 1
        elif s.startswith(b"<<", i) or s.startswith(b">>", i):
            yield s[i:i + 2]
            i += 2
        elif c in b"[]":
            yield c
            i += 1
        elif c == b"(":
            i += 1
            depth, out = 1, bytearray()
            while True:
                ch = s[i:i + 1]
                i += 1
                if ch == b"\\":
                    e = s[i:i + 1]
                    i += 1
                    simple = {b"n": 10, b"r": 13, b"t": 9, b"b": 8, b"f": 12}
                    if e in simple:
                        out.append(simple[e])
                    elif e in b"01234567":
                        digits = e
                        while len(digits) < 3 and s[i:i + 1] in b"01234567" and s[i:i + 1]:
                            digits += s[i:i + 1]
                            i += 1
                        out.append(int(digits, 8) & 0xFF)
                    elif e == b"\n":
                        pass
                    elif e == b"\r":
                        if s[i:i + 1] == b"\n":
                            i += 1
                    else:
                        out += e
                    continue
                if ch == b"(":
                    depth += 1
                elif ch == b")":
                    depth -= 1
                    if depth == 0:
                        break
                out += ch
            yield Str(out)
        elif c == b"<":
            j = s.index(b">", i)
            h = re.sub(rb"\s", b"", s[i + 1:j])
            if len(h) % 2:
                h += b"0"
            yield Str(bytes.fromhex(h.decode()))
            i = j + 1
        elif c == b"/":
            j = i + 1
            while j < n and s[j:j + 1] not in b" \t\r\n\f\0()<>[]{}/%":
                j += 1
            raw = s[i + 1:j]
            yield Name(re.sub(rb"#([0-9A-Fa-f]{2})", lambda m: bytes([int(m.group(1), 16)]), raw))
            i = j
        else:
            j = i
            while j < n and s[j:j + 1] not in b" \t\r\n\f\0()<>[]{}/%":
                j += 1
            yield s[i:j]
            i = j


def read(toks):
    t = toks.pop(0)
    if isinstance(t, (Str, Name)):
        return t
    if t == b"[":
        items = []
        while toks[0] != b"]":
            items.append(read(toks))
        toks.pop(0)
        return items
    if t == b"<<":
        d = []
        while toks[0] != b">>":
            k = toks.pop(0)
            assert isinstance(k, Name), k
            d.append((bytes(k), read(toks)))
        toks.pop(0)
        return dict(d)
    if t in (b"true", b"false"):
        return t == b"true"
    if t == b"null":
        return None
    if re.fullmatch(rb"[+-]?\d+", t):
        if len(toks) >= 2 and re.fullmatch(rb"\d+", toks[0] if isinstance(toks[0], bytes) else b"") \
                and toks[1] == b"R" and not isinstance(toks[0], (Str, Name)):
            g = toks.pop(0)
            toks.pop(0)
            return Ref((int(t), int(g)))
        return int(t)
    return float(t)


def canon_real(x):
    s = "%.10g" % x
    if not any(ch in s for ch in ".eni"):
        s += ".0"
    return s


def canon_name(b):
    return "/" + "".join(chr(x) if 0x21 <= x <= 0x7E and bytes([x]) not in DELIMS else "#%02x" % x for x in b)


def canon(v):
    if v is None:
        return "null"
    if v is True:
        return "true"
    if v is False:
        return "false"
    if isinstance(v, Str):
        return "<" + v.hex() + ">"
    if isinstance(v, Name):
        return canon_name(v)
    if isinstance(v, Ref):
        return "%d %d R" % v
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        return canon_real(v)
    if isinstance(v, list):
        return "[" + " ".join(canon(x) for x in v) + "]"
    if isinstance(v, dict):
        return "<<" + "".join(" %s %s" % (canon_name(k), canon(v[k])) for k in sorted(v)) + " >>"
    raise TypeError(v)


def expected(pdf):
    lines = []
    for m in re.finditer(rb"^(\d+)/(\d+): uncompressed; offset = (\d+)$", run("qpdf", "--show-xref", pdf), re.M):
        num, gen, off = (int(x) for x in m.groups())
        shown = run("qpdf", "--show-object=%d,%d" % (num, gen), pdf)
        prefix = b"Object is stream.  Dictionary:\n"
        is_stream = shown.startswith(prefix)
        if is_stream:
            shown = shown[len(prefix):]
        toks = list(tokens(shown))
        value = canon(read(toks))
        assert not toks, (num, toks)
        line = "%d %d %d\t%s" % (num, gen, off, value)
        if is_stream:
            raw = run("qpdf", "--show-object=%d,%d" % (num, gen), "--raw-stream-data", pdf)
            line += " stream\t" + raw.hex()
        lines.append(line)
    return "\n".join(lines) + "\n"


def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        drawn = os.path.join(tmp, "drawn.pdf")
        awkward = os.path.join(tmp, "awkward.pdf")
        draw(drawn)
        add_awkward(drawn, awkward)
        targets = {
            "qdf": ["--qdf", "--object-streams=disable"],
            "plain": ["--object-streams=disable", "--stream-data=uncompress"],
        }
        for name, opts in targets.items():
            pdf = os.path.join(OUT, name + ".pdf")
            run("qpdf", "--deterministic-id", *opts, awkward, pdf)
            with open(os.path.join(OUT, name + ".expected"), "w") as f:
                f.write(expected(pdf))
    return 0


if __name__ == "__main__":
    sys.exit(main())
