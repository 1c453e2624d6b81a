// What a page keeps of the objects it draws again and again: XObjects
// fetched through references (one fetch each, within bounds, never one
// object for another) and the pixel maps of images (kept only when they
// follow from the image alone, so that resources in force still decide a
// named colour space).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "InterpTestKit.h"
#include "document/PdfDocument.h"
#include "document/XrefTable.h"
#include "interpreter/ContentReplay.h"
#include "interpreter/GfxColorSpace.h"
#include "interpreter/GfxImagePixelMap.h"

using namespace interpkit;

namespace {

std::string formObject(const std::string& resources, const std::string& content) {
  return streamObject("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources " + resources, content);
}

std::string imageObject(const std::string& colourSpace, const std::string& samples) {
  return streamObject("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace " +
                          colourSpace,
                      samples);
}

// Logs each picture's reference and the colour of its first pixel.
class ColourTraceDevice : public TraceDevice {
 public:
  std::vector<std::string> pictures;
  void drawPicture(GfxDrawState* s, PdfObject* ref, Stream* str, int w, int h, GfxImagePixelMap* map,
                   int* maskColors, bool inlineImage) override {
    TraceDevice::drawPicture(s, ref, str, w, h, map, maskColors, inlineImage);
    std::string pixel = lastImageData;
    pixel.resize(static_cast<size_t>(map->componentCount()), '\0');
    GfxRgbValue rgb;
    map->pixelToRgb(reinterpret_cast<const unsigned char*>(pixel.data()), &rgb);
    pictures.push_back((ref && ref->isRef() ? std::to_string(ref->getRefNum()) : std::string("-")) + ":" +
                       std::to_string(compToByte(rgb.r)) + "," + std::to_string(compToByte(rgb.g)) + "," +
                       std::to_string(compToByte(rgb.b)));
  }
};

TEST(FetchedObjects, EachReferenceIsFetchedOnceWithinTheBounds) {
  // Objects 5 and 6 are small streams, 7 a stream whose dictionary holds a
  // long string; 99 does not exist.
  std::string longText(4000, 'x');
  ScopedSettings settings;
  std::unique_ptr<PdfDocument> doc(openBytes(onePagePdf(
      "", "<< >>",
      {streamObject("/Width 5", "a"), streamObject("/Width 6", "b"), streamObject("/Width 7 /Note (" + longText + ")", "c")})));
  ASSERT_TRUE(doc->isOk());
  struct {
    const char* name;
    int maxObjects;
    long long maxBytes;
    std::vector<int> asked;
    int fetches;  // reads through the table
    int kept;
  } cases[] = {
      {"repeats come from the store", 10, 1 << 20, {5, 6, 5, 6, 5}, 2, 2},
      {"a full store still answers", 1, 1 << 20, {5, 6, 6, 5}, 3, 1},
      {"an object past the byte bound is not kept", 10, 1000, {7, 7, 5, 5}, 3, 1},
      {"a reference to nothing is never kept", 10, 1 << 20, {99, 99, 5}, 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FetchedObjectCache cache(c.maxObjects, c.maxBytes);
    for (int num : c.asked) {
      PdfObject ref, obj;
      ref.makeRef(num, 0);
      cache.fetch(doc->table(), ref, &obj);
      if (num == 99) {
        EXPECT_TRUE(obj.isNull());
      } else {
        ASSERT_TRUE(obj.isStream());
        PdfObject width;
        obj.getStream()->dict()->lookup("Width", &width);
        EXPECT_TRUE(width.isInt() && width.getInt() == num) << num;
        width.release();
      }
      obj.release();
      ref.release();
    }
    EXPECT_EQ(cache.fetches(), c.fetches);
    EXPECT_EQ(cache.objectsKept(), c.kept);
  }
}

TEST(FetchedObjects, TheReferenceDrawnIsTheOneThatAnswered) {
  // Forms 5 and 6 name /Im through a reference to nothing (object 99), so
  // the name falls through to the resources of the form around them: the
  // image drawn, and the reference the device is given, are the outer ones
  // (7 in form 8, 9 in form 10).
  ScopedSettings settings;
  ColourTraceDevice dev;
  std::string inner = formObject("<< /XObject << /Im 99 0 R >> >>", "/Im Do");
  std::string err = renderContent(
      &dev, "/A Do /B Do /A Do /B Do", "<< /XObject << /A 8 0 R /B 10 0 R >> >>",
      {inner, inner, imageObject("/DeviceRGB", std::string("\xff\x00\x00", 3)),
       formObject("<< /XObject << /Im 7 0 R /In 5 0 R >> >>", "/In Do"),
       imageObject("/DeviceRGB", std::string("\x00\x00\xff", 3)),
       formObject("<< /XObject << /Im 9 0 R /In 6 0 R >> >>", "/In Do")});
  EXPECT_EQ(err, "");
  std::vector<std::string> expected = {"7:255,0,0", "9:0,0,255", "7:255,0,0", "9:0,0,255"};
  EXPECT_EQ(dev.pictures, expected);
  EXPECT_EQ(dev.lastImageData, std::string("\x00\x00\xff", 3));
}

TEST(FetchedObjects, IndirectResourcesServeEveryTile) {
  // A cell whose resources, XObject dictionary, form and form resources are
  // all references: each of the 3 x 2 tiles draws the form, which draws the
  // image and fills in its colour space, whichever draw fetched them first.
  ScopedSettings settings;
  ColourTraceDevice dev;
  std::string err = renderContent(
      &dev, "/Pattern cs /P scn 0 0 30 20 re f", "<< /Pattern << /P 5 0 R >> >>",
      {streamObject("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources 6 0 R",
                    "/F Do"),
       "<< /XObject 7 0 R >>", "<< /F 8 0 R >>",
       streamObject("/Type /XObject /Subtype /Form /BBox 11 0 R /Resources 9 0 R", "/CS cs 1 sc 0 0 2 2 re f /I Do"),
       "<< /XObject << /I 10 0 R >> /ColorSpace << /CS 12 0 R >> >>",
       imageObject("/DeviceRGB", std::string("\x00\x80\xff", 3)), "[0 0 10 10]",
       "[/Indexed /DeviceRGB 1 <000000 FF8000>]"});
  EXPECT_EQ(err, "");
  EXPECT_EQ(dev.pictures, std::vector<std::string>(6, "10:0,128,255"));
  ASSERT_EQ(dev.paints.size(), 6u);
  for (const PaintCall& p : dev.paints) EXPECT_EQ(p.fillRgb, "1,0.502,0");
}

TEST(KeptPixelMaps, ANamedColourSpaceFollowsTheResourcesInForce) {
  // Image 5 names its colour space /CS; forms 6 and 7 define /CS as two
  // different palettes. Image 8 writes its palette in place and is drawn
  // from both forms too.
  ScopedSettings settings;
  ColourTraceDevice dev;
  std::string named = imageObject("/CS", std::string("\x00", 1));
  std::string inPlace = imageObject("[/Indexed /DeviceRGB 0 <00FF00>]", std::string("\x00", 1));
  std::string err = renderContent(
      &dev, "/F Do /G Do /F Do /G Do", "<< /XObject << /F 6 0 R /G 7 0 R >> >>",
      {named,
       formObject("<< /ColorSpace << /CS [/Indexed /DeviceRGB 0 <FF0000>] >> /XObject << /I 5 0 R /J 8 0 R >> >>",
                  "/I Do /J Do"),
       formObject("<< /ColorSpace << /CS [/Indexed /DeviceRGB 0 <0000FF>] >> /XObject << /I 5 0 R /J 8 0 R >> >>",
                  "/I Do /J Do"),
       inPlace});
  EXPECT_EQ(err, "");
  std::vector<std::string> expected;
  for (int i = 0; i < 2; ++i) {
    for (const char* s : {"5:255,0,0", "8:0,255,0", "5:0,0,255", "8:0,255,0"}) expected.push_back(s);
  }
  EXPECT_EQ(dev.pictures, expected);
}

TEST(KeptPixelMaps, AFullStoreLeavesTheMapToTheCaller) {
  PixelMapCache cache(1);
  GfxImagePixelMap* first = new GfxImagePixelMap(8, nullptr, new GfxDeviceRGBColorSpace());
  GfxImagePixelMap* second = new GfxImagePixelMap(8, nullptr, new GfxDeviceGrayColorSpace());
  EXPECT_TRUE(cache.keep(5, 0, first));
  EXPECT_FALSE(cache.keep(6, 0, second));
  EXPECT_EQ(cache.find(5, 0), first);
  EXPECT_EQ(cache.find(6, 0), nullptr);
  EXPECT_EQ(cache.find(5, 1), nullptr);
  delete second;
}

TEST(KeptObjects, APatternWhoseFormFillsWithThePatternStops) {
  // The cell draws form 6, which fills with the pattern again: the form is
  // fetched once and shared, and drawing it inside itself is refused.
  ScopedSettings settings;
  TraceDevice dev;
  std::string err = renderContent(
      &dev, "/Pattern cs /P scn 0 0 20 20 re f", "<< /Pattern << /P 5 0 R >> >>",
      {streamObject("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                    "/Resources << /XObject << /F 6 0 R >> >>",
                    "/F Do"),
       formObject("<< /Pattern << /P 5 0 R >> >>", "0 0 4 4 re f /Pattern cs /P scn 0 0 10 10 re f")});
  EXPECT_CONTAINS(err, "Form XObject is already being drawn");
  // 2 x 2 tiles, each drawing the form's square once: the cells of the
  // form's own pattern fill refuse the form.
  EXPECT_EQ(dev.count("fillPath"), 4);
}

}  // namespace
