// Links of a page: destinations, actions, rectangles and lists, the named
// destinations of the catalog, and the link lists of real files (reportlab,
// Chromium) against PyMuPDF's page.get_links().
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "DocFixtures.h"
#include "LinkFixtures.h"
#include "ObjectBuilder.h"
#include "TestText.h"
#include "document/DocCatalog.h"
#include "document/Link.h"
#include "document/PdfDocument.h"

using namespace testobj;

namespace {

// Runs f with the engine's messages captured; gives them joined by "|".
template <typename F>
std::string messagesOf(F f) {
  // Capturing starts right before f runs and stops right after it, so only the messages that f
  // itself causes are compared. Messages printed earlier or later in the test are left out.
  testing::internal::CaptureStderr();
  f();
  return errorMessages(testing::internal::GetCapturedStderr());
}

// Null becomes "(none)", which is why expectations such as "launch file app params (none)" contain
// it. The explicit length keeps any embedded NUL bytes in the text.
std::string text(const ByteString* s) { return s ? std::string(s->cString(), s->length()) : "(none)"; }

// ---------------------------------------------------------------------------
// Destinations

struct DestCase {
  // Names the case and, through testName, the generated test.
  const char* what;
  // The destination object handed to the LinkDestination constructor.
  Obj array;
  bool ok;
  // Compared only when ok is true. Failing cases leave it empty.
  const char* summary;  // kind, page and the values that were set
  // The expected captured messages, or "" when parsing must stay silent.
  const char* messages;
};

// Builds the one-line text that the destination expectations are written in, such as "XYZ ref 3/0
// l=10 b=0 r=0 t=20.5 z=1.5 change LTZ".
std::string summary(const LinkDestination& d) {
  // Indexed directly by d.kind(), so this order must follow the values of the destination kind
  // enumeration, with XYZ first.
  static const char* const kinds[] = {"XYZ", "Fit", "FitH", "FitV", "FitR", "FitB", "FitBH", "FitBV"};
  std::string s = kinds[d.kind()];
  // A destination holds either an object reference or a page number. The cases show that array
  // element 5 is reported as page 6 and element 0 as page 1.
  if (d.isPageRef()) {
    s += " ref " + std::to_string(d.pageRef().num) + "/" + std::to_string(d.pageRef().gen);
  } else {
    s += " page " + std::to_string(d.pageNumber());
  }
  // %g prints 10 as "10" and 20.5 as "20.5". Five such values fit well inside 160 bytes.
  char buf[160];
  std::snprintf(buf, sizeof buf, " l=%g b=%g r=%g t=%g z=%g", d.left(), d.bottom(), d.right(), d.top(), d.zoom());
  s += buf;
  // The change flags are printed only for XYZ, the one kind whose positions may be null. For [5
  // /XYZ null null 2] the left and top stay 0 with their flags unset, which gives "change --Z".
  if (d.kind() == linkDestXYZ) {
    s += std::string(" change ") + (d.changeLeft() ? "L" : "-") + (d.changeTop() ? "T" : "-") +
         (d.changeZoom() ? "Z" : "-");
  }
  return s;
}

class LinkDestinationTest : public testing::TestWithParam<DestCase> {};

TEST_P(LinkDestinationTest, Parses) {
  // GetParam hands back the DestCase that the instantiation below lists.
  const DestCase& c = GetParam();
  LinkDestination* d = nullptr;
  // The destination is constructed inside the capture so that its parse messages are recorded. The
  // constructor returns an object even for bad input, so d is always non-null afterwards.
  std::string messages = messagesOf([&] { d = new LinkDestination(c.array.get()); });
  // Bad input still yields an object; it only reports isOk false.
  EXPECT_EQ(d->isOk(), c.ok);
  if (c.ok) {
    // The summary is compared only for good destinations, because the fields of a failed parse are
    // not part of the expectations.
    EXPECT_EQ(summary(*d), c.summary);
  }
  EXPECT_EQ(messages, c.messages);
  // The destination was made with new inside the lambda, so it is freed here.
  delete d;
}

// HUGE_VAL is positive infinity on IEEE doubles. The cases use it, and its negation, to check that
// infinite coordinates are rejected.
const double kHuge = HUGE_VAL;

// The cases show the order of checks. Length is tested first: FitH or FitBV with no position, FitR
// with three, one element and empty all fail as too short. Then comes the page (a string, -1, or
// INT_MAX are rejected), then the kind (it must be a name), then each position. XYZ alone needs
// just two elements and accepts null positions; a null in FitH is an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkDestinationTest,
    testing::Values(
        DestCase{"xyz by reference", arr({ref(3), name("XYZ"), num(10), num(20.5), num(1.5)}), true,
                 "XYZ ref 3/0 l=10 b=0 r=0 t=20.5 z=1.5 change LTZ", ""},
        DestCase{"xyz nulls and a page number", arr({num(5), name("XYZ"), null(), null(), num(2)}), true,
                 "XYZ page 6 l=0 b=0 r=0 t=0 z=2 change --Z", ""},
        DestCase{"xyz without positions", arr({ref(4, 1), name("XYZ")}), true,
                 "XYZ ref 4/1 l=0 b=0 r=0 t=0 z=0 change ---", ""},
        DestCase{"fit", arr({num(0), name("Fit")}), true, "Fit page 1 l=0 b=0 r=0 t=0 z=0", ""},
        DestCase{"fitb", arr({num(2), name("FitB")}), true, "FitB page 3 l=0 b=0 r=0 t=0 z=0", ""},
        DestCase{"fith", arr({ref(2), name("FitH"), num(500)}), true, "FitH ref 2/0 l=0 b=0 r=0 t=500 z=0", ""},
        DestCase{"fitbh", arr({ref(2), name("FitBH"), num(-3.25)}), true,
                 "FitBH ref 2/0 l=0 b=0 r=0 t=-3.25 z=0", ""},
        DestCase{"fitv", arr({ref(2), name("FitV"), num(40)}), true, "FitV ref 2/0 l=40 b=0 r=0 t=0 z=0", ""},
        DestCase{"fitbv", arr({ref(2), name("FitBV"), num(41)}), true, "FitBV ref 2/0 l=41 b=0 r=0 t=0 z=0", ""},
        DestCase{"fitr", arr({ref(2), name("FitR"), num(1), num(2), num(3), num(4)}), true,
                 "FitR ref 2/0 l=1 b=2 r=3 t=4 z=0", ""},
        DestCase{"fith without position", arr({ref(3), name("FitH")}), false, "",
                 "Annotation destination array is too short"},
        DestCase{"fitv without position", arr({ref(3), name("FitBV")}), false, "",
                 "Annotation destination array is too short"},
        DestCase{"fitr with three positions", arr({ref(3), name("FitR"), num(1), num(2), num(3)}), false, "",
                 "Annotation destination array is too short"},
        DestCase{"one element", arr({ref(3)}), false, "", "Annotation destination array is too short"},
        DestCase{"empty", arr({}), false, "", "Annotation destination array is too short"},
        DestCase{"page as a string", arr({str("p"), name("Fit")}), false, "", "Bad annotation destination"},
        DestCase{"negative page number", arr({num(-1), name("Fit")}), false, "", "Bad annotation destination"},
        DestCase{"page number at the int limit", arr({num(2147483647), name("Fit")}), false, "",
                 "Bad annotation destination"},
        DestCase{"unknown kind", arr({ref(3), name("Zoom")}), false, "", "Unknown annotation destination type"},
        DestCase{"kind as a string", arr({ref(3), str("Fit")}), false, "", "Unknown annotation destination type"},
        DestCase{"fith with a string", arr({ref(3), name("FitH"), str("x")}), false, "",
                 "Bad annotation destination position"},
        DestCase{"fith with null", arr({ref(3), name("FitH"), null()}), false, "",
                 "Bad annotation destination position"},
        DestCase{"xyz with a name", arr({ref(3), name("XYZ"), name("a"), num(1), num(1)}), false, "",
                 "Bad annotation destination position"},
        DestCase{"xyz with an infinite top", arr({ref(3), name("XYZ"), num(0), real(kHuge), null()}), false, "",
                 "Bad annotation destination position"},
        DestCase{"fitr with an infinite corner", arr({ref(3), name("FitR"), num(0), num(0), real(-kHuge), num(1)}),
                 false, "", "Bad annotation destination position"}),
    [](const testing::TestParamInfo<DestCase>& info) { return testName(info.param.what); });

// A dictionary wrapping the array under D is not unwrapped by LinkDestination; only the
// named-destination lookup below unwraps D.
TEST(LinkDestination, NotAnArrayIsNotOk) {
  // The array inside D is itself valid, so the failure comes only from the outer dictionary type.
  Obj d = dict({{"D", arr({num(0), name("Fit")})}});
  LinkDestination dest(d.get());
  EXPECT_FALSE(dest.isOk());
}

// ---------------------------------------------------------------------------
// Actions

// A short text of what an action holds.
std::string describe(const LinkAction* a) {
  // Null is what fromDictionary and parseDestination give on failure, so every failing case
  // expects "none".
  if (!a) return "none";
  switch (a->kind()) {
    case linkActionGoTo: {
      // Each static_cast relies on kind() naming the actual subclass of the action.
      const LinkGoTo* g = static_cast<const LinkGoTo*>(a);
      // A go-to holds either a parsed destination or a named one. A string or name D yields the
      // name, as in "goto name chap.1".
      return g->destination() ? "goto " + summary(*g->destination()) : "goto name " + text(g->namedDestination());
    }
    case linkActionGoToR: {
      const LinkGoToR* g = static_cast<const LinkGoToR*>(a);
      return "gotor file " + text(g->file()) +
             (g->destination() ? " " + summary(*g->destination()) : " name " + text(g->namedDestination()));
    }
    case linkActionLaunch: {
      const LinkLaunch* l = static_cast<const LinkLaunch*>(a);
      // Parameters are optional; with none the text shows "(none)".
      return "launch file " + text(l->file()) + " params " + text(l->parameters());
    }
    case linkActionURI:
      // escaped (from TestText.h) keeps the bytes of the URI visible in the expectation, so none
      // of them are lost or re-encoded.
      return "uri " + escaped(text(static_cast<const LinkURI*>(a)->uriText()));
    case linkActionNamed:
      return "named " + text(static_cast<const LinkNamed*>(a)->name());
    case linkActionMovie: {
      const LinkMovie* m = static_cast<const LinkMovie*>(a);
      // When the action has an Annot reference, the title is not shown even if present, matching
      // the "movie reference wins" case.
      if (m->hasAnnotRef()) {
        return "movie ref " + std::to_string(m->annotationRef().num) + "/" + std::to_string(m->annotationRef().gen);
      }
      return "movie title " + text(m->title());
    }
    case linkActionUnknown:
      // For an unknown action the name printed is the one from S, e.g. "unknown JavaScript".
      return "unknown " + text(static_cast<const LinkUnknown*>(a)->name());
  }
  // Reached only if kind() holds a value outside the cases above.
  return "?";
}

// Parameter of LinkActionTest: an action object and what describe() and the captured messages must
// give for it.
struct ActionCase {
  const char* what;
  Obj action;
  const char* expected;
  const char* messages;
};

class LinkActionTest : public testing::TestWithParam<ActionCase> {};

// Every case runs fromDictionary with a null second argument.
TEST_P(LinkActionTest, FromDictionary) {
  const ActionCase& c = GetParam();
  LinkAction* a = nullptr;
  // Parsing happens inside the capture so that the messages of failed actions are recorded.
  std::string messages = messagesOf([&] { a = LinkAction::fromDictionary(c.action.get(), nullptr); });
  EXPECT_EQ(describe(a), c.expected);
  EXPECT_EQ(messages, c.messages);
  // A returned action must always be usable. Failures come back as null, not as an action whose
  // isOk is false.
  if (a) {
    EXPECT_TRUE(a->isOk());
  }
  delete a;
}

// Several cases fix choices: a Unix entry of a file spec beats its F entry; a Win-only Launch is
// rejected; a string N for Named yields no action and no message. A Movie whose Annot is not a
// reference and has no T fails. S must be a name. Non-ASCII URI bytes are kept as given.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkActionTest,
    testing::Values(
        ActionCase{"goto string", dict({{"S", name("GoTo")}, {"D", str("chap.1")}}), "goto name chap.1", ""},
        ActionCase{"goto name", dict({{"S", name("GoTo")}, {"D", name("chap")}}), "goto name chap", ""},
        ActionCase{"goto array", dict({{"S", name("GoTo")}, {"D", arr({num(0), name("Fit")})}}),
                   "goto Fit page 1 l=0 b=0 r=0 t=0 z=0", ""},
        ActionCase{"goto number", dict({{"S", name("GoTo")}, {"D", num(3)}}), "none",
                   "Illegal annotation destination"},
        ActionCase{"goto without D", dict({{"S", name("GoTo")}}), "none", "Illegal annotation destination"},
        ActionCase{"goto bad array", dict({{"S", name("GoTo")}, {"D", arr({num(0)})}}), "none",
                   "Annotation destination array is too short"},
        ActionCase{"gotor string file", dict({{"S", name("GoToR")}, {"F", str("other.pdf")}, {"D", name("x")}}),
                   "gotor file other.pdf name x", ""},
        ActionCase{"gotor unix before f",
                   dict({{"S", name("GoToR")},
                         {"F", dict({{"F", str("dos.pdf")}, {"Unix", str("unix.pdf")}})},
                         {"D", arr({num(1), name("Fit")})}}),
                   "gotor file unix.pdf Fit page 2 l=0 b=0 r=0 t=0 z=0", ""},
        ActionCase{"gotor f of a dictionary", dict({{"S", name("GoToR")}, {"F", dict({{"F", str("f.pdf")}})},
                                                    {"D", str("n")}}),
                   "gotor file f.pdf name n", ""},
        ActionCase{"gotor empty file spec", dict({{"S", name("GoToR")}, {"F", dict({})}, {"D", str("n")}}), "none",
                   "Illegal file spec in link"},
        ActionCase{"gotor without destination", dict({{"S", name("GoToR")}, {"F", str("f.pdf")}}), "none",
                   "Illegal annotation destination"},
        ActionCase{"launch file", dict({{"S", name("Launch")}, {"F", str("app")}}), "launch file app params (none)",
                   ""},
        ActionCase{"launch unix", dict({{"S", name("Launch")}, {"Unix", dict({{"F", str("prog")}, {"P", str("-x")}})}}),
                   "launch file prog params -x", ""},
        ActionCase{"launch unix without file", dict({{"S", name("Launch")}, {"Unix", dict({{"P", str("-x")}})}}),
                   "none", "Illegal file spec in link"},
        ActionCase{"launch without file", dict({{"S", name("Launch")}, {"Win", dict({{"F", str("a.exe")}})}}),
                   "none", "Bad launch-type link action"},
        ActionCase{"uri", dict({{"S", name("URI")}, {"URI", str("http://example.com/")}}),
                   "uri http://example.com/", ""},
        ActionCase{"uri bytes kept", dict({{"S", name("URI")}, {"URI", str("http://h/\xc3\xa9t\xc3\xa9\x80")}}),
                   "uri http://h/\\xC3\\xA9t\\xC3\\xA9\\x80", ""},
        ActionCase{"uri not a string", dict({{"S", name("URI")}, {"URI", name("x")}}), "none",
                   "Illegal URI-type link"},
        ActionCase{"named", dict({{"S", name("Named")}, {"N", name("NextPage")}}), "named NextPage", ""},
        ActionCase{"named string", dict({{"S", name("Named")}, {"N", str("NextPage")}}), "none", ""},
        ActionCase{"movie reference wins", dict({{"S", name("Movie")}, {"Annot", ref(5, 2)}, {"T", str("Clip")}}),
                   "movie ref 5/2", ""},
        ActionCase{"movie title", dict({{"S", name("Movie")}, {"T", str("Clip")}}), "movie title Clip", ""},
        ActionCase{"movie annotation not a reference", dict({{"S", name("Movie")}, {"Annot", dict({})}}), "none",
                   "Movie action is missing both the Annot and T keys"},
        ActionCase{"unknown", dict({{"S", name("JavaScript")}, {"JS", str("app.alert(1)")}}), "unknown JavaScript",
                   ""},
        ActionCase{"no type", dict({{"URI", str("http://x/")}}), "none", "Bad annotation action"},
        ActionCase{"type as a string", dict({{"S", str("URI")}, {"URI", str("http://x/")}}), "none",
                   "Bad annotation action"},
        ActionCase{"not a dictionary", arr({name("URI")}), "none", "Bad annotation action"}),
    [](const testing::TestParamInfo<ActionCase>& info) { return testName(info.param.what); });

// A string destination becomes a GoTo holding that name.
TEST(LinkAction, ParseDestinationGivesGoToOrNone) {
  Obj named = str("intro");
  LinkAction* a = LinkAction::parseDestination(named.get());
  EXPECT_EQ(describe(a), "goto name intro");
  // The caller owns the returned action.
  delete a;
  Obj bad = num(7);
  // a is reused for the failing call once the earlier action has been freed.
  std::string messages = messagesOf([&] { a = LinkAction::parseDestination(bad.get()); });
  // A number is not a destination, so the result is null and a message is printed.
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(messages, "Illegal annotation destination");
}

// A string spec is its own file name. In a dictionary spec, a Unix entry that is not a string
// gives way to F, which is why the second spec yields "b.pdf".
TEST(LinkAction, FileNameOfSpec) {
  Obj s = str("a.pdf");
  ByteString* f = LinkAction::fileNameOfSpec(s.get());
  EXPECT_EQ(text(f), "a.pdf");
  // The returned ByteString belongs to the caller.
  delete f;
  Obj d = dict({{"Unix", num(1)}, {"F", str("b.pdf")}});
  f = LinkAction::fileNameOfSpec(d.get());
  EXPECT_EQ(text(f), "b.pdf");
  delete f;
  Obj n = name("c.pdf");
  // A name is neither a string nor a dictionary, so the result is null with a message.
  std::string messages = messagesOf([&] { f = LinkAction::fileNameOfSpec(n.get()); });
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(messages, "Illegal file spec in link");
}

// Relative URIs are joined to the document's base URI.
TEST(LinkURI, JoinsRelativeUrisToTheBase) {
  // One joining case: the base, the link's URI, and the text LinkURI must give.
  struct Case {
    const char* base;  // none when null
    const char* uri;
    const char* expected;
  };
  const Case cases[] = {
      {nullptr, "rel/x.html", "rel/x.html"},
      {"", "rel/x.html", "rel/x.html"},
      {"http://h/dir/", "x.html", "http://h/dir/x.html"},
      {"http://h/dir/", "/x.html", "http://h/dir/x.html"},
      {"http://h/dir", "x.html", "http://h/dir/x.html"},
      {"http://h/dir", "/x.html", "http://h/dir/x.html"},
      {"http://h/q?", "a=1", "http://h/q?a=1"},
      {"http://h/q?", "/a=1", "http://h/q?a=1"},
      {"http://h/dir/", "mailto:a@b.example", "mailto:a@b.example"},
      {"http://h/dir/", "https://other.example/x", "https://other.example/x"},
      {"http://h/dir/", "a/b:c", "http://h/dir/a/b:c"},
      {"http://h/dir/", "", "http://h/dir/"},
      {"http://h", "", "http://h/"},
  };
  for (const Case& c : cases) {
    // The base is null for the first case so that "no base" is tested apart from an empty one.
    ByteString* base = c.base ? new ByteString(c.base) : nullptr;
    Obj uri = str(c.uri);
    LinkURI link(uri.get(), base);
    // The joined text is read here, before the base is deleted below.
    EXPECT_EQ(text(link.uriText()), c.expected) << (c.base ? c.base : "(none)") << " + " << c.uri;
    delete base;
  }
}

// ---------------------------------------------------------------------------
// Link areas

struct AreaCase {
  // Names the case.
  const char* what;
  // The annotation dictionary that LinkArea reads.
  Obj annot;
  const char* expected;  // the rectangle and the action, or "dropped"
  const char* messages;
};

// The corners are printed in x1 y1 x2 y2 order. The "corners ordered" case shows Rect [300 700 100
// 650] coming out as 100 650 300 700, the smaller value of each axis first.
std::string describeArea(const LinkArea& a) {
  if (!a.isOk()) return "dropped";
  // Four %g values and a trailing space fit inside 128 bytes.
  char buf[128];
  std::snprintf(buf, sizeof buf, "%g %g %g %g ", a.x1(), a.y1(), a.x2(), a.y2());
  return buf + describe(a.action());
}

class LinkAreaTest : public testing::TestWithParam<AreaCase> {};

TEST_P(LinkAreaTest, Reads) {
  const AreaCase& c = GetParam();
  LinkArea* a = nullptr;
  // The area is built inside the capture. Like a destination, it is always constructed and marks
  // itself not ok instead of being null.
  std::string messages = messagesOf([&] { a = new LinkArea(c.annot.get(), nullptr); });
  EXPECT_EQ(describeArea(*a), c.expected);
  EXPECT_EQ(messages, c.messages);
  // None of the annotations carries a border entry, so border() must be null in every case.
  EXPECT_EQ(a->border(), nullptr);
  delete a;
}

// Builds a URI action dictionary for the area cases.
Obj uriAction(const char* uri) { return dict({{"S", name("URI")}, {"URI", str(uri)}}); }

// Rect must be an array of four finite numbers. Dest is read before A and, when present and not
// null, decides alone: a bad Dest drops the area instead of falling back to A. An A that is not a
// dictionary, or a missing action, drops the area without any message.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkAreaTest,
    testing::Values(
        AreaCase{"corners ordered", dict({{"Rect", nums({300, 700, 100, 650})}, {"A", uriAction("u:1")}}),
                 "100 650 300 700 uri u:1", ""},
        AreaCase{"reals", dict({{"Rect", nums({1.5, 2.25, 3.5, 4.75})}, {"A", uriAction("u:1")}}),
                 "1.5 2.25 3.5 4.75 uri u:1", ""},
        AreaCase{"three numbers", dict({{"Rect", nums({1, 2, 3})}, {"A", uriAction("u:1")}}), "dropped",
                 "Bad annotation rectangle"},
        AreaCase{"a string corner", dict({{"Rect", arr({num(1), str("2"), num(3), num(4)})}, {"A", uriAction("u:1")}}),
                 "dropped", "Bad annotation rectangle"},
        AreaCase{"an infinite corner", dict({{"Rect", arr({num(0), num(0), real(kHuge), num(4)})},
                                             {"A", uriAction("u:1")}}),
                 "dropped", "Bad annotation rectangle"},
        AreaCase{"a NaN corner", dict({{"Rect", arr({num(0), real(std::nan("")), num(3), num(4)})},
                                       {"A", uriAction("u:1")}}),
                 "dropped", "Bad annotation rectangle"},
        AreaCase{"rectangle not an array", dict({{"Rect", str("0 0 1 1")}, {"A", uriAction("u:1")}}), "dropped",
                 "Annotation rectangle is wrong type"},
        AreaCase{"no rectangle", dict({{"A", uriAction("u:1")}}), "dropped", "Annotation rectangle is wrong type"},
        AreaCase{"dest wins over the action",
                 dict({{"Rect", nums({0, 0, 1, 1})}, {"Dest", str("d")}, {"A", uriAction("u:1")}}),
                 "0 0 1 1 goto name d", ""},
        AreaCase{"a bad dest is not replaced by the action",
                 dict({{"Rect", nums({0, 0, 1, 1})}, {"Dest", num(1)}, {"A", uriAction("u:1")}}), "dropped",
                 "Illegal annotation destination"},
        AreaCase{"null dest counts as missing",
                 dict({{"Rect", nums({0, 0, 1, 1})}, {"Dest", null()}, {"A", uriAction("u:1")}}), "0 0 1 1 uri u:1",
                 ""},
        AreaCase{"action not a dictionary", dict({{"Rect", nums({0, 0, 1, 1})}, {"A", name("URI")}}), "dropped", ""},
        AreaCase{"action without type", dict({{"Rect", nums({0, 0, 1, 1})}, {"A", dict({})}}), "dropped",
                 "Bad annotation action"},
        AreaCase{"no action", dict({{"Rect", nums({0, 0, 1, 1})}}), "dropped", "",
                 }),
    [](const testing::TestParamInfo<AreaCase>& info) { return testName(info.param.what); });

// ---------------------------------------------------------------------------
// Lists, through documents built in memory

// A one-page document whose page has the given "Annots" value; extra
// objects are numbered from 4 on.
std::string pageWithAnnots(const std::string& annots, const std::vector<std::string>& extra,
                           const std::string& catalogExtra = "") {
  // Objects 1 to 3 are always the catalog, the page tree and a single 612 by 792 page.
  // catalogExtra and annots are pasted into them verbatim.
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>",
                                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots " + annots + " >>"};
  // Appending keeps extra in order after the three fixed objects, so extra[0] becomes object 4 in
  // makePdf's numbering.
  bodies.insert(bodies.end(), extra.begin(), extra.end());
  return docfix::makePdf(bodies);
}

// Owns the opened document and deletes it on scope exit, including when an ASSERT returns from the
// test early.
struct DocHolder {
  PdfDocument* doc;
  // The document is built from bytes held in memory rather than read from a file.
  explicit DocHolder(const std::string& bytes) { doc = docfix::openBytes(bytes); }
  ~DocHolder() { delete doc; }
};

// The Annots array mixes link and non-link entries. Objects 4 and 7 are Link annotations. 5 is a
// Text annotation and 8 a Widget. 6 has only three Rect numbers. 42 is a bare number. There is a
// direct Link dictionary without Type. 99 0 R points at no object. Only 4, the direct dictionary
// and 7 survive, in Annots order. Only the bad rectangle prints a message.
TEST(LinkList, KeepsGoodLinksInOrderAndSkipsOthers) {
  std::string pdf = pageWithAnnots(
      "[4 0 R 5 0 R 6 0 R 42 << /Subtype /Link /Rect [10 10 20 20] /A << /S /URI /URI (direct:) >> >> 7 0 R 8 0 R "
      "99 0 R]",
      {"<< /Type /Annot /Subtype /Link /Rect [0 0 100 100] /A << /S /URI /URI (first:) >> >>",
       "<< /Type /Annot /Subtype /Text /Rect [0 0 100 100] /A << /S /URI /URI (text:) >> >>",
       "<< /Type /Annot /Subtype /Link /Rect [0 0 100] /A << /S /URI /URI (bad:) >> >>",
       "<< /Type /Annot /Subtype /Link /Rect [50 50 150 150] /Dest [3 0 R /XYZ null 700 null] >>",
       "<< /Type /Annot /Subtype /Widget /Rect [0 0 5 5] >>"});
  DocHolder h(pdf);
  ASSERT_TRUE(h.doc->isOk());
  // buildPageLinks stores the page's list inside the document. detachLinks then hands it to the
  // caller.
  std::string messages = messagesOf([&] { h.doc->buildPageLinks(h.doc->catalog()->page(1)); });
  EXPECT_EQ(messages, "Bad annotation rectangle");
  LinkList* links = h.doc->detachLinks();
  ASSERT_NE(links, nullptr);
  ASSERT_EQ(links->count(), 3);
  EXPECT_EQ(describeArea(*links->area(0)), "0 0 100 100 uri first:");
  EXPECT_EQ(describeArea(*links->area(1)), "10 10 20 20 uri direct:");
  // [3 0 R /XYZ null 700 null] keeps only the top, hence "change -T-".
  EXPECT_EQ(describeArea(*links->area(2)), "50 50 150 150 goto XYZ ref 3/0 l=0 b=0 r=0 t=700 z=0 change -T-");

  // Overlapping areas: the later one wins; edges count as inside.
  EXPECT_EQ(links->actionAt(15, 15), links->area(1)->action());
  // Area 1 (10..20) lies inside area 0 yet wins at (15,15), so the last area containing a point is
  // chosen. At (75,75) and on area 0's corner (100,100), area 2 (50..150) wins the same way. Edges
  // are inclusive: (150,150) hits and (150.01,150) misses.
  EXPECT_EQ(links->actionAt(75, 75), links->area(2)->action());
  EXPECT_EQ(links->actionAt(100, 100), links->area(2)->action());
  EXPECT_EQ(links->actionAt(0, 0), links->area(0)->action());
  EXPECT_EQ(links->actionAt(150, 150), links->area(2)->action());
  EXPECT_EQ(links->actionAt(150.01, 150), nullptr);
  EXPECT_EQ(links->actionAt(-0.01, 5), nullptr);
  // (0,100) is on an edge of area 0; (120,60) is inside area 2 only; (120,20) is in none.
  EXPECT_TRUE(links->isOnLink(0, 100));
  EXPECT_TRUE(links->isOnLink(120, 60));
  EXPECT_FALSE(links->isOnLink(120, 20));
  // The detached list now belongs to the test.
  delete links;
}

TEST(LinkList, AnythingButAnArrayIsEmpty) {
  // A null, a single annotation dictionary and a number all give an empty list. Lookups on it find
  // nothing.
  for (Obj annots : {null(), dict({{"Subtype", name("Link")}}), num(3)}) {
    LinkList list(annots.get(), nullptr);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.actionAt(0, 0), nullptr);
    EXPECT_FALSE(list.isOnLink(0, 0));
  }
}

// Forty direct link dictionaries, each a one-unit-wide rectangle with its own URI, must all be
// kept and stay in Annots order.
TEST(LinkList, ManyLinks) {
  std::string annots = "[";
  for (int i = 0; i < 40; ++i) {
    annots += "<< /Subtype /Link /Rect [" + std::to_string(i) + " 0 " + std::to_string(i + 1) +
              " 1] /A << /S /URI /URI (u" + std::to_string(i) + ") >> >> ";
  }
  annots += "]";
  DocHolder h(pageWithAnnots(annots, {}));
  h.doc->buildPageLinks(h.doc->catalog()->page(1));
  LinkList* links = h.doc->detachLinks();
  // ASSERT stops the test here if the count is wrong, so the indexed loop below never reads past
  // the list.
  ASSERT_EQ(links->count(), 40);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(describe(links->area(i)->action()), "uri u" + std::to_string(i));
  }
  delete links;
}

TEST(PdfDocumentLinks, BuildReplacesAndDetachHandsOver) {
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R /URI << /Base (http://base.example/docs/) >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /Annots [<< /Subtype /Link /Rect [0 0 1 1] /A << /S /URI /URI (one.html) >> >>] >>",
      "<< /Type /Page /Parent 2 0 R /Annots 5 0 R >>",
      "[<< /Subtype /Link /Rect [0 0 1 1] /A << /S /URI /URI (/two.html) >> >> "
      "<< /Subtype /Link /Rect [0 0 1 1] /A << /S /URI /URI (http://abs.example/) >> >>]"};
  DocHolder h(docfix::makePdf(bodies));
  ASSERT_TRUE(h.doc->isOk());
  // Nothing has been built yet, so there is nothing to detach.
  EXPECT_EQ(h.doc->detachLinks(), nullptr);
  h.doc->buildPageLinks(h.doc->catalog()->page(1));
  // Building page 2 replaces page 1's list, so only page 2's two links are detached.
  h.doc->buildPageLinks(h.doc->catalog()->page(2));
  LinkList* links = h.doc->detachLinks();
  ASSERT_NE(links, nullptr);
  ASSERT_EQ(links->count(), 2);
  EXPECT_EQ(describe(links->area(0)->action()), "uri http://base.example/docs/two.html");
  EXPECT_EQ(describe(links->area(1)->action()), "uri http://abs.example/");
  // Detaching hands the list over once; the document keeps nothing afterwards.
  EXPECT_EQ(h.doc->detachLinks(), nullptr);
  delete links;

  // Building again after a detach works, and the base still applies: "one.html" becomes
  // ".../docs/one.html".
  h.doc->buildPageLinks(h.doc->catalog()->page(1));
  links = h.doc->detachLinks();
  ASSERT_EQ(links->count(), 1);
  EXPECT_EQ(describe(links->area(0)->action()), "uri http://base.example/docs/one.html");
  delete links;

  // No page: an empty list. The list left in the document dies with it.
  h.doc->buildPageLinks(nullptr);
  // This replaces the empty list left by the null page. The result is never detached and is freed
  // when h deletes the document.
  h.doc->buildPageLinks(h.doc->catalog()->page(2));
}

// ---------------------------------------------------------------------------
// Named destinations of the catalog

std::string findNamed(PdfDocument* doc, const std::string& name, std::string* messages = nullptr) {
  // Built from data and size so that a NUL byte inside the name is kept in the key.
  ByteString key(name.data(), static_cast<int>(name.size()));
  LinkDestination* d = nullptr;
  // Any message printed during lookup is captured and returned through messages when the caller
  // asks for it.
  std::string m = messagesOf([&] { d = doc->catalog()->findNamedDestination(&key); });
  if (messages) *messages = m;
  std::string out = d ? summary(*d) : "none";
  // The caller of findNamedDestination owns the destination, so it is freed once summarised.
  delete d;
  return out;
}

// The catalog's Dests dictionary holds several value forms. There is a plain array, a dictionary
// wrapping the array in D, and a reference to object 5. There is a string, a too-short array, and
// a D holding a string.
TEST(FindNamedDestination, CatalogDictionary) {
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R /Dests 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /plain [3 0 R /Fit] /wrapped << /D [3 0 R /FitH 100] >> /indirect 5 0 R /bad (text) "
      "/short [3 0 R] /ab [3 0 R /FitB] /wrappedBad << /D (x) >> >>",
      "[0 /XYZ 1 2 3]"};
  DocHolder h(docfix::makePdf(bodies));
  ASSERT_TRUE(h.doc->isOk());
  std::string m;
  EXPECT_EQ(findNamed(h.doc, "plain", &m), "Fit ref 3/0 l=0 b=0 r=0 t=0 z=0");
  EXPECT_EQ(m, "");
  EXPECT_EQ(findNamed(h.doc, "wrapped"), "FitH ref 3/0 l=0 b=0 r=0 t=100 z=0");
  // Object 5 uses page number 0, reported as page 1, and sets left, top and zoom.
  EXPECT_EQ(findNamed(h.doc, "indirect"), "XYZ page 1 l=1 b=0 r=0 t=2 z=3 change LTZ");
  EXPECT_EQ(findNamed(h.doc, "bad", &m), "none");
  EXPECT_EQ(m, "Bad named destination value");
  EXPECT_EQ(findNamed(h.doc, "wrappedBad", &m), "none");
  EXPECT_EQ(m, "Bad named destination value");
  EXPECT_EQ(findNamed(h.doc, "short", &m), "none");
  EXPECT_EQ(m, "Annotation destination array is too short");
  // A name with no entry gives none and, unlike the bad values, prints no message.
  EXPECT_EQ(findNamed(h.doc, "missing", &m), "none");
  EXPECT_EQ(m, "");
  // A name holding a NUL byte does not match the key before the NUL.
  EXPECT_EQ(findNamed(h.doc, std::string("ab\0c", 4)), "none");
  // The key "ab" itself exists, so only the NUL-bearing name above fails to match.
  EXPECT_EQ(findNamed(h.doc, "ab"), "FitB ref 3/0 l=0 b=0 r=0 t=0 z=0");
}

// A name tree two levels deep, a catalog dictionary beside it, and a kid
// that refers back to its parent.
std::string namedTreeDoc() {
  // Object 4 is the root, with kids 5 (a..m) and 6 (n..z). Node 6 lists itself as its first kid,
  // then leaf 9. Leaf 7 holds a, b (through object 10) and c (wrapped in D). Leaf 8 holds d,
  // direct and m. The tree's "direct" (FitV 5) is shadowed by the catalog's Dests entry.
  return docfix::makePdf({
      "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 4 0 R >> /Dests << /direct [3 0 R /Fit] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /Kids [5 0 R 6 0 R] >>",
      "<< /Limits [(a) (m)] /Kids [7 0 R 8 0 R] >>",
      "<< /Limits [(n) (z)] /Kids [6 0 R 9 0 R] >>",
      "<< /Limits [(a) (c)] /Names [(a) [3 0 R /FitV 1] (b) 10 0 R (c) << /D [3 0 R /FitV 3] >>] >>",
      "<< /Limits [(d) (m)] /Names [(d) [3 0 R /FitV 4] (direct) [3 0 R /FitV 5] (m) [3 0 R /FitV 13]] >>",
      "<< /Limits [(n) (z)] /Names [(n) [3 0 R /FitV 14] (z) [3 0 R /FitV 26]] >>",
      "[3 0 R /FitV 2]",
  });
}

// Each name's left value tells which tree entry answered: 1, 2 and 3 from leaf 7, 4 and 13 from
// leaf 8, 14 and 26 from leaf 9.
TEST(FindNamedDestination, NameTree) {
  DocHolder h(namedTreeDoc());
  ASSERT_TRUE(h.doc->isOk());
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"a", "FitV ref 3/0 l=1 b=0 r=0 t=0 z=0"},
      {"b", "FitV ref 3/0 l=2 b=0 r=0 t=0 z=0"},
      {"c", "FitV ref 3/0 l=3 b=0 r=0 t=0 z=0"},
      {"d", "FitV ref 3/0 l=4 b=0 r=0 t=0 z=0"},
      {"m", "FitV ref 3/0 l=13 b=0 r=0 t=0 z=0"},
      {"z", "FitV ref 3/0 l=26 b=0 r=0 t=0 z=0"},
      // The catalog's dictionary comes first; a name it lacks is looked up
      // in the tree.
      {"direct", "Fit ref 3/0 l=0 b=0 r=0 t=0 z=0"},
      {"ca", "none"},
      {"0", "none"},
      {"zz", "none"},
      // "n".."z" is searched in node 6, whose first kid is node 6 itself:
      // that kid is passed over and the next one searched.
      {"n", "FitV ref 3/0 l=14 b=0 r=0 t=0 z=0"},
      {"p", "none"},
  };
  // The streamed name tells which case failed.
  for (const auto& c : cases) EXPECT_EQ(findNamed(h.doc, c.name), c.expected) << c.name;
}

// ---------------------------------------------------------------------------
// Real files against PyMuPDF

class LinkFixtureTest : public testing::TestWithParam<const char*> {};

// For each fixture, one "link" line per link per page is compared with PyMuPDF's lines in the
// .expected file. The line carries the page, the kind, the top-down rectangle, and the hex URI or
// go-to target. Any other kind prints just "kind" and its number, so a kind PyMuPDF reports
// differently shows up as a mismatch.
TEST_P(LinkFixtureTest, LinksEqualPyMuPDF) {
  const std::string name = GetParam();
  std::vector<std::string> expected = linkfix::expectedLines(name, "link");
  PdfDocument* doc = linkfix::openFixture(name);
  ASSERT_TRUE(doc->isOk()) << name;
  DocCatalog* cat = doc->catalog();
  std::vector<std::string> actual;
  // Pages are numbered from 1 up to pageCount, matching the page field of the expected lines.
  for (int n = 1; n <= doc->pageCount(); ++n) {
    PdfPage* page = cat->page(n);
    // Each page's list is detached right after building and freed at the end of the page, so no
    // list leaks into the next page.
    doc->buildPageLinks(page);
    LinkList* links = doc->detachLinks();
    for (int i = 0; i < links->count(); ++i) {
      LinkArea* a = links->area(i);
      std::string line = "link " + std::to_string(n) + " ";
      // With a crop box of 0 0 612 792, an area 100 650 300 700 becomes "100 92 300 142": x stays,
      // and y is measured down from the top.
      std::string rect = linkfix::box(page->cropBox(), a->x1(), a->y1(), a->x2(), a->y2());
      if (a->action()->kind() == linkActionURI) {
        // The URI bytes are compared in hex, so every byte must match exactly rather than just
        // print alike.
        line += "uri " + rect + " " + linkfix::hex(static_cast<LinkURI*>(a->action())->uriText());
      } else if (a->action()->kind() == linkActionGoTo) {
        // goToTarget resolves a named destination through the catalog and appends its name in hex.
        line += "goto " + rect + " " + linkfix::goToTarget(cat, static_cast<LinkGoTo*>(a->action()));
      } else {
        line += "kind " + std::to_string(a->action()->kind());
      }
      actual.push_back(line);
    }
    delete links;
  }
  // Counts must match, and each line pair must match word for word, with numbers allowed to differ
  // by up to 0.01.
  linkfix::expectSameLines(actual, expected, name);
  delete doc;
}

// Each name is a fixture in tests/data/links with a .pdf and a .expected file of the same name.
INSTANTIATE_TEST_SUITE_P(Files, LinkFixtureTest,
                         testing::Values("reportlab-links", "named-tree", "chromium-links", "forms"),
                         [](const testing::TestParamInfo<const char*>& info) { return testName(info.param); });

}  // namespace
