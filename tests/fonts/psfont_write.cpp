// Test driver of the PostScript font writers: writes one font program to
// standard output.
//
//   psfont-write KIND FONTFILE NAME
//
// KIND: "type1" (a compact font as Type 1, hex eexec), "type1-binary",
// "cidtype0", "type0" (a compact font as a CIDFont of type 0 or a Type 0
// font), "type42" (a TrueType font, codes to glyphs through its first
// cmap subtable, glyph names "cXX"), "cidtype2", "cidtype2-vertical" and
// "type0tt" (a TrueType font, identity CIDs). NAME "-" keeps a compact
// font's own name. Exit status 0 when the font was written, 1 when it
// could not be read, 2 for bad usage.
#include <cstdio>
#include <cstring>

#include "document/Memory.h"
#include "fonts/FoFiTrueType.h"
#include "fonts/FoFiType1C.h"

namespace {

void writeOut(void* stream, const char* data, int length) {
  std::fwrite(data, 1, static_cast<size_t>(length), static_cast<FILE*>(stream));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: psfont-write KIND FONTFILE NAME\n");
    return 2;
  }
  const char* kind = argv[1];
  const char* name = std::strcmp(argv[3], "-") ? argv[3] : nullptr;
  bool cff = !std::strcmp(kind, "type1") || !std::strcmp(kind, "type1-binary") || !std::strcmp(kind, "cidtype0") ||
             !std::strcmp(kind, "type0");
  if (cff) {
    FoFiType1C* font = FoFiType1C::fromFile(argv[2]);
    if (!font) return 1;
    if (!std::strcmp(kind, "type1")) {
      font->writeType1(name, nullptr, true, writeOut, stdout);
    } else if (!std::strcmp(kind, "type1-binary")) {
      font->writeType1(name, nullptr, false, writeOut, stdout);
    } else if (!std::strcmp(kind, "cidtype0")) {
      font->writeCidType0(name ? name : font->fontName(), writeOut, stdout);
    } else {
      font->writeType0(name ? name : font->fontName(), writeOut, stdout);
    }
    delete font;
    return 0;
  }
  bool tt = !std::strcmp(kind, "type42") || !std::strcmp(kind, "cidtype2") ||
            !std::strcmp(kind, "cidtype2-vertical") || !std::strcmp(kind, "type0tt");
  if (!tt || !name) {
    std::fprintf(stderr, "psfont-write: unknown kind %s or no name\n", kind);
    return 2;
  }
  FoFiTrueType* font = FoFiTrueType::fromFile(argv[2]);
  if (!font) return 1;
  if (!std::strcmp(kind, "type42")) {
    unsigned short codeToGlyph[256];
    for (int c = 0; c < 256; ++c) {
      codeToGlyph[c] = static_cast<unsigned short>(font->cmapCount() > 0 ? font->glyphForCode(0, c) : 0);
    }
    font->writeType42(name, nullptr, codeToGlyph, writeOut, stdout);
  } else if (!std::strcmp(kind, "type0tt")) {
    font->writeType0(name, nullptr, 0, false, writeOut, stdout);
  } else {
    font->writeCidType2(name, nullptr, 0, !std::strcmp(kind, "cidtype2-vertical"), writeOut, stdout);
  }
  delete font;
  return 0;
}
