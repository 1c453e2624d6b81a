/*
 * Keeps per-page results that repeated drawing would otherwise compute again. ParsedContents::read
 * turns a content stream into its list of objects, and ParsedContentsCache hands those lists out
 * by stream start, most recently used first. DecodedImageCache copies an image's decoded bytes on
 * its second use, FetchedObjectCache keeps resolved references, and PixelMapCache owns built pixel
 * maps. Each store refuses or evicts once its byte or count bound would be passed, and then
 * returns null so the caller does the work itself. objectCost is the size estimate the
 * fetched-object store charges against its bound.
 */
#include "interpreter/ContentReplay.h"

#include <cstring>

#include "document/ByteString.h"
#include "document/PdfLexer.h"
#include "document/PdfParser.h"
#include "document/XrefTable.h"
#include "interpreter/GfxImagePixelMap.h"

namespace {

// Memory an object takes, roughly: its own slot and what its strings, names
// and containers hold, nested ones included (references not followed).
// Counting stops past limit.
long long objectCost(const PdfObject& obj, long long limit, int depth) {
  long long cost = static_cast<long long>(sizeof(PdfObject));
  if (obj.isString()) cost += obj.getString()->length();
  if (obj.isName()) cost += static_cast<long long>(std::strlen(obj.getName()));
  // Returning limit + 1 makes every caller up the chain see the bound as passed, so a deeply
  // nested object is never kept.
  if (depth > 64) return limit + 1;  // nested past any real file: not kept
  const PdfDict* dict = nullptr;
  if (obj.isDict()) dict = obj.getDict();
  if (obj.isStream()) dict = obj.getStream()->dict();
  if (dict) {
    // The loop stops once cost passes limit. Each nested call gets what remains (limit - cost) as
    // its own limit, so counting ends soon after the bound is crossed: with limit 100 and 90
    // already spent, the next value gets 10.
    for (int i = 0; i < dict->count() && cost <= limit; ++i) {
      PdfObject value;
      dict->rawValueAt(i, &value);
      cost += static_cast<long long>(std::strlen(dict->keyAt(i))) + objectCost(value, limit - cost, depth + 1);
      value.release();
    }
  } else if (obj.isArray()) {
    for (int i = 0; i < obj.arrayCount() && cost <= limit; ++i) {
      PdfObject elem;
      obj.arrayGetRaw(i, &elem);
      cost += objectCost(elem, limit - cost, depth + 1);
      elem.release();
    }
  }
  return cost;
}

}  // namespace

ParsedContents::~ParsedContents() {
  for (PdfObject& obj : objects) obj.release();
}

ParsedContents* ParsedContents::read(XrefTable* table, const PdfObject* contents, long long maxBytes) {
  std::unique_ptr<ParsedContents> parsed(new ParsedContents());
  PdfParser parser(table, new PdfLexer(table, const_cast<PdfObject*>(contents)));
  parser.readContent();
  PdfObject obj;
  for (parser.readObject(&obj); !obj.isEOF(); parser.readObject(&obj)) {
    // Each object is charged its slot, its stored position, and the bytes of any string, name or
    // command text.
    long long cost = static_cast<long long>(sizeof(PdfObject) + sizeof(FileOffset));
    if (obj.isString()) cost += obj.getString()->length();
    if (obj.isName()) cost += static_cast<long long>(std::strlen(obj.getName()));
    if (obj.isCmd()) cost += static_cast<long long>(std::strlen(obj.getCmd()));
    bool inlineImage = obj.isCmd("BI");
    parsed->objects.push_back(obj);
    parsed->positions.push_back(parser.position());
    parsed->bytes += cost;
    // The object and its position are stored before this check, so returning here lets the
    // unique_ptr destroy the ParsedContents, which releases everything read so far.
    if (inlineImage || parsed->bytes > maxBytes) return nullptr;
  }
  obj.release();
  return parsed.release();
}

std::shared_ptr<const ParsedContents> ParsedContentsCache::find(XrefTable* table, const PdfObject* contents) {
  if (!contents->isStream()) return nullptr;
  BaseStream* base = contents->getStream()->baseStream();
  if (!base) return nullptr;
  FileOffset start = base->getStart();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].start != start) continue;
    Entry found = entries[i];
    // A hit moves to the front, so the back of entries is always the least recently used.
    entries.erase(entries.begin() + static_cast<long>(i));
    entries.insert(entries.begin(), found);
    return found.parsed;
  }
  // A stream that cannot be kept is still cached, as a null entry costing 0, so later finds for
  // the same start return null without parsing again.
  std::shared_ptr<const ParsedContents> parsed(ParsedContents::read(table, contents, maxBytes));
  long long cost = parsed ? parsed->cost() : 0;
  // The oldest cells give way; one still running keeps its own share.
  while (!entries.empty() && used + cost > maxBytes) {
    if (entries.back().parsed) used -= entries.back().parsed->cost();
    entries.pop_back();
  }
  entries.insert(entries.begin(), Entry{start, parsed});
  used += cost;
  return parsed;
}

Stream* DecodedImageCache::samples(int num, int gen, Stream* str, long long bytes) {
  if (bytes <= 0) return nullptr;
  // operator[] creates the entry on first sight, so the use count is kept even for images whose
  // samples are never stored.
  Entry& e = entries[std::make_pair(num, gen)];
  ++e.uses;
  if (!e.kept) {
    // The first use only counts. From the second use on, the samples are copied when they fit the
    // room still left.
    if (e.uses < 2 || bytes > maxBytes - used) return nullptr;
    e.data.reserve(static_cast<size_t>(bytes));
    str->reset();
    for (long long i = 0; i < bytes; ++i) {
      int c = str->readChar();
      // A stream that ends early leaves data shorter than requested.
      if (c < 0) break;
      e.data.push_back(static_cast<char>(c));
    }
    str->close();
    e.data.shrink_to_fit();
    e.kept = true;
    e.requested = bytes;
    used += bytes;
    ++decodeCount;
  }
  // A drawing under another colour space may ask for more than was kept:
  // unless the stream ended first, that one reads the stream itself.
  long long length = static_cast<long long>(e.data.size());
  // If 100 bytes were requested and all 100 kept, a later request for 150 returns null. If only 80
  // were kept because the stream ended, a request for 150 is served those 80.
  if (bytes > e.requested && length == e.requested) return nullptr;
  // A shorter request sees only its own first bytes.
  if (length > bytes) length = bytes;
  PdfObject dictObj;
  PdfDict* dict = str->dict();
  if (dict) {
    dictObj.makeDictFrom(dict);
  } else {
    dictObj.makeNull();
  }
  // The stream reads from the entry's buffer and carries the image stream's dictionary, or null
  // when it has none.
  return new MemStream(e.data.data(), 0, length, &dictObj);
}

FetchedObjectCache::~FetchedObjectCache() {
  for (auto& e : entries) e.second.release();
}

void FetchedObjectCache::fetch(XrefTable* table, const PdfObject& ref, PdfObject* out) {
  if (!ref.isRef()) {
    ref.copyTo(out);
    return;
  }
  std::pair<int, int> key(ref.getRefNum(), ref.getRefGen());
  auto found = entries.find(key);
  if (found != entries.end()) {
    found->second.copyTo(out);
    return;
  }
  ref.resolve(table, out);
  ++fetchCount;
  // Null results, and anything past the object count, are handed back without being kept, so they
  // are resolved again on the next fetch.
  if (out->isNull() || static_cast<int>(entries.size()) >= maxObjects) return;
  // Only the room left is passed as the limit, so costing stops early for an object that could not
  // fit.
  long long cost = objectCost(*out, maxBytes - used, 0);
  if (cost > maxBytes - used) return;
  used += cost;
  PdfObject kept;
  // out goes to the caller, while kept stays in the map until the destructor releases it.
  out->copyTo(&kept);
  entries.emplace(key, kept);
}

void FetchedObjectCache::lookUp(const PdfDict* dict, const char* key, PdfObject* out) {
  PdfObject raw;
  // The raw lookup leaves a reference unresolved so that it goes through the cache, resolved
  // against the dict's own table.
  dict->lookupRaw(key, &raw);
  fetch(dict->table(), raw, out);
  raw.release();
}

PixelMapCache::~PixelMapCache() {
  for (auto& e : maps) delete e.second;
}

GfxImagePixelMap* PixelMapCache::find(int num, int gen) const {
  auto found = maps.find(std::make_pair(num, gen));
  return found == maps.end() ? nullptr : found->second;
}

bool PixelMapCache::keep(int num, int gen, GfxImagePixelMap* map) {
  // Returns false when the cache is full or when (num, gen) already has a map; in either case map
  // stays the caller's.
  if (static_cast<int>(maps.size()) >= maxMaps) return false;
  return maps.emplace(std::make_pair(num, gen), map).second;
}
