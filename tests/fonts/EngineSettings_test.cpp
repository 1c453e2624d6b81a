/*
 * Exercises EngineSettings: finding and reading the configuration file, every configuration
 * command through the ConfigCase table, line splitting and include limits, glyph and encoding
 * lookups, setters, Unicode output maps, font files confined to their folders, the per-thread
 * installed settings with errQuiet, the per-page capture lists, and an end-to-end run against a
 * generated text-encoding bundle. TempDir gives each test a scratch folder and writes files into
 * it. loadSettings captures what the constructor prints so the tests can compare exact error
 * lines, and ScopedEnv points HOME at a scratch folder so no real home configuration is read.
 */
#include "fonts/EngineSettings.h"

#include <dirent.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "document/ByteString.h"
#include "document/ErrorReport.h"
#include "fonts/EncodingTables.h"
#include "MissingTool.h"

namespace {

// nftw callback. FTW_DEPTH visits a folder's contents before the folder itself, so remove finds
// folders already empty; returning 0 keeps the walk going.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

// A scratch folder, removed with everything in it at the end.
class TempDir {
 public:
  // path stays empty if mkdtemp fails, and the destructor then removes nothing.
  TempDir() {
    char name[] = "/tmp/settings-XXXXXX";
    if (mkdtemp(name)) {
      path = name;
    }
  }
  ~TempDir() {
    if (!path.empty()) {
      // FTW_PHYS walks symbolic links as links rather than following them, so removal stays inside
      // the folder.
      nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
  }
  // Writes a file (relative to the folder), making its folders.
  std::string write(const std::string& relative, const std::string& text) const {
    std::string full = path + "/" + relative;
    // The search starts just past the folder's own path, so only folders under it are created. For
    // "one/Dir.pfa/inside" it makes one and one/Dir.pfa, then the file; mkdir failing on an
    // existing folder is harmless.
    for (size_t slash = full.find('/', path.size() + 1); slash != std::string::npos;
         slash = full.find('/', slash + 1)) {
      mkdir(full.substr(0, slash).c_str(), 0777);
    }
    FILE* f = fopen(full.c_str(), "wb");
    // EXPECT rather than ASSERT because the function returns a value; the full path is returned
    // even when the open fails.
    EXPECT_NE(nullptr, f) << full;
    if (f) {
      fwrite(text.data(), 1, text.size(), f);
      fclose(f);
    }
    return full;
  }
  std::string path;
};

// Replaces every "@" by the folder's path.
std::string expand(const std::string& text, const std::string& dir) {
  std::string out;
  for (char c : text) {
    if (c == '@') {
      out += dir;
    } else {
      out += c;
    }
  }
  return out;
}

// Builds settings from a configuration file and returns what they reported.
EngineSettings* loadSettings(const std::string& configPath, std::string* messages) {
  // The caller owns the returned settings and must delete them.
  testing::internal::CaptureStderr();
  EngineSettings* settings = new EngineSettings(configPath.c_str());
  *messages = testing::internal::GetCapturedStderr();
  return settings;
}

std::string fileText(FILE* f) {
  std::string text;
  if (!f) {
    return "<none>";
  }
  int c;
  while ((c = fgetc(f)) != EOF) {
    text += static_cast<char>(c);
  }
  fclose(f);
  return text;
}

std::vector<int> encoded(UnicodeOutputMap* map, uint32_t u) {
  unsigned char buffer[8];
  // encode writes at most the buffer size and returns the byte count; the vector holds just those
  // bytes.
  int n = map->encode(u, buffer, sizeof(buffer));
  return std::vector<int>(buffer, buffer + n);
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // Remembers whether the variable existed, so the destructor can either restore it or unset it.
  // name is kept as a pointer and must outlive the object.
  ScopedEnv(const char* name, const std::string& value) : name(name) {
    const char* old = getenv(name);
    hadOld = old != nullptr;
    if (old) {
      oldValue = old;
    }
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (hadOld) {
      setenv(name, oldValue.c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

 private:
  const char* name;
  bool hadOld;
  std::string oldValue;
};

bool exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

//------------------------------------------------------------------------
// defaults and the search for the configuration file
//------------------------------------------------------------------------

TEST(EngineSettings, NoConfigurationAnywhereGivesTheDefaultsSilently) {
  // The expectations hold only when no configuration file can be found anywhere, so a file at this
  // path skips or fails the test instead of giving a false result.
  if (exists("/usr/local/etc/lumorc")) {
    SKIP_OR_FAIL_FOR_MISSING("/usr/local/etc/lumorc exists on this machine");
  }
  TempDir home;
  // HOME points at an empty folder, so there is no .lumorc to fall back on.
  ScopedEnv env("HOME", home.path);
  std::string messages;
  EngineSettings* s = loadSettings(home.path + "/missing.config", &messages);
  EXPECT_EQ("", messages);
  // Letter size in points, and the imageable area covers the whole page.
  EXPECT_EQ(612, s->psPaperWidth());
  EXPECT_EQ(792, s->psPaperHeight());
  int area[4];
  s->psImageableArea(&area[0], &area[1], &area[2], &area[3]);
  EXPECT_EQ(std::vector<int>({0, 0, 612, 792}), std::vector<int>(area, area + 4));
  EXPECT_EQ(0, s->psExpandSmaller());
  EXPECT_EQ(1, s->psShrinkLarger());
  EXPECT_EQ(1, s->psCenter());
  EXPECT_EQ(0, s->psDuplex());
  EXPECT_EQ(0, s->psSkipText());
  EXPECT_EQ(psLevel2, s->psLevel());
  EXPECT_EQ(1, s->psEmbedType1());
  EXPECT_EQ(1, s->psEmbedTrueType());
  EXPECT_EQ(1, s->psEmbedCIDPostScript());
  EXPECT_EQ(1, s->psEmbedCIDTrueType());
  EXPECT_EQ(0, s->psASCIIHex());
  EXPECT_STREQ("Latin1", s->textEncodingName()->cString());
  EXPECT_EQ(textEOLUnix, s->textEOL());
  EXPECT_EQ(1, s->textPageBreaks());
  EXPECT_EQ(0, s->textKeepTinyChars());
  EXPECT_EQ(0, s->continuousView());
  EXPECT_EQ(1, s->antialias());
  EXPECT_EQ(1, s->mapNumericCharNames());
  EXPECT_EQ(0, s->printCommands());
  EXPECT_EQ(0, s->errQuiet());
  EXPECT_TRUE(s->capturedShapes.empty() && s->capturedRules.empty() && s->capturedImages.empty());
  EXPECT_EQ(0, s->lastPathWasRectangle);
  EXPECT_EQ(0, s->captureSequence);
  // captureScale starts at 0.72 and, unlike the lists, is kept across pages (see CaptureRecords).
  EXPECT_DOUBLE_EQ(0.72, s->captureScale);
  EXPECT_EQ(-1, s->suppressTextFile);
  EXPECT_EQ(0, s->bundlePath.length());
  // Nothing configured: no files, no fonts.
  ByteString japan1("Adobe-Japan1");
  EXPECT_EQ(nullptr, s->cidToUnicodeMap(&japan1));
  EXPECT_EQ(nullptr, s->findDisplayFont(&japan1));
  const char* exts[] = {".pfa", nullptr};
  EXPECT_EQ(nullptr, s->findFontFile(&japan1, exts));
  delete s;

  testing::internal::CaptureStderr();
  // A null file name is also accepted silently.
  EngineSettings* unnamed = new EngineSettings(nullptr);
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  delete unnamed;
}

TEST(EngineSettings, SearchesTheNamedFileThenTheHomeFolder) {
  TempDir home;
  ScopedEnv env("HOME", home.path);
  std::string rc = home.write(".lumorc", "psLevel level1\nbogus\n");
  std::string named = home.write("named.config", "psLevel level3\n");

  std::string messages;
  // The named file wins, and .lumorc is not read at all, since its bad line prints nothing here.
  EngineSettings* s = loadSettings(named, &messages);
  EXPECT_EQ("", messages);
  EXPECT_EQ(psLevel3, s->psLevel());
  delete s;

  // A name that does not open, or an empty one, falls back to ~/.lumorc;
  // messages name it by the path it was opened with.
  for (std::string name : {home.path + "/none.config", std::string()}) {
    s = loadSettings(name, &messages);
    EXPECT_EQ("Error: Unknown config file command 'bogus' (" + rc + ":2)\n", messages);
    EXPECT_EQ(psLevel1, s->psLevel());
    delete s;
  }
}

//------------------------------------------------------------------------
// configuration commands
//------------------------------------------------------------------------

struct ConfigCase {
  const char* title;
  // Written before cfg; "@" is also replaced inside their contents.
  std::vector<std::pair<const char*, const char*>> files;  // "@" is the folder
  const char* config;                                      // written to "@/cfg"
  const char* messages;                                    // "Error: " lines
  // May be null for cases that only check messages.
  std::function<void(EngineSettings*, const std::string& dir)> check;
};

// Null-terminated; extensions are tried in this order within each folder.
const char* const kFontExts[] = {".pfa", ".pfb", ".ttf", nullptr};

// Each case runs in a fresh TempDir, so no state carries over between cases.
std::vector<ConfigCase> configCases() {
  using S = EngineSettings;
  using D = const std::string&;
  // Gives width and height, then the four imageable-area values.
  auto paper = [](S* s) {
    int a[4];
    s->psImageableArea(&a[0], &a[1], &a[2], &a[3]);
    return std::vector<int>({s->psPaperWidth(), s->psPaperHeight(), a[0], a[1], a[2], a[3]});
  };
  return {
      // include
      {"include reads the file at that point",
       {{"inc", "psLevel level3\ntextEOL mac\n"}},
       "textEOL dos\ninclude @/inc\npsDuplex yes\n",
       "",
       [](S* s, D) {
         // Commands take effect where the include stands: textEOL dos comes first, inc then sets
         // mac, and psDuplex after the include still applies.
         EXPECT_EQ(psLevel3, s->psLevel());
         EXPECT_EQ(textEOLMac, s->textEOL());
         EXPECT_EQ(1, s->psDuplex());
       }},
      {"include with a wrong number of arguments",
       {},
       "include\ninclude a b\n",
       "Error: Bad 'include' config file command (@/cfg:1)\n"
       "Error: Bad 'include' config file command (@/cfg:2)\n",
       nullptr},
      {"include of a missing file",
       {},
       "include @/nope\npsLevel level1\n",
       "Error: Couldn't find included config file: '@/nope' (@/cfg:1)\n",
       [](S* s, D) { EXPECT_EQ(psLevel1, s->psLevel()); }},
      {"include and nameToUnicode read regular files only",
       {},
       "include @\ninclude /dev/zero\nnameToUnicode /dev/zero\n",
       "Error: Couldn't find included config file: '@' (@/cfg:1)\n"
       "Error: Couldn't find included config file: '/dev/zero' (@/cfg:2)\n"
       "Error: Couldn't open 'nameToUnicode' file '/dev/zero'\n",
       nullptr},
      {"an included file reports under its own name and line numbers",
       {{"inc", "\nbogus\n"}},
       "\n\n\ninclude @/inc\nbogus\n",
       "Error: Unknown config file command 'bogus' (@/inc:2)\n"
       "Error: Unknown config file command 'bogus' (@/cfg:5)\n",
       nullptr},
      {"a file that includes itself is read once",
       {},
       "include @/cfg\npsLevel level1sep\n",
       "Error: Config file '@/cfg' includes itself (@/cfg:1)\n",
       [](S* s, D) { EXPECT_EQ(psLevel1Sep, s->psLevel()); }},
      {"an include loop through other files is cut",
       {{"a", "include @/b\n"}, {"b", "include @/a\ntextEOL dos\n"}},
       "include @/a\n",
       "Error: Config file '@/a' includes itself (@/b:1)\n",
       [](S* s, D) { EXPECT_EQ(textEOLDos, s->textEOL()); }},

      // nameToUnicode
      {"nameToUnicode adds pairs, a later one replacing an earlier one",
       {{"n2u", "41 A\n61 A\n\nzz\n00c1 Aacute extra tokens\nXYZ nohex\n"}},
       "nameToUnicode @/n2u\n",
       "Error: Bad line in 'nameToUnicode' file (@/n2u:3)\n"
       "Error: Bad line in 'nameToUnicode' file (@/n2u:4)\n",
       [](S* s, D) {
         // "61 A" follows "41 A" and wins. The blank line and "zz" are reported, and extra tokens
         // after a valid pair are ignored.
         EXPECT_EQ(0x61u, s->unicodeForGlyphName("A"));
         EXPECT_EQ(0xC1u, s->unicodeForGlyphName("Aacute"));
         // "XYZ nohex" reports nothing but adds no entry.
         EXPECT_EQ(0u, s->unicodeForGlyphName("nohex"));
         // B comes from the built-in glyph table, which the file left alone.
         EXPECT_EQ(0x42u, s->unicodeForGlyphName("B"));
       }},
      {"nameToUnicode forms",
       {},
       "nameToUnicode\nnameToUnicode a b\nnameToUnicode @/none\n",
       "Error: Bad 'nameToUnicode' config file command (@/cfg:1)\n"
       "Error: Bad 'nameToUnicode' config file command (@/cfg:2)\n"
       "Error: Couldn't open 'nameToUnicode' file '@/none'\n",
       nullptr},

      // file names by key
      {"the later cidToUnicode line of a collection wins",
       {{"one", "41\n"}, {"two", "42\n43\n"}},
       "cidToUnicode Coll @/one\ncidToUnicode Coll @/two\ncidToUnicode Coll\n",
       "Error: Bad 'cidToUnicode' config file command (@/cfg:3)\n",
       [](S* s, D) {
         ByteString coll("Coll");
         CodeToUnicodeMap* map = s->cidToUnicodeMap(&coll);
         ASSERT_NE(nullptr, map);
         uint32_t u[8];
         ASSERT_EQ(1, map->lookup(1, u, 8));
         // The later cidToUnicode line points at "two", whose second line (CID 1) is 43.
         EXPECT_EQ(0x43u, u[0]);
         // The second request is served by the cache.
         CodeToUnicodeMap* again = s->cidToUnicodeMap(&coll);
         // Both requests give the same map, and each pointer is released below.
         EXPECT_EQ(map, again);
         again->release();
         map->release();
       }},
      {"unicodeToUnicode patterns match anywhere in the font name",
       {{"u2u", "0041 0061\n0042 0062 0063\n"}},
       "unicodeToUnicode Arial @/u2u\nunicodeToUnicode a b c\n",
       "Error: Bad 'unicodeToUnicode' config file command (@/cfg:2)\n",
       [](S* s, D) {
         // Arial matches inside "ABCDEF+ArialMT" as well as the bare "Arial" further down.
         ByteString font("ABCDEF+ArialMT");
         CodeToUnicodeMap* map = s->unicodeToUnicodeMap(&font);
         ASSERT_NE(nullptr, map);
         uint32_t u[8];
         ASSERT_EQ(1, map->lookup(0x41, u, 8));
         EXPECT_EQ(0x61u, u[0]);
         ASSERT_EQ(2, map->lookup(0x42, u, 8));
         EXPECT_EQ(0x63u, u[1]);
         ByteString arial("Arial");
         CodeToUnicodeMap* again = s->unicodeToUnicodeMap(&arial);
         EXPECT_EQ(map, again);
         again->release();
         map->release();
         ByteString times("Times-Roman");
         // No pattern occurs in "Times-Roman", so the answer is null.
         EXPECT_EQ(nullptr, s->unicodeToUnicodeMap(&times));
       }},
      {"unicodeMap files are found by encoding name",
       {{"umap", "0020 007e 20\n20ac a4\n"}},
       "unicodeMap MyEnc @/umap\nunicodeMap MyEnc\ntextEncoding MyEnc\n",
       "Error: Bad 'unicodeMap' config file command (@/cfg:2)\n",
       [](S* s, D) {
         UnicodeOutputMap* map = s->textEncodingMap();
         ASSERT_NE(nullptr, map);
         EXPECT_EQ(std::vector<int>({0xA4}), encoded(map, 0x20AC));
         // The range 0020..007e starts at byte 20, so 0x41 encodes as 0x20 + (0x41 − 0x20) = 0x41.
         EXPECT_EQ(std::vector<int>({0x41}), encoded(map, 0x41));
         map->release();
       }},

      // folders
      {"cMapDir folders are searched in command order",
       {{"c1/X", "one"}, {"c2/X", "two"}, {"c2/Y", "y"}, {"secret", "s"}},
       "cMapDir Coll @/c1\ncMapDir Coll @/c2\ncMapDir Coll\n",
       "Error: Bad 'cMapDir' config file command (@/cfg:3)\n",
       [](S* s, D) {
         // The first folder holding the name wins (c1/X over c2/X), Y exists only in c2, other
         // collections have no folders, and "../secret" must not leave the folder.
         ByteString coll("Coll"), other("Other"), x("X"), y("Y"), z("Z"), up("../secret");
         EXPECT_EQ("one", fileText(s->openCMapFile(&coll, &x)));
         EXPECT_EQ("y", fileText(s->openCMapFile(&coll, &y)));
         EXPECT_EQ("<none>", fileText(s->openCMapFile(&coll, &z)));
         EXPECT_EQ("<none>", fileText(s->openCMapFile(&other, &x)));
         EXPECT_EQ("<none>", fileText(s->openCMapFile(&coll, &up)));
       }},
      {"toUnicodeDir folders",
       {{"t1/A", "a"}, {"t2/B", "b"}},
       "toUnicodeDir @/t1\ntoUnicodeDir @/t2\ntoUnicodeDir\n",
       "Error: Bad 'toUnicodeDir' config file command (@/cfg:3)\n",
       [](S* s, D) {
         // Folders are searched in command order, and a relative name reaching a sibling folder is
         // refused.
         ByteString a("A"), b("B"), up("../t1/A");
         EXPECT_EQ("a", fileText(s->openToUnicodeFile(&a)));
         EXPECT_EQ("b", fileText(s->openToUnicodeFile(&b)));
         EXPECT_EQ("<none>", fileText(s->openToUnicodeFile(&up)));
       }},
      {"fontDir takes a quoted folder with a space",
       {{"my fonts/Foo.pfb", "x"}},
       "fontDir \"@/my fonts\"\nfontDir\nfontDir 'a b'c\n",
       "Error: Bad 'fontDir' config file command (@/cfg:2)\n"
       "Error: Bad 'fontDir' config file command (@/cfg:3)\n",
       [](S* s, D dir) {
         // A quoted token may hold a space; a quote followed directly by more characters ('a b'c)
         // is refused.
         ByteString foo("Foo");
         ByteString* path = s->findFontFile(&foo, kFontExts);
         ASSERT_NE(nullptr, path);
         EXPECT_EQ(dir + "/my fonts/Foo.pfb", path->cString());
         delete path;
       }},

      // display fonts
      {"display fonts replace earlier entries of their name",
       {},
       "displayFontT1 Foo @/foo.pfa\ndisplayFontTT Foo @/foo.ttf\ndisplayFontT1 Bar\n"
       "displayFontTT\ndisplayNamedCIDFontT1 a\ndisplayNamedCIDFontTT a b c\n"
       "displayCIDFontT1 a\ndisplayCIDFontTT\n",
       "Error: Bad 'display*Font*' config file command (@/cfg:3)\n"
       "Error: Bad 'display*Font*' config file command (@/cfg:4)\n"
       "Error: Bad 'display*Font*' config file command (@/cfg:5)\n"
       "Error: Bad 'display*Font*' config file command (@/cfg:6)\n"
       "Error: Bad 'display*Font*' config file command (@/cfg:7)\n"
       "Error: Bad 'display*Font*' config file command (@/cfg:8)\n",
       [](S* s, D dir) {
         // Foo's TrueType line replaces its Type 1 line. Bar has no path and is refused, so it is
         // absent.
         ByteString foo("Foo"), bar("Bar");
         DisplayFontEntry* e = s->findDisplayFont(&foo);
         ASSERT_NE(nullptr, e);
         EXPECT_EQ(displayFontTrueType, e->kind);
         EXPECT_EQ(dir + "/foo.ttf", e->path->cString());
         EXPECT_STREQ("Foo", e->name->cString());
         EXPECT_EQ(nullptr, s->findDisplayFont(&bar));
       }},
      {"display CID fonts by name, then by collection",
       {},
       "displayNamedCIDFontTT Ming @/ming.ttf\ndisplayCIDFontT1 Adobe-GB1 @/gb.pfa\n",
       "",
       [](S* s, D dir) {
         // A named entry is used first, whatever the collection; otherwise, including with a null
         // name, the collection entry is used.
         ByteString ming("Ming"), other("Other"), gb1("Adobe-GB1"), korea1("Adobe-Korea1");
         ASSERT_NE(nullptr, s->findDisplayCIDFont(&ming, &gb1));
         EXPECT_EQ(dir + "/ming.ttf", s->findDisplayCIDFont(&ming, &gb1)->path->cString());
         EXPECT_EQ(displayFontTrueType, s->findDisplayCIDFont(&ming, &gb1)->kind);
         ASSERT_NE(nullptr, s->findDisplayCIDFont(nullptr, &gb1));
         EXPECT_EQ(dir + "/gb.pfa", s->findDisplayCIDFont(&other, &gb1)->path->cString());
         EXPECT_EQ(displayFontType1, s->findDisplayCIDFont(&other, &gb1)->kind);
         EXPECT_EQ(nullptr, s->findDisplayCIDFont(&other, &korea1));
         // The named Ming entry comes back even for a collection with no entry of its own.
         EXPECT_EQ(s->findDisplayCIDFont(&ming, &korea1), s->findDisplayCIDFont(&ming, &gb1));
       }},

      // PostScript
      {"psFile",
       {},
       "psFile out.ps\npsFile\npsFile a b\n",
       "Error: Bad 'psFile' config file command (@/cfg:2)\n"
       "Error: Bad 'psFile' config file command (@/cfg:3)\n",
       nullptr},
      {"psFont keeps earlier entries",
       {},
       "psFont Helv Helvetica\npsFont Helv Arial\npsFont Helv\n",
       "Error: Bad 'psFont' config file command (@/cfg:3)\n",
       [](S* s, D) {
         ByteString helv("Helv"), none("None");
         PsFontEntry* e = s->findPsFont(&helv);
         ASSERT_NE(nullptr, e);
         // A plain psFont entry has writing mode 0 and no encoding.
         EXPECT_EQ(0, e->wMode);
         EXPECT_EQ(nullptr, e->encoding);
         EXPECT_STREQ("Helv", e->pdfFontName->cString());
         EXPECT_EQ(nullptr, s->findPsFont(&none));
       }},
      {"16-bit PostScript fonts by name, then by collection",
       {},
       "psNamedFont16 Mincho H Ryumin-H 90ms-RKSJ-H\npsNamedFont16 Mincho V Ryumin-V 90ms-RKSJ-V\n"
       "psFont16 Adobe-Japan1 H Gothic-H UniJIS-UCS2-H\n"
       "psNamedFont16 Mincho h Ryumin-H enc\npsFont16 Adobe-Japan1 H Gothic-H\n",
       "Error: Bad 'psNamedFont16' config file command (@/cfg:4)\n"
       "Error: Bad 'psFont16' config file command (@/cfg:5)\n",
       [](S* s, D) {
         ByteString mincho("Mincho"), other("Other"), japan1("Adobe-Japan1");
         // Found by font name and writing mode 1 (V). Mode "h" in lowercase and a psFont16 line
         // without an encoding were refused.
         PsFontEntry* v = s->findPsFont16(&mincho, &japan1, 1);
         ASSERT_NE(nullptr, v);
         EXPECT_STREQ("Ryumin-V", v->psFontName->cString());
         EXPECT_STREQ("90ms-RKSJ-V", v->encoding->cString());
         // Other has no named entry, so the collection entry answers, and a null name gives the
         // same entry.
         PsFontEntry* h = s->findPsFont16(&other, &japan1, 0);
         ASSERT_NE(nullptr, h);
         EXPECT_STREQ("Gothic-H", h->psFontName->cString());
         EXPECT_EQ(h, s->findPsFont16(nullptr, &japan1, 0));
         // The collection has no writing-mode-1 entry, and a null collection gives nothing.
         EXPECT_EQ(nullptr, s->findPsFont16(&other, &japan1, 1));
         EXPECT_EQ(nullptr, s->findPsFont16(&other, nullptr, 0));
       }},
      {"psPaperSize by name",
       {},
       "psPaperSize A4\npsPaperSize a4\npsPaperSize\npsPaperSize 1 2 3\n",
       "Error: Bad 'psPaperSize' config file command (@/cfg:2)\n"
       "Error: Bad 'psPaperSize' config file command (@/cfg:3)\n"
       "Error: Bad 'psPaperSize' config file command (@/cfg:4)\n",
       [paper](S* s, D) {
         // Only "A4" applied; the refused lines left it unchanged.
         EXPECT_EQ(std::vector<int>({595, 842, 0, 0, 595, 842}), paper(s));
       }},
      {"psPaperSize by numbers; a token that is no number counts as 0",
       {},
       "psPaperSize 600 x\n",
       "",
       [paper](S* s, D) {
         // "x" reads as 0, so height and area height are both 0.
         EXPECT_EQ(std::vector<int>({600, 0, 0, 0, 600, 0}), paper(s));
       }},
      {"psPaperSize match",
       {},
       "psPaperSize match\n",
       "",
       [paper](S* s, D) {
         // "match" stores −1 for the size and for the far corner of the area.
         EXPECT_EQ(std::vector<int>({-1, -1, 0, 0, -1, -1}), paper(s));
       }},
      {"psImageableArea",
       {},
       "psPaperSize legal\npsImageableArea -5 +7 12x 99999999999\npsImageableArea 1 2 3\n",
       "Error: Bad 'psImageableArea' config file command (@/cfg:3)\n",
       [paper](S* s, D) {
         // "+7" and "12x" read as 7 and 12, and 99999999999 is clamped to 2147483647. The
         // three-number line is refused and changes nothing.
         EXPECT_EQ(std::vector<int>({612, 1008, -5, 7, 12, 2147483647}), paper(s));
       }},
      {"psLevel names are exact; a trailing remark is a third token",
       {},
       "psLevel level2sep\npsLevel level3 # remark\npsLevel Level1\npsLevel level3sep\n",
       "Error: Bad 'psLevel' config file command (@/cfg:2)\n"
       "Error: Bad 'psLevel' config file command (@/cfg:3)\n"
       "Error: Bad 'psLevel' config file command (@/cfg:4)\n",
       [](S* s, D) { EXPECT_EQ(psLevel2Sep, s->psLevel()); }},
      {"psLevel level3Sep",
       {},
       "psLevel level3Sep\n",
       "",
       [](S* s, D) { EXPECT_EQ(psLevel3Sep, s->psLevel()); }},

      // text output
      {"textEncoding",
       {},
       "textEncoding UTF-8\ntextEncoding\ntextEncoding a#b c\n",
       "Error: Bad 'textEncoding' config file command (@/cfg:2)\n"
       "Error: Bad 'textEncoding' config file command (@/cfg:3)\n",
       [](S* s, D) { EXPECT_STREQ("UTF-8", s->textEncodingName()->cString()); }},
      {"textEOL names are exact",
       {},
       "textEOL dos\ntextEOL DOS\ntextEOL\n",
       "Error: Bad 'textEOL' config file command (@/cfg:2)\n"
       "Error: Bad 'textEOL' config file command (@/cfg:3)\n",
       [](S* s, D) { EXPECT_EQ(textEOLDos, s->textEOL()); }},

      // commands without readers
      {"initialZoom, urlCommand and movieCommand",
       {},
       "initialZoom 200\nurlCommand 'open %s'\nmovieCommand play\n"
       "initialZoom\nurlCommand a b\nmovieCommand\n",
       "Error: Bad 'initialZoom' config file command (@/cfg:4)\n"
       "Error: Bad 'urlCommand' config file command (@/cfg:5)\n"
       "Error: Bad 'movieCommand' config file command (@/cfg:6)\n",
       nullptr},
      {"switches without readers take yes and no",
       {},
       "psCrop no\npsOPI yes\nenableT1lib no\nenableFreeType yes\n"
       "psCrop maybe\npsOPI\nenableT1lib yes no\nenableFreeType YES\n",
       "Error: Bad 'psCrop' config file command (@/cfg:5)\n"
       "Error: Bad 'psOPI' config file command (@/cfg:6)\n"
       "Error: Bad 'enableT1lib' config file command (@/cfg:7)\n"
       "Error: Bad 'enableFreeType' config file command (@/cfg:8)\n",
       nullptr},
      {"embedding switches are reported by their short names",
       {},
       "psEmbedType1Fonts sometimes\npsEmbedTrueTypeFonts\npsEmbedCIDPostScriptFonts 1\n"
       "psEmbedCIDTrueTypeFonts no no\n",
       "Error: Bad 'psEmbedType1' config file command (@/cfg:1)\n"
       "Error: Bad 'psEmbedTrueType' config file command (@/cfg:2)\n"
       "Error: Bad 'psEmbedCIDPostScript' config file command (@/cfg:3)\n"
       "Error: Bad 'psEmbedCIDTrueType' config file command (@/cfg:4)\n",
       [](S* s, D) {
         // The bad values leave the defaults of 1 in place.
         EXPECT_EQ(1, s->psEmbedType1());
         EXPECT_EQ(1, s->psEmbedCIDTrueType());
       }},

      // unknown and obsolete commands
      {"unknown and obsolete commands",
       {},
       "frobnicate 1\ndisplayFontX a b\ndisplayNamedCIDFontX a b\ndisplayCIDFontX a b\n"
       "t1libControl low\nfreetypeControl low\nfontpath /x\nfontmap a b\n",
       "Error: Unknown config file command 'frobnicate' (@/cfg:1)\n"
       "Error: Unknown config file command 'displayFontX' (@/cfg:2)\n"
       "Error: -- Lumo no longer supports X fonts\n"
       "Error: Unknown config file command 'displayNamedCIDFontX' (@/cfg:3)\n"
       "Error: -- Lumo no longer supports X fonts\n"
       "Error: Unknown config file command 'displayCIDFontX' (@/cfg:4)\n"
       "Error: -- Lumo no longer supports X fonts\n"
       "Error: Unknown config file command 't1libControl' (@/cfg:5)\n"
       "Error: -- The t1libControl and freetypeControl options have been replaced\n"
       "Error:    by the enableT1lib, enableFreeType, and antialias options\n"
       "Error: Unknown config file command 'freetypeControl' (@/cfg:6)\n"
       "Error: -- The t1libControl and freetypeControl options have been replaced\n"
       "Error:    by the enableT1lib, enableFreeType, and antialias options\n"
       "Error: Unknown config file command 'fontpath' (@/cfg:7)\n"
       "Error: -- the config file format has changed since Lumo 0.9x\n"
       "Error: Unknown config file command 'fontmap' (@/cfg:8)\n"
       "Error: -- the config file format has changed since Lumo 0.9x\n",
       nullptr},

      // lines
      {"comments, blank lines and line ends",
       {},
       "   # psLevel level1\r\n\t\n\r#\rpsLevel level1\r\ntextEncoding a#b\n'' x\n",
       "Error: Unknown config file command '' (@/cfg:7)\n",
       [](S* s, D) {
         EXPECT_EQ(psLevel1, s->psLevel());
         // "#" inside a token is kept; only a token starting a line opens a comment here.
         EXPECT_STREQ("a#b", s->textEncodingName()->cString());
       }},
  };
}

TEST(EngineSettings, ConfigurationCommands) {
  for (const ConfigCase& c : configCases()) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    for (const auto& file : c.files) {
      // Helper files come first, so includes and folder commands in cfg find them.
      dir.write(file.first, expand(file.second, dir.path));
    }
    std::string cfg = dir.write("cfg", expand(c.config, dir.path));
    std::string messages;
    EngineSettings* s = loadSettings(cfg, &messages);
    EXPECT_EQ(expand(c.messages, dir.path), messages);
    // Every refused line is counted, so that a caller can stop on it.
    int refused = 0;
    // The phrase appears in both "Bad ... config file command" and "Unknown config file command"
    // lines, but not in "Couldn't find included config file" or "Couldn't open" lines, so only the
    // first two kinds are counted.
    for (size_t at = messages.find("config file command"); at != std::string::npos;
         at = messages.find("config file command", at + 1)) {
      ++refused;
    }
    EXPECT_EQ(refused, s->refusedCommands());
    if (c.check) {
      c.check(s, dir.path);
    }
    delete s;
  }
}

TEST(EngineSettings, EverySwitchWithAReader) {
  struct Switch {
    const char* command;
    // Pointer to the const member getter, called through s->*getter.
    int (EngineSettings::*getter)() const;
    int defaultValue;
  };
  const Switch switches[] = {
      {"psExpandSmaller", &EngineSettings::psExpandSmaller, 0},
      {"psShrinkLarger", &EngineSettings::psShrinkLarger, 1},
      {"psCenter", &EngineSettings::psCenter, 1},
      {"psDuplex", &EngineSettings::psDuplex, 0},
      {"psASCIIHex", &EngineSettings::psASCIIHex, 0},
      {"textPageBreaks", &EngineSettings::textPageBreaks, 1},
      {"textKeepTinyChars", &EngineSettings::textKeepTinyChars, 0},
      {"continuousView", &EngineSettings::continuousView, 0},
      {"antialias", &EngineSettings::antialias, 1},
      {"mapNumericCharNames", &EngineSettings::mapNumericCharNames, 1},
      {"printCommands", &EngineSettings::printCommands, 0},
      {"errQuiet", &EngineSettings::errQuiet, 0},
      {"psEmbedType1Fonts", &EngineSettings::psEmbedType1, 1},
      {"psEmbedTrueTypeFonts", &EngineSettings::psEmbedTrueType, 1},
      {"psEmbedCIDPostScriptFonts", &EngineSettings::psEmbedCIDPostScript, 1},
      {"psEmbedCIDTrueTypeFonts", &EngineSettings::psEmbedCIDTrueType, 1},
  };
  TempDir dir;
  for (const Switch& sw : switches) {
    SCOPED_TRACE(sw.command);
    // Each value flips the default; a bad value afterwards changes nothing.
    std::string flipped = sw.defaultValue ? "no" : "yes";
    std::string cfg =
        dir.write("cfg", std::string(sw.command) + " " + flipped + "\n" + sw.command + " maybe\n");
    std::string messages;
    EngineSettings* s = loadSettings(cfg, &messages);
    std::string name = sw.command;
    // rfind from position 0 tests for a prefix: the psEmbed switches report their names without
    // "Fonts".
    if (name.rfind("psEmbed", 0) == 0) {
      name = name.substr(0, name.size() - strlen("Fonts"));
    }
    EXPECT_EQ("Error: Bad '" + name + "' config file command (" + cfg + ":2)\n", messages);
    // A flipped 1 reads back as 0, and a flipped 0 as 1.
    EXPECT_EQ(!sw.defaultValue, (s->*sw.getter)());
    delete s;
  }
}

TEST(EngineSettings, ALongLineGoesOnAsTheNextPieceWithTheNextNumber) {
  TempDir dir;
  // 7 + 503 bytes fill the first 510-byte piece; "level3" starts the second.
  std::string cfg =
      dir.write("cfg", "psLevel" + std::string(503, ' ') + "level3\npsDuplex yes\nlast\n");
  std::string messages;
  EngineSettings* s = loadSettings(cfg, &messages);
  EXPECT_EQ("Error: Bad 'psLevel' config file command (" + cfg + ":1)\n" +
                "Error: Unknown config file command 'level3' (" + cfg + ":2)\n" +
                "Error: Unknown config file command 'last' (" + cfg + ":4)\n",
            messages);
  // psLevel stays at the level2 default.
  EXPECT_EQ(psLevel2, s->psLevel());
  EXPECT_EQ(1, s->psDuplex());
  delete s;
}

TEST(EngineSettings, IncludeNestingIsBounded) {
  TempDir dir;
  // f0..f(n−1) each include the next file and then set initialZoom; only the last file sets
  // psLevel.
  const int files = EngineSettings::kMaxIncludeDepth + 4;
  for (int i = 0; i < files; ++i) {
    std::string next = dir.path + "/f" + std::to_string(i + 1);
    dir.write("f" + std::to_string(i), "include " + next + "\ninitialZoom 100\n");
  }
  dir.write("f" + std::to_string(files), "psLevel level1\n");
  std::string cfg = dir.write("cfg", "include " + dir.path + "/f0\n");
  std::string messages;
  EngineSettings* s = loadSettings(cfg, &messages);
  // The top file and kMaxIncludeDepth nested ones are read.
  int last = EngineSettings::kMaxIncludeDepth - 1;
  // f(last) tries to include f(last+1) on its first line, and that include is refused.
  EXPECT_EQ("Error: Too many nested config files at '" + dir.path + "/f" +
                std::to_string(last + 1) + "' (" + dir.path + "/f" + std::to_string(last) + ":1)\n",
            messages);
  // The level1 file is never reached, so the default stays.
  EXPECT_EQ(psLevel2, s->psLevel());
  delete s;
}

//------------------------------------------------------------------------
// tables, setters and lookups
//------------------------------------------------------------------------

TEST(EngineSettings, GlyphNameTables) {
  TempDir dir;
  std::string messages;
  EngineSettings* s = loadSettings(dir.write("cfg", ""), &messages);
  // "space" stands at 32 and 202 of MacRoman.
  EXPECT_EQ(32, s->macRomanCodeForName("space"));
  for (int code = 0; code < 256; ++code) {
    const char* name = macRomanEncodingNames[code];
    // space is skipped because its code was checked above.
    if (name && strcmp(name, "space") != 0) {
      EXPECT_EQ(code, s->macRomanCodeForName(name)) << name;
    }
  }
  EXPECT_EQ(0, s->macRomanCodeForName("nosuchglyph"));
  // A later pair of the table replaces an earlier one of the same name.
  std::map<std::string, uint32_t> expected;
  for (int i = 0; i < glyphNameUnicodeCount; ++i) {
    expected[glyphNameUnicodeTable[i].name] = glyphNameUnicodeTable[i].unicode;
  }
  for (const auto& pair : expected) {
    EXPECT_EQ(pair.second, s->unicodeForGlyphName(pair.first.c_str())) << pair.first;
  }
  // A is taken from the generated table even with an empty configuration.
  EXPECT_EQ(0x41u, s->unicodeForGlyphName("A"));
  EXPECT_EQ(0u, s->unicodeForGlyphName("nosuchglyph"));
  delete s;
}

TEST(EngineSettings, Setters) {
  TempDir dir;
  std::string messages;
  EngineSettings* s = loadSettings(dir.write("cfg", ""), &messages);
  // Names are exact: "DOS" is refused and leaves unix in place.
  EXPECT_FALSE(s->setTextEOL("DOS"));
  EXPECT_EQ(textEOLUnix, s->textEOL());
  EXPECT_TRUE(s->setTextEOL("mac"));
  EXPECT_EQ(textEOLMac, s->textEOL());
  s->setTextEncoding("UTF-8");
  EXPECT_STREQ("UTF-8", s->textEncodingName()->cString());
  s->setTextPageBreaks(0);
  EXPECT_EQ(0, s->textPageBreaks());
  struct Paper {
    const char* name;
    int width, height;
  };
  for (Paper p : {Paper{"letter", 612, 792}, Paper{"legal", 612, 1008}, Paper{"A4", 595, 842},
                  Paper{"A3", 842, 1190}, Paper{"match", -1, -1}}) {
    // Each named size also resets the imageable area to the full page.
    EXPECT_TRUE(s->setPSPaperSize(p.name));
    int a[4];
    s->psImageableArea(&a[0], &a[1], &a[2], &a[3]);
    EXPECT_EQ(std::vector<int>({p.width, p.height, 0, 0, p.width, p.height}),
              std::vector<int>({s->psPaperWidth(), s->psPaperHeight(), a[0], a[1], a[2], a[3]}))
        << p.name;
  }
  // "a3" in lowercase is refused, so the size from "match" (−1) remains.
  EXPECT_FALSE(s->setPSPaperSize("a3"));
  EXPECT_EQ(-1, s->psPaperWidth());
  delete s;
}

TEST(EngineSettings, ResidentAndLoadedUnicodeMaps) {
  TempDir dir;
  std::string messages;
  EngineSettings* s = loadSettings(dir.write("cfg", ""), &messages);
  // All six are built in; only the two Unicode encodings report Unicode output.
  for (const char* name : {"Latin1", "ASCII7", "Symbol", "ZapfDingbats", "UTF-8", "UCS-2"}) {
    ByteString encoding(name);
    UnicodeOutputMap* map = s->residentUnicodeMap(&encoding);
    ASSERT_NE(nullptr, map) << name;
    EXPECT_STREQ(name, map->encodingName()->cString());
    EXPECT_EQ(!strcmp(name, "UTF-8") || !strcmp(name, "UCS-2"), map->isUnicodeOut());
    // unicodeMap hands back the same resident map, and each pointer is released once.
    UnicodeOutputMap* same = s->unicodeMap(&encoding);
    EXPECT_EQ(map, same);
    same->release();
    map->release();
  }
  UnicodeOutputMap* latin1 = s->textEncodingMap();
  ASSERT_NE(nullptr, latin1);
  // Latin1 is the default text encoding, and U+00E9 encodes as the single byte 0xE9.
  EXPECT_EQ(std::vector<int>({0xE9}), encoded(latin1, 0xE9));
  latin1->release();

  ByteString missing("NoSuchEncoding");
  // residentUnicodeMap fails silently, while unicodeMap reports the missing file.
  EXPECT_EQ(nullptr, s->residentUnicodeMap(&missing));
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, s->unicodeMap(&missing));
  EXPECT_EQ("Error: Couldn't find unicodeMap file for the 'NoSuchEncoding' encoding\n",
            testing::internal::GetCapturedStderr());
  delete s;

  unsigned char buffer[4] = {0, 0, 0, 0};
  // The encoder returns 0 when the buffer is too small for the whole sequence.
  EXPECT_EQ(0, EngineSettings::utf8Encoder(0x20AC, buffer, 2));
  EXPECT_EQ(3, EngineSettings::utf8Encoder(0x20AC, buffer, 3));
  // 0x20AC = 0010 000010 101100 → 1110 0010, 10 000010, 10 101100 = E2 82 AC.
  EXPECT_EQ(std::vector<int>({0xE2, 0x82, 0xAC}), std::vector<int>(buffer, buffer + 3));
  EXPECT_EQ(2, EngineSettings::ucs2Encoder(0x20AC, buffer, 2));
  // UCS-2 puts the high byte first.
  EXPECT_EQ(std::vector<int>({0x20, 0xAC}), std::vector<int>(buffer, buffer + 2));
  // A code above 0xFFFF gives 0 even with four bytes of room.
  EXPECT_EQ(0, EngineSettings::ucs2Encoder(0x10000, buffer, 4));
}

TEST(EngineSettings, FontFilesStayInsideTheFontFolders) {
  TempDir dir;
  dir.write("one/Foo.pfb", "1");
  dir.write("one/Foo.ttf", "1");
  dir.write("two/Foo.pfa", "2");
  dir.write("two/Bar.ttf", "2");
  dir.write("secret.pfa", "s");
  dir.write("one/Dir.pfa/inside", "d");
  std::string messages;
  EngineSettings* s = loadSettings(
      dir.write("cfg", "fontDir " + dir.path + "/one\nfontDir " + dir.path + "/two/\n"), &messages);
  EXPECT_EQ("", messages);
  struct Lookup {
    ByteString name;
    const char* expected;  // relative to the folder, or null
  };
  const Lookup lookups[] = {
      {ByteString("Foo"), "/one/Foo.pfb"},  // folders first, then extensions
      {ByteString("Bar"), "/two/Bar.ttf"},
      {ByteString("Dir"), nullptr},  // a folder is no font file
      {ByteString("Missing"), nullptr},
      {ByteString("../secret"), nullptr},
      {ByteString(("../../" + dir.path.substr(1) + "/secret").c_str()), nullptr},
      {ByteString(".."), nullptr},
      {ByteString("."), nullptr},
      {ByteString(""), nullptr},
      {ByteString("a\\b"), nullptr},
      {ByteString("Foo\0x", 5), nullptr},
  };
  for (const Lookup& l : lookups) {
    ByteString* path = s->findFontFile(&l.name, kFontExts);
    if (l.expected) {
      ASSERT_NE(nullptr, path) << l.name.cString();
      EXPECT_EQ(dir.path + l.expected, path->cString());
    } else {
      EXPECT_EQ(nullptr, path) << l.name.cString() << " gave " << (path ? path->cString() : "");
    }
    delete path;
  }
  delete s;
}

//------------------------------------------------------------------------
// the installed settings
//------------------------------------------------------------------------

TEST(EngineSettings, InstalledSettingsAndErrQuiet) {
  TempDir dir;
  // Nothing may be installed at the start; the fixture tests later in this file install and delete
  // their own settings.
  ASSERT_EQ(nullptr, globalSettings());
  // While no settings are installed, errQuiet silences nothing: the
  // configuration's own messages are seen.
  std::string messages;
  EngineSettings* s = loadSettings(dir.write("cfg", "errQuiet yes\nbogus\n"), &messages);
  EXPECT_EQ("Error: Unknown config file command 'bogus' (" + dir.path + "/cfg:2)\n", messages);
  EXPECT_EQ(1, s->errQuiet());
  // errQuiet is set but not installed, so errors still print.
  EXPECT_FALSE(errorsQuiet());

  setGlobalSettings(s);
  EXPECT_EQ(s, globalSettings());
  EXPECT_TRUE(errorsQuiet());
  testing::internal::CaptureStderr();
  // reportError with position −1 is silenced while the installed settings have errQuiet on.
  reportError(-1, "hidden");
  EXPECT_EQ("", testing::internal::GetCapturedStderr());

  // Another thread has no settings of its own and is not silenced.
  EngineSettings* seen = s;
  bool quietThere = true;
  // The thread writes through references; join comes before the values are read.
  std::thread other([&] {
    seen = globalSettings();
    quietThere = errorsQuiet();
  });
  other.join();
  EXPECT_EQ(nullptr, seen);
  EXPECT_FALSE(quietThere);

  // A change to the installed settings takes effect on the next check.
  s->setErrQuiet(0);
  EXPECT_FALSE(errorsQuiet());
  s->setErrQuiet(1);
  EXPECT_TRUE(errorsQuiet());

  // Deleting the installed settings uninstalls them and lets errors out.
  delete s;
  EXPECT_EQ(nullptr, globalSettings());
  EXPECT_FALSE(errorsQuiet());
  testing::internal::CaptureStderr();
  reportError(-1, "seen");
  // With nothing installed, reportError prints "Error: " and the message.
  EXPECT_EQ("Error: seen\n", testing::internal::GetCapturedStderr());

  // Settings that are not installed leave the switch alone.
  EngineSettings* loose = loadSettings(dir.write("cfg", ""), &messages);
  loose->setErrQuiet(1);
  EXPECT_FALSE(errorsQuiet());
  delete loose;
}

//------------------------------------------------------------------------
// capture lists
//------------------------------------------------------------------------

TEST(CaptureRecords, Defaults) {
  CapturedShape shape;
  EXPECT_EQ(shapePaintNone, shape.paintKind);
  EXPECT_EQ(std::vector<int>({255, 255, 255, 255}),
            std::vector<int>({shape.colorExtra, shape.red, shape.green, shape.blue}));
  EXPECT_EQ(1.0, shape.lineWidth);
  EXPECT_EQ(-1, shape.fromShading);
  // Summed so one check covers four fields.
  EXPECT_EQ(0, shape.sequence + shape.deviceFlag + shape.reserved1 + shape.lineCap);
  EXPECT_TRUE(shape.points.empty() && shape.subpathIndexSets.empty());
  ShapePoint p;
  EXPECT_EQ(-1, p.segmentKind);
  EXPECT_EQ(0.0, p.lineX0 + p.lineY1 + p.curveX0 + p.curveY3);
  EXPECT_EQ(0, p.colorExtra + p.red + p.green + p.blue);
  CapturedRule rule;
  EXPECT_EQ(0, rule.kind);
  EXPECT_EQ(0.0, rule.x + rule.y + rule.width + rule.height);
  CapturedImage image;
  EXPECT_EQ(-1, image.kind);
  // A fresh image has no pixels.
  EXPECT_EQ(0u, image.pixelCount());
}

TEST(CaptureRecords, ListsHoldDeepCopiesAndAreClearedPerPage) {
  TempDir dir;
  std::string messages;
  EngineSettings* s = loadSettings(dir.write("cfg", ""), &messages);

  for (int page = 0; page < 2; ++page) {
    CapturedShape shape;
    shape.paintKind = shapePaintFill;
    ShapePoint segment;
    segment.segmentKind = 0;
    segment.lineX1 = 10.0 + page;
    shape.points.push_back(segment);
    shape.subpathIndexSets.push_back({1});
    // Post-increment: the shape gets 0 and the image below gets 1, on every page.
    shape.sequence = s->captureSequence++;
    s->capturedShapes.push_back(shape);
    // The record the painting operation keeps changing is not the list's.
    shape.points[0].lineX1 = -1.0;
    shape.subpathIndexSets[0].push_back(2);

    CapturedRule rule;
    rule.kind = capturedRuleLine;
    rule.width = 300.0;
    s->capturedRules.push_back(rule);

    CapturedImage image;
    image.kind = 1;
    image.samples.resize(25);
    image.sequence = s->captureSequence++;
    s->capturedImages.push_back(image);
    s->lastPathWasRectangle = 1;

    ASSERT_EQ(1u, s->capturedShapes.size());
    EXPECT_EQ(10.0 + page, s->capturedShapes[0].points[0].lineX1);
    EXPECT_EQ(std::vector<int>({1}), s->capturedShapes[0].subpathIndexSets[0]);
    EXPECT_EQ(0, s->capturedShapes[0].sequence);
    ASSERT_EQ(1u, s->capturedImages.size());
    EXPECT_EQ(25u, s->capturedImages[0].samples.size());
    EXPECT_EQ(1, s->capturedImages[0].sequence);
    EXPECT_EQ(1u, s->capturedRules.size());

    // Set before clearing, to show that clearPageCaptures keeps the scale.
    s->captureScale = 0.5;
    s->clearPageCaptures();
    EXPECT_TRUE(s->capturedShapes.empty() && s->capturedRules.empty() && s->capturedImages.empty());
    // The sequence restarts at 0, which is why the second page's shape again gets 0.
    EXPECT_EQ(0, s->captureSequence);
    EXPECT_EQ(0.5, s->captureScale);
  }
  delete s;
}

//------------------------------------------------------------------------
// the text-encoding bundle, end to end
//------------------------------------------------------------------------

class SettingsWithBundle : public testing::Test {
 protected:
  // Shared by every test of the suite; the bundle is generated once into it.
  static TempDir* dir;
  static std::string bundle;

  static void SetUpTestSuite() {
    dir = new TempDir();
    bundle = dir->path + "/textencode.bundle";
    // TEST_SCRIPTS_DIR comes from the build; a failing script aborts the suite set-up.
    std::string command = std::string("/usr/bin/python3 ") + TEST_SCRIPTS_DIR +
                          "/../../scripts/gen/make_textencode_bundle.py --out " + bundle;
    ASSERT_EQ(0, std::system(command.c_str()));
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }

  void SetUp() override {
    // 000a maps to 0a, the range 0020..007e maps from byte 20 on, and 3042 maps to 82 a0.
    dir->write("umap", "000a 0a\n0020 007e 20\n3042 82a0\n");
    std::string cfg = dir->write(
        "cfg", "include " + bundle + "/charset.config\nunicodeMap SJIS " + dir->path + "/umap\n");
    std::string messages;
    settings = loadSettings(cfg, &messages);
    EXPECT_EQ("", messages);
    // What the driver does after construction.
    settings->bundlePath.appendCString(bundle.c_str())->appendCString("/");
    settings->setTextEncoding("UTF-8");
    // Installed for this thread; TearDown's delete uninstalls it again.
    setGlobalSettings(settings);
  }
  void TearDown() override { delete settings; }

  EngineSettings* settings = nullptr;
};
TempDir* SettingsWithBundle::dir = nullptr;
std::string SettingsWithBundle::bundle;

TEST_F(SettingsWithBundle, JapaneseCodesToCidsAndBackToUnicode) {
  ByteString japan1("Adobe-Japan1"), rksj("90ms-RKSJ-H"), uni("UniJIS-UCS2-H");
  testing::internal::CaptureStderr();
  CMyMap* rksjMap = settings->cMap(&japan1, &rksj);
  CMyMap* uniMap = settings->cMap(&japan1, &uni);
  CodeToUnicodeMap* toUnicode = settings->cidToUnicodeMap(&japan1);
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  ASSERT_TRUE(rksjMap && uniMap && toUnicode);

  int used = 0;
  const unsigned char sjis[2] = {0x81, 0x40};
  EXPECT_EQ(633u, rksjMap->lookupCid(sjis, 2, &used));
  const unsigned char hiraganaA[2] = {0x30, 0x42};
  uint32_t cid = uniMap->lookupCid(hiraganaA, 2, &used);
  EXPECT_EQ(843u, cid);
  uint32_t u[8];
  ASSERT_EQ(1, toUnicode->lookup(cid, u, 8));
  EXPECT_EQ(0x3042u, u[0]);

  // Both caches hand out the maps they hold.
  CMyMap* rksjAgain = settings->cMap(&japan1, &rksj);
  EXPECT_EQ(rksjMap, rksjAgain);
  CodeToUnicodeMap* toUnicodeAgain = settings->cidToUnicodeMap(&japan1);
  EXPECT_EQ(toUnicode, toUnicodeAgain);

  // The text comes out in the text encoding, and in a file-loaded one.
  UnicodeOutputMap* utf8 = settings->textEncodingMap();
  ASSERT_NE(nullptr, utf8);
  // 0x3042 = 0011 000001 000010 → 1110 0011, 10 000001, 10 000010 = E3 81 82.
  EXPECT_EQ(std::vector<int>({0xE3, 0x81, 0x82}), encoded(utf8, u[0]));
  ByteString sjisName("SJIS");
  UnicodeOutputMap* sjisMap = settings->unicodeMap(&sjisName);
  ASSERT_NE(nullptr, sjisMap);
  // SJIS comes from the umap file written in SetUp, not from the bundle.
  EXPECT_EQ(std::vector<int>({0x82, 0xA0}), encoded(sjisMap, u[0]));
  // 0x41 falls in the 0020..007e range and encodes as 0x20 + 0x21 = 0x41.
  EXPECT_EQ(std::vector<int>({0x41}), encoded(sjisMap, 0x41));
  UnicodeOutputMap* sjisAgain = settings->unicodeMap(&sjisName);
  EXPECT_EQ(sjisMap, sjisAgain);

  for (auto* m : {utf8, sjisMap, sjisAgain}) {
    m->release();
  }
  for (auto* m : {rksjMap, rksjAgain, uniMap}) {
    m->release();
  }
  toUnicode->release();
  toUnicodeAgain->release();
}

// Every file of every CMap folder loads without a message in
// TextencodeBundle_test; here each collection's files are found through the
// configuration.
TEST_F(SettingsWithBundle, EveryCollectionIsConfigured) {
  const std::pair<const char*, const char*> collections[] = {
      {"Adobe-CNS1", "UniCNS-UCS2-H"},
      {"Adobe-GB1", "UniGB-UCS2-H"},
      {"Adobe-Japan1", "UniJIS-UCS2-H"},
      {"Adobe-Korea1", "UniKS-UCS2-H"},
  };
  for (const auto& c : collections) {
    ByteString coll(c.first), name(c.second);
    testing::internal::CaptureStderr();
    CodeToUnicodeMap* toUnicode = settings->cidToUnicodeMap(&coll);
    CMyMap* map = settings->cMap(&coll, &name);
    EXPECT_EQ("", testing::internal::GetCapturedStderr()) << c.first;
    ASSERT_TRUE(toUnicode && map) << c.first;
    // More than 10000 CIDs per collection.
    EXPECT_GT(toUnicode->length(), 10000u) << c.first;
    // U+4E00 (one) goes to a CID and back.
    const unsigned char one[2] = {0x4E, 0x00};
    int used = 0;
    uint32_t cid = map->lookupCid(one, 2, &used);
    uint32_t u[8];
    EXPECT_NE(0u, cid) << c.first;
    ASSERT_EQ(1, toUnicode->lookup(cid, u, 8)) << c.first;
    EXPECT_EQ(0x4E00u, u[0]) << c.first;
    map->release();
    toUnicode->release();
  }
}

TEST_F(SettingsWithBundle, NamesFromDocumentsOpenNothingOutsideTheFolders) {
  // A file that a name leading out of the CMap folder would reach.
  dir->write("textencode.bundle/stolen", "x");
  ByteString japan1("Adobe-Japan1");
  for (const char* name : {"../../etc/passwd", "../../stolen", "..", ".", "a/b", ""}) {
    ByteString cMapName(name);
    // Each name must be refused both when opening the file and when building a CMap from it.
    EXPECT_EQ(nullptr, settings->openCMapFile(&japan1, &cMapName)) << name;
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, settings->cMap(&japan1, &cMapName)) << name;
    testing::internal::GetCapturedStderr();
  }
}

TEST_F(SettingsWithBundle, CidToUnicodePathsThatAreTooLongFailClearly) {
  ByteString korea1("Adobe-Korea1");
  // clear returns the string, so the chain replaces bundlePath with a 5002-character folder path.
  settings->bundlePath.clear()->appendCString(("/" + std::string(5000, 'x') + "/").c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, settings->cidToUnicodeMap(&korea1));
  // The message names the configured file, not the overlong path.
  EXPECT_EQ("Error: Path of cidToUnicode file 'Adobe-Korea1.cidToUnicode' is too long\n",
            testing::internal::GetCapturedStderr());

  // A collection without a configured file gives none, silently.
  ByteString unknown("Adobe-Unknown");
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, settings->cidToUnicodeMap(&unknown));
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

}  // namespace
