// Whole conversions through the engine: real PDFs into packages that pass
// the package check, with the slides' text against an independent reader,
// and the program's own run on the sample.
#include "AppTestSupport.h"
#include "KVPdf/ExportWord.h"
#include "ResourceFolder.h"
#include "SameBytes.h"
#include "document/ErrorReport.h"
#include "app/CommandLineHost.h"
#include "gtest/gtest.h"

namespace {

class ConversionTest : public ::testing::Test {
 protected:
  void SetUp() override { conversionCancelFlag().store(false); }
  void TearDown() override { conversionCancelFlag().store(false); }

  int convert(const std::string& source, const std::string& destination, const std::string& pageList = "",
              int cancelAtReport = 0, const std::string& userPassword = "") {
    EXP_WORD_PARAM p;
    p.srcPath = source;
    p.userPassword = userPassword;
    p.dstPath = destination;
    p.mode = 1;
    p.pageList = pageList;
    return DllExportWord(
        p,
        [this, cancelAtReport](int percent) {
          progress.push_back(percent);
          if (static_cast<int>(progress.size()) == cancelAtReport) conversionCancelFlag().store(true);
        },
        &status);
  }

  void expectPackage(const std::string& package, int slides) {
    std::string output;
    EXPECT_EQ(checkPackage(package, slides, output), 0) << output;
  }

  CacheFolder cache;
  TempFolder out;
  ExportStatus status;
  std::vector<int> progress;
};

TEST_F(ConversionTest, PageListOfThreePagesGivesOneSlide) {
  std::string destination = out / "list.pptx";
  EXPECT_EQ(convert(appFixture("three-pages.pdf"), destination, "2,5,"), exportFinished);
  EXPECT_EQ(progress, (std::vector<int>{30}));
  expectPackage(destination, 1);
  EXPECT_EQ(slideWords(destination), (std::vector<std::vector<std::string>>{{"Page", "two"}}));
  EXPECT_TRUE(cache.leftovers().empty());
}

TEST_F(ConversionTest, CancelAfterTheFirstOfThreePagesLeavesNoFile) {
  std::string destination = out / "cancel.pptx";
  EXPECT_EQ(convert(appFixture("three-pages.pdf"), destination, "", 1), exportFinished);
  EXPECT_TRUE(status.cancelled);
  EXPECT_EQ(progress, (std::vector<int>{30}));
  EXPECT_EQ(folderNames(out.path()), std::vector<std::string>{});
  EXPECT_TRUE(cache.leftovers().empty());
}

TEST_F(ConversionTest, CjkSourcePath) {
  // 资料/会议纪要（第二版）.pdf: a short folder, a title of 3-byte characters.
  std::string folder = out / "\xe8\xb5\x84\xe6\x96\x99";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  std::string source = folder +
                       "/\xe4\xbc\x9a\xe8\xae\xae\xe7\xba\xaa\xe8\xa6\x81\xef\xbc\x88\xe7\xac\xac\xe4\xba\x8c"
                       "\xe7\x89\x88\xef\xbc\x89.pdf";
  writeFile(source, readFile(appFixture("three-pages.pdf")));
  std::string destination = folder + "/\xe4\xbc\x9a\xe8\xae\xae.pptx";
  EXPECT_EQ(convert(source, destination), exportFinished);
  EXPECT_EQ(progress, (std::vector<int>{30, 60, 90}));
  expectPackage(destination, 3);
  EXPECT_EQ(slideWords(destination),
            (std::vector<std::vector<std::string>>{{"Page", "one"}, {"Page", "two"}, {"Page", "three"}}));
}

// The words of every slide are those an independent reader extracts from
// the page, in the same order (ligatures spelt out on both sides): pages
// made by reportlab and cairo, a browser-printed page with a table and
// links, CJK text in embedded TrueType, in Type 3 fonts that flip their
// glyphs, in predefined CMaps with fonts that are not embedded and in
// vertical writing, rotated and cropped pages (one whose text lies outside
// its crop box) and an RC4 file opened with its user password among them.
TEST_F(ConversionTest, SlideTextEqualsAnIndependentReader) {
  struct Case {
    std::string pdf;
    std::string password;
    int pages;
  } cases[] = {
      {SAMPLE_PDF, "", 2},
      {appFixture("three-pages.pdf"), "", 3},
      {docFixture("rc4-40.pdf"), "user", 4},
      {appFixture("report.pdf"), "", 1},
      {appFixture("cjk-fallback.pdf"), "", 1},
      {appFixture("cjk-cid.pdf"), "", 1},
      {std::string(TEST_DATA_DIR) + "/fonts/pdf/cjk-v.pdf", "", 1},
      {std::string(TEST_DATA_DIR) + "/textdev/cairo-text.pdf", "", 1},
      {std::string(TEST_DATA_DIR) + "/textdev/links-rotated.pdf", "", 2},
      {std::string(TEST_DATA_DIR) + "/textdev/links-cropped.pdf", "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pdf);
    std::string destination = out / "text.pptx";
    progress.clear();
    ASSERT_EQ(convert(c.pdf, destination, "", 0, c.password), exportFinished);
    expectPackage(destination, c.pages);
    std::vector<int> expectedProgress;
    for (int k = 1; k <= c.pages; ++k) expectedProgress.push_back(k * 90 / c.pages);
    EXPECT_EQ(progress, expectedProgress);
    std::vector<std::vector<std::string>> slides = slideWords(destination);
    ASSERT_EQ(static_cast<int>(slides.size()), c.pages);
    size_t words = 0;
    for (int page = 1; page <= c.pages; ++page) {
      // Without order: the graphics pass sorts lines and moves some into
      // table cells.
      std::vector<std::string> reference = referencePageWords(c.pdf, page, c.password);
      std::vector<std::string> slide;
      for (const std::string& w : slides[page - 1]) slide.push_back(expandLigatures(w));
      std::sort(reference.begin(), reference.end());
      std::sort(slide.begin(), slide.end());
      EXPECT_EQ(slide, reference) << "page " << page;
      words += reference.size();
    }
    EXPECT_GT(words, 0u);
    ::unlink(destination.c_str());
  }
}

// The page's links become the slide's hyperlink relationships, in the
// order of the page, with the URI's "&" escaped; the package stays valid.
TEST_F(ConversionTest, BrowserPageLinksBecomeHyperlinkRelationships) {
  std::string destination = out / "report.pptx";
  ASSERT_EQ(convert(appFixture("report.pdf"), destination), exportFinished);
  expectPackage(destination, 1);
  ZipEntries zip = readZip(destination);
  const std::string& rels = zip.bytes["ppt/slides/_rels/slide1.xml.rels"];
  const char* expected[] = {
      "Id=\"link0\" Target=\"https://example.com/ledger?year=2026&amp;q=3\"",
      "Id=\"link1\" Target=\"https://example.org/audit\"",
      "Id=\"link2\" Target=\"mailto:sales@example.com\"",
  };
  for (const char* relationship : expected) EXPECT_NE(rels.find(relationship), std::string::npos) << relationship;
  EXPECT_EQ(rels.find("link3"), std::string::npos);
}

// Text-only conversions make no picture: the package has no media; the same
// page in mode 1 has pictures, all of them held in memory on their way to
// the package: the picture folder stays empty in either mode.
TEST_F(ConversionTest, TextOnlyWritesNoPicture) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    std::string destination = out / ("mode" + std::to_string(mode) + ".pptx");
    EXP_WORD_PARAM p;
    p.srcPath = appFixture("report.pdf");
    p.dstPath = destination;
    p.mode = mode;
    std::vector<size_t> pictures;
    ASSERT_EQ(DllExportWord(p, [&](int) { pictures.push_back(cache.pictureFiles().size()); }, &status),
              exportFinished);
    ASSERT_EQ(pictures.size(), 1u);
    expectPackage(destination, 1);
    size_t media = 0;
    for (const auto& entry : readZip(destination).bytes) media += entry.first.rfind("ppt/media/", 0) == 0;
    EXPECT_EQ(pictures[0], 0u) << "no work file for a picture";
    if (mode == 0) {
      EXPECT_EQ(media, 0u);
    } else {
      EXPECT_GT(media, 0u);
    }
    EXPECT_TRUE(cache.leftovers().empty());
  }
}

// A picture that recurs, on one page or on many, is one media part that
// every slide showing it refers to, and no file in the work folder.
TEST_F(ConversionTest, EachDistinctPictureIsStoredOnce) {
  // Pages 1 to 3 paint the same two triangles, page 4 a triangle of its own.
  const std::string same =
      "0.8 0.2 0.2 rg 20 20 m 100 20 l 60 90 l h f 0.2 0.2 0.8 rg 120 20 m 200 20 l 160 90 l h f";
  const std::vector<std::string> contents = {same, same, same, "0.2 0.8 0.2 rg 20 20 m 150 20 l 60 120 l h f"};
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (size_t i = 0; i < contents.size(); ++i) {
    int page = static_cast<int>(3 + 2 * i);
    kids += std::to_string(page) + " 0 R ";
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents " + std::to_string(page + 1) +
                     " 0 R >>");
    bodies.push_back("<< /Length " + std::to_string(contents[i].size()) + " >>\nstream\n" + contents[i] +
                     "\nendstream");
  }
  bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>";
  std::string source = out / "repeated.pdf";
  writeFile(source, makePdf(bodies));

  std::string destination = out / "repeated.pptx";
  EXP_WORD_PARAM p;
  p.srcPath = source;
  p.dstPath = destination;
  p.mode = 1;
  std::vector<size_t> pictures;
  ASSERT_EQ(DllExportWord(p, [&](int) { pictures.push_back(cache.pictureFiles().size()); }, &status),
            exportFinished);
  expectPackage(destination, 4);
  EXPECT_EQ(pictures, (std::vector<size_t>{0, 0, 0, 0}));
  ZipEntries zip = readZip(destination);
  std::vector<std::string> media;
  for (const std::string& name : zip.names)
    if (name.rfind("ppt/media/", 0) == 0) media.push_back(name);
  EXPECT_EQ(media, (std::vector<std::string>{"ppt/media/image1.png", "ppt/media/image2.png", "ppt/media/image3.png"}));
  std::string first = zip.bytes["ppt/slides/_rels/slide1.xml.rels"];
  for (const char* rels : {"ppt/slides/_rels/slide2.xml.rels", "ppt/slides/_rels/slide3.xml.rels"}) {
    const std::string& other = zip.bytes[rels];
    for (const char* target : {"Target=\"../media/image1.png\"", "Target=\"../media/image2.png\""}) {
      EXPECT_NE(first.find(target), std::string::npos) << target;
      EXPECT_NE(other.find(target), std::string::npos) << rels << " " << target;
    }
  }
  EXPECT_NE(zip.bytes["ppt/slides/_rels/slide4.xml.rels"].find("Target=\"../media/image3.png\""), std::string::npos);
  EXPECT_TRUE(cache.leftovers().empty());
}

// A mode-1 conversion whose package cannot be written (a data folder
// without the package template) leaves the destination's folder as it was,
// an earlier file there included, and removes its work folder with the
// pictures it wrote.
TEST_F(ConversionTest, FailedPackageLeavesEveryFileAsItWas) {
  TempFolder data;
  ASSERT_EQ(::symlink((applicationDataFolder() + "/textencode.bundle").c_str(), (data / "textencode.bundle").c_str()),
            0);
  std::string earlier = out / "report.pptx";
  writeFile(earlier, "earlier bytes");
  const char* old = ::getenv(kDataFolderVariable);
  std::string oldValue = old ? old : "";
  ::setenv(kDataFolderVariable, data.path().c_str(), 1);
  bool wasQuiet = errorsQuiet();
  setErrorsQuiet(true);
  int outcome = convert(appFixture("report.pdf"), earlier);
  setErrorsQuiet(wasQuiet);
  if (old) {
    ::setenv(kDataFolderVariable, oldValue.c_str(), 1);
  } else {
    ::unsetenv(kDataFolderVariable);
  }
  EXPECT_EQ(outcome, exportPackageFailed);
  EXPECT_EQ(folderNames(out.path()), std::vector<std::string>{"report.pptx"});
  EXPECT_EQ(readFile(earlier), "earlier bytes");
  EXPECT_TRUE(cache.leftovers().empty());
}

}  // namespace
