// The text device as an output device: its text file, its pages in the
// page model, inline images, and the link records of rendered pages.
#include <iconv.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "InterpTestKit.h"
#include "TestText.h"
#include "TextDevTestKit.h"

namespace {

// Joins the test temp directory, the process id and the name, so two runs of this binary at once
// use different files; the name may hold a folder that does not exist, as the open-failure test
// relies on.
std::string tempPath(const char* name) {
  return std::string(testing::TempDir()) + "textdev-" + std::to_string(getpid()) + "-" + name;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Reads in binary mode so the UTF-16 bytes compare unchanged, with no newline translation.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
}

// What the C library's iconv makes of UTF-8 converted to "UTF-16".
std::string iconvUtf16(const std::string& utf8) {
  // Each UTF-8 byte gives at most two output bytes (a four-byte character becomes a four-byte
  // surrogate pair), and the extra two leave room for a byte-order mark, so the buffer is 2n+2
  // bytes.
  iconv_t cd = iconv_open("UTF-16", "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out(2 * utf8.size() + 2, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* o = &out[0];
  size_t outLeft = out.size();
  // The buffer is returned untrimmed, so any unused tail stays zero and the result is always 2n+2
  // bytes. For example, the five bytes of "été" give a 12-byte buffer, of which a mark and three
  // units fill 8 and 4 stay zero.
  iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  return out;
}

TEST(TextOutputDev, SuppressedTextFileIsNeitherMadeNorEmptied) {
  textkit::Settings settings("", 1);
  std::string fresh = tempPath("fresh.txt");
  std::string existing = tempPath("existing.pptx");
  unlink(fresh.c_str());
  writeFile(existing, "an earlier package");
  {
    // Both devices report ready under these settings, yet afterwards the fresh path still does not
    // exist and the existing file keeps its bytes.
    TextOutputDev dev(fresh.c_str(), true, false, false);
    EXPECT_TRUE(dev.isReady());
    TextOutputDev dev2(existing.c_str(), true, false, false);
    EXPECT_TRUE(dev2.isReady());
    // The model records the requested path even though no file was made.
    EXPECT_EQ(dev.pageModel.textFileName, fresh);
  }
  EXPECT_FALSE(exists(fresh));
  EXPECT_EQ(readFile(existing), "an earlier package");
  unlink(existing.c_str());
}

TEST(TextOutputDev, SuppressedDeviceStillBuildsThePageModel) {
  textkit::Settings settings("", 1);
  std::string path = tempPath("model.pptx");
  TextOutputDev dev(path.c_str(), true, false, false);
  GfxDrawState state(72, 72, 0, 0, 200, 100, 0, true);
  dev.beginPage(1, &state);
  state.setFont(nullptr, 10);
  dev.changeFont(&state);
  unsigned u[1] = {'A'};
  dev.drawGlyph(&state, 10, 50, 6, 0, 0, 0, 'A', 1, u, 1);
  dev.finishPage();
  ASSERT_EQ(dev.pageModel.pages.size(), 1u);
  ASSERT_EQ(dev.pageModel.pages[0]->texts.size(), 1u);
  EXPECT_EQ(dev.pageModel.pages[0]->texts[0]->text, "A");
  // The page size comes from the draw state built with 200 by 100.
  EXPECT_EQ(dev.lastPageWidth(), 200);
  EXPECT_EQ(dev.lastPageHeight(), 100);
  EXPECT_FALSE(exists(path));
}

TEST(TextOutputDev, TextFileGetsEachPieceAsUtf16OfTwiceItsLengthPlusTwo) {
  textkit::Settings settings;
  std::string path = tempPath("text.txt");
  // Old contents are written first so that the emptying done by opening the device can be seen.
  writeFile(path, "old contents");
  {
    TextOutputDev dev(path.c_str(), true, false, false);
    ASSERT_TRUE(dev.isReady());
    // Opening without append truncates an existing file to zero bytes.
    EXPECT_EQ(readFile(path), "");  // emptied
  }
  // The static writer is tested on a plain file handle, apart from any device.
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // The pieces cover one-, two-, three- and four-byte UTF-8 sequences (the last needs a surrogate
  // pair) and the empty string.
  const std::string pieces[] = {"abc", "\xC3\xA9t\xC3\xA9", "\xE4\xB8\xAD\xE6\x96\x87", "\xF0\x9F\x98\x80!", ""};
  std::string expected;
  for (const std::string& p : pieces) {
    // Each call's output must equal iconv's padded buffer byte for byte, zero tail included, which
    // is what makes each piece exactly twice its length plus two.
    TextOutputDev::writeUtf16Text(f, p.data(), static_cast<int>(p.size()));
    expected += iconvUtf16(p);
  }
  std::fclose(f);
  EXPECT_EQ(readFile(path), expected);
  unlink(path.c_str());
}

TEST(TextOutputDev, IllFormedBytesInTheTextFileBecomeReplacementCharacters) {
  textkit::Settings settings;
  std::string path = tempPath("bad.txt");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // The literal is split so that the hex escape ends at FF; written as one string, the b would be
  // read as a further hex digit of the escape.
  TextOutputDev::writeUtf16Text(f, "a\xFF" "b", 3);
  std::fclose(f);
  std::string data = readFile(path);
  // Three input bytes give 2*3+2 = 8 output bytes, even though the bad byte turns into a
  // three-byte character.
  ASSERT_EQ(data.size(), 8u);
  // Only the first 8 bytes are compared: iconv's buffer for the five-byte replacement input is 12
  // bytes long.
  EXPECT_EQ(data.substr(0, 8), iconvUtf16("a\xEF\xBF\xBD" "b").substr(0, 8));
  unlink(path.c_str());
}

TEST(TextOutputDev, AppendModeKeepsWhatIsThere) {
  textkit::Settings settings;
  std::string path = tempPath("append.txt");
  writeFile(path, "kept");
  {
    // Here the second argument is false and the fourth true, and the test expects the four old
    // bytes kept with new text after them.
    TextOutputDev dev(path.c_str(), false, false, true);
    ASSERT_TRUE(dev.isReady());
    GfxDrawState state(72, 72, 0, 0, 200, 100, 0, true);
    dev.beginPage(1, &state);
    state.setFont(nullptr, 10);
    dev.changeFont(&state);
    unsigned u[1] = {'Z'};
    dev.drawGlyph(&state, 10, 50, 6, 0, 0, 0, 'Z', 1, u, 1);
    dev.finishPage();
  }
  std::string data = readFile(path);
  EXPECT_EQ(data.substr(0, 4), "kept");
  EXPECT_GT(data.size(), 4u);
  unlink(path.c_str());
}

TEST(TextOutputDev, FileThatCannotBeOpenedIsReportedAndLeavesTheDeviceNotReady) {
  textkit::Settings settings;
  // The folder does not exist, so opening the file fails.
  std::string path = tempPath("no-such-folder/out.txt");
  testing::internal::CaptureStderr();
  TextOutputDev dev(path.c_str(), true, false, false);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(dev.isReady());
  EXPECT_EQ(errorMessages(err), "Couldn't open text file '" + path + "'");
  // On failure no file name is recorded in the model.
  EXPECT_TRUE(dev.pageModel.textFileName.empty());
}

TEST(TextOutputDev, DashWritesToTheStandardOutputAndLeavesItOpen) {
  textkit::Settings settings;
  testing::internal::CaptureStdout();
  {
    // A dash names the standard output.
    TextOutputDev dev("-", true, false, false);
    GfxDrawState state(72, 72, 0, 0, 200, 100, 0, true);
    dev.beginPage(1, &state);
    state.setFont(nullptr, 10);
    dev.changeFont(&state);
    unsigned u[1] = {'A'};
    dev.drawGlyph(&state, 10, 50, 6, 0, 0, 0, 'A', 1, u, 1);
    dev.finishPage();
  }
  // Printing after the device is destroyed shows that the stream was not closed.
  std::printf("after");
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  // Each piece is converted separately, so every one carries its own mark: "A", the newline and
  // the form feed end of the page give 4 bytes each, 12 in all before "after".
  EXPECT_EQ(out, iconvUtf16("A") + iconvUtf16("\n") + iconvUtf16("\f") + "after");
}

TEST(TextOutputDev, DeviceWithoutAFileBuildsPagesButNoLines) {
  textkit::Settings settings;
  // With no file name, pages still enter the model, but the second page gets no texts.
  TextOutputDev dev(nullptr, true, false, false);
  GfxDrawState state(72, 72, 0, 0, 200, 100, 0, true);
  for (int i = 0; i < 2; ++i) {
    dev.beginPage(i + 1, &state);
    state.setFont(nullptr, 10);
    dev.changeFont(&state);
    unsigned u[1] = {'A'};
    dev.drawGlyph(&state, 10, 50, 6, 0, 0, 0, 'A', 1, u, 1);
    dev.finishPage();
  }
  ASSERT_EQ(dev.pageModel.pages.size(), 2u);
  EXPECT_TRUE(dev.pageModel.pages[1]->texts.empty());
  // Each page points back to the model that owns it.
  EXPECT_EQ(dev.pageModel.pages[1]->owner, &dev.pageModel);
  // The collector keeps the last page's words for a later search.
  EXPECT_NE(dev.pageCollector()->blocks.size(), 0u);
}

TEST(TextOutputDev, OutputBaseAndModelOptionGoToTheModel) {
  textkit::Settings settings;
  TextOutputDev dev(nullptr, true, false, false);
  // Both setters only forward their values to the page model, as the checks below show.
  dev.setOutputBase("/tmp/out.pptx");
  dev.setModelOption(3);
  EXPECT_EQ(dev.pageModel.outputPath, "/tmp/out.pptx");
  EXPECT_EQ(dev.pageModel.modelOption, 3);
}

// ---------------------------------------------------------------------------
// Through the document and the interpreter.

TEST(TextOutputDev, RenderedPageWithoutTextAddsAPageOfTheDisplayedSize) {
  textkit::Settings settings("", 1);
  TextOutputDev dev("unused.pptx", true, false, false);
  std::string pdf = interpkit::onePagePdf("0 0 m 10 10 l S", "<< >>", {}, "/Rotate 90");
  PdfDocument* doc = interpkit::openBytes(pdf);
  ASSERT_TRUE(doc->isOk());
  std::string err = interpkit::renderPage(doc, &dev);
  EXPECT_EQ(err, "");
  ASSERT_EQ(dev.pageModel.pages.size(), 1u);
  EXPECT_TRUE(dev.pageModel.pages[0]->texts.empty());
  EXPECT_DOUBLE_EQ(dev.pageModel.pages[0]->width, 200);
  EXPECT_DOUBLE_EQ(dev.pageModel.pages[0]->height, 200);
  delete doc;
}

TEST(TextOutputDev, InlineImageDataIsConsumedSoThatItsBytesAreNoOperators) {
  textkit::Settings settings("", 1);
  TextOutputDev dev("unused.pptx", true, false, false);
  // Eight bytes of image data that hold " EI " and operator names.
  std::string content = "q BI /W 8 /H 1 /BPC 8 /CS /G ID \x20" "EI Q q\n" " EI Q 0 0 m 5 5 l S";
  PdfDocument* doc = interpkit::openBytes(interpkit::onePagePdf(content));
  ASSERT_TRUE(doc->isOk());
  std::string err = interpkit::renderPage(doc, &dev);
  // An empty error string means no data byte was run as an operator.
  EXPECT_EQ(err, "");
  delete doc;
}

struct LinkFixture {
  const char* name;
};

class LinkRecordTest : public testing::TestWithParam<LinkFixture> {};

// The link records of a rendered page have the boxes that MuPDF gives the
// links on the page as shown: crop box, moved media box and rotation.
TEST_P(LinkRecordTest, BoxesMatchTheLinksOfThePageAsShown) {
  textkit::Settings settings("", 1);
  // Each case has a PDF and a .links file with the same base name.
  std::string base = std::string(TEST_DATA_DIR) + "/textdev/" + GetParam().name;
  std::ifstream expected(base + ".links");
  ASSERT_TRUE(expected.good());
  TextOutputDev dev("unused.pptx", true, false, false);
  PdfDocument* doc = interpkit::openFile(base + ".pdf");
  ASSERT_TRUE(doc->isOk());
  testing::internal::CaptureStderr();
  doc->renderPage(&dev, 1, 72, 72, 0, false, true, true);
  // Rendering must write nothing to stderr.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(dev.pageModel.pages.size(), 1u);
  const std::vector<LinkRecord>& links = dev.pageModel.pages[0]->links;

  std::string word, kind, hexUri;
  double box[4];
  size_t i = 0;
  // Each line holds a word, a kind, four box values and a hex-encoded URI, and reading stops at
  // the first line that does not parse.
  while (expected >> word >> kind >> box[0] >> box[1] >> box[2] >> box[3] >> hexUri) {
    ASSERT_LT(i, links.size());
    const LinkRecord& r = links[i];
    // URI links are kind 3 and all others kind 0.
    EXPECT_EQ(r.kind, kind == "uri" ? 3 : 0) << i;
    EXPECT_NEAR(r.left, box[0], 0.01) << i;
    EXPECT_NEAR(r.top, box[1], 0.01) << i;
    EXPECT_NEAR(r.right, box[2], 0.01) << i;
    EXPECT_NEAR(r.bottom, box[3], 0.01) << i;
    if (kind == "uri") {
      std::string uri;
      // Decodes two hex digits per byte; a trailing odd digit is dropped.
      for (size_t k = 0; k + 1 < hexUri.size(); k += 2) {
        uri += static_cast<char>(std::stoi(hexUri.substr(k, 2), nullptr, 16));
      }
      EXPECT_EQ(r.uri, uri) << i;
      EXPECT_EQ(r.target, uri) << i;
    } else {
      // Links that are not URIs must name a positive destination page.
      EXPECT_GT(r.destPage, 0);
    }
    ++i;
  }
  // Equal counts rule out link records beyond those in the expected file.
  EXPECT_EQ(i, links.size());
  delete doc;
}

INSTANTIATE_TEST_SUITE_P(Pages, LinkRecordTest,
                         testing::Values(LinkFixture{"links-plain"}, LinkFixture{"links-cropped"},
                                         LinkFixture{"links-offset"}, LinkFixture{"links-rotated"}),
                         [](const testing::TestParamInfo<LinkFixture>& info) {
                           // The test name is the part after the first hyphen, so "links-cropped"
                           // becomes "cropped".
                           std::string n = info.param.name;
                           return n.substr(n.find('-') + 1);
                         });

TEST(TextOutputDev, LinkRecordsGoToThePageJustRendered) {
  textkit::Settings settings("", 1);
  TextOutputDev dev("unused.pptx", true, false, false);
  PdfDocument* doc = interpkit::openFile(std::string(TEST_DATA_DIR) + "/textdev/links-plain.pdf");
  ASSERT_TRUE(doc->isOk());
  // Page 2 first (it has no links), then page 1, then page 2 without links.
  doc->renderPage(&dev, 2, 72, 72, 0, false, true, true);
  doc->renderPage(&dev, 1, 72, 72, 0, false, true, true);
  // The same page rendered again with the last argument false adds a third page with no link
  // records.
  doc->renderPage(&dev, 1, 72, 72, 0, false, true, false);
  ASSERT_EQ(dev.pageModel.pages.size(), 3u);
  EXPECT_TRUE(dev.pageModel.pages[0]->links.empty());
  // The link records land on the model page made by that render, here 7 of them.
  EXPECT_EQ(dev.pageModel.pages[1]->links.size(), 7u);
  EXPECT_TRUE(dev.pageModel.pages[2]->links.empty());
  delete doc;
}

TEST(TextOutputDev, LinkRecordsNeedAPageOfTheModel) {
  textkit::Settings settings("", 1);
  TextOutputDev dev("unused.pptx", true, false, false);
  PdfDocument* doc = interpkit::openFile(std::string(TEST_DATA_DIR) + "/textdev/links-plain.pdf");
  ASSERT_TRUE(doc->isOk());
  // Links are built and recorded with no page ever rendered, so no page exists to take them and
  // the model stays empty.
  doc->buildPageLinks(doc->catalog()->page(1));
  doc->recordPageLinks(&dev, 1);
  EXPECT_TRUE(dev.pageModel.pages.empty());
  delete doc;
}

}  // namespace
