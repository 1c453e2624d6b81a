// Optional content: what a group that the document's default configuration
// turns off marks (sections of a content stream, forms, images) is not
// drawn, and neither paints nor covers anything; what is on, and every
// section of a document without such a configuration, is drawn.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "InterpTestKit.h"

using namespace interpkit;

namespace {

const char kGroupFont[] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// Objects 5 (a group turned off) and 6 (one left on), memberships 7-10, a
// form of each group (11, 12), an image of the group that is off (13), a
// form that opens a section of the group off and never closes it (14), a
// self-referencing expression (15) and one nested past any use (16).
std::vector<std::string> groupObjects() {
  std::string deep = "5 0 R";
  for (int i = 0; i < 200; ++i) deep = "[/Not " + deep + "]";
  return {
      "<< /Type /OCG /Name (off) >>",
      "<< /Type /OCG /Name (on) >>",
      "<< /Type /OCMD /OCGs [5 0 R 6 0 R] /P /AllOn >>",
      "<< /Type /OCMD /OCGs [5 0 R 6 0 R] >>",
      "<< /Type /OCMD /VE [/Not 5 0 R] >>",
      "<< /Type /OCMD /VE [/And 6 0 R [/Or 5 0 R [/Not 6 0 R]]] >>",
      streamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /OC 5 0 R", "0 0 50 50 re f"),
      streamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /OC 6 0 R", "0 0 50 50 re f"),
      streamObject("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                   "/BitsPerComponent 8 /OC 5 0 R",
                   "\x80"),
      streamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /Properties << /off 5 0 R >> >>",
                   "/OC /off BDC 0 0 5 5 re f"),
      "<< /Type /OCMD /VE 15 0 R >>",
      "<< /Type /OCMD /VE " + deep + " >>",
  };
}

const char kGroupResources[] =
    "<< /Font << /F1 4 0 R >> /Properties << /off 5 0 R /on 6 0 R /allOn 7 0 R /anyOn 8 0 R /notOff 9 0 R "
    "/andOr 10 0 R /loop 15 0 R /deep 16 0 R >> /XObject << /FormOff 11 0 R /FormOn 12 0 R /ImageOff 13 0 R "
    "/Unclosed 14 0 R >> >>";

// A page of the content whose catalog has the optional-content properties
// given (none: an empty text).
PdfDocument* pageWith(const std::string& content, const std::string& ocProperties) {
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R " + (ocProperties.empty() ? "" : "/OCProperties " + ocProperties) + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources " + std::string(kGroupResources) +
          " /Contents 17 0 R >>",
      kGroupFont,
  };
  std::vector<std::string> groups = groupObjects();
  bodies.insert(bodies.end(), groups.begin(), groups.end());
  bodies.push_back(streamObject("", content));
  return openBytes(makePdf(bodies));
}

const char kOffByList[] = "<< /OCGs [5 0 R 6 0 R] /D << /OFF [5 0 R] >> >>";
const char kOffByBase[] = "<< /OCGs [5 0 R 6 0 R] /D << /BaseState /OFF /ON [6 0 R] >> >>";

TEST(OptionalContent, ContentOfAGroupTurnedOffIsNotDrawn) {
  const char* const kFill = "0 0 100 100 re f ";
  const char* const kText = "BT /F1 12 Tf 10 10 Td (words) Tj ET ";
  const struct {
    const char* what;
    std::string content;
    int fills;
    int texts;
    int pictures;
  } cases[] = {
      {"section off", std::string("/OC /off BDC ") + kFill + kText + "EMC " + kText, 0, 1, 0},
      {"section on", std::string("/OC /on BDC ") + kFill + kText + "EMC", 1, 1, 0},
      {"all on of off and on", std::string("/OC /allOn BDC ") + kFill + "EMC", 0, 0, 0},
      {"any on of off and on", std::string("/OC /anyOn BDC ") + kFill + "EMC", 1, 0, 0},
      {"not off", std::string("/OC /notOff BDC ") + kFill + "EMC", 1, 0, 0},
      {"on and (off or not on)", std::string("/OC /andOr BDC ") + kFill + "EMC", 0, 0, 0},
      {"membership in place", std::string("/OC << /Type /OCMD /OCGs 5 0 R >> BDC ") + kFill + "EMC", 0, 0, 0},
      {"unknown property", std::string("/OC /nothing BDC ") + kFill + "EMC", 1, 0, 0},
      {"other marked content", std::string("/Span << /ActualText (x) >> BDC /P BMC ") + kFill + "EMC EMC", 1, 0, 0},
      // The section ends with its own EMC, not a nested one's.
      {"nested sections", std::string("/OC /off BDC /P BMC EMC ") + kFill + "EMC " + kFill, 1, 0, 0},
      {"'\"' moves the line, shows nothing",
       std::string("BT /F1 12 Tf 14 TL /OC /off BDC 1 2 (a) \" (b) ' EMC (c) Tj ET"), 0, 1, 0},
      {"form of the group off", "/FormOff Do /FormOn Do", 1, 0, 0},
      {"form inside a hidden section", "/OC /off BDC /FormOn Do EMC", 0, 0, 0},
      {"image of the group off", "q 10 0 0 10 0 0 cm /ImageOff Do Q", 0, 0, 0},
      {"inline image in a hidden section",
       std::string("/OC /off BDC BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI EMC ") + kFill, 1, 0, 0},
      // A stream's sections end with it.
      {"section left open by a form", std::string("/Unclosed Do ") + kFill, 1, 0, 0},
      {"EMC without a section", std::string("EMC EMC /OC /off BDC ") + kFill + "EMC " + kFill, 1, 0, 0},
      // Expressions that loop or nest past any use show the content.
      {"looping expression", std::string("/OC /loop BDC ") + kFill + "EMC", 1, 0, 0},
      {"deep expression", std::string("/OC /deep BDC ") + kFill + "EMC", 1, 0, 0},
  };
  for (const char* config : {kOffByList, kOffByBase}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " with " + config);
      ScopedSettings settings;
      std::unique_ptr<PdfDocument> doc(pageWith(c.content, config));
      ASSERT_TRUE(doc->isOk());
      TraceDevice dev;
      renderPage(doc.get(), &dev);
      EXPECT_EQ(dev.count("fillPath"), c.fills);
      EXPECT_EQ(dev.count("beginTextOperator"), c.texts);
      EXPECT_EQ(dev.count("drawPicture"), c.pictures);
    }
  }
}

TEST(OptionalContent, WithoutADefaultThatTurnsAGroupOffAllIsDrawn) {
  const std::string content = "/OC /off BDC 0 0 100 100 re f EMC /FormOff Do q 10 0 0 10 0 0 cm /ImageOff Do Q";
  for (const char* config : {"", "<< /OCGs [5 0 R] /D << /ON [5 0 R] >> >>", "<< /OCGs [5 0 R] >>",
                             "<< /OCGs [5 0 R] /D << /BaseState /Unchanged /OFF 5 >> >>"}) {
    SCOPED_TRACE(config);
    ScopedSettings settings;
    std::unique_ptr<PdfDocument> doc(pageWith(content, config));
    ASSERT_TRUE(doc->isOk());
    TraceDevice dev;
    renderPage(doc.get(), &dev);
    EXPECT_EQ(dev.count("fillPath"), 2);
    EXPECT_EQ(dev.count("drawPicture"), 1);
  }
}

// A clip set by a hidden path still narrows what follows: only the paint
// is left out.
TEST(OptionalContent, AHiddenPathStillClips) {
  ScopedSettings settings;
  std::unique_ptr<PdfDocument> doc(pageWith("/OC /off BDC 10 10 5 5 re W f EMC 0 0 100 100 re f", kOffByList));
  ASSERT_TRUE(doc->isOk());
  TraceDevice dev;
  renderPage(doc.get(), &dev);
  EXPECT_EQ(dev.count("fillPath"), 1);
  EXPECT_EQ(dev.count("clipToPath"), 1);
}

// A device that makes a print: its pages follow the print state.
class PrintingTraceDevice : public TraceDevice {
 public:
  bool makesPrint() override { return true; }
};

// The fills of a section of group 5 under the optional-content properties,
// seen by a view and by a print.
std::pair<int, int> viewAndPrintFills(const std::string& group, const std::string& ocProperties) {
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R /OCProperties " + ocProperties + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Properties << /g 5 0 R "
      "/m 6 0 R >> >> /Contents 4 0 R >>",
      streamObject("", "/OC /g BDC 0 0 10 10 re f EMC /OC /m BDC 0 0 10 10 re f EMC"),
      group,
      "<< /Type /OCMD /OCGs [5 0 R] /P /AllOn >>",
  };
  std::unique_ptr<PdfDocument> doc(openBytes(makePdf(bodies)));
  EXPECT_TRUE(doc->isOk());
  TraceDevice view;
  renderPage(doc.get(), &view);
  PrintingTraceDevice print;
  renderPage(doc.get(), &print);
  return {view.count("fillPath"), print.count("fillPath")};
}

// A print follows a group's print state where the document gives one (its
// usage, or the categories an AS entry applies at the Print event), else
// the view state; a view keeps the view state whatever the usage says.
TEST(OptionalContent, APrintFollowsThePrintStateOfItsGroups) {
  const std::string kPrintOn = "<< /Type /OCG /Usage << /Print << /PrintState /ON >> >> >>";
  const std::string kPrintOff = "<< /Type /OCG /Usage << /Print << /PrintState /OFF >> >> >>";
  const std::string kViewOnUsage = "<< /Type /OCG /Usage << /View << /ViewState /ON >> >> >>";
  const std::string kBoth = "<< /Type /OCG /Usage << /View << /ViewState /OFF >> /Print << /PrintState /ON >> >> >>";
  const char* const kOff = "<< /OCGs [5 0 R] /D << /OFF [5 0 R] >> >>";
  const char* const kOn = "<< /OCGs [5 0 R] /D << >> >>";
  const struct {
    const char* what;
    std::string group;
    std::string properties;
    int viewFills, printFills;  // of the group's section and its membership's
  } cases[] = {
      {"print state on, view off", kPrintOn, kOff, 0, 2},
      {"print state on, base state off", kPrintOn, "<< /OCGs [5 0 R] /D << /BaseState /OFF >> >>", 0, 2},
      {"print state off, view on", kPrintOff, kOn, 2, 0},
      {"no usage, view off", "<< /Type /OCG >>", kOff, 0, 0},
      {"no usage, view on", "<< /Type /OCG >>", kOn, 2, 2},
      {"view usage alone", kViewOnUsage, kOff, 0, 0},
      {"view usage applied at the print event", kViewOnUsage,
       "<< /OCGs [5 0 R] /D << /OFF [5 0 R] /AS [<< /Event /Print /Category [/View] /OCGs [5 0 R] >>] >> >>", 0, 2},
      {"print usage applied at the print event", kPrintOff,
       "<< /OCGs [5 0 R] /D << /AS [<< /Event /Print /Category [/Print] /OCGs [5 0 R] >>] >> >>", 2, 0},
      {"view usage applied, print usage given", kBoth,
       "<< /OCGs [5 0 R] /D << /AS [<< /Event /Print /Category [/View] /OCGs [5 0 R] >>] >> >>", 2, 0},
      {"an entry for the view event", kBoth,
       "<< /OCGs [5 0 R] /D << /AS [<< /Event /View /Category [/View] /OCGs [5 0 R] >>] >> >>", 2, 2},
      {"an entry of no category", kPrintOn,
       "<< /OCGs [5 0 R] /D << /OFF [5 0 R] /AS [<< /Event /Print /OCGs [5 0 R] >>] >> >>", 0, 2},
      {"print state not a name", "<< /Type /OCG /Usage << /Print << /PrintState (ON) >> >> >>", kOff, 0, 0},
      {"usage not a dictionary", "<< /Type /OCG /Usage [/Print] >>", kOff, 0, 0},
      {"malformed entries", kPrintOn, "<< /OCGs [5 0 R] /D << /OFF [5 0 R] /AS [1 (x) << /Event /Print >>] >> >>", 0,
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedSettings settings;
    std::pair<int, int> fills = viewAndPrintFills(c.group, c.properties);
    EXPECT_EQ(fills.first, c.viewFills);
    EXPECT_EQ(fills.second, c.printFills);
  }
}

}  // namespace
