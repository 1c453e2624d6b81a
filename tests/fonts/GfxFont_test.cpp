// Fonts built from hand-made font dictionaries inside small PDF files: the
// factory's kinds, the font descriptor, encodings, Unicode text and widths
// of simple fonts, the CMaps, metrics and glyph maps of composite fonts, and
// the font table of a resource dictionary.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FontTestSupport.h"
#include "document/Memory.h"
#include "document/PdfDocument.h"
#include "fonts/CodeToUnicodeMap.h"
#include "fonts/EngineSettings.h"
#include "fonts/FoFiTrueType.h"
#include "fonts/GfxFont.h"
#include "fonts/GfxFontTable.h"
#include "MissingTool.h"

namespace {

using fonttest::ErrorCapture;

// Reads a fixture from TEST_DATA_DIR/fonts as raw bytes. Callers that need the bytes check that
// they are not empty before building a document around them.
std::string fontFixture(const std::string& name) {
  return readFile(std::string(TEST_DATA_DIR) + "/fonts/" + name);
}

// A document whose objects 4, 5, ... are the given bodies (1 to 3 are the
// catalog, the page tree and one page). Fonts are built from its objects as
// a font table builds them.
class FontDoc {
 public:
  // Builds a one-page PDF in memory. The given bodies follow the catalog, the page tree and the
  // page, so the first given body is object 4, the next is 5, and so on. Tests count on this when
  // they write references such as "5 0 R". A failed open is reported, and the test goes on.
  explicit FontDoc(const std::vector<std::string>& objects) {
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"};
    // The order matters: a body's position in the vector is its object number minus one.
    bodies.insert(bodies.end(), objects.begin(), objects.end());
    doc.reset(openBytes(makePdf(bodies)));
    EXPECT_TRUE(doc->isOk());
  }
  // Deletes every font that font() built. The body runs before the members are destroyed, so the
  // fonts go while the document that holds their objects is still open. Pointers that font(),
  // simple() and composite() hand out stay valid until the FontDoc goes.
  ~FontDoc() {
    for (GfxFont* f : fonts) delete f;
  }

  // The cross-reference table of the built document. Font tables and direct object loads in the
  // tests go through it.
  XrefTable* table() { return doc->table(); }

  // The font of object num (the caller need not delete it); messages go to
  // *messages when given.
  GfxFont* font(int num, std::string* messages = nullptr) {
    // Captures stderr only while this one font is built and its replacements are reported, so the
    // messages belong to object num alone.
    ErrorCapture errors;
    PdfObject obj;
    // Generation 0: makePdf's objects are all read here with generation 0.
    table()->loadObject(num, 0, &obj);
    EXPECT_TRUE(obj.isDict()) << "object " << num;
    GfxFont* f = nullptr;
    if (obj.isDict()) {
      // Every font gets the tag "F1" and the id num 0 R. The factory tests check both through
      // matches() and id().
      f = GfxFont::fromFontDict(table(), "F1", PdfRef{num, 0}, obj.getDict());
      fonts.push_back(f);
      // What replaced a part of the font is said where its text is first
      // shown: the messages are those of a font that shows text.
      f->reportReplacements();
    }
    obj.release();
    // Ends the capture. Several messages come back joined by "|", the form the tests' expected
    // strings use.
    std::string m = errors.messages();
    if (messages) *messages = m;
    return f;
  }

  // The kind check is an EXPECT, not an ASSERT: on a composite font it reports a failure and still
  // returns the cast pointer.
  Gfx8BitFont* simple(int num, std::string* messages = nullptr) {
    GfxFont* f = font(num, messages);
    EXPECT_TRUE(f && !f->isComposite());
    return static_cast<Gfx8BitFont*>(f);
  }
  // Like simple(), for Type 0 fonts: it checks isComposite() and casts to GfxCIDFont.
  GfxCIDFont* composite(int num, std::string* messages = nullptr) {
    GfxFont* f = font(num, messages);
    EXPECT_TRUE(f && f->isComposite());
    return static_cast<GfxCIDFont*>(f);
  }

 private:
  // Declared before fonts, so it is destroyed after them.
  std::unique_ptr<PdfDocument> doc;
  std::vector<GfxFont*> fonts;
};

// One call of decodeNextChar: the code (a CID for composite fonts), its Unicode values, the
// advance dx/dy and the origin offset ox/oy per unit of font size (widths are 1/1000 of the
// dictionary's numbers), and the number of bytes used.
struct Decoded {
  unsigned int code;
  std::vector<uint32_t> unicode;
  double dx, dy, ox, oy;
  int used;
};

// Decodes a whole string the way a text operator would. It steps p and left by the bytes each call
// says it used, and checks that every call used at least one byte and no more than were left.
std::vector<Decoded> decode(GfxFont* font, const std::string& bytes) {
  std::vector<Decoded> out;
  const char* p = bytes.data();
  int left = static_cast<int>(bytes.size());
  while (left > 0) {
    Decoded d;
    // Room for up to 8 Unicode values per code; count says how many are filled.
    uint32_t u[8];
    int count = 0;
    d.used = font->decodeNextChar(p, left, &d.code, u, 8, &count, &d.dx, &d.dy, &d.ox, &d.oy);
    d.unicode.assign(u, u + count);
    out.push_back(d);
    EXPECT_GE(d.used, 1);
    EXPECT_LE(d.used, left);
    p += d.used;
    left -= d.used;
  }
  return out;
}

// That the font of object num is a simple font whose one-byte codes read
// "Hello world".
void expectSimpleHelloWorld(GfxFont* font, int num) {
  // Each Unicode value is cast to char, so this compares plain ASCII only. "Hello world" is 11
  // bytes, and the font passes only if every byte decodes as a one-byte code to its own letter.
  ASSERT_NE(nullptr, font);
  EXPECT_FALSE(font->isComposite()) << "object " << num;
  std::string text;
  for (const Decoded& d : decode(font, "Hello world")) {
    for (uint32_t u : d.unicode) text += static_cast<char>(u);
  }
  EXPECT_EQ("Hello world", text) << "object " << num;
}

// The first Unicode value of each code of a simple font, 0 for none.
uint32_t unicodeOf(Gfx8BitFont* font, int code) {
  // A one-byte string yields a single Decoded entry whenever the font reads one-byte codes, which
  // is the case for every Gfx8BitFont these tests build.
  std::string byte(1, static_cast<char>(code));
  std::vector<Decoded> d = decode(font, byte);
  return d[0].unicode.empty() ? 0 : d[0].unicode[0];
}

std::string nameOf(Gfx8BitFont* font, int code) {
  // glyphNames() holds one entry per code from 0 to 255. A code with no name comes back as
  // "(none)", so comparisons never touch a null pointer.
  const char* n = font->glyphNames()[code];
  return n ? n : "(none)";
}

// Every test gets fresh engine settings installed on its thread, and TearDown deletes them. Tests
// that need extra configuration delete these and install their own, as
// NumericGlyphNamesCanBeSwitchedOff does.
class GfxFontTest : public testing::Test {
 protected:
  void SetUp() override { settings = fonttest::makeSettings(); }
  void TearDown() override { delete settings; }
  EngineSettings* settings = nullptr;
};

//------------------------------------------------------------------------
// the factory and the font descriptor
//------------------------------------------------------------------------

struct SubtypeCase {
  // Pasted verbatim after "/Type /Font ", so it holds both the key and its value.
  const char* subtype;  // the dictionary's Subtype entry, "" for none
  GfxFontKind kind;
  const char* messages;
};

class FontSubtype : public GfxFontTest, public testing::WithParamInterface<SubtypeCase> {};

// Whatever the Subtype, the factory returns a usable, non-composite, horizontal font. Only the
// kind and the message change. matches() compares whole tags: "F1" matches and "F10" does not.
TEST_P(FontSubtype, GivesKindAndAnOkSimpleFont) {
  const SubtypeCase& c = GetParam();
  FontDoc doc({std::string("<< /Type /Font ") + c.subtype + " /BaseFont /Whatever >>"});
  std::string messages;
  GfxFont* font = doc.font(4, &messages);
  EXPECT_EQ(c.kind, font->kind());
  EXPECT_TRUE(font->isOk());
  EXPECT_FALSE(font->isComposite());
  EXPECT_EQ(0, font->writingMode());
  EXPECT_EQ(c.messages, messages);
  EXPECT_TRUE(font->matches("F1"));
  EXPECT_FALSE(font->matches("F10"));
  EXPECT_EQ(4, font->id().num);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FontSubtype,
    testing::Values(SubtypeCase{"/Subtype /Type1", GfxFontKind::type1, ""},
                    SubtypeCase{"/Subtype /MMType1", GfxFontKind::type1, ""},
                    SubtypeCase{"/Subtype /Type1C", GfxFontKind::type1C, ""},
                    SubtypeCase{"/Subtype /TrueType", GfxFontKind::trueType, ""},
                    SubtypeCase{"/Subtype /Type3 /CharProcs << >>", GfxFontKind::type3, ""},
                    SubtypeCase{"/Subtype /OpenType", GfxFontKind::unknown, "Unknown font type: 'OpenType'"},
                    SubtypeCase{"/Subtype (Type1)", GfxFontKind::unknown, "Unknown font type: '\?\?\?'"},
                    SubtypeCase{"", GfxFontKind::unknown, "Unknown font type: '\?\?\?'"}));

// name() gives the standard font that a written name stands for, and nameAsWritten() gives the PDF
// name with its #20 escapes turned into spaces. When the two agree, as for Helvetica, they are the
// same object.
TEST_F(GfxFontTest, StandardFontAliasesAndNames) {
  FontDoc doc({"<< /Subtype /TrueType /BaseFont /TimesNewRoman,Bold >>",
               "<< /Subtype /TrueType /BaseFont /Times#20New#20Roman,Bold >>",
               "<< /Subtype /Type1 /BaseFont /Helvetica >>",
               "<< /Subtype /TrueType /BaseFont /Arial >>",
               "<< /Subtype /Type1 /BaseFont /NoSuchFont >>",
               "<< /Subtype /Type1 /BaseFont (Helvetica) >>"});
  // "TimesNewRoman,Bold" and "Times New Roman,Bold" both lead to Times-Bold. Only the as-written
  // name tells them apart.
  GfxFont* bold = doc.font(4);
  EXPECT_STREQ("Times-Bold", bold->name()->cString());
  EXPECT_STREQ("TimesNewRoman,Bold", bold->nameAsWritten()->cString());
  GfxFont* spaced = doc.font(5);
  EXPECT_STREQ("Times-Bold", spaced->name()->cString());
  EXPECT_STREQ("Times New Roman,Bold", spaced->nameAsWritten()->cString());
  GfxFont* helvetica = doc.font(6);
  EXPECT_STREQ("Helvetica", helvetica->name()->cString());
  EXPECT_EQ(helvetica->name(), helvetica->nameAsWritten());
  // Standard metrics: Helvetica's AFM ascent, descent and box.
  EXPECT_DOUBLE_EQ(0.718, helvetica->ascent());
  EXPECT_DOUBLE_EQ(-0.207, helvetica->descent());
  EXPECT_DOUBLE_EQ(-0.166, helvetica->bbox()[0]);
  EXPECT_DOUBLE_EQ(0.931, helvetica->bbox()[3]);
  // Arial leads to Helvetica. An unknown name is kept as written and not replaced.
  EXPECT_STREQ("Helvetica", doc.font(7)->name()->cString());
  EXPECT_STREQ("NoSuchFont", doc.font(8)->name()->cString());
  // A BaseFont written as a string gives no name at all, and the ascent falls back to the default
  // 0.95.
  GfxFont* unnamed = doc.font(9);
  EXPECT_EQ(nullptr, unnamed->name());
  EXPECT_EQ(nullptr, unnamed->nameAsWritten());
  EXPECT_DOUBLE_EQ(0.95, unnamed->ascent());
}

// One fixture: a font of Subtype fontType whose descriptor (object 6) names object 5, the
// font-file stream, through fileEntry.
struct DescriptorCase {
  const char* name;
  const char* fontType;    // Subtype of the font dictionary
  const char* fileEntry;   // the descriptor's entry naming object 5
  const char* fileDict;    // extra entries of the font-file stream
  GfxFontKind kind;
  bool embedded;
  const char* messages;
};

class Descriptor : public GfxFontTest, public testing::WithParamInterface<DescriptorCase> {};

// The font-file key of the descriptor, and for FontFile3 the stream's own Subtype, decide the kind
// over the dictionary's Subtype. A disagreement between them gives kMismatch. embeddedFileRef() is
// 5 when the file is taken and -1 when it is not.
TEST_P(Descriptor, FontFileEntriesSetKindAndReference) {
  const DescriptorCase& c = GetParam();
  FontDoc doc({std::string("<< /Subtype /") + c.fontType + " /BaseFont /Some /FontDescriptor 6 0 R >>",
               fonttest::streamBody("data", c.fileDict),
               std::string("<< /Type /FontDescriptor /FontName /Some ") + c.fileEntry + " >>"});
  std::string messages;
  GfxFont* font = doc.font(4, &messages);
  EXPECT_EQ(c.kind, font->kind());
  EXPECT_EQ(c.embedded ? 5 : -1, font->embeddedFileRef().num);
  EXPECT_EQ(c.messages, messages);
}

// The message for every case where the file's kind differs from the dictionary's Subtype.
const char kMismatch[] = "Mismatch between font type and embedded font file";

// FontFile3 reads the kind from the stream's Subtype. OpenType, or no Subtype at all, leaves the
// file unused and keeps the dictionary's kind. With both FontFile and FontFile2 present, FontFile
// wins without a message. A stream written directly in the descriptor instead of by reference is
// not taken, and there is no message either.
INSTANTIATE_TEST_SUITE_P(
    Files, Descriptor,
    testing::Values(
        DescriptorCase{"Type1File", "Type1", "/FontFile 5 0 R", "", GfxFontKind::type1, true, ""},
        DescriptorCase{"TrueTypeWithType1File", "TrueType", "/FontFile 5 0 R", "", GfxFontKind::type1, true,
                       kMismatch},
        DescriptorCase{"Type1WithTrueTypeFile", "Type1", "/FontFile2 5 0 R", "", GfxFontKind::trueType, true,
                       kMismatch},
        DescriptorCase{"Type1WithType1CFile", "Type1", "/FontFile3 5 0 R", "/Subtype /Type1C",
                       GfxFontKind::type1C, true, ""},
        DescriptorCase{"TrueTypeWithType1CFile", "TrueType", "/FontFile3 5 0 R", "/Subtype /Type1C",
                       GfxFontKind::type1C, true, kMismatch},
        DescriptorCase{"FontFile3TrueType", "TrueType", "/FontFile3 5 0 R", "/Subtype /TrueType",
                       GfxFontKind::trueType, true, ""},
        DescriptorCase{"FontFile3OpenType", "TrueType", "/FontFile3 5 0 R", "/Subtype /OpenType",
                       GfxFontKind::trueType, false, "Unknown embedded font type 'OpenType'"},
        DescriptorCase{"FontFile3WithoutSubtype", "Type1", "/FontFile3 5 0 R", "", GfxFontKind::type1, false,
                       "Unknown embedded font type '\?\?\?'"},
        DescriptorCase{"FirstEntryWins", "Type1", "/FontFile 5 0 R /FontFile2 5 0 R", "", GfxFontKind::type1,
                       true, ""},
        DescriptorCase{"DirectStreamIsNotTaken", "Type1",
                       "/FontFile << /Length 4 >> stream\ndata\nendstream", "", GfxFontKind::type1, false, ""}),
    [](const testing::TestParamInfo<DescriptorCase>& info) { return std::string(info.param.name); });

// Descriptor numbers are divided by 1000. For example, Descent -300.5 becomes -0.3005 and a BBox
// corner of -100 becomes -0.1. The three descriptors are objects 7 to 9.
TEST_F(GfxFontTest, DescriptorMetrics) {
  FontDoc doc({"<< /Subtype /Type1 /BaseFont /A /FontDescriptor 7 0 R >>",
               "<< /Subtype /Type1 /BaseFont /B /FontDescriptor 8 0 R >>",
               "<< /Subtype /Type1 /BaseFont /C /FontDescriptor 9 0 R >>",
               "<< /Flags 32 /Ascent 0 /Descent 0 /FontBBox [-100 -200 900] /MissingWidth 250 >>",
               "<< /Ascent 800 /Descent 200 /FontBBox [1 2 3 4 5] >>",
               "<< /Descent -300.5 /FontBBox [1 (x) 3 4] /MissingWidth 12.5 >>"});
  // Flags 32 sets none of serif, symbolic or fixed width. A zero Ascent and Descent give way to
  // the defaults 0.95 and -0.35. A BBox of three numbers leaves the fourth at 0.
  GfxFont* a = doc.font(4);
  EXPECT_EQ(32, a->flags());
  EXPECT_FALSE(a->isSerif());
  EXPECT_TRUE(a->isSymbolic() == false && a->isFixedWidth() == false);
  EXPECT_DOUBLE_EQ(0.95, a->ascent());
  EXPECT_DOUBLE_EQ(-0.35, a->descent());
  EXPECT_EQ(std::vector<double>({-0.1, -0.2, 0.9, 0}), std::vector<double>(a->bbox(), a->bbox() + 4));
  EXPECT_DOUBLE_EQ(250, a->missingWidth());
  // With no Flags, the font counts as serif. A BBox of five numbers is cut to its first four, 1 2
  // 3 4, which become 0.001 to 0.004.
  GfxFont* b = doc.font(5);
  EXPECT_TRUE(b->isSerif());  // no Flags: serif
  EXPECT_DOUBLE_EQ(0.8, b->ascent());
  EXPECT_DOUBLE_EQ(-0.2, b->descent());
  EXPECT_EQ(std::vector<double>({0.001, 0.002, 0.003, 0.004}), std::vector<double>(b->bbox(), b->bbox() + 4));
  // A string in the BBox gives 0 in its slot, and the other values keep their places.
  GfxFont* c = doc.font(6);
  EXPECT_DOUBLE_EQ(-0.3005, c->descent());
  EXPECT_EQ(std::vector<double>({0.001, 0, 0.003, 0.004}), std::vector<double>(c->bbox(), c->bbox() + 4));
  // missingWidth() keeps the descriptor's number (12.5), while width() is in thousandths of it. So
  // the code 7, which this font has no Widths for, gets 12.5 / 1000 = 0.0125.
  EXPECT_DOUBLE_EQ(12.5, c->missingWidth());
  // Missing widths fill the codes that Widths leaves out.
  EXPECT_DOUBLE_EQ(0.0125, static_cast<Gfx8BitFont*>(c)->width(7));
}

// Metrics spanning less than half an em are a descriptor in text-space
// units: the font keeps its standard metrics, so lines of its text keep
// their height. Half an em and more is taken as written.
TEST_F(GfxFontTest, DescriptorMetricsInWrongUnitsGiveStandardOnes) {
  // Objects 4 to 7 are the fonts, 8 to 11 their descriptors, and 12 the font file of the embedded
  // Helvetica. The span is ascent minus descent, compared with 500 units.
  FontDoc doc({"<< /Subtype /Type1 /BaseFont /A /FontDescriptor 8 0 R >>",
               "<< /Subtype /TrueType /BaseFont /B /FontDescriptor 9 0 R >>",
               "<< /Subtype /Type1 /BaseFont /C /FontDescriptor 10 0 R >>",
               "<< /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor 11 0 R >>",
               "<< /Ascent 9.464 /Descent -2.73 >>",
               "<< /Ascent 300 /Descent -199 >>",
               "<< /Ascent 300 /Descent -200 >>",
               "<< /Ascent 9.464 /Descent -2.73 /FontFile 12 0 R >>",
               "<< /Length 4 >> stream\ndata\nendstream"});
  struct Expected {
    int object;
    double ascent, descent;
  };
  // Traced: 9.464 - (-2.73) = 12.194 < 500 gives the defaults 0.95/-0.35. 300 - (-199) = 499 < 500
  // does the same. 300 - (-200) = 500 keeps 0.3/-0.2. The embedded Helvetica with the small span
  // gets Helvetica's AFM values 0.718/-0.207.
  const Expected cases[] = {{4, 0.95, -0.35}, {5, 0.95, -0.35}, {6, 0.3, -0.2}, {7, 0.718, -0.207}};
  for (const Expected& e : cases) {
    GfxFont* font = doc.font(e.object);
    ASSERT_NE(nullptr, font) << e.object;
    EXPECT_DOUBLE_EQ(e.ascent, font->ascent()) << e.object;
    EXPECT_DOUBLE_EQ(e.descent, font->descent()) << e.object;
  }
}

// Three fonts: one whose FontFile leads to a dictionary, one to an empty stream, and one to a
// small Type 1 header from which the constructor takes the program's /FontName.
TEST_F(GfxFontTest, EmbeddedFileReads) {
  FontDoc doc({"<< /Subtype /Type1 /BaseFont /A /FontDescriptor << /FontFile 5 0 R >> >>",
               "<< /NotAStream true >>",
               "<< /Subtype /Type1 /BaseFont /B /FontDescriptor << /FontFile 7 0 R >> >>",
               fonttest::streamBody(""),
               "<< /Subtype /Type1 /BaseFont /C /FontDescriptor << /FontFile 9 0 R >> >>",
               fonttest::streamBody("%!PS-AdobeFont-1.0: Tiny\n/FontName /Tiny def\n")});
  // The constructor reads the program for its name and encoding: a
  // reference that leads to no stream is dropped there, with one message.
  std::string messages;
  // The bad reference is reported once, while the font is built. The font then drops it
  // (embeddedFileRef is -1), so a later read finds nothing and says nothing more.
  GfxFont* a = doc.font(4, &messages);
  EXPECT_EQ("Embedded font file is not a stream", messages);
  EXPECT_EQ(-1, a->embeddedFileRef().num);
  int length = -1;
  {
    ErrorCapture errors;
    EXPECT_EQ(nullptr, a->readEmbeddedFontFile(doc.table(), &length));
    EXPECT_EQ("", errors.messages());
  }
  EXPECT_EQ(0, length);

  // An empty stream is a stream, so its reference (7) is kept. Reading it still gives no bytes and
  // a length of 0.
  GfxFont* b = doc.font(6);
  EXPECT_EQ(nullptr, b->readEmbeddedFontFile(doc.table(), &length));
  EXPECT_EQ(0, length);
  EXPECT_EQ(7, b->embeddedFileRef().num);

  // The name comes from "/FontName /Tiny def" in the program. The read gives back the stream's
  // bytes exactly, and the caller frees them with freeBlock.
  GfxFont* c = doc.font(8);
  EXPECT_STREQ("Tiny", c->embeddedName()->cString());
  unsigned char* bytes = c->readEmbeddedFontFile(doc.table(), &length);
  ASSERT_NE(nullptr, bytes);
  EXPECT_EQ("%!PS-AdobeFont-1.0: Tiny\n/FontName /Tiny def\n",
            std::string(reinterpret_cast<char*>(bytes), length));
  freeBlock(bytes);
}

//------------------------------------------------------------------------
// simple fonts: encodings
//------------------------------------------------------------------------

TEST_F(GfxFontTest, BaseEncodings) {
  // Objects 4 to 10 in order: MacRoman by name, WinAnsi as a BaseEncoding, MacExpert, Standard, a
  // TrueType font without Encoding, Symbol, and Helvetica.
  FontDoc doc({"<< /Subtype /Type1 /BaseFont /X /Encoding /MacRomanEncoding >>",
               "<< /Subtype /Type1 /BaseFont /X /Encoding << /BaseEncoding /WinAnsiEncoding >> >>",
               "<< /Subtype /Type1 /BaseFont /X /Encoding /MacExpertEncoding >>",
               "<< /Subtype /Type1 /BaseFont /X /Encoding /StandardEncoding >>",
               "<< /Subtype /TrueType /BaseFont /X >>",
               "<< /Subtype /Type1 /BaseFont /Symbol >>",
               "<< /Subtype /Type1 /BaseFont /Helvetica >>"});
  Gfx8BitFont* mac = doc.simple(4);
  EXPECT_TRUE(mac->hasEncoding());
  EXPECT_TRUE(mac->usesMacRomanEncoding());
  EXPECT_EQ("Adieresis", nameOf(mac, 0x80));
  Gfx8BitFont* win = doc.simple(5);
  EXPECT_TRUE(win->hasEncoding());
  EXPECT_FALSE(win->usesMacRomanEncoding());
  EXPECT_EQ("Euro", nameOf(win, 0x80));
  EXPECT_EQ(0x20ACu, unicodeOf(win, 0x80));
  // MacExpertEncoding also counts as an encoding the dictionary chose.
  EXPECT_TRUE(doc.simple(6)->hasEncoding());
  // StandardEncoding is no base encoding choice: the default applies.
  Gfx8BitFont* standard = doc.simple(7);
  EXPECT_FALSE(standard->hasEncoding());
  EXPECT_EQ("quoteright", nameOf(standard, 0x27));
  // Without an Encoding, the default differs by kind: code 0x27 is quotesingle here but quoteright
  // for the Type 1 font above.
  Gfx8BitFont* trueType = doc.simple(8);
  EXPECT_FALSE(trueType->hasEncoding());
  EXPECT_EQ("quotesingle", nameOf(trueType, 0x27));
  // Symbol brings its own built-in encoding, so 'a' is alpha and decodes to U+03B1.
  Gfx8BitFont* symbol = doc.simple(9);
  EXPECT_TRUE(symbol->hasEncoding());
  EXPECT_EQ("alpha", nameOf(symbol, 'a'));
  EXPECT_EQ(0x3B1u, unicodeOf(symbol, 'a'));
  Gfx8BitFont* helvetica = doc.simple(10);
  EXPECT_TRUE(helvetica->hasEncoding());
  EXPECT_EQ("quoteright", nameOf(helvetica, 0x27));
}

// In a Differences array, a number sets the next code and each name takes that code, then moves it
// on by one. So [32 /space /a] puts space at 32 and a at 33. A Differences array with no number in
// front starts at code 0.
TEST_F(GfxFontTest, Differences) {
  FontDoc doc({"<< /Subtype /Type1 /Encoding << /Differences [32 /space /a 300 /b /c] >> >>",
               "<< /Subtype /Type1 /Encoding << /Differences [/x /y] >> >>",
               "<< /Subtype /Type1 /Encoding << /Differences [65 /B (str) /C 1.5 /D] >> >>",
               "<< /Subtype /Type1 /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [128 /bullet] >> >>"});
  std::string messages;
  Gfx8BitFont* a = doc.simple(4, &messages);
  EXPECT_EQ("", messages);
  EXPECT_TRUE(a->hasEncoding());
  EXPECT_EQ("space", nameOf(a, 32));
  EXPECT_EQ("a", nameOf(a, 33));
  EXPECT_EQ('a', static_cast<char>(unicodeOf(a, 33)));
  EXPECT_EQ("quotedbl", nameOf(a, 34));  // the standard encoding goes on
  // No leading number: x goes to code 0 and y to code 1.
  Gfx8BitFont* b = doc.simple(5);
  EXPECT_EQ("x", nameOf(b, 0));
  EXPECT_EQ("y", nameOf(b, 1));
  // A string or a real is reported by its type and skipped. The real 1.5 does not set a code, so D
  // follows C at 67.
  Gfx8BitFont* c = doc.simple(6, &messages);
  EXPECT_EQ(
      "Wrong type in font encoding resource differences (string)|"
      "Wrong type in font encoding resource differences (real)",
      messages);
  EXPECT_EQ("B", nameOf(c, 65));
  EXPECT_EQ("C", nameOf(c, 66));
  EXPECT_EQ("D", nameOf(c, 67));
  // Differences go over the named BaseEncoding: 128 becomes bullet (U+2022), while 0xC4 keeps
  // WinAnsi's Adieresis.
  Gfx8BitFont* d = doc.simple(7);
  EXPECT_EQ("bullet", nameOf(d, 128));
  EXPECT_EQ(0x2022u, unicodeOf(d, 128));
  EXPECT_EQ("Adieresis", nameOf(d, 0xC4));
}

// Objects 4 and 7 share the descriptor 6 and its symbol program. Object 8 is Helvetica with its
// own descriptor (9) and file (10).
TEST_F(GfxFontTest, EmbeddedType1ProgramGivesNameAndEncoding) {
  std::string symbolProgram = fontFixture("StandardSymbolsPS-head.t1");
  std::string sansProgram = fontFixture("NimbusSans-Regular-head.t1");
  ASSERT_FALSE(symbolProgram.empty());
  FontDoc doc({"<< /Subtype /Type1 /BaseFont /ABCDEF+Sym /Encoding /StandardEncoding /FontDescriptor 6 0 R >>",
               fonttest::streamBody(symbolProgram),
               "<< /FontName /ABCDEF+Sym /FontFile 5 0 R >>",
               "<< /Subtype /Type1 /BaseFont /Sym /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>",
               // An embedded standard font keeps its descriptor's metrics
               // and does not take Helvetica's standard encoding.
               "<< /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor 9 0 R >>",
               "<< /FontFile 10 0 R /Ascent 700 /Descent -250 /FontBBox [0 -250 1000 900] >>",
               fonttest::streamBody(sansProgram)});
  // StandardEncoding is no base encoding choice, so the program's built-in encoding applies: 'a'
  // is alpha, and code 34 is universal, which decodes to U+2200.
  Gfx8BitFont* font = doc.simple(4);
  EXPECT_STREQ("StandardSymbolsPS", font->embeddedName()->cString());
  EXPECT_FALSE(font->hasEncoding());
  EXPECT_EQ("alpha", nameOf(font, 'a'));
  EXPECT_EQ("universal", nameOf(font, 34));
  EXPECT_EQ(0x2200u, unicodeOf(font, 34));
  // A base encoding in the dictionary wins over the program's.
  Gfx8BitFont* win = doc.simple(7);
  EXPECT_EQ("a", nameOf(win, 'a'));

  // The descriptor's 700, -250 and 900 become 0.7, -0.25 and 0.9. Without a Widths array,
  // width('A') still comes from Helvetica's AFM.
  Gfx8BitFont* helvetica = doc.simple(8);
  EXPECT_STREQ("NimbusSans-Regular", helvetica->embeddedName()->cString());
  EXPECT_DOUBLE_EQ(0.7, helvetica->ascent());
  EXPECT_DOUBLE_EQ(-0.25, helvetica->descent());
  EXPECT_DOUBLE_EQ(0.9, helvetica->bbox()[3]);
  EXPECT_FALSE(helvetica->hasEncoding());
  // Still Helvetica's widths.
  EXPECT_DOUBLE_EQ(0.667, helvetica->width('A'));
}

// The font's only encoding source is the CFF program in object 5 (a FontFile3 stream of Subtype
// Type1C), so the kind is type1C.
TEST_F(GfxFontTest, CompactProgramFillsSparseEncodingFromStandard) {
  std::string program = fontFixture("nimbus-custom-encoding.cff");
  ASSERT_FALSE(program.empty());
  std::vector<std::vector<std::string>> facts;
  FontDoc doc({"<< /Subtype /Type1 /BaseFont /N /FontDescriptor << /FontFile3 5 0 R >> >>",
               fonttest::streamBody(program, "/Subtype /Type1C")});
  Gfx8BitFont* font = doc.simple(4);
  EXPECT_EQ(GfxFontKind::type1C, font->kind());
  // The codes of the program's own encoding (see the fixture's expected
  // values), and the standard names everywhere else.
  std::string expected = readFile(std::string(TEST_DATA_DIR) + "/fonts/nimbus-custom-encoding.cff.expected");
  // Counts the "code N name" lines checked, so a fixture with no such lines fails instead of
  // passing vacuously.
  int checked = 0;
  // Marks the codes the program names itself. Only the unmarked codes are checked against the
  // standard encoding below.
  std::vector<bool> fromProgram(256, false);
  size_t at = 0;
  // Each line of the form "code N name" is found after a newline. Moving at on by one after each
  // match makes the next search start past it.
  while ((at = expected.find("\ncode ", at)) != std::string::npos) {
    int code = 0;
    char name[64] = "";
    // %63s stops at 63 characters, leaving room for the terminator in name[64]. Codes outside 0 to
    // 255 are skipped.
    if (std::sscanf(expected.c_str() + at + 6, "%d %63s", &code, name) == 2 && code >= 0 && code < 256) {
      EXPECT_EQ(name, nameOf(font, code)) << "code " << code;
      fromProgram[code] = true;
      ++checked;
    }
    ++at;
  }
  EXPECT_GT(checked, 0);
  // Every printable ASCII code the program leaves out (32 to 126) must still carry a name, taken
  // from the standard encoding.
  for (int code = 0; code < 256; ++code) {
    if (!fromProgram[code] && code < 128 && code >= 32 && code != 0x7F) {
      EXPECT_NE("(none)", nameOf(font, code)) << "code " << code;
    }
  }
}

//------------------------------------------------------------------------
// simple fonts: Unicode text
//------------------------------------------------------------------------

TEST_F(GfxFontTest, NumericGlyphNames) {
  // Codes start at 1 in both Differences arrays, so unicodeOf(font, k) reads the k-th name.
  FontDoc doc({// One name with a hexadecimal letter makes the whole font hex-named.
               "<< /Subtype /Type1 /Encoding << /Differences [1 /C41 /CA2 /g20 /31 /uni0041 /.notdef] >> >>",
               // Decimal digits only: decimal.
               "<< /Subtype /Type1 /Encoding << /Differences [1 /G65 /g12 /66 /xy70 /ab102z /Gxx] >> >>"});
  // "CA2" holds the hex letters A and C, so every name of this font is read in hex: C41 gives
  // 0x41, CA2 gives 0xA2, and g20 gives 0x20.
  Gfx8BitFont* hex = doc.simple(4);
  EXPECT_EQ(0x41u, unicodeOf(hex, 1));
  EXPECT_EQ(0xA2u, unicodeOf(hex, 2));
  EXPECT_EQ(0x20u, unicodeOf(hex, 3));
  // Under the hex reading, "31" is 0x31 ('1'), not 31.
  EXPECT_EQ(0x31u, unicodeOf(hex, 4));
  // uniXXXX names give their code point by the glyph-name rules, before
  // the numeric readings are tried.
  EXPECT_EQ(0x41u, unicodeOf(hex, 5));
  EXPECT_EQ(0u, unicodeOf(hex, 6));
  // Only decimal digits in this font's names: G65 is 65, g12 is 12, 66 is 66. Digits inside
  // letters also count (xy70 is 70, ab102z is 102), and Gxx, with no digits, gives nothing.
  Gfx8BitFont* dec = doc.simple(5);
  EXPECT_EQ(65u, unicodeOf(dec, 1));
  EXPECT_EQ(12u, unicodeOf(dec, 2));
  EXPECT_EQ(66u, unicodeOf(dec, 3));
  EXPECT_EQ(70u, unicodeOf(dec, 4));
  EXPECT_EQ(102u, unicodeOf(dec, 5));
  EXPECT_EQ(0u, unicodeOf(dec, 6));
}

TEST_F(GfxFontTest, NumericGlyphNamesCanBeSwitchedOff) {
  delete settings;
  // The extra line turns off the numeric readings only. "A" still maps to 'A' through the glyph
  // list.
  settings = fonttest::makeSettings("mapNumericCharNames no\n");
  FontDoc doc({"<< /Subtype /Type1 /Encoding << /Differences [1 /G65 /A] >> >>"});
  Gfx8BitFont* font = doc.simple(4);
  EXPECT_EQ(0u, unicodeOf(font, 1));
  EXPECT_EQ('A', static_cast<char>(unicodeOf(font, 2)));
}

// The ToUnicode map decides the text of the codes it lists. Code and width still come from the
// font: code 65 and Helvetica's 0.667.
TEST_F(GfxFontTest, ToUnicodeOverridesGlyphNames) {
  std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "2 beginbfchar <41> <0391> <42> <00660069> endbfchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  FontDoc doc({"<< /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 5 0 R >>", fonttest::streamBody(cmap)});
  Gfx8BitFont* font = doc.simple(4);
  std::vector<Decoded> d = decode(font, "ABC");
  ASSERT_EQ(3u, d.size());
  EXPECT_EQ(std::vector<uint32_t>({0x391}), d[0].unicode);
  // One code may map to several values: <42> gives "fi" as two values. 'C' is not in the map and
  // falls back to its glyph name.
  EXPECT_EQ(std::vector<uint32_t>({'f', 'i'}), d[1].unicode);
  EXPECT_EQ(std::vector<uint32_t>({'C'}), d[2].unicode);
  EXPECT_EQ(65u, d[0].code);
  EXPECT_DOUBLE_EQ(0.667, d[0].dx);
  EXPECT_EQ(0, d[0].dy);
  EXPECT_EQ(1, d[0].used);
  // lookup() returns how many values it wrote, here 1 for U+0391. The test releases the map it got
  // from unicodeMap().
  CodeToUnicodeMap* map = font->unicodeMap();
  uint32_t u[8];
  EXPECT_EQ(1, map->lookup(65, u, 8));
  map->release();
}

//------------------------------------------------------------------------
// simple fonts: widths
//------------------------------------------------------------------------

TEST_F(GfxFontTest, WidthsArrays) {
  // Objects 4 to 8: a short Widths array with a MissingWidth, three equal widths, a string among
  // the widths, a FirstChar below 0 and a LastChar above 255, and a Type 3 font scaled by its
  // FontMatrix.
  FontDoc doc({"<< /Subtype /TrueType /BaseFont /X /FirstChar 65 /LastChar 70 /Widths [500 600 700]"
               " /FontDescriptor << /MissingWidth 100 >> >>",
               "<< /Subtype /TrueType /BaseFont /X /FirstChar 32 /LastChar 34 /Widths [600 600 600] >>",
               "<< /Subtype /TrueType /BaseFont /X /FirstChar 32 /LastChar 34 /Widths [600 (x) 500] >>",
               "<< /Subtype /TrueType /BaseFont /X /FirstChar -5 /LastChar 999 /Widths [250 260] >>",
               "<< /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 0 /LastChar 0 /Widths [50]"
               " /CharProcs << >> /FontBBox [0 0 100 200] >>"});
  Gfx8BitFont* a = doc.simple(4);
  EXPECT_DOUBLE_EQ(0.5, a->width(65));
  EXPECT_DOUBLE_EQ(0.7, a->width(67));
  // FirstChar 65 with three widths covers 65 to 67. Codes 68 to 70 (still up to LastChar) and
  // codes below FirstChar get MissingWidth 100, which is 0.1.
  EXPECT_DOUBLE_EQ(0.1, a->width(68));
  EXPECT_DOUBLE_EQ(0.1, a->width(0));
  EXPECT_FALSE(a->isFixedWidth());
  // Three equal widths make the font fixed-width.
  Gfx8BitFont* fixed = doc.simple(5);
  EXPECT_TRUE(fixed->isFixedWidth());
  // The string gives 0 for code 33, and the unequal widths make the font not fixed-width.
  Gfx8BitFont* c = doc.simple(6);
  EXPECT_DOUBLE_EQ(0, c->width(33));
  EXPECT_FALSE(c->isFixedWidth());
  // FirstChar -5 does not push the widths below code 0: the first width lands on code 0 and the
  // second on code 1.
  Gfx8BitFont* d = doc.simple(7);
  EXPECT_DOUBLE_EQ(0.25, d->width(0));
  EXPECT_DOUBLE_EQ(0.26, d->width(1));
  // A Type 3 width goes through FontMatrix, not /1000: 50 × 0.01 = 0.5. The BBox stays in glyph
  // space (0 0 100 200).
  Gfx8BitFont* t3 = doc.simple(8);
  EXPECT_DOUBLE_EQ(0.5, t3->width(0));
  EXPECT_EQ(std::vector<double>({0, 0, 100, 200}), std::vector<double>(t3->bbox(), t3->bbox() + 4));
  EXPECT_DOUBLE_EQ(0.01, t3->fontMatrix()[0]);
}

// Without Widths, a font gets the AFM widths of the standard font its name or descriptor Flags
// lead to. The trailing comments name the font each case expects.
TEST_F(GfxFontTest, WidthsOfStandardAndSubstituteFonts) {
  FontDoc doc({"<< /Subtype /Type1 /BaseFont /Helvetica >>",
               "<< /Subtype /TrueType /BaseFont /Arial,Bold >>",
               "<< /Subtype /Type1 /BaseFont /Unknown >>",
               "<< /Subtype /Type1 /BaseFont /Unknown /FontDescriptor << /Flags 1 >> >>",
               "<< /Subtype /Type1 /BaseFont /Unknown /FontDescriptor << /Flags 262176 >> >>",
               "<< /Subtype /Type1 /BaseFont /Unknown /FontDescriptor << /Flags 98 >> >>"});
  // Widths of the standard fonts' AFM files.
  Gfx8BitFont* helvetica = doc.simple(4);
  EXPECT_DOUBLE_EQ(0.667, helvetica->width('A'));
  EXPECT_DOUBLE_EQ(0.278, helvetica->width(' '));
  EXPECT_DOUBLE_EQ(0.722, doc.simple(5)->width('A'));           // Helvetica-Bold
  EXPECT_DOUBLE_EQ(0.722, doc.simple(6)->width('A'));           // Times-Roman
  EXPECT_DOUBLE_EQ(0.6, doc.simple(7)->width('A'));             // Courier
  EXPECT_DOUBLE_EQ(0.722, doc.simple(8)->width('A'));           // Helvetica-Bold
  EXPECT_DOUBLE_EQ(0.611, doc.simple(9)->width('A'));           // Times-Italic
}

//------------------------------------------------------------------------
// simple fonts: Type 3 and TrueType glyph tables
//------------------------------------------------------------------------

TEST_F(GfxFontTest, Type3GlyphProcedures) {
  // Object 4 maps code 65 to /square, whose procedure is stream 5. Object 6 gives CharProcs as a
  // reference to that stream, which is not a dictionary.
  FontDoc doc({"<< /Subtype /Type3 /Encoding << /Differences [65 /square] >> /CharProcs << /square 5 0 R >>"
               " /Resources << /ProcSet [/PDF] >> /FontMatrix [0.001 0 0 0.001 0 0] >>",
               fonttest::streamBody("0 0 500 500 re f"),
               "<< /Subtype /Type3 /CharProcs 5 0 R >>"});
  // Both accessors must be non-null before glyphProcedure is tried.
  Gfx8BitFont* font = doc.simple(4);
  ASSERT_NE(nullptr, font->glyphProcedures());
  ASSERT_NE(nullptr, font->type3Resources());
  PdfObject proc;
  // glyphProcedure returns the object it filled, so the result can be tested at once. 'A' reaches
  // the stream through /square. Each result is released before proc is filled again.
  EXPECT_TRUE(font->glyphProcedure('A', &proc)->isStream());
  proc.release();
  EXPECT_TRUE(font->glyphProcedure('B', &proc)->isNull());
  proc.release();
  std::string messages;
  // A bad CharProcs is reported, but the font stays usable. It then has neither procedures nor
  // resources, and every glyph comes back null.
  Gfx8BitFont* bad = doc.simple(6, &messages);
  EXPECT_EQ("Missing or invalid CharProcs dictionary in Type 3 font", messages);
  EXPECT_TRUE(bad->isOk());
  EXPECT_EQ(nullptr, bad->glyphProcedures());
  EXPECT_EQ(nullptr, bad->type3Resources());
  EXPECT_TRUE(bad->glyphProcedure('A', &proc)->isNull());
  proc.release();
}

// Parses a TrueType fixture and asks the font for its 256-entry map from one-byte codes to glyph
// ids. The copy outlives the map, which is freed with freeBlock, and the parser, which is deleted.
std::vector<unsigned short> codeToGlyph(Gfx8BitFont* font, const std::string& file) {
  std::string bytes = fontFixture(file);
  FoFiTrueType* tt =
      FoFiTrueType::fromBuffer(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  EXPECT_NE(nullptr, tt);
  // A fixture that won't parse gives an empty vector. The first caller's size check then fails,
  // and no index is read from freed memory.
  if (!tt) return {};
  unsigned short* map = font->buildCodeToGlyphMap(tt);
  std::vector<unsigned short> out(map, map + 256);
  freeBlock(map);
  delete tt;
  return out;
}

TEST_F(GfxFontTest, TrueTypeCodeToGlyphTables) {
  FontDoc doc({"<< /Subtype /TrueType /BaseFont /X /Encoding /WinAnsiEncoding >>",
               "<< /Subtype /TrueType /BaseFont /X >>",
               "<< /Subtype /TrueType /BaseFont /X /Encoding /WinAnsiEncoding /FontDescriptor << /Flags 4 >> >>",
               "<< /Subtype /TrueType /BaseFont /X /Encoding /MacRomanEncoding >>"});
  // Values from fontTools (dejavu-subset.ttf.expected): the Unicode map
  // gives H 5, odieresis 16, Euro 19; "A" is only in the post table (4).
  std::vector<unsigned short> unicode = codeToGlyph(doc.simple(4), "dejavu-subset.ttf");
  // The map has 256 entries, one per byte.
  ASSERT_EQ(256u, unicode.size());
  EXPECT_EQ(5, unicode['H']);
  EXPECT_EQ(16, unicode[0xF6]);
  EXPECT_EQ(19, unicode[0x80]);
  // 'A' is found by its glyph name in the post table, since the Unicode map lacks it. 'Z' is in
  // neither, so it gets glyph 0.
  EXPECT_EQ(4, unicode['A']);
  EXPECT_EQ(0, unicode['Z']);

  // cmap-symbolic.ttf: Macintosh Roman maps 0x48 to H (5), the symbol map
  // U+F065 to e (8); no glyph names.
  std::vector<unsigned short> direct = codeToGlyph(doc.simple(5), "pdf/cmap-symbolic.ttf");
  // With no Encoding and no Flags, codes go straight through the Macintosh Roman map: 0x48 reaches
  // H (5), and 0x65 finds nothing.
  EXPECT_EQ(5, direct[0x48]);
  EXPECT_EQ(0, direct[0x65]);
  // Flags 4, the case the test names symbolic, reads codes through the symbol map: 0x65 is looked
  // up as U+F065 and reaches glyph 8, while 0x48 finds nothing.
  std::vector<unsigned short> symbolic = codeToGlyph(doc.simple(6), "pdf/cmap-symbolic.ttf");
  EXPECT_EQ(0, symbolic[0x48]);
  EXPECT_EQ(8, symbolic[0x65]);
  // A MacRomanEncoding gives the same result as no Encoding for this font.
  std::vector<unsigned short> macCodes = codeToGlyph(doc.simple(7), "pdf/cmap-symbolic.ttf");
  EXPECT_EQ(5, macCodes[0x48]);
  EXPECT_EQ(0, macCodes[0x65]);
}

//------------------------------------------------------------------------
// composite fonts
//------------------------------------------------------------------------

std::string type0(const std::string& encoding, const std::string& descendant, const std::string& extra = "") {
  // Builds a Type 0 font dictionary with one descendant. encoding and descendant are pasted as
  // written, so they may be a name, a reference or a whole dictionary, and extra adds entries such
  // as ToUnicode.
  return "<< /Subtype /Type0 /BaseFont /CJK /Encoding " + encoding + " /DescendantFonts [" + descendant + "] " +
         extra + " >>";
}

// CIDSystemInfo of the Adobe-Japan1 collection, whose CID-to-Unicode file the tests read through
// the bundle.
const char kJapan[] = "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >>";
const char kIdentity[] = "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>";

// Objects 4 to 6: a Japan1 font with DW and W, an Identity font with a real DW, and a font of an
// unknown collection.
TEST_F(GfxFontTest, IdentityCMapWidthsAndCharacterCollection) {
  FontDoc doc({type0("/Identity-H", std::string("<< /Subtype /CIDFontType0 ") + kJapan +
                                        " /DW 900 /W [1 [500 600] 10 20 250 30 [(x) 333]] >>"),
               type0("/Identity-H", std::string("<< /Subtype /CIDFontType2 ") + kIdentity + " /DW 500.5 >>"),
               type0("/Identity-H", "<< /Subtype /CIDFontType0 /CIDSystemInfo << /Registry (Foo) /Ordering (Bar) >> >>")});
  std::string messages;
  // The string in W is reported once, and the font still builds.
  GfxCIDFont* font = doc.composite(4, &messages);
  EXPECT_EQ("Bad widths array in Type 0 font", messages);
  ASSERT_TRUE(font->isOk());
  EXPECT_EQ(GfxFontKind::cidType0, font->kind());
  EXPECT_STREQ("Adobe-Japan1", font->collectionName()->cString());
  EXPECT_EQ(0, font->writingMode());
  // Four exceptions: CID 1, CID 2, the range 10 to 20, and CID 30.
  ASSERT_EQ(4, font->widthExceptionCount());
  // Two-byte codes under Identity-H: CIDs 1, 2, 3, 15, 30, 31 and 0x034B = 843.
  std::vector<Decoded> d = decode(font, std::string("\x00\x01\x00\x02\x00\x03\x00\x0f\x00\x1e\x00\x1f\x03\x4b", 14));
  ASSERT_EQ(7u, d.size());
  EXPECT_EQ(1u, d[0].code);
  EXPECT_DOUBLE_EQ(0.5, d[0].dx);
  EXPECT_DOUBLE_EQ(0.6, d[1].dx);
  EXPECT_DOUBLE_EQ(0.9, d[2].dx);   // DW
  EXPECT_DOUBLE_EQ(0.25, d[3].dx);  // in 10..20
  // The string (x) is skipped without taking a CID, so 333 belongs to CID 30, the array's first.
  EXPECT_DOUBLE_EQ(0.333, d[4].dx); // the bad element does not move the CID on
  EXPECT_DOUBLE_EQ(0.9, d[5].dx);
  EXPECT_EQ(2, d[0].used);
  // Adobe-Japan1 CID 843 is U+3042 through the collection's file.
  EXPECT_EQ(843u, d[6].code);
  EXPECT_EQ(std::vector<uint32_t>({0x3042}), d[6].unicode);
  EXPECT_EQ(std::vector<uint32_t>({' '}), d[0].unicode);

  // The Identity collection has no CID-to-Unicode map, so this font has no unicodeMap and its
  // codes give no text.
  GfxCIDFont* identity = doc.composite(5, &messages);
  EXPECT_EQ("", messages);
  // A DW written as a real is ignored, and the default of 1000, which is 1.0, applies.
  EXPECT_DOUBLE_EQ(1.0, identity->defaultWidth());  // a real DW is ignored
  EXPECT_EQ(nullptr, identity->unicodeMap());
  // Three bytes: 00 41 is one code. The 42 that remains is too short for a two-byte code.
  d = decode(identity, std::string("\x00\x41\x42", 3));
  ASSERT_EQ(2u, d.size());
  EXPECT_TRUE(d[0].unicode.empty());
  // A final single byte is CID 0; it takes the byte that is left.
  EXPECT_EQ(0u, d[1].code);
  EXPECT_EQ(1, d[1].used);

  // An unknown collection is reported, and its codes give no text. The font itself is still ok.
  GfxCIDFont* unknown = doc.composite(6, &messages);
  EXPECT_EQ("Unknown character collection 'Foo-Bar'", messages);
  EXPECT_TRUE(unknown->isOk());
  EXPECT_TRUE(decode(unknown, std::string("\x03\x4b", 2))[0].unicode.empty());
}

// W2 entries are vertical advance, then origin x and y, in thousandths. For example, CID 5's -900
// 250 800 gives dy -0.9, ox 0.25 and oy 0.8.
TEST_F(GfxFontTest, VerticalMetrics) {
  FontDoc doc({type0("/Identity-V", std::string("<< /Subtype /CIDFontType0 ") + kIdentity +
                                        " /W [5 [500] 7 7 600] /W2 [5 [-900 250 800 -800 300 700] 7 8 -500 100 400] >>"),
               type0("/Identity-V", std::string("<< /Subtype /CIDFontType0 ") + kIdentity +
                                        " /DW 800 /DW2 [700 -950] >>"),
               type0("/Identity-V", std::string("<< /Subtype /CIDFontType0 ") + kIdentity +
                                        " /W2 [1 [-900 250] 2 (x) 3 4 -500 100 400] >>")});
  // Identity-V sets the writing mode to 1.
  GfxCIDFont* font = doc.composite(4);
  EXPECT_EQ(1, font->writingMode());
  // Three vertical exceptions: CID 5, CID 6, and the range 7 to 8.
  ASSERT_EQ(3, font->verticalExceptionCount());
  std::vector<Decoded> d = decode(font, std::string("\x00\x05\x00\x06\x00\x07\x00\x09", 8));
  ASSERT_EQ(4u, d.size());
  EXPECT_EQ(0, d[0].dx);
  EXPECT_DOUBLE_EQ(-0.9, d[0].dy);
  EXPECT_DOUBLE_EQ(0.25, d[0].ox);
  EXPECT_DOUBLE_EQ(0.8, d[0].oy);
  EXPECT_DOUBLE_EQ(-0.8, d[1].dy);
  EXPECT_DOUBLE_EQ(0.7, d[1].oy);
  EXPECT_DOUBLE_EQ(-0.5, d[2].dy);
  EXPECT_DOUBLE_EQ(0.1, d[2].ox);
  // No W2 entry: the default height, and the origin half the glyph's own
  // horizontal width across (DW when W has none).
  EXPECT_DOUBLE_EQ(-1.0, d[3].dy);
  // CID 9 has no W entry, so DW 1000 applies and ox is 1000 / 2 / 1000 = 0.5. oy 0.88 and dy -1.0
  // are the default DW2 of 880 and -1000.
  EXPECT_DOUBLE_EQ(0.5, d[3].ox);
  EXPECT_DOUBLE_EQ(0.88, d[3].oy);

  // DW 800 and DW2 [700 -950] give dy -0.95, ox 800 / 2 / 1000 = 0.4, and oy 0.7.
  GfxCIDFont* defaults = doc.composite(5);
  d = decode(defaults, std::string("\x00\x01", 2));
  EXPECT_DOUBLE_EQ(-0.95, d[0].dy);
  EXPECT_DOUBLE_EQ(0.4, d[0].ox);
  EXPECT_DOUBLE_EQ(0.7, d[0].oy);

  std::string messages;
  // Three bad elements each give a message. Only the range 3 to 4 survives.
  GfxCIDFont* bad = doc.composite(6, &messages);
  // The short inner array, the string after 2, the string itself; then
  // one good range.
  EXPECT_EQ(
      "Bad widths (W2) array in Type 0 font|Bad widths (W2) array in Type 0 font|"
      "Bad widths (W2) array in Type 0 font",
      messages);
  EXPECT_TRUE(bad->isOk());
  ASSERT_EQ(1, bad->verticalExceptionCount());
  EXPECT_EQ(3u, bad->verticalExceptions()[0].first);
  EXPECT_EQ(4u, bad->verticalExceptions()[0].last);
}

// Both arrays start at CID 0 and list one entry per CID, so entry i is CID i.
TEST_F(GfxFontTest, MetricListsAreBounded) {
  // One more entry than a font keeps, in W and in W2.
  std::string widths = "0 [";
  std::string vertical = "0 [";
  // kMaxMetricEntries + 1 entries: one width per CID in W, and one (-9, 5, 8) triple per CID in
  // W2.
  for (int i = 0; i <= GfxCIDFont::kMaxMetricEntries; ++i) {
    widths += "7 ";
    vertical += "-9 5 8 ";
  }
  widths += "]";
  vertical += "]";
  FontDoc doc({type0("/Identity-V", std::string("<< /Subtype /CIDFontType0 ") + kIdentity + " /W [" + widths +
                                        "] /W2 [" + vertical + "] >>")});
  std::string messages;
  GfxCIDFont* font = doc.composite(4, &messages);
  // The messages state the bound as 131072. Entries past it are dropped, not the whole array.
  EXPECT_EQ(
      "Widths array in Type 0 font has more than 131072 entries: the rest is ignored|"
      "Widths (W2) array in Type 0 font has more than 131072 entries: the rest is ignored",
      messages);
  ASSERT_EQ(GfxCIDFont::kMaxMetricEntries, font->widthExceptionCount());
  ASSERT_EQ(GfxCIDFont::kMaxMetricEntries, font->verticalExceptionCount());
  // The last kept width entry is CID 131071, one below the bound.
  EXPECT_EQ(131071u, font->widthExceptions()[131071].first);
  // CID 131071 is 0x1FFFF: not reachable by two bytes; CID 0xFFFF is kept.
  std::vector<Decoded> d = decode(font, std::string("\xff\xff", 2));
  // CID 0xFFFF is among the kept entries, so its triple -9 5 8 gives dy -0.009 and ox 0.005.
  EXPECT_DOUBLE_EQ(-0.009, d[0].dy);
  EXPECT_DOUBLE_EQ(0.005, d[0].ox);
}

// name names the instance, dict is object 4, and messages holds the expected text, joined by "|".
struct BrokenType0Case {
  const char* name;
  std::string dict;
  const char* messages;
};

class BrokenType0 : public GfxFontTest, public testing::WithParamInterface<BrokenType0Case> {};

// A Type 0 font that lacks a part, or names a collection or CMap the engine
// does not know, still shows its text: its codes are read as two bytes
// (CID = code) and its ToUnicode map gives the text; the message says so.
TEST_P(BrokenType0, ReadsTwoByteCodesThroughItsToUnicodeMap) {
  // Object 5 is a CMap stream with no code space, used as the Encoding of EmbeddedCMapWithoutCodes
  // and as the non-dictionary descendant of DescendantNotADict. Object 6 is the ToUnicode map from
  // <6162> to 'Z'.
  FontDoc doc({GetParam().dict, fonttest::streamBody("begincmap endcmap"),
               fonttest::streamBody("1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                                    "1 beginbfchar <6162> <005A> endbfchar\n")});
  std::string messages;
  GfxFont* font = doc.font(4, &messages);
  EXPECT_TRUE(font->isOk());
  EXPECT_TRUE(font->isComposite());
  EXPECT_EQ(0, font->writingMode());
  EXPECT_EQ(GetParam().messages, messages);
  // "ab" is 0x61 0x62, one two-byte code 0x6162, which the ToUnicode map turns into 'Z'. The width
  // is the default 1.0.
  std::vector<Decoded> d = decode(font, "ab");
  ASSERT_EQ(1u, d.size());
  EXPECT_EQ(2, d[0].used);
  EXPECT_EQ(0x6162u, d[0].code);
  EXPECT_EQ(std::vector<uint32_t>({'Z'}), d[0].unicode);
  EXPECT_DOUBLE_EQ(1.0, d[0].dx);
}

// UnknownCollection and CMapNameIsAPath each give two messages: the failed file lookup, then the
// fallback to two-byte codes.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenType0,
    testing::Values(
        BrokenType0Case{"NoDescendants", "<< /Subtype /Type0 /Encoding /Identity-H /ToUnicode 6 0 R >>",
                        "Missing DescendantFonts entry in Type 0 font: default metrics are used"},
        BrokenType0Case{"DescendantNotADict", type0("/Identity-H", "5 0 R", "/ToUnicode 6 0 R"),
                        "Bad descendant font in Type 0 font: default metrics are used"},
        BrokenType0Case{"UnknownDescendant",
                        type0("/Identity-H", std::string("<< /Subtype /CIDFontType3 ") + kIdentity + " >>",
                              "/ToUnicode 6 0 R"),
                        "Unknown Type 0 descendant font type 'CIDFontType3': read as CIDFontType0"},
        BrokenType0Case{"NoDescendantSubtype",
                        type0("/Identity-H", std::string("<< ") + kIdentity + " >>", "/ToUnicode 6 0 R"),
                        "Unknown Type 0 descendant font type '\?\?\?': read as CIDFontType0"},
        BrokenType0Case{"NoSystemInfo", type0("/Identity-H", "<< /Subtype /CIDFontType2 >>", "/ToUnicode 6 0 R"),
                        "Missing CIDSystemInfo dictionary in Type 0 descendant font"},
        BrokenType0Case{"BadSystemInfo",
                        type0("/Identity-H",
                              "<< /Subtype /CIDFontType2 /CIDSystemInfo << /Registry /Adobe "
                              "/Ordering (Japan1) >> >>",
                              "/ToUnicode 6 0 R"),
                        "Invalid CIDSystemInfo dictionary in Type 0 descendant font"},
        BrokenType0Case{"NoEncoding", type0("3", std::string("<< /Subtype /CIDFontType2 ") + kIdentity + " >>",
                                            "/ToUnicode 6 0 R"),
                        "Missing or invalid Encoding entry in Type 0 font: its codes are read as two bytes"},
        BrokenType0Case{"EmbeddedCMapWithoutCodes",
                        type0("5 0 R", std::string("<< /Subtype /CIDFontType2 ") + kIdentity + " >>",
                              "/ToUnicode 6 0 R"),
                        "Embedded CMap 'embedded' of Type 0 font maps no code: its codes are read as two bytes"},
        BrokenType0Case{"UnknownCollection",
                        type0("/UniExample-H",
                              "<< /Subtype /CIDFontType2 /CIDSystemInfo << /Registry (Example) /Ordering (Private) "
                              "/Supplement 0 >> >>",
                              "/ToUnicode 6 0 R"),
                        "Couldn't find 'UniExample-H' CMyMap file for 'Example-Private' collection|"
                        "Unknown CMap 'UniExample-H' for character collection 'Example-Private': its codes are read "
                        "as two bytes"},
        // A CMap name from the document is never a path.
        BrokenType0Case{"CMapNameIsAPath",
                        type0("/..#2f..#2fAdobe-Japan1#2fUniJIS-UCS2-H",
                              std::string("<< /Subtype /CIDFontType2 ") + kJapan + " >>", "/ToUnicode 6 0 R"),
                        "Couldn't find '../../Adobe-Japan1/UniJIS-UCS2-H' CMyMap file for 'Adobe-Japan1' collection|"
                        "Unknown CMap '../../Adobe-Japan1/UniJIS-UCS2-H' for character collection 'Adobe-Japan1': "
                        "its codes are read as two bytes"}),
    [](const testing::TestParamInfo<BrokenType0Case>& info) { return std::string(info.param.name); });

// A Type 0 font whose Encoding is an embedded CMap stream reads its codes
// through that CMap, with the engine's own CMap reader: code lengths from
// its code space, CIDs from its ranges, a map it names by UseCMap below
// it, the writing mode of its dictionary. A ToUnicode map of such a font is
// keyed by the codes, not the CIDs.
TEST_F(GfxFontTest, EmbeddedCMapStreams) {
  // One-byte codes 00 to 7F and two-byte codes 8000 to FFFF. A to Z become CIDs 1001 to 1026, 8140
  // to 817E become 2000 to 2062, and the space becomes CID 1.
  const std::string ranged =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Example-H def\n"
      "2 begincodespacerange <00> <7F> <8000> <FFFF> endcodespacerange\n"
      "2 begincidrange <41> <5A> 1001 <8140> <817E> 2000 endcidrange\n"
      "1 begincidchar <20> 1 endcidchar endcmap\n";
  // Objects: 4 is the font, 5 the ranged CMap, 6 its ToUnicode, 7 a Japan1 font, 8 its CMap with
  // UseCMap, 9 an Identity font, and 10 its CMap.
  FontDoc doc({type0("5 0 R", std::string("<< /Subtype /CIDFontType0 ") + kIdentity + " /W [1001 [500 600]] >>",
                     "/ToUnicode 6 0 R"),
               fonttest::streamBody(ranged, "/Type /CMap /CMapName /Example-H"),
               fonttest::streamBody("1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                                    "2 beginbfchar <41> <0061> <8141> <3042> endbfchar\n"),
               type0("8 0 R", std::string("<< /Subtype /CIDFontType0 ") + kJapan + " >>"),
               fonttest::streamBody("1 begincidchar <0041> 7 endcidchar\n",
                                    "/Type /CMap /CMapName /Patched-V /UseCMap /UniJIS-UCS2-H /WMode 1"),
               type0("10 0 R", std::string("<< /Subtype /CIDFontType0 ") + kIdentity + " >>"),
               fonttest::streamBody("/WMode 1 def 1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                                    "1 begincidrange <0000> <FFFF> 0 endcidrange\n")});
  std::string messages;
  GfxCIDFont* font = doc.composite(4, &messages);
  ASSERT_TRUE(font->isOk());
  EXPECT_EQ("", messages);
  // Traced: 'A' gives 1001, 'B' 1002, ' ' 1, 81 41 gives 2000 + 1 = 2001, and the last 81 is cut
  // short.
  std::vector<Decoded> d = decode(font, std::string("AB \x81\x41\x81", 6));
  ASSERT_EQ(5u, d.size());
  // The ToUnicode entry <41> is keyed by the byte code, not by CID 1001, and gives 'a'. The width
  // 0.5 comes from W for CID 1001.
  EXPECT_EQ(1001u, d[0].code);
  EXPECT_EQ(1, d[0].used);
  EXPECT_EQ(std::vector<uint32_t>({'a'}), d[0].unicode);
  EXPECT_DOUBLE_EQ(0.5, d[0].dx);
  // 'B' has a width (0.6) but no ToUnicode entry, so it gives no text.
  EXPECT_EQ(1002u, d[1].code);
  EXPECT_DOUBLE_EQ(0.6, d[1].dx);
  EXPECT_TRUE(d[1].unicode.empty());
  EXPECT_EQ(1u, d[2].code);
  EXPECT_EQ(2001u, d[3].code);
  EXPECT_EQ(2, d[3].used);
  EXPECT_EQ(std::vector<uint32_t>({0x3042}), d[3].unicode);
  // A code cut short at the end of the string.
  EXPECT_EQ(0u, d[4].code);
  EXPECT_EQ(1, d[4].used);

  // Below the stream's own entries, the map it uses; its dictionary's
  // writing mode. The collection's CID-to-Unicode map keys by CID.
  GfxCIDFont* patched = doc.composite(7);
  // WMode 1 in the stream dictionary sets the writing mode.
  ASSERT_TRUE(patched->isOk());
  EXPECT_EQ(1, patched->writingMode());
  // 30 42 is not in the stream's own entries, so UniJIS-UCS2-H gives CID 843 and the collection
  // map gives U+3042. 00 41 is the stream's own entry, CID 7.
  d = decode(patched, std::string("\x30\x42\x00\x41", 4));
  EXPECT_EQ(843u, d[0].code);
  EXPECT_EQ(std::vector<uint32_t>({0x3042}), d[0].unicode);
  EXPECT_EQ(7u, d[1].code);

  // The writing mode is taken from "/WMode 1 def" in the stream's body when its dictionary has
  // none. The identity range maps 0x1234 to CID 0x1234.
  GfxCIDFont* vertical = doc.composite(9);
  EXPECT_EQ(1, vertical->writingMode());
  d = decode(vertical, std::string("\x12\x34", 2));
  EXPECT_EQ(0x1234u, d[0].code);
}

// CMaps named by the font are read from the bundle: two UCS-2 CMaps, horizontal and vertical, and
// a Shift-JIS one.
TEST_F(GfxFontTest, PredefinedCMapsFromTheBundle) {
  FontDoc doc({type0("/UniJIS-UCS2-H", std::string("<< /Subtype /CIDFontType0 ") + kJapan + " >>"),
               type0("/UniJIS-UCS2-V", std::string("<< /Subtype /CIDFontType0 ") + kJapan + " >>"),
               type0("/90ms-RKSJ-H", std::string("<< /Subtype /CIDFontType0 ") + kJapan + " >>")});
  GfxCIDFont* h = doc.composite(4);
  ASSERT_TRUE(h->isOk());
  // Under UniJIS-UCS2-H the codes are UCS-2 values: 30 42 is CID 843, which gives U+3042.
  std::vector<Decoded> d = decode(h, std::string("\x30\x42\x00\x41", 4));
  EXPECT_EQ(843u, d[0].code);
  EXPECT_EQ(std::vector<uint32_t>({0x3042}), d[0].unicode);
  EXPECT_EQ(std::vector<uint32_t>({'A'}), d[1].unicode);
  EXPECT_EQ(1, doc.composite(5)->writingMode());
  // The Shift-JIS CMap mixes code lengths: 82 A0 takes two bytes, and the ASCII 'A' takes one.
  GfxCIDFont* sjis = doc.composite(6);
  d = decode(sjis, std::string("\x82\xa0" "A", 3));
  ASSERT_EQ(2u, d.size());
  EXPECT_EQ(std::vector<uint32_t>({0x3042}), d[0].unicode);
  EXPECT_EQ(2, d[0].used);
  EXPECT_EQ(std::vector<uint32_t>({'A'}), d[1].unicode);
  EXPECT_EQ(1, d[1].used);
}

// A CMap name the bundle lacks is read the way the name says its codes are
// written; a name that says nothing reads ASCII bytes as one-byte codes.
TEST_F(GfxFontTest, CMapNamesOutsideTheBundleReadTheirText) {
  struct {
    const char* cMap;
    std::string bytes;
    std::vector<uint32_t> text;
    const char* message;
  } cases[] = {
      {"/RKSJ-H", "ABC\x93\xfa\x96\x7b", {'A', 'B', 'C', 0x65E5, 0x672C}, "read as Shift-JIS through '90ms-RKSJ-H'"},
      {"/UniJIS-UTF8-H", "ABC\xe6\x97\xa5\xe6\x9c\xac", {'A', 'B', 'C', 0x65E5, 0x672C},
       "read as UTF-8 through 'UniJIS-UTF16-H'"},
      {"/UniJIS-UTF8-V", "A\xe6\x97\xa5", {'A', 0x65E5}, "read as UTF-8 through 'UniJIS-UTF16-V'"},
      {"/NoSuch-H", "cm", {'c', 'm'}, "read as one byte for ASCII, else two bytes through 'UniJIS-UTF16-H'"},
  };
  // Each case gets its own document, so fonts and messages do not carry over.
  for (const auto& c : cases) {
    FontDoc doc({type0(c.cMap, std::string("<< /Subtype /CIDFontType0 ") + kJapan + " >>")});
    std::string messages;
    GfxCIDFont* font = doc.composite(4, &messages);
    ASSERT_TRUE(font->isOk());
    EXPECT_NE(std::string::npos, messages.find(c.message)) << messages;
    EXPECT_EQ(std::string::npos, messages.find("two bytes:")) << messages;
    std::vector<uint32_t> text;
    for (const Decoded& d : decode(font, c.bytes)) text.insert(text.end(), d.unicode.begin(), d.unicode.end());
    EXPECT_EQ(c.text, text) << c.cMap;
    // The writing mode follows the last letter of the name: V gives 1, anything else 0.
    EXPECT_EQ(c.cMap[std::strlen(c.cMap) - 1] == 'V' ? 1 : 0, font->writingMode()) << c.cMap;
  }
}

// A ToUnicode entry that names the identity reads each two-byte code as its
// Unicode value, over the collection's own map; another name gives nothing
// of its own.
TEST_F(GfxFontTest, ToUnicodeNamedIdentityReadsCodesAsUnicode) {
  // Objects 4 and 5 name Identity-H and Identity-V as their ToUnicode. Object 6 names /Other.
  FontDoc doc({type0("/Identity-H", std::string("<< /Subtype /CIDFontType2 ") + kIdentity + " >>",
                     "/ToUnicode /Identity-H"),
               type0("/Identity-V", std::string("<< /Subtype /CIDFontType0 ") + kJapan + " >>",
                     "/ToUnicode /Identity-V"),
               type0("/Identity-H", std::string("<< /Subtype /CIDFontType2 ") + kIdentity + " >>",
                     "/ToUnicode /Other")});
  // Six two-byte codes: 004B 'K', 0045 'E', 0059 'Y', 0000, a lone D800, and 4E00.
  const std::string key("\x00K\x00" "E\x00Y\x00\x00\xd8\x00\x4e\x00", 12);
  // Both writing modes read the key the same way. Under an Identity CMap a code and its CID are
  // the same number.
  for (int num : {4, 5}) {
    std::vector<Decoded> d = decode(doc.composite(num), key);
    ASSERT_EQ(6u, d.size());
    EXPECT_EQ(std::vector<uint32_t>({'K'}), d[0].unicode);
    EXPECT_EQ(std::vector<uint32_t>({'Y'}), d[2].unicode);
    // Code 0 and a lone surrogate half are no characters.
    EXPECT_TRUE(d[3].unicode.empty());
    EXPECT_TRUE(d[4].unicode.empty());
    EXPECT_EQ(std::vector<uint32_t>({0x4E00}), d[5].unicode);
  }
  // An unknown ToUnicode name adds nothing, and the Identity collection has no map of its own.
  EXPECT_TRUE(decode(doc.composite(6), key)[0].unicode.empty());
}

// A ToUnicode entry naming the identity speaks of the codes of an identity
// CMap only: under another CMap the codes are no Unicode values, and the
// collection's map reads their CIDs (also a surrogate pair's).
TEST_F(GfxFontTest, ToUnicodeNamedIdentityYieldsToOtherCMaps) {
  // Each case combines a non-identity CMap with a ToUnicode that names the identity.
  struct {
    const char* encoding;
    const char* toUnicode;
    std::string bytes;
    std::vector<uint32_t> text;
  } cases[] = {
      {"/90ms-RKSJ-H", "/Identity-H", "ABC\x93\xfa\x96\x7b", {'A', 'B', 'C', 0x65E5, 0x672C}},
      {"/90ms-RKSJ-H", "/Identity-V", "ABC\x93\xfa\x96\x7b", {'A', 'B', 'C', 0x65E5, 0x672C}},
      {"/UniJIS-UTF16-H", "/Identity-H", std::string("\x00" "A\xd8\x40\xdc\x0b\x00" "B", 8), {'A', 0x2000B, 'B'}},
  };
  // The ToUnicode name is pasted after "/ToUnicode ", so it is a name, not a stream.
  for (const auto& c : cases) {
    FontDoc doc({type0(c.encoding, std::string("<< /Subtype /CIDFontType0 ") + kJapan + " >>",
                       std::string("/ToUnicode ") + c.toUnicode)});
    std::vector<uint32_t> text;
    for (const Decoded& d : decode(doc.composite(4), c.bytes)) text.insert(text.end(), d.unicode.begin(), d.unicode.end());
    EXPECT_EQ(c.text, text) << c.encoding << " " << c.toUnicode;
  }
}

// A font's own ToUnicode map is keyed by the codes as the text writes
// them, whatever map stands in for a CMap the folders lack: one made by
// what the name says (Shift-JIS) reads its codes, and one whose name says
// nothing yields to the code space of the font's map, one byte or two.
TEST_F(GfxFontTest, OwnToUnicodeMapReadsCodesUnderStandInCMaps) {
  const std::string rksj = fonttest::streamBody(
      "2 begincodespacerange <00> <80> <8140> <FFFC> endcodespacerange\n"
      "3 beginbfchar <41> <0041> <93FA> <65E5> <967B> <672C> endbfchar\n");
  // A two-byte code space: under a name that says nothing, such as Custom-H, this makes the font
  // read two-byte codes.
  const std::string twoBytes = fonttest::streamBody(
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "1 beginbfrange <0041> <007A> <0041> endbfrange\n1 beginbfchar <3042> <3042> endbfchar\n");
  // A one-byte code space: under Custom-V, the codes read one byte each.
  const std::string oneByte = fonttest::streamBody(
      "1 begincodespacerange <00> <FF> endcodespacerange\n1 beginbfrange <41> <7A> <0041> endbfrange\n");
  struct {
    const char* encoding;
    const std::string* toUnicode;
    std::string bytes;
    std::vector<uint32_t> text;
    int codeBytes;
  } cases[] = {
      {"/RKSJ-H", &rksj, "\x93\xfa\x96\x7b", {0x65E5, 0x672C}, 2},
      {"/RKSJ-H", &rksj, "A", {'A'}, 1},
      {"/Custom-H", &twoBytes, std::string("\x00H\x00" "e\x00l\x00l\x00o\x30\x42", 12), {'H', 'e', 'l', 'l', 'o', 0x3042},
       2},
      {"/Custom-V", &oneByte, "Hello", {'H', 'e', 'l', 'l', 'o'}, 1},
  };
  // The ToUnicode map is object 5.
  for (const auto& c : cases) {
    FontDoc doc({type0(c.encoding, std::string("<< /Subtype /CIDFontType0 ") + kJapan + " >>", "/ToUnicode 5 0 R"),
                 *c.toUnicode});
    GfxCIDFont* font = doc.composite(4);
    std::vector<uint32_t> text;
    for (const Decoded& d : decode(font, c.bytes)) {
      // Every code must take exactly the expected number of bytes: 2 for the two-byte map and the
      // Shift-JIS kanji, 1 for 'A' and the one-byte map.
      EXPECT_EQ(c.codeBytes, d.used) << c.encoding;
      text.insert(text.end(), d.unicode.begin(), d.unicode.end());
    }
    EXPECT_EQ(c.text, text) << c.encoding;
    EXPECT_EQ(c.encoding[std::strlen(c.encoding) - 1] == 'V' ? 1 : 0, font->writingMode()) << c.encoding;
  }
}

// A ToUnicode map whose code spaces overlap, at every length and many
// times over, gives a CMap of its codes without a message for each code it
// cannot reach.
TEST_F(GfxFontTest, OverlappingToUnicodeCodeSpacesUnderAStandIn) {
  // Forty copies of the same two-byte and one-byte spaces, plus a three-byte and a four-byte
  // space, all overlap.
  std::string spaces;
  for (int i = 0; i < 40; ++i) spaces += "<0000> <FFFF> <00> <FF> ";
  spaces += "<00000000> <FFFFFFFF> <000000> <FFFFFF>";
  FontDoc doc({type0("/Custom-H", std::string("<< /Subtype /CIDFontType0 ") + kJapan + " >>", "/ToUnicode 5 0 R"),
               fonttest::streamBody("2 begincodespacerange " + spaces +
                                    " endcodespacerange\n1 beginbfchar <0048> <0048> endbfchar\n")});
  std::string messages;
  GfxCIDFont* font = doc.composite(4, &messages);
  ASSERT_TRUE(font->isOk());
  // No "Invalid CID" message may appear, however many codes the overlaps leave unreachable.
  EXPECT_EQ(std::string::npos, messages.find("Invalid CID")) << messages;
  // The longest codes reach every byte first: the string is one code.
  std::vector<Decoded> d = decode(font, std::string("\x00H\x00H", 4));
  ASSERT_EQ(1u, d.size());
  EXPECT_EQ(4, d[0].used);
}

// A font dictionary that lost its Subtype (or misspells it) but keeps a
// descendant font or a CMap is a Type 0 font and reads two-byte codes; so
// is one whose Encoding is the bare name Identity where its own ToUnicode
// map's code space agrees that the codes take two bytes.
TEST_F(GfxFontTest, Type0PartsWithoutSubtypeMakeAType0Font) {
  // Objects 4, 5, 6 and 8 are the damaged fonts. Object 7 is their shared two-byte ToUnicode map
  // from 0055 to 'r'.
  FontDoc doc({std::string("<< /Type /Font /BaseFont /X /Encoding /Identity-H /DescendantFonts [<< /Subtype "
                           "/CIDFontType2 ") + kIdentity + " >>] /ToUnicode 7 0 R >>",
               "<< /Type /Font /Encoding /Identity-H /ToUnicode 7 0 R >>",
               std::string("<< /Type /Font /Subtype /Type0x /BaseFont /X /DescendantFonts [<< /Subtype "
                           "/CIDFontType2 ") + kIdentity + " >>] /ToUnicode 7 0 R >>",
               fonttest::streamBody("1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                                    "1 beginbfchar <0055> <0072> endbfchar\n"),
               "<< /Type /Font /Subtype /Truetype /Encoding /Identity /ToUnicode 7 0 R >>"});
  // Each font must report that it is read as Type 0 and decode 00 55 as one code that gives 'r'.
  for (int num : {4, 5, 6, 8}) {
    std::string messages;
    GfxCIDFont* font = doc.composite(num, &messages);
    EXPECT_NE(std::string::npos, messages.find("read as Type 0")) << messages;
    std::vector<Decoded> d = decode(font, std::string("\x00\x55", 2));
    ASSERT_EQ(1u, d.size());
    EXPECT_EQ(std::vector<uint32_t>({'r'}), d[0].unicode);
  }
}

// A simple font that lost or misspells its Subtype stays simple whatever
// code space its ToUnicode map writes (simple fonts write two-byte ones
// too), and so does one whose Encoding is a damaged simple encoding's name
// or a dictionary: its one-byte codes read as its encoding says.
TEST_F(GfxFontTest, DamagedSimpleFontStaysSimple) {
  // Maps two-byte codes. A simple font must not take this map's code space as its own code length.
  const std::string twoByteMap = fonttest::streamBody(
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "2 beginbfchar <0048> <0048> <0077> <0077> endbfchar\n");
  FontDoc doc({"<< /Type /Font /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode 12 0 R >>",
               "<< /Type /Font /BaseFont /Helvetica /ToUnicode 12 0 R >>",
               "<< /Type /Font /Subtype /Truetype /BaseFont /Arial /Encoding /WinAnsiEncoding /ToUnicode 12 0 R >>",
               "<< /Type /Font /Subtype /Truetype /BaseFont /Arial /ToUnicode 12 0 R >>",
               "<< /Type /Font /BaseFont /X /ToUnicode 12 0 R >>",
               "<< /Type /Font /BaseFont /Helvetica /Encoding /WinAnsi /ToUnicode 12 0 R >>",
               "<< /Type /Font /BaseFont /Helvetica /Encoding << /BaseEncoding /WinAnsi-H /Differences [120 /x] >> "
               "/ToUnicode 12 0 R >>",
               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /Identity-H /ToUnicode 12 0 R >>",
               twoByteMap});
  // Objects 4 to 11 are the fonts, and 12 is the map above.
  for (int num = 4; num <= 11; ++num) {
    expectSimpleHelloWorld(doc.font(num), num);
  }
}

// The bare name Identity (no writing mode) is written on simple fonts too:
// without a descendant font, and without a ToUnicode map of two-byte codes
// to back it, a font that lost or misspells its Subtype stays simple and
// its one-byte text reads.
TEST_F(GfxFontTest, BareIdentityEncodingAloneLeavesADamagedFontSimple) {
  // Objects 4 to 9 and 12 are fonts. 10 is a one-byte map, 11 a map without a code space, and 13
  // an empty stream.
  FontDoc doc({"<< /Type /Font /BaseFont /Helvetica /Encoding /Identity /ToUnicode 10 0 R >>",
               "<< /Type /Font /BaseFont /Helvetica /Encoding /Identity >>",
               "<< /Type /Font /Subtype /Truetype /BaseFont /Arial /Encoding /Identity /ToUnicode 10 0 R >>",
               "<< /Type /Font /Subtype /Truetype /BaseFont /Arial /Encoding /Identity >>",
               "<< /Type /Font /Subtype /Truetype /BaseFont /Arial /Encoding /Identity /ToUnicode 11 0 R >>",
               "<< /Type /Font /BaseFont /Helvetica /Encoding /Identity /ToUnicode /Identity-H >>",
               fonttest::streamBody("1 begincodespacerange <00> <FF> endcodespacerange\n"
                                    "1 beginbfrange <20> <7E> <0020> endbfrange\n"),
               fonttest::streamBody("1 beginbfrange <20> <7E> <0020> endbfrange\n"),
               "<< /Type /Font /BaseFont /Helvetica /Encoding /Identity /ToUnicode 13 0 R >>",
               fonttest::streamBody("")});
  // Objects 10, 11 and 13 are maps, not fonts, and are skipped.
  for (int num : {4, 5, 6, 7, 8, 9, 12}) {
    expectSimpleHelloWorld(doc.font(num), num);
  }
}

// A CIDToGIDMap stream holds big-endian two-byte glyph ids, one per CID.
TEST_F(GfxFontTest, CidToGlyphMaps) {
  // 2 × kMax + 4 bytes is two entries over the bound.
  std::string big(2 * GfxCIDFont::kMaxCidToGlyphEntries + 4, '\x01');
  FontDoc doc({type0("/Identity-H", std::string("<< /Subtype /CIDFontType2 ") + kIdentity + " /CIDToGIDMap 5 0 R >>"),
               fonttest::streamBody(std::string("\x00\x05\x01\x00\x7f", 5)),
               type0("/Identity-H", std::string("<< /Subtype /CIDFontType2 ") + kIdentity + " /CIDToGIDMap /Identity >>"),
               type0("/Identity-H", std::string("<< /Subtype /CIDFontType2 ") + kIdentity + " /CIDToGIDMap 3 >>"),
               type0("/Identity-H", std::string("<< /Subtype /CIDFontType0 ") + kIdentity + " /CIDToGIDMap 5 0 R >>"),
               type0("/Identity-H", std::string("<< /Subtype /CIDFontType2 ") + kIdentity + " /CIDToGIDMap 10 0 R >>"),
               fonttest::streamBody(big)});
  GfxCIDFont* font = doc.composite(4);
  // The five bytes 00 05 01 00 7F give glyphs 5 and 0x0100 = 256. The odd last byte is not an
  // entry.
  ASSERT_EQ(2, font->cidToGlyphLength());
  EXPECT_EQ(5, font->cidToGlyph()[0]);
  EXPECT_EQ(256, font->cidToGlyph()[1]);
  EXPECT_EQ(nullptr, doc.composite(6)->cidToGlyph());
  std::string messages;
  // A CIDToGIDMap that is an integer is reported, and the font keeps no map.
  GfxCIDFont* invalid = doc.composite(7, &messages);
  EXPECT_EQ("Invalid CIDToGIDMap entry in CID font", messages);
  EXPECT_TRUE(invalid->isOk());
  EXPECT_EQ(nullptr, invalid->cidToGlyph());
  EXPECT_EQ(nullptr, doc.composite(8)->cidToGlyph());  // not a TrueType font
  // The stream is cut at the bound with one message, and no more entries are kept.
  GfxCIDFont* capped = doc.composite(9, &messages);
  EXPECT_EQ("CIDToGIDMap stream holds more than 65536 entries: the rest is ignored", messages);
  EXPECT_EQ(GfxCIDFont::kMaxCidToGlyphEntries, capped->cidToGlyphLength());
}

// A bfrange from <0010> to <0012> starting at <0041> gives 0011, which maps to 'B'.
TEST_F(GfxFontTest, ToUnicodeOfCompositeFont) {
  std::string cmap =
      "begincmap 1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "1 beginbfrange <0010> <0012> <0041> endbfrange endcmap";
  FontDoc doc({type0("/Identity-H", std::string("<< /Subtype /CIDFontType2 ") + kJapan + " >>", "/ToUnicode 5 0 R"),
               fonttest::streamBody(cmap)});
  GfxCIDFont* font = doc.composite(4);
  // 00 11 is in the ToUnicode range. 03 4B is CID 843, which this font's map lacks.
  std::vector<Decoded> d = decode(font, std::string("\x00\x11\x03\x4b", 4));
  EXPECT_EQ(std::vector<uint32_t>({'B'}), d[0].unicode);
  // With a ToUnicode map the collection's file is not used.
  EXPECT_TRUE(d[1].unicode.empty());
}

// unicodeToUnicode files remap the text of fonts whose names they match.
class UnicodeToUnicode : public GfxFontTest {
 protected:
  // Replaces the settings made by GfxFontTest::SetUp with ones that name a remapping file, written
  // into a fresh temporary file.
  void SetUp() override {
    char name[] = "/tmp/fonttest-u2u-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    path = name;
    // Each line is a source code point followed by its replacement: U+3042 becomes U+30A2, and 'A'
    // becomes the two values 'a' and 'b'.
    std::string text = "3042 30a2\n0041 0061 0062\n";
    ASSERT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
    close(fd);
    // Fonts whose names the file's entry "Remapped" matches are remapped.
    settings = fonttest::makeSettings("unicodeToUnicode Remapped " + path + "\n");
  }
  // The settings are deleted before the file they name is removed.
  void TearDown() override {
    GfxFontTest::TearDown();
    std::remove(path.c_str());
  }
  std::string path;
};

TEST_F(UnicodeToUnicode, RemapsOnlyTheMatchingFont) {
  // Objects 4 and 5 share descendant 6. Only object 4's BaseFont holds "Remapped". Object 7 is a
  // simple font named RemappedSans.
  FontDoc doc({"<< /Subtype /Type0 /BaseFont /RemappedMincho /Encoding /Identity-H /DescendantFonts [6 0 R] >>",
               "<< /Subtype /Type0 /BaseFont /Mincho /Encoding /Identity-H /DescendantFonts [6 0 R] >>",
               std::string("<< /Subtype /CIDFontType0 ") + kJapan + " >>",
               "<< /Subtype /Type1 /BaseFont /RemappedSans /Encoding /WinAnsiEncoding >>"});
  GfxCIDFont* remapped = doc.composite(4);
  GfxCIDFont* plain = doc.composite(5);
  std::string hiraganaA("\x03\x4b", 2);
  // CID 843 gives U+3042 through the collection, then U+30A2 through the file.
  EXPECT_EQ(std::vector<uint32_t>({0x30A2}), decode(remapped, hiraganaA)[0].unicode);
  // The collection's shared map is left alone for every other font, also
  // one made afterwards.
  EXPECT_EQ(std::vector<uint32_t>({0x3042}), decode(plain, hiraganaA)[0].unicode);
  GfxCIDFont* later = doc.composite(5);
  EXPECT_EQ(std::vector<uint32_t>({0x3042}), decode(later, hiraganaA)[0].unicode);

  Gfx8BitFont* sans = doc.simple(7);
  // One code may map to several values: 'A' becomes 'a' and 'b'.
  EXPECT_EQ(std::vector<uint32_t>({'a', 'b'}), decode(sans, "A")[0].unicode);
  // Codes whose text the file does not know lose it.
  EXPECT_TRUE(decode(sans, "B")[0].unicode.empty());
}

//------------------------------------------------------------------------
// external font files
//------------------------------------------------------------------------

class ExternalFonts : public GfxFontTest {
 protected:
  // A temporary folder with a fonts/ subfolder that fontDir points at. Outside.pfb lies one level
  // above it, within reach only through a name that climbs out.
  void SetUp() override {
    char name[] = "/tmp/fonttest-fonts-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(name));
    dir = name;
    ASSERT_EQ(0, mkdir((dir + "/fonts").c_str(), 0700));
    write("fonts/Sym.pfb", fontFixture("StandardSymbolsPS-head.t1"));
    // An empty font file with a name that can be found.
    write("fonts/Empty.pfa", "");
    write("Outside.pfb", fontFixture("StandardSymbolsPS-head.t1"));
    write("fonts/Sans.ttf", fontFixture("dejavu-subset.ttf"));
    settings = fonttest::makeSettings("fontDir " + dir + "/fonts\n");
  }
  // Deletes the settings first, then removes the whole temporary folder.
  void TearDown() override {
    GfxFontTest::TearDown();
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  // Writes bytes to a file under dir. A file that cannot be opened fails the test.
  void write(const std::string& file, const std::string& bytes) {
    FILE* f = std::fopen((dir + "/" + file).c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::string dir;
};

// Objects 4 to 7: a Type 1 font named Sym, a TrueType font named Sans, a Type 1 font named Sans,
// and a Type 3 font named Sym.
TEST_F(ExternalFonts, FoundByNameAndRead) {
  FontDoc doc({"<< /Subtype /Type1 /BaseFont /Sym >>", "<< /Subtype /TrueType /BaseFont /Sans >>",
               "<< /Subtype /Type1 /BaseFont /Sans >>", "<< /Subtype /Type3 /BaseFont /Sym /CharProcs << >> >>"});
  Gfx8BitFont* sym = doc.simple(4);
  ASSERT_NE(nullptr, sym->externalFile());
  EXPECT_EQ(dir + "/fonts/Sym.pfb", sym->externalFile()->cString());
  EXPECT_EQ(-1, sym->embeddedFileRef().num);
  // The program's name and built-in encoding.
  EXPECT_STREQ("StandardSymbolsPS", sym->embeddedName()->cString());
  EXPECT_EQ("alpha", nameOf(sym, 'a'));
  int length = 0;
  unsigned char* bytes = sym->readExternalFontFile(&length);
  ASSERT_NE(nullptr, bytes);
  EXPECT_EQ(fontFixture("StandardSymbolsPS-head.t1"), std::string(reinterpret_cast<char*>(bytes), length));
  freeBlock(bytes);

  // A TrueType font finds the .ttf file of its name.
  GfxFont* sans = doc.font(5);
  ASSERT_NE(nullptr, sans->externalFile());
  EXPECT_EQ(dir + "/fonts/Sans.ttf", sans->externalFile()->cString());
  EXPECT_EQ(nullptr, doc.font(6)->externalFile());  // Type 1 looks for no .ttf
  EXPECT_EQ(nullptr, doc.font(7)->externalFile());  // nor does Type 3

  // A file that went away since it was found.
  std::remove((dir + "/fonts/Sym.pfb").c_str());
  // The file was found while the font was built. Reading it now that it is gone gives nothing,
  // with one message.
  ErrorCapture errors;
  EXPECT_EQ(nullptr, sym->readExternalFontFile(&length));
  EXPECT_EQ(0, length);
  EXPECT_EQ("External font file '" + dir + "/fonts/Sym.pfb' vanished", errors.messages());
}

// An installed file of the same name is still found, but the embedded program in object 5 gives
// the name and encoding.
TEST_F(ExternalFonts, EmbeddedProgramWinsOverInstalledFile) {
  FontDoc doc({"<< /Subtype /Type1 /BaseFont /Sym /FontDescriptor << /FontFile 5 0 R >> >>",
               fonttest::streamBody(fontFixture("NimbusSans-Regular-head.t1"))});
  Gfx8BitFont* font = doc.simple(4);
  // externalFile() is set, yet 'a' keeps the embedded program's name "a", not the installed symbol
  // font's "alpha".
  EXPECT_NE(nullptr, font->externalFile());
  EXPECT_STREQ("NimbusSans-Regular", font->embeddedName()->cString());
  EXPECT_EQ("a", nameOf(font, 'a'));
}

// Object 4's name decodes to "../Outside", which would reach the file beside fonts/. It is not
// used as a path, so no file is found.
TEST_F(ExternalFonts, NamesThatAreNotPlainFileNamesFindNothing) {
  FontDoc doc({"<< /Subtype /Type1 /BaseFont /..#2fOutside >>", "<< /Subtype /Type1 /BaseFont /Empty >>"});
  GfxFont* outside = doc.font(4);
  EXPECT_EQ(nullptr, outside->externalFile());
  // An empty file is found but gives no program.
  GfxFont* empty = doc.font(5);
  ASSERT_NE(nullptr, empty->externalFile());
  int length = -1;
  EXPECT_EQ(nullptr, empty->readExternalFontFile(&length));
  EXPECT_EQ(0, length);
}

// A file that gives fewer bytes than its size says: no program at all, never
// one with a tail of undefined bytes. Kernel attribute files do that (size
// 4096, a few bytes of text).
TEST_F(GfxFontTest, ShortReadOfExternalFileFails) {
  // Uses a kernel attribute file that reports 4096 bytes but gives fewer when read.
  const std::string folder = "/sys/kernel/mm/transparent_hugepage";
  struct stat st;
  // Without such a file the test is skipped or failed by SKIP_OR_FAIL_FOR_MISSING.
  if (stat((folder + "/enabled").c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 4096) {
    SKIP_OR_FAIL_FOR_MISSING("no kernel attribute file to read");
  }
  delete settings;
  // fontDir points at the kernel folder, so the font named "enabled" finds the attribute file.
  settings = fonttest::makeSettings("fontDir " + folder + "\n");
  FontDoc doc({"<< /Subtype /Type1 /BaseFont /enabled >>"});
  std::string messages;
  // The read error shows up while the font is built, since the constructor reads the file for its
  // name and encoding.
  GfxFont* font = doc.font(4, &messages);
  ASSERT_NE(nullptr, font->externalFile());
  std::string expected = "Error reading external font file '" + folder + "/enabled'";
  EXPECT_EQ(expected, messages);
  ErrorCapture errors;
  int length = -1;
  // A second read gives nothing, a length of 0, and the same message again.
  EXPECT_EQ(nullptr, font->readExternalFontFile(&length));
  EXPECT_EQ(0, length);
  EXPECT_EQ(expected, errors.messages());
}

//------------------------------------------------------------------------
// font tables
//------------------------------------------------------------------------

TEST_F(GfxFontTest, FontTableSlotsAndIds) {
  // Object 4 is the font resource dictionary. F1 and F5 name Helvetica (6), F2 is a direct Courier
  // dictionary, F3 is the integer 7, and F4 names the bare Type 0 font (7). Object 5 names a
  // missing object 9 and the integer object 8.
  FontDoc doc({"<< /F1 6 0 R /F2 << /Subtype /Type1 /BaseFont /Courier >> /F3 7 /F4 7 0 R /F5 6 0 R >>",
               "<< /Bad 9 0 R /Int 8 0 R >>",
               "<< /Subtype /Type1 /BaseFont /Helvetica >>",
               "<< /Subtype /Type0 >>",
               "42"});
  PdfObject dict;
  doc.table()->loadObject(4, 0, &dict);
  ASSERT_TRUE(dict.isDict());
  ErrorCapture errors;
  PdfRef ref{12, 0};
  // The table's own reference is 12 0, which the direct font's id below depends on.
  GfxFontTable table(doc.table(), &ref, dict.getDict());
  // What replaces the Type 0 font's missing parts is kept until its text
  // is shown: a table of fonts a page only lists names none of them.
  EXPECT_EQ("font resource is not a dictionary", errors.messages());
  // Slots follow the entries: F1 to F5 are slots 0 to 4, and a bad entry keeps its slot.
  ASSERT_EQ(5, table.count());
  ASSERT_NE(nullptr, table.fontAt(0));
  // A font by reference takes that object's number and generation: 6 0.
  EXPECT_EQ(6, table.fontAt(0)->id().num);
  EXPECT_EQ(0, table.fontAt(0)->id().gen);
  ASSERT_NE(nullptr, table.fontAt(1));
  EXPECT_EQ(1, table.fontAt(1)->id().num);
  // A font written directly in the table has no object of its own. Here, with the table's
  // reference 12 0, it gets number 1 and generation 100012.
  EXPECT_EQ(100012, table.fontAt(1)->id().gen);
  // F3's integer gives an empty slot.
  EXPECT_EQ(nullptr, table.fontAt(2));
  // A Type 0 font without its parts still reads its codes (as two bytes).
  ASSERT_NE(nullptr, table.fontAt(3));
  EXPECT_TRUE(table.fontAt(3)->isComposite());
  // replacements() lists what stood in for the missing DescendantFonts and Encoding, without
  // reporting them.
  EXPECT_EQ(std::vector<std::string>({"Missing DescendantFonts entry in Type 0 font: default metrics are used",
                                      "Missing or invalid Encoding entry in Type 0 font: its codes are read as two "
                                      "bytes"}),
            table.fontAt(3)->replacements());
  {
    // Said once, where the font's text is first shown.
    ErrorCapture shown;
    // The second call adds nothing, so the captured text holds each message once.
    table.fontAt(3)->reportReplacements();
    table.fontAt(3)->reportReplacements();
    EXPECT_EQ("Missing DescendantFonts entry in Type 0 font: default metrics are used|Missing or invalid Encoding "
              "entry in Type 0 font: its codes are read as two bytes",
              shown.messages());
  }
  EXPECT_EQ(table.fontAt(0), table.findByTag("F1"));
  EXPECT_STREQ("Courier", table.findByTag("F2")->name()->cString());
  // findByTag gives null both for a slot with no font (F3) and for a tag the table lacks (F6).
  EXPECT_EQ(nullptr, table.findByTag("F3"));
  EXPECT_EQ(table.fontAt(3), table.findByTag("F4"));
  EXPECT_EQ(nullptr, table.findByTag("F6"));

  // Entries that name the same object share its font, each found by its
  // own name.
  ASSERT_NE(nullptr, table.fontAt(4));
  // F1 and F5 both name object 6 and get the same font pointer.
  EXPECT_EQ(table.fontAt(0), table.fontAt(4));
  EXPECT_EQ(table.fontAt(4), table.findByTag("F5"));
  EXPECT_EQ(table.fontAt(0), table.findByTag("F1"));

  ErrorCapture more;
  // The same dictionary without a table reference. Its direct font then gets generation 999999.
  GfxFontTable direct(doc.table(), nullptr, dict.getDict());
  EXPECT_EQ(999999, direct.fontAt(1)->id().gen);
  dict.release();
  // Object 5: Bad names the missing object 9, and Int names object 8, the integer 42. Neither
  // resolves to a dictionary, so both give a message and an empty slot.
  PdfObject bad;
  doc.table()->loadObject(5, 0, &bad);
  GfxFontTable unresolved(doc.table(), nullptr, bad.getDict());
  EXPECT_EQ(2, unresolved.count());
  EXPECT_EQ(nullptr, unresolved.fontAt(0));
  EXPECT_EQ(nullptr, unresolved.fontAt(1));
  bad.release();
  // The Type 0 font was built once for the document.
  EXPECT_EQ("font resource is not a dictionary|font resource is not a dictionary|font resource is not a dictionary",
            more.messages());
}

// kMaxFonts + 1 entries, F0 to F4096, all naming the Courier font in object 5.
TEST_F(GfxFontTest, FontTableIsBounded) {
  std::string entries = "<<";
  for (int i = 0; i <= GfxFontTable::kMaxFonts; ++i) entries += " /F" + std::to_string(i) + " 5 0 R";
  entries += " >>";
  FontDoc doc({entries, "<< /Subtype /Type1 /BaseFont /Courier >>"});
  PdfObject dict;
  doc.table()->loadObject(4, 0, &dict);
  ASSERT_TRUE(dict.isDict());
  ErrorCapture errors;
  GfxFontTable table(doc.table(), nullptr, dict.getDict());
  dict.release();
  // One message for the whole dictionary, not one per dropped entry.
  EXPECT_EQ("Font resource dictionary has more than 4096 entries: the rest are ignored", errors.messages());
  EXPECT_EQ(GfxFontTable::kMaxFonts, table.count());
  // The first kMaxFonts entries in written order are kept, so F4095 is found and F4096 is not.
  EXPECT_NE(nullptr, table.findByTag("F4095"));
  EXPECT_EQ(nullptr, table.findByTag("F4096"));
}

}  // namespace
