#!/usr/bin/python3
"""Writes the shading and pattern fixtures of tests/data/shading/.

Small PDFs are made with independent tools:
  - reportlab: axial and radial shadings (types 2 and 3, exponential and
    stitching functions, RGB and CMYK);
  - cairo: linear and radial gradients (types 2 and 3), a mesh pattern
    (type 7, several patches) and tiling patterns (SurfacePattern with
    EXTEND_REPEAT, over an image and over vector content);
  - hand-made with pikepdf: triangle meshes of types 4 and 5 and a Coons
    patch mesh of type 6, with items of 4 to 24 bits that straddle bytes
    (each vertex and patch filling whole bytes, so that readers that do
    not pad per vertex agree), edge flags 0-3 and Function entries. MuPDF (PyMuPDF) renders each hand-made
    mesh, and the pixel at a known point must show the colour this script
    expects there, so the packed data means what the script says it means.

Each shading or pattern is read back from its PDF with pikepdf and written
as NAME.dict (the dictionary in PDF syntax, every indirect object inlined,
streams nested inside it written as null; the mesh pattern's "Shading" is
left out and supplied by the test from cairo_mesh) and, for streams, NAME.bin (the
decoded stream data). manifest.txt lists what the readers must find; the
vertex, triangle and patch counts are computed here from the data and the
bit widths, and the colours from the data and the functions, by a decoder
written here that shares nothing with the engine.

Manifest lines (numbers in plain decimal):
  shading NAME TYPE NCOMPS
  at NAME T c0 c1 ...            colour of a type 2/3 shading at parameter T
  triangles NAME TYPE VERTICES TRIANGLES
  vertex NAME I X Y c0 c1 ...    decoded vertex I (colour after the functions)
  tri NAME I A B C               vertex indices of triangle I
  patches NAME TYPE PATCHES
  corner NAME I R C c0 c1 ...    corner colour [R][C] of patch I (after the functions)
  point NAME I R C X Y           control point [R][C] of patch I
  tiling NAME PAINT TILING BBOX*4 XSTEP YSTEP MATRIX*6
  pattern NAME SHADINGTYPE MATRIX*6

Run with Debian's Python: /usr/bin/python3 tests/scripts/make_shading_fixtures.py
"""
import decimal
import io
import os
import struct
import tempfile

import cairo
import fitz
import pikepdf
import reportlab
from reportlab.lib.colors import CMYKColor, Color
from reportlab.pdfgen import canvas

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "data", "shading")

manifest = []


def fmt(v):
    return "%.9g" % float(v)


# ---------------------------------------------------------------------------
# PDF syntax for a pikepdf object, references inlined.

def to_pdf(obj, top=True, skip=()):
    if isinstance(obj, pikepdf.Stream):
        if not top:
            return "null"
        return to_pdf(obj.stream_dict, True, skip)
    if isinstance(obj, pikepdf.Dictionary):
        parts = []
        for key in sorted(obj.keys()):
            if top and key in ("/Length", "/Filter", "/DecodeParms") + skip:
                continue
            parts.append("%s %s" % (key, to_pdf(obj[key], False)))
        return "<< " + " ".join(parts) + " >>"
    if isinstance(obj, pikepdf.Array):
        return "[ " + " ".join(to_pdf(x, False) for x in obj) + " ]"
    if isinstance(obj, pikepdf.Name):
        return str(obj)
    if isinstance(obj, pikepdf.String):
        return "<" + bytes(obj).hex() + ">"
    if isinstance(obj, bool):
        return "true" if obj else "false"
    if isinstance(obj, int):
        return str(obj)
    if isinstance(obj, (float, decimal.Decimal)):
        return fmt(obj)
    raise TypeError("cannot write %r" % (obj,))


def save(name, obj, skip=()):
    """skip: top-level keys left out (a stream the test supplies itself)."""
    with open(os.path.join(OUT, name + ".dict"), "w") as f:
        f.write(to_pdf(obj, True, skip) + "\n")
    if isinstance(obj, pikepdf.Stream):
        with open(os.path.join(OUT, name + ".bin"), "wb") as f:
            f.write(obj.read_bytes())


def num(x):
    return float(x)


# ---------------------------------------------------------------------------
# Functions of types 2 and 3, evaluated here.

def eval_function(fn, t):
    ftype = int(fn.FunctionType)
    dom = [num(x) for x in fn.Domain]
    t = min(max(t, dom[0]), dom[1])
    if ftype == 2:
        c0 = [num(x) for x in fn.get("/C0", [0])]
        c1 = [num(x) for x in fn.get("/C1", [1])]
        n = num(fn.N)
        return [a + (t ** n) * (b - a) for a, b in zip(c0, c1)]
    if ftype == 3:
        funcs = list(fn.Functions)
        bounds = [num(x) for x in fn.Bounds]
        enc = [num(x) for x in fn.Encode]
        edges = [dom[0]] + bounds + [dom[1]]
        i = 0
        while i < len(bounds) and t >= bounds[i]:
            i += 1
        lo, hi = edges[i], edges[i + 1]
        e0, e1 = enc[2 * i], enc[2 * i + 1]
        u = e0 if hi == lo else e0 + (t - lo) * (e1 - e0) / (hi - lo)
        return eval_function(funcs[i], u)
    raise ValueError("function type %d" % ftype)


def eval_functions(sh, t):
    fn = sh.get("/Function")
    if fn is None:
        return None
    if isinstance(fn, pikepdf.Array):
        out = []
        for i, f in enumerate(fn):
            vals = eval_function(f, t)
            out[i:i + len(vals)] = vals
        return out
    return eval_function(fn, t)


# ---------------------------------------------------------------------------
# Mesh data, decoded here.

class Bits:
    def __init__(self, data):
        self.data = data
        self.pos = 0  # in bits

    def read(self, n):
        if self.pos + n > 8 * len(self.data):
            raise EOFError
        v = 0
        for _ in range(n):
            byte = self.data[self.pos >> 3]
            v = (v << 1) | ((byte >> (7 - (self.pos & 7))) & 1)
            self.pos += 1
        return v

    def align(self):
        self.pos = (self.pos + 7) & ~7


class BitWriter:
    def __init__(self):
        self.bits = []

    def put(self, v, n):
        for i in range(n - 1, -1, -1):
            self.bits.append((v >> i) & 1)

    def align(self):
        while len(self.bits) % 8:
            self.bits.append(0)

    def data(self):
        self.align()
        return bytes(int("".join(map(str, self.bits[i:i + 8])), 2) for i in range(0, len(self.bits), 8))


def mesh_params(sh):
    dec = [num(x) for x in sh.Decode]
    ncomp = (len(dec) - 4) // 2
    return (int(sh.BitsPerCoordinate), int(sh.BitsPerComponent), int(sh.get("/BitsPerFlag", 0)), dec, ncomp)


def read_point(b, bpc, dec):
    m = 2.0 ** bpc - 1
    x = dec[0] + b.read(bpc) * (dec[1] - dec[0]) / m
    y = dec[2] + b.read(bpc) * (dec[3] - dec[2]) / m
    return x, y


def read_colour(b, bpcomp, dec, ncomp):
    m = (1 << bpcomp) - 1
    return [dec[4 + 2 * k] + b.read(bpcomp) * (dec[5 + 2 * k] - dec[4 + 2 * k]) / m for k in range(ncomp)]


def decode_triangles(sh, data):
    stype = int(sh.ShadingType)
    bpc, bpcomp, bpf, dec, ncomp = mesh_params(sh)
    b = Bits(data)
    verts, tris, strip = [], [], 0
    while True:
        try:
            flag = b.read(bpf) if stype == 4 else 0
            x, y = read_point(b, bpc, dec)
            col = read_colour(b, bpcomp, dec, ncomp)
        except EOFError:
            break
        b.align()
        verts.append((x, y, col))
        n = len(verts) - 1
        if stype != 4:
            continue
        if strip < 2:
            strip += 1
        elif strip == 2:
            tris.append((n - 2, n - 1, n))
            strip = 3
        elif flag == 0:
            strip = 1
        elif flag == 1:
            tris.append((tris[-1][1], tris[-1][2], n))
        else:
            tris.append((tris[-1][0], tris[-1][2], n))
    if stype == 5:
        v = int(sh.VerticesPerRow)
        rows = len(verts) // v
        for i in range(rows - 1):
            for j in range(v - 1):
                a = i * v + j
                tris.append((a, a + 1, a + v))
                tris.append((a + 1, a + v, a + v + 1))
    return verts, tris


POINT_ORDER = [(0, 0), (0, 1), (0, 2), (0, 3), (1, 3), (2, 3), (3, 3), (3, 2),
               (3, 1), (3, 0), (2, 0), (1, 0), (1, 1), (1, 2), (2, 2), (2, 1)]
SHARED_EDGE = {1: [(0, 3), (1, 3), (2, 3), (3, 3)], 2: [(3, 3), (3, 2), (3, 1), (3, 0)],
               3: [(3, 0), (2, 0), (1, 0), (0, 0)]}
SHARED_COLOURS = {1: [(0, 1), (1, 1)], 2: [(1, 1), (1, 0)], 3: [(1, 0), (0, 0)]}


def decode_patches(sh, data):
    stype = int(sh.ShadingType)
    bpc, bpcomp, bpf, dec, ncomp = mesh_params(sh)
    b = Bits(data)
    patches = []
    while True:
        try:
            flag = b.read(bpf)
            npts = (12 if flag == 0 else 8) if stype == 6 else (16 if flag == 0 else 12)
            pts = [read_point(b, bpc, dec) for _ in range(npts)]
            cols = [read_colour(b, bpcomp, dec, ncomp) for _ in range(4 if flag == 0 else 2)]
        except EOFError:
            break
        b.align()
        p = {"pt": {}, "col": {}}
        if flag == 0:
            first = 0
            for rc, c in zip([(0, 0), (0, 1), (1, 1), (1, 0)], cols):
                p["col"][rc] = c
        else:
            assert patches and flag <= 3, "the fixtures only share edges with an earlier patch"
            prev = patches[-1]
            for j, rc in enumerate(SHARED_EDGE[flag]):
                p["pt"][(0, j)] = prev["pt"][rc]
            p["col"][(0, 0)] = prev["col"][SHARED_COLOURS[flag][0]]
            p["col"][(0, 1)] = prev["col"][SHARED_COLOURS[flag][1]]
            p["col"][(1, 1)] = cols[0]
            p["col"][(1, 0)] = cols[1]
            first = 4
        for i, pt in enumerate(pts):
            p["pt"][POINT_ORDER[first + i]] = pt
        patches.append(p)
    return patches


def mapped(sh, col):
    """A stored colour after the shading's functions (t in component 0)."""
    out = eval_functions(sh, col[0])
    return col if out is None else out


# ---------------------------------------------------------------------------
# Writing manifest entries.

def record_parametric(name, sh, ts):
    manifest.append("shading %s %d %d" % (name, int(sh.ShadingType), ncomps_of(sh)))
    for t in ts:
        manifest.append("at %s %s %s" % (name, fmt(t), " ".join(fmt(v) for v in eval_functions(sh, t))))


def ncomps_of(sh):
    cs = sh.ColorSpace
    return {"/DeviceGray": 1, "/DeviceRGB": 3, "/DeviceCMYK": 4}[str(cs)]


def record_triangles(name, sh, data, expected_vertices=None):
    verts, tris = decode_triangles(sh, data)
    if expected_vertices is not None:
        assert len(verts) == expected_vertices, (name, len(verts), expected_vertices)
    manifest.append("triangles %s %d %d %d" % (name, int(sh.ShadingType), len(verts), len(tris)))
    for i in sorted({0, len(verts) // 2, len(verts) - 1}):
        x, y, col = verts[i]
        manifest.append("vertex %s %d %s %s %s" % (name, i, fmt(x), fmt(y), " ".join(fmt(v) for v in mapped(sh, col))))
    for i, t in enumerate(tris):
        manifest.append("tri %s %d %d %d %d" % (name, i, t[0], t[1], t[2]))
    return verts, tris


def record_patches(name, sh, data, expected_patches=None):
    patches = decode_patches(sh, data)
    if expected_patches is not None:
        assert len(patches) == expected_patches, (name, len(patches), expected_patches)
    manifest.append("patches %s %d %d" % (name, int(sh.ShadingType), len(patches)))
    for i, p in enumerate(patches):
        for rc in [(0, 0), (0, 1), (1, 1), (1, 0)]:
            manifest.append("corner %s %d %d %d %s" % (name, i, rc[0], rc[1], " ".join(fmt(v) for v in mapped(sh, p["col"][rc]))))
        for rc in sorted(p["pt"]):
            x, y = p["pt"][rc]
            manifest.append("point %s %d %d %d %s %s" % (name, i, rc[0], rc[1], fmt(x), fmt(y)))
    return patches


def matrix_of(d):
    return [num(x) for x in d.get("/Matrix", [1, 0, 0, 1, 0, 0])]


# ---------------------------------------------------------------------------
# reportlab: axial and radial shadings.

def make_reportlab(tmp):
    path = os.path.join(tmp, "rl.pdf")
    c = canvas.Canvas(path)
    c.saveState()
    p = c.beginPath()
    p.rect(10, 10, 100, 100)
    c.clipPath(p, stroke=0)
    c.linearGradient(10, 10, 110, 110, (Color(1, 0, 0), Color(0, 0, 1)), extend=True)
    c.restoreState()
    c.saveState()
    p = c.beginPath()
    p.rect(150, 10, 100, 100)
    c.clipPath(p, stroke=0)
    c.radialGradient(200, 60, 50, (Color(1, 0, 0), Color(0, 1, 0), Color(0, 0, 1)), extend=False)
    c.restoreState()
    c.saveState()
    p = c.beginPath()
    p.rect(10, 150, 100, 100)
    c.clipPath(p, stroke=0)
    c.linearGradient(10, 150, 110, 150, (CMYKColor(1, 0, 0, 0), CMYKColor(0, 1, 0, 0), CMYKColor(0, 0, 1, 0.5)),
                     positions=(0.2, 0.5, 0.8), extend=False)
    c.restoreState()
    c.save()

    pdf = pikepdf.open(path)
    shadings = pdf.pages[0].Resources.Shading
    names = {2: [], 3: []}
    for key in sorted(shadings.keys()):
        sh = shadings[key]
        names[int(sh.ShadingType)].append(sh)
    ts = [0, 0.1, 0.25, 0.5, 0.6, 0.9, 1]
    for i, sh in enumerate(names[2]):
        name = "rl_axial_%s" % ("rgb" if str(sh.ColorSpace) == "/DeviceRGB" else "cmyk")
        save(name, sh)
        record_parametric(name, sh, ts)
    for sh in names[3]:
        save("rl_radial", sh)
        record_parametric("rl_radial", sh, ts)


# ---------------------------------------------------------------------------
# cairo: gradients, a mesh pattern and tiling patterns.

MESH_PATCHES = [
    # points of the boundary (move_to, then three curve_to/line_to), corner colours
    ("lines", [(10, 10), (100, 10), (100, 100), (10, 100)],
     [(1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 0)]),
    ("curves", [(100, 100), ((120, 90), (150, 110), (190, 100)), (190, 190), (100, 190)],
     [(1, 0, 1), (0, 1, 1), (0.5, 0.5, 0.5), (1, 1, 1)]),
    ("third", [(10, 110), (90, 120), (80, 190), ((60, 200), (40, 180), (20, 190))],
     [(0.25, 0.5, 0.75), (0, 0, 0), (1, 0.5, 0), (0.2, 0.4, 0.6)]),
]


def make_cairo(tmp):
    path = os.path.join(tmp, "cairo.pdf")
    s = cairo.PDFSurface(path, 200, 200)
    c = cairo.Context(s)

    mesh = cairo.MeshPattern()
    for _, pts, cols in MESH_PATCHES:
        mesh.begin_patch()
        mesh.move_to(*pts[0])
        for p in pts[1:]:
            if isinstance(p[0], tuple):
                mesh.curve_to(*p[0], *p[1], *p[2])
            else:
                mesh.line_to(*p)
        for i, col in enumerate(cols):
            mesh.set_corner_color_rgb(i, *col)
        mesh.end_patch()
    c.set_source(mesh)
    c.rectangle(0, 0, 200, 200)
    c.fill()

    img = cairo.ImageSurface(cairo.FORMAT_RGB24, 4, 3)
    ic = cairo.Context(img)
    ic.set_source_rgb(1, 0, 0)
    ic.paint()
    tile = cairo.SurfacePattern(img)
    tile.set_extend(cairo.EXTEND_REPEAT)
    m = cairo.Matrix()
    m.scale(0.5, 0.5)
    tile.set_matrix(m)
    c.set_source(tile)
    c.rectangle(10, 10, 100, 100)
    c.fill()

    rec = cairo.RecordingSurface(cairo.CONTENT_COLOR_ALPHA, cairo.Rectangle(0, 0, 10, 8))
    rc = cairo.Context(rec)
    rc.set_source_rgb(0, 0.5, 0)
    rc.arc(5, 4, 3, 0, 6.3)
    rc.fill()
    vtile = cairo.SurfacePattern(rec)
    vtile.set_extend(cairo.EXTEND_REPEAT)
    c.set_source(vtile)
    c.rectangle(120, 10, 70, 100)
    c.fill()

    g = cairo.LinearGradient(10, 150, 110, 190)
    g.add_color_stop_rgb(0, 1, 0, 0)
    g.add_color_stop_rgb(0.3, 0, 1, 0)
    g.add_color_stop_rgb(1, 0, 0, 1)
    c.set_source(g)
    c.rectangle(10, 120, 100, 70)
    c.fill()
    r = cairo.RadialGradient(150, 150, 5, 160, 160, 40)
    r.add_color_stop_rgb(0, 1, 1, 0)
    r.add_color_stop_rgb(1, 0, 0, 1)
    c.set_source(r)
    c.rectangle(120, 120, 70, 70)
    c.fill()
    s.finish()
    patch_count = mesh.get_patch_count()

    pdf = pikepdf.open(path)
    res = pdf.pages[0].Resources
    ts = [0, 0.2, 0.3, 0.31, 0.7, 1]
    for key in sorted(res.Shading.keys()):
        sh = res.Shading[key]
        name = "cairo_linear" if int(sh.ShadingType) == 2 else "cairo_radial"
        save(name, sh)
        record_parametric(name, sh, ts)
    tilings = 0
    for key in sorted(res.Pattern.keys()):
        pat = res.Pattern[key]
        if int(pat.PatternType) == 2:
            sh = pat.Shading
            assert int(sh.ShadingType) == 7
            save("cairo_mesh", sh)
            save("cairo_mesh_pattern", pat, ("/Shading",))
            manifest.append("pattern cairo_mesh_pattern 7 %s" % " ".join(fmt(v) for v in matrix_of(pat)))
            patches = record_patches("cairo_mesh", sh, sh.read_bytes(), patch_count)
            # The corner colours cairo was given come back, in the corner
            # order of the data.
            for p, (_, _, cols) in zip(patches, MESH_PATCHES):
                got = [p["col"][rc] for rc in [(0, 0), (0, 1), (1, 1), (1, 0)]]
                for g, want in zip(got, cols):
                    assert all(abs(a - b) < 1e-4 for a, b in zip(g, want)), (got, cols)
        else:
            name = "cairo_tiling_%d" % tilings
            tilings += 1
            save(name, pat)
            manifest.append("tiling %s %d %d %s %s %s %s" % (
                name, int(pat.PaintType), int(pat.TilingType), " ".join(fmt(v) for v in pat.BBox),
                fmt(pat.XStep), fmt(pat.YStep), " ".join(fmt(v) for v in matrix_of(pat))))
    assert tilings == 2


# ---------------------------------------------------------------------------
# Hand-made meshes of types 4, 5 and 6.

def to_raw(v, lo, hi, bits):
    return int(round((v - lo) / (hi - lo) * ((1 << bits) - 1)))


def pack_vertices(verts, bpf, bpc, bpcomp, dec, with_flags):
    w = BitWriter()
    for flag, x, y, col in verts:
        if with_flags:
            w.put(flag, bpf)
        w.put(to_raw(x, dec[0], dec[1], bpc), bpc)
        w.put(to_raw(y, dec[2], dec[3], bpc), bpc)
        for k, v in enumerate(col):
            w.put(to_raw(v, dec[4 + 2 * k], dec[5 + 2 * k], bpcomp), bpcomp)
        w.align()
    return w.data()


def pack_patches(patches, bpf, bpc, bpcomp, dec):
    w = BitWriter()
    for flag, pts, cols in patches:
        w.put(flag, bpf)
        for x, y in pts:
            w.put(to_raw(x, dec[0], dec[1], bpc), bpc)
            w.put(to_raw(y, dec[2], dec[3], bpc), bpc)
        for col in cols:
            for k, v in enumerate(col):
                w.put(to_raw(v, dec[4 + 2 * k], dec[5 + 2 * k], bpcomp), bpcomp)
        w.align()
    return w.data()


def rgb_function(pdf):
    return pikepdf.Dictionary(FunctionType=2, Domain=[0, 1], C0=[1, 0, 0], C1=[0, 0, 1], N=1)


def hand_type4(pdf):
    dec = [0, 200, 0, 200, 0, 1, 0, 1, 0, 1]
    # A strip with flags 1 and 2, a restart, and a lone pair at the end.
    verts = [
        (0, 20, 20, (1, 0, 0)), (0, 80, 20, (1, 0, 0)), (0, 50, 70, (1, 0, 0)),
        (1, 110, 70, (0, 1, 0)), (2, 90, 120, (0, 0, 1)), (1, 140, 120, (1, 1, 0)),
        (0, 150, 20, (0, 1, 1)), (0, 190, 20, (0, 1, 1)), (0, 170, 60, (0, 1, 1)),
        (2, 190, 90, (0.5, 0.5, 0.5)),
        (0, 10, 190, (0, 0, 0)), (0, 20, 190, (0, 0, 0)),
    ]
    data = pack_vertices(verts, 8, 16, 8, dec, True)
    sh = pikepdf.Stream(pdf, data)
    sh.ShadingType = 4
    sh.ColorSpace = pikepdf.Name.DeviceRGB
    sh.BitsPerCoordinate = 16
    sh.BitsPerComponent = 8
    sh.BitsPerFlag = 8
    sh.Decode = dec
    # A uniform red triangle: its centroid must be red.
    return "hand_type4", sh, len(verts), [((50, 110 / 3), (1, 0, 0))]


def hand_type4_function(pdf):
    dec = [-50, 250, -50, 250, 0, 1]
    verts = [
        (0, 10, 10, (0,)), (0, 190, 10, (0,)), (0, 10, 190, (0,)),
        (1, 190, 190, (1,)), (2, 100, 195, (0.5,)),
    ]
    # 4 + 24 + 24 + 12 bits: items straddle bytes, vertices fill 8 bytes.
    data = pack_vertices(verts, 4, 24, 12, dec, True)
    sh = pikepdf.Stream(pdf, data)
    sh.ShadingType = 4
    sh.ColorSpace = pikepdf.Name.DeviceRGB
    sh.BitsPerCoordinate = 24
    sh.BitsPerComponent = 12
    sh.BitsPerFlag = 4
    sh.Decode = dec
    sh.Function = rgb_function(pdf)
    # t = 0 all over the first triangle: the colour is C0.
    return "hand_type4_function", sh, len(verts), [((70, 70), (1, 0, 0))]


def hand_type5(pdf):
    dec = [0, 200, 0, 200, 0, 1, 0, 1, 0, 1, 0, 1]
    cols = [(0, 0, 0, 0), (1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0)]
    verts = []
    for row in range(3):
        for col in range(4):
            colour = (0.2, 0.4, 0.6, 0.0) if row < 2 and col < 2 else cols[(row + col) % 4]
            verts.append((0, 20 + 50 * col, 20 + 60 * row, colour))
    verts += [(0, 5, 195, (1, 1, 1, 1)), (0, 15, 195, (1, 1, 1, 1))]  # a partial row, unused
    data = pack_vertices(verts, 0, 12, 4, dec, False)
    sh = pikepdf.Stream(pdf, data)
    sh.ShadingType = 5
    sh.ColorSpace = pikepdf.Name.DeviceCMYK
    sh.BitsPerCoordinate = 12
    sh.BitsPerComponent = 4
    sh.VerticesPerRow = 4
    sh.Decode = dec
    # The first lattice cell is uniform; its centre is that colour.
    return "hand_type5", sh, len(verts), [((45, 50), (0.2, 0.4, 0.6, 0.0))]


def boundary(c00, c03, c33, c30):
    """The 12 boundary points of a straight-edged patch, in reading order:
    [0][0] to [0][3], to [3][3], to [3][0] and back."""
    def lerp(a, b, f):
        return (a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f)
    pts = []
    for a, b in [(c00, c03), (c03, c33), (c33, c30), (c30, c00)]:
        pts += [a, lerp(a, b, 1 / 3), lerp(a, b, 2 / 3)]
    return pts


def hand_type6(pdf):
    dec = [0, 255, 0, 255, 0, 1]
    # Four squares, each sharing an edge with the one before through
    # flags 1, 2 and 3.
    patches = [
        (0, boundary((20, 20), (20, 80), (80, 80), (80, 20)), [(0.5,), (0.5,), (0.5,), (0.5,)]),
        (1, boundary((20, 80), (80, 80), (80, 140), (20, 140))[4:], [(1,), (0,)]),
        (2, boundary((80, 140), (20, 140), (20, 190), (80, 190))[4:], [(0.25,), (0.75,)]),
        (3, boundary((80, 190), (80, 140), (140, 140), (140, 190))[4:], [(0,), (1,)]),
    ]
    # 12-bit coordinates straddle bytes; every patch fills whole bytes.
    data = pack_patches(patches, 8, 12, 16, dec)
    sh = pikepdf.Stream(pdf, data)
    sh.ShadingType = 6
    sh.ColorSpace = pikepdf.Name.DeviceRGB
    sh.BitsPerCoordinate = 12
    sh.BitsPerComponent = 16
    sh.BitsPerFlag = 8
    sh.Decode = dec
    sh.Function = rgb_function(pdf)
    # The first patch has t = 0.5 at every corner.
    return "hand_type6", sh, len(patches), [((50, 50), (0.5, 0, 0.5))]


def render_check(tmp, build):
    """Builds a hand-made shading on a page of its own, has MuPDF paint it
    and checks the pixels at the check points; gives the name, the shading
    read back from the saved file, and its expected vertex or patch count."""
    pdf = pikepdf.new()
    name, sh, count, checks = build(pdf)
    page = pdf.add_blank_page(page_size=(200, 200))
    page.Resources = pikepdf.Dictionary(Shading=pikepdf.Dictionary(S0=pdf.make_indirect(sh)))
    page.Contents = pdf.make_stream(b"/S0 sh")
    path = os.path.join(tmp, name + ".pdf")
    pdf.save(path)
    doc = fitz.open(path)
    pix = doc[0].get_pixmap(dpi=72, colorspace=fitz.csRGB, alpha=False)
    for (x, y), want in checks:
        got = pix.pixel(int(x), int(200 - y))
        if len(want) == 4:  # CMYK through the plain conversion
            c, m, yy, k = want
            want = (1 - min(1, c + k), 1 - min(1, m + k), 1 - min(1, yy + k))
        want = tuple(int(round(v * 255)) for v in want)
        assert all(abs(a - b) <= 4 for a, b in zip(got, want)), (name, (x, y), got, want)
    doc.close()
    reread = pikepdf.open(path)
    return name, reread.pages[0].Resources.Shading.S0, count, reread


def make_hand_made(tmp):
    for build in (hand_type4, hand_type4_function, hand_type5, hand_type6):
        name, sh, count, keep = render_check(tmp, build)
        data = sh.read_bytes()
        save(name, sh)
        if int(sh.ShadingType) <= 5:
            record_triangles(name, sh, data, count)
        else:
            record_patches(name, sh, data, count)
        keep.close()


def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        make_reportlab(tmp)
        make_cairo(tmp)
        make_hand_made(tmp)
    with open(os.path.join(OUT, "manifest.txt"), "w") as f:
        f.write("# made by tests/scripts/make_shading_fixtures.py (reportlab %s, cairo %s, pikepdf %s, %s)\n"
                % (reportlab.Version, cairo.cairo_version_string(), pikepdf.__version__, fitz.VersionBind))
        f.write("\n".join(manifest) + "\n")


if __name__ == "__main__":
    main()
