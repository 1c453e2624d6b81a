// The document model, runs, paragraphs, the header and the published file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "TestFiles.h"
#include "rtf/RtfDocument.h"

namespace {

// mkdtemp fills in the six X characters in place and creates the folder with mode 0700; if it
// fails the result is empty, so later paths start at the root, such as "/out.rtf".
std::string scratchFolder() {
  char pattern[] = "/tmp/rtfdocXXXXXX";
  const char* made = mkdtemp(pattern);
  return made ? made : "";
}

// Counts the folder's entries other than "." and "..", which ls -A leaves out, by piping them
// through wc -l. It gives -1 when the pipe cannot be opened or no number comes back.
int entriesIn(const std::string& folder) {
  std::string command = "ls -A '" + folder + "' | wc -l";
  FILE* p = popen(command.c_str(), "r");
  int n = -1;
  if (p) {
    if (std::fscanf(p, "%d", &n) != 1) n = -1;
    pclose(p);
  }
  return n;
}

// The name becomes the suffix of the generated test name, so it must hold only letters, digits and
// underscores.
struct RunCase {
  const char* name;
  RtfRun run;
  std::string rtf;
};

RtfRun boldRun() {
  RtfRun r;
  r.wideText = U"Hi";
  r.fontNumber = 2;
  r.fontHalfPoints = 24;
  r.colorNumber = 3;
  r.bold = true;
  r.newParagraph = true;
  return r;
}

RtfRun spacerRun() {
  RtfRun r;
  r.spacer = true;
  // The spacing is in centimetres: -10 points / 28.346 is about -0.3528 cm, and times 567 twips
  // per cm that is -200, written as \sl-200.
  r.lineSpacing = -10 / 28.346;
  return r;
}

// At 567 twips per cm, 0.03 cm is 17.01 twips and no \li is written. 0.04 cm is 22.68 twips,
// written as \li22, which cuts the fraction off.
RtfRun withIndent(float cm) {
  RtfRun r;
  r.wideText = U"x";
  r.leftIndent = cm;
  return r;
}

RtfRun linkRun(const std::string& url) {
  RtfRun r;
  r.wideText = U"go";
  r.colorNumber = 5;
  r.isHyperlink = true;
  r.url = url;
  return r;
}

RtfRun flagsRun() {
  RtfRun r;
  r.wideText = U"c";
  r.prefix = "P";
  r.columnBreak = true;
  r.inTable = true;
  r.italic = true;
  r.paragraphEnd = true;
  // 0.5 cm is 283.5 twips, written as \sl283.
  r.lineSpacing = 0.5;
  return r;
}

RtfRun hiddenRun() {
  RtfRun r;
  r.wideText = U"ocr";
  r.hidden = true;
  r.colorNumber = 2;
  return r;
}

RtfRun wordParRun() {
  RtfRun r;
  // The text holds a real backslash, so the output must double it and the reader sees text, not a
  // paragraph mark.
  r.wideText = U"\\par ";
  return r;
}

class RunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunTest, Renders) { EXPECT_EQ(GetParam().run.toRtf(), GetParam().rtf); }

// A link run with a target wraps its text in a HYPERLINK field and moves the colour into the
// result group. With an empty target it falls back to a plain run that keeps \cf5.
INSTANTIATE_TEST_SUITE_P(
    Table, RunTest,
    ::testing::Values(
        RunCase{"bold", boldRun(), "\\pard\\plain\\sl0\\slmult0 \\ql{\\f2\\b\\fs24\\cf3{Hi}}\n"},
        RunCase{"spacer", spacerRun(), "\\plain\\sl-200\\slmult0 \\ql{\\f0\\fs18\\par}\n"},
        RunCase{"indent17twips", withIndent(0.03f), "\\plain\\sl0\\slmult0 \\ql{\\f0\\fs18{x}}\n"},
        RunCase{"indent22twips", withIndent(0.04f), "\\plain\\li22\\sl0\\slmult0 \\ql{\\f0\\fs18{x}}\n"},
        RunCase{"link", linkRun("x"),
                "\\plain\\sl0\\slmult0 \\ql{\\f0\\fs18{\\field {\\*\\fldinst {HYPERLINK \"x\" }}{\\fldrslt {\\cf5 "
                "go}}}}\n"},
        RunCase{"linkWithoutTarget", linkRun(""), "\\plain\\sl0\\slmult0 \\ql{\\f0\\fs18\\cf5{go}}\n"},
        RunCase{"flags", flagsRun(), "P\\column\\plain\\intbl\\sl283\\slmult0 \\ql{\\f0\\i\\fs18{c}}\\par\n"},
        RunCase{"hidden", hiddenRun(), "\\plain\\sl0\\slmult0 \\ql{\\f0\\fs18\\v\\cf2{ocr}}\n"},
        RunCase{"wordPar", wordParRun(), "\\plain\\sl0\\slmult0 \\ql{\\f0\\fs18{\\\\par }}\n"}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

TEST(ParagraphTest, PrefixRunsAndSectionBreak) {
  RtfParagraph p;
  EXPECT_EQ(p.lastRun(), nullptr);
  p.prefix = "X";
  EXPECT_EQ(p.toRtf(), "X");
  // addRun returns the paragraph's run count after the add, so the first run is 1.
  EXPECT_EQ(p.addRun(U"a", 1, 20, false, true, 2, true, false), 1);
  RtfRun* run = p.lastRun();
  ASSERT_NE(run, nullptr);
  EXPECT_TRUE(run->italic && run->inTable && !run->newParagraph && run->leftIndent == 0);
  EXPECT_EQ(p.toRtf(), "X\\plain\\intbl\\sl0\\slmult0 \\ql{\\f1\\i\\fs20\\cf2{a}}\n");
  // 21 cm times 567 is 11907 twips. 29.7 cm is 16839.9 twips, cut to 16839.
  p.setSectionBreak(21, 29.7f, 0, 0, 0, 0);
  EXPECT_EQ(p.prefix, "\\sect\\sbkpage\\sectd\\pard\\plain\\pgwsxn11907\\pghsxn16839\\margl0\\margr0\\margt0\\margb0");
  // Margins are passed top, bottom, left, right and written left, right, top, bottom.
  p.setSectionBreak(1, 1, 1, 2, 3, 4);
  // Top 1, bottom 2, left 3 and right 4 cm give margl 1701, margr 2268, margt 567 and margb 1134.
  EXPECT_EQ(p.prefix, "\\sect\\sbkpage\\sectd\\pard\\plain\\pgwsxn567\\pghsxn567\\margl1701\\margr2268\\margt567\\margb1134");
}

TEST(DocumentTest, AddsItemsInOrderWithOneBasedIndexes) {
  RtfDocument d;
  EXPECT_EQ(d.lastParagraph(), nullptr);
  EXPECT_EQ(d.lastDrawing(), nullptr);
  EXPECT_EQ(d.lastTableBox(), nullptr);
  // Each add returns a 1-based index counted within its own kind, and also appends an entry to
  // d.order.
  EXPECT_EQ(d.addPicture("p", 1, 2, 3, 4), 1);
  EXPECT_EQ(d.addDrawing(), 1);
  EXPECT_EQ(d.addDrawing(), 2);
  EXPECT_EQ(d.addParagraph(), 1);
  EXPECT_EQ(d.addTableBox(1, 2, 3, 4), 1);
  std::unique_ptr<RtfRun> run(new RtfRun);
  RtfRun* raw = run.get();
  // The text box takes ownership of the run; the pointer check below shows it keeps that same
  // object.
  EXPECT_EQ(d.addTextBox(1, 2, 3, 4, std::move(run)), 1);
  EXPECT_EQ(d.textBoxes[0]->run.get(), raw);
  ASSERT_EQ(d.order.size(), 6u);
  // Each row is {index within kind, kind}: picture 2, drawings 3, paragraph 1, table box 4, text
  // box 5, in the order they were added.
  int expected[][2] = {{1, 2}, {1, 3}, {2, 3}, {1, 1}, {1, 4}, {1, 5}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(d.order[i].index, expected[i][0]);
    EXPECT_EQ(d.order[i].kind, expected[i][1]);
  }
  RtfTableBox* box = d.lastTableBox();
  EXPECT_EQ(box->lastRow(), nullptr);
  EXPECT_EQ(box->addRow(), 1);
  EXPECT_EQ(box->lastRow()->lastCell(), nullptr);
  // rightEdge 1234.9 and width 99.5 come back as 1234 and 99, so the fraction is cut off, not
  // rounded.
  EXPECT_EQ(box->lastRow()->addCell(true, false, 1234.9f, 3, 99.5f), 1);
  EXPECT_EQ(box->lastRow()->lastCell()->rightEdge, 1234);
  EXPECT_EQ(box->lastRow()->lastCell()->width, 99);
}

TEST(DocumentTest, HeaderGoldens) {
  struct Case {
    float width, height, marginLeft;
    std::string expected;
  } cases[] = {
      {0, 0, 0, "\\paperw11906\\paperh16838\\margl0\\margr0\\margt0\\margb0"},
      {0, 29.7f, 0, "\\paperw11906\\paperh16839\\margl0"},
      {21, 0, 0, "\\paperw11907\\paperh16838"},
      {0, 0, 2.5f, "\\margl1419\\margr0"},
      {0, 0, -1, "\\margl0\\margr0"},
  };
  for (const Case& c : cases) {
    RtfDocument d;
    d.setPaperWidth(c.width);
    d.setPaperHeight(c.height);
    d.setMarginLeft(c.marginLeft);
    // Each expected piece is searched as a substring of the whole header, and a failure prints the
    // piece.
    EXPECT_NE(d.toRtf().find(c.expected), std::string::npos) << c.expected;
  }
  RtfDocument d;
  d.setFontList("Arial;Times New Roman;");
  std::string text = d.toRtf();
  // rfind from position 0 works as a starts-with test. The trailing semicolon of the font list
  // adds no empty font.
  EXPECT_EQ(text.rfind("{\\rtf1\\ansi\\ansicpg936\\deff0\\deflang1033\\deflangfe2052{\\fonttbl{\\f0 Arial}{\\f1 Times New "
                       "Roman}}{\\colortbl}{\\stylesheet",
                       0),
            0u);
  EXPECT_NE(text.find("\\snext11 \\ssemihidden Normal Table;}}{\\*\\latentstyles"), std::string::npos);
  EXPECT_NE(text.find("\\rsid13385291}{\\*\\generator Msftedit 5.41.21.2500;}\\paperw11906"), std::string::npos);
  EXPECT_NE(text.find("\\margb0\\gutter0\\deftab420\\ftnbj\\aenddoc\\hyphcaps0\\formshade\\horzsect\\viewkind1"
                      "\\viewscale100\\pgbrdrhead"),
            std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 16), "\\nogrowautofit }");
  // The fixed style sheet and layout switches, by their lengths.
  size_t sheet = text.find("{\\stylesheet");
  // The style sheet up to the generator group is a fixed 750 bytes; a change to it breaks this
  // count.
  EXPECT_EQ(text.find("{\\*\\generator") - sheet, 750u);
  size_t switches = text.find("\\pgbrdrhead");
  // This counts from \pgbrdrhead up to, but not including, the closing brace.
  EXPECT_EQ(text.size() - 1 - switches, 233u);
}

TEST(DocumentTest, FontTable) {
  EXPECT_EQ(buildFontTable(""), "");
  // Empty names are skipped and the numbering does not leave a gap, so "b" is \f1.
  EXPECT_EQ(buildFontTable("a;;b"), "{\\f0 a}{\\f1 b}");
  EXPECT_EQ(buildFontTable(";a"), "{\\f0 a}");
  // A name cannot end the table or leave ASCII.
  EXPECT_EQ(buildFontTable("x}{\\\xC3\xA9;"), "{\\f0 x\\}\\{\\\\\\'c3\\'a9}");
}

// Items render by walking d.order. The two bogus entries at the end point at a missing drawing and
// an unknown kind.
TEST(DocumentTest, ItemsRenderInTheirOrder) {
  RtfDocument d;
  d.addDrawing();
  d.addParagraph();
  d.lastParagraph()->prefix = "[P]";
  d.addDrawing();
  d.lastDrawing()->kind = 0;
  RtfDrawingSegment straight;
  straight.segmentKind = 0;
  d.lastDrawing()->segments.push_back(straight);
  d.order.push_back({7, 3});  // no such drawing: nothing
  d.order.push_back({1, 9});  // no such kind: nothing
  std::string text = d.toRtf();
  size_t firstShape = text.find("{\\shp");
  size_t paragraph = text.find("[P]");
  size_t line = text.find("\\shplid15300");
  EXPECT_LT(firstShape, paragraph);
  EXPECT_LT(paragraph, line);
  // No shape follows the line, so the bogus order entries wrote nothing.
  EXPECT_EQ(text.find("{\\shp", line), std::string::npos);
}

TEST(WriteTest, PublishesWholeAndReplaces) {
  std::string folder = scratchFolder();
  std::string path = folder + "/out.rtf";
  RtfDocument d;
  d.addParagraph();
  d.lastParagraph()->prefix = "first";
  ASSERT_TRUE(d.writeToFile(path));
  EXPECT_EQ(readFile(path), d.toRtf());
  d.lastParagraph()->prefix = "second";
  ASSERT_TRUE(d.writeToFile(path));
  EXPECT_EQ(readFile(path), d.toRtf());
  // One entry left after two writes means the replace leaves no temporary file beside the output.
  EXPECT_EQ(entriesIn(folder), 1);
  std::remove(path.c_str());
  rmdir(folder.c_str());
}

TEST(WriteTest, UnwritablePlacesCreateNothing) {
  std::string folder = scratchFolder();
  RtfDocument d;
  // A missing parent folder and an empty path both fail.
  EXPECT_FALSE(d.writeToFile(folder + "/missing/out.rtf"));
  EXPECT_FALSE(d.writeToFile(""));
  // A folder in the way stays a folder.
  std::string sub = folder + "/taken";
  mkdir(sub.c_str(), 0700);
  EXPECT_FALSE(d.writeToFile(sub));
  EXPECT_EQ(entriesIn(folder), 1);
  rmdir(sub.c_str());
  // Root ignores folder permissions, so the read-only case would not fail when run as root.
  if (geteuid() != 0) {
    chmod(folder.c_str(), 0500);
    EXPECT_FALSE(d.writeToFile(folder + "/out.rtf"));
    chmod(folder.c_str(), 0700);
  }
  // Zero entries means no failed attempt left a partial or temporary file behind.
  EXPECT_EQ(entriesIn(folder), 0);
  rmdir(folder.c_str());
}

// A write cut short by a file-size limit fails and keeps the file that was
// there; the limit is set in a child so the test process keeps its own.
TEST(WriteTest, FailedWriteKeepsTheOldFile) {
  std::string folder = scratchFolder();
  std::string path = folder + "/out.rtf";
  {
    std::ofstream old(path, std::ios::binary);
    old << "old";
  }
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Ignoring SIGXFSZ makes a write past the limit return an error instead of killing the child.
    std::signal(SIGXFSZ, SIG_IGN);
    // 4096 bytes is far below the 100000-byte paragraph written next.
    struct rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    RtfDocument d;
    d.addParagraph();
    d.lastParagraph()->prefix = std::string(100000, 'x');
    // The exit code is 0 exactly when writeToFile reports failure. _exit skips the test
    // framework's exit handlers and any flushing of buffers the child inherited.
    _exit(d.writeToFile(path) ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // This ensures the child ended normally and was not killed by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the cut write was reported as written";
  EXPECT_EQ(readFile(path), "old");
  EXPECT_EQ(entriesIn(folder), 1);
  std::remove(path.c_str());
  rmdir(folder.c_str());
}

}  // namespace
