// The viewer core through a headless host: layout geometry, tiles against
// whole-page renders, the selection, incremental painting, destinations,
// links, text, search and hostile sizes.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "HeadlessHost.h"
#include "ObjectBuilder.h"
#include "TestPdf.h"
#include "devices/raster/SplashOutputDev.h"
#include "document/ByteString.h"
#include "document/DocCatalog.h"
#include "document/Link.h"
#include "document/PdfDocument.h"
#include "fonts/EngineSettings.h"
#include "raster/SplashPattern.h"
#include "raster/SplashRaster.h"
#include "devices/viewer/CoreOutputDev.h"

namespace {

// Holds the fixture directory once the script has succeeded; it stays empty if mkdtemp or the
// script failed, and fixture() then returns an empty path, so every open() call fails.
std::string gFixtures;

class ViewerTest : public ::testing::Test {
 protected:
  // gtest calls this once for each suite class, and TileSizes derives from ViewerTest, so it runs
  // more than once; the early return keeps the first directory that was made. gFixtures is set
  // only when the script exits with status 0.
  static void SetUpTestSuite() {
    if (!gFixtures.empty()) return;
    char dir[] = "/tmp/viewer-fixtures-XXXXXX";
    if (!mkdtemp(dir)) return;
    std::string cmd = "/usr/bin/python3 " TEST_SCRIPTS_DIR "/make_viewer_fixtures.py " + std::string(dir);
    if (std::system(cmd.c_str()) == 0) gFixtures = dir;
    // atexit needs a plain function pointer, so the lambda cannot capture; this static keeps the
    // directory name alive until the exit handler removes it.
    static std::string made = dir;
    std::atexit([] {
      std::string rm = "rm -rf '" + made + "'";
      if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", made.c_str());
    });
  }
  // Each test gets fresh settings, installed globally before any document is opened. UTF-8 is set
  // so that extracted text (textInBox) can be compared with UTF-8 literals.
  void SetUp() override {
    settings = new EngineSettings("");
    setGlobalSettings(settings);
    settings->setTextEncoding("UTF-8");
  }
  void TearDown() override {
    // The global pointer is cleared before the delete, so it never points at freed settings.
    setGlobalSettings(nullptr);
    delete settings;
  }
  std::string fixture(const char* name) {
    if (gFixtures.empty()) return "";
    return gFixtures + "/" + name;
  }
  // Opens a fixture in the host; false when the fixtures could not be made.
  bool open(HeadlessHost& host, const char* name) {
    std::string path = fixture(name);
    if (path.empty()) return false;
    ByteString file(path.c_str());
    return host.openFile(&file, nullptr, nullptr) == 0;
  }
  // A document of n pages of the given crop box, each drawing a filled
  // rectangle, written to a temporary file and opened.
  bool openSynthetic(HeadlessHost& host, int n, const std::string& box) {
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    std::string content = "0 0 1 rg 10 10 50 50 re f";
    // Page objects start at 4 because 1 to 3 are taken. For example, n = 2 gives "4 0 R 5 0 R".
    for (int i = 0; i < n; ++i) kids += std::to_string(4 + i) + " 0 R ";
    bodies[1] = "<< /Type /Pages /Count " + std::to_string(n) + " /Kids [" + kids + "] >>";
    // The Length counts only the operators; the newlines around the stream body are not part of
    // it.
    bodies.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    for (int i = 0; i < n; ++i) {
      bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + box + " /Contents 3 0 R >>");
    }
    // mkstemp rewrites the XXXXXX in place, so path names the real file afterwards.
    char path[] = "/tmp/viewer-doc-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return false;
    std::string bytes = makePdf(bodies);
    // A short write counts as failure, and the document is then not opened.
    bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    ByteString file(path);
    bool ok = written && host.openFile(&file, nullptr, nullptr) == 0;
    // The file is unlinked whether or not it opened. A descriptor that is already open on POSIX
    // stays readable.
    unlink(path);
    return ok;
  }
  EngineSettings* settings = nullptr;
};

// A missing fixture fails the test rather than skipping it. The message names the script that
// makes the fixtures.
#define REQUIRE_FIXTURE(host, name) \
  ASSERT_TRUE(open(host, name)) << "fixture " << name << " not made (tests/scripts/make_viewer_fixtures.py)"

}  // namespace

// With no document, relayout only records zoom and rotation: nothing is painted and no history
// entry is made.
TEST_F(ViewerTest, RelayoutWithoutDocumentRemembersZoomAndRotation) {
  HeadlessHost host;
  host.relayout(1, 0, 0, 200, 90, false, true);
  EXPECT_EQ(host.zoomPercent, 200);
  EXPECT_EQ(host.rotation, 90);
  EXPECT_EQ(host.paintCalls, 0);
  EXPECT_EQ(host.backCount, 0);
}

struct TileSizeCase {
  int viewW, viewH, tileW, tileH;
};

class TileSizes : public ViewerTest, public ::testing::WithParamInterface<TileSizeCase> {};

// Tiles are twice the view in each dimension, raised to at least 1500. For example, 600x400 gives
// 1200x800, raised to 1500x1500, while 1000x900 gives 2000x1800. At 10 % the page is smaller than
// a tile, so the tile takes the page size.
TEST_P(TileSizes, TwiceTheViewWithA1500Floor) {
  HeadlessHost host(GetParam().viewW, GetParam().viewH);
  REQUIRE_FIXTURE(host, "pages.pdf");
  host.showPage(1, 500, 0, true, false);  // 3825 x 4950 pixels
  ASSERT_EQ(host.pageEntries.size(), 1u);
  EXPECT_EQ(host.pageEntries[0]->tileWidth, GetParam().tileW);
  EXPECT_EQ(host.pageEntries[0]->tileHeight, GetParam().tileH);
  host.showPage(1, 10, 0, true, false);  // smaller than a tile: the page size
  EXPECT_EQ(host.pageEntries[0]->tileWidth, host.pageEntries[0]->width);
}

INSTANTIATE_TEST_SUITE_P(Views, TileSizes,
                         ::testing::Values(TileSizeCase{600, 400, 1500, 1500}, TileSizeCase{1000, 900, 2000, 1800}));

// 125 % is 90 dpi, so a 612x792-point page becomes 765x990 pixels. That fits one tile, which
// touches all four page edges (flags 1|2|4|8 = 15). An even busyCalls count means each busy-on
// call was matched by a busy-off.
TEST_F(ViewerTest, LetterPageAt125PercentIsOneTileWithAllEdges) {
  HeadlessHost host(600, 400);
  REQUIRE_FIXTURE(host, "pages.pdf");
  host.showPage(1, 125, 0, true, true);
  EXPECT_DOUBLE_EQ(host.resolution, 90);
  ASSERT_EQ(host.pageEntries.size(), 1u);
  PDFCorePageEntry* e = host.pageEntries[0];
  EXPECT_EQ(e->width, 765);
  EXPECT_EQ(e->height, 990);
  ASSERT_EQ(e->tileList.size(), 1u);
  PDFCoreTile* t = e->tileList[0];
  EXPECT_EQ(t->edgeFlags, 1 | 2 | 4 | 8);
  EXPECT_EQ(t->right - t->left, 765);
  EXPECT_EQ(t->bottom - t->top, 990);
  ASSERT_NE(t->raster, nullptr);
  EXPECT_EQ(t->raster->width(), 765);
  EXPECT_EQ(t->raster->height(), 990);
  EXPECT_GT(host.busyOn, 0);
  EXPECT_EQ(host.busyCalls % 2, 0);
  EXPECT_GT(host.scrollbarCalls, 0);
  EXPECT_NE(e->linkList, nullptr);
  EXPECT_NE(e->textCollector, nullptr);
}

// 400 % is 288 dpi, giving 2448x3168 pixels. The 300x200 view gives 1500-pixel tiles, so the page
// needs at least two. Scrolling to the middle makes tiles near it render. Each tile is compared in
// RGB with the same region of a separate whole-page render at the same resolution and rotation.
TEST_F(ViewerTest, EachTileEqualsTheSameRegionOfTheWholePage) {
  HeadlessHost host(300, 200);
  REQUIRE_FIXTURE(host, "noshow.pdf");
  for (int rot : {0, 90, 270}) {
    host.showPage(1, 400, rot, true, false);  // 2448 x 3168: several tiles
    host.scrollToPoint(1400, 1450);
    PDFCorePageEntry* e = host.findPageEntry(1);
    ASSERT_NE(e, nullptr);
    ASSERT_GE(e->tileList.size(), 2u) << rot;
    SplashOutputDev whole(3, 1, false, HeadlessHost::kWhite, true, true);
    whole.beginDocument(host.document->table());
    host.document->renderPage(&whole, 1, host.resolution, host.resolution, rot, false, true, false);
    SplashRaster* page = whole.raster();
    for (PDFCoreTile* t : e->tileList) {
      ASSERT_NE(t->raster, nullptr);
      // Edge tiles may reach past the page raster, so the compared area is clipped to it. The tile
      // width may differ from right minus left by one pixel.
      int w = std::min(t->raster->width(), page->width() - t->left);
      int h = std::min(t->raster->height(), page->height() - t->top);
      EXPECT_LE(std::abs(t->raster->width() - (t->right - t->left)), 1);
      int differing = 0;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          unsigned char a[4], b[4];
          t->raster->readPixel(x, y, a);
          page->readPixel(t->left + x, t->top + y, b);
          if (std::memcmp(a, b, 3) != 0) ++differing;
        }
      }
      EXPECT_EQ(differing, 0) << "rotation " << rot << " tile at " << t->left << "," << t->top;
    }
  }
}

// 25 % is 18 dpi, giving 153x198-pixel pages. The pages are stacked with a 3-pixel gap, so page 2
// starts at 201 and the stack is 3*198 + 2*3 = 600. Flag 16 is expected with 1 on the first tile,
// and 32 with 2 on the last page's tile.
TEST_F(ViewerTest, ContinuousEdgesAndTheGapBetweenPages) {
  HeadlessHost host(400, 300);
  REQUIRE_FIXTURE(host, "pages.pdf");
  host.setContinuous(true);
  host.showPage(1, 25, 0, true, false);  // 153 x 198 pages: the whole stack within reach
  ASSERT_EQ(host.pageEntries.size(), 3u);
  EXPECT_EQ(host.pageTops[1], 198 + 3);
  EXPECT_EQ(host.stackHeight, 3 * 198 + 2 * 3);
  PDFCoreTile* first = host.pageEntries[0]->tileList.at(0);
  EXPECT_EQ(first->edgeFlags & (16 | 1), 17);
  host.scrollDownBy(100);
  PDFCorePageEntry* last = host.findPageEntry(3);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->tileList.at(0)->edgeFlags & (32 | 2), 34);
  // The three rows between pages 1 and 2 show the outside colour.
  PDFCorePageEntry* e1 = host.findPageEntry(1);
  PDFCorePageEntry* e2 = host.findPageEntry(2);
  ASSERT_TRUE(e1 && e2);
  int x = e1->screenX + 50;
  // Gap rows scrolled out of the view are skipped, because pixel() does no bounds check.
  for (int y = e1->screenY + e1->height; y < e2->screenY; ++y) {
    if (y < 0 || y >= host.viewHeight) continue;
    EXPECT_EQ(std::memcmp(host.pixel(x, y), HeadlessHost::kOutside, 3), 0) << y;
  }
  EXPECT_EQ(e2->screenY - (e1->screenY + e1->height), 3);
}

// In continuous mode fit-page subtracts the 3-pixel gap from the 400-pixel height. That gives
// min(0.817, 0.501)*72, about 36.1 dpi. Fit-width uses the full width: 500/612*72, about 58.8 dpi.
TEST_F(ViewerTest, FitPageInContinuousModeLeavesTheGap) {
  HeadlessHost host(500, 400);
  REQUIRE_FIXTURE(host, "pages.pdf");
  host.setContinuous(true);
  host.showPage(1, PDFCore::kZoomFitPage, 0, true, false);
  EXPECT_DOUBLE_EQ(host.resolution, std::min(500.0 / 612, 397.0 / 792) * 72);
  host.setContinuous(false);
  host.showPage(1, PDFCore::kZoomFitWidth, 0, true, false);
  EXPECT_DOUBLE_EQ(host.resolution, 500.0 / 612 * 72);
}

// The 51 visits land on pages 1+i%3. As the assertions require, 49 back steps stop at visit 1, and
// one forward step lands on visit 2, which is page 1+2%3 = 3.
TEST_F(ViewerTest, HistoryKeepsFiftyEntries) {
  HeadlessHost host;
  REQUIRE_FIXTURE(host, "pages.pdf");
  for (int i = 0; i < 51; ++i) host.relayout(1 + i % 3, 0, 0, 50, 0, false, true);
  EXPECT_EQ(host.backCount, 50);
  int steps = 0;
  while (host.historyBack()) ++steps;
  EXPECT_EQ(steps, 49);
  EXPECT_FALSE(host.historyBack());
  EXPECT_TRUE(host.historyForward());
  // The entry before the current one is page 1 + 49 % 3 = 2 after 50 steps.
  EXPECT_EQ(host.firstPage, 1 + 2 % 3);
}

// The previous ring slot's file name is swapped for a path that does not exist, so the back step
// must fail. Visit index, counts and current page must then all be unchanged. Adding kHistorySize
// before the modulo wraps index 0 to the last slot instead of -1.
TEST_F(ViewerTest, HistoryStepThatCannotReopenItsFileKeepsTheRing) {
  HeadlessHost host;
  REQUIRE_FIXTURE(host, "pages.pdf");
  host.relayout(1, 0, 0, 50, 0, false, true);
  host.relayout(2, 0, 0, 50, 0, false, true);
  delete host.visits[(host.visitIndex + PDFCore::kHistorySize - 1) % PDFCore::kHistorySize].fileName;
  host.visits[(host.visitIndex + PDFCore::kHistorySize - 1) % PDFCore::kHistorySize].fileName =
      new ByteString("/nonexistent/gone.pdf");
  int index = host.visitIndex, back = host.backCount, forward = host.forwardCount;
  EXPECT_FALSE(host.historyBack());
  EXPECT_EQ(host.visitIndex, index);
  EXPECT_EQ(host.backCount, back);
  EXPECT_EQ(host.forwardCount, forward);
  EXPECT_EQ(host.firstPage, 2);
}

// Page 0 and page 9 (beyond the three pages) both land on page 1. Page 3 is shown before each one
// so that the move can be seen. The named destination "second" leads to page 2, and an unknown
// name returns false.
TEST_F(ViewerTest, DestinationsAndLinks) {
  HeadlessHost host;
  REQUIRE_FIXTURE(host, "pages.pdf");
  host.showPage(3, 100, 0, true, false);
  // Page 0 and a page beyond the count show page 1.
  for (const char* text : {"[0 /Fit]", "[9 /XYZ 0 0 0]"}) {
    host.showPage(3, 100, 0, true, false);
    testobj::Obj array = testobj::parseText(text);
    LinkDestination dest(array.get());
    ASSERT_TRUE(dest.isOk()) << text;
    host.showDestination(&dest, true);
    EXPECT_EQ(host.firstPage, 1) << text;
  }
  ByteString name("second");
  EXPECT_TRUE(host.showNamedDestination(&name));
  EXPECT_EQ(host.firstPage, 2);
  ByteString missing("nowhere");
  EXPECT_FALSE(host.showNamedDestination(&missing));
  host.showPage(1, 100, 0, true, false);
  LinkAction* a = host.linkAt(1, 150, 650);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->kind(), linkActionURI);
  EXPECT_STREQ(static_cast<LinkURI*>(a)->uriText()->cString(), "https://example.com/viewer");
  EXPECT_EQ(host.linkAt(1, 150, 300), nullptr);
}

// Two steps move 32 pixels, so one step is 16 pixels. Scrolling clamps at 0 and at the page size
// minus the view: 990-400 = 590 down, 765-600 = 165 across. Paging at the bottom goes to the next
// page's top, and paging at the top goes to the previous page's bottom.
TEST_F(ViewerTest, ScrollingMovesBySteps) {
  HeadlessHost host(600, 400);
  REQUIRE_FIXTURE(host, "pages.pdf");
  host.showPage(1, 125, 0, true, false);
  host.scrollDownBy(2);
  EXPECT_EQ(host.offsetY, 32);
  host.scrollUpBy(10);
  EXPECT_EQ(host.offsetY, 0);
  host.scrollDownBy(1000);
  EXPECT_EQ(host.offsetY, 990 - 400);
  host.scrollRightBy(1000);
  EXPECT_EQ(host.offsetX, 765 - 600);
  host.scrollLeftBy(1000);
  EXPECT_EQ(host.offsetX, 0);
  host.pageDown();  // at the bottom: the next page, from its top
  EXPECT_EQ(host.firstPage, 2);
  EXPECT_EQ(host.offsetY, 0);
  host.pageUp();  // at the top: the previous page, at its bottom
  EXPECT_EQ(host.firstPage, 1);
  EXPECT_EQ(host.offsetY, 990 - 400);
}

// XOR with the same colour twice is the identity, so the second xorBox must restore the snapshot
// of rowStride*990 bytes exactly.
TEST_F(ViewerTest, SelectionXorTwiceRestoresTheTileAndRepaintsOnlyMovedBands) {
  HeadlessHost host(600, 400);
  REQUIRE_FIXTURE(host, "pages.pdf");
  host.showPage(1, 125, 0, true, false);
  PDFCoreTile* t = host.pageEntries[0]->tileList.at(0);
  std::vector<unsigned char> before(t->raster->data(),
                                    t->raster->data() + static_cast<size_t>(t->raster->rowStride()) * 990);
  host.xorBox(1, 50, 60, 300, 200, new SplashSolidColor(HeadlessHost::kWhite), nullptr);
  EXPECT_NE(std::memcmp(before.data(), t->raster->data(), before.size()), 0);
  host.xorBox(1, 50, 60, 300, 200, new SplashSolidColor(HeadlessHost::kWhite), nullptr);
  EXPECT_EQ(std::memcmp(before.data(), t->raster->data(), before.size()), 0);

  host.select(1, 100, 100, 200, 200);
  long long first = host.paintedArea;
  host.paintedArea = 0;
  // Moving only the right edge by 10 pixels must repaint under a quarter of the first selection's
  // area.
  host.select(1, 100, 100, 210, 200);  // only the right edge moved
  EXPECT_GT(host.paintedArea, 0);
  EXPECT_LT(host.paintedArea, first / 4);
  int page;
  double x0, y0, x1, y1;
  ASSERT_TRUE(host.selectionBox(&page, &x0, &y0, &x1, &y1));
  EXPECT_EQ(page, 1);
  // 100 pixels at 90 dpi is 100*72/90 = 80 points.
  EXPECT_NEAR(x0, 80, 0.01);  // 100 pixels at 90 dpi
  // A zero-size selection clears it and restores the tile's pixels.
  host.select(1, 0, 0, 0, 0);
  EXPECT_EQ(std::memcmp(before.data(), t->raster->data(), before.size()), 0);
  EXPECT_FALSE(host.selectionBox(&page, &x0, &y0, &x1, &y1));
}

namespace {

// Counts redraw callbacks and remembers whether any reported rectangle went outside w by h; once
// inside turns false it stays false.
struct RedrawLog {
  int calls = 0;
  bool inside = true;
  int w = 0, h = 0;
};

void logRedraw(void* data, int x0, int y0, int x1, int y1) {
  RedrawLog* log = static_cast<RedrawLog*>(data);
  ++log->calls;
  if (x0 < 0 || y0 < 0 || x1 > log->w || y1 > log->h) log->inside = false;
}

}  // namespace

// At 72 dpi the busy page's raster is taken as 612x792. An incremental device must report two or
// more regions, a non-incremental one exactly one, and every region must lie inside the raster.
TEST_F(ViewerTest, IncrementalDeviceReportsSeveralRegionsInsideTheRaster) {
  std::string path = fixture("busy.pdf");
  ASSERT_FALSE(path.empty());
  PdfDocument doc(new ByteString(path.c_str()), nullptr, nullptr);
  ASSERT_TRUE(doc.isOk());
  for (bool incremental : {true, false}) {
    RedrawLog log;
    log.w = 612;
    log.h = 792;
    CoreOutputDev dev(3, 1, false, HeadlessHost::kWhite, incremental, &logRedraw, &log);
    dev.beginDocument(doc.table());
    doc.renderPage(&dev, 1, 72, 72, 0, false, true, false);
    if (incremental) {
      EXPECT_GE(log.calls, 2);
    } else {
      EXPECT_EQ(log.calls, 1);
    }
    EXPECT_TRUE(log.inside);
  }
}

// Page 1 has a page entry with its text collector. Page 3 has none in single-page mode, so its
// text comes from a fresh text device. The locked fixture yields null.
TEST_F(ViewerTest, TextInBoxAndCopyPermission) {
  HeadlessHost host;
  REQUIRE_FIXTURE(host, "pages.pdf");
  host.showPage(1, 100, 0, true, false);
  std::unique_ptr<ByteString> text(host.textInBox(1, 60, 370, 400, 420));
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text->cString()).find("Page 1 of the viewer test"), std::string::npos) << text->cString();
  std::unique_ptr<ByteString> other(host.textInBox(3, 60, 370, 400, 420));  // no entry: a fresh text device
  ASSERT_NE(other, nullptr);
  EXPECT_NE(std::string(other->cString()).find("needle is here on page 3"), std::string::npos);

  HeadlessHost locked;
  ASSERT_TRUE(open(locked, "locked.pdf"));
  locked.showPage(1, 100, 0, true, false);
  EXPECT_EQ(locked.textInBox(1, 60, 370, 400, 420), nullptr);
}

// An empty search returns false before any setBusy call. With the third argument set, the search
// moves on from the match on page 1 to page 3 and shows that page. From page 3 it wraps back to
// page 1. The last check fails only if the search both succeeds and lands on page 2.
TEST_F(ViewerTest, SearchWrapsAcrossPages) {
  HeadlessHost host;
  REQUIRE_FIXTURE(host, "pages.pdf");
  host.showPage(1, 100, 0, true, false);
  int busy = host.busyCalls;
  EXPECT_FALSE(host.findBytes("", false, false, false, false));
  EXPECT_EQ(host.busyCalls, busy);
  ASSERT_TRUE(host.findBytes("NEEDLE", false, false, false, false));
  EXPECT_EQ(host.selPage, 1);
  ASSERT_TRUE(host.findBytes("needle", false, true, false, false));
  EXPECT_EQ(host.selPage, 3);
  EXPECT_EQ(host.firstPage, 3);
  // From the last page the search wraps to the first.
  ASSERT_TRUE(host.findBytes("needle", false, true, false, false));
  EXPECT_EQ(host.selPage, 1);
  EXPECT_FALSE(host.findBytes("absent words", false, false, false, false));
  EXPECT_FALSE(host.findBytes("needle", true, false, false, true) && host.selPage == 2);
}

// A zero-size MediaBox still gives a 1-pixel-wide page entry, and fit zooms stay finite. A
// zero-area zoomToBox leaves zoom finite.
TEST_F(ViewerTest, HostileSizesFinish) {
  {
    HeadlessHost host;
    ASSERT_TRUE(openSynthetic(host, 2, "[0 0 0 0]"));
    host.showPage(1, 125, 0, true, false);
    EXPECT_EQ(host.pageEntries.at(0)->width, 1);
    host.showPage(1, PDFCore::kZoomFitPage, 0, true, false);
    EXPECT_TRUE(std::isfinite(host.resolution));
    host.setContinuous(true);
    host.showPage(2, PDFCore::kZoomFitWidth, 90, true, false);
    host.zoomToBox(1, 10, 10, 10, 10);  // empty: ignored
    EXPECT_TRUE(std::isfinite(host.zoomPercent));
  }
  {
    HeadlessHost host;
    ASSERT_TRUE(openSynthetic(host, 300, "[0 0 612 792]"));
    // The 300 pages at 10000 times each give a stack of about 300*7.92 million pixels, roughly
    // 2.4e9, which is past 2^31. Scrolling near its end lands on page 300, with the offset clamped
    // to stack height minus view height. Zooms of 1e300 and NaN must still return.
    host.showPage(1, 1e6, 0, true, false);  // 7200 x the page: tiles of the view
    EXPECT_GT(host.pageEntries.size(), 0u);
    host.setContinuous(true);  // a stack far taller than 2^31 pixels
    EXPECT_GT(host.stackHeight, 1LL << 31);
    host.scrollToPoint(0, host.stackHeight - 10);
    EXPECT_EQ(host.firstPage, 300);
    EXPECT_EQ(host.offsetY, host.stackHeight - host.viewHeight);
    host.zoomToBox(300, 0, 0, 612, 792);
    host.relayout(1, 0, 0, 1e300, 0, false, false);
    host.relayout(1, 0, 0, std::nan(""), 0, false, false);
  }
}
