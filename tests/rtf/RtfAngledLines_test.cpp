// Lines set at an angle, and hidden text on pages with and without
// graphics, through the RTF builder.
#include <gtest/gtest.h>

#include <string>

#include "RtfModelKit.h"
#include "model/KVPdf.h"
#include "rtf/RtfDocument.h"
#include "rtf/RtfExport.h"

namespace {

// Counts matches that do not overlap: each search resumes just past the previous match, so "aa" is
// found once in "aaa" and twice in "aaaa".
int occurrencesIn(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The \v control words (hidden text on) of the document.
int hiddenSwitches(const std::string& rtf) {
  int n = 0;
  for (size_t at = rtf.find("\\v"); at != std::string::npos; at = rtf.find("\\v", at + 2)) {
    // A letter after \v means a longer control word, and a digit means a parameter such as \v0,
    // which turns hidden text off, so neither is counted; at the very end of the text the next
    // character is taken as a space.
    char next = at + 2 < rtf.size() ? rtf[at + 2] : ' ';
    if (!(next >= 'a' && next <= 'z') && !(next >= '0' && next <= '9')) ++n;
  }
  return n;
}

std::string angledDocument(const KVPdf& model) {
  RtfDocument d;
  buildRtfDocument(model, d);
  return d.toRtf();
}

TEST(RtfAngledLines, TurnedBoxesAtTheLinesAngleSkewedLinesInTheFlow) {
  struct Case {
    double angle;
    int rotation;      // the nearest direction the layout gave the line
    const char* turn;  // the rotation property, or null for a line of the flow
  };
  // The rotation values are the angle in 1/65536 degree: 330 × 65536 = 21626880 and 310 × 65536 =
  // 20316160, so -30 and -50 become turns of 330 and 310 degrees.
  const Case cases[] = {
      {-30, 0, "{\\sp{\\sn rotation}{\\sv 21626880}}"},  // 330 degrees
      {-50, 3, "{\\sp{\\sn rotation}{\\sv 20316160}}"},  // 310
      {-1, 0, nullptr},
      {1.5, 0, nullptr},
  };
  for (const Case& c : cases) {
    KVPdf model;
    KVPdfPage* p = rtfkit::page(model);
    KVPdfText* t = rtfkit::line(model, U"Slanted words", 100, 200, 300, 300);
    t->angle = c.angle;
    t->rotation = c.rotation;
    t->originX = 100;
    t->originY = 300;
    t->length = 200;
    t->ascent = 9;
    t->descent = 3;
    p->texts.push_back(t);
    std::string rtf = angledDocument(model);
    // The words are written exactly once whether the line goes into a turned text box or stays in
    // the flow.
    EXPECT_EQ(occurrencesIn(rtf, "{Slanted "), 1) << c.angle;
    // Lines of the flow, here at -1 and 1.5 degrees, must get neither a shape text box nor a
    // rotation property.
    if (!c.turn) {
      EXPECT_EQ(occurrencesIn(rtf, "{\\shptxt"), 0) << c.angle;
      EXPECT_EQ(occurrencesIn(rtf, "{\\sn rotation}"), 0) << c.angle;
      continue;
    }
    EXPECT_EQ(occurrencesIn(rtf, "{\\shptxt"), 1) << c.angle;
    EXPECT_EQ(occurrencesIn(rtf, c.turn), 1) << c.angle << "\n" << rtf;
  }
}

TEST(RtfAngledLines, HiddenTextShowsOnlyWithoutGraphics) {
  for (bool graphics : {false, true}) {
    KVPdf model;
    KVPdfPage* p = rtfkit::page(model);
    KVPdfText* t = rtfkit::line(model, U"layer", 100, 200, 300, 212);
    t->hidden = true;
    for (KVPdfSubText& w : t->subTexts) w.hidden = true;
    p->texts.push_back(t);
    // A single path record is enough to give the page graphics.
    if (graphics) {
      PathRecord path;
      path.kind = 0;
      p->paths.push_back(path);
    }
    std::string rtf = angledDocument(model);
    // Hidden text is never dropped: the word appears once in both cases, and only the count of \v
    // switches differs.
    EXPECT_EQ(occurrencesIn(rtf, "layer"), 1) << graphics;
    EXPECT_EQ(hiddenSwitches(rtf), graphics ? 1 : 0) << graphics;
  }
}

}  // namespace
