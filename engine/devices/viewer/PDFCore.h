// The platform-neutral core of an interactive page viewer: an open document
// laid out in a view of a given size at a zoom and rotation, one page at a
// time or as a continuous stack; the visible parts rendered as tiles; a
// history of visited pages; destinations, links, a rectangular selection,
// text search and the text of a box.
//
// A host (a window toolkit) derives from PDFCore and supplies the painting,
// scroll-bar and busy hooks (setBusy, paintRect, scrollbarsChanged).
//
// Coordinates: user space is the page's PDF space; device space is pixels
// of the whole page at the current resolution and rotation; window space
// is pixels of the view, origin top left. Positions in the stack of pages
// are 64-bit: a long document at a large zoom is taller than 2^31 pixels.
#pragma once

#include <cstdint>
#include <vector>

class BaseStream;
class ByteString;
class CoreOutputDev;
class LinkAction;
class LinkDestination;
class LinkList;
class PdfDocument;
class SplashPattern;
class SplashRaster;
class TextPageCollector;

// TileEdge bits of a tile's edgeFlags.
enum TileEdge {
  tileTopOfContent = 1,
  tileBottomOfContent = 2,
  tileLeftOfPage = 4,
  tileRightOfPage = 8,
  tileTopOfPage = 16,
  tileBottomOfPage = 32
};

class PDFCoreTile {
 public:
  PDFCoreTile(int screenX, int screenY);
  virtual ~PDFCoreTile();
  PDFCoreTile(const PDFCoreTile&) = delete;
  PDFCoreTile& operator=(const PDFCoreTile&) = delete;

  int left, top, right, bottom;  // in device pixels of the page, right and bottom exclusive
  int screenX, screenY;
  int edgeFlags;
  SplashRaster* raster;  // owned; null when the tile's raster was refused
  double pageMatrix[6];
  double inverseMatrix[6];
};

class PDFCorePageEntry {
 public:
  PDFCorePageEntry(int page, int width, int height, int tileWidth, int tileHeight);
  ~PDFCorePageEntry();
  PDFCorePageEntry(const PDFCorePageEntry&) = delete;
  PDFCorePageEntry& operator=(const PDFCorePageEntry&) = delete;

  int pageNumber;
  std::vector<PDFCoreTile*> tileList;  // owned
  int screenX, screenY;
  int width, height;
  int tileWidth, tileHeight;
  LinkList* linkList;                // owned
  TextPageCollector* textCollector;  // owned
};

class PDFCore {
 public:
  static constexpr int kHistorySize = 50;
  static constexpr int kScrollStep = 16;
  static constexpr int kContinuousGap = 3;
  static constexpr int kZoomFitPage = -1;
  static constexpr int kZoomFitWidth = -2;
  static constexpr double kDefaultZoom = 125;
  // Bounds that keep every size finite: a page is at most this many pixels
  // each way, and the view at most kMaxViewSize, so that a tile (at most
  // twice the view) stays within the raster's memory bound.
  static constexpr int kMaxPagePixels = 1 << 28;
  static constexpr int kMaxViewSize = 8000;
  static constexpr double kMaxResolution = 1e6;

  PDFCore(int rasterMode, int rowPadding, bool reverseVideo, const unsigned char* background);
  virtual ~PDFCore();
  PDFCore(const PDFCore&) = delete;
  PDFCore& operator=(const PDFCore&) = delete;

  virtual int openFile(const ByteString* fileName, const ByteString* ownerPassword, const ByteString* userPassword);
  virtual int openStream(BaseStream* stream, const ByteString* ownerPassword, const ByteString* userPassword);
  virtual void closeDocument();
  virtual void showPage(int page, double zoom, int rotation, bool scrollToTop, bool addToHistory);
  virtual void showDestination(const LinkDestination* dest, bool addToHistory);
  virtual void relayout(int page, long long x, long long y, double zoom, int rotation, bool force,
                        bool addToHistory);
  virtual bool nextPage(int count, bool toTop);
  virtual bool previousPage(int count, bool toTop, bool toBottom);
  virtual bool showNamedDestination(const ByteString* name);
  virtual bool historyForward();
  virtual bool historyBack();
  virtual void scrollLeftBy(int steps);
  virtual void scrollRightBy(int steps);
  virtual void scrollUpBy(int steps);
  virtual void scrollDownBy(int steps);
  virtual void pageUp();
  virtual void pageDown();
  virtual void scrollToPoint(long long x, long long y);
  virtual void zoomToBox(int page, double x0, double y0, double x1, double y1);
  virtual void setContinuous(bool on);
  virtual bool findBytes(const char* s, bool caseSensitive, bool next, bool backward, bool onePageOnly);
  virtual bool findUnicode(const uint32_t* s, int length, bool caseSensitive, bool next, bool backward,
                           bool onePageOnly);
  virtual void setInverted(bool on);
  virtual void setBusy(bool busy) = 0;
  virtual PDFCoreTile* makeTile(int screenX, int screenY);
  virtual void tileDataChanged(PDFCoreTile* tile, int x, int y, int width, int height) {}
  virtual void paintRect(PDFCoreTile* tile, int srcX, int srcY, int destX, int destY, int width, int height) = 0;
  virtual void scrollbarsChanged() = 0;
  virtual bool fileChanged() { return false; }

  int adoptDocument(PdfDocument* doc);
  void select(int page, int left, int top, int right, int bottom);
  void dragSelection(int page, int x, int y);
  bool selectionBox(int* page, double* x0, double* y0, double* x1, double* y1);
  ByteString* textInBox(int page, double x0, double y0, double x1, double y1);
  LinkAction* linkAt(int page, double x, double y);
  void userToDevice(int page, double ux, double uy, int* dx, int* dy);
  void deviceToUser(int page, int dx, int dy, double* ux, double* uy);
  void userToWindow(int page, double ux, double uy, int* wx, int* wy);
  void deviceToWindow(int page, int dx, int dy, int* wx, int* wy);
  bool windowToDevice(int wx, int wy, int* page, int* dx, int* dy);
  bool windowToUser(int wx, int wy, int* page, double* ux, double* uy);
  PDFCorePageEntry* findPageEntry(int page);

  // Sets the view size, kept within 1..kMaxViewSize each way.
  void setViewSize(int width, int height);

  // Tiles and painting.
  void addPageEntry(int page, int rotation);
  void ensureTile(PDFCorePageEntry* entry, int x, int y);
  void repaintView(int x, int y, int width, int height, bool needUpdate);
  void clippedPaint(PDFCoreTile* tile, int srcX, int srcY, int destX, int destY, int width, int height,
                    int clipX, int clipY, int clipWidth, int clipHeight, bool needUpdate);
  void xorBox(int page, int x0, int y0, int x1, int y1, SplashPattern* paint, PDFCoreTile* onlyTile);
  // Inverts the box on every tile of the page (drawing the same box twice
  // restores it).
  void xorSelectionBox(int page, int x0, int y0, int x1, int y1);
  static void onRasterUpdate(void* core, int xMin, int yMin, int xMax, int yMax);

  PdfDocument* document;
  bool continuous;
  int viewWidth, viewHeight;
  double widestPagePoints, tallestPagePoints;
  int widestPagePixels;
  long long stackHeight;
  std::vector<long long> pageTops;
  int firstPage;
  long long offsetX, offsetY;
  double zoomPercent;
  double resolution;
  int rotation;
  int selPage;
  int selLeft, selTop, selRight, selBottom;
  bool dragActive;
  bool draggingLeftEdge, draggingTopEdge;
  struct Visit {
    ByteString* fileName;
    int page;
  };
  Visit visits[kHistorySize];
  int visitIndex;
  int backCount, forwardCount;
  std::vector<PDFCorePageEntry*> pageEntries;
  PDFCoreTile* renderingTile;
  unsigned char background[4];
  CoreOutputDev* device;
  int rasterMode;
  int rowPadding;

 protected:
  void deletePageEntries();
  // Screen position of a page's top-left corner, centred as the layout
  // does.
  void placeEntry(PDFCorePageEntry* entry, long long* sx, long long* sy);
  // A page size in pixels at the resolution, within 1..kMaxPagePixels.
  int pagePixels(double points) const;
  // The page's size in device pixels for the combined rotation.
  void pageSize(int page, int rot, int* w, int* h) const;
  // The resolution for page p at zoom z and rotation r.
  double resolutionFor(int page, double zoom, int rot) const;
  // The page's own rotation plus r, within 0..359.
  int combinedRotation(int page, int rot) const;
  // A text device's collector of the page at the resolution and rotation.
  TextPageCollector* collectText(int page, double res, int rot);
  void clearHistoryNames();
  // Moves the history ring one visit back (step -1) or forward (+1) and
  // shows that visit, reopening its file when it is another; false, with
  // the ring where it was, when that file cannot be opened.
  bool stepHistory(int step);
};
