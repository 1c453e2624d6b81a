// The runs of converted slides: font sizes to the hundredth of a point as an
// independent reader measures them, and no control characters, with the
// host's one message naming the pages that lost text that way.
#include "AppTestSupport.h"
#include "KVPdf/ExportWord.h"
#include "TestText.h"
#include "app/CommandLineHost.h"
#include "gtest/gtest.h"

namespace {

class RunSizeTest : public testing::TestWithParam<const char*> {};

// reportlab lines at 9.96, 11.5 and 24.79 points, Chromium pages (whose CSS
// sizes come out as 24.7875 or 11.4975 points): every run's sz is PyMuPDF's
// span size times 100, rounded.
TEST_P(RunSizeTest, RunSizesArePyMuPdfsSpanSizesInHundredths) {
  CacheFolder cache;
  TempFolder out;
  std::string pdf = appFixture(GetParam());
  std::string package = out / "sizes.pptx";
  EXP_WORD_PARAM param;
  param.srcPath = pdf;
  param.dstPath = package;
  ASSERT_EQ(DllExportWord(param, nullptr), exportFinished);
  std::string report;
  EXPECT_EQ(checkPackage(package, 1, report), 0) << report;
  EXPECT_EQ(runTestScript("check_run_sizes.py", {pdf, package}, report), 0) << report;
}

INSTANTIATE_TEST_SUITE_P(Pages, RunSizeTest,
                         testing::Values("sizes-reportlab.pdf", "sizes-chromium.pdf", "report.pdf"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           name = name.substr(0, name.size() - 4);
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

ProgramRun runHostOn(const std::string& pdf, const std::string& package) {
  std::vector<std::string> args = {"pdf2pptx", pdf, "-o", package, "--text-only"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  ProgramRun run;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run.exit = runHost(static_cast<int>(argv.size()), argv.data());
  run.err = testing::internal::GetCapturedStderr();
  run.out = testing::internal::GetCapturedStdout();
  return run;
}

// The text of every a:t element of the package's slides.
std::string slideRunTexts(const std::string& package) {
  std::string texts;
  for (const auto& entry : readZip(package).bytes) {
    if (entry.first.compare(0, 16, "ppt/slides/slide") != 0) continue;
    const std::string& xml = entry.second;
    for (size_t at = 0; (at = xml.find("<a:t>", at)) != std::string::npos;) {
      size_t end = xml.find("</a:t>", at);
      if (end == std::string::npos) break;
      texts += xml.substr(at + 5, end - at - 5);
      at = end;
    }
  }
  return texts;
}

// A font with numeric glyph names and no ToUnicode: no control character in
// any slide's text (C0 as bytes, DEL and C1 as UTF-8, nor as character
// references), the tab turned into a space, and one message on standard
// error naming pages 1 and 3. A clean document gets no such message.
TEST(SlideRunText, ControlCharactersNeverReachASlideAndOneMessageNamesTheirPages) {
  CacheFolder cache;
  TempFolder out;
  std::string package = out / "numeric.pptx";
  ProgramRun run = runHostOn(appFixture("numeric-names.pdf"), package);
  ASSERT_EQ(run.exit, hostOk) << run.err;
  EXPECT_EQ(run.out, package + "\n");
  const std::string message =
      "pdf2pptx: some text of pages 1, 3 is missing from the slides: its font gives control characters "
      "instead of letters\n";
  EXPECT_EQ(count(run.err, message), 1) << run.err;
  EXPECT_EQ(count(run.err, "missing from the slides"), 1) << run.err;

  std::string report;
  EXPECT_EQ(checkPackage(package, 3, report), 0) << report;
  std::string texts = slideRunTexts(package);
  EXPECT_EQ(texts, "Plain words firstAB BANothing is lost on this pageThird pageCC");
  for (unsigned char c : texts) EXPECT_GE(c, 0x20) << escaped(texts);
  for (const auto& entry : readZip(package).bytes) {
    if (entry.first.compare(0, 16, "ppt/slides/slide") != 0) continue;
    const std::string& xml = entry.second;
    EXPECT_EQ(xml.find('\x7F'), std::string::npos) << entry.first;
    for (int c1 = 0x80; c1 <= 0x9F; ++c1)
      EXPECT_EQ(xml.find(std::string{'\xC2', static_cast<char>(c1)}), std::string::npos) << entry.first;
    EXPECT_EQ(xml.find("&#"), std::string::npos) << entry.first;
  }

  TempFolder clean;
  ProgramRun plain = runHostOn(appFixture("sizes-reportlab.pdf"), clean / "plain.pptx");
  ASSERT_EQ(plain.exit, hostOk) << plain.err;
  EXPECT_EQ(count(plain.err, "missing from the slides"), 0) << plain.err;
}

TEST(SlideRunText, MessageNamesPagesAndRunsOfPages) {
  EXPECT_EQ(controlTextMessage({}), "");
  EXPECT_EQ(controlTextMessage({2}),
            "some text of page 2 is missing from the slides: its font gives control characters instead of letters");
  std::string many = controlTextMessage({1, 2, 3, 5, 7, 8, 2000});
  EXPECT_EQ(many.substr(0, 37), "some text of pages 1-3, 5, 7-8, 2000 ");
}

}  // namespace
