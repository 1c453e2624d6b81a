// Assembly of the .pptx package: a copy of the template package in a private
// work folder, the content types, the presentation part and its
// relationships, the slides, then the archive at the destination.
#pragma once

#include <string>

class KVPdf;

// The package-level parts for a presentation of slideCount slides.
std::string contentTypesXml(int slideCount);
std::string presentationXml(const KVPdf& model);
std::string presentationRelsXml(int slideCount);

// The slide size in EMU: the widest and the highest page, each kept inside
// the range the format allows (1 to 56 inches); 10 x 7.5 inches when the
// model has no page.
void presentationSlideSize(const KVPdf& model, int& cx, int& cy);

// Writes the model as a .pptx at destination (a UTF-8 path whose folder
// exists). The template is resourceFolder + "/pptRes.bundle". The package
// is assembled in a folder of its own under getWorkDirectory, which is
// removed afterwards. An existing file is never replaced: when destination
// is taken, the package goes to "(1)", "(2)" ... (writePackageArchive), and
// written (when given) receives the name used. False, with a message, when
// anything fails: a template without the folders "ppt/_rels", "ppt/media",
// "ppt/slides" and "ppt/slides/_rels", a part or picture that cannot be
// written, the archive, or the move.
bool writePptxPackage(const KVPdf& model, const std::string& destination,
                      const std::string& resourceFolder, std::string* written = nullptr);
