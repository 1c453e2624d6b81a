// The abstract font layer of the rasterizer: a font file's identity key, the
// font file, and a scaled font with its cache of rendered glyphs. The engine
// has no font rasterizer; these are the classes a font engine would derive
// from, behind the font manager's loaders.
#pragma once

class ByteString;
class SplashVecPath;

// A glyph as delivered by a font or a glyph cache.
struct GlyphBitmap {
  int xOrigin;  // from the bitmap's left column to the glyph origin, pixels
  int yOrigin;  // from the bitmap's top row to the glyph origin, pixels
  int width;
  int height;
  // true: one coverage byte per pixel; false: one bit per pixel, rows of
  // (width + 7) / 8 bytes, leftmost pixel in the most significant bit.
  bool antialiased;
  unsigned char* data;
  // The receiver frees data with freeBlock after use.
  bool ownsData;
};

// One cell of a scaled font's glyph cache.
struct GlyphCacheTag {
  int code;
  short xFrac;
  short yFrac;
  int age;  // top bit: valid; low 31 bits: how long ago the cell was used
  int x, y, w, h;
};

// Identity key of a font file.
class SplashFontFileID {
 public:
  virtual ~SplashFontFileID() {}
  virtual bool sameAs(const SplashFontFileID* other) const = 0;
};

class SplashFont;

class SplashFontFile {
 public:
  virtual ~SplashFontFile();
  virtual SplashFont* createScaledFont(const double* matrix) = 0;

  void retain() { ++refCount; }
  // Deletes the file object when the last reference goes.
  void release();

  SplashFontFileID* id() const { return fileId; }
  ByteString* fileName() const { return name; }

 protected:
  // Takes over the id and the name; with deleteFile, the file is removed
  // from the disk when this object goes.
  SplashFontFile(SplashFontFileID* id, ByteString* fileName, bool deleteFile);

 private:
  SplashFontFileID* fileId;
  ByteString* name;
  bool deleteFile;
  int refCount;
};

// Largest glyph cache a scaled font makes; a font whose glyph box asks for
// more renders every glyph without caching.
const long long kMaxGlyphCacheBytes = 16LL << 20;

class SplashFont {
 public:
  // Retains the file.
  SplashFont(SplashFontFile* file, const double* matrix, bool antialiased);
  // Releases the file.
  virtual ~SplashFont();
  SplashFont(const SplashFont&) = delete;
  SplashFont& operator=(const SplashFont&) = delete;

  // The glyph from the cache, rendering and caching it on a miss; false when
  // the glyph cannot be rendered. A cached glyph's data stays with the cache.
  virtual bool lookupGlyph(int code, int xFrac, int yFrac, GlyphBitmap* glyph);
  virtual bool renderGlyph(int code, int xFrac, int yFrac, GlyphBitmap* glyph) = 0;
  virtual SplashVecPath* glyphOutline(int code) = 0;

  // Makes the glyph cache from the glyph bounding box; a concrete font calls
  // it once the box is set.
  void initGlyphCache();

  SplashFontFile* fontFile() const { return file; }
  const double* matrix() const { return textMatrix; }
  bool isAntialiased() const { return aa; }
  int cellWidth() const { return glyphW; }
  int cellHeight() const { return glyphH; }
  int cellSize() const { return glyphSize; }
  int cacheSets() const { return sets; }
  int cacheWays() const { return ways; }
  const GlyphCacheTag* cacheTags() const { return tags; }

 protected:
  SplashFontFile* file;
  double textMatrix[4];
  bool aa;
  int xMin, yMin, xMax, yMax;  // glyph bounding box, set by a subclass

 private:
  unsigned char* cache;
  GlyphCacheTag* tags;
  int glyphW, glyphH;
  int glyphSize;
  int sets;
  int ways;
};
