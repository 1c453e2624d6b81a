#!/usr/bin/python3
"""Makes the RC4-encrypted fixtures of the security handler tests.

One small source PDF is encrypted by qpdf in several ways. For each result
the script writes NAME.pdf and NAME.txt into tests/data/security/. The text
file holds, one per line as "key type value":
  - the passwords used (user.password, owner.password; hex),
  - every entry of the Encrypt dictionary (encrypt.KEY..., nested crypt
    filter dictionaries with dotted keys), types int, bool, name, hex,
  - the first element of the trailer's ID (trailer.ID0),
  - the file key that qpdf reports (key),
  - the content stream and the Title string: object number and generation,
    the encrypted bytes as stored in the file, the bytes qpdf decrypts them
    to, and the decoded content stream.

Run with Debian's python3 (python3-pikepdf) and qpdf on PATH:
    /usr/bin/python3 tests/scripts/make_security_fixtures.py
"""
import os
import re
import subprocess
import sys
import tempfile

import pikepdf

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "data", "security")

USER = "user-pw"
OWNER = "owner-pw"

# name, user password, qpdf --encrypt arguments after the passwords
CASES = [
    ("rc4-40-v1r2", USER, ["40"]),
    ("rc4-128-v2r3", USER, ["128", "--use-aes=n"]),
    ("rc4-128-v4", USER, ["128", "--use-aes=n", "--force-V4"]),
    ("rc4-128-v4-clear-metadata", USER, ["128", "--use-aes=n", "--force-V4", "--cleartext-metadata"]),
    ("rc4-128-v2r3-empty-user", "", ["128", "--use-aes=n"]),
]


def run(args):
    return subprocess.run(args, check=True, capture_output=True).stdout


def make_source(path):
    pdf = pikepdf.new()
    pdf.add_blank_page()
    pdf.pages[0].Contents = pdf.make_stream(
        b"BT /F1 12 Tf 72 720 Td (Hello, encrypted world) Tj ET\n" * 20)
    pdf.docinfo["/Title"] = "A secret title"
    pdf.save(path, static_id=True)


def offsets(path, password):
    out = run(["qpdf", "--password=" + password, "--show-xref", path]).decode()
    result = {}
    for m in re.finditer(r"^(\d+)/(\d+): uncompressed; offset = (\d+)", out, re.M):
        result[(int(m.group(1)), int(m.group(2)))] = int(m.group(3))
    return result


def raw_stream(data, offset, length):
    start = data.index(b"stream", offset) + len(b"stream")
    if data[start:start + 2] == b"\r\n":
        start += 2
    else:
        start += 1
    return data[start:start + length]


def raw_hex_string(data, offset, key):
    m = re.compile(rb"/" + key + rb"\s*<([0-9a-fA-F\s]*)>").search(data, offset)
    return bytes.fromhex(m.group(1).decode())


def value_lines(prefix, obj):
    lines = []
    if isinstance(obj, pikepdf.Dictionary):
        for k in sorted(obj.keys()):
            lines += value_lines(prefix + "." + k[1:], obj[k])
    elif isinstance(obj, pikepdf.Name):
        lines.append("%s name %s" % (prefix, str(obj)[1:]))
    elif isinstance(obj, bool):
        lines.append("%s bool %s" % (prefix, "true" if obj else "false"))
    elif isinstance(obj, int):
        lines.append("%s int %d" % (prefix, obj))
    elif isinstance(obj, pikepdf.String):
        lines.append("%s hex %s" % (prefix, bytes(obj).hex()))
    else:
        raise SystemExit("unexpected value in Encrypt: %r" % (obj,))
    return lines


def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src.pdf")
        make_source(src)
        for name, user, args in CASES:
            pdf_path = os.path.join(OUT, name + ".pdf")
            run(["qpdf", "--allow-weak-crypto", "--static-id", "--encrypt", user, OWNER] + args +
                ["--", src, pdf_path])
            show = run(["qpdf", "--password=" + OWNER, "--show-encryption", "--show-encryption-key",
                        pdf_path]).decode()
            key = re.search(r"Encryption key = ([0-9a-f]+)", show).group(1)

            pdf = pikepdf.open(pdf_path, password=OWNER)
            data = open(pdf_path, "rb").read()
            where = offsets(pdf_path, OWNER)
            lines = ["user.password hex " + user.encode().hex(),
                     "owner.password hex " + OWNER.encode().hex()]
            lines += value_lines("encrypt", pdf.trailer.Encrypt)
            lines.append("trailer.ID0 hex " + bytes(pdf.trailer.ID[0]).hex())
            lines.append("key hex " + key)

            contents = pdf.pages[0].Contents
            num, gen = contents.objgen
            raw = raw_stream(data, where[(num, gen)], int(contents.Length))
            lines += ["stream.num int %d" % num, "stream.gen int %d" % gen,
                      "stream.encrypted hex " + raw.hex(),
                      "stream.decrypted hex " + contents.read_raw_bytes().hex(),
                      "stream.decoded hex " + contents.read_bytes().hex()]

            info = pdf.trailer.Info
            num, gen = info.objgen
            lines += ["title.num int %d" % num, "title.gen int %d" % gen,
                      "title.encrypted hex " + raw_hex_string(data, where[(num, gen)], b"Title").hex(),
                      "title.decrypted hex " + bytes(info.Title).hex()]
            with open(os.path.join(OUT, name + ".txt"), "w") as f:
                f.write("\n".join(lines) + "\n")
            print("wrote", name)


if __name__ == "__main__":
    sys.exit(main())
