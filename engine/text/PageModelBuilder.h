// Turns the laid-out lines of a page into text lines (KVPdfText) and words
// (KVPdfSubText) of the page model, with font family, size, colour, bold and
// italic, and writes the page's text through the device's output function.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class KVPdfText;
class UnicodeOutputMap;
class TextLineRun;
class TextPageCollector;
struct TextFontDesc;

// Writes n bytes of text to the stream.
typedef void (*TextOutputFunction)(void* stream, const char* bytes, int n);

// A run of characters of one line.
struct TextLineSpan {
  TextLineRun* line;
  int start;
  int length;
  double xMin, xMax, yMin, yMax;
  double base;
  int column;  // text column of the first character

  // The box from the line's edges along the line and the line's box across
  // it, in the line's own rotation.
  void computeBox();
};

// Puts the spans in page order for the page's primary rotation: on an
// upright page top to bottom, and spans whose tops differ by less than
// 0.01 point left to right. Tops that chain by such small steps count as
// one row, so the order is a strict weak order whatever the values.
void sortSpansByPosition(std::vector<TextLineSpan>* spans, int primaryRotation);

// The style that a font name gives a line or word: the family of the first
// key of the family table found in the lower-cased name ("Times New Roman"
// when none is, or without a name), bold when the name holds "bold", italic
// when it holds "italic".
struct TextFontStyle {
  std::string family;
  bool bold = false;
  bool italic = false;
};
TextFontStyle textFontStyle(const TextFontDesc* font);
TextFontStyle textFontStyleForName(const char* name);

// A colour of components in 0..1 as 0x00BBGGRR, each component times 255
// rounded to the nearest integer (and kept within 0..255).
int packTextColor(double r, double g, double b);

// The bytes of one character through the map, and of the end of line that
// an EngineSettings textEOL code chooses.
std::string encodeChar(UnicodeOutputMap* map, uint32_t c);
std::string encodeEndOfLine(UnicodeOutputMap* map, int eolCode);

// Builds the model entries of the collector's page (physical layout only;
// the page's size too) and writes the page's text through write when it is
// given. Does nothing without a text-encoding map.
void buildPageModel(TextPageCollector* collector, void* stream, TextOutputFunction write, bool physicalLayout);
