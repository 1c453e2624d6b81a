#!/usr/bin/python3
"""Writes pages of many small distinct filled shapes into DIR, for
capture_bench.py --pictures: every shape is a triangle or a quadrilateral
of 6 to 24 points in a colour of its own, which the converter draws as a
small picture of its own (so a page of 1,000 shapes makes about 1,000
distinct PNG pictures).

pictures100x10.pdf    ten pages of 100 shapes
pictures1000x10.pdf   ten pages of 1,000 shapes
pictures1000.pdf      one page of 1,000 shapes
pictures1000x40.pdf   40 pages of 1,000 shapes (memory and time a page
pictures1000x160.pdf  160 pages of 1,000 shapes  must not grow with the pages)

  /usr/bin/python3 bench/make_small_pictures_bench_pdfs.py DIR
"""
import os
import random
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "scripts"))
from make_hostile_graphics_fixtures import stream, write_pdf  # noqa: E402

LETTER = (612, 792)


def shapes_content(count, seed):
    rnd = random.Random(seed)
    out = bytearray()
    for k in range(count):
        x, y = rnd.uniform(20, 560), rnd.uniform(20, 740)
        out += b"%.3f %.3f %.3f rg " % (rnd.random(), rnd.random(), rnd.random())
        corners = 3 if k % 2 else 4
        points = [(x + rnd.uniform(0, 24), y + rnd.uniform(0, 24)) for _ in range(corners)]
        # Make sure the box is at least 6 points each way.
        points[0] = (x, y)
        points[1] = (x + 6 + rnd.uniform(0, 18), y + 6 + rnd.uniform(0, 18))
        out += b"%.2f %.2f m " % points[0]
        for p in points[1:]:
            out += b"%.2f %.2f l " % p
        out += b"h f\n"
    return bytes(out)


def pages_pdf(path, contents):
    """A PDF of one page per content stream."""
    n = len(contents)
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % (3 + 2 * k) for k in range(n)), n)]
    for k, content in enumerate(contents):
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R >>" %
                       (LETTER[0], LETTER[1], 4 + 2 * k))
        objects.append(stream(b"/Filter /FlateDecode", zlib.compress(content)))
    write_pdf(path, objects)


def main_into(folder):
    os.makedirs(folder, exist_ok=True)
    for name, pages, count in (("pictures100x10.pdf", 10, 100), ("pictures1000x10.pdf", 10, 1000),
                               ("pictures1000.pdf", 1, 1000), ("pictures1000x40.pdf", 40, 1000),
                               ("pictures1000x160.pdf", 160, 1000)):
        pages_pdf(os.path.join(folder, name), [shapes_content(count, 7 + p) for p in range(pages)])


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    main_into(sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
