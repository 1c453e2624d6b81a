// The characters of simple fonts whose codes are Mac Roman codes: a font
// that names /MacRomanEncoding, and a TrueType program without an encoding
// that is read through its only cmap, Macintosh Roman (1, 0).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FontTestSupport.h"
#include "TestFiles.h"
#include "TestPdf.h"
#include "document/PdfDocument.h"
#include "fonts/CodeToUnicodeMap.h"
#include "fonts/GfxFont.h"

namespace {

// The first Unicode value of each code, through the font's own map.
std::vector<uint32_t> macTestUnicode(GfxFont* font, const std::vector<unsigned>& codes) {
  // Gives one value per code, with 0 where the map yields nothing.
  std::vector<uint32_t> out;
  // The cast relies on the caller having checked that the font is not composite.
  CodeToUnicodeMap* map = static_cast<Gfx8BitFont*>(font)->unicodeMap();
  for (unsigned code : codes) {
    // Only u[0] is kept, even for codes that map to several values.
    uint32_t u[8] = {0};
    out.push_back(map->lookup(code, u, 8) > 0 ? u[0] : 0);
  }
  // The map is fetched once and released once, after all lookups.
  map->release();
  return out;
}

TEST(MacRomanText, CodesNameTheCharactersOfTheFontsEncoding) {
  EngineSettings* settings = fonttest::makeSettings();
  const std::string dir = std::string(TEST_DATA_DIR) + "/fonts/";
  struct Case {
    const char* name;
    std::string dict;
    std::string program;  // object 5 when not empty
    std::vector<uint32_t> expected;  // of codes A5, D2, D3, D5, 41
  };
  // Under WinAnsi, codes A5, D2, D3 and D5 equal their Latin-1 code points, while Mac Roman sends
  // them to a bullet, curly quotes and an apostrophe.
  const std::vector<uint32_t> mac = {0x2022, 0x201C, 0x201D, 0x2019, 'A'};
  const std::vector<uint32_t> winAnsi = {0x00A5, 0x00D2, 0x00D3, 0x00D5, 'A'};
  // Flags 4 marks a font symbolic and 32 nonsymbolic. Only the symbolic program with a Macintosh
  // cmap and no encoding, or an encoding naming Mac Roman, reads codes as Mac Roman. A Unicode
  // cmap, no program, or an explicit WinAnsi encoding gives WinAnsi.
  const Case cases[] = {
      {"named Mac Roman", "<< /Subtype /Type1 /BaseFont /Helvetica /Encoding /MacRomanEncoding >>", "", mac},
      {"named Mac Roman base", "<< /Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding /MacRomanEncoding >> >>",
       "", mac},
      {"TrueType read through its Macintosh cmap",
       "<< /Subtype /TrueType /BaseFont /X /FontDescriptor << /Flags 4 /FontFile2 5 0 R >> >>",
       readFile(dir + "pdf/cmap-symbolic.ttf"), mac},
      {"TrueType with a Unicode cmap",
       "<< /Subtype /TrueType /BaseFont /X /FontDescriptor << /Flags 32 /FontFile2 5 0 R >> >>",
       readFile(dir + "dejavu-subset.ttf"), winAnsi},
      {"TrueType not embedded", "<< /Subtype /TrueType /BaseFont /X >>", "", winAnsi},
      {"TrueType naming WinAnsi", "<< /Subtype /TrueType /BaseFont /X /Encoding /WinAnsiEncoding "
       "/FontDescriptor << /Flags 32 /FontFile2 5 0 R >> >>", readFile(dir + "pdf/cmap-symbolic.ttf"), winAnsi},
  };
  for (const Case& c : cases) {
    // The order fixes the font dictionary as object 4 and any program as object 5, which is what
    // "5 0 R" points to.
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>", c.dict};
    if (!c.program.empty()) bodies.push_back(fonttest::streamBody(c.program));
    std::unique_ptr<PdfDocument> doc(openBytes(makePdf(bodies)));
    ASSERT_TRUE(doc->isOk()) << c.name;
    PdfObject obj;
    // Object 4 is the font dictionary itself, handed to the font builder the way a page resource
    // would be.
    doc->table()->loadObject(4, 0, &obj);
    ASSERT_TRUE(obj.isDict()) << c.name;
    std::unique_ptr<GfxFont> font(GfxFont::fromFontDict(doc->table(), "F1", PdfRef{4, 0}, obj.getDict()));
    // The font has been built from the dictionary, so the loaded object is no longer needed.
    obj.release();
    ASSERT_TRUE(font && !font->isComposite()) << c.name;
    EXPECT_EQ(macTestUnicode(font.get(), {0xA5, 0xD2, 0xD3, 0xD5, 0x41}), c.expected) << c.name;
  }
  delete settings;
}

}  // namespace
