// Text whose font cannot be had (a tag the resources lack, a font object
// the file lost, no font chosen at all) reaches the device in the
// document's fallback font, Helvetica with WinAnsiEncoding: glyph by glyph
// and string by string.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "InterpTestKit.h"
#include "fonts/GfxFont.h"

using namespace interpkit;

namespace {

// The glyphs as the device gets them: code, Unicode, advance, and the name
// of the font they are shown in.
class FallbackGlyphDevice : public TraceDevice {
 public:
  std::vector<std::string> glyphs;
  std::vector<std::string> strings;

  void drawGlyph(GfxDrawState* s, double x, double y, double dx, double dy, double ox, double oy, unsigned code,
                 int nBytes, unsigned* unicode, int unicodeLen) override {
    std::string text = std::to_string(code) + " U+";
    for (int i = 0; i < unicodeLen; ++i) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%04X", unicode[i]);
      text += hex;
    }
    const ByteString* name = s->font() ? s->font()->name() : nullptr;
    glyphs.push_back(text + " adv " + fmt("%g", dx) + " " + (name ? name->cString() : "?"));
  }
  void drawTextString(GfxDrawState* s, ByteString* text) override {
    strings.push_back(std::string(text->cString(), text->length()) + " " + fmt("%g", s->fontSize()));
  }
};

TEST(FontFallback, TextWithoutItsFontReachesTheDevice) {
  ScopedSettings settings;
  // Object 5 (after the page's content, 4) is Helvetica; /F2 names an
  // object the file does not have.
  const std::string resources = "<< /Font << /F1 5 0 R /F2 9 0 R >> >>";
  const std::vector<std::string> objects = {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  struct {
    const char* content;
    const char* message;
    std::vector<std::string> glyphs;
  } cases[] = {
      {"BT /F1 10 Tf (a) Tj ET", "", {"97 U+0061 adv 5.56 Helvetica"}},
      // A tag the resources lack: its own size, Helvetica's widths.
      {"BT /F9 20 Tf (ab) Tj ET", "Text in font 'F9' is shown in Helvetica",
       {"97 U+0061 adv 11.12 Helvetica", "98 U+0062 adv 11.12 Helvetica"}},
      // A font object the file lost.
      {"BT /F2 10 Tf (a) Tj ET", "Text in font 'F2' is shown in Helvetica", {"97 U+0061 adv 5.56 Helvetica"}},
      // WinAnsiEncoding: byte 0x92 is a right single quote.
      {"BT /F9 10 Tf (\\222) Tj ET", "Text in font 'F9' is shown in Helvetica", {"146 U+2019 adv 2.22 Helvetica"}},
      // No font chosen, and so no size: a body-text size, so that the
      // glyphs stand apart.
      {"BT [(a) 10 (b)] TJ ET", "No font in show/space: the text is shown in Helvetica",
       {"97 U+0061 adv 6.672 Helvetica", "98 U+0062 adv 6.672 Helvetica"}},
      // After a missing tag, a font that is there is used again.
      {"BT /F9 10 Tf (a) Tj /F1 10 Tf (b) Tj ET", "Text in font 'F9' is shown in Helvetica",
       {"97 U+0061 adv 5.56 Helvetica", "98 U+0062 adv 5.56 Helvetica"}},
  };
  for (const auto& c : cases) {
    FallbackGlyphDevice byGlyph;
    byGlyph.glyphCalls = true;
    std::string err = renderContent(&byGlyph, c.content, resources, objects);
    if (*c.message) {
      EXPECT_CONTAINS(err, c.message);
    } else {
      EXPECT_EQ(err.find("Helvetica"), std::string::npos) << err;
    }
    EXPECT_EQ(byGlyph.glyphs, c.glyphs) << c.content;

    FallbackGlyphDevice byString;
    renderContent(&byString, c.content, resources, objects);
    EXPECT_FALSE(byString.strings.empty()) << c.content;
  }
}

}  // namespace
