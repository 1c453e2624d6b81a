#!/usr/bin/python3
"""Makes the JPEG 2000 fixtures of tests/document/JPXStream_test.cpp.

Small images are encoded with opj_compress in many variants (progression
orders, tiles, tile-parts, offsets, sub-sampling, 1 to 16 bits, layers,
code-block sizes, raw codestreams and JP2 files) and decoded again with
opj_decompress, the reference. For each file the manifest records the byte
stream that JPXStream must deliver for the reference samples (its MD5 for the
reversible files, the bytes themselves for the irreversible ones, which are
compared by PSNR), the image size and the image parameters. A few images are
also wrapped into PDFs by img2pdf.

Usage: make_jpx_fixtures.py OUTDIR   (tests/data/jpx)
Needs: opj_compress, opj_decompress (libopenjp2-tools), img2pdf.
"""
import hashlib
import os
import random
import shutil
import subprocess
import sys
import tempfile

W, H = 33, 27


def pgx(path, bits, signed, w, h, samples):
    data = bytearray()
    for v in samples:
        v &= 0xffff if bits > 8 else 0xff
        data += v.to_bytes(2, 'big') if bits > 8 else bytes([v])
    with open(path, 'wb') as f:
        f.write(b'PG ML %s %d %d %d\n' % (b'-' if signed else b'+', bits, w, h) + bytes(data))


def pnm(path, comps, maxval, w, h, samples):
    data = bytearray()
    for v in samples:
        data += v.to_bytes(2, 'big') if maxval > 255 else bytes([v])
    magic = b'P5' if comps == 1 else b'P6'
    with open(path, 'wb') as f:
        f.write(b'%s\n%d %d\n%d\n' % (magic, w, h, maxval) + bytes(data))


def raw(path, bits, signed, w, h, subs, seed):
    # Planar, big-endian samples of every component at its own size.
    rnd = random.Random(seed)
    data = bytearray()
    for c, (dx, dy) in enumerate(subs):
        cw, ch = (w + dx - 1) // dx, (h + dy - 1) // dy
        for y in range(ch):
            for x in range(cw):
                v = picture(x, y, c, bits, rnd)
                if signed:
                    v -= 1 << (bits - 1)
                v &= 0xffff if bits > 8 else 0xff
                data += v.to_bytes(2, 'big') if bits > 8 else bytes([v])
    with open(path, 'wb') as f:
        f.write(bytes(data))


def picture(x, y, c, bits, rnd):
    # Gradients with an edge and some noise: every coding pass gets work.
    top = 1 << bits
    v = ((x * 37 + y * 11 + c * 50) * top) // 600
    if (x - 16) ** 2 + (y - 13) ** 2 < 60:
        v += top // 3
    v += rnd.randint(0, top // 16 + 1)
    return v % top


def make_sources(d):
    rnd = random.Random(7)
    gray = [picture(x, y, 0, 8, rnd) for y in range(H) for x in range(W)]
    pnm(os.path.join(d, 'g8.pgm'), 1, 255, W, H, gray)
    rgb = [picture(x, y, c, 8, rnd) for y in range(H) for x in range(W) for c in range(3)]
    pnm(os.path.join(d, 'c8.ppm'), 3, 255, W, H, rgb)
    g16 = [picture(x, y, 0, 16, rnd) for y in range(H) for x in range(W)]
    pnm(os.path.join(d, 'g16.pgm'), 1, 65535, W, H, g16)
    c16 = [picture(x, y, c, 16, rnd) for y in range(H) for x in range(W) for c in range(3)]
    pnm(os.path.join(d, 'c16.ppm'), 3, 65535, W, H, c16)
    for bits in range(1, 17):
        for signed in (False, True):
            samples = []
            for y in range(H):
                for x in range(W):
                    v = picture(x, y, 0, bits, rnd)
                    samples.append(v - (1 << (bits - 1)) if signed else v)
            pgx(os.path.join(d, 'p%d%s.pgx' % (bits, 's' if signed else 'u')), bits, signed, W, H, samples)
    raw(os.path.join(d, 's420.raw'), 8, False, W, H, [(1, 1), (2, 2), (2, 2), (1, 1)], 11)
    raw(os.path.join(d, 's21.raw'), 8, False, W, H, [(1, 1), (2, 1), (1, 2)], 12)
    raw(os.path.join(d, 'k8.raw'), 8, False, W, H, [(1, 1)] * 4, 13)
    raw(os.path.join(d, 's12.raw'), 12, True, W, H, [(1, 1), (1, 2), (2, 2)], 14)


RAW_FORMATS = {
    's420.raw': '%d,%d,4,8,u@1x1:2x2:2x2:1x1' % (W, H),
    's21.raw': '%d,%d,3,8,u@1x1:2x1:1x2' % (W, H),
    'k8.raw': '%d,%d,4,8,u' % (W, H),
    's12.raw': '%d,%d,3,12,s@1x1:1x2:2x2' % (W, H),
}

# (name, source, extension, opj_compress arguments)
EXACT = [
    ('gray8', 'g8.pgm', 'j2k', '-n 4'),
    ('rgb8_rct', 'c8.ppm', 'j2k', '-n 4'),
    ('rgb8_no_transform', 'c8.ppm', 'j2k', '-n 4 -mct 0'),
    ('rgb8_jp2', 'c8.ppm', 'jp2', '-n 4'),
    ('gray8_jp2', 'g8.pgm', 'jp2', '-n 3'),
    ('layers_lossless', 'g8.pgm', 'j2k', '-n 4 -r 20,5,1'),
    ('layers_truncated', 'c8.ppm', 'j2k', '-n 3 -r 30,10'),
    ('order_lrcp', 'c8.ppm', 'j2k', '-n 3 -r 30,10,1 -p LRCP'),
    ('order_rlcp', 'c8.ppm', 'j2k', '-n 3 -r 30,10,1 -p RLCP'),
    ('order_rpcl', 'c8.ppm', 'j2k', '-n 3 -r 30,10,1 -p RPCL'),
    ('order_pcrl', 'c8.ppm', 'j2k', '-n 3 -r 30,10,1 -p PCRL'),
    ('order_cprl', 'c8.ppm', 'j2k', '-n 3 -r 30,10,1 -p CPRL'),
    ('order_rpcl_subsampled', 's420.raw', 'j2k', '-n 3 -r 20,1 -p RPCL'),
    ('order_cprl_subsampled', 's21.raw', 'j2k', '-n 3 -r 20,1 -p CPRL'),
    ('tiles', 'c8.ppm', 'j2k', '-n 3 -t 16,16'),
    ('tiles_offsets', 'c8.ppm', 'j2k', '-n 2 -t 16,16 -T 3,2 -d 7,4'),
    ('small_tiles_offsets_rpcl', 'c8.ppm', 'j2k', '-n 3 -t 8,8 -T 1,1 -d 3,2 -r 5,1 -p RPCL'),
    ('image_offset', 'g8.pgm', 'j2k', '-n 3 -d 5,3'),
    ('tileparts_r', 'c8.ppm', 'j2k', '-n 3 -t 16,16 -TP R -r 10,1'),
    ('tileparts_l', 'c8.ppm', 'j2k', '-n 3 -TP L -r 10,3,1'),
    ('tileparts_c', 'c8.ppm', 'j2k', '-n 3 -TP C -p CPRL'),
    ('blocks_4x4', 'c8.ppm', 'j2k', '-n 3 -b 4,4'),
    ('blocks_16x64', 'g8.pgm', 'j2k', '-n 3 -b 16,64'),
    ('blocks_64x4', 'g8.pgm', 'j2k', '-n 2 -b 64,4'),
    ('blocks_8x8_layers', 'c8.ppm', 'j2k', '-n 3 -b 8,8 -r 40,8,2,1'),
    ('no_decomposition', 'c8.ppm', 'j2k', '-n 1'),
    ('sop_eph', 'c8.ppm', 'j2k', '-n 3 -SOP -EPH -r 10,1'),
    ('plt_tlm', 'c8.ppm', 'j2k', '-n 3 -PLT -TLM -t 16,16'),
    ('precinct_64', 'c8.ppm', 'j2k', '-n 3 -c [64,64]'),
    ('predictable_termination', 'g8.pgm', 'j2k', '-n 3 -M 16'),
    ('subsampled_420', 's420.raw', 'j2k', '-n 3'),
    ('subsampled_mixed_offset', 's21.raw', 'j2k', '-n 2 -d 3,1'),
    ('cmyk8', 'k8.raw', 'j2k', '-n 3'),
    ('signed12_subsampled', 's12.raw', 'j2k', '-n 3 -r 8,1'),
    ('gray16', 'g16.pgm', 'j2k', '-n 3'),
    ('gray16_jp2', 'g16.pgm', 'jp2', '-n 3 -r 5,1'),
    ('rgb16_rct', 'c16.ppm', 'j2k', '-n 3'),
]
for _bits in range(1, 17):
    for _s in ('u', 's'):
        EXACT.append(('bits%d%s' % (_bits, _s), 'p%d%s.pgx' % (_bits, _s), 'j2k', '-n 3'))

# Irreversible: (name, source, extension, arguments, minimum PSNR in dB)
LOSSY = [
    ('ict_rgb8', 'c8.ppm', 'j2k', '-n 3 -I', 45),
    ('ict_rgb8_jp2_layers', 'c8.ppm', 'jp2', '-n 3 -I -r 20,5,1', 45),
    ('irreversible_gray8_rate', 'g8.pgm', 'j2k', '-n 4 -I -r 8', 45),
    ('irreversible_tiles_offsets', 'c8.ppm', 'j2k', '-n 2 -I -mct 0 -t 16,16 -T 3,2 -d 7,4', 45),
    ('irreversible_gray16', 'g16.pgm', 'j2k', '-n 3 -I', 60),
    ('ict_rgb16', 'c16.ppm', 'j2k', '-n 3 -I', 60),
]

# Options the decoder refuses: (name, source, arguments, what the message names)
UNSUPPORTED = [
    ('precinct_partitions', 'c8.ppm', '-n 3 -c [16,16]', 'precinct partitions'),
    ('style_bypass', 'g8.pgm', '-n 3 -M 1', 'code-block style options'),
    ('style_reset_restart_segmark', 'g8.pgm', '-n 3 -M 38', 'code-block style options'),
    ('progression_change', 'c8.ppm', '-n 3 -POC T1=0,0,1,3,3,CPRL', 'progression order changes (POC)'),
    ('region_of_interest', 'c8.ppm', '-n 3 -ROI c=0,U=3', 'region of interest (RGN)'),
]

# JP2 files wrapped into PDFs by img2pdf: (name, source, arguments)
PDFS = [
    ('pdf_rgb8', 'c8.ppm', '-n 3'),
    ('pdf_gray8_tiles', 'g8.pgm', '-n 3 -t 16,16'),
]


def run(cmd, cwd):
    subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def encode(tmp, source, out, args):
    cmd = ['opj_compress', '-i', source, '-o', out] + args.split()
    if source in RAW_FORMATS:
        cmd += ['-F', RAW_FORMATS[source]]
    run(cmd, tmp)


def codestream_siz(data):
    """Reference grid and components of the SIZ segment."""
    at = data.index(b'\xff\x4f\xff\x51') + 4
    be = lambda p, n: int.from_bytes(data[p:p + n], 'big')
    xsiz, ysiz, xo, yo = (be(at + 4 + 4 * i, 4) for i in range(4))
    count = be(at + 36, 2)
    comps = []
    for c in range(count):
        ssiz, dx, dy = data[at + 38 + 3 * c], data[at + 39 + 3 * c], data[at + 40 + 3 * c]
        comps.append(((ssiz & 0x7f) + 1, bool(ssiz & 0x80), dx, dy))
    return xsiz, ysiz, xo, yo, comps


def read_pgx(path):
    with open(path, 'rb') as f:
        blob = f.read()
    header, body = blob.split(b'\n', 1)
    parts = header.split()
    # "PG ML +|- depth w h" (the sign may be glued to the depth).
    rest = b' '.join(parts[2:]).replace(b'+', b'+ ').replace(b'-', b'- ').split()
    signed = rest[0] == b'-'
    depth, w, h = int(rest[1]), int(rest[2]), int(rest[3])
    n = 2 if depth > 8 else 1
    vals = []
    for i in range(w * h):
        v = int.from_bytes(body[i * n:(i + 1) * n], 'big')
        if signed and v >= 1 << (8 * n - 1):
            v -= 1 << (8 * n)
        vals.append(v)
    return w, h, vals


# opj_decompress takes three components whose second is sub-sampled
# horizontally for YCbCr and converts them to RGB after decoding; the
# sub-sampled sources avoid that shape (4 components, or 1x1:1x2:2x2) so
# that its output is the codestream's samples.


def expected_stream(tmp, coded):
    """Decodes with opj_decompress and packs the samples as JPXStream does:
    component after component, pixel after pixel, each at its precision,
    most significant bit first; component sample k covers the reference
    positions from k * separation on."""
    with open(os.path.join(tmp, coded), 'rb') as f:
        data = f.read()
    xsiz, ysiz, xo, yo, comps = codestream_siz(data)
    for old in os.listdir(tmp):
        if old.startswith('ref_'):
            os.remove(os.path.join(tmp, old))
    run(['opj_decompress', '-i', coded, '-o', 'ref.pgx'], tmp)
    planes = []
    for c, (prec, signed, dx, dy) in enumerate(comps):
        path = os.path.join(tmp, 'ref_%d.pgx' % c) if len(comps) > 1 or os.path.exists(
            os.path.join(tmp, 'ref_0.pgx')) else os.path.join(tmp, 'ref.pgx')
        w, h, vals = read_pgx(path)
        cx0, cy0 = -(-xo // dx), -(-yo // dy)
        planes.append((prec, dx, dy, cx0, cy0, w, h, vals))
    out = bytearray()
    acc, nbits = 0, 0
    for y in range(yo, ysiz):
        for x in range(xo, xsiz):
            for prec, dx, dy, cx0, cy0, w, h, vals in planes:
                kx = min(max(x // dx, cx0), cx0 + w - 1) - cx0
                ky = min(max(y // dy, cy0), cy0 + h - 1) - cy0
                acc = (acc << prec) | (vals[ky * w + kx] & ((1 << prec) - 1))
                nbits += prec
                while nbits >= 8:
                    nbits -= 8
                    out.append((acc >> nbits) & 0xff)
                acc &= (1 << nbits) - 1
    if nbits:
        out.append((acc << (8 - nbits)) & 0xff)
    return xsiz - xo, ysiz - yo, len(comps), bytes(out)


def image_params(data, ext):
    """What JPXStream::imageParams gives: bits and colour mode."""
    if ext == 'jp2':
        i = data.index(b'ihdr')
        bits = (data[i + 14] & 0x7f) + 1
        j = data.index(b'colr')
        enum = int.from_bytes(data[j + 7:j + 11], 'big')
        mode = {0: 1, 17: 1, 16: 2, 20: 2, 21: 2, 12: 3}.get(enum, 0)
        return bits, mode
    xsiz, ysiz, xo, yo, comps = codestream_siz(data)
    return comps[0][0], {1: 1, 3: 2, 4: 3}.get(len(comps), 0)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    outdir = os.path.abspath(sys.argv[1])
    os.makedirs(outdir, exist_ok=True)
    for old in os.listdir(outdir):
        os.remove(os.path.join(outdir, old))
    tmp = tempfile.mkdtemp()
    manifest = ['# name file kind width height components bits mode md5-or-expected-file min-psnr']
    try:
        make_sources(tmp)
        for name, source, ext, args in EXACT:
            coded = name + '.' + ext
            encode(tmp, source, coded, args)
            w, h, nc, stream = expected_stream(tmp, coded)
            with open(os.path.join(tmp, coded), 'rb') as f:
                data = f.read()
            bits, mode = image_params(data, ext)
            shutil.copy(os.path.join(tmp, coded), os.path.join(outdir, coded))
            manifest.append('%s %s exact %d %d %d %d %d %s 0' %
                            (name, coded, w, h, nc, bits, mode, hashlib.md5(stream).hexdigest()))
        for name, source, ext, args, psnr in LOSSY:
            coded = name + '.' + ext
            encode(tmp, source, coded, args)
            w, h, nc, stream = expected_stream(tmp, coded)
            with open(os.path.join(tmp, coded), 'rb') as f:
                data = f.read()
            bits, mode = image_params(data, ext)
            shutil.copy(os.path.join(tmp, coded), os.path.join(outdir, coded))
            with open(os.path.join(outdir, name + '.expected'), 'wb') as f:
                f.write(stream)
            manifest.append('%s %s psnr %d %d %d %d %d %s %d' %
                            (name, coded, w, h, nc, bits, mode, name + '.expected', psnr))
        for name, source, args, what in UNSUPPORTED:
            coded = name + '.j2k'
            encode(tmp, source, coded, args)
            shutil.copy(os.path.join(tmp, coded), os.path.join(outdir, coded))
            manifest.append('%s %s unsupported %s' % (name, coded, what.replace(' ', '_')))
        for name, source, args in PDFS:
            coded = name + '.jp2'
            encode(tmp, source, coded, args)
            w, h, nc, stream = expected_stream(tmp, coded)
            with open(os.path.join(tmp, coded), 'rb') as f:
                data = f.read()
            bits, mode = image_params(data, 'jp2')
            run(['img2pdf', coded, '-o', name + '.pdf'], tmp)
            shutil.copy(os.path.join(tmp, name + '.pdf'), os.path.join(outdir, name + '.pdf'))
            manifest.append('%s %s pdf %d %d %d %d %d %s 0' %
                            (name, name + '.pdf', w, h, nc, bits, mode, hashlib.md5(stream).hexdigest()))
    finally:
        shutil.rmtree(tmp)
    with open(os.path.join(outdir, 'manifest.txt'), 'w') as f:
        f.write('\n'.join(manifest) + '\n')


if __name__ == '__main__':
    main()
