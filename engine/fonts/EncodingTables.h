// The named base encodings (256 glyph names each, null where a code has no
// glyph), the glyph-name-to-Unicode pairs and the Macintosh glyph order.
#pragma once

extern const char* const standardEncodingNames[256];
extern const char* const macRomanEncodingNames[256];
extern const char* const winAnsiEncodingNames[256];
extern const char* const macExpertEncodingNames[256];
// The PostScript ExpertEncoding (the predefined encoding 1 of compact font
// programs).
extern const char* const expertEncodingNames[256];
extern const char* const symbolEncodingNames[256];
extern const char* const zapfDingbatsEncodingNames[256];

struct GlyphNameUnicode {
  unsigned int unicode;
  const char* name;
};

// One Unicode value per glyph name, loaded in table order.
extern const GlyphNameUnicode glyphNameUnicodeTable[];
extern const int glyphNameUnicodeCount;

// The standard glyph order of TrueType "post" tables, formats 1 and 2.
const int kMacGlyphCount = 258;
extern const char* const macGlyphNames[kMacGlyphCount];
