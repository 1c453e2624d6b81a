// Font tables over real PDFs made on this machine by independent producers
// (tests/scripts/make_font_pdfs.py): every glyph that the fonts decode from
// the pages' text strings must carry the Unicode text, and land on the
// position, that MuPDF reports for it. Positions follow from the advances,
// so they check the widths (AFM metrics of the standard fonts, Widths, W
// and W2 arrays) as well as the decoding of codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FontTestSupport.h"
#include "document/DocCatalog.h"
#include "document/Memory.h"
#include "document/PdfDocument.h"
#include "document/PdfLexer.h"
#include "document/PdfParser.h"
#include "fonts/EngineSettings.h"
#include "fonts/GfxFont.h"
#include "fonts/GfxFontTable.h"

namespace {

using fonttest::ErrorCapture;

struct Glyph {
  std::vector<uint32_t> unicode;
  double x;
  double y;
  // How far the oracle may be off here: see kWholeThousandths.
  double slack = 0;
};

// MuPDF keeps glyph widths in whole thousandths of a text space unit; a
// producer that writes fractional widths (Chromium) moves its glyphs by up
// to a thousandth of the font size per glyph away from the exact values
// this engine keeps. Fixtures listed here are compared with that much slack
// per glyph since the last explicit text move.
const double kWholeThousandths = 0.001;
const char* const kFractionalWidthFixtures[] = {"chromium.pdf"};

struct Page {
  double height = 0;
  std::vector<Glyph> glyphs;
};

// a b c d e f, applied as PDF row vectors: [x y 1] × M.
struct Matrix {
  double m[6] = {1, 0, 0, 1, 0, 0};
  static Matrix of(double a, double b, double c, double d, double e, double f) {
    Matrix r;
    r.m[0] = a, r.m[1] = b, r.m[2] = c, r.m[3] = d, r.m[4] = e, r.m[5] = f;
    return r;
  }
  // this × other
  Matrix times(const Matrix& o) const {
    return of(m[0] * o.m[0] + m[1] * o.m[2], m[0] * o.m[1] + m[1] * o.m[3], m[2] * o.m[0] + m[3] * o.m[2],
              m[2] * o.m[1] + m[3] * o.m[3], m[4] * o.m[0] + m[5] * o.m[2] + o.m[4],
              m[4] * o.m[1] + m[5] * o.m[3] + o.m[5]);
  }
  void apply(double x, double y, double* ox, double* oy) const {
    *ox = x * m[0] + y * m[2] + m[4];
    *oy = x * m[1] + y * m[3] + m[5];
  }
};

// Runs the text operators of a page's content, decoding every string with
// the page's fonts. Enough of the graphics state for the glyph origins.
class TextWalker {
 public:
  TextWalker(XrefTable* table, GfxFontTable* fonts, double pageHeight, double slackPerGlyph)
      : table(table), fonts(fonts), pageHeight(pageHeight), slackPerGlyph(slackPerGlyph) {}

  std::vector<Glyph> glyphs;
  std::string problems;

  void run(PdfObject* contents) {
    PdfParser parser(table, new PdfLexer(table, contents));
    std::vector<PdfObject> operands;
    for (;;) {
      PdfObject obj;
      parser.readObject(&obj);
      if (obj.isEOF()) {
        obj.release();
        break;
      }
      if (obj.isCmd()) {
        op(obj.getCmd(), operands);
        for (PdfObject& o : operands) o.release();
        operands.clear();
      } else {
        operands.push_back(obj);
        continue;
      }
      obj.release();
    }
    for (PdfObject& o : operands) o.release();
  }

 private:
  struct State {
    Matrix ctm;
    double charSpace = 0, wordSpace = 0, scale = 1, leading = 0, rise = 0, size = 0;
    GfxFont* font = nullptr;
  };

  static double num(const std::vector<PdfObject>& a, size_t i) { return i < a.size() ? a[i].number() : 0; }

  void moveLine(double tx, double ty) {
    lineMatrix = Matrix::of(1, 0, 0, 1, tx, ty).times(lineMatrix);
    textMatrix = lineMatrix;
    slack = 0;
  }

  void op(const std::string& name, std::vector<PdfObject>& a) {
    if (name == "q") {
      stack.push_back(st);
    } else if (name == "Q") {
      if (!stack.empty()) {
        st = stack.back();
        stack.pop_back();
      }
    } else if (name == "cm" && a.size() == 6) {
      st.ctm = Matrix::of(num(a, 0), num(a, 1), num(a, 2), num(a, 3), num(a, 4), num(a, 5)).times(st.ctm);
    } else if (name == "BT") {
      textMatrix = lineMatrix = Matrix();
      slack = 0;
    } else if (name == "Tf" && a.size() == 2 && a[0].isName()) {
      st.font = fonts ? fonts->findByTag(a[0].getName()) : nullptr;
      if (!st.font) problems += std::string("no font ") + a[0].getName() + ";";
      st.size = a[1].number();
    } else if (name == "Tc") {
      st.charSpace = num(a, 0);
    } else if (name == "Tw") {
      st.wordSpace = num(a, 0);
    } else if (name == "Tz") {
      st.scale = num(a, 0) / 100;
    } else if (name == "TL") {
      st.leading = num(a, 0);
    } else if (name == "Ts") {
      st.rise = num(a, 0);
    } else if (name == "Td") {
      moveLine(num(a, 0), num(a, 1));
    } else if (name == "TD") {
      st.leading = -num(a, 1);
      moveLine(num(a, 0), num(a, 1));
    } else if (name == "Tm" && a.size() == 6) {
      textMatrix = lineMatrix = Matrix::of(num(a, 0), num(a, 1), num(a, 2), num(a, 3), num(a, 4), num(a, 5));
      slack = 0;
    } else if (name == "T*") {
      moveLine(0, -st.leading);
    } else if (name == "Tj" && a.size() == 1 && a[0].isString()) {
      show(a[0].getString());
    } else if (name == "'" && a.size() == 1 && a[0].isString()) {
      moveLine(0, -st.leading);
      show(a[0].getString());
    } else if (name == "\"" && a.size() == 3 && a[2].isString()) {
      st.wordSpace = num(a, 0);
      st.charSpace = num(a, 1);
      moveLine(0, -st.leading);
      show(a[2].getString());
    } else if (name == "TJ" && a.size() == 1 && a[0].isArray()) {
      for (int i = 0; i < a[0].arrayCount(); ++i) {
        PdfObject e;
        a[0].arrayGet(i, &e);
        if (e.isString()) {
          show(e.getString());
        } else if (e.isNumber() && st.font) {
          double s = -e.number() * 0.001 * st.size;
          if (st.font->writingMode() == 1) {
            textMatrix = Matrix::of(1, 0, 0, 1, 0, s).times(textMatrix);
          } else {
            textMatrix = Matrix::of(1, 0, 0, 1, s * st.scale, 0).times(textMatrix);
          }
        }
        e.release();
      }
    }
  }

  void show(const ByteString* s) {
    if (!st.font) return;
    const char* p = s->cString();
    int left = s->length();
    bool vertical = st.font->writingMode() == 1;
    while (left > 0) {
      unsigned int code;
      uint32_t u[8];
      int count = 0;
      double dx, dy, ox, oy;
      int n = st.font->decodeNextChar(p, left, &code, u, 8, &count, &dx, &dy, &ox, &oy);
      bool space = n == 1 && *p == ' ';
      // The glyph origin in text space, then on the page (y down).
      double tx = -ox * std::fabs(st.size);
      double ty = st.rise - oy * st.size;
      Matrix trm = textMatrix.times(st.ctm);
      Glyph g;
      g.unicode.assign(u, u + count);
      trm.apply(tx, ty, &g.x, &g.y);
      g.y = pageHeight - g.y;
      g.slack = slack;
      glyphs.push_back(g);
      slack += slackPerGlyph * std::fabs(st.size) * std::hypot(trm.m[0] + trm.m[2], trm.m[1] + trm.m[3]);
      double extra = st.charSpace + (space ? st.wordSpace : 0);
      if (vertical) {
        textMatrix = Matrix::of(1, 0, 0, 1, 0, dy * st.size + extra).times(textMatrix);
      } else {
        textMatrix = Matrix::of(1, 0, 0, 1, (dx * st.size + extra) * st.scale, 0).times(textMatrix);
      }
      p += n;
      left -= n;
    }
  }

  XrefTable* table;
  GfxFontTable* fonts;
  double pageHeight;
  double slackPerGlyph;
  double slack = 0;
  State st;
  std::vector<State> stack;
  Matrix textMatrix;
  Matrix lineMatrix;
};

// The font table of a page's resources, made as the interpreter makes it.
GfxFontTable* pageFonts(XrefTable* table, PdfPage* page) {
  PdfDict* resources = page->resources();
  if (!resources) return nullptr;
  GfxFontTable* fonts = nullptr;
  PdfObject raw;
  resources->lookupRaw("Font", &raw);
  if (raw.isRef()) {
    PdfObject dict;
    raw.resolve(table, &dict);
    if (dict.isDict()) {
      PdfRef ref = raw.getRef();
      fonts = new GfxFontTable(table, &ref, dict.getDict());
    }
    dict.release();
  } else if (raw.isDict()) {
    fonts = new GfxFontTable(table, nullptr, raw.getDict());
  }
  raw.release();
  return fonts;
}

std::vector<Page> expectedPages(const std::string& path) {
  std::vector<Page> pages;
  std::istringstream in(readFile(path));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind, u;
    words >> kind;
    if (kind == "page") {
      int number;
      pages.emplace_back();
      words >> number >> pages.back().height;
    } else if (kind == "g" && !pages.empty()) {
      Glyph g;
      words >> u >> g.x >> g.y;
      if (u != "-") g.unicode.push_back(static_cast<uint32_t>(std::strtoul(u.c_str(), nullptr, 16)));
      pages.back().glyphs.push_back(g);
    } else if (kind == "u" && !pages.empty() && !pages.back().glyphs.empty()) {
      words >> u;
      pages.back().glyphs.back().unicode.push_back(static_cast<uint32_t>(std::strtoul(u.c_str(), nullptr, 16)));
    }
  }
  return pages;
}

std::string unicodeText(const std::vector<uint32_t>& u) {
  std::string out;
  char buf[16];
  for (uint32_t v : u) {
    std::snprintf(buf, sizeof buf, out.empty() ? "%04X" : " %04X", v);
    out += buf;
  }
  return out.empty() ? "-" : out;
}

class ProducedPdf : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { settings = fonttest::makeSettings(); }
  void TearDown() override { delete settings; }
  EngineSettings* settings = nullptr;
};

TEST_P(ProducedPdf, GlyphsDecodeToMuPdfsTextAndPositions) {
  std::string path = std::string(TEST_DATA_DIR) + "/fonts/pdf/" + GetParam();
  std::vector<Page> expected = expectedPages(path + ".expected");
  ASSERT_FALSE(expected.empty()) << path;

  ErrorCapture errors;
  PdfDocument doc(new ByteString(path.c_str()), nullptr, nullptr);
  ASSERT_TRUE(doc.isOk());
  ASSERT_EQ(static_cast<int>(expected.size()), doc.pageCount());
  for (int n = 1; n <= doc.pageCount(); ++n) {
    SCOPED_TRACE("page " + std::to_string(n));
    PdfPage* page = doc.catalog()->page(n);
    GfxFontTable* fonts = pageFonts(doc.table(), page);
    ASSERT_NE(nullptr, fonts);
    for (int i = 0; i < fonts->count(); ++i) {
      EXPECT_NE(nullptr, fonts->fontAt(i)) << "font entry " << i;
    }
    double slackPerGlyph = 0;
    for (const char* f : kFractionalWidthFixtures) {
      if (std::string(GetParam()) == f) slackPerGlyph = kWholeThousandths;
    }
    TextWalker walker(doc.table(), fonts, expected[n - 1].height, slackPerGlyph);
    PdfObject contents;
    page->contents(&contents);
    walker.run(&contents);
    contents.release();
    delete fonts;

    EXPECT_EQ("", walker.problems);
    const std::vector<Glyph>& want = expected[n - 1].glyphs;
    const std::vector<Glyph>& got = walker.glyphs;
    ASSERT_EQ(want.size(), got.size());
    int mismatches = 0;
    for (size_t i = 0; i < want.size() && mismatches < 5; ++i) {
      double tolerance = 0.01 + got[i].slack;
      bool same = unicodeText(want[i].unicode) == unicodeText(got[i].unicode) &&
                  std::fabs(want[i].x - got[i].x) < tolerance && std::fabs(want[i].y - got[i].y) < tolerance;
      if (!same) {
        ++mismatches;
        ADD_FAILURE() << "glyph " << i << ": want " << unicodeText(want[i].unicode) << " at " << want[i].x
                      << "," << want[i].y << "; got " << unicodeText(got[i].unicode) << " at " << got[i].x
                      << "," << got[i].y;
      }
    }
  }
  EXPECT_EQ("", errors.messages());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ProducedPdf,
                         testing::Values("std14.pdf", "cjk-h.pdf", "cjk-v.pdf", "cairo-ttf.pdf",
                                         "cairo-ttf-nounicode.pdf", "cairo-cff.pdf", "cairo-cff-nounicode.pdf",
                                         "cairo-t1.pdf", "cairo-t1-nounicode.pdf", "type3.pdf", "chromium.pdf"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           for (const char* p = info.param; *p && *p != '.'; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });


// Glyph names that the glyph list lacks, in the Differences of an embedded
// Type 1 font without ToUnicode (tests/scripts/make_glyphname_pdf.py):
// suffixes are dropped, uniXXXX[XXXX...] and uXXXX..uXXXXXX give their
// code points when they are Unicode scalar values, names the list has keep
// their value.
TEST_F(ProducedPdf, GlyphNamesFollowTheGlyphNameRules) {
  std::string path = std::string(TEST_DATA_DIR) + "/fonts/pdf/glyph-names.pdf";
  PdfDocument doc(new ByteString(path.c_str()), nullptr, nullptr);
  ASSERT_TRUE(doc.isOk());
  std::unique_ptr<GfxFontTable> fonts(pageFonts(doc.table(), doc.catalog()->page(1)));
  ASSERT_TRUE(fonts && fonts->count() == 1 && fonts->fontAt(0));
  GfxFont* font = fonts->fontAt(0);
  struct Case {
    char code;
    const char* name;
    const char* unicode;
  } cases[] = {
      {'A', "uni00660069", "0066 0069"}, {'`', "grave.ts1", "0060"}, {'B', "B.sc", "0042"},
      {'<', "uni2329", "2329"},          {'C', "uniD800", "-"},       {'>', "u1D11E", "1D11E"},
      {'D', "u110000", "-"},             {'a', "a", "0061"},          {'b', "u0062.alt", "0062"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned int code;
    uint32_t u[8];
    int n = 0;
    double dx, dy, ox, oy;
    font->decodeNextChar(&c.code, 1, &code, u, 8, &n, &dx, &dy, &ox, &oy);
    EXPECT_EQ(static_cast<unsigned char>(c.code), code);
    EXPECT_EQ(c.unicode, unicodeText(std::vector<uint32_t>(u, u + n)));
  }
}

// A font dictionary is built once per document: every table that names it,
// under any resource name, gets the same font, and finds it by its own name.
TEST_F(ProducedPdf, FontsAreSharedByTheTablesOfOneDocument) {
  std::string path = std::string(TEST_DATA_DIR) + "/fonts/pdf/cairo-t1.pdf";
  PdfDocument doc(new ByteString(path.c_str()), nullptr, nullptr);
  ASSERT_TRUE(doc.isOk());
  PdfPage* page = doc.catalog()->page(1);
  std::unique_ptr<GfxFontTable> first(pageFonts(doc.table(), page));
  ASSERT_TRUE(first && first->count() > 0 && first->fontAt(0));
  GfxFont* font = first->fontAt(0);
  std::string tag = font->tag()->cString();

  PdfObject fontRef;
  fontRef.makeRef(font->id().num, font->id().gen);
  PdfObject renamed;
  renamed.makeDict(doc.table());
  renamed.getDict()->add(duplicateCString("Renamed"), &fontRef);
  {
    GfxFontTable second(doc.table(), nullptr, renamed.getDict());
    EXPECT_EQ(font, second.findByTag("Renamed"));
    EXPECT_EQ(nullptr, second.findByTag(tag.c_str()));
    first.reset();
    // The first table is gone; the font lives on in the second and the
    // document's cache.
    EXPECT_STREQ(tag.c_str(), second.fontAt(0)->tag()->cString());
    std::unique_ptr<GfxFontTable> again(pageFonts(doc.table(), page));
    EXPECT_EQ(font, again->findByTag(tag.c_str()));
  }
  renamed.release();
}

}  // namespace
