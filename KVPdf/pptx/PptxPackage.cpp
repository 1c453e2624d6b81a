#include "KVPdf/pptx/PptxPackage.h"

#include "KVPdf/pptx/PptxArchive.h"
#include "KVPdf/pptx/PptxFiles.h"
#include "KVPdf/pptx/PptxSlideWriter.h"
#include "KVPdf/pptx/PptxXml.h"
#include "QHStringFunctions.h"
#include "document/ErrorReport.h"
#include "model/KVPdf.h"

namespace {

const char* const kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";

// Slide sizes the format accepts, in EMU.
const int kMinSlideSize = 914400;
const int kMaxSlideSize = 51206400;
const int kDefaultSlideWidth = 9144000;
const int kDefaultSlideHeight = 6858000;

int slideCountOf(const KVPdf& model) { return static_cast<int>(model.pages.size()); }

std::string override(const char* contentType, const std::string& partName) {
  return std::string("<Override ContentType=\"") + contentType + "\" PartName=\"" + partName +
         "\"/>\n";
}

bool assemble(const KVPdf& model, const std::string& templateFolder, const std::string& work,
              const std::string& destination, std::string& written) {
  if (!copyFolderTree(templateFolder, work)) {
    reportError(-1, "Cannot copy the package template '%s'", templateFolder.c_str());
    return false;
  }
  int n = slideCountOf(model);
  std::string contentTypes = work + "/[Content_Types].xml";
  if (!writeFileBytes(contentTypes, contentTypesXml(n))) {
    reportError(-1, "Cannot write '%s'", contentTypes.c_str());
    return false;
  }
  std::string ppt = work + "/ppt";
  makeDir(ppt.c_str());
  for (const char* folder : {"ppt", "ppt/_rels", "ppt/media", "ppt/slides", "ppt/slides/_rels"}) {
    if (!isFolder(work + "/" + folder)) {
      reportError(-1, "The package template has no folder '%s'", folder);
      return false;
    }
  }
  std::string presentation = ppt + "/presentation.xml";
  std::string rels = ppt + "/_rels/presentation.xml.rels";
  if (!writeFileBytes(presentation, presentationXml(model)) ||
      !writeFileBytes(rels, presentationRelsXml(n))) {
    reportError(-1, "Cannot write the presentation part in '%s'", ppt.c_str());
    return false;
  }
  if (!writeSlides(ppt + "/slides", ppt + "/media/", model)) return false;
  return writePackageArchive(work, destination, written);
}

}  // namespace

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

void presentationSlideSize(const KVPdf& model, int& cx, int& cy) {
  if (model.pages.empty()) {
    cx = kDefaultSlideWidth;
    cy = kDefaultSlideHeight;
    return;
  }
  double width = 0, height = 0;
  for (const KVPdfPage* page : model.pages) {
    if (!page) continue;
    if (page->width > width) width = page->width;
    if (page->height > height) height = page->height;
  }
  auto clamp = [](int v) {
    return v < kMinSlideSize ? kMinSlideSize : v > kMaxSlideSize ? kMaxSlideSize : v;
  };
  cx = clamp(toEmu(width));
  cy = clamp(toEmu(height));
}

std::string presentationXml(const KVPdf& model) {
  int n = slideCountOf(model);
  std::string xml = std::string(kXmlDeclaration) + "\n";
  xml += std::string("<p:presentation xmlns:a=\"") + pptxns::kDrawingML + "\" xmlns:r=\"" +
         pptxns::kRelationships + "\" xmlns:p=\"" + pptxns::kPresentationML +
         "\" saveSubsetFonts=\"1\">\n";
  xml += "<p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>\n";
  xml += "<p:sldIdLst>";
  for (int s = 1; s <= n; ++s)
    xml += appendIntText("<p:sldId id=\"", 255 + s) + appendIntText("\" r:id=\"srId", s) + "\"/>";
  xml += "</p:sldIdLst>\n";
  int cx, cy;
  presentationSlideSize(model, cx, cy);
  xml += appendIntText("<p:sldSz cx=\"", cx) + appendIntText("\" cy=\"", cy) + "\"/>";
  xml += "<p:notesSz cx=\"6858000\" cy=\"9144000\"/>\n";
  xml += "<p:defaultTextStyle>\n";
  xml += "<a:defPPr><a:defRPr lang=\"zh-CN\"/></a:defPPr>\n";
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

bool writePptxPackage(const KVPdf& model, const std::string& destination,
                      const std::string& resourceFolder, std::string* written) {
  std::string templateFolder = resourceFolder + "/pptRes.bundle";
  if (!isFolder(templateFolder)) {
    reportError(-1, "The package template '%s' is missing", templateFolder.c_str());
    return false;
  }
  std::string run = makePrivateWorkFolder();
  if (run.empty()) {
    reportError(-1, "Cannot make a work folder under '%s'", getWorkDirectory().c_str());
    return false;
  }
  std::string name;
  bool ok = assemble(model, templateFolder, run + "/pptTemp", destination, name);
  if (!removeTree(run)) reportError(-1, "Cannot remove the work folder '%s'", run.c_str());
  if (written) *written = name;
  return ok;
}
