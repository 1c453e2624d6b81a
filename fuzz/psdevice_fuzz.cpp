// Runs the input as the content stream of a one-page document (resources of
// every kind the PostScript device writes: colour spaces with spot and
// DeviceN colours, images, patterns, shadings, forms, fonts) into the
// PostScript device, at the level code and output mode that the first byte
// selects, and checks that what it wrote tokenizes: strings, hex and
// base-85 strings end, procedures close, and image data ends at its end
// line; and that no line of a page's body (strings and image data
// included) starts with "%%", which tools that split or spool documents
// read as structure.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DocumentFuzzSupport.h"
#include "TestPdf.h"
#include "devices/PSOutputDev.h"
#include "document/PdfDocument.h"

namespace {

std::string streamObject(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string buildPdf(const std::string& content) {
  const char* fn = "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";
  std::string resources =
      std::string("<< /ColorSpace << /CS0 [/Indexed /DeviceRGB 1 <ff000000ff00>] /CS1 [/Pattern /DeviceRGB] "
                  "/CS2 [/Separation /Sp#29ot /DeviceRGB ") +
      fn + "] /CS3 [/DeviceN [/A /B] /DeviceRGB 8 0 R] /CS4 [/Indexed 10 0 R 1 <00ff80ff>] "
      // A colourant name longer than a string's line, with code after a
      // parenthesis: the document comments that list it must stay comments.
      "/CS5 [/Separation /Spot" + std::string(70, 'x') + "#29#20erasepage#20quit /DeviceRGB " + fn + "] >> "
      "/Pattern << /P0 5 0 R >> "
      "/Shading << /Sh0 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 50] /Extend [true true] "
      "/Function " + fn + " >> /Sh1 << /ShadingType 3 /ColorSpace /DeviceRGB /Coords [50 50 0 60 60 40] "
      "/Extend [true true] /Function " + fn + " >> /Sh2 << /ShadingType 1 /ColorSpace /DeviceGray "
      "/Domain [0 1 0 1] /Matrix [100 0 0 100 0 0] /Function 9 0 R >> >> "
      "/XObject << /Im0 6 0 R /Fm0 7 0 R /Im1 11 0 R /PS0 12 0 R >> "
      "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
      "/F2 << /Type /Font /Subtype /TrueType /BaseFont /Odd#28Name /Flags 6 >> >> >>";
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources " + resources + " /Contents 4 0 R >>",
      streamObject("", content),
      streamObject("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 12 /YStep 12 "
                   "/Resources << /Pattern << /P0 5 0 R >> /XObject << /Im0 6 0 R >> >>",
                   "0 0 5 5 re f /Pattern cs /P0 scn 0 0 4 4 re f /Im0 Do"),
      streamObject("/Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray "
                   "/Mask [0 100]",
                   "abcd"),
      streamObject("/Subtype /Form /BBox [0 0 50 50] /Resources << /XObject << /Fm0 7 0 R >> >>",
                   "0 0 m 50 50 l S /Fm0 Do"),
      streamObject("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{ 2 copy add 3 1 roll }"),
      streamObject("/FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2 2] /BitsPerSample 8", "abcd"),
      "[/DeviceN [/C /D] /DeviceCMYK 8 0 R]",
      streamObject("/Subtype /Image /Width 3 /Height 1 /BitsPerComponent 8 /ColorSpace [/DeviceN [/A /B] "
                   "/DeviceRGB 8 0 R] /Filter /ASCIIHexDecode",
                   "000102030405>\n%-EOD-\nplanted\n"),
      streamObject("/Subtype /PS", "(planted) print"),
  };
  return makePdf(bodies);
}

[[noreturn]] void fault(const char* what, size_t at) {
  std::fprintf(stderr, "PostScript output does not tokenize: %s at byte %zu\n", what, at);
  std::abort();
}

// Tokenizes the output as a PostScript reader would, skipping the image
// data that an image procedure reads itself up to its "%-EOD-" line.
void checkTokens(const std::string& ps) {
  size_t i = 0, n = ps.size();
  int braces = 0;
  size_t lineStart = 0;
  while (i < n) {
    char c = ps[i];
    if (c == '\n') {
      std::string line = ps.substr(lineStart, i - lineStart);
      ++i;
      lineStart = i;
      if (line == "pdfIm" || line == "pdfImM" ||
          (line.size() > 9 && line.compare(line.size() - 9, 9, " pdfImSep") == 0)) {
        size_t end = ps.find("\n%-EOD-\n", i - 1);
        if (end == std::string::npos) fault("image data without its end line", i);
        i = end + 8;
        lineStart = i;
      }
      continue;
    }
    if (c == '%') {
      while (i < n && ps[i] != '\n') ++i;
      continue;
    }
    if (c == '(') {
      int depth = 1;
      ++i;
      while (i < n && depth > 0) {
        if (ps[i] == '\\') {
          i += 2;
          continue;
        }
        if (ps[i] == '(') ++depth;
        if (ps[i] == ')') --depth;
        ++i;
      }
      if (depth) fault("unterminated string", i);
      continue;
    }
    if (c == '<' && i + 1 < n && ps[i + 1] == '~') {
      size_t end = ps.find("~>", i + 2);
      if (end == std::string::npos) fault("unterminated base-85 string", i);
      for (size_t k = i + 2; k < end; ++k) {
        char b = ps[k];
        if (!((b >= '!' && b <= 'u') || b == 'z' || b == '\n' || b == '\r')) fault("bad base-85 character", k);
      }
      i = end + 2;
      continue;
    }
    if (c == '<' && i + 1 < n && ps[i + 1] == '<') {
      i += 2;
      continue;
    }
    if (c == '<') {
      ++i;
      while (i < n && ps[i] != '>') {
        if (!std::strchr("0123456789abcdefABCDEF \n\r\t", ps[i])) fault("bad hex string character", i);
        ++i;
      }
      if (i >= n) fault("unterminated hex string", i);
      ++i;
      continue;
    }
    if (c == ')') fault("unbalanced ')'", i);
    if (c == '{') ++braces;
    if (c == '}' && --braces < 0) fault("unbalanced '}'", i);
    ++i;
  }
  if (braces != 0) fault("unclosed procedure", n);
}

void checkPageLines(const std::string& ps) {
  bool inPage = false;
  size_t lineStart = 0;
  while (lineStart < ps.size()) {
    size_t end = ps.find('\n', lineStart);
    if (end == std::string::npos) end = ps.size();
    std::string line = ps.substr(lineStart, end - lineStart);
    if (line == "pdfStartPage") inPage = true;
    if (line == "pdfEndPage" || line == "%%PageTrailer") inPage = false;
    if (inPage && line.compare(0, 2, "%%") == 0 && line != "%%EndPageSetup") fault("comment line in a page", lineStart);
    lineStart = end + 1;
  }
}

void appendTo(void* target, const char* data, int length) {
  static_cast<std::string*>(target)->append(data, static_cast<size_t>(length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 16)) return 0;
  EngineSettings* settings = fuzzsupport::installBoundedSettings();
  std::string pdf = buildPdf(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  PdfDocument* doc = fuzzsupport::openDocument(reinterpret_cast<const uint8_t*>(pdf.data()), pdf.size());
  if (doc && doc->isOk()) {
    // The level comes from the configuration; the settings are shared, so
    // it is set through a one-line configuration read into them.
    static const char* const kLevels[6] = {"level1", "level1sep", "level2", "level2sep", "level3", "level3Sep"};
    std::string line = std::string("psLevel ") + kLevels[data[0] % 6] + "\n";
    ByteString name("fuzz");
    FILE* cfg = fmemopen(const_cast<char*>(line.data()), line.size(), "r");
    if (cfg) {
      settings->readConfigFile(&name, cfg);
      std::fclose(cfg);
    }
    int mode = (data[0] / 6) % 3;
    std::string out;
    {
      PSOutputDev dev(appendTo, &out, doc->table(), doc->catalog(), 1, 1, mode);
      doc->renderPage(&dev, 1, 72, 72, 0, false, true, false);
      dev.close();
    }
    checkTokens(out);
    checkPageLines(out);
  }
  delete doc;
  settings->clearPageCaptures();
  setGlobalSettings(nullptr);
  return 0;
}
