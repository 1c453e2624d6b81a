// Text in fonts the engine cannot build as written (a tag the resources
// lack, a file cut short before its fonts, an OpenType program, a character
// collection or CMap nobody has, an embedded CMap stream) is converted: the
// words MuPDF extracts are on the slides, in the RTF document and, for
// simple fonts, in the PostScript strings; --verbose says why a font was
// replaced. The fixtures come from tests/scripts/make_font_fallback_fixtures.py.
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <map>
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

// Converts the PDF into the package, the engine's messages kept quiet.
int convertQuietly(const std::string& pdf, const std::string& package, ExportStatus* status) {
  EXP_WORD_PARAM p;
  p.srcPath = pdf;
  p.dstPath = package;
  p.mode = 1;
  EngineQuiet quiet(false);
  return DllExportWord(p, nullptr, status);
}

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
  ExportStatus status;
  ASSERT_EQ(convertQuietly(pdf, package, &status), exportFinished);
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
        // A tag the resources lack is shown in Helvetica, after a font in
        // use (page 1) as where none is in use (page 2).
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

// The size in points of each word of a slide: that of the run holding it.
std::map<std::string, double> slideWordSizes(const std::string& package, int slide) {
  std::map<std::string, double> sizes;
  ZipEntries zip = readZip(package);
  auto it = zip.bytes.find("ppt/slides/slide" + std::to_string(slide) + ".xml");
  if (it == zip.bytes.end()) return sizes;
  const std::string& xml = it->second;
  for (size_t run = xml.find("<a:r>"); run != std::string::npos; run = xml.find("<a:r>", run + 1)) {
    size_t end = xml.find("</a:r>", run);
    size_t sz = xml.find("sz=\"", run);
    size_t text = xml.find("<a:t>", run);
    if (end == std::string::npos || sz > end || text > end) continue;
    double size = std::atof(xml.c_str() + sz + 4) / 100;
    for (const std::string& w : wordsOf(xml.substr(text + 5, xml.find("</a:t>", text) - text - 5))) sizes[w] = size;
  }
  return sizes;
}

// A page of 400 x 300 points: object 5 is Helvetica, the extra objects
// follow it from object 6.
std::string fontPage(const std::string& resources, const std::string& content,
                     const std::vector<std::string>& extra = {}) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources " + resources + " /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
  objects.insert(objects.end(), extra.begin(), extra.end());
  return makePdf(objects);
}

// Text after a Tf that ran but could not set its font (a tag past the
// common length limit, a size or name missing, a name written as a string,
// a font the resources lack or the file lost) is on the slide and in the
// RTF document at the size the Tf gave, as MuPDF shows it; so is text in a
// font a state dictionary writes inline.
TEST(FontFallbackFiles, TextAfterAFailedTfKeepsItsLineAndSize) {
  conversionCancelFlag().store(false);
  const std::string tag140 = "F" + std::string(139, 'a');
  // 200 bytes, written with escapes where the resources define it.
  std::string tag200 = "G", escaped200 = "G";
  for (int i = 1; i < 200; ++i) {
    tag200 += i % 10 ? 'b' : 'A';
    escaped200 += i % 10 ? "b" : "#41";
  }
  const std::string type0 =
      "<< /Type /Font /Subtype /Type0 /BaseFont /Sans /Encoding /Identity-H /ToUnicode 7 0 R /DescendantFonts [<< "
      "/Type /Font /Subtype /CIDFontType2 /BaseFont /Sans /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
      "/Supplement 0 >> /DW 600 /FontDescriptor << /Type /FontDescriptor /FontName /Sans /Flags 32 /FontBBox [0 -200 "
      "1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >> >>] >>";
  const std::string toUnicode = "1 begincodespacerange <0000> <FFFF> endcodespacerange\n5 beginbfchar <0001> <0057> "
                                "<0002> <006F> <0003> <0072> <0004> <006C> <0005> <0064> endbfchar\n";
  const std::string toUnicodeObject =
      "<< /Length " + std::to_string(toUnicode.size()) + " >>\nstream\n" + toUnicode + "\nendstream";
  const std::string form = "BT /" + tag200 + " 16 Tf 20 100 Td (Form tag) Tj ET";
  struct {
    const char* name;
    std::string pdf;
    std::string words;
    // A word and its size on the slide (none for "").
    const char* sized;
    double size;
    // MuPDF draws text at size 0 with every glyph on one point, so that
    // its words come apart into letters.
    bool mupdfWords;
  } cases[] = {
      {"tag140", fontPage("<< /Font << /" + tag140 + " 5 0 R >> >>", "BT /" + tag140 + " 14 Tf 20 200 Td (Long tag) Tj ET"),
       "Long tag", "Long", 14, true},
      {"tag200", fontPage("<< /Font << /" + escaped200 + " 5 0 R >> >>",
                          "BT /" + tag200 + " 14 Tf 20 200 Td (Escaped long tag) Tj ET"),
       "Escaped long tag", "Escaped", 14, true},
      {"tag200_form",
       fontPage("<< /XObject << /X1 6 0 R >> >>", "/X1 Do",
                {"<< /Type /XObject /Subtype /Form /BBox [0 0 400 300] /Resources << /Font << /" + escaped200 +
                 " 5 0 R >> >> /Length " + std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream"}),
       "Form tag", "Form", 16, true},
      {"no_size", fontPage("<< /Font << /F1 5 0 R >> >>", "BT /F1 Tf 20 200 Td (No size given) Tj ET"),
       "No size given", "given", 12, false},
      {"no_name", fontPage("<< /Font << /F1 5 0 R >> >>", "BT 24 Tf 20 200 Td (No name given) Tj ET"),
       "No name given", "given", 24, true},
      {"string_name", fontPage("<< /Font << /F1 5 0 R >> >>", "BT (F1) 24 Tf 20 200 Td (Name as string) Tj ET"),
       "Name as string", "string", 24, true},
      {"missing_font_size",
       fontPage("<< /Font << /F1 5 0 R >> >>", "BT /F1 10 Tf 20 250 Td (small) Tj /F9 30 Tf 0 -60 Td (BIG) Tj ET"),
       "small BIG", "BIG", 30, true},
      {"missing_after_type0",
       fontPage("<< /Font << /F3 6 0 R >> >>",
                "BT /F3 14 Tf 20 250 Td <00010002000300040005> Tj /F9 14 Tf 0 -40 Td (Hello) Tj ET",
                {type0, toUnicodeObject}),
       "World Hello", "Hello", 14, true},
      {"lost_after_type0",
       fontPage("<< /Font << /F3 6 0 R /F2 19 0 R >> >>",
                "BT /F3 14 Tf 20 250 Td <00010002000300040005> Tj /F2 14 Tf 0 -40 Td (Hello) Tj ET",
                {type0, toUnicodeObject}),
       "World Hello", "Hello", 14, true},
      {"missing_after_differences",
       fontPage("<< /Font << /F4 6 0 R >> >>",
                "BT /F4 14 Tf 20 250 Td <0102030304> Tj /F9 14 Tf 0 -40 Td (Hello you) Tj ET",
                {"<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica /FirstChar 1 /LastChar 4 /Widths [722 "
                 "556 222 556] /Encoding << /Type /Encoding /Differences [1 /H /e /l /o] >> >>"}),
       "Hello Hello you", "you", 14, true},
      {"inline_state_font",
       fontPage("<< /ExtGState << /G1 << /Font [<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >> 18] >> >> >>",
                "/G1 gs BT 20 200 Td (Inline state font) Tj ET"),
       "Inline state font", "Inline", 18, true},
  };
  TempFolder out;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = out / (std::string(c.name) + ".pdf");
    writeFile(pdf, c.pdf);
    std::vector<std::string> want = sortedWords(wordsOf(c.words));
    if (c.mupdfWords) {
      EXPECT_EQ(sortedWords(referencePageWords(pdf, 1)), want);
    }

    const std::string package = out / (std::string(c.name) + ".pptx");
    ExportStatus status;
    ASSERT_EQ(convertQuietly(pdf, package, &status), exportFinished);
    std::vector<std::vector<std::string>> slides = slideWords(package);
    ASSERT_EQ(slides.size(), 1u);
    EXPECT_EQ(sortedWords(slides[0]), want);
    EXPECT_EQ(slideWordSizes(package, 1)[c.sized], c.size);

    const std::string rtf = out / (std::string(c.name) + ".rtf");
    ASSERT_EQ(runCommand(std::string("'") + RTF_EXPORT_PATH + "' '" + pdf + "' '" + rtf + "'", out / "rtf.err"), 0)
        << readFile(out / "rtf.err");
    if (!haveTool("pandoc")) {
      SKIP_OR_FAIL_FOR_MISSING("pandoc");
    } else {
      EXPECT_EQ(sortedWords(wordsOf(commandOutput("pandoc -f rtf -t plain '" + rtf + "'"))), want);
    }
  }
}

}  // namespace
