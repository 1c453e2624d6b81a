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
    line->wideText = U"w";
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

}  // namespace
