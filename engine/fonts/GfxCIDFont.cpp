// The composite (Type 0) fonts: codes pass through a CMap to CIDs, and CIDs
// give widths, vertical metrics, Unicode text and, for CID TrueType fonts,
// glyph indexes.
#include <algorithm>
#include <string>

#include "document/ErrorReport.h"
#include "document/Memory.h"
#include "fonts/CMyMap.h"
#include "fonts/CodeToUnicodeMap.h"
#include "fonts/EngineSettings.h"
#include "fonts/GfxFont.h"

GfxCIDFont::GfxCIDFont(XrefTable* table, const char* tag, PdfRef id, ByteString* name, PdfDict* fontDict)
    : GfxFont(tag, id, name),
      cMap(nullptr),
      toUnicode(nullptr),
      defWidth(1.0),
      defHeight(-1.0),
      defOriginY(0.88),
      widthExcs(nullptr),
      widthCount(0),
      widthCapacity(0),
      verticalExcs(nullptr),
      verticalCount(0),
      verticalCapacity(0),
      cidToGid(nullptr),
      cidToGidLength(0),
      unicodeByCode(false),
      unicodeIsCode(false) {
  fontAscent = 0.95;
  fontDescent = -0.35;
  for (int i = 0; i < 4; ++i) {
    box[i] = 0;
  }
  // The standard ascent and descent above are set before build runs, because readFontDescriptor
  // falls back to whatever values it finds in these fields when the descriptor's metrics span less
  // than half an em.
  ok = build(table, fontDict);
}

// The CMap and the Unicode map are reference counted and may be held by other fonts or a settings
// cache, so they are released rather than deleted. The three arrays come from allocArray or
// reallocArray and go back through freeBlock.
GfxCIDFont::~GfxCIDFont() {
  if (cMap) {
    cMap->release();
  }
  if (toUnicode) {
    toUnicode->release();
  }
  freeBlock(widthExcs);
  freeBlock(verticalExcs);
  freeBlock(cidToGid);
}

// A Type 0 font that lacks a part, or names one the engine does not know,
// still shows its text: what is missing is replaced (no descendant: default
// metrics; no or an unknown collection or CMap: its codes read as two bytes,
// CID = code) and the ToUnicode map gives the text. Each replacement is
// reported with what it does.
bool GfxCIDFont::build(XrefTable* table, PdfDict* fontDict) {
  // The settings may be null. Each use below is guarded, and the font then falls back to the
  // identity CMap with no collection map.
  EngineSettings* settings = globalSettings();

  PdfObject descObj;
  // With descObj null, isDict is false when DescendantFonts is missing or bad, so desc stays null
  // and every descendant step below is skipped.
  descObj.makeNull();
  PdfObject descendants;
  if (!fontDict->lookup("DescendantFonts", &descendants)->isArray()) {
    noteReplacement("Missing DescendantFonts entry in Type 0 font: default metrics are used");
  } else if (!descendants.arrayGet(0, &descObj)->isDict()) {
    noteReplacement("Bad descendant font in Type 0 font: default metrics are used");
  }
  // desc points into descObj, not into descendants, so descendants can be released here. descObj
  // is kept alive until the end of build.
  descendants.release();
  PdfDict* desc = descObj.isDict() ? descObj.getDict() : nullptr;

  PdfObject obj;
  PdfObject obj2;
  ByteString* collection = nullptr;
  bool sharedUnicode = false;

  // The subtype is set before readFontDescriptor because its embedded-file checks compare against
  // fontKind. A FontFile2 turns cidType0 into cidTrueType, and a CIDFontType0C file turns it into
  // cidType0C.
  fontKind = GfxFontKind::cidType0;
  if (desc) {
    desc->lookup("Subtype", &obj);
    if (obj.isName("CIDFontType2")) {
      fontKind = GfxFontKind::cidTrueType;
    } else if (!obj.isName("CIDFontType0")) {
      noteReplacement("Unknown Type 0 descendant font type '%s': read as CIDFontType0",
                  obj.isName() ? obj.getName() : "???");
    }
    obj.release();

    readFontDescriptor(table, desc);
    findExternalFontFile();

    if (!desc->lookup("CIDSystemInfo", &obj)->isDict()) {
      reportError(-1, "Missing CIDSystemInfo dictionary in Type 0 descendant font");
    } else {
      PdfObject registry;
      PdfObject ordering;
      obj.dictLookup("Registry", &registry);
      obj.dictLookup("Ordering", &ordering);
      if (registry.isString() && ordering.isString()) {
        // The collection name is Registry, a hyphen, then Ordering. For example, "Adobe" and
        // "Japan1" give "Adobe-Japan1".
        collection = registry.getString()->clone();
        collection->appendChar('-')->appendString(ordering.getString());
      } else {
        reportError(-1, "Invalid CIDSystemInfo dictionary in Type 0 descendant font");
      }
      registry.release();
      ordering.release();
    }
    obj.release();
  }
  // Without a collection the codes can only be CIDs of their own.
  bool knownCollection = collection != nullptr;
  // The fallback name lets the identity CMap and the CMap lookup carry a collection.
  // knownCollection stays false, so no collection Unicode map is looked up for it.
  if (!collection) {
    collection = new ByteString("Adobe-Identity");
  }

  fontDict->lookup("Encoding", &obj);
  bool embeddedCMap = obj.isStream();
  if (obj.isName()) {
    ByteString cMapName(obj.getName());
    // A CMap name is looked up only under the collection just built. A name the settings cannot
    // supply leaves cMap null for the identity fallback below.
    cMap = settings ? settings->cMap(collection, &cMapName) : nullptr;
    if (!cMap) {
      noteReplacement("Unknown CMap '%s' for character collection '%s': its codes are read as two bytes",
                  cMapName.cString(), collection->cString());
    }
  } else if (embeddedCMap) {
    cMap = readEmbeddedCMap(&obj, collection);
  } else {
    noteReplacement("Missing or invalid Encoding entry in Type 0 font: its codes are read as two bytes");
  }
  obj.release();
  if (!cMap) {
    // Every path that found no CMap ends here, so cMap is non-null from this point on. The
    // identity map reads two-byte codes as their own CIDs in writing mode 0.
    cMap = CMyMap::identity(collection, 0);
  }

  // A ToUnicode map is keyed by the codes as the text writes them. A CMap
  // of the document's own, or one made for a name the folders lack, may
  // read codes of one byte beside codes of two and turns them into CIDs
  // other than the codes: such a font's map is read by its codes.
  CMyMap::StandIn standIn = cMap->standIn();
  bool byCode = embeddedCMap || standIn != CMyMap::StandIn::none;
  // Only a stand-in that says nothing of the codes needs the map's text
  // again: no other font keeps a copy of it.
  ByteString unicodeText;
  toUnicode = readToUnicodeCMap(fontDict, byCode ? CodeToUnicodeMap::kMixedCodeWidth : 16, nullptr,
                                standIn == CMyMap::StandIn::asciiBytes ? &unicodeText : nullptr);
  bool ownUnicode = toUnicode != nullptr;
  if (ownUnicode && standIn == CMyMap::StandIn::asciiBytes) {
    // A name that says nothing of the codes yields to the font's own map,
    // whose code space says how long they are.
    if (CMyMap* bySpace = CMyMap::fromCodeSpace(collection, cMap->mapName(), cMap->writingMode(),
                                                unicodeText.cString(), unicodeText.length())) {
      noteReplacement("CMap '%s' for character collection '%s': its codes are read as the font's ToUnicode "
                      "map writes them",
                      cMap->mapName()->cString(), collection->cString());
      cMap->release();
      cMap = bySpace;
    }
  }
  // An identity CMap gives CID equal to code, so keying by code would change nothing there.
  // decodeNextChar reads this flag to build the lookup key from the raw bytes.
  unicodeByCode = ownUnicode && byCode && !cMap->isIdentity();
  if (!toUnicode) {
    // A ToUnicode entry that names the identity instead of holding a map
    // says that each two-byte code is the Unicode value of its character,
    // which holds where the codes are CIDs of an identity CMap; under
    // another CMap the collection's map reads the CIDs.
    fontDict->lookup("ToUnicode", &obj);
    // This is tested only when no ToUnicode stream was read, so a real map always wins over the
    // Identity name.
    unicodeIsCode = (obj.isName("Identity-H") || obj.isName("Identity-V")) && cMap->isIdentity();
    obj.release();
  }
  // Identity and UCS collections carry no CID-to-Unicode map of their own, so no lookup is tried
  // for them or for the fallback collection.
  if (!toUnicode && !unicodeIsCode && knownCollection && collection->compareCString("Adobe-Identity") != 0 &&
      collection->compareCString("Adobe-UCS") != 0) {
    toUnicode = settings ? settings->cidToUnicodeMap(collection) : nullptr;
    sharedUnicode = toUnicode != nullptr;
    if (!toUnicode) {
      reportError(-1, "Unknown character collection '%s'", collection->cString());
    }
  }

  if (fontName && settings) {
    // The per-name map rewrites text. Where the font has no map at all, it becomes the font's map
    // and this font takes over its reference.
    if (CodeToUnicodeMap* u = settings->unicodeToUnicodeMap(fontName)) {
      if (toUnicode) {
        // A map of the collection cache is shared with other fonts: this
        // font's remapping goes into a copy of its own.
        if (sharedUnicode) {
          CodeToUnicodeMap* own = toUnicode->copy();
          toUnicode->release();
          toUnicode = own;
        }
        // Only the first Unicode value of each entry is looked up in the per-name map. A hit
        // replaces the whole entry with the values found, up to 8 of them.
        for (uint32_t cid = 0; cid < toUnicode->length(); ++cid) {
          uint32_t in[8];
          uint32_t out[8];
          if (toUnicode->lookup(cid, in, 8) > 0) {
            int n = u->lookup(in[0], out, 8);
            if (n > 0) {
              toUnicode->putMapping(cid, out, n);
            }
          }
        }
        // u has been merged into toUnicode, so this font releases its reference to u.
        u->release();
      } else {
        toUnicode = u;
      }
    }
  }

  if (desc) {
    // fontKind here already reflects readFontDescriptor, so a CIDFontType0 descendant with a
    // FontFile2 also gets its glyph map.
    if (fontKind == GfxFontKind::cidTrueType) {
      readCidToGlyphMap(desc);
    }

    if (desc->lookup("DW", &obj)->isInt()) {
      // Metrics are given in thousandths of an em. For example, a DW of 500 gives a default width
      // of 0.5.
      defWidth = 0.001 * obj.getInt();
    }
    obj.release();

    readWidths(desc);

    // DW2 holds the origin's vertical position, then the vertical advance. For example, [880
    // -1000] gives 0.88 and -1.0, the same as the constructor's defaults.
    if (desc->lookup("DW2", &obj)->isArray() && obj.arrayCount() == 2) {
      if (obj.arrayGet(0, &obj2)->isNumber()) {
        defOriginY = 0.001 * obj2.number();
      }
      obj2.release();
      if (obj.arrayGet(1, &obj2)->isNumber()) {
        defHeight = 0.001 * obj2.number();
      }
      obj2.release();
    }
    obj.release();

    readVerticalMetrics(desc);
  }

  // The collection string is owned by build and was created either by clone or new above.
  delete collection;
  descObj.release();
  return true;
}

// Reads an embedded CMap stream and asks the settings to parse it. It returns null when there are
// no settings or the stream maps nothing, which leaves build to use the identity map.
CMyMap* GfxCIDFont::readEmbeddedCMap(PdfObject* stream, const ByteString* collection) {
  EngineSettings* settings = globalSettings();
  PdfDict* dict = stream->streamDict();
  PdfObject obj;
  std::string nameText = "embedded";
  if (dict->lookup("CMapName", &obj)->isName()) {
    nameText = obj.getName();
  }
  obj.release();
  ByteString name(nameText.c_str());
  // A UseCMap stream is not followed: a map of the collection is named.
  ByteString* usedName = nullptr;
  if (dict->lookup("UseCMap", &obj)->isName()) {
    usedName = new ByteString(obj.getName());
  }
  obj.release();

  std::string text;
  stream->streamReset();
  for (int c; (c = stream->streamReadChar()) != -1;) {
    // The size check comes before the append, so at most kMaxEmbeddedCMapBytes bytes are kept and
    // a larger stream is reported once.
    if (static_cast<int>(text.size()) >= kMaxEmbeddedCMapBytes) {
      reportError(-1, "Embedded CMap is larger than %d bytes: the rest is ignored", kMaxEmbeddedCMapBytes);
      break;
    }
    text += static_cast<char>(c);
  }
  stream->streamClose();

  CMyMap* map = settings ? settings->embeddedCMap(collection, &name, text.data(), static_cast<int>(text.size()),
                                                  usedName)
                         : nullptr;
  delete usedName;
  if (!map) {
    noteReplacement("Embedded CMap '%s' of Type 0 font maps no code: its codes are read as two bytes",
                name.cString());
    return nullptr;
  }
  // The writing mode is taken from the stream dictionary, and only a WMode of 1 changes it.
  if (dict->lookup("WMode", &obj)->isInt() && obj.getInt() == 1) {
    map->setWritingMode(1);
  }
  obj.release();
  return map;
}

// Fills cidToGid from a CIDToGIDMap stream. Each pair of bytes is a big-endian glyph index for the
// next CID. For example, bytes 0x01 0x2C give glyph 300. For Identity or a missing entry the array
// stays null with length 0.
void GfxCIDFont::readCidToGlyphMap(PdfDict* descendant) {
  PdfObject obj;
  descendant->lookup("CIDToGIDMap", &obj);
  if (obj.isStream()) {
    int capacity = 64;
    cidToGid = static_cast<unsigned short*>(allocArray(capacity, sizeof(unsigned short)));
    cidToGidLength = 0;
    obj.streamReset();
    int c1;
    int c2;
    // c2 is read only when c1 succeeded. An odd last byte is dropped.
    while ((c1 = obj.streamReadChar()) != -1 && (c2 = obj.streamReadChar()) != -1) {
      if (cidToGidLength == kMaxCidToGlyphEntries) {
        reportError(-1, "CIDToGIDMap stream holds more than %d entries: the rest is ignored",
                    kMaxCidToGlyphEntries);
        break;
      }
      // The capacity starts at 64 and doubles, so the array is copied only about log2(n) times.
      if (cidToGidLength == capacity) {
        capacity *= 2;
        cidToGid = static_cast<unsigned short*>(reallocArray(cidToGid, capacity, sizeof(unsigned short)));
      }
      cidToGid[cidToGidLength++] = static_cast<unsigned short>((c1 << 8) | c2);
    }
    obj.streamClose();
  } else if (!obj.isName("Identity") && !obj.isNull()) {
    reportError(-1, "Invalid CIDToGIDMap entry in CID font");
  }
  obj.release();
}

// Appends one width range. At the cap, the count is pushed one past the limit so the report is
// made only once. readWidths then trims the count back to the cap.
void GfxCIDFont::addWidth(uint32_t first, uint32_t last, double width) {
  if (widthCount == kMaxMetricEntries) {
    reportError(-1, "Widths array in Type 0 font has more than %d entries: the rest is ignored",
                kMaxMetricEntries);
    ++widthCount;  // reported once
    return;
  }
  if (widthCount > kMaxMetricEntries) {
    return;
  }
  if (widthCount == widthCapacity) {
    // Growth starts at 16 entries and then doubles.
    widthCapacity = widthCapacity < 16 ? 16 : 2 * widthCapacity;
    widthExcs =
        static_cast<CidWidthException*>(reallocArray(widthExcs, widthCapacity, sizeof(CidWidthException)));
  }
  widthExcs[widthCount].first = first;
  widthExcs[widthCount].last = last;
  widthExcs[widthCount].width = width;
  ++widthCount;
}

// Appends one vertical-metrics range, with the same cap and single report as addWidth.
void GfxCIDFont::addVertical(uint32_t first, uint32_t last, double height, double vx, double vy) {
  if (verticalCount == kMaxMetricEntries) {
    reportError(-1, "Widths (W2) array in Type 0 font has more than %d entries: the rest is ignored",
                kMaxMetricEntries);
    ++verticalCount;
    return;
  }
  if (verticalCount > kMaxMetricEntries) {
    return;
  }
  if (verticalCount == verticalCapacity) {
    verticalCapacity = verticalCapacity < 16 ? 16 : 2 * verticalCapacity;
    verticalExcs = static_cast<CidVerticalException*>(
        reallocArray(verticalExcs, verticalCapacity, sizeof(CidVerticalException)));
  }
  CidVerticalException* e = &verticalExcs[verticalCount++];
  e->first = first;
  e->last = last;
  e->height = height;
  e->originX = vx;
  e->originY = vy;
}

// W holds two forms: "first last width", and "first [w1 w2 ...]" for consecutive CIDs. For
// example, [1 [500 600] 10 20 1000] gives 1 at 0.5, 2 at 0.6, and 10 to 20 at 1.0. A malformed
// element is reported and skipped one item at a time.
void GfxCIDFont::readWidths(PdfDict* descendant) {
  PdfObject w;
  if (descendant->lookup("W", &w)->isArray()) {
    int n = w.arrayCount();
    int i = 0;
    while (i + 1 < n) {
      PdfObject a;
      PdfObject b;
      w.arrayGet(i, &a);
      w.arrayGet(i + 1, &b);
      // The range form needs a third item. When it is missing, the entry falls to the checks
      // below.
      if (a.isInt() && b.isInt() && i + 2 < n) {
        PdfObject c;
        if (w.arrayGet(i + 2, &c)->isNumber()) {
          addWidth(static_cast<uint32_t>(a.getInt()), static_cast<uint32_t>(b.getInt()), 0.001 * c.number());
        } else {
          reportError(-1, "Bad widths array in Type 0 font");
        }
        c.release();
        i += 3;
      } else if (a.isInt() && b.isArray()) {
        uint32_t cid = static_cast<uint32_t>(a.getInt());
        for (int j = 0; j < b.arrayCount(); ++j) {
          PdfObject x;
          if (b.arrayGet(j, &x)->isNumber()) {
            addWidth(cid, cid, 0.001 * x.number());
            ++cid;
          } else {
            reportError(-1, "Bad widths array in Type 0 font");
          }
          x.release();
        }
        i += 2;
      } else {
        reportError(-1, "Bad widths array in Type 0 font");
        ++i;
      }
      a.release();
      b.release();
    }
  }
  w.release();
  if (widthCount > kMaxMetricEntries) {
    widthCount = kMaxMetricEntries;
  }
  // The sort by first CID makes the search in decodeNextChar valid. Being stable, it keeps ranges
  // with the same first CID in array order, so the search picks the one written last.
  std::stable_sort(widthExcs, widthExcs + widthCount,
                   [](const CidWidthException& x, const CidWidthException& y) { return x.first < y.first; });
}

// W2 holds "first last height originX originY", and "first [h vx vy ...]" with one triple per
// consecutive CID. All values are in thousandths.
void GfxCIDFont::readVerticalMetrics(PdfDict* descendant) {
  PdfObject w2;
  if (descendant->lookup("W2", &w2)->isArray()) {
    int n = w2.arrayCount();
    int i = 0;
    while (i + 1 < n) {
      PdfObject a;
      PdfObject b;
      w2.arrayGet(i, &a);
      w2.arrayGet(i + 1, &b);
      if (a.isInt() && b.isInt() && i + 4 < n) {
        PdfObject v[3];
        bool numbers = true;
        for (int k = 0; k < 3; ++k) {
          // All three items are read even after a failure, so each v[k] holds an object to
          // release.
          numbers = w2.arrayGet(i + 2 + k, &v[k])->isNumber() && numbers;
        }
        if (numbers) {
          addVertical(static_cast<uint32_t>(a.getInt()), static_cast<uint32_t>(b.getInt()), 0.001 * v[0].number(),
                      0.001 * v[1].number(), 0.001 * v[2].number());
        } else {
          reportError(-1, "Bad widths (W2) array in Type 0 font");
        }
        for (int k = 0; k < 3; ++k) {
          v[k].release();
        }
        i += 5;
      } else if (a.isInt() && b.isArray()) {
        uint32_t cid = static_cast<uint32_t>(a.getInt());
        int m = b.arrayCount();
        for (int k = 0; k < m; k += 3) {
          PdfObject v[3];
          bool numbers = true;
          for (int j = 0; j < 3; ++j) {
            // A last triple cut short is filled with nulls and reported, not read past the array.
            if (k + j < m) {
              numbers = b.arrayGet(k + j, &v[j])->isNumber() && numbers;
            } else {
              v[j].makeNull();
              numbers = false;
            }
          }
          if (numbers) {
            addVertical(cid, cid, 0.001 * v[0].number(), 0.001 * v[1].number(), 0.001 * v[2].number());
            ++cid;
          } else {
            reportError(-1, "Bad widths (W2) array in Type 0 font");
          }
          for (int j = 0; j < 3; ++j) {
            v[j].release();
          }
        }
        i += 2;
      } else {
        reportError(-1, "Bad widths (W2) array in Type 0 font");
        ++i;
      }
      a.release();
      b.release();
    }
  }
  w2.release();
  if (verticalCount > kMaxMetricEntries) {
    verticalCount = kMaxMetricEntries;
  }
  std::stable_sort(
      verticalExcs, verticalExcs + verticalCount,
      [](const CidVerticalException& x, const CidVerticalException& y) { return x.first < y.first; });
}

// This is 0, horizontal, when there is no CMap.
int GfxCIDFont::writingMode() const { return cMap ? cMap->writingMode() : 0; }

const ByteString* GfxCIDFont::collectionName() const { return cMap ? cMap->collection() : nullptr; }

// The caller receives its own reference and must release it.
CodeToUnicodeMap* GfxCIDFont::unicodeMap() {
  if (toUnicode) {
    toUnicode->addRef();
  }
  return toUnicode;
}

// Decodes the code at the start of bytes and returns how many bytes it used. It gives the CID in
// *code, the text in unicode, and the advance and vertical origin in text-space units.
int GfxCIDFont::decodeNextChar(const char* bytes, int length, unsigned int* code, uint32_t* unicode,
                               int unicodeCapacity, int* unicodeCount, double* dx, double* dy, double* originX,
                               double* originY) {
  *dx = *dy = *originX = *originY = 0;
  if (!cMap) {
    *code = 0;
    *unicodeCount = 0;
    // Even with no CMap, one byte is consumed so the caller keeps moving through the string.
    return 1;
  }
  int used = 1;
  uint32_t cid = cMap->lookupCid(reinterpret_cast<const unsigned char*>(bytes), length, &used);
  // A code cut short at the end of the string counts as its full width in
  // the CMap; the caller is never told to step past the bytes it has.
  if (used > length) {
    used = length;
  }
  // Using at least one byte guarantees progress even if the CMap consumed none.
  if (used < 1) {
    used = 1;
  }
  *code = cid;
  uint32_t textCode = cid;
  // The key is the raw code bytes, big-endian, up to four. For example, bytes 0x81 0x40 give
  // 0x8140.
  if (unicodeByCode) {
    textCode = 0;
    for (int i = 0; i < used && i < 4; ++i) {
      textCode = (textCode << 8) | static_cast<unsigned char>(bytes[i]);
    }
  }
  // The first two code bytes are the Unicode value. For example, 0x00 0x41 gives U+0041.
  if (unicodeIsCode) {
    textCode = 0;
    for (int i = 0; i < used && i < 2; ++i) {
      textCode = (textCode << 8) | static_cast<unsigned char>(bytes[i]);
    }
    // Code 0 and lone surrogate halves are no characters.
    bool character = textCode != 0 && (textCode < 0xD800 || textCode > 0xDFFF) && unicodeCapacity > 0;
    if (character) unicode[0] = textCode;
    *unicodeCount = character ? 1 : 0;
  } else {
    *unicodeCount = toUnicode ? toUnicode->lookup(textCode, unicode, unicodeCapacity) : 0;
  }

  // The horizontal advance; in vertical writing it places the origin.
  double w = defWidth;
  // This binary search finds the last range whose first CID is at most cid. For example, with
  // ranges 1 to 1 and 10 to 20, cid 15 lands on 10 to 20 and takes its width, while cid 5 lands on
  // 1 to 1, lies past its end, and keeps defWidth. The first-CID test keeps a CID below every
  // range out of the search.
  if (widthCount > 0 && cid >= widthExcs[0].first) {
    int a = 0;
    int b = widthCount;
    while (b - a > 1) {
      int m = (a + b) / 2;
      if (widthExcs[m].first <= cid) {
        a = m;
      } else {
        b = m;
      }
    }
    if (cid <= widthExcs[a].last) {
      w = widthExcs[a].width;
    }
  }

  // Horizontal text moves only by the width, so the vertical metrics are skipped.
  if (writingMode() == 0) {
    *dx = w;
    return used;
  }

  double h = defHeight;
  // The default vertical origin is centred on the width. For example, a width of 1.0 gives vx 0.5
  // with vy 0.88 and an advance of -1.0.
  double vx = w / 2;
  double vy = defOriginY;
  // This is the same search as for widths. A hit sets the advance and both origin coordinates
  // together.
  if (verticalCount > 0 && cid >= verticalExcs[0].first) {
    int a = 0;
    int b = verticalCount;
    while (b - a > 1) {
      int m = (a + b) / 2;
      if (verticalExcs[m].first <= cid) {
        a = m;
      } else {
        b = m;
      }
    }
    if (cid <= verticalExcs[a].last) {
      h = verticalExcs[a].height;
      vx = verticalExcs[a].originX;
      vy = verticalExcs[a].originY;
    }
  }
  *dy = h;
  *originX = vx;
  *originY = vy;
  return used;
}
