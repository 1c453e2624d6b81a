#!/usr/bin/python3
"""Writes the text-encoding bundle (textencode.bundle) that the engine
settings read: the Adobe CMaps of the Japan1, GB1, CNS1 and Korea1 character
collections, one cidToUnicode file per collection, and charset.config naming
them. Source: the CMap resources of libfontbox2-java (fontbox2.jar), which
carry Adobe's notice in each file.

  /usr/bin/python3 scripts/gen/make_textencode_bundle.py --out DIR [--root PATH]

DIR receives charset.config, <collection>.cidToUnicode and CMap/<collection>/.
charset.config names the CMap folders by absolute path: PATH (default: DIR
made absolute) is where the bundle will stand when the program reads it, so
an installed bundle can be written in the build tree.

cidToUnicode files: line n holds, in hexadecimal, the Unicode value of CID n
(0 for none), made from the collection's Adobe-<Ordering>-UCS2 CMap with
UTF-16 surrogate pairs combined into one code point. A CID that stands for
several characters (1361 of Japan1, 537 of Korea1, such as "sec" or "(("),
gets its first character: the engine's maps hold one value per CID.
"""

import argparse
import os
import re
import shutil
import sys
import zipfile

FONTBOX_JAR = "/usr/share/java/fontbox2.jar"
PREFIX = "org/apache/fontbox/cmap/"
COLLECTIONS = ["Japan1", "GB1", "CNS1", "Korea1"]


def utf16_chars(hex_digits):
    units = [int(hex_digits[i:i + 4], 16) for i in range(0, len(hex_digits) - 3, 4)]
    chars = []
    i = 0
    while i < len(units):
        u = units[i]
        if 0xD800 <= u <= 0xDBFF and i + 1 < len(units) and 0xDC00 <= units[i + 1] <= 0xDFFF:
            chars.append(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00))
            i += 2
        else:
            chars.append(u)
            i += 1
    return chars


def cid_to_unicode(text):
    """CID -> first character of its text, from a CID-to-UTF-16 CMap."""
    values = {}
    hexes = r"<([0-9A-Fa-f]+)>"
    for block in re.findall(r"beginbfchar(.*?)endbfchar", text, re.S):
        for cid, dest in re.findall(hexes + r"\s*" + hexes, block):
            chars = utf16_chars(dest)
            if chars:
                values[int(cid, 16)] = chars[0]
    for block in re.findall(r"beginbfrange(.*?)endbfrange", text, re.S):
        for first, last, dest in re.findall(hexes + r"\s*" + hexes + r"\s*" + hexes, block):
            chars = utf16_chars(dest)
            if not chars:
                continue
            for i, cid in enumerate(range(int(first, 16), int(last, 16) + 1)):
                values[cid] = chars[0] + i
        assert "[" not in block, "bfrange arrays are not expected in these files"
    return values


def collection_of(text):
    registry = re.search(r"/Registry\s*\(([^)]*)\)", text)
    ordering = re.search(r"/Ordering\s*\(([^)]*)\)", text)
    if not registry or not ordering:
        return None
    return registry.group(1) + "-" + ordering.group(1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--root", help="absolute path of the bundle when it is read")
    parser.add_argument("--jar", default=FONTBOX_JAR)
    args = parser.parse_args()
    out = os.path.abspath(args.out)
    root = args.root or out
    if not os.path.isabs(root):
        sys.exit("make_textencode_bundle: --root must be an absolute path")

    wanted = {"Adobe-" + c for c in COLLECTIONS}
    cmaps = {}
    ucs2 = {}
    with zipfile.ZipFile(args.jar) as jar:
        for entry in sorted(jar.namelist()):
            name = entry[len(PREFIX):]
            if not entry.startswith(PREFIX) or not name or "/" in name or name.endswith(".class"):
                continue
            text = jar.read(entry).decode("latin-1")
            m = re.match(r"Adobe-(\w+)-UCS2$", name)
            if m:
                ucs2["Adobe-" + m.group(1)] = text
                continue
            collection = collection_of(text)
            if collection in wanted:
                cmaps.setdefault(collection, []).append((name, jar.read(entry)))

    if os.path.isdir(os.path.join(out, "CMap")):
        shutil.rmtree(os.path.join(out, "CMap"))
    os.makedirs(out, exist_ok=True)
    lines = ["# Text-encoding configuration of the engine, written by",
             "# scripts/gen/make_textencode_bundle.py from libfontbox2-java's Adobe CMaps."]
    for collection in sorted(wanted):
        if collection not in cmaps or collection not in ucs2:
            sys.exit("make_textencode_bundle: no CMaps for " + collection)
        folder = os.path.join(out, "CMap", collection)
        os.makedirs(folder)
        for name, data in cmaps[collection]:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        values = cid_to_unicode(ucs2[collection])
        file_name = collection + ".cidToUnicode"
        with open(os.path.join(out, file_name), "w", encoding="ascii") as f:
            for cid in range(max(values) + 1):
                f.write("%04x\n" % values.get(cid, 0))
        lines.append("cidToUnicode %s %s" % (collection, file_name))
        lines.append('cMapDir %s "%s"' % (collection, os.path.join(root, "CMap", collection)))
    with open(os.path.join(out, "charset.config"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
