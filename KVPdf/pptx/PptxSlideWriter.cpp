#include "KVPdf/pptx/PptxSlideWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "KVPdf/pptx/PptxArchive.h"
#include "KVPdf/pptx/PptxFiles.h"
#include "KVPdf/pptx/PptxFreeform.h"
#include "KVPdf/pptx/PptxTable.h"
#include "KVPdf/pptx/PptxXml.h"
#include "document/ErrorReport.h"
#include "model/KVPdf.h"
#include "model/UriText.h"

namespace {

std::string slideHeader() {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n") +
         "<p:sld xmlns:a=\"" + pptxns::kDrawingML + "\" xmlns:r=\"" + pptxns::kRelationships +
         "\" xmlns:p=\"" + pptxns::kPresentationML + "\">\n" +
         "<p:cSld>\n"
         "<p:spTree>\n"
         "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>\n"
         "<p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/>"
         "<a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr>\n";
}

const char* const kSlideTrailer =
    "</p:spTree>\n</p:cSld>\n<p:clrMapOvr><a:masterClrMapping/>\n</p:clrMapOvr>\n</p:sld>";

std::string relationshipsHeader() {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n") +
         "<Relationships xmlns=\"" + pptxns::kPackageRelationships + "\">\n" +
         "<Relationship Id=\"rId1\" Type=\"" + pptxns::relationshipType("slideLayout") +
         "\" Target=\"../slideLayouts/slideLayout7.xml\"/>\n";
}

}  // namespace

void appendImageRelationshipXml(std::string& out, const std::string& mediaName, int k) {
  static const std::string kType = pptxns::relationshipType("image");
  out += "<Relationship Id=\"imgId";
  appendIntTo(out, k);
  out += "\" Type=\"";
  out += kType;
  out += "\" Target=\"../media/";
  out += escapeXmlText(mediaName);
  out += "\"/>";
}

std::string imageRelationshipXml(const std::string& mediaName, int k) {
  std::string xml;
  appendImageRelationshipXml(xml, mediaName, k);
  return xml;
}

void appendPictureShapeXml(std::string& xml, int k, const KVPdfImage& picture, int shapeId) {
  xml += "<p:pic><p:nvPicPr>\n<p:cNvPr id=\"";
  appendIntTo(xml, shapeId);
  xml += "\" name=\"Image ";
  appendIntTo(xml, k);
  xml += "\" descr=\"\"/>"
         "<p:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></p:cNvPicPr><p:nvPr/></p:nvPicPr>"
         "<p:blipFill><a:blip r:embed=\"imgId";
  appendIntTo(xml, k);
  xml += "\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm><a:off x=\"";
  appendIntTo(xml, toEmu(picture.x));
  xml += "\" y=\"";
  appendIntTo(xml, toEmu(picture.y));
  xml += "\"/>\n<a:ext cx=\"";
  appendIntTo(xml, toEmuExtent(picture.width));
  xml += "\" cy=\"";
  appendIntTo(xml, toEmuExtent(picture.height));
  xml += "\"/>\n</a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>\n";
}

std::string pictureShapeXml(int k, const KVPdfImage& picture, int shapeId) {
  std::string xml;
  appendPictureShapeXml(xml, k, picture, shapeId);
  return xml;
}

void fitPageToSlide(KVPdfPage& page) { scalePage(page, pageFitFactor(page, kMaxSlidePoints)); }

void fitPagesToSlides(KVPdf& model) {
  for (KVPdfPage* page : model.pages)
    if (page) fitPageToSlide(*page);
}

SlideUriList slideUriList(const KVPdfPage& page) {
  SlideUriList uris;
  for (const LinkRecord& link : page.links) {
    // A target the page may not hand out stays out of the list, so its text
    // is written plain.
    if (link.kind != 3 || !isClickableLinkTarget(link.uri)) continue;
    if (slideUriIndex(uris, link.uri) < 0) uris.push_back(link.uri);
  }
  return uris;
}

namespace {

// A box in page points, origin top-left.
struct SlideBox {
  double left, top, right, bottom;
};

// Whether two boxes share some area (boxes that only touch do not).
bool boxesShareArea(const SlideBox& a, const SlideBox& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// How far a path's ink may reach past its segments: half its width, and
// more for a square cap or a join at a slant.
double inkReach(const PathRecord& path) { return std::fabs(path.lineWidth) * 0.75; }

// The box the path's ink may reach. False for a path without straight
// segments, which gives no freeform.
bool freeformInkBox(const PathRecord& path, SlideBox* box) {
  if (!pathBoundingBox(path, box->left, box->top, box->right, box->bottom)) return false;
  const double grow = inkReach(path);
  box->left -= grow, box->top -= grow, box->right += grow, box->bottom += grow;
  return true;
}

// Whether the ink of some straight segment of the path may lie in the
// picture's box (inkBox: freeformInkBox): an outline around a picture does
// not meet it.
bool inkMeetsPicture(const PathRecord& path, const SlideBox& inkBox, const SlideBox& picture) {
  if (!boxesShareArea(inkBox, picture)) return false;
  const double grow = inkReach(path);
  for (const PathSegment& s : path.segments) {
    if (s.segmentKind != 0) continue;
    const SlideBox ink{std::fmin(s.lineX0, s.lineX1) - grow, std::fmin(s.lineY0, s.lineY1) - grow,
                       std::fmax(s.lineX0, s.lineX1) + grow, std::fmax(s.lineY0, s.lineY1) + grow};
    if (boxesShareArea(ink, picture)) return true;
  }
  return false;
}

}  // namespace

std::vector<size_t> freeformPictureSlots(const KVPdfPage& page) {
  const size_t pictures = page.images.size();
  const size_t paths = page.paths.size();
  std::vector<size_t> slots(paths, pictures);
  std::vector<SlideBox> pictureBoxes;
  pictureBoxes.reserve(pictures);
  int lastKey = 0;
  bool anyPicture = false;
  for (const KVPdfImage* picture : page.images) {
    // A busy page's raster already shows its lines: they stay above it,
    // where they can be seen and edited.
    SlideBox box{0, 0, 0, 0};
    if (picture && !picture->wholePageRaster && picture->width > 0 && picture->height > 0) {
      box = SlideBox{picture->x, picture->y, picture->x + picture->width, picture->y + picture->height};
      lastKey = anyPicture ? std::max(lastKey, picture->key) : picture->key;
      anyPicture = true;
    }
    pictureBoxes.push_back(box);
  }
  if (!anyPicture) return slots;
  // The highest each path may stand: below the first picture painted
  // after it over it, and below wherever a later path stands, so that the
  // paths keep their order...
  size_t highest = pictures;
  bool anyBelow = false;
  for (size_t j = paths; j-- > 0;) {
    const PathRecord& path = page.paths[j];
    SlideBox ink;
    if (path.sequence >= 0 && path.sequence < lastKey && freeformInkBox(path, &ink)) {
      for (size_t k = 0; k < highest; ++k) {
        if (pictureBoxes[k].right > pictureBoxes[k].left && page.images[k]->key > path.sequence &&
            inkMeetsPicture(path, ink, pictureBoxes[k])) {
          highest = k;
          anyBelow = true;
          break;
        }
      }
    }
    slots[j] = highest;
  }
  if (!anyBelow) return slots;
  // ...raised, in order, to stand above every picture painted before it
  // over it: a path never goes below one of those.
  size_t floor = 0;
  for (size_t j = 0; j < paths; ++j) {
    const PathRecord& path = page.paths[j];
    SlideBox ink;
    size_t above = 0;
    if (!freeformInkBox(path, &ink)) {
      // No shape: it may stand anywhere.
    } else if (path.sequence < 0) {
      above = pictures;
    } else {
      for (size_t k = pictures; k-- > floor;) {
        if (pictureBoxes[k].right > pictureBoxes[k].left && page.images[k]->key < path.sequence &&
            inkMeetsPicture(path, ink, pictureBoxes[k])) {
          above = k + 1;
          break;
        }
      }
    }
    floor = std::max({floor, above, slots[j]});
    slots[j] = floor;
  }
  return slots;
}

bool PackageMedia::holds(const Seen& earlier, const std::string& bytes) {
  if (earlier.stored) return archive && archive->partHolds(earlier.where, bytes);
  return *media[earlier.where].bytes == bytes;
}

std::string PackageMedia::nameFor(const KVPdfImage& picture) {
  std::shared_ptr<const std::string> held = picture.bytes;
  if (!held) {
    std::string read;
    if (!readFileBytes(picture.path, read)) return std::string();
    held = std::make_shared<const std::string>(std::move(read));
  }
  const std::string& bytes = *held;
  std::string type = pictureBytesType(bytes);
  if (type.empty()) return std::string();
  const bool jpeg = type == "jpeg";
  auto nameOf = [](uint32_t number, bool isJpeg) {
    return appendIntText("image", static_cast<int>(number)) + (isJpeg ? ".jpeg" : ".png");
  };
  const uint64_t h = bytesHash(bytes);
  const size_t mask = slots.size() - 1;
  size_t at = 0;
  if (!slots.empty()) {
    for (at = static_cast<size_t>(h) & mask; slots[at] != 0; at = (at + 1) & mask) {
      const Seen& earlier = seen[slots[at] - 1];
      if (earlier.hash == h && earlier.size == bytes.size() && holds(earlier, bytes))
        return nameOf(earlier.number, earlier.jpeg);
    }
  }
  const uint32_t number = ++count;
  std::string name = nameOf(number, jpeg);
  mediaSeen.push_back(static_cast<uint32_t>(seen.size()));
  seen.push_back(Seen{h, bytes.size(), static_cast<uint32_t>(media.size()), number, false, jpeg});
  media.push_back(Part{name, std::move(held)});
  enterLastSeen(slots, seen, at);
  return name;
}

bool PackageMedia::storeNewParts() {
  if (!archive) return true;
  for (size_t k = 0; k < media.size(); ++k) {
    size_t number = 0;
    const std::string& bytes = *media[k].bytes;
    if (!archive->addStoredPart("ppt/media/" + media[k].name, bytes.data(), bytes.size(), &number)) {
      reportError(-1, "Cannot store the picture '%s' in the package: %s", media[k].name.c_str(),
                  archive->failure().c_str());
      return false;
    }
    Seen& s = seen[mediaSeen[k]];
    s.where = static_cast<uint32_t>(number);
    s.stored = true;
  }
  media.clear();
  mediaSeen.clear();
  return true;
}

void PartPieces::append(const char* text, size_t size) {
  if (refused) return;
  held.append(text, size);
  settle();
}

bool PartPieces::flush() {
  if (!refused && !held.empty() && !take(held.data(), held.size())) refused = true;
  held.clear();
  return !refused;
}

void buildSlideParts(const KVPdfPage& page, PackageMedia& media, int& pictureNumber, PartPieces& slideXml,
                     std::string& relationshipsXml) {
  slideXml.append(slideHeader());
  // Assigned, not replaced: a caller's string keeps its room from slide to
  // slide.
  relationshipsXml.assign(relationshipsHeader());
  int shapeId = 2;  // 1 is the shape tree's group

  // Freeforms the page painted below a picture go before it; the rest
  // after every picture.
  const std::vector<size_t> slots = freeformPictureSlots(page);
  size_t nextPath = 0;
  auto writeFreeformsBelow = [&](size_t slot) {
    for (; nextPath < page.paths.size() && slots[nextPath] <= slot; ++nextPath) {
      if (slideXml.failed()) continue;
      const PathRecord& path = page.paths[nextPath];
      if (!appendFreeformShapeXml(slideXml.buffer(), path, shapeId, penOf(page, path))) continue;
      slideXml.settle();
      ++shapeId;
    }
  };
  for (size_t k = 0; k < page.images.size(); ++k) {
    writeFreeformsBelow(k);
    const KVPdfImage* picture = page.images[k];
    if (!picture || !(picture->width > 0 && picture->height > 0)) continue;
    std::string mediaName = media.nameFor(*picture);
    if (mediaName.empty()) {
      reportError(-1, "Picture '%s' is missing or is not a PNG or JPEG file; left out",
                  picture->path.c_str());
      continue;
    }
    int n = pictureNumber + 1;
    pictureNumber = n;
    appendImageRelationshipXml(relationshipsXml, mediaName, n);
    appendPictureShapeXml(slideXml.buffer(), n, *picture, shapeId++);
    slideXml.settle();
  }

  SlideUriList uris = slideUriList(page);
  for (size_t j = 0; j < uris.size(); ++j) {
    relationshipsXml += appendIntText("<Relationship Id=\"link", static_cast<int>(j)) +
                        "\" Target=\"" + escapeXmlText(percentEncodeUri(uris[j])) +
                        "\" Type=\"" + pptxns::relationshipType("hyperlink") +
                        "\" TargetMode=\"External\"/>";
  }
  relationshipsXml += "</Relationships>";

  if (slideXml.failed()) return;
  writeFreeformsBelow(page.images.size());
  for (const TableRecord& table : page.tables) {
    if (slideXml.failed()) return;
    std::string frame = tableFrameXml(table, uris, shapeId);
    if (frame.empty()) continue;
    slideXml.append(frame);
    ++shapeId;
  }
  // A page converted without its graphics (text only) has no picture to
  // show its covered or invisible text: the text itself shows.
  bool showHidden = !pageHasGraphics(page);
  int n = 0;
  for (const KVPdfText* line : page.texts) {
    if (slideXml.failed()) return;
    ++n;
    if (!line) continue;
    slideXml.append(textBoxShapeXml(*line, n, uris, shapeId++, showHidden));
  }
  slideXml.append(kSlideTrailer, std::strlen(kSlideTrailer));
  slideXml.flush();
}

void buildSlideParts(const KVPdfPage& page, PackageMedia& media, int& pictureNumber, std::string& slideXml,
                     std::string& relationshipsXml) {
  slideXml.clear();
  PartPieces pieces([&slideXml](const char* data, size_t size) {
    slideXml.append(data, size);
    return true;
  });
  buildSlideParts(page, media, pictureNumber, pieces, relationshipsXml);
}
