// The conversion driver: page selection, progress, cancel, the outcomes of
// files that do not open, and what is left at the destination and in the
// work folders on every path. A recording pass stands in for the text pass
// so that the driver's own logic is seen alone.
#include "KVPdf/ExportWord.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "AppTestSupport.h"
#include "ResourceFolder.h"
#include "document/ErrorReport.h"
#include "document/PdfDocument.h"
#include "gtest/gtest.h"
#include "model/KVPdf.h"

namespace {

// Appends an empty Letter page to the model for every page it is given,
// and notes the document it was given.
class RecordingPass : public PagePass {
 public:
  RecordingPass(std::vector<int>* pages, bool ready, PdfDocument** seen) : pages(pages), ready(ready), seen(seen) {}
  bool isReady() override { return ready; }
  void convertPage(PdfDocument* doc, int pageNum) override {
    EXPECT_TRUE(doc && doc->isOk());
    *seen = doc;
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
  PdfDocument** seen;
  KVPdf pageModel;
};

class ExportWordTest : public ::testing::Test {
 protected:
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

  int run(const EXP_WORD_PARAM& p, bool passReady = true, int cancelAtReport = 0, PdfDocument* opened = nullptr) {
    ExportProgress report = [this, cancelAtReport](int percent) {
      progress.push_back(percent);
      if (static_cast<int>(progress.size()) == cancelAtReport) conversionCancelFlag().store(true);
    };
    return exportWordWithPass(
        p, report, &status,
        [this, passReady](const std::string& textFile, const std::string& destination, const std::string&) {
          textFiles.push_back(textFile);
          return new RecordingPass(&pages, passReady, &seenDocument);
        },
        opened);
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
  PdfDocument* seenDocument = nullptr;
};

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

// Most people are given one password and do not know which kind it is:
// either field opens the file with either password (RC4, 128 bits, made by
// qpdf), alone or beside a wrong one.
TEST(DocumentServices, EncryptionAndPageCount) {
  TempFolder folder;
  std::string rc4 = folder / "rc4-128.pdf";
  ASSERT_EQ(runTool({"qpdf", "--allow-weak-crypto", "--encrypt", "user-pw", "owner-pw", "128", "--use-aes=n", "--",
                     appFixture("three-pages.pdf"), rc4}),
            0);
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
      {docFixture("rc4-40.pdf"), "user", "", false, 4},
      {docFixture("rc4-40.pdf"), "", "owner", false, 4},
      {rc4, "", "", true, -1},
      {rc4, "user-pw", "", false, 3},
      {rc4, "", "owner-pw", false, 3},
      {rc4, "user-pw", "wrong", false, 3},
      {rc4, "wrong", "owner-pw", false, 3},
      {rc4, "wrong", "wrong", true, -1},
      {rc4, "wrong", "other", true, -1},
      {rc4, "user-pw", "user-pw", false, 3},
      {appFixture("no-such-file.pdf"), "", "", false, -1},
  };
  for (const Case& c : cases) {
    EXP_WORD_PARAM p;
    p.srcPath = c.path;
    p.ownerPassword = c.owner;
    p.userPassword = c.user;
    EXPECT_EQ(IsEncrypt(p), c.locked) << c.path << " '" << c.owner << "' '" << c.user << "'";
    EXPECT_EQ(getNumPages(p), c.pages) << c.path << " '" << c.owner << "' '" << c.user << "'";
  }
}

TEST_F(ExportWordTest, EveryPageWithItsProgress) {
  std::string destination = out / "three.pptx";
  EXPECT_EQ(run(param(appFixture("three-pages.pdf"), destination)), exportFinished);
  EXPECT_FALSE(status.cancelled);
  EXPECT_EQ(pages, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(progress, (std::vector<int>{30, 60, 90}));
  expectPackage(destination, 3);
  EXPECT_TRUE(cache.leftovers().empty());
  // The text device's scratch file lies in the conversion's work folder.
  ASSERT_EQ(textFiles.size(), 1u);
  EXPECT_EQ(textFiles[0].rfind(out.path(), 0), std::string::npos);
}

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
  EXPECT_EQ(run(param(appFixture("three-pages.pdf"), destination), true, 2), exportFinished);
  EXPECT_TRUE(status.cancelled);
  EXPECT_EQ(pages, (std::vector<int>{1, 2}));
  EXPECT_EQ(readFile(destination), "earlier bytes");
}

TEST_F(ExportWordTest, CancelBeforeTheConversionWritesNoPackage) {
  std::string destination = out / "early.pptx";
  conversionCancelFlag().store(true);
  EXPECT_EQ(run(param(appFixture("three-pages.pdf"), destination, "9,")), exportFinished);
  EXPECT_TRUE(status.cancelled);
  EXPECT_FALSE(fileExists(destination));
}

// A page stream writer is handed each page as soon as it is converted, and
// the model keeps only the size of the pages it was handed; a page it
// cannot write ends the conversion with nothing at the destination and no
// work folder left.
TEST_F(ExportWordTest, PagesStreamOneByOneAndAreReleased) {
  struct Case {
    const char* name;
    int refusedPage;  // -1: every page is taken
    int outcome;
  };
  const Case cases[] = {
      {"every page", -1, exportFinished},
      {"second page refused", 1, exportPackageFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string destination = out / (std::string(c.name) + ".out");
    std::vector<std::string> events;
    PageStreamWriter writer;
    writer.begin = [&](const std::string& workFolder) {
      EXPECT_TRUE(fileExists(workFolder));
      EXPECT_EQ(workFolder.rfind(out.path(), 0), std::string::npos);
      events.push_back("begin");
      return true;
    };
    writer.addPage = [&](const KVPdf& model, size_t index) {
      EXPECT_EQ(index + 1, model.pages.size());
      for (size_t k = 0; k < index; ++k) {
        EXPECT_TRUE(model.pages[k]->texts.empty()) << k;
        EXPECT_GT(model.pages[k]->width, 0) << k;
      }
      events.push_back("page " + std::to_string(index) + (model.pages[index]->texts.empty() ? " empty" : ""));
      return static_cast<int>(index) != c.refusedPage;
    };
    writer.finish = [&](const KVPdf& model, const std::string& path) {
      for (const KVPdfPage* page : model.pages) EXPECT_TRUE(page->texts.empty());
      events.push_back("finish");
      writeFile(path, "done");
      return true;
    };
    EXP_WORD_PARAM p = param(appFixture("three-pages.pdf"), destination);
    p.mode = 0;
    EXPECT_EQ(exportWordWithStreamWriter(p, nullptr, &status, writer), c.outcome);
    std::vector<std::string> expected = {"begin", "page 0", "page 1"};
    if (c.refusedPage < 0) expected.insert(expected.end(), {"page 2", "finish"});
    EXPECT_EQ(events, expected);
    EXPECT_EQ(fileExists(destination), c.refusedPage < 0);
    EXPECT_TRUE(cache.leftovers().empty());
  }
}

TEST_F(ExportWordTest, FilesThatDoNotOpen) {
  writeFile(out / "damaged.pdf", "%PDF-1.4\nno objects, no table, no trailer\n%%EOF\n");
  ASSERT_TRUE(makeAesPdf(out / "aes128.pdf", 128, "user"));
  ASSERT_TRUE(makeAesPdf(out / "aes256.pdf", 256, ""));
  struct Case {
    std::string source;
    std::string password;
    int documentError;
    bool aes;
  } cases[] = {
      {out / "missing.pdf", "", docErrOpenFile, false},
      {out / "damaged.pdf", "", docErrDamaged, false},
      {docFixture("rc4-40.pdf"), "", docErrEncrypted, false},
      {docFixture("rc4-40.pdf"), "owner!", docErrEncrypted, false},
      // AES is told apart from a wrong password, even with the right one.
      {out / "aes128.pdf", "", docErrEncrypted, true},
      {out / "aes128.pdf", "user", docErrEncrypted, true},
      {out / "aes256.pdf", "", docErrEncrypted, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " '" + c.password + "'");
    // The destination's folder is made, and stays empty.
    std::string folder = out / "made/for/it";
    EXP_WORD_PARAM p = param(c.source, folder + "/out.pptx");
    p.ownerPassword = c.password;
    p.userPassword = c.password;
    textFiles.clear();
    EXPECT_EQ(run(p), exportOpenFailed);
    EXPECT_EQ(status.documentError, c.documentError);
    EXPECT_EQ(status.aesEncrypted, c.aes);
    EXPECT_TRUE(textFiles.empty());
    EXPECT_TRUE(pages.empty());
    EXPECT_TRUE(isFolder(folder));
    EXPECT_EQ(folderNames(folder), std::vector<std::string>{});
    EXPECT_TRUE(cache.leftovers().empty());
  }
}

TEST_F(ExportWordTest, DeviceNotReadyWritesNothing) {
  std::string destination = out / "device.pptx";
  EXPECT_EQ(run(param(appFixture("three-pages.pdf"), destination), false), exportTextDeviceFailed);
  EXPECT_TRUE(pages.empty());
  EXPECT_FALSE(fileExists(destination));
  EXPECT_TRUE(cache.leftovers().empty());
}

// A destination that cannot take the package stops the conversion before
// the first page of a long document: under a regular file, in /proc (the
// tests run as root, so permissions would stop nothing). Nothing is written
// anywhere, and the folder and the reason are given.
TEST_F(ExportWordTest, DestinationThatCannotBeWrittenStopsBeforeTheFirstPage) {
  std::string longPdf = out / "long.pdf";
  writeManyPagePdf(longPdf, 1000);
  std::string blocker = out / "blocker";
  writeFile(blocker, "not a folder");
  struct Case {
    std::string destination;
    std::string folder;
    int error;  // -1: any
  } cases[] = {
      {blocker + "/out.pptx", blocker + "/", ENOTDIR},
      {blocker + "/deeper/out.pptx", blocker + "/deeper/", ENOTDIR},
      {"/proc/out.pptx", "/proc/", -1},
      {"/proc/new/out.pptx", "/proc/new/", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    progress.clear();
    textFiles.clear();
    EXP_WORD_PARAM p = param(longPdf, c.destination);
    EXPECT_EQ(DllExportWord(p, [this](int percent) { progress.push_back(percent); }, &status),
              exportDestinationFailed);
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(status.pagesConverted, 0);
    EXPECT_EQ(status.destinationFolder, c.folder);
    if (c.error < 0) {
      EXPECT_NE(status.destinationError, 0);
    } else {
      EXPECT_EQ(status.destinationError, c.error);
    }
    EXPECT_EQ(readFile(blocker), "not a folder");
    EXPECT_EQ(folderNames(out.path()), (std::vector<std::string>{"blocker", "long.pdf"}));
    EXPECT_TRUE(cache.leftovers().empty());
  }
}

// The package writer's failure comes back with its reason, which the caller
// can show even though the engine was quiet: here a data folder without
// the package template.
TEST_F(ExportWordTest, PackageThatCannotBeWrittenGivesTheReason) {
  TempFolder data;
  ASSERT_EQ(::symlink((applicationDataFolder() + "/textencode.bundle").c_str(), (data / "textencode.bundle").c_str()),
            0);
  const char* old = ::getenv(kDataFolderVariable);
  std::string oldValue = old ? old : "";
  ::setenv(kDataFolderVariable, data.path().c_str(), 1);
  bool wasQuiet = errorsQuiet();
  setErrorsQuiet(true);
  int outcome = run(param(appFixture("three-pages.pdf"), out / "deck.pptx"));
  setErrorsQuiet(wasQuiet);
  if (old) {
    ::setenv(kDataFolderVariable, oldValue.c_str(), 1);
  } else {
    ::unsetenv(kDataFolderVariable);
  }
  EXPECT_EQ(outcome, exportPackageFailed);
  EXPECT_EQ(pages, (std::vector<int>{1, 2, 3}));
  EXPECT_NE(status.failure.find("pptRes.bundle"), std::string::npos) << status.failure;
  EXPECT_EQ(folderNames(out.path()), std::vector<std::string>{});
  EXPECT_TRUE(cache.leftovers().empty());
}

// An existing file is never replaced: the package takes the next numbered
// name, which the status gives.
TEST_F(ExportWordTest, ExistingFileIsNeverReplaced) {
  std::string destination = out / "kept.pptx";
  writeFile(destination, "earlier bytes");
  EXPECT_EQ(run(param(appFixture("three-pages.pdf"), destination)), exportFinished);
  EXPECT_EQ(readFile(destination), "earlier bytes");
  EXPECT_EQ(status.written, out / "kept(1).pptx");
  expectPackage(status.written, 3);
}

// A document the caller opened already is converted as it is, not opened
// again; one that did not open gives the outcome it would give when the
// driver opens it.
TEST_F(ExportWordTest, DocumentOpenedByTheCaller) {
  EXP_WORD_PARAM p = param(appFixture("three-pages.pdf"), out / "opened.pptx");
  PdfDocument* doc = openExportDocument(p);
  ASSERT_TRUE(doc->isOk());
  EXPECT_EQ(run(p, true, 0, doc), exportFinished);
  EXPECT_EQ(seenDocument, doc);
  EXPECT_EQ(pages, (std::vector<int>{1, 2, 3}));
  expectPackage(out / "opened.pptx", 3);

  ASSERT_TRUE(makeAesPdf(out / "aes.pdf", 256, ""));
  pages.clear();
  EXP_WORD_PARAM locked = param(out / "aes.pdf", out / "locked.pptx");
  EXPECT_EQ(run(locked, true, 0, openExportDocument(locked)), exportOpenFailed);
  EXPECT_EQ(status.documentError, docErrEncrypted);
  EXPECT_TRUE(status.aesEncrypted);
  EXPECT_TRUE(pages.empty());
  EXPECT_FALSE(fileExists(out / "locked.pptx"));
  EXPECT_TRUE(cache.leftovers().empty());
}

// The driver keeps its caller's quiet switch: a quiet caller hears nothing
// of the engine, one that is not quiet hears its diagnostics, and the switch
// is as it was afterwards.
TEST_F(ExportWordTest, EngineMessagesFollowTheCallersQuietSwitch) {
  writeFile(out / "damaged.pdf", "%PDF-1.4\nno objects, no table, no trailer\n%%EOF\n");
  bool wasQuiet = errorsQuiet();
  for (bool quiet : {true, false}) {
    setErrorsQuiet(quiet);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(DllExportWord(param(out / "damaged.pdf", out / "d.pptx"), nullptr, &status), exportOpenFailed);
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errorsQuiet(), quiet);
    if (quiet) {
      EXPECT_EQ(printed, "");
    } else {
      EXPECT_NE(printed.find("Couldn't read xref table"), std::string::npos) << printed;
    }
  }
  setErrorsQuiet(wasQuiet);
}

}  // namespace
