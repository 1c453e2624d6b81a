// Reading once what a page draws many times: tiling cells parsed once and
// run per tile (every tile gets the whole cell, whatever the cell holds, and
// messages keep their stream positions), the bounded store of parsed cells,
// and the store of decoded image samples (the same bytes as the stream, one
// decode, bounded, only for devices that read nothing but samples).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "InterpTestKit.h"
#include "document/PdfDocument.h"
#include "document/XrefTable.h"
#include "interpreter/ContentReplay.h"

using namespace interpkit;

namespace {

// Builds a coloured tiling pattern whose cell is the given content in a 10 by 10 box, stepped 10
// across and 10 up.
std::string cellPattern(const std::string& cell, const std::string& resources = "<< >>") {
  return streamObject("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources " +
                          resources,
                      cell);
}

// Counts trace lines that contain the piece anywhere, unlike the prefix tests elsewhere; each
// matching line adds one.
int linesWith(const TraceDevice& dev, const std::string& piece) {
  int n = 0;
  for (const std::string& l : dev.lines) n += l.find(piece) != std::string::npos;
  return n;
}

TEST(CellReplay, EveryTileRunsTheWholeCell) {
  // A fill of 0 0 50 30 covers 5 x 3 cells.
  const int tiles = 15;
  struct {
    const char* name;
    std::string cell;
    std::string cellResources;
    std::vector<std::string> extra;  // objects from 6
    const char* deviceLine;
    int perTile;
    // A null message skips the text check, but messagesPerTile still sets how many "Error" lines
    // the run must print.
    const char* message = nullptr;  // expected on every tile
    int messagesPerTile = 0;
  } cases[] = {
      {"fills and strokes", "0 0 5 5 re f 1 w 0 0 m 5 5 l S 2 2 4 4 re f", "<< >>", {}, "fillPath", 2},
      {"a form drawn in the cell", "/F Do /F Do", "<< /XObject << /F 6 0 R >> >>",
       {streamObject("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "1 1 3 3 re f")}, "fillPath", 2},
      {"an inline image, read per tile", "q 5 0 0 5 0 0 cm BI /W 2 /H 1 /CS /G /BPC 8 ID \x10\x20 EI Q 1 1 2 2 re f",
       "<< >>", {}, "drawPicture 2x1", 1},
      {"an image object", "q 5 0 0 5 0 0 cm /I Do Q", "<< /XObject << /I 6 0 R >> >>",
       {streamObject("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                     "\x10\x20")},
       "drawPicture 2x1", 1},
      {"saves left open", "q q 0 0 5 5 re f q", "<< >>", {}, "fillPath", 1},
      {"a restore too many", "Q 0 0 5 5 re f Q Q", "<< >>", {}, "fillPath", 1, "Unmatched 'Q'", 3},
      {"a nested pattern of 2 x 2 cells", "/Pattern cs /Q scn 0 0 10 10 re f",
       "<< /Pattern << /Q 6 0 R >> >>",
       {streamObject("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 5 5] /XStep 5 /YStep 5 /Resources << >>",
                     "0 0 2 2 re f")},
       "fillPath", 4},
  };
  // The pattern is object 5 and the case's extra objects follow from 6. The nested case gives 4
  // fills per tile because its 5-step cells cover the 10 by 10 fill 2 by 2. The restore case gives
  // 3 messages per tile because none of its three Q has a save to undo.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedSettings settings;
    TraceDevice dev;
    std::vector<std::string> extra = {cellPattern(c.cell, c.cellResources)};
    extra.insert(extra.end(), c.extra.begin(), c.extra.end());
    std::string err = renderContent(&dev, "/Pattern cs /P scn 0 0 50 30 re f", "<< /Pattern << /P 5 0 R >> >>", extra);
    int messages = 0;
    // Counts every occurrence of "Error" in stderr, one per message.
    for (size_t at = err.find("Error"); at != std::string::npos; at = err.find("Error", at + 1)) ++messages;
    EXPECT_EQ(messages, tiles * c.messagesPerTile) << err;
    if (c.message && messages > 0) EXPECT_CONTAINS(err, c.message);
    EXPECT_EQ(linesWith(dev, c.deviceLine), tiles * c.perTile);
  }
}

TEST(CellReplay, MessagesKeepTheirPositionsOnEveryTile) {
  // A cell ending in an inline image is read per tile; without it, it is
  // replayed. Both streams start at the same offset (their lengths have as
  // many digits), so their messages must be the same, tile by tile.
  const std::string content = "0 0 5 5 re f 1 2 3 4 5 6 7 l bogus 0 0 m";
  const std::string inlineImage = " BI /W 1 /H 1 /CS /G /BPC 8 ID x EI";
  // The two cell streams are 40 and 75 bytes long, both two digits, so the /Length values are the
  // same width and both streams start at the same file offset.
  ASSERT_EQ(std::to_string(content.size()).size(), std::to_string((content + inlineImage).size()).size());
  ScopedSettings settings;
  TraceDevice read, replayed;
  const char* page = "/Pattern cs /P scn 0 0 20 10 re f";
  std::string readErr = renderContent(&read, page, "<< /Pattern << /P 5 0 R >> >>", {cellPattern(content + inlineImage)});
  std::string replayedErr = renderContent(&replayed, page, "<< /Pattern << /P 5 0 R >> >>", {cellPattern(content)});
  EXPECT_CONTAINS(readErr, "Unknown operator 'bogus'");
  EXPECT_EQ(replayedErr, readErr);
  // The 20 by 10 fill spans two 10 by 10 cells, so the inline image is read twice.
  EXPECT_EQ(read.count("drawPicture 1x1"), 2);
}

TEST(CellReplay, FillsOfOnePatternAgainAndThroughTwoNamesDrawAlike) {
  ScopedSettings settings;
  TraceDevice dev;
  std::string err = renderContent(&dev,
                                  "/Pattern cs /P scn 0 0 20 10 re f /Q scn 0 0 10 20 re f /P scn 0 0 10 10 re f",
                                  "<< /Pattern << /P 5 0 R /Q 5 0 R >> >>", {cellPattern("0 0 5 5 re f 2 2 1 1 re f")});
  EXPECT_EQ(err, "");
  // P and Q name the same object. The 20 by 10 and 10 by 20 fills take two tiles each and the 10
  // by 10 fill takes one, giving five tiles of two fills.
  EXPECT_EQ(linesWith(dev, "fillPath"), 2 * (2 + 2 + 1));
}

// ---------------------------------------------------------------------------
// The stores

struct OpenedObjects {
  std::unique_ptr<PdfDocument> doc;
  // Opens a one-page document whose extra objects are numbered from 5.
  explicit OpenedObjects(const std::vector<std::string>& extra) : doc(openBytes(onePagePdf("", "<< >>", extra))) {}
  // Loads object num with generation 0 into a fresh object; the caller releases it.
  PdfObject load(int num) {
    PdfObject obj;
    doc->table()->loadObject(num, 0, &obj);
    return obj;
  }
};

// Reads from reset until readChar returns a negative value, then closes the stream so it can be
// read again.
std::string decodedBytes(Stream* str) {
  std::string out;
  str->reset();
  for (int c = str->readChar(); c >= 0; c = str->readChar()) out += static_cast<char>(c);
  str->close();
  return out;
}

TEST(ParsedCells, WhatCanBeKept) {
  struct {
    const char* name;
    const char* content;
    long long maxBytes;
    bool kept;
  } cases[] = {
      {"plain content", "0 0 5 5 re f (text) Tj /Name 3 [1 2] d", 1 << 20, true},
      {"an inline image", "q BI /W 1 /H 1 /CS /G /BPC 8 ID x EI Q", 1 << 20, false},
      {"more than the bound", "0 0 5 5 re f 0 0 5 5 re f 0 0 5 5 re f", 64, false},
      {"empty", "", 1 << 20, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedObjects objs({streamObject("", c.content)});
    PdfObject s = objs.load(5);
    ASSERT_TRUE(s.isStream());
    std::unique_ptr<ParsedContents> parsed(ParsedContents::read(objs.doc->table(), &s, c.maxBytes));
    EXPECT_EQ(parsed != nullptr, c.kept);
    // An empty cell is kept but holds no objects, so the position and last-object checks apply
    // only to a non-empty one.
    if (parsed && parsed->size() > 0) {
      // Where the parser stood: inside the file, past the stream's start.
      EXPECT_GT(parsed->positionAfter(0), 0);
      EXPECT_TRUE(parsed->object(parsed->size() - 1).isCmd("d"));
    }
    s.release();
  }
}

TEST(ParsedCells, StoreIsBoundedAndCellsInUseOutliveEviction) {
  std::vector<std::string> streams;
  for (int i = 0; i < 6; ++i) streams.push_back(streamObject("", "0 0 5 5 re f 1 1 2 2 re f " + std::to_string(i) + " w"));
  OpenedObjects objs(streams);
  // Room for about two cells.
  ParsedContentsCache cache(2 * 14 * static_cast<long long>(sizeof(PdfObject) + sizeof(FileOffset)) + 40);
  PdfObject first = objs.load(5);
  std::shared_ptr<const ParsedContents> held = cache.find(objs.doc->table(), &first);
  ASSERT_TRUE(held);
  // The second lookup returns the very same shared pointer instead of parsing again.
  EXPECT_EQ(cache.find(objs.doc->table(), &first), held);  // found, not read again
  for (int num = 6; num < 11; ++num) {
    PdfObject s = objs.load(num);
    EXPECT_TRUE(cache.find(objs.doc->table(), &s));
    EXPECT_LE(cache.bytesKept(), 2 * 14 * static_cast<long long>(sizeof(PdfObject) + sizeof(FileOffset)) + 40);
    s.release();
  }
  // The evicted cell is still whole for whoever runs it.
  EXPECT_EQ(held->size(), 14u);
  EXPECT_TRUE(held->object(13).isCmd("w"));
  // Once evicted, a lookup of the first cell parses it anew, so the pointer differs from the one
  // held.
  EXPECT_NE(cache.find(objs.doc->table(), &first), held);  // read again after eviction
  first.release();
}

TEST(DecodedImages, SecondUseReadsTheSameSamplesFromMemory) {
  const std::string hex = "00112233445566778899aabbccddeeff>";
  // The 32 hex digits of the first stream decode to 16 bytes; "0102>" decodes to two.
  OpenedObjects objs({streamObject("/Filter /ASCIIHexDecode", hex), streamObject("/Filter /ASCIIHexDecode", "0102>")});
  PdfObject a = objs.load(5), b = objs.load(6);
  const std::string aBytes = decodedBytes(a.getStream());
  ASSERT_EQ(aBytes.size(), 16u);
  DecodedImageCache cache(1 << 20);
  // On its first use an image is not served from memory; the caller reads the stream itself.
  EXPECT_EQ(cache.samples(5, 0, a.getStream(), 16), nullptr);  // first use: the stream itself
  for (int use = 2; use <= 4; ++use) {
    std::unique_ptr<Stream> kept(cache.samples(5, 0, a.getStream(), 16));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(decodedBytes(kept.get()), aBytes);
    EXPECT_EQ(kept->dict(), a.getStream()->dict());
  }
  EXPECT_EQ(cache.decodes(), 1);
  // Fewer bytes asked: a shorter stream; more: the stream is read instead.
  std::unique_ptr<Stream> fewer(cache.samples(5, 0, a.getStream(), 4));
  ASSERT_NE(fewer, nullptr);
  EXPECT_EQ(decodedBytes(fewer.get()), aBytes.substr(0, 4));
  // Asking for more bytes than were kept for the image also gives nullptr, so the stream is read
  // again.
  EXPECT_EQ(cache.samples(5, 0, a.getStream(), 17), nullptr);
  // Another image, shorter than asked for, ends where its stream ends.
  EXPECT_EQ(cache.samples(6, 0, b.getStream(), 10), nullptr);
  std::unique_ptr<Stream> shortOne(cache.samples(6, 0, b.getStream(), 10));
  ASSERT_NE(shortOne, nullptr);
  EXPECT_EQ(decodedBytes(shortOne.get()), std::string("\x01\x02", 2));
  std::unique_ptr<Stream> longer(cache.samples(6, 0, b.getStream(), 20));
  ASSERT_NE(longer, nullptr);  // the stream ends first either way
  a.release();
  b.release();
}

TEST(DecodedImages, TheBoundHolds) {
  OpenedObjects objs({streamObject("", std::string(100, 'x')), streamObject("", std::string(60, 'y')),
                      streamObject("", std::string(50, 'z'))});
  DecodedImageCache cache(120);
  PdfObject big = objs.load(5), mid = objs.load(6), small = objs.load(7);
  // The first use of the 100-byte image returns nullptr, and the two after it come from memory.
  for (int use = 0; use < 3; ++use) {
    std::unique_ptr<Stream> s(cache.samples(5, 0, big.getStream(), 100));
    EXPECT_EQ(s != nullptr, use > 0);
  }
  // 100 of 120 bytes are taken: 60 never fits, 50 neither.
  for (int use = 0; use < 3; ++use) {
    EXPECT_EQ(cache.samples(6, 0, mid.getStream(), 60), nullptr);
    EXPECT_EQ(cache.samples(7, 0, small.getStream(), 50), nullptr);
  }
  EXPECT_LE(cache.bytesKept(), 120);
  EXPECT_EQ(cache.decodes(), 1);
  big.release();
  mid.release();
  small.release();
}

// A device that reads only samples: the pictures it gets.
class SampleDevice : public TraceDevice {
 public:
  // readsOnlyImageSamples reports this flag, so one device class covers both sides of the sample
  // store.
  bool samplesOnly = true;
  std::vector<std::string> data;
  bool readsOnlyImageSamples() override { return samplesOnly; }
  void drawPicture(GfxDrawState* s, PdfObject* ref, Stream* str, int w, int h, GfxImagePixelMap* map, int* maskColors,
                   bool inlineImage) override {
    TraceDevice::drawPicture(s, ref, str, w, h, map, maskColors, inlineImage);
    // The bytes the base device captured for this picture are appended, one entry per drawn image.
    data.push_back(lastImageData);
  }
};

TEST(DecodedImages, DevicesGetTheSamePicturesEachTime) {
  const std::string image = streamObject(
      "/Type /XObject /Subtype /Image /Width 3 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter "
      "/ASCIIHexDecode",
      "0102030405060708090a0b0c0d0e0f101112>");
  const std::string other = streamObject(
      "/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x33\x44");
  // Both kinds of device must receive identical samples for each of the five draws. A and B
  // alternate, so repeats of A come between uses of B.
  for (bool samplesOnly : {true, false}) {
    SCOPED_TRACE(samplesOnly ? "samples only" : "reads the stream");
    ScopedSettings settings;
    SampleDevice dev;
    dev.samplesOnly = samplesOnly;
    std::string err = renderContent(&dev, "/A Do /B Do /A Do /A Do /B Do", "<< /XObject << /A 5 0 R /B 6 0 R >> >>",
                                    {image, other});
    EXPECT_EQ(err, "");
    ASSERT_EQ(dev.data.size(), 5u);
    const std::string a(
        "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12", 18);
    EXPECT_EQ(dev.data, (std::vector<std::string>{a, "\x33\x44", a, a, "\x33\x44"}));
    EXPECT_EQ(dev.count("drawPicture 3x2 bpc=8 comps=3 ref=5"), 3);
  }
}

}  // namespace
