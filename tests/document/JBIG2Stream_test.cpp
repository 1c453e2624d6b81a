// The JBIG2 decoder against jbig2dec: hand-made segment data
// (tests/scripts/make_jbig2_fixtures.py) covering every region and
// dictionary kind in both codings decodes to the page that jbig2dec
// decodes, twice in a row.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "document/JBIG2Stream.h"
#include "document/PdfObject.h"
#include "document/Stream.h"
#include "JBIG2TestUtil.h"
#include "TestStreams.h"
#include "document/PdfDocument.h"
#include "document/XrefTable.h"

namespace {

using namespace jbig2test;

std::vector<std::string> fixtureNames() {
  std::vector<std::string> names;
  std::string dir = std::string(TEST_DATA_DIR) + "/jbig2";
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    const std::string ext = ".jb2";
    if (n.size() > ext.size() && n.compare(n.size() - ext.size(), ext.size(), ext) == 0 &&
        n.find(".globals.") == std::string::npos) {
      names.push_back(n.substr(0, n.size() - ext.size()));
    }
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

class JBIG2Fixture : public ::testing::TestWithParam<std::string> {};

TEST_P(JBIG2Fixture, DecodesLikeTheOracle) {
  std::string base = std::string(TEST_DATA_DIR) + "/jbig2/" + GetParam();
  std::string page = readFile(base + ".jb2");
  std::string globals = readFile(base + ".globals.jb2");
  Pbm expected = readPbm(base + ".pbm");
  ASSERT_GT(expected.width, 0);

  Decoder d(page, globals.empty() ? nullptr : &globals);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    Result r = d.run();
    EXPECT_EQ(r.errors, "");
    ASSERT_EQ(r.width, expected.width);
    ASSERT_EQ(r.height, expected.height);
    EXPECT_EQ(diffPixels(r, expected), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, JBIG2Fixture, ::testing::ValuesIn(fixtureNames()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

// A stream that holds a whole JBIG2 file (signature, flags, an optional page
// count, then the segments) decodes as the segments alone do; a stream
// starting like the signature but breaking off is read from its start.
TEST(JBIG2FileHeader, IsSkipped) {
  std::string base = std::string(TEST_DATA_DIR) + "/jbig2/generic_t0";
  std::string page = readFile(base + ".jb2");
  Pbm expected = readPbm(base + ".pbm");
  ASSERT_GT(expected.width, 0);
  const std::string signature("\x97JB2\r\n\x1a\n", 8);
  struct Case {
    const char* name;
    std::string header;
  } cases[] = {
      {"sequential, one page", signature + std::string("\x01\x00\x00\x00\x01", 5)},
      {"page count unknown", signature + std::string("\x03", 1)},
      {"random access, two pages", signature + std::string("\x00\x00\x00\x00\x02", 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoder d(c.header + page, nullptr);
    for (int pass = 0; pass < 2; ++pass) {
      Result r = d.run();
      EXPECT_EQ(r.errors, "");
      ASSERT_EQ(r.width, expected.width);
      ASSERT_EQ(r.height, expected.height);
      EXPECT_EQ(diffPixels(r, expected), "");
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The same data in a PDF file: an image XObject with /JBIG2Decode and a
// /JBIG2Globals stream, read through the parser's file streams.

#include "document/PdfLexer.h"
#include "document/PdfParser.h"

namespace {

using namespace jbig2test;

// The object numbered num of a file without using its cross-reference
// table: found by its "num 0 obj" line.
bool loadObject(FileStream* whole, const std::string& file, int num, PdfObject* out) {
  std::string key = "\n" + std::to_string(num) + " 0 obj";
  size_t at = file.find(key);
  if (at == std::string::npos) return false;
  PdfObject null;
  null.makeNull();
  PdfParser parser(nullptr, new PdfLexer(nullptr, whole->makeSubStream(static_cast<FileOffset>(at + 1), false, 0, &null)));
  PdfObject n, g, kw;
  parser.readObject(&n);
  parser.readObject(&g);
  parser.readObject(&kw);
  bool ok = n.isInt() && n.getInt() == num && kw.isCmd("obj");
  n.release();
  g.release();
  kw.release();
  // The filter construction has no "JBIG2Decode" decoder to put on the
  // stream (the test builds it over the stored bytes): its message is
  // not this test's business.
  testing::internal::CaptureStderr();
  if (ok) parser.readObject(out);
  testing::internal::GetCapturedStderr();
  return ok;
}

TEST(JBIG2Pdf, ImageWithGlobalsDecodesTwice) {
  std::string base = std::string(TEST_DATA_DIR) + "/jbig2/globals_text";
  std::string file = readFile(base + ".pdf");
  std::istringstream numbers(readFile(base + ".pdf.txt"));
  std::string word;
  int imageNum = 0, globalsNum = 0;
  numbers >> word >> imageNum >> word >> globalsNum;
  ASSERT_GT(imageNum, 0);
  Pbm expected = readPbm(base + ".pbm");

  FILE* f = std::fopen((base + ".pdf").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  PdfObject null;
  null.makeNull();
  FileStream* whole = new FileStream(f, 0, false, 0, &null);
  PdfObject image, globals;
  ASSERT_TRUE(loadObject(whole, file, imageNum, &image));
  ASSERT_TRUE(loadObject(whole, file, globalsNum, &globals));
  ASSERT_TRUE(image.isStream());
  ASSERT_TRUE(globals.isStream());
  PdfObject params, ref;
  image.streamDict()->lookup("DecodeParms", &params);
  ASSERT_TRUE(params.isDict());
  params.dictLookupRaw("JBIG2Globals", &ref);
  EXPECT_TRUE(ref.isRef());
  EXPECT_EQ(ref.getRefNum(), globalsNum);

  // The stored bytes of the image stream, under the decoder that the
  // filter construction makes for "JBIG2Decode" with the resolved globals.
  BaseStream* stored = image.getStream()->baseStream();
  PdfObject length;
  image.streamDict()->lookup("Length", &length);
  ASSERT_TRUE(length.isInt());
  PdfObject dict;  // a reference of its own, taken over by the new stream
  dict.makeDictFrom(image.streamDict());
  JBIG2Stream* jbig2 = new JBIG2Stream(stored->makeSubStream(stored->getStart(), true, length.getInt(), &dict), &globals);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    testing::internal::CaptureStderr();
    jbig2->reset();
    Result r;
    for (int c; (c = jbig2->readChar()) >= 0;) r.bytes += static_cast<char>(c);
    jbig2->close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(jbig2->page(), nullptr);
    r.width = jbig2->page()->width();
    r.height = jbig2->page()->height();
    EXPECT_EQ(r.width, 150);
    EXPECT_EQ(diffPixels(r, expected), "");
  }
  // The globals were read at construction and the stream closed again: the
  // globals object reads from its start for anyone else.
  globals.streamReset();
  std::string g;
  for (int c; (c = globals.streamReadChar()) >= 0;) g += static_cast<char>(c);
  globals.streamClose();
  EXPECT_EQ(g, readFile(base + ".globals.jb2"));
  delete jbig2;
  length.release();
  ref.release();
  params.release();
  image.release();
  globals.release();
  delete whole;
  std::fclose(f);
}

TEST(JBIG2Pdf, FilterChainDecodesTheImageTwice) {
  // The same image read as any stream of a document: the filter chain puts
  // the JBIG2 decoder over the stored bytes with the resolved globals.
  std::string base = std::string(TEST_DATA_DIR) + "/jbig2/globals_text";
  std::istringstream numbers(readFile(base + ".pdf.txt"));
  std::string word;
  int imageNum = 0;
  numbers >> word >> imageNum;
  Pbm expected = readPbm(base + ".pbm");
  PdfDocument doc(new ByteString((base + ".pdf").c_str()), nullptr, nullptr, nullptr);
  ASSERT_TRUE(doc.isOk());
  PdfObject image;
  ASSERT_TRUE(doc.table()->loadObject(imageNum, 0, &image)->isStream());
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    testing::internal::CaptureStderr();
    Result r;
    r.bytes = readAll(image.getStream());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    r.width = expected.width;
    r.height = expected.height;
    EXPECT_EQ(diffPixels(r, expected), "");
  }
  image.release();
}

}  // namespace
