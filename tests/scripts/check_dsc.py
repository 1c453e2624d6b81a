#!/usr/bin/python3
"""Checks the document structure of a PostScript file written by the
PostScript device: the header comments, "%%Pages" against the "%%Page" lines
and their ordinals, resources opened and closed with no page inside one, the
prolog and set-up sections, every "(atend)" value given again after
"%%Trailer", each resource name written once and listed in the trailer's
"%%DocumentSuppliedResources", one "%%Trailer", and one "%%EOF", at the end.

    check_dsc.py FILE [--kind ps|eps|form|pages]

Prints one line per fault and exits 1 when there is any.
"""
import argparse
import re
import sys


def check(text, kind):
    faults = []
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if kind == "pages":
        # Pages written alone: nothing before the first page, nothing after
        # the last page's end.
        if not lines or not lines[0].startswith("%%Page: "):
            faults.append("pages-only output does not start with %%Page:")
        if not lines or lines[-1] != "pdfEndPage":
            faults.append("pages-only output does not end with pdfEndPage")
    else:
        first = {"ps": "%!PS-Adobe-3.0", "eps": "%!PS-Adobe-3.0 EPSF-3.0",
                 "form": "%!PS-Adobe-3.0 Resource-Form"}[kind]
        if not lines or lines[0] != first:
            faults.append("first line is not %r" % first)
        if "%%EndComments" not in lines:
            faults.append("no %%EndComments")
        else:
            end = lines.index("%%EndComments")
            for line in lines[1:end]:
                if not line.startswith("%%"):
                    faults.append("header line is not a comment: %r" % line)
        for key in ("%%Creator:", "%%LanguageLevel:"):
            if not any(l.startswith(key) for l in lines[:40]):
                faults.append("no %s in the header" % key)

    depth = 0
    page_lines = []
    resources = []
    for number, line in enumerate(lines, 1):
        if line.startswith("%%BeginResource:"):
            depth += 1
            resources.append(line[len("%%BeginResource:"):].strip())
        elif line == "%%EndResource":
            depth -= 1
            if depth < 0:
                faults.append("line %d: %%%%EndResource without a resource" % number)
                depth = 0
        elif line.startswith("%%Page:"):
            if depth:
                faults.append("line %d: %%%%Page inside a resource" % number)
            page_lines.append((number, line))
    if depth:
        faults.append("%d resource(s) not closed" % depth)
    # One name, one resource: a resource manager keeps one program per name.
    names = [" ".join(r.split()[:2]) for r in resources]
    for name in sorted(set(n for n in names if names.count(n) > 1)):
        faults.append("resource %r written %d times" % (name, names.count(name)))

    for begin, end in (("%%BeginProlog", "%%EndProlog"), ("%%BeginSetup", "%%EndSetup"),
                       ("%%BeginPageSetup", "%%EndPageSetup")):
        if lines.count(begin) != lines.count(end):
            faults.append("%s and %s do not pair" % (begin, end))

    ordinals = []
    for number, line in page_lines:
        m = re.match(r"^%%Page: (\S+) (\d+)$", line)
        if not m:
            faults.append("line %d: malformed %r" % (number, line))
            continue
        ordinals.append(int(m.group(2)))
    if ordinals != list(range(1, len(ordinals) + 1)):
        faults.append("page ordinals are not 1..n: %s" % ordinals[:10])

    if kind in ("ps", "eps", "form"):
        header = lines[:lines.index("%%EndComments")] if "%%EndComments" in lines else []
        pages = [l for l in header if l.startswith("%%Pages:")]
        if kind == "ps":
            if len(pages) != 1:
                faults.append("%d %%%%Pages lines in the header" % len(pages))
            elif pages[0] != "%%%%Pages: %d" % len(page_lines):
                faults.append("%s but %d %%%%Page lines" % (pages[0], len(page_lines)))
        if lines.count("%%Trailer") > 1:
            faults.append("%d %%%%Trailer lines" % lines.count("%%Trailer"))
        if "%%Trailer" not in lines:
            faults.append("no %%Trailer")
        else:
            trailer = lines[lines.index("%%Trailer"):]
            for line in header:
                if line.endswith(": (atend)"):
                    key = line[:-len(" (atend)")]
                    if not any(t == key or t.startswith(key + " ") for t in trailer):
                        faults.append("%s (atend) not given in the trailer" % key)
            # The trailer lists every resource the document supplies.
            supplied = []
            listing = False
            for line in trailer:
                if line.startswith("%%DocumentSuppliedResources:"):
                    listing = True
                    rest = line[len("%%DocumentSuppliedResources:"):].strip()
                    if rest:
                        supplied.append(" ".join(rest.split()[:2]))
                elif listing and line.startswith("%%+"):
                    supplied.append(" ".join(line[3:].split()[:2]))
                else:
                    listing = False
            if sorted(supplied) != sorted(names):
                faults.append("supplied resources %s, written %s" % (sorted(supplied), sorted(names)))
        if kind != "form" and (not lines or lines[-1] != "%%EOF"):
            faults.append("last line is not %%EOF")
        if kind != "form" and lines.count("%%EOF") > 1:
            faults.append("%d %%%%EOF lines" % lines.count("%%EOF"))
        if kind == "form" and "%%EOF" in lines:
            faults.append("a form carries %%EOF")
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("--kind", default="ps", choices=["ps", "eps", "form", "pages"])
    args = parser.parse_args()
    with open(args.file, "rb") as f:
        text = f.read().decode("latin-1")
    faults = check(text, args.kind)
    for fault in faults:
        print("%s: %s" % (args.file, fault))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
