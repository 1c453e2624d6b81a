/*
 * Exercises CodeToUnicodeMap end to end: parsing ToUnicode CMap text, the cidToUnicode and
 * unicodeToUnicode file readers, maps built from a 256-entry table, and the most-recent-first
 * cache. Most tests call parse, which wraps the text in a ByteString, captures stderr while
 * fromToUnicodeCMap runs, and leaves both the map and the exact error text in a Parsed that
 * releases the map when it goes out of scope. valuesOf reads back the values of one code through
 * lookup with a chosen capacity. ToUnicodeFiles serves usecmap names from in-memory strings and
 * logs every name requested, so the tests can check which files were actually opened. TempFile
 * writes real files for the readers that take a path.
 */
#include "fonts/CodeToUnicodeMap.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "document/ByteString.h"
#include "fonts/TextFileSource.h"

namespace {

using Values = std::vector<uint32_t>;

// lookup writes at most capacity values into out and returns how many it wrote, so the vector
// holds exactly those. capacity must stay at or below 8, the size of out; for example, capacity 1
// on a code mapped to 0x66 0x69 gives {0x66}.
Values valuesOf(const CodeToUnicodeMap* map, uint32_t code, int capacity = 8) {
  uint32_t out[8] = {0};
  int n = map->lookup(code, out, capacity);
  return Values(out, out + n);
}

// ToUnicode files from strings; records the names asked for.
class ToUnicodeFiles : public TextFileSource {
 public:
  // Maps a usecmap name to its CMap text. fmemopen reads straight from the stored string's buffer,
  // so an entry must not change while a stream opened on it is in use.
  std::map<std::string, std::string> texts;
  // Every name passed to openToUnicodeFile, in call order, including names with no text; the tests
  // compare it to see which names reached the file source at all.
  std::vector<std::string> asked;
  // Only ToUnicode files are served; requests for the other two file kinds always get null.
  FILE* openUnicodeMapFile(const ByteString*) override { return nullptr; }
  FILE* openCMapFile(const ByteString*, const ByteString*) override { return nullptr; }
  FILE* openToUnicodeFile(const ByteString* name) override {
    // The name is recorded before the lookup, so misses show up in asked as well.
    asked.push_back(name->cString());
    auto it = texts.find(name->cString());
    if (it == texts.end()) {
      return nullptr;
    }
    // fmemopen takes a non-const buffer, but the stream is opened read-only ("r"), so the string
    // is never written through it.
    return fmemopen(const_cast<char*>(it->second.data()), it->second.size(), "r");
  }
};

// Owns one reference to the parsed map and drops it on destruction. messages holds everything
// written to stderr during parsing, and an empty string means no error was reported.
struct Parsed {
  CodeToUnicodeMap* map = nullptr;
  std::string messages;
  ~Parsed() {
    if (map) {
      map->release();
    }
  }
};

// width is the code width in bits: the tests pass 16 with four-digit codes and 8 with two-digit
// ones, and a code of the other length is refused. files is the source for usecmap names and may
// be null.
void parse(Parsed* p, const std::string& text, int width, TextFileSource* files = nullptr) {
  ByteString s(text.data(), static_cast<int>(text.size()));
  // Capture covers only the fromToUnicodeCMap call, so messages holds nothing but what that parse
  // printed.
  testing::internal::CaptureStderr();
  p->map = CodeToUnicodeMap::fromToUnicodeCMap(&s, width, files);
  p->messages = testing::internal::GetCapturedStderr();
}

// Expected text for a malformed entry inside a bfchar or bfrange block, named by block.
std::string illegal(const char* block) {
  return std::string("Error: Illegal entry in ") + block + " block in ToUnicode CMap\n";
}

// bfchar maps one code to its destination. A bfrange with a single hex destination adds each
// code's offset from the range start to the last value only: <0010>..<0012> → 0041 gives 0x12 →
// 0x41 + 2 = 0x43, and <0020>..<0022> → 0066 0066 gives 0x22 → 0x66, 0x66 + 2 = 0x68. The array
// form gives each code its own destination.
TEST(ToUnicodeCMap, BfcharAndBfrange) {
  Parsed p;
  parse(&p,
        "/CIDInit /ProcSet findresource begin\n"
        "2 beginbfchar\n<0003> <0020>\n<0004> <00660069>\nendbfchar\n"
        "2 beginbfrange\n<0010> <0012> <0041>\n<0020> <0022> <00660066>\nendbfrange\n"
        "1 beginbfrange\n<0030> <0032> [<0061> <D835DC00> <0063>]\nendbfrange\n"
        "endcmap\n",
        16);
  EXPECT_EQ("", p.messages);
  EXPECT_EQ(Values({0x20}), valuesOf(p.map, 3));
  EXPECT_EQ(Values({0x66, 0x69}), valuesOf(p.map, 4));
  EXPECT_EQ(Values({0x41}), valuesOf(p.map, 0x10));
  EXPECT_EQ(Values({0x43}), valuesOf(p.map, 0x12));
  EXPECT_EQ(Values({0x66, 0x66}), valuesOf(p.map, 0x20));
  EXPECT_EQ(Values({0x66, 0x68}), valuesOf(p.map, 0x22));
  EXPECT_EQ(Values({0x61}), valuesOf(p.map, 0x30));
  // A surrogate pair is one character.
  EXPECT_EQ(Values({0x1D400}), valuesOf(p.map, 0x31));
  EXPECT_EQ(Values({0x63}), valuesOf(p.map, 0x32));
  // 0x13 lies just past the range 0x10..0x12, so it has no values.
  EXPECT_EQ(Values(), valuesOf(p.map, 0x13));
  // A capacity of 1 truncates the two-value ligature mapping to its first value.
  EXPECT_EQ(Values({0x66}), valuesOf(p.map, 4, 1));
  // 300 is past the table length of 256, so the lookup returns nothing instead of reading outside
  // the table.
  EXPECT_EQ(Values(), valuesOf(p.map, 300));
  // The highest code, 0x32, rounds the table up to the next whole step of 256 (see
  // TableGrowsInSteps).
  EXPECT_EQ(256u, p.map->length());
}

// Width 8 here, so codes are two hex digits, while destinations stay UTF-16 groups of four hex
// digits.
TEST(ToUnicodeCMap, SurrogatePairs) {
  Parsed p;
  parse(&p,
        "3 beginbfchar\n<01> <D83DDE00>\n<02> <D83DDE00D83DDE01>\n<03> <D83D0041>\nendbfchar\n"
        "1 beginbfrange\n<10> <12> <D835DC00>\nendbfrange\n",
        8);
  EXPECT_EQ("", p.messages);
  // D83D DE00 → (0x3D << 10) + 0x200 + 0x10000 = 0x1F600.
  EXPECT_EQ(Values({0x1F600}), valuesOf(p.map, 1));
  EXPECT_EQ(Values({0x1F600, 0x1F601}), valuesOf(p.map, 2));
  // A lone high surrogate stays as it is.
  EXPECT_EQ(Values({0xD83D, 0x41}), valuesOf(p.map, 3));
  // The offset goes to the character, not to the low surrogate.
  EXPECT_EQ(Values({0x1D400}), valuesOf(p.map, 0x10));
  // 0x12 is two past the range start, so the decoded character 0x1D400 becomes 0x1D402.
  EXPECT_EQ(Values({0x1D402}), valuesOf(p.map, 0x12));
}

TEST(ToUnicodeCMap, LongDestinations) {
  Parsed p;
  std::string forty;
  // Builds forty hex digits: ten four-digit groups 0041..004A.
  for (int i = 0; i < 10; ++i) {
    char group[5];
    // Five bytes hold four hex digits and the terminating NUL.
    snprintf(group, sizeof(group), "%04X", 0x41 + i);
    forty += group;
  }
  parse(&p,
        "1 beginbfchar <05> <" + forty + "> endbfchar\n"
        "1 beginbfrange <06> <07> <" + forty + "> endbfrange\n"
        "1 beginbfchar <08> <0041004> endbfchar\n",
        8);
  EXPECT_EQ("", p.messages);
  EXPECT_EQ(Values({0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48}), valuesOf(p.map, 5));
  // Code 7 is one past the range start. The result shows the destination held as eight values with
  // the offset applied to the eighth: 0x48 + 1 = 0x49.
  EXPECT_EQ(Values({0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x49}), valuesOf(p.map, 7));
  // Trailing digits short of a group are ignored.
  EXPECT_EQ(Values({0x41}), valuesOf(p.map, 8));
}

// Each case is parsed alone, and its stderr must match exactly. A bad hex destination gets the
// generic message without a block name, while a wrong code length, a missing or unbracketed
// destination, or a non-string array element names the block.
TEST(ToUnicodeCMap, BadEntries) {
  struct {
    const char* text;
    int width;
    std::string messages;
  } cases[] = {
      {"1 beginbfchar <41> <0041> endbfchar", 16, illegal("bfchar")},
      {"1 beginbfchar <0041> 0041 endbfchar", 16, illegal("bfchar")},
      {"1 beginbfchar <0041> endbfchar", 16, illegal("bfchar")},
      {"1 beginbfchar <zz41> <0041> endbfchar", 16, illegal("bfchar")},
      {"1 beginbfchar <41> <zz> endbfchar", 8, "Error: Illegal entry in ToUnicode CMap\n"},
      {"1 beginbfchar <41> <0041zz02> endbfchar", 8, "Error: Illegal entry in ToUnicode CMap\n"},
      {"1 beginbfrange <41> <42> endbfrange", 8, illegal("bfrange")},
      {"1 beginbfrange <41> <0042> <0041> endbfrange", 8, illegal("bfrange")},
      {"1 beginbfrange <41> <42> 65 endbfrange", 8, illegal("bfrange")},
      {"1 beginbfrange <41> <42> [<0041> x] endbfrange", 8, illegal("bfrange")},
  };
  for (const auto& c : cases) {
    Parsed p;
    parse(&p, c.text, c.width);
    // Streaming the text names the failing case in the gtest output.
    EXPECT_EQ(c.messages, p.messages) << c.text;
  }
  // An array longer than its range eats one token too many; the rest of
  // the block then reads out of step.
  Parsed p;
  parse(&p, "1 beginbfrange <41> <42> [<0061> <0062> <0063> <0064>] endbfrange", 8);
  // The first two array elements still map, even though the extra ones later push the block out of
  // step.
  EXPECT_EQ(Values({0x61}), valuesOf(p.map, 0x41));
  EXPECT_EQ(Values({0x62}), valuesOf(p.map, 0x42));
  // The overrun produces exactly one error line.
  EXPECT_EQ(illegal("bfrange"), p.messages);
}

// A later entry for the same code replaces the earlier one, both inside one block and across
// blocks.
TEST(ToUnicodeCMap, LaterEntriesReplaceEarlierOnes) {
  Parsed p;
  parse(&p,
        "2 beginbfchar <41> <00610062> <41> <00630064> endbfchar\n"
        "1 beginbfchar <42> <00610062> endbfchar 1 beginbfchar <42> <0065> endbfchar\n",
        8);
  EXPECT_EQ(Values({0x63, 0x64}), valuesOf(p.map, 0x41));
  EXPECT_EQ(Values({0x65}), valuesOf(p.map, 0x42));
  // Merging overrides the direct values too.
  ByteString more("1 beginbfchar <42> <0066> endbfchar 1 beginbfchar <43> <0067> endbfchar");
  // Merging parses more text into the existing map with no file source: 0x42 is overwritten and
  // 0x43 is added.
  p.map->mergeToUnicodeCMap(&more, 8, nullptr);
  EXPECT_EQ(Values({0x66}), valuesOf(p.map, 0x42));
  EXPECT_EQ(Values({0x67}), valuesOf(p.map, 0x43));
}

TEST(ToUnicodeCMap, TableGrowsInSteps) {
  Parsed p;
  parse(&p, "1 beginbfchar <1234> <0041> endbfchar", 16);
  // 0x1234 / 0x100 = 0x12, and one more step gives 0x13 × 0x100 = 0x1300.
  EXPECT_EQ(0x1300u, p.map->length());
  EXPECT_EQ(Values({0x41}), valuesOf(p.map, 0x1234));
}

// 80 full-range blocks of 65536 codes each, every one with a two-value destination. The parser
// must stop with one "Too many entries" message and keep what it had already mapped.
TEST(ToUnicodeCMap, RepeatedFullRangesStayBounded) {
  std::string text;
  for (int i = 0; i < 80; ++i) {
    text += "1 beginbfrange <0000> <FFFF> <00410042> endbfrange\n";
  }
  Parsed p;
  parse(&p, text, 16);
  EXPECT_EQ("Error: Too many entries in ToUnicode CMap\n", p.messages);
  // Code 1 is offset 1 from 0x0000, so the last destination value becomes 0x42 + 1 = 0x43.
  EXPECT_EQ(Values({0x41, 0x43}), valuesOf(p.map, 1));
}

// A usecmap's mappings are loaded alongside the file's own. A file that names itself, directly
// (Self) or through a loop (A → B → A), is reported once by name, and the mappings read so far are
// kept.
TEST(ToUnicodeCMap, UseCMapFiles) {
  ToUnicodeFiles files;
  files.texts["Base"] = "1 beginbfchar <41> <0061> endbfchar";
  files.texts["Self"] = "/Self usecmap 1 beginbfchar <42> <0062> endbfchar";
  files.texts["A"] = "/B usecmap";
  files.texts["B"] = "/A usecmap 1 beginbfchar <43> <0063> endbfchar";
  Parsed p;
  parse(&p, "/Base usecmap 1 beginbfchar <44> <0064> endbfchar", 8, &files);
  EXPECT_EQ("", p.messages);
  EXPECT_EQ(Values({0x61}), valuesOf(p.map, 0x41));
  EXPECT_EQ(Values({0x64}), valuesOf(p.map, 0x44));

  Parsed self;
  parse(&self, "/Self usecmap", 8, &files);
  EXPECT_EQ("Error: ToUnicode CMap 'Self' uses itself\n", self.messages);
  EXPECT_EQ(Values({0x62}), valuesOf(self.map, 0x42));

  Parsed loop;
  parse(&loop, "/A usecmap", 8, &files);
  EXPECT_EQ("Error: ToUnicode CMap 'A' uses itself\n", loop.messages);
  EXPECT_EQ(Values({0x63}), valuesOf(loop.map, 0x43));

  files.asked.clear();
  Parsed bad;
  // ".." and a name containing a backslash are refused before the file source is asked, and each
  // still gets a "Couldn't find" line. The asked check below confirms that only "Missing" reached
  // openToUnicodeFile.
  parse(&bad, "/.. usecmap /..\\passwd usecmap /Missing usecmap", 8, &files);
  EXPECT_EQ(
      "Error: Couldn't find ToUnicode CMap file for '..'\n"
      "Error: Couldn't find ToUnicode CMap file for '..\\passwd'\n"
      "Error: Couldn't find ToUnicode CMap file for 'Missing'\n",
      bad.messages);
  EXPECT_EQ(std::vector<std::string>({"Missing"}), files.asked);
}

// A file named again, or named by several files that each name the next,
// is read once: its mappings are in already. Files past the bound of one
// map are not read.
TEST(ToUnicodeCMap, UseCMapFilesAreReadOnce) {
  // N1..N7 each name the next file twice and then map their own code; N7 only maps. The top text
  // names N1, N2 and then N1 again, yet each file must be requested exactly once, in chain order.
  ToUnicodeFiles files;
  std::vector<std::string> chain;
  for (int i = 1; i <= 7; ++i) {
    const std::string next = "N" + std::to_string(i + 1);
    char mapping[64];
    // Code 0x40+i maps to 0x60+i, so each file's mapping can be checked on its own.
    std::snprintf(mapping, sizeof mapping, "1 beginbfchar <%02X> <%04X> endbfchar", 0x40 + i, 0x60 + i);
    files.texts["N" + std::to_string(i)] = i < 7 ? "/" + next + " usecmap /" + next + " usecmap " + mapping : mapping;
    chain.push_back("N" + std::to_string(i));
  }
  Parsed p;
  parse(&p, "/N1 usecmap /N2 usecmap /N1 usecmap", 8, &files);
  EXPECT_EQ("", p.messages);
  EXPECT_EQ(chain, files.asked);
  for (uint32_t i = 1; i <= 7; ++i) EXPECT_EQ(Values({0x60 + i}), valuesOf(p.map, 0x40 + i));

  files.asked.clear();
  // Names F0..F(bound+1) have no text, so every request misses; still only `bound` requests
  // happen, which shows that misses count toward the limit. The last two names each get a "Too
  // many" line.
  const int bound = CodeToUnicodeMap::kMaxUseFiles;
  std::string many;
  for (int i = 0; i < bound + 2; ++i) many += "/F" + std::to_string(i) + " usecmap ";
  Parsed bounded;
  parse(&bounded, many, 8, &files);
  EXPECT_EQ(static_cast<size_t>(bound), files.asked.size());
  // find instead of equality, because the messages also hold a "Couldn't find" line for each
  // requested name.
  EXPECT_NE(std::string::npos,
            bounded.messages.find("Error: Too many ToUnicode CMap files at 'F" + std::to_string(bound) +
                                  "'\nError: Too many ToUnicode CMap files at 'F" + std::to_string(bound + 1) + "'\n"));
}

// Temporary files for the file readers.
struct TempFile {
  // Empty when the write comes up short, so a reader given this path fails to open it.
  std::string path;
  explicit TempFile(const std::string& contents) {
    // mkstemp replaces the X's in place, so the template must be a writable array.
    char name[] = "/tmp/c2u-XXXXXX";
    int fd = mkstemp(name);
    path = name;
    if (fd >= 0) {
      if (write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size())) {
        path.clear();
      }
      close(fd);
    }
  }
  // Removes the file when the test ends.
  ~TempFile() { unlink(path.c_str()); }
};

// Each line is the value of the next CID, starting at 0. A value of 0 yields no mapping, leading
// blanks and trailing text are skipped, a line without a hex number is reported by its number and
// leaves its CID empty, and a final line without a newline still counts. That gives six CIDs, so
// length is 6.
TEST(CidToUnicodeFile, ReadsOneValuePerLine) {
  std::string longLine(100, ' ');
  longLine += "77\n";
  TempFile file("0\n  20 rest\nzz\n" + std::string(70, 'A') + "\n" + longLine + "3042");
  ByteString path(file.path.c_str());
  ByteString configured("Adobe-Test.cidToUnicode");
  ByteString collection("Adobe-Test");
  testing::internal::CaptureStderr();
  CodeToUnicodeMap* map = CodeToUnicodeMap::readCidToUnicodeFile(&path, &configured, &collection);
  std::string messages = testing::internal::GetCapturedStderr();
  ASSERT_NE(nullptr, map);
  // A long line counts once; one of blanks only has no number.
  EXPECT_EQ(
      "Error: Bad line (3) in cidToUnicode file 'Adobe-Test.cidToUnicode'\n"
      "Error: Bad line (5) in cidToUnicode file 'Adobe-Test.cidToUnicode'\n",
      messages);
  EXPECT_EQ(6u, map->length());
  // The tag is the collection name, not the file name.
  EXPECT_STREQ("Adobe-Test", map->tag()->cString());
  EXPECT_EQ(Values(), valuesOf(map, 0));
  EXPECT_EQ(Values({0x20}), valuesOf(map, 1));
  EXPECT_EQ(Values(), valuesOf(map, 2));
  // The seventy-digit line is expected to keep 0xAAAAAAAA for CID 3 without any message.
  EXPECT_EQ(Values({0xAAAAAAAA}), valuesOf(map, 3));
  EXPECT_EQ(Values(), valuesOf(map, 4));
  EXPECT_EQ(Values({0x3042}), valuesOf(map, 5));
  map->release();

  ByteString missing("/nonexistent/file");
  testing::internal::CaptureStderr();
  // Open failures name the configured file name rather than the path that was tried.
  EXPECT_EQ(nullptr, CodeToUnicodeMap::readCidToUnicodeFile(&missing, &configured, &collection));
  EXPECT_EQ("Error: Couldn't open cidToUnicode file 'Adobe-Test.cidToUnicode'\n",
            testing::internal::GetCapturedStderr());
  ByteString folder("/tmp");
  testing::internal::CaptureStderr();
  // Reading a folder must give null; its stderr is captured only so that nothing leaks into the
  // test output.
  EXPECT_EQ(nullptr, CodeToUnicodeMap::readCidToUnicodeFile(&folder, &configured, &collection));
  testing::internal::GetCapturedStderr();
}

// Each line is a hex code followed by its hex values. A line with no values or a bad code is
// reported; at a bad value the values read so far are kept; 0x110000 is refused; more than eight
// values are cut to eight without a message. The length is the highest code plus one (0x2000 + 1),
// and the tag is the path.
TEST(UnicodeToUnicodeFile, ReadsCodesAndValues) {
  TempFile file(
      "0041 0061 0062\n"
      "0042\n"
      "2000 0020\n"
      "zz 0041\n"
      "0043 0063 zz 0064\n"
      "0044 zz\n"
      "110000 0041\n"
      "0045 1 2 3 4 5 6 7 8 9 10\n");
  ByteString path(file.path.c_str());
  testing::internal::CaptureStderr();
  CodeToUnicodeMap* map = CodeToUnicodeMap::readUnicodeToUnicodeFile(&path);
  std::string messages = testing::internal::GetCapturedStderr();
  ASSERT_NE(nullptr, map);
  // The path is placed inside a printf format, and %d stands for the line number.
  std::string bad = "Error: Bad line (%d) in unicodeToUnicode file '" + file.path + "'\n";
  auto badLine = [&](int n) {
    char buffer[512];
    snprintf(buffer, sizeof(buffer), bad.c_str(), n);
    return std::string(buffer);
  };
  EXPECT_EQ(badLine(2) + badLine(4) + badLine(5) + badLine(6) + badLine(6) + badLine(7), messages);
  EXPECT_EQ(0x2001u, map->length());
  EXPECT_STREQ(file.path.c_str(), map->tag()->cString());
  EXPECT_EQ(Values({0x61, 0x62}), valuesOf(map, 0x41));
  EXPECT_EQ(Values({0x20}), valuesOf(map, 0x2000));
  EXPECT_EQ(Values({0x63}), valuesOf(map, 0x43));
  EXPECT_EQ(Values(), valuesOf(map, 0x44));
  EXPECT_EQ(Values({1, 2, 3, 4, 5, 6, 7, 8}), valuesOf(map, 0x45));
  map->release();
}

TEST(CodeToUnicodeMap, TablePutMappingAndCopy) {
  uint32_t values[256] = {0};
  values[0x41] = 0x41;
  values[0x42] = 0x3B1;
  // A table-built map has no tag; each nonzero entry maps its code to one value.
  CodeToUnicodeMap* map = CodeToUnicodeMap::fromTable256(values);
  EXPECT_EQ(nullptr, map->tag());
  EXPECT_EQ(Values({0x3B1}), valuesOf(map, 0x42));
  // The copy is separate: putMapping on it must leave the original's values alone, as the last
  // checks show.
  CodeToUnicodeMap* copy = map->copy();
  uint32_t three[3] = {0x66, 0x66, 0x69};
  // putMapping sets three values at once, and a later lookup returns all three.
  copy->putMapping(0x42, three, 3);
  copy->putMapping(0x41, three + 2, 1);
  copy->putMapping(256, three, 1);  // past the table: ignored
  EXPECT_EQ(Values({0x66, 0x66, 0x69}), valuesOf(copy, 0x42));
  EXPECT_EQ(Values({0x66}), valuesOf(copy, 0x42, 1));
  EXPECT_EQ(Values({0x69}), valuesOf(copy, 0x41));
  // The original is untouched.
  EXPECT_EQ(Values({0x3B1}), valuesOf(map, 0x42));
  EXPECT_EQ(Values({0x41}), valuesOf(map, 0x41));
  copy->release();
  map->release();
}

TEST(CodeToUnicodeMapCache, FindMovesToFront) {
  ByteString names[5] = {ByteString("A"), ByteString("B"), ByteString("C"), ByteString("D"),
                         ByteString("E")};
  std::vector<std::string> paths;
  std::vector<TempFile*> files;
  // Capacity 4, with the most recent map at the front; inserting into a full cache drops the last
  // one.
  CodeToUnicodeMapCache cache(4);
  CodeToUnicodeMap* maps[5];
  for (int i = 0; i < 5; ++i) {
    files.push_back(new TempFile("41\n"));
    ByteString path(files.back()->path.c_str());
    // Each map reads the same one-line file and takes names[i] as its tag, which is what find
    // matches on.
    maps[i] = CodeToUnicodeMap::readCidToUnicodeFile(&path, &names[i], &names[i]);
  }
  // Insert A, B, C, D: the order is D, C, B, A.
  for (int i = 0; i < 4; ++i) {
    cache.insert(maps[i]);
  }
  // Finding A (slot 3) gives the order A, D, C, B.
  CodeToUnicodeMap* a = cache.find(&names[0]);
  EXPECT_EQ(maps[0], a);
  // The test releases every map that find returns.
  a->release();
  // Inserting E drops B, the last.
  cache.insert(maps[4]);
  CodeToUnicodeMap* b = cache.find(&names[1]);
  EXPECT_EQ(nullptr, b);
  // A, C, D and E remain, so each is found and released again.
  for (int i : {0, 2, 3, 4}) {
    CodeToUnicodeMap* m = cache.find(&names[i]);
    EXPECT_EQ(maps[i], m) << i;
    m->release();
  }
  ByteString none("none");
  EXPECT_EQ(nullptr, cache.find(&none));
  // These releases drop the readers' own references, while the cache keeps its own until it is
  // destroyed at the end of the test.
  for (int i = 0; i < 5; ++i) {
    maps[i]->release();
    delete files[i];
  }
}

}  // namespace
