// Small operations that every part of the presentation writer builds its XML
// with: decimal numbers, page points to EMU, colours as hexadecimal text,
// wide text to UTF-8, escaping of text (URIs: model/UriText.h), and the namespace and
// relationship-type names of the package format.
#pragma once

#include <string>

#include "model/UriText.h"

// s followed by n in decimal ("%d").
std::string appendIntText(const std::string& s, int n);
// Appends n in decimal ("%d") to out: a slide of a thousand pictures
// writes several numbers for each, without a string made for any.
void appendIntTo(std::string& out, int n);

// EMU of v page points: trunc(v * 9525 * 4 / 3), 12700 per point. Values past
// the int range saturate and a NaN gives 0, so hostile coordinates cannot
// reach an undefined conversion.
int toEmu(double v);
// The same for sizes (extents, widths, heights): never below 0.
int toEmuExtent(double v);

// "0"-"9", "A"-"F" for 0 to 15.
std::string hexDigitText(int d);
// The two upper-case hexadecimal digits of n's low byte.
std::string hexByteText(int n);
// Six digits, red first; made or appended to out.
std::string rgbHexText(int red, int green, int blue);
void appendRgbHexTo(std::string& out, int red, int green, int blue);
// Six digits of a packed 0x00BBGGRR colour, red first.
std::string packedColorHexText(int c);

// UTF-8 of the whole wide text, without locale. Code points that XML 1.0
// does not allow (controls other than tab, line feed and carriage return,
// surrogates, U+FFFE, U+FFFF, values past U+10FFFF) are dropped.
std::string wideToMultibyte(const std::u32string& text);

// Text made safe for element content and double-quoted attribute values:
// "&", "<", ">" and '"' become entities; invalid UTF-8 bytes become U+FFFD;
// characters that XML 1.0 does not allow are dropped.
std::string escapeXmlText(const std::string& text);

// A font size in hundredths of a point for the run properties, kept inside
// the range the format allows (100 to 400000, 1 to 4000 points).
int runFontSize(int hundredths);

// Namespace and relationship-type names.
namespace pptxns {
extern const char* const kContentTypes;
extern const char* const kPackageRelationships;
extern const char* const kDrawingML;
extern const char* const kRelationships;
extern const char* const kPresentationML;
extern const char* const kDrawingMLTable;
extern const char* const kPowerPoint2010;
// The relationships namespace followed by "/" and the type.
std::string relationshipType(const char* type);
}  // namespace pptxns
