#!/usr/bin/python3
"""Makes the fixtures of what a page does not show and of clips that hold
nothing, with what MuPDF draws of them.

reportlab writes the text; pikepdf adds the rest:

  hidden_boxes.pdf  four lines of text; over line 1 a black Square annotation
                    flagged Hidden, over line 2 one flagged NoView, over line 3
                    a black box in a marked-content section of a layer that the
                    default configuration turns off, over line 4 a form of that
                    layer; a fifth, Print-flagged annotation over blank paper
                    is drawn.
  empty_clips.pdf   page 1 a full-page fill inside a clip of no area
                    (100 100 0.000000001 0.000000001 re W n), page 2 one
                    inside a clip whose numbers have 300 digits and place it
                    far off the page; both pages keep a line of text.
  text_clip.pdf     a 500 x 200 pt image seen only through the 90-pt letters
                    "CLIP" (render mode 7).

Each NAME.pdf gets NAME.expect with one line per page: the fills and images
`mutool draw -F trace` reports (annotations included), the words of the page
as mutool reads them, and, for the text clip, the box of the letters as
PyMuPDF reads it (left top right bottom, points from the top-left corner).

Run from anywhere with /usr/bin/python3; writes into tests/data/visibility/.
"""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "data", "visibility")


def text_pages(path, pages):
    from reportlab.pdfgen import canvas
    c = canvas.Canvas(path, pagesize=(612, 792), pageCompression=0)
    for lines in pages:
        c.setFont("Helvetica", 14)
        for i, line in enumerate(lines):
            c.drawString(72, 700 - 40 * i, line)
        c.showPage()
    c.save()


def hidden_boxes(path):
    import pikepdf
    text_pages(path, [["Hidden annotation over these words", "NoView annotation over these words",
                       "Layer turned off over these words", "Form of that layer over these words"]])
    pdf = pikepdf.open(path, allow_overwriting_input=True)
    page = pdf.pages[0]
    layer = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.OCG, Name=pikepdf.String("Boxes")))
    pdf.Root.OCProperties = pikepdf.Dictionary(OCGs=[layer], D=pikepdf.Dictionary(OFF=[layer]))

    def black_form(w, h, **extra):
        form = pikepdf.Stream(pdf, b"0 g 0 0 %d %d re f" % (w, h))
        form.Type = pikepdf.Name.XObject
        form.Subtype = pikepdf.Name.Form
        form.BBox = [0, 0, w, h]
        for k, v in extra.items():
            form["/" + k] = v
        return pdf.make_indirect(form)

    annots = pikepdf.Array()
    for flags, y in ((2, 700), (32, 660), (4, 300)):
        annots.append(pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Square, F=flags,
            Rect=[60, y - 6, 400, y + 16], AP=pikepdf.Dictionary(N=black_form(340, 22)))))
    page.obj.Annots = annots
    resources = page.obj.Resources
    resources.Properties = pikepdf.Dictionary(Boxes=layer)
    resources.XObject = pikepdf.Dictionary(LayerForm=black_form(340, 22, OC=layer))
    page.contents_add(pdf.make_stream(b"q /OC /Boxes BDC 0 g 60 614 340 22 re f EMC Q "
                                      b"q 1 0 0 1 60 574 cm /LayerForm Do Q"), prepend=False)
    pdf.save(path)


def empty_clips(path):
    import pikepdf
    text_pages(path, [["Words beside a clip of no area"], ["Words beside a clip far off the page"]])
    pdf = pikepdf.open(path, allow_overwriting_input=True)
    big = b"1" + b"0" * 300
    clips = [b"100 100 0.000000001 0.000000001 re W n", big + b" " + big + b" 10 10 re W n"]
    for page, clip in zip(pdf.pages, clips):
        page.contents_add(pdf.make_stream(b"q " + clip + b" 1 0 0 rg 0 0 612 792 re f Q"), prepend=False)
    pdf.save(path)


def text_clip(path):
    import pikepdf
    text_pages(path, [["Words above the letters"]])
    pdf = pikepdf.open(path, allow_overwriting_input=True)
    page = pdf.pages[0]
    image = pikepdf.Stream(pdf, bytes([200, 30, 30]) * (100 * 40))
    image.Type = pikepdf.Name.XObject
    image.Subtype = pikepdf.Name.Image
    image.Width, image.Height = 100, 40
    image.ColorSpace = pikepdf.Name.DeviceRGB
    image.BitsPerComponent = 8
    page.obj.Resources.XObject = pikepdf.Dictionary(Im0=pdf.make_indirect(image))
    page.contents_add(pdf.make_stream(b"q BT /F1 90 Tf 7 Tr 60 400 Td (CLIP) Tj ET "
                                      b"500 0 0 200 50 350 cm /Im0 Do Q"), prepend=False)
    pdf.save(path)


def expectations(path):
    import fitz
    trace = subprocess.run(["mutool", "draw", "-F", "trace", "-o", "-", path], capture_output=True,
                           text=True, check=True).stdout
    words = subprocess.run(["mutool", "draw", "-F", "txt", "-o", "-", path], capture_output=True,
                           text=True, check=True).stdout
    pages = trace.split("<page ")[1:]
    texts = words.split("\f")
    doc = fitz.open(path)
    lines = []
    for i, page in enumerate(pages):
        fills = len(re.findall(r"<fill_path", page))
        images = len(re.findall(r"<fill_image", page))
        line = "fills %d images %d words %s" % (fills, images, " ".join(texts[i].split()))
        for block in doc[i].get_text("dict")["blocks"]:
            for l in block.get("lines", []):
                for span in l["spans"]:
                    if span["text"].strip() == "CLIP":
                        line += " | letters %.2f %.2f %.2f %.2f" % tuple(span["bbox"])
        lines.append(line)
    with open(path[:-4] + ".expect", "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, make in (("hidden_boxes", hidden_boxes), ("empty_clips", empty_clips), ("text_clip", text_clip)):
        path = os.path.join(OUT, name + ".pdf")
        make(path)
        expectations(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
