#!/usr/bin/env python3
"""Reads an archive back whole with Python's zipfile and `unzip -t`.

check_zip.py ARCHIVE --entries N [--utf8 NAME] [--zip64]

Every entry must hold its name's unit, b"<p>" + name + b"</p>", repeated any
number of times (none for an empty entry), so that the archive's writer is
checked byte for byte without a list of expected contents. --entries is the
count of entries; --utf8 names an entry that must carry the UTF-8 flag
(bit 11) and read back under that name; --zip64 asks for the zip64 end
record and its locator, and for the zip64 extra field on the entries whose
sizes or offsets the plain headers cannot say. Exit status 0 when all holds,
1 with the reasons printed, 77 when unzip is missing (the caller decides).
"""
import argparse
import shutil
import struct
import subprocess
import sys
import zipfile


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("archive")
    parser.add_argument("--entries", type=int, required=True)
    parser.add_argument("--utf8")
    parser.add_argument("--zip64", action="store_true")
    args = parser.parse_args()
    problems = []
    with zipfile.ZipFile(args.archive) as archive:
        infos = archive.infolist()
        if len(infos) != args.entries:
            problems.append("%d entries, expected %d" % (len(infos), args.entries))
        bad = archive.testzip()
        if bad is not None:
            problems.append("CRC or header of %r is wrong" % bad)
        for info in infos:
            data = archive.read(info)
            unit = b"<p>" + info.filename.encode("utf-8") + b"</p>"
            if len(data) % len(unit) != 0 or data != unit * (len(data) // len(unit)):
                problems.append("%r holds other bytes" % info.filename)
                break
        if args.utf8 is not None:
            found = [i for i in infos if i.filename == args.utf8]
            if not found:
                problems.append("no entry named %r" % args.utf8)
            elif not found[0].flag_bits & 0x800:
                problems.append("%r lacks the UTF-8 flag" % args.utf8)
        if args.zip64:
            if not any(len(i.extra) >= 4 and struct.unpack("<H", i.extra[:2])[0] == 1 for i in infos):
                problems.append("no entry carries a zip64 extra field")
    raw = open(args.archive, "rb").read()
    if args.zip64 and (b"PK\x06\x06" not in raw or b"PK\x06\x07" not in raw):
        problems.append("no zip64 end record or locator")
    unzip = shutil.which("unzip")
    if unzip is None:
        print("unzip is missing")
        return 77
    test = subprocess.run([unzip, "-t", "-qq", args.archive], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if test.returncode != 0:
        problems.append("unzip -t: %s" % test.stdout.decode("utf-8", "replace")[-2000:])
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
