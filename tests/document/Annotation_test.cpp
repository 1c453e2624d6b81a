// Annotations with appearance streams: the rectangle, the choice of the
// appearance by state, the list of a page, and reportlab's form fields
// against what PyMuPDF reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DocFixtures.h"
#include "LinkFixtures.h"
#include "document/Annotation.h"
#include "document/PdfDocument.h"

namespace {

// A document whose page lists the given annotations; objects 4 and 5 are
// two appearance streams ("on" and "off"), 6 a dictionary of states, 7 an
// annotation by reference, the rest follow from 8.
PdfDocument* withAnnots(const std::string& annots, const std::vector<std::string>& extra = {},
                        const std::string& catalogExtra = "") {
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots " + annots + " >>",
      docfix::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 1 rg 0 0 10 10 re f"),
      docfix::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "1 0 0 rg 0 0 10 10 re f"),
      "<< /On 4 0 R /Off 5 0 R >>",
      "<< /Subtype /Square /Rect [1 2 3 4] /AP << /N 4 0 R >> >>"};
  bodies.insert(bodies.end(), extra.begin(), extra.end());
  return docfix::openBytes(docfix::makePdf(bodies));
}

// The annotations of page 1: "rect -> appearance object" each; those of
// a print when forPrint is set.
std::string annotations(PdfDocument* doc, bool forPrint = false) {
  PdfPage* page = doc->catalog()->page(1);
  PdfObject annots;
  page->annotations(&annots);
  AnnotationList list(doc->table(), doc->catalog(), &annots, forPrint);
  annots.release();
  std::string out;
  for (int i = 0; i < list.count(); ++i) {
    PageAnnotation* a = list.at(i);
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s%g %g %g %g -> %d", out.empty() ? "" : " | ", a->xMin(), a->yMin(), a->xMax(),
                  a->yMax(), a->appearance()->isRef() ? a->appearance()->getRefNum() : -1);
    out += buf;
  }
  return out;
}

TEST(PageAnnotation, ChoosesTheAppearanceOfItsState) {
  const struct {
    const char* what;
    std::string annot;
    const char* expected;  // empty: dropped
  } cases[] = {
      {"one appearance", "<< /Rect [0 0 10 10] /AP << /N 4 0 R >> >>", "0 0 10 10 -> 4"},
      {"state present", "<< /Rect [0 0 10 10] /AS /On /AP << /N << /On 4 0 R /Off 5 0 R >> >> >>", "0 0 10 10 -> 4"},
      {"states by reference", "<< /Rect [0 0 10 10] /AS /Off /AP << /N 6 0 R >> >>", "0 0 10 10 -> 5"},
      {"state missing, Off present", "<< /Rect [0 0 10 10] /AS /Maybe /AP << /N 6 0 R >> >>", "0 0 10 10 -> 5"},
      {"state missing, no Off", "<< /Rect [0 0 10 10] /AS /Maybe /AP << /N << /On 4 0 R >> >> >>", ""},
      {"state not a stream reference", "<< /Rect [0 0 10 10] /AS /On /AP << /N << /On << >> /Off 5 0 R >> >> >>",
       "0 0 10 10 -> 5"},
      {"states without a state", "<< /Rect [0 0 10 10] /AP << /N << /On 4 0 R /Off 5 0 R >> >> >>", ""},
      {"state as a string", "<< /Rect [0 0 10 10] /AS (On) /AP << /N 4 0 R >> >>", "0 0 10 10 -> 4"},
      // A state beside a single appearance stream selects nothing.
      {"state with one appearance", "<< /Rect [0 0 10 10] /AS /Off /AP << /N 4 0 R >> >>", "0 0 10 10 -> 4"},
      {"appearance not a dictionary", "<< /Rect [0 0 10 10] /AP 4 0 R >>", ""},
      {"no appearance", "<< /Rect [0 0 10 10] >>", ""},
      // The rectangle.
      {"no rectangle", "<< /AP << /N 4 0 R >> >>", "0 0 1 1 -> 4"},
      {"corners ordered", "<< /Rect [300 700 100 650.5] /AP << /N 4 0 R >> >>", "100 650.5 300 700 -> 4"},
      {"three numbers", "<< /Rect [1 2 3] /AP << /N 4 0 R >> >>", "0 0 1 1 -> 4"},
      {"five numbers", "<< /Rect [1 2 3 4 5] /AP << /N 4 0 R >> >>", "0 0 1 1 -> 4"},
      {"a name for a number", "<< /Rect [5 /a 3 4] /AP << /N 4 0 R >> >>", "3 0 5 4 -> 4"},
      {"rectangle by reference", "<< /Rect 8 0 R /AP << /N 4 0 R >> >>", "10 20 30 40 -> 4"},
      // An over-long number is infinite: the rectangle is not used.
      {"infinite corner", "<< /Rect [0 0 1" + std::string(400, '0') + " 5] /AP << /N 4 0 R >> >>", "0 0 1 1 -> 4"},
      // What the page does not show is not drawn: Hidden (2) and NoView
      // (32), alone or among other flags; Print (4), NoZoom (8) and a flag
      // word that is no integer keep it.
      {"hidden", "<< /Rect [0 0 10 10] /F 2 /AP << /N 4 0 R >> >>", ""},
      {"no view", "<< /Rect [0 0 10 10] /F 32 /AP << /N 4 0 R >> >>", ""},
      {"hidden among others", "<< /Rect [0 0 10 10] /F 46 /AP << /N 4 0 R >> >>", ""},
      {"flags by reference", "<< /Rect [0 0 10 10] /F 9 0 R /AP << /N 4 0 R >> >>", ""},
      {"print and no zoom", "<< /Rect [0 0 10 10] /F 12 /AP << /N 4 0 R >> >>", "0 0 10 10 -> 4"},
      {"flags not a number", "<< /Rect [0 0 10 10] /F /Hidden /AP << /N 4 0 R >> >>", "0 0 10 10 -> 4"},
  };
  for (const auto& c : cases) {
    PdfDocument* doc = withAnnots("[" + c.annot + "]", {"[10 20 30 40]", "34"});
    ASSERT_TRUE(doc->isOk()) << c.what;
    EXPECT_EQ(annotations(doc), c.expected) << c.what;
    delete doc;
  }
}

// A view leaves out what is flagged Hidden or NoView; a print keeps only
// what is flagged Print, NoView or not, and never what is Hidden.
TEST(AnnotationList, APrintKeepsWhatCarriesThePrintFlag) {
  const struct {
    const char* flags;
    bool viewed;
    bool printed;
  } cases[] = {
      {"", true, false},        {"/F 0", true, false},   {"/F 4", true, true},
      {"/F 36", false, true},   {"/F 6", false, false},  {"/F 32", false, false},
      {"/F 2", false, false},   {"/F 12", true, true},   {"/F 9 0 R", false, true},
      {"/F /Print", true, false}, {"/F 4.0", true, false}, {"/F 38", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    PdfDocument* doc =
        withAnnots(std::string("[<< /Rect [0 0 10 10] ") + c.flags + " /AP << /N 4 0 R >> >>]", {"[0 0 1 1]", "36"});
    ASSERT_TRUE(doc->isOk());
    EXPECT_EQ(annotations(doc), c.viewed ? "0 0 10 10 -> 4" : "");
    EXPECT_EQ(annotations(doc, true), c.printed ? "0 0 10 10 -> 4" : "");
    delete doc;
  }
}

// A print judges an annotation's group by its print state; a view by the
// default configuration.
TEST(AnnotationList, APrintJudgesGroupsByTheirPrintState) {
  const std::string annots =
      "[<< /Rect [0 0 1 1] /F 4 /OC 8 0 R /AP << /N 4 0 R >> >> << /Rect [0 0 2 2] /F 4 /OC 9 0 R /AP << /N 4 0 R >> "
      ">> << /Rect [0 0 3 3] /F 4 /OC 10 0 R /AP << /N 4 0 R >> >>]";
  const std::vector<std::string> groups = {
      "<< /Type /OCG /Name (view off, print on) /Usage << /Print << /PrintState /ON >> >> >>",
      "<< /Type /OCG /Name (view on, print off) /Usage << /Print << /PrintState /OFF >> >> >>",
      "<< /Type /OCG /Name (view off, no print state) >>"};
  PdfDocument* doc =
      withAnnots(annots, groups, "/OCProperties << /OCGs [8 0 R 9 0 R 10 0 R] /D << /OFF [8 0 R 10 0 R] >> >>");
  ASSERT_TRUE(doc->isOk());
  EXPECT_EQ(annotations(doc), "0 0 2 2 -> 4");
  EXPECT_EQ(annotations(doc, true), "0 0 1 1 -> 4");
  delete doc;
}

TEST(AnnotationList, KeepsAnnotationsWithAppearancesInOrder) {
  std::string annots = "[7 0 R 42 (text) << /Rect [0 0 5 5] >> ";
  std::string expected = "1 2 3 4 -> 4";
  for (int i = 0; i < 40; ++i) {
    annots += "<< /Rect [" + std::to_string(i) + " 0 10 10] /AS /On /AP << /N 6 0 R >> >> null 99 0 R ";
    expected += " | " + std::to_string(i < 10 ? i : 10) + " 0 " + std::to_string(i < 10 ? 10 : i) + " 10 -> 4";
  }
  annots += "]";
  PdfDocument* doc = withAnnots(annots, {}, "/AcroForm << /Fields [] >>");
  ASSERT_TRUE(doc->isOk());
  EXPECT_EQ(annotations(doc), expected);
  delete doc;
}

TEST(AnnotationList, AnythingButAnArrayIsEmpty) {
  for (const char* annots : {"null", "7 0 R", "99 0 R"}) {
    PdfDocument* doc = withAnnots(annots);
    ASSERT_TRUE(doc->isOk()) << annots;
    EXPECT_EQ(annotations(doc), "") << annots;
    delete doc;
  }
  PdfObject none;
  none.makeNull();
  AnnotationList list(nullptr, nullptr, &none);
  EXPECT_EQ(list.count(), 0);
}

// An annotation of an optional-content group that the default
// configuration turns off is left out; one of a group left on, or of a
// membership that shows it, stays.
TEST(AnnotationList, LeavesOutAnnotationsOfAGroupTurnedOff) {
  const std::string annots =
      "[<< /Rect [0 0 1 1] /OC 8 0 R /AP << /N 4 0 R >> >> << /Rect [0 0 2 2] /OC 9 0 R /AP << /N 4 0 R >> >> "
      "<< /Rect [0 0 3 3] /OC << /Type /OCMD /OCGs [8 0 R 9 0 R] /P /AnyOff >> /AP << /N 4 0 R >> >> "
      "<< /Rect [0 0 4 4] /OC << /Type /OCMD /VE [/Not 8 0 R] >> /AP << /N 4 0 R >> >>]";
  const std::vector<std::string> groups = {"<< /Type /OCG /Name (off) >>", "<< /Type /OCG /Name (on) >>"};
  const struct {
    const char* catalog;
    const char* expected;
  } cases[] = {
      {"/OCProperties << /OCGs [8 0 R 9 0 R] /D << /OFF [8 0 R] >> >>", "0 0 2 2 -> 4 | 0 0 3 3 -> 4 | 0 0 4 4 -> 4"},
      {"/OCProperties << /OCGs [8 0 R 9 0 R] /D << /BaseState /OFF /ON [9 0 R] >> >>",
       "0 0 2 2 -> 4 | 0 0 3 3 -> 4 | 0 0 4 4 -> 4"},
      {"", "0 0 1 1 -> 4 | 0 0 2 2 -> 4 | 0 0 3 3 -> 4 | 0 0 4 4 -> 4"},
  };
  for (const auto& c : cases) {
    PdfDocument* doc = withAnnots(annots, groups, c.catalog);
    ASSERT_TRUE(doc->isOk()) << c.catalog;
    EXPECT_EQ(annotations(doc), c.expected) << c.catalog;
    delete doc;
  }
}

// reportlab's form fields: each widget with a normal appearance, as PyMuPDF
// reads its rectangle and the appearance its state selects.
TEST(AnnotationFixture, FormFieldsEqualPyMuPDF) {
  const std::string name = "forms";
  std::vector<std::string> expected = linkfix::expectedLines(name, "annot");
  ASSERT_FALSE(expected.empty());
  PdfDocument* doc = linkfix::openFixture(name);
  ASSERT_TRUE(doc->isOk());
  std::vector<std::string> actual;
  for (int n = 1; n <= doc->pageCount(); ++n) {
    PdfPage* page = doc->catalog()->page(n);
    PdfObject annots;
    page->annotations(&annots);
    AnnotationList list(doc->table(), doc->catalog(), &annots);
    annots.release();
    for (int i = 0; i < list.count(); ++i) {
      PageAnnotation* a = list.at(i);
      actual.push_back("annot " + std::to_string(n) + " " +
                       linkfix::box(page->cropBox(), a->xMin(), a->yMin(), a->xMax(), a->yMax()) + " " +
                       std::to_string(a->appearance()->getRefNum()));
    }
  }
  linkfix::expectSameLines(actual, expected, name);
  delete doc;
}

}  // namespace
