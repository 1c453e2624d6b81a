// Text whose font cannot be had (a tag the resources lack, a font object
// the file lost, a Tf whose operands fail) is shown in the document's
// fallback font, Helvetica with WinAnsiEncoding, at the size the Tf gives:
// glyph by glyph and string by string. Where the file lost the font's
// object, the strings the font in use reads whole (a lost face's codes) are
// shown in that font. Text before any Tf is not shown.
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
  // Object 5 (after the page's content, 4) is Helvetica, object 6 a Type 0
  // font over Identity-H whose ToUnicode map reads code 0x0055 as "r",
  // object 8 a subset whose Differences give codes 1-4 the letters of
  // "Helo"; /F2 names an object the file does not have.
  const std::string resources =
      "<< /Font << /F1 5 0 R /F2 9 0 R /F3 6 0 R /F4 8 0 R >> /ExtGState << /G1 << /Font [5 0 R 17] >> /G2 << "
      "/Font [9 0 R 17] >> /G3 << /Font [<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >> 17] >> >> >>";
  const std::vector<std::string> objects = {
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /Sans /Encoding /Identity-H /ToUnicode 7 0 R /DescendantFonts "
      "[<< /Subtype /CIDFontType2 /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
      "/DW 500 >>] >>",
      "<< /Length 91 >>\nstream\n1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "1 beginbfchar <0055> <0072> endbfchar\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Sub /FirstChar 1 /LastChar 4 /Widths [722 556 222 556] "
      "/Encoding << /Differences [1 /H /e /l /o] >> >>"};
  const std::vector<std::string> helloInHelvetica = {"72 U+0048 adv 7.22 Helvetica", "101 U+0065 adv 5.56 Helvetica",
                                                     "108 U+006C adv 2.22 Helvetica", "108 U+006C adv 2.22 Helvetica",
                                                     "111 U+006F adv 5.56 Helvetica"};
  auto after = [&helloInHelvetica](std::vector<std::string> first) {
    first.insert(first.end(), helloInHelvetica.begin(), helloInHelvetica.end());
    return first;
  };
  struct {
    const char* content;
    const char* message;  // said on stderr ("" for nothing of Helvetica)
    std::vector<std::string> glyphs;
  } cases[] = {
      {"BT /F1 10 Tf (a) Tj ET", "", {"97 U+0061 adv 5.56 Helvetica"}},
      // A tag the resources lack where no font is in use: its own size,
      // Helvetica's widths.
      {"BT /F9 20 Tf (ab) Tj ET", "Text in font 'F9' is shown in Helvetica",
       {"97 U+0061 adv 11.12 Helvetica", "98 U+0062 adv 11.12 Helvetica"}},
      // A font object the file lost.
      {"BT /F2 10 Tf (a) Tj ET", "Text in font 'F2' is shown in Helvetica", {"97 U+0061 adv 5.56 Helvetica"}},
      // WinAnsiEncoding: byte 0x92 is a right single quote.
      {"BT /F9 10 Tf (\\222) Tj ET", "Text in font 'F9' is shown in Helvetica", {"146 U+2019 adv 2.22 Helvetica"}},
      // After a missing tag, a font that is there is used again.
      {"BT /F9 10 Tf (a) Tj /F1 10 Tf (b) Tj ET", "Text in font 'F9' is shown in Helvetica",
       {"97 U+0061 adv 5.56 Helvetica", "98 U+0062 adv 5.56 Helvetica"}},
      // The font in use lends a missing font neither its size nor its way
      // of reading codes.
      {"BT /F1 10 Tf (a) Tj /F9 20 Tf (b) Tj ET", "Text in font 'F9' is shown in Helvetica",
       {"97 U+0061 adv 5.56 Helvetica", "98 U+0062 adv 11.12 Helvetica"}},
      {"BT /F3 10 Tf <0055> Tj /F9 10 Tf (Hello) Tj ET", "Text in font 'F9' is shown in Helvetica",
       after({"85 U+0072 adv 5 Sans"})},
      {"BT /F4 10 Tf <01020303> Tj /F9 10 Tf (Hello) Tj ET", "Text in font 'F9' is shown in Helvetica",
       after({"1 U+0048 adv 7.22 ABCDEF+Sub", "2 U+0065 adv 5.56 ABCDEF+Sub", "3 U+006C adv 2.22 ABCDEF+Sub",
              "3 U+006C adv 2.22 ABCDEF+Sub"})},
      // Where the file lost the font's object, the font in use reads the
      // strings whose every code it reads whole and maps (the codes of a
      // lost face of its family), at the Tf's size; others (odd lengths,
      // codes it has no text for) are the fallback's.
      {"BT /F3 10 Tf <0055> Tj /F2 10 Tf <00550055> Tj ET", "Unknown font tag 'F2'",
       {"85 U+0072 adv 5 Sans", "85 U+0072 adv 5 Sans", "85 U+0072 adv 5 Sans"}},
      {"BT /F3 10 Tf <0055> Tj /F2 20 Tf [<0055> -1000 <0055>] TJ (a) Tj ET", "Text in font 'F2' is shown in Helvetica",
       {"85 U+0072 adv 5 Sans", "85 U+0072 adv 10 Sans", "85 U+0072 adv 10 Sans", "97 U+0061 adv 11.12 Helvetica"}},
      {"BT /F3 10 Tf <0055> Tj /F2 10 Tf (Hello) Tj ET", "Text in font 'F2' is shown in Helvetica",
       after({"85 U+0072 adv 5 Sans"})},
      {"BT /F3 10 Tf <0055> Tj /F2 10 Tf (Hi) Tj ET", "Text in font 'F2' is shown in Helvetica",
       {"85 U+0072 adv 5 Sans", "72 U+0048 adv 7.22 Helvetica", "105 U+0069 adv 2.22 Helvetica"}},
      // A simple subset in use reads only the codes it has widths for.
      {"BT /F4 10 Tf <01> Tj /F2 20 Tf <0402> Tj ET", "Unknown font tag 'F2'",
       {"1 U+0048 adv 7.22 ABCDEF+Sub", "4 U+006F adv 11.12 ABCDEF+Sub", "2 U+0065 adv 11.12 ABCDEF+Sub"}},
      {"BT /F4 10 Tf <01> Tj /F2 10 Tf (Hello) Tj ET", "Text in font 'F2' is shown in Helvetica",
       after({"1 U+0048 adv 7.22 ABCDEF+Sub"})},
      // A Tf whose operands fail still ran: the font it names (else the
      // fallback) at the size it gives (else 12).
      {"BT /F1 Tf (a) Tj ET", "Too few (1) args to 'Tf' operator", {"97 U+0061 adv 6.672 Helvetica"}},
      {"BT /F3 Tf <0055> Tj ET", "Too few (1) args to 'Tf' operator", {"85 U+0072 adv 6 Sans"}},
      {"BT /F1 24 5 Tf (a) Tj ET", "Arg #0 to 'Tf' operator is wrong type", {"97 U+0061 adv 13.344 Helvetica"}},
      {"BT 24 Tf (a) Tj ET", "Text after a Tf without a font name is shown in Helvetica",
       {"97 U+0061 adv 13.344 Helvetica"}},
      {"BT (F1) 24 Tf (a) Tj ET", "Text after a Tf without a font name is shown in Helvetica",
       {"97 U+0061 adv 13.344 Helvetica"}},
      {"BT /F9 Tf (a) Tj ET", "Text in font 'F9' is shown in Helvetica", {"97 U+0061 adv 6.672 Helvetica"}},
      // A state dictionary sets a font and size as Tf does.
      {"BT /G1 gs (a) Tj ET", "", {"97 U+0061 adv 9.452 Helvetica"}},
      {"BT /G2 gs (a) Tj ET", "Invalid font in ExtGState 'G2'", {}},
      // Its font may be written inline.
      {"BT /G3 gs (a) Tj /G3 gs (a) Tj ET", "", {"97 U+0061 adv 7.548 Times-Roman", "97 U+0061 adv 7.548 Times-Roman"}},
      // Text before any Tf has neither font nor size: it is not shown.
      {"BT [(a) 10 (b)] TJ ET", "No font in show/space", {}},
      {"BT (operators 72 700 Td (swallowed) Tj) Tj ET", "No font in show", {}},
  };
  for (const auto& c : cases) {
    FallbackGlyphDevice byGlyph;
    byGlyph.glyphCalls = true;
    std::string err = renderContent(&byGlyph, c.content, resources, objects);
    if (*c.message) {
      EXPECT_CONTAINS(err, c.message);
    }
    if (std::string(c.message).find("Helvetica") == std::string::npos) {
      EXPECT_EQ(err.find("Helvetica"), std::string::npos) << err;
    }
    EXPECT_EQ(byGlyph.glyphs, c.glyphs) << c.content;

    FallbackGlyphDevice byString;
    renderContent(&byString, c.content, resources, objects);
    EXPECT_EQ(byString.strings.empty(), c.glyphs.empty()) << c.content;
  }
}

// The fallback is named where its text is shown: a missing tag that shows
// nothing, or a Type 0 font that lacks its parts and is only listed, says
// nothing of a replaced font.
TEST(FontFallback, OnlyFontsOfShownTextAreNamed) {
  ScopedSettings settings;
  const std::string resources = "<< /Font << /F1 5 0 R >> >>";
  const std::vector<std::string> objects = {"<< /Type /Font /Subtype /Type0 /BaseFont /Partial /Encoding /NoSuch-H "
                                            "/DescendantFonts [<< /Subtype /CIDFontType2 /CIDSystemInfo << "
                                            "/Registry (Example) /Ordering (Private) >> >>] >>"};
  struct {
    const char* content;
    bool named;
  } cases[] = {
      {"BT /F9 12 Tf ET 0 0 m 10 10 l S", false},
      {"BT /F1 12 Tf ET", false},
      {"BT /F1 12 Tf <0041> Tj ET", true},
  };
  for (const auto& c : cases) {
    FallbackGlyphDevice dev;
    dev.glyphCalls = true;
    std::string err = renderContent(&dev, c.content, resources, objects);
    EXPECT_EQ(c.named, err.find("Helvetica") != std::string::npos || err.find("read as two bytes") != std::string::npos)
        << c.content << ": " << err;
  }
}

}  // namespace
