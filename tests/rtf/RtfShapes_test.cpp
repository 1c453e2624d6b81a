// Drawings, pictures, text boxes and table boxes as RTF shapes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <cmath>
#include <unistd.h>

#include "WriterTestSupport.h"
#include "rtf/RtfDocument.h"

namespace {

// One segment from (x0, y0) to (x1, y1). Its kind defaults to 0, and a kind-1 segment makes the
// drawing no polyline.
RtfDrawingSegment segment(double x0, double y0, double x1, double y1, int kind = 0) {
  RtfDrawingSegment s;
  s.lineX0 = x0;
  s.lineY0 = y0;
  s.lineX1 = x1;
  s.lineY1 = y1;
  s.segmentKind = kind;
  return s;
}

// A drawing of the given kind with line width 1, which is written as lineWidth 12700.
RtfDrawing drawing(int kind, std::vector<RtfDrawingSegment> segments) {
  RtfDrawing d;
  d.kind = kind;
  d.lineWidth = 1;
  d.segments = segments;
  return d;
}

TEST(DrawingTest, LineForm) {
  RtfDrawingSegment s = segment(10, 20, 5, 40);
  s.red = 255;
  RtfDrawing d = drawing(0, {s});
  // Points become twips, times 20: (10, 20) to (5, 40) gives left 200, top 400, right 100 and
  // bottom 800, with each end kept as given rather than ordered. Red 255 appears as a second
  // lineColor of 255.
  EXPECT_EQ(d.toRtf(),
            "{\\shp{\\*\\shpinst\\shpleft200\\shptop400\\shpright100\\shpbottom800\\shpfhdr0\\shpbxpage\\shpbypage\n"
            "\\shpwr3\\shpwrk0\\shpfblwtxt1\\shpz2\\shplid15300\n{\\sp{\\sn shapeType}{\\sv 20}}\n"
            "{\\sp{\\sn fFlipH}{\\sv 0}}\n{\\sp{\\sn fFlipV}{\\sv 0}}\n{\\sp{\\sn shapePath}{\\sv 4}}\n"
            "{\\sp{\\sn fFillOK}{\\sv 0}}\n{\\sp{\\sn fLayoutInCell}{\\sv 1}}\n{\\sp{\\sn lineColor}{\\sv 0}}\n"
            "{\\sp{\\sn lineWidth}{\\sv 12700}}\n{\\sp{\\sn lineColor}{\\sv 255}}\n{\\sp{\\sn lineDashing}{\\sv 0}}\n"
            "{\\sp{\\sn posrelh}{\\sv 1}}\n{\\sp{\\sn posrelv}{\\sv 1}}\n{\\sp{\\sn fArrowheadsOK}{\\sv 1}}\n"
            "{\\sp{\\sn fBehindDocument}{\\sv 1}}\n}}\n");
}

TEST(DrawingTest, ClosedAndOpenOutlines) {
  RtfDrawing triangle = drawing(1, {segment(0, 0, 10, 0), segment(10, 0, 10, 10), segment(10, 10, 0, 0)});
  int wide = 256 + 7;  // a colour past a byte keeps its low 8 bits
  // Green 263 keeps its low byte 7, which lands in the colour's second byte: 7 × 256 = 1792, the
  // lineColor expected below.
  triangle.segments[2].green = wide;
  std::string text = triangle.toRtf();
  // The vertices are the three segment starts and the last end, in twips: (10, 0) becomes (200,
  // 0).
  EXPECT_NE(text.find("{\\sp{\\sn pVerticies}{\\sv 8;4;(0,0);(200,0);(200,200);(0,0)}}\n"), std::string::npos);
  EXPECT_EQ(triangle.segmentInfoRtf(),
            "{\\sp{\\sn pSegmentInfo}{\\sv 2;10;16384;45824;1;45824;1;45824;1;45824;24577;32768}}\n");
  // Kind 1 is written at \shpz4, where kind 0 takes \shpz2 and kind 2 takes \shpz3.
  EXPECT_NE(text.find("\\shpleft0\\shptop0\\shpright200\\shpbottom200\\shpfhdr0\\shpbxpage\\shpbypage\n"
                      "\\shpwr3\\shpwrk0\\shpfblwtxt1\\shpz4\n"),
            std::string::npos);
  EXPECT_NE(text.find("{\\sp{\\sn geoRight}{\\sv 200}}\n{\\sp{\\sn geoBottom}{\\sv 200}}\n"), std::string::npos);
  // The outline takes its last segment's colour.
  EXPECT_NE(text.find("{\\sp{\\sn fillOpacity}{\\sv 0}}\n{\\sp{\\sn lineWidth}{\\sv 12700}}\n"
                      "{\\sp{\\sn lineColor}{\\sv 1792}}\n"),
            std::string::npos);
  RtfDrawing open = drawing(0, {segment(0, 0, 10, 0), segment(10, 0, 10, 10)});
  EXPECT_EQ(open.segmentInfoRtf(), "{\\sp{\\sn pSegmentInfo}{\\sv 2;7;16384;45824;1;45824;1;45824;32768}}\n");
  // maxX and minY run over every segment end: x values 0, 10, 10, 10 give 10, and y values 0, 0,
  // 0, 10 give 0.
  EXPECT_DOUBLE_EQ(open.maxX(), 10);
  EXPECT_DOUBLE_EQ(open.minY(), 0);
}

TEST(DrawingTest, FilledForm) {
  RtfDrawing d = drawing(2, {segment(5, 5, 15, 5), segment(15, 5, 15, 25), segment(15, 25, 5, 5)});
  // The colour packs red in the low byte: 1 + 2 × 256 + 3 × 65536 = 197121, the fillColor below.
  d.red = 1;
  d.green = 2;
  d.blue = 3;
  std::string text = d.toRtf();
  EXPECT_NE(text.find("\\shpz3\n"), std::string::npos);
  EXPECT_NE(text.find("{\\sp{\\sn fillColor}{\\sv 197121}}\n{\\sp{\\sn lineWidth}{\\sv 12700}}\n"
                      "{\\sp{\\sn fLine}{\\sv 0}}\n"),
            std::string::npos);
  // A filled form carries no lineColor and no fillOpacity, and fLine 0 switches its outline off.
  EXPECT_EQ(text.find("lineColor"), std::string::npos);
  EXPECT_EQ(text.find("fillOpacity"), std::string::npos);
}

TEST(DrawingTest, WhatIsNotWritten) {
  EXPECT_EQ(drawing(0, {segment(0, 0, 1, 1), segment(1, 1, 2, 2, 1)}).toRtf(), "");
  EXPECT_EQ(drawing(8, {segment(0, 0, 1, 1)}).toRtf(), "");
  EXPECT_EQ(drawing(-1, {segment(0, 0, 1, 1)}).toRtf(), "");
  EXPECT_FALSE(drawing(0, {segment(0, 0, 1, 1, 1)}).isPolyline());
  // An empty segment list still counts as a polyline and still writes a shape: a zero box and the
  // vertex list 8;1, but no segment info.
  EXPECT_TRUE(drawing(0, {}).isPolyline());
  EXPECT_EQ(drawing(0, {}).segmentInfoRtf(), "");
  std::string empty = drawing(0, {}).toRtf();
  EXPECT_NE(empty.find("\\shpleft0\\shptop0\\shpright0\\shpbottom0"), std::string::npos);
  EXPECT_NE(empty.find("{\\sv 8;1}"), std::string::npos);
  EXPECT_EQ(empty.find("pSegmentInfo"), std::string::npos);
}

TEST(DrawingTest, SegmentsThatDoNotJoinAreShapesOfTheirOwn) {
  // Two runs: a two-segment outline and a lone line.
  RtfDrawing d = drawing(0, {segment(0, 0, 10, 0), segment(10, 0, 10, 10), segment(50, 50, 60, 60)});
  std::string text = d.toRtf();
  EXPECT_EQ(count(text, "{\\shp{"), 2);
  EXPECT_NE(text.find("{\\sv 8;3;(0,0);(200,0);(200,200)}"), std::string::npos);
  EXPECT_NE(text.find("\\shpleft1000\\shptop1000\\shpright1200\\shpbottom1200\\shpfhdr0\\shpbxpage\\shpbypage\n"
                      "\\shpwr3\\shpwrk0\\shpfblwtxt1\\shpz2"),
            std::string::npos);
  // Filled shapes split the same way.
  RtfDrawing f = drawing(3, {segment(0, 0, 1, 0), segment(5, 5, 6, 5)});
  EXPECT_EQ(count(f.toRtf(), "{\\shp{"), 2);
}

TEST(DrawingTest, HostileCoordinatesSaturate) {
  // 1e300 × 20 saturates to the largest int, -1e300 to the smallest and NaN to 0. The line width
  // of 1e300 saturates the same way.
  RtfDrawing d = drawing(0, {segment(1e300, -1e300, std::nan(""), 0)});
  d.lineWidth = 1e300;
  std::string text = d.toRtf();
  EXPECT_NE(text.find("\\shpleft2147483647\\shptop-2147483648\\shpright0\\shpbottom0"), std::string::npos);
  EXPECT_NE(text.find("{\\sv 2147483647}"), std::string::npos);
}

TEST(PictureTest, BoxAndEmbeddedBytes) {
  // mkstemp replaces the XXXXXX of name in place, so name afterwards holds the path of the file it
  // created.
  char name[] = "/tmp/rtfpicXXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  const unsigned char bytes[] = {0x89, 0x50, 0x4E};
  ASSERT_EQ(write(fd, bytes, 3), 3);
  close(fd);
  RtfPicture p;
  p.x = 1;
  p.y = 2;
  p.width = 3;
  p.height = 4;
  p.path = name;
  EXPECT_EQ(readFileAsHex(name), "89504e");
  // Each box unit is 567 twips: x 1 gives left 567, and x + width = 4 gives right 2268. The bytes
  // come as lowercase hex inside a pngblip picture.
  EXPECT_EQ(p.toRtf(),
            "{\\shp{\\*\\shpinst\\shpleft567\\shptop1134\\shpright2268\\shpbottom3402"
            "\\shpfhdr0\\shpwr3\\shpwrk0\\shpfblwtxt1\\shpz0\\shpbxpage\\shpbypage\n"
            "{\\sp{\\sn fBehindDocument}{\\sv 1}}{\\sp{\\sn shapeType}{\\sv 75}}{\\sp{\\sn pib}{\\sv {\\pict\\pngblip \n"
            "89504e\n}}}}}\n");
  std::remove(name);
  // Once the file is gone, and for an empty path, the hex is empty. The picture still writes its
  // pict group, with an empty body.
  EXPECT_EQ(readFileAsHex(name), "");
  EXPECT_EQ(readFileAsHex(""), "");
  EXPECT_NE(p.toRtf().find("{\\pict\\pngblip \n\n}}}}}\n"), std::string::npos);
}

TEST(TextBoxTest, BoxPropertiesAndRun) {
  RtfTextBox box;
  box.x = 1;
  box.y = 2;
  box.width = 3;
  box.height = 4;
  box.run.reset(new RtfRun);
  box.run->wideText.assign(1, U'w');  // not "= U\"w\"": a false -Wrestrict of GCC 12 at -O3
  std::string text = box.toRtf();
  EXPECT_EQ(text.rfind("{\\shp{\\*\\shpinst\\shpleft567\\shptop1134\\shpright2268\\shpbottom3402", 0), 0u);
  size_t props = text.find("{\\sp{\\sn fFlipH}");
  size_t shptxt = text.find("{\\shptxt");
  // shptxt + 8 is just past the 8 characters of {\shptxt, so this pins 301 characters from the
  // first shape property to the end of that keyword.
  EXPECT_EQ(shptxt + 8 - props, 301u);
  EXPECT_EQ(text.substr(shptxt), "{\\shptxt\\plain\\sl0\\slmult0 \\ql{\\f0\\fs18{w}}\n}}}\n");
}

TEST(TableTest, BoxRowsAndCells) {
  RtfTableBox box;
  box.left = 1000;
  box.top = 2000;
  box.right = 5000;
  box.bottom = 3000;
  std::string empty = box.toRtf();
  // An empty table box is written 100 wider and 300 taller than its edges. It carries lTxid 31832,
  // part of the properties pandoc reads as cell text.
  EXPECT_NE(empty.find("\\shpleft1000\\shptop2000\\shpright5100\\shpbottom3300\n"), std::string::npos);
  EXPECT_EQ(empty.substr(empty.size() - 4), "}}}\n");
  EXPECT_NE(empty.find("{\\sp{\\sn lTxid}{\\sv 31832}}\n"), std::string::npos);
  box.addRow();
  // The properties below show what these arguments give: \clvmgf, \clvmrg, \cellx2880,
  // \clftsWidth3 and \clwWidth1440.
  box.lastRow()->addCell(true, true, 2880, 3, 1440);
  box.lastRow()->lastCell()->paragraph.addRun(U"a", 0, 0, false, false, 0, true, false);
  box.lastRow()->addCell(false, false, 4000, 3, 1120);
  RtfTableCell& first = *box.lastRow()->cells[0];
  EXPECT_EQ(first.propertiesRtf(),
            "\\clvmgf\\clvmrg\\clvertalt \\clbrdrl\\brdrs\\brdrw15 \\clbrdrt\\brdrs\\brdrw15 \\clbrdrr\\brdrs\\brdrw15 "
            "\\clbrdrb\\brdrs\\brdrw15 \\cltxlrtb\\clftsWidth3\\clwWidth1440\\cellx2880 \n");
  EXPECT_EQ(first.contentRtf(), "\\plain\\intbl\\sl0\\slmult0 \\ql{\\f0\\fs18{a}}\n\\cell\n");
  std::string row = box.lastRow()->toRtf();
  // A row opens with \pard\plain and \trowd numbered 0. It writes every cell's properties, the
  // second cell's \cellx4000 included, before the first \cell, and ends with \row.
  EXPECT_EQ(row.rfind("\\pard\\plain \n\\trowd\\irow0\\irowband0\\clvmgf", 0), 0u);
  EXPECT_LT(row.find("\\cellx4000"), row.find("\\cell\n"));
  EXPECT_EQ(row.substr(row.size() - 4), "\\row");
}

}  // namespace
