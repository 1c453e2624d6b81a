// The graphics pass on pages built in memory: the analysis runs on what the
// raster pass painted, its per-page state is emptied after every page, a
// page that paints nothing keeps its text and its links, a page too large
// for a 100-dpi raster is drawn at a lower resolution, and URI links cut the
// lines of pages the pass did not analyse.
#include "KVPdf/GraphicsPass.h"

#include <filesystem>
#include <memory>
#include <set>

#include "AppTestSupport.h"
#include "text/TextOutputDev.h"
#include "ResourceFolder.h"
#include "document/ErrorReport.h"
#include "document/PdfDocument.h"
#include "fonts/EngineSettings.h"
#include "gtest/gtest.h"
#include "model/KVPdf.h"
#include "raster/SplashRaster.h"

namespace {

// A page of the given size with its content stream.
struct PageSpec {
  std::string mediaBox;
  std::string content;
  std::string annots;  // the page's /Annots array, or empty
};

std::string pagesPdf(const std::vector<PageSpec>& pages) {
  // 1 catalog, 2 pages, 3 font, then per page: the page and its content.
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) {
    int pageObj = static_cast<int>(4 + 2 * i);
    kids += std::to_string(pageObj) + " 0 R ";
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [" + pages[i].mediaBox + "] /Contents " +
                     std::to_string(pageObj + 1) + " 0 R /Resources << /Font << /F1 3 0 R >> >>" +
                     (pages[i].annots.empty() ? "" : " /Annots " + pages[i].annots) + " >>");
    bodies.push_back("<< /Length " + std::to_string(pages[i].content.size()) + " >>\nstream\n" +
                     pages[i].content + "\nendstream");
  }
  bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  return makePdf(bodies);
}

const char* const kTwoTriangles =
    "BT /F1 12 Tf 20 180 Td (Painted) Tj ET "
    "0.8 0.2 0.2 rg 20 20 m 100 20 l 60 90 l h f "
    "0.2 0.2 0.8 rg 120 20 m 200 20 l 160 90 l h f";
const char* const kLinkedWords = "BT /F1 12 Tf 20 150 Td (Read the guide now) Tj ET BT /F1 12 Tf 20 100 Td (Intro) Tj ET";
const char* const kGuideLink =
    "[<< /Type /Annot /Subtype /Link /Rect [18 146 120 162] /Border [0 0 0] "
    "/A << /S /URI /URI (https://example.com/guide) >> >>]";

class GraphicsPassTest : public ::testing::Test {
 protected:
  // The settings of a conversion: the program's text-encoding bundle.
  GraphicsPassTest()
      : settings((applicationDataFolder() + "/textencode.bundle/charset.config").c_str()),
        text((work / "text.txt").c_str(), true, false, false) {
    setGlobalSettings(&settings);
    settings.setErrQuiet(1);
    settings.bundlePath.clear()->appendCString((applicationDataFolder() + "/textencode.bundle/").c_str());
    settings.setTextEncoding("UTF-8");
    settings.suppressTextFile = 1;
  }
  ~GraphicsPassTest() override { setGlobalSettings(nullptr); }

  void open(const std::vector<PageSpec>& pages) { doc.reset(openBytes(pagesPdf(pages))); }

  // The text pass of a page, then the graphics pass on the page it appended.
  bool convert(GraphicsPass& pass, int pageNum) {
    doc->renderPage(&text, pageNum, 72, 72, 0, false, true, true);
    int index = static_cast<int>(model().pages.size()) - 1;
    bool analysed = pass.convertPage(doc.get(), pageNum, &model(), index);
    EXPECT_TRUE(settings.capturedShapes.empty() && settings.capturedImages.empty() &&
                settings.capturedSmallImages.empty() && settings.capturedRules.empty());
    EXPECT_EQ(settings.captureSequence, 0);
    EXPECT_FALSE(pass.pictureFolder().hasPageRasterPng());
    return analysed;
  }

  KVPdf& model() { return text.pageModel; }

  static std::set<int> keys(const KVPdfPage* page) {
    std::set<int> out;
    for (const KVPdfImage* image : page->images) out.insert(image->key);
    return out;
  }

  TempFolder work;
  EngineSettings settings;
  TextOutputDev text;
  std::unique_ptr<PdfDocument> doc;
};

TEST_F(GraphicsPassTest, TwoPaintedPagesNumberTheirKeysFromZeroAgain) {
  open({{"0 0 240 200", kTwoTriangles, ""}, {"0 0 240 200", kTwoTriangles, ""}});
  ASSERT_TRUE(doc->isOk());
  GraphicsPass pass(work / "tmpimg");
  ASSERT_TRUE(convert(pass, 1));
  ASSERT_TRUE(convert(pass, 2));
  ASSERT_EQ(model().pages.size(), 2u);
  EXPECT_EQ(keys(model().pages[0]), (std::set<int>{0, 1}));
  EXPECT_EQ(keys(model().pages[1]), (std::set<int>{0, 1}));
  // The pictures travel as bytes held in memory, under names that name no
  // file: the picture folder stays empty. The second page paints the first
  // page's triangles again: two distinct pictures in all.
  std::set<std::string> contents;
  for (const KVPdfPage* page : model().pages)
    for (const KVPdfImage* image : page->images) {
      ASSERT_NE(image->bytes, nullptr) << image->path;
      EXPECT_EQ(image->path.find('/'), std::string::npos) << image->path;
      contents.insert(*image->bytes);
    }
  EXPECT_EQ(contents.size(), 2u);
  EXPECT_EQ(folderNames(work / "tmpimg"), std::vector<std::string>());
}

// Pages that paint nothing (one of them too large for a 100-dpi raster, so
// drawn at a lower resolution) keep their text; their URI link still cuts
// the linked line, as on a painted page.
TEST_F(GraphicsPassTest, UnanalysedPagesKeepTextAndLinks) {
  open({{"0 0 240 200", kLinkedWords, kGuideLink}, {"0 0 200000 200000", kLinkedWords, kGuideLink},
        {"0 0 240 200", std::string(kLinkedWords) + " 0 0 1 rg 150 20 m 220 20 l 185 60 l h f", kGuideLink}});
  ASSERT_TRUE(doc->isOk());
  GraphicsPass pass(work / "tmpimg");
  EXPECT_FALSE(convert(pass, 1));
  EXPECT_FALSE(convert(pass, 2));
  EXPECT_TRUE(convert(pass, 3));
  ASSERT_EQ(model().pages.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const KVPdfPage* page = model().pages[i];
    EXPECT_EQ(page->images.size(), i == 2 ? 1u : 0u);
    ASSERT_EQ(page->links.size(), 1u);
    int linked = 0;
    for (const KVPdfText* line : page->texts) {
      if (!line->hasLink) continue;
      ++linked;
      std::u32string joined;
      bool linkPiece = false;
      for (const auto& piece : line->linkSegments) {
        joined += piece.text;
        if (piece.isLink) linkPiece = true;
      }
      EXPECT_TRUE(linkPiece);
      EXPECT_NE(joined.find(U"guide"), std::u32string::npos);
    }
    EXPECT_EQ(linked, 1);
  }
}

// A page too large for its raster at 100 dpi is drawn at the resolution
// that gives its larger side the pixels of the largest slide (5,600): its
// graphics are kept, from that raster, and the page is named for it.
TEST_F(GraphicsPassTest, PageTooLargeForItsRasterIsDrawnAtALowerResolution) {
  open({{"0 0 14400 14400", "0 0 1 rg 1000 1000 6000 5000 re f", ""}, {"0 0 240 200", kTwoTriangles, ""}});
  ASSERT_TRUE(doc->isOk());
  GraphicsPass pass(work / "tmpimg");
  EXPECT_TRUE(convert(pass, 1));
  EXPECT_TRUE(convert(pass, 2));
  EXPECT_EQ(pass.pageRaster()->width(), 333);  // the second page at 100 dpi again
  const KVPdfPage* page = model().pages[0];
  ASSERT_EQ(page->images.size(), 1u);
  const KVPdfImage* box = page->images[0];
  // One raster pixel is 72 / 28 points.
  const double pixel = 72.0 / 28;
  EXPECT_NEAR(box->x, 1000, pixel);
  EXPECT_NEAR(box->y, 14400 - 6000, pixel);
  EXPECT_NEAR(box->width, 6000, 2 * pixel);
  EXPECT_NEAR(box->height, 5000, 2 * pixel);
  EXPECT_EQ(model().rasterFallbackPages, std::vector<int>{1});
}

// Without URI links the text device's order of lines stays.
TEST(AttachLinksOfTextPage, PageWithoutUriLinksKeepsItsOrder) {
  KVPdf model;
  auto* page = new KVPdfPage;
  page->owner = &model;
  model.pages.push_back(page);
  auto* lower = new KVPdfText;
  lower->baseline = 300;
  auto* upper = new KVPdfText;
  upper->baseline = 100;
  page->texts = {lower, upper};
  attachLinksOfTextPage(&model, 0);
  attachLinksOfTextPage(&model, 1);
  attachLinksOfTextPage(nullptr, 0);
  EXPECT_EQ(page->texts[0], lower);
  LinkRecord uri;
  uri.kind = 3;
  page->links.push_back(uri);
  attachLinksOfTextPage(&model, 0);
  EXPECT_EQ(page->texts[0], upper);
}

}  // namespace
