#include "KVPdf/pptx/PptxXml.h"

#include <cmath>
#include <climits>

#include "model/Utf8Text.h"

std::string appendIntText(const std::string& s, int n) {
  std::string out;
  out.reserve(s.size() + 11);
  out += s;
  appendIntTo(out, n);
  return out;
}

void appendIntTo(std::string& out, int n) {
  char digits[12];
  char* end = digits + sizeof digits;
  char* at = end;
  // The magnitude in unsigned arithmetic: -INT_MIN does not fit an int.
  unsigned magnitude = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
  do {
    *--at = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (n < 0) *--at = '-';
  out.append(at, static_cast<size_t>(end - at));
}

int toEmu(double v) {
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

std::string hexDigitText(int d) {
  if (d >= 0 && d <= 9) return std::string(1, static_cast<char>('0' + d));
  return std::string(1, static_cast<char>('A' + (d - 10)));
}

std::string hexByteText(int n) { return hexDigitText((n >> 4) & 15) + hexDigitText(n & 15); }

std::string rgbHexText(int red, int green, int blue) {
  return hexByteText(red) + hexByteText(green) + hexByteText(blue);
}

std::string packedColorHexText(int c) {
  return hexByteText(c) + hexByteText(c >> 8) + hexByteText(c >> 16);
}

namespace {

bool xmlAllows(char32_t c) {
  if (c < 0x20) return c == 0x9 || c == 0xA || c == 0xD;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  if (c == 0xFFFE || c == 0xFFFF) return false;
  return c <= 0x10FFFF;
}

}  // namespace

std::string wideToMultibyte(const std::u32string& text) {
  std::string out;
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
      out.append(text, i, n);
    }
    i += n;
  }
  return out;
}

int runFontSize(int hundredths) {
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

std::string relationshipType(const char* type) { return std::string(kRelationships) + "/" + type; }
}  // namespace pptxns
