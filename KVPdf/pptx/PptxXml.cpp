/*
 * Supplies the small text builders of the package XML. It writes decimal integers without printf
 * and converts points to EMU, saturating at the int range. It also writes colours as upper-case
 * hex and turns UTF-32 into UTF-8, keeping only characters XML 1.0 allows. escapeXmlText works one
 * decoded UTF-8 character at a time: it replaces ill-formed bytes, escapes the four markup
 * characters and copies the other allowed characters byte for byte.
 */
#include "KVPdf/pptx/PptxXml.h"

#include <cmath>
#include <climits>

#include "model/Utf8Text.h"

std::string appendIntText(const std::string& s, int n) {
  std::string out;
  // Eleven extra bytes hold the longest int, "-2147483648".
  out.reserve(s.size() + 11);
  out += s;
  appendIntTo(out, n);
  return out;
}

void appendIntTo(std::string& out, int n) {
  // Twelve bytes hold ten digits and a sign. Digits are written backwards from the end.
  char digits[12];
  char* end = digits + sizeof digits;
  char* at = end;
  // The magnitude in unsigned arithmetic: -INT_MIN does not fit an int.
  unsigned magnitude = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
  // The do-while loop makes 0 write "0" rather than nothing.
  do {
    *--at = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (n < 0) *--at = '-';
  out.append(at, static_cast<size_t>(end - at));
}

int toEmu(double v) {
  // 9525 * 4 / 3 is 12700 EMU per point, so 72 pt gives 914400. The cast truncates toward zero.
  double emu = ((v * 9525) * 4) / 3;
  if (std::isnan(emu)) return 0;
  if (emu >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (emu <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(emu);
}

int toEmuExtent(double v) {
  int emu = toEmu(v);
  return emu < 0 ? 0 : emu;
}

namespace {

// Only 0 to 15 are meaningful here, and callers mask with 15.
char hexDigitChar(int d) { return static_cast<char>(d >= 0 && d <= 9 ? '0' + d : 'A' + (d - 10)); }

void appendHexByteTo(std::string& out, int n) {
  out += hexDigitChar((n >> 4) & 15);
  out += hexDigitChar(n & 15);
}

}  // namespace

std::string hexDigitText(int d) { return std::string(1, hexDigitChar(d)); }

std::string hexByteText(int n) {
  std::string out;
  appendHexByteTo(out, n);
  return out;
}

void appendRgbHexTo(std::string& out, int red, int green, int blue) {
  appendHexByteTo(out, red);
  appendHexByteTo(out, green);
  appendHexByteTo(out, blue);
}

std::string rgbHexText(int red, int green, int blue) {
  std::string out;
  appendRgbHexTo(out, red, green, blue);
  return out;
}

std::string packedColorHexText(int c) {
  // The low byte is red: 0x0000FF gives "FF0000", and 0xFF0000 gives "0000FF".
  return hexByteText(c) + hexByteText(c >> 8) + hexByteText(c >> 16);
}

namespace {

bool xmlAllows(char32_t c) {
  // Tab, line feed and carriage return are the only control characters kept.
  if (c < 0x20) return c == 0x9 || c == 0xA || c == 0xD;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  if (c == 0xFFFE || c == 0xFFFF) return false;
  return c <= 0x10FFFF;
}

}  // namespace

std::string wideToMultibyte(const std::u32string& text) {
  std::string out;
  // The reserve is only a lower bound: each character past U+007F adds more bytes.
  out.reserve(text.size());
  for (char32_t c : text)
    if (xmlAllows(c)) appendUtf8(out, c);
  return out;
}

std::string escapeXmlText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    Utf8Char one = decodeUtf8Char(text.data(), text.size(), i);
    if (!one.wellFormed) {
      // One replacement per byte of an ill-formed sequence.
      appendUtf8(out, 0xFFFD);
      ++i;
      continue;
    }
    const char32_t c = one.code;
    const size_t n = one.length;
    // Only '&', '<', '>' and '"' are escaped, not the apostrophe, so attribute values must be
    // double-quoted.
    if (n == 1) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
          if (xmlAllows(c)) out += static_cast<char>(c);
      }
    } else if (xmlAllows(c)) {
      // An allowed multi-byte character is copied as its original bytes, not re-encoded.
      out.append(text, i, n);
    }
    i += n;
  }
  return out;
}

int runFontSize(int hundredths) {
  // For example, 50 becomes 100 (1 pt), and 500000 becomes 400000 (4000 pt).
  if (hundredths > 400000) return 400000;
  if (hundredths < 100) return 100;
  return hundredths;
}

namespace pptxns {
const char* const kContentTypes = "http://schemas.openxmlformats.org/package/2006/content-types";
const char* const kPackageRelationships =
    "http://schemas.openxmlformats.org/package/2006/relationships";
const char* const kDrawingML = "http://schemas.openxmlformats.org/drawingml/2006/main";
const char* const kRelationships =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* const kPresentationML = "http://schemas.openxmlformats.org/presentationml/2006/main";
const char* const kDrawingMLTable = "http://schemas.openxmlformats.org/drawingml/2006/table";
const char* const kPowerPoint2010 = "http://schemas.microsoft.com/office/powerpoint/2010/main";

// For example, "hyperlink" gives the relationships namespace followed by "/hyperlink".
std::string relationshipType(const char* type) { return std::string(kRelationships) + "/" + type; }
}  // namespace pptxns
