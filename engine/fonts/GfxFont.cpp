#include "fonts/GfxFont.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "document/ErrorReport.h"
#include "document/Memory.h"
#include "document/Stream.h"
#include "document/XrefTable.h"
#include "fonts/CodeToUnicodeMap.h"
#include "fonts/EngineSettings.h"

namespace {

// Reads one pass of the stream into a new buffer (freeBlock) of at most
// maxBytes bytes; *tooLarge tells whether more bytes followed. Null when the
// stream gave nothing.
unsigned char* readStreamBytes(PdfObject* stream, int maxBytes, int* length, bool* tooLarge) {
  unsigned char* buf = nullptr;
  int size = 0;
  int n = 0;
  *tooLarge = false;
  stream->streamReset();
  for (int c; (c = stream->streamReadChar()) != -1;) {
    if (n == size) {
      if (size >= maxBytes) {
        *tooLarge = true;
        break;
      }
      // Doubling keeps a multi-megabyte program from costing one copy per
      // page of it.
      size = size < 4096 ? 4096 : (size > maxBytes / 2 ? maxBytes : 2 * size);
      buf = static_cast<unsigned char*>(reallocBlock(buf, size));
    }
    buf[n++] = static_cast<unsigned char>(c);
  }
  stream->streamClose();
  *length = n;
  return buf;
}

}  // namespace

//------------------------------------------------------------------------
// the factory
//------------------------------------------------------------------------

namespace {

// The bytes of a ToUnicode stream read to find its code space: it stands
// at the start of the map.
const int kCodeSpaceSearchBytes = 4096;

// Whether the ToUnicode stream's first code space range has codes of two
// bytes ("<0000> <FFFF>").
bool hasTwoByteCodeSpace(PdfObject* toUnicode) {
  int n = 0;
  bool more = false;
  unsigned char* bytes = readStreamBytes(toUnicode, kCodeSpaceSearchBytes, &n, &more);
  if (!bytes) return false;
  std::string text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
  freeBlock(bytes);
  size_t at = text.find("begincodespacerange");
  if (at == std::string::npos) return false;
  size_t open = text.find('<', at);
  size_t close = open == std::string::npos ? std::string::npos : text.find('>', open);
  return close != std::string::npos && close - open - 1 == 4;
}

// Whether the dictionary holds what only a Type 0 font has: a descendant
// font, or an Encoding that is a CMap (a stream, or a CMap's name). A
// ToUnicode map alone tells nothing: simple fonts write two-byte code spaces
// too.
bool hasType0Parts(PdfDict* fontDict) {
  PdfObject obj;
  bool parts = !fontDict->lookup("DescendantFonts", &obj)->isNull();
  obj.release();
  if (parts) return true;
  bool bareIdentity = false;
  fontDict->lookup("Encoding", &obj);
  if (obj.isStream()) {
    parts = true;
  } else if (obj.isName()) {
    // The names of CMaps end in their writing mode; a damaged simple
    // encoding's name ("/WinAnsi") does not.
    std::string name = obj.getName();
    size_t n = name.size();
    parts = name == "H" || name == "V" || (n > 2 && name[n - 2] == '-' && (name[n - 1] == 'H' || name[n - 1] == 'V'));
    bareIdentity = name == "Identity";
  }
  obj.release();
  if (parts || !bareIdentity) return parts;
  // "Identity" without its writing mode is written on simple fonts too,
  // whose one-byte text it would lose; it makes a Type 0 font only where
  // the font's own map agrees that the codes take two bytes.
  if (fontDict->lookup("ToUnicode", &obj)->isStream()) parts = hasTwoByteCodeSpace(&obj);
  obj.release();
  return parts;
}

}  // namespace

GfxFont* GfxFont::fromFontDict(XrefTable* table, const char* tag, PdfRef id, PdfDict* fontDict) {
  ByteString* name = nullptr;
  PdfObject obj;
  fontDict->lookup("BaseFont", &obj);
  if (obj.isName()) {
    name = new ByteString(obj.getName());
  }
  obj.release();

  GfxFont* font;
  fontDict->lookup("Subtype", &obj);
  if (obj.isName("Type1") || obj.isName("MMType1")) {
    font = new Gfx8BitFont(table, tag, id, name, GfxFontKind::type1, fontDict);
  } else if (obj.isName("Type1C")) {
    font = new Gfx8BitFont(table, tag, id, name, GfxFontKind::type1C, fontDict);
  } else if (obj.isName("Type3")) {
    font = new Gfx8BitFont(table, tag, id, name, GfxFontKind::type3, fontDict);
  } else if (obj.isName("TrueType")) {
    font = new Gfx8BitFont(table, tag, id, name, GfxFontKind::trueType, fontDict);
  } else if (obj.isName("Type0")) {
    font = new GfxCIDFont(table, tag, id, name, fontDict);
  } else if (hasType0Parts(fontDict)) {
    // A font whose subtype was lost but whose descendant or CMap survives
    // is a Type 0 font: read at one byte a code, its two-byte codes would
    // each show as two wrong characters.
    reportError(-1, "Unknown font type: '%s': read as Type 0 by its parts", obj.isName() ? obj.getName() : "???");
    font = new GfxCIDFont(table, tag, id, name, fontDict);
  } else {
    reportError(-1, "Unknown font type: '%s'", obj.isName() ? obj.getName() : "???");
    font = new Gfx8BitFont(table, tag, id, name, GfxFontKind::unknown, fontDict);
  }
  obj.release();
  return font;
}

//------------------------------------------------------------------------
// GfxFont
//------------------------------------------------------------------------

GfxFont::GfxFont(const char* tag, PdfRef id, ByteString* name)
    : fontTag(new ByteString(tag)),
      fontId(id),
      fontName(name),
      writtenName(name),
      fontKind(GfxFontKind::unknown),
      fontFlags(kFontFlagSerif),
      embeddedFontName(nullptr),
      embeddedRef{-1, -1},
      externalPath(nullptr),
      matrix{1, 0, 0, 1, 0, 0},
      box{0, 0, 0, 0},
      missingW(0),
      fontAscent(0.95),
      fontDescent(-0.35),
      ok(false) {}

GfxFont::~GfxFont() {
  delete fontTag;
  if (writtenName != fontName) {
    delete writtenName;
  }
  delete fontName;
  delete embeddedFontName;
  delete externalPath;
}

void GfxFont::noteReplacement(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  replacementNotes.emplace_back(text);
}

void GfxFont::reportReplacements() {
  if (replacementsReported) return;
  replacementsReported = true;
  for (const std::string& note : replacementNotes) reportError(-1, "%s", note.c_str());
}

bool GfxFont::matches(const char* resourceName) const {
  return fontTag->compareCString(resourceName) == 0;
}

void GfxFont::readFontDescriptor(XrefTable* table, PdfDict* fontDict) {
  fontFlags = kFontFlagSerif;
  embeddedRef.num = embeddedRef.gen = -1;
  missingW = 0;

  PdfObject desc;
  fontDict->lookup("FontDescriptor", &desc);
  if (!desc.isDict()) {
    desc.release();
    return;
  }

  PdfObject obj;
  if (desc.dictLookup("Flags", &obj)->isInt()) {
    fontFlags = obj.getInt();
  }
  obj.release();

  if (desc.dictLookup("FontName", &obj)->isName()) {
    delete embeddedFontName;
    embeddedFontName = new ByteString(obj.getName());
  }
  obj.release();

  // The font-file entries are taken as references: the program is read only
  // when a device or the encoding needs it.
  if (desc.dictLookupRaw("FontFile", &obj)->isRef()) {
    embeddedRef = obj.getRef();
    if (fontKind != GfxFontKind::type1) {
      reportError(-1, "Mismatch between font type and embedded font file");
      fontKind = GfxFontKind::type1;
    }
  }
  obj.release();

  if (embeddedRef.num < 0) {
    if (desc.dictLookupRaw("FontFile2", &obj)->isRef()) {
      embeddedRef = obj.getRef();
      if (fontKind != GfxFontKind::trueType && fontKind != GfxFontKind::cidTrueType) {
        reportError(-1, "Mismatch between font type and embedded font file");
        fontKind = fontKind == GfxFontKind::cidType0 ? GfxFontKind::cidTrueType : GfxFontKind::trueType;
      }
    }
    obj.release();
  }

  if (embeddedRef.num < 0) {
    if (desc.dictLookupRaw("FontFile3", &obj)->isRef()) {
      PdfObject file;
      obj.resolve(table, &file);
      if (file.isStream()) {
        PdfObject subtype;
        file.streamDict()->lookup("Subtype", &subtype);
        if (subtype.isName("Type1")) {
          embeddedRef = obj.getRef();
          if (fontKind != GfxFontKind::type1) {
            reportError(-1, "Mismatch between font type and embedded font file");
            fontKind = GfxFontKind::type1;
          }
        } else if (subtype.isName("Type1C")) {
          embeddedRef = obj.getRef();
          if (fontKind != GfxFontKind::type1 && fontKind != GfxFontKind::type1C) {
            reportError(-1, "Mismatch between font type and embedded font file");
          }
          fontKind = GfxFontKind::type1C;
        } else if (subtype.isName("TrueType")) {
          embeddedRef = obj.getRef();
          if (fontKind != GfxFontKind::trueType) {
            reportError(-1, "Mismatch between font type and embedded font file");
            fontKind = GfxFontKind::trueType;
          }
        } else if (subtype.isName("CIDFontType0C")) {
          embeddedRef = obj.getRef();
          if (fontKind != GfxFontKind::cidType0) {
            reportError(-1, "Mismatch between font type and embedded font file");
          }
          fontKind = GfxFontKind::cidType0C;
        } else {
          reportError(-1, "Unknown embedded font type '%s'", subtype.isName() ? subtype.getName() : "???");
        }
        subtype.release();
      }
      file.release();
    }
    obj.release();
  }

  if (desc.dictLookup("MissingWidth", &obj)->isNumber()) {
    missingW = obj.number();
  }
  obj.release();

  // The standard metrics the descriptor may replace.
  const double standardAscent = fontAscent, standardDescent = fontDescent;
  if (desc.dictLookup("Ascent", &obj)->isNumber()) {
    double t = 0.001 * obj.number();
    if (t != 0) {
      fontAscent = t;
    }
  }
  obj.release();

  if (desc.dictLookup("Descent", &obj)->isNumber()) {
    double t = 0.001 * obj.number();
    if (t != 0) {
      fontDescent = t;
    }
    // Some producers write the depth as a positive number.
    if (fontDescent > 0) {
      fontDescent = -fontDescent;
    }
  }
  obj.release();
  // A line of text is as tall as its font's ascent and descent: metrics
  // that span less than half an em are a descriptor written in the wrong
  // units (text space instead of thousandths), and lines built on them would
  // be too thin to show their text. Such a font keeps its standard metrics.
  if (fontAscent - fontDescent < 0.5) {
    fontAscent = standardAscent;
    fontDescent = standardDescent;
  }

  if (desc.dictLookup("FontBBox", &obj)->isArray()) {
    for (int i = 0; i < 4 && i < obj.arrayCount(); ++i) {
      PdfObject x;
      if (obj.arrayGet(i, &x)->isNumber()) {
        box[i] = 0.001 * x.number();
      }
      x.release();
    }
  }
  obj.release();

  desc.release();
}

void GfxFont::findExternalFontFile() {
  static const char* const type1Extensions[] = {".pfa", ".pfb", ".ps", "", nullptr};
  static const char* const trueTypeExtensions[] = {".ttf", nullptr};

  EngineSettings* settings = globalSettings();
  if (!fontName || !settings) {
    return;
  }
  // findFontFile looks nowhere for a name that is not a plain file name, so
  // a BaseFont from the document cannot lead out of the font folders.
  if (fontKind == GfxFontKind::type1) {
    externalPath = settings->findFontFile(fontName, type1Extensions);
  } else if (fontKind == GfxFontKind::trueType) {
    externalPath = settings->findFontFile(fontName, trueTypeExtensions);
  }
}

unsigned char* GfxFont::readExternalFontFile(int* length) {
  *length = 0;
  if (!externalPath) {
    return nullptr;
  }
  FILE* f = std::fopen(externalPath->cString(), "rb");
  if (!f) {
    reportError(-1, "External font file '%s' vanished", externalPath->cString());
    return nullptr;
  }
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    size = std::ftell(f);
  }
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
    reportError(-1, "Error reading external font file '%s'", externalPath->cString());
    std::fclose(f);
    return nullptr;
  }
  if (size > kMaxFontFileBytes) {
    reportError(-1, "External font file '%s' is too large", externalPath->cString());
    std::fclose(f);
    return nullptr;
  }
  if (size == 0) {
    std::fclose(f);
    return nullptr;
  }
  int n = static_cast<int>(size);
  unsigned char* buf = static_cast<unsigned char*>(allocBlock(n));
  // A file that shrank since it was measured gives no program at all rather
  // than one with a tail of undefined bytes.
  if (std::fread(buf, 1, static_cast<size_t>(n), f) != static_cast<size_t>(n)) {
    reportError(-1, "Error reading external font file '%s'", externalPath->cString());
    freeBlock(buf);
    std::fclose(f);
    return nullptr;
  }
  std::fclose(f);
  *length = n;
  return buf;
}

unsigned char* GfxFont::readEmbeddedFontFile(XrefTable* table, int* length) {
  *length = 0;
  if (embeddedRef.num < 0) {
    return nullptr;
  }
  PdfObject ref;
  ref.makeRef(embeddedRef.num, embeddedRef.gen);
  PdfObject obj;
  ref.resolve(table, &obj);
  if (!obj.isStream()) {
    reportError(-1, "Embedded font file is not a stream");
    obj.release();
    embeddedRef.num = -1;
    return nullptr;
  }

  int n = 0;
  bool tooLarge = false;
  unsigned char* buf = readStreamBytes(&obj, kMaxFontFileBytes, &n, &tooLarge);
  obj.release();

  if (tooLarge) {
    reportError(-1, "Embedded font file is larger than %d bytes", kMaxFontFileBytes);
    freeBlock(buf);
    return nullptr;
  }
  if (n == 0) {
    freeBlock(buf);
    return nullptr;
  }
  *length = n;
  return buf;
}

CodeToUnicodeMap* GfxFont::readToUnicodeCMap(PdfDict* fontDict, int codeBits, CodeToUnicodeMap* existing,
                                             ByteString* textOut) {
  PdfObject obj;
  if (!fontDict->lookup("ToUnicode", &obj)->isStream()) {
    obj.release();
    return nullptr;
  }
  int n = 0;
  bool tooLarge = false;
  unsigned char* bytes = readStreamBytes(&obj, kMaxToUnicodeBytes, &n, &tooLarge);
  obj.release();
  if (tooLarge) {
    reportError(-1, "ToUnicode CMap is larger than %d bytes: the rest is ignored", kMaxToUnicodeBytes);
  }
  ByteString text(reinterpret_cast<const char*>(bytes), n);
  freeBlock(bytes);
  if (textOut) {
    textOut->appendString(&text);
  }

  TextFileSource* files = globalSettings();
  if (existing) {
    existing->mergeToUnicodeCMap(&text, codeBits, files);
    return existing;
  }
  return CodeToUnicodeMap::fromToUnicodeCMap(&text, codeBits, files);
}
