// The clear-text part of a Type 1 font program: its font name and its
// built-in encoding, which is all a simple font needs of it. The encrypted
// part is never read.
#pragma once

#include "fonts/FoFiBase.h"

// The PostScript StandardEncoding and ExpertEncoding as the font-file
// parsers hand them out: the built-in tables themselves, shared and never
// freed.
extern const char* const* const fofiType1StandardEncodingNames;
extern const char* const* const fofiExpertEncodingNames;

class FoFiType1 : public FoFiBase {
 public:
  // A parser over bytes that stay the caller's and must outlive it.
  static FoFiType1* fromBuffer(const unsigned char* bytes, int length);
  // A parser owning the bytes of the file; null when it cannot be read.
  static FoFiType1* fromFile(const char* path);
  ~FoFiType1() override;

  // The name after "/FontName", or null; owned by the parser.
  const char* fontName();
  // The 256 glyph names of the built-in encoding (null where a code has
  // none), fofiType1StandardEncodingNames for "StandardEncoding", or null
  // when the program gives no encoding the scan recognises.
  const char* const* encoding();

  // Lines the scan looks at, and lines one encoding array may take.
  static constexpr int kMaxScanLines = 100;
  static constexpr int kMaxEncodingLines = 300;

 private:
  FoFiType1(const unsigned char* bytes, int length, bool owns);

  // The start of the line after the one at pos, or -1 at the end.
  int nextLine(int pos) const;
  bool lineStartsWith(int pos, const char* text) const;
  // Copies up to size - 1 bytes from pos into buf (fewer at the end of the
  // program or at a NUL byte) and terminates the copy.
  void copyBytes(int pos, int n, char* buf, int size) const;
  void parse();
  void readFontName(int pos);
  // Reads the entries of an encoding array whose "/Encoding 256 array" line
  // is at pos; returns where the scan goes on.
  int readEncodingArray(int pos);

  char* name;
  const char** encodingNames;  // the shared standard table or an owned array
  bool parsed;
};
