// The output device through which the converter reads the text of a page.
// Every glyph drawn goes to the page's collector; at the end of each page
// the collected words are laid out and become text lines of a new page of
// the page model that the device carries in its base.
//
// A device made on a file name writes the page's text into that file as
// UTF-16 unless the engine settings suppress the text file; the conversion
// suppresses it, and then the file is neither created nor emptied.
#pragma once

#include "text/PageModelBuilder.h"
#include "interpreter/OutputDev.h"
#include "StopCheck.h"

class ByteString;
class TextPageCollector;
class TextWordArray;

class TextOutputDev : public OutputDev {
 public:
  // fileName: null for no text file, "-" for the standard output, else a
  // file opened for appending or writing. A file that cannot be opened is
  // reported and leaves the device not ready.
  TextOutputDev(const char* fileName, bool physicalLayout, bool rawOrder, bool append);
  // Text goes to the stream through the function.
  TextOutputDev(TextOutputFunction function, void* stream, bool physicalLayout, bool rawOrder);
  ~TextOutputDev() override;

  bool isTopDown() override { return true; }
  bool wantsGlyphCalls() override { return true; }
  bool runsType3GlyphProcs() override { return false; }
  bool wantsNonTextContent() override { return true; }
  // Paint matters only where it hides the words drawn before it.
  PaintUse paintUse() override { return PaintUse::opaqueCover; }
  void coverBox(GfxDrawState* state, double xMin, double yMin, double xMax, double yMax) override;

  void beginPage(int pageNum, GfxDrawState* state) override;
  void finishPage() override;
  void changeFont(GfxDrawState* state) override;
  void beginTextString(GfxDrawState* state, ByteString* text) override {}
  void endTextString(GfxDrawState* state) override {}
  void setType3GlyphXObjects(PdfDict* xObjects) override;
  void drawGlyph(GfxDrawState* state, double x, double y, double dx, double dy, double originX, double originY,
                 unsigned code, int nBytes, unsigned* unicode, int unicodeLen) override;

  // Opaque fills of rectangles and opaque images hide the text drawn before
  // them where they cover it.
  // Strokes and fills are noted as marks: one painted over the area that
  // covers a word is no decoration of that hidden word.
  void strokePathCaptured(GfxDrawState* state, CapturedShape* shape) override;
  void fillPathCaptured(GfxDrawState* state, CapturedShape* shape) override;
  void fillPathEvenOddCaptured(GfxDrawState* state, CapturedShape* shape) override;
  void drawPicture(GfxDrawState* state, PdfObject* ref, Stream* str, int width, int height, GfxImagePixelMap* map,
                   int* maskColors, bool inlineImage) override;
  // Masked images show what lies under them: they hide nothing.
  void drawPictureWithStencil(GfxDrawState* state, PdfObject* ref, Stream* str, int width, int height,
                              GfxImagePixelMap* map, Stream* mask, int maskWidth, int maskHeight,
                              bool maskInvert) override {}
  void drawPictureWithSoftMask(GfxDrawState* state, PdfObject* ref, Stream* str, int width, int height,
                               GfxImagePixelMap* map, Stream* mask, int maskWidth, int maskHeight,
                               GfxImagePixelMap* maskMap) override {}

  bool isReady() const { return ready; }
  // The caller's stop request (none by default), the one its interpreter
  // looks at: finishing a page asks it every few thousand steps of work. A
  // page it stops is left unfinished: it gets no text lines and no size, and
  // pageStopped() says so until the next page begins. The caller must drop
  // such a page, as one whose drawing was cut short.
  void setStopCheck(StopCheck check);
  bool pageStopped() const;
  void setOutputBase(const char* path);
  void setModelOption(int option);

  TextPageCollector* pageCollector() const { return collector; }
  // Gives the collector (with the last page) to the caller, who deletes
  // it; the device collects nothing afterwards.
  TextPageCollector* takeCollector() {
    TextPageCollector* c = collector;
    collector = nullptr;
    return c;
  }
  // The collector's search, region text, character range and word array
  // on the last page (the word array in the device's own layout).
  bool searchText(const uint32_t* s, int n, bool startAtTop, bool stopAtBottom, bool startAtLast,
                  bool stopAtLast, bool caseSensitive, bool backward, double* xMin, double* yMin, double* xMax,
                  double* yMax);
  ByteString* getRegionText(double xMin, double yMin, double xMax, double yMax);
  bool charRangeBox(int pos, int count, double* xMin, double* yMin, double* xMax, double* yMax);
  TextWordArray* makeWordArray();
  int lastPageWidth() const { return lastWidth; }
  int lastPageHeight() const { return lastHeight; }

  // Writes n bytes of UTF-8 to the stream (a FILE) as UTF-16: a byte-order
  // mark and the text in this machine's byte order (as the C library's iconv
  // writes "UTF-16"), zero bytes after it up to 2n + 2 bytes in all. Ill-formed bytes are written as U+FFFD. Writes
  // nothing while the engine settings suppress the text file.
  static void writeUtf16Text(void* stream, const char* bytes, int n);

 private:
  int lastWidth;
  int lastHeight;
  int pageNumber;  // of the page being collected
  TextOutputFunction writeText;
  void* textStream;
  bool closeStream;
  bool buildsModel;  // made for a file or a stream, not for the viewer
  TextPageCollector* collector;
  bool physicalLayout;
  bool ready;

  void noteOpaqueRectangles(GfxDrawState* state, bool evenOdd);
  void notePathMark(GfxDrawState* state);
};
