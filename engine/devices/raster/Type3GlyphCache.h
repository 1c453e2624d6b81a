// Rendered Type 3 glyphs of one font at one matrix, so that a repeated
// glyph is blitted instead of its procedure being run again: 8-way sets of
// glyph images of one fixed box, the least recently used way of a set
// replaced on a miss. A way stays taken while its glyph is being drawn (a
// glyph procedure may show other glyphs, of this font too): it is neither
// found nor handed out again until it is released.
#pragma once

#include <vector>

#include "document/PdfObject.h"

class Type3GlyphCache {
 public:
  // A cache for the font and the 2 x 2 matrix whose glyph box (in device
  // pixels from the glyph origin) is x, y, w, h; null when the box is empty
  // or a glyph image of it would pass engineLimits.type3MaxGlyphCacheBytes.
  static Type3GlyphCache* make(PdfRef font, const double* matrix, int x, int y, int w, int h,
                               bool antialiased);

  bool matches(PdfRef font, const double* matrix) const;
  // The image of the code's glyph, or null when it is not cached.
  unsigned char* find(unsigned code);
  // The image to render the code's glyph into: the least recently used way
  // of its set that no glyph is being drawn into, taken until release;
  // null when every way of the set is taken.
  unsigned char* claim(unsigned code);
  // Gives back a way that claim handed out: with complete, its image now
  // holds the glyph and is found from now on; otherwise it holds nothing.
  void release(const unsigned char* slot, bool complete);

  int glyphX() const { return boxX; }
  int glyphY() const { return boxY; }
  int glyphW() const { return boxW; }
  int glyphH() const { return boxH; }
  int glyphBytes() const { return glyphSize; }
  bool antialiased() const { return aa; }

  static const int kWays = 8;

 private:
  Type3GlyphCache() {}
  struct Tag {
    unsigned code;
    int age;  // 0 for the most recently used way of its set
    bool valid;
    bool taken;  // claimed and not yet released
  };
  // Makes way i of the set the most recently used.
  void touch(int set, int way);

  PdfRef fontId;
  double m[4];
  int boxX, boxY, boxW, boxH;
  int glyphSize;
  int sets;
  bool aa;
  std::vector<unsigned char> data;
  std::vector<Tag> tags;
};
