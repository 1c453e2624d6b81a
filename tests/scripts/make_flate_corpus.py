#!/usr/bin/python3
"""Writes the seed corpus of the Flate fuzz target (fuzz/corpus/flate/).

Each seed is one byte choosing the row predictor (0: none; 0xc0 and above:
a predictor, with colours and columns from the next two bytes) followed by a
zlib stream: dynamic, fixed and stored blocks, a sync flush that puts a
stored block after Huffman-coded ones, predicted rows, and a bad block type.
Run from the repository root with /usr/bin/python3.
"""
import hashlib
import os
import random
import zlib

random.seed(7)
out = "fuzz/corpus/flate"
os.makedirs(out, exist_ok=True)
text = b"BT /F1 12 Tf 72 720 Td (Hello) Tj ET\n" * 40
seeds = [
    b"\x00" + zlib.compress(text, 9),
    b"\x00" + zlib.compress(b"abcabcabcabc", 1),
    b"\x00" + zlib.compress(bytes(random.getrandbits(8) for _ in range(300)), 0),
]
c = zlib.compressobj(6)
seeds.append(b"\x00" + c.compress(text) + c.flush(zlib.Z_SYNC_FLUSH) + c.compress(b"tail" * 20) + c.flush())
rows = b"".join(bytes([2]) + bytes((i * j) & 255 for j in range(12)) for i in range(10))
seeds.append(bytes([0xc0 | 3, 2, 5]) + zlib.compress(rows))
seeds.append(bytes([0xc0 | (3 << 3), 0, 11]) + zlib.compress(bytes(range(120))))
seeds.append(b"\x00\x78\x9c\x07")
for s in seeds:
    with open(os.path.join(out, hashlib.sha1(s).hexdigest()), "wb") as f:
        f.write(s)
