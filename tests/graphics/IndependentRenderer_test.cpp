// Filled-shape pictures against an independent renderer: each shape is written
// into a PDF page and drawn by `mutool draw -A 0 -r 72`, and the same shape,
// captured, goes through the vector and picture steps; the painted pixels of
// the picture and of the rendering must overlap with an intersection over
// union of at least 0.9.
#include <gtest/gtest.h>

#include <cstdlib>

#include "GraphicsTestKit.h"
#include "TestPdf.h"
#include "KVPdf/graphics/PagePictures.h"
#include "KVPdf/graphics/ShapeGroups.h"
#include "MissingTool.h"

using namespace graphics_test;

namespace {

// The page size of the fixture and of the PDF's MediaBox; kPageH also turns y upward, so y 40 on
// the page becomes 60 in the PDF.
const double kPageW = 200, kPageH = 100;

// The shape's outline as PDF path operators, y turned upward: the same
// joins as the picture steps make.
std::string pdfPath(const CapturedShape& s) {
  std::string out;
  char buf[256];
  bool first = true;
  // Each captured segment carries its own start. The first start opens the path with "m", and
  // every later start becomes an "l" to that point. For example, line(10, 40, 90, 40) first gives
  // "10.0000 60.0000 m 90.0000 60.0000 l".
  auto y = [](double v) { return kPageH - v; };
  for (const ShapePoint& p : s.points) {
    // Kind 0 is a straight segment; any other kind is written as a cubic "c" through its three
    // further points.
    if (p.segmentKind == 0) {
      std::snprintf(buf, sizeof buf, "%.4f %.4f %s %.4f %.4f l\n", p.lineX0, y(p.lineY0), first ? "m" : "l",
                    p.lineX1, y(p.lineY1));
    } else {
      std::snprintf(buf, sizeof buf, "%.4f %.4f %s %.4f %.4f %.4f %.4f %.4f %.4f c\n", p.curveX0, y(p.curveY0),
                    first ? "m" : "l", p.curveX1, y(p.curveY1), p.curveX2, y(p.curveY2), p.curveX3, y(p.curveY3));
    }
    out += buf;
    first = false;
  }
  return out;
}

std::string pdfOf(const CapturedShape& s) {
  char colour[96];
  // Kinds up to shapePaintStrokeClose set the stroke colour ("RG"), and the rest set the fill
  // colour ("rg"). Channels go from 0-255 to 0-1, so 200 is written as 0.7843.
  std::snprintf(colour, sizeof colour, "%.4f %.4f %.4f %s %.4f w\n", s.red / 255.0, s.green / 255.0,
                s.blue / 255.0, s.paintKind <= shapePaintStrokeClose ? "RG" : "rg", s.lineWidth);
  // A stroke is painted open with "S". Even-odd fills close the subpath and use "f*", and every
  // other kind closes it and uses the nonzero "f".
  const char* op = s.paintKind == shapePaintStroke ? "S" : s.paintKind == shapePaintFillEvenOdd ? "h f*" : "h f";
  std::string content = std::string(colour) + pdfPath(s) + op + "\n";
  // The page's references expect these four objects as 1 to 4 in list order. The stream's Length
  // is the content's byte count.
  return makePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
                  "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"});
}

struct IouCase {
  const char* name;
  CapturedShape shape;
};

class AgainstMutool : public ::testing::TestWithParam<IouCase> {};

TEST_P(AgainstMutool, PaintedPixelsOverlap) {
  if (std::system("mutool -v > /dev/null 2>&1") != 0) SKIP_OR_FAIL_FOR_MISSING("mutool is not installed");
  PageFixture f(kPageW, kPageH);
  CapturedShape s = GetParam().shape;
  std::string pdf = f.temp.path + "/shape.pdf", png = f.temp.path + "/shape.png";
  FILE* file = fopen(pdf.c_str(), "wb");
  ASSERT_TRUE(file);
  std::string bytes = pdfOf(s);
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);
  // "-A 0" turns antialiasing off, so pixels are painted or not. "-r 72" gives one pixel per
  // point, so the rendering's pixels line up with page points.
  std::string render = "mutool draw -q -A 0 -r 72 -o '" + png + "' '" + pdf + "' 2>/dev/null";
  ASSERT_EQ(0, std::system(render.c_str()));

  // The same shape goes through both steps on one context, vectors first, as the driver runs them.
  addShapes(&f.settings, {s});
  PageContext context(f.settings, &f.model, 0, f.source.get(), &f.folder);
  extractPageVectors(context);
  extractPagePictures(context);
  ASSERT_EQ(1u, f.images().size());
  const KVPdfImage* picture = f.images()[0];
  // The picture's offset in points is truncated to whole points, which are rendering pixels at 72
  // dpi. The script's first number on its output is the intersection over union.
  std::string command = std::string("/usr/bin/python3 ") + TEST_SCRIPTS_DIR + "/picture_iou.py '" + png + "' '" +
                        picture->path + "' " + std::to_string(static_cast<int>(picture->x)) + " " +
                        std::to_string(static_cast<int>(picture->y));
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  double iou = 0;
  ASSERT_EQ(1, fscanf(pipe, "%lf", &iou));
  EXPECT_EQ(0, pclose(pipe));
  EXPECT_GE(iou, 0.9) << GetParam().name << ": " << fileName(picture->path);
}

// Both circles run the same way, so only an even-odd fill leaves the inner one open.
std::vector<ShapePoint> ring(double cx, double cy, double outer, double inner) {
  std::vector<ShapePoint> points = circle(cx, cy, outer);
  for (const ShapePoint& p : circle(cx, cy, inner)) points.push_back(p);
  return points;
}

// The inner square lies 20 points inside the outer one on each side, and both go the same way.
std::vector<ShapePoint> frame() {
  std::vector<ShapePoint> points = rect(110, 10, 70, 70);
  for (const ShapePoint& p : rect(130, 30, 30, 30)) points.push_back(p);
  return points;
}

// A pie wedge: centre, a line to the arc, a quarter arc, closed.
std::vector<ShapePoint> wedge(double cx, double cy, double r) {
  // This is the control-point distance of a quarter-circle cubic: for r 60 it is 33.138.
  const double k = 0.5523 * r;
  return {line(cx, cy, cx + r, cy), curve(cx + r, cy, cx + r, cy + k, cx + k, cy + r, cx, cy + r),
          line(cx, cy + r, cx, cy)};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AgainstMutool,
    ::testing::Values(IouCase{"CurvedFill", shape(shapePaintFill, circle(60, 50, 30), 200, 30, 30)},
                      IouCase{"EvenOddRing", shape(shapePaintFillEvenOdd, ring(100, 50, 40, 20), 20, 90, 200)},
                      IouCase{"PieWedge", shape(shapePaintFill, wedge(40, 20, 60), 10, 160, 10)},
                      IouCase{"StraightTriangle",
                              shape(shapePaintFill, polygon({{20, 10}, {180, 30}, {60, 90}}), 90, 90, 0)},
                      IouCase{"StraightFrame", shape(shapePaintFillEvenOdd, frame(), 0, 0, 0)}),
    [](const ::testing::TestParamInfo<IouCase>& info) { return std::string(info.param.name); });

}  // namespace
