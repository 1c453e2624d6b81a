/*
 * Keeps font files alive by reference count and caches rendered glyph bitmaps per font in a
 * set-associative cache. Each SplashFont retains its file on construction and releases it on
 * destruction; the file deletes itself, and with deleteFile its file on disk, once the count drops
 * to zero or below. initGlyphCache sizes the cells from xMin..yMax; until it succeeds, lookupGlyph
 * renders every glyph afresh. Within a set, ages rank ways from most recently used (0) to least
 * (ways - 1), and a miss replaces the oldest.
 */
#include "raster/SplashFont.h"

#include <cstdio>
#include <cstring>

#include "document/ByteString.h"
#include "document/Memory.h"

namespace {

// The high bit marks a tag that holds a glyph; the low bits are its age rank, read through
// kAgeMask.
const int kAgeValid = static_cast<int>(0x80000000u);
const int kAgeMask = 0x7fffffff;

// Bytes of a w by h bitmap: one per pixel when antialiased, else rows packed eight pixels a byte,
// so w 10, h 4 gives 2 * 4 = 8.
long long glyphBytes(int w, int h, bool antialiased) {
  return antialiased ? static_cast<long long>(w) * h : (static_cast<long long>(w) + 7) / 8 * h;
}

}  // namespace

SplashFontFile::SplashFontFile(SplashFontFileID* id, ByteString* fileName, bool deleteIt)
    : fileId(id), name(fileName), deleteFile(deleteIt), refCount(0) {}

SplashFontFile::~SplashFontFile() {
  if (deleteFile && name) std::remove(name->cString());
  delete name;
  delete fileId;
}

void SplashFontFile::release() {
  if (--refCount <= 0) delete this;
}

SplashFont::SplashFont(SplashFontFile* fontFile, const double* matrix, bool antialiased)
    : file(fontFile), aa(antialiased), xMin(0), yMin(0), xMax(0), yMax(0), cache(nullptr),
      tags(nullptr), glyphW(0), glyphH(0), glyphSize(0), sets(0), ways(0) {
  for (int i = 0; i < 4; ++i) textMatrix[i] = matrix[i];
  file->retain();
}

SplashFont::~SplashFont() {
  freeBlock(cache);
  freeBlock(tags);
  file->release();
}

void SplashFont::initGlyphCache() {
  // Each cell is the glyph box plus three pixels each way.
  long long w = static_cast<long long>(xMax) - xMin + 3;
  long long h = static_cast<long long>(yMax) - yMin + 3;
  if (w <= 0 || h <= 0 || w > kMaxGlyphCacheBytes || h > kMaxGlyphCacheBytes) return;
  long long size = aa ? w * h : (w + 7) / 8 * h;
  // Smaller cells get more sets, always a power of two so lookupGlyph can mask the code: a 10 by
  // 10 antialiased cell is 100 bytes, giving 8 sets and 100 * 8 * 8 = 6400 bytes in all.
  int setCount = size <= 256 ? 8 : size <= 512 ? 4 : size <= 1024 ? 2 : 1;
  if (size * setCount * 8 > kMaxGlyphCacheBytes) return;
  freeBlock(cache);
  freeBlock(tags);
  glyphW = static_cast<int>(w);
  glyphH = static_cast<int>(h);
  glyphSize = static_cast<int>(size);
  sets = setCount;
  ways = 8;
  cache = static_cast<unsigned char*>(allocBlock(glyphSize * sets * ways));
  tags = static_cast<GlyphCacheTag*>(allocArray(sets * ways, sizeof(GlyphCacheTag)));
  for (int i = 0; i < sets * ways; ++i) {
    std::memset(&tags[i], 0, sizeof(GlyphCacheTag));
    // Each set starts with ages 0..ways-1, a permutation, and no valid bit, so every tag misses
    // until it is filled.
    tags[i].age = i % ways;
  }
}

bool SplashFont::lookupGlyph(int code, int xFrac, int yFrac, GlyphBitmap* glyph) {
  // Fractions are zeroed before the lookup, so the cache keys match what gets rendered.
  if (!aa || glyphH > 50) xFrac = yFrac = 0;
  if (!cache) return renderGlyph(code, xFrac, yFrac, glyph);

  int set = code & (sets - 1);
  GlyphCacheTag* row = tags + set * ways;
  for (int j = 0; j < ways; ++j) {
    if ((row[j].age & kAgeValid) && row[j].code == code && row[j].xFrac == xFrac &&
        row[j].yFrac == yFrac) {
      glyph->xOrigin = row[j].x;
      glyph->yOrigin = row[j].y;
      glyph->width = row[j].w;
      glyph->height = row[j].h;
      glyph->antialiased = aa;
      glyph->data = cache + static_cast<long long>(set * ways + j) * glyphSize;
      glyph->ownsData = false;
      // Ways younger than the hit age by one and the hit becomes age 0, so the set's ranks stay a
      // permutation.
      int hitAge = row[j].age & kAgeMask;
      for (int k = 0; k < ways; ++k) {
        if (k != j && (row[k].age & kAgeMask) < hitAge) ++row[k].age;
      }
      row[j].age = kAgeValid;
      return true;
    }
  }

  GlyphBitmap rendered;
  if (!renderGlyph(code, xFrac, yFrac, &rendered)) return false;
  // A bitmap too big for a cell is handed back uncached, keeping its own ownsData.
  if (rendered.width > glyphW || rendered.height > glyphH || rendered.width < 0 ||
      rendered.height < 0) {
    *glyph = rendered;
    return true;
  }
  int victim = -1;
  for (int k = 0; k < ways; ++k) {
    // The oldest way is the victim; every other way ages by one.
    if ((row[k].age & kAgeMask) == ways - 1) {
      victim = k;
    } else {
      ++row[k].age;
    }
  }
  if (victim < 0) {
    // Ages are a permutation of 0..ways-1; never reached.
    *glyph = rendered;
    return true;
  }
  GlyphCacheTag& t = row[victim];
  t.code = code;
  t.xFrac = static_cast<short>(xFrac);
  t.yFrac = static_cast<short>(yFrac);
  t.age = kAgeValid;
  t.x = rendered.xOrigin;
  t.y = rendered.yOrigin;
  t.w = rendered.width;
  t.h = rendered.height;
  unsigned char* cell = cache + static_cast<long long>(set * ways + victim) * glyphSize;
  long long bytes = glyphBytes(rendered.width, rendered.height, aa);
  if (bytes > 0 && rendered.data) std::memcpy(cell, rendered.data, static_cast<size_t>(bytes));
  // The cell now holds a copy, so an owned render is freed; the returned data points into the cell
  // and is overwritten when this way is next evicted.
  if (rendered.ownsData) freeBlock(rendered.data);
  glyph->xOrigin = t.x;
  glyph->yOrigin = t.y;
  glyph->width = t.w;
  glyph->height = t.h;
  glyph->antialiased = aa;
  glyph->data = cell;
  glyph->ownsData = false;
  return true;
}
