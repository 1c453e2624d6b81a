// Text boxes of a slide: one per text line, with the line's font, size,
// colour, bold and italic, and hyperlinks on the pieces that lie under URI
// links. The table writer uses the same run properties for cell text.
#pragma once

#include <string>
#include <vector>

class KVPdfText;

// The distinct URIs of a slide's links; position j is relationship "link<j>".
typedef std::vector<std::string> SlideUriList;

// The style a line's runs are written with.
struct RunStyle {
  std::string fontFamily;
  int fontSize = 0;  // hundredths of a point
  int color = 0;     // packed 0x00BBGGRR
  bool bold = false;
  bool italic = false;
  bool hidden = false;  // fully transparent colour: searchable, not seen
  int alpha = 100000;   // opacity of the colour in thousandths of a percent
  // The letters are filled in color (else only outlined), and outlined in
  // outlineColor (packed), outlineWidth points wide.
  bool filled = true;
  bool outlined = false;
  int outlineColor = 0;
  double outlineWidth = 0;
};

// When the line is set in a symbol font ("Webdings", "Wingdings",
// "Wingdings 2", "Wingdings 3", "Symbol", compared byte for byte), takes
// family, size and colour from the second word, or empties the family when
// there is no second word. Bold and italic stay the line's.
void substituteSymbolFont(KVPdfText& line);
// The line's style after that substitution, leaving the line as it is.
// The opacity is the line's, rounded to the nearest thousandth of a percent.
RunStyle runStyleOf(const KVPdfText& line);

// The open run properties: `<a:rPr ...>`, the outline of outlined letters
// (`<a:ln w="...">` with its colour), `<a:solidFill>...</a:solidFill>` (or
// `<a:noFill/>` for letters only outlined), a line feed and
// `<a:latin typeface="..."/>` (no line feed after it).
std::string runPropertiesHead(const RunStyle& style);
// The end-of-paragraph properties, `<a:endParaRPr ...>` to `</a:endParaRPr>`.
std::string endParagraphProperties(const RunStyle& style);
// The position of url in the slide's list; -1 when it is not there (an empty
// URI is never there), so no run points at a relationship that is missing.
int slideUriIndex(const SlideUriList& uris, const std::string& url);
// Run text: UTF-8, escaped for XML.
std::string runText(const std::u32string& text);

// The complete <p:sp> of the line's text box, ending with a line feed. n is
// the line's position on the page counted from 1 (the shape's name), shapeId
// the shape's id, unique on the slide. A turned line's box is turned by its
// angle to the nearest 1/60000 degree. With showHidden, text drawn
// invisibly is written in its colour (a slide with nothing under the text).
std::string textBoxShapeXml(const KVPdfText& line, int n, const SlideUriList& uris, int shapeId,
                            bool showHidden = false);
