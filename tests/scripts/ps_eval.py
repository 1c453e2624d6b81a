#!/usr/bin/python3
"""A small PostScript evaluator for the documents of the PostScript device,
written from the procedure set's contracts, not from the device: it runs
the procedure set and the pages, records every paint (fills, strokes,
images, glyph origins) and renders pages with pycairo, without
anti-aliasing.

It implements the part of the language that the procedure set and the page
lines use. An undefined name, a stack underflow or a type error stops the
run with the line and the name; so does a page that ends with operands left
on the stack.

    ps_eval.py FILE.ps [--png PREFIX] [--dpi 72] [--trace]
"""
import argparse
import math
import re
import sys
import zlib


class PSError(Exception):
    pass


class Name:
    __slots__ = ("s", "lit")

    def __init__(self, s, lit):
        self.s = s
        self.lit = lit

    def __repr__(self):
        return ("/" if self.lit else "") + self.s


class PSString:
    __slots__ = ("buf", "start", "n")

    def __init__(self, buf, start=0, n=None):
        self.buf = buf
        self.start = start
        self.n = len(buf) - start if n is None else n

    def bytes(self):
        return bytes(self.buf[self.start:self.start + self.n])

    def key(self):
        return self.bytes().decode("latin-1")


class PSArray:
    __slots__ = ("items", "start", "n", "xc")

    def __init__(self, items, start=0, n=None, xc=False):
        self.items = items
        self.start = start
        self.n = len(items) - start if n is None else n
        self.xc = xc

    def list(self):
        return self.items[self.start:self.start + self.n]


class PSDict:
    __slots__ = ("d", "cap")

    def __init__(self, cap=10):
        self.d = {}
        self.cap = cap


class Op:
    __slots__ = ("name", "fn")

    def __init__(self, name, fn):
        self.name = name
        self.fn = fn


class Mark:
    pass


MARK = Mark()


class Null:
    pass


NULL = Null()


class Exit(Exception):
    pass


class Stop(Exception):
    pass


def key_of(obj):
    if isinstance(obj, Name):
        return obj.s
    if isinstance(obj, PSString):
        return obj.key()
    if isinstance(obj, bool):
        return ("bool", obj)
    return obj


# ---------------------------------------------------------------------------
# Input: the file with its position, and decode filters over it.

class Source:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def read(self):
        if self.pos >= len(self.data):
            return -1
        c = self.data[self.pos]
        self.pos += 1
        return c

    def peek(self):
        return self.data[self.pos] if self.pos < len(self.data) else -1


class FilterFile:
    """A decode filter over a source: decoded bytes on demand."""

    def __init__(self, source, kind, params=None):
        self.source = source
        self.kind = kind
        self.params = params or {}
        self.out = bytearray()
        self.pos = 0
        self.done = False
        if kind == "FlateDecode":
            self.z = zlib.decompressobj()

    def read(self):
        while self.pos >= len(self.out) and not self.done:
            self.fill()
        if self.pos >= len(self.out):
            return -1
        c = self.out[self.pos]
        self.pos += 1
        if self.pos > 65536:
            del self.out[:self.pos]
            self.pos = 0
        return c

    def peek(self):
        c = self.read()
        if c >= 0:
            self.pos -= 1
        return c

    def fill(self):
        s = self.source
        k = self.kind
        if k == "ASCIIHexDecode":
            digits = []
            while len(digits) < 2:
                c = s.read()
                if c < 0 or c == ord(">"):
                    self.done = True
                    break
                if chr(c) in "0123456789abcdefABCDEF":
                    digits.append(chr(c))
            if digits:
                self.out.append(int("".join(digits) + ("0" if len(digits) == 1 else ""), 16))
        elif k == "ASCII85Decode":
            group = []
            while len(group) < 5:
                c = s.read()
                if c < 0:
                    self.done = True
                    break
                if c == ord("~"):
                    s.read()
                    self.done = True
                    break
                if c == ord("z") and not group:
                    self.out.extend(b"\0\0\0\0")
                    return
                if 33 <= c <= 117:
                    group.append(c - 33)
            if group:
                n = len(group)
                group += [84] * (5 - n)
                v = 0
                for g in group:
                    v = v * 85 + g
                v &= 0xffffffff
                self.out.extend(v.to_bytes(4, "big")[:n - 1])
        elif k == "RunLengthDecode":
            c = s.read()
            if c < 0 or c == 128:
                self.done = True
            elif c < 128:
                for _ in range(c + 1):
                    b = s.read()
                    if b < 0:
                        self.done = True
                        break
                    self.out.append(b)
            else:
                b = s.read()
                if b < 0:
                    self.done = True
                else:
                    self.out.extend(bytes([b]) * (257 - c))
        elif k == "FlateDecode":
            chunk = bytearray()
            while len(chunk) < 4096:
                c = s.read()
                if c < 0:
                    break
                chunk.append(c)
                if self.z.eof:
                    break
            if not chunk:
                self.out.extend(self.z.flush())
                self.done = True
                return
            self.out.extend(self.z.decompress(bytes(chunk)))
            if self.z.eof:
                self.done = True
        elif k == "DCTDecode":
            # The whole JPEG up to its end marker, decoded by PIL.
            import io
            from PIL import Image
            data = bytearray()
            prev = -1
            while True:
                c = s.read()
                if c < 0:
                    break
                data.append(c)
                if prev == 0xFF and c == 0xD9:
                    break
                prev = c
            img = Image.open(io.BytesIO(bytes(data)))
            img.load()
            self.out.extend(img.tobytes())
            self.done = True
        elif k == "CCITTFaxDecode":
            self.out.extend(ccitt_decode(self.source, self.params))
            self.done = True
        else:
            raise PSError("filter %s not supported" % k)


def ccitt_decode(source, params):
    """Fax data decoded by PIL through a TIFF wrapped around it; rows of
    bits with 1 for white unless BlackIs1."""
    import io
    import struct
    from PIL import Image
    data = bytearray()
    while True:
        c = source.read()
        if c < 0:
            break
        data.append(c)
    k = params.get("K", 0)
    columns = params.get("Columns", 1728)
    rows = params.get("Rows", 0)
    if not rows:
        raise PSError("CCITTFaxDecode without Rows is not supported here")
    compression = 4 if k < 0 else 3
    entries = [(256, 4, columns), (257, 4, rows), (258, 3, 1), (259, 3, compression), (262, 3, 0),
               (273, 4, 0), (278, 4, rows), (279, 4, len(data))]
    if compression == 3:
        entries.append((292, 4, 1 if k > 0 else 0))
    entries.sort()
    ifd_size = 2 + 12 * len(entries) + 4
    data_offset = 8 + ifd_size
    out = bytearray(b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", len(entries)))
    for tag, typ, value in entries:
        if tag == 273:
            value = data_offset
        if typ == 3:
            out += struct.pack("<HHIHH", tag, typ, 1, value, 0)
        else:
            out += struct.pack("<HHII", tag, typ, 1, value)
    out += struct.pack("<I", 0) + data
    img = Image.open(io.BytesIO(bytes(out))).convert("L")
    black_is_1 = params.get("BlackIs1", False)
    bits = bytearray()
    for y in range(rows):
        byte = 0
        n = 0
        for x in range(columns):
            white = img.getpixel((x, y)) > 127
            bit = (0 if white else 1) if black_is_1 else (1 if white else 0)
            byte = (byte << 1) | bit
            n += 1
            if n == 8:
                bits.append(byte)
                byte = n = 0
        if n:
            bits.append(byte << (8 - n))
    return bytes(bits)


# ---------------------------------------------------------------------------
# Scanner

DELIMS = b"()<>[]{}/%"
WHITE = b" \t\r\n\f\0"


def scan(src):
    """The next token from a source (None at the end)."""
    while True:
        c = src.read()
        if c < 0:
            return None
        if c in WHITE:
            continue
        if c == ord("%"):
            while True:
                c = src.read()
                if c < 0 or c in b"\r\n":
                    break
            continue
        break
    ch = chr(c)
    if ch == "(":
        out = bytearray()
        depth = 1
        while True:
            c = src.read()
            if c < 0:
                raise PSError("unterminated string")
            if c == ord("\\"):
                e = src.read()
                if e in b"01234567":
                    v = e - 48
                    for _ in range(2):
                        if src.peek() >= 0 and src.peek() in b"01234567":
                            v = v * 8 + src.read() - 48
                    out.append(v & 255)
                elif e == ord("\n"):
                    pass
                elif e == ord("\r"):
                    if src.peek() == ord("\n"):
                        src.read()
                else:
                    out.append({ord("n"): 10, ord("r"): 13, ord("t"): 9, ord("b"): 8, ord("f"): 12}.get(e, e))
                continue
            if c == ord("("):
                depth += 1
            elif c == ord(")"):
                depth -= 1
                if depth == 0:
                    break
            out.append(c)
        return PSString(out)
    if ch == "<":
        if src.peek() == ord("<"):
            src.read()
            return Name("<<", False)
        if src.peek() == ord("~"):
            src.read()
            f = FilterFile(src, "ASCII85Decode")
            out = bytearray()
            while True:
                b = f.read()
                if b < 0:
                    break
                out.append(b)
            return PSString(out)
        digits = []
        while True:
            c = src.read()
            if c < 0:
                raise PSError("unterminated hex string")
            if c == ord(">"):
                break
            if chr(c) in "0123456789abcdefABCDEF":
                digits.append(chr(c))
            elif c not in WHITE:
                raise PSError("bad hex string")
        if len(digits) % 2:
            digits.append("0")
        return PSString(bytearray(bytes.fromhex("".join(digits))))
    if ch == ">":
        if src.read() != ord(">"):
            raise PSError("stray >")
        return Name(">>", False)
    if ch in "[]":
        return Name(ch, False)
    if ch == "{":
        items = []
        while True:
            t = scan(src)
            if t is None:
                raise PSError("unterminated procedure")
            if isinstance(t, Name) and t.s == "}" and not t.lit:
                break
            items.append(t)
        return PSArray(items, xc=True)
    if ch == "}":
        return Name("}", False)
    lit = False
    if ch == "/":
        lit = True
        text = ""
    else:
        text = ch
    while True:
        c = src.peek()
        if c < 0 or c in WHITE or c in DELIMS:
            break
        text += chr(src.read())
    if lit:
        return Name(text, True)
    if re.fullmatch(r"[+-]?\d+", text):
        v = int(text)
        return v if -2**31 <= v < 2**31 else float(v)
    if re.fullmatch(r"[+-]?(\d+\.\d*|\.\d+|\d+)([eE][+-]?\d+)?", text):
        return float(text)
    m = re.fullmatch(r"(\d+)#([0-9a-zA-Z]+)", text)
    if m:
        return int(m.group(2), int(m.group(1)))
    return Name(text, False)


# ---------------------------------------------------------------------------
# Matrices and paths

def mmul(a, b):
    return [a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],
            a[2] * b[0] + a[3] * b[2], a[2] * b[1] + a[3] * b[3],
            a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]]


def minv(m):
    det = m[0] * m[3] - m[1] * m[2]
    if det == 0:
        raise PSError("undefinedresult: singular matrix")
    return [m[3] / det, -m[1] / det, -m[2] / det, m[0] / det,
            (m[2] * m[5] - m[3] * m[4]) / det, (m[1] * m[4] - m[0] * m[5]) / det]


def tx(m, x, y):
    return (m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5])


def dtx(m, x, y):
    return (m[0] * x + m[2] * y, m[1] * x + m[3] * y)


class GState:
    def __init__(self):
        self.ctm = [1, 0, 0, 1, 0, 0]
        self.path = []  # device space: ("m", x, y), ("l", x, y), ("c", ...), ("h",)
        self.cp = None
        self.clip = []  # list of (path, evenodd) in device space
        self.space = ("DeviceGray",)
        self.color = [0.0]
        self.lw = 1.0
        self.dash = ([], 0)
        self.cap = 0
        self.join = 0
        self.miter = 10
        self.font = None
        self.overprint = False

    def copy(self):
        g = GState()
        g.__dict__.update(self.__dict__)
        g.path = list(self.path)
        g.clip = list(self.clip)
        g.color = list(self.color)
        return g


# ---------------------------------------------------------------------------
# Fonts: the standard fonts' widths from their free equivalents.

URW = "/usr/share/fonts/opentype/urw-base35/"
FONT_FILES = {
    "Helvetica": "NimbusSans-Regular.otf", "Helvetica-Bold": "NimbusSans-Bold.otf",
    "Helvetica-Oblique": "NimbusSans-Italic.otf", "Helvetica-BoldOblique": "NimbusSans-BoldItalic.otf",
    "Times-Roman": "NimbusRoman-Regular.otf", "Times-Bold": "NimbusRoman-Bold.otf",
    "Times-Italic": "NimbusRoman-Italic.otf", "Times-BoldItalic": "NimbusRoman-BoldItalic.otf",
    "Courier": "NimbusMonoPS-Regular.otf", "Courier-Bold": "NimbusMonoPS-Bold.otf",
    "Courier-Oblique": "NimbusMonoPS-Italic.otf", "Courier-BoldOblique": "NimbusMonoPS-BoldItalic.otf",
    "Symbol": "StandardSymbolsPS.otf", "ZapfDingbats": "D050000L.otf",
}
_faces = {}


def glyph_width(font_name, glyph):
    """Advance of a named glyph in units of 1/1000 em (500 when unknown)."""
    try:
        import freetype
    except ImportError:
        return 500.0
    face = _faces.get(font_name)
    if face is None:
        path = URW + FONT_FILES.get(font_name, "NimbusSans-Regular.otf")
        try:
            face = freetype.Face(path)
        except Exception:
            face = False
        _faces[font_name] = face
    if not face:
        return 500.0
    try:
        index = face.get_name_index(glyph.encode("latin-1"))
    except Exception:
        index = 0
    if index == 0 and glyph != ".notdef":
        return 500.0
    face.load_glyph(index, freetype.FT_LOAD_NO_SCALE)
    return face.glyph.advance.x * 1000.0 / face.units_per_EM


# ---------------------------------------------------------------------------
# The interpreter

class Interp:
    def __init__(self, data, trace=False):
        self.src = Source(data)
        self.ostack = []
        self.systemdict = PSDict(500)
        self.globaldict = PSDict(100)
        self.userdict = PSDict(200)
        self.dstack = [self.systemdict, self.globaldict, self.userdict]
        self.gs = GState()
        self.gstack = []
        self.fonts = {}
        self.resources = {}
        self.pages = []  # per page: list of paint records
        self.paints = []
        self.glyphs = []
        self.trace = trace
        self.page_checks = []
        self.current_name = None
        self.define_ops()

    # -- stacks
    def pop(self, n=1):
        if len(self.ostack) < n:
            raise PSError("stackunderflow")
        if n == 1:
            return self.ostack.pop()
        vals = self.ostack[-n:]
        del self.ostack[-n:]
        return vals

    def num(self):
        v = self.pop()
        if isinstance(v, bool) or not isinstance(v, (int, float)):
            raise PSError("typecheck: number expected, got %r" % (v,))
        return v

    def nums(self, n):
        vals = self.pop(n)
        for v in vals:
            if isinstance(v, bool) or not isinstance(v, (int, float)):
                raise PSError("typecheck: number expected, got %r" % (v,))
        return vals

    def push(self, v):
        self.ostack.append(v)

    def lookup(self, key):
        for d in reversed(self.dstack):
            if key in d.d:
                return d.d[key]
        raise PSError("undefined: %s" % key)

    def where(self, key):
        for d in reversed(self.dstack):
            if key in d.d:
                return d
        return None

    # -- execution
    def run(self):
        while True:
            t = scan(self.src)
            if t is None:
                break
            self.exec_token(t)

    def exec_token(self, t):
        if isinstance(t, Name) and not t.lit:
            if t.s in ("[", "<<"):
                self.push(MARK)
                return
            if t.s == "]":
                self.op_arraymark()
                return
            if t.s == ">>":
                self.op_dictmark()
                return
            self.exec_obj(self.lookup(t.s), t.s)
        elif isinstance(t, PSArray) and t.xc:
            self.push(t)
        else:
            self.push(t)

    def exec_obj(self, obj, name=None):
        if isinstance(obj, Op):
            self.current_name = obj.name
            obj.fn()
        elif isinstance(obj, PSArray) and obj.xc:
            self.exec_proc(obj)
        elif isinstance(obj, Name) and not obj.lit:
            self.exec_obj(self.lookup(obj.s), obj.s)
        else:
            self.push(obj)

    def exec_proc(self, proc):
        for item in proc.list():
            if isinstance(item, Name) and not item.lit:
                if item.s in ("[", "<<"):
                    self.push(MARK)
                elif item.s == "]":
                    self.op_arraymark()
                elif item.s == ">>":
                    self.op_dictmark()
                else:
                    self.exec_obj(self.lookup(item.s), item.s)
            elif isinstance(item, Op):
                item.fn()
            else:
                self.push(item)

    def call(self, obj):
        if isinstance(obj, PSArray) and obj.xc:
            self.exec_proc(obj)
        else:
            self.exec_obj(obj)

    # -- operators
    def define_ops(self):
        d = self.systemdict.d
        for attr in dir(self):
            if attr.startswith("op_"):
                name = attr[3:]
                d[name] = Op(name, getattr(self, attr))
        aliases = {"[": None}
        del aliases
        d["true"] = True
        d["false"] = False
        d["null"] = NULL
        d["systemdict"] = self.systemdict
        d["userdict"] = self.userdict
        d["globaldict"] = self.globaldict
        err = PSDict(10)
        err.d["newerror"] = False
        d["$error"] = err
        d["errordict"] = PSDict(10)
        d["FontDirectory"] = PSDict(50)
        d["eoclip"] = Op("eoclip", lambda: self.do_clip(True))
        d["clip"] = Op("clip", lambda: self.do_clip(False))

    def pop_to_mark(self):
        """The operands above the topmost mark, bottom first; the mark goes."""
        items = []
        while True:
            v = self.pop()
            if v is MARK:
                break
            items.append(v)
        items.reverse()
        return items

    def op_arraymark(self):
        self.push(PSArray(self.pop_to_mark()))

    def op_dictmark(self):
        items = self.pop_to_mark()
        if len(items) % 2:
            raise PSError("rangecheck: odd dictionary")
        d = PSDict(len(items))
        for i in range(0, len(items), 2):
            d.d[key_of(items[i])] = items[i + 1]
        self.push(d)

    # stack
    def op_pop(self): self.pop()
    def op_exch(self):
        a, b = self.pop(2)
        self.push(b)
        self.push(a)
    def op_dup(self):
        v = self.pop()
        self.push(v)
        self.push(v)
    def op_copy(self):
        v = self.pop()
        if isinstance(v, int) and not isinstance(v, bool):
            if v < 0 or v > len(self.ostack):
                raise PSError("rangecheck: copy")
            if v:
                self.ostack.extend(self.ostack[-v:])
            return
        src = self.pop()
        if isinstance(v, PSDict):
            v.d.update(src.d)
            self.push(v)
        elif isinstance(v, PSArray):
            for i, x in enumerate(src.list()):
                v.items[v.start + i] = x
            self.push(PSArray(v.items, v.start, src.n, v.xc))
        elif isinstance(v, PSString):
            b = src.bytes()
            v.buf[v.start:v.start + len(b)] = b
            self.push(PSString(v.buf, v.start, len(b)))
        else:
            raise PSError("typecheck: copy")
    def op_index(self):
        n = self.num()
        if n < 0 or n >= len(self.ostack):
            raise PSError("rangecheck: index")
        self.push(self.ostack[-1 - n])
    def op_roll(self):
        n, j = self.nums(2)
        if n < 0 or n > len(self.ostack):
            raise PSError("rangecheck: roll")
        if n == 0:
            return
        j %= n
        top = self.ostack[-n:]
        self.ostack[-n:] = top[-j:] + top[:-j] if j else top
    def op_clear(self): self.ostack.clear()
    def op_count(self): self.push(len(self.ostack))
    def op_mark(self): self.push(MARK)
    def op_cleartomark(self):
        while self.pop() is not MARK:
            pass
    def op_counttomark(self):
        for i in range(len(self.ostack) - 1, -1, -1):
            if self.ostack[i] is MARK:
                self.push(len(self.ostack) - 1 - i)
                return
        raise PSError("unmatchedmark")

    # arithmetic
    def op_add(self):
        a, b = self.nums(2)
        self.push(a + b)
    def op_sub(self):
        a, b = self.nums(2)
        self.push(a - b)
    def op_mul(self):
        a, b = self.nums(2)
        self.push(a * b)
    def op_div(self):
        a, b = self.nums(2)
        if b == 0:
            raise PSError("undefinedresult: div by zero")
        self.push(a / b)
    def op_idiv(self):
        a, b = self.nums(2)
        if b == 0:
            raise PSError("undefinedresult: idiv")
        q = abs(int(a)) // abs(int(b))
        self.push(q if (a >= 0) == (b > 0) else -q)
    def op_mod(self):
        a, b = self.nums(2)
        if b == 0:
            raise PSError("undefinedresult: mod")
        self.push(int(math.fmod(int(a), int(b))))
    def op_neg(self): self.push(-self.num())
    def op_abs(self): self.push(abs(self.num()))
    def op_round(self):
        v = self.num()
        self.push(math.floor(v + 0.5) if isinstance(v, float) else v)
    def op_floor(self):
        v = self.num()
        self.push(float(math.floor(v)) if isinstance(v, float) else v)
    def op_ceiling(self):
        v = self.num()
        self.push(float(math.ceil(v)) if isinstance(v, float) else v)
    def op_truncate(self):
        v = self.num()
        self.push(float(math.trunc(v)) if isinstance(v, float) else v)
    def op_cvi(self): self.push(int(self.num()))
    def op_cvr(self): self.push(float(self.num()))
    def op_sqrt(self): self.push(math.sqrt(self.num()))
    def op_exp(self):
        a, b = self.nums(2)
        try:
            self.push(float(a) ** b)
        except (ZeroDivisionError, ValueError):
            raise PSError("undefinedresult: exp")
    def op_ln(self): self.push(math.log(self.num()))
    def op_log(self): self.push(math.log10(self.num()))
    def op_sin(self): self.push(math.sin(math.radians(self.num())))
    def op_cos(self): self.push(math.cos(math.radians(self.num())))
    def op_atan(self):
        a, b = self.nums(2)
        self.push(math.degrees(math.atan2(a, b)) % 360)
    def op_bitshift(self):
        a, s = self.nums(2)
        self.push(int(a) << int(s) if s >= 0 else int(a) >> int(-s))

    def logic(self, f_bool, f_int):
        a, b = self.pop(2)
        self.push(f_bool(a, b) if isinstance(a, bool) else f_int(int(a), int(b)))
    def op_and(self): self.logic(lambda a, b: a and b, lambda a, b: a & b)
    def op_or(self): self.logic(lambda a, b: a or b, lambda a, b: a | b)
    def op_xor(self): self.logic(lambda a, b: a != b, lambda a, b: a ^ b)
    def op_not(self):
        v = self.pop()
        self.push(not v if isinstance(v, bool) else ~int(v))

    def eqv(self, a, b):
        if isinstance(a, (PSString, Name)) and isinstance(b, (PSString, Name)):
            return key_of(a) == key_of(b)
        if isinstance(a, bool) or isinstance(b, bool):
            return a is b
        if isinstance(a, (int, float)) and isinstance(b, (int, float)):
            return a == b
        if isinstance(a, PSArray) and isinstance(b, PSArray):
            return a.items is b.items and a.start == b.start and a.n == b.n
        return a is b
    def op_eq(self):
        a, b = self.pop(2)
        self.push(self.eqv(a, b))
    def op_ne(self):
        a, b = self.pop(2)
        self.push(not self.eqv(a, b))
    def cmp(self, f):
        a, b = self.pop(2)
        if isinstance(a, PSString):
            self.push(f(a.bytes(), b.bytes()))
        else:
            self.push(f(a, b))
    def op_lt(self): self.cmp(lambda a, b: a < b)
    def op_le(self): self.cmp(lambda a, b: a <= b)
    def op_gt(self): self.cmp(lambda a, b: a > b)
    def op_ge(self): self.cmp(lambda a, b: a >= b)

    # control
    def op_if(self):
        b, p = self.pop(2)
        if not isinstance(b, bool):
            raise PSError("typecheck: if")
        if b:
            self.call(p)
    def op_ifelse(self):
        b, p1, p2 = self.pop(3)
        if not isinstance(b, bool):
            raise PSError("typecheck: ifelse")
        self.call(p1 if b else p2)
    def op_for(self):
        i0, inc, lim, p = self.pop(4)
        i = i0
        try:
            while (inc > 0 and i <= lim) or (inc < 0 and i >= lim) or (inc == 0 and False):
                self.push(i)
                self.call(p)
                i += inc
        except Exit:
            pass
    def op_repeat(self):
        n, p = self.pop(2)
        try:
            for _ in range(int(n)):
                self.call(p)
        except Exit:
            pass
    def op_loop(self):
        p = self.pop()
        try:
            while True:
                self.call(p)
        except Exit:
            pass
    def op_exit(self): raise Exit()
    def op_exec(self): self.call(self.pop())
    def op_stop(self): raise Stop()
    def op_stopped(self):
        p = self.pop()
        depth = len(self.ostack)
        saved = list(self.ostack)
        try:
            self.call(p)
            self.push(False)
        except Stop:
            self.push(True)
        except PSError as e:
            # An error inside "stopped": the operands of the failing operator
            # are back on the stack, which this evaluator approximates with
            # the stack as it was when the procedure started plus the
            # operands the failing readline had (file and string).
            if "rangecheck: readline" in str(e):
                self.ostack[:] = saved[:depth]
                self.ostack.extend(self.readline_args)
                self.push(True)
                self.systemdict.d["$error"].d["newerror"] = True
            else:
                raise
    def op_forall(self):
        obj, p = self.pop(2)
        try:
            if isinstance(obj, PSArray):
                for v in obj.list():
                    self.push(v)
                    self.call(p)
            elif isinstance(obj, PSDict):
                for k, v in list(obj.d.items()):
                    self.push(Name(k, True) if isinstance(k, str) else k)
                    self.push(v)
                    self.call(p)
            elif isinstance(obj, PSString):
                for b in obj.bytes():
                    self.push(b)
                    self.call(p)
        except Exit:
            pass
    def op_bind(self): pass

    # dictionaries
    def op_dict(self): self.push(PSDict(self.num()))
    def op_begin(self):
        d = self.pop()
        if not isinstance(d, PSDict):
            raise PSError("typecheck: begin")
        self.dstack.append(d)
    def op_end(self):
        if len(self.dstack) <= 3:
            raise PSError("dictstackunderflow")
        self.dstack.pop()
    def op_def(self):
        k, v = self.pop(2)
        d = self.dstack[-1]
        self.check_room(d, key_of(k))
        d.d[key_of(k)] = v
    def check_room(self, d, key):
        if self.level == 1 and key not in d.d and len(d.d) >= d.cap and d not in (self.systemdict,
                                                                                   self.userdict):
            raise PSError("dictfull: %s" % key)
    def op_load(self):
        k = self.pop()
        self.push(self.lookup(key_of(k)))
    def op_where(self):
        k = self.pop()
        d = self.where(key_of(k))
        if d is None:
            self.push(False)
        else:
            self.push(d)
            self.push(True)
    def op_known(self):
        d, k = self.pop(2)
        self.push(key_of(k) in d.d)
    def op_currentdict(self): self.push(self.dstack[-1])
    def op_countdictstack(self): self.push(len(self.dstack))
    def op_maxlength(self): self.push(self.pop().cap)
    def op_undef(self):
        d, k = self.pop(2)
        d.d.pop(key_of(k), None)
    def op_get(self):
        c, k = self.pop(2)
        if isinstance(c, PSDict):
            kk = key_of(k)
            if kk not in c.d:
                raise PSError("undefined: key %s" % (kk,))
            self.push(c.d[kk])
        elif isinstance(c, PSArray):
            if not 0 <= k < c.n:
                raise PSError("rangecheck: get %d of %d" % (k, c.n))
            self.push(c.items[c.start + k])
        elif isinstance(c, PSString):
            if not 0 <= k < c.n:
                raise PSError("rangecheck: get")
            self.push(c.buf[c.start + k])
        else:
            raise PSError("typecheck: get")
    def op_put(self):
        c, k, v = self.pop(3)
        if isinstance(c, PSDict):
            self.check_room(c, key_of(k))
            c.d[key_of(k)] = v
        elif isinstance(c, PSArray):
            if not 0 <= k < c.n:
                raise PSError("rangecheck: put")
            c.items[c.start + k] = v
        elif isinstance(c, PSString):
            if not 0 <= k < c.n:
                raise PSError("rangecheck: put")
            c.buf[c.start + k] = int(v) & 255
        else:
            raise PSError("typecheck: put")
    def op_length(self):
        c = self.pop()
        if isinstance(c, PSDict):
            self.push(len(c.d))
        elif isinstance(c, (PSArray, PSString)):
            self.push(c.n)
        elif isinstance(c, Name):
            self.push(len(c.s))
        else:
            raise PSError("typecheck: length")

    # arrays and strings
    def op_array(self): self.push(PSArray([NULL] * int(self.num())))
    def op_string(self): self.push(PSString(bytearray(int(self.num()))))
    def op_astore(self):
        a = self.pop()
        vals = self.pop(a.n) if a.n else []
        if a.n == 1:
            vals = [vals]
        for i, v in enumerate(vals):
            a.items[a.start + i] = v
        self.push(a)
    def op_aload(self):
        a = self.pop()
        self.ostack.extend(a.list())
        self.push(a)
    def op_getinterval(self):
        c, i, n = self.pop(3)
        if i < 0 or n < 0 or i + n > c.n:
            raise PSError("rangecheck: getinterval")
        if isinstance(c, PSArray):
            self.push(PSArray(c.items, c.start + i, n, c.xc))
        else:
            self.push(PSString(c.buf, c.start + i, n))
    def set_executable(self, xc):
        v = self.pop()
        if isinstance(v, PSArray):
            v = PSArray(v.items, v.start, v.n, xc)
        elif isinstance(v, Name):
            v = Name(v.s, not xc)
        self.push(v)
    def op_cvx(self): self.set_executable(True)
    def op_cvlit(self): self.set_executable(False)
    def op_type(self):
        v = self.pop()
        t = ("booleantype" if isinstance(v, bool) else "integertype" if isinstance(v, int) else
             "realtype" if isinstance(v, float) else "arraytype" if isinstance(v, PSArray) else
             "stringtype" if isinstance(v, PSString) else "nametype" if isinstance(v, Name) else
             "dicttype" if isinstance(v, PSDict) else "operatortype" if isinstance(v, Op) else
             "marktype" if v is MARK else "nulltype" if v is NULL else "filetype")
        self.push(Name(t, False))
    def op_matrix(self): self.push(PSArray([1.0, 0.0, 0.0, 1.0, 0.0, 0.0]))

    # files
    def op_currentfile(self): self.push(self.src)
    def op_filter(self):
        name = self.pop()
        src = self.pop()
        params = {}
        if isinstance(src, PSDict):  # parameters (<< >>) before the name
            params = src.d
            src = self.pop()
        self.push(FilterFile(src, name.s, params))
    def op_readstring(self):
        f, s = self.pop(2)
        n = 0
        while n < s.n:
            c = f.read()
            if c < 0:
                break
            s.buf[s.start + n] = c
            n += 1
        self.push(PSString(s.buf, s.start, n))
        self.push(n == s.n)
    def op_readhexstring(self):
        f, s = self.pop(2)
        n = 0
        digits = []
        while n < s.n:
            c = f.read()
            if c < 0:
                break
            if chr(c) in "0123456789abcdefABCDEF":
                digits.append(chr(c))
                if len(digits) == 2:
                    s.buf[s.start + n] = int("".join(digits), 16)
                    n += 1
                    digits = []
        self.push(PSString(s.buf, s.start, n))
        self.push(n == s.n)
    def op_readline(self):
        f, s = self.pop(2)
        n = 0
        while True:
            c = f.read()
            if c < 0:
                self.push(PSString(s.buf, s.start, n))
                self.push(False)
                return
            if c == 10:
                break
            if c == 13:
                if f.peek() == 10:
                    f.read()
                break
            if n >= s.n:
                self.readline_args = [f, s]
                raise PSError("rangecheck: readline")
            s.buf[s.start + n] = c
            n += 1
        self.push(PSString(s.buf, s.start, n))
        self.push(True)

    # graphics state
    def op_gsave(self):
        self.gstack.append(self.gs.copy())
    def op_grestore(self):
        if self.gstack:
            self.gs = self.gstack.pop()
    def op_concat(self):
        m = self.pop().list()
        self.gs.ctm = mmul(m, self.gs.ctm)
    def op_scale(self):
        top = self.pop()
        if isinstance(top, PSArray):
            sx, sy = self.nums(2)
            top.items[top.start:top.start + 6] = [sx, 0.0, 0.0, sy, 0.0, 0.0]
            self.push(top)
            return
        sx = self.num()
        self.gs.ctm = mmul([sx, 0, 0, top, 0, 0], self.gs.ctm)
    def op_translate(self):
        a, b = self.nums(2)
        self.gs.ctm = mmul([1, 0, 0, 1, a, b], self.gs.ctm)
    def op_rotate(self):
        a = math.radians(self.num())
        c, s = math.cos(a), math.sin(a)
        self.gs.ctm = mmul([c, s, -s, c, 0, 0], self.gs.ctm)
    def op_concatmatrix(self):
        a, b, c = self.pop(3)
        c.items[c.start:c.start + 6] = mmul(a.list(), b.list())
        self.push(c)
    def matrix_arg(self):
        top = self.ostack[-1] if self.ostack else None
        if isinstance(top, PSArray):
            return self.pop().list()
        return None
    def op_transform(self):
        m = self.matrix_arg() or self.gs.ctm
        x, y = self.nums(2)
        self.ostack.extend(tx(m, x, y))
    def op_dtransform(self):
        m = self.matrix_arg() or self.gs.ctm
        x, y = self.nums(2)
        self.ostack.extend(dtx(m, x, y))
    def op_itransform(self):
        m = self.matrix_arg() or self.gs.ctm
        x, y = self.nums(2)
        self.ostack.extend(tx(minv(m), x, y))
    def op_idtransform(self):
        m = self.matrix_arg() or self.gs.ctm
        x, y = self.nums(2)
        self.ostack.extend(dtx(minv(m), x, y))
    def op_setdash(self):
        a, p = self.pop(2)
        self.gs.dash = (a.list(), p)
    def op_setflat(self): self.num()
    def op_setlinejoin(self): self.gs.join = self.num()
    def op_setlinecap(self): self.gs.cap = self.num()
    def op_setmiterlimit(self): self.gs.miter = self.num()
    def op_setlinewidth(self): self.gs.lw = self.num()
    def op_setoverprint(self):
        v = self.pop()
        if not isinstance(v, bool):
            raise PSError("typecheck: setoverprint")
        self.gs.overprint = v

    # paths (device space)
    def op_newpath(self):
        self.gs.path = []
        self.gs.cp = None
    def path_to(self, op, relative):
        """Appends a moveto ("m") or lineto ("l") segment; relative ones
        need a current point."""
        x, y = self.nums(2)
        if (relative or op == "l") and self.gs.cp is None:
            raise PSError("nocurrentpoint")
        if relative:
            d = dtx(self.gs.ctm, x, y)
            p = (self.gs.cp[0] + d[0], self.gs.cp[1] + d[1])
        else:
            p = tx(self.gs.ctm, x, y)
        if op == "m" and not relative and self.gs.path and self.gs.path[-1][0] == "m":
            self.gs.path.pop()
        self.gs.path.append((op,) + p)
        self.gs.cp = p
    def op_moveto(self): self.path_to("m", False)
    def op_rmoveto(self): self.path_to("m", True)
    def op_lineto(self): self.path_to("l", False)
    def op_rlineto(self): self.path_to("l", True)
    def op_curveto(self):
        v = self.nums(6)
        if self.gs.cp is None:
            raise PSError("nocurrentpoint")
        pts = tx(self.gs.ctm, v[0], v[1]) + tx(self.gs.ctm, v[2], v[3]) + tx(self.gs.ctm, v[4], v[5])
        self.gs.path.append(("c",) + pts)
        self.gs.cp = pts[4:6]
    def op_closepath(self):
        if self.gs.path:
            self.gs.path.append(("h",))
            for seg in reversed(self.gs.path):
                if seg[0] == "m":
                    self.gs.cp = seg[1:3]
                    break
    def op_arc(self):
        x, y, r, a1, a2 = self.nums(5)
        while a2 < a1:
            a2 += 360
        steps = max(4, int((a2 - a1) / 10))
        for i in range(steps + 1):
            a = math.radians(a1 + (a2 - a1) * i / steps)
            px, py = x + r * math.cos(a), y + r * math.sin(a)
            self.push(px)
            self.push(py)
            if i == 0 and self.gs.cp is None:
                self.op_moveto()
            else:
                self.op_lineto()
    def op_currentpoint(self):
        if self.gs.cp is None:
            raise PSError("nocurrentpoint")
        self.ostack.extend(tx(minv(self.gs.ctm), *self.gs.cp))
    def op_pathforall(self):
        mp, lp, cp, hp = self.pop(4)
        inv = minv(self.gs.ctm)
        for seg in list(self.gs.path):
            if seg[0] == "m":
                self.ostack.extend(tx(inv, seg[1], seg[2]))
                self.call(mp)
            elif seg[0] == "l":
                self.ostack.extend(tx(inv, seg[1], seg[2]))
                self.call(lp)
            elif seg[0] == "c":
                for k in range(3):
                    self.ostack.extend(tx(inv, seg[1 + 2 * k], seg[2 + 2 * k]))
                self.call(cp)
            else:
                self.call(hp)
    def do_clip(self, evenodd):
        self.gs.clip = self.gs.clip + [(list(self.gs.path), evenodd)]
    def op_rectclip(self):
        v = self.pop()
        if isinstance(v, PSArray):
            vals = v.list()
        else:
            vals = self.nums(3) + [v]
        path = []
        for i in range(0, len(vals) - 3, 4):
            x, y, w, h = vals[i:i + 4]
            pts = [tx(self.gs.ctm, x, y), tx(self.gs.ctm, x + w, y), tx(self.gs.ctm, x + w, y + h),
                   tx(self.gs.ctm, x, y + h)]
            path.append(("m",) + pts[0])
            for p in pts[1:]:
                path.append(("l",) + p)
            path.append(("h",))
        self.gs.clip = self.gs.clip + [(path, False)]
        self.gs.path = []
        self.gs.cp = None

    # colour
    def set_space(self, space):
        self.gs.space = space
        kind = space[0]
        if kind == "Indexed" or kind == "Separation":
            self.gs.color = [0.0] if kind == "Indexed" else [1.0]
        else:
            self.gs.color = [0.0] * self.comps(space)
        if kind == "DeviceCMYK":
            self.gs.color = [0.0, 0.0, 0.0, 1.0]
    def comps(self, space):
        return {"DeviceGray": 1, "DeviceRGB": 3, "DeviceCMYK": 4, "Indexed": 1, "Separation": 1,
                "CIEBasedA": 1, "CIEBasedABC": 3}.get(space[0], len(space) > 1 and space[1] or 1)
    def parse_space(self, v):
        if isinstance(v, Name):
            if v.s not in ("DeviceGray", "DeviceRGB", "DeviceCMYK"):
                raise PSError("undefined: colour space %s" % v.s)
            return (v.s,)
        items = v.list()
        kind = items[0].s
        if kind == "Indexed":
            base = self.parse_space(items[1])
            table = items[3]
            if isinstance(table, PSString):
                table = table.bytes()
            return ("Indexed", base, int(items[2]), table)
        if kind == "Separation":
            return ("Separation", self.parse_space(items[2]), items[3], items[1])
        if kind in ("CIEBasedA", "CIEBasedABC"):
            return (kind, items[1])
        raise PSError("undefined: colour space %s" % kind)
    def op_setcolorspace(self): self.set_space(self.parse_space(self.pop()))
    def op_setcolor(self):
        n = 1 if self.gs.space[0] in ("Indexed", "Separation") else self.comps(self.gs.space)
        vals = self.nums(n) if n > 1 else [self.num()]
        self.gs.color = list(vals)
    def op_setgray(self):
        self.gs.space = ("DeviceGray",)
        self.gs.color = [self.num()]
    def op_setrgbcolor(self):
        self.gs.space = ("DeviceRGB",)
        self.gs.color = list(self.nums(3))
    def op_setcmykcolor(self):
        self.gs.space = ("DeviceCMYK",)
        self.gs.color = list(self.nums(4))
    def to_rgb(self, space, vals):
        kind = space[0]
        if kind in ("DeviceGray", "CIEBasedA"):
            g = vals[0]
            return (g, g, g)
        if kind in ("DeviceRGB", "CIEBasedABC"):
            return tuple(vals[:3])
        if kind == "DeviceCMYK":
            c, m, y, k = vals
            return (1 - min(1, c + k), 1 - min(1, m + k), 1 - min(1, y + k))
        if kind == "Indexed":
            base, hival, table = space[1], space[2], space[3]
            i = max(0, min(hival, int(vals[0])))
            n = self.comps(base)
            comps = [table[i * n + j] / 255.0 for j in range(n)]
            return self.to_rgb(base, comps)
        if kind == "Separation":
            base, proc = space[1], space[2]
            depth = len(self.ostack)
            self.push(vals[0])
            self.call(proc)
            n = self.comps(base)
            out = self.nums(n) if n > 1 else [self.num()]
            if len(self.ostack) != depth:
                raise PSError("tint transform left the stack unbalanced")
            return self.to_rgb(base, out)
        return (0, 0, 0)
    def current_rgb(self):
        r, g, b = self.to_rgb(self.gs.space, self.gs.color)
        return tuple(max(0.0, min(1.0, v)) for v in (r, g, b))

    # painting
    def record(self, kind, **kw):
        rec = dict(kind=kind, clip=list(self.gs.clip), **kw)
        self.paints.append(rec)
    def op_fill(self):
        self.record("fill", path=list(self.gs.path), evenodd=False, rgb=self.current_rgb())
        self.op_newpath()
    def op_eofill(self):
        self.record("fill", path=list(self.gs.path), evenodd=True, rgb=self.current_rgb())
        self.op_newpath()
    def op_stroke(self):
        m = self.gs.ctm
        scale = math.sqrt(abs(m[0] * m[3] - m[1] * m[2]))
        self.record("stroke", path=list(self.gs.path), width=self.gs.lw * scale, rgb=self.current_rgb(),
                    dash=([d * scale for d in self.gs.dash[0]], self.gs.dash[1] * scale), cap=self.gs.cap,
                    join=self.gs.join)
        self.op_newpath()
    def op_shfill(self):
        """Mesh shadings of type 4 and 7 whose data is an array of numbers,
        as triangles and Coons patches in device space."""
        d = {k: v for k, v in self.pop().d.items()}
        kind = int(d["ShadingType"])
        if kind not in (4, 7) or not isinstance(d.get("DataSource"), PSArray):
            raise PSError("unsupported shading for shfill: type %d" % kind)
        space = self.parse_space(d["ColorSpace"])
        n = 1 if space[0] in ("Indexed", "Separation") else self.comps(space)
        data = [float(v) for v in d["DataSource"].list()]
        m = self.gs.ctm

        def corner(at):
            x, y = data[at], data[at + 1]
            return (m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5])

        def colour(at):
            rgb = self.to_rgb(space, data[at:at + n])
            return tuple(max(0.0, min(1.0, v)) for v in rgb)

        patches = []
        i = 0
        if kind == 4:
            last = None  # the previous triangle
            started = []  # a triangle begun by a vertex of flag 0
            while i + 3 + n <= len(data):
                flag = int(data[i])
                vertex = (corner(i + 1), colour(i + 3))
                i += 3 + n
                if flag == 0 or started:
                    started.append(vertex)
                    if len(started) == 3:
                        last, started = started, []
                        patches.append(("triangle", last))
                    continue
                if last is None:
                    raise PSError("shfill: a continued triangle without a previous one")
                last = [last[1], last[2], vertex] if flag == 1 else [last[0], last[2], vertex]
                patches.append(("triangle", last))
        else:
            while i + 1 + 32 + 4 * n <= len(data):
                if int(data[i]) != 0:
                    raise PSError("shfill: only independent patches are read")
                points = [corner(i + 1 + 2 * k) for k in range(16)]
                colours = [colour(i + 33 + k * n) for k in range(4)]
                patches.append(("patch", points, colours))
                i += 1 + 32 + 4 * n
        self.record("mesh", patches=patches)

    def op_showpage(self):
        self.pages.append((self.paints, self.glyphs))
        self.paints = []
        self.glyphs = []
        self.gs = GState()
        self.gstack = []

    # images
    def read_data(self, src, nbytes):
        out = bytearray()
        if isinstance(src, PSArray) and src.xc:
            while len(out) < nbytes:
                depth = len(self.ostack)
                self.call(src)
                s = self.pop()
                if len(self.ostack) != depth:
                    raise PSError("image data procedure left the stack unbalanced")
                if s.n == 0:
                    break
                out.extend(s.bytes())
        elif isinstance(src, PSString):
            while len(out) < nbytes:
                out.extend(src.bytes())
        else:
            while len(out) < nbytes:
                c = src.read()
                if c < 0:
                    break
                out.append(c)
        return bytes(out[:nbytes]) + bytes(max(0, nbytes - len(out)))
    def image_common(self, d, mask):
        w, h = int(d["Width"]), int(d["Height"])
        bpc = int(d.get("BitsPerComponent", 1))
        space = ("DeviceGray",) if mask else self.gs.space
        n = 1 if mask else (1 if space[0] in ("Indexed", "Separation") else self.comps(space))
        row = (w * n * bpc + 7) // 8
        data = self.read_data(d["DataSource"], row * h)
        decode = d.get("Decode")
        decode = decode.list() if decode is not None else None
        mat = d["ImageMatrix"].list()
        samples = []
        maxv = (1 << bpc) - 1
        for y in range(h):
            rowdata = data[y * row:(y + 1) * row]
            vals = []
            for i in range(w * n):
                if bpc == 8:
                    v = rowdata[i]
                elif bpc == 16:
                    v = rowdata[2 * i] * 256 + rowdata[2 * i + 1]
                else:
                    bit = i * bpc
                    v = (rowdata[bit // 8] >> (8 - bpc - bit % 8)) & maxv
                vals.append(v)
            samples.append(vals)
        return w, h, n, bpc, maxv, decode, mat, samples, space
    def image_dict(self):
        top = self.ostack[-1]
        if isinstance(top, PSDict):
            return {k: v for k, v in self.pop().d.items()}
        mat, proc = self.pop(2)
        w, h, bpc = self.nums(3)
        return {"Width": w, "Height": h, "BitsPerComponent": bpc, "ImageMatrix": mat, "DataSource": proc}
    def op_image(self):
        d = self.image_dict()
        if "DataSource" in d and not isinstance(self.ostack[-1] if self.ostack else None, PSDict):
            pass
        simple = "ImageType" not in d
        saved = self.gs.space
        if simple:
            self.gs.space = ("DeviceGray",)
        w, h, n, bpc, maxv, decode, mat, samples, space = self.image_common(d, False)
        pixels = []
        for y in range(h):
            rowpix = []
            for x in range(w):
                comps = []
                for k in range(n):
                    v = samples[y][x * n + k]
                    if decode:
                        lo, hi = decode[2 * k], decode[2 * k + 1]
                        comps.append(lo + v * (hi - lo) / maxv)
                    elif space[0] == "Indexed":
                        comps.append(v)
                    else:
                        comps.append(v / maxv)
                rowpix.append(tuple(max(0.0, min(1.0, c)) for c in self.to_rgb(space, comps)))
            pixels.append(rowpix)
        if simple:
            self.gs.space = saved
        self.record("image", w=w, h=h, pixels=pixels, mat=mmul(minv(mat), self.gs.ctm))
    def op_imagemask(self):
        top = self.ostack[-1]
        if isinstance(top, PSDict):
            d = {k: v for k, v in self.pop().d.items()}
            invert = d.get("Decode") is not None and d["Decode"].list()[0] == 1
        else:
            mat, proc = self.pop(2)
            w, h = self.nums(2)
            inv = self.pop()
            d = {"Width": w, "Height": h, "ImageMatrix": mat, "DataSource": proc, "BitsPerComponent": 1}
            invert = inv
        w, h, n, bpc, maxv, decode, mat, samples, space = self.image_common(d, True)
        paint = [[(samples[y][x] == 1) == invert for x in range(w)] for y in range(h)]
        self.record("mask", w=w, h=h, paint=paint, rgb=self.current_rgb(), mat=mmul(minv(mat), self.gs.ctm))
    def op_colorimage(self):
        multi, ncomp = self.pop(2)
        procs = self.pop(ncomp if multi else 1)
        if not multi:
            procs = [procs] if not isinstance(procs, list) else procs
        mat = self.pop()
        w, h, bpc = self.nums(3)
        row = (w * bpc + 7) // 8
        planes = []
        pixels = []
        for y in range(h):
            rowplanes = [self.read_data(p, row) for p in procs]
            rowpix = []
            for x in range(w):
                vals = [rp[x] / 255.0 for rp in rowplanes]
                space = ("DeviceCMYK",) if ncomp == 4 else ("DeviceRGB",) if ncomp == 3 else ("DeviceGray",)
                rowpix.append(self.to_rgb(space, vals))
            pixels.append(rowpix)
        del planes
        self.record("image", w=w, h=h, pixels=pixels, mat=mmul(minv(mat.list()), self.gs.ctm))

    # fonts and text
    def op_findfont(self):
        name = key_of(self.pop())
        fd = self.systemdict.d["FontDirectory"].d
        if name in fd:
            self.push(fd[name])
            return
        if name not in FONT_FILES:
            raise PSError("invalidfont: %s is not a standard font" % name)
        f = PSDict(20)
        f.d["FontName"] = Name(name, True)
        f.d["FontType"] = 1
        f.d["FontMatrix"] = PSArray([0.001, 0, 0, 0.001, 0, 0])
        from_enc = [Name(".notdef", True)] * 256
        for c in range(32, 127):
            from_enc[c] = Name({32: "space"}.get(c, chr(c)), True)
        f.d["Encoding"] = PSArray(from_enc)
        f.d["FID"] = Name("fid", True)
        fd[name] = f
        self.push(f)
    def op_makefont(self):
        f, m = self.pop(2)
        g = PSDict(f.cap)
        g.d.update(f.d)
        g.d["FontMatrix"] = PSArray(mmul(f.d["FontMatrix"].list(), m.list()))
        self.push(g)
    def op_scalefont(self):
        f, s = self.pop(2)
        self.push(f)
        self.push(PSArray([s, 0, 0, s, 0, 0]))
        self.op_makefont()
    def op_definefont(self):
        k, f = self.pop(2)
        f.d.setdefault("FID", Name("fid", True))
        self.systemdict.d["FontDirectory"].d[key_of(k)] = f
        self.push(f)
    def op_setfont(self): self.gs.font = self.pop()
    def op_currentfont(self):
        if self.gs.font is None:
            raise PSError("invalidfont: no current font")
        self.push(self.gs.font)
    def op_findresource(self):
        key, cat = self.pop(2)
        c, k = key_of(cat), key_of(key)
        if c == "ProcSet" and k == "CIDInit":
            d = PSDict(20)
            for nm in ("begincmap", "endcmap", "usefont", "begincodespacerange", "endcodespacerange",
                       "begincidrange", "endcidrange"):
                d.d[nm] = Op(nm, lambda nm=nm: self.cmap_op(nm))
            self.push(d)
            return
        if (c, k) in self.resources:
            self.push(self.resources[(c, k)])
            return
        raise PSError("undefinedresource: %s %s" % (c, k))
    def cmap_op(self, nm):
        if nm in ("begincodespacerange", "begincidrange"):
            self.pop()
            self.cmap_mark = len(self.ostack)
        elif nm in ("endcodespacerange", "endcidrange"):
            del self.ostack[self.cmap_mark:]
        elif nm == "usefont":
            self.pop()
    def op_defineresource(self):
        key, inst, cat = self.pop(3)
        self.resources[(key_of(cat), key_of(key))] = inst
        self.push(inst)
    def op_resourcestatus(self):
        key, cat = self.pop(2)
        if (key_of(cat), key_of(key)) in self.resources:
            self.ostack.extend([0, 0, True])
        else:
            self.push(False)

    def glyph_advance(self, font, code):
        enc = font.d["Encoding"].list()
        gname = enc[code].s if code < len(enc) and isinstance(enc[code], Name) else ".notdef"
        if font.d.get("FontType") == 3:
            return gname, None
        base = key_of(font.d.get("FontName", Name("Helvetica", True)))
        return gname, glyph_width(base, gname)
    def show_string(self, s, ax=0, ay=0, cx=0, cy=0, ch=None, paint=True):
        font = self.gs.font
        if font is None:
            raise PSError("invalidfont: show without a font")
        if self.gs.cp is None:
            raise PSError("nocurrentpoint")
        fm = font.d["FontMatrix"].list()
        for code in s.bytes():
            gname, adv = self.glyph_advance(font, code)
            origin = self.gs.cp
            if font.d.get("FontType") == 3:
                adv = self.run_type3(font, code)
            else:
                if paint:
                    self.glyphs.append((origin, gname, self.current_rgb()))
            wx, wy = dtx(fm, adv, 0)
            wx += ax
            wy += ay
            if ch is not None and code == ch:
                wx += cx
                wy += cy
            d = dtx(self.gs.ctm, wx, wy)
            self.gs.cp = (self.gs.cp[0] + d[0], self.gs.cp[1] + d[1])
            self.gs.path.append(("m",) + self.gs.cp)
    def run_type3(self, font, code):
        """Runs BuildChar in a saved state at the current point; returns the
        advance (glyph space) that setcharwidth or setcachedevice gave."""
        self.op_gsave()
        fm = font.d["FontMatrix"].list()
        cp = self.gs.cp
        self.gs.ctm = mmul(fm, [self.gs.ctm[0], self.gs.ctm[1], self.gs.ctm[2], self.gs.ctm[3], cp[0], cp[1]])
        self.gs.path = []
        self.gs.cp = None
        self.char_width = 0
        saved_font = self.gs.font
        depth = len(self.ostack)
        self.push(font)
        self.push(code)
        self.call(font.d["BuildChar"])
        if len(self.ostack) != depth:
            raise PSError("BuildChar left the stack unbalanced")
        self.op_grestore()
        self.gs.font = saved_font
        return self.char_width
    def op_setcharwidth(self):
        wx, wy = self.nums(2)
        self.char_width = wx
    def op_setcachedevice(self):
        v = self.nums(6)
        self.char_width = v[0]
        # A printer may keep only the box of a cached glyph: what the glyph
        # paints outside it is lost, so the evaluator clips to it.
        llx, lly, urx, ury = v[2:]
        pts = [tx(self.gs.ctm, llx, lly), tx(self.gs.ctm, urx, lly), tx(self.gs.ctm, urx, ury),
               tx(self.gs.ctm, llx, ury)]
        self.gs.clip = self.gs.clip + [([("m",) + pts[0]] + [("l",) + p for p in pts[1:]] + [("h",)], False)]
    def op_show(self): self.show_string(self.pop())
    def op_awidthshow(self):
        cx, cy, ch, ax, ay, s = self.pop(6)
        self.show_string(s, ax, ay, cx, cy, ch)
    def op_stringwidth(self):
        s = self.pop()
        font = self.gs.font
        fm = font.d["FontMatrix"].list()
        total = 0.0
        for code in s.bytes():
            gname, adv = self.glyph_advance(font, code)
            if font.d.get("FontType") == 3:
                # A Type 3 glyph's width is what its procedure sets: run it
                # and keep none of its paint.
                paints, glyphs, cp = self.paints, self.glyphs, self.gs.cp
                self.paints, self.glyphs, self.gs.cp = [], [], (0.0, 0.0)
                try:
                    adv = self.run_type3(font, code)
                finally:
                    self.paints, self.glyphs, self.gs.cp = paints, glyphs, cp
            total += adv or 0
        self.ostack.extend(dtx(fm, total, 0))
    def op_charpath(self):
        s, stroke = self.pop(2)
        # Outlines are boxes of the glyph advance: enough for clip and
        # stroke bookkeeping.
        self.show_string(s, paint=False)
    def op_setpagedevice(self): self.pop()
    def op_print(self):
        raise PSError("planted code ran: print")
    def op_file(self):
        raise PSError("planted code ran: file")
    def op_run(self):
        raise PSError("planted code ran: run")
    def op_deletefile(self):
        raise PSError("planted code ran: deletefile")


def evaluate(data, trace=False):
    """Runs a document; returns the interpreter (pages in .pages)."""
    interp = Interp(data, trace)
    m = re.search(rb"%%LanguageLevel: (\d)", data)
    interp.level = int(m.group(1)) if m else 2
    # pdfEndPage checks that nothing is left on the stack.
    interp.run_checked = True
    orig_lookup = interp.lookup

    def lookup(key):
        v = orig_lookup(key)
        if key == "pdfEndPage" and interp.ostack:
            raise PSError("operands left at pdfEndPage: %r" % interp.ostack[-5:])
        return v
    interp.lookup = lookup
    interp.run()
    if interp.paints or interp.glyphs:
        interp.pages.append((interp.paints, interp.glyphs))
    return interp


def render(page, width, height, dpi=72):
    """The page's paints as an RGB24 pycairo surface, no anti-aliasing."""
    import cairo
    scale = dpi / 72.0
    w, h = int(math.ceil(width * scale)), int(math.ceil(height * scale))
    surface = cairo.ImageSurface(cairo.FORMAT_RGB24, w, h)
    ctx = cairo.Context(surface)
    ctx.set_antialias(cairo.ANTIALIAS_NONE)
    ctx.set_source_rgb(1, 1, 1)
    ctx.paint()
    base = cairo.Matrix(scale, 0, 0, -scale, 0, h)

    def add_path(path):
        for seg in path:
            if seg[0] == "m":
                ctx.move_to(seg[1], seg[2])
            elif seg[0] == "l":
                ctx.line_to(seg[1], seg[2])
            elif seg[0] == "c":
                ctx.curve_to(*seg[1:])
            else:
                ctx.close_path()

    paints, glyphs = page
    for p in paints:
        ctx.save()
        ctx.set_matrix(base)
        for path, eo in p["clip"]:
            ctx.new_path()
            add_path(path)
            ctx.set_fill_rule(cairo.FILL_RULE_EVEN_ODD if eo else cairo.FILL_RULE_WINDING)
            ctx.clip()
        ctx.new_path()
        if p["kind"] == "mesh":
            mesh = cairo.MeshPattern()
            for patch in p["patches"]:
                mesh.begin_patch()
                if patch[0] == "triangle":
                    for k, (point, rgb) in enumerate(patch[1]):
                        (mesh.move_to if k == 0 else mesh.line_to)(*point)
                        mesh.set_corner_color_rgb(k, *rgb)
                else:
                    pts = patch[1]
                    mesh.move_to(*pts[0])
                    mesh.curve_to(*pts[1], *pts[2], *pts[3])
                    mesh.curve_to(*pts[4], *pts[5], *pts[6])
                    mesh.curve_to(*pts[7], *pts[8], *pts[9])
                    mesh.curve_to(*pts[10], *pts[11], *pts[0])
                    for k, rgb in enumerate(patch[2]):
                        mesh.set_corner_color_rgb(k, *rgb)
                mesh.end_patch()
            ctx.set_source(mesh)
            ctx.paint()
        elif p["kind"] == "fill":
            add_path(p["path"])
            ctx.set_fill_rule(cairo.FILL_RULE_EVEN_ODD if p["evenodd"] else cairo.FILL_RULE_WINDING)
            ctx.set_source_rgb(*p["rgb"])
            ctx.fill()
        elif p["kind"] == "stroke":
            add_path(p["path"])
            ctx.set_line_width(max(p["width"], 1.0 / scale))
            ctx.set_dash(p["dash"][0], p["dash"][1])
            ctx.set_line_cap([cairo.LINE_CAP_BUTT, cairo.LINE_CAP_ROUND, cairo.LINE_CAP_SQUARE][int(p["cap"]) % 3])
            ctx.set_line_join([cairo.LINE_JOIN_MITER, cairo.LINE_JOIN_ROUND,
                               cairo.LINE_JOIN_BEVEL][int(p["join"]) % 3])
            ctx.set_source_rgb(*p["rgb"])
            ctx.stroke()
        else:
            iw, ih = p["w"], p["h"]
            img = cairo.ImageSurface(cairo.FORMAT_ARGB32, iw, ih)
            stride = img.get_stride()
            buf = img.get_data()
            for y in range(ih):
                for x in range(iw):
                    if p["kind"] == "image":
                        r, g, b = p["pixels"][y][x]
                        a = 255
                    else:
                        r, g, b = p["rgb"]
                        a = 255 if p["paint"][y][x] else 0
                    off = y * stride + 4 * x
                    buf[off:off + 4] = bytes([int(b * 255 + 0.5) * a // 255, int(g * 255 + 0.5) * a // 255,
                                              int(r * 255 + 0.5) * a // 255, a])
            img.mark_dirty()
            m = p["mat"]
            # Image space (unit square through the image matrix) to device.
            ctx.transform(cairo.Matrix(*m))
            pattern = cairo.SurfacePattern(img)
            pattern.set_filter(cairo.FILTER_NEAREST)
            ctx.set_source(pattern)
            ctx.rectangle(0, 0, iw, ih)
            ctx.fill()
        ctx.restore()
    return surface


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("--png")
    parser.add_argument("--size", nargs=2, type=float, default=[612, 792])
    parser.add_argument("--dpi", type=float, default=72)
    args = parser.parse_args()
    with open(args.file, "rb") as f:
        data = f.read()
    try:
        interp = evaluate(data)
    except PSError as e:
        print("%s: %s" % (args.file, e))
        return 1
    print("%d page(s), %d paint(s)" % (len(interp.pages), sum(len(p[0]) for p in interp.pages)))
    if args.png:
        for i, page in enumerate(interp.pages):
            render(page, args.size[0], args.size[1], args.dpi).write_to_png("%s-%d.png" % (args.png, i + 1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
