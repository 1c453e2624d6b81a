// One converted page of the page model.
#pragma once

#include <vector>

#include "model/PageRecords.h"

class KVPdf;
class KVPdfImage;
class KVPdfText;

class KVPdfPage {
 public:
  KVPdfPage();
  // Deletes every text line and picture the page owns, each exactly once:
  // the lines of texts and floatingTexts and the lines held by table cells.
  virtual ~KVPdfPage();
  KVPdfPage(const KVPdfPage&) = delete;
  KVPdfPage& operator=(const KVPdfPage&) = delete;

  KVPdf* owner = nullptr;  // not owning
  std::vector<KVPdfText*> texts;          // owned
  std::vector<KVPdfText*> floatingTexts;  // owned; filled by the rich-text column finder
  std::vector<KVPdfImage*> images;        // owned
  std::vector<PathRecord> paths;
  // The pens the paths name (PathRecord::pen); paths under one share it.
  std::vector<PenMap> pens;
  // Rules painted over the paint that covers words they run along (read by
  // dropCoveredTextDecorations).
  std::vector<RuleOverCover> rulesOverCovers;
  std::vector<TableRecord> tables;
  std::vector<LinkRecord> links;
  double width = 0;   // points
  double height = 0;  // points
  // The conversion's graphics pass rendered the page, whether or not it
  // painted anything: the slide shows the page as it looks, so text the
  // page does not show stays hidden.
  bool convertedWithGraphics = false;
  // Rich-text column finder state.
  std::vector<ColumnLayoutRecord> columnLayouts;
  double regionColumnLeft[ColumnLayoutRecord::kMaxColumns] = {};
  double regionColumnRight[ColumnLayoutRecord::kMaxColumns] = {};
  int columnLayoutCount = 0;
};

// The map of the path's pen (PathRecord::pen) on the page: the identity
// for a path without one, or with an index the page does not hold.
const double* penOf(const KVPdfPage& page, const PathRecord& path);
// The index in page.pens of the pen m: the last one there when it is the
// same (the strokes of a run share theirs), else a new one.
int addPen(KVPdfPage& page, const double m[4]);

// True when the page was converted with its graphics (the graphics pass
// rendered it) or carries pictures, drawn paths or tables: writers then show
// what the page shows, and text drawn invisibly (the text layer of a scan)
// or covered stays hidden even where nothing lies under it. Only a page
// converted without its graphics (text only) shows such text itself, since
// its picture is not there to show it.
bool pageHasGraphics(const KVPdfPage& page);

// The factor that brings the larger side of page down to maxPoints: 1 when
// the page fits already (or has no size).
double pageFitFactor(const KVPdfPage& page, double maxPoints);

// Scales everything on page by factor about its top-left corner: its size,
// lines and words with their font sizes, pictures, paths with their line
// widths, tables and links. A writer whose format caps the page size uses it
// so the content stays on the smaller page.
void scalePage(KVPdfPage& page, double factor);
// The same for one path: its points, line width and dash.
void scalePath(PathRecord& path, double factor);
