// Value records of a page-model page: stroked paths, hyperlinks, detected
// tables and the rich-text column layouts. Plain data, copied member-wise.
//
// Coordinates are page points (1/72 inch) with the origin at the top-left
// corner of the page and y growing downward. A packed colour is an int
// 0x00BBGGRR: red in the low byte.
#pragma once

#include <string>
#include <vector>

#include "PathSegment.h"

class KVPdfText;

// The map of a pen's circles onto the page (x' = m[0] x + m[2] y,
// y' = m[1] x + m[3] y): under a matrix that stretches one way more than
// another, a round dot of the pen is one of its ellipses.
struct PenMap {
  double m[4] = {1.0, 0.0, 0.0, 1.0};
};

// One stroked path made of straight segments, with its stroke colour (0-255
// components) and line width in points.
struct PathRecord {
  int kind = -1;  // paint kind of the captured shape: 0 stroke, 1 close and stroke
  int flag = 0;
  // The paint order of the captured shape it comes from (its sequence
  // number, shared with the page's pictures' keys); -1 when unknown.
  int sequence = -1;
  int red = 255, green = 255, blue = 255;
  double lineWidth = 1.0;
  double alpha = 1.0;  // the outline's opacity, 0-1
  int lineCap = 0;     // the open ends: 0 butt, 1 round, 2 projecting square
  // Where the path's dots (segments of no length under round caps) are
  // the ellipses of a matrix that stretches one way more than another:
  // the index of that pen in its page's pens (KVPdfPage::penOf); -1 for
  // none, round dots. Only dots read it. An index, not the map itself:
  // a page may hold tens of thousands of paths, nearly all without one,
  // and the int fills room the record leaves after lineCap anyway.
  int pen = -1;
  // The dash, in points: lengths on and off in turn (an odd count repeats
  // once more), and how far into it each subpath starts. Empty: solid.
  std::vector<double> dash;
  double dashPhase = 0.0;
  std::vector<PathSegment> segments;
};

// The box (points) of a rule the page paints along covered words after the
// paint that covers them: it lies over that paint, so it is no decoration
// of hidden text and stays.
struct RuleOverCover {
  double left = 0, top = 0, right = 0, bottom = 0;
};

// One go-to (kind 0) or URI (kind 3) link of a page.
struct LinkRecord {
  double left = 0, top = 0, right = 0, bottom = 0;
  int kind = -1;
  double destLeft = 0;
  double destTop = 0;
  int destPage = 0;
  std::string target;  // the URI as the action holds it, or a named destination
  std::string uri;     // the URI as UTF-8; what the presentation links to
};

// One point of the table detector's grid; also the outline corners of a
// detected table.
struct TableGridPoint {
  double x = 0, y = 0;
  bool lineLeft = false, lineRight = false, lineUp = false, lineDown = false;
  bool merged = false;
  bool corner = false;
};

// A rule the page draws along one edge of a table cell: its line width in
// points and its packed colour. An edge without one shows no line.
struct TableCellBorder {
  bool drawn = false;
  double width = 0;
  int color = 0;
};

// One cell of a detected table. A cell that spans rows is stored as one piece
// per row: the first with mergeStart, the others with mergeContinue.
struct TableCellRecord {
  double left = 0, top = 0, right = 0, bottom = 0;
  int row = 1;     // counted from 1
  int column = 1;  // counted from 1
  double width = 0;
  double height = 0;
  int columnSpan = 1;
  int rowSpan = 1;
  // Text lines moved here from the page's lines. The page owns them; row
  // pieces of one cell may hold the same pointers.
  std::vector<KVPdfText*> texts;
  int fillColor = 0;  // packed; meaningful when hasFill is set
  int borderColor = 0;
  bool hasFill = false;
  bool mergeStart = false;
  bool mergeContinue = false;
  // The rules along the record's own edges (a row piece's edges between
  // the pieces of its cell have none).
  TableCellBorder borderLeft, borderRight, borderTop, borderBottom;
};

// One detected table: its cells in row order and its frame in points.
struct TableRecord {
  std::vector<TableCellRecord> cells;
  std::vector<TableGridPoint> gridPoints;
  double width = 0, height = 0, x = 0, y = 0;
  int rows = 0;     // largest row number of the cells
  int columns = 0;  // largest number of cells in one row
  bool closedOutline = true;
  bool accepted = true;
};

// One column layout of a page region, made by the rich-text column finder.
struct ColumnLayoutRecord {
  static const int kMaxColumns = 50;
  int columnCount = 0;
  double columnLeft[kMaxColumns] = {};
  double columnRight[kMaxColumns] = {};
  double regionLeft = 0;
};
