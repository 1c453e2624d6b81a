/*
 * Builds the text-box shape of one text line, and the run properties that cell text reuses.
 * runStyleOf reads a line's font, size, colour, opacity, fill and outline into a RunStyle, taking
 * a symbol-font line's family, size and colour from its second word. styleAttributes turns that
 * style into size, bold, italic, outline, fill and typeface markup, and both runPropertiesHead and
 * endParagraphProperties wrap it. textBoxShapeXml places the box from uprightLineBox, then writes
 * one run per link segment, with a hyperlink only where the URI is in the slide's list, or else
 * one run for the whole text.
 */
#include "KVPdf/pptx/PptxTextBox.h"

#include <cmath>

#include "KVPdf/pptx/PptxXml.h"
#include "model/KVPdfText.h"

namespace {

const char* const kSymbolFamilies[] = {"Webdings", "Wingdings", "Wingdings 2", "Wingdings 3",
                                       "Symbol"};

// The comparison is exact, with no case folding, so "wingdings" is not a symbol family.
bool isSymbolFamily(const std::string& family) {
  for (const char* name : kSymbolFamilies)
    if (family == name) return true;
  return false;
}

// The colour's opacity: none for hidden text, else the style's.
std::string colourAlpha(const RunStyle& style) {
  // The result starts by closing the val attribute that the caller left open. It either nests an
  // alpha inside srgbClr or closes it empty. An alpha of 100000 (fully opaque) writes no alpha
  // element.
  return style.hidden ? "\"><a:alpha val=\"0\"/></a:srgbClr>"
         : style.alpha < 100000 ? appendIntText("\"><a:alpha val=\"", style.alpha) + "\"/></a:srgbClr>"
                                : "\"/>";
}

// Outline widths: 12700 EMU per point, at least one EMU (a zero-width
// line is the thinnest a device draws) and at most the format's largest.
int outlineWidthEmu(double points) {
  double w = points * 12700;
  // The negated test also sends NaN and negative widths to 1. For example, 0.5 pt gives 6350 EMU,
  // and anything past 1584 pt is capped at 20116800.
  if (!(w >= 1)) return 1;
  return w >= 20116800 ? 20116800 : static_cast<int>(std::lround(w));
}

std::string styleAttributes(const RunStyle& style) {
  // The trailing ">" closes the tag that runPropertiesHead or endParagraphProperties opened. The
  // size is clamped first, so 12 pt (1200) writes sz="1200" and 0 writes sz="100".
  std::string s = appendIntText(" sz=\"", runFontSize(style.fontSize)) + "\" ";
  if (style.bold) s += "b=\"1\" ";
  if (style.italic) s += "i=\"1\"";
  s += ">";
  // Hidden text shows no outline either: it is only there to be found.
  if (style.outlined && !style.hidden)
    s += appendIntText("<a:ln w=\"", outlineWidthEmu(style.outlineWidth)) + "\"><a:solidFill><a:srgbClr val=\"" +
         packedColorHexText(style.outlineColor) + colourAlpha(style) + "</a:solidFill></a:ln>";
  // Hidden text always keeps a fill, written with alpha 0, and no outline, so it stays invisible.
  // Only letters that are outlined and not hidden get noFill.
  if (style.filled || !style.outlined || style.hidden)
    s += "<a:solidFill><a:srgbClr val=\"" + packedColorHexText(style.color) + colourAlpha(style) + "</a:solidFill>";
  else
    s += "<a:noFill/>";
  s += "\n<a:latin typeface=\"" + escapeXmlText(style.fontFamily) + "\"/>";
  return s;
}

}  // namespace

void substituteSymbolFont(KVPdfText& line) {
  // Writes the substituted family, size and colour back into the line itself. Bold, italic,
  // opacity and outline are left as they were.
  RunStyle style = runStyleOf(line);
  line.fontFamily = style.fontFamily;
  line.fontSize = style.fontSize;
  line.color = style.color;
}

RunStyle runStyleOf(const KVPdfText& line) {
  RunStyle style;
  style.fontFamily = line.fontFamily;
  style.fontSize = line.fontSize;
  style.color = line.color;
  style.bold = line.bold;
  style.italic = line.italic;
  style.hidden = line.hidden;
  // An opacity of 1 or more, or NaN, leaves 100000. For example, 0.5 gives 50000, and 0 or a
  // negative opacity gives 0.
  if (line.opacity < 1) style.alpha = line.opacity > 0 ? static_cast<int>(std::lround(line.opacity * 100000)) : 0;
  style.filled = line.filled;
  style.outlined = line.outlined;
  style.outlineColor = line.outlineColor;
  style.outlineWidth = line.outlineWidth;
  if (isSymbolFamily(line.fontFamily)) {
    // With fewer than two words the family becomes empty, so the run is written with typeface="".
    if (line.subTexts.size() < 2) {
      style.fontFamily.clear();
    } else {
      const KVPdfSubText& word = line.subTexts[1];
      style.fontFamily = word.fontFamily;
      style.fontSize = fontSizeInHundredths(word.fontSize);
      style.color = word.color;
    }
  }
  return style;
}

std::string runPropertiesHead(const RunStyle& style) {
  // The language attributes are fixed. styleAttributes adds sz, b, i and the closing ">".
  return "<a:rPr lang=\"en-US\" altLang=\"zh-CN\" dirty=\"0\" smtClean=\"0\"" +
         styleAttributes(style);
}

std::string endParagraphProperties(const RunStyle& style) {
  return "<a:endParaRPr lang=\"en-US\" altLang=\"zh-CN\" dirty=\"0\" smtClean=\"0\"" +
         styleAttributes(style) + "</a:endParaRPr>";
}

int slideUriIndex(const SlideUriList& uris, const std::string& url) {
  // This is a linear search, and position j is relationship "link<j>". When a URL is listed twice,
  // the first position wins.
  if (url.empty()) return -1;
  for (size_t j = 0; j < uris.size(); ++j)
    if (uris[j] == url) return static_cast<int>(j);
  return -1;
}

std::string runText(const std::u32string& text) { return escapeXmlText(wideToMultibyte(text)); }

std::string textBoxShapeXml(const KVPdfText& line, int n, const SlideUriList& uris, int shapeId, bool showHidden) {
  RunStyle style = runStyleOf(line);
  if (showHidden) style.hidden = false;
  std::string xml = appendIntText("<p:sp><p:nvSpPr><p:cNvPr id=\"", shapeId);
  xml += appendIntText("\" name=\"TextBox ", n) + "\"/>\n";
  // A turned line is an upright box turned about its centre.
  UprightLineBox box = uprightLineBox(line);
  xml += "<p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm";
  // Degrees become 60000ths, wrapped at a full turn: 90° gives 5400000, and 360° gives 0, so no
  // rot attribute is written. The remainder keeps the sign, so negative angles stay negative.
  long long rot = std::llround(box.degrees * 60000) % 21600000;
  if (rot != 0) xml += appendIntText(" rot=\"", static_cast<int>(rot)) + "\"";
  xml += appendIntText("><a:off x=\"", toEmu(box.x));
  xml += appendIntText("\" y=\"", toEmu(box.y)) + "\"/>\n";
  xml += appendIntText("<a:ext cx=\"", toEmuExtent(box.width));
  xml += appendIntText("\" cy=\"", toEmuExtent(box.height));
  xml +=
      "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/></p:spPr>"
      "<p:txBody><a:bodyPr wrap=\"none\" rtlCol=\"0\" lIns=\"0\" rIns=\"0\" tIns=\"0\">"
      "<a:spAutoFit/></a:bodyPr><a:lstStyle/><a:p>";
  // Every run starts from the same open properties. Each run closes them itself, after an optional
  // hlinkClick.
  std::string properties = runPropertiesHead(style) + "\n";
  if (line.hasLink) {
    for (const TextLinkSegment& segment : line.linkSegments) {
      xml += "<a:r>" + properties;
      // Segments that are not links, and links whose URI is not in the list, become plain runs.
      int link = segment.isLink ? slideUriIndex(uris, segment.url) : -1;
      if (link >= 0) xml += appendIntText("<a:hlinkClick r:id=\"link", link) + "\"/>";
      xml += "</a:rPr><a:t>" + runText(segment.text) + "</a:t></a:r>\n";
    }
  } else {
    xml += "<a:r>" + properties + "</a:rPr><a:t>" + runText(line.wideText) + "</a:t></a:r>\n";
  }
  // The paragraph end uses the same style, so an edit at the end of the line keeps the line's size
  // and colour.
  xml += endParagraphProperties(style) + "</a:p></p:txBody></p:sp>\n";
  return xml;
}
