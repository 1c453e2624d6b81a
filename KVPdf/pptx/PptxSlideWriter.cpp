#include "KVPdf/pptx/PptxSlideWriter.h"

#include <cstring>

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

std::string PackageMedia::nameFor(const std::string& path) {
  auto known = nameOfPath.find(path);
  if (known != nameOfPath.end()) return known->second;
  // A picture held in memory is looked at where it lies; the archive takes
  // the same bytes.
  std::shared_ptr<const std::string> held = heldFile(path);
  std::string read;
  if (!held && !readFileBytes(path, read)) return std::string();
  const std::string& bytes = held ? *held : read;
  std::string type = pictureBytesType(bytes);
  if (type.empty()) return std::string();
  std::string name = appendIntText("image", static_cast<int>(media.size()) + 1) + "." + type;
  std::string same = contents.match(name, path, bytes);
  if (same.empty())
    media.push_back(Part{name, path, std::move(held)});
  else
    name = same;
  nameOfPath.emplace(path, name);
  return name;
}

void PartPieces::append(const char* text, size_t size) {
  if (refused) return;
  held.append(text, size);
  if (held.size() >= kPieceBytes) flush();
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

  std::string shape;  // one picture's shape, its room kept from picture to picture
  for (const KVPdfImage* picture : page.images) {
    if (!picture || !(picture->width > 0 && picture->height > 0)) continue;
    std::string mediaName = media.nameFor(picture->path);
    if (mediaName.empty()) {
      reportError(-1, "Picture '%s' is missing or is not a PNG or JPEG file; left out",
                  picture->path.c_str());
      continue;
    }
    int k = pictureNumber + 1;
    pictureNumber = k;
    appendImageRelationshipXml(relationshipsXml, mediaName, k);
    shape.clear();
    appendPictureShapeXml(shape, k, *picture, shapeId++);
    slideXml.append(shape);
  }

  SlideUriList uris = slideUriList(page);
  for (size_t j = 0; j < uris.size(); ++j) {
    relationshipsXml += appendIntText("<Relationship Id=\"link", static_cast<int>(j)) +
                        "\" Target=\"" + escapeXmlText(percentEncodeUri(uris[j])) +
                        "\" Type=\"" + pptxns::relationshipType("hyperlink") +
                        "\" TargetMode=\"External\"/>";
  }
  relationshipsXml += "</Relationships>";

  for (const PathRecord& path : page.paths) {
    if (slideXml.failed()) return;
    std::string shape = freeformShapeXml(path, shapeId);
    if (shape.empty()) continue;
    slideXml.append(shape);
    ++shapeId;
  }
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
