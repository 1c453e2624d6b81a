#!/usr/bin/python3
"""Makes the inputs of bench/decoders_bench.cpp in a folder (default
/tmp/decoder-bench, or the first argument): a scanned-page-like bilevel
image coded as CCITT G4 and G3, a photograph-like picture as baseline and
progressive JPEG, and a page image as LZW, each with its decoded size.
Needs python3-pil, libtiff-tools and libjpeg-turbo-progs."""
import os
import random
import subprocess
import sys

from PIL import Image, ImageDraw, ImageFilter

OUT = sys.argv[1] if len(sys.argv) > 1 else "/tmp/decoder-bench"


def run(*args):
    subprocess.run(list(args), check=True)


def strip(path):
    with Image.open(path) as im:
        tags = dict(im.tag_v2)
    off, cnt = tags[273], tags[279]
    off = off[0] if isinstance(off, tuple) else off
    cnt = cnt[0] if isinstance(cnt, tuple) else cnt
    with open(path, "rb") as f:
        f.seek(off)
        return f.read(cnt)


def page(w, h):
    """A text page: lines of words, a few rules and boxes."""
    rnd = random.Random(1)
    im = Image.new("1", (w, h), 1)
    d = ImageDraw.Draw(im)
    y = 150
    while y < h - 150:
        x = 150
        while x < w - 300:
            wl = rnd.randrange(40, 220)
            d.rectangle((x, y, x + wl, y + 22), fill=0)
            for k in range(x + 4, x + wl, 9):
                d.line((k, y + 3, k, y + 19), fill=1)
            x += wl + 25
        y += 48
    d.rectangle((300, 300, w - 300, 700), outline=0, width=5)
    return im


def main():
    os.makedirs(OUT, exist_ok=True)
    w, h = 2480, 3508
    tif = os.path.join(OUT, "page.tif")
    page(w, h).save(tif, compression="raw")
    sizes = []
    for name, comp in (("page.g4", "g4"), ("page.g3", "g3:2d")):
        run("tiffcp", "-c", comp, "-r", str(h), tif, os.path.join(OUT, "tmp.tif"))
        open(os.path.join(OUT, name), "wb").write(strip(os.path.join(OUT, "tmp.tif")))
    sizes.append("ccitt %d %d" % (w, h))
    # A grey page for LZW.
    grey = page(w, h).convert("L").filter(ImageFilter.GaussianBlur(1))
    grey.save(os.path.join(OUT, "grey.tif"), compression="raw")
    run("tiffcp", "-c", "lzw", "-r", str(h), os.path.join(OUT, "grey.tif"), os.path.join(OUT, "tmp.tif"))
    open(os.path.join(OUT, "page.lzw"), "wb").write(strip(os.path.join(OUT, "tmp.tif")))
    # A photograph-like picture: smooth gradients, shapes and grain.
    pw, ph = 2048, 1536
    rnd = random.Random(2)
    pic = Image.new("RGB", (pw, ph))
    d = ImageDraw.Draw(pic)
    for i in range(400):
        x, y = rnd.randrange(pw), rnd.randrange(ph)
        r = rnd.randrange(20, 300)
        d.ellipse((x - r, y - r, x + r, y + r), fill=(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)))
    pic = pic.filter(ImageFilter.GaussianBlur(6))
    noise = Image.effect_noise((pw, ph), 20).convert("RGB")
    pic = Image.blend(pic, noise, 0.15)
    ppm = os.path.join(OUT, "photo.ppm")
    pic.save(ppm)
    run("cjpeg", "-quality", "85", "-outfile", os.path.join(OUT, "photo.jpg"), ppm)
    run("jpegtran", "-progressive", "-outfile", os.path.join(OUT, "photo-progressive.jpg"),
        os.path.join(OUT, "photo.jpg"))
    for f in ("tmp.tif", "page.tif", "grey.tif", "photo.ppm"):
        os.remove(os.path.join(OUT, f))
    for f in sorted(os.listdir(OUT)):
        print("%s: %d bytes" % (f, os.path.getsize(os.path.join(OUT, f))))


if __name__ == "__main__":
    main()
