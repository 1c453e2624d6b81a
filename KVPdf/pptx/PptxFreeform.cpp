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

std::string freeformShapeXml(const PathRecord& path, int shapeId) {
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  if (!pathBoundingBox(path, minX, minY, maxX, maxY)) return std::string();
  int w = toEmuExtent(maxX - minX), h = toEmuExtent(maxY - minY);
  std::string xml = appendIntText("<p:sp><p:nvSpPr><p:cNvPr id=\"", shapeId);
  xml += "\" name=\"Freeform 3\" /><p:cNvSpPr /><p:nvPr /></p:nvSpPr><p:spPr><a:xfrm>";
  xml += appendIntText("<a:off x=\"", toEmu(minX)) + appendIntText("\" y=\"", toEmu(minY));
  xml += appendIntText("\"/><a:ext cx=\"", w) + appendIntText("\" cy=\"", h);
  xml +=
      "\"/></a:xfrm><a:custGeom><a:avLst/><a:gdLst/><a:ahLst/><a:cxnLst/>"
      "<a:rect l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><a:pathLst>";
  xml += appendIntText("<a:path w=\"", w) + appendIntText("\" h=\"", h) + "\">";
  bool open = false;
  int lastX = 0, lastY = 0;
  for (const PathSegment& s : path.segments) {
    if (s.segmentKind != 0) continue;
    int x0 = toEmuExtent(s.lineX0 - minX), y0 = toEmuExtent(s.lineY0 - minY);
    int x1 = toEmuExtent(s.lineX1 - minX), y1 = toEmuExtent(s.lineY1 - minY);
    if (!open || x0 != lastX || y0 != lastY) {
      xml += appendIntText("<a:moveTo> <a:pt x=\"", x0) + appendIntText("\" y=\"", y0) +
             "\"/></a:moveTo>";
      open = true;
    }
    xml += appendIntText("<a:lnTo>  <a:pt x=\"", x1) + appendIntText("\" y=\"", y1) +
           "\"/></a:lnTo>";
    lastX = x1, lastY = y1;
  }
  // No fill, said outright: the style's empty fill reference alone leaves
  // some readers filling the outline's first subpath.
  xml += appendIntText("</a:path></a:pathLst></a:custGeom><a:noFill/><a:ln w=\"",
                       lineWidthEmu(path.lineWidth));
  xml += "\"><a:solidFill><a:srgbClr val=\"" + rgbHexText(path.red, path.green, path.blue) + "\">";
  xml += appendIntText("<a:alpha val=\"", alphaPercentThousandths(path.alpha));
  xml +=
      "\" /></a:srgbClr></a:solidFill><a:prstDash val=\"solid\" /></a:ln>"
      "</p:spPr>\n"
      "<p:style><a:lnRef idx=\"1\"><a:schemeClr val=\"accent1\" /></a:lnRef>"
      "<a:fillRef idx=\"0\"><a:schemeClr val=\"accent1\" />\n"
      "</a:fillRef><a:effectRef idx=\"0\"><a:schemeClr val=\"accent1\" /></a:effectRef>\n"
      "<a:fontRef idx=\"minor\"><a:schemeClr val=\"tx1\" /></a:fontRef></p:style><p:txBody>\n"
      "<a:bodyPr rtlCol=\"0\" anchor=\"ctr\" /><a:lstStyle /><a:p><a:pPr algn=\"ctr\" />\n"
      "<a:endParaRPr lang=\"zh-CN\" altLang=\"en-US\" /></a:p></p:txBody></p:sp>\n";
  return xml;
}
