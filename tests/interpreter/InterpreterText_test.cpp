// Text-state operators, the text-showing operators' bookkeeping, and the
// glyphs that showing a string hands to the device: per glyph, per string
// or through Type 3 glyph procedures. Real PDFs from independent producers
// (tests/scripts/make_font_pdfs.py, make_text_oracle.py) give MuPDF's glyph
// origins and page text to compare with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "InterpTestKit.h"
#include "ResourceFolder.h"
#include "document/Limits.h"

using namespace interpkit;

namespace {

const char* kFontResources = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

TEST(TextState, OperatorsAndTheirDeviceCalls) {
  ScopedSettings settings;
  TraceDevice dev;
  EXPECT_EQ(renderContent(&dev, "BT 2 0 0 2 10 20 Tm 5 Tc 3 Tw 50 Tz 14 TL 2 Tr 4 Ts 1 1 Td 0 -2 TD T* ET",
                          kFontResources),
            "");
  std::vector<std::string> want = {
      "changeTextMatrix 1,0,0,1,0,0",
      "changeTextPosition 0,0,0,0",
      "changeTextMatrix 2,0,0,2,10,20",
      "changeTextPosition 0,0,10,20",
      "changeCharSpacing 5",
      "changeWordSpacing 3",
      "changeHorizontalScale 0.5",
      "changeTextRenderMode 2",
      "changeTextRise 4",
      "changeTextPosition 1,1,12,22",
      // "TD" sets the leading to 2.
      "changeTextPosition 1,-1,12,18",
      "changeTextPosition 1,-3,12,14",
      "finishTextObject",
  };
  EXPECT_EQ(contentLines(dev), want);
}

TEST(TextState, FontChangesReachTheDeviceOncePerChange) {
  ScopedSettings settings;
  TraceDevice dev;
  EXPECT_EQ(renderContent(&dev,
                          "BT /F1 12 Tf (a) Tj (b) Tj 1 0 0 1 0 0 cm (c) Tj 1 Tw (d) Tj 80 Tz (e) Tj "
                          "1 0 0 1 5 5 Tm (f) Tj 2 Tc (g) Tj ET",
                          kFontResources),
            "");
  // One before "a", then after each of cm, Tw, Tz and Tm (not Tc).
  EXPECT_EQ(dev.count("changeFont"), 1 + 5);
  EXPECT_EQ(dev.count("beginTextOperator"), 7);
}

TEST(TextState, ShowAdjustmentsMoveThePoint) {
  ScopedSettings settings;
  struct {
    const char* content;
    const char* line;
  } cases[] = {
      // 1000 thousandths of a negative font size: the text delta of (-12, 0).
      {"BT /F1 -12 Tf [1000] TJ ET", "shiftText 1000 at -12,0"},
      {"BT /F1 12 Tf 2 0 0 3 0 0 Tm [-500] TJ ET", "shiftText -500 at 12,0"},
      // Horizontal scaling applies to the adjustment as to the advances.
      {"BT /F1 12 Tf 50 Tz [1000] TJ ET", "shiftText 1000 at -6,0"},
  };
  for (auto& c : cases) {
    TraceDevice dev;
    EXPECT_EQ(renderContent(&dev, c.content, kFontResources), "") << c.content;
    EXPECT_EQ(dev.count(c.line), 1) << c.content;
  }
}

TEST(TextState, ShowArrayElementsOfOtherKinds) {
  ScopedSettings settings;
  TraceDevice dev;
  std::string err = renderContent(&dev, "BT /F1 12 Tf [(a) /N 10 (b)] TJ ET", kFontResources);
  EXPECT_CONTAINS(err, "Element of show/space array must be number or string");
  EXPECT_EQ(dev.count("shiftText 10"), 1);
}

TEST(TextState, ShownBytesWeighTheOperatorCounter) {
  ScopedSettings settings;
  // 400 shows of 5 bytes: 400 x (50 + 1) passes 20000 once on the way.
  std::string content = "BT /F1 12 Tf ";
  for (int i = 0; i < 400; ++i) content += "(abcde) Tj ";
  TraceDevice dev;
  renderContent(&dev, content + "ET", kFontResources);
  EXPECT_EQ(dev.count("flushOutput"), 2);
}

TEST(TextState, QuoteOperatorsMoveToTheNextLine) {
  ScopedSettings settings;
  TraceDevice dev;
  EXPECT_EQ(renderContent(&dev, "BT /F1 10 Tf 12 TL 0 100 Td (a) ' 2 1 (b) \" ET", kFontResources), "");
  std::vector<std::string> lines = contentLines(dev);
  EXPECT_EQ(dev.count("changeTextPosition 0,88,0,88"), 1);
  EXPECT_EQ(dev.count("changeWordSpacing 2"), 1);
  EXPECT_EQ(dev.count("changeCharSpacing 1"), 1);
  EXPECT_EQ(dev.count("changeTextPosition 0,76,0,76"), 1);
}

TEST(TextState, FontTraceWithPrintCommands) {
  ScopedSettings settings("printCommands yes\n");
  TraceDevice dev;
  testing::internal::CaptureStdout();
  renderContent(&dev, "BT /F1 9.5 Tf ET", kFontResources);
  EXPECT_CONTAINS(testing::internal::GetCapturedStdout(), "  font: tag=F1 name='Helvetica' 9.5\n");
}

// ---------------------------------------------------------------------------
// Showing strings

// One glyph as the device received it, in device space (the page at 72 dpi,
// y down from the top: MuPDF's page space).
struct SeenGlyph {
  int string;       // index of the text string it belongs to
  double x, y;      // glyph origin
  double ctm[6];         // user space to device space
  double originX, originY;  // origin offset (text delta), user space
  double userX, userY, userDx, userDy;
  unsigned code;
  int bytes;
  std::vector<uint32_t> unicode;
};

// Records the glyph calls, the string calls and the Type 3 glyphs with the
// fills of their procedures, besides everything TraceDevice logs.
class GlyphDevice : public TraceDevice {
 public:
  std::vector<SeenGlyph> glyphs;
  std::vector<std::string> ends;  // the current point at each endTextOperator
  std::vector<std::string> fills;  // device-space boxes of fills
  int strings = 0;
  // beginType3Glyph answers this (the device has the glyph).
  bool haveType3Glyphs = false;

  void beginTextString(GfxDrawState* s, ByteString* text) override {
    ++strings;
    log("beginTextString " + std::string(text->cString(), text->length()));
  }
  void endTextString(GfxDrawState* s) override { log("endTextString"); }
  void drawTextString(GfxDrawState* s, ByteString* text) override {
    log("drawTextString " + std::string(text->cString(), text->length()));
  }
  void endTextOperator(GfxDrawState* s) override {
    double p[2] = {s->currentX(), s->currentY()};
    ends.push_back(numbers(p, 2));
    TraceDevice::endTextOperator(s);
  }
  void drawGlyph(GfxDrawState* s, double x, double y, double dx, double dy, double ox, double oy, unsigned code,
                 int nBytes, unsigned* unicode, int unicodeLen) override {
    SeenGlyph g;
    g.string = strings;
    s->toDevice(x - ox, y - oy, &g.x, &g.y);
    for (int i = 0; i < 6; ++i) g.ctm[i] = s->transform()[i];
    g.originX = ox;
    g.originY = oy;
    g.userX = x;
    g.userY = y;
    g.userDx = dx;
    g.userDy = dy;
    g.code = code;
    g.bytes = nBytes;
    g.unicode.assign(unicode, unicode + unicodeLen);
    glyphs.push_back(g);
    log("drawGlyph " + std::to_string(code) + " " + std::to_string(nBytes) + " at " + numbers(&g.userX, 2) +
        " adv " + numbers(&g.userDx, 2) + " org " + numbers(&g.originX, 2));
  }
  bool beginType3Glyph(GfxDrawState* s, double x, double y, double dx, double dy, unsigned code,
                       unsigned* unicode, int unicodeLen) override {
    double p[4] = {x, y, dx, dy};
    log("beginType3Glyph " + std::to_string(code) + " " + numbers(p, 4));
    return haveType3Glyphs;
  }
  void endType3Glyph(GfxDrawState* s) override { log("endType3Glyph"); }
  void fillPathCaptured(GfxDrawState* s, CapturedShape* shape) override { fillBox(s); }
  void fillPath(GfxDrawState* s) override { fillBox(s); }

 private:
  void fillBox(GfxDrawState* s) {
    double b[4] = {1e30, 1e30, -1e30, -1e30};
    GfxPathSet* path = s->path();
    for (int i = 0; i < path->partCount(); ++i) {
      GfxPathPart* part = path->part(i);
      for (int j = 0; j < part->pointCount(); ++j) {
        double x, y;
        s->toDevice(part->x(j), part->y(j), &x, &y);
        b[0] = std::fmin(b[0], x), b[1] = std::fmin(b[1], y);
        b[2] = std::fmax(b[2], x), b[3] = std::fmax(b[3], y);
      }
    }
    fills.push_back(numbers(b, 4));
    log("fill " + fills.back());
  }
};

std::string fontPdf(const std::string& name) { return std::string(TEST_DATA_DIR) + "/fonts/pdf/" + name; }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

// A glyph of a .expected file: Unicode values and the origin.
struct ExpectedGlyph {
  std::vector<uint32_t> unicode;
  double x, y;
};

std::vector<ExpectedGlyph> expectedGlyphs(const std::string& path) {
  std::vector<ExpectedGlyph> glyphs;
  std::istringstream in(readFile(path));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind, u;
    words >> kind >> u;
    if (kind == "g") {
      ExpectedGlyph g;
      words >> g.x >> g.y;
      if (u != "-") g.unicode.push_back(static_cast<uint32_t>(std::strtoul(u.c_str(), nullptr, 16)));
      glyphs.push_back(g);
    } else if (kind == "u" && !glyphs.empty()) {
      glyphs.back().unicode.push_back(static_cast<uint32_t>(std::strtoul(u.c_str(), nullptr, 16)));
    }
  }
  return glyphs;
}

std::string hexText(const std::vector<uint32_t>& u) {
  std::string s;
  char buf[16];
  for (uint32_t v : u) {
    std::snprintf(buf, sizeof buf, s.empty() ? "%04X" : " %04X", v);
    s += buf;
  }
  return s.empty() ? "-" : s;
}

// UTF-8 text to code points, without white space, ligatures spelled out.
std::vector<uint32_t> comparableText(const std::string& utf8) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = utf8[i];
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    uint32_t v = n == 1 ? c : c & (0x7F >> n);
    for (int k = 1; k < n && i + k < utf8.size(); ++k) v = (v << 6) | (utf8[i + k] & 0x3F);
    i += n;
    static const char* const ligatures[] = {"ff", "fi", "fl", "ffi", "ffl", "ft", "st"};
    if (v >= 0xFB00 && v <= 0xFB06) {
      for (const char* p = ligatures[v - 0xFB00]; *p; ++p) out.push_back(static_cast<unsigned char>(*p));
    } else if (!(v == ' ' || v == '\n' || v == '\r' || v == '\t' || v == '\f' || v == 0x3000)) {
      out.push_back(v);
    }
  }
  return out;
}

std::string utf8(const std::vector<uint32_t>& cps) {
  std::string s;
  for (uint32_t v : cps) {
    if (v < 0x80) {
      s += static_cast<char>(v);
    } else if (v < 0x800) {
      s += static_cast<char>(0xC0 | (v >> 6));
      s += static_cast<char>(0x80 | (v & 0x3F));
    } else if (v < 0x10000) {
      s += static_cast<char>(0xE0 | (v >> 12));
      s += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (v & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (v >> 18));
      s += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (v & 0x3F));
    }
  }
  return s;
}

std::string renderFile(const std::string& path, OutputDev* dev) {
  PdfDocument* doc = openFile(path);
  EXPECT_TRUE(doc->isOk()) << path;
  std::string err = renderPage(doc, dev);
  delete doc;
  return err;
}

// Settings with the text-encoding bundle made at build time: the CJK
// fixtures need its CMaps and character collections.
class RealText : public testing::TestWithParam<const char*> {
 protected:
  RealText() : settings("include " + bundle() + "/charset.config\n") {
    settings->bundlePath.appendCString(bundle().c_str())->appendCString("/");
  }
  static std::string bundle() { return applicationDataFolder() + "/textencode.bundle"; }
  ScopedSettings settings;
};

// Origins, advances and Unicode of every glyph equal MuPDF's: std14 has
// character and word spacing, horizontal scaling and a rise; cjk-v writes
// vertically; type3 is a Type 3 font shown with a TJ array.
TEST_P(RealText, GlyphsMatchMuPdf) {
  std::string path = fontPdf(GetParam());
  std::vector<ExpectedGlyph> want = expectedGlyphs(path + ".expected");
  ASSERT_FALSE(want.empty());
  GlyphDevice dev;
  dev.glyphCalls = true;
  EXPECT_EQ(renderFile(path, &dev), "");
  const std::vector<SeenGlyph>& got = dev.glyphs;
  ASSERT_EQ(got.size(), want.size());
  int faults = 0;
  for (size_t i = 0; i < want.size() && faults < 5; ++i) {
    bool same = hexText(got[i].unicode) == hexText(want[i].unicode) && std::fabs(got[i].x - want[i].x) < 0.01 &&
                std::fabs(got[i].y - want[i].y) < 0.01;
    // The advance, wherever the next glyph follows in the same string,
    // leads to the next glyph's origin.
    if (same && i + 1 < want.size() && got[i + 1].string == got[i].string) {
      const SeenGlyph& n = got[i + 1];
      const double* m = got[i].ctm;
      double ux = got[i].userX + got[i].userDx - n.originX, uy = got[i].userY + got[i].userDy - n.originY;
      double devX = m[0] * ux + m[2] * uy + m[4], devY = m[1] * ux + m[3] * uy + m[5];
      same = std::fabs(devX - want[i + 1].x) < 0.01 && std::fabs(devY - want[i + 1].y) < 0.01;
      if (!same) {
        ADD_FAILURE() << "advance of glyph " << i << " leads to " << devX << "," << devY << "; next glyph at "
                      << want[i + 1].x << "," << want[i + 1].y;
        ++faults;
        continue;
      }
    }
    if (!same) {
      ++faults;
      ADD_FAILURE() << "glyph " << i << ": want " << hexText(want[i].unicode) << " at " << want[i].x << ","
                    << want[i].y << "; got " << hexText(got[i].unicode) << " at " << got[i].x << "," << got[i].y;
    }
  }

  std::vector<uint32_t> shown;
  for (const SeenGlyph& g : got) shown.insert(shown.end(), g.unicode.begin(), g.unicode.end());
  std::string mutoolText = utf8(comparableText(readFile(path + ".txt")));
  ASSERT_FALSE(mutoolText.empty());
  EXPECT_EQ(utf8(comparableText(utf8(shown))), mutoolText);
}

// Shown a string at a time, each showing operator ends where the glyphs
// shown one by one end.
TEST_P(RealText, WholeStringsEndWhereTheirGlyphsEnd) {
  std::string path = fontPdf(GetParam());
  GlyphDevice byGlyph, byString;
  byGlyph.glyphCalls = true;
  EXPECT_EQ(renderFile(path, &byGlyph), "");
  EXPECT_EQ(renderFile(path, &byString), "");
  EXPECT_FALSE(byString.ends.empty());
  EXPECT_EQ(byString.ends, byGlyph.ends);
  EXPECT_EQ(byString.count("drawTextString"), byGlyph.strings);
  EXPECT_EQ(byString.count("beginTextString"), 0);
  EXPECT_EQ(byString.count("drawGlyph"), 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RealText,
                         testing::Values("std14.pdf", "cjk-h.pdf", "cjk-v.pdf", "cairo-ttf.pdf", "cairo-cff.pdf",
                                         "type3.pdf"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           for (const char* p = info.param; *p && *p != '.'; ++p) name += std::isalnum(*p) ? *p : '_';
                           return name;
                         });

// Spacing and the space test for single-byte and two-byte codes, in both
// writing modes (fonts without programs: the widths are Helvetica's and the
// CID defaults).
TEST(ShowText, SpacingPerGlyph) {
  ScopedSettings settings;
  std::string cid =
      "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-%s /DescendantFonts [<< /Type /Font "
      "/Subtype /CIDFontType2 /BaseFont /X /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 "
      ">> /DW 1000 >>] >>";
  std::string h = cid, v = cid;
  h.replace(h.find("%s"), 2, "H");
  v.replace(v.find("%s"), 2, "V");
  std::string resources = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> /F3 " + h +
                          " /F4 " + v + " >> >>";
  struct {
    const char* content;
    std::vector<std::string> glyphs;
  } cases[] = {
      // Word spacing applies to each single-byte space, scaled with the rest.
      {"BT /F1 10 Tf 1 Tc 2 Tw (   ) Tj ET",
       {"drawGlyph 32 1 at 0,0 adv 5.78,0 org 0,0", "drawGlyph 32 1 at 5.78,0 adv 5.78,0 org 0,0",
        "drawGlyph 32 1 at 11.56,0 adv 5.78,0 org 0,0"}},
      {"BT /F1 10 Tf 2 Tw 50 Tz 2 0 0 1 0 0 Tm ( a) Tj ET",
       {"drawGlyph 32 1 at 0,0 adv 4.78,0 org 0,0", "drawGlyph 97 1 at 4.78,0 adv 5.56,0 org 0,0"}},
      // A rise lifts the glyphs, not the pen.
      {"BT /F1 10 Tf 3 Ts 10 20 Td (a) Tj ET", {"drawGlyph 97 1 at 10,23 adv 5.56,0 org 0,0"}},
      // A two-byte code holding byte 32 is no space.
      {"BT /F3 10 Tf 1 Tc 5 Tw <0020> Tj ET", {"drawGlyph 32 2 at 0,0 adv 11,0 org 0,0"}},
      // Vertical: spacing goes down the column, horizontal scaling does
      // not apply; the origin sits half a width left and 880 thousandths
      // above the pen.
      {"BT /F4 10 Tf 1 Tc 3 Tw 50 Tz 100 100 Td <00200041> Tj ET",
       {"drawGlyph 32 2 at 100,100 adv 0,-9 org 5,8.8", "drawGlyph 65 2 at 100,91 adv 0,-9 org 5,8.8"}},
  };
  for (auto& c : cases) {
    GlyphDevice dev;
    dev.glyphCalls = true;
    EXPECT_EQ(renderContent(&dev, c.content, resources), "") << c.content;
    std::vector<std::string> got;
    for (const std::string& l : dev.lines) {
      if (l.compare(0, 10, "drawGlyph ") == 0) got.push_back(l);
    }
    EXPECT_EQ(got, c.glyphs) << c.content;
  }
}

// ---------------------------------------------------------------------------
// Type 3 glyph procedures

// A Type 3 font (object 5, FontMatrix 0.001) whose glyphs A, B and C (codes
// 65 to 67, widths 1000, 500, 700) run procedures 6 and 7 for A and B; C has
// none. Its resources name the font itself as /T3 and Helvetica as /F2.
std::vector<std::string> type3Font(const std::string& procA, const std::string& procB = "500 0 d0") {
  return {
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /A 6 0 R /B 7 0 R >> /Encoding << /Type /Encoding /Differences [65 /A /B /C] >> "
      "/FirstChar 65 /LastChar 67 /Widths [1000 500 700] /Resources << /Font << /T3 5 0 R /F2 8 0 R >> >> >>",
      streamObject("", procA),
      streamObject("", procB),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
}

const char* kType3Resources = "<< /Font << /T3 5 0 R >> >>";

std::vector<std::string> linesStarting(const TraceDevice& dev, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& l : dev.lines) {
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  }
  return out;
}

int occurrences(const std::string& text, const std::string& piece) {
  int n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// The real Type 3 font: each glyph's procedure fills its box from the
// glyph origin MuPDF reports (450 x 700 thousandths of 20 pt).
TEST(Type3Glyphs, ProceduresDrawAtMuPdfsOrigins) {
  ScopedSettings settings;
  std::string path = fontPdf("type3.pdf");
  std::vector<ExpectedGlyph> want = expectedGlyphs(path + ".expected");
  GlyphDevice dev;
  dev.type3Procs = true;
  dev.glyphCalls = true;
  EXPECT_EQ(renderFile(path, &dev), "");
  ASSERT_EQ(dev.fills.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    double box[4] = {want[i].x, want[i].y - 14, want[i].x + 9, want[i].y};
    EXPECT_EQ(dev.fills[i], numbers(box, 4)) << "glyph " << i;
  }
  EXPECT_EQ(dev.count("beginType3Glyph"), static_cast<int>(want.size()));
  EXPECT_EQ(dev.count("endType3Glyph"), static_cast<int>(want.size()));
  EXPECT_EQ(dev.count("setType3GlyphBox"), static_cast<int>(want.size()));
  EXPECT_EQ(dev.count("drawGlyph"), 0);
  // The Type 3 way still frames each string for a glyph-calling device.
  EXPECT_EQ(dev.count("beginTextString"), 3);
}

TEST(Type3Glyphs, AdvancesAndAMissingProcedure) {
  ScopedSettings settings;
  std::vector<std::string> font = type3Font("1000 0 d0 0 0 1000 1000 re f", "500 0 d0 0 0 500 500 re f");
  GlyphDevice dev;
  dev.type3Procs = true;
  std::string err = renderContent(&dev, "BT /T3 10 Tf 20 30 Td 2 Tc (ACB) Tj ET", kType3Resources, font);
  EXPECT_EQ(occurrences(err, "Missing or bad Type3 CharProc entry"), 1) << err;
  std::vector<std::string> begins = {"beginType3Glyph 65 20,30,12,0", "beginType3Glyph 67 32,30,9,0",
                                     "beginType3Glyph 66 41,30,7,0"};
  EXPECT_EQ(linesStarting(dev, "beginType3Glyph"), begins);
  std::vector<std::string> fills = {"20,160,30,170", "41,165,46,170"};
  EXPECT_EQ(dev.fills, fills);
  EXPECT_EQ(dev.count("endType3Glyph"), 3);
  std::vector<std::string> ends = {"48,30"};
  EXPECT_EQ(dev.ends, ends);

  // A device that has the glyphs runs no procedure.
  GlyphDevice cached;
  cached.type3Procs = true;
  cached.haveType3Glyphs = true;
  EXPECT_EQ(renderContent(&cached, "BT /T3 10 Tf 20 30 Td 2 Tc (ACB) Tj ET", kType3Resources, font), "");
  EXPECT_EQ(linesStarting(cached, "beginType3Glyph"), begins);
  EXPECT_TRUE(cached.fills.empty());
  EXPECT_EQ(cached.count("endType3Glyph"), 0);
  EXPECT_EQ(cached.ends, ends);
}

// Horizontal scaling stretches glyphs along the text line, also when the
// text matrix turns the line.
TEST(Type3Glyphs, HorizontalScalingFollowsTheTextLine) {
  ScopedSettings settings;
  GlyphDevice dev;
  dev.type3Procs = true;
  EXPECT_EQ(renderContent(&dev, "BT /T3 10 Tf 0 1 -1 0 100 100 Tm 50 Tz 2 Ts (A) Tj ET", kType3Resources,
                          type3Font("1000 0 d0 0 0 1000 1000 re f")),
            "");
  // Text x runs up the page (device y down): 5 long; text y runs left:
  // 10 high, lifted 2 by the rise.
  std::vector<std::string> fills = {"88,95,98,100"};
  EXPECT_EQ(dev.fills, fills);
  std::vector<std::string> begins = {"beginType3Glyph 65 98,100,0,5"};
  EXPECT_EQ(linesStarting(dev, "beginType3Glyph"), begins);
}

// A procedure that shows its own glyph again stops at the nesting bound;
// one that shows several glyphs stops at the bound on glyphs drawn inside
// procedures.
TEST(Type3Glyphs, NestedProceduresAreBounded) {
  ScopedSettings settings;
  Limits saved = engineLimits;
  struct {
    int maxNesting;
    int maxNestedGlyphs;
    const char* shown;
    size_t fills;
    const char* message;
  } cases[] = {
      {8, 1 << 16, "(A)", 8, "Type3 glyph procedures nested too deeply (limit 8)"},
      {3, 1 << 16, "(A)", 3, "Type3 glyph procedures nested too deeply (limit 3)"},
      // Ten glyphs per level: 1 + 50 procedures run.
      {8, 50, "(AAAAAAAAAA)", 51, "Too many Type3 glyphs drawn inside glyph procedures (limit 50)"},
  };
  for (auto& c : cases) {
    engineLimits.type3MaxNesting = c.maxNesting;
    engineLimits.type3MaxNestedGlyphs = c.maxNestedGlyphs;
    GlyphDevice dev;
    dev.type3Procs = true;
    std::string proc = std::string("1000 0 d0 0 0 1000 1000 re f BT /T3 1 Tf ") + c.shown + " Tj ET";
    std::string err = renderContent(&dev, "BT /T3 10 Tf (A) Tj ET", kType3Resources, type3Font(proc));
    EXPECT_EQ(dev.fills.size(), c.fills) << c.message;
    EXPECT_EQ(occurrences(err, c.message), 1) << err;
    EXPECT_EQ(dev.count("beginType3Glyph"), dev.count("endType3Glyph"));
    EXPECT_EQ(dev.count("pushState"), dev.count("popState"));
  }
  engineLimits = saved;
}

// A procedure cannot restore the states of the text around it, and what it
// leaves saved ends with it: the font it sets after an unmatched "Q" (from
// its own resources, gone when it ends) stays inside the glyph.
TEST(Type3Glyphs, UnbalancedProceduresStayInsideTheGlyph) {
  ScopedSettings settings;
  GlyphDevice dev;
  dev.type3Procs = true;
  std::string err = renderContent(&dev, "BT /T3 10 Tf q (A) Tj (AB) Tj Q (B) Tj ET 0 0 1 1 re f", kType3Resources,
                                  type3Font("1000 0 d0 Q /F2 1 Tf q q 0 0 1000 1000 re f"));
  EXPECT_EQ(occurrences(err, "Unmatched 'Q' in a form or glyph procedure"), 2) << err;
  // The last fill is back on the page's transform.
  std::vector<std::string> fills = {"0,190,10,200", "10,190,20,200", "0,199,1,200"};
  EXPECT_EQ(dev.fills, fills);
  // The last B is still shown in the Type 3 font, after the first one.
  std::vector<std::string> begins = {"beginType3Glyph 65 0,0,10,0", "beginType3Glyph 65 10,0,10,0",
                                     "beginType3Glyph 66 20,0,5,0", "beginType3Glyph 66 25,0,5,0"};
  EXPECT_EQ(linesStarting(dev, "beginType3Glyph"), begins);
  EXPECT_EQ(dev.count("pushState"), dev.count("popState"));

  // The same holds for a form.
  std::vector<std::string> objects = type3Font("1000 0 d0 0 0 1000 1000 re f");
  objects.push_back(streamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /Font "
                                 "<< /F2 8 0 R >> >>",
                                 "Q /F2 1 Tf q q"));
  GlyphDevice formDev;
  formDev.type3Procs = true;
  err = renderContent(&formDev, "BT /T3 10 Tf q /X Do (A) Tj Q ET",
                      "<< /Font << /T3 5 0 R >> /XObject << /X 9 0 R >> >>", objects);
  EXPECT_EQ(occurrences(err, "Unmatched 'Q' in a form or glyph procedure"), 1) << err;
  std::vector<std::string> formFills = {"0,190,10,200"};
  EXPECT_EQ(formDev.fills, formFills);
  EXPECT_EQ(formDev.count("pushState"), formDev.count("popState"));
}

}  // namespace
