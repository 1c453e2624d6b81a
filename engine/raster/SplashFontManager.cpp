/*
 * Keeps up to kFontCacheSize scaled fonts in most-recently-used order, slot 0 first, and finds
 * their font files by id. Each loader only disposes of what it was given (a temporary file, the
 * TrueType code map) and returns null. Fonts therefore reach the cache only through scaledFont,
 * with a file made elsewhere. Fonts leave the cache by eviction in scaledFont or when the manager
 * is destroyed, and deleting a font releases its file.
 */
#include "raster/SplashFontManager.h"

#include <cstdio>

#include "document/Memory.h"
#include "raster/SplashFont.h"

namespace {

// Shared tail of every loader: the file is removed only when the caller marked it temporary, and a
// failed remove is ignored.
SplashFontFile* noFontFile(const char* fileName, bool deleteFile) {
  if (deleteFile && fileName) std::remove(fileName);
  return nullptr;
}

}  // namespace

SplashFontManager::SplashFontManager() {
  for (int i = 0; i < kFontCacheSize; ++i) fonts[i] = nullptr;
}

SplashFontManager::~SplashFontManager() {
  for (int i = 0; i < kFontCacheSize; ++i) delete fonts[i];
}

SplashFontFile* SplashFontManager::findFontFile(const SplashFontFileID* id) const {
  for (int i = 0; i < kFontCacheSize; ++i) {
    // The scan runs from slot 0, so of several fonts with an equal file id the most recently used
    // one answers.
    if (fonts[i] && fonts[i]->fontFile()->id()->sameAs(id)) return fonts[i]->fontFile();
  }
  return nullptr;
}

SplashFontFile* SplashFontManager::loadType1File(SplashFontFileID*, const char* fileName,
                                                 bool deleteFile) {
  return noFontFile(fileName, deleteFile);
}

SplashFontFile* SplashFontManager::loadCompactType1File(SplashFontFileID*, const char* fileName,
                                                        bool deleteFile) {
  return noFontFile(fileName, deleteFile);
}

SplashFontFile* SplashFontManager::loadCidFile(SplashFontFileID*, const char* fileName,
                                               bool deleteFile) {
  return noFontFile(fileName, deleteFile);
}

SplashFontFile* SplashFontManager::loadTrueTypeFile(SplashFontFileID*, const char* fileName,
                                                    bool deleteFile, int* codeToGlyph) {
  freeBlock(codeToGlyph);
  return noFontFile(fileName, deleteFile);
}

SplashFont* SplashFontManager::scaledFont(SplashFontFile* file, const double* m) {
  // Matrices must match component by component with no tolerance, so the same file at a slightly
  // different scale is a miss.
  auto matches = [file, m](const SplashFont* font) {
    if (!font || font->fontFile() != file) return false;
    const double* fm = font->matrix();
    return fm[0] == m[0] && fm[1] == m[1] && fm[2] == m[2] && fm[3] == m[3];
  };
  // Slot 0 holds the most recent font, so a hit there needs no reordering.
  if (matches(fonts[0])) return fonts[0];
  for (int i = 1; i < kFontCacheSize; ++i) {
    if (matches(fonts[i])) {
      SplashFont* found = fonts[i];
      // Slots 0..i-1 move down one to free the front; the slots after i keep their places.
      for (int j = i; j > 0; --j) fonts[j] = fonts[j - 1];
      fonts[0] = found;
      return found;
    }
  }
  // The font is made before anything is evicted, so a failed createScaledFont leaves the cache as
  // it was.
  SplashFont* font = file->createScaledFont(m);
  if (!font) return nullptr;
  // The last slot holds the least recently used font. Deleting it is a no-op while that slot is
  // still null, and every font then moves down one.
  delete fonts[kFontCacheSize - 1];
  for (int j = kFontCacheSize - 1; j > 0; --j) fonts[j] = fonts[j - 1];
  fonts[0] = font;
  return font;
}
