#include "fonts/CMyMap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "document/ByteString.h"
#include "fonts/CMapTokenizer.h"
#include "fonts/TextFileSource.h"

namespace {

// CMap files from strings, or from a folder when one is set; records every
// name asked for.
class CMapFiles : public TextFileSource {
 public:
  std::map<std::string, std::string> texts;
  std::string folder;
  std::vector<std::string> asked;

  FILE* openUnicodeMapFile(const ByteString*) override { return nullptr; }
  FILE* openToUnicodeFile(const ByteString*) override { return nullptr; }
  FILE* openCMapFile(const ByteString* collection, const ByteString* name) override {
    asked.push_back(name->cString());
    if (!folder.empty()) {
      return openRegularFile((folder + "/" + name->cString()).c_str());
    }
    auto it = texts.find(name->cString());
    if (it == texts.end()) {
      return nullptr;
    }
    return fmemopen(const_cast<char*>(it->second.data()), it->second.size(), "r");
  }
};

std::vector<std::string> tokensOf(const std::string& text, int size = 256) {
  CMapTextSource source = {text.c_str(), static_cast<int>(text.size()), 0};
  CMapTokenizer tokenizer(cMapTextChar, &source);
  std::vector<std::string> out;
  std::vector<char> buffer(size);
  int length = -1;
  while (tokenizer.nextToken(buffer.data(), size, &length)) {
    EXPECT_EQ(static_cast<int>(strlen(buffer.data())), length);
    out.push_back(buffer.data());
  }
  EXPECT_EQ(0, length);
  EXPECT_EQ('\0', buffer[0]);
  return out;
}

using Tokens = std::vector<std::string>;

TEST(CMapTokenizer, Tokens) {
  EXPECT_EQ(Tokens({"<8140>", "<817E>", "633"}), tokensOf("<8140> <817E> 633\n"));
  EXPECT_EQ(Tokens({"(a\\)b)", "x"}), tokensOf("(a\\)b) x"));
  EXPECT_EQ(Tokens({"[", "<0041>", "]"}), tokensOf("[<0041>]"));
  EXPECT_EQ(Tokens({"/CMapName", "/Foo", "def"}), tokensOf("/CMapName/Foo def"));
  EXPECT_EQ(Tokens({"/WMode", "1", "def"}), tokensOf("/WMode 1 def"));
  EXPECT_EQ(Tokens({"a", "b"}), tokensOf("a %begincidrange\rb % last"));
  // "<<" starts a token that runs to the first ">".
  EXPECT_EQ(Tokens({"<< /R 1 >", ">"}), tokensOf("<< /R 1 >>"));
  EXPECT_EQ(Tokens({"(open"}), tokensOf("(open"));
  EXPECT_EQ(Tokens({"<12"}), tokensOf("<12"));
  EXPECT_EQ(Tokens(), tokensOf("  \t\r\n% only a comment"));
  // A text in memory ends at its first NUL.
  EXPECT_EQ(Tokens({"a"}), tokensOf(std::string("a\0b", 3)));
  EXPECT_EQ(Tokens({"a\x01" "b"}), tokensOf("a\x01" "b"));
  // A long token is cut, never split in two.
  EXPECT_EQ(Tokens({"abc", "d"}), tokensOf("abcdefgh d", 4));
  EXPECT_EQ(Tokens({"<00", "x"}), tokensOf("<0011> x", 4));
}

struct Loaded {
  CMyMapCache cache;
  CMapFiles files;
  std::string messages;

  CMyMap* load(const char* name, const char* collection = "Adobe-Japan1") {
    ByteString c(collection);
    ByteString n(name);
    testing::internal::CaptureStderr();
    CMyMap* map = cache.acquire(&c, &n, &files);
    messages = testing::internal::GetCapturedStderr();
    return map;
  }
};

uint32_t cidOf(const CMyMap* map, std::vector<unsigned char> bytes, int* used) {
  return map->lookupCid(bytes.data(), static_cast<int>(bytes.size()), used);
}

TEST(CMyMap, IdentityWithoutFile) {
  Loaded t;
  CMyMap* map = t.load("Identity-H");
  ASSERT_NE(nullptr, map);
  EXPECT_TRUE(map->isIdentity());
  EXPECT_EQ(0, map->writingMode());
  int used = 0;
  EXPECT_EQ(0x1234u, cidOf(map, {0x12, 0x34, 0x56}, &used));
  EXPECT_EQ(2, used);
  EXPECT_EQ(0u, cidOf(map, {0x12}, &used));
  EXPECT_EQ(2, used);
  map->release();
  CMyMap* vertical = t.load("Identity-V");
  EXPECT_EQ(1, vertical->writingMode());
  vertical->release();
  EXPECT_EQ(nullptr, t.load("Nothing"));
  EXPECT_EQ("Error: Couldn't find 'Nothing' CMyMap file for 'Adobe-Japan1' collection\n",
            t.messages);
}

// A name the folders lack is read the way the name says its codes are
// written, through the collection's maps: Shift-JIS through 90ms-RKSJ,
// UTF-16 and UTF-8 through the UTF-16 map; a name that says nothing reads
// ASCII as one byte. Without such maps (another collection) nothing is made.
TEST(CMyMap, NamesOutsideTheFoldersAreReadAsTheyAreWritten) {
  const std::string utf16 =
      "3 begincodespacerange <0000> <D7FF> <D800DC00> <DBFFDFFF> <E000> <FFFF> endcodespacerange\n"
      "1 begincidrange <0020> <007E> 1 endcidrange\n"
      "2 begincidchar <65E5> 1000 <D840DC0B> 2000 endcidchar\n";
  Loaded t;
  t.files.texts["UniJIS-UTF16-H"] = utf16;
  t.files.texts["UniJIS-UTF16-V"] = "/WMode 1 def\n" + utf16;
  t.files.texts["90ms-RKSJ-H"] =
      "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange\n"
      "1 begincidrange <20> <7E> 231 endcidrange\n1 begincidchar <93FA> 1000 endcidchar\n";
  struct {
    const char* name;
    const char* message;
    int mode;
    // bytes -> CID and bytes used
    std::vector<std::pair<std::vector<unsigned char>, std::pair<uint32_t, int>>> codes;
  } cases[] = {
      {"RKSJ-H", "is read as Shift-JIS through '90ms-RKSJ-H'", 0, {{{0x41}, {264, 1}}, {{0x93, 0xFA}, {1000, 2}}}},
      {"UniJIS-UTF8-H",
       "is read as UTF-8 through 'UniJIS-UTF16-H'",
       0,
       {{{0x41}, {34, 1}}, {{0xE6, 0x97, 0xA5}, {1000, 3}}, {{0xF0, 0xA0, 0x80, 0x8B}, {2000, 4}}}},
      {"UniJIS-UTF8-V", "is read as UTF-8 through 'UniJIS-UTF16-V'", 1, {{{0xE6, 0x97, 0xA5}, {1000, 3}}}},
      {"UniJIS2004-UTF16-H", "is read as UTF-16 through 'UniJIS-UTF16-H'", 0, {{{0x65, 0xE5}, {1000, 2}}}},
      {"Private-H",
       "is read as one byte for ASCII, else two bytes through 'UniJIS-UTF16-H'",
       0,
       {{{0x41}, {34, 1}}, {{0x93, 0xFA}, {0x93FA, 2}}}},
  };
  for (const auto& c : cases) {
    CMyMap* map = t.load(c.name);
    ASSERT_NE(nullptr, map) << c.name;
    EXPECT_NE(std::string::npos, t.messages.find(c.message)) << t.messages;
    EXPECT_EQ(c.name, std::string(map->mapName()->cString()));
    EXPECT_EQ(c.mode, map->writingMode()) << c.name;
    for (const auto& code : c.codes) {
      int used = 0;
      EXPECT_EQ(code.second.first, cidOf(map, code.first, &used)) << c.name;
      EXPECT_EQ(code.second.second, used) << c.name;
    }
    map->release();
  }
  EXPECT_EQ(nullptr, t.load("UniJIS-UTF8-H", "Example-Private"));
  EXPECT_NE(std::string::npos, t.messages.find("Couldn't find 'UniJIS-UTF8-H'")) << t.messages;
}

TEST(CMyMap, FileWinsOverTheBuiltInIdentity) {
  Loaded t;
  t.files.texts["Identity-H"] = "1 begincodespacerange <00> <FF> endcodespacerange "
                                "1 begincidchar <41> 7 endcidchar";
  CMyMap* map = t.load("Identity-H");
  ASSERT_NE(nullptr, map);
  EXPECT_FALSE(map->isIdentity());
  int used = 0;
  EXPECT_EQ(7u, cidOf(map, {0x41, 0x42}, &used));
  EXPECT_EQ(1, used);
  map->release();
}

const char* kShiftJis =
    "%!PS-Adobe-3.0 Resource-CMap\n"
    "/CMapName /Test def\n"
    "2 begincodespacerange\n<00> <80>\n<8140> <9FFC>\nendcodespacerange\n"
    "1 begincidchar\n<41> 34\nendcidchar\n"
    "% begincidrange <8140> <817E> 1\n"
    "1 begincidrange\n<8140> <817E> 633\nendcidrange\n"
    "endcmap\n";

TEST(CMyMap, CodeSpacesAndRanges) {
  Loaded t;
  t.files.texts["Test"] = kShiftJis;
  CMyMap* map = t.load("Test");
  ASSERT_NE(nullptr, map);
  EXPECT_EQ("", t.messages);
  EXPECT_STREQ("Test", map->mapName()->cString());
  EXPECT_STREQ("Adobe-Japan1", map->collection()->cString());
  int used = 0;
  EXPECT_EQ(633u, cidOf(map, {0x81, 0x40}, &used));
  EXPECT_EQ(2, used);
  EXPECT_EQ(695u, cidOf(map, {0x81, 0x7E}, &used));
  EXPECT_EQ(0u, cidOf(map, {0x81, 0x7F}, &used));
  EXPECT_EQ(2, used);
  EXPECT_EQ(0u, cidOf(map, {0x81}, &used));
  EXPECT_EQ(1, used);
  EXPECT_EQ(34u, cidOf(map, {0x41, 0x81}, &used));
  EXPECT_EQ(1, used);
  EXPECT_EQ(0u, cidOf(map, {0x42}, &used));
  EXPECT_EQ(1, used);
  map->release();
}

TEST(CMyMap, BadEntries) {
  Loaded t;
  t.files.texts["Bad"] =
      "1 begincodespacerange <8140> <9FFC> endcodespacerange\n"
      "1 begincidrange <A140> <A17E> 1 endcidrange\n"
      "1 begincidrange <9F> <9F> 5 endcidrange\n"
      "1 begincidchar <81412> 9 <8142> 10 endcidchar\n"
      "1 begincidchar <8143> endcidchar\n"
      "1 begincidrange <8144> <8145> endcidrange\n"
      "1 begincodespacerange <00> endcodespacerange\n"
      "/WMode 1 def\n";
  CMyMap* map = t.load("Bad");
  ASSERT_NE(nullptr, map);
  EXPECT_EQ(
      "Error: Invalid CID (a140 - a17e) in CMyMap\n"
      "Error: Invalid CID (9f - 9f) in CMyMap\n"
      "Error: Illegal entry in cidchar block in CMyMap\n"
      "Error: Illegal entry in cidchar block in CMyMap\n"
      "Error: Illegal entry in cidrange block in CMyMap\n"
      "Error: Illegal entry in codespacerange block in CMyMap\n",
      t.messages);
  EXPECT_EQ(1, map->writingMode());
  int used = 0;
  EXPECT_EQ(10u, cidOf(map, {0x81, 0x42}, &used));
  map->release();
}

TEST(CMyMap, UseCMap) {
  Loaded t;
  t.files.texts["Base"] = kShiftJis;
  t.files.texts["User"] =
      "/Base usecmap\n"
      "1 begincidrange <8141> <8142> 900 endcidrange\n"
      "/WMode 1 def\n";
  t.files.texts["Clash"] =
      "1 begincidchar <81> 5 endcidchar\n"  // a leaf where Base has a branch: kept
      "1 begincodespacerange <4100> <41FF> endcodespacerange\n"
      "/Base usecmap\n";
  CMyMap* base = t.load("Base");
  CMyMap* user = t.load("User");
  ASSERT_NE(nullptr, user);
  EXPECT_EQ("", t.messages);
  int used = 0;
  EXPECT_EQ(633u, cidOf(user, {0x81, 0x40}, &used));
  EXPECT_EQ(900u, cidOf(user, {0x81, 0x41}, &used));
  EXPECT_EQ(901u, cidOf(user, {0x81, 0x42}, &used));
  EXPECT_EQ(636u, cidOf(user, {0x81, 0x43}, &used));
  EXPECT_EQ(1, user->writingMode());
  // Base stays as it was.
  EXPECT_EQ(634u, cidOf(base, {0x81, 0x41}, &used));
  CMyMap* clash = t.load("Clash");
  EXPECT_EQ("Error: Collision in usecmap\n", t.messages);
  EXPECT_EQ(633u, cidOf(clash, {0x81, 0x40}, &used));
  base->release();
  user->release();
  clash->release();
}

TEST(CMyMap, UseCMapLoopsAreCut) {
  Loaded t;
  t.files.texts["Self"] = "/Self usecmap 1 begincodespacerange <00> <FF> endcodespacerange";
  t.files.texts["A"] = "/B usecmap";
  t.files.texts["B"] = "/A usecmap";
  CMyMap* self = t.load("Self");
  ASSERT_NE(nullptr, self);
  EXPECT_EQ("Error: CMyMap 'Self' uses itself\n", t.messages);
  self->release();
  CMyMap* a = t.load("A");
  ASSERT_NE(nullptr, a);
  EXPECT_EQ("Error: CMyMap 'A' uses itself\n", t.messages);
  a->release();
  // A long chain stops at the depth bound.
  for (int i = 0; i < 20; ++i) {
    t.files.texts["C" + std::to_string(i)] = "/C" + std::to_string(i + 1) + " usecmap";
  }
  CMyMap* c = t.load("C0");
  ASSERT_NE(nullptr, c);
  EXPECT_NE(std::string::npos, t.messages.find("Too many nested CMyMaps"));
  c->release();
}

TEST(CMyMap, NamesThatAreNoPlainFileNamesOpenNothing) {
  Loaded t;
  for (const char* name : {"../../etc/passwd", "/etc/passwd", "..", ".", "a\\b", ""}) {
    EXPECT_EQ(nullptr, t.load(name)) << name;
  }
  EXPECT_TRUE(t.files.asked.empty());
  // A usecmap name is held to the same rule.
  t.files.texts["Sneaky"] = "/.. usecmap /..\\Secret usecmap";
  CMyMap* map = t.load("Sneaky");
  ASSERT_NE(nullptr, map);
  EXPECT_EQ(std::vector<std::string>({"Sneaky"}), t.files.asked);
  map->release();
}

TEST(CMyMap, TreeSizeIsBounded) {
  Loaded t;
  // Equal subtrees are shared: a full four-byte code space costs one array
  // per level.
  std::string text = "1 begincodespacerange <00000000> <FFFFFFFF> endcodespacerange\n";
  t.files.texts["Wide"] = text;
  CMyMap* wide = t.load("Wide");
  ASSERT_NE(nullptr, wide);
  EXPECT_EQ(4, wide->nodeArrayCount());
  wide->release();
  // Codes spread over many prefixes make their own arrays, up to a bound.
  text += "100 begincidchar\n";
  char line[32];
  for (int b1 = 0; b1 < 256; ++b1) {
    for (int b2 = 0; b2 < 32; ++b2) {
      snprintf(line, sizeof(line), "<%02x%02x0000> 1\n", b1, b2);
      text += line;
    }
  }
  text += "endcidchar\n";
  t.files.texts["Huge"] = text;
  CMyMap* map = t.load("Huge");
  ASSERT_NE(nullptr, map);
  EXPECT_EQ("Error: CMyMap 'Huge' is too large\n", t.messages);
  EXPECT_EQ(CMyMap::kMaxNodeArrays, map->nodeArrayCount());
  int used = 0;
  EXPECT_EQ(1u, cidOf(map, {0, 0, 0, 0}, &used));
  EXPECT_EQ(4, used);
  map->release();
}

// A map read from a document's text (an embedded CMap stream): a range
// whose codes differ above their last byte runs through every code between
// them; a map that assigns no code at all is no map; a map named as used
// lies under the text's own entries; the map stays out of the cache.
TEST(CMyMap, FromDocumentText) {
  Loaded t;
  t.files.texts["Test"] = kShiftJis;
  ByteString collection("Adobe-Japan1");
  ByteString name("Identity-H");
  std::string identity =
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "1 begincidrange <0000> <FFFF> 0 endcidrange\n"
      "1 begincidrange <01F0> <0210> 5000 endcidrange\n";
  testing::internal::CaptureStderr();
  CMyMap* map = CMyMap::fromText(&t.cache, &collection, &name, identity.data(), static_cast<int>(identity.size()),
                                 nullptr, &t.files);
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  ASSERT_NE(nullptr, map);
  EXPECT_FALSE(map->isIdentity());
  int used = 0;
  EXPECT_EQ(0x1234u, cidOf(map, {0x12, 0x34}, &used));
  EXPECT_EQ(2, used);
  EXPECT_EQ(0xFFFFu, cidOf(map, {0xFF, 0xFF}, &used));
  EXPECT_EQ(5000u, cidOf(map, {0x01, 0xF0}, &used));
  EXPECT_EQ(5016u, cidOf(map, {0x02, 0x00}, &used));
  EXPECT_EQ(5032u, cidOf(map, {0x02, 0x10}, &used));
  EXPECT_EQ(0x0211u, cidOf(map, {0x02, 0x11}, &used));
  map->release();
  // A file of the same name in the cache is not this map.
  CMyMap* cached = t.load("Identity-H");
  EXPECT_TRUE(cached->isIdentity());
  cached->release();

  for (const std::string& none : {std::string(""), std::string("begincmap endcmap"),
                                  std::string("1 begincidrange <0000> <FFFF> 0 endcidrange")}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, CMyMap::fromText(&t.cache, &collection, &name, none.data(), static_cast<int>(none.size()),
                                        nullptr, &t.files))
        << none;
    testing::internal::GetCapturedStderr();
  }

  // Ranges across higher bytes assign a bounded number of codes, the
  // first ones kept.
  std::string wide = "1 begincodespacerange <0000> <FFFF> endcodespacerange\n";
  for (int i = 0; i < 40; ++i) wide += "1 begincidrange <0000> <FFFF> " + std::to_string(i) + " endcidrange\n";
  testing::internal::CaptureStderr();
  map = CMyMap::fromText(&t.cache, &collection, &name, wide.data(), static_cast<int>(wide.size()), nullptr,
                         &t.files);
  EXPECT_EQ("Error: CMyMap 'Identity-H' has too many wide ranges: the rest are ignored\n",
            testing::internal::GetCapturedStderr());
  ASSERT_NE(nullptr, map);
  EXPECT_EQ(0x1234u + 15, cidOf(map, {0x12, 0x34}, &used));
  map->release();

  ByteString usedName("Test");
  std::string patch = "1 begincidchar <41> 99 endcidchar";
  map = CMyMap::fromText(&t.cache, &collection, &name, patch.data(), static_cast<int>(patch.size()), &usedName,
                         &t.files);
  ASSERT_NE(nullptr, map);
  EXPECT_EQ(99u, cidOf(map, {0x41}, &used));
  EXPECT_EQ(633u, cidOf(map, {0x81, 0x40}, &used));
  map->release();
}

// A map of the codes a ToUnicode map's code space gives (CID = code) keeps
// its ranges as written: a full two-byte code space costs the arrays of its
// code lengths, not one per first byte, and every code reads as the ranges
// say, overlapping or not.
TEST(CMyMap, CodeSpaceCodesAreTheirOwnCids) {
  ByteString collection("Adobe-Japan1");
  ByteString name("Custom-H");
  struct {
    const char* space;
    std::vector<unsigned char> code;
    uint32_t cid;
    int used;
  } cases[] = {
      {"<0000> <FFFF>", {0x80, 0x00}, 0x8000, 2},
      {"<0000> <FFFF>", {0x00, 0x48}, 0x48, 2},
      {"<0000> <FFFF>", {0xFF, 0xFF}, 0xFFFF, 2},
      {"<0000> <FFFF>", {0x41}, 0, 1},
      {"<00> <7F> <8140> <9FFC>", {0x41}, 0x41, 1},
      {"<00> <7F> <8140> <9FFC>", {0x81, 0x40}, 0x8140, 2},
      // Codes between the ranges' ends follow in order, and a code the
      // code space reaches that the range does not holds no CID.
      {"<00> <7F> <8140> <9FFC>", {0x82, 0x00}, 0x8200, 2},
      {"<00> <7F> <8140> <9FFC>", {0x81, 0x20}, 0, 2},
      {"<00> <7F> <8140> <9FFC>", {0x9F, 0xFD}, 0, 2},
      {"<8080> <81FF> <8000> <80FF> <00> <7F>", {0x80, 0x10}, 0x8010, 2},
      {"<8080> <81FF> <8000> <80FF> <00> <7F>", {0x81, 0xFF}, 0x81FF, 2},
      {"<8080> <81FF> <8000> <80FF> <00> <7F>", {0x7F}, 0x7F, 1},
      // A one-byte range under a two-byte one reaches no code.
      {"<0000> <FFFF> <00> <FF>", {0x41, 0x42}, 0x4142, 2},
      {"<00> <FF>", {0xC3}, 0xC3, 1},
      {"<000000> <00FFFF>", {0x00, 0x12, 0x34}, 0x1234, 3},
      // A range across more first bytes than a two-byte code space has
      // gives no codes.
      {"<000000> <0FFFFF> <00> <7F>", {0x01, 0x02, 0x03}, 0, 3},
  };
  for (const auto& c : cases) {
    std::string text = std::string("1 begincodespacerange ") + c.space + " endcodespacerange\n";
    testing::internal::CaptureStderr();
    CMyMap* map = CMyMap::fromCodeSpace(&collection, &name, 0, text.data(), static_cast<int>(text.size()));
    testing::internal::GetCapturedStderr();
    ASSERT_NE(nullptr, map) << c.space;
    int used = 0;
    EXPECT_EQ(c.cid, cidOf(map, c.code, &used)) << c.space;
    EXPECT_EQ(c.used, used) << c.space;
    // The code tree holds the code lengths only.
    EXPECT_LE(map->nodeArrayCount(), 4) << c.space;
    map->release();
  }
}

TEST(CMyMapCache, MostRecentlyUsedFirst) {
  Loaded t;
  for (const char* n : {"M0", "M1", "M2", "M3", "M4"}) {
    t.files.texts[n] = "";
  }
  std::vector<CMyMap*> held;
  for (const char* n : {"M0", "M1", "M2", "M3"}) {
    held.push_back(t.load(n));
  }
  EXPECT_EQ(4u, t.files.asked.size());
  // Touch M0, then load M4: M1 is the one that drops out.
  CMyMap* again = t.load("M0");
  EXPECT_EQ(held[0], again);
  again->release();
  t.load("M4")->release();
  EXPECT_EQ(5u, t.files.asked.size());
  for (const char* n : {"M0", "M2", "M3", "M4"}) {
    t.load(n)->release();
  }
  EXPECT_EQ(5u, t.files.asked.size());
  t.load("M1")->release();
  EXPECT_EQ(6u, t.files.asked.size());
  for (CMyMap* m : held) {
    m->release();
  }
  // The same name in another collection is another map.
  ByteString other("Adobe-GB1");
  ByteString name("M0");
  testing::internal::CaptureStderr();
  CMyMap* m = t.cache.acquire(&other, &name, &t.files);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(7u, t.files.asked.size());
  m->release();
}

}  // namespace
