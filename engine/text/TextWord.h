// The words of the text device: the font descriptors of a page, one word
// (TextWordRun) of characters with one rotation, font, size and colour, and
// the pools that keep words sorted by baseline band and by position along
// the line until the layout takes them.
//
// Coordinates are device coordinates: points at 72 dpi with the origin at
// the top-left of the page. A word has one of four rotations, the direction
// in which it is written: 0 left to right, 1 top to bottom, 2 right to left
// (upside down), 3 bottom to top. Along the line means x for rotations 0 and
// 2 and y for rotations 1 and 3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "text/TextLayoutBounds.h"

class ByteString;
class GfxDrawState;
class GfxFont;
class PdfDict;
class UnicodeOutputMap;

// A value brought into [-kTextCoordLimit, kTextCoordLimit]; NaN gives 0.
double clampTextCoord(double v);

// Two directions lie along one axis, either way along it, within half a
// degree: the words of one line do. a is a unit vector, b any vector that
// is not zero (this is asked for every character, so b is not normalised).
bool alongOneAxis(double ax, double ay, double bx, double by);

// Text drawn in the state is not seen: drawn neither filled nor stroked
// (render modes 3 and 7), or inside a clip that holds nothing (of no area,
// or wholly off the page).
bool textDrawnUnseen(const GfxDrawState* state);

// One distinct font object used on a page.
struct TextFontDesc {
  // Copies the font's name as written in its font dictionary.
  explicit TextFontDesc(GfxFont* font);
  ~TextFontDesc();
  TextFontDesc(const TextFontDesc&) = delete;
  TextFontDesc& operator=(const TextFontDesc&) = delete;

  GfxFont* font;     // not owned; null when text is drawn without a font
  ByteString* name;  // owned; null when the font or its name is missing
  // textType3SizeFactor of the font, worked out once: browsers change Type 3
  // fonts at every glyph.
  double sizeFactor;
  // Whether the font is a Type 3 font whose glyph of this code shows a
  // picture (textType3GlyphShowsPicture), worked out once per code, where
  // it is first shown, from the page's budget of tokens.
  bool glyphShowsPicture(unsigned code, PdfDict* shownWithXObjects, long long* budget);

 private:
  std::vector<signed char> glyphPictures;  // per code: -1 not known yet, 0 or 1
};

class TextWordRun {
 public:
  // A word that starts at the text position (x0, y0) in user space: its box
  // across the line from the font's ascent and descent, its colour from the
  // state (the stroke colour for stroke-only text, else the fill colour).
  // A word of vertical writing is centred on its column: half the size on
  // either side of the pen line.
  TextWordRun(GfxDrawState* state, int rotation, double x0, double y0, int charPos, TextFontDesc* font,
              double fontSize, bool vertical = false);
  // A word whose box across the line and baseline are given directly; its
  // characters are added as usual. The layout tests and the fuzz target
  // build words this way.
  TextWordRun(int rotation, double acrossMin, double acrossMax, double base, TextFontDesc* font,
              double fontSize);
  TextWordRun(const TextWordRun&) = delete;
  TextWordRun& operator=(const TextWordRun&) = delete;

  // Adds one character at device position (x, y) with the device advance
  // (dx, dy).
  void addChar(double x, double y, double dx, double dy, uint32_t u);
  // Appends the characters of other (which follows this word on its line)
  // and takes the union of the boxes.
  void merge(const TextWordRun* other);

  int length() const { return static_cast<int>(chars.size()); }
  // The characters through the encoding map (at most 8 bytes each), in a
  // new string; empty without a map.
  ByteString* encodedText(UnicodeOutputMap* map) const;

  // The key of the primary order: rotation 0 by xMin ascending, 1 by yMin
  // ascending, 2 by xMax descending, 3 by yMax descending. A word comes
  // strictly earlier than another when its key is smaller.
  double primaryKey() const;
  // Distance along the line from the end of this word to the start of
  // next (negative when they overlap).
  double primaryDelta(const TextWordRun* next) const;
  // Start and end of the extent along the line (min and max, whatever the
  // direction).
  double alongMin() const { return rotation == 0 || rotation == 2 ? xMin : yMin; }
  double alongMax() const { return rotation == 0 || rotation == 2 ? xMax : yMax; }

  double xMin, xMax, yMin, yMax;
  double base;  // y for rotations 0 and 2, x for 1 and 3
  int endedByFontChange;
  int rotation;
  std::vector<uint32_t> chars;
  // Start of each character along the line, plus the end of the last.
  std::vector<double> edges;
  int charPos;
  int charLength;
  TextFontDesc* fontDesc;  // not owned
  double fontSize;
  bool spaceAfter;
  TextWordRun* next;
  TextWordRun* prevInPool;  // the word before this one in its pool bucket
  double colorR, colorG, colorB;
  // How far the baseline moves per unit along the line: 0 for text that
  // runs along an axis, the slope of the line for text set at an angle.
  double slope = 0;
  // The line's direction on the device as a unit vector, the pen position
  // where the word starts and where its last character ends, and how far
  // its glyphs reach above and below the baseline (points, both positive).
  // A line set at an angle is placed from these.
  double dirX = 1, dirY = 0;
  double startX = 0, startY = 0, endX = 0, endY = 0;
  double ascentPoints = 0, descentPoints = 0;
  // The fill opacity the word is painted with (the stroke opacity for text
  // that is only stroked), 0-1.
  double opacity = 1;
  // Drawn neither filled nor stroked (render modes 3 and 7): the text layer
  // of a scanned page, searchable but not seen; or drawn inside a clip that
  // holds nothing (textDrawnUnseen).
  bool invisible = false;
  // Drawn filled (render modes 0, 2, 4 and 6), and drawn stroked (modes 1,
  // 2, 5 and 6) with this outline colour (0-1) and width (points).
  bool filled = true;
  bool outlined = false;
  double outlineR = 0, outlineG = 0, outlineB = 0;
  double outlineWidth = 0;
  // Takes from a copy of this word drawn at the same place what it adds:
  // the outline of a stroked copy, the fill of a filled one.
  void mergeCopy(const TextWordRun& copy);
  // Opaque paint laid over the word afterwards hides it (it is invisible
  // too): what was drawn for it before that paint, such as its underline,
  // lies under the paint as well.
  bool covered = false;
  // How many opaque areas the page had painted when the word's last
  // character was drawn: later areas may hide it.
  size_t coverAreasBefore = 0;

 private:
  void setAcross(double lo, double hi);
};

// The words of one rotation, in buckets of 4 units of baseline. Inside a
// bucket the words are linked in primary order; among equal keys the word
// stored last comes first. Only non-empty buckets are held, so the cost of
// a walk over a range of baselines follows the words in it, not its width.
// A new word's place is looked for from the word stored last (forward when
// it follows that word, back over the equal and greater keys otherwise), so
// words that arrive in order, or in columns of equal keys, are stored in
// constant time.
class TextWordPool {
 public:
  TextWordPool();
  // Deletes the words still in the pool.
  ~TextWordPool();
  TextWordPool(const TextWordPool&) = delete;
  TextWordPool& operator=(const TextWordPool&) = delete;

  // The bucket of a baseline: (int)(b * 0.25), truncated toward zero.
  static int bucketOf(double base);

  bool isEmpty() const { return buckets.empty(); }
  void insert(TextWordRun* word);
  // Unlinks the word from its bucket; prev is the word before it in the
  // bucket (null when it is the head).
  void unlink(int bucket, TextWordRun* prev, TextWordRun* word);
  // Unlinks the word wherever it is in its bucket.
  void remove(TextWordRun* word);

  // Head of the bucket, or null.
  TextWordRun* head(int bucket) const;
  // First non-empty bucket at or above / at or below b; false when none.
  bool firstBucketFrom(int b, int* found) const;
  bool lastBucketUpTo(int b, int* found) const;
  // Lowest and highest non-empty buckets (only when not empty).
  int minBucket() const { return buckets.begin()->first; }
  int maxBucket() const { return buckets.rbegin()->first; }
  // The non-empty bucket whose head comes earliest in the primary order
  // among b and the next three buckets (a later one only when strictly
  // earlier).
  int startBucket(int b) const;

  // Number of words held.
  int wordCount() const { return count; }

 private:
  std::map<int, TextWordRun*> buckets;  // non-empty buckets only
  TextWordRun* cursor;                  // the word inserted last
  int cursorBucket;
  int count;
};

// What the text device reads of a font. A missing font (null) has no name,
// is no Type 3 font and has no metrics of its own.
const ByteString* textFontName(GfxFont* font);  // as written in the dictionary
bool textFontIsType3(GfxFont* font);
// The font writes vertically (writing mode 1).
bool textFontIsVertical(GfxFont* font);
// The font matrix (six values), or null.
const double* textFontMatrix(GfxFont* font);
// Ascent and descent in text-space units; false when the font gives none.
bool textFontMetrics(GfxFont* font, double* ascent, double* descent);
// The factor by which a Type 3 font's size is scaled to the size of
// ordinary text: from the width of its "m", of a single letter or of any
// named glyph, and the aspect of its font matrix; 1 for other fonts.
double textType3SizeFactor(GfxFont* font);
// Whether the glyph of code in a Type 3 font shows a picture: its
// procedure draws an image that is no stencil mask (by "Do" with the
// font's resources, or where they lack one the XObjects it is shown with,
// through forms too, or inline), and does not begin with "d1", which
// paints the glyph's shape in the text's colour. Such a glyph is seen as
// its picture, not as text. Reads at most *budget tokens and takes those
// read off it; false for other fonts and once it is spent.
bool textType3GlyphShowsPicture(GfxFont* font, unsigned code, PdfDict* shownWithXObjects, long long* budget);
