#!/usr/bin/python3
"""Writes, beside each PDF of tests/data/fonts/pdf/ that the interpreter's
text tests read, the page text that MuPDF extracts from it
(`mutool draw -F txt`), as NAME.pdf.txt. The tests compare the Unicode
values that reach the output device with it, ignoring white space (MuPDF
lays the text out in lines and words of its own) and with ligatures spelled
out, as MuPDF writes them.

Needs mupdf-tools. Usage: /usr/bin/python3 tests/scripts/make_text_oracle.py
"""

import os
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DIR = os.path.join(ROOT, "tests", "data", "fonts", "pdf")
NAMES = ["std14.pdf", "cjk-h.pdf", "cjk-v.pdf", "cairo-ttf.pdf", "cairo-cff.pdf", "type3.pdf"]


def main():
    for name in NAMES:
        path = os.path.join(DIR, name)
        text = subprocess.run(["mutool", "draw", "-F", "txt", "-o", "-", path], check=True,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        with open(path + ".txt", "wb") as f:
            f.write(text)


if __name__ == "__main__":
    main()
