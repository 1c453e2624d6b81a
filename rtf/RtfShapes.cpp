// Floating objects of the document: drawings, pictures, text boxes and
// table boxes, each placed relative to the page and behind the text.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "SaturatingCast.h"
#include "rtf/RtfDocument.h"
#include "rtf/RtfText.h"

namespace {

// Points to twips at 20 per point, passed through saturatingTruncate so an out-of-range value
// clamps instead of wrapping; 12.5 pt gives 250.
int twips(double points) { return saturatingTruncate(points * 20); }

// Points to EMUs at 12700 per point; a 0.5-point line width gives 6350.
int emuWidth(double points) { return saturatingTruncate(points * 12700); }

int shapeColor(int red, int green, int blue) { return (red & 255) + 256 * (green & 255) + 65536 * (blue & 255); }

// Name and value are inserted as given, with no escaping, so callers pass plain names and values
// already in RTF form.
std::string property(const char* name, const std::string& value) {
  return std::string("{\\sp{\\sn ") + name + "}{\\sv " + value + "}}\n";
}

std::string property(const char* name, int value) { return property(name, appendInt("", value)); }

struct Box {
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

// Bounding box of the segments from begin up to end: each segment's two end points are ordered
// first, and the first segment seeds all four edges, so no sentinel values are needed. An empty
// range leaves every edge 0. For example, (10,5)→(2,8) and (2,8)→(4,1) give minX 2, maxX 10, minY
// 1, maxY 8.
Box boxOf(const RtfDrawingSegment* begin, const RtfDrawingSegment* end) {
  Box box;
  for (const RtfDrawingSegment* s = begin; s != end; ++s) {
    double x0 = s->lineX0 < s->lineX1 ? s->lineX0 : s->lineX1;
    double x1 = s->lineX0 < s->lineX1 ? s->lineX1 : s->lineX0;
    double y0 = s->lineY0 < s->lineY1 ? s->lineY0 : s->lineY1;
    double y1 = s->lineY0 < s->lineY1 ? s->lineY1 : s->lineY0;
    if (s == begin || x0 < box.minX) box.minX = x0;
    if (s == begin || x1 > box.maxX) box.maxX = x1;
    if (s == begin || y0 < box.minY) box.minY = y0;
    if (s == begin || y1 > box.maxY) box.maxY = y1;
  }
  return box;
}

// Counts the vertices as 1 for the starting point, plus 1 per straight segment (kind 0) and 20 per
// kind-1 segment; other kinds add none. A run is closed when its last end lies within 0.01 of its
// first start on both axes. For example, three closed straight segments give 4 vertices and a
// count of 2 * 4 + 2 = 10.
std::string segmentInfo(const RtfDrawingSegment* begin, const RtfDrawingSegment* end) {
  if (begin == end) return "";
  const RtfDrawingSegment& last = *(end - 1);
  double dx = begin->lineX0 - last.lineX1;
  double dy = begin->lineY0 - last.lineY1;
  bool closed = dx < 0.01 && dx > -0.01 && dy < 0.01 && dy > -0.01;
  long long vertices = 1;
  for (const RtfDrawingSegment* s = begin; s != end; ++s) {
    if (s->segmentKind == 0) vertices += 1;
    if (s->segmentKind == 1) vertices += 20;
  }
  // One leading pair of entries, then one repeated pair for each vertex after the first.
  std::string entries = "16384;45824;";
  for (long long v = 1; v < vertices; ++v) entries += "1;45824;";
  // The count covers every entry written: two per vertex, plus the end entry, plus one more when
  // closed. Two open segments give 3 vertices and a count of 7.
  long long count = 2 * vertices + (closed ? 2 : 1);
  return "{\\sp{\\sn pSegmentInfo}{\\sv 2;" + appendInt("", saturatingTruncate(static_cast<double>(count))) + ";" +
         entries + (closed ? "24577;32768}}\n" : "32768}}\n");
}

// Points are in twips from the box's top-left corner. The first segment contributes its start,
// then every segment its end, so n segments give n + 1 points, which is the leading count. With
// minX 2, an x of 3.5 becomes 30.
std::string vertexList(const RtfDrawingSegment* begin, const RtfDrawingSegment* end, const Box& box) {
  auto x = [&](double v) { return appendInt("", twips(v - box.minX)); };
  auto y = [&](double v) { return appendInt("", twips(v - box.minY)); };
  std::string out = appendInt("{\\sv 8;", static_cast<int>(end - begin) + 1);
  for (const RtfDrawingSegment* s = begin; s != end; ++s) {
    if (s == begin) out += ";(" + x(s->lineX0) + "," + y(s->lineY0) + ")";
    out += ";(" + x(s->lineX1) + "," + y(s->lineY1) + ")";
  }
  return out + "}";
}

// Opens a shape group with its page box in twips; callers append flags and properties, then close
// it with two braces.
std::string shapeStart(int left, int top, int right, int bottom) {
  return appendInt("{\\shp{\\*\\shpinst\\shpleft", left) + appendInt("\\shptop", top) +
         appendInt("\\shpright", right) + appendInt("\\shpbottom", bottom);
}

// The box is taken straight from the segment's start and end, in drawing order, not sorted like
// boxOf.
std::string lineShape(const RtfDrawingSegment& s, double lineWidth) {
  std::string out = shapeStart(twips(s.lineX0), twips(s.lineY0), twips(s.lineX1), twips(s.lineY1));
  out += "\\shpfhdr0\\shpbxpage\\shpbypage\n\\shpwr3\\shpwrk0\\shpfblwtxt1\\shpz2\\shplid15300\n";
  out += property("shapeType", 20) + property("fFlipH", 0) + property("fFlipV", 0) + property("shapePath", 4) +
         property("fFillOK", 0) + property("fLayoutInCell", 1) + property("lineColor", 0) +
         property("lineWidth", emuWidth(lineWidth)) + property("lineColor", shapeColor(s.red, s.green, s.blue)) +
         property("lineDashing", 0) + property("posrelh", 1) + property("posrelv", 1) +
         property("fArrowheadsOK", 1) + property("fBehindDocument", 1);
  return out + "}}\n";
}

// An outline (filled false) or a filled shape of the segments.
std::string freeformShape(const RtfDrawingSegment* begin, const RtfDrawingSegment* end, const RtfDrawing& d,
                          bool filled) {
  // Vertices are written relative to this box, and geoRight/geoBottom give its size, so the drawn
  // path and the page position agree.
  Box box = boxOf(begin, end);
  std::string out = shapeStart(twips(box.minX), twips(box.minY), twips(box.maxX), twips(box.maxY));
  out += "\\shpfhdr0\\shpbxpage\\shpbypage\n";
  out += filled ? "\\shpwr3\\shpwrk0\\shpfblwtxt1\\shpz3\n" : "\\shpwr3\\shpwrk0\\shpfblwtxt1\\shpz4\n";
  out += property("shapeType", 0) + property("fFlipH", 0) + property("fFlipV", 0) +
         property("geoRight", twips(box.maxX - box.minX)) + property("geoBottom", twips(box.maxY - box.minY)) +
         property("posrelh", 1) + property("posrelv", 1) + property("shapePath", 4);
  out += "{\\sp{\\sn pVerticies}" + vertexList(begin, end, box) + "}\n";
  out += segmentInfo(begin, end);
  // A filled shape takes the drawing's own colour and has its outline switched off.
  if (filled) {
    out += property("fFillOK", 1) + property("fFilled", 1) + property("fillColor", shapeColor(d.red, d.green, d.blue)) +
           property("lineWidth", emuWidth(d.lineWidth)) + property("fLine", 0);
  } else {
    // The outline takes the colour of its last segment.
    int color = begin == end ? shapeColor(d.red, d.green, d.blue)
                             : shapeColor((end - 1)->red, (end - 1)->green, (end - 1)->blue);
    // The fill is switched on but with colour 0 and opacity 0, so only the stroked line shows.
    out += property("fFillOK", 1) + property("fFilled", 1) + property("fillColor", 0) + property("fillOpacity", 0) +
           property("lineWidth", emuWidth(d.lineWidth)) + property("lineColor", color);
  }
  out += property("lineDashing", 0) + property("fArrowheadsOK", 1) + property("fLayoutInCell", 1) +
         property("fBehindDocument", 1);
  return out + "}}\n";
}

// Same 0.01-point tolerance on both axes as the closed test in segmentInfo.
bool joins(const RtfDrawingSegment& previous, const RtfDrawingSegment& next) {
  double dx = next.lineX0 - previous.lineX1;
  double dy = next.lineY0 - previous.lineY1;
  return dx < 0.01 && dx > -0.01 && dy < 0.01 && dy > -0.01;
}

// The box of a picture or text box: cm to twips, each product on its own.
std::string floatingBox(double x, double y, double width, double height) {
  int left = saturatingTruncate(x * 567);
  int top = saturatingTruncate(y * 567);
  // Right and bottom add the separately truncated size to the truncated corner: x 1.0 and width
  // 2.0 give left 567 and right 567 + 1134 = 1701.
  int right = saturatingTruncate(static_cast<double>(left) + saturatingTruncate(width * 567));
  int bottom = saturatingTruncate(static_cast<double>(top) + saturatingTruncate(height * 567));
  return shapeStart(left, top, right, bottom) +
         "\\shpfhdr0\\shpwr3\\shpwrk0\\shpfblwtxt1\\shpz0\\shpbxpage\\shpbypage\n";
}

}  // namespace

// An empty drawing counts as a polyline.
bool RtfDrawing::isPolyline() const {
  for (const RtfDrawingSegment& s : segments) {
    if (s.segmentKind != 0) return false;
  }
  return true;
}

// Each bound recomputes the whole box; an empty drawing reports 0.
double RtfDrawing::minX() const { return segments.empty() ? 0 : boxOf(&segments.front(), &segments.back() + 1).minX; }
double RtfDrawing::minY() const { return segments.empty() ? 0 : boxOf(&segments.front(), &segments.back() + 1).minY; }
double RtfDrawing::maxX() const { return segments.empty() ? 0 : boxOf(&segments.front(), &segments.back() + 1).maxX; }
double RtfDrawing::maxY() const { return segments.empty() ? 0 : boxOf(&segments.front(), &segments.back() + 1).maxY; }

std::string RtfDrawing::segmentInfoRtf() const {
  if (segments.empty()) return "";
  return segmentInfo(&segments.front(), &segments.back() + 1);
}

std::string RtfDrawing::toRtf() const {
  // Only all-straight drawings are written. Kinds 0 and 1 are outlines, kinds 2 to 7 are filled,
  // and any other kind gives "".
  if (!isPolyline()) return "";
  bool filled = kind >= 2 && kind <= 7;
  if (kind != 0 && kind != 1 && !filled) return "";
  // A drawing with no segments still yields one freeform shape, with a zero box and a single
  // point.
  if (segments.empty()) return filled ? freeformShape(nullptr, nullptr, *this, true)
                                      : freeformShape(nullptr, nullptr, *this, false);
  // Each run of joined segments is one shape: a vertex list holds only
  // connected points.
  std::string out;
  const RtfDrawingSegment* begin = &segments.front();
  const RtfDrawingSegment* end = begin + segments.size();
  while (begin != end) {
    // A run grows while each next segment starts where the previous one ended: A→B, B→C, D→E gives
    // runs of two segments and one.
    const RtfDrawingSegment* runEnd = begin + 1;
    while (runEnd != end && joins(*(runEnd - 1), *runEnd)) ++runEnd;
    // A lone unfilled segment becomes a plain line shape; a lone filled segment still becomes a
    // freeform.
    if (!filled && runEnd - begin == 1) {
      out += lineShape(*begin, lineWidth);
    } else {
      out += freeformShape(begin, runEnd, *this, filled);
    }
    begin = runEnd;
  }
  return out;
}

// Lowercase hex, two digits per byte in file order, read in 64 KiB blocks. The bytes of the final
// short read are kept because gcount is taken before the loop tests the stream again. An empty
// path or an unopenable file gives "", leaving the picture with no data.
std::string readFileAsHex(const std::string& path) {
  if (path.empty()) return "";
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  char buffer[65536];
  while (in) {
    in.read(buffer, sizeof buffer);
    std::streamsize n = in.gcount();
    for (std::streamsize i = 0; i < n; ++i) {
      unsigned char b = static_cast<unsigned char>(buffer[i]);
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

// Same encoding as readFileAsHex, for bytes already in memory.
std::string bytesAsHex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// The box is in cm. The PNG data comes from the held bytes when present, otherwise from the file
// at path.
std::string RtfPicture::toRtf() const {
  // A held picture is never looked for on the disk: its name names no file.
  return floatingBox(x, y, width, height) +
         "{\\sp{\\sn fBehindDocument}{\\sv 1}}{\\sp{\\sn shapeType}{\\sv 75}}{\\sp{\\sn pib}{\\sv {\\pict\\pngblip \n" +
         (bytes ? bytesAsHex(*bytes) : readFileAsHex(path)) + "\n}}}}}\n";
}

// No fill, no line and zero text insets, so the text box shows only its runs, placed relative to
// the page.
std::string RtfTextBox::toRtf() const {
  std::string out = floatingBox(x, y, width, height) +
                    "{\\sp{\\sn fFlipH}{\\sv 0}}{\\sp{\\sn fFlipV}{\\sv 0}}{\\sp{\\sn fFilled}{\\sv 0}}"
                    "{\\sp{\\sn fLine}{\\sv 0}}{\\sp{\\sn dxTextLeft}{\\sv 0}}{\\sp{\\sn dyTextTop}{\\sv 0}}"
                    "{\\sp{\\sn dxTextRight}{\\sv 0}}{\\sp{\\sn dyTextBottom}{\\sv 0}}{\\sp{\\sn posrelh}{\\sv 1}}"
                    "{\\sp{\\sn posrelv}{\\sv 1}}";
  // The turn is in 16.16 fixed-point degrees, clockwise about the centre.
  int degrees = ((rotation % 360) + 360) % 360;
  // A rotation of -90 normalises to 270 and is written as 270 * 65536 = 17694720; no property is
  // written when there is no turn.
  if (degrees != 0) out += "{\\sp{\\sn rotation}" + appendInt("{\\sv ", degrees * 65536) + "}}";
  out += "{\\sp{\\sn fBehindDocument}{\\sv 1}}{\\shptxt";
  // The run comes first, then moreRuns in order; a null run is skipped.
  if (run) run->appendRtf(out);
  for (const auto& more : moreRuns) more->appendRtf(out);
  return out + "}}}\n";
}

// Returns the new row count, i.e. the 1-based number of the row just added.
int RtfTableBox::addRow() {
  tableRows.emplace_back(new RtfTableRow);
  return static_cast<int>(tableRows.size());
}

// Edges and widths are cut to int through saturatingTruncate; returns the new cell count.
int RtfTableRow::addCell(bool mergeStart, bool mergeContinue, float rightEdge, int widthType, float width) {
  std::unique_ptr<RtfTableCell> cell(new RtfTableCell);
  cell->mergeStart = mergeStart;
  cell->mergeContinue = mergeContinue;
  cell->rightEdge = saturatingTruncate(rightEdge);
  cell->widthType = widthType;
  cell->width = saturatingTruncate(width);
  cells.push_back(std::move(cell));
  return static_cast<int>(cells.size());
}

// Each side with a positive width gets a border, in the order left, top, right, bottom. With
// colorKeys its colour is written as a mark to be numbered on the way out; otherwise a
// non-negative colour number is written directly, and a negative one leaves the border without a
// colour.
std::string RtfTableCell::propertiesRtf() const {
  std::string out;
  if (mergeStart) out += "\\clvmgf";
  if (mergeContinue) out += "\\clvmrg";
  out += "\\clvertalt ";
  const char* const sides[4] = {"\\clbrdrl", "\\clbrdrt", "\\clbrdrr", "\\clbrdrb"};
  for (int k = 0; k < 4; ++k) {
    if (borderWidth[k] <= 0) continue;
    out += std::string(sides[k]) + appendInt("\\brdrs\\brdrw", borderWidth[k]);
    if (colorKeys) {
      appendRtfMark(out, kRtfMarkBorderColor, borderColor[k]);
    } else if (borderColor[k] >= 0) {
      out += appendInt("\\brdrcf", borderColor[k]);
    }
    out += " ";
  }
  out += "\\cltxlrtb";
  // The cell ends at rightEdge, in absolute twips from the row's start.
  out += appendInt("\\clftsWidth", widthType) + appendInt("\\clwWidth", width) + appendInt("\\cellx", rightEdge);
  return out + " \n";
}

std::string RtfTableCell::contentRtf() const { return paragraph.toRtf() + "\\cell\n"; }

// Every cell's properties are written before any cell's content, because the row definition must
// come before its cells. Every row is marked irow0 and irowband0.
std::string RtfTableRow::toRtf() const {
  std::string out = "\\pard\\plain \n\\trowd\\irow0\\irowband0";
  for (const auto& cell : cells) out += cell->propertiesRtf();
  for (const auto& cell : cells) out += cell->contentRtf();
  return out + "\\row";
}

// The box grows by 100 twips on the right and 300 at the bottom beyond the table's edges, and the
// rows are written inside the shape's text.
std::string RtfTableBox::toRtf() const {
  std::string out = "\n" + shapeStart(left, top, saturatingTruncate(static_cast<double>(right) + 100),
                                       saturatingTruncate(static_cast<double>(bottom) + 300)) + "\n";
  out += "\\shpfhdr0\\shpbxpage\\shpbypage\n\\shpwr3\\shpwrk0\\shpfblwtxt1\\shpz3\n"
         "{\\sp{\\sn shapeType}{\\sv 1}}\n{\\sp{\\sn lTxid}{\\sv 31832}}\n{\\sp{\\sn fFilled}{\\sv 0}}\n"
         "{\\sp{\\sn fLine}{\\sv 0}}\n{\\sp{\\sn dxTextLeft}{\\sv 0}}\n{\\sp{\\sn dyTextTop}{\\sv 0}}\n"
         "{\\sp{\\sn dxTextRight}{\\sv 0}}\n{\\sp{\\sn dyTextBottom}{\\sv 0}}\n{\\sp{\\sn fBehindDocument}{\\sv 1}}\n"
         "{\\shptxt\\pard\\li5\\sl240\\slmult1\\sb34\\f3\\fs21\\b0\\expnd0\\expndtw1\\charscalex100";
  for (const auto& row : tableRows) out += row->toRtf();
  return out + "}}}\n";
}
