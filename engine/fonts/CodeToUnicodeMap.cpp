/*
 * Builds the Unicode text of each character code from files, CMap text or a fixed table, and keeps
 * the maps in a small cache. Each code has a slot in table and in multiIndex: a nonzero table
 * value is its one character, while a zero with an index in multiIndex points to a
 * MultiUnicodeEntry of several characters. growTable keeps both arrays the same capacity and marks
 * new slots as unmapped. readCMapBody parses ToUnicode tokens and calls useToUnicodeFile for each
 * "usecmap", which reads the named file back through readCMapBody with the same UseCMapReading.
 * Every mapping that parsing adds goes through addHexMapping, which spends mappingBudget.
 */
#include "fonts/CodeToUnicodeMap.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "TextLines.h"
#include "document/ByteString.h"
#include "document/ErrorReport.h"
#include "document/FileSystem.h"
#include "document/Memory.h"
#include "fonts/CMapTokenizer.h"
#include "fonts/TextFileSource.h"

namespace {

// More CIDs than any character collection has.
const uint32_t kMaxCidToUnicodeLines = 1u << 20;
// Unicode values are the codes of a unicodeToUnicode file.
const uint32_t kMaxUnicode = 0x10FFFF;

// A piece that does not end in a line break filled the buffer, so the same line goes on in the
// next read.
bool endsLine(const char* piece) {
  size_t n = strlen(piece);
  return n > 0 && (piece[n - 1] == '\n' || piece[n - 1] == '\r');
}

// The value of exactly n hexadecimal digits (the leading ones that are
// digits); false when the first is none.
bool hexValueOf(const char* digits, int n, uint32_t* value) {
  // At most eight digits are copied, so a longer token is read by its first eight and the copy
  // stays within the buffer.
  char buffer[9];
  if (n > 8) {
    n = 8;
  }
  memcpy(buffer, digits, n);
  buffer[n] = '\0';
  return parseHex(buffer, value);
}

// A hexadecimal string token such as "<0041>" (length 6); "<>" alone passes with nothing inside.
bool isEnclosed(const char* token, int length) {
  return length >= 2 && token[0] == '<' && token[length - 1] == '>';
}

}  // namespace

// growTable runs even for length 0, because table is still null: capacity becomes 1. The creator
// holds the first reference.
CodeToUnicodeMap::CodeToUnicodeMap(ByteString* tag, uint32_t length)
    : mapTag(tag),
      table(nullptr),
      multiIndex(nullptr),
      tableLength(0),
      tableCapacity(0),
      multi(nullptr),
      multiCount(0),
      multiCapacity(0),
      mappingBudget(0),
      refCount(1) {
  growTable(length);
}

CodeToUnicodeMap::~CodeToUnicodeMap() {
  delete mapTag;
  freeBlock(table);
  freeBlock(multiIndex);
  freeBlock(multi);
}

void CodeToUnicodeMap::release() {
  if (--refCount == 0) {
    delete this;
  }
}

// Capacity at least doubles: capacity 256 asked for 300 becomes 512. New slots get 0 and -1
// (unmapped), and tableLength only ever grows here.
void CodeToUnicodeMap::growTable(uint32_t newLength) {
  if (newLength > tableCapacity || !table) {
    uint32_t capacity = tableCapacity * 2 > newLength ? tableCapacity * 2 : newLength;
    if (capacity == 0) {
      capacity = 1;
    }
    table = static_cast<uint32_t*>(reallocArray(table, static_cast<int>(capacity), sizeof(uint32_t)));
    multiIndex = static_cast<int*>(reallocArray(multiIndex, static_cast<int>(capacity), sizeof(int)));
    for (uint32_t i = tableCapacity; i < capacity; ++i) {
      table[i] = 0;
      multiIndex[i] = -1;
    }
    tableCapacity = capacity;
  }
  if (newLength > tableLength) {
    tableLength = newLength;
  }
}

// A code that already has an entry reuses it, so remapping does not add entries; the array grows
// 16, 32, 64 and so on. The caller must set table[code] to 0, since lookup reads table first. code
// must be below tableCapacity and n at most 8.
void CodeToUnicodeMap::setMulti(uint32_t code, const uint32_t* values, int n) {
  int index = multiIndex[code];
  if (index < 0) {
    if (multiCount == multiCapacity) {
      multiCapacity = multiCapacity ? 2 * multiCapacity : 16;
      multi = static_cast<MultiUnicodeEntry*>(
          reallocArray(multi, multiCapacity, sizeof(MultiUnicodeEntry)));
    }
    index = multiCount++;
    multiIndex[code] = index;
  }
  MultiUnicodeEntry& e = multi[index];
  memset(&e, 0, sizeof(e));
  e.code = code;
  e.count = n;
  memcpy(e.values, values, n * sizeof(uint32_t));
}

// The CID is the line's index, so a bad line still uses up its CID (mapped to 0) and later lines
// keep their CIDs.
CodeToUnicodeMap* CodeToUnicodeMap::readCidToUnicodeFile(const ByteString* path,
                                                          const ByteString* configuredName,
                                                          const ByteString* collection) {
  FILE* f = openRegularFile(path->cString());
  if (!f) {
    reportError(-1, "Couldn't open cidToUnicode file '%s'", configuredName->cString());
    return nullptr;
  }
  CodeToUnicodeMap* map = new CodeToUnicodeMap(collection->clone(), 0);
  char line[64];
  uint32_t cid = 0;
  long bytes = 0;
  while (readTextLine(line, sizeof(line), f)) {
    bytes += static_cast<long>(strlen(line));
    // A line longer than the buffer is still one line: its rest is skipped.
    bool complete = endsLine(line);
    char rest[64];
    while (!complete && readTextLine(rest, sizeof(rest), f)) {
      bytes += static_cast<long>(strlen(rest));
      complete = endsLine(rest);
    }
    // This is checked before the line is stored, so a file that is too long yields the map read so
    // far and not null.
    if (cid >= kMaxCidToUnicodeLines || bytes > kMaxTextDataFileBytes) {
      reportError(-1, "cidToUnicode file '%s' is too long", configuredName->cString());
      break;
    }
    const char* p = line;
    while (*p == ' ' || *p == '\t') {
      ++p;
    }
    uint32_t value = 0;
    if (!parseHex(p, &value)) {
      reportError(-1, "Bad line (%d) in cidToUnicode file '%s'", static_cast<int>(cid + 1),
                  configuredName->cString());
      value = 0;
    }
    map->growTable(cid + 1);
    map->table[cid] = value;
    ++cid;
  }
  fclose(f);
  return map;
}

// Codes may come in any order; the table starts at 4096 slots and doubles until the code fits.
CodeToUnicodeMap* CodeToUnicodeMap::readUnicodeToUnicodeFile(const ByteString* path) {
  FILE* f = openRegularFile(path->cString());
  if (!f) {
    reportError(-1, "Couldn't open unicodeToUnicode file '%s'", path->cString());
    return nullptr;
  }
  CodeToUnicodeMap* map = new CodeToUnicodeMap(path->clone(), 0);
  map->growTable(4096);
  uint32_t length = 0;
  char line[256];
  long bytes = 0;
  for (int lineNumber = 1; readTextLine(line, sizeof(line), f); ++lineNumber) {
    bytes += static_cast<long>(strlen(line));
    if (bytes > kMaxTextDataFileBytes) {
      break;
    }
    char* tokens[9];
    int n = splitTokens(line, tokens, 9);
    uint32_t u0 = 0;
    if (n == 0 || !parseHex(tokens[0], &u0) || u0 > kMaxUnicode) {
      reportError(-1, "Bad line (%d) in unicodeToUnicode file '%s'", lineNumber,
                  path->cString());
      continue;
    }
    uint32_t values[8];
    int count = 0;
    // Values read before a bad token are kept; the line is dropped only when none were read.
    for (int i = 1; i < n; ++i) {
      if (!parseHex(tokens[i], &values[count])) {
        reportError(-1, "Bad line (%d) in unicodeToUnicode file '%s'", lineNumber,
                    path->cString());
        break;
      }
      ++count;
    }
    if (count == 0) {
      reportError(-1, "Bad line (%d) in unicodeToUnicode file '%s'", lineNumber,
                  path->cString());
      continue;
    }
    if (u0 >= map->tableLength) {
      uint32_t size = map->tableLength;
      // tableLength is never 0 here, and u0 is at most 0x10FFFF, so size stops by 0x200000. For
      // example, code 0x1F600 takes 4096 up to 131072.
      while (u0 >= size) {
        size *= 2;
      }
      map->growTable(size);
    }
    if (count == 1) {
      map->table[u0] = values[0];
    } else {
      // A zero in table sends lookup on to the multi entry.
      map->table[u0] = 0;
      map->setMulti(u0, values, count);
    }
    if (u0 + 1 > length) {
      length = u0 + 1;
    }
  }
  fclose(f);
  // Codes past the largest one read are unmapped.
  map->tableLength = length;
  for (uint32_t i = length; i < map->tableCapacity; ++i) {
    map->table[i] = 0;
    map->multiIndex[i] = -1;
  }
  return map;
}

// values must hold 256 entries. With no tag, the map never matches a cache lookup by name.
CodeToUnicodeMap* CodeToUnicodeMap::fromTable256(const uint32_t* values) {
  CodeToUnicodeMap* map = new CodeToUnicodeMap(nullptr, 256);
  memcpy(map->table, values, 256 * sizeof(uint32_t));
  return map;
}

CodeToUnicodeMap* CodeToUnicodeMap::fromToUnicodeCMap(const ByteString* text, int codeWidth,
                                                      TextFileSource* files) {
  // Starting at 256 codes means one-byte codes never have to grow the table.
  CodeToUnicodeMap* map = new CodeToUnicodeMap(nullptr, 256);
  map->mergeToUnicodeCMap(text, codeWidth, files);
  return map;
}

void CodeToUnicodeMap::mergeToUnicodeCMap(const ByteString* text, int codeWidth,
                                          TextFileSource* files) {
  CMapTextSource source = {text->cString(), text->length(), 0};
  CMapTokenizer tokenizer(cMapTextChar, &source);
  UseCMapReading reading;
  // The budget and a fresh UseCMapReading are set for each merge, so the cap counts this CMap
  // together with its usecmap files, and files read in an earlier merge are read again.
  mappingBudget = kMaxToUnicodeMappings;
  readCMapBody(&tokenizer, codeWidth, files, &reading, 0);
}

void CodeToUnicodeMap::useToUnicodeFile(const char* name, int codeWidth, TextFileSource* files,
                                        UseCMapReading* reading, int depth) {
  std::string fileName(name);
  // A name among the files still open further out is a loop, such as A using B using A.
  for (int i = 0; i < depth; ++i) {
    if (reading->open[i] == fileName) {
      reportError(-1, "ToUnicode CMap '%s' uses itself", name);
      return;
    }
  }
  // Checked before open[depth] is written below, which keeps that index below kMaxUseDepth.
  if (depth >= kMaxUseDepth) {
    reportError(-1, "Too many nested ToUnicode CMaps at '%s'", name);
    return;
  }
  // A file already read has given its mappings: a map that names it again,
  // or names files that each name it, would otherwise read it once per
  // path to it, a number that doubles with each level.
  if (reading->read.count(fileName) != 0) return;
  if (reading->read.size() >= static_cast<size_t>(kMaxUseFiles)) {
    reportError(-1, "Too many ToUnicode CMap files at '%s'", name);
    return;
  }
  // The name is recorded before the file is looked for, so a file that is missing is also looked
  // for only once.
  reading->read.insert(fileName);
  // The name comes from the document: only a plain file name is looked for.
  ByteString nameString(name);
  FILE* f = nullptr;
  if (files && isPlainFileName(&nameString)) {
    f = files->openToUnicodeFile(&nameString);
  }
  if (!f) {
    reportError(-1, "Couldn't find ToUnicode CMap file for '%s'", name);
    return;
  }
  CMapFileSource source = {f, 0};
  CMapTokenizer tokenizer(cMapFileChar, &source);
  // Written before the nested read, so deeper levels can see this file as open.
  reading->open[depth] = fileName;
  readCMapBody(&tokenizer, codeWidth, files, reading, depth + 1);
  fclose(f);
}

void CodeToUnicodeMap::readCMapBody(CMapTokenizer* tokenizer, int codeWidth,
                                    TextFileSource* files, UseCMapReading* reading, int depth) {
  // d is the hex digits in one code: codeWidth 16 gives 4, so a source token such as "<0041>" has
  // 6 characters. In mixed mode, 4 or 6 characters mean one-byte or two-byte codes.
  const int d = codeWidth / 4;
  char prev[kCMapTokenSize];
  char tok1[kCMapTokenSize];
  char tok2[kCMapTokenSize];
  char tok3[kCMapTokenSize];
  int prevLen, n1, n2, n3;
  auto isSourceCode = [d, codeWidth](const char* t, int n, uint32_t* code) {
    bool length = codeWidth == kMixedCodeWidth ? n == 4 || n == 6 : n == d + 2;
    return length && isEnclosed(t, n) && hexValueOf(t + 1, n - 2, code);
  };
  // prev holds the token before the current one, so "/Name usecmap" can be recognised when
  // "usecmap" arrives.
  if (!tokenizer->nextToken(prev, kCMapTokenSize, &prevLen)) {
    return;
  }
  while (tokenizer->nextToken(tok1, kCMapTokenSize, &n1)) {
    if (strcmp(tok1, "usecmap") == 0) {
      if (prev[0] == '/') {
        useToUnicodeFile(prev + 1, codeWidth, files, reading, depth);
      }
      // After a block, the next token becomes prev, so a block's end keyword is never taken as a
      // usecmap name.
      if (!tokenizer->nextToken(prev, kCMapTokenSize, &prevLen)) {
        return;
      }
    } else if (strcmp(tok1, "beginbfchar") == 0) {
      // The entries are pairs of source code and destination string; a missing second token, or an
      // end keyword in its place, abandons the rest of the block.
      while (tokenizer->nextToken(tok1, kCMapTokenSize, &n1) && strcmp(tok1, "endbfchar") != 0) {
        if (!tokenizer->nextToken(tok2, kCMapTokenSize, &n2) || strcmp(tok2, "endbfchar") == 0) {
          reportError(-1, "Illegal entry in bfchar block in ToUnicode CMap");
          break;
        }
        uint32_t code;
        if (!isSourceCode(tok1, n1, &code) || !isEnclosed(tok2, n2)) {
          reportError(-1, "Illegal entry in bfchar block in ToUnicode CMap");
          continue;
        }
        addHexMapping(code, tok2 + 1, n2 - 2, 0);
      }
      if (!tokenizer->nextToken(prev, kCMapTokenSize, &prevLen)) {
        return;
      }
    } else if (strcmp(tok1, "beginbfrange") == 0) {
      while (tokenizer->nextToken(tok1, kCMapTokenSize, &n1) && strcmp(tok1, "endbfrange") != 0) {
        if (!tokenizer->nextToken(tok2, kCMapTokenSize, &n2) || strcmp(tok2, "endbfrange") == 0 ||
            !tokenizer->nextToken(tok3, kCMapTokenSize, &n3) || strcmp(tok3, "endbfrange") == 0) {
          reportError(-1, "Illegal entry in bfrange block in ToUnicode CMap");
          break;
        }
        uint32_t start, end;
        if (!isSourceCode(tok1, n1, &start) || !isSourceCode(tok2, n2, &end)) {
          reportError(-1, "Illegal entry in bfrange block in ToUnicode CMap");
          continue;
        }
        if (strcmp(tok3, "[") == 0) {
          // Array elements map start, start+1, and so on; reading stops at "]" or when the code
          // would pass end.
          for (uint32_t i = 0; tokenizer->nextToken(tok3, kCMapTokenSize, &n3); ++i) {
            if (strcmp(tok3, "]") == 0 || start + i > end) {
              break;
            }
            if (isEnclosed(tok3, n3)) {
              addHexMapping(start + i, tok3 + 1, n3 - 2, 0);
            } else {
              reportError(-1, "Illegal entry in bfrange block in ToUnicode CMap");
            }
          }
        } else if (isEnclosed(tok3, n3)) {
          // Each code gets the same destination with c - start added to its last value: <0041>
          // over codes <20>..<22> gives 0x41, 0x42 and 0x43.
          for (uint32_t c = start; c <= end; ++c) {
            addHexMapping(c, tok3 + 1, n3 - 2, c - start);
          }
        } else {
          reportError(-1, "Illegal entry in bfrange block in ToUnicode CMap");
        }
      }
      if (!tokenizer->nextToken(prev, kCMapTokenSize, &prevLen)) {
        return;
      }
    } else {
      // The terminator is copied too, so prev stays a C string.
      memcpy(prev, tok1, n1 + 1);
      prevLen = n1;
    }
  }
}

void CodeToUnicodeMap::addHexMapping(uint32_t code, const char* digits, int n, uint32_t offset) {
  // Once the budget reaches zero, the message has been given once and later mappings are dropped
  // without a word.
  if (mappingBudget <= 0) {
    return;
  }
  if (--mappingBudget == 0) {
    reportError(-1, "Too many entries in ToUnicode CMap");
  }
  if (code >= tableLength) {
    // The table grows to the next multiple of 256 above the code: 0x1234 gives 0x1300.
    growTable((code + 256) & ~0xFFu);
  }
  if (n <= 4) {
    uint32_t value;
    if (!hexValueOf(digits, n, &value)) {
      reportError(-1, "Illegal entry in ToUnicode CMap");
      return;
    }
    table[code] = value + offset;
    return;
  }
  // Groups of four digits are UTF-16 code units: a surrogate pair is one
  // character.
  uint32_t values[8];
  int count = 0;
  // Digits past the last full group of four are ignored. Since n is over 4, there is at least one
  // group, so count is at least 1 below.
  int groups = n / 4;
  for (int j = 0; j < groups && count < 8; ++j) {
    uint32_t unit;
    if (!hexValueOf(digits + 4 * j, 4, &unit)) {
      reportError(-1, "Illegal entry in ToUnicode CMap");
      unit = 0;
    }
    uint32_t low;
    if (unit >= 0xD800 && unit <= 0xDBFF && j + 1 < groups &&
        hexValueOf(digits + 4 * (j + 1), 4, &low) && low >= 0xDC00 && low <= 0xDFFF) {
      // For example, D83D DE00 becomes 0x1F600 and both groups are used up.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      ++j;
    }
    values[count++] = unit;
  }
  values[count - 1] += offset;
  if (count == 1) {
    table[code] = values[0];
  } else {
    table[code] = 0;
    setMulti(code, values, count);
  }
}

// Multi entries are added again through setMulti, so the copy gets its own multi array and index.
CodeToUnicodeMap* CodeToUnicodeMap::copy() const {
  CodeToUnicodeMap* map = new CodeToUnicodeMap(mapTag ? mapTag->clone() : nullptr, tableLength);
  if (tableLength > 0) {
    memcpy(map->table, table, tableLength * sizeof(uint32_t));
  }
  for (int i = 0; i < multiCount; ++i) {
    map->setMulti(multi[i].code, multi[i].values, multi[i].count);
  }
  return map;
}

int CodeToUnicodeMap::lookup(uint32_t code, uint32_t* values, int capacity) const {
  if (code >= tableLength || capacity <= 0) {
    return 0;
  }
  // A single value of 0 cannot be stored, because it reads as unmapped.
  if (table[code] != 0) {
    values[0] = table[code];
    return 1;
  }
  int index = multiIndex[code];
  if (index < 0) {
    return 0;
  }
  // Values past capacity are cut off, and the return value says how many were written.
  int n = multi[index].count < capacity ? multi[index].count : capacity;
  memcpy(values, multi[index].values, n * sizeof(uint32_t));
  return n;
}

void CodeToUnicodeMap::putMapping(uint32_t code, const uint32_t* values, int n) {
  // Unlike addHexMapping, this never grows the table: codes at or past length() are ignored.
  if (code >= tableLength || n < 1) {
    return;
  }
  if (n > 8) {
    n = 8;
  }
  if (n == 1) {
    table[code] = values[0];
  } else {
    table[code] = 0;
    setMulti(code, values, n);
  }
}

CodeToUnicodeMapCache::CodeToUnicodeMapCache(int slotCount) : slotCount(slotCount) {
  slots = static_cast<CodeToUnicodeMap**>(allocArray(slotCount, sizeof(CodeToUnicodeMap*)));
  for (int i = 0; i < slotCount; ++i) {
    slots[i] = nullptr;
  }
}

CodeToUnicodeMapCache::~CodeToUnicodeMapCache() {
  for (int i = 0; i < slotCount; ++i) {
    if (slots[i]) {
      slots[i]->release();
    }
  }
  freeBlock(slots);
}

// A map with a null tag never matches.
CodeToUnicodeMap* CodeToUnicodeMapCache::find(const ByteString* name) {
  for (int i = 0; i < slotCount; ++i) {
    CodeToUnicodeMap* map = slots[i];
    if (map && map->tag() && map->tag()->compare(name) == 0) {
      // Moves the found map to the front, shifting the slots before it back one place, so the
      // order stays most recent first. The caller's reference is in addition to the cache's.
      for (int j = i; j > 0; --j) {
        slots[j] = slots[j - 1];
      }
      slots[0] = map;
      map->addRef();
      return map;
    }
  }
  return nullptr;
}

void CodeToUnicodeMapCache::insert(CodeToUnicodeMap* map) {
  if (slotCount <= 0) {
    return;
  }
  // The last slot's map loses the cache's reference before it is pushed out.
  if (slots[slotCount - 1]) {
    slots[slotCount - 1]->release();
  }
  for (int j = slotCount - 1; j > 0; --j) {
    slots[j] = slots[j - 1];
  }
  slots[0] = map;
  map->addRef();
}
