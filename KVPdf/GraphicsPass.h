// The graphics pass of a conversion: each converted page rendered a second
// time, at 100 dpi into the rasterizing device with capture on, and the page
// analysis run on what it painted and captured. It gives the page model its
// pictures, freeform paths, tables and the hyperlink pieces of its lines.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "KVPdf/graphics/PageRasterSource.h"
#include "KVPdf/graphics/PictureFolder.h"
#include "StopCheck.h"

class KVPdf;
class PdfDocument;
class SplashOutputDev;

// Gives a page's lines their hyperlink pieces when the page has a URI link:
// the hyperlink step for a page the graphics pass did not analyse (text-only
// conversions, pages that painted nothing). A page without URI links keeps
// the text device's order of lines.
void attachLinksOfTextPage(KVPdf* model, int pageIndex);

class GraphicsPass : public PageRasterSource {
 public:
  // pictureFolder: the conversion's picture folder (its tmpimg/), which the
  // caller makes and removes. Pictures are held in memory while those still
  // shown take at most kHeldPicturesBytes (a page's slide written, its
  // pictures go); past that they are written into the folder.
  explicit GraphicsPass(const std::string& pictureFolder);
  static constexpr size_t kHeldPicturesBytes = 16u << 20;
  ~GraphicsPass() override;
  GraphicsPass(const GraphicsPass&) = delete;
  GraphicsPass& operator=(const GraphicsPass&) = delete;

  // Asked inside a page's raster pass and between the picture steps: once
  // it answers true, the page ends early and is not analysed. Without one,
  // nothing stops a page.
  void setStopCheck(StopCheck check);

  // The raster pass of page pageNum (1-based) of doc, then the analysis of
  // the page at pageIndex of the model: vector paths and shape groups,
  // pictures, de-duplication, hyperlink pieces, tables. A page that painted
  // nothing, or whose raster could not be had, is not analysed; its URI
  // links still cut its lines. The page's capture state is emptied either
  // way, so nothing of one page reaches the next. False when the page was
  // not analysed.
  bool convertPage(PdfDocument* doc, int pageNum, KVPdf* model, int pageIndex);
  // The error number of the first page picture that could not be written
  // for the disk's sake, with the picture folder; 0 while none failed.
  int pictureWriteError(std::string& folder);

  // PageRasterSource: the raster of the page just rendered, and whether its
  // captures passed their budget.
  const SplashRaster* pageRaster() const override;
  bool capturesOverBudget() const override;

  PictureFolder& pictureFolder() { return folder; }

 private:
  bool stopAsked() const { return stopCheck.ask(); }

  std::unique_ptr<SplashOutputDev> device;
  PictureFolder folder;
  PdfDocument* begunDocument = nullptr;
  StopCheck stopCheck;
};
