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
  std::vector<TableRecord> tables;
  std::vector<LinkRecord> links;
  double width = 0;   // points
  double height = 0;  // points
  // Rich-text column finder state.
  std::vector<ColumnLayoutRecord> columnLayouts;
  double regionColumnLeft[ColumnLayoutRecord::kMaxColumns] = {};
  double regionColumnRight[ColumnLayoutRecord::kMaxColumns] = {};
  int columnLayoutCount = 0;
};

// True when the page carries pictures, drawn paths or tables: graphics
// under which text drawn invisibly (the text layer of a scan) lies. On a
// page without them nothing under such text would show, so writers show
// the text itself.
bool pageHasGraphics(const KVPdfPage& page);

// The factor that brings the larger side of page down to maxPoints: 1 when
// the page fits already (or has no size).
double pageFitFactor(const KVPdfPage& page, double maxPoints);

// Scales everything on page by factor about its top-left corner: its size,
// lines and words with their font sizes, pictures, paths with their line
// widths, tables and links. A writer whose format caps the page size uses it
// so the content stays on the smaller page.
void scalePage(KVPdfPage& page, double factor);
// The same for one path: its points and line width.
void scalePath(PathRecord& path, double factor);
