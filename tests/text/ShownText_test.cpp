// Text as the page shows it, from content streams through the interpreter
// and the text device into the page model: words that later opaque paint
// covers, lines set at an angle and the opacity of text.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "InterpTestKit.h"
#include "TestPdf.h"
#include "TextDevTestKit.h"
#include "model/KVPdfPage.h"

namespace {

// An axial shading from red to blue along the axis, with the given domain,
// coordinates and extension.
std::string axialShading(const char* domain, const char* coords, const char* extend) {
  return std::string("<< /ShadingType 2 /ColorSpace /DeviceRGB /Domain [") + domain + "] /Coords [" + coords +
         "] /Extend [" + extend + "] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>";
}

// A form of the content over the page (no resources of its own: it finds
// the page's), with the given extra dictionary entries.
std::string pageForm(const char* entries, const char* content) {
  return interpkit::streamObject(std::string("/Type /XObject /Subtype /Form /BBox [0 0 612 792] ") + entries, content);
}

// A 612 x 792 page of the content in a text device, with Helvetica as F1,
// fill opacities of a quarter (/Quarter), a half (/Half) and a whole
// (/Whole), a soft mask (/Masked, the luminosity of a form white on its
// left half) and its clearing (/Unmasked), the blend modes /Color,
// /Multiply and /Normal, and axial
// shadings: /Ax across the page and extended both ways, /Flat of the
// degenerate domain [0 0], /Slant along the page's diagonal, /Strip from x
// 132 to 560 and not extended; the shading pattern /P of /Ax. Forms:
// transparency groups that set the normal blend mode and paint /Ax
// (/ShadeGroup) or an opaque box over the line at 100, 700 (/FillGroup),
// knockout groups that set /Color and draw one of those (/KnockShade,
// /KnockFill), a group that sets full opacity and paints the box
// (/WholeGroup), and a form that is no group setting the normal mode and
// painting the box (/PlainFill).
class ShownTextPage {
 public:
  explicit ShownTextPage(const std::string& content) : settings("", 1), dev("unused.pptx", true, false, false) {
    std::string pdf = makePdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 << /Type /Font "
        "/Subtype /Type1 /BaseFont /Helvetica >> >> /ExtGState << /Quarter << /ca 0.25 >> /Half << /ca 0.5 >> "
        "/Masked << /SMask << /S /Luminosity /G 5 0 R >> >> /Unmasked << /SMask /None >> "
        "/Whole << /ca 1 >> /Color << /BM /Color >> /Multiply << /BM /Multiply >> /Normal << /BM /Normal >> "
        ">> /XObject << /ShadeGroup 6 0 R /FillGroup 7 0 R /KnockShade 8 0 R /KnockFill 9 0 R /WholeGroup 10 0 R "
        "/PlainFill 11 0 R >> /Shading << /Ax " + axialShading("0 1", "0 0 612 0", "true true") + " /Flat " +
            axialShading("0 0", "0 0 612 0", "true true") + " /Slant " +
            axialShading("0 1", "0 0 612 792", "true true") + " /Strip " +
            axialShading("0 1", "132 0 560 0", "false false") + " >> /Pattern << /P << /PatternType 2 /Shading " +
            axialShading("0 1", "0 0 612 0", "true true") + " >> >> >> /Contents 4 0 R >>",
        interpkit::streamObject("", content),
        interpkit::streamObject("/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                                "/Group << /S /Transparency /CS /DeviceGray >>",
                                "1 g 0 0 306 792 re f"),
        pageForm("/Group << /S /Transparency >>", "/Normal gs /Ax sh"),
        pageForm("/Group << /S /Transparency >>", "/Normal gs 0 0 1 rg 90 690 200 30 re f"),
        pageForm("/Group << /S /Transparency /K true >>", "/Color gs /ShadeGroup Do"),
        pageForm("/Group << /S /Transparency /K true >>", "/Color gs /FillGroup Do"),
        pageForm("/Group << /S /Transparency >>", "/Whole gs 0 0 1 rg 90 690 200 30 re f"),
        pageForm("", "/Normal gs 0 0 1 rg 90 690 200 30 re f"),
    });
    PdfDocument* doc = interpkit::openBytes(pdf);
    EXPECT_TRUE(doc->isOk());
    interpkit::renderPage(doc, &dev);
    delete doc;
  }

  KVPdfPage* page() { return dev.pageModel.pages.back(); }
  // The lines, "|"-joined, a hidden one marked with "*".
  std::string lines() {
    std::string s;
    for (KVPdfText* t : page()->texts) s += std::string(s.empty() ? "" : "|") + (t->hidden ? "*" : "") + t->text;
    return s;
  }

  textkit::Settings settings;
  TextOutputDev dev;
};

const char kLine[] = "BT /F1 12 Tf 100 700 Td (under paint) Tj ET ";
// A 1 x 1 grey image, as an inline image.
const char kImage[] = "BI /W 1 /H 1 /CS /G /BPC 8 /F /AHx ID 80> EI ";

TEST(CoveredText, OpaquePaintAfterTheTextHidesIt) {
  struct Case {
    const char* name;
    std::string content;
    const char* lines;
  } cases[] = {
      {"opaque rectangle over the line", std::string(kLine) + "0 0 1 rg 90 690 200 30 re f", "*under paint"},
      {"even-odd rectangle", std::string(kLine) + "90 690 200 30 re f*", "*under paint"},
      {"rectangle drawn first", std::string("0 0 1 rg 90 690 200 30 re f ") + kLine, "under paint"},
      {"half-transparent rectangle", std::string(kLine) + "/Half gs 90 690 200 30 re f", "under paint"},
      // Seen through a soft mask, paint shows only where the mask lets it.
      {"rectangle through a soft mask", std::string(kLine) + "/Masked gs 90 690 200 30 re f", "under paint"},
      {"soft mask set and cleared", std::string(kLine) + "/Masked gs /Unmasked gs 90 690 200 30 re f",
       "*under paint"},
      {"thin rule under the line", std::string(kLine) + "90 698 200 0.5 re f", "under paint"},
      // Words are hidden one by one: the first is under the paint.
      {"rectangle over the first word", std::string(kLine) + "90 690 50 30 re f", "*under|paint"},
      {"rectangle over half a word", std::string(kLine) + "90 690 25 30 re f", "under paint"},
      {"triangle over the line", std::string(kLine) + "90 690 m 400 690 l 90 760 l f", "under paint"},
      {"clipped away", std::string(kLine) + "q 0 0 50 50 re W n 90 690 200 30 re f Q", "under paint"},
      {"even-odd pair with a hole", std::string(kLine) + "90 690 200 30 re 90 690 200 30 re f*", "under paint"},
      {"image over the line", std::string(kLine) + "q 200 0 0 30 90 690 cm " + kImage + "Q", "*under paint"},
      {"image turned by 45 degrees", std::string(kLine) + "q 200 200 -200 200 200 600 cm " + kImage + "Q",
       "under paint"},
      {"only the covered line", std::string(kLine) + "BT /F1 12 Tf 100 600 Td (in the open) Tj ET " +
                                    "90 690 200 30 re f", "*under paint|in the open"},
      // A large word's box reaches past the page's edge, where nothing can
      // be painted: the part on the page is what must be covered.
      {"large word on the bottom edge under a page-size image",
       std::string("BT /F1 40 Tf 100 2 Td (Bottom) Tj ET q 612 0 0 792 0 0 cm ") + kImage + "Q", "*Bottom"},
      {"large word on the top edge under a page-size rectangle",
       "BT /F1 40 Tf 100 770 Td (Top) Tj ET 0 0 612 792 re f", "*Top"},
      {"large word on the bottom edge, the rectangle short of the baseline",
       "BT /F1 40 Tf 100 2 Td (Bottom) Tj ET 0 12 612 780 re f", "Bottom"},
      // An opaque shading covers what its bands cover together, across
      // the changes of its colour.
      {"axial shading over the page", std::string(kLine) + "/Ax sh", "*under paint"},
      {"shading pattern filling the page", std::string(kLine) + "/Pattern cs /P scn 0 0 612 792 re f",
       "*under paint"},
      {"shading painted first", std::string("/Ax sh ") + kLine, "under paint"},
      {"half-transparent shading", std::string(kLine) + "/Half gs /Ax sh", "under paint"},
      {"shading clipped away from the line", std::string(kLine) + "q 0 0 612 600 re W n /Ax sh Q", "under paint"},
      // A degenerate domain paints its start colour everywhere.
      {"shading of a degenerate domain", std::string(kLine) + "/Flat sh", "*under paint"},
      {"shading along a slanted axis", std::string(kLine) + "/Slant sh", "*under paint"},
      // Not extended, the strip from x 132 leaves the first word (x 100 to
      // 131) in the open and covers the second (x 134 to 160).
      {"strip of a shading over the second word", std::string(kLine) + "/Strip sh", "under|*paint"},
      {"strip of a shading clipped to its start", std::string(kLine) + "q 0 0 145 792 re W n /Strip sh Q",
       "under paint"},
  };
  for (const Case& c : cases) {
    ShownTextPage p(c.content);
    EXPECT_EQ(p.lines(), c.lines) << c.name;
    for (KVPdfText* t : p.page()->texts)
      for (const KVPdfSubText& w : t->subTexts) {
        EXPECT_EQ(w.hidden, t->hidden) << c.name;
        // Only paint laid over them covers words.
        EXPECT_EQ(w.covered, w.hidden) << c.name;
      }
  }
}

// Paint reaches the page through the group that holds it: a group laid
// down in another blend mode than normal, below full opacity or through a
// soft mask hides nothing, whatever its own content sets (MuPDF shows the
// words under it). Paint through the letters of a text clip leaves their
// counters bare: a word inside a large "O" used as the clip shows.
TEST(CoveredText, PaintLaidDownOtherwiseThanOpaquelyHidesNothing) {
  // An "O" of 360 points at (30, 560): its counter holds the line.
  const std::string kLetterClip = "q BT 7 Tr /F1 360 Tf 30 560 Td (O) Tj ET ";
  struct Case {
    const char* name;
    std::string content;
    const char* lines;
  } cases[] = {
      {"knockout group drawing a shading group in the color mode", std::string(kLine) + "/KnockShade Do",
       "under paint"},
      {"knockout group drawing a filling group in the color mode", std::string(kLine) + "/KnockFill Do",
       "under paint"},
      {"shading group drawn in the color mode", std::string(kLine) + "/Color gs /ShadeGroup Do", "under paint"},
      {"filling group drawn in the color mode", std::string(kLine) + "/Color gs /FillGroup Do", "under paint"},
      {"filling group drawn in the multiply mode", std::string(kLine) + "/Multiply gs /FillGroup Do",
       "under paint"},
      {"knockout group drawn in the color mode", std::string(kLine) + "/Color gs /KnockFill Do", "under paint"},
      {"group at half opacity setting full opacity", std::string(kLine) + "/Half gs /WholeGroup Do", "under paint"},
      {"group through a soft mask", std::string(kLine) + "/Masked gs /FillGroup Do", "under paint"},
      // Laid down opaquely in the normal mode, a group covers; a form that
      // is no group paints in the mode its content sets.
      {"group in the normal mode", std::string(kLine) + "/FillGroup Do", "*under paint"},
      {"form without a group setting the normal mode", std::string(kLine) + "/Color gs /PlainFill Do",
       "*under paint"},
      {"opaque paint after the blended group ends", std::string(kLine) + "/KnockFill Do 90 690 200 30 re f",
       "*under paint"},
      {"page through a letter", std::string(kLine) + kLetterClip + "0 0 1 rg 0 0 612 792 re f Q", "*O|under paint"},
      {"shading through a letter", std::string(kLine) + kLetterClip + "/Ax sh Q", "*O|under paint"},
      {"paint after the letter clip ends", std::string(kLine) + kLetterClip + "Q 0 0 612 792 re f",
       "*O|*under paint"},
  };
  for (const Case& c : cases) {
    ShownTextPage p(c.content);
    EXPECT_EQ(p.lines(), c.lines) << c.name;
  }
}

// Text drawn inside a clip that holds nothing (of no area, wholly off the
// page, of no path) is not seen: it is kept hidden, not covered, since no
// paint lies over it; the text after the clip ends shows.
TEST(ClippedText, AClipHoldingNothingHidesItsText) {
  const char kInside[] = " BT /F1 12 Tf 100 700 Td (inside) Tj ET Q BT /F1 12 Tf 100 600 Td (after) Tj ET";
  struct Case {
    const char* name;
    const char* clip;
    const char* lines;
  } cases[] = {
      {"no clip", "q", "inside|after"},
      {"a clip holding the line", "q 90 690 200 30 re W n", "inside|after"},
      {"a clip of no area", "q 100 100 0 0 re W n", "*inside|after"},
      {"a clip of no area, a billionth wide", "q 100 100 0.000000001 0.000000001 re W n", "*inside|after"},
      {"a clip wholly off the page", "q 1000 1000 10 10 re W n", "*inside|after"},
      {"a clip of no path", "q W n", "*inside|after"},
  };
  for (const Case& c : cases) {
    ShownTextPage p(std::string(c.clip) + kInside);
    EXPECT_EQ(p.lines(), c.lines) << c.name;
    for (KVPdfText* t : p.page()->texts)
      for (const KVPdfSubText& w : t->subTexts) {
        EXPECT_EQ(w.hidden, t->hidden) << c.name;
        EXPECT_FALSE(w.covered) << c.name;
      }
  }
}

// Lines at 30, 45 and 50 degrees (counter-clockwise on the page) come out
// whole, turned clockwise by 330, 315 and 310 degrees, with their start on
// the baseline and their fill opacity.
TEST(AngledText, LinesKeepTheirAngleAndOpacity) {
  struct Case {
    double degrees;
    const char* text;
    const char* state;
    double opacity;
  } cases[] = {
      {30, "Thirty degrees line", "", 1},
      {45, "Forty five degrees line", "", 1},
      {50, "DRAFT COPY", "/Quarter gs ", 0.25},
      {0, "Upright line", "/Quarter gs ", 0.25},
  };
  for (const Case& c : cases) {
    double a = c.degrees * 3.14159265358979323846 / 180;
    char matrix[128];
    std::snprintf(matrix, sizeof matrix, "%.6f %.6f %.6f %.6f 200 400 Tm", std::cos(a), std::sin(a), -std::sin(a),
                  std::cos(a));
    ShownTextPage p(std::string(c.state) + "BT /F1 20 Tf " + matrix + " (" + c.text + ") Tj ET");
    ASSERT_EQ(p.page()->texts.size(), 1u) << c.text << ": " << p.lines();
    const KVPdfText& line = *p.page()->texts[0];
    EXPECT_EQ(line.text, c.text);
    EXPECT_NEAR(line.opacity, c.opacity, 1e-3) << c.text;
    UprightLineBox box = uprightLineBox(line);
    EXPECT_NEAR(box.degrees, std::fmod(360 - c.degrees, 360), 1e-3) << c.text;
    if (c.degrees == 0) {
      EXPECT_EQ(line.angle, 0) << c.text;
      continue;
    }
    // The box's lower left corner, turned, lies the descent below the
    // baseline's start (200, 392 on the page from the top).
    double r = box.degrees * 3.14159265358979323846 / 180;
    double cx = box.x + box.width / 2, cy = box.y + box.height / 2;
    double dx = -box.width / 2, dy = box.height / 2;
    double lowerLeftX = cx + dx * std::cos(r) - dy * std::sin(r);
    double lowerLeftY = cy + dx * std::sin(r) + dy * std::cos(r);
    double startX = lowerLeftX + line.descent * std::sin(r), startY = lowerLeftY - line.descent * std::cos(r);
    EXPECT_NEAR(startX, 200, 0.01) << c.text;
    EXPECT_NEAR(startY, 392, 0.01) << c.text;
    EXPECT_GT(box.width, 0.4 * 20 * std::string(c.text).size()) << c.text;
    EXPECT_NEAR(box.height, line.ascent + line.descent, 1e-9) << c.text;
  }
}

// A line that starts where the line before it ends, at another angle: each
// keeps its own words, at its own angle.
TEST(AngledText, ALineAtAnotherAngleKeepsItsOwnWords) {
  const double kPi = 3.14159265358979323846;
  auto matrix = [&](double degrees, double x, double y) {
    double a = degrees * kPi / 180;
    char m[128];
    std::snprintf(m, sizeof m, "%.6f %.6f %.6f %.6f %.4f %.4f Tm", std::cos(a), std::sin(a), -std::sin(a),
                  std::cos(a), x, y);
    return std::string(m);
  };
  struct Case {
    double first, second;  // degrees, counter-clockwise
    const char* firstText;
    const char* secondText;
  } cases[] = {
      {90, 45, "Ninety degrees vertical", "Fortyfive degrees line"},
      {0, 30, "Level line of text", "Thirty degrees rising"},
      {0, -30, "Level line of text", "Thirty degrees falling"},
      {30, 0, "Thirty degrees rising", "Level line after it"},
  };
  for (const Case& c : cases) {
    // Where the first line ends on the page, from its own length.
    std::string first = "BT /F1 16 Tf " + matrix(c.first, 100, 300) + " (" + c.firstText + ") Tj ET ";
    ShownTextPage alone(first);
    ASSERT_EQ(alone.page()->texts.size(), 1u) << c.firstText;
    const KVPdfText& line = *alone.page()->texts[0];
    double length = c.first == 0 ? line.xMax - line.xMin : c.first == 90 ? line.yMax - line.yMin : line.length;
    double a = c.first * kPi / 180;
    double endX = 100 + length * std::cos(a), endY = 300 + length * std::sin(a);
    ShownTextPage p(first + "BT /F1 16 Tf " + matrix(c.second, endX, endY) + " (" + c.secondText + ") Tj ET");
    ASSERT_EQ(p.page()->texts.size(), 2u) << c.firstText << ": " << p.lines();
    for (const KVPdfText* t : p.page()->texts) {
      bool isFirst = t->text == c.firstText;
      EXPECT_TRUE(isFirst || t->text == c.secondText) << t->text;
      double wanted = std::fmod(360 - (isFirst ? c.first : c.second), 360);
      EXPECT_NEAR(uprightLineBox(*t).degrees, wanted, 0.01) << t->text;
    }
  }
}

// A Type 3 glyph that shows a picture of its own is seen as that picture:
// its text is kept, unseen, as text under covering paint is, and seen
// and unseen glyphs part words. A glyph of paths, of a stencil mask, or
// one that begins with "d1" (painted in the text's colour) is seen as
// text. Glyphs of the font: "a" shows an image XObject, "b" paths only,
// "c" an image after "d1", "d" an inline image, "e" an image mask, "f" a
// form that shows the image, "g" a form of paths. A second font, /P, has
// no resources of its own: its glyphs draw the XObjects of the page's.
TEST(CoveredText, Type3GlyphsThatShowPicturesAreUnseen) {
  const std::string image = interpkit::streamObject(
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter "
      "/ASCIIHexDecode", "FF0000>");
  const std::string mask = interpkit::streamObject(
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ImageMask true /Filter /ASCIIHexDecode", "00>");
  const std::string form = interpkit::streamObject("/Type /XObject /Subtype /Form /BBox [0 0 1000 1000]",
                                                   "q 900 0 0 700 50 0 cm /Im Do Q");
  const std::string paths = interpkit::streamObject("/Type /XObject /Subtype /Form /BBox [0 0 1000 1000]",
                                                    "0 0 800 700 re f");
  auto proc = [](const char* content) { return interpkit::streamObject("", content); };
  const std::string xObjects = "/XObject << /Im 13 0 R /Mask 14 0 R /Fm 15 0 R /Paths 16 0 R >>";
  const std::string glyphs =
      "/Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
      "/Encoding << /Type /Encoding /Differences [97 /a /b /c /d /e /f /g] >> /FirstChar 97 /LastChar 103 "
      "/Widths [1000 1000 1000 1000 1000 1000 1000] /CharProcs << /a 6 0 R /b 7 0 R /c 8 0 R /d 9 0 R "
      "/e 10 0 R /f 11 0 R /g 12 0 R >>";
  const std::string font = "<< " + glyphs + " /Resources << " + xObjects + " >> >>";
  const std::string fontWithout = "<< " + glyphs + " >>";
  struct Case {
    const char* name;
    const char* font;
    const char* text;
    const char* lines;
  } cases[] = {
      {"an image", "T3", "aa", "*aa"},
      {"paths", "T3", "bb", "bb"},
      {"an image after d1", "T3", "cc", "cc"},
      {"an inline image", "T3", "dd", "*dd"},
      {"an image mask", "T3", "ee", "ee"},
      {"a form showing the image", "T3", "ff", "*ff"},
      {"a form of paths", "T3", "gg", "gg"},
      {"pictures and paths in a line", "T3", "aabb", "*aa|bb"},
      {"an image of the page's", "P", "aa", "*aa"},
      {"paths, no resources", "P", "bb", "bb"},
      {"an image mask of the page's", "P", "ee", "ee"},
      {"a form of the page's showing its image", "P", "ff", "*ff"},
  };
  for (const Case& c : cases) {
    std::string pdf = interpkit::onePagePdf(
        std::string("BT /") + c.font + " 12 Tf 20 100 Td (" + c.text + ") Tj ET",
        "<< /Font << /T3 5 0 R /P 17 0 R >> " + xObjects + " >>",
        {font, proc("1000 0 d0 q 900 0 0 700 50 0 cm /Im Do Q"), proc("1000 0 d0 0 0 800 700 re f"),
         proc("1000 0 0 0 1000 1000 d1 q 900 0 0 700 50 0 cm /Im Do Q"),
         proc("1000 0 d0 q 900 0 0 700 50 0 cm BI /W 1 /H 1 /CS /RGB /BPC 8 /F /AHx ID FF0000> EI Q"),
         proc("1000 0 d0 q 900 0 0 700 50 0 cm /Mask Do Q"), proc("1000 0 d0 /Fm Do"),
         proc("1000 0 d0 /Paths Do"), image, mask, form, paths, fontWithout});
    textkit::Settings settings("", 1);
    TextOutputDev dev("unused.pptx", true, false, false);
    PdfDocument* doc = interpkit::openBytes(pdf);
    ASSERT_TRUE(doc->isOk()) << c.name;
    interpkit::renderPage(doc, &dev);
    delete doc;
    std::string lines;
    for (KVPdfText* t : dev.pageModel.pages.back()->texts)
      lines += std::string(lines.empty() ? "" : "|") + (t->hidden ? "*" : "") + t->text;
    EXPECT_EQ(c.lines, lines) << c.name;
  }
}

}  // namespace
