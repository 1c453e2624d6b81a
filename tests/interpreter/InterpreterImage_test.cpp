// Images, inline images, XObjects, forms and annotation appearances.
#include <gtest/gtest.h>

#include <string>

#include "InterpTestKit.h"
#include "document/Annotation.h"
#include "document/Limits.h"

using namespace interpkit;

namespace {

// A device that overrides nothing but the pure queries, and records the
// line widths set after an image so that a test can see where parsing
// resumed.
class BareDevice : public OutputDev {
 public:
  // The widths seen by changeLineWidth, in order; the test reads the last one to learn which
  // operator followed the image.
  std::vector<double> widths;
  bool isTopDown() override { return true; }
  bool wantsGlyphCalls() override { return false; }
  bool runsType3GlyphProcs() override { return false; }
  void changeLineWidth(GfxDrawState* s) override { widths.push_back(s->lineWidth()); }
};

TEST(InlineImage, BaseDeviceSkipsExactlyTheData) {
  ScopedSettings settings;
  // A 10 x 3 one-bit stencil: 3 rows of 2 bytes, which hold "EI" twice.
  std::string content = std::string("BI /W 10 /H 3 /IM true ID ") + "EI\nEI " + " EI 7 w";
  // Each row of 10 one-bit pixels takes 2 bytes, so the 6 data bytes are exactly the two EI lines,
  // and the EI that ends the image is the one after them; 7 w follows it.
  BareDevice dev;
  EXPECT_EQ(renderContent(&dev, content), "");
  ASSERT_EQ(dev.widths.size(), 2u);  // the refresh, then the operator after EI
  EXPECT_DOUBLE_EQ(dev.widths[1], 7);

  // A 2 x 2 RGB picture of 8 bits: 12 bytes with "EI" inside.
  std::string picture = std::string("BI /W 2 /H 2 /BPC 8 /CS /RGB ID ") + std::string("\0EI\xff" "EI" "\nEI " "abcd", 12) +
                        "\nEI 3 w";
  // 2 by 2 pixels of 3 bytes make 12; the length argument takes the first 12 bytes of the joined
  // literals, 4 + 2 + 4 and then "ab", so the text after the data starts with the EI that ends the
  // image.
  BareDevice dev2;
  EXPECT_EQ(renderContent(&dev2, picture), "");
  ASSERT_EQ(dev2.widths.size(), 2u);
  EXPECT_DOUBLE_EQ(dev2.widths[1], 3);
}

TEST(InlineImage, SkipStopsAtTheEndOfData) {
  ScopedSettings settings;
  // The image claims far more data than the stream has.
  BareDevice dev;
  // 60000 by 4000 one-byte pixels far exceed the three bytes present; skipping stops at the end of
  // the stream, and no error is reported.
  std::string err = renderContent(&dev, "BI /W 60000 /H 4000 /BPC 8 /CS /G ID abc");
  EXPECT_EQ(err, "");
}

TEST(InlineImage, BinaryDataHoldingEIReachesTheDevice) {
  ScopedSettings settings;
  // Six bytes, which match 3 by 2 one-byte gray pixels, with EI among them.
  std::string data("E" "I" " " "EI\x00\x01", 6);
  TraceDevice dev;
  // TraceDevice keeps the bytes handed to the device, so all of the data must arrive, and the
  // width after Q shows that parsing resumed after the EI that ends the image.
  EXPECT_EQ(renderContent(&dev, "q BI /W 3 /H 2 /BPC 8 /CS /G ID " + data + " EI Q 2 w"), "");
  EXPECT_EQ(dev.lastImageData, data);
  EXPECT_EQ(dev.count("drawPicture 3x2 bpc=8 comps=1 inline"), 1);
  EXPECT_EQ(dev.count("changeLineWidth 2"), 1);
}

TEST(InlineImage, AbbreviationsDrawLikeFullKeys) {
  ScopedSettings settings;
  std::string data = "abcdef";
  TraceDevice inl;
  // The inline image uses abbreviated keys and the /RGB name, while the stream (object 5 in the
  // resources) uses full keys and DeviceRGB; both must reach the device as the same 2 by 1 picture
  // with three components.
  EXPECT_EQ(renderContent(&inl, "BI /W 2 /H 1 /BPC 8 /CS /RGB /D [0 1 0 1 0 1] ID " + data + " EI"), "");
  TraceDevice xobj;
  std::string image = streamObject(
      "/Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Decode [0 1 0 1 0 1]", data);
  EXPECT_EQ(renderContent(&xobj, "/Im Do", "<< /XObject << /Im 5 0 R >> >>", {image}), "");
  EXPECT_EQ(inl.count("drawPicture 2x1 bpc=8 comps=3 inline"), 1);
  EXPECT_EQ(xobj.count("drawPicture 2x1 bpc=8 comps=3 ref=5"), 1);
  EXPECT_EQ(inl.lastImageData, data);
  EXPECT_EQ(xobj.lastImageData, data);
}

// The bytes as a zlib stream of one stored (uncompressed) deflate block.
std::string storedZlib(const std::string& data) {
  // The length goes in as two bytes, low byte first, followed by the same two bytes of its one's
  // complement; only the low 16 bits of n are written, so the data must stay under 65536 bytes.
  std::string out("\x78\x01\x01", 3);
  size_t n = data.size();
  out += static_cast<char>(n & 0xff);
  out += static_cast<char>(n >> 8);
  out += static_cast<char>(~n & 0xff);
  out += static_cast<char>((~n >> 8) & 0xff);
  out += data;
  // Adler-32 of the data: a starts at 1 and b at 0, both are taken modulo 65521, and the trailer
  // puts b in the high half, written most significant byte first.
  unsigned a = 1, b = 0;
  for (unsigned char c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  unsigned adler = (b << 16) | a;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((adler >> shift) & 0xff);
  return out;
}

TEST(InlineImage, FiltersAndResourceColourSpaces) {
  ScopedSettings settings;
  // /Pal is found in the resources' ColorSpace dictionary as an Indexed space with highest index
  // 3, so the device sees one component per pixel and the stored bytes 0 to 3 come through after
  // inflating.
  TraceDevice dev;
  // Flate data under the abbreviated filter name; an Indexed space named in
  // the resources.
  std::string err = renderContent(&dev, "BI /W 4 /H 1 /BPC 8 /CS /Pal /F /Fl ID " + storedZlib(std::string("\0\1\2\3", 4)) + " EI",
                                  "<< /ColorSpace << /Pal [/Indexed /DeviceRGB 3 <ff000000ff000000ffffffff>] >> >>");
  EXPECT_EQ(err, "");
  EXPECT_EQ(dev.count("drawPicture 4x1 bpc=8 comps=1 inline"), 1);
  EXPECT_EQ(dev.lastImageData, std::string("\0\1\2\3", 4));
}

// Content decoded by flate is scanned in runs of the decoder's window: the
// inline image's data is still read from right after its "ID", wherever
// the window wraps, and the operators after it parse where the data ends.
TEST(InlineImage, DataInFlateContentIsReadWhereTheOperandsEnd) {
  ScopedSettings settings;
  const std::string data("E" "I" " " "EI\x00\x01", 6);
  // Each pad moves the image to a different offset in the inflated content, and the whole content
  // stays under the 65536-byte limit of storedZlib.
  for (size_t pad : {0, 32700, 32740, 32755, 32767}) {
    std::string content = std::string(pad, ' ') + "q BI /W 3 /H 2 /BPC 8 /CS /G ID " + data + " EI Q 2 w";
    TraceDevice dev;
    PdfDocument* doc = openBytes(
        onePagePdf("", "<< >>", {streamObject("/Filter /FlateDecode", storedZlib(content))}, "", "5 0 R"));
    ASSERT_TRUE(doc->isOk());
    // The document is deleted before the checks; the trace lives in the device, which outlives the
    // document.
    EXPECT_EQ(renderPage(doc, &dev), "") << pad;
    delete doc;
    EXPECT_EQ(dev.lastImageData, data) << pad;
    EXPECT_EQ(dev.count("drawPicture 3x2 bpc=8 comps=1 inline"), 1) << pad;
    EXPECT_EQ(dev.count("changeLineWidth 2"), 1) << pad;
  }
}

// A content fragment that must be refused, with a label that also names the test instance.
struct BadImageCase {
  const char* label;
  const char* content;
};

class BadImages : public testing::TestWithParam<BadImageCase> {};

TEST_P(BadImages, ReportAndDrawNothing) {
  ScopedSettings settings;
  TraceDevice dev;
  // Appending 4 w puts an operator after the image, and its width shows where parsing resumed.
  std::string err = renderContent(&dev, std::string(GetParam().content) + " 4 w");
  EXPECT_CONTAINS(err, "Bad image parameters");
  EXPECT_EQ(dev.count("draw"), 0);
  // Parsing resumes after the image.
  EXPECT_EQ(dev.count("changeLineWidth 4"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Inline, BadImages,
    testing::Values(BadImageCase{"mask of 2 bits", "BI /W 2 /H 2 /IM true /BPC 2 ID ab EI"},
                    // Object 4 is the content stream itself: a stream value, which no
                    // inline image may have.
                    BadImageCase{"soft mask", "BI /W 1 /H 1 /BPC 8 /CS /G /SMask 4 0 R ID a EI"},
                    BadImageCase{"mask stream", "BI /W 1 /H 1 /BPC 8 /CS /G /Mask 4 0 R ID a EI"},
                    BadImageCase{"zero width", "BI /W 0 /H 2 /BPC 8 /CS /G ID ab EI"},
                    BadImageCase{"negative height", "BI /W 2 /H -2 /BPC 8 /CS /G ID ab EI"},
                    BadImageCase{"huge", "BI /W 100000 /H 100000 /BPC 1 /CS /G ID ab EI"},
                    BadImageCase{"real width", "BI /W 2.0 /H 2 /BPC 8 /CS /G ID abcd EI"},
                    BadImageCase{"no colour space", "BI /W 2 /H 1 /BPC 8 ID ab EI"},
                    BadImageCase{"bad bits", "BI /W 2 /H 1 /BPC 9 /CS /G ID ab EI"},
                    BadImageCase{"image mask not boolean", "BI /W 2 /H 1 /IM 1 ID ab EI"},
                    BadImageCase{"bad decode", "BI /W 2 /H 1 /BPC 8 /CS /G /D [0] ID ab EI"}),
    [](const testing::TestParamInfo<BadImageCase>& info) {
      // Test instance names may hold only letters, digits and underscores, so every other
      // character of the label becomes an underscore.
      std::string n = info.param.label;
      for (char& ch : n) {
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return n;
    });

TEST(InlineImage, DictionaryErrors) {
  ScopedSettings settings;
  TraceDevice dev;
  // The stray 7 in place of a key is reported, but the rest of the dictionary is still read and
  // the 1 by 1 image is drawn.
  std::string err = renderContent(&dev, "BI /W 1 7 /H 1 /BPC 8 /CS /G ID a EI 5 w");
  EXPECT_CONTAINS(err, "Inline image dictionary key must be a name object");
  EXPECT_EQ(dev.count("drawPicture 1x1"), 1);
  TraceDevice dev2;
  // A stream that ends inside the dictionary gives an end-of-file error.
  EXPECT_CONTAINS(renderContent(&dev2, "BI /W 1 /H"), "End of file in inline image");
}

TEST(ImageXObject, MasksAndSkipping) {
  ScopedSettings settings;
  std::string base = "/Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray ";
  // These become objects 5 to 14 in order. /S is the image whose soft mask is object 6, /M is the
  // image masked by the 16 by 1 stencil at 8, /K is the colour-key image, /St is the 3 by 3
  // stencil, /P is the PostScript object, and /F and /N carry bad subtypes; /Str draws object 8 on
  // its own.
  std::vector<std::string> objs = {
      streamObject(base + "/SMask 6 0 R", "abcd"),
      streamObject("/Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray", "wxyz"),
      streamObject(base + "/Mask 8 0 R", "abcd"),
      streamObject("/Subtype /Image /Width 16 /Height 1 /ImageMask true /Decode [1 0]", "ab"),
      streamObject(base + "/Mask [10 20 30 40]", "abcd"),
      streamObject("/Subtype /Image /Width 3 /Height 3 /ImageMask true", "abc"),
      streamObject("/Subtype /PS", "%!"),
      streamObject("/Subtype /Foo", ""),
      streamObject("/Type /XObject", ""),
      streamObject(base + "/SMask 6 0 R /ColorSpace /DeviceRGB", "abcd"),
  };
  std::string res =
      "<< /XObject << /S 5 0 R /M 7 0 R /K 9 0 R /St 10 0 R /P 11 0 R /F 12 0 R /N 13 0 R /Str 8 0 R >> >>";
  TraceDevice dev;
  std::string err = renderContent(&dev, "/S Do /M Do /K Do /St Do /P Do /F Do /N Do /Str Do", res, objs);
  EXPECT_EQ(dev.count("drawPictureWithSoftMask 2x2"), 1);
  EXPECT_EQ(dev.count("drawPictureWithStencil 16x1"), 1);
  // With one gray component, only the first pair of the colour key, 10 and 20, is passed on.
  EXPECT_EQ(dev.count("drawPicture 2x2 bpc=8 comps=1 key=10,20"), 1);
  // A stencil draws in the fill colour, which is black at the start, and the Decode [1 0] of
  // object 8 shows up as inverted when that object is drawn alone.
  EXPECT_EQ(dev.count("drawStencilMask 3x3 fill=0,0,0"), 1);
  EXPECT_EQ(dev.count("drawStencilMask 16x1 inverted"), 1);
  EXPECT_EQ(dev.count("passPostScript"), 1);
  EXPECT_CONTAINS(err, "Unknown XObject subtype 'Foo'");
  EXPECT_CONTAINS(err, "XObject subtype is missing or wrong type");

  // A device that wants no non-text content gets no image, silently.
  TraceDevice textOnly;
  // With nonText false, the images are not drawn and no error is reported.
  textOnly.nonText = false;
  EXPECT_EQ(renderContent(&textOnly, "/S Do /M Do /St Do", res, objs), "");
  EXPECT_EQ(textOnly.count("draw"), 0);
}

TEST(ImageXObject, OperatorCounterWeighsImagesBySize) {
  ScopedSettings settings;
  // 20 images of 40 x 40 add 20 x 1000 to the counter, so the page flushes
  // once on the way and once at the end.
  std::string image = streamObject(
      "/Subtype /Image /Width 40 /Height 40 /BitsPerComponent 8 /ColorSpace /DeviceGray", std::string(1600, 'x'));
  std::string content;
  for (int i = 0; i < 20; ++i) content += "/I Do ";
  TraceDevice big;
  renderContent(&big, content + "n", "<< /XObject << /I 5 0 R >> >>", {image});
  // The large images push the counter past its threshold once during the page, which gives one
  // flush there and one at the end; the 10 by 10 images never reach it and leave only the
  // end-of-page flush.
  EXPECT_EQ(big.count("flushOutput"), 2);
  std::string small = streamObject(
      "/Subtype /Image /Width 10 /Height 10 /BitsPerComponent 8 /ColorSpace /DeviceGray", std::string(100, 'x'));
  TraceDevice little;
  renderContent(&little, content + "n", "<< /XObject << /I 5 0 R >> >>", {small});
  EXPECT_EQ(little.count("flushOutput"), 1);
}

// ---------------------------------------------------------------------------
// Forms

TEST(Forms, ContentsRunInsideTheirBoxAndMatrix) {
  ScopedSettings settings;
  TraceDevice dev;
  // The form draws a line from (0, 0) to (10, 20) inside a box of the same size, under a matrix
  // that doubles and shifts by 5.
  std::string form = streamObject("/Subtype /Form /BBox [0 0 10 20] /Matrix [2 0 0 2 5 5]", "0 0 m 10 20 l S");
  EXPECT_EQ(renderContent(&dev, "/F Do", "<< /XObject << /F 5 0 R >> >>", {form}), "");
  // The matrix reaches the device as given; the box through it covers user x 5..25 and y 5..45,
  // and the expected clip fits device y = 200 - y, which turns 45 and 5 into 155 and 195.
  EXPECT_EQ(dev.count("changeTransform 2,0,0,2,5,5"), 1);
  // The box (0..10, 0..20) through the form matrix, in top-down device space.
  EXPECT_EQ(dev.count("clipToPath 5,155,25,195"), 1);
  ASSERT_EQ(dev.paints.size(), 1u);
  // The path is traced in the form's own space, before its matrix.
  EXPECT_EQ(dev.paints[0].path, "m 0,0 l 10,20");
}

TEST(Forms, NestingIsBounded) {
  ScopedSettings settings;
  // Forms 5..30 each draw the next one.
  std::vector<std::string> forms;
  std::string xobjects;
  // Object 5 + i names object 6 + i as /N, which chains 26 forms into the leaf at object 31, and
  // the leaf draws with no further Do.
  for (int i = 0; i < 26; ++i) {
    int num = 5 + i;
    forms.push_back(streamObject("/Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /N " +
                                     std::to_string(num + 1) + " 0 R >> >>",
                                 "1 w /N Do"));
  }
  forms.push_back(streamObject("/Subtype /Form /BBox [0 0 10 10]", "1 w"));
  TraceDevice dev;
  // Going past the depth limit produces no error text.
  EXPECT_EQ(renderContent(&dev, "/N Do", "<< /XObject << /N 5 0 R >> >>", forms), "");
  // 21 forms drawn one inside another; the 22nd is skipped without a word.
  EXPECT_EQ(dev.count("changeLineWidth 1") - 1, 21);
}

TEST(Forms, ASelfRecursiveFormIsNotEnteredAgain) {
  ScopedSettings settings;
  TraceDevice dev;
  // The form names itself as /Me, so the inner Do finds it already being drawn.
  std::string form = streamObject("/Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /Me 5 0 R >> >>",
                                  "2 w /Me Do 3 w");
  std::string err = renderContent(&dev, "/Me Do", "<< /XObject << /Me 5 0 R >> >>", {form});
  EXPECT_CONTAINS(err, "Form XObject is already being drawn");
  // The inner Do is refused but drawing goes on, so 2 w and 3 w each appear once, from the outer
  // run alone.
  EXPECT_EQ(dev.count("changeLineWidth 2"), 1);
  EXPECT_EQ(dev.count("changeLineWidth 3"), 1);
}

TEST(Forms, FormsDrawingEachOtherManyTimesStayBounded) {
  ScopedSettings settings;
  // The draw limit is lowered for this test and put back at its end; that restore comes after
  // EXPECT checks, which do not stop the test.
  int saved = engineLimits.formMaxDraws;
  engineLimits.formMaxDraws = 50;
  // Each of 12 levels draws the next one four times: 4^12 draws unbounded.
  std::vector<std::string> forms;
  for (int i = 0; i < 12; ++i) {
    forms.push_back(streamObject("/Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /N " +
                                     std::to_string(6 + i) + " 0 R >> >>",
                                 "/N Do /N Do /N Do /N Do"));
  }
  forms.push_back(streamObject("/Subtype /Form /BBox [0 0 10 10]", "5 w"));
  TraceDevice dev;
  std::string err = renderContent(&dev, "/N Do", "<< /XObject << /N 5 0 R >> >>", forms);
  EXPECT_CONTAINS(err, "Too many form XObjects drawn (limit 50)");
  // Each form drawn sends one changeTransform, so exactly 50 draws happen before the limit stops
  // the rest.
  EXPECT_EQ(dev.count("changeTransform"), 50);
  engineLimits.formMaxDraws = saved;
}

TEST(Forms, TypeAndBoxChecks) {
  ScopedSettings settings;
  // Objects 5, 6 and 7 hold an unknown FormType, a BBox that is not an array, and a BBox with a
  // name and missing entries.
  std::vector<std::string> forms = {
      streamObject("/Subtype /Form /FormType 2 /BBox [0 0 10 10]", "6 w"),
      streamObject("/Subtype /Form /BBox 7", "8 w"),
      streamObject("/Subtype /Form /BBox [0 0 /X]", "9 w"),
  };
  TraceDevice dev;
  std::string err = renderContent(&dev, "/A Do /B Do /C Do", "<< /XObject << /A 5 0 R /B 6 0 R /C 7 0 R >> >>", forms);
  EXPECT_CONTAINS(err, "Unknown form type");
  EXPECT_CONTAINS(err, "Bad form bounding box");
  // An unknown form type is reported but the form still runs, while a box that is not an array
  // stops the form.
  EXPECT_EQ(dev.count("changeLineWidth 6"), 1);
  EXPECT_EQ(dev.count("changeLineWidth 8"), 0);
  // Missing and non-number box entries are 0.
  EXPECT_EQ(dev.count("changeLineWidth 9"), 1);
}

// ---------------------------------------------------------------------------
// Annotation appearances

struct AppearanceCase {
  const char* label;
  const char* dict;
  double rect[4];
  // The changeTransform line that the appearance must produce.
  const char* transform;
  // Paints that reach the device: none when the box is a clip of no area.
  size_t paints = 1;
};

TEST(Annotations, AppearanceScaledIntoTheRectangle) {
  // Box 10 by 20 into a 50 by 100 rectangle scales by 5 both ways and moves to (100, 100). A
  // zero-width box keeps x scale 1 while y scales by 40 / 20 = 2, and x moves to 10 - 3 = 7. The
  // quarter turn maps the box to x -10..0 and y 0..10, so a 20 by 40 rectangle gives scales of 2
  // and 4 and a shift of 20 in x, hence 0, 4, -2, 0, 20, 0.
  const AppearanceCase cases[] = {
      {"scaled", "/BBox [0 0 10 20]", {100, 100, 150, 200}, "changeTransform 5,0,0,5,100,100"},
      {"rectangle given backwards", "/BBox [0 0 10 20]", {150, 200, 100, 100}, "changeTransform 5,0,0,5,100,100"},
      {"zero-width box keeps its horizontal scale", "/BBox [3 0 3 20]", {10, 10, 60, 50},
       "changeTransform 1,0,0,2,7,10", 0},
      {"form matrix", "/BBox [0 0 10 10] /Matrix [0 1 -1 0 0 0]", {0, 0, 20, 40},
       "changeTransform 0,4,-2,0,20,0"},
  };
  for (const AppearanceCase& c : cases) {
    ScopedSettings settings;
    PdfDocument* doc = openBytes(onePagePdf("", "<< >>", {streamObject(c.dict, "0 0 m 1 1 l S")}));
    TraceDevice dev;
    PdfRect box = {0, 0, 200, 200};
    // The interpreter is built directly over a 200 by 200 page box, and object 5 is drawn as the
    // appearance.
    ContentInterpreter* interp = new ContentInterpreter(doc->table(), &dev, nullptr, &box, nullptr, nullptr);
    PdfObject ap;
    doc->table()->loadObject(5, 0, &ap);
    interp->drawAnnotationAppearance(&ap, c.rect[0], c.rect[1], c.rect[2], c.rect[3]);
    // The appearance object is released and the interpreter deleted before the document they read
    // from.
    ap.release();
    delete interp;
    EXPECT_EQ(dev.count(c.transform), 1) << c.label;
    EXPECT_EQ(dev.paints.size(), c.paints) << c.label;
    delete doc;
  }
}

TEST(Annotations, PageRendererDrawsAppearancesAfterTheContents) {
  ScopedSettings settings;
  // Object 5 is a square annotation whose normal appearance is stream 6, and object 7 is a link
  // with no appearance.
  std::string pdf = onePagePdf("1 w", "<< >>",
                               {"<< /Type /Annot /Subtype /Square /Rect [10 10 30 30] /AP << /N 6 0 R >> >>",
                                streamObject("/BBox [0 0 1 1]", "0 0 m 1 1 l S"),
                                "<< /Type /Annot /Subtype /Link /Rect [50 50 60 60] /A << /S /URI /URI (http://x) >> >>"},
                               "/Annots [5 0 R 7 0 R]");
  PdfDocument* doc = openBytes(pdf);
  TraceDevice dev;
  // Standard output is captured and discarded while the page renders.
  testing::internal::CaptureStdout();
  EXPECT_EQ(renderPage(doc, &dev), "");
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(dev.paints.size(), 1u);
  // The 1 by 1 appearance box scales by 20 into the rectangle 10..30 and moves to (10, 10).
  EXPECT_EQ(dev.count("changeTransform 20,0,0,20,10,10"), 1);
  // After the contents' flush, the annotations flush once more.
  EXPECT_EQ(dev.count("flushOutput"), 2);
  delete doc;
}

}  // namespace
