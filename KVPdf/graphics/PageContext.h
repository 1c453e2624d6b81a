// One page of the picture steps: what the vector step (ShapeGroups.h) and
// the picture step (PagePictures.h) of a page share. The pass makes one per
// page after its raster pass and hands it to both steps, which read the
// page, its raster and the picture folder from it, and the plan of what is
// cut out of the raster, decided once per page (and so once per captured
// image) for both.
#pragma once

#include <cstddef>
#include <vector>

#include "KVPdf/graphics/ImageRegions.h"

class EngineSettings;
class KVPdf;
class KVPdfPage;
class PageRasterSource;
class PictureFolder;
class SplashRaster;

// One cut-out's box in page points and its key (CutOutAreas.h).
struct CutOutArea {
  double left = 0, top = 0, right = 0, bottom = 0;
  int key = 0;
};

// What the picture step cuts from the page raster: the whole page when it
// is busy (pagePicturesBusy, or more than 100 pictures once small images
// are joined into regions), else every captured image that no region
// shows, every region, and every filled shape of straight segments too
// large to draw (fillCutOuts: raster pixels, keyed by the shape's
// sequence number, in capture order).
struct PageCutOutPlan {
  bool busy = false;
  ImageRegions joined;
  std::vector<ImageRegion> fillCutOuts;
};

// Whether the picture step makes the page one whole-page picture: more than
// 100 captured images, more than 1000 captured shapes, or captures past
// their budget.
bool pagePicturesBusy(const EngineSettings& settings, const PageRasterSource* source);

PageCutOutPlan planPageCutOuts(const EngineSettings& settings, const PageRasterSource* source);

class PageContext {
 public:
  // The page at pageIndex of the model (none when the index names no
  // page), the rasterizing device of the pass (its raster and capture
  // budget; may be null) and the conversion's picture folder.
  PageContext(EngineSettings& settings, KVPdf* model, int pageIndex, const PageRasterSource* source,
              PictureFolder* folder);
  ~PageContext();
  PageContext(const PageContext&) = delete;
  PageContext& operator=(const PageContext&) = delete;

  // The captures of the page. The vector step moves the segments of the
  // straight outlines out of their shapes; nothing the plan reads.
  EngineSettings& settings;
  KVPdf* const model;
  const int pageIndex;
  KVPdfPage* const page;
  const PageRasterSource* const source;
  const SplashRaster* const raster;  // null when the page has none
  PictureFolder* const folder;
  // Points per raster pixel (pictureScale).
  const double scale;

  // The plan of the page's cut-outs, made on first use.
  const PageCutOutPlan& plan();
  // Whether the picture step makes the page one whole-page picture: it is
  // busy and has a raster to take the picture from.
  bool becomesOnePicture();
  // Whether a region of small images shows the captured image at index
  // (it then gets no cut-out of its own).
  bool shownByRegion(size_t image);
  // The keys of the images that have a picture of their own (no region
  // shows them), forms laid over the page as a whole left out, ascending.
  std::vector<int> ownPictureKeys();
  // The keys of the forms laid over the page as a whole, ascending.
  std::vector<int> formPictureKeys() const;
  // The cut-outs of the raster the picture step makes, known before any
  // shape is drawn (CutOutAreas.h: imageCutOutAreas), made on first use;
  // defined beside that function, which the context does not call.
  const std::vector<CutOutArea>& plannedCutOuts();

 private:
  bool planned = false;
  PageCutOutPlan planMade;
  bool cutOutsMade = false;
  std::vector<CutOutArea> cutOuts;
};
