// The conversion driver: page selection, progress, cancel, the outcomes of
// files that do not open, and what is left at the destination and in the
// work folders on every path. A recording pass stands in for the text pass
// so that the driver's own logic is seen alone.
#include "KVPdf/ExportWord.h"

#include "AppTestSupport.h"
#include "document/PdfDocument.h"
#include "gtest/gtest.h"
#include "model/KVPdf.h"

namespace {

// Appends an empty Letter page to the model for every page it is given.
class RecordingPass : public PagePass {
 public:
  // Stands in for the text pass: each convertPage call adds one 612 x 792 point page to its own
  // model and records the page number it got, so tests can compare the pages the driver asked for.
  // The ready flag decides what isReady reports.
  RecordingPass(std::vector<int>* pages, bool ready) : pages(pages), ready(ready) {}
  bool isReady() override { return ready; }
  void convertPage(PdfDocument* doc, int pageNum) override {
    EXPECT_TRUE(doc && doc->isOk());
    KVPdfPage* page = new KVPdfPage;
    page->owner = &pageModel;
    page->width = 612;
    page->height = 792;
    pageModel.pages.push_back(page);
    pages->push_back(pageNum);
  }
  KVPdf& model() override { return pageModel; }

 private:
  std::vector<int>* pages;
  bool ready;
  KVPdf pageModel;
};

class ExportWordTest : public ::testing::Test {
 protected:
  // The cancel flag is shared by every conversion, so it is cleared before and after each test; a
  // test that sets it cannot leak a cancel into the next one.
  void SetUp() override { conversionCancelFlag().store(false); }
  void TearDown() override { conversionCancelFlag().store(false); }

  EXP_WORD_PARAM param(const std::string& source, const std::string& destination, const std::string& pageList = "") {
    EXP_WORD_PARAM p;
    p.srcPath = source;
    p.dstPath = destination;
    p.mode = 1;
    p.pageList = pageList;
    return p;
  }

  // Converts through the recording pass. cancelAtReport counts progress reports from 1, so 0 never
  // cancels; with 2, the flag is set inside the second report and the driver sees it before the
  // third page.
  int run(const EXP_WORD_PARAM& p, bool passReady = true, int cancelAtReport = 0) {
    ExportProgress report = [this, cancelAtReport](int percent) {
      progress.push_back(percent);
      if (static_cast<int>(progress.size()) == cancelAtReport) conversionCancelFlag().store(true);
    };
    return exportWordWithPass(p, report, &status,
                              [this, passReady](const std::string& textFile, const std::string& destination) {
                                textFiles.push_back(textFile);
                                return new RecordingPass(&pages, passReady);
                              });
  }

  // The package passes the package check with this many slides.
  void expectPackage(const std::string& package, int slides) {
    std::string output;
    EXPECT_EQ(checkPackage(package, slides, output), 0) << output;
  }

  CacheFolder cache;
  TempFolder out;
  ExportStatus status;
  std::vector<int> progress;
  std::vector<int> pages;
  std::vector<std::string> textFiles;
};

// Only the leading digits of each comma-ended piece count: "5x," names page 5 and "x5," names
// none. An empty list names no page, and a number too large for an int does not match 2147483647.
TEST(IsInRange, ReadsTheLeadingDigitsOfEachPiece) {
  struct Case {
    const char* list;
    int page;
    bool in;
  } cases[] = {
      {"12,", 12, true}, {"12,", 1, false}, {"12,", 2, false}, {"2,3,7,", 7, true}, {"2,3,7,", 4, false},
      {"", 1, false},    {"", 0, false},    {",", 1, false},   {"5x,", 5, true},    {"x5,", 5, false},
      {"99999999999999999999,", 2147483647, false},
  };
  for (const Case& c : cases) {
    EXP_WORD_PARAM p;
    p.pageList = c.list;
    EXPECT_EQ(isInRange(p, c.page), c.in) << "'" << c.list << "' page " << c.page;
  }
}

// A locked file reports -1 pages, as does a missing one. Either the right user password or the
// owner password alone unlocks the four-page fixture.
TEST(DocumentServices, EncryptionAndPageCount) {
  struct Case {
    std::string path;
    const char* owner;
    const char* user;
    bool locked;
    int pages;
  } cases[] = {
      {appFixture("three-pages.pdf"), "", "", false, 3},
      {docFixture("rc4-40.pdf"), "", "", true, -1},
      {docFixture("rc4-40.pdf"), "", "wrong", true, -1},
      {docFixture("rc4-40.pdf"), "", "user", false, 4},
      {docFixture("rc4-40.pdf"), "owner", "", false, 4},
      {appFixture("no-such-file.pdf"), "", "", false, -1},
  };
  for (const Case& c : cases) {
    EXP_WORD_PARAM p;
    p.srcPath = c.path;
    p.ownerPassword = c.owner;
    p.userPassword = c.user;
    EXPECT_EQ(IsEncrypt(p), c.locked) << c.path << " '" << c.user << "'";
    EXPECT_EQ(getNumPages(p), c.pages) << c.path << " '" << c.user << "'";
  }
}

TEST_F(ExportWordTest, EveryPageWithItsProgress) {
  std::string destination = out / "three.pptx";
  EXPECT_EQ(run(param(appFixture("three-pages.pdf"), destination)), exportFinished);
  EXPECT_FALSE(status.cancelled);
  EXPECT_EQ(pages, (std::vector<int>{1, 2, 3}));
  // With three pages the driver reports 30, 60 and 90, one step per converted page.
  EXPECT_EQ(progress, (std::vector<int>{30, 60, 90}));
  expectPackage(destination, 3);
  EXPECT_TRUE(cache.leftovers().empty());
  // The text device's scratch file lies in the conversion's work folder.
  ASSERT_EQ(textFiles.size(), 1u);
  // The check is that the text file path does not begin with the output folder, so the scratch
  // file is never written beside the destination.
  EXPECT_EQ(textFiles[0].rfind(out.path(), 0), std::string::npos);
}

// "7," names no page of a three-page file: no page is converted and nothing is reported, yet a
// valid package with no slides is still written.
TEST_F(ExportWordTest, PageListNamingNoPageWritesAnEmptyPresentation) {
  std::string destination = out / "none.pptx";
  EXPECT_EQ(run(param(appFixture("three-pages.pdf"), destination, "7,")), exportFinished);
  EXPECT_TRUE(pages.empty());
  EXPECT_TRUE(progress.empty());
  expectPackage(destination, 0);
}

TEST_F(ExportWordTest, CancelKeepsAnExistingFileAsItWas) {
  std::string destination = out / "kept.pptx";
  writeFile(destination, "earlier bytes");
  // Cancel during the second report: pages 1 and 2 are converted, the run still returns
  // exportFinished with cancelled set, and the earlier file is not overwritten.
  EXPECT_EQ(run(param(appFixture("three-pages.pdf"), destination), true, 2), exportFinished);
  EXPECT_TRUE(status.cancelled);
  EXPECT_EQ(pages, (std::vector<int>{1, 2}));
  EXPECT_EQ(readFile(destination), "earlier bytes");
}

TEST_F(ExportWordTest, CancelBeforeTheConversionWritesNoPackage) {
  std::string destination = out / "early.pptx";
  // Set after SetUp has cleared it, so the driver sees a cancel from the start; the result is
  // exportFinished with cancelled set and no package.
  conversionCancelFlag().store(true);
  EXPECT_EQ(run(param(appFixture("three-pages.pdf"), destination, "9,")), exportFinished);
  EXPECT_TRUE(status.cancelled);
  EXPECT_FALSE(fileExists(destination));
}

TEST_F(ExportWordTest, FilesThatDoNotOpen) {
  writeFile(out / "damaged.pdf", "%PDF-1.4\nno objects, no table, no trailer\n%%EOF\n");
  struct Case {
    std::string source;
    std::string password;
    int documentError;
  } cases[] = {
      {out / "missing.pdf", "", docErrOpenFile},
      {out / "damaged.pdf", "", docErrDamaged},
      {docFixture("rc4-40.pdf"), "", docErrEncrypted},
      {docFixture("rc4-40.pdf"), "owner!", docErrEncrypted},
  };
  // pages is not cleared between cases, so a case that converted any page would also fail every
  // case after it; textFiles is cleared, so each case checks its own run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " '" + c.password + "'");
    // The destination's folder is made, and stays empty.
    std::string folder = out / "made/for/it";
    EXP_WORD_PARAM p = param(c.source, folder + "/out.pptx");
    p.ownerPassword = c.password;
    // "owner!" is neither password of the fixture, so the file stays locked and reports
    // docErrEncrypted like the empty password.
    p.userPassword = c.password;
    textFiles.clear();
    EXPECT_EQ(run(p), exportOpenFailed);
    EXPECT_EQ(status.documentError, c.documentError);
    EXPECT_TRUE(textFiles.empty());
    EXPECT_TRUE(pages.empty());
    EXPECT_TRUE(isFolder(folder));
    EXPECT_EQ(folderNames(folder), std::vector<std::string>{});
    EXPECT_TRUE(cache.leftovers().empty());
  }
}

TEST_F(ExportWordTest, DeviceNotReadyWritesNothing) {
  std::string destination = out / "device.pptx";
  // A pass that is not ready ends the run with exportTextDeviceFailed before any page is
  // converted.
  EXPECT_EQ(run(param(appFixture("three-pages.pdf"), destination), false), exportTextDeviceFailed);
  EXPECT_TRUE(pages.empty());
  EXPECT_FALSE(fileExists(destination));
  EXPECT_TRUE(cache.leftovers().empty());
}

TEST_F(ExportWordTest, PackageThatCannotBeWritten) {
  // The destination's folder is a regular file: nothing can be made there,
  // and the file stays as it was.
  std::string blocker = out / "blocker";
  writeFile(blocker, "not a folder");
  EXPECT_EQ(run(param(appFixture("three-pages.pdf"), blocker + "/out.pptx")), exportPackageFailed);
  // All three pages are converted before writing fails, so the failure shows up only at the
  // package step.
  EXPECT_EQ(pages, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(readFile(blocker), "not a folder");
  EXPECT_TRUE(cache.leftovers().empty());
}

TEST_F(ExportWordTest, ExistingFileIsReplacedByTheCompletePackage) {
  std::string destination = out / "replace.pptx";
  writeFile(destination, "earlier bytes");
  EXPECT_EQ(run(param(appFixture("three-pages.pdf"), destination)), exportFinished);
  expectPackage(destination, 3);
}

}  // namespace
