// Helpers of the link, outline and annotation tests: the fixtures of
// tests/data/links with what PyMuPDF reads from them
// (tests/scripts/make_link_fixtures.py), and the same lines written from
// what the engine reads.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestText.h"
#include "document/ByteString.h"
#include "document/DocCatalog.h"
#include "document/Link.h"
#include "document/PdfDocument.h"

namespace linkfix {

inline std::string fixturePath(const std::string& name) { return std::string(TEST_DATA_DIR) + "/links/" + name; }

// The lines of NAME.expected that start with the tag, in file order.
inline std::vector<std::string> expectedLines(const std::string& name, const std::string& tag) {
  std::vector<std::string> lines;
  std::ifstream in(fixturePath(name + ".expected"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, tag.size() + 1, tag + " ") == 0) lines.push_back(line);
  }
  return lines;
}

// A document opened by file name.
inline PdfDocument* openFixture(const std::string& name) {
  return new PdfDocument(new ByteString(fixturePath(name + ".pdf").c_str()), nullptr, nullptr);
}

// The bytes in hexadecimal; "-" for none.
inline std::string hex(const char* bytes, int n) { return n == 0 ? "-" : ::hex(bytes, n); }

inline std::string hex(const ByteString* s) { return hex(s->cString(), s->length()); }

inline std::string num(double v) {
  if (std::isnan(v)) return "nan";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  return buf;
}

// The rectangle in PyMuPDF's coordinates: from the left and down from the
// top of the page's crop box.
inline std::string box(const PdfRect* crop, double x1, double y1, double x2, double y2) {
  return num(x1 - crop->x1) + " " + num(crop->y2 - y2) + " " + num(x2 - crop->x1) + " " + num(crop->y2 - y1);
}

// A destination as the fixtures write it: "page P xyz X Y" or "page P view
// KIND [VALUE]", positions in the target page's top-down coordinates.
inline std::string target(DocCatalog* cat, const LinkDestination* dest) {
  int page = dest->isPageRef() ? cat->pageNumberOfRef(dest->pageRef().num, dest->pageRef().gen) : dest->pageNumber();
  PdfPage* p = cat->page(page);
  if (!p) return "page " + std::to_string(page) + " (no such page)";
  const PdfRect* c = p->cropBox();
  std::string out = "page " + std::to_string(page) + " ";
  double nan = std::nan("");
  switch (dest->kind()) {
    case linkDestXYZ:
      return out + "xyz " + num(dest->changeLeft() ? dest->left() - c->x1 : nan) + " " +
             num(dest->changeTop() ? c->y2 - dest->top() : nan);
    case linkDestFit:
      return out + "view Fit";
    case linkDestFitB:
      return out + "view FitB";
    case linkDestFitH:
      return out + "view FitH " + num(c->y2 - dest->top());
    case linkDestFitBH:
      return out + "view FitBH " + num(c->y2 - dest->top());
    case linkDestFitV:
      return out + "view FitV " + num(dest->left() - c->x1);
    case linkDestFitBV:
      return out + "view FitBV " + num(dest->left() - c->x1);
    default:
      return out + "view FitR";
  }
}

// The target of a go-to action, its named destination resolved through the
// catalog, and " name HEX" for a named one.
inline std::string goToTarget(DocCatalog* cat, const LinkGoTo* go) {
  if (go->destination()) return target(cat, go->destination());
  LinkDestination* dest = cat->findNamedDestination(go->namedDestination());
  std::string out = dest ? target(cat, dest) : "unresolved";
  delete dest;
  return out + " name " + hex(go->namedDestination());
}

inline std::vector<std::string> split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> tokens;
  for (std::string t; in >> t;) tokens.push_back(t);
  return tokens;
}

// Lines are equal when their words are, numbers within 0.01 (PyMuPDF works
// in single precision).
inline bool sameLine(const std::string& a, const std::string& b) {
  std::vector<std::string> ta = split(a), tb = split(b);
  if (ta.size() != tb.size()) return false;
  for (size_t i = 0; i < ta.size(); ++i) {
    if (ta[i] == tb[i]) continue;
    char* ea;
    char* eb;
    double va = std::strtod(ta[i].c_str(), &ea);
    double vb = std::strtod(tb[i].c_str(), &eb);
    bool numeric = *ea == '\0' && *eb == '\0' && ta[i].find_first_not_of("0123456789.-") == std::string::npos &&
                   tb[i].find_first_not_of("0123456789.-") == std::string::npos;
    if (!numeric || std::fabs(va - vb) > 0.01) return false;
  }
  return true;
}

inline void expectSameLines(const std::vector<std::string>& actual, const std::vector<std::string>& expected,
                            const std::string& what) {
  EXPECT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < actual.size() && i < expected.size(); ++i) {
    EXPECT_TRUE(sameLine(actual[i], expected[i])) << what << " line " << i << "\n  engine:  " << actual[i]
                                                  << "\n  PyMuPDF: " << expected[i];
  }
}

}  // namespace linkfix
