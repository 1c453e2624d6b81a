// The PostScript device: the procedure set per level, the document's
// header, placement and trailer per mode, the drawing lines, colours and
// images, the sinks and their failures, and hostile sizes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "InterpTestKit.h"
#include "devices/PSOutputDev.h"
#include "document/Limits.h"

using interpkit::ScopedSettings;
using interpkit::streamObject;

namespace {

void appendTo(void* target, const char* data, int length) {
  static_cast<std::string*>(target)->append(data, static_cast<size_t>(length));
}

const char* const kLevelNames[6] = {"level1", "level1sep", "level2", "level2sep", "level3", "level3Sep"};

// A document of pages with the given media boxes (and page entries) that
// all draw the same content with the same resources.
std::string pagesPdf(const std::vector<std::string>& pageEntries, const std::string& content,
                     const std::string& resources = "<< >>", const std::vector<std::string>& extra = {}) {
  int n = static_cast<int>(pageEntries.size());
  std::string kids;
  for (int i = 0; i < n; ++i) kids += std::to_string(4 + i) + " 0 R ";
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                     "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>",
                                     streamObject("", content)};
  for (int i = 0; i < n; ++i) {
    bodies.push_back("<< /Type /Page /Parent 2 0 R " + pageEntries[i] + " /Resources " + resources +
                     " /Contents 3 0 R >>");
  }
  // Extra objects are numbered after the pages.
  bodies.insert(bodies.end(), extra.begin(), extra.end());
  return makePdf(bodies);
}

struct PsRun {
  std::string out;
  std::string err;
};

// Writes pages first..last (0: all) of the document through a callback.
PsRun writeDocument(const std::string& pdf, const std::string& config, int mode = psModePS, bool pagesOnly = false,
                  int first = 1, int last = 0) {
  ScopedSettings settings(config);
  PdfDocument* doc = openBytes(pdf);
  EXPECT_TRUE(doc->isOk());
  PsRun run;
  if (last == 0) last = doc->pageCount();
  testing::internal::CaptureStderr();
  {
    PSOutputDev dev(appendTo, &run.out, doc->table(), doc->catalog(), first, last, mode, 0, 0, 0, 0, pagesOnly);
    EXPECT_TRUE(dev.isReady());
    for (int p = first; p <= last; ++p) doc->renderPage(&dev, p, 72, 72, 0, false, true, false);
    EXPECT_TRUE(dev.close());
  }
  run.err = testing::internal::GetCapturedStderr();
  delete doc;
  // PSDEVICE_DUMP=folder keeps every document a test writes, for reading.
  if (const char* dump = std::getenv("PSDEVICE_DUMP")) {
    static int counter = 0;
    std::ofstream(std::string(dump) + "/" + testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                  std::to_string(counter++) + ".ps")
        << run.out;
  }
  return run;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

size_t countLines(const std::string& text, const std::string& line) {
  std::vector<std::string> all = lines(text);
  return static_cast<size_t>(std::count(all.begin(), all.end(), line));
}

bool hasLine(const std::string& text, const std::string& line) {
  for (const std::string& l : lines(text)) {
    if (l == line) return true;
  }
  return false;
}

// The lines between the first line equal to from and the next equal to to.
std::vector<std::string> section(const std::string& text, const std::string& from, const std::string& to) {
  std::vector<std::string> all = lines(text), out;
  bool in = false;
  for (const std::string& l : all) {
    if (in && l == to) break;
    if (in) out.push_back(l);
    if (l == from) in = true;
  }
  return out;
}

std::string configFor(const char* level, const std::string& more = "") {
  return std::string("psLevel ") + level + "\n" + more;
}

// ---------------------------------------------------------------------------
// Procedure set

TEST(PSProcSet, SelectsTheLinesOfEachLevel) {
  std::string l1 = PSOutputDev::procSetText(0), l1s = PSOutputDev::procSetText(1);
  std::string l2 = PSOutputDev::procSetText(2), l2s = PSOutputDev::procSetText(3);
  std::string l3 = PSOutputDev::procSetText(4), l3s = PSOutputDev::procSetText(5);
  for (const std::string* t : {&l1, &l1s, &l2, &l2s, &l3, &l3s}) {
    EXPECT_EQ(0u, t->find("/lumo 75 dict def lumo begin\n"));
    EXPECT_TRUE(hasLine(*t, "end"));
    EXPECT_EQ(std::string::npos, t->find("\n~")) << "markers are never written";
  }
  EXPECT_TRUE(hasLine(l2, "/pdfImBuf 100 string def"));
  EXPECT_NE(std::string::npos, l2.find("/cs {"));
  EXPECT_NE(std::string::npos, l2.find("/sc {"));
  EXPECT_EQ(std::string::npos, l2.find("pdfStates"));
  EXPECT_EQ(std::string::npos, l2.find("/pdfIm1 "));
  EXPECT_NE(std::string::npos, l1s.find("/k {"));
  EXPECT_NE(std::string::npos, l1s.find("/K {"));
  EXPECT_NE(std::string::npos, l1s.find("/pdfIm1Sep {"));
  EXPECT_EQ(std::string::npos, l1s.find("/cs {"));
  EXPECT_EQ(std::string::npos, l1s.find("/sc {"));
  EXPECT_NE(std::string::npos, l1.find("/pdfStates 64 array def"));
  EXPECT_NE(std::string::npos, l1.find("/g {"));
  for (const std::string* t : {&l1s, &l2s, &l3s}) {
    EXPECT_EQ(std::string::npos, t->find("funcSH")) << "no shading procedures at separation levels";
  }
  EXPECT_NE(std::string::npos, l2.find("/axialSH {"));
  EXPECT_NE(std::string::npos, l2s.find("/ck {"));
  EXPECT_NE(std::string::npos, l2s.find("/pdfImSep {"));
  EXPECT_NE(std::string::npos, l3.find("/pdfMakeFont16L3 {"));
  EXPECT_EQ(std::string::npos, l2.find("/pdfMakeFont16L3 {"));
}

TEST(PSProcSet, LinesComeFromTheFileOfTheSources) {
  std::ifstream in(PS_PROCSET_PATH);
  std::stringstream text;
  text << in.rdbuf();
  std::string file = text.str();
  // Level 2 is every line of the file that no marker turns off for it.
  for (const std::string& l : lines(PSOutputDev::procSetText(2))) {
    EXPECT_NE(std::string::npos, file.find(l + "\n")) << l;
  }
  EXPECT_NE(std::string::npos, file.find("\n~cmaps\n" + PSOutputDev::cMapText()));
}

TEST(PSProcSet, Level3CarriesTheIdentityCMaps) {
  std::string pdf = pagesPdf({"/MediaBox [0 0 612 792]"}, "");
  PsRun l3 = writeDocument(pdf, configFor("level3"));
  PsRun l2 = writeDocument(pdf, configFor("level2"));
  size_t end = l3.out.find("%%EndResource\n");
  ASSERT_NE(std::string::npos, end);
  EXPECT_EQ(end + 14, l3.out.find("/CIDInit /ProcSet findresource begin\n"));
  EXPECT_NE(std::string::npos, l3.out.find("  /CMapName /Identity-V def\n"));
  EXPECT_EQ(std::string::npos, l2.out.find("Identity-H"));
}

// ---------------------------------------------------------------------------
// Header, placement and trailer

TEST(PSDocument, HeaderAndTrailerOfEachLevel) {
  std::string pdf = pagesPdf({"/MediaBox [0 0 612 792]", "/MediaBox [0 0 612 792]"}, "");
  for (int level = 0; level < 6; ++level) {
    PsRun run = writeDocument(pdf, configFor(kLevelNames[level]));
    std::vector<std::string> all = lines(run.out);
    bool sep = level % 2 == 1;
    std::vector<std::string> head = {"%!PS-Adobe-3.0", "%%Creator: lumo/mirelta 3.01",
                                     "%%LanguageLevel: " + std::to_string(level / 2 + 1)};
    if (sep) {
      head.push_back("%%DocumentProcessColors: (atend)");
      head.push_back("%%DocumentCustomColors: (atend)");
    }
    for (const char* l : {"%%DocumentSuppliedResources: (atend)", "%%DocumentMedia: plain 612 792 0 () ()",
                          "%%BoundingBox: 0 0 612 792", "%%Pages: 2", "%%EndComments", "%%BeginDefaults",
                          "%%PageMedia: plain", "%%EndDefaults", "%%BeginProlog",
                          "%%BeginResource: procset lumo 3.01 0"}) {
      head.push_back(l);
    }
    ASSERT_GE(all.size(), head.size());
    EXPECT_EQ(head, std::vector<std::string>(all.begin(), all.begin() + head.size())) << kLevelNames[level];
    EXPECT_TRUE(hasLine(run.out, "612 792 false pdfSetup"));
    std::vector<std::string> tail = {"%%Trailer", "end", "%%DocumentSuppliedResources: procset lumo 3.01 0"};
    if (sep) {
      tail.push_back("%%DocumentProcessColors: Black");
      tail.push_back("%%DocumentCustomColors:");
      tail.push_back("%%CMYKCustomColor:");
    }
    tail.push_back("%%EOF");
    EXPECT_EQ(tail, std::vector<std::string>(all.end() - tail.size(), all.end())) << kLevelNames[level];
  }
}

struct Placement {
  const char* name;
  std::string pageEntries;
  std::string config;
  std::vector<std::string> setup;  // the lines between pdfStartPage and %%EndPageSetup
  const char* orientation;
};

class PSPlacement : public testing::TestWithParam<Placement> {};

TEST_P(PSPlacement, WritesThePageSetUp) {
  const Placement& p = GetParam();
  PsRun run = writeDocument(pagesPdf({p.pageEntries}, ""), p.config);
  EXPECT_EQ(p.setup, section(run.out, "pdfStartPage", "%%EndPageSetup"));
  EXPECT_TRUE(hasLine(run.out, std::string("%%PageOrientation: ") + p.orientation));
  EXPECT_TRUE(hasLine(run.out, "%%Page: 1 1"));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PSPlacement,
    testing::Values(
        Placement{"PortraitFits", "/MediaBox [0 0 612 792]", "", {"0 0 612 792 re W"}, "Portrait"},
        Placement{"LandscapeTurned", "/MediaBox [0 0 792 612]", "", {"90 rotate", "0 -612 translate",
                                                                      "0 0 792 612 re W"}, "Landscape"},
        Placement{"ShrinkLarger", "/MediaBox [0 0 1224 1584]", "",
                  {"0.5000 0.5000 scale", "0 0 1224 1584 re W"}, "Portrait"},
        Placement{"ExpandSmallerCentred", "/MediaBox [0 0 306 306]", "psExpandSmaller yes\n",
                  {"0 90 translate", "2.0000 2.0000 scale", "0 0 306 306 re W"}, "Portrait"},
        Placement{"CentredNotScaled", "/MediaBox [0 0 306 396]", "", {"153 198 translate", "0 0 306 396 re W"},
                  "Portrait"},
        Placement{"NotCentred", "/MediaBox [0 0 306 396]", "psCenter no\n", {"0 0 306 396 re W"}, "Portrait"},
        Placement{"OffsetBox", "/MediaBox [100 200 712 992]", "", {"-100 -200 translate", "100 200 612 792 re W"},
                  "Portrait"},
        Placement{"ImageableOffset", "/MediaBox [0 0 500 700]", "psImageableArea 10 20 510 720\n",
                  {"10 20 translate", "0 0 500 700 re W"}, "Portrait"}),
    [](const testing::TestParamInfo<Placement>& info) { return std::string(info.param.name); });

TEST(PSDocument, EpsOfATurnedPageWithAFractionalCropBox) {
  std::string pdf = pagesPdf({"/MediaBox [0 0 612 792] /CropBox [10.5 20 300 400.25] /Rotate 90"}, "");
  PsRun run = writeDocument(pdf, "", psModeEPS);
  std::vector<std::string> all = lines(run.out);
  EXPECT_EQ("%!PS-Adobe-3.0 EPSF-3.0", all[0]);
  EXPECT_TRUE(hasLine(run.out, "%%BoundingBox: 0 0 381 290"));
  EXPECT_TRUE(hasLine(run.out, "%%HiResBoundingBox: 0 0 380.25 289.5"));
  std::vector<std::string> setup = section(run.out, "pdfStartPage", "%%PageTrailer");
  ASSERT_GE(setup.size(), 2u);
  EXPECT_EQ((std::vector<std::string>{"270 rotate", "-300 -20 translate"}),
            std::vector<std::string>(setup.begin(), setup.begin() + 2));
  EXPECT_FALSE(hasLine(run.out, "%%Pages: 1"));
  EXPECT_TRUE(hasLine(run.out, "%%EOF"));
}

TEST(PSDocument, FormModeWritesAResource) {
  PsRun run = writeDocument(pagesPdf({"/MediaBox [0 0 100.5 200]"}, "0 0 10 10 re f"), "", psModeForm);
  std::vector<std::string> all = lines(run.out);
  EXPECT_EQ("%!PS-Adobe-3.0 Resource-Form", all[0]);
  EXPECT_TRUE(hasLine(run.out, "/BBox [0 0 101 200] def"));
  EXPECT_TRUE(hasLine(run.out, "lumo end begin dup begin"));
  EXPECT_TRUE(hasLine(run.out, "/PaintProc {"));
  for (const char* absent : {"%%BeginProlog", " pdfSetup\n", "showpage", "%%EOF"}) {
    EXPECT_EQ(std::string::npos, run.out.find(absent)) << absent;
  }
  std::vector<std::string> trailer = section(run.out, "%%Trailer", "");
  ASSERT_GE(trailer.size(), 2u);
  EXPECT_EQ("/Foo exch /Form defineresource pop", trailer[0]);
  EXPECT_EQ("%%DocumentSuppliedResources: procset lumo 3.01 0", trailer[1]);
}

TEST(PSDocument, PagesOnlyWritesPagesAlone) {
  std::string pdf = pagesPdf({"/MediaBox [0 0 612 792]", "/MediaBox [0 0 612 792]"}, "0 0 10 10 re f");
  PsRun run = writeDocument(pdf, "", psModePS, true);
  EXPECT_EQ(0u, run.out.find("%%Page: 1 1\n"));
  EXPECT_NE(std::string::npos, run.out.find("%%Page: 2 2\n"));
  EXPECT_EQ(run.out.size() - 11, run.out.rfind("pdfEndPage\n"));
  EXPECT_EQ(std::string::npos, run.out.find("showpage"));
}

TEST(PSDocument, PageRangeIsClampedToTheDocument) {
  std::string pdf = pagesPdf({"/MediaBox [0 0 612 792]"}, "");
  ScopedSettings settings("");
  PdfDocument* doc = openBytes(pdf);
  std::string out;
  {
    PSOutputDev dev(appendTo, &out, doc->table(), doc->catalog(), 1, 1000000, psModePS);
    dev.close();
  }
  EXPECT_TRUE(hasLine(out, "%%Pages: 1"));
  delete doc;
}

// Trees whose Count counts a font or the catalog among their kids (made by
// tests/scripts/make_page_tree_fixtures.py, object streams on): the kid is
// passed over once read, and the header counts the pages that are written.
TEST(PSDocument, PagesCountsWhatATreeWithAKidThatIsNoPageYields) {
  char dir[] = "/tmp/ps-page-tree-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  std::string command = std::string("/usr/bin/python3 ") + TEST_SCRIPTS_DIR + "/make_page_tree_fixtures.py " + dir;
  ASSERT_EQ(0, std::system(command.c_str()));
  for (const char* file : {"kid-font-kids-10.pdf", "kid-catalog-kids-10.pdf", "kid-font-pages-10.pdf"}) {
    SCOPED_TRACE(file);
    ScopedSettings settings("");
    testing::internal::CaptureStderr();
    // As a print is asked for: the range is the count the tree gave first.
    PdfDocument* doc = new PdfDocument(new ByteString((std::string(dir) + "/" + file).c_str()), nullptr, nullptr);
    int last = doc->pageCount();
    std::string out;
    {
      PSOutputDev dev(appendTo, &out, doc->table(), doc->catalog(), 1, last, psModePS);
      for (int p = 1; p <= doc->pageCount(); ++p) doc->renderPage(&dev, p, 72, 72, 0, false, true, false);
      dev.close();
    }
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(hasLine(out, "%%Pages: 10"));
    EXPECT_TRUE(hasLine(out, "%%Page: 10 10"));
    EXPECT_EQ(std::string::npos, out.find("%%Page: 11"));
    delete doc;
  }
  std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------------------
// Drawing lines

TEST(PSDrawing, StateAndPathLines) {
  std::string content =
      "q [3 0] 2 d 1 0 0 1 5 6 cm 0 0 m 10 0 l 10 20 l 0 20 l h f "  // clockwise rectangle
      "10 20 m 10 0 l 0 0 l 0 20 l h S "                              // counter-clockwise
      "0 0 m 1 2 3 4 5 6 c h W n Q";
  PsRun run = writeDocument(pagesPdf({"/MediaBox [0 0 612 792]"}, content), "");
  for (const char* l : {"q", "[3 1] 2 d", "[1 0 0 1 5 6] cm", "0 0 10 20 re", "f", "S", "0 0 m",
                        "1 2 3 4 5 6 c", "h", "W", "Q", "0 0 612 792 re W"}) {
    EXPECT_TRUE(hasLine(run.out, l)) << l;
  }
  EXPECT_EQ(2u, countLines(run.out, std::string("0 0 10 20 re")));
}

TEST(PSDrawing, TextLines) {
  std::string res = "<< /Font << /F1 5 0 R >> >>";
  std::string content =
      "BT /F1 12 Tf 0 0 0 0 7 8 Tm 2 Tr (a\\(b\\)c\\\\\\351) Tj ET "
      "BT /F1 10 Tf 1 0 0 1 50 60 Tm [(xy) -250 (z)] TJ ET "
      "BT /F1 10 Tf 1 0 0 1 0 0 Tm (0123456789012345678901234567890123456789012345678901234567890123456789) Tj ET";
  std::string pdf = pagesPdf({"/MediaBox [0 0 612 792]"}, content, res,
                             {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>"});
  PsRun run = writeDocument(pdf, "");
  EXPECT_NE(std::string::npos, run.out.find("/F5_0 /Helvetica-Bold 1 1\n[ /"));
  EXPECT_TRUE(hasLine(run.out, "/F5_0 12 Tf"));
  EXPECT_TRUE(hasLine(run.out, "[0.00001 0 0 0.00001 7 8] Tm"));
  EXPECT_NE(std::string::npos, run.out.find("(a\\(b\\)c\\\\\\351) "));
  EXPECT_TRUE(hasLine(run.out, "250 TJm") || hasLine(run.out, "-250 TJm"));
  // A string longer than 63 bytes breaks after its 63rd byte.
  EXPECT_NE(std::string::npos,
            run.out.find("(012345678901234567890123456789012345678901234567890123456789012\\\n3456789)"));
  EXPECT_TRUE(hasLine(run.out, "2 Tr"));
}

TEST(PSDrawing, SubstitutesFontsByFlagsAndWidth) {
  // A bold serif font outside the fourteen whose "m" is 0.5 wide.
  std::string widths;
  for (int c = 97; c <= 109; ++c) widths += c == 109 ? "500 " : "0 ";
  std::string font = "<< /Type /Font /Subtype /TrueType /BaseFont /3Odd#20Font /FirstChar 97 /LastChar 109 "
                     "/Widths [" + widths + "] /FontDescriptor 6 0 R /Encoding /WinAnsiEncoding >>";
  std::string desc = "<< /Type /FontDescriptor /FontName /3Odd#20Font /Flags 262178 /FontBBox [0 0 1000 1000] "
                     "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>";
  std::string pdf = pagesPdf({"/MediaBox [0 0 612 792]"}, "BT /F1 10 Tf (m) Tj ET",
                             "<< /Font << /F1 5 0 R >> >>", {font, desc});
  PsRun run = writeDocument(pdf, "");
  EXPECT_NE(std::string::npos, run.out.find("/F5_0 /Times-Bold 0.60024 1\n"));
}

TEST(PSFonts, Type3GlyphsKeepTheirPathsWhateverWayTheirBoxRuns) {
  // A font matrix that turns y over, as printers of CJK pages write them,
  // comes with a box whose y corners run downwards: it is still the
  // glyph's box, and the glyph's outline is written inside it.
  for (const char* bbox : {"[7 -214 250 29]", "[7 29 250 -214]"}) {
    SCOPED_TRACE(bbox);
    std::string glyph = streamObject("", "256 0 71 -187 185 4 d1 75 -187 m 185 -187 l 185 4 l h f");
    std::string font = std::string("<< /Type /Font /Subtype /Type3 /FontBBox ") + bbox +
                       " /FontMatrix [0.00390625 0 0 -0.00390625 0 0] /CharProcs << /g0 5 0 R >> "
                       "/Encoding << /Type /Encoding /Differences [65 /g0] >> /FirstChar 65 /LastChar 65 "
                       "/Widths [256] >>";
    std::string pdf = pagesPdf({"/MediaBox [0 0 612 792]"}, "BT /T3 24 Tf 100 100 Td (A) Tj ET",
                               "<< /Font << /T3 6 0 R >> >>", {glyph, font});
    PsRun run = writeDocument(pdf, "");
    EXPECT_TRUE(hasLine(run.out, "75 -187 m")) << run.out.substr(0, 4000);
    EXPECT_TRUE(hasLine(run.out, "185 -187 l"));
  }
}

// The font's box does not clip a glyph: a box of no area keeps every
// painting, and a cached glyph's box covers what the glyph paints, as a
// printer keeps only that box of it.
TEST(PSFonts, Type3GlyphsPrintWholeWhateverTheirBoxes) {
  const struct {
    const char* what;
    std::string proc;
    const char* metrics;
    const char* painting;
  } cases[] = {
      {"d1 box of no area", "700 0 0 0 0 0 d1 50 0 600 700 re f", "700 0 0 0 650 700 setcachedevice",
       "50 0 600 700 re"},
      {"d1 box around the glyph", "700 0 -10 -20 1000 1000 d1 50 0 600 700 re f",
       "700 0 -10 -20 1000 1000 setcachedevice", "50 0 600 700 re"},
      {"painting past the box under a transform", "700 0 0 0 100 100 d1 2 0 0 2 0 0 cm 0 0 300 350 re f",
       "700 0 0 0 600 700 setcachedevice", "0 0 300 350 re"},
      {"image mask past the box",
       std::string("700 0 0 0 100 100 d1 600 0 0 700 50 0 cm BI /IM true /W 1 /H 1 /BPC 1 ID ") + '\0' + " EI",
       "700 0 0 0 650 700 setcachedevice", "imagemask"},
      {"d0", "700 0 d0 50 0 600 700 re f", "700 0 setcharwidth", "50 0 600 700 re"},
      {"own clip past the font's box", "700 0 0 0 0 0 d1 40 0 620 700 re W n 50 0 600 700 re f",
       "700 0 0 0 650 700 setcachedevice", "50 0 600 700 re"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string font =
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 0 0] /FontMatrix [0.001 0 0 0.001 0 0] "
        "/CharProcs << /g0 5 0 R >> /Encoding << /Type /Encoding /Differences [65 /g0] >> /FirstChar 65 "
        "/LastChar 65 /Widths [700] >>";
    std::string pdf = pagesPdf({"/MediaBox [0 0 612 792]"}, "BT /T3 72 Tf 100 100 Td (A) Tj ET",
                               "<< /Font << /T3 6 0 R >> >>", {streamObject("", c.proc), font});
    PsRun run = writeDocument(pdf, configFor("level2"));
    EXPECT_TRUE(hasLine(run.out, c.metrics)) << run.out.substr(run.out.find("CharProcs begin"), 400);
    EXPECT_TRUE(hasLine(run.out, c.painting));
  }
}

// ---------------------------------------------------------------------------
// Colour

TEST(PSColour, SeparationIsOneCustomColourWithEscapedName) {
  std::string res = "<< /ColorSpace << /CS1 [/Separation /Gold /DeviceCMYK 5 0 R] "
                    "/CS2 [/Separation /a#29b#0A /DeviceCMYK 5 0 R] >> >>";
  std::string func = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.2 0.8 0] /N 1 >>";
  std::string content = "/CS1 cs 0.5 scn 0 0 10 10 re f 1 scn 0 0 5 5 re f /CS2 cs 1 scn 0 0 1 1 re f";
  std::string pdf = pagesPdf({"/MediaBox [0 0 612 792]"}, content, res, {func});
  PsRun sep = writeDocument(pdf, configFor("level2sep"));
  EXPECT_TRUE(hasLine(sep.out, "0.5 0 0.199997 0.799988 0 (Gold) ck"));
  EXPECT_TRUE(hasLine(sep.out, "%%DocumentCustomColors: (a\\)b\\012) (Gold)"));
  EXPECT_TRUE(hasLine(sep.out, "%%+ 0 0.199997 0.799988 0 (Gold)"));
  PsRun l2 = writeDocument(pdf, configFor("level2"));
  EXPECT_NE(std::string::npos, l2.out.find("[/Separation /Gold /DeviceCMYK\n{ dup 0 lt"));
  EXPECT_NE(std::string::npos, l2.out.find("[/Separation /a#29b#0a /DeviceCMYK"));
  EXPECT_TRUE(hasLine(l2.out, "[0.5] sc"));
}

TEST(PSColour, ColoursOfEachLevel) {
  std::string pdf = pagesPdf({"/MediaBox [0 0 612 792]"}, "1 0 0 rg 0 0 1 RG 0 0 10 10 re B");
  PsRun l1 = writeDocument(pdf, configFor("level1"));
  EXPECT_TRUE(hasLine(l1.out, "0.300003 g")) << "red as gray";
  PsRun l1s = writeDocument(pdf, configFor("level1sep"));
  EXPECT_TRUE(hasLine(l1s.out, "0 1 1 0 k"));
  EXPECT_TRUE(hasLine(l1s.out, "%%DocumentProcessColors: Cyan Magenta Yellow Black"));
  PsRun l2 = writeDocument(pdf, configFor("level2"));
  EXPECT_TRUE(hasLine(l2.out, "/DeviceRGB {} cs"));
  EXPECT_TRUE(hasLine(l2.out, "[1 0 0] sc"));
  EXPECT_TRUE(hasLine(l2.out, "[0 0 1] SC"));
  EXPECT_TRUE(hasLine(l2.out, "false op"));
}

TEST(PSColour, IndexedLookupLines) {
  std::string res = "<< /ColorSpace << /I [/Indexed /DeviceRGB 3 <ff000000ff000000ffffffff>] >> >>";
  PsRun run = writeDocument(pagesPdf({"/MediaBox [0 0 612 792]"}, "/I cs 2 sc 0 0 1 1 re f", res), "");
  EXPECT_NE(std::string::npos, run.out.find("[/Indexed /DeviceRGB 3 <\n  ff000000ff000000ffffffff\n>] {} cs\n"));
}

// ---------------------------------------------------------------------------
// Images

TEST(PSImages, ColourKeyMaskThatMasksNothingIsOneRectangle) {
  std::string img = streamObject("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                                 "/BitsPerComponent 8 /Mask [200 210]",
                                 std::string("\x10\x20\x30\x40", 4));
  std::string pdf = pagesPdf({"/MediaBox [0 0 612 792]"}, "q 20 0 0 20 0 0 cm /Im Do Q",
                             "<< /XObject << /Im 5 0 R >> >>", {img});
  PsRun run = writeDocument(pdf, "");
  EXPECT_NE(std::string::npos, run.out.find("[\n0 0 2 2\n] 2 2 pdfImClip\n"));
  EXPECT_TRUE(hasLine(run.out, "pdfImClipEnd"));
  EXPECT_TRUE(hasLine(run.out, "%-EOD-"));
}

TEST(PSImages, ColourKeyRectanglesCoverTheUnmaskedPixels) {
  // Row 0: masked, kept; row 1: kept, masked (values 5 are masked).
  std::string img = streamObject("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                                 "/BitsPerComponent 8 /Mask [5 5]",
                                 std::string("\x05\x20\x30\x05", 4));
  std::string pdf = pagesPdf({"/MediaBox [0 0 612 792]"}, "q 20 0 0 20 0 0 cm /Im Do Q",
                             "<< /XObject << /Im 5 0 R >> >>", {img});
  PsRun run = writeDocument(pdf, "");
  EXPECT_NE(std::string::npos, run.out.find("[\n1 1 1 1\n0 0 1 1\n] 2 2 pdfImClip\n"));
}

TEST(PSImages, StoredDataKeepsItsFilterUnderTheDevicesOwnEncoder) {
  std::string raw = "x\x9c" "c`\x00\x00\x00\x02\x00\x01";  // zlib of two zero bytes
  std::string img = streamObject("/Type /XObject /Subtype /Image /Width 16 /Height 1 /ColorSpace /DeviceGray "
                                 "/BitsPerComponent 1 /Filter /FlateDecode",
                                 raw);
  std::string pdf = pagesPdf({"/MediaBox [0 0 612 792]"}, "q 20 0 0 20 0 0 cm /Im Do Q",
                             "<< /XObject << /Im 5 0 R >> >>", {img});
  PsRun run = writeDocument(pdf, configFor("level3"));
  size_t at = run.out.find("    /ASCII85Decode filter\n    << >> /FlateDecode filter\n>>\npdfIm\n");
  EXPECT_NE(std::string::npos, at);
  // Inline images always take the run-length path.
  PsRun inl = writeDocument(pagesPdf({"/MediaBox [0 0 612 792]"},
                                   "q 20 0 0 20 0 0 cm BI /W 2 /H 1 /CS /G /BPC 8 ID \x01\x02 EI Q"),
                          "");
  EXPECT_NE(std::string::npos, inl.out.find("    /ASCII85Decode filter\n    /RunLengthDecode filter\n>>\npdfIm\n"));
}

TEST(PSImages, AsciiDataFromTheFileIsReencoded) {
  // Stored hex data whose tail holds an end line and PostScript.
  std::string data = "00ff>\n%-EOD-\n(planted) print\n";
  std::string img = streamObject("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
                                 "/BitsPerComponent 8 /Filter /ASCIIHexDecode",
                                 data);
  std::string pdf = pagesPdf({"/MediaBox [0 0 612 792]"}, "q 20 0 0 20 0 0 cm /Im Do Q",
                             "<< /XObject << /Im 5 0 R >> >>", {img});
  PsRun run = writeDocument(pdf, "");
  EXPECT_EQ(std::string::npos, run.out.find("(planted) print"));
  EXPECT_NE(std::string::npos, run.out.find("    /ASCII85Decode filter\n    /ASCIIHexDecode filter\n"));
  EXPECT_EQ(1u, countLines(run.out, std::string("%-EOD-")));
}

// Lines of a page's body (between its set-up and its trailer) that start
// with "%%": a tool that splits or spools the document would read each as
// a comment of the document's structure.
std::vector<std::string> commentLinesInPages(const std::string& text) {
  std::vector<std::string> out;
  bool inPage = false;
  for (const std::string& l : lines(text)) {
    if (l == "%%EndPageSetup") inPage = true;
    else if (l == "%%PageTrailer") inPage = false;
    else if (inPage && l.compare(0, 2, "%%") == 0) out.push_back(l);
  }
  return out;
}

// Strings and image data of the document reach the output as program
// text; wherever a line of it starts, it does not start "%%".
TEST(PSHostile, DocumentBytesNeverStartACommentLine) {
  // Shown strings whose "%" lands where a string is broken onto a new
  // line: after 63 plain bytes, after escapes worth as many columns, and
  // at the second break.
  std::string escapedParens;  // 31 "(" bytes, two columns each when written
  for (int i = 0; i < 31; ++i) escapedParens += "\\(";
  struct Case {
    std::string shown;    // as written in the content stream
    std::string written;  // expected around the break
  } cases[] = {
      {std::string(63, 'x') + "%%Page: 1 1", "x\\\n\\045%Page: 1 1"},
      {"\\n" + std::string(59, 'x') + "%%Trailer", "x\\\n\\045%Trailer"},
      {escapedParens + "x%%EOF", "x\\\n\\045%EOF"},
      {std::string(127, 'y') + "%%EOF", "y\\\n\\045%EOF"},
      {std::string(62, 'z') + "%%%Page: 2 2", "z%\\\n\\045%Page: 2 2"},
  };
  // Stored run-length data whose base-85 lines (65 digits, 52 bytes) would
  // start "%%Page:", "%%Trailer" and "%%EOF".
  std::string raw(1, '\x7f');
  for (int i = 1; i < 129; ++i) raw += static_cast<char>(0x41 + i % 20);
  raw += '\x7f';
  for (int i = 130; i < 258; ++i) raw += static_cast<char>(0x41 + i % 20);
  raw += '\x80';
  const unsigned char planted[][5] = {{52, 12, 156, 210, 117}, {56, 212, 125, 132, 41}, {104, 12, 157, 72, 248},
                                      {108, 226, 203, 187, 64}, {156, 12, 155, 149, 231}};
  for (const auto& p : planted)
    for (int k = 0; k < 4; ++k) raw[p[0] + k] = static_cast<char>(p[k + 1]);
  std::string img = streamObject("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceGray "
                                 "/BitsPerComponent 8 /Filter /RunLengthDecode",
                                 raw);
  std::string content = "q 20 0 0 20 0 0 cm /Im Do Q BT /F1 10 Tf ";
  for (const Case& c : cases) content += "(" + c.shown + ") Tj ";
  content += "ET";
  std::string pdf = pagesPdf({"/MediaBox [0 0 612 792]", "/MediaBox [0 0 612 792]"}, content,
                             "<< /Font << /F1 6 0 R >> /XObject << /Im 7 0 R >> >>",
                             {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", img});
  for (const char* level : {"level2", "level3"}) {
    SCOPED_TRACE(level);
    PsRun run = writeDocument(pdf, configFor(level));
    EXPECT_EQ(commentLinesInPages(run.out), std::vector<std::string>{});
    for (const Case& c : cases) EXPECT_NE(std::string::npos, run.out.find(c.written)) << c.written;
    // The image data is still there, its planted lines one space in.
    for (const char* line : {"\n %%Page", "\n %%Trail", "\n %%EOF"}) EXPECT_NE(std::string::npos, run.out.find(line));
    std::vector<std::string> all = lines(run.out);
    EXPECT_EQ(2, std::count_if(all.begin(), all.end(), [](const std::string& l) { return l.rfind("%%Page:", 0) == 0; }));
    EXPECT_EQ(1u, countLines(run.out, "%%Trailer"));
    EXPECT_EQ(1u, countLines(run.out, "%%EOF"));
    EXPECT_EQ("%%EOF", all.back());
  }
}

TEST(PSImages, LevelOnePicturesAndMasks) {
  std::string img = streamObject("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB "
                                 "/BitsPerComponent 8",
                                 std::string("\xff\x00\x00\x00\x00\x00", 6));
  std::string pdf = pagesPdf({"/MediaBox [0 0 612 792]"},
                             "q 20 0 0 20 0 0 cm /Im Do Q q 8 0 0 1 0 0 cm BI /W 8 /H 1 /IM true ID \xaa EI Q",
                             "<< /XObject << /Im 5 0 R >> >>", {img});
  PsRun l1 = writeDocument(pdf, configFor("level1"));
  EXPECT_NE(std::string::npos, l1.out.find("2 1 8 [2 0 0 -1 0 1] pdfIm1\n4d00\n"));
  EXPECT_NE(std::string::npos, l1.out.find("8 1 false [8 0 0 -1 0 1] pdfImM1\naa\n"));
  PsRun l1s = writeDocument(pdf, configFor("level1sep"));
  EXPECT_NE(std::string::npos, l1s.out.find("2 1 8 [2 0 0 -1 0 1] pdfIm1Sep\n0000ff00ff0000ff\n"))
      << "cyan, magenta, yellow and black planes of a red and a black pixel";
  EXPECT_TRUE(hasLine(l1s.out, "%%DocumentProcessColors: Magenta Yellow Black"));
}

// ---------------------------------------------------------------------------
// Patterns, shadings, functions

TEST(PSPatterns, TilingCellIsAGlyphOnAGrid) {
  std::string pat = streamObject("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
                                 "/YStep 10 /Resources << >>",
                                 "0 0 5 5 re f");
  std::string pdf = pagesPdf({"/MediaBox [0 0 612 792]"}, "/Pattern cs /P scn 0 0 30 20 re f",
                             "<< /Pattern << /P 5 0 R >> >>", {pat});
  PsRun run = writeDocument(pdf, "");
  EXPECT_TRUE(hasLine(run.out, "/lumoTile0 exch definefont pop"));
  EXPECT_TRUE(hasLine(run.out, "10 0 setcharwidth"));
  EXPECT_TRUE(hasLine(run.out, "0 1 1 { 0 exch 10 mul m 0 1 2 { pop (x) show } for } for"));
}

TEST(PSPatterns, AMillionCellsAreNotWritten) {
  std::string pat = streamObject("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 0.01 0.01] /XStep 0.01 "
                                 "/YStep 0.01 /Resources << >>",
                                 "0 0 0.005 0.005 re f");
  std::string pdf = pagesPdf({"/MediaBox [0 0 612 792]"}, "/Pattern cs /P scn 0 0 600 700 re f",
                             "<< /Pattern << /P 5 0 R >> >>", {pat});
  PsRun run = writeDocument(pdf, "");
  EXPECT_EQ(std::string::npos, run.out.find("lumoTile"));
  EXPECT_NE(std::string::npos, run.err.find("Too many tiling pattern cells"));
}

TEST(PSShadings, AxialAndStitchingLines) {
  std::string sh = "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Extend [false true] "
                   "/Function << /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] /Functions "
                   "[<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>] >> >>";
  std::string pdf = pagesPdf({"/MediaBox [0 0 612 792]"}, "0 0 200 100 re W n /Sh sh",
                             "<< /Shading << /Sh 5 0 R >> >>", {sh});
  PsRun l2 = writeDocument(pdf, "");
  EXPECT_TRUE(hasLine(l2.out, "/lumoFunc0_0 exch def"));
  EXPECT_TRUE(hasLine(l2.out, "0 sub 1 mul 0 add lumoFunc0_0"));
  EXPECT_EQ(std::string::npos, l2.out.find("} ifelse\n}\ndef"));
  EXPECT_TRUE(hasLine(l2.out, "0 2 0 axialSH"));
  EXPECT_TRUE(hasLine(l2.out, "/n 3 def"));
  // Separation levels have no shading procedures: the interpreter cuts the
  // shading into filled pieces.
  PsRun sep = writeDocument(pdf, configFor("level2sep"));
  EXPECT_EQ(std::string::npos, sep.out.find("axialSH\n"));
}

TEST(PSShadings, CalculatorProgramsAreCopiedOnlyWhenPlain) {
  std::string plain = streamObject("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]", "{ dup dup }");
  std::string sh = "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function 6 0 R >>";
  std::string pdf = pagesPdf({"/MediaBox [0 0 612 792]"}, "/Sh sh", "<< /Shading << /Sh 5 0 R >> >>",
                             {sh, plain});
  PsRun run = writeDocument(pdf, "");
  EXPECT_NE(std::string::npos, run.out.find("{ dup dup } exec\n"));
}

// ---------------------------------------------------------------------------
// PostScript XObjects

TEST(PSPassThrough, OffUnlessConfigured) {
  std::string ps = streamObject("/Type /XObject /Subtype /PS", "(planted) print");
  std::string pdf = pagesPdf({"/MediaBox [0 0 612 792]"}, "/P Do /P Do", "<< /XObject << /P 5 0 R >> >>", {ps});
  PsRun off = writeDocument(pdf, "");
  EXPECT_EQ(std::string::npos, off.out.find("(planted)"));
  size_t first = off.err.find("PostScript XObject skipped");
  EXPECT_NE(std::string::npos, first);
  EXPECT_EQ(std::string::npos, off.err.find("PostScript XObject skipped", first + 1)) << "reported once";
  PsRun on = writeDocument(pdf, "psPassPostScript yes\n");
  EXPECT_NE(std::string::npos, on.out.find("(planted) print"));
}

// ---------------------------------------------------------------------------
// Sinks

class PSSinks : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/psdevice-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir = tmpl;
    doc = openBytes(pagesPdf({"/MediaBox [0 0 612 792]"}, "0 0 10 10 re f"));
  }
  void TearDown() override {
    delete doc;
    std::string cmd = "rm -rf " + dir;
    ASSERT_EQ(0, std::system(cmd.c_str()));
  }
  // Writes the document to the named sink; the result of close().
  bool writeTo(const std::string& name, std::string* err = nullptr) {
    testing::internal::CaptureStderr();
    bool ok;
    {
      PSOutputDev dev(name.c_str(), doc->table(), doc->catalog(), 1, 1, psModePS);
      if (dev.isReady()) doc->renderPage(&dev, 1, 72, 72, 0, false, true, false);
      ok = dev.isReady() && dev.close();
      EXPECT_EQ(!ok, dev.outputFailed() || !dev.isReady());
    }
    std::string e = testing::internal::GetCapturedStderr();
    if (err) *err = e;
    return ok;
  }
  std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string callbackBytes() {
    std::string out;
    PSOutputDev dev(appendTo, &out, doc->table(), doc->catalog(), 1, 1, psModePS);
    doc->renderPage(&dev, 1, 72, 72, 0, false, true, false);
    dev.close();
    return out;
  }

  ScopedSettings settings{""};
  std::string dir;
  PdfDocument* doc = nullptr;
};

TEST_F(PSSinks, FileCommandAndCallbackBytesAreEqual) {
  std::string expected = callbackBytes();
  ASSERT_TRUE(writeTo(dir + "/file.ps"));
  EXPECT_EQ(expected, read(dir + "/file.ps"));
  ASSERT_TRUE(writeTo("|dd of=" + dir + "/piped.ps status=none"));
  EXPECT_EQ(expected, read(dir + "/piped.ps"));
}

TEST_F(PSSinks, CommandWordsAreNotExpanded) {
  ASSERT_TRUE(writeTo("|dd of=" + dir + "/$HOME status=none"));
  struct stat st;
  EXPECT_EQ(0, stat((dir + "/$HOME").c_str(), &st)) << "the word reaches the command as written";
}

TEST_F(PSSinks, FailuresAreKept) {
  std::string err;
  EXPECT_FALSE(writeTo("/dev/full", &err));
  EXPECT_NE(std::string::npos, err.find("PostScript output"));
  // A command that reads everything and then fails.
  EXPECT_FALSE(writeTo("|grep -q no-such-line-in-the-output", &err));
  EXPECT_NE(std::string::npos, err.find("exit status 1"));
  // One that exits at once: a write or its exit status fails the output.
  EXPECT_FALSE(writeTo("|false", &err));
  EXPECT_FALSE(writeTo("|/no/such/command", &err));
  EXPECT_NE(std::string::npos, err.find("Couldn't run print command '|/no/such/command'"));
  EXPECT_FALSE(writeTo(dir + "/missing/dir/out.ps", &err));
  EXPECT_NE(std::string::npos, err.find("Couldn't open PostScript file"));
}

TEST_F(PSSinks, BrokenPipeDispositionIsRestored) {
  struct sigaction before, after;
  struct sigaction custom;
  std::memset(&custom, 0, sizeof custom);
  custom.sa_handler = [](int) {};
  sigaction(SIGPIPE, &custom, &before);
  EXPECT_TRUE(writeTo("|dd of=/dev/null status=none"));
  sigaction(SIGPIPE, &before, &after);
  EXPECT_EQ(custom.sa_handler, after.sa_handler);
}

// ---------------------------------------------------------------------------
// Hostile sizes

TEST(PSHostile, HugeBoxesAndImagesFinish) {
  std::string img = streamObject("/Type /XObject /Subtype /Image /Width 2000000000 /Height 2000000000 "
                                 "/ColorSpace /DeviceRGB /BitsPerComponent 8",
                                 "abc");
  std::string pdf = pagesPdf({"/MediaBox [-1e30 -1e30 1e30 1e30]"}, "q /Im Do Q", "<< /XObject << /Im 5 0 R >> >>",
                             {img});
  PsRun run = writeDocument(pdf, "");
  EXPECT_TRUE(hasLine(run.out, "%%EOF"));
}

// The words of the text that PostScript would read as no number at all:
// what printf writes for infinities and NaN.
std::vector<std::string> nonFiniteWords(const std::string& text) {
  std::vector<std::string> found;
  std::string word;
  for (size_t i = 0; i <= text.size(); ++i) {
    char ch = i < text.size() ? text[i] : ' ';
    if (std::isspace(static_cast<unsigned char>(ch)) || std::strchr("[]{}()/", ch)) {
      std::string w = word;
      if (!w.empty() && (w[0] == '-' || w[0] == '+')) w.erase(0, 1);
      std::transform(w.begin(), w.end(), w.begin(), [](unsigned char c) { return std::tolower(c); });
      if (w == "inf" || w == "infinity" || w == "nan" || w.rfind("nan(", 0) == 0) found.push_back(word);
      word.clear();
    } else {
      word += ch;
    }
  }
  return found;
}

// A matrix from an over-long numeral, or one that overflows when the device
// works it out, is never written with an entry that is not a number.
TEST(PSHostile, MatricesAreWrittenWithFiniteEntries) {
  // Past the largest double: the lexer reads it as infinity.
  const std::string inf = "1" + std::string(400, '0');
  // The transform's second diagonal entry is so small that its inverse is
  // past the largest double.
  const std::string tiny = "0." + std::string(309, '0') + "1";
  const std::string huge = "1" + std::string(300, '0');
  std::string meshData;
  for (int t = 0; t < 48; ++t) {
    const int corners[3][2] = {{t * 4, 0}, {t * 4 + 4, 0}, {t * 4 + 2, 255}};
    for (const auto& c : corners) {
      meshData += '\0';
      meshData += static_cast<char>(c[0]);
      meshData += static_cast<char>(c[1]);
      meshData += static_cast<char>(t * 5);
    }
  }
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  const struct {
    const char* what;
    std::string content;
    std::string resources;
    std::vector<std::string> extra;
    const char* line;  // a line the document must hold, or ""
  } cases[] = {
      {"a transform with an infinite scale", "q " + inf + " 0 0 1 0 0 cm 0 0 1 1 re f Q", "<< >>", {},
       "[0 0 0 1 0 0] cm"},
      {"a transform with an infinite shift", "q 1 0 0 1 -" + inf + " 5 cm Q", "<< >>", {}, "[1 0 0 1 0 5] cm"},
      {"a form matrix with an infinite entry", "/Fm Do", "<< /XObject << /Fm 5 0 R >> >>",
       {streamObject("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [1 0 0 1 " + inf + " 0]",
                     "0 0 1 1 re f")},
       "[1 0 0 1 0 0] cm"},
      {"a text matrix with an infinite entry", "BT /F1 10 Tf " + inf + " 0 0 1 0 0 Tm (a) Tj ET",
       "<< /Font << /F1 5 0 R >> >>", {font}, "[0.00001 0 0 0.00001 0 0] Tm"},
      {"a text matrix with an infinite shift", "BT /F1 10 Tf 2 0 0 2 " + inf + " 3 Tm (a) Tj ET",
       "<< /Font << /F1 5 0 R >> >>", {font}, "[2 0 0 2 0 3] Tm"},
      {"a mesh under a transform whose inverse overflows",
       "q 10000000000 0 0 " + tiny + " 0 0 cm /Sh sh Q", "<< /Shading << /Sh 5 0 R >> >>",
       {streamObject("/ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                     "/BitsPerFlag 8 /Decode [0 0.0000000255 0 " + huge + " 0 1]",
                     meshData)},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PsRun run = writeDocument(pagesPdf({"/MediaBox [0 0 612 792]"}, c.content, c.resources, c.extra),
                              configFor("level2"));
    EXPECT_EQ(nonFiniteWords(run.out), std::vector<std::string>{});
    if (*c.line) {
      EXPECT_TRUE(hasLine(run.out, c.line)) << c.line;
    }
    EXPECT_TRUE(hasLine(run.out, "%%EOF"));
  }
}

// An over-long numeral in a text or line operator is written as a number:
// the text position (Td, TD, T* after TL), spacing, scaling, rise, font
// size, a TJ adjustment, line width, miter limit and dash.
TEST(PSHostile, TextAndLineNumbersAreWrittenFinite) {
  const std::string inf = "1" + std::string(400, '0');
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"Td", "BT /F1 10 Tf " + inf + " 5 Td (a) Tj ET"},
      {"TD", "BT /F1 10 Tf 5 -" + inf + " TD (a) Tj ET"},
      {"T* after TL", "BT /F1 10 Tf " + inf + " TL T* (a) Tj ET"},
      {"Tc", "BT /F1 10 Tf " + inf + " Tc (ab) Tj ET"},
      {"Tw", "BT /F1 10 Tf " + inf + " Tw (a b) Tj ET"},
      {"Tz", "BT /F1 10 Tf " + inf + " Tz (a) Tj ET"},
      {"Ts", "BT /F1 10 Tf " + inf + " Ts (a) Tj ET"},
      {"Tf", "BT /F1 " + inf + " Tf (a) Tj ET"},
      {"a TJ adjustment", "BT /F1 10 Tf [(a) " + inf + " (b)] TJ ET"},
      {"w", inf + " w 0 0 m 10 10 l S"},
      {"M", inf + " M 0 0 m 10 10 l 20 0 l S"},
      {"a dash entry", "[" + inf + " 2] 0 d 0 0 m 10 10 l S"},
      {"a dash phase", "[2 2] " + inf + " d 0 0 m 10 10 l S"},
  };
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PsRun run = writeDocument(
        pagesPdf({"/MediaBox [0 0 612 792]"}, c.content, "<< /Font << /F1 5 0 R >> >>", {font}), configFor("level2"));
    EXPECT_EQ(nonFiniteWords(run.out), std::vector<std::string>{});
    EXPECT_TRUE(hasLine(run.out, "%%EOF"));
  }
}

TEST(PSHostile, DeepFormChainsStopAtTheScanBound) {
  // Forms 5..304, each listing the next in its resources and drawing it.
  std::vector<std::string> forms;
  for (int i = 0; i < 300; ++i) {
    int next = 5 + i + 1;
    std::string res = i < 299 ? "/Resources << /XObject << /N " + std::to_string(next) + " 0 R >> >>" : "";
    forms.push_back(streamObject("/Type /XObject /Subtype /Form /BBox [0 0 10 10] " + res, i < 299 ? "/N Do" : "0 0 1 1 re f"));
  }
  std::string pdf = pagesPdf({"/MediaBox [0 0 612 792]"}, "/N Do", "<< /XObject << /N 5 0 R >> >>", forms);
  PsRun run = writeDocument(pdf, "");
  EXPECT_TRUE(hasLine(run.out, "%%EOF"));
  EXPECT_NE(std::string::npos, run.err.find("Resources nested too deeply"));
}

TEST(PSHostile, SelfReferencingFormsAreScannedOnce) {
  std::string form = streamObject("/Type /XObject /Subtype /Form /BBox [0 0 10 10] "
                                  "/Resources << /XObject << /Me 5 0 R >> >>",
                                  "/Me Do");
  std::string pdf = pagesPdf({"/MediaBox [0 0 612 792]"}, "/Me Do", "<< /XObject << /Me 5 0 R >> >>", {form});
  PsRun run = writeDocument(pdf, "");
  EXPECT_TRUE(hasLine(run.out, "%%EOF"));
}

// Font dictionaries written inline get no object number; inline fonts of
// different resource dictionaries must still be different fonts, and
// inline fonts defined alike may share one definition.
TEST(PSFonts, InlineFontsOfDifferentResourcesKeepTheirOwnNames) {
  std::string form = streamObject("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << "
                                  "/F << /Type /Font /Subtype /Type1 /BaseFont /Courier >> "
                                  "/G << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
                                  "BT /F 12 Tf 72 600 Td (c) Tj /G 12 Tf (h) Tj ET");
  std::string pdf = pagesPdf({"/MediaBox [0 0 612 792]"}, "BT /F 12 Tf 72 700 Td (h) Tj ET /X Do",
                             "<< /Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
                             "/XObject << /X 5 0 R >> >>",
                             {form});
  PsRun run = writeDocument(pdf, configFor("level2"));
  std::vector<std::string> selections;
  for (const std::string& l : lines(run.out)) {
    if (l.size() > 6 && l.compare(l.size() - 6, 6, " 12 Tf") == 0) selections.push_back(l);
  }
  ASSERT_EQ(3u, selections.size()) << run.out;
  // Page F and form G are the same Helvetica; form F is Courier.
  EXPECT_EQ(selections[0], selections[2]);
  EXPECT_NE(selections[0], selections[1]);
  std::string helvetica = selections[0].substr(1, selections[0].find(' ') - 1);
  std::string courier = selections[1].substr(1, selections[1].find(' ') - 1);
  EXPECT_EQ(1u, countLines(run.out, "/" + helvetica + " /Helvetica 1 1"));
  EXPECT_EQ(1u, countLines(run.out, "/" + courier + " /Courier 1 1"));
}

// What makes a page printed alone name a font it never defines: each page
// is taken with the prolog and set-up (all before the first "%%Page:"), as
// a tool that cuts a document into pages takes it. A font selection
// ("/key size Tf") needs its key made by a make-font line ("/key /name ...")
// and the named font a standard one or a font resource of the piece.
std::vector<std::string> fontsUndefinedInPagesAlone(const std::string& out, int* pageCount) {
  static const std::set<std::string> kStandard = {
      "Courier",   "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique", "Helvetica",        "Helvetica-Bold",
      "Helvetica-Oblique", "Helvetica-BoldOblique", "Symbol", "Times-Roman", "Times-Bold", "Times-Italic",
      "Times-BoldItalic",  "ZapfDingbats"};
  std::vector<std::string> all = lines(out), faults;
  std::vector<std::string> setup;
  std::vector<std::vector<std::string>> pages;
  for (const std::string& l : all) {
    if (l.rfind("%%Page: ", 0) == 0) pages.emplace_back();
    if (l == "%%Trailer") break;
    (pages.empty() ? setup : pages.back()).push_back(l);
  }
  auto isKey = [](const std::string& word) {
    return word.size() > 2 && word[0] == '/' && word[1] == 'F' &&
           (word[2] == 'i' || std::isdigit(static_cast<unsigned char>(word[2])));
  };
  for (size_t p = 0; p < pages.size(); ++p) {
    std::vector<std::string> piece = setup;
    piece.insert(piece.end(), pages[p].begin(), pages[p].end());
    std::set<std::string> defined = kStandard;
    std::map<std::string, std::string> made;
    std::vector<std::string> selected;
    for (const std::string& l : piece) {
      if (l.rfind("%%BeginResource: font ", 0) == 0) defined.insert(l.substr(22));
      std::istringstream words(l);
      std::string first, second, third;
      words >> first >> second >> third;
      if (isKey(first) && second.size() > 1 && second[0] == '/') made[first.substr(1)] = second.substr(1);
      if (isKey(first) && third == "Tf") selected.push_back(first.substr(1));
    }
    std::string page = "page " + std::to_string(p + 1) + " alone ";
    for (const std::string& key : selected) {
      auto found = made.find(key);
      if (found == made.end()) {
        faults.push_back(page + "selects " + key + ", never made");
      } else if (!defined.count(found->second)) {
        faults.push_back(page + "makes " + key + " of " + found->second + ", never defined");
      }
    }
  }
  if (pageCount) *pageCount = static_cast<int>(pages.size());
  return faults;
}

size_t fontResourceCount(const std::string& out) {
  size_t n = 0;
  for (const std::string& l : lines(out)) n += l.rfind("%%BeginResource: font ", 0) == 0;
  return n;
}

// Text whose font the file lost is shown in the fallback font, which no
// resource scan reaches: each page that shows it defines it, so that a page
// printed alone has every font it selects.
TEST(PSFonts, EveryPageDefinesTheFallbackFontItUses) {
  std::string pdf = pagesPdf({"/MediaBox [0 0 612 792]", "/MediaBox [0 0 612 792]", "/MediaBox [0 0 612 792]"},
                             "BT /F9 12 Tf 72 700 Td (lost) Tj ET", "<< /Font << /F9 40 0 R >> >>");
  PsRun run = writeDocument(pdf, configFor("level2"));
  int pages = 0;
  EXPECT_EQ(fontsUndefinedInPagesAlone(run.out, &pages), std::vector<std::string>{});
  EXPECT_EQ(3, pages);
}

// A Type 1 program of the document, small but whole for the device: a clear
// part naming the font and an encrypted part of eight bytes.
std::string tinyType1FontFile() {
  std::string clear = "%!FontType1-1.0: PageFont 001.000\n/FontName /PageFont def\ncurrentfile eexec\n";
  std::string encrypted = "\x81\x82\x83\x84\x85\x86\x87\x88";
  return streamObject("/Length1 " + std::to_string(clear.size()) + " /Length2 8 /Length3 0", clear + encrypted);
}

// Writes a document of three pages at level 2 with the resource scan bounded
// at scanDepth, and checks that each page taken alone defines every font it
// selects.
PsRun writeThreePagesScannedTo(const std::string& pdf, int scanDepth) {
  int saved = engineLimits.psResourceScanMaxDepth;
  engineLimits.psResourceScanMaxDepth = scanDepth;
  PsRun run = writeDocument(pdf, configFor("level2"));
  engineLimits.psResourceScanMaxDepth = saved;
  int pages = 0;
  EXPECT_EQ(fontsUndefinedInPagesAlone(run.out, &pages), std::vector<std::string>{});
  EXPECT_EQ(3, pages);
  return run;
}

// Fonts with programs of the document that the content selects on each of
// three pages: set by a graphics state dictionary, which the resource scan
// reaches, so the program is written once before the first page; or in a
// form beyond the scan's depth, which only the content reaches, so every
// page writes what it selects (the program, or a Type 3 font and the font
// of its own resources) again. Objects from 7 on: the form, the font, then
// what the case adds.
TEST(PSFonts, EveryPageAloneHasTheProgramsOfItsFonts) {
  const std::string type1 = "<< /Type /Font /Subtype /Type1 /BaseFont /PageFont /FontDescriptor 9 0 R >>";
  const std::string descriptor = "<< /Type /FontDescriptor /FontName /PageFont /Flags 32 "
                                 "/FontBBox [0 0 1000 1000] /FontFile 10 0 R >>";
  const std::string type3 = "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] "
                            "/FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 97 /LastChar 97 /Widths [800] "
                            "/Encoding << /Differences [97 /a] >> /CharProcs << /a 9 0 R >> "
                            "/Resources << /Font 10 0 R >> >>";
  const std::string glyph = streamObject("", "800 0 0 0 750 750 d1 BT /H 100 Tf (x) Tj ET");
  struct Case {
    const char* name;
    std::string pageContent, resources, font;
    std::vector<std::string> more;
    int scanDepth;
    size_t fontResources;  // written in the whole document
  } cases[] = {
      {"state font", "/G gs BT 72 700 Td (Hello) Tj ET", "<< /ExtGState << /G << /Font [8 0 R 12] >> >> >>", type1,
       {descriptor, tinyType1FontFile()}, 64, 1},
      {"font past the scan", "/X Do", "<< /XObject << /X 7 0 R >> >>", type1, {descriptor, tinyType1FontFile()}, 0,
       3},
      {"type 3 font past the scan", "/X Do", "<< /XObject << /X 7 0 R >> >>", type3,
       {glyph, "<< /H 11 0 R >>", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> objects = {
        streamObject("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F 8 0 R >> >>",
                     "BT /F 12 Tf 72 600 Td (a) Tj ET"),
        c.font};
    objects.insert(objects.end(), c.more.begin(), c.more.end());
    std::string pdf = pagesPdf({"/MediaBox [0 0 612 792]", "/MediaBox [0 0 612 792]", "/MediaBox [0 0 612 792]"},
                               c.pageContent, c.resources, objects);
    PsRun run = writeThreePagesScannedTo(pdf, c.scanDepth);
    EXPECT_EQ(c.fontResources, fontResourceCount(run.out));
    EXPECT_EQ(std::string::npos, run.err.find("font program is damaged")) << run.err;
  }
}

// Font resources that begin inside an open procedure (a tiling pattern's
// cell, a glyph): after the prolog, lines ending in " {" open one, lines
// starting with "}" close one.
size_t fontResourcesInProcedures(const std::string& out) {
  size_t n = 0;
  int open = 0;
  bool prolog = true;
  for (const std::string& l : lines(out)) {
    if (l == "%%EndProlog") prolog = false;
    if (prolog) continue;
    if (l.size() >= 2 && l.compare(l.size() - 2, 2, " {") == 0) ++open;
    if (!l.empty() && l[0] == '}' && open > 0) --open;
    if (open > 0 && l.rfind("%%BeginResource: font ", 0) == 0) ++n;
  }
  return n;
}

// A font with a program of the document shown only inside a tiling
// pattern's cell, which a form of each of three pages fills. The cell is
// drawn by an interpreter of its own, so the forms it shows nest anew: the
// resource scan follows it as deep again, and the font is defined once
// before the first page. A font the scan cannot reach even so is first met
// inside the cell's procedure, where a program read with "currentfile"
// cannot stand: it takes a substitute there. Objects from 7 on: the form,
// the pattern, the cell's form, the font, its descriptor and program.
TEST(PSFonts, FontsOfPatternCellsAreDefinedOutsideTheirProcedures) {
  std::vector<std::string> objects = {
      streamObject("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Pattern << /P 8 0 R >> >>",
                   "/Pattern cs /P scn 0 0 120 40 re f"),
      streamObject("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 60 20] /XStep 60 "
                   "/YStep 20 /Resources << /XObject << /Y 9 0 R >> >>",
                   "/Y Do"),
      streamObject("/Type /XObject /Subtype /Form /BBox [0 0 60 20] /Resources << /Font << /F 10 0 R >> >>",
                   "BT /F 10 Tf 2 2 Td (a) Tj ET"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /PageFont /FontDescriptor 11 0 R >>",
      "<< /Type /FontDescriptor /FontName /PageFont /Flags 32 /FontBBox [0 0 1000 1000] /FontFile 12 0 R >>",
      tinyType1FontFile()};
  std::string pdf = pagesPdf({"/MediaBox [0 0 612 792]", "/MediaBox [0 0 612 792]", "/MediaBox [0 0 612 792]"},
                             "/X Do", "<< /XObject << /X 7 0 R >> >>", objects);
  struct Case {
    const char* name;
    int scanDepth;
    size_t fontResources;
  } cases[] = {{"the cell's forms scanned anew", 1, 1}, {"the pattern past the scan", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PsRun run = writeThreePagesScannedTo(pdf, c.scanDepth);
    EXPECT_EQ(0u, fontResourcesInProcedures(run.out));
    EXPECT_EQ(c.fontResources, fontResourceCount(run.out));
    EXPECT_EQ(3u, countLines(run.out, "/x {"));
  }
}

// A graphics state's Font entry sets a font only as "gs" takes it: an array
// of a font and a numeric size. Other entries define no font.
TEST(PSFonts, OnlyStateFontEntriesThatSetAFontAreDefined) {
  struct Case {
    const char* entry;
    size_t fontResources;
  } cases[] = {{"[5 0 R 24]", 1},     {"[5 0 R 24.5]", 1}, {"[5 0 R]", 0},       {"[5 0 R 24 3]", 0},
               {"[5 0 R /x]", 0},     {"[24 5 0 R]", 0},   {"5 0 R", 0},         {"[5 0 R (24)]", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    std::string pdf = pagesPdf({"/MediaBox [0 0 612 792]"}, "/G gs BT 72 700 Td (Hello) Tj ET",
                               std::string("<< /ExtGState << /G << /Font ") + c.entry + " >> >> >>",
                               {"<< /Type /Font /Subtype /Type1 /BaseFont /PageFont /FontDescriptor 6 0 R >>",
                                "<< /Type /FontDescriptor /FontName /PageFont /Flags 32 "
                                "/FontBBox [0 0 1000 1000] /FontFile 7 0 R >>",
                                tinyType1FontFile()});
    PsRun run = writeDocument(pdf, configFor("level2"));
    EXPECT_EQ(c.fontResources, fontResourceCount(run.out));
    EXPECT_EQ(fontsUndefinedInPagesAlone(run.out, nullptr), std::vector<std::string>{});
  }
}

// One font dictionary written alike in the graphics states of every page
// (pages that share no resources) is built once by the resource scan, not
// once for each place it is written: a font of an unknown type, which says
// so each time it is built, says it once. The content selects none of them.
TEST(PSFonts, DirectStateFontsWrittenAlikeAreBuiltOnce) {
  const std::string font = "<< /Type /Font /Subtype /Bogus /BaseFont /Helvetica >>";
  std::string states;
  for (int i = 0; i < 4; ++i) states += "/G" + std::to_string(i) + " << /Font [" + font + " 12] >> ";
  std::string pdf = pagesPdf({"/MediaBox [0 0 612 792]", "/MediaBox [0 0 612 792]", "/MediaBox [0 0 612 792]"},
                             "0 0 1 1 re f", "<< /ExtGState << " + states + ">> >>");
  PsRun run = writeDocument(pdf, configFor("level2"));
  size_t reports = 0;
  for (size_t at = run.err.find("Unknown font type"); at != std::string::npos;
       at = run.err.find("Unknown font type", at + 1)) {
    ++reports;
  }
  EXPECT_EQ(1u, reports) << run.err;
  EXPECT_TRUE(hasLine(run.out, "%%EOF"));
}

// One resource dictionary shared by every form, listing all the forms and
// the font, reached again from each form and from the annotations'
// appearances: walked once per path, 12 forms give 12! paths and the scan
// never ends. Each object is scanned once, and the document is whole.
TEST(PSHostile, ResourcesSharedAtEveryLevelAreScannedOnce) {
  const int forms = 12;
  const int shared = 5 + forms;  // the shared resource dictionary
  const int font = shared + 1;
  const int appearance = font + 1;
  std::string names, draws;
  std::vector<std::string> objects;
  for (int i = 0; i < forms; ++i) {
    names += "/X" + std::to_string(i) + " " + std::to_string(5 + i) + " 0 R ";
    draws += "/X" + std::to_string(i) + " Do ";
    objects.push_back(streamObject("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources " +
                                       std::to_string(shared) + " 0 R",
                                   "0 0 5 5 re f BT /F 9 Tf (a) Tj ET"));
  }
  objects.push_back("<< /XObject << " + names + ">> /Font << /F " + std::to_string(font) + " 0 R >> >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  objects.push_back(streamObject("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources " +
                                     std::to_string(shared) + " 0 R",
                                 "/X0 Do"));
  // Flagged Print: a print draws only such annotations.
  std::string annot = "<< /Type /Annot /Subtype /Square /F 4 /Rect [0 0 10 10] /AP << /N " +
                      std::to_string(appearance) + " 0 R >> >>";
  std::string pdf = pagesPdf({"/MediaBox [0 0 612 792] /Annots [" + annot + " " + annot + "]"}, draws,
                             std::to_string(shared) + " 0 R", objects);
  PsRun run = writeDocument(pdf, configFor("level2"));
  EXPECT_TRUE(hasLine(run.out, "%%EOF"));
  EXPECT_EQ(1u, countLines(run.out, "/F" + std::to_string(font) + "_0 /Helvetica 1 1"));
  // Every form drawn by the page, and the first once more by each appearance.
  EXPECT_EQ(static_cast<size_t>(forms + 2), countLines(run.out, "0 0 5 5 re"));
}

}  // namespace

// ---------------------------------------------------------------------------
// Functions written as procedures agree with the engine's evaluation, run
// in the test-side evaluator (tests/scripts/ps_eval_functions.py).

#include "interpreter/Function.h"

namespace {

TEST(PSFunctions, ProceduresAgreeWithTheEngine) {
  std::string samples1(256, '\0'), samples3(8 * 3, '\0'), samples22(3 * 3 * 2, '\0'), samples111(8, '\0');
  for (int i = 0; i < 256; ++i) samples1[i] = static_cast<char>((i * 7) & 255);
  for (size_t i = 0; i < samples3.size(); ++i) samples3[i] = static_cast<char>(i * 37 % 256);
  for (size_t i = 0; i < samples22.size(); ++i) samples22[i] = static_cast<char>(i * 53 % 256);
  for (size_t i = 0; i < samples111.size(); ++i) samples111[i] = static_cast<char>(255 - i * 31);
  std::vector<std::string> functions = {
      streamObject("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [256] /BitsPerSample 8", samples1),
      streamObject("/FunctionType 0 /Domain [-1 2] /Range [0 1 0 1 0 1] /Size [8] /BitsPerSample 8 "
                   "/Decode [0 0.5 1 0 0 1]",
                   samples3),
      streamObject("/FunctionType 0 /Domain [0 1 0 10] /Range [0 1 0 1] /Size [3 3] /BitsPerSample 8 "
                   "/Encode [2 0 0 2]",
                   samples22),
      streamObject("/FunctionType 0 /Domain [0 1 0 1 0 1] /Range [0 1] /Size [2 2 2] /BitsPerSample 8",
                   samples111),
      "<< /FunctionType 2 /Domain [0 1] /C0 [0 0.2 1] /C1 [1 0.4 0] /N 2.2 /Range [0 1 0 1 0 0.8] >>",
      "<< /FunctionType 3 /Domain [0 3] /Bounds [1 2] /Encode [0 1 1 0 0 1] /Functions ["
      "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> "
      "<< /FunctionType 2 /Domain [0 1] /C0 [0.5] /C1 [1] /N 3 >> "
      "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 0.5 >>] >>",
      streamObject("/FunctionType 4 /Domain [0 1 0 1] /Range [0 2 -1 1]",
                   "{ 2 copy add 3 1 roll sub dup 0 lt { neg } if }"),
  };
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"};
  bodies.insert(bodies.end(), functions.begin(), functions.end());
  ScopedSettings settings("");
  PdfDocument* doc = openBytes(makePdf(bodies));
  ASSERT_TRUE(doc->isOk());
  std::string spec;
  for (size_t k = 0; k < functions.size(); ++k) {
    PdfObject obj;
    doc->table()->loadObject(static_cast<int>(k) + 3, 0, &obj);
    Function* f = Function::fromObject(&obj);
    obj.release();
    ASSERT_NE(nullptr, f) << k;
    std::string text;
    {
      PSOutputDev dev(appendTo, &text, doc->table(), doc->catalog(), 1, 0, psModePS, 0, 0, 0, 0, true);
      dev.emitFunction(f);
    }
    int m = f->inputCount(), n = f->outputCount();
    spec += "FUNC " + std::to_string(m) + " " + std::to_string(n) + " " + std::to_string(text.size()) + "\n" +
            text + "\n";
    for (int p = 0; p < 50; ++p) {
      double in[8], out[32];
      for (int i = 0; i < m; ++i) {
        double lo = f->domainMin(i), hi = f->domainMax(i);
        // Edges, then points spread over the domain (and a little past it).
        double t = p == 0 ? 0 : p == 1 ? 1 : std::fmod(p * (0.37 + 0.11 * i), 1.2) - 0.1;
        in[i] = lo + t * (hi - lo);
      }
      f->evaluate(in, out);
      char buf[64];
      for (int i = 0; i < m; ++i) {
        std::snprintf(buf, sizeof buf, "%.9g ", in[i]);
        spec += buf;
      }
      for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%.9g ", out[i]);
        spec += buf;
      }
      spec += "\n";
    }
    delete f;
  }
  delete doc;
  char path[] = "/tmp/psfunctions-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(static_cast<ssize_t>(spec.size()), write(fd, spec.data(), spec.size()));
  close(fd);
  std::string cmd = std::string("/usr/bin/python3 " TEST_SCRIPTS_DIR "/ps_eval_functions.py ") + path;
  int status = std::system(cmd.c_str());
  unlink(path);
  EXPECT_EQ(0, status);
}

}  // namespace
