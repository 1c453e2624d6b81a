// Text of a page-model page: a text line (KVPdfText) with its words
// (KVPdfSubText) and, where URI links cross it, its text cut into plain and
// linked pieces (TextLinkSegment).
//
// Text is held twice: as UTF-8 and as a wide string of code points.
// Coordinates are page points, origin top-left, y downward; colours are
// packed 0x00BBGGRR ints.
#pragma once

#include <string>
#include <vector>

// One piece of a text line cut by hyperlinks.
struct TextLinkSegment {
  bool isLink = false;  // under a URI link
  std::u32string text;
  std::string url;  // the link's URI; empty for plain pieces
};

// A font size in points as a text line holds it: in hundredths of a point,
// rounded to the nearest (9.96 gives 996). A size whose hundredths lie
// outside the int range, or NaN, gives 0.
int fontSizeInHundredths(double points);

// The box a line is written in before it is turned, and the turn. A
// turned line is an upright box as long as the line runs and as thick as it
// stands across, centred on the area the line covers on the page; turned
// clockwise about its centre by quarterTurns quarters it covers that area.
// A line set at an angle (KVPdfText::angle) is turned by that angle, its
// box centred on the band its glyphs cover, and quarterTurns is the
// quarter turn nearest to the angle. A line written left to right keeps its
// own box and no turn.
struct UprightLineBox {
  double x = 0, y = 0, width = 0, height = 0;  // points, top-left corner and size
  int quarterTurns = 0;                        // 0-3, clockwise
  double degrees = 0;                          // the whole turn, clockwise, 0 to below 360
};

class KVPdfText;
UprightLineBox uprightLineBox(const KVPdfText& line);

// One word of a text line.
class KVPdfSubText {
 public:
  KVPdfSubText() = default;
  KVPdfSubText(const KVPdfSubText&) = default;
  KVPdfSubText& operator=(const KVPdfSubText&) = default;
  virtual ~KVPdfSubText();

  double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
  std::u32string wideText;
  std::string text;
  std::string fontFamily;
  double fontSize = 0;  // points, not truncated
  int color = 0;
  bool bold = false, italic = false;
  bool joinedToNext = false;  // ended by a font change, not by a space or gap
  int linkIndex = -1;         // a LinkRecord of the page covering the word; -1 none
  bool hidden = false;        // drawn invisibly: kept as text, written so it does not show
  bool covered = false;       // hidden by opaque paint laid over it afterwards (hidden too)
  double opacity = 1;         // fill opacity the word is painted with, 0-1
  // Painted with its fill (else only outlined, in color), and with an
  // outline of outlineColor (packed) outlineWidth points wide.
  bool filled = true;
  bool outlined = false;
  int outlineColor = 0;
  double outlineWidth = 0;
};

// One text line of a page.
class KVPdfText {
 public:
  KVPdfText() = default;
  KVPdfText(const KVPdfText&) = default;
  KVPdfText& operator=(const KVPdfText&) = default;
  virtual ~KVPdfText();

  // Copies every field of source into destination except hasLink and
  // linkSegments, which keep the destination's values.
  static void copyTextFields(const KVPdfText& source, KVPdfText& destination);

  // Reading order: the baseline truncated toward zero, then xMin.
  bool operator<(const KVPdfText& other) const;

  double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
  int column = 0;
  std::string text;  // UTF-8; a line is put on a page only when this is not empty
  std::u32string wideText;
  std::vector<KVPdfSubText> subTexts;
  std::string fontFamily;
  int fontSize = 0;  // hundredths of a point, rounded (fontSizeInHundredths)
  int color = 0;
  bool bold = false;
  bool italic = false;
  double baseline = 0;
  // Drawn invisibly (the text layer over a scan): every word of the line is.
  bool hidden = false;
  // Direction the line is written in on the page: 0 left to right, 1 top
  // to bottom, 2 upside down, 3 bottom to top. The box is the area the
  // turned line covers on the page.
  int rotation = 0;
  // A line set at an angle that is no quarter turn: its direction in
  // degrees clockwise from left to right (above -180, up to 180; 0 for a
  // line along an axis), where its baseline starts on the page, its length
  // along the baseline and how far its glyphs reach above and below it
  // (points, both positive).
  double angle = 0;
  double originX = 0, originY = 0, length = 0, ascent = 0, descent = 0;
  // The fill opacity of the line's text, 0-1.
  double opacity = 1;
  // The line's text is painted with its fill (else only outlined, in
  // color), and outlined in outlineColor (packed), outlineWidth points wide.
  bool filled = true;
  bool outlined = false;
  int outlineColor = 0;
  double outlineWidth = 0;
  // Set by the rich-text column finder.
  bool inColumn = false;
  int columnIndex = 0;
  int layoutNumber = 0;
  bool floating = false;
  bool multiColumn = false;
  bool inTableCell = false;
  bool startsLayout = false;
  // Set when URI links cut the line into linkSegments.
  bool hasLink = false;
  std::vector<TextLinkSegment> linkSegments;
};
