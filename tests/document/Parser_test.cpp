// Objects built by the parser: references, arrays, dictionaries, streams
// with good and bad Lengths, the nesting and size bounds, the inline-image
// look-ahead, and objects of real files made by qpdf compared with what qpdf
// shows for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "document/ErrorReport.h"
#include "document/Limits.h"
#include "document/PdfLexer.h"
#include "document/PdfParser.h"
#include "document/Stream.h"
#include "document/XrefTable.h"
#include "TestLimits.h"
#include "TestStreams.h"
#include "TestText.h"

namespace {

// The canonical printed form that tests/scripts/make_parser_fixtures.py
// writes for qpdf's view of each object (see there): unambiguous, with
// strings as hex, names escaped (canonName), reals to ten digits and keys
// sorted.
std::string parserCanon(const PdfObject& obj) {
  char b[64];
  switch (obj.getKind()) {
    case objNull: return "null";
    case objBool: return obj.getBool() ? "true" : "false";
    case objInt: return std::to_string(obj.getInt());
    case objReal: {
      std::snprintf(b, sizeof b, "%.10g", obj.getReal());
      std::string s = b;
      if (s.find_first_of(".eni") == std::string::npos) s += ".0";
      return s;
    }
    case objString: return "<" + hex(obj.getString()->cString(), obj.getString()->length()) + ">";
    case objName: return canonName(obj.getName());
    case objRef: return std::to_string(obj.getRefNum()) + " " + std::to_string(obj.getRefGen()) + " R";
    case objArray: {
      std::string out = "[";
      for (int i = 0; i < obj.arrayCount(); ++i) {
        PdfObject e;
        obj.arrayGetRaw(i, &e);
        out += (i ? " " : "") + parserCanon(e);
        e.release();
      }
      return out + "]";
    }
    case objDict:
    case objStream: {
      PdfDict* d = obj.isDict() ? obj.getDict() : obj.getStream()->dict();
      std::vector<std::pair<std::string, std::string>> entries;
      for (int i = 0; i < d->count(); ++i) {
        PdfObject v;
        d->rawValueAt(i, &v);
        entries.emplace_back(d->keyAt(i), parserCanon(v));
        v.release();
      }
      std::stable_sort(entries.begin(), entries.end(),
                       [](const auto& a, const auto& c) { return a.first < c.first; });
      std::string out = "<<";
      for (auto& e : entries) out += " " + canonName(e.first.c_str()) + " " + e.second;
      out += " >>";
      if (obj.isStream()) out += " stream";
      return out;
    }
    case objCmd: return std::string("cmd:") + obj.getCmd();
    case objError: return "error";
    case objEOF: return "eof";
    default: return std::string("?") + obj.typeName();
  }
}



// Parses every object of the text; gives their canonical forms joined by
// " ; " and the messages.
std::pair<std::string, std::string> parseAll(const std::string& text, XrefTable* table = nullptr) {
  testing::internal::CaptureStderr();
  std::string out;
  {
    PdfParser parser(table, new PdfLexer(table, memStream(text)));
    for (int i = 0; i < 1000; ++i) {
      PdfObject obj;
      parser.readObject(&obj);
      bool end = obj.isEOF();
      if (!end) out += (out.empty() ? "" : " ; ") + parserCanon(obj);
      obj.release();
      if (end) break;
    }
  }
  return {out, errorMessages(testing::internal::GetCapturedStderr())};
}

struct ParseCase {
  const char* name;
  std::string input;
  std::string objects;
  std::string errors;
};

std::ostream& operator<<(std::ostream& os, const ParseCase& c) { return os << c.name; }

class ParserObjects : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParserObjects, ObjectsAndMessages) {
  const ParseCase& c = GetParam();
  auto got = parseAll(c.input);
  EXPECT_EQ(got.first, c.objects);
  EXPECT_EQ(got.second, c.errors);
}

const ParseCase kObjects[] = {
    {"reference", "12 0 R", "12 0 R", ""},
    {"reference_in_array", "[12 0 R 3 1 R]", "[12 0 R 3 1 R]", ""},
    {"two_ints_then_other", "[12 0 S]", "[12 0 cmd:S]", ""},
    {"two_ints_at_end", "12 0", "12 ; 0", ""},
    {"int_then_real", "12 0.0 R", "12 ; 0.0 ; cmd:R", ""},
    {"int_then_ref", "1 2 3 R", "1 ; 2 3 R", ""},
    {"nested_arrays", "[1 [2 [3]] (x) /N]", "[1 [2 [3]] <78> /N]", ""},
    {"empty_containers", "[] <<>> [<<>>]", "[] ; << >> ; [<< >>]", ""},
    {"dictionary", "<< /B [1 2] /A << /C true >> /D null >>", "<< /A << /C true >> /B [1 2] /D null >>", ""},
    {"duplicate_key_kept", "<< /A 1 /A 2 >>", "<< /A 1 /A 2 >>", ""},
    {"key_followed_by_close", "<< /A >> /B 2 >> 7", "<< /A cmd:>> /B 2 >> ; 7", ""},
    {"key_not_a_name", "<< 1 /A 2 (s) /B 3 >>", "<< /A 2 /B 3 >>",
     "Dictionary key must be a name object|Dictionary key must be a name object"},
    {"eof_in_array", "[1 [2", "[1 [2]]", "End of file inside array|End of file inside array"},
    {"eof_in_dictionary", "<< /A 1 /B", "<< /A 1 >>", "End of file inside dictionary"},
    {"error_value_ends_dictionary", "<< /A ) /B 1 >>", "<< >> ; /B ; 1 ; cmd:>>", "Illegal character ')'"},
    {"error_in_array_kept", "[1 ) 2]", "[1 error 2]", "Illegal character ')'"},
    {"commands_pass_through", "q 1 0 0 1 0 0 cm Q", "cmd:q ; 1 ; 0 ; 0 ; 1 ; 0 ; 0 ; cmd:cm ; cmd:Q", ""},
    {"stray_close", "] >> endobj", "cmd:] ; cmd:>> ; cmd:endobj", ""},
};
INSTANTIATE_TEST_SUITE_P(Grammar, ParserObjects, ::testing::ValuesIn(kObjects),
                         [](const auto& info) { return std::string(info.param.name); });

// Streams: the data is jumped over with the Length, not tokenized.
struct StreamCase {
  const char* name;
  std::string input;
  std::string first;  // canonical form of the first object
  std::string data;   // its stored bytes when it is a stream
  std::string next;   // the object after it
  std::string errors;
};

std::ostream& operator<<(std::ostream& os, const StreamCase& c) { return os << c.name; }

class ParserStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ParserStreams, DataAndRecovery) {
  const StreamCase& c = GetParam();
  testing::internal::CaptureStderr();
  std::string first, data, next;
  {
    PdfParser parser(nullptr, new PdfLexer(nullptr, memStream(c.input)));
    PdfObject obj;
    parser.readObject(&obj);
    first = parserCanon(obj);
    if (obj.isStream()) data = readAll(obj.getStream());
    obj.release();
    parser.readObject(&obj);
    next = parserCanon(obj);
    obj.release();
  }
  std::string errs = errorMessages(testing::internal::GetCapturedStderr());
  EXPECT_EQ(first, c.first);
  EXPECT_EQ(data, c.data);
  EXPECT_EQ(next, c.next);
  EXPECT_EQ(errs, c.errors);
}

const StreamCase kStreams[] = {
    {"lf", "<< /Length 5 >>stream\nhel)o\nendstream endobj", "<< /Length 5 >> stream", "hel)o", "cmd:endobj", ""},
    {"crlf", "<< /Length 5 >>\r\nstream\r\nhello\r\nendstream\r\nendobj", "<< /Length 5 >> stream", "hello",
     "cmd:endobj", ""},
    {"empty", "<< /Length 0 >>stream\nendstream 7", "<< /Length 0 >> stream", "", "7", ""},
    {"binary_data_not_tokenized", "<< /Length 6 >>stream\n(<<[%\n\nendstream 7", "<< /Length 6 >> stream",
     "(<<[%\n", "7", ""},
    {"short_length_reads_to_endstream", "<< /Length 3 >>stream\nhello\nendstream 7", "<< /Length 3 >> stream",
     "hello", "7", "Missing 'endstream'"},
    {"long_length_reads_to_endstream", "<< /Length 9 >>stream\nhello\nendstream 7 8 9", "<< /Length 9 >> stream",
     "hello", "7", "Missing 'endstream'"},
    {"length_past_the_data", "<< /Length 1073741824 >>stream\nhello", "<< /Length 1073741824 >> stream", "hello",
     "eof", "Missing 'endstream'"},
    // A Length that is no count is mended as a wrong one: the data runs up
    // to the end-of-line marker before "endstream".
    {"negative_length", "<< /Length -1 >>stream\nabc\nendstream 7", "<< /Length -1 >> stream", "abc", "7",
     "Bad 'Length' attribute in stream"},
    {"real_length", "<< /Length 3.0 >>stream\nabc\nendstream 7", "<< /Length 3.0 >> stream", "abc", "7",
     "Bad 'Length' attribute in stream"},
    {"missing_length", "<< >>stream\nabc\nendstream 7", "<< >> stream", "abc", "7",
     "Bad 'Length' attribute in stream"},
    {"string_length_crlf", "<< /Length () >>stream\r\nab\r\nendstream\r\n7", "<< /Length <> >> stream", "ab",
     "7", "Bad 'Length' attribute in stream"},
    {"indirect_length_without_table", "<< /Length 9 0 R >>stream\nabc\nendstream 7", "<< /Length 9 0 R >> stream",
     "abc", "7", "Bad 'Length' attribute in stream"},
    {"missing_length_binary_data", "<< >>stream\n(<<[%endstrea\nendstream endobj", "<< >> stream",
     "(<<[%endstrea", "cmd:endobj", "Bad 'Length' attribute in stream"},
    {"missing_length_empty_data", "<< >>stream\nendstream 7", "<< >> stream", "", "7",
     "Bad 'Length' attribute in stream"},
    // Without the keyword the data has no end: no stream is made.
    {"missing_length_no_endstream", "<< >>stream\nabc 7", "error", "", "cmd:>>",
     "Bad 'Length' attribute in stream"},
    {"no_data_after_keyword_line", "<< /Length 4 >>stream\n", "<< /Length 4 >> stream", "", "eof",
     "Missing 'endstream'"},
    // The input ends within the keyword line: no stream is left to cut the
    // data from.
    {"input_ends_at_keyword", "<< /Length 4 >>stream", "error", "", "cmd:>>", ""},
    {"unknown_filter_reads_empty", "<< /Length 3 /Filter /Nope >>stream\nabc\nendstream 7",
     "<< /Filter /Nope /Length 3 >> stream", "", "7", "Unknown filter 'Nope'"},
};
INSTANTIATE_TEST_SUITE_P(Streams, ParserStreams, ::testing::ValuesIn(kStreams),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParserStream, StartsAfterTheKeywordLineAndKeepsTheDictionary) {
  std::string text = "1 0 obj << /Length 3 /Type /X >> stream\r\nabc\nendstream endobj";
  PdfParser parser(nullptr, new PdfLexer(nullptr, memStream(text)));
  PdfObject num, gen, kw, obj;
  parser.readObject(&num);
  parser.readObject(&gen);
  parser.readObject(&kw);
  parser.readObject(&obj);
  ASSERT_TRUE(obj.isStream());
  EXPECT_EQ(obj.getStream()->baseStream()->getStart(), static_cast<FileOffset>(text.find("abc")));
  EXPECT_TRUE(obj.getStream()->dict()->hasType("X"));
  EXPECT_EQ(readAll(obj.getStream()), "abc");
  num.release();
  gen.release();
  kw.release();
  obj.release();
}

// A huge declared Length over a file: the stream is clamped to the bytes
// that exist, and decryption (which copies a memory stream's data) only
// ever sees those.
TEST(ParserStream, HugeLengthOverAFileIsClampedToTheFile) {
  std::string text = "<< /Length 1073741824 >>\nstream\nabc\n";
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
  PdfObject null;
  null.makeNull();
  testing::internal::CaptureStderr();
  {
    PdfParser parser(nullptr, new PdfLexer(nullptr, new FileStream(f, 0, false, 0, &null)));
    PdfObject obj;
    parser.readObject(&obj);
    ASSERT_TRUE(obj.isStream());
    EXPECT_EQ(readAll(obj.getStream()), "abc\n");
    obj.release();
  }
  EXPECT_EQ(errorMessages(testing::internal::GetCapturedStderr()), "Missing 'endstream'");
  std::fclose(f);
}

TEST(ParserStream, HugeLengthWithDecryptionCopiesOnlyTheStoredBytes) {
  std::string text = "<< /Length 1073741824 >>\nstream\nabc";
  const unsigned char key[5] = {1, 2, 3, 4, 5};
  testing::internal::CaptureStderr();
  {
    PdfParser parser(nullptr, new PdfLexer(nullptr, memStream(text)));
    PdfObject obj;
    parser.readObject(&obj, key, 5, 1, 0);
    ASSERT_TRUE(obj.isStream());
    obj.getStream()->reset();
    int n = 0;
    while (obj.getStream()->readChar() != -1) ++n;
    EXPECT_EQ(n, 3);
    obj.release();
  }
  EXPECT_EQ(errorMessages(testing::internal::GetCapturedStderr()), "Missing 'endstream'");
}

// Nesting: each level costs a call frame, so depth is bounded; an over-deep
// part becomes one error object with one message.
TEST(ParserNesting, HundredThousandOpenBracketsNeitherCrashNorFlood) {
  std::string text(100000, '[');
  testing::internal::CaptureStderr();
  int depth = 0;
  {
    PdfParser parser(nullptr, new PdfLexer(nullptr, memStream(text)));
    PdfObject obj;
    parser.readObject(&obj);
    // Walk down the first elements to the error that stands for the rest.
    PdfObject cur;
    obj.copyTo(&cur);
    while (cur.isArray()) {
      ++depth;
      ASSERT_EQ(cur.arrayCount(), 1);
      PdfObject next;
      cur.arrayGetRaw(0, &next);
      cur.release();
      cur = next;
    }
    EXPECT_TRUE(cur.isError());
    cur.release();
    obj.release();
    parser.readObject(&obj);
    EXPECT_TRUE(obj.isEOF());
    obj.release();
  }
  std::string errs = errorMessages(testing::internal::GetCapturedStderr());
  EXPECT_EQ(depth, 512);
  size_t tooDeep = 0, eofs = 0;
  for (size_t at = 0; (at = errs.find("Objects nested too deeply", at)) != std::string::npos; ++at) ++tooDeep;
  for (size_t at = 0; (at = errs.find("End of file inside array", at)) != std::string::npos; ++at) ++eofs;
  EXPECT_EQ(tooDeep, 1u);
  EXPECT_EQ(eofs, 512u);
}

TEST(ParserNesting, BalancedDeepInputResumesAfterTheDroppedPart) {
  std::string text = std::string(100000, '[') + std::string(100000, ']') + " 7";
  auto got = parseAll(text);
  std::string expected = std::string(512, '[') + "error" + std::string(512, ']') + " ; 7";
  EXPECT_EQ(got.first, expected);
  EXPECT_EQ(got.second, "Objects nested too deeply (limit 512 levels)");
}

TEST(ParserNesting, LoweredBoundAppliesToArraysAndDictionaries) {
  LimitsGuard guard;
  engineLimits.parserMaxNesting = 3;
  auto got = parseAll("[[[[1]] 2] 3] << /A << /B << /C << /D 1 >> >> /E 2 >> >> 9");
  EXPECT_EQ(got.first, "[[[error] 2] 3] ; << /A << /B << /C error >> /E 2 >> >> ; 9");
  EXPECT_EQ(got.second, "Objects nested too deeply (limit 3 levels)|Objects nested too deeply (limit 3 levels)");
}

// The search for "endstream" behind a Length that is no count stops after
// the bound: a keyword just within it ends the data, one just past it is
// never found and no stream is made.
TEST(ParserLimits, EndstreamSearchForAnUnusableLengthIsBounded) {
  LimitsGuard guard;
  engineLimits.parserMaxEndstreamSearch = 64;
  std::string data(50, 'x');
  auto within = parseAll("<< >>stream\n" + data + "\nendstream 7");
  EXPECT_EQ(within.first, "<< >> stream ; 7");
  auto past = parseAll("<< >>stream\n" + data + data + "\nendstream 7");
  EXPECT_EQ(past.first.substr(0, 14), "error ; cmd:>>") << past.first;
  EXPECT_EQ(past.second, "Bad 'Length' attribute in stream");
}

TEST(ParserLimits, ContainersKeepTheirFirstItemsAndReportOnce) {
  LimitsGuard guard;
  engineLimits.parserMaxContainerItems = 4;
  auto got = parseAll("[1 2 3 4 5 6] << /a 1 /b 2 /c 3 /d 4 /e 5 /f 6 >> 7");
  EXPECT_EQ(got.first, "[1 2 3 4] ; << /a 1 /b 2 /c 3 /d 4 >> ; 7");
  EXPECT_EQ(got.second, "Array has too many elements (limit 4)|Dictionary has too many entries (limit 4)");
}

// After "ID" the bytes are raw image data that the caller reads straight
// from the stream; the look-ahead does not tokenize them.
TEST(ParserInlineImage, DataAfterIdIsNotTokenized) {
  std::string text = "BI /W 2 ID \x01)(\xff" "EI 5";
  PdfParser parser(nullptr, new PdfLexer(nullptr, memStream(text)));
  std::vector<std::string> seen;
  PdfObject obj;
  for (int i = 0; i < 4; ++i) {
    parser.readObject(&obj);
    seen.push_back(parserCanon(obj));
    obj.release();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"cmd:BI", "/W", "2", "cmd:ID"}));
  // The stream stands at the first data byte, after the one white-space
  // byte that follows ID; the next object is read after the data.
  std::string data;
  for (int i = 0; i < 4; ++i) data += static_cast<char>(parser.currentStream()->readChar());
  EXPECT_EQ(data, "\x01)(\xff");
  parser.readObject(&obj);
  EXPECT_EQ(parserCanon(obj), "cmd:EI");
  obj.release();
  parser.readObject(&obj);
  EXPECT_EQ(parserCanon(obj), "5");
  obj.release();
}

// ---------------------------------------------------------------------------
// Real input: files rewritten by qpdf, each object parsed at the offset qpdf
// gives and compared with qpdf's own view of it (tests/data/parser/*.expected,
// made by tests/scripts/make_parser_fixtures.py).

struct ExpectedParse {
  int num = 0;
  int gen = 0;
  long long offset = 0;
  std::string value;
  std::string dataHex;
  bool isStream = false;
};

std::vector<ExpectedParse> loadExpected(const std::string& path) {
  std::vector<ExpectedParse> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    ExpectedParse e;
    std::istringstream head(line.substr(0, line.find('\t')));
    head >> e.num >> e.gen >> e.offset;
    size_t t1 = line.find('\t');
    size_t t2 = line.find('\t', t1 + 1);
    e.value = line.substr(t1 + 1, t2 == std::string::npos ? std::string::npos : t2 - t1 - 1);
    if (t2 != std::string::npos) {
      e.isStream = true;
      e.dataHex = line.substr(t2 + 1);
    }
    out.push_back(e);
  }
  return out;
}

class QpdfFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(QpdfFixture, ObjectsMatchQpdf) {
  std::string base = std::string(TEST_DATA_DIR) + "/parser/" + GetParam();
  std::vector<ExpectedParse> expected = loadExpected(base + ".expected");
  ASSERT_GT(expected.size(), 10u);
  FILE* f = std::fopen((base + ".pdf").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  PdfObject null;
  null.makeNull();
  FileStream whole(f, 0, false, 0, &null);
  int streams = 0, indirectLengths = 0;
  const std::regex indirectLength("/Length [0-9]+ [0-9]+ R");
  for (const ExpectedParse& e : expected) {
    SCOPED_TRACE("object " + std::to_string(e.num));
    null.makeNull();
    PdfParser parser(nullptr, new PdfLexer(nullptr, whole.makeSubStream(e.offset, false, 0, &null)));
    PdfObject num, gen, kw, obj;
    parser.readObject(&num);
    parser.readObject(&gen);
    parser.readObject(&kw);
    ASSERT_TRUE(num.isInt() && gen.isInt() && kw.isCmd("obj"));
    EXPECT_EQ(num.getInt(), e.num);
    EXPECT_EQ(gen.getInt(), e.gen);
    testing::internal::CaptureStderr();
    parser.readObject(&obj);
    std::string errs = errorMessages(testing::internal::GetCapturedStderr());
    // QDF files keep every Length in an object of its own; without a
    // cross-reference table to load it, the data runs up to the end-of-line
    // marker before "endstream". QDF writes no marker of its own after data
    // that ends in a newline: that newline is then taken for the marker.
    bool indirect = e.isStream && std::regex_search(e.value, indirectLength);
    EXPECT_EQ(errs, indirect ? "Bad 'Length' attribute in stream" : "");
    indirectLengths += indirect;
    EXPECT_EQ(parserCanon(obj), e.value);
    if (e.isStream) {
      ASSERT_TRUE(obj.isStream());
      std::string raw = readAll(obj.getStream()->baseStream());
      std::string got = hex(raw.data(), static_cast<int>(raw.size()));
      if (indirect && got + "0a" == e.dataHex) got += "0a";
      EXPECT_EQ(got, e.dataHex);
      ++streams;
    }
    PdfObject end;
    parser.readObject(&end);
    EXPECT_TRUE(end.isCmd("endobj")) << parserCanon(end);
    end.release();
    num.release();
    gen.release();
    kw.release();
    obj.release();
  }
  std::fclose(f);
  if (std::string(GetParam()) == "plain") {
    EXPECT_GE(streams, 3);
  } else {
    EXPECT_GE(indirectLengths, 3);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, QpdfFixture, ::testing::Values("plain", "qdf"));

}  // namespace
