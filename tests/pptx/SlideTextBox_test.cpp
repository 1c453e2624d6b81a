// A text line on the slide: its turn, its opacity and hidden text.
#include <string>

#include <gtest/gtest.h>

#include "KVPdf/pptx/PptxSlideWriter.h"
#include "KVPdf/pptx/PptxTextBox.h"
#include "model/KVPdfPage.h"
#include "model/KVPdfText.h"

namespace {

// On the slide: the turn to the nearest 1/60000 degree, the opacity as the
// run's alpha, and hidden text shown only where the page has no graphics.
TEST(SlideTextBox, TurnOpacityAndHiddenText) {
  KVPdfText line;
  line.text = "w";
  line.wideText.push_back(U'w');
  line.fontFamily = "Arial";
  line.fontSize = 1200;
  line.angle = -30.000004;
  line.originX = 100;
  line.originY = 200;
  line.length = 80;
  line.ascent = 9;
  line.descent = 3;
  line.opacity = 0.25;
  std::string xml = textBoxShapeXml(line, 1, {}, 2);
  EXPECT_NE(xml.find("<a:xfrm rot=\"19800000\">"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<a:srgbClr val=\"000000\"><a:alpha val=\"25000\"/></a:srgbClr>"), std::string::npos) << xml;
  line.hidden = true;
  EXPECT_NE(textBoxShapeXml(line, 1, {}, 2).find("<a:alpha val=\"0\"/>"), std::string::npos);
  std::string shown = textBoxShapeXml(line, 1, {}, 2, true);
  EXPECT_EQ(shown.find("<a:alpha val=\"0\"/>"), std::string::npos) << shown;
  EXPECT_NE(shown.find("<a:alpha val=\"25000\"/>"), std::string::npos) << shown;

  KVPdfPage page;
  EXPECT_FALSE(pageHasGraphics(page));
  page.paths.emplace_back();
  EXPECT_TRUE(pageHasGraphics(page));
}

// A page of hidden text alone: a slide converted with the page's graphics
// shows what the page shows, so the text stays hidden although nothing is
// drawn under it; only a page converted without its graphics shows it.
TEST(SlideTextBox, HiddenTextOnAPageWithNothingElse) {
  for (bool withGraphics : {false, true}) {
    KVPdfPage page;
    page.convertedWithGraphics = withGraphics;
    auto* line = new KVPdfText;
    line->text = "w";
    line->wideText.push_back(U'w');
    line->fontFamily = "Arial";
    line->fontSize = 1200;
    line->hidden = true;
    page.texts.push_back(line);
    PackageMedia media;
    int pictures = 0;
    std::string slide, rels;
    buildSlideParts(page, media, pictures, slide, rels);
    ASSERT_NE(slide.find("<a:t>w</a:t>"), std::string::npos) << slide;
    EXPECT_EQ(slide.find("<a:alpha val=\"0\"/>") != std::string::npos, withGraphics) << slide;
  }
}

// Letters the page strokes carry their outline, before their fill (the
// order the format asks for); letters only stroked are not filled, and
// hidden letters show no outline either.
TEST(SlideTextBox, OutlinedLetters) {
  struct Case {
    const char* name;
    bool filled, outlined, hidden;
    const char* properties;
  } cases[] = {
      {"filled and outlined", true, true, false,
       "><a:ln w=\"19050\"><a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill></a:ln>"
       "<a:solidFill><a:srgbClr val=\"FFFFFF\"/></a:solidFill>"},
      {"only outlined", false, true, false,
       "><a:ln w=\"19050\"><a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill></a:ln><a:noFill/>"},
      {"filled", true, false, false, "><a:solidFill><a:srgbClr val=\"FFFFFF\"/></a:solidFill>"},
      {"hidden", false, true, true,
       "><a:solidFill><a:srgbClr val=\"FFFFFF\"><a:alpha val=\"0\"/></a:srgbClr></a:solidFill>"},
  };
  for (const Case& c : cases) {
    KVPdfText line;
    line.text = "w";
    line.wideText.push_back(U'w');
    line.fontFamily = "Arial";
    line.fontSize = 3600;
    line.color = 0xFFFFFF;
    line.filled = c.filled;
    line.outlined = c.outlined;
    line.outlineColor = 0;
    line.outlineWidth = 1.5;
    line.hidden = c.hidden;
    std::string xml = textBoxShapeXml(line, 1, {}, 2);
    EXPECT_NE(xml.find(std::string("sz=\"3600\" ") + c.properties + "\n<a:latin"), std::string::npos)
        << c.name << "\n" << xml;
  }
}

}  // namespace
