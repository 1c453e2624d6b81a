// The PostScript device's font programs: embedded Type 1 programs copied,
// compact and TrueType programs converted, external font files, and Type 3
// fonts rebuilt with their glyph procedures run through the device.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "devices/PSOutputDev.h"
#include "document/DocCatalog.h"
#include "document/ErrorReport.h"
#include "document/Limits.h"
#include "document/Memory.h"
#include "document/PdfObject.h"
#include "document/Stream.h"
#include "fonts/EngineSettings.h"
#include "fonts/FoFiTrueType.h"
#include "fonts/FoFiType1.h"
#include "fonts/FoFiType1C.h"
#include "fonts/GfxFont.h"
#include "fonts/PsText.h"
#include "interpreter/ContentInterpreter.h"
#include "interpreter/GfxDrawState.h"
#include "interpreter/GfxPath.h"

namespace {

bool isHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int hexValue(unsigned char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// The room a Type 3 glyph procedure runs in: the font's box does not clip
// a glyph (a box of no area, "[0 0 0 0]", gives no box at all), so the
// interpreter is given the box together with ten text-space units around
// the glyph's origin, in glyph space.
PdfRect type3GlyphRoom(const double* fontMatrix, const double* fontBox) {
  const double kReach = 10;
  double inverse[6];
  double xMin = -1e4, yMin = -1e4, xMax = 1e4, yMax = 1e4;
  if (invertAffineMatrix(fontMatrix, inverse)) {
    const double cx[4] = {-kReach, kReach, -kReach, kReach};
    const double cy[4] = {-kReach, -kReach, kReach, kReach};
    double bx[4], by[4];
    bool finite = true;
    for (int i = 0; i < 4; ++i) {
      bx[i] = inverse[0] * cx[i] + inverse[2] * cy[i] + inverse[4];
      by[i] = inverse[1] * cx[i] + inverse[3] * cy[i] + inverse[5];
      finite = finite && std::isfinite(bx[i]) && std::isfinite(by[i]);
    }
    if (finite) {
      xMin = std::fmin(std::fmin(bx[0], bx[1]), std::fmin(bx[2], bx[3]));
      xMax = std::fmax(std::fmax(bx[0], bx[1]), std::fmax(bx[2], bx[3]));
      yMin = std::fmin(std::fmin(by[0], by[1]), std::fmin(by[2], by[3]));
      yMax = std::fmax(std::fmax(by[0], by[1]), std::fmax(by[2], by[3]));
    }
  }
  bool boxFinite = true;
  for (int i = 0; i < 4; ++i) boxFinite = boxFinite && std::isfinite(fontBox[i]);
  if (boxFinite) {
    xMin = std::fmin(xMin, std::fmin(fontBox[0], fontBox[2]));
    xMax = std::fmax(xMax, std::fmax(fontBox[0], fontBox[2]));
    yMin = std::fmin(yMin, std::fmin(fontBox[1], fontBox[3]));
    yMax = std::fmax(yMax, std::fmax(fontBox[1], fontBox[3]));
  }
  return PdfRect{xMin, yMin, xMax, yMax};
}

// The name a font is written under: its own, with an "f" in front of a
// leading digit so that it reads as a name; escaped where it is written.
std::string psFontNameFor(const ByteString* name) {
  const char* text = name && name->length() > 0 ? name->cString() : "Font";
  std::string out;
  if (text[0] >= '0' && text[0] <= '9') out += 'f';
  return out + text;
}

// A Type 1 program split into its clear and encrypted parts, both binary.
struct Type1Parts {
  std::string clear;
  std::string encrypted;
};

// Unwraps a program stored as PFB segments (0x80, type, 32-bit little-endian
// length): text segments make the clear part, binary ones the encrypted
// part. False when a segment runs past the data.
bool unwrapPfb(const unsigned char* data, int n, Type1Parts* parts) {
  int pos = 0;
  bool inEncrypted = false;
  while (pos + 2 <= n && data[pos] == 0x80) {
    int type = data[pos + 1];
    if (type == 3) return true;
    if (pos + 6 > n) return false;
    uint32_t len = data[pos + 2] | (data[pos + 3] << 8) | (data[pos + 4] << 16) | (static_cast<uint32_t>(data[pos + 5]) << 24);
    pos += 6;
    if (len > static_cast<uint32_t>(n - pos)) return false;
    if (type == 1) {
      // A text segment after the binary one holds the zeros and cleartomark.
      if (!inEncrypted) parts->clear.append(reinterpret_cast<const char*>(data + pos), len);
    } else if (type == 2) {
      inEncrypted = true;
      parts->encrypted.append(reinterpret_cast<const char*>(data + pos), len);
    } else {
      return false;
    }
    pos += static_cast<int>(len);
  }
  return pos >= n || data[pos] != 0x80 ? !parts->clear.empty() : false;
}

// Whatever white space follows "eexec" is skipped by the interpreter
// before the encrypted bytes; written as hex it would become part of them.
void skipLeadingWhiteSpace(std::string* part) {
  size_t n = 0;
  while (n < part->size() && ((*part)[n] == ' ' || (*part)[n] == '\t' || (*part)[n] == '\r' || (*part)[n] == '\n')) ++n;
  part->erase(0, n);
}

// An encrypted part given in hex digits becomes binary (white space skipped).
void hexToBinary(std::string* part) {
  std::string out;
  int high = -1;
  for (unsigned char c : *part) {
    if (!isHexDigit(c)) continue;
    if (high < 0) {
      high = hexValue(c);
    } else {
      out += static_cast<char>((high << 4) | hexValue(c));
      high = -1;
    }
  }
  part->swap(out);
}

// The encrypted part as binary bytes, without the white space that may
// follow "eexec"; true when both parts look like a Type 1 program: a clear
// part starting with "%!" and at least the four bytes that start the
// encrypted part.
bool finishType1Parts(Type1Parts* parts) {
  skipLeadingWhiteSpace(&parts->encrypted);
  const std::string& e = parts->encrypted;
  if (e.size() >= 4 && isHexDigit(e[0]) && isHexDigit(e[1]) && isHexDigit(e[2]) && isHexDigit(e[3])) {
    hexToBinary(&parts->encrypted);
  }
  return parts->encrypted.size() >= 4 && parts->clear.size() >= 2 && parts->clear[0] == '%' &&
         parts->clear[1] == '!';
}

// Renames the font a Type 1 program defines: the name after "/FontName"
// in its clear part. False when the clear part names no font that way.
bool renameType1Program(std::string* clear, const std::string& oldName, const std::string& newName) {
  size_t at = clear->find("/FontName");
  if (at == std::string::npos) return false;
  size_t p = at + 9;
  while (p < clear->size() && ((*clear)[p] == ' ' || (*clear)[p] == '\t' || (*clear)[p] == '\r' ||
                               (*clear)[p] == '\n')) {
    ++p;
  }
  if (clear->compare(p, 1 + oldName.size(), "/" + oldName) != 0) return false;
  size_t end = p + 1 + oldName.size();
  if (end < clear->size() && !std::strchr(" \t\r\n/[]{}()<>%", (*clear)[end])) return false;
  clear->replace(p + 1, oldName.size(), newName);
  return true;
}

}  // namespace

std::string PSOutputDev::uniqueFontName(const std::string& name) {
  std::string unique = name;
  while (fontResourceNames.count(unique)) unique = name + "_" + std::to_string(uniqueSuffixCounter++);
  fontResourceNames.insert(unique);
  return unique;
}

void PSOutputDev::writeFontProgram(void* device, const char* data, int length) {
  static_cast<PSOutputDev*>(device)->emitBytes(data, length);
}

void PSOutputDev::beginFontResource(const std::string& name) {
  std::string escaped = psNameText(name.c_str());
  emitText("%%BeginResource: font ");
  emitBytes(escaped.data(), static_cast<int>(escaped.size()));
  emitText("\n");
  suppliedFontsText += "%%+ font " + escaped + "\n";
}

const std::string* PSOutputDev::embeddedFileName(PdfRef ref) const {
  for (const auto& e : fontFilesEmbedded) {
    if (e.first.num == ref.num && e.first.gen == ref.gen) return &e.second;
  }
  return nullptr;
}

// Rules 2 to 9 of the font choice: the font's own program, when the
// configuration lets it be embedded and it can be written.
std::string PSOutputDev::embeddedFont(GfxFont* font, PdfDict* parentResources, bool* vertical) {
  EngineSettings* settings = globalSettings();
  if (!settings) return "";
  // Inside a Type 3 glyph procedure or a tiling pattern's cell the output
  // is a procedure body: a program read with "currentfile" cannot stand
  // there, and one copied into the body would be written out again for
  // each page that draws the cell.
  if (glyphBuffer || tilingDepth > 0) return "";
  const bool embedded = font->embeddedFileRef().num >= 0;
  const bool external = font->externalFile() != nullptr;
  const GfxFontKind kind = font->kind();
  if (settings->psEmbedType1() && kind == GfxFontKind::type1 && embedded) {
    return embedType1Font(font);
  }
  if (settings->psEmbedType1() && kind == GfxFontKind::type1C && embedded) {
    return embedCffFont(font, psFontNameFor(font->embeddedName()), false);
  }
  if (settings->psEmbedType1() && kind == GfxFontKind::type1 && external) {
    return embedExternalType1Font(font);
  }
  if (settings->psEmbedTrueType() && kind == GfxFontKind::trueType && embedded) {
    return embedTrueTypeFont(font, psFontNameFor(font->embeddedName()), false);
  }
  if (settings->psEmbedTrueType() && kind == GfxFontKind::trueType && external) {
    return embedTrueTypeFont(font, psFontNameFor(font->name()), true);
  }
  if (settings->psEmbedCIDPostScript() && kind == GfxFontKind::cidType0C && embedded) {
    return embedCffFont(font, psFontNameFor(font->embeddedName()), true);
  }
  if (settings->psEmbedCIDTrueType() && kind == GfxFontKind::cidTrueType && embedded) {
    *vertical = true;
    return embedCidTrueTypeFont(font, psFontNameFor(font->embeddedName()));
  }
  if (kind == GfxFontKind::type3) {
    char t3[64];
    std::snprintf(t3, sizeof t3, "T3_%d_%d", font->id().num, font->id().gen);
    return defineType3Font(static_cast<Gfx8BitFont*>(font), uniqueFontName(t3), parentResources);
  }
  return "";
}

void PSOutputDev::emitType1Program(const unsigned char* clear, int clearLength, const unsigned char* encrypted,
                                   int encryptedLength) {
  // A "%%" line inside a resource would read as a document comment: a
  // tool that cuts the document into pages at "%%Page:" would cut here.
  int lineStart = 0;
  for (int i = 0; i <= clearLength; ++i) {
    if (i == clearLength || clear[i] == '\n' || clear[i] == '\r') {
      int end = i < clearLength ? i + 1 : i;
      if (end - lineStart >= 2 && clear[lineStart] == '%' && clear[lineStart + 1] == '%') {
        emitText("% ");
        emitBytes(reinterpret_cast<const char*>(clear) + lineStart + 1, end - lineStart - 1);
      } else {
        emitBytes(reinterpret_cast<const char*>(clear) + lineStart, end - lineStart);
      }
      lineStart = end;
    }
  }
  if (clearLength > 0 && clear[clearLength - 1] != '\n' && clear[clearLength - 1] != '\r') emitText("\n");
  static const char kHex[] = "0123456789abcdef";
  char line[66];
  for (int i = 0; i < encryptedLength; i += 32) {
    int k = 0;
    for (int j = i; j < i + 32 && j < encryptedLength; ++j) {
      line[k++] = kHex[encrypted[j] >> 4];
      line[k++] = kHex[encrypted[j] & 15];
    }
    line[k++] = '\n';
    emitBytes(line, k);
  }
  for (int i = 0; i < 8; ++i) emitText("0000000000000000000000000000000000000000000000000000000000000000\n");
  emitText("cleartomark\n");
}

// An embedded Type 1 program, read whole and checked before anything is
// written: the three lengths, a complete encrypted part of at least the
// four bytes that start it, and a clear part that starts with "%!".
std::string PSOutputDev::embedType1Font(GfxFont* font) {
  PdfRef fileRef = font->embeddedFileRef();
  if (const std::string* done = embeddedFileName(fileRef)) return *done;
  PdfObject ref;
  ref.makeRef(fileRef.num, fileRef.gen);
  PdfObject obj;
  ref.resolve(document, &obj);
  long long lengths[3] = {-1, -1, -1};
  bool haveLengths = false;
  if (!obj.isStream()) {
    reportError(-1, "Embedded font file object is not a stream");
  } else if (!obj.streamDict()) {
    reportError(-1, "Embedded font stream is missing its dictionary");
  } else {
    static const char* const kKeys[3] = {"Length1", "Length2", "Length3"};
    haveLengths = true;
    for (int i = 0; i < 3; ++i) {
      PdfObject v;
      obj.streamDict()->lookup(kKeys[i], &v);
      if (v.isInt()) {
        lengths[i] = v.getInt();
      } else {
        haveLengths = false;
      }
      v.release();
    }
    if (!haveLengths) reportError(-1, "Missing length fields in embedded font stream dictionary");
  }
  obj.release();
  if (!haveLengths) return "";
  int n = 0;
  unsigned char* data = font->readEmbeddedFontFile(document, &n);
  Type1Parts parts;
  bool ok = data != nullptr;
  if (ok && n >= 2 && data[0] == 0x80) {
    ok = unwrapPfb(data, n, &parts);
  } else if (ok) {
    ok = lengths[0] >= 0 && lengths[1] >= 4 && lengths[0] + lengths[1] <= n;
    if (ok) {
      parts.clear.assign(reinterpret_cast<const char*>(data), lengths[0]);
      parts.encrypted.assign(reinterpret_cast<const char*>(data) + lengths[0], lengths[1]);
    }
  }
  freeBlock(data);
  ok = ok && finishType1Parts(&parts);
  std::string name;
  if (ok) {
    FoFiType1* parser =
        FoFiType1::fromBuffer(reinterpret_cast<const unsigned char*>(parts.clear.data()), static_cast<int>(parts.clear.size()));
    if (parser->fontName()) name = parser->fontName();
    delete parser;
  }
  if (name.empty()) {
    reportError(-1, "Embedded Type 1 font program is damaged");
    fontFilesEmbedded.emplace_back(fileRef, "");  // later fonts on it take substitutes at once
    beginFontResource(uniqueFontName(psFontNameFor(font->embeddedName())));
    endFontResource();
    return "";
  }
  // Two programs of one name (subsets of one font) must not share a
  // resource name: a later one is renamed inside its program.
  std::string unique = uniqueFontName(name);
  if (unique != name && renameType1Program(&parts.clear, name, unique)) name = unique;
  fontFilesEmbedded.emplace_back(fileRef, name);
  beginFontResource(name);
  emitType1Program(reinterpret_cast<const unsigned char*>(parts.clear.data()), static_cast<int>(parts.clear.size()),
                   reinterpret_cast<const unsigned char*>(parts.encrypted.data()),
                   static_cast<int>(parts.encrypted.size()));
  endFontResource();
  return name;
}

// An external Type 1 file (PFA or PFB): the clear part up to the line that
// starts the encrypted part, and the encrypted part as hex lines.
std::string PSOutputDev::embedExternalType1Font(GfxFont* font) {
  std::string path = font->externalFile()->cString();
  for (const auto& e : fontPathsEmbedded) {
    if (e.first == path) return e.second;
  }
  std::string name = font->name() ? font->name()->cString() : "Font";
  int n = 0;
  unsigned char* data = font->readExternalFontFile(&n);
  if (!data) {
    reportError(-1, "Couldn't open external font file");
    return "";
  }
  Type1Parts parts;
  bool ok = true;
  if (n >= 2 && data[0] == 0x80) {
    ok = unwrapPfb(data, n, &parts);
  } else {
    // The encrypted part starts after "eexec" and the white space after
    // it, and ends where the zeros before the last "cleartomark" begin.
    std::string text(reinterpret_cast<const char*>(data), n);
    size_t e = text.find("eexec");
    size_t mark = text.rfind("cleartomark");
    ok = e != std::string::npos && mark != std::string::npos && mark > e;
    if (ok) {
      size_t start = e + 5;
      size_t end = mark;
      while (end > start && (text[end - 1] == '0' || text[end - 1] == '\r' || text[end - 1] == '\n' ||
                             text[end - 1] == ' ' || text[end - 1] == '\t')) {
        --end;
      }
      parts.clear = text.substr(0, start);
      parts.encrypted = text.substr(start, end - start);
    }
  }
  freeBlock(data);
  ok = ok && finishType1Parts(&parts);
  if (!ok) {
    reportError(-1, "External Type 1 font file is damaged");
    return "";
  }
  FoFiType1* parser =
      FoFiType1::fromBuffer(reinterpret_cast<const unsigned char*>(parts.clear.data()), static_cast<int>(parts.clear.size()));
  if (parser->fontName()) name = parser->fontName();
  delete parser;
  std::string unique = uniqueFontName(name);
  if (unique != name && renameType1Program(&parts.clear, name, unique)) name = unique;
  fontPathsEmbedded.emplace_back(path, name);
  beginFontResource(name);
  emitType1Program(reinterpret_cast<const unsigned char*>(parts.clear.data()), static_cast<int>(parts.clear.size()),
                   reinterpret_cast<const unsigned char*>(parts.encrypted.data()),
                   static_cast<int>(parts.encrypted.size()));
  endFontResource();
  return name;
}

// The font's own compact (CFF) file, written once as a Type 1 font, or for
// a CID font as a CID-keyed font (level 4) or a Type 0 font.
std::string PSOutputDev::embedCffFont(GfxFont* font, const std::string& nameIn, bool cid) {
  PdfRef fileRef = font->embeddedFileRef();
  if (const std::string* done = embeddedFileName(fileRef)) return *done;
  int n = 0;
  unsigned char* data = font->readEmbeddedFontFile(document, &n);
  FoFiType1C* parser = data ? FoFiType1C::fromBuffer(data, n) : nullptr;
  // The converted program takes the name it is given.
  std::string name = uniqueFontName(nameIn);
  // A file that cannot be read is not tried again for later fonts.
  fontFilesEmbedded.emplace_back(fileRef, parser ? name : std::string());
  beginFontResource(name);
  if (parser) {
    if (!cid) {
      parser->writeType1(name.c_str(), nullptr, true, writeFontProgram, this);
    } else if (languageLevel >= 4) {
      parser->writeCidType0(name.c_str(), writeFontProgram, this);
    } else {
      parser->writeType0(name.c_str(), writeFontProgram, this);
    }
  }
  endFontResource();
  bool written = parser != nullptr;
  delete parser;
  freeBlock(data);
  return written ? name : "";
}

std::string PSOutputDev::embedTrueTypeFont(GfxFont* font, const std::string& nameIn, bool external) {
  std::string name = nameIn;
  bool again = false;
  if (external) {
    std::string path = font->externalFile()->cString();
    for (const auto& e : fontPathsEmbedded) again = again || e.first == path;
    if (!again) fontPathsEmbedded.emplace_back(path, name);
  } else {
    again = embeddedFileName(font->embeddedFileRef()) != nullptr;
    if (!again) fontFilesEmbedded.emplace_back(font->embeddedFileRef(), name);
  }
  // Each font that shares a file has its own encoding: the program is
  // written again under a name of its own, as is any program whose name
  // another program took already.
  if (again) name += "_" + std::to_string(uniqueSuffixCounter++);
  name = uniqueFontName(name);
  int n = 0;
  unsigned char* data = external ? font->readExternalFontFile(&n) : font->readEmbeddedFontFile(document, &n);
  FoFiTrueType* parser = data ? FoFiTrueType::fromBuffer(data, n) : nullptr;
  beginFontResource(name);
  if (parser) {
    Gfx8BitFont* f8 = static_cast<Gfx8BitFont*>(font);
    unsigned short* codeToGlyph = f8->buildCodeToGlyphMap(parser);
    parser->writeType42(name.c_str(), f8->hasEncoding() ? f8->glyphNames() : nullptr, codeToGlyph,
                        writeFontProgram, this);
    freeBlock(codeToGlyph);
  }
  endFontResource();
  bool written = parser != nullptr;
  delete parser;
  freeBlock(data);
  return written ? name : "";
}

std::string PSOutputDev::embedCidTrueTypeFont(GfxFont* font, const std::string& nameIn) {
  std::string name = nameIn;
  PdfRef fileRef = font->embeddedFileRef();
  if (embeddedFileName(fileRef)) {
    name += "_" + std::to_string(uniqueSuffixCounter++);
  } else {
    fontFilesEmbedded.emplace_back(fileRef, name);
  }
  name = uniqueFontName(name);
  int n = 0;
  unsigned char* data = font->readEmbeddedFontFile(document, &n);
  FoFiTrueType* parser = data ? FoFiTrueType::fromBuffer(data, n) : nullptr;
  beginFontResource(name);
  if (parser) {
    GfxCIDFont* cid = static_cast<GfxCIDFont*>(font);
    int count = cid->cidToGlyphLength();
    if (count > FoFiTrueType::kMaxCids) count = FoFiTrueType::kMaxCids;
    if (languageLevel >= 4) {
      parser->writeCidType2(name.c_str(), cid->cidToGlyph(), count, true, writeFontProgram, this);
    } else {
      parser->writeType0(name.c_str(), cid->cidToGlyph(), count, true, writeFontProgram, this);
    }
  }
  endFontResource();
  bool written = parser != nullptr;
  delete parser;
  freeBlock(data);
  return written ? name : "";
}

std::vector<std::pair<std::string, double>> PSOutputDev::type3WidthOnlyGlyphs(Gfx8BitFont* font, PdfDict* procs) {
  std::set<std::string> named;
  for (int i = 0; procs && i < procs->count(); ++i) named.insert(procs->keyAt(i));
  const double* m = font->fontMatrix();
  std::vector<std::pair<std::string, double>> glyphs;
  for (int code = 0; code < 256; ++code) {
    // The glyph name the font's encoding array gives code when it is set up.
    const char* g = font->glyphNames()[code];
    if (!g || !*g) g = ".notdef";
    if (code == 32 && !std::strcmp(g, ".notdef")) g = "space";
    if (!named.insert(g).second) continue;
    // The width in glyph space: the text-space width through the matrix.
    double width = m[0] != 0 ? finiteOrZero(font->width(code) / m[0]) : 0;
    glyphs.emplace_back(g, width);
  }
  return glyphs;
}

// A Type 3 font: its glyph procedures run through this device, each one
// buffered so that its metrics operator (setcachedevice, or setcharwidth
// for a glyph that sets colours, draws pictures or paints what cannot be
// bounded) comes first.
std::string PSOutputDev::defineType3Font(Gfx8BitFont* font, const std::string& name, PdfDict* parentResources) {
  if (type3Depth >= engineLimits.type3MaxNesting) {
    reportError(-1, "Type 3 fonts nested too deeply (limit %d)", engineLimits.type3MaxNesting);
    return "";
  }
  ++type3Depth;
  PdfDict* resources = font->type3Resources();
  if (resources) {
    bool saved = inGlyphOrTile;
    inGlyphOrTile = true;
    scanResources(resources, 0);
    inGlyphOrTile = saved;
  } else {
    resources = parentResources;
  }
  beginFontResource(name);
  emitText("8 dict begin\n/FontType 3 def\n");
  const double* m = font->fontMatrix();
  emitMatrix("/FontMatrix ", m, " def\n");
  const double* b = font->bbox();
  emitFormatted("/FontBBox [%g %g %g %g] def\n", b[0], b[1], b[2], b[3]);
  emitText(
      "/Encoding 256 array def\n"
      "  0 1 255 { Encoding exch /.notdef put } for\n"
      "/BuildGlyph {\n"
      "  exch /CharProcs get exch\n"
      "  2 copy known { get exec } { pop pop 0 0 setcharwidth } ifelse\n"
      "} bind def\n"
      "/BuildChar {\n"
      "  1 index /Encoding get exch get\n"
      "  1 index /BuildGlyph get exec\n"
      "} bind def\n");
  PdfDict* procs = font->glyphProcedures();
  int procCount = procs ? procs->count() : 0;
  // A character whose glyph has no procedure (a space in a font that draws
  // only letters) draws nothing and advances by its width: a procedure of
  // its name that sets only that width, so that the print goes on.
  std::vector<std::pair<std::string, double>> widthOnly = type3WidthOnlyGlyphs(font, procs);
  emitFormatted("/CharProcs %d dict def\nCharProcs begin\n", procCount + static_cast<int>(widthOnly.size()));
  for (const auto& glyph : widthOnly) {
    emitText("/");
    emitName(glyph.first.c_str());
    emitFormatted(" { %g 0 setcharwidth } def\n", glyph.second);
  }
  if (procs) {
    PdfRect box = type3GlyphRoom(m, b);
    bool savedInGlyph = inGlyphOrTile;
    inGlyphOrTile = true;
    for (int i = 0; i < procs->count(); ++i) {
      emitText("/");
      emitName(procs->keyAt(i));
      emitText(" {\n");
      std::string buffer;
      glyphBuffer = &buffer;
      glyphMetrics = 0;
      glyphCacheable = false;
      glyphReached = false;
      PdfObject proc;
      procs->valueAt(i, &proc);
      // An interpreter per glyph: deleting it closes the save levels the
      // procedure left open inside the glyph's own buffer, so every glyph
      // is balanced and none inherits another's state.
      ContentInterpreter* gfx = new ContentInterpreter(document, this, resources, &box, nullptr, nullptr);
      gfx->interpretContents(&proc, true);
      delete gfx;
      proc.release();
      glyphBuffer = nullptr;
      emitType3GlyphMetrics();
      emitText("q\n");
      emitBytes(buffer.data(), static_cast<int>(buffer.size()));
      emitText("Q\n} def\n");
    }
    inGlyphOrTile = savedInGlyph;
  }
  emitText("end\n");
  emitText("currentdict end\n/");
  emitName(name.c_str());
  emitText(" exch definefont pop\n");
  endFontResource();
  --type3Depth;
  return name;
}

void PSOutputDev::emitType3GlyphMetrics() {
  double wx = finiteOrZero(glyphWidthX), wy = finiteOrZero(glyphWidthY);
  if (glyphMetrics == 0) {
    emitText("0 0 setcharwidth\n");  // a glyph procedure without d0 or d1
    return;
  }
  if (glyphMetrics == 2 && glyphCacheable) {
    // The cache box: the d1 box, grown to cover what the glyph paints.
    double box[4] = {std::fmin(glyphBox[0], glyphBox[2]), std::fmin(glyphBox[1], glyphBox[3]),
                     std::fmax(glyphBox[0], glyphBox[2]), std::fmax(glyphBox[1], glyphBox[3])};
    if (glyphReached) {
      const double* g = glyphSpaceFromDevice;
      const double dx[4] = {glyphReach[0], glyphReach[2], glyphReach[0], glyphReach[2]};
      const double dy[4] = {glyphReach[1], glyphReach[1], glyphReach[3], glyphReach[3]};
      for (int i = 0; i < 4; ++i) {
        double x = g[0] * dx[i] + g[2] * dy[i] + g[4];
        double y = g[1] * dx[i] + g[3] * dy[i] + g[5];
        box[0] = std::fmin(box[0], x);
        box[1] = std::fmin(box[1], y);
        box[2] = std::fmax(box[2], x);
        box[3] = std::fmax(box[3], y);
      }
    }
    bool finite = std::isfinite(box[0]) && std::isfinite(box[1]) && std::isfinite(box[2]) && std::isfinite(box[3]);
    if (finite) {
      emitFormatted("%g %g %g %g %g %g setcachedevice\n", wx, wy, box[0], box[1], box[2], box[3]);
      return;
    }
  }
  emitFormatted("%g %g setcharwidth\n", wx, wy);
}

void PSOutputDev::noteGlyphPaint(GfxDrawState* state, double xMin, double yMin, double xMax, double yMax,
                                 double grow) {
  if (!glyphBuffer || glyphMetrics != 2 || !glyphCacheable) return;
  const double* m = state->transform();
  // The transform's largest stretch is at most the root of its squares.
  double stretch = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2] + m[3] * m[3]);
  double reach = grow * stretch;
  const double ux[4] = {xMin, xMax, xMin, xMax};
  const double uy[4] = {yMin, yMin, yMax, yMax};
  for (int i = 0; i < 4; ++i) {
    double x, y;
    state->toDevice(ux[i], uy[i], &x, &y);
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(reach)) {
      glyphCacheable = false;
      return;
    }
    if (!glyphReached) {
      glyphReach[0] = glyphReach[2] = x;
      glyphReach[1] = glyphReach[3] = y;
      glyphReached = true;
    }
    glyphReach[0] = std::fmin(glyphReach[0], x - reach);
    glyphReach[1] = std::fmin(glyphReach[1], y - reach);
    glyphReach[2] = std::fmax(glyphReach[2], x + reach);
    glyphReach[3] = std::fmax(glyphReach[3], y + reach);
  }
}

void PSOutputDev::noteGlyphPath(GfxDrawState* state, bool stroke) {
  if (!glyphBuffer || glyphMetrics != 2 || !glyphCacheable) return;
  const GfxPathSet* path = state->path();
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  bool any = false;
  for (int i = 0; i < path->partCount(); ++i) {
    const GfxPathPart* part = path->part(i);
    for (int j = 0; j < part->pointCount(); ++j) {
      double x = part->x(j), y = part->y(j);
      if (!any) {
        xMin = xMax = x;
        yMin = yMax = y;
        any = true;
      }
      xMin = std::fmin(xMin, x);
      yMin = std::fmin(yMin, y);
      xMax = std::fmax(xMax, x);
      yMax = std::fmax(yMax, y);
    }
  }
  if (!any) return;
  // A miter join reaches half the width times the miter limit from its
  // corner, a square cap half the width times the root of two.
  double grow = stroke ? std::fabs(state->lineWidth()) / 2 * std::fmax(state->miterLimit(), 1.5) : 0;
  noteGlyphPaint(state, xMin, yMin, xMax, yMax, grow);
}

void PSOutputDev::setType3GlyphWidth(GfxDrawState* state, double wx, double wy) {
  if (!glyphBuffer || glyphMetrics != 0) return;
  glyphMetrics = 1;
  glyphWidthX = wx;
  glyphWidthY = wy;
}

void PSOutputDev::setType3GlyphBox(GfxDrawState* state, double wx, double wy, double llx, double lly, double urx,
                                   double ury) {
  if (!glyphBuffer || glyphMetrics != 0) return;
  glyphMetrics = 2;
  glyphWidthX = wx;
  glyphWidthY = wy;
  glyphBox[0] = llx;
  glyphBox[1] = lly;
  glyphBox[2] = urx;
  glyphBox[3] = ury;
  // Everything drawn before the box belongs to no cached glyph.
  glyphBuffer->clear();
  glyphCacheable = true;
  glyphReached = false;
  if (!invertAffineMatrix(state->transform(), glyphSpaceFromDevice)) glyphCacheable = false;
}
