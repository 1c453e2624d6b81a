// The rasterizer's font manager: a cache of the 16 most recently used scaled
// fonts. There is no font rasterizer behind it: every loader returns null
// (removing a temporary font file it was given), so no font file and no
// scaled font is ever made from a PDF's fonts.
#pragma once

class SplashFont;
class SplashFontFile;
class SplashFontFileID;

const int kFontCacheSize = 16;

class SplashFontManager {
 public:
  SplashFontManager();
  // Deletes every cached font.
  ~SplashFontManager();
  SplashFontManager(const SplashFontManager&) = delete;
  SplashFontManager& operator=(const SplashFontManager&) = delete;

  // The font file of the first cached font whose file has an equal id.
  SplashFontFile* findFontFile(const SplashFontFileID* id) const;

  // The loaders: with deleteFile, the file is removed from the disk; the
  // TrueType loader frees the code-to-glyph map. The id stays the caller's.
  SplashFontFile* loadType1File(SplashFontFileID* id, const char* fileName, bool deleteFile);
  SplashFontFile* loadCompactType1File(SplashFontFileID* id, const char* fileName,
                                       bool deleteFile);
  SplashFontFile* loadCidFile(SplashFontFileID* id, const char* fileName, bool deleteFile);
  SplashFontFile* loadTrueTypeFile(SplashFontFileID* id, const char* fileName, bool deleteFile,
                                   int* codeToGlyph);

  // The cached font of the file at exactly this matrix, made by the file
  // when there is none; the most recently used font is kept first.
  SplashFont* scaledFont(SplashFontFile* file, const double* matrix);

  SplashFont* cachedFont(int slot) const { return fonts[slot]; }

 private:
  SplashFont* fonts[kFontCacheSize];
};
