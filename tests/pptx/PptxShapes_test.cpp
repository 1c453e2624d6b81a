// Text boxes, freeform shapes and tables of a slide.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "KVPdf/pptx/PptxFreeform.h"
#include "KVPdf/pptx/PptxTable.h"
#include "KVPdf/pptx/PptxTextBox.h"
#include "PptxTestSupport.h"
#include "model/KVPdf.h"

namespace {

// Builds one word's style for a line's subTexts; its size is in points (9.8, 11.6), unlike the
// line's own size in hundredths, and its colour holds red in the low byte, as the line's colour
// does.
KVPdfSubText word(const char* family, double size, int color) {
  KVPdfSubText w;
  w.fontFamily = family;
  w.fontSize = size;
  w.color = color;
  return w;
}

// size in hundredths of a point, as the model holds it.
KVPdfText textLine(const std::u32string& text, const char* family = "Arial", int size = 1200) {
  KVPdfText line;
  line.wideText = text;
  line.fontFamily = family;
  line.fontSize = size;
  return line;
}

// One piece of a linked line; the URL defaults to empty, and the writer gives an empty URL no
// relationship.
TextLinkSegment piece(bool isLink, const std::u32string& text, const std::string& url = "") {
  TextLinkSegment s;
  s.isLink = isLink;
  s.text = text;
  s.url = url;
  return s;
}

// --- text boxes -----------------------------------------------------------

TEST(PptxTextBox, WholeShapeOfAPlainLine) {
  // The text holds & and < so the <a:t> escaping is checked. The box is written in EMU at 12700 a
  // point: x 72 → 914400, y 100 → 1270000, width 172.5 − 72 = 100.5 → 1276350, height 12 → 152400.
  KVPdfText line = textLine(U"Hi & <b>", "Arial", 1200);
  line.xMin = 72, line.yMin = 100, line.xMax = 172.5, line.yMax = 112;
  line.bold = true;
  // The model keeps red in the lowest byte, so 0x0000FF is written as srgbClr FF0000.
  line.color = 0x0000FF;  // red
  std::string expected =
      "<p:sp><p:nvSpPr><p:cNvPr id=\"5\" name=\"TextBox 3\"/>\n"
      "<p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"914400\" "
      "y=\"1270000\"/>\n"
      "<a:ext cx=\"1276350\" cy=\"152400\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/>"
      "</a:prstGeom><a:noFill/></p:spPr><p:txBody><a:bodyPr wrap=\"none\" rtlCol=\"0\" "
      "lIns=\"0\" rIns=\"0\" tIns=\"0\"><a:spAutoFit/></a:bodyPr><a:lstStyle/><a:p>"
      "<a:r><a:rPr lang=\"en-US\" altLang=\"zh-CN\" dirty=\"0\" smtClean=\"0\" sz=\"1200\" "
      "b=\"1\" ><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>\n"
      "<a:latin typeface=\"Arial\"/>\n"
      "</a:rPr><a:t>Hi &amp; &lt;b&gt;</a:t></a:r>\n"
      "<a:endParaRPr lang=\"en-US\" altLang=\"zh-CN\" dirty=\"0\" smtClean=\"0\" sz=\"1200\" "
      "b=\"1\" ><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>\n"
      "<a:latin typeface=\"Arial\"/></a:endParaRPr></a:p></p:txBody></p:sp>\n";
  // The 3 becomes the number in the shape's name ("TextBox 3") and the 5 its id; no URIs are
  // passed because the line has no link.
  EXPECT_EQ(expected, textBoxShapeXml(line, 3, {}, 5));
}

TEST(PptxTextBox, BoldAndItalicAttributes) {
  // The spacing is part of the expected text: bold writes b="1" followed by a space, italic writes
  // i="1" directly before '>', and a plain run leaves one space before '>'.
  struct Case {
    bool bold, italic;
    const char* attributes;
  } cases[] = {
      {false, false, "sz=\"1200\" ><a:solidFill>"},
      {true, false, "sz=\"1200\" b=\"1\" ><a:solidFill>"},
      {false, true, "sz=\"1200\" i=\"1\"><a:solidFill>"},
      {true, true, "sz=\"1200\" b=\"1\" i=\"1\"><a:solidFill>"},
  };
  for (const Case& c : cases) {
    KVPdfText line = textLine(U"x");
    line.bold = c.bold, line.italic = c.italic;
    std::string xml = textBoxShapeXml(line, 1, {}, 2);
    // Each string must appear exactly twice: once in the run's a:rPr and once in a:endParaRPr,
    // which repeats the same style.
    EXPECT_EQ(2, count(xml, c.attributes)) << c.attributes;  // run and end properties
  }
}

// Invisible text (the text layer over a scan) keeps its runs and text but a
// fully transparent colour, in text boxes and table cells alike.
TEST(PptxTextBox, HiddenLinesAreFullyTransparent) {
  // The fill a hidden line must carry: black with an alpha of 0.
  const std::string fill = "<a:solidFill><a:srgbClr val=\"000000\"><a:alpha val=\"0\"/></a:srgbClr></a:solidFill>";
  KVPdfText line = textLine(U"scan");
  std::string shown = textBoxShapeXml(line, 1, {}, 2);
  // A visible line writes no alpha at all, so the fills counted below can come only from the
  // hidden flag.
  EXPECT_EQ(0, count(shown, "a:alpha"));
  line.hidden = true;
  std::string xml = textBoxShapeXml(line, 1, {}, 2);
  EXPECT_EQ(2, count(xml, fill));  // run and end properties
  EXPECT_EQ(1, count(xml, "<a:t>scan</a:t>"));
  // A table cell takes its lines as raw pointers; through cellParagraphsXml the one hidden line
  // gives the same two fills.
  std::vector<KVPdfText*> cell = {&line};
  EXPECT_EQ(2, count(cellParagraphsXml(cell, {}), fill));
}

// A turned line: the upright box turned about its centre covers the line's
// area, 12 points wide and 100 high at (100, 200) for the quarter turns.
TEST(PptxTextBox, TurnedLinesAreTurnedBoxesOverTheSameArea) {
  // rotation counts quarter turns. DrawingML's rot is in 60000ths of a degree, so 1 → 5400000, 2 →
  // 10800000 and 3 → 16200000, while 0 writes no rot attribute.
  struct Case {
    int rotation;
    double xMax, yMax;
    const char* frame;
  } cases[] = {
      {0, 200, 212, "<a:xfrm><a:off x=\"1270000\" y=\"2540000\"/>\n<a:ext cx=\"1270000\" cy=\"152400\"/>"},
      {1, 112, 300,
       "<a:xfrm rot=\"5400000\"><a:off x=\"711200\" y=\"3098800\"/>\n<a:ext cx=\"1270000\" cy=\"152400\"/>"},
      {2, 200, 212,
       "<a:xfrm rot=\"10800000\"><a:off x=\"1270000\" y=\"2540000\"/>\n<a:ext cx=\"1270000\" cy=\"152400\"/>"},
      {3, 112, 300,
       "<a:xfrm rot=\"16200000\"><a:off x=\"711200\" y=\"3098800\"/>\n<a:ext cx=\"1270000\" cy=\"152400\"/>"},
  };
  for (const Case& c : cases) {
    KVPdfText line = textLine(U"up");
    // For odd turns the area is 12 wide and 100 high, centred at (106, 250). The upright 100 by 12
    // box about that centre starts at 106 − 50 = 56 and 250 − 6 = 244 points, which are the
    // expected 711200 and 3098800 EMU. Even turns keep the area's own corner.
    line.xMin = 100, line.yMin = 200, line.xMax = c.xMax, line.yMax = c.yMax;
    line.rotation = c.rotation;
    EXPECT_EQ(1, count(textBoxShapeXml(line, 1, {}, 2), c.frame)) << c.rotation;
  }
}

TEST(PptxTextBox, SymbolFontsTakeTheSecondWordsStyle) {
  // A family is replaced only for the exact names in the first five cases. The typeface, size and
  // colour then come from the second subText: 11.6 points becomes sz 1160 and 0x0000FF becomes
  // FF0000.
  struct Case {
    const char* family;
    int words;
    const char* typeface;
    const char* size;
    const char* color;
  } cases[] = {
      {"Wingdings", 2, "Arial", "sz=\"1160\"", "FF0000"},
      {"Webdings", 2, "Arial", "sz=\"1160\"", "FF0000"},
      {"Wingdings 2", 2, "Arial", "sz=\"1160\"", "FF0000"},
      {"Wingdings 3", 2, "Arial", "sz=\"1160\"", "FF0000"},
      {"Symbol", 2, "Arial", "sz=\"1160\"", "FF0000"},
      {"Symbol", 1, "", "sz=\"1000\"", "000000"},      // no second word: no family
      {"Wingdings 4", 2, "Wingdings 4", "sz=\"1000\"", "000000"},  // not a symbol family
      {"wingdings", 2, "wingdings", "sz=\"1000\"", "000000"},      // case counts
  };
  for (const Case& c : cases) {
    // The line's own size of 1000 is in hundredths, so a case that keeps the line's style writes
    // sz="1000". In no case is the first word's 9.8 points written.
    KVPdfText line = textLine(U"\u2022 Item", c.family, 1000);
    line.bold = true;
    line.subTexts.push_back(word(c.family, 9.8, 0));
    if (c.words == 2) line.subTexts.push_back(word("Arial", 11.6, 0x0000FF));
    std::string xml = textBoxShapeXml(line, 1, {}, 2);
    // Each expectation counts two, for the run and for the end paragraph properties.
    EXPECT_EQ(2, count(xml, std::string("<a:latin typeface=\"") + c.typeface + "\"/>")) << c.family;
    EXPECT_EQ(2, count(xml, c.size)) << c.family;
    EXPECT_EQ(2, count(xml, std::string("val=\"") + c.color + "\"")) << c.family;
    EXPECT_EQ(2, count(xml, "b=\"1\" ")) << c.family;  // the line's own bold stays
    // The writer works on the style alone; the model's line is unchanged.
    EXPECT_EQ(c.family, line.fontFamily);

    // substituteSymbolFont works on a copy and must give the same family the XML shows, including
    // the empty family when there is no second word.
    KVPdfText copy = line;
    substituteSymbolFont(copy);
    EXPECT_EQ(c.typeface, copy.fontFamily);
  }
}

TEST(PptxTextBox, FontSizesNeverRoundToZero) {
  // A size of zero is written as sz 100, one point, so no run asks for a font of no size. This
  // holds for the run and for the end properties alike.
  KVPdfText line = textLine(U"tiny", "Arial", 0);
  std::string xml = textBoxShapeXml(line, 1, {}, 2);
  EXPECT_EQ(2, count(xml, "sz=\"100\"")) << xml;
  EXPECT_EQ(0, count(xml, "sz=\"0\""));
}

TEST(PptxTextBox, LinkedSegmentsBecomeRunsWithHyperlinks) {
  // With hasLink set, the writer writes linkSegments instead of wideText, one run for each
  // segment.
  KVPdfText line = textLine(U"see u now");
  line.hasLink = true;
  line.linkSegments = {piece(false, U"see "), piece(true, U"u", "u"), piece(false, U" now")};
  // The relationship id is "link" plus the URI's index in the slide's list. "u" sits at index 1,
  // so its run gets r:id="link1"; the unused "v" only shifts that index.
  SlideUriList uris = {"v", "u"};
  std::string xml = textBoxShapeXml(line, 1, uris, 2);
  EXPECT_EQ(3, count(xml, "<a:r>"));
  EXPECT_EQ(1, count(xml, "<a:hlinkClick r:id=\"link1\"/></a:rPr><a:t>u</a:t>"));
  // Runs are joined by a newline, and the plain piece before the link carries no hlinkClick.
  EXPECT_TRUE(contains(xml, "</a:rPr><a:t>see </a:t></a:r>\n<a:r>"));
}

TEST(PptxTextBox, LinkPiecesWithoutARelationshipGetNoHyperlink) {
  // An empty URI has no relationship, nor has a URI missing from the list:
  // such a piece is written as plain text, never with a dangling id.
  KVPdfText line = textLine(U"ab");
  line.hasLink = true;
  // One piece has an empty URL and the other has a URL ("elsewhere") that is not in the list
  // {"u"}. Both still become runs, so their text is kept.
  line.linkSegments = {piece(true, U"a", ""), piece(true, U"b", "elsewhere")};
  std::string xml = textBoxShapeXml(line, 1, {"u"}, 2);
  EXPECT_EQ(2, count(xml, "<a:r>"));
  EXPECT_EQ(0, count(xml, "hlinkClick"));
}

TEST(PptxTextBox, LinkedLineWithoutSegmentsHasOnlyTheEndProperties) {
  KVPdfText line = textLine(U"lost");
  line.hasLink = true;
  std::string xml = textBoxShapeXml(line, 1, {}, 2);
  // With no segments, nothing is written as runs, not even wideText, so the paragraph goes
  // straight from <a:p> to its end properties.
  EXPECT_EQ(0, count(xml, "<a:r>"));
  EXPECT_TRUE(contains(xml, "<a:p><a:endParaRPr "));
}

TEST(PptxTextBox, HostileTextAndFamilyStayWellFormed) {
  // Quotes, angle brackets and the ampersand are escaped. NUL, the control 0x1B and the lone
  // surrogate 0xDFFF cannot appear in XML 1.0 text; they are dropped, so "y" and "z" end up
  // adjacent.
  std::u32string text = U"\"q\" <x> & y";
  text += U'\0';
  text += static_cast<char32_t>(0x1B);
  text += static_cast<char32_t>(0xDFFF);
  text += U"z";
  KVPdfText line = textLine(text, "Bad\"<Family>");
  line.xMax = -10;  // a box turned inside out gives no negative extent
  // A NaN bottom, like the inverted width above, must give an extent of 0 rather than a negative
  // or undefined number.
  line.yMax = std::nan("");
  std::string xml = textBoxShapeXml(line, 1, {}, 2);
  EXPECT_TRUE(contains(xml, "<a:t>&quot;q&quot; &lt;x&gt; &amp; yz</a:t>")) << xml;
  // The family goes through the same escaping as the text, inside an attribute.
  EXPECT_TRUE(contains(xml, "typeface=\"Bad&quot;&lt;Family&gt;\""));
  EXPECT_TRUE(contains(xml, "<a:ext cx=\"0\" cy=\"0\"/>"));
}

// --- freeforms ------------------------------------------------------------

PathSegment straight(double x0, double y0, double x1, double y1) {
  // segmentKind 0 marks a straight line. The tests below use 1 for a curve and -1 for another
  // kind; neither places the box.
  PathSegment s;
  s.lineX0 = x0, s.lineY0 = y0, s.lineX1 = x1, s.lineY1 = y1;
  s.segmentKind = 0;
  return s;
}

TEST(PptxFreeform, WholeShapeOfOneSegment) {
  PathRecord path;
  path.red = 255, path.green = 0, path.blue = 0;
  path.lineWidth = 1;
  // A horizontal line from (100, 200) to (300, 200) gives a box 200 points wide (2540000 EMU) and
  // 0 high. The path's h is still written as 1 when the box has no height.
  path.segments = {straight(100, 200, 300, 200)};
  std::string expected =
      "<p:sp><p:nvSpPr><p:cNvPr id=\"7\" name=\"Freeform 3\" /><p:cNvSpPr /><p:nvPr />"
      "</p:nvSpPr><p:spPr><a:xfrm><a:off x=\"1270000\" y=\"2540000\"/><a:ext cx=\"2540000\" "
      "cy=\"0\"/></a:xfrm><a:custGeom><a:avLst/><a:gdLst/><a:ahLst/><a:cxnLst/><a:rect l=\"0\" "
      "t=\"0\" r=\"0\" b=\"0\"/><a:pathLst><a:path w=\"2540000\" h=\"1\"><a:moveTo> <a:pt "
      "x=\"0\" y=\"0\"/></a:moveTo><a:lnTo>  <a:pt x=\"2540000\" y=\"0\"/></a:lnTo></a:path>"
      "</a:pathLst></a:custGeom><a:noFill/><a:ln w=\"13229\" cap=\"flat\"><a:solidFill><a:srgbClr val=\"FF0000\">"
      "<a:alpha val=\"100000\" /></a:srgbClr></a:solidFill><a:prstDash val=\"solid\" /></a:ln>"
      "</p:spPr>\n"
      "<p:style><a:lnRef idx=\"1\"><a:schemeClr val=\"accent1\" /></a:lnRef><a:fillRef "
      "idx=\"0\"><a:schemeClr val=\"accent1\" />\n"
      "</a:fillRef><a:effectRef idx=\"0\"><a:schemeClr val=\"accent1\" /></a:effectRef>\n"
      "<a:fontRef idx=\"minor\"><a:schemeClr val=\"tx1\" /></a:fontRef></p:style><p:txBody>\n"
      "<a:bodyPr rtlCol=\"0\" anchor=\"ctr\" /><a:lstStyle /><a:p><a:pPr algn=\"ctr\" />\n"
      "<a:endParaRPr lang=\"zh-CN\" altLang=\"en-US\" /></a:p></p:txBody></p:sp>\n";
  // A line width of 1 writes w="13229", the EMU per point the writer uses for line widths, against
  // 12700 per point for positions; 7 is the shape's id.
  EXPECT_EQ(expected, freeformShapeXml(path, 7));
}

TEST(PptxFreeform, PathsAndOutlines) {
  struct Case {
    const char* name;
    std::vector<PathSegment> segments;
    double lineWidth;
    const char* geometry;  // from <a:path to </a:path>
    const char* width;
  } cases[] = {
      {"back over itself",
       {straight(0, 0, 100, 0), straight(100, 0, 50, 0)},
       0.5,
       "<a:path w=\"1270000\" h=\"1\"><a:moveTo> <a:pt x=\"0\" y=\"0\"/></a:moveTo><a:lnTo>  "
       "<a:pt x=\"1270000\" y=\"0\"/></a:lnTo><a:lnTo>  <a:pt x=\"635000\" y=\"0\"/></a:lnTo>"
       "</a:path>",
       "<a:ln w=\"6614\" cap=\"flat\">"},
      {"rectangle",
       {straight(0, 0, 10, 0), straight(10, 0, 10, 10), straight(10, 10, 0, 10),
        straight(0, 10, 0, 0)},
       0.1,
       "<a:path w=\"127000\" h=\"127000\"><a:moveTo> <a:pt x=\"0\" y=\"0\"/></a:moveTo>"
       "<a:lnTo>  <a:pt x=\"127000\" y=\"0\"/></a:lnTo><a:lnTo>  <a:pt x=\"127000\" "
       "y=\"127000\"/></a:lnTo><a:lnTo>  <a:pt x=\"0\" y=\"127000\"/></a:lnTo><a:lnTo>  <a:pt "
       "x=\"0\" y=\"0\"/></a:lnTo></a:path>",
       "<a:ln w=\"1322\" cap=\"flat\">"},
      // Segments that do not join start a subpath each instead of a line
      // drawn across the gap.
      {"disjoint",
       {straight(0, 0, 10, 0), straight(20, 0, 30, 0), straight(30, 0, 30, 5)},
       1,
       "<a:path w=\"381000\" h=\"63500\"><a:moveTo> <a:pt x=\"0\" y=\"0\"/></a:moveTo><a:lnTo>"
       "  <a:pt x=\"127000\" y=\"0\"/></a:lnTo><a:moveTo> <a:pt x=\"254000\" y=\"0\"/>"
       "</a:moveTo><a:lnTo>  <a:pt x=\"381000\" y=\"0\"/></a:lnTo><a:lnTo>  <a:pt x=\"381000\" "
       "y=\"63500\"/></a:lnTo></a:path>",
       "<a:ln w=\"13229\" cap=\"flat\">"},
      // A curve first: the box and the path come from the straight ones, and
      // the path still begins with a move.
      {"curve first",
       {[] {
          // A curve segment: its points, 500 to 600, lie far outside the straight one, yet they
          // enter neither the box nor the path.
          PathSegment c = straight(500, 500, 600, 600);
          c.segmentKind = 1;
          return c;
        }(),
        straight(10, 20, 30, 20)},
       -2,
       "<a:path w=\"254000\" h=\"1\"><a:moveTo> <a:pt x=\"0\" y=\"0\"/></a:moveTo><a:lnTo>  "
       "<a:pt x=\"254000\" y=\"0\"/></a:lnTo></a:path>",
       "<a:ln w=\"0\" cap=\"flat\">"},
      {"huge width",
       {straight(0, 0, 1, 1)},
       1e9,
       "<a:path w=\"12700\" h=\"12700\"><a:moveTo> <a:pt x=\"0\" y=\"0\"/></a:moveTo><a:lnTo>  "
       "<a:pt x=\"12700\" y=\"12700\"/></a:lnTo></a:path>",
       "<a:ln w=\"20116800\" cap=\"flat\">"},
  };
  for (const Case& c : cases) {
    PathRecord path;
    path.segments = c.segments;
    // Widths are truncated, not rounded: 0.5 gives 6614 (13229 × 0.5 = 6614.5) and 0.1 gives 1322
    // (1322.9). A width of −2 gives 0, and 1e9 is held at 20116800.
    path.lineWidth = c.lineWidth;
    // Colour (10, 171, 255) must read 0AABFF, each channel as two hex digits with a leading zero.
    path.red = 10, path.green = 171, path.blue = 255;
    std::string xml = freeformShapeXml(path, 2);
    // Cuts the geometry from "<a:path " through the nine characters of "</a:path>". The box's
    // corner is the first segment's start in each case, so each path begins at (0, 0).
    size_t from = xml.find("<a:path "), to = xml.find("</a:path>");
    ASSERT_NE(std::string::npos, from) << c.name;
    EXPECT_EQ(c.geometry, xml.substr(from, to + 9 - from)) << c.name;
    EXPECT_TRUE(contains(xml, c.width)) << c.name;
    EXPECT_TRUE(contains(xml, "<a:srgbClr val=\"0AABFF\">")) << c.name;
  }
}

// The outline's opacity in thousandths of a percent; opaque outlines keep
// the text they always had.
TEST(PptxFreeform, OutlineOpacity) {
  struct Case {
    double alpha;
    const char* expected;
  } cases[] = {
      {1.0, "<a:alpha val=\"100000\" />"}, {0.3, "<a:alpha val=\"30000\" />"},
      {0.123456, "<a:alpha val=\"12346\" />"}, {0.0, "<a:alpha val=\"0\" />"},
      {1.5, "<a:alpha val=\"100000\" />"}, {-0.2, "<a:alpha val=\"0\" />"},
  };
  // Opacity is rounded, unlike line widths: 0.123456 × 100000 = 12345.6 gives 12346. Values above
  // 1 or below 0 are held at 100000 and 0.
  for (const Case& c : cases) {
    PathRecord path;
    path.segments = {straight(0, 0, 10, 5)};
    path.alpha = c.alpha;
    std::string xml = freeformShapeXml(path, 2);
    EXPECT_TRUE(contains(xml, "<a:srgbClr val=\"FFFFFF\">" + std::string(c.expected))) << c.alpha;
  }
}

// The outline's dash in widths of the line as written (13229 EMU a point,
// so a length of u points is one width of a 1-point line), turned round
// to the phase; a preset only where it repeats exactly and the caps are
// flat; and the cap.
TEST(PptxFreeform, DashesAndCaps) {
  // One u point equals one line width of a 1-point line, so each case's dash and phase values read
  // directly as widths.
  const double u = 13229.0 / 12700;
  struct Case {
    const char* name;
    std::vector<double> dash;  // in u points
    double phase;              // in u points
    int cap;
    double lineWidth;
    const char* outline;  // from " cap=" to </a:ln>
  } cases[] = {
      {"solid", {}, 0, 0, 1, " cap=\"flat\"><*><a:prstDash val=\"solid\" /></a:ln>"},
      {"preset", {4, 3}, 0, 0, 1, " cap=\"flat\"><*><a:prstDash val=\"dash\" /></a:ln>"},
      {"preset repeated", {1, 3, 1, 3}, 0, 0, 1, " cap=\"flat\"><*><a:prstDash val=\"dot\" /></a:ln>"},
      {"round caps: not a preset", {4, 3}, 0, 1, 1,
       " cap=\"rnd\"><*><a:custDash><a:ds d=\"400000\" sp=\"300000\"/></a:custDash></a:ln>"},
      {"twice as wide", {4, 3}, 0, 2, 2,
       " cap=\"sq\"><*><a:custDash><a:ds d=\"200000\" sp=\"150000\"/></a:custDash></a:ln>"},
      {"dots of round caps", {0, 2}, 0, 1, 1,
       " cap=\"rnd\"><*><a:custDash><a:ds d=\"0\" sp=\"200000\"/></a:custDash></a:ln>"},
      {"dashes of no length under flat caps", {0, 2}, 0, 0, 1,
       " cap=\"flat\"><*><a:custDash><a:ds d=\"0\" sp=\"200000\"/></a:custDash></a:ln>"},
      {"odd count runs twice", {2.5, 1, 3}, 0, 0, 1,
       " cap=\"flat\"><*><a:custDash><a:ds d=\"250000\" sp=\"100000\"/><a:ds d=\"300000\" sp=\"250000\"/>"
       "<a:ds d=\"100000\" sp=\"300000\"/></a:custDash></a:ln>"},
      {"phase inside a dash", {6, 2}, 1, 1, 1,
       " cap=\"rnd\"><*><a:custDash><a:ds d=\"500000\" sp=\"200000\"/><a:ds d=\"100000\" sp=\"0\"/>"
       "</a:custDash></a:ln>"},
      {"phase past a period", {6, 2}, 17, 0, 1,
       " cap=\"flat\"><*><a:custDash><a:ds d=\"500000\" sp=\"200000\"/><a:ds d=\"100000\" sp=\"0\"/>"
       "</a:custDash></a:ln>"},
      {"phase inside a gap, flat caps", {6, 2}, 7, 0, 1,
       " cap=\"flat\"><*><a:custDash><a:ds d=\"0\" sp=\"100000\"/><a:ds d=\"600000\" sp=\"100000\"/>"
       "</a:custDash></a:ln>"},
      {"negative phase", {6, 2}, -1, 0, 1,
       " cap=\"flat\"><*><a:custDash><a:ds d=\"0\" sp=\"100000\"/><a:ds d=\"600000\" sp=\"100000\"/>"
       "</a:custDash></a:ln>"},
      {"phase inside a gap, round caps: from the next dash", {6, 2}, 7, 1, 1,
       " cap=\"rnd\"><*><a:custDash><a:ds d=\"600000\" sp=\"200000\"/></a:custDash></a:ln>"},
      {"phase at a dash's start", {6, 2}, 8, 1, 1,
       " cap=\"rnd\"><*><a:custDash><a:ds d=\"600000\" sp=\"200000\"/></a:custDash></a:ln>"},
      {"no gap is solid", {5, 0}, 0, 0, 1, " cap=\"flat\"><*><a:prstDash val=\"solid\" /></a:ln>"},
      {"a negative length is solid", {5, -1}, 0, 0, 1, " cap=\"flat\"><*><a:prstDash val=\"solid\" /></a:ln>"},
      {"a line of no width: widths of a point", {1, 1}, 0, 0, 0,
       " cap=\"flat\"><*><a:custDash><a:ds d=\"104165\" sp=\"104165\"/></a:custDash></a:ln>"},
  };
  for (const Case& c : cases) {
    PathRecord path;
    path.segments = {straight(0, 0, 100, 0)};
    path.lineWidth = c.lineWidth;
    path.lineCap = c.cap;
    // An odd count is read twice: {2.5, 1, 3} becomes 2.5, 1, 3, 2.5, 1, 3, paired as (2.5, 1),
    // (3, 2.5), (1, 3).
    for (double v : c.dash) path.dash.push_back(v * u);
    // The phase is taken modulo the period of 8. Phase 1 turns {6, 2} into dash 5, gap 2, dash 1,
    // gap 0; 17 reduces to 1 and −1 to 7. Phase 7 under flat caps is 1 into the gap: a zero dash
    // with the gap's remaining 1, then dash 6 and the gap's first 1. At zero width the unit is a
    // point, so 1 u is 1.04165 widths, written as 104165.
    path.dashPhase = c.phase * u;
    std::string xml = freeformShapeXml(path, 2);
    // Finds the cap attribute, the end of the fill and the end of the outline; all three must
    // exist before the substrings are taken.
    size_t from = xml.find(" cap="), fill = xml.find("</a:solidFill>"), to = xml.find("</a:ln>");
    ASSERT_TRUE(from != std::string::npos && fill != std::string::npos && to != std::string::npos) << c.name;
    // Keeps the <a:ln opening from " cap=" to its first '>', puts "<*>" in place of the colour,
    // and keeps everything after the 14 characters of "</a:solidFill>" through the 7 of "</a:ln>".
    // Only the cap and dash are compared.
    std::string outline = xml.substr(from, xml.find('>', from) + 1 - from) + "<*>" +
                          xml.substr(fill + 14, to + 7 - fill - 14);
    EXPECT_EQ(c.outline, outline) << c.name;
  }
}

// With round or square caps a phase inside a gap starts each subpath with
// the rest of that gap: the pattern cannot begin with a gap, and a dash of
// no length would paint a dot, so the line itself begins where the gap
// ends and the pattern from the next dash (its list is in DashesAndCaps).
// The points, in points from the box's corner: M a move, L a line.
TEST(PptxFreeform, CappedPhaseInsideAGapStartsWithTheGap) {
  const double u = 13229.0 / 12700;
  struct Point {
    char kind;
    double x, y;
  };
  struct Case {
    const char* name;
    std::vector<PathSegment> segments;
    int cap;
    double phase;  // in u points, of the pattern 6 u on and 2 u off
    std::vector<Point> points;
  } cases[] = {
      {"round caps", {straight(0, 0, 100, 0)}, 1, 7, {{'M', u, 0}, {'L', 100, 0}}},
      {"square caps", {straight(0, 0, 100, 0)}, 2, 7, {{'M', u, 0}, {'L', 100, 0}}},
      {"a gap across a corner", {straight(0, 0, u, 0), straight(u, 0, u, 50)}, 2, 6,
       {{'M', u, u}, {'L', u, 50}}},
      {"each subpath restarts", {straight(0, 0, 100, 0), straight(0, 20, 100, 20)}, 1, 7,
       {{'M', u, 0}, {'L', 100, 0}, {'M', u, 20}, {'L', 100, 20}}},
      {"a subpath inside its gap is left out", {straight(0, 0, 0, 0.5), straight(10, 0, 50, 0)}, 1, 7,
       {{'M', 10 + u, 0}, {'L', 50, 0}}},
      {"flat caps lead with a dash of no length", {straight(0, 0, 100, 0)}, 0, 7, {{'M', 0, 0}, {'L', 100, 0}}},
      {"phase inside a dash", {straight(0, 0, 100, 0)}, 1, 1, {{'M', 0, 0}, {'L', 100, 0}}},
  };
  for (const Case& c : cases) {
    PathRecord path;
    path.segments = c.segments;
    path.lineWidth = 1;
    path.lineCap = c.cap;
    // With 6 u on and 2 u off, phase 7 is 1 u into the gap, so the line starts 1 u later. Phase 6
    // is the gap's start: the corner case spends u on the first segment and u down the second,
    // starting at (u, u). A 0.5-point subpath fits inside its gap and is dropped.
    path.dash = {6 * u, 2 * u};
    path.dashPhase = c.phase * u;
    std::string xml = freeformShapeXml(path, 2);
    std::vector<Point> got;
    // Walks every point written. A move is recognised by the 11 characters "<a:moveTo> " before
    // it, and x starts 9 characters after the match. Both coordinates go back to points by
    // dividing by 12700.
    for (size_t at = xml.find("<a:pt x=\""); at != std::string::npos; at = xml.find("<a:pt x=\"", at + 1)) {
      char kind = xml.compare(at - 11, 11, "<a:moveTo> ") == 0 ? 'M' : 'L';
      double x = std::atof(xml.c_str() + at + 9) / 12700;
      double y = std::atof(xml.c_str() + xml.find("y=\"", at) + 3) / 12700;
      got.push_back({kind, x, y});
    }
    EXPECT_EQ(c.points.size(), got.size()) << c.name << "\n" << xml;
    // Points are compared only when the counts agree, so a wrong count is reported once rather
    // than as reads past the end.
    if (c.points.size() != got.size()) continue;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(c.points[i].kind, got[i].kind) << c.name << " " << i;
      EXPECT_NEAR(c.points[i].x, got[i].x, 0.001) << c.name << " " << i;
      EXPECT_NEAR(c.points[i].y, got[i].y, 0.001) << c.name << " " << i;
    }
  }

  // Every subpath ends inside the gap: nothing is painted, nothing written.
  PathRecord inGap;
  inGap.segments = {straight(0, 0, 0.5, 0)};
  inGap.lineWidth = 1;
  inGap.lineCap = 1;
  inGap.dash = {6 * u, 2 * u};
  inGap.dashPhase = 7 * u;
  // The segment is 0.5 points and the gap left at phase 7 is u, so no shape is written at all, not
  // even an empty one.
  EXPECT_EQ("", freeformShapeXml(inGap, 2));
  std::string slide = "<p:spTree>";
  // appendFreeformShapeXml reports false and leaves the slide text exactly as it was.
  EXPECT_FALSE(appendFreeformShapeXml(slide, inGap, 2));
  EXPECT_EQ("<p:spTree>", slide);
}

// A path of segments of no length is the dots its round caps paint: one
// filled freeform of circles as wide as the line, centred on the points,
// in the outline's colour and opacity. A dot of up to 5 points is two half
// circles, whose controls a third of the radius above and below it the box
// holds (no point is written before its corner); a larger one four
// quarters. Under flat and square caps the path paints nothing (the way the
// caps would face is unknown).
TEST(PptxFreeform, Dots) {
  struct Case {
    const char* name;
    double width;
    const char* box;
    std::vector<const char*> firstCircle;  // moveTo, then each cubic's points
    const char* secondStart;
  } cases[] = {
      {"two halves",
       4,
       "<a:off x=\"1244600\" y=\"601133\"/><a:ext cx=\"177800\" cy=\"67733\"/>",
       {"<a:moveTo><a:pt x=\"50800\" y=\"33866\"/></a:moveTo>",
        "<a:cubicBezTo><a:pt x=\"50800\" y=\"67733\"/><a:pt x=\"0\" y=\"67733\"/><a:pt x=\"0\" y=\"33866\"/>"
        "</a:cubicBezTo>",
        "<a:cubicBezTo><a:pt x=\"0\" y=\"0\"/><a:pt x=\"50800\" y=\"0\"/><a:pt x=\"50800\" y=\"33866\"/>"
        "</a:cubicBezTo><a:close/>"},
       "<a:close/><a:moveTo><a:pt x=\"177800\" y=\"33866\"/></a:moveTo>"},
      {"four quarters",
       6,
       "<a:off x=\"1231900\" y=\"596900\"/><a:ext cx=\"203200\" cy=\"76200\"/>",
       {"<a:moveTo><a:pt x=\"76200\" y=\"38100\"/></a:moveTo><a:cubicBezTo>", "<a:pt x=\"38100\" y=\"76200\"/>",
        "<a:pt x=\"0\" y=\"38100\"/>", "<a:pt x=\"38100\" y=\"0\"/>"},
       "<a:close/><a:moveTo><a:pt x=\"203200\" y=\"38100\"/></a:moveTo>"},
  };
  for (const Case& c : cases) {
    PathRecord path;
    // Two dots, at (100, 50) and (110, 50). Width 4 gives radius 2, so x spans 98 to 112: 1244600
    // and 177800 EMU. The half circles' controls lie 2 + 2/3 points from the centre, giving y
    // 47.33 (601133) and height 5.33 (67733). Width 6 uses quarters with no overshoot: 97 to 113
    // across and 47 to 53 down.
    path.segments = {straight(100, 50, 100, 50), straight(110, 50, 110, 50)};
    path.lineWidth = c.width;
    path.red = 255, path.green = 0, path.blue = 0;
    // Alpha 0.5 becomes a fill alpha of 50000, and the outline is turned off, since the circles
    // are filled rather than stroked.
    path.alpha = 0.5;
    path.lineCap = 1;
    std::string xml = freeformShapeXml(path, 5);
    EXPECT_TRUE(contains(xml, c.box)) << c.name << xml;
    for (const char* piece : c.firstCircle) EXPECT_TRUE(contains(xml, piece)) << c.name << " " << piece;
    EXPECT_TRUE(contains(xml, c.secondStart)) << c.name;
    EXPECT_TRUE(contains(xml,
                         "</a:custGeom><a:solidFill><a:srgbClr val=\"FF0000\"><a:alpha val=\"50000\" />"
                         "</a:srgbClr></a:solidFill><a:ln><a:noFill/></a:ln></p:spPr>"))
        << c.name;
    // Each dot is one closed subpath.
    EXPECT_EQ(2, count(xml, "<a:close/>")) << c.name;
    // Each dot is two cubics up to 5 points of width and four above that, so the two dots give 4
    // or 8.
    EXPECT_EQ(c.width > 5 ? 8 : 4, count(xml, "<a:cubicBezTo>")) << c.name;

    // Under flat and square caps the same dots give an empty string.
    for (int cap : {0, 2}) {
      path.lineCap = cap;
      EXPECT_EQ("", freeformShapeXml(path, 5)) << c.name << " " << cap;
    }
  }
}

// Dots under a matrix that doubles x and halves y are its ellipses: the
// circles' points mapped through the path's pen, the box around them.
TEST(PptxFreeform, DotsThroughAPenAreEllipses) {
  PathRecord path;
  path.segments = {straight(100, 50, 100, 50), straight(110, 50, 110, 50)};
  path.lineWidth = 4;
  path.lineCap = 1;
  // The pen doubles x and halves y. With radius 2 each dot becomes an ellipse 4 points across and
  // 1 down about the same centres: x spans 96 to 114 (1219200, 228600) and y 49 to 51 (622300,
  // 25400).
  const double pen[4] = {2, 0, 0, 0.5};
  std::string xml = freeformShapeXml(path, 5, pen);
  EXPECT_TRUE(contains(xml, "<a:off x=\"1219200\" y=\"622300\"/><a:ext cx=\"228600\" cy=\"25400\"/>")) << xml;
  // From the right end of the first ellipse through its bottom and left.
  EXPECT_TRUE(contains(xml, "<a:moveTo><a:pt x=\"101600\" y=\"12700\"/></a:moveTo>")) << xml;
  EXPECT_TRUE(contains(xml, "<a:pt x=\"50800\" y=\"25400\"/></a:cubicBezTo>")) << xml;
  EXPECT_TRUE(contains(xml, "<a:pt x=\"0\" y=\"12700\"/></a:cubicBezTo>")) << xml;
  EXPECT_TRUE(contains(xml, "<a:close/><a:moveTo><a:pt x=\"228600\" y=\"12700\"/></a:moveTo>")) << xml;
  // Eight points wide: four quarters each.
  EXPECT_EQ(8, count(xml, "<a:cubicBezTo>"));
}

TEST(PptxFreeform, BoundingBoxAndEmptyPaths) {
  PathRecord path;
  double minX = -1, minY = -1, maxX = -1, maxY = -1;
  // An empty path has no box, leaves the outputs untouched at −1 and writes no shape.
  EXPECT_FALSE(pathBoundingBox(path, minX, minY, maxX, maxY));
  EXPECT_EQ(-1, minX);
  EXPECT_EQ("", freeformShapeXml(path, 2));

  // The points (5, 40), (1, 30) and (9, 2) give x from 1 to 9 and y from 2 to 40. The shape sits
  // at 12700, 25400 with an extent of 8 by 38 points: 101600 by 482600.
  path.segments = {straight(5, 40, 1, 30), straight(1, 30, 9, 2)};
  ASSERT_TRUE(pathBoundingBox(path, minX, minY, maxX, maxY));
  EXPECT_EQ(1, minX);
  EXPECT_EQ(2, minY);
  EXPECT_EQ(9, maxX);
  EXPECT_EQ(40, maxY);
  std::string xml = freeformShapeXml(path, 2);
  EXPECT_TRUE(contains(xml, "<a:off x=\"12700\" y=\"25400\"/><a:ext cx=\"101600\" cy=\"482600\"/>"));

  // With neither segment straight there is no box to place the shape by, so nothing is written.
  path.segments[0].segmentKind = 1;
  path.segments[1].segmentKind = -1;
  EXPECT_EQ("", freeformShapeXml(path, 2));
}

// Written into a slide's text in place, a shape follows what the text held
// and is the shape freeformShapeXml gives; a path that makes none adds
// nothing.
TEST(PptxFreeform, AppendedShapesAreTheShapesMadeAlone) {
  PathRecord line, dashed, dots, none;
  line.segments = {straight(100, 200, 300, 200), straight(300, 200, 300, 250)};
  dashed.segments = {straight(0, 0, 100, 0)};
  dashed.dash = {3, 1};
  dashed.lineWidth = 2;
  dots.segments = {straight(100, 50, 100, 50)};
  dots.lineCap = 1;
  // The cases are a joined line, a dashed line, a round-capped dot and an empty path. Append
  // returns true exactly when the string made alone is non-empty, and adds that string unchanged
  // after the text already there.
  for (const PathRecord* path : {&line, &dashed, &dots, &none}) {
    const std::string alone = freeformShapeXml(*path, 9);
    std::string slide = "<p:spTree>";
    EXPECT_EQ(!alone.empty(), appendFreeformShapeXml(slide, *path, 9));
    EXPECT_EQ("<p:spTree>" + alone, slide);
  }
}

// --- tables ---------------------------------------------------------------

TableCellRecord cell(int row, int column, double width, double height, int columnSpan = 1,
                     int rowSpan = 1) {
  TableCellRecord c;
  // Rows and columns count from 1; the width and height are in points.
  c.row = row, c.column = column, c.width = width, c.height = height;
  c.columnSpan = columnSpan, c.rowSpan = rowSpan;
  // Black hairlines on every side, as a grid of rules draws them.
  for (TableCellBorder* b : {&c.borderLeft, &c.borderRight, &c.borderTop, &c.borderBottom}) b->drawn = true;
  return c;
}

// The four lines of a drawn black border of width 0, in the order left, right, top, bottom.
const char* const kBorderLines =
    "<a:lnL w=\"0\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\"><a:solidFill>"
    "<a:srgbClr val=\"000000\" /></a:solidFill><a:prstDash val=\"solid\" /><a:round /><a:headEnd "
    "type=\"none\" w=\"med\" len=\"med\" /><a:tailEnd type=\"none\" w=\"med\" len=\"med\" />"
    "</a:lnL><a:lnR w=\"0\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\"><a:solidFill><a:srgbClr "
    "val=\"000000\" /></a:solidFill><a:prstDash val=\"solid\" /><a:round /><a:headEnd "
    "type=\"none\" w=\"med\" len=\"med\" /><a:tailEnd type=\"none\" w=\"med\" len=\"med\" />"
    "</a:lnR><a:lnT w=\"0\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\"><a:solidFill><a:srgbClr "
    "val=\"000000\" /></a:solidFill><a:prstDash val=\"solid\" /><a:round /><a:headEnd "
    "type=\"none\" w=\"med\" len=\"med\" /><a:tailEnd type=\"none\" w=\"med\" len=\"med\" />"
    "</a:lnT><a:lnB w=\"0\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\"><a:solidFill><a:srgbClr "
    "val=\"000000\" /></a:solidFill><a:prstDash val=\"solid\" /><a:round /><a:headEnd "
    "type=\"none\" w=\"med\" len=\"med\" /><a:tailEnd type=\"none\" w=\"med\" len=\"med\" />"
    "</a:lnB>";
// A full cell's properties open with vertical centring before the lines.
const std::string kBorders = std::string("<a:tcPr anchor=\"ctr\">") + kBorderLines + "\n";

// The body written for a cell with no text.
const char* const kEmptyBody =
    "<a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:endParaRPr lang=\"en-US\" dirty=\"0\" "
    "altLang=\"zh-CN\"/></a:p></a:txBody>";

// A cell without a fill of its own lets what lies under it show.
std::string plainCell(const char* open = "<a:tc>", const char* fill = nullptr) {
  std::string fillXml = fill ? std::string("<a:solidFill><a:srgbClr val=\"") + fill + "\"/></a:solidFill>"
                             : std::string("<a:noFill/>");
  return std::string(open) + kEmptyBody + "\n" + kBorders + fillXml + "</a:tcPr></a:tc>";
}

std::string covered(const char* attributes) {
  // A cell covered by a span's first cell: an empty body and an empty tcPr, then a newline.
  return std::string("<a:tc") + attributes + ">" + kEmptyBody + "<a:tcPr/></a:tc>\n";
}

// A row piece of a tall cell keeps the lines along its own edges.
std::string coveredPiece(const char* attributes) {
  return std::string("<a:tc") + attributes + ">" + kEmptyBody + "<a:tcPr>" + kBorderLines + "</a:tcPr></a:tc>\n";
}

TEST(PptxTable, WholeFrameOfATwoByTwoTable) {
  TableRecord table;
  // 72 and 144 points become 914400 and 1828800, and 150 by 50 becomes 1905000 by 635000. Column
  // widths come from the cells (100 → 1270000, 50 → 635000) and row heights too (20 → 254000, 30 →
  // 381000).
  table.x = 72, table.y = 144, table.width = 150, table.height = 50;
  table.rows = 2, table.columns = 2;
  table.cells = {cell(1, 1, 100, 20), cell(1, 2, 50, 20), cell(2, 1, 100, 30),
                 cell(2, 2, 50, 30)};
  std::string expected =
      "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"9\" name=\"Table 4\"/>"
      "<p:cNvGraphicFramePr><a:graphicFrameLocks noGrp=\"1\"/></p:cNvGraphicFramePr><p:nvPr>"
      "<p:extLst><p:ext uri=\"{D42A27DB-BD31-4B8C-83A1-F6EECF244321}\"><p14:modId "
      "xmlns:p14=\"http://schemas.microsoft.com/office/powerpoint/2010/main\" "
      "val=\"3427464776\"/></p:ext></p:extLst></p:nvPr></p:nvGraphicFramePr>\n"
      "<p:xfrm><a:off x=\"914400\" y=\"1828800\"/><a:ext cx=\"1905000\" cy=\"635000\"/>"
      "</p:xfrm><a:graphic><a:graphicData "
      "uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tblPr>"
      "<a:tableStyleId>{616DA210-FB5B-4158-B5E0-FEB733F419BA}</a:tableStyleId></a:tblPr>"
      "<a:tblGrid><a:gridCol w=\"1270000\"/>\n<a:gridCol w=\"635000\"/>\n</a:tblGrid>\n"
      "<a:tr h=\"254000\">\n" +
      plainCell() + plainCell() + "</a:tr>\n<a:tr h=\"381000\">" + plainCell() + plainCell() +
      "</a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
  // The 9 is the frame's id; no URIs are passed.
  EXPECT_EQ(expected, tableFrameXml(table, {}, 9));
}

TEST(PptxTable, SpansAndMerges) {
  // Builds a 10 by 10 cell at (1, 1) with the given spans and merge flags.
  auto merged = [](int columnSpan, int rowSpan, bool start, bool more) {
    TableCellRecord c = cell(1, 1, 10, 10, columnSpan, rowSpan);
    c.mergeStart = start;
    c.mergeContinue = more;
    return c;
  };
  struct Case {
    const char* name;
    TableCellRecord record;
    std::string xml;
    int gridCells;
  } cases[] = {
      {"plain", merged(1, 1, false, false), plainCell(), 1},
      {"three columns", merged(3, 1, false, false),
       plainCell("<a:tc gridSpan=\"3\">") + covered(" hMerge=\"1\"") + covered(" hMerge=\"1\""), 3},
      {"merge start over two columns", merged(2, 2, true, false),
       plainCell("<a:tc rowSpan=\"2\" gridSpan=\"2\">") + covered(" hMerge=\"1\"  rowSpan=\"2\""),
       2},
      {"merge start", merged(1, 3, true, false), plainCell("<a:tc rowSpan=\"3\">"), 1},
      {"merge continued", merged(1, 2, false, true), coveredPiece(" vMerge=\"1\""), 1},
      {"merge continued over two columns", merged(2, 2, false, true),
       coveredPiece(" gridSpan=\"2\" vMerge=\"1\"") + covered(" hMerge=\"1\" vMerge=\"1\""), 2},
      {"two rows, no flag", merged(1, 2, false, false), "", 0},
      // A record that would match two forms is written once.
      {"plain and flagged", merged(1, 1, true, true), plainCell(), 1},
  };
  for (const Case& c : cases) {
    int gridCells = -1;
    // A column span is written as the first cell plus a covered hMerge cell for each further
    // column, and the count of grid cells written comes back through the pointer: 3 for a span of
    // three, 0 for a two-row cell with neither flag. A continuation keeps its border lines; its
    // further columns do not.
    EXPECT_EQ(c.xml, tableCellXml(c.record, {}, &gridCells)) << c.name;
    EXPECT_EQ(c.gridCells, gridCells) << c.name;
  }
}

TEST(PptxTable, FillColours) {
  TableCellRecord red = cell(1, 1, 10, 10);
  red.hasFill = true;
  // 153 sits in the low byte and is written first, giving 99, 66, 33 in hex. Passing nullptr shows
  // that the grid-cell count is optional.
  red.fillColor = 153 | 102 << 8 | 51 << 16;
  EXPECT_EQ(plainCell("<a:tc>", "996633"), tableCellXml(red, {}, nullptr));
}

// Each edge shows the page's line in its width and colour, or no line.
TEST(PptxTable, BordersAreThePagesLines) {
  TableCellRecord c = cell(1, 1, 10, 10);
  // 0.75 points becomes 9525 EMU (0.75 × 12700), and 0x0000C0 becomes C00000. An edge not drawn
  // writes noFill whatever its width or colour, as the bottom's 3 and white show.
  c.borderLeft = {true, 0.75, 0x0000C0};
  c.borderRight = {false, 0, 0};
  c.borderTop = {true, 2, 0};
  c.borderBottom = {false, 3, 0xFFFFFF};
  auto line = [](const char* side, const char* width, const char* colour) {
    return std::string("<a:") + side + " w=\"" + width +
           "\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\"><a:solidFill><a:srgbClr val=\"" + colour +
           "\" /></a:solidFill><a:prstDash val=\"solid\" /><a:round /><a:headEnd type=\"none\" w=\"med\" "
           "len=\"med\" /><a:tailEnd type=\"none\" w=\"med\" len=\"med\" /></a:" + side + ">";
  };
  std::string lines = line("lnL", "9525", "C00000") + "<a:lnR><a:noFill/></a:lnR>" + line("lnT", "25400", "000000") +
                      "<a:lnB><a:noFill/></a:lnB>";
  EXPECT_EQ("<a:tc>" + std::string(kEmptyBody) + "\n<a:tcPr anchor=\"ctr\">" + lines +
                "\n<a:noFill/></a:tcPr></a:tc>",
            tableCellXml(c, {}, nullptr));
  // As a continuation the cell drops its anchor and fill, keeps the same four lines and ends with
  // a newline.
  c.rowSpan = 2;
  c.mergeContinue = true;
  EXPECT_EQ("<a:tc vMerge=\"1\">" + std::string(kEmptyBody) + "<a:tcPr>" + lines + "</a:tcPr></a:tc>\n",
            tableCellXml(c, {}, nullptr));
}

// Rows of a table, each as its number of <a:tc> elements.
std::vector<int> rowCells(const std::string& xml, int* gridColumns) {
  *gridColumns = count(xml, "<a:gridCol ");
  std::vector<int> rows;
  size_t at = 0;
  while ((at = xml.find("<a:tr ", at)) != std::string::npos) {
    size_t end = xml.find("</a:tr>", at);
    std::string row = xml.substr(at, end - at);
    // "<a:tc>" and "<a:tc " are counted separately so that cells with attributes count too, while
    // "<a:tcPr" matches neither.
    rows.push_back(count(row, "<a:tc>") + count(row, "<a:tc "));
    at = end;
  }
  return rows;
}

TEST(PptxTable, EveryRowFillsTheGrid) {
  struct Case {
    const char* name;
    int columns;
    std::vector<TableCellRecord> cells;
    int gridColumns;
    const char* widths;  // the grid's columns
  } cases[] = {
      // A record that writes nothing leaves its row short: completed.
      {"short row", 2, {cell(1, 1, 60, 10), cell(1, 2, 40, 10), cell(2, 1, 60, 10, 1, 2)}, 2,
       "<a:gridCol w=\"762000\"/>\n<a:gridCol w=\"508000\"/>\n"},
      // A span wider than the detector's count widens the grid.
      {"wide span", 2, {cell(1, 1, 50, 10), cell(1, 2, 50, 10), cell(2, 1, 100, 10, 3)}, 3,
       "<a:gridCol w=\"635000\"/>\n<a:gridCol w=\"635000\"/>\n<a:gridCol w=\"0\"/>\n"},
      // Every cell of the middle column spans: its width is what the frame
      // leaves after the known columns.
      {"spanned column", 3,
       {cell(1, 1, 30, 10, 2), cell(1, 3, 20, 10), cell(2, 1, 10, 10), cell(2, 2, 40, 10, 2)}, 3,
       "<a:gridCol w=\"127000\"/>\n<a:gridCol w=\"508000\"/>\n<a:gridCol w=\"254000\"/>\n"},
      // No count from the detector at all.
      {"no count", 0, {cell(1, 1, 10, 10), cell(2, 1, 10, 10), cell(2, 2, 10, 10)}, 2,
       "<a:gridCol w=\"127000\"/>\n<a:gridCol w=\"127000\"/>\n"},
      // A count the records could never fill is not trusted.
      {"huge count", 2000000000, {cell(1, 1, 10, 10)}, 1, "<a:gridCol w=\"127000\"/>\n"},
  };
  for (const Case& c : cases) {
    TableRecord table;
    // The frame's width gives the columns no single-column cell sets. In "spanned column", column
    // 1 is 10 (row 2) and column 3 is 20 (row 1), so the middle gets 70 − 10 − 20 = 40 points,
    // 508000 EMU. In "wide span", 70 − 50 − 50 is below zero, and the added third column gets 0.
    table.width = 70;
    table.columns = c.columns;
    table.cells = c.cells;
    std::string xml = tableFrameXml(table, {}, 4);
    int gridColumns = 0;
    std::vector<int> rows = rowCells(xml, &gridColumns);
    EXPECT_EQ(c.gridColumns, gridColumns) << c.name;
    // After completion every row has as many tc elements as the grid has columns, covered cells
    // included.
    for (size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(gridColumns, rows[r]) << c.name << " row " << r;
    EXPECT_TRUE(contains(xml, std::string("<a:tblGrid>") + c.widths + "</a:tblGrid>"))
        << c.name << "\n" << xml;
  }
  TableRecord none;
  // A table with no cells writes nothing.
  EXPECT_EQ("", tableFrameXml(none, {}, 4));
}

KVPdfText* cellLine(std::vector<std::unique_ptr<KVPdfText>>& keep, const std::u32string& text,
                    double baseline, double xMin) {
  // keep owns the lines; the cells and cellParagraphsXml take raw pointers, which stay valid while
  // keep lives.
  keep.emplace_back(new KVPdfText(textLine(text)));
  keep.back()->baseline = baseline;
  keep.back()->xMin = xMin;
  return keep.back().get();
}

TEST(PptxTable, CellParagraphs) {
  std::vector<std::unique_ptr<KVPdfText>> keep;
  const std::string end =
      "<a:endParaRPr lang=\"en-US\" altLang=\"zh-CN\" dirty=\"0\" smtClean=\"0\" sz=\"1200\" "
      "><a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill>\n<a:latin "
      "typeface=\"Arial\"/></a:endParaRPr></a:p>\n";
  auto run = [](const char* text) {
    return std::string(
               "<a:r><a:rPr lang=\"en-US\" altLang=\"zh-CN\" dirty=\"0\" smtClean=\"0\" "
               "sz=\"1200\" ><a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill>\n<a:latin "
               "typeface=\"Arial\"/>\n</a:rPr><a:t>") +
           text + "</a:t></a:r>";
  };
  // With no lines the cell still gets one paragraph with bare end properties, the same as
  // kEmptyBody's.
  EXPECT_EQ(
      "<a:p><a:endParaRPr lang=\"en-US\" dirty=\"0\" altLang=\"zh-CN\"/></a:p>",
      cellParagraphsXml({}, {}));
  EXPECT_EQ("<a:p>" + run("one") + "\n" + end,
            cellParagraphsXml({cellLine(keep, U"one", 100, 0)}, {}));
  // Within 3 points: one paragraph; 3 or more apart: two; the same
  // truncated baseline and left edge: the first line alone.
  EXPECT_EQ("<a:p>" + run("b") + run("a") + end,
            cellParagraphsXml({cellLine(keep, U"a", 102.9, 0), cellLine(keep, U"b", 100.2, 0)}, {}));
  // 100.2 and 103.2 differ by 3.0, so they make two paragraphs. In the pair before, 102.9 and
  // 100.2 differ by 2.7 and share one paragraph, in order of baseline, so "b" at 100.2 comes
  // first.
  EXPECT_EQ("<a:p>" + run("a") + end + "<a:p>" + run("b") + end,
            cellParagraphsXml({cellLine(keep, U"a", 100.2, 0), cellLine(keep, U"b", 103.2, 0)}, {}));
  // Both baselines truncate to 100 and both lines start at 5, so "b" counts as the same line and
  // is left out.
  EXPECT_EQ("<a:p>" + run("a") + end,
            cellParagraphsXml({cellLine(keep, U"a", 100.3, 5), cellLine(keep, U"b", 100.8, 5)}, {}));
}

TEST(PptxTable, LinkedBoldLineInACell) {
  std::vector<std::unique_ptr<KVPdfText>> keep;
  // The URI at index 0 of the cell's list gives link0. Bold stays on the linked run, and
  // hlinkClick follows the latin typeface inside rPr.
  KVPdfText* line = cellLine(keep, U"go here", 100, 0);
  line->bold = true;
  line->hasLink = true;
  line->linkSegments = {piece(false, U"go "), piece(true, U"here", "http://x.org/")};
  TableCellRecord c = cell(1, 1, 10, 10);
  c.texts = {line};
  std::string xml = tableCellXml(c, {"http://x.org/"}, nullptr);
  EXPECT_TRUE(contains(xml,
                       "sz=\"1200\" b=\"1\" ><a:solidFill><a:srgbClr val=\"000000\"/>"
                       "</a:solidFill>\n<a:latin typeface=\"Arial\"/><a:hlinkClick "
                       "r:id=\"link0\"/></a:rPr><a:t>here</a:t></a:r>\n"))
      << xml;
  // The plain piece keeps the same style but has no hyperlink.
  EXPECT_TRUE(contains(xml, "<a:latin typeface=\"Arial\"/></a:rPr><a:t>go </a:t></a:r>\n"));
}

}  // namespace
