#!/usr/bin/python3
"""Writes the seed corpus of the content-stream fuzz target: small content
streams that reach every operator family, each named by its SHA-1."""
import hashlib
import os
import sys

SEEDS = [
    b"q 1 0 0 1 10 10 cm 2 w 1 J 1 j 4 M [3 1] 0 d 0 0 m 50 0 l 50 50 l h S Q",
    b"0 0 100 50 re W n 1 0 0 rg 10 10 80 30 re B* 0 g 5 5 m 10 20 30 40 50 60 c 1 2 3 4 v 5 6 7 8 y b",
    b"/CS0 cs 1 sc /CS2 CS 0.5 SC /CS3 cs 0.2 0.8 scn 0 0 20 20 re f 0.1 0.2 0.3 0.4 k 0 0 1 RG 10 10 m 20 20 l S",
    b"/CS1 cs 0 0 1 /P2 scn 0 0 90 90 re f /Pattern cs /P0 scn 10 10 50 50 re f* /P1 scn 0 0 200 200 re f",
    b"/Sh0 sh q 0 0 50 50 re W n /Sh1 sh Q /Sh2 sh /G0 gs /G1 gs /Nope gs",
    b"q 50 0 0 50 10 10 cm /Im0 Do Q /Fm0 Do /Fm1 Do /Missing Do",
    b"BI /W 4 /H 2 /BPC 8 /CS /G ID EI\x00EI\xffEI EI 2 w BI /W 10 /H 3 /IM true /D [1 0] ID \x01EI\x02EI\x03 EI",
    b"BT /F1 12 Tf 1 0 0 1 10 10 Tm 2 Tc 3 Tw 90 Tz 14 TL 1 Tr 2 Ts (abc) Tj [(a) -250 (b)] TJ 1 2 (c) \" (d) ' T* 5 5 Td 5 5 TD ET",
    b"/Span <</MCID 1>> BDC /P MP EMC BX 1 2 foo EX 1 2 3 4 5 6 7 8 9 sc 0 d0 1 2 3 4 5 6 d1 /Perceptual ri 0.5 i",
    b"q q q Q Q Q Q 1 2 3 (x) [ << /A 1 >> ] re l c",
    b"0 0 m 1 1 l 2 2 l 3 3 l 4 4 l f 1e9 1e9 1e9 1e9 0 0 cm 0 0 10 10 re f 0 0 0 0 0 0 cm /Sh0 sh /Sh1 sh",
]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "fuzz", "corpus", "content")
    os.makedirs(out, exist_ok=True)
    for seed in SEEDS:
        with open(os.path.join(out, hashlib.sha1(seed).hexdigest()), "wb") as f:
            f.write(seed)


if __name__ == "__main__":
    main()
