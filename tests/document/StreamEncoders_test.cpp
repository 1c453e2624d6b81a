// The four encoders: their exact output on the documented cases, and their
// output decoded back by our own decoders and by an independent reader.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "DecoderTestSupport.h"
#include "document/ASCII85Stream.h"
#include "document/ASCIIHexStream.h"
#include "document/RunLengthStream.h"
#include "document/StreamEncoders.h"
#include "MissingTool.h"

using namespace decodertest;

namespace {

// Wraps in in a memory stream, stacks the encoder made by make on it and returns every byte the
// encoder yields; the encoder is deleted before its source, so nothing outlives the call.
std::string encodeWith(const std::string& in, Stream* (*make)(Stream*)) {
  MemStream* src = memStream(in);
  Stream* enc = make(src);
  std::string out = readAll(enc);
  delete enc;  // the plain source is not an encoder and stays ours
  delete src;
  return out;
}

// Constructors written as plain functions, so that tables and encodeWith can take them as Stream*
// (*)(Stream*).
Stream* hexEnc(Stream* s) { return new ASCIIHexEncoder(s); }
Stream* a85Enc(Stream* s) { return new ASCII85Encoder(s); }
Stream* rlEnc(Stream* s) { return new RunLengthEncoder(s); }

// Unlike encodeWith, this deletes only the decoder and never the memory stream handed to it.
std::string decodeWith(const std::string& in, Stream* (*make)(Stream*)) {
  Stream* s = make(memStream(in));
  std::string out = readAll(s);
  delete s;
  return out;
}

// The decoders that match the three encoders above, used in pairs by the round-trip test.
Stream* hexDec(Stream* s) { return new ASCIIHexStream(s); }
Stream* a85Dec(Stream* s) { return new ASCII85Stream(s); }
Stream* rlDec(Stream* s) { return new RunLengthStream(s); }

// Test inputs that cover runs of every length around the 128-byte limits.
std::vector<std::string> sampleInputs() {
  // Fixed cases come first: empty input, single bytes, a pair that could form a run, and four and
  // five zero bytes, which touch ASCII85's all-zero group (four zeros encode as z).
  std::vector<std::string> v = {"", "a", "ab", "aa", "aab", "abb", std::string(4, '\0'), std::string(5, '\0')};
  // A fixed seed makes every run produce the same inputs, so a failure can be reproduced.
  std::mt19937 rng(7);
  // The lengths straddle 64, 128 and 256, and the longer ones hold many segments.
  for (int len : {3, 63, 64, 65, 127, 128, 129, 130, 255, 256, 257, 1000, 5000}) {
    std::string s;
    while (static_cast<int>(s.size()) < len) {
      // A segment is either random bytes (kind 0) or a run of one byte c; about a quarter of the
      // runs use byte 0, and runs of up to 200 go past the 128-byte run limit.
      int kind = rng() % 3;
      int run = 1 + rng() % 200;
      char c = static_cast<char>(rng() % 4 == 0 ? 0 : rng());
      // Each segment is cut at len, so the sample is exactly len bytes long.
      for (int i = 0; i < run && static_cast<int>(s.size()) < len; ++i) {
        s.push_back(kind == 0 ? static_cast<char>(rng()) : c);
      }
    }
    v.push_back(s);
  }
  return v;
}

}  // namespace

TEST(StreamEncoders, ExactOutputOfTheDocumentedCases) {
  // Each case gives the complete output, end marker included; for example, 130 q's become 129 (257
  // - 129 = 128 copies) then 255 (2 copies), XYZZZ becomes 1 (two literal bytes) then 254 (three
  // Z's), and 33 hex bytes make 66 digits with a newline after the first 64.
  struct {
    const char* name;
    std::string input;
    Stream* (*make)(Stream*);
    std::string output;
  } cases[] = {
      {"hex empty", "", hexEnc, ">"},
      {"hex two bytes", bytes({0x00, 0xab}), hexEnc, "00ab>"},
      {"hex 33 bytes", std::string(33, '\x11'), hexEnc, std::string(64, '1') + "\n11>"},
      {"a85 four zeros", std::string(4, '\0'), a85Enc, "z~>"},
      {"a85 one zero", std::string(1, '\0'), a85Enc, "!!~>"},
      {"a85 empty", "", a85Enc, "~>"},
      {"a85 Hello", "Hello", a85Enc, "87cURDZ~>"},
      {"rl 130 equal bytes", std::string(130, 'q'), rlEnc, bytes({129, 'q', 255, 'q'})},
      {"rl XYZZZ", "XYZZZ", rlEnc, bytes({1, 'X', 'Y', 254, 'Z'})},
      {"rl single byte", "a", rlEnc, bytes({0, 'a'})},
      {"rl empty", "", rlEnc, ""},
      {"rl literal then pair at the end", "abcc", rlEnc, bytes({1, 'a', 'b', 255, 'c'})},
      {"rl repeat then single", "aaab", rlEnc, bytes({254, 'a', 0, 'b'})},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encodeWith(c.input, c.make), c.output);
  }
}

TEST(StreamEncoders, ASCII85LinesHold65Characters) {
  std::string in;
  // Bytes 1 to 200 hold no zero, so no group shrinks to z and every full group gives five
  // characters.
  for (int i = 0; i < 200; ++i) in.push_back(static_cast<char>(i + 1));
  std::string out = encodeWith(in, a85Enc);
  size_t nl = out.find('\n');
  ASSERT_NE(nl, std::string::npos);
  EXPECT_EQ(nl, 65u);
  // The first newline follows 65 characters; each later one lies 66 bytes after the one before it,
  // which is 65 characters plus the newline itself.
  for (size_t p = nl; (p = out.find('\n', p + 1)) != std::string::npos; nl = p) EXPECT_EQ(p - nl, 66u);
  EXPECT_EQ(out.substr(out.size() - 2), "~>");
}

TEST(StreamEncoders, LiteralRunsHoldAtMost128Bytes) {
  std::string in;
  for (int i = 0; i < 300; ++i) in.push_back(static_cast<char>(i % 2 ? i : 255 - i));
  std::string out = encodeWith(in, rlEnc);
  size_t p = 0;
  // Walks the output one header at a time: a length byte below 128 is followed by that many plus
  // one literal bytes, one above 128 by a single byte to repeat, and 128 (end of data) must never
  // appear; the walk must end exactly at the end of the output.
  while (p < out.size()) {
    int len = static_cast<unsigned char>(out[p]);
    ASSERT_NE(len, 128);
    EXPECT_LE(len, 127);  // no repeats in this input
    p += 1 + (len < 128 ? len + 1 : 1);
  }
  EXPECT_EQ(p, out.size());
}

TEST(StreamEncoders, OutputDecodesBackThroughOurDecoders) {
  // Every sample goes through each encoder and back through the matching decoder and must come out
  // unchanged, empty input included.
  for (const std::string& in : sampleInputs()) {
    SCOPED_TRACE(in.size());
    EXPECT_EQ(decodeWith(encodeWith(in, hexEnc), hexDec), in);
    EXPECT_EQ(decodeWith(encodeWith(in, a85Enc), a85Dec), in);
    EXPECT_EQ(decodeWith(encodeWith(in, rlEnc), rlDec), in);
  }
}

TEST(StreamEncoders, StackedEncodersDeleteEachOtherButNotTheSource) {
  std::string in = "aaaaaaaaaaaaaaaaaaaabcdefgh";
  MemStream* src = memStream(in);
  // FixedLengthEncoder passes only the first 24 of the 27 bytes, the run-length encoder compresses
  // them and ASCII85 turns them into text; deleting the top of the stack deletes the two encoders
  // under it.
  Stream* stack = new ASCII85Encoder(new RunLengthEncoder(new FixedLengthEncoder(src, 24)));
  std::string text = readAll(stack);
  delete stack;
  // The source is still ours; reading it again proves it was not deleted.
  EXPECT_EQ(readAll(src), in);
  delete src;
  // Decoding in the reverse order, ASCII85 first and then run-length, gives back just the first 24
  // bytes.
  EXPECT_EQ(decodeWith(decodeWith(text, a85Dec), rlDec), in.substr(0, 24));
}

TEST(StreamEncoders, FixedLengthEncoderLimits) {
  std::string in = "abcdef";
  MemStream* src = memStream(in);
  {
    // A length of 0 gives end of data at once, both to peek and to read.
    FixedLengthEncoder none(src, 0);
    none.reset();
    EXPECT_EQ(none.peekChar(), -1);
    EXPECT_EQ(none.readChar(), -1);
  }
  {
    // Judging by this expectation, a negative length sets no limit, so all six bytes come through.
    FixedLengthEncoder all(src, -1);
    EXPECT_EQ(readAll(&all), in);
  }
  {
    // all has already read src to its end, so the 'a' seen after reset shows that reset starts the
    // source over.
    FixedLengthEncoder three(src, 3);
    three.reset();
    EXPECT_EQ(three.peekChar(), 'a');
    EXPECT_EQ(readAll(&three), "abc");
  }
  // The encoders do not own src, so it is deleted by hand once their blocks have ended.
  delete src;
}

TEST(StreamEncoders, OperationsOfTheTable) {
  std::string in;
  MemStream* src = memStream(in);
  {
  // All four encoders share one empty source that none of them reads; the inner block ends their
  // lives before src is deleted.
  FixedLengthEncoder f(src, 1);
  ASCIIHexEncoder h(src);
  ASCII85Encoder a(src);
  RunLengthEncoder r(src);
  for (Stream* s : std::initializer_list<Stream*>{&f, &h, &a, &r}) {
    // Every encoder reports strWeird, says it is an encoder, and gives no PostScript filter at
    // level 3.
    EXPECT_EQ(s->kind(), strWeird);
    EXPECT_TRUE(s->isEncoder());
    EXPECT_EQ(s->psFilter(3, ""), nullptr);
  }
  EXPECT_TRUE(f.isBinary(false));  // the source is asked with true
  // Hex and ASCII85 output counts as text, while run-length output counts as binary.
  EXPECT_FALSE(h.isBinary());
  EXPECT_FALSE(a.isBinary());
  EXPECT_TRUE(r.isBinary());
  }
  delete src;
}

// ---------------------------------------------------------------------------
// An independent reader: MuPDF's command-line tool decodes streams of a small
// PDF that holds our encoders' output.

namespace {

// mutool counts as installed when mutool -v exits with 0; its output is discarded.
bool haveMutool() { return std::system("mutool -v >/dev/null 2>&1") == 0; }

// Object 1 is the catalog and object 2 an empty page tree, and each stream follows as object 3
// onward with its filter written out as given, so a filter array stacks decoders.
std::string writePdf(const std::vector<std::pair<std::string, std::string>>& streams) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  auto obj = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    // The object number is the count of offsets just after the push, so the first object is 1.
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  obj("<< /Type /Catalog /Pages 2 0 R >>");
  obj("<< /Type /Pages /Kids [] /Count 0 >>");
  for (auto& s : streams) {
    // Length is the exact encoded byte count; the newline before endstream lies outside it.
    obj("<< /Length " + std::to_string(s.second.size()) + " /Filter " + s.first + " >>\nstream\n" + s.second +
        "\nendstream");
  }
  size_t xref = pdf.size();
  // The table opens with the free entry for object 0, so it counts the objects plus one.
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    // Each entry is a 10-digit offset, a 5-digit generation and n, 20 bytes with the space and
    // newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A failed open ends only this function and not the calling test, because ASSERT returns from the
// function it appears in.
void writeFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Decodes the given objects of a PDF with one run of mutool; object n ends
// up in the file <pdf>.<n>.
const char* kDecodeScript =
    "var doc = new PDFDocument(scriptArgs[0]);\n"
    "for (var i = 1; i < scriptArgs.length; i++) {\n"
    "  var n = parseInt(scriptArgs[i]);\n"
    "  doc.newIndirect(n, 0).readStream().save(scriptArgs[0] + '.' + n);\n"
    "}\n";

}  // namespace

TEST(StreamEncoders, OutputDecodesThroughMutool) {
  if (!haveMutool()) SKIP_OR_FAIL_FOR_MISSING("mutool (mupdf-tools) is not installed");
  std::vector<std::string> inputs = sampleInputs();
  std::vector<std::pair<std::string, std::string>> streams;
  for (const std::string& in : inputs) {
    streams.push_back({"/ASCIIHexDecode", encodeWith(in, hexEnc)});
    streams.push_back({"/ASCII85Decode", encodeWith(in, a85Enc)});
    streams.push_back({"/RunLengthDecode", encodeWith(in, rlEnc)});
    // The fourth stream is run-length then ASCII85, with the filters listed outermost first, so
    // the streams line up four per input.
    streams.push_back({"[/ASCII85Decode /RunLengthDecode]", encodeWith(encodeWith(in, rlEnc), a85Enc)});
  }
  // mkdtemp replaces the XXXXXX with a unique name and creates the directory.
  char dir[] = "/tmp/encoders-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/enc.pdf";
  std::string script = std::string(dir) + "/decode.js";
  writeFile(path, writePdf(streams));
  writeFile(script, kDecodeScript);
  std::string cmd = "mutool run " + script + " " + path;
  // Stream i is object i + 3, after the catalog and the page tree, and a single mutool run decodes
  // all of them.
  for (size_t i = 0; i < streams.size(); ++i) cmd += " " + std::to_string(i + 3);
  ASSERT_EQ(std::system((cmd + " >/dev/null 2>&1").c_str()), 0);
  for (size_t i = 0; i < streams.size(); ++i) {
    // Streams come four per input, so i / 4 picks the input that stream i encodes.
    SCOPED_TRACE(streams[i].first + " of input " + std::to_string(i / 4));
    std::string out = path + "." + std::to_string(i + 3);
    EXPECT_EQ(readFile(out), inputs[i / 4]);
    std::remove(out.c_str());
  }
  std::remove(path.c_str());
  std::remove(script.c_str());
  // rmdir runs only after the files inside have been removed, when the directory is empty.
  rmdir(dir);
}
