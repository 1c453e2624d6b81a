// The simple fonts: one byte per character code, 256 glyph names, widths
// and Unicode values settled once by the constructor.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "document/ErrorReport.h"
#include "document/Memory.h"
#include "fonts/BuiltinFonts.h"
#include "fonts/CodeToUnicodeMap.h"
#include "fonts/EncodingTables.h"
#include "fonts/EngineSettings.h"
#include "fonts/FoFiTrueType.h"
#include "fonts/FoFiType1.h"
#include "fonts/FoFiType1C.h"
#include "fonts/GfxFont.h"

namespace {

// True when the embedded TrueType program is read through its Macintosh
// Roman cmap, platform 1 encoding 0, for want of a Unicode one: its codes are
// then Mac Roman codes and name the characters of that encoding.
bool readsThroughMacRomanCmap(GfxFont* font, XrefTable* table) {
  // Returns false without reading anything when the font has no embedded program, and false when
  // the program cannot be read or parsed. The buffer is freed only after the parsed file has been
  // deleted.
  if (font->embeddedFileRef().num < 0) return false;
  int length = 0;
  unsigned char* program = font->readEmbeddedFontFile(table, &length);
  if (!program) return false;
  bool macRoman = false, unicode = false;
  if (FoFiTrueType* file = FoFiTrueType::fromBuffer(program, length)) {
    for (int i = 0; i < file->cmapCount(); ++i) {
      int platform = file->cmapPlatform(i), encoding = file->cmapEncoding(i);
      if (platform == 1 && encoding == 0) macRoman = true;
      if (platform == 0 || (platform == 3 && encoding == 1)) unicode = true;
    }
    delete file;
  }
  freeBlock(program);
  return macRoman && !unicode;
}

// The standard font that documents mean by this name (one of its aliases
// with any spaces dropped), or null.
const char* standardNameForAlias(const ByteString* name) {
  // Only spaces are dropped, so "Arial ,Bold" becomes "Arial,Bold" before the lookup.
  ByteString squeezed;
  for (int i = 0; i < name->length(); ++i) {
    if (name->charAt(i) != ' ') {
      squeezed.appendChar(name->charAt(i));
    }
  }
  // Binary search for the last alias that compares less than or equal to the squeezed name, which
  // relies on the alias table being sorted ascending. The result counts only on an exact match: a
  // name between two aliases stops on the lower one and yields null.
  int a = 0;
  int b = kBase14AliasCount;
  while (b - a > 1) {
    int m = (a + b) / 2;
    if (squeezed.compareCString(base14AliasTable[m].alias) >= 0) {
      a = m;
    } else {
      b = m;
    }
  }
  return squeezed.compareCString(base14AliasTable[a].alias) == 0 ? base14AliasTable[a].fontName : nullptr;
}

// Linear scan for an exact name match among the builtin metrics; a null name gives null.
const BuiltinFontMetrics* standardFont(const ByteString* name) {
  if (!name) {
    return nullptr;
  }
  for (int i = 0; i < kBuiltinFontCount; ++i) {
    if (name->compareCString(builtinFontMetrics[i].name) == 0) {
      return &builtinFontMetrics[i];
    }
  }
  return nullptr;
}

// The standard font whose widths stand in for a font without any, chosen by
// the descriptor's style flags.
const BuiltinFontMetrics* substituteByStyle(int flags) {
  // Index layout: fixed-width starts at 0, sans at 4 and serif at 8, then bold adds 2 and italic
  // adds 1. For example, serif bold italic gives 8 + 2 + 1 = 11. Fixed-width is tested first, so
  // it takes precedence over the serif flag.
  int index;
  if (flags & kFontFlagFixedWidth) {
    index = 0;
  } else if (flags & kFontFlagSerif) {
    index = 8;
  } else {
    index = 4;
  }
  if (flags & kFontFlagBold) {
    index += 2;
  }
  if (flags & kFontFlagItalic) {
    index += 1;
  }
  return base14SubstituteByStyle[index];
}

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool isHexLetter(char c) { return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isDecDigit(char c) { return c >= '0' && c <= '9'; }

// Callers check the digits first. Setting the 0x20 bit folds 'A'..'F' onto 'a'..'f', so "1F" gives
// 16 * 1 + 15 = 31.
int hexValue(const char* s, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) {
    char c = s[i];
    v = 16 * v + (isDecDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return v;
}

// Leading decimal digits, as the C library's integer conversion reads them;
// names are at most six bytes here, so the value cannot overflow.
int decimalValue(const char* s) {
  // Stops at the first non-digit, so "41x" gives 41 and a name without a leading digit gives 0.
  int v = 0;
  for (; isDecDigit(*s); ++s) {
    v = 10 * v + (*s - '0');
  }
  return v;
}

// The most characters one glyph name gives by the glyph-name rules, as many
// as the devices read for one code.
const int kMaxUnicodePerCode = 8;

// Without settings no name maps, and 0 means "no character" throughout the Unicode building.
uint32_t unicodeForName(EngineSettings* settings, const char* name) {
  return settings ? settings->unicodeForGlyphName(name) : 0;
}

}  // namespace

Gfx8BitFont::Gfx8BitFont(XrefTable* table, const char* tag, PdfRef id, ByteString* name, GfxFontKind kind,
                         PdfDict* fontDict)
    : GfxFont(tag, id, name), toUnicode(nullptr), hasEnc(false), usesMacRomanEnc(false) {
  fontKind = kind;
  for (int code = 0; code < 256; ++code) {
    names[code] = nullptr;
    ownsName[code] = false;
    codeWidths[code] = 0;
  }
  charProcs.makeNull();
  resources.makeNull();

  // Documents name the standard fonts in many ways ("Arial,Bold").
  if (fontName) {
    // The standard-font lookup below uses the substituted name, not the name given in the
    // document.
    if (const char* standardName = standardNameForAlias(fontName)) {
      fontName = new ByteString(standardName);
    }
  }
  const BuiltinFontMetrics* builtin = standardFont(fontName);

  // These are only defaults. The descriptor read next may overwrite them; a font that is not
  // standard falls back to 0.95, -0.35 and an empty box.
  if (builtin) {
    fontAscent = 0.001 * builtin->ascent;
    fontDescent = 0.001 * builtin->descent;
    for (int i = 0; i < 4; ++i) {
      box[i] = 0.001 * builtin->bbox[i];
    }
  } else {
    fontAscent = 0.95;
    fontDescent = -0.35;
    for (int i = 0; i < 4; ++i) {
      box[i] = 0;
    }
  }

  readFontDescriptor(table, fontDict);

  // The metrics of a standard font drawn without a program of its own are
  // the standard ones, whatever the descriptor says.
  if (builtin && embeddedRef.num < 0) {
    fontAscent = 0.001 * builtin->ascent;
    fontDescent = 0.001 * builtin->descent;
    for (int i = 0; i < 4; ++i) {
      box[i] = 0.001 * builtin->bbox[i];
    }
  }

  findExternalFontFile();

  PdfObject obj;
  // FontMatrix is read before the widths are built, because Type 3 widths are scaled by matrix[0].
  // Entries that are missing or not numbers leave the existing matrix values in place.
  if (fontDict->lookup("FontMatrix", &obj)->isArray()) {
    for (int i = 0; i < 6 && i < obj.arrayCount(); ++i) {
      PdfObject x;
      if (obj.arrayGet(i, &x)->isNumber()) {
        matrix[i] = x.number();
      }
      x.release();
    }
  }
  obj.release();

  if (fontKind == GfxFontKind::type3) {
    if (fontDict->lookup("FontBBox", &obj)->isArray()) {
      for (int i = 0; i < 4 && i < obj.arrayCount(); ++i) {
        PdfObject x;
        if (obj.arrayGet(i, &x)->isNumber()) {
          box[i] = x.number();
        }
        x.release();
      }
    }
    obj.release();
    // A Type 3 font without a CharProcs dictionary keeps a null object, and glyphProcedure then
    // yields null for every code.
    if (!fontDict->lookup("CharProcs", &charProcs)->isDict()) {
      reportError(-1, "Missing or invalid CharProcs dictionary in Type 3 font");
      charProcs.release();
      charProcs.makeNull();
    }
    if (!fontDict->lookup("Resources", &resources)->isDict()) {
      resources.release();
      resources.makeNull();
    }
  }

  // Order matters: the Unicode map and the widths both read the glyph names that buildEncoding
  // sets.
  buildEncoding(table, fontDict, builtin);
  buildUnicodeMap(fontDict);
  buildWidths(fontDict, builtin);

  ok = true;
}

Gfx8BitFont::~Gfx8BitFont() {
  // Names taken from static encoding tables are not owned and are not freed.
  for (int code = 0; code < 256; ++code) {
    if (ownsName[code]) {
      freeBlock(const_cast<char*>(names[code]));
    }
  }
  if (toUnicode) {
    toUnicode->release();
  }
  charProcs.release();
  resources.release();
}

void Gfx8BitFont::setName(int code, const char* name, bool owned) {
  // The previous name is freed first if owned, so overwriting a code does not leak. An owned name
  // is copied, and a null name is never marked owned.
  if (ownsName[code]) {
    freeBlock(const_cast<char*>(names[code]));
  }
  names[code] = owned && name ? duplicateCString(name) : name;
  ownsName[code] = owned && name;
}

void Gfx8BitFont::buildEncoding(XrefTable* table, PdfDict* fontDict, const BuiltinFontMetrics* builtin) {
  const char* const* base = nullptr;
  bool baseFromFile = false;
  hasEnc = false;
  usesMacRomanEnc = false;

  PdfObject encoding;
  fontDict->lookup("Encoding", &encoding);
  PdfObject baseName;
  // A dictionary encoding takes its base from BaseEncoding; a plain name is itself the base.
  if (encoding.isDict()) {
    encoding.dictLookup("BaseEncoding", &baseName);
  } else {
    encoding.copyTo(&baseName);
  }
  if (baseName.isName("MacRomanEncoding")) {
    base = macRomanEncodingNames;
    hasEnc = true;
    usesMacRomanEnc = true;
  } else if (baseName.isName("MacExpertEncoding")) {
    base = macExpertEncodingNames;
    hasEnc = true;
  } else if (baseName.isName("WinAnsiEncoding")) {
    base = winAnsiEncodingNames;
    hasEnc = true;
  }
  baseName.release();

  // The program's own name and encoding. A program embedded in the document
  // is the one the document was made with: it wins over an installed file
  // of the same name, which is read only when there is no embedded one.
  FoFiType1* type1 = nullptr;
  FoFiType1C* type1C = nullptr;
  unsigned char* program = nullptr;
  if (fontKind == GfxFontKind::type1 || fontKind == GfxFontKind::type1C) {
    int length = 0;
    // An embedded program wins; an external file is read only if none is embedded or the embedded
    // one could not be read.
    if (embeddedRef.num >= 0) {
      program = readEmbeddedFontFile(table, &length);
    }
    if (!program && externalPath) {
      program = readExternalFontFile(&length);
    }
    if (program) {
      const char* programName = nullptr;
      const char* const* programEncoding = nullptr;
      if (fontKind == GfxFontKind::type1) {
        type1 = FoFiType1::fromBuffer(program, length);
        if (type1) {
          programName = type1->fontName();
          programEncoding = type1->encoding();
        }
      } else {
        type1C = FoFiType1C::fromBuffer(program, length);
        if (type1C) {
          programName = type1C->fontName();
          programEncoding = type1C->encoding();
        }
      }
      if (programName) {
        delete embeddedFontName;
        embeddedFontName = new ByteString(programName);
      }
      // A named base encoding from the document takes precedence over the program's own encoding.
      if (!base && programEncoding) {
        base = programEncoding;
        baseFromFile = true;
      }
    }
  }

  if (!base) {
    // Fallback order: a standard font with no embedded program uses its builtin encoding; TrueType
    // picks Mac Roman or WinAnsi by its cmaps; anything else gets the standard encoding.
    if (builtin && embeddedRef.num < 0) {
      base = builtin->defaultEncoding;
      hasEnc = true;
    } else if (fontKind == GfxFontKind::trueType) {
      base = readsThroughMacRomanCmap(this, table) ? macRomanEncodingNames : winAnsiEncodingNames;
    } else {
      base = standardEncodingNames;
    }
  }

  for (int code = 0; code < 256; ++code) {
    // Names copied from the program's encoding are owned, because that encoding goes away when the
    // parser is deleted below.
    setName(code, base[code], baseFromFile);
  }

  // A compact program with a sparse encoding still names the accented
  // characters of the standard encoding.
  if (fontKind == GfxFontKind::type1C && type1C && baseFromFile) {
    for (int code = 0; code < 256; ++code) {
      if (!names[code]) {
        setName(code, standardEncodingNames[code], false);
      }
    }
  }

  delete type1;
  delete type1C;
  freeBlock(program);

  if (encoding.isDict()) {
    PdfObject differences;
    if (encoding.dictLookup("Differences", &differences)->isArray()) {
      hasEnc = true;
      long long code = 0;
      // An integer sets the next code, and each name takes that code and advances it. For example,
      // [39 /quotesingle /a] sets 39 and 40. Codes outside 0..255 are skipped but still counted.
      for (int i = 0; i < differences.arrayCount(); ++i) {
        PdfObject item;
        differences.arrayGet(i, &item);
        if (item.isInt()) {
          code = item.getInt();
        } else if (item.isName()) {
          if (code >= 0 && code < 256) {
            setName(static_cast<int>(code), item.getName(), true);
          }
          ++code;
        } else {
          reportError(-1, "Wrong type in font encoding resource differences (%s)", item.typeName());
        }
        item.release();
      }
    }
    differences.release();
  }
  encoding.release();
}

void Gfx8BitFont::buildUnicodeMap(PdfDict* fontDict) {
  EngineSettings* settings = globalSettings();
  uint32_t values[256];
  // Codes whose names give several characters ("uni00660069"), set in the
  // map after the single values.
  std::vector<std::pair<int, std::vector<uint32_t>>> sequences;
  bool missing = false;
  bool hexNamed = false;
  for (int code = 0; code < 256; ++code) {
    values[code] = 0;
    const char* name = names[code];
    if (!name) {
      continue;
    }
    // The name table is tried first; the glyph-name rules run only when the table gives nothing.
    values[code] = unicodeForName(settings, name);
    if (values[code] == 0 && settings) {
      uint32_t byRules[kMaxUnicodePerCode];
      int n = settings->unicodeByGlyphNameRules(name, byRules, kMaxUnicodePerCode);
      if (n > 0) values[code] = byRules[0];
      if (n > 1) sequences.emplace_back(code, std::vector<uint32_t>(byRules, byRules + n));
    }
    // The hex test only needs one name with a letter plus two hex digits, or two hex digits,
    // including at least one a-f letter ("G3A", "1F"). One such name makes all numeric names in
    // the font read as hexadecimal.
    if (values[code] == 0 && std::strcmp(name, ".notdef") != 0) {
      missing = true;
      size_t n = std::strlen(name);
      if ((n == 3 && std::isalpha(static_cast<unsigned char>(name[0])) && isHexDigit(name[1]) &&
           isHexDigit(name[2]) && (isHexLetter(name[1]) || isHexLetter(name[2]))) ||
          (n == 2 && isHexDigit(name[0]) && isHexDigit(name[1]) &&
           (isHexLetter(name[0]) || isHexLetter(name[1])))) {
        hexNamed = true;
      }
    }
  }

  // Fonts made by some producers name their glyphs by code: "G12", "c41",
  // "65". Whether such numbers are hexadecimal is decided for the whole
  // font.
  if (missing && (!settings || settings->mapNumericCharNames())) {
    // Only names still without a value are tried. For example, "G3A" gives 0x3A = 58 when hex is
    // in use; otherwise "65" gives 65, "c41" gives 41, and a number like "c999" is dropped because
    // it exceeds 255.
    for (int code = 0; code < 256; ++code) {
      const char* name = names[code];
      if (!name || values[code] != 0 || std::strcmp(name, ".notdef") == 0) {
        continue;
      }
      size_t n = std::strlen(name);
      int v = -1;
      if (hexNamed && n == 3 && std::isalpha(static_cast<unsigned char>(name[0])) && isHexDigit(name[1]) &&
          isHexDigit(name[2])) {
        v = hexValue(name + 1, 2);
      } else if (hexNamed && n == 2 && isHexDigit(name[0]) && isHexDigit(name[1])) {
        v = hexValue(name, 2);
      } else if (!hexNamed && n >= 2 && n <= 4 && isDecDigit(name[0]) && isDecDigit(name[1])) {
        v = decimalValue(name);
      } else if (n >= 3 && n <= 5 && isDecDigit(name[1]) && isDecDigit(name[2])) {
        v = decimalValue(name + 1);
      } else if (n >= 4 && n <= 6 && isDecDigit(name[2]) && isDecDigit(name[3])) {
        v = decimalValue(name + 2);
      }
      if (v >= 0 && v <= 255) {
        values[code] = static_cast<uint32_t>(v);
      }
    }
  }

  // Single values go in first, and multi-character sequences then overwrite their codes. A
  // ToUnicode CMap read afterwards can override both.
  toUnicode = CodeToUnicodeMap::fromTable256(values);
  for (const auto& seq : sequences) {
    toUnicode->putMapping(static_cast<uint32_t>(seq.first), seq.second.data(), static_cast<int>(seq.second.size()));
  }
  readToUnicodeCMap(fontDict, 8, toUnicode);

  if (fontName && settings) {
    // The remapped table starts from zeros, so a code whose first character has no entry in the
    // settings map ends up with no Unicode at all. The old map is released once it is replaced.
    if (CodeToUnicodeMap* u = settings->unicodeToUnicodeMap(fontName)) {
      uint32_t zeros[256] = {0};
      CodeToUnicodeMap* mapped = CodeToUnicodeMap::fromTable256(zeros);
      for (int code = 0; code < 256; ++code) {
        uint32_t in[8];
        uint32_t out[8];
        if (toUnicode->lookup(code, in, 8) > 0) {
          int n = u->lookup(in[0], out, 8);
          if (n > 0) {
            mapped->putMapping(code, out, n);
          }
        }
      }
      u->release();
      toUnicode->release();
      toUnicode = mapped;
    }
  }
}

void Gfx8BitFont::buildWidths(PdfDict* fontDict, const BuiltinFontMetrics* builtin) {
  for (int code = 0; code < 256; ++code) {
    // Every code starts at the descriptor's missing width, scaled from thousandths of a unit.
    codeWidths[code] = 0.001 * missingW;
  }

  PdfObject obj;
  int first = 0;
  if (fontDict->lookup("FirstChar", &obj)->isInt()) {
    first = obj.getInt();
  }
  obj.release();
  // An out-of-range FirstChar or LastChar falls back to 0 or 255 rather than failing.
  if (first < 0 || first > 255) {
    first = 0;
  }
  int last = 255;
  if (fontDict->lookup("LastChar", &obj)->isInt()) {
    last = obj.getInt();
  }
  obj.release();
  if (last < 0 || last > 255) {
    last = 255;
  }
  double scale = fontKind == GfxFontKind::type3 ? matrix[0] : 0.001;

  PdfObject widthArray;
  if (fontDict->lookup("Widths", &widthArray)->isArray()) {
    // The font is marked fixed-width first, and the mark is cleared as soon as any width differs
    // from the width at FirstChar.
    fontFlags |= kFontFlagFixedWidth;
    int n = widthArray.arrayCount();
    // A short array clips the range. For example, first 32 with only 3 entries makes last 34.
    if (n < last - first + 1) {
      last = first + n - 1;
    }
    for (int code = first; code <= last; ++code) {
      PdfObject w;
      if (widthArray.arrayGet(code - first, &w)->isNumber()) {
        codeWidths[code] = w.number() * scale;
        if (codeWidths[code] != codeWidths[first]) {
          fontFlags &= ~kFontFlagFixedWidth;
        }
      }
      w.release();
    }
    widthArray.release();
    return;
  }
  widthArray.release();

  // Without widths of its own, a font takes those of its standard font, or
  // of the standard font closest to its style.
  const BuiltinFontMetrics* metrics = builtin ? builtin : substituteByStyle(fontFlags);
  const BuiltinFontWidthTable* table = metrics->widthTable();
  unsigned short w;
  if (table->widthOf("space", &w)) {
    codeWidths[32] = 0.001 * w;
  }
  for (int code = 0; code < 256; ++code) {
    if (names[code] && table->widthOf(names[code], &w)) {
      codeWidths[code] = 0.001 * w;
    }
  }
}

int Gfx8BitFont::decodeNextChar(const char* bytes, int length, unsigned int* code, uint32_t* unicode,
                                int unicodeCapacity, int* unicodeCount, double* dx, double* dy, double* originX,
                                double* originY) {
  // One byte is one code: the advance is the code's width, there is no vertical offset, and one
  // byte is consumed.
  int c = static_cast<unsigned char>(bytes[0]);
  *code = static_cast<unsigned int>(c);
  *unicodeCount = toUnicode->lookup(static_cast<uint32_t>(c), unicode, unicodeCapacity);
  *dx = codeWidths[c];
  *dy = *originX = *originY = 0;
  return 1;
}

CodeToUnicodeMap* Gfx8BitFont::unicodeMap() {
  // The caller receives its own reference to the map.
  toUnicode->addRef();
  return toUnicode;
}

unsigned short* Gfx8BitFont::buildCodeToGlyphMap(const FoFiTrueType* file) const {
  unsigned short* map = static_cast<unsigned short*>(allocArray(256, sizeof(unsigned short)));
  for (int code = 0; code < 256; ++code) {
    map[code] = 0;
  }

  int unicodeCmap = -1;
  int macRomanCmap = -1;
  int msSymbolCmap = -1;
  // If a table holds several cmaps of one kind, the last one found is used.
  for (int i = 0; i < file->cmapCount(); ++i) {
    int platform = file->cmapPlatform(i);
    int encoding = file->cmapEncoding(i);
    if ((platform == 3 && encoding == 1) || platform == 0) {
      unicodeCmap = i;
    } else if (platform == 1 && encoding == 0) {
      macRomanCmap = i;
    } else if (platform == 3 && encoding == 0) {
      msSymbolCmap = i;
    }
  }

  enum { direct, macCode, unicodeMode } mode = direct;
  int cmap = 0;
  // With an encoding, Mac Roman codes are used only for a Mac Roman encoding that has a Mac Roman
  // cmap. Otherwise a Unicode cmap is looked up by character, and a symbolic font reads a symbol
  // or Mac Roman cmap directly by code. Without an encoding, codes index the Mac Roman or symbol
  // cmap directly.
  if (hasEnc) {
    if (usesMacRomanEnc && macRomanCmap >= 0) {
      cmap = macRomanCmap;
      mode = macCode;
    } else if (unicodeCmap >= 0) {
      cmap = unicodeCmap;
      mode = unicodeMode;
    } else if (isSymbolic() && msSymbolCmap >= 0) {
      cmap = msSymbolCmap;
    } else if (isSymbolic() && macRomanCmap >= 0) {
      cmap = macRomanCmap;
    } else if (macRomanCmap >= 0) {
      cmap = macRomanCmap;
      mode = macCode;
    }
  } else if (macRomanCmap >= 0) {
    cmap = macRomanCmap;
  } else if (msSymbolCmap >= 0) {
    cmap = msSymbolCmap;
  }

  EngineSettings* settings = globalSettings();
  for (int code = 0; code < 256; ++code) {
    int glyph = 0;
    if (mode == macCode) {
      // A name without a Mac Roman code, or a missing name, leaves glyph 0.
      if (names[code] && settings) {
        int m = settings->macRomanCodeForName(names[code]);
        if (m != 0) {
          glyph = file->glyphForCode(cmap, m);
        }
      }
    } else if (mode == unicodeMode) {
      // The name is tried first; the code's Unicode map is consulted only when the name gives
      // nothing.
      uint32_t u = names[code] ? unicodeForName(settings, names[code]) : 0;
      if (u == 0) {
        uint32_t values[8];
        if (toUnicode->lookup(static_cast<uint32_t>(code), values, 8) > 0) {
          u = values[0];
        }
      }
      if (u != 0) {
        glyph = file->glyphForCode(cmap, static_cast<int>(u));
      }
    } else {
      glyph = file->glyphForCode(cmap, code);
      // Symbol fonts often put their glyphs in the private-use page.
      if (glyph == 0) {
        // For example, code 0x41 not found directly is tried again as 0xF041.
        glyph = file->glyphForCode(cmap, 0xF000 + code);
      }
    }
    map[code] = static_cast<unsigned short>(glyph);
  }

  // Any code still on glyph 0 gets a lookup by its glyph name in the program, whatever cmap mode
  // was chosen.
  for (int code = 0; code < 256; ++code) {
    if (map[code] == 0 && names[code]) {
      map[code] = static_cast<unsigned short>(file->glyphForName(names[code]));
    }
  }
  return map;
}

PdfObject* Gfx8BitFont::glyphProcedure(int code, PdfObject* out) const {
  // Masking keeps the index within 0..255, so code 0x141 reads the name at 0x41.
  const char* name = names[code & 0xff];
  if (name && charProcs.isDict()) {
    return charProcs.getDict()->lookup(name, out);
  }
  return out->makeNull();
}
