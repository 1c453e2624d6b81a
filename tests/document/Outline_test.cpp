// The document outline: titles, actions, open state, chains that loop or
// break, levels read on demand, and the outlines of real files against
// PyMuPDF's get_toc().
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DocFixtures.h"
#include "LinkFixtures.h"
#include "TestText.h"
#include "document/Link.h"
#include "document/Outline.h"
#include "document/PdfDocument.h"

namespace {

std::string units(const OutlineEntry* e) {
  std::string out;
  char buf[16];
  for (int i = 0; i < e->titleLength(); ++i) {
    std::snprintf(buf, sizeof buf, "%04x", e->title()[i]);
    out += buf;
  }
  return out.empty() ? "-" : out;
}

OutlineEntry* item(PtrList* list, int i) { return static_cast<OutlineEntry*>(list->at(i)); }

// Every item, depth first, each level read with loadKids.
void walk(PtrList* list, const std::function<void(OutlineEntry*)>& visit) {
  if (!list) return;
  for (int i = 0; i < list->count(); ++i) {
    OutlineEntry* e = item(list, i);
    visit(e);
    e->loadKids();
    walk(e->kids(), visit);
  }
}

// A document with the given outline objects: object 4 is the outline
// dictionary, the items are objects 5 on.
PdfDocument* withOutline(const std::vector<std::string>& objects) {
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>",
                                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "<< /Type /Page /Parent 2 0 R >>"};
  bodies.insert(bodies.end(), objects.begin(), objects.end());
  return docfix::openBytes(docfix::makePdf(bodies));
}

// The titles of the whole outline, indented by level.
std::string titles(PdfDocument* doc) {
  std::string out;
  walk(doc->outline()->items(), [&](OutlineEntry* e) {
    out += std::string(e->depth(), '.');
    for (int i = 0; i < e->titleLength(); ++i) out += static_cast<char>(e->title()[i]);
    out += " ";
  });
  return out;
}

// ---------------------------------------------------------------------------
// Titles

TEST(OutlineEntry, Titles) {
  const struct {
    std::string title;  // the body of a PDF string (hex)
    const char* units;
  } cases[] = {
      {"<FEFF00410042>", "00410042"},
      // A trailing odd byte is dropped; surrogate pairs stay two values.
      {"<FEFF004100>", "0041"},
      {"<FEFFD834DD1E>", "d834dd1e"},
      {"<FEFF>", "-"},
      {"<FE>", "00fe"},
      // PDFDocEncoding, undefined codes giving 0.
      {"(Plain)", "0050006c00610069006e"},
      {"<80A0E9181F>", "202220ac00e902d802dc"},
      {"<007F9FAD17>", "00000000000000000000"},
      {"()", "-"},
  };
  for (const auto& c : cases) {
    PdfDocument* doc = withOutline({"<< /First 5 0 R /Last 5 0 R >>", "<< /Title " + c.title + " >>"});
    ASSERT_TRUE(doc->isOk());
    PtrList* items = doc->outline()->items();
    ASSERT_EQ(items->count(), 1);
    EXPECT_EQ(units(item(items, 0)), c.units) << c.title;
    delete doc;
  }
}

TEST(OutlineEntry, TitleNotAStringIsEmpty) {
  PdfDocument* doc = withOutline({"<< /First 5 0 R /Last 5 0 R >>", "<< /Title /Name >>"});
  EXPECT_EQ(item(doc->outline()->items(), 0)->titleLength(), 0);
  delete doc;
}

// ---------------------------------------------------------------------------
// Actions and open state

TEST(OutlineEntry, ActionsAndOpenState) {
  testing::internal::CaptureStderr();
  PdfDocument* doc = withOutline({
      "<< /First 5 0 R /Last 10 0 R >>",
      "<< /Title (a) /Next 6 0 R /Dest (named) /A << /S /URI /URI (http://x/) >> /Count 2 >>",
      "<< /Title (b) /Next 7 0 R /A << /S /URI /URI (rel/x.html) >> /Count -3 >>",
      "<< /Title (c) /Next 8 0 R /Dest [3 0 R /Fit] >>",
      "<< /Title (d) /Next 9 0 R /Dest 42 /Count 1.5 >>",
      "<< /Title (e) /Next 10 0 R /A << /S /Named /N /FirstPage >> /Count 0 >>",
      "<< /Title (f) /A (not a dictionary) >>",
  });
  // The outline is read on first use, not when the document opens.
  EXPECT_EQ(errorMessages(testing::internal::GetCapturedStderr()), "");
  ASSERT_TRUE(doc->isOk());
  testing::internal::CaptureStderr();
  PtrList* items = doc->outline()->items();
  EXPECT_EQ(errorMessages(testing::internal::GetCapturedStderr()),
            "Illegal annotation destination|Bad annotation action");
  ASSERT_EQ(items->count(), 6);
  const struct {
    int kind;  // -1: no action
    bool open;
  } expected[] = {{linkActionGoTo, true}, {linkActionURI, false}, {linkActionGoTo, false},
                  {-1, false},            {linkActionNamed, false}, {-1, false}};
  for (int i = 0; i < 6; ++i) {
    OutlineEntry* e = item(items, i);
    EXPECT_EQ(e->action() ? e->action()->kind() : -1, expected[i].kind) << i;
    EXPECT_EQ(e->startsOpen(), expected[i].open) << i;
  }
  // "Dest" wins over "A"; an outline URI is not joined to any base.
  EXPECT_EQ(std::string(static_cast<LinkGoTo*>(item(items, 0)->action())->namedDestination()->cString()), "named");
  EXPECT_EQ(std::string(static_cast<LinkURI*>(item(items, 1)->action())->uriText()->cString()), "rel/x.html");
  delete doc;
}

// ---------------------------------------------------------------------------
// Chains and levels

TEST(DocOutline, ChainThatLoopsIsReadOnce) {
  // The last item's Next points back to the first, and "Last" names none of
  // them.
  PdfDocument* doc = withOutline({"<< /First 5 0 R /Last 99 0 R >>", "<< /Title (a) /Next 6 0 R >>",
                                  "<< /Title (b) /Next 7 0 R >>", "<< /Title (c) /Next 5 0 R >>"});
  ASSERT_TRUE(doc->isOk());
  EXPECT_EQ(titles(doc), "a b c ");
  delete doc;
}

TEST(DocOutline, ChainEndsAtLastAndAtBrokenItems) {
  PdfDocument* doc = withOutline({"<< /First 5 0 R /Last 6 0 R >>", "<< /Title (a) /Next 6 0 R >>",
                                  "<< /Title (b) /Next 7 0 R >>", "<< /Title (c) >>"});
  EXPECT_EQ(titles(doc), "a b ");
  delete doc;

  // An item that is not a dictionary, or a missing object, ends the chain;
  // so does a Next that is no reference.
  doc = withOutline({"<< /First 5 0 R /Last 8 0 R >>", "<< /Title (a) /Next 6 0 R >>", "42",
                     "<< /Title (c) /Next 8 0 R >>", "<< /Title (d) >>"});
  EXPECT_EQ(titles(doc), "a ");
  delete doc;
  doc = withOutline({"<< /First 5 0 R /Last 7 0 R >>", "<< /Title (a) /Next 77 0 R >>"});
  EXPECT_EQ(titles(doc), "a ");
  delete doc;
  doc = withOutline({"<< /First 5 0 R >>", "<< /Title (a) /Next << /Title (b) >> >>"});
  EXPECT_EQ(titles(doc), "a ");
  delete doc;
}

TEST(DocOutline, KidsAreReadOnDemand) {
  PdfDocument* doc = withOutline({"<< /First 5 0 R /Last 6 0 R >>",
                                  "<< /Title (a) /Next 6 0 R /First 7 0 R /Last 8 0 R /Count 2 >>",
                                  "<< /Title (b) >>", "<< /Title (a1) /Next 8 0 R >>", "<< /Title (a2) >>"});
  ASSERT_TRUE(doc->isOk());
  OutlineEntry* a = item(doc->outline()->items(), 0);
  EXPECT_EQ(a->kids(), nullptr);
  a->loadKids();
  ASSERT_NE(a->kids(), nullptr);
  ASSERT_EQ(a->kids()->count(), 2);
  EXPECT_EQ(item(a->kids(), 1)->depth(), 1);
  PtrList* first = a->kids();
  a->loadKids();
  EXPECT_EQ(a->kids(), first);
  // Freed kids can be read again.
  a->freeKids();
  EXPECT_EQ(a->kids(), nullptr);
  a->loadKids();
  ASSERT_NE(a->kids(), nullptr);
  EXPECT_EQ(a->kids()->count(), 2);
  OutlineEntry* b = item(doc->outline()->items(), 1);
  b->loadKids();
  EXPECT_EQ(b->kids()->count(), 0);
  delete doc;
}

TEST(DocOutline, KidsThatReferToAncestorsAreNotReadAgain) {
  // a's kid a1 lists a (and so b after it) as its own kids.
  PdfDocument* doc = withOutline({"<< /First 5 0 R /Last 6 0 R >>",
                                  "<< /Title (a) /Next 6 0 R /First 7 0 R /Last 7 0 R >>",
                                  "<< /Title (b) >>", "<< /Title (a1) /First 5 0 R /Last 6 0 R >>"});
  ASSERT_TRUE(doc->isOk());
  EXPECT_EQ(titles(doc), "a .a1 b ");
  delete doc;
}

TEST(DocOutline, DeepNestingStopsAtTheBound) {
  const int levels = DocOutline::kMaxDepth + 20;
  std::vector<std::string> objects = {"<< /First 5 0 R /Last 5 0 R >>"};
  for (int i = 0; i < levels; ++i) {
    std::string next = std::to_string(6 + i) + " 0 R";
    objects.push_back("<< /Title (x) /First " + next + " /Last " + next + " >>");
  }
  PdfDocument* doc = withOutline(objects);
  ASSERT_TRUE(doc->isOk());
  int deepest = -1, count = 0;
  walk(doc->outline()->items(), [&](OutlineEntry* e) {
    deepest = std::max(deepest, e->depth());
    ++count;
  });
  EXPECT_EQ(deepest, DocOutline::kMaxDepth);
  EXPECT_EQ(count, DocOutline::kMaxDepth + 1);
  delete doc;
}

TEST(DocOutline, NoOutline) {
  for (const char* outlines : {"null", "[5 0 R]", "99 0 R"}) {
    std::vector<std::string> bodies = {std::string("<< /Type /Catalog /Pages 2 0 R /Outlines ") + outlines + " >>",
                                       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "<< /Type /Page /Parent 2 0 R >>",
                                       "<< >>", "<< /Title (x) >>"};
    PdfDocument* doc = docfix::openBytes(docfix::makePdf(bodies));
    ASSERT_TRUE(doc->isOk()) << outlines;
    ASSERT_NE(doc->outline(), nullptr);
    EXPECT_EQ(doc->outline()->items(), nullptr) << outlines;
    delete doc;
  }
  // An outline dictionary without items: an empty list.
  PdfDocument* doc = withOutline({"<< /Type /Outlines >>"});
  ASSERT_NE(doc->outline()->items(), nullptr);
  EXPECT_EQ(doc->outline()->items()->count(), 0);
  delete doc;
}

// ---------------------------------------------------------------------------
// Real files against PyMuPDF

class OutlineFixtureTest : public testing::TestWithParam<const char*> {};

TEST_P(OutlineFixtureTest, OutlineEqualsPyMuPDF) {
  const std::string name = GetParam();
  std::vector<std::string> expected = linkfix::expectedLines(name, "outline");
  PdfDocument* doc = linkfix::openFixture(name);
  ASSERT_TRUE(doc->isOk()) << name;
  std::vector<std::string> actual;
  size_t index = 0;
  walk(doc->outline()->items(), [&](OutlineEntry* e) {
    std::string line = "outline " + std::to_string(e->depth() + 1) + " " + units(e) + " ";
    LinkAction* a = e->action();
    if (a && a->kind() == linkActionGoTo) {
      line += linkfix::goToTarget(doc->catalog(), static_cast<LinkGoTo*>(a));
    } else {
      line += "none";
    }
    // PyMuPDF tells the open state of some items only.
    if (index < expected.size() && expected[index].find(" open ") != std::string::npos) {
      line += std::string(" open ") + (e->startsOpen() ? "1" : "0");
    }
    actual.push_back(line);
    ++index;
  });
  linkfix::expectSameLines(actual, expected, name);
  delete doc;
}

INSTANTIATE_TEST_SUITE_P(Files, OutlineFixtureTest, testing::Values("reportlab-links", "named-tree", "chromium-links"),
                         [](const testing::TestParamInfo<const char*>& info) { return testName(info.param); });

}  // namespace
