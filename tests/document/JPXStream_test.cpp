// The JPEG 2000 decoder. Files made by opj_compress are decoded and checked
// against opj_decompress (tests/scripts/make_jpx_fixtures.py wrote the
// expected streams into tests/data/jpx/manifest.txt): reversible files
// byte for byte, irreversible ones by PSNR, unsupported options by their
// message. Hand-edited codestreams and boxes cover the tile-part rules and
// hostile headers; truncations and bit flips must end cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "TestStreams.h"
#include "document/Crypto.h"
#include "document/ErrorReport.h"
#include "document/JPXStream.h"
#include "document/Limits.h"
#include "document/PdfLexer.h"
#include "document/PdfObject.h"
#include "document/PdfParser.h"
#include "document/Stream.h"

namespace {

// Fixture bytes travel in a std::string so they may hold zero bytes; sizes come from size() and
// never from a terminator.
typedef std::string Bytes;

Bytes jpxFixture(const std::string& name) { return readFile(std::string(TEST_DATA_DIR) + "/jpx/" + name); }

// Returns the MD5 digest as 32 lower-case hex digits, the same form as the expected values in the
// manifest.
std::string md5Hex(const Bytes& data) {
  unsigned char d[16];
  md5Digest(reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()), d);
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : d) {
    // High nibble first, so a digest byte 0x3c becomes "3c".
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

// One decode's outcome. The image parameters are filled in after the pass has ended. mode starts
// at streamCSNone, so a stream that never sets it shows up in comparisons.
struct Decoded {
  Bytes out;
  std::string errors;
  int width = 0, height = 0, components = 0;
  int bits = 0;
  StreamColourMode mode = streamCSNone;
};

// Probes the image parameters, then decodes with one reset. Quietly: the
// messages are not collected.
Decoded decodeJpx(const Bytes& data, bool quiet = false) {
  Decoded d;
  // A fresh stream for every call, so no state carries over from an earlier decode.
  JPXStream* s = new JPXStream(memStream(data));
  // In quiet mode the messages are suppressed rather than captured, so errors stays empty and only
  // the output can be checked.
  if (quiet) {
    setErrorsQuiet(true);
  } else {
    testing::internal::CaptureStderr();
  }
  // The parameters are probed before reset, so the reset that follows must still deliver the whole
  // image from its start.
  s->imageParams(&d.bits, &d.mode);
  s->reset();
  // readChar gives a negative value at the end; each sample byte is appended in stream order.
  for (int c; (c = s->readChar()) >= 0;) d.out += static_cast<char>(c);
  s->close();
  if (quiet) {
    setErrorsQuiet(false);
  } else {
    d.errors = testing::internal::GetCapturedStderr();
  }
  // Width, height and component count are read after close, so the stream must keep them once
  // closed.
  d.width = s->imageWidth();
  d.height = s->imageHeight();
  d.components = s->componentCount();
  delete s;
  return d;
}

// Error lines other than the report of a bare codestream, without their
// positions.
std::string realErrors(const std::string& errors) {
  // Drops the notice that every bare .j2k codestream raises. It rewrites "Error (1234): Missing
  // QCD ..." as "Error: Missing QCD ...", so expectations do not depend on byte positions. Every
  // kept line ends in "\n", which lets callers count the messages.
  std::istringstream in(errors);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.find("Naked JPEG 2000 codestream") != std::string::npos) continue;
    if (line.compare(0, 7, "Error (") == 0 && line.find("): ") != std::string::npos) {
      line = "Error: " + line.substr(line.find("): ") + 3);
    }
    out += line + "\n";
  }
  return out;
}

double psnr(const Bytes& a, const Bytes& b, int bits) {
  size_t step = bits > 8 ? 2 : 1;
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i + step <= a.size() && i + step <= b.size(); i += step, ++n) {
    int x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (step == 2) {
      x = x << 8 | static_cast<unsigned char>(a[i + 1]);
      y = y << 8 | static_cast<unsigned char>(b[i + 1]);
    }
    sum += static_cast<double>(x - y) * (x - y);
  }
  // No difference at all, including no samples at all, returns 1000 so that any threshold passes.
  if (sum == 0) return 1000;
  // The peak is the largest sample value: 255 for 8 bits, 4095 for 12.
  double peak = (1 << bits) - 1;
  return 10 * std::log10(peak * peak / (sum / n));
}

//------------------------------------------------------------------------
// The fixture matrix
//------------------------------------------------------------------------

struct ManifestCase {
  // kind chooses the test suite: "exact", "psnr", "unsupported" or "pdf".
  std::string name, file, kind;
  int width = 0, height = 0, components = 0, bits = 0, mode = 0;
  std::string expected;  // MD5, expected-stream file, or the unsupported feature
  // Read only from lines that are not "unsupported"; otherwise it stays 0.
  int minPsnr = 0;
};

// Lets gtest print a failing parameter by its name.
std::ostream& operator<<(std::ostream& os, const ManifestCase& c) { return os << c.name; }

// The whole manifest is re-read on each call. Blank lines and lines starting with '#' are skipped.
// A case is kept only if its kind equals the requested one.
std::vector<ManifestCase> manifest(const std::string& kind) {
  std::vector<ManifestCase> cases;
  std::istringstream in(jpxFixture("manifest.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    ManifestCase c;
    fields >> c.name >> c.file >> c.kind;
    if (c.kind == "unsupported") {
      // The feature name is one whitespace-separated field, so spaces are written as '_'. For
      // example, packed_packet_headers becomes "packed packet headers".
      fields >> c.expected;
      for (char& ch : c.expected) {
        if (ch == '_') ch = ' ';
      }
    } else {
      // Every other kind carries seven more fields in this fixed order.
      fields >> c.width >> c.height >> c.components >> c.bits >> c.mode >> c.expected >> c.minPsnr;
    }
    if (c.kind == kind) cases.push_back(c);
  }
  return cases;
}

class JpxReversible : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(JpxReversible, DecodesExactlyAsTheReferenceDecoder) {
  const ManifestCase& c = GetParam();
  Decoded d = decodeJpx(jpxFixture(c.file));
  EXPECT_EQ(realErrors(d.errors), "");
  EXPECT_EQ(d.width, c.width);
  EXPECT_EQ(d.height, c.height);
  EXPECT_EQ(d.components, c.components);
  EXPECT_EQ(d.bits, c.bits);
  EXPECT_EQ(static_cast<int>(d.mode), c.mode);
  // All components of these files have the same precision.
  EXPECT_EQ(static_cast<long long>(d.out.size()),
            (static_cast<long long>(c.width) * c.height * c.components * c.bits + 7) / 8);
  // The MD5 stands for the reference decoder's output.
  EXPECT_EQ(md5Hex(d.out), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Matrix, JpxReversible, ::testing::ValuesIn(manifest("exact")),
                         [](const auto& info) { return info.param.name; });

class JpxIrreversible : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(JpxIrreversible, StaysCloseToTheReferenceDecoder) {
  const ManifestCase& c = GetParam();
  Decoded d = decodeJpx(jpxFixture(c.file));
  Bytes expected = jpxFixture(c.expected);
  EXPECT_EQ(realErrors(d.errors), "");
  EXPECT_EQ(d.bits, c.bits);
  EXPECT_EQ(static_cast<int>(d.mode), c.mode);
  // The size is asserted first because psnr would compare only the overlapping part.
  ASSERT_EQ(d.out.size(), expected.size());
  EXPECT_GE(psnr(d.out, expected, c.bits), c.minPsnr);
}

INSTANTIATE_TEST_SUITE_P(Matrix, JpxIrreversible, ::testing::ValuesIn(manifest("psnr")),
                         [](const auto& info) { return info.param.name; });

class JpxUnsupported : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(JpxUnsupported, SaysSoOnceAndDeliversNothing) {
  const ManifestCase& c = GetParam();
  Decoded d = decodeJpx(jpxFixture(c.file));
  // The whole error text is compared, so the feature must be reported exactly once, with no other
  // message.
  EXPECT_EQ(realErrors(d.errors), "Error: JPX stream uses " + c.expected + ", which is not supported\n");
  EXPECT_EQ(d.out, "");
}

INSTANTIATE_TEST_SUITE_P(Matrix, JpxUnsupported, ::testing::ValuesIn(manifest("unsupported")),
                         [](const auto& info) { return info.param.name; });

//------------------------------------------------------------------------
// Images inside PDFs made by img2pdf
//------------------------------------------------------------------------

// The image XObject of a one-image PDF, parsed from its object.
struct PdfImage {
  // The whole file is kept, because the parsed stream reads its data from the memory stream over
  // these bytes.
  Bytes pdf;
  PdfObject obj;
  PdfImage(const Bytes& file) : pdf(file) {
    obj.makeNone();
    size_t filter = pdf.find("/JPXDecode");
    // The last " 0 obj" before the first "/JPXDecode" marks the object that holds the filter name.
    // The search then backs up to the start of that line.
    size_t start = pdf.rfind(" 0 obj", filter);
    start = pdf.rfind('\n', start) + 1;
    PdfLexer* lexer = new PdfLexer(nullptr, memStream(pdf));
    lexer->setPos(static_cast<FileOffset>(start));
    PdfParser parser(nullptr, lexer);
    PdfObject num, gen, keyword;
    // Number, generation and the "obj" keyword are read and thrown away, leaving the parser at the
    // object itself.
    parser.readObject(&num);
    parser.readObject(&gen);
    parser.readObject(&keyword);
    // Any messages printed while the stream object is built are discarded.
    testing::internal::CaptureStderr();
    parser.readObject(&obj);
    testing::internal::GetCapturedStderr();
    num.release();
    gen.release();
    keyword.release();
  }
  ~PdfImage() { obj.release(); }
  // Returns -1 when the key is missing or not an integer.
  int intEntry(const char* key) {
    PdfObject v;
    obj.getStream()->dict()->lookup(key, &v);
    int r = v.isInt() ? v.getInt() : -1;
    v.release();
    return r;
  }
  // Returns "" when the key is missing or not a name.
  std::string nameEntry(const char* key) {
    PdfObject v;
    obj.getStream()->dict()->lookup(key, &v);
    std::string r = v.isName() ? v.getName() : "";
    v.release();
    return r;
  }
};

class JpxInPdf : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(JpxInPdf, DecodesWithTheParametersOfTheImageDictionary) {
  const ManifestCase& c = GetParam();
  PdfImage image(jpxFixture(c.file));
  ASSERT_TRUE(image.obj.isStream());
  // The img2pdf image must carry /JPXDecode as its filter.
  EXPECT_EQ(image.nameEntry("Filter"), "JPXDecode");
  // The stored data of the image, decoded by a JPXStream of its own.
  BaseStream* base = image.obj.getStream()->baseStream();
  PdfObject none;
  none.makeNull();
  // Bounded by /Length from the stored start, so the decoder sees exactly the stored image bytes
  // and nothing after them.
  BaseStream* sub = base->makeSubStream(base->getStart(), true, image.intEntry("Length"), &none);
  JPXStream* jpx = new JPXStream(sub);
  int bits = 0;
  StreamColourMode mode = streamCSNone;
  testing::internal::CaptureStderr();
  jpx->imageParams(&bits, &mode);
  jpx->reset();
  Bytes out;
  for (int ch; (ch = jpx->readChar()) >= 0;) out += static_cast<char>(ch);
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors, "");
  EXPECT_EQ(jpx->imageWidth(), image.intEntry("Width"));
  EXPECT_EQ(jpx->imageHeight(), image.intEntry("Height"));
  EXPECT_EQ(bits, image.intEntry("BitsPerComponent"));
  // Any colour space other than DeviceRGB is expected to probe as grey.
  EXPECT_EQ(mode, image.nameEntry("ColorSpace") == "DeviceRGB" ? streamCSDeviceRGB : streamCSDeviceGray);
  EXPECT_EQ(jpx->componentCount(), c.components);
  EXPECT_EQ(md5Hex(out), c.expected);
  delete jpx;
}

TEST_P(JpxInPdf, DecodesThroughTheFilterChain) {
  const ManifestCase& c = GetParam();
  PdfImage image(jpxFixture(c.file));
  ASSERT_TRUE(image.obj.isStream());
  Stream* s = image.obj.getStream();
  // Unlike the test above, the filter chain supplies the decoder here.
  ASSERT_EQ(s->kind(), strJPX) << "the filter construction puts the JPX decoder on the stream";
  int bits = 0;
  StreamColourMode mode = streamCSNone;
  s->imageParams(&bits, &mode);
  s->reset();
  Bytes out;
  for (int ch; (ch = s->readChar()) >= 0;) out += static_cast<char>(ch);
  s->close();
  EXPECT_EQ(bits, c.bits);
  EXPECT_EQ(static_cast<int>(mode), c.mode);
  EXPECT_EQ(md5Hex(out), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Img2pdf, JpxInPdf, ::testing::ValuesIn(manifest("pdf")),
                         [](const auto& info) { return info.param.name; });

//------------------------------------------------------------------------
// Codestream surgery
//------------------------------------------------------------------------

std::string md5Of(const std::string& name) {
  // An unknown name gives "", which can never equal a 32-digit md5Hex.
  for (const ManifestCase& c : manifest("exact")) {
    if (c.name == name) return c.expected;
  }
  return "";
}

// Reads n bytes as a big-endian value with no bounds check; callers keep at+n within the data.
// Example: 00 00 01 2c gives 300.
unsigned int be(const Bytes& d, size_t at, int n) {
  unsigned int v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | static_cast<unsigned char>(d[at + i]);
  return v;
}

void putBe(Bytes* d, size_t at, unsigned int v, int n) {
  // Writes from the last byte backwards, shifting v right by 8 each time, so the low byte lands
  // last.
  for (int i = n - 1; i >= 0; --i, v >>= 8) (*d)[at + i] = static_cast<char>(v & 0xff);
}

// be16(0x1234) gives the bytes 12 34; be32 joins the high and low halves.
Bytes be16(unsigned int v) { return Bytes{static_cast<char>(v >> 8), static_cast<char>(v)}; }
Bytes be32(unsigned int v) { return be16(v >> 16) + be16(v & 0xffff); }

struct TilePart {
  // offset is where the part's 0xFF90 marker sits; length is its Psot, counted from that marker.
  size_t offset;
  unsigned int length;
  int tile;
  int part;
};

// The tile-parts of a codestream, walked through their Psot lengths.
std::vector<TilePart> tileParts(const Bytes& cs) {
  std::vector<TilePart> parts;
  // The walk starts at the first 0xFF90 in the data. Isot is read at +4, Psot at +6 and TPsot at
  // +10. Each part is reached by jumping Psot bytes from the one before.
  size_t at = cs.find("\xff\x90");
  // Stops when fewer than the 12 header bytes remain or when the bytes reached are not another
  // tile-part marker.
  while (at + 12 <= cs.size() && be(cs, at, 2) == 0xff90) {
    TilePart p{at, be(cs, at + 6, 4), static_cast<int>(be(cs, at + 4, 2)), static_cast<unsigned char>(cs[at + 10])};
    parts.push_back(p);
    at += p.length;
  }
  return parts;
}

TEST(JpxTileParts, LastTilePartWithoutLengthRunsToTheEnd) {
  Bytes cs = jpxFixture("gray8.j2k");
  std::vector<TilePart> parts = tileParts(cs);
  ASSERT_EQ(parts.size(), 1u);
  // Psot is set to 0, the value for a last tile-part that runs to the end of the codestream.
  putBe(&cs, parts[0].offset + 6, 0, 4);
  Decoded d = decodeJpx(cs);
  EXPECT_EQ(realErrors(d.errors), "");
  EXPECT_EQ(md5Hex(d.out), md5Of("gray8"));
}

TEST(JpxTileParts, TilesInAnyOrder) {
  Bytes cs = jpxFixture("tiles.j2k");
  std::vector<TilePart> parts = tileParts(cs);
  ASSERT_GT(parts.size(), 2u);
  // The main header is kept as is, and the tile-parts are appended from last to first.
  Bytes reordered = cs.substr(0, parts[0].offset);
  for (size_t i = parts.size(); i-- > 0;) reordered += cs.substr(parts[i].offset, parts[i].length);
  // The end marker is not inside any Psot span, so it has to be added again.
  reordered += "\xff\xd9";
  Decoded d = decodeJpx(reordered);
  EXPECT_EQ(realErrors(d.errors), "");
  EXPECT_EQ(md5Hex(d.out), md5Of("tiles"));
}

TEST(JpxTileParts, RepeatedTilePartZeroDoesNotSetTheTileUpAgain) {
  Bytes cs = jpxFixture("tileparts_l.j2k");
  std::vector<TilePart> parts = tileParts(cs);
  ASSERT_EQ(parts.size(), 3u);
  // The second part now also says it is part 0 of its tile. Decoding must still match the
  // untouched file.
  cs[parts[1].offset + 10] = 0;
  Decoded d = decodeJpx(cs);
  EXPECT_EQ(realErrors(d.errors), "");
  EXPECT_EQ(md5Hex(d.out), md5Of("tileparts_l"));
}

TEST(JpxTileParts, TileWithoutTilePartZeroFailsTheImage) {
  Bytes cs = jpxFixture("tileparts_l.j2k");
  std::vector<TilePart> parts = tileParts(cs);
  ASSERT_EQ(parts.size(), 3u);
  // Part 1 first.
  Bytes swapped = cs.substr(0, parts[0].offset) + cs.substr(parts[1].offset, parts[1].length) +
                  cs.substr(parts[0].offset, parts[0].length) + cs.substr(parts[2].offset);
  Decoded d = decodeJpx(swapped);
  // After the swap, part 1 begins where part 0 used to begin, so the reported position is that old
  // offset plus 4.
  EXPECT_NE(d.errors.find("Error (" + std::to_string(parts[0].offset + 4) +
                          "): Missing tile-part 0 of tile 0 in JPX stream\n"),
            std::string::npos)
      << d.errors;
  EXPECT_EQ(d.out, "");

  // A tile whose tile-parts are all missing.
  Bytes tiled = jpxFixture("tiles.j2k");
  std::vector<TilePart> tparts = tileParts(tiled);
  // Cuts the bytes from the second tile-part up to the third, leaving tile 1 without any part.
  Bytes dropped = tiled.substr(0, tparts[1].offset) + tiled.substr(tparts[2].offset);
  d = decodeJpx(dropped);
  EXPECT_NE(realErrors(d.errors).find("Missing tile-part 0 of tile 1 in JPX stream"), std::string::npos)
      << d.errors;
  EXPECT_EQ(d.out, "");
}

TEST(JpxCodestream, PackedPacketHeadersAreRefused) {
  Bytes cs = jpxFixture("gray8.j2k");
  size_t cod = cs.find("\xff\x52");
  // A PPM segment with length 4 and two zero body bytes is placed just before COD in the main
  // header.
  Bytes ppm = Bytes("\xff\x60", 2) + be16(4) + Bytes(1, '\0') + Bytes(1, '\0');
  cs.insert(cod, ppm);
  Decoded d = decodeJpx(cs);
  EXPECT_EQ(realErrors(d.errors), "Error: JPX stream uses packed packet headers (PPM), which is not supported\n");
  EXPECT_EQ(d.out, "");

  // In a tile-part header.
  cs = jpxFixture("gray8.j2k");
  std::vector<TilePart> parts = tileParts(cs);
  Bytes ppt = Bytes("\xff\x61", 2) + be16(4) + Bytes(1, '\0') + Bytes(1, '\0');
  // The PPT goes straight after the 12-byte SOT segment. Psot grows by its size so the part still
  // ends where its data ends.
  cs.insert(parts[0].offset + 12, ppt);
  putBe(&cs, parts[0].offset + 6, parts[0].length + static_cast<unsigned int>(ppt.size()), 4);
  d = decodeJpx(cs);
  EXPECT_EQ(realErrors(d.errors), "Error: JPX stream uses packed packet headers (PPT), which is not supported\n");
  EXPECT_EQ(d.out, "");
}

// A small codestream: one 8-bit component, one tile-part holding one empty
// packet per resolution level.
struct Siz {
  // The defaults give one 16×16 tile covering a 16×16 image.
  unsigned int xSize = 16, ySize = 16, xOffset = 0, yOffset = 0;
  unsigned int tileWidth = 16, tileHeight = 16, tileXOffset = 0, tileYOffset = 0;
  // Each entry is Ssiz, XRsiz, YRsiz. Ssiz holds the precision less one: 0x07 is 8-bit unsigned,
  // and 0x1d (29) is the 30 bits of precision_30.
  std::vector<Bytes> comps{Bytes("\x07\x01\x01", 3)};
};

// The length field counts itself and the body but not the marker, so a 3-byte body gets length 5.
Bytes markerSegment(int marker, const Bytes& body) {
  return Bytes{'\xff', static_cast<char>(marker)} + be16(static_cast<unsigned int>(body.size() + 2)) + body;
}

Bytes sizSegment(const Siz& s) {
  // Rsiz 0, then the image size, image offset, tile size, tile offset and the component count,
  // followed by one entry per component.
  Bytes body = be16(0) + be32(s.xSize) + be32(s.ySize) + be32(s.xOffset) + be32(s.yOffset) + be32(s.tileWidth) +
               be32(s.tileHeight) + be32(s.tileXOffset) + be32(s.tileYOffset) +
               be16(static_cast<unsigned int>(s.comps.size()));
  for (const Bytes& c : s.comps) body += c;
  return markerSegment(0x51, body);
}

Bytes codSegment(int decompositions = 0, int blockExp = 4, int layers = 1) {
  // Style 0, progression 0, layers, MCT 0, decomposition levels, the code-block width and height
  // exponents less 2, block style 0 and transform 1. blockExp 4 gives 64×64 blocks, and 9 gives
  // the 2048 of code_block_2048.
  Bytes body = Bytes{0, 0} + be16(static_cast<unsigned int>(layers)) +
               Bytes{0, static_cast<char>(decompositions), static_cast<char>(blockExp), static_cast<char>(blockExp),
                     0, 1};
  return markerSegment(0x52, body);
}

Bytes qcdSegment(int decompositions = 0) {
  // 0x40 is no quantization with 2 guard bits.
  Bytes body(1, '\x40');
  // One exponent byte per subband: three per level plus the lowest band. Two levels need 7 bytes,
  // which is why too_few_steps fails with qcdSegment(1)'s 4. Exponent 9 sits in the top five bits.
  for (int i = 0; i < 3 * decompositions + 1; ++i) body += static_cast<char>(9 << 3);
  return markerSegment(0x5c, body);
}

Bytes tilePart(int tile, const Bytes& packets, unsigned int psot = 0xffffffff) {
  // Isot, a Psot placeholder, TPsot 0 and TNsot 1. The start-of-data marker and the packets
  // follow.
  Bytes body = be16(static_cast<unsigned int>(tile)) + be32(0) + Bytes(1, '\0') + Bytes(1, '\x01');
  Bytes tp = markerSegment(0x90, body) + "\xff\x93" + packets;
  // The default sentinel makes Psot the part's own full length; any other value is written as
  // given.
  putBe(&tp, 6, psot == 0xffffffff ? static_cast<unsigned int>(tp.size()) : psot, 4);
  return tp;
}

Bytes codestream(const Siz& s, const Bytes& main, const Bytes& tiles) {
  // SOC, SIZ, the rest of the main header, the tile-parts, then EOC.
  return Bytes("\xff\x4f", 2) + sizSegment(s) + main + tiles + "\xff\xd9";
}

// Packet-header bits, most significant first, with a 0 bit stuffed after
// every 0xFF byte.
struct HeaderBits {
  Bytes bytes;
  int count = 0;
  unsigned int current = 0;
  void put(unsigned int value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      // After a 0xFF byte the next byte takes only 7 bits, so its top bit stays 0.
      int room = !bytes.empty() && static_cast<unsigned char>(bytes.back()) == 0xff ? 7 : 8;
      current = current << 1 | ((value >> i) & 1);
      // A byte is written once it holds as many bits as it has room for; after 0xFF that is a
      // 7-bit value below 0x80.
      if (++count == room) flush();
    }
  }
  void flush() {
    bytes += static_cast<char>(current);
    current = 0;
    count = 0;
  }
  Bytes finish() {
    // A partial last byte is padded with zero bits up to its room.
    if (count) {
      int room = !bytes.empty() && static_cast<unsigned char>(bytes.back()) == 0xff ? 7 : 8;
      current <<= room - count;
      flush();
    }
    // A trailing 0xFF gets a zero byte after it, so the header never ends in 0xFF.
    if (!bytes.empty() && static_cast<unsigned char>(bytes.back()) == 0xff) bytes += '\0';
    return bytes;
  }
};

TEST(JpxCodestream, DeepestBitPlanesStayWithinTheSampleRange) {
  // One 4 x 4 block, no quantization with 7 guard bits and exponent 31: 37
  // magnitude bit planes, of which 31 can be coded. The packet gives it 164
  // coding passes (the longest pass-count code) over data of 0xFF bytes.
  Siz s;
  s.xSize = s.ySize = s.tileWidth = s.tileHeight = 4;
  Bytes qcd = markerSegment(0x5c, Bytes{static_cast<char>(0xe0), static_cast<char>(31 << 3)});
  HeaderBits h;
  h.put(1, 1);        // packet present
  h.put(1, 1);        // included (inclusion tree)
  h.put(1, 1);        // no zero bit planes
  h.put(0xf, 4);      // passes: 11 11 ...
  h.put(0x1f, 5);     //   11111 ...
  h.put(127, 7);      //   1111111: 37 + 127 = 164
  h.put(0, 1);        // Lblock stays 3
  h.put(8, 3 + 7);    // 8 bytes of data
  Bytes packet = h.finish() + Bytes(8, '\xff');
  // codSegment(0, 2) gives 16×16 code-blocks, so the 4×4 image is a single block.
  Decoded d = decodeJpx(codestream(s, codSegment(0, 2) + qcd, tilePart(0, packet)));
  EXPECT_EQ(realErrors(d.errors), "");
  // 4×4 samples at 8 bits make 16 bytes.
  EXPECT_EQ(d.out.size(), 16u);
}

TEST(JpxCodestream, CodingStyleBeforeSizeIsAnError) {
  Siz s;
  // COD comes before SIZ in the main header, out of the required order.
  Bytes cs = Bytes("\xff\x4f", 2) + codSegment() + sizSegment(s) + qcdSegment() + tilePart(0, Bytes(1, '\0')) +
             "\xff\xd9";
  Decoded d = decodeJpx(cs);
  EXPECT_EQ(realErrors(d.errors), "Error: Error in JPX COD marker segment\n");
  EXPECT_EQ(d.out, "");
}

TEST(JpxCodestream, EmptyPacketsGiveTheMidGrey) {
  Siz s;
  Decoded d = decodeJpx(codestream(s, codSegment() + qcdSegment(), tilePart(0, Bytes(1, '\0'))));
  // Compared without realErrors: the notice for a bare codestream is the only message.
  EXPECT_EQ(d.errors, "Error (0): Naked JPEG 2000 codestream, missing JP2/JPX wrapper\n");
  // Empty packets leave every coefficient at zero, and the level shift turns that into 128 for
  // 8-bit unsigned samples, across 16×16 = 256 bytes.
  EXPECT_EQ(d.out, Bytes(256, '\x80'));
}

TEST(JpxCodestream, HostileHeadersAreRefusedWithTheirMessage) {
  struct Case {
    const char* name;
    Siz siz;
    Bytes main;
    std::string message;
  };
  Siz zeroTile;
  zeroTile.tileWidth = 0;
  Siz zeroSeparation;
  zeroSeparation.comps = {Bytes("\x07\x00\x01", 3)};
  Siz offsetPastSize;
  offsetPastSize.xOffset = 16;
  Siz tileOffsetPastImage;
  tileOffsetPastImage.xOffset = 4;
  tileOffsetPastImage.tileXOffset = 5;
  Siz noComponents;
  noComponents.comps.clear();
  Siz tooManyTiles;
  tooManyTiles.xSize = tooManyTiles.ySize = 300;
  // 300×300 one-pixel tiles make 90000 tiles.
  tooManyTiles.tileWidth = tooManyTiles.tileHeight = 1;
  Siz huge;
  huge.xSize = huge.ySize = 0x7fffffff;
  huge.tileWidth = huge.tileHeight = 0x7fffffff;
  Siz beyondInt;
  // 0x80000000 is just past the largest signed 32-bit int.
  beyondInt.xSize = 0x80000000u;
  Siz deep;
  deep.comps = {Bytes("\x1d\x01\x01", 3)};
  Siz emptyComponent;
  emptyComponent.xOffset = 15;
  // With XRsiz 255 the component spans ceil(16/255) − ceil(15/255) = 1 − 1 = 0 columns.
  emptyComponent.comps = {Bytes("\x07\xff\x01", 3)};
  Siz plain;
  std::vector<Case> cases = {
      {"zero_tile_width", zeroTile, codSegment() + qcdSegment(), "Error in JPX SIZ marker segment"},
      {"zero_separation", zeroSeparation, codSegment() + qcdSegment(), "Error in JPX SIZ marker segment"},
      {"offset_past_size", offsetPastSize, codSegment() + qcdSegment(), "Error in JPX SIZ marker segment"},
      {"tile_offset_past_image", tileOffsetPastImage, codSegment() + qcdSegment(), "Error in JPX SIZ marker segment"},
      {"no_components", noComponents, codSegment() + qcdSegment(), "Error in JPX SIZ marker segment"},
      {"too_many_tiles", tooManyTiles, codSegment() + qcdSegment(), "Bad tile count in JPX SIZ marker segment"},
      {"too_many_samples", huge, codSegment() + qcdSegment(), "JPX image is too large"},
      {"size_beyond_int", beyondInt, codSegment() + qcdSegment(), "Error in JPX SIZ marker segment"},
      {"precision_30", deep, codSegment() + qcdSegment(),
       "JPX stream uses component precisions above 24 bits, which is not supported"},
      {"empty_component", emptyComponent, codSegment() + qcdSegment(), "Error in JPX SIZ marker segment"},
      {"decompositions_33", plain, codSegment(33) + qcdSegment(), "Error in JPX COD marker segment"},
      {"code_block_2048", plain, codSegment(0, 9) + qcdSegment(), "Error in JPX COD marker segment"},
      {"too_few_steps", plain, codSegment(2) + qcdSegment(1), "Error in JPX QCD marker segment"},
      {"coc_before_cod", plain,
       markerSegment(0x53, Bytes("\x00\x00\x00\x04\x04\x00\x01", 7)) + codSegment() + qcdSegment(),
       "JPX COC marker segment before COD segment"},
      {"qcc_before_qcd", plain, codSegment() + markerSegment(0x5d, Bytes("\x00\x40\x48", 3)) + qcdSegment(),
       "JPX QCC marker segment before QCD segment"},
      {"missing_qcd", plain, codSegment(), "Missing QCD marker segment in JPX stream"},
  };
  for (const Case& c : cases) {
    // Every case shares the same tile-part with one zero byte of packet data.
    Decoded d = decodeJpx(codestream(c.siz, c.main, tilePart(0, Bytes(1, '\0'))));
    std::string errors = realErrors(d.errors);
    EXPECT_NE(errors.find(c.message), std::string::npos) << c.name << ": " << errors;
    // Exactly one error line is allowed: the refusal must not be followed by further messages.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << c.name << ": " << errors;
    EXPECT_EQ(d.out, "") << c.name;
  }
}

TEST(JpxCodestream, ManyLayersAndLevelsWithLittleDataEndWithTheData) {
  // 65535 layers of 40 components with 33 resolution levels each: the
  // packets that the data holds are read, the rest are missing.
  Siz s;
  s.comps.assign(40, Bytes("\x07\x01\x01", 3));
  // 32 decompositions give 33 resolution levels. With 65535 layers, only the first packets fit in
  // the 64 zero bytes.
  Decoded d = decodeJpx(codestream(s, codSegment(32, 4, 65535) + qcdSegment(32), tilePart(0, Bytes(64, '\0'))));
  EXPECT_EQ(realErrors(d.errors), "");
  // Packets missing from every component still give mid-grey: 16·16·40 bytes of 0x80.
  EXPECT_EQ(d.out, Bytes(16 * 16 * 40, '\x80'));
}

TEST(JpxCodestream, LevelsAndBlocksCountAgainstTheMemoryLimit) {
  Limits saved = engineLimits;
  // 64·256 is exactly the samples of sixty-four 16×16 components, so only the extra level and
  // block storage can push the image over the limit.
  engineLimits.jpxMaxSamples = 64 * 256;
  Siz s;
  s.comps.assign(64, Bytes("\x07\x01\x01", 3));
  Decoded d = decodeJpx(codestream(s, codSegment(32) + qcdSegment(32), tilePart(0, Bytes(1, '\0'))));
  // The limit is restored right after decoding, so later tests run with the normal one.
  engineLimits = saved;
  EXPECT_EQ(realErrors(d.errors), "Error: JPX image is too large\n");
  EXPECT_EQ(d.out, "");
}

TEST(JpxCodestream, SampleLimitIsCheckedBeforeAnyPlaneIsMade) {
  Limits saved = engineLimits;
  // One below the 256 samples of the default image.
  engineLimits.jpxMaxSamples = 255;
  Siz s;
  Decoded d = decodeJpx(codestream(s, codSegment() + qcdSegment(), tilePart(0, Bytes(1, '\0'))));
  engineLimits = saved;
  EXPECT_NE(d.errors.find("JPX image is too large"), std::string::npos);
  EXPECT_EQ(d.out, "");
}

//------------------------------------------------------------------------
// Boxes
//------------------------------------------------------------------------

struct Box {
  std::string type;
  Bytes body;
};

// Walks top-level boxes between from and to. A length of 0 takes the rest of the range. Each body
// excludes the 8-byte length-and-type header.
std::vector<Box> boxes(const Bytes& d, size_t from, size_t to) {
  std::vector<Box> out;
  while (from + 8 <= to) {
    unsigned int len = be(d, from, 4);
    if (len == 0) len = static_cast<unsigned int>(to - from);
    out.push_back(Box{d.substr(from + 4, 4), d.substr(from + 8, len - 8)});
    from += len;
  }
  return out;
}

Bytes box(const std::string& type, const Bytes& body) {
  // The 32-bit length includes the 8 header bytes.
  return be32(static_cast<unsigned int>(body.size() + 8)) + type + body;
}

// A JP2 file rebuilt from the fixture rgb8_jp2.jp2 with its header boxes
// changed by edit.
template <typename Edit>
Bytes rebuiltJp2(Edit edit) {
  Bytes jp2 = jpxFixture("rgb8_jp2.jp2");
  std::vector<Box> top = boxes(jp2, 0, jp2.size());
  std::vector<Box> header;
  Bytes out, codestreamBox;
  // jp2h children go into header, and the codestream box is rebuilt from its body. All other boxes
  // are copied into out in their order. edit decides where header and codestream go.
  for (const Box& b : top) {
    if (b.type == "jp2h") {
      header = boxes(b.body, 0, b.body.size());
    } else if (b.type == "jp2c") {
      codestreamBox = box("jp2c", b.body);
    } else {
      out += box(b.type, b.body);
    }
  }
  return edit(out, header, codestreamBox);
}

Bytes superbox(const std::vector<Box>& header) {
  Bytes body;
  for (const Box& b : header) body += box(b.type, b.body);
  return box("jp2h", body);
}

Bytes colourBox(int precedence, unsigned int space) {
  // Method 1 (enumerated), the precedence, approximation 0, then the 32-bit space number.
  return box("colr", Bytes{1, static_cast<char>(precedence), 0} + be32(space));
}

TEST(JpxBoxes, HeaderBoxesOutsideTheSuperboxDecodeTheSame) {
  Bytes flat = rebuiltJp2([](const Bytes& head, const std::vector<Box>& header, const Bytes& cs) {
    Bytes out = head;
    for (const Box& b : header) out += box(b.type, b.body);
    return out + cs;
  });
  Decoded d = decodeJpx(flat);
  EXPECT_EQ(d.errors, "");
  EXPECT_EQ(md5Hex(d.out), md5Of("rgb8_jp2"));
  EXPECT_EQ(d.mode, streamCSDeviceRGB);
}

TEST(JpxBoxes, ColourSpecificationPrecedence) {
  struct Case {
    int firstPrecedence, secondPrecedence;
    StreamColourMode expected;
  } cases[] = {{0, 1, streamCSDeviceGray}, {0, 0, streamCSDeviceRGB}, {1, 0, streamCSDeviceRGB}};
  for (const Case& c : cases) {
    Bytes file = rebuiltJp2([&](const Bytes& head, const std::vector<Box>& header, const Bytes& cs) {
      std::vector<Box> h;
      for (const Box& b : header) {
        if (b.type != "colr") h.push_back(b);
      }
      Bytes sup = superbox(h);
      // First sRGB, then greyscale.
      return head + sup + colourBox(c.firstPrecedence, 16) + colourBox(c.secondPrecedence, 17) + cs;
    });
    Decoded d = decodeJpx(file);
    EXPECT_EQ(d.mode, c.expected) << c.firstPrecedence << " " << c.secondPrecedence;
    // The colour choice changes only the reported mode, never the samples.
    EXPECT_EQ(md5Hex(d.out), md5Of("rgb8_jp2"));
  }
}

TEST(JpxBoxes, IccColourIsSkippedAndTheImageStillDecodes) {
  Bytes file = rebuiltJp2([](const Bytes& head, const std::vector<Box>& header, const Bytes& cs) {
    std::vector<Box> h;
    for (const Box& b : header) {
      if (b.type != "colr") h.push_back(b);
    }
    // Method 2 followed by 40 filler bytes.
    h.push_back(Box{"colr", Bytes{2, 0, 0} + Bytes(40, 'x')});
    return head + superbox(h) + cs;
  });
  Decoded d = decodeJpx(file);
  EXPECT_NE(d.errors.find("JPX stream has no supported color spec"), std::string::npos) << d.errors;
  EXPECT_EQ(md5Hex(d.out), md5Of("rgb8_jp2"));
}

TEST(JpxBoxes, DamagedBoxesEndTheFileOrFailIt) {
  struct Case {
    const char* name;
    std::function<Bytes(const Bytes&, const std::vector<Box>&, const Bytes&)> edit;
    // An empty message also means the decoder must print nothing.
    std::string message;  // empty: no message, and no image
  };
  std::vector<Case> cases = {
      {"length_5_before_codestream",
       [](const Bytes& head, const std::vector<Box>& header, const Bytes& cs) {
         // A declared length of 5 is shorter than a box header, which ends the box list before any
         // codestream: no message and no image.
         return head + superbox(header) + be32(5) + "junk" + cs;
       },
       ""},
      {"large_box",
       [](const Bytes& head, const std::vector<Box>& header, const Bytes& cs) {
         // Length 1 means a 64-bit length follows. Its high word of 1 exceeds 2^32. cs.substr(8)
         // drops the old codestream box header.
         return head + superbox(header) + be32(1) + "jp2c" + be32(1) + be32(40) + cs.substr(8);
       },
       "JPX stream contains a box larger than 2^32 bytes"},
      {"short_image_header",
       [](const Bytes& head, const std::vector<Box>& header, const Bytes& cs) {
         // An image header box of only 10 bytes.
         return head + box("jp2h", box("ihdr", Bytes(10, '\0'))) + cs;
       },
       "Unexpected EOF in JPX stream"},
      {"bits_before_image_header",
       [](const Bytes& head, const std::vector<Box>& header, const Bytes& cs) {
         return head + box("bpcc", Bytes(3, '\x07')) + superbox(header) + cs;
       },
       "Found bits per component box before image header box in JPX stream"},
      {"component_count_differs_from_codestream",
       [](const Bytes& head, const std::vector<Box>& header, const Bytes& cs) {
         std::vector<Box> h = header;
         for (Box& b : h) {
           // Offset 8 in the image header, after height and width, is set to a component count of
           // 1, which differs from the codestream's.
           if (b.type == "ihdr") putBe(&b.body, 8, 1, 2);
         }
         return head + superbox(h) + cs;
       },
       "Different number of components in JPX SIZ marker segment"},
      {"unknown_colour_space",
       [](const Bytes& head, const std::vector<Box>& header, const Bytes& cs) {
         // Space 19 is an enumerated value that the decoder does not recognise.
         return head + superbox(header) + colourBox(0, 19) + cs;
       },
       "Error in JPX color spec"},
  };
  for (const Case& c : cases) {
    Bytes file = rebuiltJp2(c.edit);
    Decoded d = decodeJpx(file);
    if (c.message.empty()) {
      EXPECT_EQ(d.errors, "") << c.name;
    } else {
      EXPECT_NE(d.errors.find(c.message), std::string::npos) << c.name << ": " << d.errors;
    }
    EXPECT_EQ(d.out, "") << c.name;
  }
}

TEST(JpxBoxes, CodestreamBoxToTheEndOfTheFile) {
  Bytes file = rebuiltJp2([](const Bytes& head, const std::vector<Box>& header, const Bytes& cs) {
    // The length is rewritten as 0 and the old type and body are kept, so the box runs to the end
    // of the file.
    return head + superbox(header) + be32(0) + cs.substr(4);
  });
  Decoded d = decodeJpx(file);
  EXPECT_EQ(d.errors, "");
  EXPECT_EQ(md5Hex(d.out), md5Of("rgb8_jp2"));
}

//------------------------------------------------------------------------
// The stream interface
//------------------------------------------------------------------------

TEST(JpxStreamInterface, ResetStartsOverAndPeekDoesNotConsume) {
  Bytes data = jpxFixture("rgb8_jp2.jp2");
  JPXStream* s = new JPXStream(memStream(data));
  Bytes first, second;
  s->reset();
  for (int c; (c = s->readChar()) >= 0;) {
    first += static_cast<char>(c);
    // The probe happens halfway through, after 100 output bytes.
    if (first.size() == 100) {
      // Probing the parameters in the middle of a pass changes nothing.
      int bits = 0;
      StreamColourMode mode = streamCSNone;
      s->imageParams(&bits, &mode);
      EXPECT_EQ(bits, 8);
    }
  }
  s->reset();
  // Each byte is peeked and then read, so peeking must not consume anything.
  for (int c; (c = s->peekChar()) >= 0;) second += static_cast<char>(s->readChar());
  EXPECT_EQ(first, second);
  EXPECT_EQ(md5Hex(first), md5Of("rgb8_jp2"));
  EXPECT_EQ(s->kind(), strJPX);
  // At PostScript level 2 the stream offers no filter text.
  EXPECT_EQ(s->psFilter(2, ""), nullptr);
  delete s;
}

//------------------------------------------------------------------------
// Damaged data
//------------------------------------------------------------------------

// Every prefix of a few files (in steps) and random bit flips decode to an
// image or to nothing, never beyond the buffers (the sanitizers watch).
TEST(JpxDamage, TruncatedAndFlippedFilesEndCleanly) {
  const char* files[] = {"tileparts_r.j2k", "ict_rgb8_jp2_layers.jp2", "signed12_subsampled.j2k",
                         "small_tiles_offsets_rpcl.j2k", "sop_eph.j2k"};
  // A fixed seed makes the flips the same on every run.
  std::mt19937 rng(12345);
  // A flipped size field may declare a large image: keep such images small.
  Limits saved = engineLimits;
  // 1<<16 samples is the limit.
  engineLimits.jpxMaxSamples = 1 << 16;
  for (const char* name : files) {
    Bytes data = jpxFixture(name);
    // About 20 prefixes, the empty one included. A file of 1900 bytes steps by 101.
    for (size_t len = 0; len < data.size(); len += 1 + data.size() / 19) {
      // Only the ending matters here: the output and messages are ignored.
      decodeJpx(data.substr(0, len), true);
    }
    for (int i = 0; i < 30; ++i) {
      Bytes damaged = data;
      // Between one and four flips, each toggling one random bit of a random byte.
      int flips = 1 + static_cast<int>(rng() % 4);
      for (int k = 0; k < flips; ++k) {
        size_t at = rng() % damaged.size();
        damaged[at] = static_cast<char>(damaged[at] ^ (1 << (rng() % 8)));
      }
      Decoded d = decodeJpx(damaged, true);
      if (!d.out.empty()) {
        // Any output must hold at least one bit per declared sample.
        EXPECT_EQ(static_cast<long long>(d.out.size()) * 8 >=
                      static_cast<long long>(d.width) * d.height * d.components,
                  true)
            << name;
      }
    }
  }
  // Restored only after the loop, since every decode above depends on the lowered limit.
  engineLimits = saved;
}

}  // namespace
