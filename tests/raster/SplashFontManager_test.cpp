/*
 * Tests SplashFontManager's font-file and scaled-font caches and SplashFont's set-associative
 * glyph cache, using font files whose glyphs are filled boxes of a chosen size. The counters
 * liveFonts and liveFiles rise and fall in the box classes' constructors and destructors. That
 * lets each test check ownership: the manager deletes the fonts it evicts, and deleting a font
 * releases its file. The other tests cover loaders that reject the files, the sixteen most recent
 * scaled fonts, glyph cache sizing, and least-recently-used replacement within a set.
 */
#include "raster/SplashFontManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "RasterTestUtil.h"
#include "document/ByteString.h"
#include "document/Memory.h"
#include "raster/SplashFont.h"

namespace {

class TestFileId : public SplashFontFileID {
 public:
  explicit TestFileId(int n) : num(n) {}
  // Casts other without checking its type, so it may only be compared with another TestFileId. Two
  // ids match when their numbers are equal.
  bool sameAs(const SplashFontFileID* other) const override {
    return static_cast<const TestFileId*>(other)->num == num;
  }
  int num;
};

int liveFonts = 0;
int liveFiles = 0;

// A font whose glyphs are boxes of a chosen size filled with the code.
class BoxFont : public SplashFont {
 public:
  // The tests expect cellWidth() and cellHeight() to equal boxW and boxH, so the box is set three
  // short of them. initGlyphCache runs after the box is set, since the cache geometry follows it.
  BoxFont(SplashFontFile* file, const double* m, bool aa, int boxW, int boxH)
      : SplashFont(file, m, aa) {
    ++liveFonts;
    xMin = 0;
    yMin = 0;
    xMax = boxW - 3;
    yMax = boxH - 3;
    initGlyphCache();
  }
  ~BoxFont() override { --liveFonts; }
  // Counts renders and records xFrac, which also goes into yOrigin. A negative code fails. Code
  // 999 is one pixel wider than the cell, which forces an uncached result. Antialiased data takes
  // one byte per pixel; otherwise each row is padded to whole bytes. Every byte is the low byte of
  // the code, so data[0] shows which glyph came back.
  bool renderGlyph(int code, int xFrac, int yFrac, GlyphBitmap* g) override {
    ++renders;
    lastXFrac = xFrac;
    if (code < 0) return false;
    g->xOrigin = code;
    g->yOrigin = xFrac;
    g->width = code == 999 ? cellWidth() + 1 : 2;
    g->height = 2;
    g->antialiased = isAntialiased();
    int bytes = isAntialiased() ? g->width * g->height : (g->width + 7) / 8 * g->height;
    g->data = static_cast<unsigned char*>(allocBlock(bytes));
    std::memset(g->data, code & 0xff, bytes);
    g->ownsData = true;
    return true;
  }
  SplashVecPath* glyphOutline(int) override { return nullptr; }
  int renders = 0;
  int lastXFrac = -1;
};

class BoxFontFile : public SplashFontFile {
 public:
  // The id and name objects go to the base class. deleteFile says whether releasing the file
  // removes the file at name from disk.
  BoxFontFile(int id, const char* name, bool deleteFile, int boxW = 10, int boxH = 10,
              bool antialiased = true)
      : SplashFontFile(new TestFileId(id), new ByteString(name), deleteFile), w(boxW), h(boxH),
        aa(antialiased) {
    ++liveFiles;
  }
  ~BoxFontFile() override { --liveFiles; }
  SplashFont* createScaledFont(const double* m) override { return new BoxFont(this, m, aa, w, h); }
  int w, h;
  bool aa;
};

std::string makeFile(const char* name) {
  std::string path = rastertest::tempPath(name);
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs("font", f);
  std::fclose(f);
  return path;
}

bool exists(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

TEST(SplashFontManager, LoadersReturnNothingAndRemoveTemporaryFiles) {
  SplashFontManager m;
  TestFileId id(1);
  // Each pass writes four fresh files. With del set, every loader must remove its file even though
  // it returns null; without it, the files must survive.
  for (int del = 0; del < 2; ++del) {
    std::string a = makeFile("t1"), b = makeFile("cff"), c = makeFile("cid"), d = makeFile("ttf");
    EXPECT_EQ(nullptr, m.loadType1File(&id, a.c_str(), del != 0));
    EXPECT_EQ(nullptr, m.loadCompactType1File(&id, b.c_str(), del != 0));
    EXPECT_EQ(nullptr, m.loadCidFile(&id, c.c_str(), del != 0));
    int* map = static_cast<int*>(allocArray(256, sizeof(int)));
    EXPECT_EQ(nullptr, m.loadTrueTypeFile(&id, d.c_str(), del != 0, map));
    for (auto& p : {a, b, c, d}) {
      EXPECT_EQ(del == 0, exists(p)) << p;
      std::remove(p.c_str());
    }
  }
  EXPECT_EQ(nullptr, m.findFontFile(&id));
}

TEST(SplashFontManager, KeepsTheSixteenMostRecentScaledFonts) {
  {
    SplashFontManager m;
    std::string path = makeFile("scaled");
    BoxFontFile* file = new BoxFontFile(7, path.c_str(), true);
    double mats[17][4];
    // Matrices differ only in the first entry, i + 1, so each request creates a new font at the
    // front. The seventeenth request evicts the font with entry 1, and cachedFont(i) then has
    // entry 17 - i.
    for (int i = 0; i < 17; ++i) {
      mats[i][0] = i + 1;
      mats[i][1] = mats[i][2] = 0;
      mats[i][3] = 1;
      SplashFont* f = m.scaledFont(file, mats[i]);
      EXPECT_EQ(f, m.cachedFont(0));
    }
    // The first one asked for was the least recently used: deleted.
    EXPECT_EQ(16, liveFonts);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(17 - i, m.cachedFont(i)->matrix()[0]);
    // A hit moves to the front; the front itself stays put.
    SplashFont* mid = m.cachedFont(5);
    // Entry 12 sits at index 17 - 12 = 5. The hit moves it to the front and shifts entry 17 to
    // index 1.
    EXPECT_EQ(mid, m.scaledFont(file, mats[11]));
    EXPECT_EQ(mid, m.cachedFont(0));
    EXPECT_EQ(17, m.cachedFont(1)->matrix()[0]);
    EXPECT_EQ(mid, m.scaledFont(file, mats[11]));
    TestFileId same(7), other(8);
    EXPECT_EQ(file, m.findFontFile(&same));
    EXPECT_EQ(nullptr, m.findFontFile(&other));
    EXPECT_TRUE(exists(path));
  }
  // The last font released its file, which removed its temporary file.
  EXPECT_EQ(0, liveFonts);
  EXPECT_EQ(0, liveFiles);
}

TEST(SplashFont, GlyphCacheGeometry) {
  // Sets halve as the cell grows: up to 256 bytes gives 8, 257 to 512 gives 4, 528 gives 2, and
  // 1088 gives 1. Each set always has 8 ways.
  struct { int w, h; bool aa; int sets; bool fracs; } cases[] = {
      {16, 16, true, 8, true},    // 256 bytes
      {257, 1, true, 4, true},    // 257 bytes
      {32, 16, true, 4, true},    // 512
      {33, 16, true, 2, true},
      {64, 17, true, 1, true},
      {10, 50, true, 4, true},    // 500 bytes
      {10, 51, true, 4, false},   // taller than 50: no sub-pixel positions
      {64, 32, false, 8, false},  // one bit per pixel: 8 × 32 = 256 bytes
      {65, 32, false, 4, false},  // 9 × 32 = 288 bytes
  };
  for (auto& c : cases) {
    SplashFontManager m;
    BoxFontFile* file = new BoxFontFile(1, "x", false, c.w, c.h, c.aa);
    double mat[4] = {1, 0, 0, 1};
    SplashFont* f = file->createScaledFont(mat);
    BoxFont* bf = static_cast<BoxFont*>(f);
    EXPECT_EQ(c.w, f->cellWidth());
    EXPECT_EQ(c.h, f->cellHeight());
    EXPECT_EQ(c.sets, f->cacheSets()) << c.w << "x" << c.h;
    EXPECT_EQ(c.aa ? c.w * c.h : (c.w + 7) / 8 * c.h, f->cellSize());
    EXPECT_EQ(8, f->cacheWays());
    GlyphBitmap g;
    ASSERT_TRUE(f->lookupGlyph(3, 2, 1, &g));
    // Taller fonts pass xFrac 0 to renderGlyph instead of the requested 2.
    EXPECT_EQ(c.fracs ? 2 : 0, bf->lastXFrac);
    if (g.ownsData) freeBlock(g.data);  // taller than a one-row cell
    delete f;
  }
  EXPECT_EQ(0, liveFonts);
  EXPECT_EQ(0, liveFiles);
}

TEST(SplashFont, LookupCachesAndReplacesTheLeastRecentlyUsed) {
  BoxFontFile* file = new BoxFontFile(1, "x", false, 16, 16);  // 8 sets of 8 ways
  double mat[4] = {1, 0, 0, 1};
  BoxFont* f = static_cast<BoxFont*>(file->createScaledFont(mat));
  GlyphBitmap g;
  // A cached glyph points into the cache, so the caller does not own its data.
  ASSERT_TRUE(f->lookupGlyph(5, 0, 0, &g));
  EXPECT_FALSE(g.ownsData);
  EXPECT_EQ(5, g.data[0]);
  EXPECT_EQ(1, f->renders);
  ASSERT_TRUE(f->lookupGlyph(5, 0, 0, &g));
  EXPECT_EQ(1, f->renders);
  ASSERT_TRUE(f->lookupGlyph(5, 1, 0, &g));  // another position: another cell
  EXPECT_EQ(2, f->renders);
  // Codes 5, 13, 21, ... share set 5: eight ways hold eight glyphs.
  for (int k = 1; k < 7; ++k) ASSERT_TRUE(f->lookupGlyph(5 + 8 * k, 0, 0, &g));
  EXPECT_EQ(8, f->renders);
  ASSERT_TRUE(f->lookupGlyph(5, 0, 0, &g));  // touch: most recent again
  EXPECT_EQ(8, f->renders);
  // Set 5 is full, and (5,1,0) is now its least recently used entry, so it is replaced.
  ASSERT_TRUE(f->lookupGlyph(5 + 8 * 7, 0, 0, &g));  // evicts (5, 1, 0)
  EXPECT_EQ(9, f->renders);
  ASSERT_TRUE(f->lookupGlyph(5, 0, 0, &g));
  EXPECT_EQ(9, f->renders);
  ASSERT_TRUE(f->lookupGlyph(5, 1, 0, &g));
  EXPECT_EQ(10, f->renders);
  // The ages of a set stay a permutation of 0..7.
  int seen = 0;
  // Ages are read with the top bit masked off.
  for (int j = 0; j < 8; ++j) seen |= 1 << (f->cacheTags()[5 * 8 + j].age & 0x7fffffff);
  EXPECT_EQ(0xff, seen);
  // A glyph larger than the cell comes back as rendered, owned by the caller.
  ASSERT_TRUE(f->lookupGlyph(999, 0, 0, &g));
  EXPECT_TRUE(g.ownsData);
  freeBlock(g.data);
  EXPECT_FALSE(f->lookupGlyph(-1, 0, 0, &g));
  delete f;
  EXPECT_EQ(0, liveFiles);
}

TEST(SplashFont, HugeGlyphBoxesRenderWithoutACache) {
  // A 100000-pixel box gets no cache sets, so every lookup renders into memory the caller owns.
  BoxFontFile* file = new BoxFontFile(1, "x", false, 100000, 100000);
  double mat[4] = {1, 0, 0, 1};
  BoxFont* f = static_cast<BoxFont*>(file->createScaledFont(mat));
  EXPECT_EQ(0, f->cacheSets());
  GlyphBitmap g;
  ASSERT_TRUE(f->lookupGlyph(4, 0, 0, &g));
  EXPECT_TRUE(g.ownsData);
  freeBlock(g.data);
  delete f;
}

}  // namespace
