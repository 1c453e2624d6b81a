#include "fonts/CMyMap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "TextLines.h"
#include "document/ByteString.h"
#include "document/ErrorReport.h"
#include "document/Memory.h"
#include "fonts/CMapTokenizer.h"
#include "fonts/TextFileSource.h"

namespace {

// The leading decimal integer of a token, 0 when it has none.
uint32_t leadingInteger(const char* token) {
  uint32_t v = 0;
  for (const char* p = token; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + static_cast<uint32_t>(*p - '0');
  }
  return v;
}

// A "<...>" code of 1 to 4 bytes: its value and byte count. The token must
// start with "<" and have an even length of at least 4; with requireClose
// it must also end with ">".
bool readCode(const char* token, int length, bool requireClose, uint32_t* value, int* nBytes) {
  if (token[0] != '<' || length < 4 || length % 2 != 0) {
    return false;
  }
  if (requireClose && token[length - 1] != '>') {
    return false;
  }
  int bytes = (length - 2) / 2;
  if (bytes > 4) {
    return false;
  }
  char digits[9];
  memcpy(digits, token + 1, length - 2);
  digits[length - 2] = '\0';
  if (!parseHex(digits, value)) {
    return false;
  }
  *nBytes = bytes;
  return true;
}

// The two "<...>" codes of a range, written with the same length: their
// values and byte count.
bool readCodeRange(const char* lowToken, int lowLength, const char* highToken, int highLength,
                   uint32_t* low, uint32_t* high, int* nBytes) {
  int highBytes;
  return lowToken[0] == '<' && highToken[0] == '<' && lowLength == highLength &&
         readCode(lowToken, lowLength, false, low, nBytes) &&
         readCode(highToken, highLength, false, high, &highBytes);
}

}  // namespace

CMyMap::CMyMap(const ByteString* collection, const ByteString* cMapName, bool identity,
               int wMode)
    : collectionName(collection->clone()),
      name(cMapName->clone()),
      wMode(wMode),
      codeTree(nullptr),
      nodeArrays(0),
      reportedTooLarge(false),
      spannedCodes(0),
      standInKind(StandIn::none),
      codeSpaceCids(false),
      refCount(1) {
  if (!identity) {
    codeTree = newNodeArray();
    codeTree->users = 1;
  }
}

CMyMap::~CMyMap() {
  delete collectionName;
  delete name;
  if (codeTree) {
    releaseNodes(codeTree);
  }
}

void CMyMap::releaseNodes(CMyMapNodeArray* nodes) {
  if (--nodes->users > 0) {
    return;
  }
  for (int i = 0; i < 256; ++i) {
    if (nodes->nodes[i].children) {
      releaseNodes(nodes->nodes[i].children);
    }
  }
  freeBlock(nodes);
}

void CMyMap::release() {
  if (--refCount == 0) {
    delete this;
  }
}

bool CMyMap::matches(const ByteString* collection, const ByteString* cMapName) const {
  return collectionName->compare(collection) == 0 && name->compare(cMapName) == 0;
}

CMyMap* CMyMap::load(CMyMapCache* cache, const ByteString* collection,
                     const ByteString* cMapName, TextFileSource* files) {
  // The name comes from the document: it is joined to a folder only when it
  // is a plain file name.
  FILE* f = nullptr;
  if (files && isPlainFileName(cMapName)) {
    f = files->openCMapFile(collection, cMapName);
  }
  if (!f) {
    if (cMapName->compareCString("Identity") == 0 || cMapName->compareCString("Identity-H") == 0) {
      return new CMyMap(collection, cMapName, true, 0);
    }
    if (cMapName->compareCString("Identity-V") == 0) {
      return new CMyMap(collection, cMapName, true, 1);
    }
    // A map read for another is the collection's own or none: it has no
    // substitute, and its absence is said by the map it was read for.
    if (cache && cache->readingSource) {
      return nullptr;
    }
    if (CMyMap* map = substitute(cache, collection, cMapName, files)) {
      return map;
    }
    reportError(-1, "Couldn't find '%s' CMyMap file for '%s' collection", cMapName->cString(),
                collection->cString());
    return nullptr;
  }
  CMyMap* map = new CMyMap(collection, cMapName, false, 0);
  CMapFileSource source = {f, 0};
  CMapTokenizer tokenizer(cMapFileChar, &source);
  map->parse(&tokenizer, cache, files);
  fclose(f);
  return map;
}

namespace {

// The start of the names of the collection's Unicode CMaps, null for a
// collection without them.
const char* unicodeMapPrefix(const ByteString* collection) {
  static const char* const prefixes[][2] = {
      {"Adobe-Japan1", "UniJIS"}, {"Adobe-GB1", "UniGB"}, {"Adobe-CNS1", "UniCNS"}, {"Adobe-Korea1", "UniKS"}};
  for (const auto& p : prefixes) {
    if (collection->compareCString(p[0]) == 0) return p[1];
  }
  return nullptr;
}

// The UTF-8 bytes of a Unicode value, as one big-endian number, and their
// count.
int utf8Code(uint32_t u, uint32_t* code) {
  if (u < 0x80) {
    *code = u;
    return 1;
  }
  if (u < 0x800) {
    *code = ((0xC0 | (u >> 6)) << 8) | (0x80 | (u & 0x3F));
    return 2;
  }
  if (u < 0x10000) {
    *code = ((0xE0 | (u >> 12)) << 16) | ((0x80 | ((u >> 6) & 0x3F)) << 8) | (0x80 | (u & 0x3F));
    return 3;
  }
  *code = ((0xF0 | (u >> 18)) << 24) | ((0x80 | ((u >> 12) & 0x3F)) << 16) | ((0x80 | ((u >> 6) & 0x3F)) << 8) |
          (0x80 | (u & 0x3F));
  return 4;
}

}  // namespace

// A CMap the folders lack is read the way its name says its codes are
// written, through a map of the collection that reads them so: Shift-JIS
// ("RKSJ") through 90ms-RKSJ, UTF-16 ("UTF16", "UCS2") through the
// collection's UTF-16 map, UTF-8 ("UTF8") through the same map with its
// codes written as UTF-8. A name that says nothing reads ASCII bytes as
// one-byte codes (the collection's CIDs of those characters) and other
// bytes as two-byte codes, CID = code. Null for a collection without such
// maps.
CMyMap* CMyMap::substitute(CMyMapCache* cache, const ByteString* collection, const ByteString* cMapName,
                           TextFileSource* files) {
  // A name that is no file name (a path, an empty name) names no CMap.
  if (!cache || !isPlainFileName(cMapName)) return nullptr;
  const char* name = cMapName->cString();
  int length = cMapName->length();
  int mode = length >= 2 && std::strcmp(name + length - 2, "-V") == 0 ? 1 : 0;
  const std::string hv = mode ? "V" : "H";
  auto acquire = [&](const std::string& sourceName) {
    ByteString source(sourceName.c_str());
    cache->readingSource = true;
    CMyMap* from = cache->acquire(collection, &source, files);
    cache->readingSource = false;
    if (from && !from->codeTree) {
      from->release();
      from = nullptr;
    }
    return from;
  };
  enum class Codes { copied, utf8, ascii };
  Codes codes = Codes::copied;
  CMyMap* from = nullptr;
  const char* how = nullptr;
  if (std::strstr(name, "RKSJ")) {
    from = acquire("90ms-RKSJ-" + hv);
    how = "Shift-JIS";
  }
  const char* prefix = unicodeMapPrefix(collection);
  if (!from && prefix) {
    from = acquire(std::string(prefix) + "-UTF16-" + hv);
    if (std::strstr(name, "UTF16") || std::strstr(name, "UCS2")) {
      how = "UTF-16";
    } else if (std::strstr(name, "UTF8")) {
      codes = Codes::utf8;
      how = "UTF-8";
    } else {
      codes = Codes::ascii;
      how = "one byte for ASCII, else two bytes";
    }
  }
  if (!from) return nullptr;
  CMyMap* map = new CMyMap(collection, cMapName, false, mode);
  map->standInKind = StandIn::byName;
  if (codes == Codes::utf8) {
    map->addUtf8Codes(from);
  } else if (codes == Codes::ascii) {
    map->addAsciiCodes(from);
    map->standInKind = StandIn::asciiBytes;
  } else {
    map->copyTree(map->codeTree, from->codeTree);
  }
  reportError(-1, "CMyMap '%s' for '%s' collection is read as %s through '%s'", name, collection->cString(), how,
              from->name->cString());
  from->release();
  return map;
}

void CMyMap::addUtf8Codes(const CMyMap* from) {
  addCodeSpace(codeTree, 0xC280, 0xDFBF, 2);
  addCodeSpace(codeTree, 0xE08080, 0xEFBFBF, 3);
  addCodeSpace(codeTree, 0xF0808080, 0xF4BFBFBF, 4);
  auto add = [this](uint32_t u, uint32_t cid) {
    uint32_t code;
    int n = utf8Code(u, &code);
    if (cid == 0) return;
    if (n == 1) {
      codeTree->nodes[code].cid = cid;
    } else {
      addCidRun(code, code, n, cid, code, code);
    }
  };
  // The UTF-16 map's codes: two bytes, or four for a surrogate pair.
  const CMyMapNodeArray* root = from->codeTree;
  for (uint32_t b1 = 0; b1 < 256; ++b1) {
    const CMyMapNodeArray* second = root->nodes[b1].children;
    if (!second) continue;
    for (uint32_t b2 = 0; b2 < 256; ++b2) {
      const CMyMapNode& node = second->nodes[b2];
      uint32_t high = (b1 << 8) | b2;
      if (!node.children) {
        if (high < 0xD800 || high > 0xDFFF) add(high, node.cid);
        continue;
      }
      if (high < 0xD800 || high > 0xDBFF) continue;
      for (uint32_t b3 = 0xDC; b3 <= 0xDF; ++b3) {
        const CMyMapNodeArray* fourth = node.children->nodes[b3].children;
        if (!fourth) continue;
        for (uint32_t b4 = 0; b4 < 256; ++b4) {
          if (fourth->nodes[b4].children) continue;
          uint32_t low = (b3 << 8) | b4;
          add(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00), fourth->nodes[b4].cid);
        }
      }
    }
  }
}

void CMyMap::addAsciiCodes(const CMyMap* from) {
  for (unsigned char b = 0; b < 0x80; ++b) {
    const unsigned char code[2] = {0, b};
    int used;
    codeTree->nodes[b].cid = from->lookupCid(code, 2, &used);
  }
  addCodeSpace(codeTree, 0x8000, 0xFFFF, 2);
  addCids(0x8000, 0xFFFF, 2, 0x8000);
}

CMyMap* CMyMap::identity(const ByteString* collection, int wMode) {
  ByteString name(wMode == 1 ? "Identity-V" : "Identity-H");
  return new CMyMap(collection, &name, true, wMode);
}

CMyMap* CMyMap::fromText(CMyMapCache* cache, const ByteString* collection, const ByteString* cMapName,
                         const char* text, int length, const ByteString* usedName, TextFileSource* files) {
  CMyMap* map = new CMyMap(collection, cMapName, false, 0);
  if (usedName) {
    map->useMap(cache, usedName->cString(), files);
  }
  CMapTextSource source = {text, length, 0};
  CMapTokenizer tokenizer(cMapTextChar, &source);
  map->parse(&tokenizer, cache, files);
  if (!map->assignsCodes()) {
    map->release();
    return nullptr;
  }
  return map;
}

CMyMap* CMyMap::fromCodeSpace(const ByteString* collection, const ByteString* cMapName, int wMode,
                              const char* text, int length) {
  CMyMap* map = new CMyMap(collection, cMapName, false, wMode);
  map->codeSpaceCids = true;
  CMapTextSource source = {text, length, 0};
  CMapTokenizer tokenizer(cMapTextChar, &source);
  // Without a cache a ToUnicode map's "usecmap" (which names another
  // ToUnicode map) is not followed.
  map->parse(&tokenizer, nullptr, nullptr);
  // The writing mode is the CMap name's, not the ToUnicode map's.
  map->wMode = wMode;
  map->sortCodeRanges();
  if (!map->assignsCodes()) {
    map->release();
    return nullptr;
  }
  return map;
}

bool CMyMap::assignsCodes() const {
  // A map without a code space and without a CID gives every byte CID 0.
  if (!codeRanges.empty()) return true;
  for (int i = 0; i < 256; ++i) {
    if (codeTree->nodes[i].children || codeTree->nodes[i].cid != 0) return true;
  }
  return false;
}

void CMyMap::addCodesAsCids(uint32_t low, uint32_t high, int nBytes) {
  // The code space of a ToUnicode map names no CIDs: codes its ranges
  // cannot reach (a shorter code's leaf, a longer code's branch) are passed
  // over without a word, and a map that writes more ranges than sixteen
  // two-byte code spaces hold gives no more codes. The ranges are kept as
  // they are written, not as leaves: a two-byte code space would otherwise
  // cost 256 node arrays for every font that reads its codes so.
  uint32_t lowPrefix = nBytes > 1 ? low >> 8 : 0, highPrefix = nBytes > 1 ? high >> 8 : 0;
  if (high < low || highPrefix - lowPrefix >= kMaxRangePrefixes) return;
  uint64_t codes = static_cast<uint64_t>(high - low) + 1;
  if (spannedCodes + codes > kMaxSpannedCodes) return;
  spannedCodes += codes;
  codeRanges.push_back({low, high, nBytes});
}

void CMyMap::sortCodeRanges() {
  std::sort(codeRanges.begin(), codeRanges.end(), [](const CodeRange& x, const CodeRange& y) {
    return x.nBytes != y.nBytes ? x.nBytes < y.nBytes : x.low < y.low;
  });
  // Overlapping ranges of one length are merged, so that the last range
  // starting at or below a code is the only one that may hold it.
  size_t kept = 0;
  for (const CodeRange& r : codeRanges) {
    CodeRange* last = kept ? &codeRanges[kept - 1] : nullptr;
    if (last && last->nBytes == r.nBytes && r.low <= last->high) {
      if (r.high > last->high) last->high = r.high;
    } else {
      codeRanges[kept++] = r;
    }
  }
  codeRanges.resize(kept);
  codeRanges.shrink_to_fit();
}

bool CMyMap::inCodeRanges(uint32_t code, int nBytes) const {
  auto after = std::upper_bound(codeRanges.begin(), codeRanges.end(), std::make_pair(nBytes, code),
                                [](const std::pair<int, uint32_t>& key, const CodeRange& r) {
                                  return key.first != r.nBytes ? key.first < r.nBytes : key.second < r.low;
                                });
  if (after == codeRanges.begin()) return false;
  const CodeRange& r = *(after - 1);
  return r.nBytes == nBytes && code <= r.high;
}

void CMyMap::parse(CMapTokenizer* tokenizer, CMyMapCache* cache, TextFileSource* files) {
  char prev[kCMapTokenSize];
  char tok1[kCMapTokenSize];
  char tok2[kCMapTokenSize];
  char tok3[kCMapTokenSize];
  int prevLen, n1, n2, n3;
  if (!tokenizer->nextToken(prev, kCMapTokenSize, &prevLen)) {
    return;
  }
  while (tokenizer->nextToken(tok1, kCMapTokenSize, &n1)) {
    if (strcmp(tok1, "usecmap") == 0) {
      if (prev[0] == '/') {
        useMap(cache, prev + 1, files);
      }
      if (!tokenizer->nextToken(prev, kCMapTokenSize, &prevLen)) {
        break;
      }
    } else if (strcmp(prev, "/WMode") == 0) {
      wMode = static_cast<int>(leadingInteger(tok1));
      if (!tokenizer->nextToken(prev, kCMapTokenSize, &prevLen)) {
        break;
      }
    } else if (strcmp(tok1, "begincodespacerange") == 0) {
      while (tokenizer->nextToken(tok1, kCMapTokenSize, &n1) &&
             strcmp(tok1, "endcodespacerange") != 0) {
        if (!tokenizer->nextToken(tok2, kCMapTokenSize, &n2) ||
            strcmp(tok2, "endcodespacerange") == 0) {
          reportError(-1, "Illegal entry in codespacerange block in CMyMap");
          break;
        }
        uint32_t low, high;
        int bytes;
        if (readCodeRange(tok1, n1, tok2, n2, &low, &high, &bytes)) {
          addCodeSpace(codeTree, low, high, bytes);
          if (codeSpaceCids) addCodesAsCids(low, high, bytes);
        }
      }
      if (!tokenizer->nextToken(prev, kCMapTokenSize, &prevLen)) {
        break;
      }
    } else if (strcmp(tok1, "begincidchar") == 0) {
      while (tokenizer->nextToken(tok1, kCMapTokenSize, &n1) && strcmp(tok1, "endcidchar") != 0) {
        if (!tokenizer->nextToken(tok2, kCMapTokenSize, &n2) || strcmp(tok2, "endcidchar") == 0) {
          reportError(-1, "Illegal entry in cidchar block in CMyMap");
          break;
        }
        uint32_t code;
        int bytes;
        if (!readCode(tok1, n1, true, &code, &bytes)) {
          reportError(-1, "Illegal entry in cidchar block in CMyMap");
          continue;
        }
        addCids(code, code, bytes, leadingInteger(tok2));
      }
      if (!tokenizer->nextToken(prev, kCMapTokenSize, &prevLen)) {
        break;
      }
    } else if (strcmp(tok1, "begincidrange") == 0) {
      while (tokenizer->nextToken(tok1, kCMapTokenSize, &n1) && strcmp(tok1, "endcidrange") != 0) {
        if (!tokenizer->nextToken(tok2, kCMapTokenSize, &n2) || strcmp(tok2, "endcidrange") == 0 ||
            !tokenizer->nextToken(tok3, kCMapTokenSize, &n3) || strcmp(tok3, "endcidrange") == 0) {
          reportError(-1, "Illegal entry in cidrange block in CMyMap");
          break;
        }
        uint32_t low, high;
        int bytes;
        if (readCodeRange(tok1, n1, tok2, n2, &low, &high, &bytes)) {
          addCids(low, high, bytes, leadingInteger(tok3));
        }
      }
      if (!tokenizer->nextToken(prev, kCMapTokenSize, &prevLen)) {
        break;
      }
    } else {
      memcpy(prev, tok1, n1 + 1);
      prevLen = n1;
    }
  }
}

void CMyMap::useMap(CMyMapCache* cache, const char* usedName, TextFileSource* files) {
  if (!cache) {
    return;
  }
  ByteString used(usedName);
  CMyMap* other = cache->acquire(collectionName, &used, files);
  if (!other) {
    return;
  }
  if (other->codeTree) {
    copyTree(codeTree, other->codeTree);
  }
  other->release();
}

CMyMapNodeArray* CMyMap::newNodeArray() {
  if (nodeArrays >= kMaxNodeArrays) {
    if (!reportedTooLarge) {
      reportError(-1, "CMyMap '%s' is too large", name->cString());
      reportedTooLarge = true;
    }
    return nullptr;
  }
  ++nodeArrays;
  CMyMapNodeArray* nodes = static_cast<CMyMapNodeArray*>(allocBlock(sizeof(CMyMapNodeArray)));
  nodes->users = 0;
  for (int i = 0; i < 256; ++i) {
    nodes->nodes[i].cid = 0;
    nodes->nodes[i].children = nullptr;
  }
  return nodes;
}

// Gives the branch a children array of its own, copying a shared one.
bool CMyMap::makeUnique(CMyMapNode* branch) {
  CMyMapNodeArray* shared = branch->children;
  if (shared->users <= 1) {
    return true;
  }
  CMyMapNodeArray* copy = newNodeArray();
  if (!copy) {
    return false;
  }
  for (int i = 0; i < 256; ++i) {
    copy->nodes[i] = shared->nodes[i];
    if (copy->nodes[i].children) {
      ++copy->nodes[i].children->users;
    }
  }
  copy->users = 1;
  --shared->users;
  branch->children = copy;
  return true;
}

// Copies the used map's tree into this one: subtrees this map lacks are
// shared, not copied.
void CMyMap::copyTree(CMyMapNodeArray* dest, const CMyMapNodeArray* src) {
  for (int i = 0; i < 256; ++i) {
    const CMyMapNode& s = src->nodes[i];
    CMyMapNode* d = &dest->nodes[i];
    if (s.children) {
      if (!d->children) {
        d->children = s.children;
        d->cid = 0;
        ++s.children->users;
      } else {
        if (!makeUnique(d)) {
          return;
        }
        copyTree(d->children, s.children);
      }
    } else if (d->children) {
      reportError(-1, "Collision in usecmap");
    } else {
      d->cid = s.cid;
    }
  }
}

// nodes is not shared. Every new branch of one call gets the same subtree,
// since the lower bytes of the range are the same for each.
void CMyMap::addCodeSpace(CMyMapNodeArray* nodes, uint32_t low, uint32_t high, int nBytes) {
  if (nBytes <= 1) {
    return;
  }
  int shift = 8 * (nBytes - 1);
  uint32_t lowByte = (low >> shift) & 0xFF;
  uint32_t highByte = (high >> shift) & 0xFF;
  uint32_t mask = (1u << shift) - 1;
  CMyMapNodeArray* subtree = nullptr;
  for (uint32_t b = lowByte; b <= highByte; ++b) {
    CMyMapNode* node = &nodes->nodes[b];
    if (!node->children) {
      if (!subtree) {
        subtree = newNodeArray();
        if (!subtree) {
          return;
        }
        addCodeSpace(subtree, low & mask, high & mask, nBytes - 1);
      }
      node->children = subtree;
      node->cid = 0;
      ++subtree->users;
    } else if (nBytes > 2) {
      if (!makeUnique(node)) {
        return;
      }
      addCodeSpace(node->children, low & mask, high & mask, nBytes - 1);
    }
  }
}

void CMyMap::addCids(uint32_t low, uint32_t high, int nBytes, uint32_t firstCid) {
  // A range whose codes differ above their last byte runs through every
  // code between them in order, as an identity CMap written as the one
  // range <0000> <FFFF> 0 means; the CMaps of the collections have no such
  // range. Runs of the last byte are assigned one after another.
  uint32_t lowPrefix = low >> 8, highPrefix = high >> 8;
  if (nBytes < 2 || highPrefix <= lowPrefix) {
    addCidRun(low, high, nBytes, firstCid, low, high);
    return;
  }
  if (highPrefix - lowPrefix >= kMaxRangePrefixes) {
    reportError(-1, "Invalid CID (%0*x - %0*x) in CMyMap", 2 * nBytes, low, 2 * nBytes, high);
    return;
  }
  // Such ranges assign up to 65,536 codes each: a map written as thousands
  // of them would cost the square of its size.
  uint64_t codes = static_cast<uint64_t>(high - low) + 1;
  if (spannedCodes + codes > kMaxSpannedCodes) {
    if (spannedCodes <= kMaxSpannedCodes) {
      reportError(-1, "CMyMap '%s' has too many wide ranges: the rest are ignored", name->cString());
      spannedCodes = kMaxSpannedCodes + 1;
    }
    return;
  }
  spannedCodes += codes;
  uint32_t cid = firstCid;
  for (uint32_t prefix = lowPrefix; prefix <= highPrefix; ++prefix) {
    uint32_t first = prefix == lowPrefix ? (low & 0xFF) : 0;
    uint32_t last = prefix == highPrefix ? (high & 0xFF) : 0xFF;
    if (!addCidRun((prefix << 8) | first, (prefix << 8) | last, nBytes, cid, low, high)) return;
    cid += last - first + 1;
  }
}

bool CMyMap::addCidRun(uint32_t low, uint32_t high, int nBytes, uint32_t firstCid, uint32_t rangeLow,
                       uint32_t rangeHigh) {
  CMyMapNodeArray* nodes = codeTree;
  for (int i = nBytes - 1; i >= 1; --i) {
    CMyMapNode* node = &nodes->nodes[(low >> (8 * i)) & 0xFF];
    if (!node->children) {
      reportError(-1, "Invalid CID (%0*x - %0*x) in CMyMap", 2 * nBytes, rangeLow, 2 * nBytes, rangeHigh);
      return false;
    }
    if (!makeUnique(node)) {
      return false;
    }
    nodes = node->children;
  }
  uint32_t cid = firstCid;
  for (uint32_t b = low & 0xFF; b <= (high & 0xFF); ++b, ++cid) {
    CMyMapNode* node = &nodes->nodes[b];
    if (node->children) {
      reportError(-1, "Invalid CID (%0*x - %0*x) in CMyMap", 2 * nBytes, rangeLow, 2 * nBytes, rangeHigh);
    } else {
      node->cid = cid;
    }
  }
  return true;
}

uint32_t CMyMap::lookupCid(const unsigned char* bytes, int length, int* used) const {
  if (!codeTree) {
    *used = 2;
    if (length < 2) {
      return 0;
    }
    return (static_cast<uint32_t>(bytes[0]) << 8) | bytes[1];
  }
  const CMyMapNodeArray* nodes = codeTree;
  for (int i = 0; i < length; ++i) {
    const CMyMapNode& node = nodes->nodes[bytes[i]];
    if (!node.children) {
      *used = i + 1;
      if (node.cid != 0 || codeRanges.empty()) return node.cid;
      uint32_t code = 0;
      for (int j = 0; j <= i; ++j) code = (code << 8) | bytes[j];
      return inCodeRanges(code, i + 1) ? code : 0;
    }
    nodes = node.children;
  }
  *used = length;
  return 0;
}

CMyMapCache::CMyMapCache() : readingSource(false), loadingDepth(0) {}

CMyMap* CMyMapCache::acquire(const ByteString* collection, const ByteString* cMapName,
                             TextFileSource* files) {
  CMyMap* cached = slots.find([&](CMyMap* map) { return map->matches(collection, cMapName); });
  if (cached) {
    return cached;
  }
  // A map that uses itself, directly or through others, is cut where the
  // loop closes; so is a chain deeper than kMaxUseDepth.
  for (int i = 0; i < loadingDepth; ++i) {
    if (loading[i]->compare(cMapName) == 0) {
      reportError(-1, "CMyMap '%s' uses itself", cMapName->cString());
      return nullptr;
    }
  }
  if (loadingDepth >= CMyMap::kMaxUseDepth) {
    reportError(-1, "Too many nested CMyMaps at '%s'", cMapName->cString());
    return nullptr;
  }
  loading[loadingDepth++] = cMapName;
  CMyMap* map = CMyMap::load(this, collection, cMapName, files);
  --loadingDepth;
  if (!map) {
    return nullptr;
  }
  return slots.add(map);
}
