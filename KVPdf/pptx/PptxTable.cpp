#include "KVPdf/pptx/PptxTable.h"

#include <cmath>
#include <set>

#include "KVPdf/pptx/PptxXml.h"
#include "model/KVPdfText.h"
#include "model/PageRecords.h"

namespace {

const char* const kEmptyParagraph =
    "<a:p><a:endParaRPr lang=\"en-US\" dirty=\"0\" altLang=\"zh-CN\"/></a:p>";

// An empty cell that another cell covers; attributes starts with a space or
// is empty.
std::string coveredCell(const std::string& attributes, const std::string& properties = "<a:tcPr/>") {
  return "<a:tc" + attributes + "><a:txBody><a:bodyPr/><a:lstStyle/>" + kEmptyParagraph + "</a:txBody>" +
         properties + "</a:tc>\n";
}

// The cell's four edge lines: the page's rule along an edge in its width
// and colour, no line where the page draws none.
std::string borderLines(const TableCellRecord& cell) {
  std::string xml;
  const std::pair<const char*, const TableCellBorder*> sides[] = {
      {"lnL", &cell.borderLeft}, {"lnR", &cell.borderRight}, {"lnT", &cell.borderTop}, {"lnB", &cell.borderBottom}};
  for (const auto& side : sides) {
    const TableCellBorder& border = *side.second;
    std::string name = side.first;
    if (!border.drawn) {
      xml += "<a:" + name + "><a:noFill/></a:" + name + ">";
      continue;
    }
    xml += "<a:" + name + appendIntText(" w=\"", toEmuExtent(border.width)) +
           "\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\"><a:solidFill><a:srgbClr val=\"" +
           packedColorHexText(border.color) +
           "\" /></a:solidFill><a:prstDash val=\"solid\" /><a:round /><a:headEnd "
           "type=\"none\" w=\"med\" len=\"med\" /><a:tailEnd type=\"none\" w=\"med\" len=\"med\" "
           "/></a:" +
           name + ">";
  }
  return xml;
}

std::string borderBlock(const TableCellRecord& cell) {
  std::string xml = "<a:tcPr anchor=\"ctr\">" + borderLines(cell) + "\n";
  if (cell.hasFill) {
    xml += "<a:solidFill><a:srgbClr val=\"" + packedColorHexText(cell.fillColor) +
           "\"/></a:solidFill></a:tcPr></a:tc>";
  } else {
    // A cell the page does not fill shows what lies under it.
    xml += "<a:noFill/></a:tcPr></a:tc>";
  }
  return xml;
}

std::string cellBody(const TableCellRecord& cell, const SlideUriList& uris) {
  return "<a:txBody><a:bodyPr/><a:lstStyle/>" + cellParagraphsXml(cell.texts, uris) +
         "</a:txBody>\n" + borderBlock(cell);
}

// The runs of one line of a cell; singleLine ends a plain run with a line
// feed, as the only line of a cell has it.
std::string lineRuns(const KVPdfText& line, const RunStyle& style, const SlideUriList& uris,
                     bool singleLine) {
  std::string head = runPropertiesHead(style);
  std::string xml;
  if (line.hasLink) {
    for (const TextLinkSegment& segment : line.linkSegments) {
      xml += "<a:r>" + head;
      int link = segment.isLink ? slideUriIndex(uris, segment.url) : -1;
      if (link >= 0) xml += appendIntText("<a:hlinkClick r:id=\"link", link) + "\"/>";
      xml += "</a:rPr><a:t>" + runText(segment.text) + "</a:t></a:r>\n";
    }
  } else {
    xml += "<a:r>" + head + "\n</a:rPr><a:t>" + runText(line.wideText) + "</a:t></a:r>";
    if (singleLine) xml += "\n";
  }
  return xml;
}

std::string paragraphEnd(const RunStyle& style) {
  return endParagraphProperties(style) + "</a:p>\n";
}

struct ReadingOrder {
  bool operator()(const KVPdfText* a, const KVPdfText* b) const { return *a < *b; }
};

// Grid cells that one cell record fills, as tableCellXml writes them.
int gridCellsOf(const TableCellRecord& cell) {
  int span = cell.columnSpan;
  if (cell.rowSpan == 1 && span == 1) return 1;
  if (span >= 2 && cell.rowSpan == 1) return span;
  if (cell.mergeStart) return span >= 2 ? span : 1;
  if (cell.mergeContinue) return span >= 2 ? span : 1;
  return 0;
}

}  // namespace

std::string cellParagraphsXml(const std::vector<KVPdfText*>& lines, const SlideUriList& uris) {
  std::vector<const KVPdfText*> present;
  for (const KVPdfText* line : lines)
    if (line) present.push_back(line);
  if (present.empty()) return kEmptyParagraph;
  if (present.size() == 1) {
    const KVPdfText& line = *present[0];
    RunStyle style = runStyleOf(line);
    return "<a:p>" + lineRuns(line, style, uris, true) + paragraphEnd(style);
  }
  std::set<const KVPdfText*, ReadingOrder> ordered(present.begin(), present.end());
  std::string xml = "<a:p>";
  const KVPdfText* previous = nullptr;
  RunStyle previousStyle;
  for (const KVPdfText* line : ordered) {
    RunStyle style = runStyleOf(*line);
    if (previous && std::fabs(line->baseline - previous->baseline) >= 3.0)
      xml += paragraphEnd(previousStyle) + "<a:p>";
    xml += lineRuns(*line, style, uris, false);
    previous = line;
    previousStyle = style;
  }
  xml += paragraphEnd(previousStyle);
  return xml;
}

std::string tableCellXml(const TableCellRecord& cell, const SlideUriList& uris, int* gridCells) {
  // At most one form is written for a record: the detector's records match
  // one at most, and a record that matched two would overfill its row.
  std::string xml;
  int span = cell.columnSpan;
  if (cell.rowSpan == 1 && span == 1) {
    xml = "<a:tc>" + cellBody(cell, uris);
  } else if (span >= 2 && cell.rowSpan == 1) {
    xml = appendIntText("<a:tc gridSpan=\"", span) + "\">" + cellBody(cell, uris);
    for (int k = 1; k < span; ++k) xml += coveredCell(" hMerge=\"1\"");
  } else if (cell.mergeStart) {
    xml = appendIntText("<a:tc rowSpan=\"", cell.rowSpan) + "\"";
    if (span >= 2) xml += appendIntText(" gridSpan=\"", span) + "\"";
    xml += ">" + cellBody(cell, uris);
    if (span >= 2) {
      std::string covered = appendIntText(" hMerge=\"1\"  rowSpan=\"", cell.rowSpan) + "\"";
      for (int k = 1; k < span; ++k) xml += coveredCell(covered);
    }
  } else if (cell.mergeContinue) {
    // A row piece of a cell that spans rows keeps the page's rules along
    // its own edges.
    std::string properties = "<a:tcPr>" + borderLines(cell) + "</a:tcPr>";
    if (span < 2) {
      xml = coveredCell(" vMerge=\"1\"", properties);
    } else {
      xml = coveredCell(appendIntText(" gridSpan=\"", span) + "\" vMerge=\"1\"", properties);
      for (int k = 1; k < span; ++k) xml += coveredCell(" hMerge=\"1\" vMerge=\"1\"");
    }
  }
  if (gridCells) *gridCells = gridCellsOf(cell);
  return xml;
}

std::string tableFrameXml(const TableRecord& table, const SlideUriList& uris, int shapeId) {
  if (table.cells.empty()) return std::string();

  // Grid cells of each row, as the rows will be written.
  std::vector<long long> rowWidths;
  int currentRow = 0;
  for (size_t k = 0; k < table.cells.size(); ++k) {
    const TableCellRecord& cell = table.cells[k];
    if (k == 0 || cell.row > currentRow) {
      rowWidths.push_back(0);
      currentRow = cell.row;
    }
    rowWidths.back() += gridCellsOf(cell);
  }
  // The grid has the detector's column count, but never fewer columns than
  // the widest row fills, nor more than all the records could fill.
  long long gridColumns = 1, allCells = 0;
  for (long long w : rowWidths) {
    if (w > gridColumns) gridColumns = w;
    allCells += w;
  }
  if (table.columns > gridColumns) gridColumns = table.columns < allCells ? table.columns : allCells;
  if (gridColumns < 1) gridColumns = 1;

  // Column widths: from the first cell of one column's width; columns that
  // only spanning cells cover share what the frame leaves.
  std::vector<double> widths(static_cast<size_t>(gridColumns), 0.0);
  std::vector<bool> known(widths.size(), false);
  double knownTotal = 0;
  size_t unknown = widths.size();
  for (const TableCellRecord& cell : table.cells) {
    if (cell.columnSpan != 1 || cell.column < 1 || cell.column > gridColumns) continue;
    size_t c = static_cast<size_t>(cell.column - 1);
    if (known[c]) continue;
    known[c] = true;
    widths[c] = cell.width;
    knownTotal += cell.width;
    --unknown;
  }
  if (unknown > 0) {
    double share = (table.width - knownTotal) / static_cast<double>(unknown);
    if (!(share > 0)) share = 0;
    for (size_t c = 0; c < widths.size(); ++c)
      if (!known[c]) widths[c] = share;
  }

  std::string xml = appendIntText("<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"", shapeId);
  xml +=
      "\" name=\"Table 4\"/><p:cNvGraphicFramePr><a:graphicFrameLocks noGrp=\"1\"/>"
      "</p:cNvGraphicFramePr><p:nvPr><p:extLst><p:ext "
      "uri=\"{D42A27DB-BD31-4B8C-83A1-F6EECF244321}\"><p14:modId xmlns:p14=\"";
  xml += std::string(pptxns::kPowerPoint2010) +
         "\" val=\"3427464776\"/></p:ext></p:extLst></p:nvPr></p:nvGraphicFramePr>\n";
  xml += appendIntText("<p:xfrm><a:off x=\"", toEmu(table.x)) +
         appendIntText("\" y=\"", toEmu(table.y));
  xml += appendIntText("\"/><a:ext cx=\"", toEmuExtent(table.width)) +
         appendIntText("\" cy=\"", toEmuExtent(table.height));
  xml += "\"/></p:xfrm><a:graphic><a:graphicData uri=\"" + std::string(pptxns::kDrawingMLTable) +
         "\"><a:tbl><a:tblPr><a:tableStyleId>{616DA210-FB5B-4158-B5E0-FEB733F419BA}"
         "</a:tableStyleId></a:tblPr><a:tblGrid>";
  for (double width : widths) xml += appendIntText("<a:gridCol w=\"", toEmuExtent(width)) + "\"/>\n";
  xml += "</a:tblGrid>\n";

  long long filled = 0;
  auto closeRow = [&]() {
    for (; filled < gridColumns; ++filled) xml += coveredCell("");
  };
  for (size_t k = 0; k < table.cells.size(); ++k) {
    const TableCellRecord& cell = table.cells[k];
    if (k == 0) {
      xml += appendIntText("<a:tr h=\"", toEmuExtent(cell.height)) + "\">\n";
      currentRow = cell.row;
    } else if (cell.row > currentRow) {
      closeRow();
      xml += "</a:tr>\n" + appendIntText("<a:tr h=\"", toEmuExtent(cell.height)) + "\">";
      currentRow = cell.row;
      filled = 0;
    }
    int cells = 0;
    xml += tableCellXml(cell, uris, &cells);
    filled += cells;
  }
  closeRow();
  xml += "</a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
  return xml;
}
