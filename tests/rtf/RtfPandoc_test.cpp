// Documents of synthetic models read back by pandoc, an independent RTF
// reader: table cells, embedded pictures and hostile text. Skipped when
// pandoc is not installed.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "WriterTestSupport.h"
#include "RtfModelKit.h"
#include "rtf/RtfExport.h"
#include "MissingTool.h"

namespace {

using rtfkit::line;

// True only when `pandoc --version` exits with status 0 through the shell. A missing binary and a
// shell that cannot start both count as no pandoc.
bool havePandoc() { return std::system("pandoc --version > /dev/null 2>&1") == 0; }

// Collects everything the command writes to its standard output, in 4096-byte reads until fread
// returns 0. The exit status is dropped, and a failed popen gives an empty string.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

// Splits on runs of whitespace by stream extraction, so empty or blank text gives no words.
std::vector<std::string> wordsOf(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// A cell of the given row from its four edges, with width and height derived: cellAt(1, 100, 500,
// 200, 530) has width 100 and height 30.
TableCellRecord cellAt(int row, double l, double t, double r, double b) {
  TableCellRecord c;
  c.row = row;
  c.left = l, c.top = t, c.right = r, c.bottom = b, c.width = r - l, c.height = b - t;
  return c;
}

// The left column is one cell merged over two rows: a starts the merge and a2 continues it, both
// holding the same text object. Reading "tallcell" once means the merged text is written a single
// time; the header spans the two right-hand columns of row 2.
TEST(PandocTest, TableCellsWithMergedTextOnce) {
  if (!havePandoc()) SKIP_OR_FAIL_FOR_MISSING("pandoc is not installed");
  TempFolder folder;
  KVPdf model;
  KVPdfPage* p = rtfkit::page(model);
  KVPdfText* tall = line(model, U"tallcell", 105, 505, 190, 517);
  KVPdfText* head = line(model, U"spanned header", 205, 505, 390, 517);
  KVPdfText* b1 = line(model, U"bone", 205, 535, 290, 547);
  KVPdfText* c1 = line(model, U"cone", 305, 535, 390, 547);
  TableRecord table;
  table.x = 100, table.y = 500, table.width = 300, table.height = 60;
  TableCellRecord a = cellAt(1, 100, 500, 200, 530);
  a.mergeStart = true;
  a.texts.push_back(tall);
  TableCellRecord h = cellAt(1, 200, 500, 400, 530);
  h.texts.push_back(head);
  TableCellRecord a2 = cellAt(2, 100, 530, 200, 560);
  a2.mergeContinue = true;
  a2.texts.push_back(tall);
  TableCellRecord b = cellAt(2, 200, 530, 300, 560);
  b.texts.push_back(b1);
  TableCellRecord c = cellAt(2, 300, 530, 400, 560);
  c.texts.push_back(c1);
  table.cells = {a, h, a2, b, c};
  p->tables.push_back(table);
  model.outputPath = folder / "t.rtf";
  ASSERT_EQ(exportRtf(model), 0);
  // The words of pandoc's reading: its Str elements. It reads the table
  // box's shape properties as text of the first cell; they are cut off.
  std::string native;
  // Whitespace is dropped so that the Str and Link patterns match however pandoc wraps its native
  // output.
  for (char ch : run("pandoc -f rtf -t native '" + model.outputPath + "'")) {
    if (!isspace(static_cast<unsigned char>(ch))) native += ch;
  }
  const std::string leaked =
      "shapeType1lTxid31832fFilled0fLine0dxTextLeft0dyTextTop0dxTextRight0dyTextBottom0fBehindDocument1";
  std::vector<std::string> words;
  // Each Str" opens a word that runs from four characters later to the next quote. A word starting
  // with the leaked properties keeps only what follows them, so "...fBehindDocument1tallcell"
  // counts as tallcell.
  for (size_t at = native.find("Str\""); at != std::string::npos; at = native.find("Str\"", at + 1)) {
    size_t end = native.find('"', at + 4);
    std::string w = native.substr(at + 4, end - at - 4);
    if (w.compare(0, leaked.size(), leaked) == 0) w = w.substr(leaked.size());
    words.push_back(w);
  }
  std::map<std::string, int> counts;
  for (const std::string& w : words) ++counts[w];
  // A word never read is created with count 0 by operator[], so it fails the count of 1.
  for (const char* w : {"tallcell", "spanned", "header", "bone", "cone"}) EXPECT_EQ(counts[w], 1) << w;
}

TEST(PandocTest, ExtractedPictureIsTheModelsFile) {
  if (!havePandoc()) SKIP_OR_FAIL_FOR_MISSING("pandoc is not installed");
  TempFolder folder;
  std::string png = tinyPng();
  writeFile(folder / "picture.png", png);
  KVPdf model;
  KVPdfPage* p = rtfkit::page(model);
  KVPdfImage* image = new KVPdfImage;
  image->x = 72, image->y = 72, image->width = 100, image->height = 80;
  image->path = folder / "picture.png";
  p->images.push_back(image);
  p->texts.push_back(line(model, U"caption", 72, 160, 200, 172));
  model.outputPath = folder / "p.rtf";
  ASSERT_EQ(exportRtf(model), 0);
  std::string media = folder / "media";
  // Runs from inside the folder so that --extract-media=media writes into folder/media, the folder
  // listed below. Only what pandoc extracted is checked, not its exit status.
  run("cd '" + folder.path() + "' && pandoc -f rtf -t plain --extract-media=media p.rtf");
  std::vector<std::string> found;
  if (DIR* d = opendir(media.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') found.push_back(e->d_name);
    }
    closedir(d);
  }
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(readFile(media + "/" + found[0]), png);
}

TEST(PandocTest, HostileTextAndLinksComeBack) {
  if (!havePandoc()) SKIP_OR_FAIL_FOR_MISSING("pandoc is not installed");
  TempFolder folder;
  KVPdf model;
  KVPdfPage* p = rtfkit::page(model);
  // Braces, backslashes, a literal \par, a tab and the control U+0001. The expected words keep the
  // first three as text, split at the tab and lose the control, so ctl\x01x becomes ctlx.
  p->texts.push_back(line(model, U"open{ close} back\\slash \\par tab\tbed ctl\x01x", 72, 100, 500, 112));
  const char* uris[] = {"http://e.com/a{b}", "http://e.com/q\"t\"", "http://e.com/b\\s", "http://e.com/sp ace",
                        "http://e.com/\xE4\xB8\xAD"};
  for (int i = 0; i < 5; ++i) {
    double y = 140 + 20 * i;
    p->texts.push_back(line(model, U"word" + std::u32string(1, U'0' + i), 72, y, 150, y + 12));
    LinkRecord link;
    link.kind = 3;
    link.uri = uris[i];
    // The link box is the line's box widened by 2 on each side and 0.5 up and down, for y from 140
    // to 220 in steps of 20.
    link.left = 70, link.right = 152, link.top = y - 0.5, link.bottom = y + 12.5;
    p->links.push_back(link);
  }
  model.outputPath = folder / "h.rtf";
  ASSERT_EQ(exportRtf(model), 0);
  std::string plain = run("pandoc -f rtf -t plain '" + model.outputPath + "'");
  std::vector<std::string> words = wordsOf(plain);
  std::vector<std::string> expected = {"open{", "close}", "back\\slash", "\\par", "tab", "bed", "ctlx",
                                       "word0", "word1", "word2", "word3", "word4"};
  EXPECT_EQ(words, expected) << plain;
  std::string native;
  for (char ch : run("pandoc -f rtf -t native '" + model.outputPath + "'")) {
    if (!isspace(static_cast<unsigned char>(ch))) native += ch;
  }
  // The targets as pandoc reports them: braces, quote, backslash, space and the three UTF-8 bytes
  // of the last address are percent-encoded, for example { becomes %7B.
  const char* targets[] = {"http://e.com/a%7Bb%7D", "http://e.com/q%22t%22", "http://e.com/b%5Cs",
                           "http://e.com/sp%20ace", "http://e.com/%E4%B8%AD"};
  for (int i = 0; i < 5; ++i) {
    // Written without spaces to match the stripped native text: a link with empty attributes whose
    // content is the word and a Space, followed by its target.
    std::string link = "Link(\"\",[],[])[Str\"word" + std::to_string(i) + "\",Space](\"" + targets[i] + "\"";
    EXPECT_NE(native.find(link), std::string::npos) << link << "\n" << native;
  }
}

}  // namespace
