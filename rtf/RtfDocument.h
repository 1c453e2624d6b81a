// The in-memory rich-text document: paragraphs of runs, floating pictures,
// vector drawings, floating text boxes and floating table boxes, with the
// order in which they were added. Each item renders itself as RTF text; the
// document renders the header and the items in that order and publishes
// the result as one file.
//
// Units are fixed per field: centimetres for page geometry, picture and
// text-box boxes, indents and line spacing; points for drawing coordinates
// and line widths; twips for table boxes and cells; half-points for sizes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PathSegment.h"

// One run of text: one formatted group.
class RtfRun {
 public:
  // The run as RTF: prefix, column break, paragraph start, table flag,
  // indent, exact or automatic spacing, then the formatted group, an
  // optional paragraph mark and a newline.
  std::string toRtf() const;
  void appendRtf(std::string& out) const;
  void setInTable(bool flag) { inTable = flag; }

  int fontNumber = 0;
  int fontHalfPoints = 0;  // 0 writes "\fs18"
  int colorNumber = 0;     // 0 writes no colour
  // With numberKeys, fontNumber and colorNumber are keys written as marks
  // (see appendRtfMark), numbered once the whole document is known.
  bool numberKeys = false;
  bool bold = false, italic = false;
  bool hidden = false;  // hidden text (\v): kept in the document, not shown
  bool inTable = false;
  bool paragraphEnd = false;
  bool columnBreak = false;
  bool newParagraph = false;
  // An empty paragraph whose height is the (negative, exact) line spacing;
  // its text is not written.
  bool spacer = false;
  double lineSpacing = 0;  // cm; negative is an exact spacing
  float leftIndent = 0;    // cm
  float tabStop = 0;       // cm; kept, not written
  std::string prefix;      // raw RTF written first
  bool isHyperlink = false;
  std::string url;
  std::u32string wideText;
};

// One paragraph of the flow (or the text of a table cell).
class RtfParagraph {
 public:
  // Makes a run with these values and every other field at its default;
  // returns the new run count.
  int addRun(const std::u32string& wideText, int fontNumber, int fontHalfPoints, bool bold, bool italic,
             int colorNumber, bool inTable, bool isHyperlink);
  RtfRun* lastRun() const { return runs.empty() ? nullptr : runs.back().get(); }
  // A new-page section break of the given size and margins (cm) as prefix.
  void setSectionBreak(float width, float height, float top, float bottom, float left, float right);
  // The prefix followed by the runs.
  std::string toRtf() const;
  void appendRtf(std::string& out) const;

  std::vector<std::unique_ptr<RtfRun>> runs;
  std::string prefix;
};

// One floating picture: a PNG embedded as hexadecimal text, from its bytes
// held in memory or else from its file.
class RtfPicture {
 public:
  std::string toRtf() const;
  double x = 0, y = 0, width = 0, height = 0;  // cm from the page's top-left corner
  std::string path;
  std::shared_ptr<const std::string> bytes;
};

// One floating text box holding one run, or the runs of a turned line.
class RtfTextBox {
 public:
  std::string toRtf() const;
  double x = 0, y = 0, width = 0, height = 0;  // cm, the box before its turn
  std::unique_ptr<RtfRun> run;
  // Further runs, written after run: the other words of a turned line.
  std::vector<std::unique_ptr<RtfRun>> moreRuns;
  // Clockwise turn about the box's centre in degrees, 0 to 359.
  int rotation = 0;
};

// One segment of a drawing, in points, top-down page coordinates.
using RtfDrawingSegment = PathSegment;

// One vector drawing: a stroked outline (kind 0, 1) or a filled shape
// (kind 2 to 7).
class RtfDrawing {
 public:
  // The drawing as shapes: one per run of joined segments (a segment joins
  // when it starts where the one before ended). Empty when any segment is
  // curved or the kind is unknown.
  std::string toRtf() const;
  // The "pSegmentInfo" property; empty without segments.
  std::string segmentInfoRtf() const;
  bool isPolyline() const;
  double minX() const;
  double minY() const;
  double maxX() const;
  double maxY() const;

  std::vector<RtfDrawingSegment> segments;
  int kind = 0;
  double lineWidth = 0;  // points
  int red = 0, green = 0, blue = 0;
};

// One table cell: its text as a paragraph of in-table runs.
class RtfTableCell {
 public:
  std::string propertiesRtf() const;
  std::string contentRtf() const;
  RtfParagraph paragraph;
  bool mergeStart = false;
  bool mergeContinue = false;
  int rightEdge = 0;  // twips
  int width = 0;      // twips
  int widthType = 0;  // RTF width unit code; 3 is twips
  // The lines along the left, top, right and bottom edges: width in twips
  // (0 for no line) and colour number (-1 for the reader's default).
  int borderWidth[4] = {15, 15, 15, 15};
  int borderColor[4] = {-1, -1, -1, -1};
  // With colorKeys, the colour of each drawn line is a key written as a
  // mark (see appendRtfMark).
  bool colorKeys = false;
};

class RtfTableRow {
 public:
  // rightEdge and width are truncated toward zero (saturating); returns the
  // cell count.
  int addCell(bool mergeStart, bool mergeContinue, float rightEdge, int widthType, float width);
  RtfTableCell* lastCell() const { return cells.empty() ? nullptr : cells.back().get(); }
  std::string toRtf() const;
  std::vector<std::unique_ptr<RtfTableCell>> cells;
};

// A table placed inside a borderless floating text box.
class RtfTableBox {
 public:
  int addRow();
  RtfTableRow* lastRow() const { return tableRows.empty() ? nullptr : tableRows.back().get(); }
  std::string toRtf() const;
  std::vector<std::unique_ptr<RtfTableRow>> tableRows;
  int left = 0, top = 0, right = 0, bottom = 0;  // twips
};

// One entry of the document's order: the 1-based index of an item in the
// list of its kind.
struct RtfItemRef {
  enum Kind { kParagraph = 1, kPicture = 2, kDrawing = 3, kTableBox = 4, kTextBox = 5 };
  int index = 0;
  int kind = 0;
};

class RtfDocument {
 public:
  // Each add appends the item and its order entry and returns the new count
  // of items of its kind.
  int addParagraph();
  RtfParagraph* lastParagraph() const { return paragraphs.empty() ? nullptr : paragraphs.back().get(); }
  int addPicture(const std::string& path, double x, double y, double width, double height);
  // A picture held in memory (bytes), or in the file at path when bytes is
  // null.
  int addPicture(const std::string& path, std::shared_ptr<const std::string> bytes, double x, double y,
                 double width, double height);
  int addDrawing();
  RtfDrawing* lastDrawing() const { return drawings.empty() ? nullptr : drawings.back().get(); }
  int addTableBox(int left, int top, int right, int bottom);
  RtfTableBox* lastTableBox() const { return tableBoxes.empty() ? nullptr : tableBoxes.back().get(); }
  // The run is handed over.
  int addTextBox(double x, double y, double width, double height, std::unique_ptr<RtfRun> run);

  void setFontList(const std::string& list) { fontListText = list; }
  std::string fontList() const { return fontListText; }
  void setColorTable(const std::string& body) { colorTableBody = body; }
  std::string colorTable() const { return colorTableBody; }
  void setPaperWidth(float cm) { paperWidth = cm; }
  void setPaperHeight(float cm) { paperHeight = cm; }
  void setMarginLeft(float cm) { marginLeft = cm; }
  void setMarginTop(float cm) { marginTop = cm; }
  void setMarginRight(float cm) { marginRight = cm; }
  void setMarginBottom(float cm) { marginBottom = cm; }

  // The whole document as RTF text.
  std::string toRtf() const;
  // The same text appended to out, handed to drain whenever out has grown
  // long and at the end; drain empties out and returns false to stop (then
  // render returns false).
  bool render(std::string& out, const std::function<bool(std::string&)>& drain) const;
  // The two parts of render: everything before the items, and the items
  // in their order (drained as render does, without the closing brace).
  void appendHeader(std::string& out) const;
  bool appendItems(std::string& out, const std::function<bool(std::string&)>& drain) const;
  // Publishes toRtf() at path whole: written beside it under another name,
  // then renamed over it. False when anything fails; then nothing new is
  // left and what was at path stays.
  bool writeToFile(const std::string& path) const;

  std::vector<std::unique_ptr<RtfParagraph>> paragraphs;
  std::vector<std::unique_ptr<RtfPicture>> pictures;
  std::vector<std::unique_ptr<RtfTableBox>> tableBoxes;
  std::vector<std::unique_ptr<RtfDrawing>> drawings;
  std::vector<RtfItemRef> order;
  std::vector<std::unique_ptr<RtfTextBox>> textBoxes;
  std::string fontListText;
  std::string colorTableBody;
  float paperWidth = 0, paperHeight = 0;  // cm; 0 is A4
  float marginLeft = 0, marginRight = 0, marginTop = 0, marginBottom = 0;
  int gutter = 0;  // twips
  std::string windowCaption;
  int defaultTab = 0;   // twips; below 1 writes 420
  int sectionMode = 0;  // 1 vertical, else horizontal
};

// Takes a piece of output, empties it, and says whether writing goes on.
using RtfDrain = std::function<bool(std::string&)>;

// Publishes the text that produce hands to its drain at path whole: written
// beside it under another name, then renamed over it. False when produce or
// a write or the close fails; then nothing new is left and what was at path
// stays.
bool publishRtfFile(const std::string& path, const std::function<bool(const RtfDrain&)>& produce);

// One "{\fN name}" entry per non-empty ";"-separated name, numbered from 0.
std::string buildFontTable(const std::string& list);

// The bytes of the file at path as lowercase hexadecimal text; empty when
// the path is empty or the file cannot be read.
std::string readFileAsHex(const std::string& path);
// bytes as hexadecimal text.
std::string bytesAsHex(const std::string& bytes);
