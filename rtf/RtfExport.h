// The page model written as one rich-text document: each page a section of
// its own size with margins 0; its lines paragraphs at their heights and
// indents, with fonts, sizes, colours, bold, italic and hyperlink fields;
// side-by-side columns as continuous sections; pictures, stroked paths,
// floating words and tables placed on the page behind the text.
//
// The model is read only: the column finder and the link matcher run on
// copies of each page, so two exports give the same bytes and the model
// stays as it was for any other writer.
#pragma once

#include <string>

class KVPdf;
class RtfDocument;

// Fills document (fresh) from model.
void buildRtfDocument(const KVPdf& model, RtfDocument& document);

// Writes the document of model at model.outputPath, published whole.
// 0 when written, -1 when not (then nothing new is left at the path and
// what was there stays).
int exportRtf(const KVPdf& model);
