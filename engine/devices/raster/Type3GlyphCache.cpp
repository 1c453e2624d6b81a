/*
 * Keeps rendered glyph images for one font and one 2 x 2 matrix in a set-associative cache. make
 * sizes the slots, and find looks a code up. A miss is drawn into a slot that claim hands out and
 * then given back with release. Each set's kWays ages start as a permutation of 0..7 and touch
 * keeps them one, so claim's oldest untaken way is the least recently used.
 */
#include "devices/raster/Type3GlyphCache.h"

#include "document/Limits.h"

Type3GlyphCache* Type3GlyphCache::make(PdfRef font, const double* matrix, int x, int y, int w, int h,
                                       bool antialiased) {
  if (w <= 0 || h <= 0) return nullptr;
  // Antialiased images take a byte per pixel; the others pack 8 pixels a byte in each row, so w 10
  // and h 12 give 2 * 12 = 24 bytes.
  long long size = antialiased ? static_cast<long long>(w) * h : ((static_cast<long long>(w) + 7) >> 3) * h;
  if (size > engineLimits.type3MaxGlyphCacheBytes) return nullptr;
  Type3GlyphCache* c = new Type3GlyphCache();
  c->fontId = font;
  for (int i = 0; i < 4; ++i) c->m[i] = matrix[i];
  c->boxX = x;
  c->boxY = y;
  c->boxW = w;
  c->boxH = h;
  c->aa = antialiased;
  c->glyphSize = static_cast<int>(size);
  // Smaller glyphs get more sets. sets stays a power of two, so code & (sets - 1) picks one: 300
  // bytes give 4 sets, and code 13 lands in set 1.
  c->sets = size <= 256 ? 8 : size <= 512 ? 4 : size <= 1024 ? 2 : 1;
  c->data.assign(static_cast<size_t>(c->sets) * kWays * c->glyphSize, 0);
  c->tags.resize(static_cast<size_t>(c->sets) * kWays);
  // Ages start at 0..7 within each set, which is the permutation touch relies on.
  for (size_t i = 0; i < c->tags.size(); ++i) c->tags[i] = Tag{0, static_cast<int>(i % kWays), false, false};
  return c;
}

bool Type3GlyphCache::matches(PdfRef font, const double* matrix) const {
  return font.num == fontId.num && font.gen == fontId.gen && matrix[0] == m[0] && matrix[1] == m[1] &&
         matrix[2] == m[2] && matrix[3] == m[3];
}

void Type3GlyphCache::touch(int set, int way) {
  Tag* t = &tags[set * kWays];
  int age = t[way].age;
  for (int i = 0; i < kWays; ++i)
    if (t[i].age < age) ++t[i].age;
  t[way].age = 0;
}

unsigned char* Type3GlyphCache::find(unsigned code) {
  int set = static_cast<int>(code & static_cast<unsigned>(sets - 1));
  for (int i = 0; i < kWays; ++i) {
    const Tag& t = tags[set * kWays + i];
    // claim clears valid, so a way being drawn is not found until release marks it complete.
    if (t.valid && t.code == code) {
      touch(set, i);
      return &data[(static_cast<size_t>(set) * kWays + i) * glyphSize];
    }
  }
  return nullptr;
}

unsigned char* Type3GlyphCache::claim(unsigned code) {
  int set = static_cast<int>(code & static_cast<unsigned>(sets - 1));
  int oldest = -1;
  for (int i = 0; i < kWays; ++i) {
    const Tag& t = tags[set * kWays + i];
    // Taken ways are skipped; of the rest, the one with the largest age wins.
    if (!t.taken && (oldest < 0 || t.age > tags[set * kWays + oldest].age)) oldest = i;
  }
  if (oldest < 0) return nullptr;
  Tag& t = tags[set * kWays + oldest];
  t.code = code;
  t.valid = false;
  t.taken = true;
  touch(set, oldest);
  return &data[(static_cast<size_t>(set) * kWays + oldest) * glyphSize];
}

void Type3GlyphCache::release(const unsigned char* slot, bool complete) {
  if (!slot || data.empty() || slot < data.data()) return;
  // The offset in data divided by the image size is set * kWays + way, which is also the tag's
  // index.
  size_t way = static_cast<size_t>(slot - data.data()) / static_cast<size_t>(glyphSize);
  if (way >= tags.size()) return;
  tags[way].taken = false;
  tags[way].valid = complete;
}
