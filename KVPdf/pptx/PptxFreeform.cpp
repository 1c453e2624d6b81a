#include "KVPdf/pptx/PptxFreeform.h"

#include <cmath>

#include "KVPdf/pptx/PptxXml.h"
#include "model/PageRecords.h"

namespace {

// Outline widths: 13229 EMU per point, kept inside the format's range.
int lineWidthEmu(double points) {
  double w = points * 13229;
  if (!(w > 0)) return 0;
  if (w >= 20116800) return 20116800;
  return static_cast<int>(w);
}

// An opacity of 0-1 in thousandths of a percent, the unit of a:alpha;
// others are clamped, NaN to 0.
int alphaPercentThousandths(double alpha) {
  if (!(alpha > 0)) return 0;
  if (alpha >= 1) return 100000;
  return static_cast<int>(std::lround(alpha * 100000));
}

// The cap attribute of an outline: the ends of its lines and dashes.
const char* capText(int cap) {
  return cap == 1 ? "rnd" : cap == 2 ? "sq" : "flat";
}

// A length in line widths as a:ds takes it, in thousandths of a percent,
// kept within the attribute's range.
int widthsPercentThousandths(double widths) {
  double v = widths * 100000;
  if (!(v > 0)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  return static_cast<int>(std::lround(v));
}

// The presets, in line widths on and off, and their names. A pattern is
// written as a preset only with flat caps: the other caps may be counted
// inside a preset's dashes by some readers.
struct DashPreset {
  const char* name;
  std::vector<double> lengths;
};

const std::vector<DashPreset>& dashPresets() {
  static const std::vector<DashPreset> presets = {
      {"sysDot", {1, 1}},
      {"sysDash", {3, 1}},
      {"dot", {1, 3}},
      {"dash", {4, 3}},
      {"lgDash", {8, 3}},
      {"sysDashDot", {3, 1, 1, 1}},
      {"dashDot", {4, 3, 1, 3}},
      {"lgDashDot", {8, 3, 1, 3}},
      {"sysDashDotDot", {3, 1, 1, 1, 1, 1}},
      {"lgDashDotDot", {8, 3, 1, 3, 1, 3}},
  };
  return presets;
}

// The shortest run of pairs the pattern repeats.
std::vector<double> shortestPeriod(const std::vector<double>& lengths) {
  size_t n = lengths.size();
  for (size_t p = 2; p < n; p += 2) {
    if (n % p != 0) continue;
    bool repeats = true;
    for (size_t i = p; i < n && repeats; ++i) repeats = std::fabs(lengths[i] - lengths[i - p]) <= 1e-9;
    if (repeats) return std::vector<double>(lengths.begin(), lengths.begin() + static_cast<long>(p));
  }
  return lengths;
}

// The pattern in line widths as pairs on and off, starting at the first
// dash of each subpath: the phase turns the pattern round. Empty when the
// stroke is solid (no pattern, or no gap in it). leadGap is the length in
// points of a gap the page starts each subpath with before that first dash,
// 0 unless the caps are round or square (see below).
std::vector<double> dashPairs(const PathRecord& path, double& leadGap) {
  leadGap = 0;
  std::vector<double> lengths;
  // Line widths as written (13229 EMU a point), in points; a line of no
  // width is drawn about a point wide.
  double unit = lineWidthEmu(path.lineWidth) / 12700.0;
  if (!(unit > 0)) unit = 1.0;
  double period = 0, gaps = 0;
  for (size_t i = 0; i < path.dash.size(); ++i) {
    double v = path.dash[i];
    if (!(v >= 0) || !std::isfinite(v)) return {};
    lengths.push_back(v / unit);
  }
  // An odd count runs through twice, the second time with on and off swapped.
  if (lengths.size() % 2 == 1) lengths.insert(lengths.end(), lengths.begin(), lengths.end());
  for (size_t i = 0; i < lengths.size(); ++i) {
    period += lengths[i];
    if (i % 2 == 1) gaps += lengths[i];
  }
  if (!(gaps > 0) || !std::isfinite(period)) return {};
  double phase = std::fmod(path.dashPhase / unit, period);
  if (!std::isfinite(phase)) phase = 0;
  if (phase < 0) phase += period;
  if (!(phase > 0) || !(phase < period)) return shortestPeriod(lengths);
  // Where the phase falls: o into entry i.
  size_t i = 0;
  double o = phase;
  while (i < lengths.size() && o >= lengths[i]) o -= lengths[i++];
  if (i >= lengths.size()) return shortestPeriod(lengths);
  std::vector<double> turned;
  if (i % 2 == 0) {
    // Inside a dash: the rest of it first, and the part before the phase
    // last, closing up with the next round's first dash.
    turned.push_back(lengths[i] - o);
    for (size_t k = i + 1; k < lengths.size(); ++k) turned.push_back(lengths[k]);
    for (size_t k = 0; k < i; ++k) turned.push_back(lengths[k]);
    if (o > 0) {
      turned.push_back(o);
      turned.push_back(0);
    }
  } else if (path.lineCap == 0) {
    // Inside a gap: a dash of no length leads the rest of the gap (with
    // flat caps it paints nothing) and the part before the phase ends it.
    turned.push_back(0);
    turned.push_back(lengths[i] - o);
    for (size_t k = i + 1; k < lengths.size(); ++k) turned.push_back(lengths[k]);
    for (size_t k = 0; k < i; ++k) turned.push_back(lengths[k]);
    turned.push_back(o);
  } else {
    // A dash of no length would paint a dot with these caps, and a pattern
    // cannot begin with a gap: the pattern starts at the next dash, and the
    // rest of the gap is taken off the start of each subpath instead.
    for (size_t k = i + 1; k < lengths.size(); ++k) turned.push_back(lengths[k]);
    for (size_t k = 0; k <= i; ++k) turned.push_back(lengths[k]);
    leadGap = (lengths[i] - o) * unit;
  }
  return turned;
}

// Appends the outline's dash element.
void appendLineDashXml(std::string& out, const PathRecord& path, const std::vector<double>& pairs) {
  if (pairs.empty()) {
    out += "<a:prstDash val=\"solid\" />";
    return;
  }
  if (path.lineCap == 0) {
    for (const DashPreset& preset : dashPresets()) {
      if (preset.lengths.size() != pairs.size()) continue;
      bool same = true;
      for (size_t i = 0; i < pairs.size() && same; ++i)
        same = std::fabs(pairs[i] - preset.lengths[i]) <= 0.005 * preset.lengths[i];
      if (same) {
        out += "<a:prstDash val=\"";
        out += preset.name;
        out += "\" />";
        return;
      }
    }
  }
  out += "<a:custDash>";
  for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
    out += "<a:ds d=\"";
    appendIntTo(out, widthsPercentThousandths(pairs[i]));
    out += "\" sp=\"";
    appendIntTo(out, widthsPercentThousandths(pairs[i + 1]));
    out += "\"/>";
  }
  out += "</a:custDash>";
}

// Whether every straight segment of the path has no length: the path
// paints nothing but the dots its caps make.
bool onlyDots(const PathRecord& path) {
  bool any = false;
  for (const PathSegment& s : path.segments) {
    if (s.segmentKind != 0) continue;
    if (s.lineX0 != s.lineX1 || s.lineY0 != s.lineY1) return false;
    any = true;
  }
  return any;
}

const char kShapeStyleTail[] =
    "</p:spPr>\n"
    "<p:style><a:lnRef idx=\"1\"><a:schemeClr val=\"accent1\" /></a:lnRef>"
    "<a:fillRef idx=\"0\"><a:schemeClr val=\"accent1\" />\n"
    "</a:fillRef><a:effectRef idx=\"0\"><a:schemeClr val=\"accent1\" /></a:effectRef>\n"
    "<a:fontRef idx=\"minor\"><a:schemeClr val=\"tx1\" /></a:fontRef></p:style><p:txBody>\n"
    "<a:bodyPr rtlCol=\"0\" anchor=\"ctr\" /><a:lstStyle /><a:p><a:pPr algn=\"ctr\" />\n"
    "<a:endParaRPr lang=\"zh-CN\" altLang=\"en-US\" /></a:p></p:txBody></p:sp>\n";

// A point of a path as x and y attributes, in EMU from the box's corner.
void appendPointXml(std::string& out, int x, int y) {
  out += "<a:pt x=\"";
  appendIntTo(out, x);
  out += "\" y=\"";
  appendIntTo(out, y);
  out += "\"/>";
}

void appendShapeHead(std::string& out, int shapeId, double minX, double minY, int w, int h) {
  out += "<p:sp><p:nvSpPr><p:cNvPr id=\"";
  appendIntTo(out, shapeId);
  out += "\" name=\"Freeform 3\" /><p:cNvSpPr /><p:nvPr /></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"";
  appendIntTo(out, toEmu(minX));
  out += "\" y=\"";
  appendIntTo(out, toEmu(minY));
  out += "\"/><a:ext cx=\"";
  appendIntTo(out, w);
  out += "\" cy=\"";
  appendIntTo(out, h);
  out +=
      "\"/></a:xfrm><a:custGeom><a:avLst/><a:gdLst/><a:ahLst/><a:cxnLst/>"
      "<a:rect l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><a:pathLst><a:path w=\"";
  // A path space of no width or height leaves readers that scale the
  // points by it dividing by zero; the points along it are all 0.
  appendIntTo(out, w > 0 ? w : 1);
  out += "\" h=\"";
  appendIntTo(out, h > 0 ? h : 1);
  out += "\">";
}

void appendSolidFillXml(std::string& out, const PathRecord& path) {
  out += "<a:solidFill><a:srgbClr val=\"";
  appendRgbHexTo(out, path.red, path.green, path.blue);
  out += "\"><a:alpha val=\"";
  appendIntTo(out, alphaPercentThousandths(path.alpha));
  out += "\" /></a:srgbClr></a:solidFill>";
}

// The largest radius in points of a dot drawn as two half circles.
const double kDotHalvesMaxRadius = 2.5;

// The dots of a path whose segments have no length, stroked with round
// caps, as one filled freeform of circles as wide as the line, centred on
// the points; through the path's pen m, its ellipses.
void appendDotsShapeXml(std::string& out, const PathRecord& path, const double m[4], int shapeId) {
  double size = path.lineWidth > 0 && std::isfinite(path.lineWidth) ? path.lineWidth : 1.0;
  double half = std::fmin(size, 1.0e6) / 2;
  // How far the pen's map of a circle's offsets reaches each way.
  const double stretchX = std::fabs(m[0]) + std::fabs(m[2]), stretchY = std::fabs(m[1]) + std::fabs(m[3]);
  // A small dot's circle is two half circles of one cubic each, which lie
  // at most 1.8 % of the radius outside it (under a twentieth of a point
  // here): half the points of four quarters, and a page of many thousand
  // dots spends most of its time writing and deflating them. A larger one
  // takes four quarters, within 0.03 %.
  const bool halves = half * std::fmax(stretchX, stretchY) <= kDotHalvesMaxRadius;
  // The controls this far along the tangents.
  const double k = (halves ? 4.0 / 3.0 : 0.5522847498) * half;
  // The box holds the controls too (those of the halves lie a third of the
  // radius above and below the circle): the points are written from its
  // corner, and none may lie before it.
  const double reachY = std::fmax(half, k);
  const double boxX = std::fabs(m[0]) * half + std::fabs(m[2]) * reachY;
  const double boxY = std::fabs(m[1]) * half + std::fabs(m[3]) * reachY;
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  pathBoundingBox(path, minX, minY, maxX, maxY);
  minX -= boxX, minY -= boxY, maxX += boxX, maxY += boxY;
  int w = toEmuExtent(maxX - minX), h = toEmuExtent(maxY - minY);
  appendShapeHead(out, shapeId, minX, minY, w, h);
  // A point at offset (dx, dy) of the circle about (x, y).
  auto point = [&](double x, double y, double dx, double dy) {
    appendPointXml(out, toEmuExtent(x + (m[0] * dx + m[2] * dy) - minX), toEmuExtent(y + (m[1] * dx + m[3] * dy) - minY));
  };
  bool first = true;
  double lastX = 0, lastY = 0;
  for (const PathSegment& s : path.segments) {
    if (s.segmentKind != 0) continue;
    double x = s.lineX0, y = s.lineY0;
    if (!first && x == lastX && y == lastY) continue;
    first = false, lastX = x, lastY = y;
    out += "<a:moveTo>";
    point(x, y, half, 0);
    out += "</a:moveTo>";
    const double quarters[4][6] = {{half, k, k, half, 0, half},
                                   {-k, half, -half, k, -half, 0},
                                   {-half, -k, -k, -half, 0, -half},
                                   {k, -half, half, -k, half, 0}};
    const double twoHalves[2][6] = {{half, k, -half, k, -half, 0}, {-half, -k, half, -k, half, 0}};
    for (int i = 0, n = halves ? 2 : 4; i < n; ++i) {
      const double* a = halves ? twoHalves[i] : quarters[i];
      out += "<a:cubicBezTo>";
      for (int j = 0; j < 6; j += 2) point(x, y, a[j], a[j + 1]);
      out += "</a:cubicBezTo>";
    }
    out += "<a:close/>";
  }
  out += "</a:path></a:pathLst></a:custGeom>";
  appendSolidFillXml(out, path);
  out += "<a:ln><a:noFill/></a:ln>";
  out += kShapeStyleTail;
}

}  // namespace

bool pathBoundingBox(const PathRecord& path, double& minX, double& minY, double& maxX,
                     double& maxY) {
  bool any = false;
  for (const PathSegment& s : path.segments) {
    if (s.segmentKind != 0) continue;
    double x0 = std::fmin(s.lineX0, s.lineX1), x1 = std::fmax(s.lineX0, s.lineX1);
    double y0 = std::fmin(s.lineY0, s.lineY1), y1 = std::fmax(s.lineY0, s.lineY1);
    if (!any) {
      minX = x0, maxX = x1, minY = y0, maxY = y1;
      any = true;
    } else {
      minX = std::fmin(minX, x0), maxX = std::fmax(maxX, x1);
      minY = std::fmin(minY, y0), maxY = std::fmax(maxY, y1);
    }
  }
  return any;
}

bool appendFreeformShapeXml(std::string& out, const PathRecord& path, int shapeId, const double* pen) {
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  if (!pathBoundingBox(path, minX, minY, maxX, maxY)) return false;
  // Segments of no length paint dots under round caps, and nothing under
  // the others (the way their caps would face is unknown).
  if (onlyDots(path)) {
    if (path.lineCap != 1) return false;
    static const PenMap none;
    appendDotsShapeXml(out, path, pen ? pen : none.m, shapeId);
    return true;
  }
  double leadGap = 0;
  const std::vector<double> pairs = dashPairs(path, leadGap);
  const size_t start = out.size();
  int w = toEmuExtent(maxX - minX), h = toEmuExtent(maxY - minY);
  appendShapeHead(out, shapeId, minX, minY, w, h);
  bool open = false, moved = false, any = false;
  int lastX = 0, lastY = 0;
  // What is left of the lead gap in the current subpath: the line begins
  // where it runs out, so the first dash sits where the page puts it.
  double skip = 0;
  for (const PathSegment& s : path.segments) {
    if (s.segmentKind != 0) continue;
    int x0 = toEmuExtent(s.lineX0 - minX), y0 = toEmuExtent(s.lineY0 - minY);
    int x1 = toEmuExtent(s.lineX1 - minX), y1 = toEmuExtent(s.lineY1 - minY);
    if (!open || x0 != lastX || y0 != lastY) skip = leadGap, moved = false;
    open = true, lastX = x1, lastY = y1;
    if (skip > 0) {
      double dx = s.lineX1 - s.lineX0, dy = s.lineY1 - s.lineY0;
      double length = std::hypot(dx, dy);
      if (!(length > skip)) {
        skip -= length;
        continue;
      }
      double t = skip / length;
      x0 = toEmuExtent(s.lineX0 + t * dx - minX), y0 = toEmuExtent(s.lineY0 + t * dy - minY);
      skip = 0;
    }
    if (!moved) {
      out += "<a:moveTo> ";
      appendPointXml(out, x0, y0);
      out += "</a:moveTo>";
      moved = true;
    }
    out += "<a:lnTo>  ";
    appendPointXml(out, x1, y1);
    out += "</a:lnTo>";
    any = true;
  }
  // Every subpath ended inside its lead gap: the page paints nothing.
  if (!any) {
    out.resize(start);
    return false;
  }
  // No fill, said outright: the style's empty fill reference alone leaves
  // some readers filling the outline's first subpath. The cap is said too:
  // readers differ in the one they take when it is missing.
  out += "</a:path></a:pathLst></a:custGeom><a:noFill/><a:ln w=\"";
  appendIntTo(out, lineWidthEmu(path.lineWidth));
  out += "\" cap=\"";
  out += capText(path.lineCap);
  out += "\">";
  appendSolidFillXml(out, path);
  appendLineDashXml(out, path, pairs);
  out += "</a:ln>";
  out += kShapeStyleTail;
  return true;
}

std::string freeformShapeXml(const PathRecord& path, int shapeId, const double* pen) {
  std::string xml;
  appendFreeformShapeXml(xml, path, shapeId, pen);
  return xml;
}
