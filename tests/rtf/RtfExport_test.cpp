// The builder: the page model as a document.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cmath>
#include <fstream>
#include <sstream>

#include "WriterTestSupport.h"
#include "RtfModelKit.h"
#include "rtf/RtfDocument.h"
#include "rtf/RtfExport.h"

namespace {

using rtfkit::line;

std::string documentOf(const KVPdf& model) {
  RtfDocument d;
  buildRtfDocument(model, d);
  return d.toRtf();
}

// The runs of the text flow, one line of the output each.
std::vector<std::string> flowLines(const std::string& rtf) {
  std::vector<std::string> out;
  size_t header = rtf.find("\\nogrowautofit ");
  std::istringstream in(header == std::string::npos ? rtf : rtf.substr(header + 15));
  std::string l;
  while (std::getline(in, l)) {
    if (l.find("\\ql{") != std::string::npos) out.push_back(l);
  }
  return out;
}

// Groups balance and every byte is ASCII.
bool wellFormed(const std::string& rtf) {
  int depth = 0;
  for (size_t i = 0; i < rtf.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(rtf[i]);
    if (c > 127) return false;
    if (c == '\\') {
      ++i;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (--depth < 0) return false;
    }
  }
  return depth == 0;
}

TEST(BuilderTest, FirstLineSpacersAndGaps) {
  KVPdf model;
  KVPdfPage* p = rtfkit::page(model);
  p->texts.push_back(line(model, U"a", 100, 100, 300, 112));
  p->texts.push_back(line(model, U"b", 100, 137, 300, 149));  // gap 25
  p->texts.push_back(line(model, U"c", 100, 157, 300, 169));  // gap 8
  std::vector<std::string> runs = flowLines(documentOf(model));
  // Each gap is one spacer of its height: 100 points above the first line,
  // 25 between a and b; the gap of 8 goes into c's line height.
  std::vector<std::string> expected(1, "\\plain\\sl-2000\\slmult0 \\ql{\\f0\\fs18\\par}");
  expected.push_back("\\pard\\plain\\li2000\\sl-240\\slmult0 \\ql{\\f0\\fs24{a }}\\par");
  expected.push_back("\\plain\\sl-500\\slmult0 \\ql{\\f0\\fs18\\par}");
  expected.push_back("\\sect\\sectd\\sbknone \\pard\\plain\\li2000\\sl-240\\slmult0 \\ql{\\f0\\fs24{b }}\\par");
  expected.push_back("\\sect\\sectd\\sbknone \\pard\\plain\\li2000\\sl-400\\slmult0 \\ql{\\f0\\fs24{c }}");
  // The first line's paragraph starts a continuous section too.
  expected[1] = "\\sect\\sectd\\sbknone " + expected[1];
  EXPECT_EQ(runs, expected);
}

TEST(BuilderTest, EveryPageStartsFromItsTop) {
  KVPdf model;
  rtfkit::page(model)->texts.push_back(line(model, U"one", 72, 700, 300, 712));
  rtfkit::page(model)->texts.push_back(line(model, U"two", 72, 55, 300, 67));
  std::string rtf = documentOf(model);
  size_t page2 = rtf.find("\\sect\\sbkpage");
  ASSERT_NE(page2, std::string::npos);
  std::vector<std::string> runs = flowLines(rtf.substr(page2));
  // 55 points: one spacer of that height.
  ASSERT_GE(runs.size(), 2u) << rtf.substr(page2);
  EXPECT_EQ(runs[0].rfind("\\sect\\sbkpage\\sectd\\pard\\plain\\pgwsxn12241\\pghsxn15842\\margl0\\margr0\\margt0\\margb0"
                          "\\plain\\sl-1100\\slmult0 \\ql{\\f0\\fs18\\par}",
                          0),
            0u);
  EXPECT_NE(runs[1].find("{two }"), std::string::npos);
  EXPECT_NE(runs[1].find("\\sl-240"), std::string::npos);
}

TEST(BuilderTest, ColoursOfWordsAndTheBlueEntry) {
  KVPdf model;
  KVPdfPage* p = rtfkit::page(model);
  KVPdfText* t = line(model, U"black red", 72, 100, 300, 112, 0);
  t->subTexts[1].color = 0x0000FF;  // red, in no line
  p->texts.push_back(t);
  std::string rtf = documentOf(model);
  EXPECT_NE(rtf.find("{\\colortbl\\red0\\green0\\blue0;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"),
            std::string::npos);
  EXPECT_NE(rtf.find("\\cf1{red }"), std::string::npos);
  EXPECT_NE(rtf.find("\\fs24{black }"), std::string::npos);
}

TEST(BuilderTest, LinksReachWordsOfTheFlowFloatingLinesAndCells) {
  KVPdf model;
  KVPdfPage* p = rtfkit::page(model);
  p->texts.push_back(line(model, U"see here", 72, 100, 300, 112, 0x008000));
  p->texts.push_back(line(model, U"x", 400, 300, 405, 360));  // tall and narrow: a text box
  KVPdfText* cellLine = line(model, U"cell", 110, 510, 190, 522);
  TableRecord table;
  table.x = 100;
  table.y = 500;
  table.width = 200;
  table.height = 40;
  TableCellRecord cell;
  cell.left = 100;
  cell.top = 500;
  cell.right = 200;
  cell.bottom = 540;
  cell.width = 100;
  cell.texts.push_back(cellLine);
  table.cells.push_back(cell);
  p->tables.push_back(table);
  LinkRecord goTo;
  goTo.kind = 0;
  goTo.left = 60, goTo.right = 700, goTo.top = 0, goTo.bottom = 792;
  LinkRecord uri;
  uri.kind = 3;
  uri.uri = "http://e.com/{a} b";
  uri.left = 185, uri.right = 310, uri.top = 99, uri.bottom = 113;
  LinkRecord boxLink = uri;
  boxLink.uri = "http://box/";
  boxLink.left = 395, boxLink.right = 410, boxLink.top = 299, boxLink.bottom = 361;
  LinkRecord cellLink = uri;
  cellLink.uri = "http://cell/";
  cellLink.left = 100, cellLink.right = 200, cellLink.top = 505, cellLink.bottom = 530;
  p->links = {goTo, uri, boxLink, cellLink};
  std::string rtf = documentOf(model);
  EXPECT_TRUE(wellFormed(rtf));
  // "see" lies only in the go-to link: plain. "here" is a link in its own colour.
  EXPECT_NE(rtf.find("\\cf1{see }"), std::string::npos);
  EXPECT_NE(rtf.find("{HYPERLINK \"http://e.com/%7Ba%7D%20b\" }}{\\fldrslt {\\cf1 here }}}"), std::string::npos);
  EXPECT_NE(rtf.find("{\\shptxt\\plain\\sl0\\slmult0 \\ql{\\f0\\fs24{\\field {\\*\\fldinst {HYPERLINK "
                     "\"http://box/\" }}{\\fldrslt {\\cf0 x}}}}"),
            std::string::npos);
  // The cell's first line sits 10 points below the cell top: no spacer, a taller line.
  EXPECT_NE(rtf.find("\\pard\\plain\\intbl\\li200\\sl-440\\slmult0 \\ql{\\f0\\fs24{\\field {\\*\\fldinst {HYPERLINK "
                     "\"http://cell/\" }}{\\fldrslt {\\cf0 cell }}}}\n\\cell\n\\row"),
            std::string::npos);
  // The model keeps its link indexes.
  EXPECT_EQ(p->texts[0]->subTexts[1].linkIndex, -1);
  EXPECT_EQ(cellLine->subTexts[0].linkIndex, -1);
}

TEST(BuilderTest, FloatingWordsAreTextBoxesInTheLinesColour) {
  KVPdf model;
  KVPdfPage* p = rtfkit::page(model);
  p->texts.push_back(line(model, U"flow", 72, 100, 300, 112));
  KVPdfText* tall = line(model, U"up down", 400, 200, 410, 300, 0x0000FF);
  tall->subTexts[1].color = 0x00FF00;  // the box takes the line's colour
  p->texts.push_back(tall);
  std::string rtf = documentOf(model);
  EXPECT_EQ(count(rtf, "{\\shptxt"), 2);
  EXPECT_EQ(count(rtf, "{up}"), 1);
  EXPECT_EQ(count(rtf, "{down}"), 1);
  EXPECT_NE(rtf.find("\\cf1{down}}\n}}}"), std::string::npos);
  // The second word's box: x 405 to 409, y 200 to 300 points, through cm at 28.346 points.
  EXPECT_NE(rtf.find("\\shpleft8101\\shptop4000\\shpright8181\\shpbottom6000"), std::string::npos);
  EXPECT_EQ(count(rtf, "{flow }"), 1);
}

// A line in each direction: a turned one is one text box of its words,
// turned clockwise about its centre. Upright it is as long as the line
// runs and as thick as it stands across, centred on the line's area; a
// frame turned by a quarter or three quarters is stored as it lies once
// turned, which is the line's area. A line written left to right stays in
// the flow.
TEST(BuilderTest, TurnedLinesAreOneTurnedBoxEach) {
  struct Case {
    int rotation;
    double x0, y0, x1, y1;  // the area the line covers on the page
    const char* box;        // the upright box in twips at 567 per cm of 28.346 points
    const char* turn;       // the rotation property, or null for none
  };
  const Case cases[] = {
      {0, 100, 200, 300, 212, nullptr, nullptr},
      // 12 wide, 100 tall: stored as the area itself.
      {1, 100, 200, 112, 300, "\\shpleft2000\\shptop4000\\shpright2240\\shpbottom6000",
       "{\\sp{\\sn rotation}{\\sv 5898240}}"},
      {2, 100, 200, 300, 212, "\\shpleft2000\\shptop4000\\shpright6000\\shpbottom4240",
       "{\\sp{\\sn rotation}{\\sv 11796480}}"},
      {3, 100, 200, 112, 300, "\\shpleft2000\\shptop4000\\shpright2240\\shpbottom6000",
       "{\\sp{\\sn rotation}{\\sv 17694720}}"},
  };
  for (const Case& c : cases) {
    KVPdf model;
    KVPdfPage* p = rtfkit::page(model);
    p->texts.push_back(line(model, U"flow", 72, 50, 300, 62));
    KVPdfText* turned = line(model, U"Axis label", c.x0, c.y0, c.x1, c.y1);
    turned->rotation = c.rotation;
    p->texts.push_back(turned);
    std::string rtf = documentOf(model);
    EXPECT_TRUE(wellFormed(rtf));
    EXPECT_EQ(count(rtf, "{Axis }"), 1) << c.rotation;
    EXPECT_EQ(count(rtf, "{label"), 1) << c.rotation;
    EXPECT_EQ(count(rtf, "{flow }"), 1) << c.rotation;
    if (!c.box) {
      EXPECT_EQ(count(rtf, "{\\shptxt"), 0);
      EXPECT_EQ(count(rtf, "{\\sn rotation}"), 0);
      EXPECT_EQ(count(rtf, "{label }"), 1);
      continue;
    }
    // Both words in the one box, the last without a space after it; none in
    // the flow.
    EXPECT_EQ(count(rtf, "{\\shptxt"), 1) << c.rotation;
    size_t box = rtf.find(c.box);
    ASSERT_NE(box, std::string::npos) << c.rotation;
    size_t end = rtf.find("}}}\n", box);
    std::string shape = rtf.substr(box, end - box);
    EXPECT_EQ(count(shape, c.turn), 1) << c.rotation;
    EXPECT_LT(shape.find(c.turn), shape.find("{\\shptxt"));
    EXPECT_LT(shape.find("{Axis }"), shape.find("{label}"));
    EXPECT_EQ(count(rtf, "{label}"), 1) << c.rotation;
  }
}

TEST(BuilderTest, PageSizesAndColumnSections) {
  KVPdf model;
  KVPdfPage* first = rtfkit::page(model, 612, 792);
  first->texts.push_back(line(model, U"a", 72, 100, 300, 112));
  KVPdfPage* wide = rtfkit::page(model, 842, 595);
  wide->texts.push_back(line(model, U"left", 50, 100, 250, 112));
  wide->texts.push_back(line(model, U"right", 300, 100, 500, 112));
  KVPdfPage* same = rtfkit::page(model, 612, 792);
  same->texts.push_back(line(model, U"b", 72, 100, 300, 112));
  std::string rtf = documentOf(model);
  EXPECT_NE(rtf.find("\\paperw12241\\paperh15842\\margl0\\margr0\\margt0\\margb0"), std::string::npos);
  EXPECT_EQ(count(rtf, "\\sect\\sbkpage"), 2);
  EXPECT_NE(rtf.find("\\sect\\sbkpage\\sectd\\pard\\plain\\pgwsxn16842\\pghsxn11901\\margl0"), std::string::npos);
  // The wide page's continuous section repeats its size; the others' do not.
  EXPECT_NE(rtf.find("\\sect\\sectd\\pgwsxn16842\\pghsxn11901\\sbknone \\cols2\\marglsxn1000\\colno1\\colw5000"
                     "\\colno2\\colw10840\\pard\\plain\\sl-240"),
            std::string::npos);
  EXPECT_NE(rtf.find("\\column\\pard\\plain\\sl-240\\slmult0 \\ql{\\f0\\fs24{right }}"), std::string::npos);
  EXPECT_EQ(count(rtf, "\\sect\\sectd\\sbknone "), 2);
}

TEST(BuilderTest, PicturesDrawingsAndTables) {
  KVPdf model;
  KVPdfPage* p = rtfkit::page(model);
  KVPdfImage* image = new KVPdfImage;
  image->x = 28.346;
  image->y = 56.692;
  image->width = 85.038;
  image->height = 113.384;
  image->path = "/nonexistent.png";
  p->images.push_back(image);
  PathRecord path;
  path.kind = 0;
  path.red = 255, path.green = 0, path.blue = 0;
  PathSegment s;
  s.lineX0 = 10, s.lineY0 = 20, s.lineX1 = 5, s.lineY1 = 40;
  s.segmentKind = 0;
  s.red = 255, s.green = 0, s.blue = 0;
  path.segments.push_back(s);
  p->paths.push_back(path);
  // Two rows; the first column merges down, its lower piece carries the
  // same line and is written empty.
  KVPdfText* merged = line(model, U"merged", 105, 505, 150, 517);
  KVPdfText* other = line(model, U"other", 205, 525, 250, 537);
  TableRecord table;
  table.x = 100, table.y = 500, table.width = 200, table.height = 60;
  auto cell = [](int row, double l, double t, double r, double b) {
    TableCellRecord c;
    c.row = row;
    c.left = l, c.top = t, c.right = r, c.bottom = b, c.width = r - l;
    return c;
  };
  TableCellRecord a = cell(1, 100, 500, 200, 530);
  a.mergeStart = true;
  a.texts.push_back(merged);
  TableCellRecord b = cell(1, 200, 500, 300, 530);
  TableCellRecord c = cell(2, 100, 530, 200, 560);
  c.mergeContinue = true;
  c.texts.push_back(merged);
  TableCellRecord d = cell(2, 200, 530, 300, 560);
  d.texts.push_back(other);
  table.cells = {a, b, c, d};
  p->tables.push_back(table);
  std::string rtf = documentOf(model);
  EXPECT_TRUE(wellFormed(rtf));
  EXPECT_NE(rtf.find("\\shpleft567\\shptop1134\\shpright2268\\shpbottom3402\\shpfhdr0"), std::string::npos);
  EXPECT_NE(rtf.find("\\shpleft200\\shptop400\\shpright100\\shpbottom800\\shpfhdr0"), std::string::npos);
  EXPECT_NE(rtf.find("\\shpleft2000\\shptop10000\\shpright6100\\shpbottom11500\n"), std::string::npos);
  EXPECT_EQ(count(rtf, "\\trowd"), 2);
  EXPECT_EQ(count(rtf, "{merged }"), 1);
  EXPECT_EQ(count(rtf, "{other }"), 1);
  EXPECT_NE(rtf.find("\\clvmgf\\clvertalt"), std::string::npos);
  EXPECT_NE(rtf.find("\\clvmrg\\clvertalt"), std::string::npos);
  EXPECT_NE(rtf.find("\\cellx2000 \n"), std::string::npos);
  EXPECT_NE(rtf.find("\\cellx4000 \n"), std::string::npos);
}

// A table box cell shows the page's lines along its edges, in their width
// (1 to 75 twips) and colour, and no line where the page draws none.
TEST(BuilderTest, TableBordersAreThePagesLines) {
  KVPdf model;
  KVPdfPage* p = rtfkit::page(model);
  TableRecord table;
  table.x = 100, table.y = 500, table.width = 100, table.height = 30;
  TableCellRecord c;
  c.left = 100, c.top = 500, c.right = 200, c.bottom = 530, c.width = 100, c.height = 30;
  c.borderLeft = {true, 0.75, 0x0000C0};
  c.borderTop = {true, 0, 0};
  c.borderRight = {false, 1, 0};
  c.borderBottom = {true, 10, 0};
  table.cells = {c};
  p->tables.push_back(table);
  std::string rtf = documentOf(model);
  EXPECT_TRUE(wellFormed(rtf));
  EXPECT_NE(rtf.find("{\\colortbl\\red0\\green0\\blue0;\\red192\\green0\\blue0;"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\clvertalt \\clbrdrl\\brdrs\\brdrw15\\brdrcf1 \\clbrdrt\\brdrs\\brdrw1\\brdrcf0 "
                     "\\clbrdrb\\brdrs\\brdrw75\\brdrcf0 \\cltxlrtb"),
            std::string::npos)
      << rtf;
}

TEST(BuilderTest, ModelStaysAsItWasAndExportsRepeat) {
  KVPdf model;
  KVPdfPage* p = rtfkit::page(model);
  p->texts.push_back(line(model, U"left", 50, 100, 250, 112));
  p->texts.push_back(line(model, U"right", 300, 100, 500, 112));
  p->texts.push_back(line(model, U"narrow", 400, 200, 405, 260));
  LinkRecord uri;
  uri.kind = 3;
  uri.uri = "http://x/";
  uri.left = 40, uri.right = 260, uri.top = 90, uri.bottom = 120;
  p->links.push_back(uri);
  std::vector<KVPdfText*> before = p->texts;
  std::string first = documentOf(model);
  EXPECT_EQ(p->texts, before);
  EXPECT_TRUE(p->floatingTexts.empty());
  EXPECT_TRUE(p->columnLayouts.empty());
  EXPECT_EQ(p->columnLayoutCount, 0);
  for (const KVPdfText* t : p->texts) {
    EXPECT_FALSE(t->floating || t->inColumn || t->startsLayout || t->multiColumn);
    EXPECT_EQ(t->layoutNumber, 0);
    for (const KVPdfSubText& w : t->subTexts) EXPECT_EQ(w.linkIndex, -1);
  }
  EXPECT_DOUBLE_EQ(p->texts[1]->yMin, 100);
  EXPECT_EQ(documentOf(model), first);
  // The file, written page by page, holds the same text.
  TempFolder folder;
  rtfkit::page(model, 842, 595)->texts.push_back(line(model, U"second", 72, 300, 200, 312));
  model.outputPath = folder / "twice.rtf";
  ASSERT_EQ(exportRtf(model), 0);
  std::ifstream in(model.outputPath, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), documentOf(model));
  ASSERT_EQ(exportRtf(model), 0);
  std::ifstream again(model.outputPath, std::ios::binary);
  std::stringstream second;
  second << again.rdbuf();
  EXPECT_EQ(second.str(), bytes.str());
}

TEST(BuilderTest, HostileSizesStayBounded) {
  KVPdf model;
  KVPdfPage* p = rtfkit::page(model);
  p->texts.push_back(line(model, U"far", 72, 1e8, 300, 1e8 + 12, 0, 1e9));
  p->texts.push_back(line(model, U"nan", std::nan(""), std::nan(""), 300, 12, 0, std::nan("")));
  p->texts.push_back(line(model, U"tiny", -1e300, 5, 1e300, 17, 0, 0.1));
  std::string rtf = documentOf(model);
  EXPECT_TRUE(wellFormed(rtf));
  EXPECT_LE(count(rtf, "\\par}"), 2 * 792 / 10 + 4);
  EXPECT_NE(rtf.find("\\fs8000{far }"), std::string::npos);
  EXPECT_NE(rtf.find("\\fs2{nan}"), std::string::npos);
  EXPECT_NE(rtf.find("\\fs2{tiny }"), std::string::npos);
}

// Which link targets the document makes clickable: the words of a link
// become one field with the target written once, or plain text.
TEST(BuilderTest, OnlyTargetsThePageMayHandOutAreClickable) {
  struct Case {
    std::string uri;
    bool clickable;
  } cases[] = {
      {"http://example.com/a", true},
      {"HTTPS://example.com/a", true},
      {"mailto:someone@example.com", true},
      {"ftp://example.com/file", true},
      {"docs/page.html#part", false},
      {"/etc/passwd", false},
      {"../x", false},
      {"http://example.com/" + std::string(8192 - 19, 'a'), true},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {" javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"\\\\server\\share\\run.exe", false},
      {"//server/share/run.exe", false},
      {"\\/server/share", false},
      {"http://example.com/a\\b", true},
      {"C:\\Windows\\calc.exe", false},
      {std::string("\xfe\xff\0h\0t\0t\0p\0:\0/\0/\0e\x4e\x2d", 20), true},
      {std::string("\xfe\xff\0f\0i\0l\0e\0:\0/\0/\0e", 18), false},
      {std::string("\xef\xbf\xbd\xef\xbf\xbd\0h\0t\0t\0p\0:\0/\0/\0e", 22), true},
      {"data:text/html,<b>x</b>", false},
      {"vbscript:msgbox", false},
      {"http://example.com/" + std::string(8192 - 18, 'a'), false},
      {"http://example.com/" + std::string(1 << 20, 'a'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri.substr(0, 40));
    KVPdf model;
    KVPdfPage* p = rtfkit::page(model);
    p->texts.push_back(line(model, U"go to here now", 72, 100, 300, 112));
    LinkRecord link;
    link.kind = 3;
    link.uri = c.uri;
    link.left = 60, link.right = 310, link.top = 99, link.bottom = 113;
    p->links = {link};
    std::string rtf = documentOf(model);
    EXPECT_TRUE(wellFormed(rtf));
    EXPECT_EQ(count(rtf, "HYPERLINK"), c.clickable ? 1 : 0);
    EXPECT_EQ(count(rtf, "here"), 1);
    if (c.clickable) {
      EXPECT_NE(rtf.find("{\\cf0 go to here now }"), std::string::npos);
    }
    EXPECT_LT(rtf.size(), 64u * 1024);
  }
}

// A page far larger than RTF readers take is written 22 inches at most on
// its larger side with its content scaled to match, and each gap is one
// spacer, so a tiny file cannot make a huge document.
TEST(BuilderTest, HugePageIsScaledToTwentyTwoInches) {
  KVPdf model;
  KVPdfPage* p = rtfkit::page(model, 1e8, 1e8);
  p->texts.push_back(line(model, U"top", 0, 0, 1e7, 1e6));
  p->texts.push_back(line(model, U"bottom", 0, 5e7, 1e7, 5.1e7));
  PathRecord rule;
  rule.kind = 0;
  PathSegment segment;
  segment.lineX0 = 0, segment.lineY0 = 5e7, segment.lineX1 = 1e8, segment.lineY1 = 5e7;
  segment.segmentKind = 0;
  rule.segments.push_back(segment);
  p->paths.push_back(rule);
  std::string rtf = documentOf(model);
  EXPECT_TRUE(wellFormed(rtf));
  EXPECT_LT(rtf.size(), 1u << 20);
  // 22 inches are 31680 twips (through the writer's centimetres).
  EXPECT_NE(rtf.find("\\paperw3168"), std::string::npos) << rtf.substr(0, 600);
  EXPECT_NE(rtf.find("\\paperh3168"), std::string::npos);
  // The gap of 4.9e7 points between the lines, scaled by 1584 / 1e8: one
  // spacer of about 776 points.
  EXPECT_NE(rtf.find("\\plain\\sl-15525\\slmult0 \\ql{\\f0\\fs18\\par}"), std::string::npos)
      << rtf.substr(rtf.find("{top"));
  // The rule across the page ends at the scaled page's right edge.
  EXPECT_NE(rtf.find("\\shpright3168"), std::string::npos);
  EXPECT_EQ(p->height, 1e8) << "the model is not changed";
}

TEST(BuilderTest, SixtyOneSideBySideLinesAndALargePage) {
  KVPdf model;
  KVPdfPage* p = rtfkit::page(model);
  for (int i = 0; i < 61; ++i) p->texts.push_back(line(model, U"w", 10 + i * 9, 100, 17 + i * 9, 103));
  std::string rtf = documentOf(model);
  EXPECT_TRUE(wellFormed(rtf));
  EXPECT_NE(rtf.find("\\cols50"), std::string::npos);
  EXPECT_EQ(count(rtf, "{w }"), 61);

  KVPdf big;
  KVPdfPage* page = rtfkit::page(big);
  for (int i = 0; i < 50000; ++i) {
    double y = (i % 600) * 1.3;
    page->texts.push_back(line(big, U"x y", 20 + (i % 7) * 80, y, 90 + (i % 7) * 80, y + 1));
  }
  // Its time, from 12,500 to 100,000 lines, is measured by bench/rtf_bench.cpp.
  std::string text = documentOf(big);
  EXPECT_TRUE(wellFormed(text));
  EXPECT_EQ(count(text, "{x }") + count(text, "\\cf0 x }"), 50000);
}

}  // namespace

// A name that is no file of its own (a device, a pipe, a folder) is never
// replaced by the document: nothing is written, the node stays what it was
// and the reason names what is there. A link to a file is written through:
// the file takes the document and the link stays a link.
TEST(BuilderTest, WritesOnlyToAFileOfItsOwn) {
  KVPdf model;
  rtfkit::page(model)->texts.push_back(line(model, U"kept", 72, 100, 200, 112));
  TempFolder folder;
  struct Node {
    const char* name;
    const char* kind;
    mode_t mode;
  };
  const Node nodes[] = {{"device", "a device", S_IFCHR | 0666},
                        {"pipe", "a pipe", S_IFIFO | 0666},
                        {"folder", "a folder", S_IFDIR | 0777}};
  for (const Node& node : nodes) {
    SCOPED_TRACE(node.name);
    std::string path = folder / node.name;
    int made = (node.mode & S_IFMT) == S_IFDIR ? ::mkdir(path.c_str(), 0777)
                                                : ::mknod(path.c_str(), node.mode, makedev(1, 3));
    if (made != 0 && (node.mode & S_IFMT) == S_IFCHR && errno == EPERM) {
      std::printf("no right to make a device here: that case is skipped\n");
      continue;
    }
    ASSERT_EQ(made, 0) << std::strerror(errno);
    struct stat before;
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    model.outputPath = path;
    std::string problem;
    EXPECT_EQ(exportRtf(model, &problem), -1);
    EXPECT_NE(problem.find(std::string("it is ") + node.kind), std::string::npos) << problem;
    RtfStreamWriter writer(folder / "spool.rtf");
    ASSERT_TRUE(writer.addPage(model, 0));
    problem.clear();
    EXPECT_FALSE(writer.finish(model, path, &problem));
    EXPECT_NE(problem.find(node.kind), std::string::npos) << problem;
    struct stat after;
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    if ((node.mode & S_IFMT) == S_IFDIR) {
      EXPECT_TRUE(folderNames(path).empty());
    }
  }
  // Nothing was left beside the nodes but the spool.
  for (const std::string& name : folderNames(folder.path())) {
    EXPECT_TRUE(name == "device" || name == "pipe" || name == "folder" || name == "spool.rtf") << name;
  }

  std::string target = folder / "target.rtf";
  ASSERT_TRUE(writeFileBytes(target, "old"));
  std::string link = folder / "link.rtf";
  ASSERT_EQ(::symlink("target.rtf", link.c_str()), 0);
  model.outputPath = link;
  ASSERT_EQ(exportRtf(model), 0);
  struct stat st;
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  std::ifstream in(target, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), documentOf(model));
  // A link that leads nowhere is refused, and stays as it was.
  std::string dangling = folder / "dangling.rtf";
  ASSERT_EQ(::symlink("missing/none.rtf", dangling.c_str()), 0);
  model.outputPath = dangling;
  EXPECT_EQ(exportRtf(model), -1);
  ASSERT_EQ(::lstat(dangling.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}
