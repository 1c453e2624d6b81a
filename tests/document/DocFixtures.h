// Helpers of the document tests: PDF files built in memory with correct
// offsets, documents opened from memory, the canonical text of an object
// that tests/scripts/make_doc_fixtures.py also writes from qpdf's JSON, and
// the fixture files with their expected values.
#pragma once

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TestFiles.h"
#include "TestPdf.h"
#include "TestStreams.h"
#include "TestText.h"
#include "document/ByteString.h"
#include "document/Memory.h"
#include "document/PdfDocument.h"
#include "document/PdfObject.h"
#include "document/Stream.h"
#include "document/XrefTable.h"

namespace docfix {

inline std::string fixturePath(const std::string& name) { return std::string(TEST_DATA_DIR) + "/doc/" + name; }

// Documents opened over bytes (openBytes) and files built in memory
// (makePdf) come from TestPdf.h.
using ::makePdf;
using ::openBytes;

// What opening a damaged file reports before rebuilding its table.
inline const char* const kDamaged = "Error (0): PDF file is damaged - attempting to reconstruct xref table...\n";

// A document opened by file name or from bytes, with what it reported.
struct Doc {
  PdfDocument* doc;
  std::string errors;

  Doc(const std::string& path, const char* owner, const char* user) {
    ByteString* o = owner ? new ByteString(owner) : nullptr;
    ByteString* u = user ? new ByteString(user) : nullptr;
    testing::internal::CaptureStderr();
    doc = new PdfDocument(new ByteString(path.c_str()), o, u);
    errors = testing::internal::GetCapturedStderr();
    delete o;
    delete u;
  }
  explicit Doc(const std::string& bytes) {
    testing::internal::CaptureStderr();
    doc = openBytes(bytes);
    errors = testing::internal::GetCapturedStderr();
  }
  ~Doc() { delete doc; }
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;
  DocCatalog* cat() { return doc->catalog(); }
  bool reported(const std::string& message) const { return errors.find(message) != std::string::npos; }
};

// A rectangle as "x1 y1 x2 y2".
inline std::string rect(const PdfRect* r) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%g %g %g %g", r->x1, r->y1, r->x2, r->y2);
  return buf;
}

inline std::string rect(const double* v) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%g %g %g %g", v[0], v[1], v[2], v[3]);
  return buf;
}

// ---------------------------------------------------------------------------
// PDF files built in memory.

// A stream object body with the right Length.
inline std::string streamBody(const std::string& dictEntries, const std::string& data) {
  return "<< " + dictEntries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// One row of a cross-reference stream with field widths 1, 4, 2.
inline std::string xrefRow(int kind, uint32_t field2, int field3) {
  std::string r;
  r += static_cast<char>(kind);
  for (int s = 24; s >= 0; s -= 8) r += static_cast<char>((field2 >> s) & 0xff);
  r += static_cast<char>((field3 >> 8) & 0xff);
  r += static_cast<char>(field3 & 0xff);
  return r;
}

// The offset of the last classic table.
inline size_t lastXref(const std::string& pdf) { return pdf.rfind("\nxref\n") + 1; }

inline std::string pad10(size_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%010zu", v);
  return buf;
}

inline void replaceOnce(std::string& s, const std::string& from, const std::string& to) {
  size_t at = s.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  s.replace(at, from.size(), to);
}

// ---------------------------------------------------------------------------
// Canonical text of objects: what make_doc_fixtures.py writes from qpdf.

inline uint64_t fnv1a64(const std::string& data) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : data) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

// The decoded bytes of a stream object.
inline std::string streamData(PdfObject* obj) {
  std::string data;
  obj->streamReset();
  for (int c; (c = obj->streamReadChar()) != -1;) data += static_cast<char>(c);
  obj->streamClose();
  return data;
}

inline std::string canon(const PdfObject& obj);

inline std::string canonDict(PdfDict* dict) {
  std::vector<std::pair<std::string, std::string>> items;
  for (int i = 0; i < dict->count(); ++i) {
    PdfObject v;
    dict->rawValueAt(i, &v);
    if (!v.isNull()) items.emplace_back(dict->keyAt(i), canon(v));
    v.release();
  }
  std::sort(items.begin(), items.end());
  std::string out = "<<";
  for (auto& kv : items) out += " " + canonName(kv.first.c_str()) + " " + kv.second;
  return out + " >>";
}

inline std::string canon(const PdfObject& obj) {
  char buf[64];
  switch (obj.getKind()) {
    case objBool:
      return obj.getBool() ? "true" : "false";
    case objInt:
      return std::to_string(obj.getInt());
    case objReal:
      std::snprintf(buf, sizeof buf, "~%.6g", obj.getReal());
      return buf;
    case objString:
      return "<" + hex(obj.getString()->cString(), obj.getString()->length()) + ">";
    case objName:
      return canonName(obj.getName());
    case objNull:
      return "null";
    case objArray: {
      std::string out = "[";
      for (int i = 0; i < obj.arrayCount(); ++i) {
        PdfObject e;
        obj.arrayGetRaw(i, &e);
        out += (i ? " " : "") + canon(e);
        e.release();
      }
      return out + "]";
    }
    case objDict:
      return canonDict(obj.getDict());
    case objStream:
      return "stream " + canonDict(obj.getStream()->dict());
    case objRef:
      return std::to_string(obj.getRefNum()) + " " + std::to_string(obj.getRefGen()) + " R";
    default:
      return std::string("<") + obj.typeName() + ">";
  }
}

// The canonical line of a loaded object; with data, a stream's decoded
// bytes are summed up as well.
inline std::string canonLine(int num, int gen, PdfObject* obj, bool withData) {
  std::string line = "obj " + std::to_string(num) + " " + std::to_string(gen) + " " + canon(*obj);
  if (withData && obj->isStream()) {
    std::string data = streamData(obj);
    char buf[64];
    std::snprintf(buf, sizeof buf, " data %zu %016" PRIx64, data.size(), fnv1a64(data));
    line += buf;
  }
  return line;
}

// ---------------------------------------------------------------------------
// Expected values of a fixture.

struct ExpectedPage {
  int number;
  int refNum, refGen;
  double media[4], crop[4];
  int rotate;
};

struct ExpectedObject {
  int num, gen;
  std::string line;
  bool withData;
};

struct Expected {
  int rootNum = -1, rootGen = -1;
  int pages = -1;
  std::vector<ExpectedPage> pageList;
  std::vector<ExpectedObject> objects;
};

inline Expected readExpected(const std::string& path) {
  Expected e;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string tag;
    ls >> tag;
    if (tag == "root") {
      ls >> e.rootNum >> e.rootGen;
    } else if (tag == "pages") {
      ls >> e.pages;
    } else if (tag == "page") {
      ExpectedPage p;
      std::string word;
      ls >> p.number >> p.refNum >> p.refGen >> word;
      for (double& v : p.media) ls >> v;
      ls >> word;
      for (double& v : p.crop) ls >> v;
      ls >> word >> p.rotate;
      e.pageList.push_back(p);
    } else if (tag == "obj") {
      ExpectedObject o;
      ls >> o.num >> o.gen;
      o.line = line;
      o.withData = line.find(" data ") != std::string::npos && line.compare(0, 4, "obj ") == 0 &&
                   line.find(" stream <<") != std::string::npos;
      e.objects.push_back(o);
    }
  }
  return e;
}

}  // namespace docfix
