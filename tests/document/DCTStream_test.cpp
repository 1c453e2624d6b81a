// The DCT decoder against files made by cjpeg, jpegtran and libjpeg, decoded
// by djpeg -dct int -nosmooth (or libjpeg with the same settings for four
// components), and on damaged and hand-made files.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DecoderTestSupport.h"
#include "document/DCTStream.h"

using namespace decodertest;

namespace {

std::string decodeJpeg(const std::string& jpeg, std::string* errors = nullptr) {
  std::string out;
  std::string err = captureErrors([&] {
    DCTStream s(memStream(jpeg));
    out = readAll(&s);
  });
  if (errors) *errors = err;
  return out;
}

struct Diff {
  int max = 0;
  double mean = 0;
};

Diff compare(const std::string& a, const std::string& b) {
  Diff d;
  if (a.size() != b.size() || a.empty()) {
    d.max = 256;
    return d;
  }
  long long sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    int v = std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]));
    sum += v;
    if (v > d.max) d.max = v;
  }
  d.mean = static_cast<double>(sum) / a.size();
  return d;
}

struct JpegCase {
  std::string name;
  int width, height, comps;
};

std::vector<JpegCase> cases() {
  std::vector<JpegCase> v;
  std::ifstream in(dataPath("dct/cases.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    JpegCase c;
    ls >> c.name >> c.width >> c.height >> c.comps;
    v.push_back(c);
  }
  return v;
}

}  // namespace

TEST(DCTStream, MatchesTheReferenceDecoder) {
  std::vector<JpegCase> all = cases();
  ASSERT_EQ(all.size(), 16u);
  for (const JpegCase& c : all) {
    SCOPED_TRACE(c.name);
    std::string err;
    std::string got = decodeJpeg(fixture("dct/" + c.name + ".jpg"), &err);
    std::string want = fixture("dct/" + c.name + ".raw");
    ASSERT_EQ(got.size(), static_cast<size_t>(c.width) * c.height * c.comps);
    Diff d = compare(got, want);
    std::printf("%-28s max %d mean %.3f\n", c.name.c_str(), d.max, d.mean);
    EXPECT_LE(d.max, 3);
    EXPECT_LT(d.mean, 0.5);
    if (c.name.find("dc-only") == std::string::npos) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find("Bad DCT header"), std::string::npos) << err;  // the data ends before EOI
    }
  }
}

// ---------------------------------------------------------------------------
// Changing real files.

namespace {

// Offset of the nth (from 0) marker 0xff code outside entropy-coded data
// is not known without parsing; the fixtures are small and marker codes
// searched for here do not occur as data.
size_t findMarker(const std::string& jpeg, int code, int nth = 0) {
  for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (static_cast<unsigned char>(jpeg[i]) == 0xff && static_cast<unsigned char>(jpeg[i + 1]) == code) {
      if (nth-- == 0) return i;
    }
  }
  return std::string::npos;
}

size_t segmentLength(const std::string& jpeg, size_t at) {
  return 2 + (static_cast<unsigned char>(jpeg[at + 2]) << 8 | static_cast<unsigned char>(jpeg[at + 3]));
}

std::string removeSegment(std::string jpeg, int code) {
  size_t at = findMarker(jpeg, code);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) jpeg.erase(at, segmentLength(jpeg, at));
  return jpeg;
}

// Inserts a segment right after SOI.
std::string insertSegment(std::string jpeg, int code, const std::string& body) {
  std::string seg = {'\xff', static_cast<char>(code), static_cast<char>((body.size() + 2) >> 8),
                     static_cast<char>((body.size() + 2) & 0xff)};
  jpeg.insert(2, seg + body);
  return jpeg;
}

std::string adobe(int transform) {
  return std::string("Adobe\0\x64\0\0\0\0", 11) + static_cast<char>(transform);
}

// Offset of the first frame header's fields (after its length).
size_t frameFields(const std::string& jpeg) {
  size_t at = findMarker(jpeg, 0xc0);
  if (at == std::string::npos) at = findMarker(jpeg, 0xc2);
  return at + 4;
}

// YCbCr to RGB as the decoder converts, for checking untransformed output.
std::string toRgb(const std::string& ycc, int comps) {
  std::string out = ycc;
  for (size_t i = 0; i + comps <= out.size(); i += comps) {
    int y = static_cast<unsigned char>(ycc[i]);
    int c = static_cast<unsigned char>(ycc[i + 1]) - 128;
    int d = static_cast<unsigned char>(ycc[i + 2]) - 128;
    int rgb[3] = {(y * 65536 + 91881 * d + 32768) >> 16, (y * 65536 - 22553 * c - 46802 * d + 32768) >> 16,
                  (y * 65536 + 116130 * c + 32768) >> 16};
    for (int k = 0; k < 3; ++k) {
      int v = rgb[k] < 0 ? 0 : (rgb[k] > 255 ? 255 : rgb[k]);
      out[i + k] = static_cast<char>(comps == 4 ? 255 - v : v);
    }
  }
  return out;
}

}  // namespace

TEST(DCTStream, ProgressiveFilesMatchTheirBaselineTwins) {
  std::string base = decodeJpeg(fixture("dct/rgb-444.jpg"));
  expectSameBytes(decodeJpeg(fixture("dct/rgb-444-progressive.jpg")), base);
  expectSameBytes(decodeJpeg(fixture("dct/rgb-420-progressive-restart.jpg")), decodeJpeg(fixture("dct/rgb-420.jpg")));
}

TEST(DCTStream, ResetGivesTheSameBytesAgain) {
  for (const char* name : {"dct/rgb-420.jpg", "dct/rgb-420-progressive.jpg"}) {
    std::string jpeg = fixture(name);
    DCTStream s(memStream(jpeg));
    std::string first = readAll(&s);
    std::string second = readAll(&s);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, second) << name;
  }
}

TEST(DCTStream, ColourTransformFollowsTheData) {
  std::string jpeg = fixture("dct/rgb-444.jpg");
  std::string converted = decodeJpeg(jpeg);
  // Component ids R, G, B and no JFIF segment: delivered untouched.
  std::string rgbIds = removeSegment(jpeg, 0xe0);
  size_t f = frameFields(rgbIds);
  rgbIds[f + 6] = 82;
  rgbIds[f + 9] = 71;
  rgbIds[f + 12] = 66;
  size_t sos = findMarker(rgbIds, 0xda);
  rgbIds[sos + 5] = 82;
  rgbIds[sos + 7] = 71;
  rgbIds[sos + 9] = 66;
  std::string raw = decodeJpeg(rgbIds);
  ASSERT_EQ(raw.size(), converted.size());
  EXPECT_TRUE(raw != converted);
  EXPECT_EQ(toRgb(raw, 3), converted);
  // The same ids with a JFIF segment: converted.
  std::string withJfif = jpeg;
  f = frameFields(withJfif);
  withJfif[f + 6] = 82;
  withJfif[f + 9] = 71;
  withJfif[f + 12] = 66;
  sos = findMarker(withJfif, 0xda);
  withJfif[sos + 5] = 82;
  withJfif[sos + 7] = 71;
  withJfif[sos + 9] = 66;
  EXPECT_EQ(decodeJpeg(withJfif), converted);
  // An Adobe segment with transform 0: untouched whatever the ids.
  EXPECT_EQ(decodeJpeg(insertSegment(jpeg, 0xee, adobe(0))), raw);
  // Four components: YCCK with transform 2 converts to CMYK (checked against
  // libjpeg by the reference test); without the Adobe segment it stays YCCK.
  std::string ycck = fixture("dct/ycck-420.jpg");
  std::string cmyk = decodeJpeg(ycck);
  std::string untouched = decodeJpeg(removeSegment(ycck, 0xee));
  ASSERT_EQ(untouched.size(), cmyk.size());
  EXPECT_EQ(toRgb(untouched, 4), cmyk);
}

TEST(DCTStream, GreyImageIgnoresItsSamplingFactors) {
  std::string jpeg = fixture("dct/grey.jpg");
  std::string patched = jpeg;
  size_t f = frameFields(patched);
  patched[f + 7] = 0x22;
  EXPECT_EQ(decodeJpeg(patched), decodeJpeg(jpeg));
}

TEST(DCTStream, RefusedFiles) {
  std::string rgb = fixture("dct/rgb-420.jpg");
  std::string grey = fixture("dct/grey.jpg");
  auto patch = [](std::string s, size_t at, int v) {
    s[at] = static_cast<char>(v);
    return s;
  };
  size_t rf = frameFields(rgb), gf = frameFields(grey);
  size_t dht = findMarker(rgb, 0xc4);
  size_t sof = rf - 4;
  std::string secondFrame = rgb;
  secondFrame.insert(findMarker(rgb, 0xda), rgb.substr(sof, segmentLength(rgb, sof)));
  std::string manyCounts = rgb;
  for (int i = 0; i < 16; ++i) manyCounts[dht + 5 + i] = 20;  // 320 symbols
  std::string dri = insertSegment(rgb, 0xdd, std::string("\0\x01\0", 3));
  struct {
    const char* name;
    std::string jpeg;
    const char* message;
  } rows[] = {
      {"arithmetic coding", fixture("dct/arithmetic.jpg"), "Unknown DCT marker <c9>"},
      {"12-bit samples", patch(grey, gf, 12), "Bad DCT precision 12"},
      {"five components", patch(grey, gf + 5, 5), "Bad number of components in DCT stream"},
      {"scan with more components than the frame", patch(grey, findMarker(grey, 0xda) + 4, 2),
       "Bad number of components in DCT stream"},
      {"second frame header", secondFrame, "Bad DCT header: second frame header"},
      {"Huffman counts above 256", manyCounts, "Bad DCT Huffman table"},
      {"Huffman table number 4", patch(rgb, dht + 4, 0x04), "Bad DCT Huffman table"},
      {"quantization table number 4", patch(rgb, frameFields(rgb) + 8, 4), "Bad DCT quantization table"},
      {"sampling factor not dividing", patch(rgb, rf + 10, 0x33), "Bad DCT sampling factors"},
      {"sampling factor 0", patch(rgb, rf + 10, 0x10), "Bad DCT sampling factors"},
      {"width 0", patch(patch(rgb, rf + 3, 0), rf + 4, 0), "Bad DCT image size (0 x 29)"},
      {"restart interval of length 3", dri, "Bad DCT restart interval"},
      {"APP14 that is not Adobe", insertSegment(rgb, 0xee, "Ducky and more"), "Bad DCT Adobe APP14 marker"},
      {"APP0 cut off", rgb.substr(0, 12), "Bad DCT APP0 marker"},
      {"no frame", rgb.substr(0, 2), "Bad DCT header"},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::string err;
    EXPECT_EQ(decodeJpeg(r.jpeg, &err), "");
    EXPECT_NE(err.find(r.message), std::string::npos) << err;
  }
  // Segments the decoder does not need are skipped.
  EXPECT_EQ(decodeJpeg(insertSegment(insertSegment(rgb, 0xfe, "a comment"), 0xe1, "Exif\0\0junk")), decodeJpeg(rgb));
}

TEST(DCTStream, TruncatedBaselineGivesTheCompleteRows) {
  // Interleaved baseline of two MCU rows cut inside the second: the first
  // MCU row, then the end. (Progressive data cut after its first scan is
  // among the reference cases.)
  std::string jpeg = fixture("dct/rgb-420.jpg");
  std::string full = decodeJpeg(jpeg);
  size_t mcuRow = 43 * 3 * 16;
  std::string err;
  std::string cut = decodeJpeg(jpeg.substr(0, jpeg.size() - 100), &err);
  EXPECT_EQ(cut.size(), mcuRow);
  EXPECT_EQ(cut, full.substr(0, cut.size()));
  EXPECT_EQ(decodeJpeg(jpeg.substr(0, jpeg.size() / 3)), "");
}

TEST(DCTStream, RestartMarkersMustComeInOrder) {
  std::string jpeg = fixture("dct/rgb-444-restart-mcus.jpg");  // a restart marker after every MCU
  std::string full = decodeJpeg(jpeg);
  // The 8th restart marker (D7) is followed by D0 again: decoding passes it.
  ASSERT_NE(findMarker(jpeg, 0xd0, 1), std::string::npos);
  // Damage the 9th marker (the second D0) into D2: decoding stops at that
  // MCU, in the second MCU row; the first row stands.
  std::string bad = jpeg;
  bad[findMarker(jpeg, 0xd0, 1) + 1] = static_cast<char>(0xd2);
  std::string err;
  std::string got = decodeJpeg(bad, &err);
  EXPECT_NE(err.find("Bad DCT data: incorrect restart marker"), std::string::npos) << err;
  EXPECT_EQ(got, full.substr(0, 43 * 3 * 8));
}

// ---------------------------------------------------------------------------
// Hand-made files: flat images whose every block is coded in two bits.

namespace {

std::string word(int v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xff)}; }

std::string jpegSegment(int code, const std::string& body) {
  return std::string{'\xff', static_cast<char>(code)} + word(static_cast<int>(body.size()) + 2) + body;
}

// A baseline image of `comps` components (the first sampled `factors`,
// the others 1 x 1) whose DC table has the one symbol dcSymbol and whose AC
// table has only the end of block: every block is "0" "0".
std::string flatJpeg(int width, int height, int comps, int factors, int dcSymbol = 0, bool withData = true) {
  std::string j = "\xff\xd8";
  j += jpegSegment(0xdb, std::string(1, '\0') + std::string(64, '\x01'));
  std::string sof = std::string(1, 8) + word(height) + word(width) + static_cast<char>(comps);
  for (int c = 0; c < comps; ++c) {
    sof += static_cast<char>(c + 1);
    sof += static_cast<char>(c == 0 ? factors : 0x11);
    sof += '\0';
  }
  j += jpegSegment(0xc0, sof);
  std::string counts(16, '\0');
  counts[0] = 1;
  j += jpegSegment(0xc4, std::string(1, '\x00') + counts + static_cast<char>(dcSymbol));
  j += jpegSegment(0xc4, std::string(1, '\x10') + counts + std::string(1, '\0'));
  std::string sos(1, static_cast<char>(comps));
  for (int c = 0; c < comps; ++c) {
    sos += static_cast<char>(c + 1);
    sos += '\0';
  }
  sos += std::string("\0\x3f\0", 3);
  j += jpegSegment(0xda, sos);
  if (!withData) return j;
  int h = comps == 1 ? 1 : factors >> 4, v = comps == 1 ? 1 : factors & 0x0f;
  long long mcus = static_cast<long long>((width + 8 * h - 1) / (8 * h)) * ((height + 8 * v - 1) / (8 * v));
  long long blocks = mcus * (h * v + comps - 1);
  // Two zero bits a block; the last byte is padded with one bits.
  long long bits = 2 * blocks;
  j += std::string(static_cast<size_t>(bits / 8), '\0');
  if (bits % 8) j += static_cast<char>(0xff >> (bits % 8));
  j += "\xff\xd9";
  return j;
}

// Resident memory of the process now, in kilobytes.
long residentKilobytes() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

TEST(DCTStream, FlatHandMadeImages) {
  struct {
    int width, height, comps, factors;
  } rows[] = {{17, 9, 3, 0x22}, {8, 8, 1, 0x11}, {30, 20, 2, 0x21}, {5, 40, 4, 0x12}};
  for (auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height) + "x" + std::to_string(r.comps));
    std::string err;
    std::string got = decodeJpeg(flatJpeg(r.width, r.height, r.comps, r.factors), &err);
    EXPECT_EQ(err, "");
    ASSERT_EQ(got.size(), static_cast<size_t>(r.width) * r.height * r.comps);
    // Samples of 128 everywhere; YCbCr 128, 128, 128 is grey 128 too.
    EXPECT_EQ(got.find_first_not_of('\x80'), std::string::npos);
  }
}

TEST(DCTStream, DcCategoryAbove11IsABadCode) {
  std::string err;
  EXPECT_EQ(decodeJpeg(flatJpeg(16, 16, 1, 0x11, 12), &err), "");
  EXPECT_NE(err.find("Bad Huffman code in DCT stream"), std::string::npos) << err;
  // Category 11 is valid (its 11 bits are missing from this data).
  decodeJpeg(flatJpeg(16, 16, 1, 0x11, 11), &err);
  EXPECT_EQ(err.find("Bad Huffman code"), std::string::npos) << err;
}

TEST(DCTStream, LargeImageStreamsRowByRow) {
  // 10000 x 10000 grey: 100 MB of samples from 12.5 MB of entropy data;
  // reading its first rows must not need anything near the whole frame.
  std::string jpeg = flatJpeg(10000, 10000, 1, 0x11);
  long before = residentKilobytes();
  DCTStream s(memStream(jpeg));
  s.reset();
  std::string rows;
  for (int i = 0; i < 10000 * 64; ++i) rows.push_back(static_cast<char>(s.readChar()));
  long grown = residentKilobytes() - before;
  EXPECT_EQ(rows.find_first_not_of('\x80'), std::string::npos);
  EXPECT_LT(grown, 32 * 1024) << "resident memory grew by " << grown << " KB";
}

TEST(DCTStream, StopsAtTheDecodedBytesBudget) {
  std::string jpeg = flatJpeg(1000, 1000, 1, 0x11);
  DCTStream s(memStream(jpeg));
  s.setDecodedBytesBudget(100000);
  std::string out;
  std::string err = captureErrors([&] { out = readAll(&s); });
  EXPECT_LE(out.size(), 100000u);
  EXPECT_GE(out.size(), 100000u - 8000u);
  EXPECT_NE(err.find("DCT stream exceeds the decoded-bytes limit (100000)"), std::string::npos) << err;
}

TEST(DCTStream, FrameBuffersAreBounded) {
  // A progressive frame of 65535 x 65535 x 4 needs 32 GB of coefficients.
  std::string jpeg = flatJpeg(65535, 65535, 4, 0x11, 0, false);
  jpeg[findMarker(jpeg, 0xc0) + 1] = static_cast<char>(0xc2);
  std::string err;
  EXPECT_EQ(decodeJpeg(jpeg, &err), "");
  EXPECT_NE(err.find("DCT image too large (65535 x 65535)"), std::string::npos) << err;
}

TEST(DCTStream, PsFilterAndFlags) {
  std::string none;
  DCTStream s(memStream(none));
  EXPECT_EQ(s.psFilter(1, ""), nullptr);
  ByteString* ps = s.psFilter(2, "  ");
  ASSERT_NE(ps, nullptr);
  EXPECT_STREQ(ps->cString(), "  << >> /DCTDecode filter\n");
  delete ps;
  EXPECT_TRUE(s.isBinary(false));
  EXPECT_EQ(s.kind(), strDCT);
  std::string err = captureErrors([&] {
    s.reset();
    EXPECT_EQ(s.readChar(), -1);
  });
  EXPECT_NE(err.find("Bad DCT header"), std::string::npos);
}
