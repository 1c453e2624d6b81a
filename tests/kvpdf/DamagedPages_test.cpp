// Pages whose content is null, gone or mended, through the whole driver:
// what reaches the slides, the status, and which pages are named as
// converted blank.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "KVPdf/ExportWord.h"
#include "TestPdf.h"

namespace {

const char* const kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

std::string textStream(const std::string& word) {
  std::string content = "BT /F1 24 Tf 72 700 Td (" + word + ") Tj ET";
  return "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

// A page with the font F1 (object 3) and the given Contents and Annots
// entries (each "" for none).
std::string page(const std::string& contents, const std::string& annots = "") {
  return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>" +
         (contents.empty() ? "" : " /Contents " + contents) + (annots.empty() ? "" : " /Annots " + annots) + " >>";
}

// A file of the given page dictionaries (objects 4, 5, ...) followed by
// the other objects; the page tree is object 2, the font object 3.
std::string pagesFile(const std::vector<std::string>& pages, const std::vector<std::string>& others) {
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(4 + i) + " 0 R ";
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) +
                                          " >>",
                                      kFont};
  objects.insert(objects.end(), pages.begin(), pages.end());
  objects.insert(objects.end(), others.begin(), others.end());
  return makePdf(objects);
}

// The table can no longer be read: the file's table is rebuilt.
std::string withBrokenTable(std::string pdf) {
  pdf.replace(pdf.rfind("startxref"), 9, "startxxxx");
  return pdf;
}

// An update appended to pdf that marks object num free, as an incremental
// save that deletes it writes.
std::string withObjectDeleted(const std::string& pdf, int num) {
  size_t previous = std::stoul(pdf.substr(pdf.rfind("startxref") + 10));
  size_t size = std::stoul(pdf.substr(pdf.find("/Size ") + 6));
  std::string update = pdf;
  size_t xref = update.size();
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010d 00001 f \n", 0);
  update += "xref\n0 1\n0000000000 65535 f \n" + std::to_string(num) + " 1\n" + entry + "trailer\n<< /Size " +
            std::to_string(size) + " /Root 1 0 R /Prev " + std::to_string(previous) + " >>\nstartxref\n" +
            std::to_string(xref) + "\n%%EOF\n";
  return update;
}

struct Converted {
  int outcome = 0;
  ExportStatus status;
  std::vector<std::vector<std::string>> slides;
};

Converted convert(const std::string& pdf, int mode) {
  TempFolder folder;
  writeFile(folder / "in.pdf", pdf);
  EXP_WORD_PARAM param;
  param.srcPath = folder / "in.pdf";
  param.dstPath = folder / "out.pptx";
  param.mode = mode;
  Converted result;
  result.outcome = DllExportWord(param, nullptr, &result.status);
  if (result.outcome == exportFinished) result.slides = slideWords(param.dstPath);
  return result;
}

using Words = std::vector<std::vector<std::string>>;

}  // namespace

// Contents the format reads as null make blank slides, with no word of
// damage: an object written null, a free entry (an update deleted it), an
// object past the table, another generation; alone and in an array, on a
// page alone and beside a page with text.
TEST(DamagedPages, NullContentsAreBlankSlides) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string& nullPage)> file;
    std::string contents;
  } cases[] = {
      {"object written null",
       [](const std::string& p) { return pagesFile({p, page("7 0 R")}, {"null", textStream("kept")}); }, "6 0 R"},
      {"object past the table",
       [](const std::string& p) { return pagesFile({p, page("7 0 R")}, {"null", textStream("kept")}); }, "99 0 R"},
      {"object of another generation",
       [](const std::string& p) { return pagesFile({p, page("7 0 R")}, {textStream("gone"), textStream("kept")}); },
       "6 1 R"},
      {"free entry",
       [](const std::string& p) {
         return withObjectDeleted(pagesFile({p, page("7 0 R")}, {textStream("gone"), textStream("kept")}), 6);
       },
       "6 0 R"},
  };
  for (const Case& c : cases) {
    for (bool inArray : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (inArray ? ", in an array" : ""));
      std::string contents = inArray ? "[" + c.contents + "]" : c.contents;
      Converted both = convert(c.file(page(contents)), 0);
      ASSERT_EQ(both.outcome, exportFinished);
      EXPECT_TRUE(both.status.lostContentPages.empty());
      EXPECT_EQ(both.slides, (Words{{}, {"kept"}}));
      // The blank page alone: a blank slide all the same.
      std::string alone = c.file(page(contents));
      alone.replace(alone.find("/Count 2"), 8, "/Count 1");
      alone.replace(alone.find("[4 0 R 5 0 R ]"), 14, "[4 0 R]       ");
      Converted one = convert(alone, 0);
      ASSERT_EQ(one.outcome, exportFinished) << one.status.documentError;
      EXPECT_TRUE(one.status.lostContentPages.empty());
      EXPECT_EQ(one.slides, (Words{{}}));
    }
  }
}

// A page whose content stream is gone from a damaged file but whose
// annotation draws a word keeps that word on its slide, and is not named
// as converted blank; a page with nothing left is.
TEST(DamagedPages, AnnotationsKeepTheirPage) {
  std::string appearance = "BT /F1 18 Tf 5 15 Td (stamped) Tj ET";
  std::string form = "<< /Type /XObject /Subtype /Form /BBox [0 0 228 50] /Resources << /Font << /F1 3 0 R >> >> "
                     "/Length " +
                     std::to_string(appearance.size()) + " >>\nstream\n" + appearance + "\nendstream";
  std::string annot = "<< /Type /Annot /Subtype /FreeText /Rect [72 600 300 650] /F 4 /AP << /N 9 0 R >> "
                      "/DA (/F1 18 Tf 0 g) /Contents (stamped) >>";
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode == 1 ? "with graphics" : "text only");
    // Object 4 is the page, 5-7 fill, 8 is the annotation, 9 its
    // appearance; the content object 20 is nowhere.
    Converted alone = convert(withBrokenTable(pagesFile({page("20 0 R", "[8 0 R]")}, {"(x)", "(x)", "(x)", annot, form})), mode);
    ASSERT_EQ(alone.outcome, exportFinished) << alone.status.documentError;
    EXPECT_TRUE(alone.status.lostContentPages.empty());
    EXPECT_EQ(alone.slides, (Words{{"stamped"}}));

    // Here 4-6 are pages, 7 the second page's text, 8 the annotation, 9
    // its appearance.
    Converted among = convert(withBrokenTable(pagesFile({page("20 0 R", "[8 0 R]"), page("7 0 R"), page("21 0 R")},
                                                        {textStream("kept"), annot, form})),
                              mode);
    ASSERT_EQ(among.outcome, exportFinished) << among.status.documentError;
    EXPECT_EQ(among.status.lostContentPages, std::vector<int>{3});
    EXPECT_EQ(among.slides, (Words{{"stamped"}, {"kept"}, {}}));
  }
}

// Damage that a viewer mends gives each slide its own page's text: a
// content object's offset one digit off in a whole table, and a broken
// startxref in a file whose first content stream runs into "endstream"
// without an end of line (as many writers leave it).
TEST(DamagedPages, MendedFilesGiveEachSlideItsOwnText) {
  std::string first = "BT /F1 24 Tf 72 700 Td (first) Tj ET";
  std::string runOn = "<< /Length " + std::to_string(first.size()) + " >>\nstream\n" + first + "endstream";
  std::string twoPages = pagesFile({page("6 0 R"), page("7 0 R")}, {runOn, textStream("second")});

  std::string offByADigit = pagesFile({page("6 0 R"), page("7 0 R")}, {textStream("first"), textStream("second")});
  size_t at = offByADigit.find("7 0 obj");
  char entry[24], wrong[24];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n", at);
  std::snprintf(wrong, sizeof wrong, "%010zu 00000 n", at + 10);
  offByADigit.replace(offByADigit.find(entry), std::strlen(entry), wrong);

  struct Case {
    const char* name;
    std::string pdf;
  } cases[] = {
      {"offset one digit off", offByADigit},
      {"run into endstream, table rebuilt", withBrokenTable(twoPages)},
      {"run into endstream, table whole", twoPages},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Converted result = convert(c.pdf, 0);
    ASSERT_EQ(result.outcome, exportFinished) << result.status.documentError;
    EXPECT_TRUE(result.status.lostContentPages.empty());
    EXPECT_EQ(result.slides, (Words{{"first"}, {"second"}}));
  }
}
