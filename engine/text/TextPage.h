// The text of one page as the text device collects it: every glyph drawn
// goes into a word (TextWordRun); finished words wait in one pool per
// rotation; at the end of the page the layout builds blocks of lines from
// them, orders the blocks, gives every character a text column and chains
// the blocks into flows.
//
// A change of font inside a word always ends the word; the ended word is
// marked so that the page model joins it to the next one without a space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "document/Limits.h"
#include "model/PageRecords.h"
#include "text/TextLayoutBounds.h"
#include "StopCheck.h"

class ByteString;
class GfxDrawState;
class KVPdfPage;
class PdfDict;
class TextBlockRun;
class TextFlowRun;
struct TextFontDesc;
class GfxFont;
class TextWordPool;
class TextWordRun;
class UnicodeOutputMap;

// The words of a page as a flat list (not owned: valid until the
// collector's next page). Deleting the array frees only the list.
class TextWordArray {
 public:
  int length() const { return static_cast<int>(words.size()); }
  // Null for an index out of range.
  TextWordRun* get(int i) const { return i < 0 || i >= length() ? nullptr : words[static_cast<size_t>(i)]; }
  std::vector<TextWordRun*> words;
};

class TextPageCollector {
 public:
  explicit TextPageCollector(bool rawOrder);
  ~TextPageCollector();
  TextPageCollector(const TextPageCollector&) = delete;
  TextPageCollector& operator=(const TextPageCollector&) = delete;

  // Forgets everything gathered for the previous page. The page size is
  // set by the caller afterwards.
  void resetPage();
  void setPageSize(double width, double height) {
    pageWidth = width;
    pageHeight = height;
  }

  // The font-change hook: makes the state's font current.
  void selectFont(GfxDrawState* state);
  // The per-glyph hook: the glyph at user-space position (x, y) with the
  // user-space advance (dx, dy), its code, the bytes it took and its
  // Unicode values. Control characters (U+0000-U+001F, U+007F-U+009F) are
  // left out and counted, except a tab, which counts as a space.
  void collectChar(GfxDrawState* state, double x, double y, double dx, double dy, unsigned code, int nBytes,
                   const unsigned* unicode, int unicodeCount);
  void openWord(GfxDrawState* state, double x, double y);
  void closeWord();
  void storeWord(TextWordRun* word);

  // An opaque area (device space) that the page paints: a word drawn
  // before it and lying (nine tenths of its box) inside it no longer shows
  // on the page. Areas thinner than kCoverMinSide, and those past
  // kMaxCoverAreas on one page, are ignored.
  void notePaintedArea(double xMin, double yMin, double xMax, double yMax);
  // The box (device space) of a path the page strokes or fills, which may
  // be a rule drawn along words: one painted after the opaque area that
  // covers a word it runs along lies over that area and still shows.
  // Marks painted before any area, and those past kMaxCoverAreas on one
  // page, are ignored.
  void notePaintedMark(double xMin, double yMin, double xMax, double yMax);
  // Only a mark painted after an area can lie over one.
  bool acceptsMarks() const { return !paintedAreas.empty(); }
  // The boxes of the marks that lie along a covered word and were painted
  // after the area that covers it, found by the layout; taken once.
  std::vector<RuleOverCover> takeMarksOverCovers();
  // The layout of the collected words; runs once per page. It first marks
  // the words that a later opaque area covers as invisible, as text drawn
  // invisibly is (kept as text, not seen), so seen and unseen words still
  // never share a line.
  void buildLayout();
  // Number of words that have been stored and not yet laid out.
  int pooledWordCount() const;

  // The caller's stop request (none by default; kept across pages). The
  // layout and the page model ask it as they go, every kStopPollSteps steps
  // of work; once it answers true the page is left unfinished: no blocks,
  // lines or flows, and no text lines in the page model. The request is
  // asked no more for the page, and pageStopped() says so until the next
  // page begins.
  void setStopCheck(StopCheck check) { stopCheck = std::move(check); }
  bool pageStopped() const { return stopped; }
  // Deletes the page's blocks with their lines and words, and its flows.
  void discardLayout();
  // Counts steps of work on the page being finished: true once the stop
  // request has answered true. The first call of a page asks at once.
  bool stopRequested(long long steps);

  // The characters through the encoding map into out; with a map that writes
  // Unicode, runs against the page's direction are reordered and wrapped in
  // directional embedding marks. Returns the number of text columns used:
  // one per character for Unicode maps, else the number of bytes.
  int encodeFragment(const uint32_t* chars, int count, UnicodeOutputMap* map, ByteString* out) const;

  // Finds the n characters s on the laid-out page (not in raw order): the
  // first match after the start point and before the stop point, in
  // top-to-bottom, left-to-right order (backward: the last). The start is
  // the last match with startAtLast, the top with startAtTop, else (xMin,
  // yMin); the stop likewise with stopAtLast, stopAtBottom, (xMax, yMax).
  // A match's box is returned through the four values and becomes the last
  // match; without one they are left alone. An empty s finds nothing.
  bool searchText(const uint32_t* s, int n, bool startAtTop, bool stopAtBottom, bool startAtLast,
                  bool stopAtLast, bool caseSensitive, bool backward, double* xMin, double* yMin, double* xMax,
                  double* yMax);
  // The text of the lines whose middle lies inside the rectangle, the
  // characters whose middle lies inside it, at their columns; new string.
  ByteString* getRegionText(double xMin, double yMin, double xMax, double yMax);
  // The box of the characters at content positions [pos, pos + count).
  bool charRangeBox(int pos, int count, double* xMin, double* yMin, double* xMax, double* yMax);
  // The page's words: raw order as drawn, else reading order, or with
  // physicalLayout top to bottom then left to right.
  TextWordArray* makeWordArray(bool physicalLayout);

  KVPdfPage* page;  // the model page being collected; not owned
  double pageWidth, pageHeight;
  bool keepRawOrder;
  TextWordRun* currentWord;
  int charPos;
  TextFontDesc* currentFont;
  double currentFontSize;
  int nest;
  int tinyCount;
  bool lastCharOverlap;
  // Characters of the page left out because they were control characters.
  long long droppedControlChars;
  TextWordPool* pools[4];  // none in raw order
  TextFlowRun* flows;      // owned; each flow owns its blocks
  std::vector<TextBlockRun*> blocks;
  int primaryRotation;
  bool primaryLeftToRight;
  TextWordRun* rawWords;  // owned, in content-stream order
  TextWordRun* rawLastWord;
  std::vector<TextFontDesc*> fonts;  // owned
  // Tokens of Type 3 glyph procedures the page may still read to learn
  // which glyphs show pictures (TextFontDesc::glyphShowsPicture), from
  // engineLimits.glyphPictureMaxTokensPerPage: a page of very many fonts
  // and glyphs reads no more.
  long long glyphPictureBudget = engineLimits.glyphPictureMaxTokensPerPage;
  // The XObjects in force where the Type 3 text being collected is shown
  // (OutputDev::setType3GlyphXObjects): its glyph procedures draw with them.
  PdfDict* type3GlyphXObjects = nullptr;
  // The opaque areas painted on the page, in painting order.
  struct PaintedArea {
    double xMin, yMin, xMax, yMax;
  };
  std::vector<PaintedArea> paintedAreas;
  // The marks painted after the first area, each with the number of areas
  // painted before it.
  struct PaintedMark {
    PaintedArea box;
    size_t areasBefore;
  };
  std::vector<PaintedMark> paintedMarks;
  std::vector<RuleOverCover> marksOverCovers;
  // Every word stored on the page, until hideCoveredWords has read them
  // (not owned).
  std::vector<TextWordRun*> storedWords;
  // The last search match's top-left corner.
  double lastFindXMin, lastFindYMin;
  bool haveLastFind;

 private:
  // The current font writes along the word's axis (either way along it).
  bool writesAlongWord(GfxDrawState* state, const TextWordRun* word) const;
  void clearPage();
  void hideCoveredWords();
  void advanceCharPos(int nBytes);
  void makePools();
  TextFontDesc* descriptorFor(GfxFont* font);
  void buildBlocks(int rotation, std::vector<int>* charCounts);
  void orderBlocks();
  void buildFlows();
  void deleteFlows();
  bool laidOut;
  StopCheck stopCheck;
  long long stopSteps;  // steps since the last look at the stop request
  bool stopped;
};
