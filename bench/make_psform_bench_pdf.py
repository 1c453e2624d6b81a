#!/usr/bin/python3
"""Writes the one-page filled form of the PostScript benchmark: reportlab's
form fields (text fields with their values, check boxes), each with its own
appearance stream, as a form designer fills a page. With --shared N every
appearance stream takes one resource dictionary that lists the fonts and the
first N appearance streams themselves, as designers that keep one resource
dictionary for the whole form write it: the resources are then shared at
every level of the form graph.

  /usr/bin/python3 bench/make_psform_bench_pdf.py OUT.pdf [FIELDS] [--shared N]
"""

import sys

import pikepdf
from reportlab.lib.colors import Color
from reportlab.pdfgen import canvas


def main():
    args = sys.argv[1:]
    shared = 0
    if "--shared" in args:
        at = args.index("--shared")
        shared = int(args[at + 1])
        del args[at:at + 2]
    out = args[0]
    fields = int(args[1]) if len(args) > 1 else 400
    plain = out + ".plain.pdf"
    c = canvas.Canvas(plain, pagesize=(612, 792))
    form = c.acroForm
    for i in range(fields):
        x = 20 + (i % 10) * 58
        y = 760 - (i // 10) * 18 % 740
        if i % 3 == 0:
            form.checkbox(name="cb%d" % i, x=x, y=y, size=12, checked=True, buttonStyle="check")
        else:
            form.textfield(name="tf%d" % i, value="Value %d" % i, x=x, y=y, width=55, height=14,
                           fontName="Helvetica", fontSize=8, borderColor=Color(0, 0, 0),
                           fillColor=Color(0.9, 0.9, 1))
    c.drawString(20, 20, "A filled form")
    c.showPage()
    c.save()
    with pikepdf.open(plain) as pdf:
        if shared:
            appearances = []
            for annot in pdf.pages[0].Annots:
                ap = annot.get("/AP")
                if ap is not None and isinstance(ap.get("/N"), pikepdf.Stream):
                    appearances.append(ap.N)
            fonts = pikepdf.Dictionary()
            for ap in appearances:
                res = ap.get("/Resources")
                if res is not None and "/Font" in res:
                    for key, value in res.Font.items():
                        fonts[key] = value
            xobjects = pikepdf.Dictionary()
            for i, ap in enumerate(appearances[:shared]):
                xobjects["/A%d" % i] = ap
            resources = pdf.make_indirect(pikepdf.Dictionary(Font=fonts, XObject=xobjects,
                                                             ProcSet=[pikepdf.Name.PDF, pikepdf.Name.Text]))
            for ap in appearances:
                ap.Resources = resources
        pdf.save(out)
    import os
    os.remove(plain)


if __name__ == "__main__":
    main()
