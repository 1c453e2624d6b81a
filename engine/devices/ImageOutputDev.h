// An output device that draws nothing and writes every image a page paints
// to a file of its own: stored JPEG data as ".jpg", two-colour black and
// white pictures and stencil masks as PBM, everything else as 8-bit RGB PPM.
// Files are named from the caller's root and a running counter only
// ("root-000.ppm", "root-001.jpg", ...): nothing read from the document ever
// reaches a file name.
#pragma once

#include <cstdio>
#include <string>

#include "interpreter/OutputDev.h"

class ImageOutputDev : public OutputDev {
 public:
  // root may hold a folder part; keepJpegData writes DCT-encoded RGB
  // pictures as their stored JPEG data.
  ImageOutputDev(const char* root, bool keepJpegData);
  ~ImageOutputDev() override;

  bool isReady() const { return ready; }
  // Number of the next file name to be made.
  int nextImageNumber() const { return imageCounter; }

  bool isTopDown() override { return true; }
  bool wantsGlyphCalls() override { return false; }
  bool runsType3GlyphProcs() override { return false; }
  bool wantsNonTextContent() override { return true; }

  void drawStencilMask(GfxDrawState* state, PdfObject* ref, Stream* str, int width, int height, bool invert,
                       bool inlineImage) override;
  void drawPicture(GfxDrawState* state, PdfObject* ref, Stream* str, int width, int height, GfxImagePixelMap* map,
                   int* maskColors, bool inlineImage) override;

 private:
  // Makes the next file name with the given extension and opens it; null
  // (after a message) when it cannot be opened. The counter grows either way.
  FILE* openNext(const char* extension);
  // Closes the file, reporting a failed write or close.
  void finishFile(FILE* f, bool writeOk);
  // Copies the JPEG data stored under a DCT decoder.
  void writeStoredJpeg(Stream* str);
  // Write a PBM of the packed rows, each byte exclusive-or'ed with flip, or
  // an RGB PPM; false when the file could not be opened (nothing was read).
  bool writePbm(Stream* str, int width, int height, unsigned char flip);
  bool writePpm(Stream* str, int width, int height, GfxImagePixelMap* map);
  // The JPEG data shows the picture as drawn: three components, the
  // default Decode, and not Lab.
  static bool isStoredJpeg(Stream* str);
  static bool storedJpegIsFaithful(GfxImagePixelMap* map);

  std::string fileNameRoot;
  std::string pathBuffer;
  bool keepJpegData;
  int imageCounter;
  bool ready;
};
