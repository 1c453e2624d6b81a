#include "interpreter/ContentReplay.h"

#include <cstring>

#include "document/ByteString.h"
#include "document/PdfLexer.h"
#include "document/PdfParser.h"

ParsedContents::~ParsedContents() {
  for (PdfObject& obj : objects) obj.release();
}

ParsedContents* ParsedContents::read(XrefTable* table, const PdfObject* contents, long long maxBytes) {
  std::unique_ptr<ParsedContents> parsed(new ParsedContents());
  PdfParser parser(table, new PdfLexer(table, const_cast<PdfObject*>(contents)));
  PdfObject obj;
  for (parser.readObject(&obj); !obj.isEOF(); parser.readObject(&obj)) {
    long long cost = static_cast<long long>(sizeof(PdfObject) + sizeof(FileOffset));
    if (obj.isString()) cost += obj.getString()->length();
    if (obj.isName()) cost += static_cast<long long>(std::strlen(obj.getName()));
    if (obj.isCmd()) cost += static_cast<long long>(std::strlen(obj.getCmd()));
    bool inlineImage = obj.isCmd("BI");
    parsed->objects.push_back(obj);
    parsed->positions.push_back(parser.position());
    parsed->bytes += cost;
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
    entries.erase(entries.begin() + static_cast<long>(i));
    entries.insert(entries.begin(), found);
    return found.parsed;
  }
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
  Entry& e = entries[std::make_pair(num, gen)];
  ++e.uses;
  if (!e.kept) {
    if (e.uses < 2 || bytes > maxBytes - used) return nullptr;
    e.data.reserve(static_cast<size_t>(bytes));
    str->reset();
    for (long long i = 0; i < bytes; ++i) {
      int c = str->readChar();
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
  if (bytes > e.requested && length == e.requested) return nullptr;
  if (length > bytes) length = bytes;
  PdfObject dictObj;
  PdfDict* dict = str->dict();
  if (dict) {
    dictObj.makeDictFrom(dict);
  } else {
    dictObj.makeNull();
  }
  return new MemStream(e.data.data(), 0, length, &dictObj);
}
