// Hostile and huge input through the whole conversion: files that yield no
// page, stops that come inside a slow page, link targets the page must not
// hand out, pages larger than a slide, a full disk and the longest names.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "AppTestSupport.h"
#include "FileOperations.h"
#include "MissingTool.h"
#include "KVPdf/ExportWord.h"
#include "app/CommandLineHost.h"
#include "document/PdfDocument.h"
#include "gtest/gtest.h"

namespace {

// One page of size width x height with the given content, the Helvetica
// font as /F1, the annotations, and a form /Fm of content form when given.
std::string onePagePdf(double width, double height, const std::string& content, const std::string& annots = "",
                       const std::string& form = "") {
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  std::string xobjects = form.empty() ? "" : " /XObject << /Fm 6 0 R >>";
  objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " +
                    std::to_string(height) + "] /Resources << /Font << /F1 5 0 R >>" + xobjects +
                    " >> /Contents 4 0 R" + (annots.empty() ? "" : " /Annots [" + annots + "]") + " >>");
  objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  if (!form.empty()) {
    objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 1000 1000] /Length " +
                      std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream");
  }
  return makePdf(objects);
}

// A PDF string literal of text.
std::string pdfString(const std::string& text) {
  std::string out = "(";
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

class HostileInputTest : public ::testing::Test {
 protected:
  void SetUp() override { conversionCancelFlag().store(false); }
  void TearDown() override { conversionCancelFlag().store(false); }

  int convert(const std::string& source, const std::string& destination) {
    EXP_WORD_PARAM p;
    p.srcPath = source;
    p.dstPath = destination;
    p.mode = 1;
    return DllExportWord(p, nullptr, &status);
  }

  // The full-disk conversions, with a 1 MB file system at mountPoint.
  void fillTheDisk(const TempFolder& mountPoint);

  CacheFolder cache;
  TempFolder out;
  ExportStatus status;
};

// Files that yield no page fail: an empty page tree, or one whose only kid
// is no page (passed over), is said to have no pages; a tree that cannot be
// read is damaged. Success means slides.
TEST_F(HostileInputTest, DocumentWithoutPagesFails) {
  struct Case {
    const char* name;
    std::string pdf;
    const char* message;
  } cases[] = {
      {"no kids", makePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}),
       "'in.pdf' has no pages"},
      {"kid is no page",
       makePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "<< /Type /Font >>"}),
       "'in.pdf' has no pages"},
      {"count without kids", makePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 5 >>"}),
       "'in.pdf' is damaged beyond repair"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(c.pdf.size(), 400u);
    std::string source = out / "in.pdf";
    writeFile(source, c.pdf);
    std::string destination = out / "sub/out.pptx";
    EXPECT_EQ(convert(source, destination), exportOpenFailed);
    EXPECT_EQ(hostExitStatus(exportOpenFailed, status), hostOpenFailed);
    EXPECT_EQ(outcomeMessage(exportOpenFailed, status, "in.pdf", destination), c.message);
    EXPECT_EQ(folderNames(out / "sub"), std::vector<std::string>{});
    EXPECT_TRUE(cache.leftovers().empty());
  }
}

// Link targets: http, https, mailto and ftp ones become the slide's
// hyperlinks; every other kind, paths without a scheme too, stays plain
// text, still on the slide.
TEST_F(HostileInputTest, OnlyTargetsThePageMayHandOutBecomeHyperlinks) {
  struct Case {
    std::string uri;
    bool clickable;
  } cases[] = {
      {"http://example.com/page", true},
      {"mailto:someone@example.com", true},
      {"https://example.org/a", true},
      {"javascript:app.alert(1)", false},
      {"file:///etc/passwd", false},
      {"/etc/passwd", false},
      {"../x", false},
      {"\\\\server\\share\\run.exe", false},
      {"smb://server/share", false},
      {"https://example.net/" + std::string(1 << 20, 'a'), false},
  };
  std::string content, annots;
  int n = 0;
  for (const Case& c : cases) {
    double y = 700 - 30 * n;
    content += "BT /F1 12 Tf 50 " + std::to_string(y) + " Td (word" + std::to_string(n) + ") Tj ET\n";
    annots += "<< /Type /Annot /Subtype /Link /Rect [45 " + std::to_string(y - 4) + " 120 " +
              std::to_string(y + 14) + "] /Border [0 0 0] /A << /S /URI /URI " + pdfString(c.uri) + " >> >> ";
    ++n;
  }
  std::string source = out / "links.pdf";
  writeFile(source, onePagePdf(612, 792, content, annots));
  std::string destination = out / "links.pptx";
  ASSERT_EQ(convert(source, destination), exportFinished);
  std::string output;
  EXPECT_EQ(checkPackage(destination, 1, output), 0) << output;
  ZipEntries zip = readZip(destination);
  const std::string& rels = zip.bytes["ppt/slides/_rels/slide1.xml.rels"];
  const std::string& slide = zip.bytes["ppt/slides/slide1.xml"];
  int links = 0;
  for (const Case& c : cases) {
    std::string head = c.uri.substr(0, 24);
    SCOPED_TRACE(head);
    EXPECT_EQ(rels.find(head) != std::string::npos, c.clickable) << rels;
    links += c.clickable;
  }
  int hyperlinks = 0;
  for (size_t at = slide.find("<a:hlinkClick"); at != std::string::npos; at = slide.find("<a:hlinkClick", at + 1))
    ++hyperlinks;
  EXPECT_EQ(hyperlinks, links);
  std::vector<std::vector<std::string>> words = slideWords(destination);
  ASSERT_EQ(words.size(), 1u);
  for (int k = 0; k < n; ++k)
    EXPECT_NE(std::find(words[0].begin(), words[0].end(), "word" + std::to_string(k)), words[0].end()) << k;
  EXPECT_LT(zip.bytes["ppt/slides/slide1.xml"].size() + rels.size(), 256u * 1024);
}

// The EMU values of attribute name in xml, in order.
std::vector<long long> attributeValues(const std::string& xml, const std::string& name) {
  std::vector<long long> values;
  std::string key = " " + name + "=\"";
  for (size_t at = xml.find(key); at != std::string::npos; at = xml.find(key, at + 1))
    values.push_back(std::atoll(xml.c_str() + at + key.size()));
  return values;
}

// A page larger than a slide can be: the slide is 56 inches on the page's
// larger side and everything on it lies on the slide, scaled alike.
TEST_F(HostileInputTest, PageLargerThanASlideIsScaledOntoIt) {
  std::string content =
      "0 0 1 rg 3600 3600 3500 3500 re f\n"
      "BT /F1 200 Tf 6000 300 Td (Corner) Tj ET\n"
      "BT /F1 200 Tf 100 6800 Td (Top) Tj ET\n";
  std::string source = out / "big.pdf";
  writeFile(source, onePagePdf(7200, 7200, content));
  std::string destination = out / "big.pptx";
  ASSERT_EQ(convert(source, destination), exportFinished);
  std::string output;
  EXPECT_EQ(checkPackage(destination, 1, output), 0) << output;
  ZipEntries zip = readZip(destination);
  const std::string& presentation = zip.bytes["ppt/presentation.xml"];
  const long long kSide = 51206400;
  EXPECT_NE(presentation.find("<p:sldSz cx=\"51206400\" cy=\"51206400\"/>"), std::string::npos);
  const std::string& slide = zip.bytes["ppt/slides/slide1.xml"];
  std::vector<long long> xs = attributeValues(slide, "x"), ys = attributeValues(slide, "y");
  std::vector<long long> cxs = attributeValues(slide, "cx"), cys = attributeValues(slide, "cy");
  ASSERT_GE(xs.size(), 3u) << slide;
  for (long long x : xs) EXPECT_LE(x, kSide);
  for (long long y : ys) EXPECT_LE(y, kSide);
  for (long long cx : cxs) EXPECT_LE(cx, kSide);
  // The picture of the square: half the page from its middle, scaled by
  // 4032 / 7200 into EMU.
  double f = 4032.0 / 7200.0;
  bool square = false;
  for (size_t k = 0; k < cxs.size(); ++k) {
    if (std::abs(cxs[k] - 3500 * f * 12700) < 0.05 * 3500 * f * 12700) square = true;
  }
  EXPECT_TRUE(square) << slide.substr(0, 3000);
  std::vector<std::vector<std::string>> words = slideWords(destination);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_NE(std::find(words[0].begin(), words[0].end(), "Corner"), words[0].end());
  // Fonts scale with the page: 200 points become 112.
  EXPECT_NE(slide.find("sz=\"11200\""), std::string::npos);
}

// A dictionary and the keyword stream ending the first of two content
// streams, as a cut or spliced file leaves them: both modes convert the
// page, the text and the second stream's box with it; the keyword once
// made the reader go back to the first stream after freeing it.
TEST_F(HostileInputTest, StreamKeywordEndingAContentStreamKeepsThePage) {
  std::string first = "0 0 1 rg 0 0 100 100 re f BT /F1 20 Tf 20 300 Td (Kept) Tj ET << /Length 28 >> stream\n0 0 600 800 re";
  std::string second = "n 1 0 0 rg 150 150 40 40 re f";
  auto stream = [](const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  std::string source = out / "spliced.pdf";
  writeFile(source, makePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Resources << /Font << /F1 6 0 R "
                             ">> >> /Contents [4 0 R 5 0 R] >>",
                             stream(first), stream(second), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    std::string destination = out / ("spliced" + std::to_string(mode) + ".pptx");
    EXP_WORD_PARAM p;
    p.srcPath = source;
    p.dstPath = destination;
    p.mode = mode;
    ASSERT_EQ(DllExportWord(p, nullptr, &status), exportFinished);
    std::vector<std::vector<std::string>> words = slideWords(destination);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0], std::vector<std::string>{"Kept"});
    if (mode == 0) continue;
    // The second stream's box, 40 points square, is on the slide.
    ZipEntries zip = readZip(destination);
    const std::string& slide = zip.bytes["ppt/slides/slide1.xml"];
    std::vector<long long> cxs = attributeValues(slide, "cx"), cys = attributeValues(slide, "cy");
    bool box = false;
    for (size_t k = 0; k < cxs.size() && k < cys.size(); ++k) {
      box = box || (std::abs(cxs[k] - 40 * 12700) <= 2 * 12700 && std::abs(cys[k] - 40 * 12700) <= 2 * 12700);
    }
    EXPECT_TRUE(box) << slide.substr(0, 3000);
  }
}

// The largest picture on slide xml: its width and height in EMU.
std::pair<long long, long long> largestPicture(const std::string& xml) {
  std::pair<long long, long long> best(0, 0);
  for (size_t at = xml.find("<p:pic>"); at != std::string::npos; at = xml.find("<p:pic>", at + 1)) {
    size_t ext = xml.find("<a:ext cx=\"", at);
    if (ext == std::string::npos) break;
    long long cx = std::atoll(xml.c_str() + ext + 11);
    size_t cy = xml.find("cy=\"", ext);
    long long h = std::atoll(xml.c_str() + cy + 4);
    if (cx * h > best.first * best.second) best = {cx, h};
  }
  return best;
}

// Fills larger than a picture of their own may be (a poster's background
// and panels) are not dropped: they become cut-outs of the page raster, and
// the page is named for it.
TEST_F(HostileInputTest, PosterBackgroundIsKeptFromThePageRaster) {
  const double kWidth = 34 * 72, kHeight = 48 * 72;
  std::string content = "0.95 0.9 0.7 rg 0 0 " + std::to_string(kWidth) + " " + std::to_string(kHeight) +
                        " re f\n0.2 0.4 0.8 rg 100 100 1500 1500 re f\n"
                        "BT /F1 96 Tf 200 3000 Td (Poster) Tj ET\n";
  std::string source = out / "poster.pdf";
  writeFile(source, onePagePdf(kWidth, kHeight, content));
  std::string destination = out / "poster.pptx";
  ASSERT_EQ(convert(source, destination), exportFinished);
  EXPECT_EQ(status.rasterFallbackPages, std::vector<int>{1});
  std::string message = rasterFallbackMessage(status.rasterFallbackPages);
  EXPECT_NE(message.find("page 1 "), std::string::npos) << message;
  ZipEntries zip = readZip(destination);
  std::pair<long long, long long> picture = largestPicture(zip.bytes["ppt/slides/slide1.xml"]);
  double pageArea = kWidth * 12700 * kHeight * 12700;
  EXPECT_NEAR(static_cast<double>(picture.first) * static_cast<double>(picture.second) / pageArea, 1.0, 0.05);
  std::vector<std::vector<std::string>> words = slideWords(destination);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_NE(std::find(words[0].begin(), words[0].end(), "Poster"), words[0].end());
}

// What runOnTinyDisk's child exits with when no file system could be
// mounted for it.
const int kNoTinyDisk = 77;

// Runs body in a child process that sees a 1 MB tmpfs at mountPoint, in a
// mount namespace of its own, so the mount ends with the child and nothing
// outside sees it. Without the superuser the child first enters a user
// namespace of its own, where it may mount: the test needs no root. Gives
// 0 when body passed, 1 when it failed (its failures printed by the child),
// kNoTinyDisk when the file system could not be mounted.
int runOnTinyDisk(const std::string& mountPoint, const std::function<void()>& body) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return kNoTinyDisk;
  if (pid == 0) {
    bool mounted = enterOwnMountNamespace() && ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") == 0;
    if (!mounted) ::_exit(kNoTinyDisk);
    body();
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 1;
  return WEXITSTATUS(status);
}

// A full disk: the destination on a 1 MB tmpfs says there is no space left
// on that device; with the work folders there too, the conversion stops at
// the first failed picture write, after that page.
TEST_F(HostileInputTest, FullDiskSaysSoAndStopsEarly) {
  TempFolder mountPoint;
  int run = runOnTinyDisk(mountPoint.path(), [&] { fillTheDisk(mountPoint); });
  if (run == kNoTinyDisk) SKIP_OR_FAIL_FOR_MISSING("a 1 MB tmpfs cannot be mounted here, not even in a user namespace");
  EXPECT_EQ(run, 0) << "the conversions on the full disk failed (as printed above)";
}

void HostileInputTest::fillTheDisk(const TempFolder& mountPoint) {
  // Pages of large random-coloured fills, each page in colours of its own
  // (a picture drawn twice is stored once): their pictures fill the disk.
  auto contentOf = [](int page) {
    std::string content;
    for (int k = 0; k < 400; ++k) {
      content += std::to_string(((k + page) * 37 % 100) / 100.0) + " " + std::to_string((k * 59 % 100) / 100.0) +
                 " 0.5 rg " + std::to_string(k % 20 * 30) + " " + std::to_string(k / 20 * 38) +
                 " 29 37 re f 10 10 m 600 " + std::to_string(k * 2) + " 300 780 400 20 c f\n";
    }
    return content;
  };
  std::string source = out / "full.pdf";
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
  const int kPages = 40;
  std::string kids;
  for (int k = 0; k < kPages; ++k) kids += std::to_string(3 + 2 * k) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>");
  for (int k = 0; k < kPages; ++k) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(4 + 2 * k) +
                      " 0 R >>");
    std::string content = contentOf(k);
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  writeFile(source, makePdf(objects));

  // The destination on the full device: the package cannot be written.
  // Filled to the last block.
  std::string filler = mountPoint / "filler";
  {
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }
  EXP_WORD_PARAM p;
  p.srcPath = appFixture("report.pdf");
  p.dstPath = mountPoint / "report.pptx";
  p.mode = 1;
  int outcome = DllExportWord(p, nullptr, &status);
  EXPECT_EQ(outcome, exportPackageFailed);
  std::string message = outcomeMessage(outcome, status, p.srcPath, p.dstPath);
  EXPECT_NE(message.find("no space left on the device of the folder '" + mountPoint.path() + "/'"),
            std::string::npos)
      << message;
  ::unlink(filler.c_str());

  // The work folders on it too: the pictures fill it on the first page.
  ::setenv("XDG_CACHE_HOME", mountPoint.path().c_str(), 1);
  std::vector<int> reports;
  p.srcPath = source;
  p.dstPath = mountPoint / "full.pptx";
  outcome = DllExportWord(p, [&](int percent) { reports.push_back(percent); }, &status);
  EXPECT_EQ(outcome, exportPicturesFailed);
  // Only the distinct pictures, compressed, reach the disk: the pages fill
  // it later than picture files did, and the conversion stops at the page
  // whose pictures found no room.
  EXPECT_LT(reports.size(), static_cast<size_t>(kPages));
  EXPECT_EQ(hostExitStatus(outcome, status), hostNoWorkFiles);
  message = outcomeMessage(outcome, status, p.srcPath, p.dstPath);
  EXPECT_NE(message.find("no space left on the device of the folder '" + mountPoint.path() + "/lumo2pptx/"),
            std::string::npos)
      << message;
  EXPECT_EQ(folderNames(mountPoint / "lumo2pptx"), std::vector<std::string>{});
  EXPECT_EQ(folderNames(mountPoint.path()), std::vector<std::string>{"lumo2pptx"});
}

// The source file changed while it is converted, after the first of four
// pages or after the last one (before the package is put in place): cut
// short, written over in place at the same size, grown, replaced by another
// file or removed; the driver opened it, or its caller (as the command line
// does). The conversion stops, says what happened, writes nothing and
// leaves no work folder.
TEST_F(HostileInputTest, SourceThatChangesWhileConvertedStopsTheConversion) {
  struct Case {
    const char* change;
    const char* said;
  } cases[] = {
      {"truncate", "cut short"}, {"overwrite", "written to"},
      {"append", "written to"},  {"replace", "replaced by another file"},
      {"remove", "removed"},
  };
  writeManyPagePdf(out / "original.pdf", 4);
  std::string original = readFile(out / "original.pdf");
  for (const Case& c : cases) {
    for (int afterPage : {1, 4}) {
      for (bool callerOpened : {false, true}) {
        SCOPED_TRACE(std::string(c.change) + " after page " + std::to_string(afterPage) +
                     (callerOpened ? ", opened by the caller" : ""));
        std::string source = out / "in.pdf";
        writeFile(source, original);
        EXP_WORD_PARAM p;
        p.srcPath = source;
        p.dstPath = out / "sub/out.pptx";
        p.mode = 1;
        int reports = 0;
        auto change = [&](int) {
          if (++reports != afterPage) return;
          std::string how = c.change;
          if (how == "truncate") {
            ASSERT_EQ(::truncate(source.c_str(), static_cast<off_t>(original.size() / 2)), 0);
          } else if (how == "overwrite") {
            std::string other = original;
            std::replace(other.begin(), other.end(), 'P', 'Q');
            int fd = ::open(source.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, other.data(), other.size()), static_cast<ssize_t>(other.size()));
            ::close(fd);
            // Another second, whatever the file system's clock steps.
            struct timeval times[2];
            ::gettimeofday(&times[0], nullptr);
            times[0].tv_sec += 2;
            times[1] = times[0];
            ASSERT_EQ(::utimes(source.c_str(), times), 0);
          } else if (how == "append") {
            writeFile(source, original + "% more\n");
          } else if (how == "replace") {
            writeFile(out / "other.pdf", original);
            ASSERT_EQ(::rename((out / "other.pdf").c_str(), source.c_str()), 0);
          } else {
            ASSERT_EQ(::unlink(source.c_str()), 0);
          }
        };
        int outcome = callerOpened ? exportOpenedDocument(p, openExportDocument(p), change, &status)
                                   : DllExportWord(p, change, &status);
        EXPECT_EQ(outcome, exportSourceChanged);
        EXPECT_EQ(reports, afterPage);
        EXPECT_EQ(status.sourceChange, c.said);
        EXPECT_EQ(hostExitStatus(outcome, status), hostOpenFailed);
        EXPECT_EQ(outcomeMessage(outcome, status, "in.pdf", p.dstPath),
                  std::string("'in.pdf' was ") + c.said +
                      " while it was converted; the conversion stopped, nothing was written");
        EXPECT_EQ(folderNames(out / "sub"), std::vector<std::string>{});
        EXPECT_TRUE(cache.leftovers().empty());
      }
    }
  }
  // Unchanged, the same file converts.
  writeFile(out / "in.pdf", original);
  EXPECT_EQ(convert(out / "in.pdf", out / "sub/out.pptx"), exportFinished);
  EXPECT_TRUE(fileExists(out / "sub/out.pptx"));
}

// Gives a folder (with a file in it) or a file at path the age given.
void makeAged(const std::string& path, bool folder, long ageSeconds) {
  if (folder) {
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
    writeFile(path + "/page.png", "x");
  } else {
    writeFile(path, "x");
  }
  struct timeval times[2];
  ::gettimeofday(&times[0], nullptr);
  times[0].tv_sec -= ageSeconds;
  times[1] = times[0];
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

// Work folders that killed runs left behind are removed at the next start
// when they are more than a day old, and only those: of the program's own
// name, in its own cache folder. Younger ones stay, and so does every folder
// of another program, of a generic name, in the user's cache folder or in
// the shared temporary folder, however old.
TEST_F(HostileInputTest, StaleWorkFoldersGoAtTheNextStart) {
  TempFolder shared;
  EnvironmentValue tmp("TMPDIR", shared.path());
  std::string own = getWorkDirectory();
  std::string cacheHome = ::getenv("XDG_CACHE_HOME");
  ASSERT_EQ(own, cacheHome + "/lumo2pptx");
  struct Case {
    std::string path;
    bool folder;
    long age;  // seconds
    bool stays;
  } cases[] = {
      {own + "/lumo2pptx-work-Ab12Cd", true, 2 * 86400, false},
      {own + "/lumo2pptx-work-xyzXYZ", true, 86400 + 600, false},
      {own + "/lumo2pptx-work-fresh1", true, 3600, true},
      {own + "/lumo2pptx-work-longername", true, 3 * 86400, true},
      {own + "/lumo2pptx-work-file01", false, 3 * 86400, true},
      {own + "/other-Ab12Cd", true, 3 * 86400, true},
      {own + "/pptx-abc123", true, 3 * 86400, true},
      {cacheHome + "/pptx-abc123", true, 3 * 86400, true},
      {cacheHome + "/lumo2pptx-work-Ab12Cd", true, 3 * 86400, true},
      {shared / "pptx-abc123", true, 3 * 86400, true},
      {shared / "lumo2pptx-work-Ab12Cd", true, 3 * 86400, true},
  };
  for (const Case& c : cases) makeAged(c.path, c.folder, c.age);
  std::string destination = out / "three.pptx";
  ASSERT_EQ(convert(appFixture("three-pages.pdf"), destination), exportFinished);
  for (const Case& c : cases) EXPECT_EQ(fileExists(c.path), c.stays) << c.path;
}

// A work folder whose run is gone (killed with SIGKILL, or its lock let go)
// is removed by the next sweep however young; one whose lock a live run
// holds stays, and so does a young folder without a lock file or with
// something else than a file of that name.
TEST_F(HostileInputTest, FoldersOfRunsThatAreGoneGoAtOnce) {
  std::string own = getWorkDirectory();
  int liveLock = -1, releasedLock = -1;
  std::string live = makePrivateWorkFolder(&liveLock);
  std::string released = makePrivateWorkFolder(&releasedLock);
  ASSERT_GE(liveLock, 0);
  ASSERT_GE(releasedLock, 0);
  ::close(releasedLock);
  // A run killed while it held its lock.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    int fd = -1;
    std::string folder = makePrivateWorkFolder(&fd);
    folder.push_back('\n');
    if (fd >= 0 && ::write(ready[1], folder.data(), folder.size()) > 0) ::pause();
    ::_exit(1);
  }
  ::close(ready[1]);
  std::string killed;
  char c;
  while (::read(ready[0], &c, 1) == 1 && c != '\n') killed.push_back(c);
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_FALSE(killed.empty());
  std::string unlocked = own + "/lumo2pptx-work-nolock";
  std::string linked = own + "/lumo2pptx-work-linked";
  std::string folderLock = own + "/lumo2pptx-work-dirlck";
  makeAged(unlocked, true, 60);
  makeAged(linked, true, 60);
  makeAged(folderLock, true, 60);
  writeFile(linked + "/target", "");
  ASSERT_EQ(::symlink((linked + "/target").c_str(), (linked + "/lock").c_str()), 0);
  ASSERT_EQ(::mkdir((folderLock + "/lock").c_str(), 0700), 0);

  EXPECT_EQ(removeStaleWorkFolders(), 2);
  struct Case {
    std::string path;
    bool stays;
  } cases[] = {{live, true}, {released, false}, {killed, false}, {unlocked, true}, {linked, true}, {folderLock, true}};
  for (const Case& k : cases) EXPECT_EQ(fileExists(k.path), k.stays) << k.path;
  // Let go, the live run's folder goes as well.
  ::close(liveLock);
  EXPECT_EQ(removeStaleWorkFolders(), 1);
  EXPECT_FALSE(fileExists(live));
}

// Without a cache folder the work folders go into the temporary folder,
// which is never swept: an old folder of the program's own name there may
// be another user's or another copy's, and stays.
TEST_F(HostileInputTest, NoSweepInTheSharedTemporaryFolder) {
  TempFolder shared;
  EnvironmentValue tmp("TMPDIR", shared.path());
  EnvironmentValue cacheHome("XDG_CACHE_HOME", "relative/is/ignored");
  EnvironmentValue home("HOME", "/proc/no-home-here");
  ASSERT_EQ(getWorkDirectory(), shared.path());
  std::string stale = shared / "lumo2pptx-work-Ab12Cd";
  makeAged(stale, true, 3 * 86400);
  EXPECT_EQ(removeStaleWorkFolders(), 0);
  ASSERT_EQ(convert(appFixture("three-pages.pdf"), out / "three.pptx"), exportFinished);
  EXPECT_TRUE(fileExists(stale));
  // The conversion's own work folder went with it.
  EXPECT_EQ(folderNames(shared.path()), std::vector<std::string>{"lumo2pptx-work-Ab12Cd"});
}

}  // namespace
