// Text in fonts the engine cannot build as written (a tag the resources
// lack, a file cut short before its fonts, an OpenType program, a character
// collection or CMap nobody has, an embedded CMap stream) is converted: the
// words MuPDF extracts are on the slides, in the RTF document and, for
// simple fonts, in the PostScript strings; --verbose says why a font was
// replaced. The fixtures come from tests/scripts/make_font_fallback_fixtures.py.
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "KVPdf/ExportWord.h"
#include "MissingTool.h"
#include "app/logic/EngineQuiet.h"
#include "gtest/gtest.h"

namespace {

std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::vector<std::string> sortedWords(std::vector<std::string> words) {
  std::sort(words.begin(), words.end());
  return words;
}

// Runs a shell command with its standard error into errPath; its exit
// status, -1 when it did not end by itself.
int runCommand(const std::string& command, const std::string& errPath) {
  int status = std::system((command + " >/dev/null 2>'" + errPath + "'").c_str());
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool haveTool(const char* name) { return runCommand(std::string("command -v ") + name, "/dev/null") == 0; }

struct FontCase {
  const char* file;
  // The words of each page (MuPDF extracts them all but for the CMap it
  // does not read, page 2 of fonts-unknown-collection.pdf).
  std::vector<std::string> pages;
  // Lines shown in a simple font, as the PostScript shows them.
  std::vector<std::string> psStrings;
  // What --verbose says of the font, "" when nothing needs saying.
  const char* verbose;
};

class FontFallbackTest : public ::testing::TestWithParam<FontCase> {
 protected:
  void SetUp() override { conversionCancelFlag().store(false); }

  CacheFolder cache;
  TempFolder out;
};

TEST_P(FontFallbackTest, EveryWordReachesEveryOutput) {
  const FontCase& c = GetParam();
  const std::string pdf = appFixture(c.file);
  const std::string package = out / "out.pptx";
  EXP_WORD_PARAM p;
  p.srcPath = pdf;
  p.dstPath = package;
  p.mode = 1;
  ExportStatus status;
  {
    EngineQuiet quiet(false);
    ASSERT_EQ(DllExportWord(p, nullptr, &status), exportFinished);
  }
  EXPECT_FALSE(status.cancelled);
  std::string check;
  EXPECT_EQ(checkPackage(package, static_cast<int>(c.pages.size()), check), 0) << check;

  std::vector<std::vector<std::string>> slides = slideWords(package);
  ASSERT_EQ(slides.size(), c.pages.size());
  std::vector<std::string> all;
  for (size_t page = 0; page < c.pages.size(); ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    std::vector<std::string> want = wordsOf(c.pages[page]);
    all.insert(all.end(), want.begin(), want.end());
    EXPECT_EQ(sortedWords(slides[page]), sortedWords(want));
    // Every word the independent reader reads (it shows a CMap it does not
    // read as replacement characters).
    for (const std::string& w : referencePageWords(pdf, static_cast<int>(page) + 1)) {
      if (w.find("\xef\xbf\xbd") != std::string::npos) continue;
      EXPECT_NE(std::find(slides[page].begin(), slides[page].end(), w), slides[page].end()) << w;
    }
  }

  // The RTF document holds the same words.
  const std::string rtf = out / "out.rtf";
  ASSERT_EQ(runCommand(std::string("'") + RTF_EXPORT_PATH + "' '" + pdf + "' '" + rtf + "'", out / "rtf.err"), 0)
      << readFile(out / "rtf.err");
  if (!haveTool("pandoc")) {
    SKIP_OR_FAIL_FOR_MISSING("pandoc");
  } else {
    std::vector<std::string> rtfWords = wordsOf(commandOutput("pandoc -f rtf -t plain '" + rtf + "'"));
    for (const std::string& w : all) {
      EXPECT_NE(std::find(rtfWords.begin(), rtfWords.end(), w), rtfWords.end()) << "RTF lacks " << w;
    }
  }

  // The PostScript shows the lines of simple fonts as they stand.
  const std::string ps = out / "out.ps";
  ASSERT_EQ(runCommand(std::string("'") + PS_EXPORT_PATH + "' '" + pdf + "' '" + ps + "'", out / "ps.err"), 0)
      << readFile(out / "ps.err");
  std::string postscript = readFile(ps);
  for (const std::string& line : c.psStrings) {
    EXPECT_NE(postscript.find("(" + line + ")"), std::string::npos) << "PostScript lacks " << line;
  }

  // --verbose names the reason.
  const std::string again = out / "verbose.pptx";
  EXPECT_EQ(runCommand(std::string("'") + PDF2PPTX_PATH + "' --verbose '" + pdf + "' -o '" + again + "'",
                       out / "verbose.err"),
            0);
  std::string said = readFile(out / "verbose.err");
  if (*c.verbose) {
    EXPECT_NE(said.find(c.verbose), std::string::npos) << said;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, FontFallbackTest,
    ::testing::Values(
        // A tag the resources lack keeps the font in use (page 1); where
        // none is in use its text is shown in Helvetica (page 2).
        FontCase{"fonts-missing-tag.pdf",
                 {"Named font words Unknown tag words", "No font dictionary"},
                 {"Unknown tag words", "No font dictionary"},
                 "Text in font 'F1' is shown in Helvetica"},
        FontCase{"fonts-cut-short.pdf",
                 {"Heading before the cut Body text in another font"},
                 {"Heading before the cut", "Body text in another font"},
                 "Text in font 'F1' is shown in Helvetica"},
        FontCase{"fonts-opentype-simple.pdf",
                 {"OpenType simple font"},
                 {"OpenType simple font"},
                 "Unknown embedded font type 'OpenType'"},
        FontCase{"fonts-opentype-cid.pdf", {"OpenType program under a CID font"}, {}, ""},
        FontCase{"fonts-unknown-collection.pdf",
                 {"Collection nobody configured", "CMap nobody knows"},
                 {},
                 "Unknown CMap 'UniExample-Private-H' for character collection 'Example-Private': its codes are "
                 "read as two bytes"},
        FontCase{"fonts-embedded-identity-cmap.pdf", {"Embedded identity CMap"}, {}, ""},
        FontCase{"fonts-embedded-ranged-cmap.pdf", {"Ranged CMap maps codes apart"}, {}, ""},
        // The italic face lost with the end of the file: the regular face
        // in use reads its two-byte codes (MuPDF reads them one byte at a
        // time: the words are those of the whole file).
        FontCase{"fonts-cut-italic.pdf", {"The right thing: it is better than right now."}, {}, ""},
        // The operators a string swallowed before any Tf are not text.
        FontCase{"fonts-swallowed-tf.pdf", {"Intact line"}, {"Intact line"}, "No font in show"},
        FontCase{"fonts-tounicode-identity.pdf", {"KEY INVESTOR INFORMATION"}, {}, ""},
        // CMaps the bundle lacks, read as their names say.
        FontCase{"fonts-rksj-cmap.pdf", {"ABC cm \u65e5\u672c\u8a9e \u30c6\u30ad\u30b9\u30c8"}, {},
                 "CMyMap 'RKSJ-H' for 'Adobe-Japan1' collection is read as Shift-JIS"},
        FontCase{"fonts-utf8-cmap.pdf", {"ABC cm \u65e5\u672c\u8a9e \u30c6\u30ad\u30b9\u30c8"}, {},
                 "CMyMap 'UniJIS-UTF8-H' for 'Adobe-Japan1' collection is read as UTF-8"}),
    [](const ::testing::TestParamInfo<FontCase>& info) {
      std::string name;
      for (const char* p = info.param.file + 6; *p && *p != '.'; ++p) name += std::isalnum(*p) ? *p : '_';
      return name;
    });

}  // namespace
