// Tables of a slide: one graphic frame per detected table, with its grid,
// rows, horizontal and vertical merges, thin black borders, cell fills and
// the text lines of each cell.
#pragma once

#include <string>
#include <vector>

#include "KVPdf/pptx/PptxTextBox.h"

class KVPdfText;
struct TableCellRecord;
struct TableRecord;

// The complete <p:graphicFrame> of the table (no line feed after it), with
// the given shape id. Every row holds as many grid cells as the grid has
// columns: short rows are completed with empty cells, and the grid has
// columns enough for the widest row. A table without cells gives the empty
// string.
std::string tableFrameXml(const TableRecord& table, const SlideUriList& uris, int shapeId);

// The <a:tc> elements of one cell record; gridCells receives how many grid
// cells they fill.
std::string tableCellXml(const TableCellRecord& cell, const SlideUriList& uris, int* gridCells);

// The paragraphs of a cell's text lines.
std::string cellParagraphsXml(const std::vector<KVPdfText*>& lines, const SlideUriList& uris);
