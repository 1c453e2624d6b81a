// Text-state operators and the text-showing operators' bookkeeping.
#include <gtest/gtest.h>

#include <string>

#include "InterpTestKit.h"

using namespace interpkit;

namespace {

const char* kFontResources = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

std::vector<std::string> contentLines(const TraceDevice& dev) {
  std::vector<std::string> out;
  for (size_t i = 18; i + 3 < dev.lines.size(); ++i) out.push_back(dev.lines[i]);
  return out;
}

TEST(TextState, OperatorsAndTheirDeviceCalls) {
  ScopedSettings settings;
  TraceDevice dev;
  EXPECT_EQ(renderContent(&dev, "BT 2 0 0 2 10 20 Tm 5 Tc 3 Tw 50 Tz 14 TL 2 Tr 4 Ts 1 1 Td 0 -2 TD T* ET",
                          kFontResources),
            "");
  std::vector<std::string> want = {
      "changeTextMatrix 1,0,0,1,0,0",
      "changeTextPosition 0,0,0,0",
      "changeTextMatrix 2,0,0,2,10,20",
      "changeTextPosition 0,0,10,20",
      "changeCharSpacing 5",
      "changeWordSpacing 3",
      "changeHorizontalScale 0.5",
      "changeTextRenderMode 2",
      "changeTextRise 4",
      "changeTextPosition 1,1,12,22",
      // "TD" sets the leading to 2.
      "changeTextPosition 1,-1,12,18",
      "changeTextPosition 1,-3,12,14",
      "finishTextObject",
  };
  EXPECT_EQ(contentLines(dev), want);
}

TEST(TextState, FontChangesReachTheDeviceOncePerChange) {
  ScopedSettings settings;
  TraceDevice dev;
  EXPECT_EQ(renderContent(&dev,
                          "BT /F1 12 Tf (a) Tj (b) Tj 1 0 0 1 0 0 cm (c) Tj 1 Tw (d) Tj 80 Tz (e) Tj "
                          "1 0 0 1 5 5 Tm (f) Tj 2 Tc (g) Tj ET",
                          kFontResources),
            "");
  // One before "a", then after each of cm, Tw, Tz and Tm (not Tc).
  EXPECT_EQ(dev.count("changeFont"), 1 + 5);
  EXPECT_EQ(dev.count("beginTextOperator"), 7);
}

TEST(TextState, ShowAdjustmentsMoveThePoint) {
  ScopedSettings settings;
  struct {
    const char* content;
    const char* line;
  } cases[] = {
      // 1000 thousandths of a negative font size: the text delta of (-12, 0).
      {"BT /F1 -12 Tf [1000] TJ ET", "shiftText 1000 at -12,0"},
      {"BT /F1 12 Tf 2 0 0 3 0 0 Tm [-500] TJ ET", "shiftText -500 at 12,0"},
      // Horizontal scaling applies to the adjustment as to the advances.
      {"BT /F1 12 Tf 50 Tz [1000] TJ ET", "shiftText 1000 at -6,0"},
  };
  for (auto& c : cases) {
    TraceDevice dev;
    EXPECT_EQ(renderContent(&dev, c.content, kFontResources), "") << c.content;
    EXPECT_EQ(dev.count(c.line), 1) << c.content;
  }
}

TEST(TextState, ShowArrayElementsOfOtherKinds) {
  ScopedSettings settings;
  TraceDevice dev;
  std::string err = renderContent(&dev, "BT /F1 12 Tf [(a) /N 10 (b)] TJ ET", kFontResources);
  EXPECT_CONTAINS(err, "Element of show/space array must be number or string");
  EXPECT_EQ(dev.count("shiftText 10"), 1);
}

TEST(TextState, ShownBytesWeighTheOperatorCounter) {
  ScopedSettings settings;
  // 400 shows of 5 bytes: 400 x (50 + 1) passes 20000 once on the way.
  std::string content = "BT /F1 12 Tf ";
  for (int i = 0; i < 400; ++i) content += "(abcde) Tj ";
  TraceDevice dev;
  renderContent(&dev, content + "ET", kFontResources);
  EXPECT_EQ(dev.count("flushOutput"), 2);
}

TEST(TextState, QuoteOperatorsMoveToTheNextLine) {
  ScopedSettings settings;
  TraceDevice dev;
  EXPECT_EQ(renderContent(&dev, "BT /F1 10 Tf 12 TL 0 100 Td (a) ' 2 1 (b) \" ET", kFontResources), "");
  std::vector<std::string> lines = contentLines(dev);
  EXPECT_EQ(dev.count("changeTextPosition 0,88,0,88"), 1);
  EXPECT_EQ(dev.count("changeWordSpacing 2"), 1);
  EXPECT_EQ(dev.count("changeCharSpacing 1"), 1);
  EXPECT_EQ(dev.count("changeTextPosition 0,76,0,76"), 1);
}

TEST(TextState, FontTraceWithPrintCommands) {
  ScopedSettings settings("printCommands yes\n");
  TraceDevice dev;
  testing::internal::CaptureStdout();
  renderContent(&dev, "BT /F1 9.5 Tf ET", kFontResources);
  EXPECT_CONTAINS(testing::internal::GetCapturedStdout(), "  font: tag=F1 name='Helvetica' 9.5\n");
}

}  // namespace
