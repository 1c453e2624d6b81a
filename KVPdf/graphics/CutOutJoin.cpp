// Joining the cut-outs of the page raster that overlap.
//
// Every cut-out is an opaque copy of the finished page raster, so two that
// overlap show the same pixels twice: a chart whose areas are each too
// large to draw gives one page-wide copy per area, each written whole. The
// cut-outs that overlap (directly or through others) are replaced by one
// cut-out of their common box, keyed by the least of their keys: it stands
// in the slide's stack where the lowest of them stood, so the pictures the
// page paints after that one stay above it, and it shows what each of them
// showed. Two cut-outs are not joined across a picture painted between
// them that a later one of them paints over: the joined copy would stand
// below that picture, which would then show whole where the page paints
// over it. An image's own picture is never joined: it stays a picture the
// user can select and replace, whatever it touches. The see-through picture
// of a form laid over the page as a whole (a translucent backdrop) joins
// a cut-out that covers at least half of it, which already shows it: kept
// apart, it and such a cut-out are two copies of most of the same part of
// the page.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "CutOutAreas.h"
#include "PictureSupport.h"
#include "KVPdf/graphics/PageContext.h"
#include "KVPdf/graphics/PictureFolder.h"
#include "model/KVPdf.h"

namespace {

// Pairwise tests of one page's joining stop past this many steps; the
// cut-outs not yet joined then stay as they are.
const long long kJoinMaxSteps = 1LL << 24;

// The file-name prefixes of the pictures cut from the page raster.
const char* const kCutOutPrefixes[] = {"PageImgMasksub_", "PageImgsub_"};

bool isRasterCutOut(const KVPdfImage& picture) {
  std::string::size_type slash = picture.path.rfind('/');
  std::string name = slash == std::string::npos ? picture.path : picture.path.substr(slash + 1);
  for (const char* prefix : kCutOutPrefixes)
    if (name.compare(0, std::string(prefix).size(), prefix) == 0) return true;
  return false;
}

long long toPixel(double points, double scale) {
  double v = std::round(points / scale);
  if (!(v > -1.0e9)) return -1000000000LL;
  return v < 1.0e9 ? static_cast<long long>(v) : 1000000000LL;
}

bool overlap(const PixelCutOut& a, const PixelCutOut& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// Cut-outs that overlap are joined. A see-through part joins an opaque one
// that covers at least half of it, so that a small cut-out does not make a
// page-wide translucent backdrop an opaque copy; two see-through parts are
// not joined.
bool joinable(const PixelCutOut& a, const PixelCutOut& b) {
  if (!overlap(a, b) || !(a.opaque || b.opaque)) return false;
  if (a.opaque && b.opaque) return true;
  const PixelCutOut& clear = a.opaque ? b : a;
  double w = static_cast<double>(std::min(a.x1, b.x1) - std::max(a.x0, b.x0));
  double h = static_cast<double>(std::min(a.y1, b.y1) - std::max(a.y0, b.y0));
  double whole = static_cast<double>(clear.x1 - clear.x0) * static_cast<double>(clear.y1 - clear.y0);
  return 2 * w * h >= whole;
}

// Whether the cut-outs a and b, joined, would stand below a picture of
// between that the page paints over with one of their parts: its key lies
// above the joined key and below the key of a part that overlaps it. True
// too once the page's steps are spent.
bool joinBuriesPicture(const PixelCutOut& a, const PixelCutOut& b, const std::vector<PixelCutOut>& parts,
                       const std::vector<PixelCutOut>& between, long long* steps) {
  int key = std::min(a.key, b.key);
  for (const PixelCutOut& picture : between) {
    if (picture.key <= key) continue;
    for (const std::vector<size_t>* members : {&a.members, &b.members}) {
      for (size_t m : *members) {
        // Past the page's steps the join is not made: its parts stay.
        if (++*steps > kJoinMaxSteps) return true;
        const PixelCutOut& part = parts[m];
        if (part.key > picture.key && overlap(part, picture)) return true;
      }
    }
  }
  return false;
}

}  // namespace

std::vector<CutOutArea> rasterCutOutAreas(const KVPdfPage& page) {
  std::vector<CutOutArea> areas;
  for (const KVPdfImage* picture : page.images)
    if (picture && isRasterCutOut(*picture)) areas.push_back(cutOutAreaOf(*picture));
  return areas;
}

std::vector<PixelCutOut> joinPixelCutOuts(std::vector<PixelCutOut> areas, const std::vector<PixelCutOut>& between) {
  for (size_t i = 0; i < areas.size(); ++i)
    areas[i].members.assign(1, i);
  const std::vector<PixelCutOut> parts = areas;
  // Joins pairs until no two overlap: a joined box may reach cut-outs that
  // neither of its parts met.
  long long steps = 0;
  for (bool joined = true; joined && steps <= kJoinMaxSteps;) {
    joined = false;
    for (size_t i = 0; i < areas.size() && steps <= kJoinMaxSteps; ++i) {
      for (size_t j = i + 1; j < areas.size(); ++j) {
        if (++steps > kJoinMaxSteps) break;
        if (!joinable(areas[i], areas[j])) continue;
        if (!between.empty() && joinBuriesPicture(areas[i], areas[j], parts, between, &steps)) continue;
        PixelCutOut& a = areas[i];
        const PixelCutOut& b = areas[j];
        a.x0 = std::min(a.x0, b.x0);
        a.y0 = std::min(a.y0, b.y0);
        a.x1 = std::max(a.x1, b.x1);
        a.y1 = std::max(a.y1, b.y1);
        a.key = std::min(a.key, b.key);
        a.opaque = true;
        a.members.insert(a.members.end(), b.members.begin(), b.members.end());
        areas.erase(areas.begin() + static_cast<long>(j));
        joined = true;
        --j;
      }
    }
  }
  return areas;
}

bool joinedCutOutFits(const PixelCutOut& area) {
  return area.x1 - area.x0 <= PictureCanvas::kMaxSide && area.y1 - area.y0 <= PictureCanvas::kMaxSide;
}

void joinOverlappingCutOuts(PageContext& context, const std::vector<PixelCutOut>& between) {
  KVPdfPage* page = context.page;
  PictureFolder* folder = context.folder;
  const double scale = context.scale;
  if (!page || !context.raster || !folder || !(scale > 0)) return;
  const std::vector<int> ownPictureKeys = context.ownPictureKeys();
  const std::vector<int> seeThroughFormKeys = context.formPictureKeys();
  std::vector<PixelCutOut> parts;
  std::vector<KVPdfImage*> partPictures;
  for (KVPdfImage* picture : page->images) {
    if (!picture) continue;
    const bool cutOut = isRasterCutOut(*picture);
    if (!cutOut &&
        !std::binary_search(seeThroughFormKeys.begin(), seeThroughFormKeys.end(), picture->key))
      continue;
    if (std::binary_search(ownPictureKeys.begin(), ownPictureKeys.end(), picture->key)) continue;
    PixelCutOut a;
    a.opaque = cutOut;
    a.x0 = toPixel(picture->x, scale);
    a.y0 = toPixel(picture->y, scale);
    a.x1 = toPixel(picture->x + picture->width, scale);
    a.y1 = toPixel(picture->y + picture->height, scale);
    a.key = picture->key;
    parts.push_back(a);
    partPictures.push_back(picture);
  }
  if (parts.size() < 2) return;
  std::vector<PixelCutOut> areas = joinPixelCutOuts(std::move(parts), between);
  std::vector<KVPdfImage*> replaced;
  for (const PixelCutOut& a : areas) {
    if (folder->stopRequested()) return;
    if (a.members.size() < 2 || !joinedCutOutFits(a)) continue;
    // The joined copy is written first; its parts stay when it cannot be.
    if (!addRasterCutOut(context, static_cast<int>(a.x0), static_cast<int>(a.y0), static_cast<int>(a.x1 - a.x0),
                         static_cast<int>(a.y1 - a.y0), kCutOutPrefixes[0], a.key))
      continue;
    for (size_t m : a.members) replaced.push_back(partPictures[m]);
  }
  if (replaced.empty()) return;
  std::vector<KVPdfImage*> kept;
  std::vector<std::string> dropped, shown;
  for (KVPdfImage* picture : page->images) {
    if (std::find(replaced.begin(), replaced.end(), picture) == replaced.end()) {
      kept.push_back(picture);
      shown.push_back(picture->path);
    } else {
      dropped.push_back(picture->path);
      delete picture;
    }
  }
  page->images.swap(kept);
  // Their files leave the folder unless another picture shows them.
  folder->settlePage(dropped, shown);
}
