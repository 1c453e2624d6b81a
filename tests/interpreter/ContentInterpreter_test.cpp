// The operator table, the run loop and its operand checks, resource scopes,
// the state operators and the page set-up.
#include "interpreter/ContentInterpreter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "InterpTestKit.h"

using namespace interpkit;

namespace {

// The table must hold exactly 73 entries, and each adjacent pair must compare strictly less under
// strcmp, so a duplicated name fails here as surely as a misplaced one.
TEST(OperatorTable, SortedAndComplete) {
  ASSERT_EQ(ContentInterpreter::kOperatorCount, 73);
  for (int i = 1; i < ContentInterpreter::kOperatorCount; ++i) {
    EXPECT_LT(std::strcmp(ContentInterpreter::operatorTable[i - 1].name, ContentInterpreter::operatorTable[i].name),
              0)
        << ContentInterpreter::operatorTable[i].name;
  }
  for (int i = 0; i < ContentInterpreter::kOperatorCount; ++i) {
    const OperatorEntry* e = &ContentInterpreter::operatorTable[i];
    // Lookup must hand back the table's own entry, the same address, not just an entry with an
    // equal name.
    EXPECT_EQ(ContentInterpreter::findOperator(e->name), e) << e->name;
  }
  // Names one character past a real operator ("BXX", "Tf*") must miss too, so lookup has to match
  // whole names, never prefixes.
  for (const char* missing : {"", "A", "BXX", "zz", "\x7f", "Tf*"}) {
    EXPECT_EQ(ContentInterpreter::findOperator(missing), nullptr) << missing;
  }
}

// Integer and real both count as numbers, but a real is not an integer; a name passes the
// number-or-name kind while a string does not; operandNone and an unknown kind such as 42 accept
// nothing.
TEST(OperatorTable, OperandKinds) {
  PdfObject i, r, n, s;
  i.makeInt(1);
  r.makeReal(1.5);
  n.makeName("A");
  s.makeString(new ByteString("x"));
  EXPECT_TRUE(ContentInterpreter::operandMatches(&i, operandNumber));
  EXPECT_TRUE(ContentInterpreter::operandMatches(&r, operandNumber));
  EXPECT_FALSE(ContentInterpreter::operandMatches(&r, operandInt));
  EXPECT_TRUE(ContentInterpreter::operandMatches(&n, operandNumberOrName));
  EXPECT_FALSE(ContentInterpreter::operandMatches(&s, operandNumberOrName));
  EXPECT_FALSE(ContentInterpreter::operandMatches(&i, operandNone));
  EXPECT_FALSE(ContentInterpreter::operandMatches(&i, 42));
  // Only the name and the string are released here; the integer and the real are left as they are.
  n.release();
  s.release();
}

// One run-loop scenario: the content to render, the stderr text it must produce, and a device
// trace prefix that must or must not show up.
struct CheckCase {
  const char* label;
  const char* content;
  const char* message;  // expected on stderr, or "" for none
  const char* traceLine;  // a device line that must (or, with '!', must not) appear
};

class OperatorChecks : public testing::TestWithParam<CheckCase> {};

// Renders the content alone on a page. An empty message demands a silent stderr. A trace line
// starting with '!' must begin no content line. Any other non-empty trace line must begin at least
// one line of the whole trace.
TEST_P(OperatorChecks, ReportAndSkip) {
  const CheckCase& c = GetParam();
  ScopedSettings settings;
  TraceDevice dev;
  std::string err = renderContent(&dev, c.content);
  if (*c.message) {
    EXPECT_CONTAINS(err, c.message);
  } else {
    EXPECT_EQ(err, "");
  }
  // Index 18 is where content starts: beginPage at 0, the 16 refresh lines at 1 to 16 checked in
  // PageCallsInOrder, then the page's own save at 17.
  if (*c.traceLine == '!') {
    // Only the lines of the content: after the page set-up and its save.
    for (size_t i = 18; i < dev.lines.size(); ++i) EXPECT_NE(dev.lines[i].rfind(c.traceLine + 1, 0), 0u) << dev.lines[i];
  } else if (*c.traceLine) {
    // rfind with position 0 only looks at the start, so this is a prefix test.
    EXPECT_TRUE(std::any_of(dev.lines.begin(), dev.lines.end(),
                            [&](const std::string& l) { return l.rfind(c.traceLine, 0) == 0; }))
        << c.traceLine;
  }
}

// Messages report the operand count the loop saw. With 35 numbers before w, the stack keeps 33,
// reports the rest as too many, and w gets 33. Thirty-three operands exceed what sc takes, so sc
// is skipped and no fill colour reaches the device. The operand count is checked before the types:
// "1 (x) 3 re" reports too few, and only with four operands is the string's position named.
INSTANTIATE_TEST_SUITE_P(
    RunLoop, OperatorChecks,
    testing::Values(
        // Surplus operands in front are dropped silently.
        CheckCase{"extra operands", "1 2 3 10 20 m 30 40 l S", "", "strokePathCaptured kind=0 pending=1 fill=0,0,0 "
                                                                  "stroke=0,0,0 path=m 10,20 l 30,40"},
        CheckCase{"too few", "5 l", "Too few (1) args to 'l' operator", ""},
        CheckCase{"too many for at-most count", "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 sc",
                  "Too many (33) args to 'sc' operator", "!changeFillColor"},
        CheckCase{"wrong type", "/F Tj", "Arg #0 to 'Tj' operator is wrong type (name)", "!beginTextOperator"},
        CheckCase{"wrong type later", "1 (x) 3 re", "Too few (3) args to 're' operator", ""},
        CheckCase{"wrong type position", "1 (x) 3 4 re", "Arg #1 to 're' operator is wrong type (string)", ""},
        CheckCase{"real for integer", "1.5 J", "Arg #0 to 'J' operator is wrong type (real)", "!changeLineCap"},
        CheckCase{"unknown", "1 2 foo 3 w", "Unknown operator 'foo'", "changeLineWidth 3"},
        CheckCase{"unknown in compatibility section", "BX 1 2 foo EX 3 w", "", "changeLineWidth 3"},
        CheckCase{"table operator in section still checked", "BX (a) w EX",
                  "Arg #0 to 'w' operator is wrong type (string)", ""},
        CheckCase{"nested sections", "BX BX EX foo EX bar", "Unknown operator 'bar'", ""},
        CheckCase{"leftover", "0 0 m 1 2", "Leftover args in content stream", ""},
        CheckCase{"too many operands",
                  "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 "
                  "35 w",
                  "Too many args in content stream", "changeLineWidth 33"},
        // Nothing checks where an operator stands.
        CheckCase{"text position outside BT", "2 3 Td", "", "changeTextPosition 2,3,2,3"},
        CheckCase{"text matrix outside BT", "1 0 0 1 5 6 Tm", "", "changeTextMatrix 1,0,0,1,5,6"},
        CheckCase{"ET without BT", "ET", "", "finishTextObject"},
        // Text before any Tf has neither font nor size: in a damaged stream
        // it is most often operators a string swallowed. It is not shown.
        CheckCase{"show without font", "BT (abc) Tj ET", "No font in show", "!beginTextOperator"},
        CheckCase{"quote without font", "(abc) '", "No font in move/show", "!changeTextPosition"},
        CheckCase{"double quote without font", "1 2 (abc) \"", "No font in move/set/show", "!changeWordSpacing"},
        CheckCase{"TJ without font", "[(a) 10 (b)] TJ", "No font in show/space", "!shiftText"},
        CheckCase{"font missing", "/F1 12 Tf", "Unknown font tag 'F1'", ""},
        CheckCase{"font missing shows in Helvetica", "/F1 12 Tf BT (a) Tj ET", "Text in font 'F1' is shown in Helvetica",
                  "beginTextOperator"},
        CheckCase{"ID outside BI", "ID", "Internal: got 'ID' operator", ""},
        CheckCase{"EI outside BI", "EI", "Internal: got 'EI' operator", ""},
        CheckCase{"unknown XObject", "/X9 Do", "XObject 'X9' is unknown", ""},
        CheckCase{"unknown ExtGState", "/G1 gs", "ExtGState 'G1' is unknown", ""},
        CheckCase{"unknown shading", "/Sh1 sh", "Unknown shading 'Sh1'", ""},
        CheckCase{"lineto without point", "5 5 l", "No current point in lineto", ""},
        CheckCase{"curveto without point", "1 2 3 4 5 6 c", "No current point in curveto", ""},
        CheckCase{"curveto1 without point", "1 2 3 4 v", "No current point in curveto1", ""},
        CheckCase{"curveto2 without point", "1 2 3 4 y", "No current point in curveto2", ""},
        CheckCase{"closepath without point", "h", "No current point in closepath", ""},
        CheckCase{"marked content is quiet", "/Span <</MCID 0>> BDC /Tag MP /P /Name DP EMC /X BMC EMC", "", ""}),
    [](const testing::TestParamInfo<CheckCase>& info) {
      // gtest allows only letters, digits and underscores in parameter names, so every other
      // character of the label becomes '_'.
      std::string n = info.param.label;
      for (char& ch : n) {
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return n;
    });

TEST(RunLoop, WeirdContents) {
  ScopedSettings settings;
  TraceDevice dev;
  // The document only supplies a page box and an object table; its own content is never run here.
  PdfDocument* doc = openBytes(onePagePdf("0 0 m"));
  ContentInterpreter* interp = new ContentInterpreter(doc->table(), &dev, nullptr, doc->catalog()->page(1)->mediaBox(),
                                                      nullptr, nullptr);
  PdfObject number;
  number.makeInt(3);
  testing::internal::CaptureStderr();
  // A bare integer as page contents is refused with a message instead of being run.
  interp->interpretContents(&number, true);
  EXPECT_CONTAINS(testing::internal::GetCapturedStderr(), "Weird page contents");
  // An array with one element that is not a stream runs nothing either.
  PdfObject array;
  array.makeArray(doc->table());
  PdfObject elem;
  elem.makeInt(1);
  array.getArray()->add(&elem);
  testing::internal::CaptureStderr();
  interp->interpretContents(&array, true);
  EXPECT_CONTAINS(testing::internal::GetCapturedStderr(), "Weird page contents");
  array.release();
  // The interpreter is deleted before the page calls are counted, so anything its destructor sends
  // to the device is counted as well.
  delete interp;
  // Built for a form: no page calls at all.
  EXPECT_EQ(dev.count("beginPage"), 0);
  EXPECT_EQ(dev.count("finishPage"), 0);
  delete doc;
}

TEST(RunLoop, ContentArrayRunsAsOneStream) {
  ScopedSettings settings;
  TraceDevice dev;
  // An operand list may straddle two streams of the array.
  PdfDocument* doc = openBytes(onePagePdf("10 20 m 30 ", "<< >>", {streamObject("", "40 l S")}, "", "[4 0 R 5 0 R]"));
  ASSERT_TRUE(doc->isOk());
  EXPECT_EQ(renderPage(doc, &dev), "");
  ASSERT_EQ(dev.paints.size(), 1u);
  // The 30 left on the stack at the end of the first stream pairs with the 40 at the start of the
  // second, giving one lineto to 30,40.
  EXPECT_EQ(dev.paints[0].path, "m 10,20 l 30,40");
  delete doc;
}

// Content holds no stream objects: a dictionary followed by the keyword
// stream (a cut or spliced file) is an operand, and the keyword an unknown
// operator; the rest of the content runs, the next stream's box included.
// Building a stream there once read the stream of the keyword after the
// lexer had moved on to the next one and freed it.
TEST(RunLoop, StreamKeywordInContentIsAnUnknownOperator) {
  const char* const kFirstBox = "m 0,0 l 100,0 l 100,100 l 0,100 l 0,0 h";
  const char* const kSecondBox = "m 150,150 l 190,150 l 190,190 l 150,190 l 150,150 h";
  // In the first two cases the "0 0 600 800 re" after the keyword builds a path that the second
  // stream's leading n drops unpainted, so only the two filled boxes remain. In the last two the
  // data sits in the same stream, and the n after it drops whatever path the data built.
  struct Case {
    const char* name;
    std::string first;
    std::string second;
    std::vector<std::string> paths;
  } cases[] = {
      {"ending the first of two streams", "0 0 1 rg 0 0 100 100 re f << /Length 28 >> stream 0 0 600 800 re",
       "n 1 0 0 rg 150 150 40 40 re f", {kFirstBox, kSecondBox}},
      {"ending its line in the first of two streams",
       "0 0 1 rg 0 0 100 100 re f << /Length 28 >> stream\n0 0 600 800 re", "n 1 0 0 rg 150 150 40 40 re f",
       {kFirstBox, kSecondBox}},
      {"with data and endstream inside one stream",
       "<< /Length 5 >> stream\n0 0 m\nendstream n 1 0 0 rg 150 150 40 40 re f", "", {kSecondBox}},
      // No Length to mend from "endstream" either: the data stays content.
      {"without a Length, with data and endstream",
       "<< >> stream\n0 0 m 9 9 l\nendstream n 1 0 0 rg 150 150 40 40 re f", "", {kSecondBox}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedSettings settings;
    TraceDevice dev;
    // An empty second part gives one content stream; otherwise the two parts go into a two-stream
    // contents array, as in ContentArrayRunsAsOneStream.
    PdfDocument* doc = openBytes(c.second.empty() ? onePagePdf(c.first)
                                                  : onePagePdf(c.first, "<< >>", {streamObject("", c.second)}, "",
                                                               "[4 0 R 5 0 R]"));
    ASSERT_TRUE(doc->isOk());
    EXPECT_CONTAINS(renderPage(doc, &dev), "Unknown operator 'stream'");
    std::vector<std::string> paths;
    for (const PaintCall& paint : dev.paints) paths.push_back(paint.path);
    EXPECT_EQ(paths, c.paths);
    delete doc;
  }
}

TEST(RunLoop, PageCallsInOrder) {
  ScopedSettings settings;
  TraceDevice dev;
  renderContent(&dev, "q 2 w Q");
  ASSERT_GE(dev.lines.size(), 5u);
  EXPECT_EQ(dev.lines[0], "beginPage 1");
  // refreshAllState: fill colour before the stroke colour space.
  std::vector<std::string> refresh(dev.lines.begin() + 1, dev.lines.begin() + 17);
  const char* order[] = {"changeLineDash",        "changeFlatness",        "changeLineJoin",
                         "changeLineCap",         "changeMiterLimit",      "changeLineWidth",
                         "changeFillColorSpace",  "changeFillColor",       "changeStrokeColorSpace",
                         "changeStrokeColor",     "changeBlendMode",       "changeFillOpacity",
                         "changeStrokeOpacity",   "changeFillOverprint",   "changeStrokeOverprint",
                         "changeFont"};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(refresh[i].rfind(order[i], 0), 0u) << refresh[i];
  EXPECT_EQ(dev.lines.back(), "finishPage");
  // The page wraps its contents in one save level of its own.
  EXPECT_EQ(dev.count("pushState"), 2);
  EXPECT_EQ(dev.count("popState"), 2);
}

TEST(RunLoop, UnbalancedSavesAreUnwound) {
  ScopedSettings settings;
  TraceDevice dev;
  renderContent(&dev, "q q q 0 0 m Q Q Q Q Q");
  // Three q plus the page's own save make 4 pushes; five Q plus the page's closing restore make 6
  // pops.
  EXPECT_EQ(dev.count("pushState"), 4);
  // Two extra "Q" at the bottom still reach the device.
  EXPECT_EQ(dev.count("popState"), 6);
  TraceDevice open;
  renderContent(&open, "q q q");
  EXPECT_EQ(open.count("pushState"), 4);
  // Saves the content leaves open are popped at the end: three q and the page save give four pops
  // with no Q in the content.
  EXPECT_EQ(open.count("popState"), 4);
}

TEST(RunLoop, FlushEvery20000Operators) {
  ScopedSettings settings;
  std::string content;
  // 20001 operators: one flush when the counter reaches 20000, and one at the end of the run for
  // the single operator left on the counter.
  for (int i = 0; i < 20001; ++i) content += "n\n";
  TraceDevice dev;
  renderContent(&dev, content);
  EXPECT_EQ(dev.count("flushOutput"), 2);
  TraceDevice exact;
  // 40000 characters is exactly 20000 "n\n" pairs.
  content.resize(20000 * 2);
  renderContent(&exact, content);
  // The counter flush, and none at the end (the counter is 0 again).
  EXPECT_EQ(exact.count("flushOutput"), 1);
}

// calls counts the abort checks made; the check reports abort once calls reaches stopAt.
struct AbortData {
  int calls = 0;
  int stopAt = 0;
  TraceDevice* dev = nullptr;
};

TEST(RunLoop, AbortChecksContinueAfterAFlush) {
  ScopedSettings settings;
  std::string content;
  for (int i = 0; i < 30000; ++i) content += "1 w\n";
  PdfDocument* doc = openBytes(onePagePdf(content));
  TraceDevice dev;
  AbortData data;
  data.dev = &dev;
  data.stopAt = 2300;  // 11 operators per check: past the first flush
  auto check = [&data] { return ++data.calls >= data.stopAt; };
  testing::internal::CaptureStderr();
  doc->renderPage(&dev, 1, 72, 72, 0, false, true, false, check);
  testing::internal::GetCapturedStderr();
  // The check answered true on its 2300th call, and no check followed. At 11 operators per check
  // that is about 25300 operators, so the widths seen lie between the 20000 flush and the 30000 in
  // the stream.
  EXPECT_EQ(data.calls, 2300);
  int widths = dev.count("changeLineWidth") - 1;  // one from refreshAllState
  EXPECT_GT(widths, 20000);
  EXPECT_LT(widths, 30000);
  delete doc;
}

TEST(RunLoop, PrintCommandsTrace) {
  // The settings text turns on the stdout trace of each operator, marked content and leftover
  // operands.
  ScopedSettings settings("printCommands yes\n");
  TraceDevice dev;
  testing::internal::CaptureStdout();
  renderContent(&dev, "1 0 0 RG /Span <</MCID 3>> BDC EMC /P MP 7 8");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_CONTAINS(out, "***** page 1 *****\n");
  EXPECT_CONTAINS(out, "***** MediaBox = ll:0,0 ur:200,200\n");
  EXPECT_CONTAINS(out, "RG 1 0 0\n");
  EXPECT_CONTAINS(out, "  marked content: Span << /MCID 3 >>\n");
  EXPECT_CONTAINS(out, "MP /P\n  mark point: P \n");
  // The two numbers after the last operator are reported as leftovers, with their count.
  EXPECT_CONTAINS(out, "2 leftovers: 7 8\n");
}

TEST(RunLoop, QuietWithoutPrintCommands) {
  ScopedSettings settings;
  TraceDevice dev;
  testing::internal::CaptureStdout();
  // Without printCommands, the same kind of content writes nothing to stdout.
  renderContent(&dev, "1 0 0 RG /Span BMC EMC");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// ---------------------------------------------------------------------------
// Capture tracking of the run loop

TEST(CaptureTracking, PendingOnlyWhilePaintingAndRectangleFlag) {
  ScopedSettings settings;
  TraceDevice dev;
  // Only with captureShapes set does the device record paintPending and paintKind for a paint.
  dev.captureShapes = 1;
  renderContent(&dev, "10 10 50 50 re h f");
  ASSERT_EQ(dev.paints.size(), 1u);
  EXPECT_EQ(dev.paints[0].paintPending, 1);
  EXPECT_EQ(dev.paints[0].paintKind, 2);
  EXPECT_EQ(settings->lastPathWasRectangle, 1);

  // The settings object outlives each render, so every check reads what its own content left in
  // lastPathWasRectangle.
  renderContent(&dev, "10 10 m 50 50 l S");
  EXPECT_EQ(settings->lastPathWasRectangle, 0);
  renderContent(&dev, "10 10 50 50 re n");
  EXPECT_EQ(settings->lastPathWasRectangle, 0);
  renderContent(&dev, "10 10 50 50 re W n q Q");
  EXPECT_EQ(settings->lastPathWasRectangle, 0);
  // A rectangle left open, with no operator painting or ending it, keeps the flag set.
  renderContent(&dev, "10 10 50 50 re 1 w");
  EXPECT_EQ(settings->lastPathWasRectangle, 1);
}

// ---------------------------------------------------------------------------
// Resource scopes

TEST(ResourceScopes, InnerNamesWinAndMissingResourcesFallThrough) {
  ScopedSettings settings;
  TraceDevice dev;
  // /G is defined by the page (width 2) and by form 5 (width 7); form 6 has
  // no resources of its own and sees the page's /G.
  std::string res = "<< /ExtGState << /G << /CA 0.25 >> >> /XObject << /F1 5 0 R /F2 6 0 R >> >>";
  std::string form1 = streamObject("/Type /XObject /Subtype /Form /BBox [0 0 10 10] "
                                   "/Resources << /ExtGState << /G << /CA 0.5 >> >> >>",
                                   "/G gs");
  std::string form2 = streamObject("/Subtype /Form /BBox [0 0 10 10]", "/G gs");
  std::string err = renderContent(&dev, "/F1 Do /F2 Do", res, {form1, form2});
  EXPECT_EQ(err, "");
  // Form 1 (object 5) finds its own /G with CA 0.5. Form 2 (object 6) has no Resources and falls
  // through to the page's /G with CA 0.25. The first line comes from the refresh.
  std::vector<std::string> opacities;
  for (const std::string& l : dev.lines) {
    if (l.rfind("changeStrokeOpacity", 0) == 0) opacities.push_back(l);
  }
  ASSERT_EQ(opacities.size(), 3u);  // refresh, form 1, form 2
  EXPECT_EQ(opacities[1], "changeStrokeOpacity 0.5");
  EXPECT_EQ(opacities[2], "changeStrokeOpacity 0.25");
}

TEST(ResourceScopes, ColorSpaceEntryThatIsNotADictionaryIsSkipped) {
  ScopedSettings settings;
  TraceDevice dev;
  std::string res = "<< /ColorSpace << /CS0 /DeviceCMYK >> /XObject << /F 5 0 R >> >>";
  // The form's /ColorSpace is a number, not a dictionary, so the lookup skips it and finds the
  // page's CS0 without a message.
  std::string form = streamObject("/Subtype /Form /BBox [0 0 10 10] /Resources << /ColorSpace 12 >>", "/CS0 cs");
  EXPECT_EQ(renderContent(&dev, "/F Do", res, {form}), "");
  EXPECT_EQ(dev.count("changeFillColorSpace DeviceCMYK"), 1);
}

// ---------------------------------------------------------------------------
// Graphics-state operators

TEST(StateOperators, LineAttributesAndTransform) {
  ScopedSettings settings;
  TraceDevice dev;
  EXPECT_EQ(renderContent(&dev, "2 0 0 2 5 6 cm 3 w 1 J 2 j 4 M [3 (x) 1] 0.5 d [] 0 d 7.9 i /Perceptual ri"), "");
  EXPECT_EQ(dev.count("changeTransform 2,0,0,2,5,6"), 1);
  EXPECT_EQ(dev.count("changeLineWidth 3"), 1);
  EXPECT_EQ(dev.count("changeLineCap 1"), 1);
  EXPECT_EQ(dev.count("changeLineJoin 2"), 1);
  EXPECT_EQ(dev.count("changeMiterLimit 4"), 1);
  EXPECT_EQ(dev.count("changeLineDash 3"), 1);
  EXPECT_EQ(dev.count("changeLineDash 0"), 2);  // refresh and the empty array
  // A flatness of 7.9 reaches the device as 7, its fraction dropped.
  EXPECT_EQ(dev.count("changeFlatness 7"), 1);
}

TEST(StateOperators, ExtGStateEntries) {
  ScopedSettings settings;
  // With /OP alone, the one value sets both the stroke and the fill overprint. When /op is present
  // it sets the fill one alone, so /Sep gives fill 0 and stroke 1. An unknown /BM name and a
  // non-dictionary entry each produce a message and no device call.
  const char* res =
      "<< /ExtGState << /LW << /LW 5 /D [[1] 0] >> /Both << /OP true >> /Sep << /op false /OP true >> "
      "/Alpha << /ca 0.3 /CA 0.6 /BM /Multiply >> /BadBM << /BM /Foo >> /NotDict 7 >> >>";
  struct {
    const char* content;
    std::vector<std::string> calls;
    const char* message;
  } cases[] = {
      {"/LW gs", {}, ""},
      {"/Both gs", {"changeStrokeOverprint 1", "changeFillOverprint 1"}, ""},
      {"/Sep gs", {"changeFillOverprint 0", "changeStrokeOverprint 1"}, ""},
      {"/Alpha gs", {"changeBlendMode 1", "changeFillOpacity 0.3", "changeStrokeOpacity 0.6"}, ""},
      {"/BadBM gs", {}, "Invalid blend mode in ExtGState"},
      {"/NotDict gs", {}, "ExtGState 'NotDict' is wrong type"},
  };
  for (auto& c : cases) {
    TraceDevice dev;
    std::string err = renderContent(&dev, c.content, res);
    if (*c.message) {
      EXPECT_CONTAINS(err, c.message);
    } else {
      EXPECT_EQ(err, "") << c.content;
    }
    // The lines between the refresh and the page's closing restore.
    std::vector<std::string> got;
    // (the end of the run flushes, the page restores and ends).
    for (size_t i = 18; i + 3 < dev.lines.size(); ++i) got.push_back(dev.lines[i]);
    EXPECT_EQ(got, c.calls) << c.content;
  }
}

}  // namespace
