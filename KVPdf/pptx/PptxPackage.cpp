/*
 * Builds a .pptx file from a document model by streaming parts into a PackageArchive spooled in a
 * private work folder. The required call order is begin, then addPage once per page, then finish.
 * begin checks the template and makes the archive and its PackageMedia. Each addPage adds a slide
 * part piece by piece, then that slide's new pictures, then its relationships part. finish copies
 * the template's remaining parts and writes the content types, presentation and presentation
 * relationships parts from the slide count and largest page size gathered along the way. It then
 * publishes the archive.
 */
#include "KVPdf/pptx/PptxPackage.h"

#include <unistd.h>

#include "KVPdf/pptx/PptxArchive.h"
#include "KVPdf/pptx/PptxFiles.h"
#include "KVPdf/pptx/PptxSlideWriter.h"
#include "KVPdf/pptx/PptxXml.h"
#include "QHStringFunctions.h"
#include "document/ErrorReport.h"
#include "model/KVPdf.h"

namespace {

// Heads every part this file generates.
const char* const kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";

// Slide sizes the format accepts, in EMU.
const int kMinSlideSize = 914400;
// The size range used by slideSizeOf; a page converting below kMinSlideSize EMU becomes
// kMinSlideSize, one above kMaxSlideSize becomes kMaxSlideSize.
const int kMaxSlideSize = 51206400;
// Used only when there is no page at all.
const int kDefaultSlideWidth = 9144000;
const int kDefaultSlideHeight = 6858000;

// Counts null entries too: addPage writes a slide for a null page, so the numbering stays in step.
int slideCountOf(const KVPdf& model) { return static_cast<int>(model.pages.size()); }

// One content-type override line, ending with a line feed.
std::string override(const char* contentType, const std::string& partName) {
  return std::string("<Override ContentType=\"") + contentType + "\" PartName=\"" + partName +
         "\"/>\n";
}

// The slide size in EMU of pages at most width by height points.
void slideSizeOf(bool anyPage, double width, double height, int& cx, int& cy) {
  // Without pages the default size applies, not the clamped size of a 0 by 0 page.
  if (!anyPage) {
    cx = kDefaultSlideWidth;
    cy = kDefaultSlideHeight;
    return;
  }
  auto clamp = [](int v) {
    return v < kMinSlideSize ? kMinSlideSize : v > kMaxSlideSize ? kMaxSlideSize : v;
  };
  cx = clamp(toEmu(width));
  cy = clamp(toEmu(height));
}

// Slide s gets id 255 + s (256, 257, ...) and relationship "srId" s. presentationRelsXml must give
// the same ids, or the slides are not found.
std::string presentationXmlOf(int n, int cx, int cy) {
  std::string xml = std::string(kXmlDeclaration) + "\n";
  xml += std::string("<p:presentation xmlns:a=\"") + pptxns::kDrawingML + "\" xmlns:r=\"" +
         pptxns::kRelationships + "\" xmlns:p=\"" + pptxns::kPresentationML +
         "\" saveSubsetFonts=\"1\">\n";
  // rId1 is the id presentationRelsXml gives the slide master.
  xml += "<p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>\n";
  xml += "<p:sldIdLst>";
  for (int s = 1; s <= n; ++s)
    xml += appendIntText("<p:sldId id=\"", 255 + s) + appendIntText("\" r:id=\"srId", s) + "\"/>";
  xml += "</p:sldIdLst>\n";
  xml += appendIntText("<p:sldSz cx=\"", cx) + appendIntText("\" cy=\"", cy) + "\"/>";
  xml += "<p:notesSz cx=\"6858000\" cy=\"9144000\"/>\n";
  xml += "<p:defaultTextStyle>\n";
  xml += "<a:defPPr><a:defRPr lang=\"zh-CN\"/></a:defPPr>\n";
  // Nine list levels, each indented 457200 EMU more than the last: level 1 at 0, level 3 at
  // 914400.
  for (int l = 1; l <= 9; ++l) {
    xml += appendIntText("<a:lvl", l) + appendIntText("pPr marL=\"", (l - 1) * 457200) +
           "\" algn=\"l\" defTabSz=\"914400\" rtl=\"0\" eaLnBrk=\"1\" latinLnBrk=\"0\" "
           "hangingPunct=\"1\">"
           "<a:defRPr sz=\"1800\" kern=\"1200\"><a:solidFill><a:schemeClr val=\"tx1\"/>"
           "</a:solidFill><a:latin typeface=\"+mn-lt\"/><a:ea typeface=\"+mn-ea\"/>"
           "<a:cs typeface=\"+mn-cs\"/></a:defRPr>" +
           appendIntText("</a:lvl", l) + "pPr>\n";
  }
  xml += "</p:defaultTextStyle>\n";
  xml += "</p:presentation>";
  return xml;
}

// The parts of the package that the writer makes itself; the template's
// parts of these names are left out.
bool isWrittenPart(const std::string& name) {
  // finish skips the template's copies of these names, so only the generated versions are spooled.
  return name == "[Content_Types].xml" || name == "ppt/presentation.xml" ||
         name == "ppt/_rels/presentation.xml.rels";
}

}  // namespace

// The overrides must name every part the package holds outside the Default extensions: the
// template's fixed parts, eleven slide layouts and slides 1 to slideCount.
std::string contentTypesXml(int slideCount) {
  std::string xml = std::string(kXmlDeclaration) + "\n";
  xml += std::string("<Types xmlns=\"") + pptxns::kContentTypes + "\">\n";
  xml +=
      "<Default Extension=\"png\" ContentType=\"image/png\"/>\n"
      "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>\n"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>\n";
  xml += override("application/vnd.openxmlformats-officedocument.extended-properties+xml",
                  "/docProps/app.xml");
  xml += override("application/vnd.openxmlformats-package.core-properties+xml",
                  "/docProps/core.xml");
  // Layouts 1 to 11 are listed whatever the template holds.
  for (int l = 1; l <= 11; ++l)
    xml += override("application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml",
                    appendIntText("/ppt/slideLayouts/slideLayout", l) + ".xml");
  xml += override("application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml",
                  "/ppt/slideMasters/slideMaster1.xml");
  xml += override("application/vnd.openxmlformats-officedocument.theme+xml",
                  "/ppt/theme/theme1.xml");
  xml += override("application/vnd.openxmlformats-officedocument.presentationml.presProps+xml",
                  "/ppt/presProps.xml");
  xml += override("application/vnd.openxmlformats-officedocument.presentationml.tableStyles+xml",
                  "/ppt/tableStyles.xml");
  xml += override("application/vnd.openxmlformats-officedocument.presentationml.viewProps+xml",
                  "/ppt/viewProps.xml");
  xml += override(
      "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml",
      "/ppt/presentation.xml");
  for (int s = 1; s <= slideCount; ++s)
    xml += override("application/vnd.openxmlformats-officedocument.presentationml.slide+xml",
                    appendIntText("/ppt/slides/slide", s) + ".xml");
  xml += "</Types>";
  return xml;
}

// Width and height are maxima taken separately, so they may come from different pages; null pages
// add nothing to either.
void presentationSlideSize(const KVPdf& model, int& cx, int& cy) {
  double width = 0, height = 0;
  for (const KVPdfPage* page : model.pages) {
    if (!page) continue;
    if (page->width > width) width = page->width;
    if (page->height > height) height = page->height;
  }
  slideSizeOf(!model.pages.empty(), width, height, cx, cy);
}

std::string presentationXml(const KVPdf& model) {
  int cx, cy;
  presentationSlideSize(model, cx, cy);
  return presentationXmlOf(slideCountOf(model), cx, cy);
}

// The slide relationships use ids srId1 to srIdN, which presentationXmlOf refers to.
std::string presentationRelsXml(int slideCount) {
  std::string xml = std::string(kXmlDeclaration) + "\n";
  xml += std::string("<Relationships xmlns=\"") + pptxns::kPackageRelationships + "\">\n";
  auto relationship = [](const std::string& id, const char* type, const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + pptxns::relationshipType(type) +
           "\" Target=\"" + target + "\"/>";
  };
  xml += relationship("rId3", "presProps", "presProps.xml") + "\n";
  xml += relationship("rId1", "slideMaster", "slideMasters/slideMaster1.xml") + "\n";
  xml += relationship("rId6", "tableStyles", "tableStyles.xml") + "\n";
  xml += relationship("rId5", "theme", "theme/theme1.xml") + "\n";
  xml += relationship("rId4", "viewProps", "viewProps.xml") + "\n";
  for (int s = 1; s <= slideCount; ++s)
    xml += relationship(appendIntText("srId", s), "slide",
                        appendIntText("slides/slide", s) + ".xml");
  xml += "</Relationships>";
  return xml;
}

PptxPackageBuilder::PptxPackageBuilder(const std::string& resourceFolder)
    : templateFolder(resourceFolder + "/pptRes.bundle") {}

// media and archive go first: the archive's spool lies inside the work folder, which is removed
// next. The lock descriptor is closed only after that removal.
PptxPackageBuilder::~PptxPackageBuilder() {
  media.reset();
  archive.reset();
  if (!work.empty() && !removeTree(work)) reportError(-1, "Cannot remove the work folder '%s'", work.c_str());
  if (workLock >= 0) ::close(workLock);
}

// The template is checked before a work folder is made, so a bad template leaves nothing to clean
// up.
bool PptxPackageBuilder::begin() {
  if (!isFolder(templateFolder)) {
    reportError(-1, "The package template '%s' is missing", templateFolder.c_str());
    return false;
  }
  for (const char* folder : {"ppt", "ppt/_rels", "ppt/media", "ppt/slides", "ppt/slides/_rels"}) {
    if (!isFolder(templateFolder + "/" + folder)) {
      reportError(-1, "The package template has no folder '%s'", folder);
      return false;
    }
  }
  work = makePrivateWorkFolder(&workLock);
  if (work.empty()) {
    reportError(-1, "Cannot make a work folder under '%s'", getWorkDirectory().c_str());
    return false;
  }
  archive.reset(new PackageArchive(work + "/package.spool"));
  // isReady false has already been reported by the archive.
  if (!archive->isReady()) return false;
  // media writes into *archive, so the destructor releases media before archive.
  media.reset(new PackageMedia(*archive));
  return true;
}

bool PptxPackageBuilder::addPage(const KVPdfPage* page) {
  if (!archive || !archive->isReady() || !media) return false;
  // Counted before naming, so the first slide is slide1.xml.
  ++slides;
  anyPage = true;
  // Running maxima, used by finish the way presentationSlideSize uses the whole model.
  if (page && page->width > widest) widest = page->width;
  if (page && page->height > highest) highest = page->height;
  // The slide part goes into the archive as it is made; its
  // relationships, a line per picture and link, after it.
  std::string& relationshipsXml = relationshipsBuffer;
  // A null page is written as a default page, so each model entry still makes a slide.
  KVPdfPage empty;
  std::string slideName = appendIntText("ppt/slides/slide", slides) + ".xml";
  archive->beginPart(slideName);
  bool stopped = false;
  // Each piece first asks whether to stop. Refusing a piece makes the archive ignore the rest and
  // endPart return false.
  PartPieces slideXml([this, &stopped](const char* data, size_t size) {
    if (stopCheck.ask()) {
      stopped = true;
      return false;
    }
    return archive->appendToPart(data, size);
  });
  buildSlideParts(page ? *page : empty, *media, pictureNumber, slideXml, relationshipsXml);
  bool slideKept = archive->endPart();
  // A stop returns false without reporting an error.
  if (stopped) return false;
  // The slide's new pictures follow its part: nothing goes between the
  // pieces of a part.
  if (slideKept && !media->storeNewParts()) return false;
  // Both an unfinished slide and a failed relationships part are reported with the archive's
  // failure text.
  if (!slideKept ||
      !archive->addPart(appendIntText("ppt/slides/_rels/slide", slides) + ".xml.rels", relationshipsXml)) {
    reportError(-1, "Cannot write slide %d of the package: %s", slides, archive->failure().c_str());
    return false;
  }
  return true;
}

// Gives the work folder with a trailing "/" and the failed spool write's error number; 0 when
// there is no archive or no failure.
int PptxPackageBuilder::workWriteError(std::string& folder) const {
  folder = work + "/";
  return archive ? archive->failureError() : 0;
}

bool PptxPackageBuilder::finish(const std::string& destination, std::string& written) {
  written.clear();
  if (!archive || !archive->isReady()) return false;
  std::vector<std::string> files;
  if (!listPackageFiles(templateFolder, files)) {
    reportError(-1, "Cannot read the package template '%s'", templateFolder.c_str());
    return false;
  }
  std::string bytes;
  for (const std::string& name : files) {
    if (isWrittenPart(name)) continue;
    // The template's own slides and pictures, if it had any, are not the
    // document's.
    if (name.rfind("ppt/slides/", 0) == 0 || name.rfind("ppt/media/", 0) == 0) continue;
    if (!readFileBytes(templateFolder + "/" + name, bytes)) {
      reportError(-1, "Cannot copy the package template '%s'", templateFolder.c_str());
      return false;
    }
    // addPart reports its own error.
    if (!archive->addPart(name, bytes)) return false;
  }
  int cx, cy;
  // Falls back to the default size when addPage was never called.
  slideSizeOf(anyPage, widest, highest, cx, cy);
  // The generated parts are added after the template's, with the final slide count.
  if (!archive->addPart("[Content_Types].xml", contentTypesXml(slides)) ||
      !archive->addPart("ppt/presentation.xml", presentationXmlOf(slides, cx, cy)) ||
      !archive->addPart("ppt/_rels/presentation.xml.rels", presentationRelsXml(slides)))
    return false;
  return archive->publish(destination, written);
}

bool writePptxPackage(const KVPdf& model, const std::string& destination,
                      const std::string& resourceFolder, std::string* written) {
  PptxPackageBuilder builder(resourceFolder);
  bool ok = builder.begin();
  // Stops at the first page that fails; finish is then not reached.
  for (size_t k = 0; ok && k < model.pages.size(); ++k) ok = builder.addPage(model.pages[k]);
  std::string name;
  if (ok) ok = builder.finish(destination, name);
  // name is set only by finish, so it stays empty when begin or a page failed.
  if (written) *written = name;
  return ok;
}
