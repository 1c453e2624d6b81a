// Token grammar of the lexer: numbers, literal and hexadecimal strings,
// names, commands, comments, the bounds on token sizes, and reading across
// the streams of a content array.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "document/ErrorReport.h"
#include "document/Limits.h"
#include "document/PdfLexer.h"
#include "document/PdfParser.h"
#include "document/Stream.h"
#include "TestStreams.h"
#include "TestText.h"

namespace {

// One token as text: kind and value, strings as hex of their bytes.
std::string describeToken(PdfObject& t) {
  char b[64];
  switch (t.getKind()) {
    case objInt: return "int:" + std::to_string(t.getInt());
    case objReal: std::snprintf(b, sizeof b, "real:%.17g", t.getReal()); return b;
    case objString: return "str:" + hex(t.getString()->cString(), t.getString()->length());
    case objName: return std::string("name:") + t.getName();
    case objCmd: return std::string("cmd:") + t.getCmd();
    case objBool: return t.getBool() ? "true" : "false";
    case objNull: return "null";
    case objError: return "error";
    case objEOF: return "eof";
    default: return std::string("?") + t.typeName();
  }
}

// All tokens up to the end of input (the end itself not listed).
std::string lexAll(PdfLexer& lexer) {
  std::string out;
  for (int i = 0; i < 10000; ++i) {
    PdfObject t;
    lexer.readToken(&t);
    bool end = t.isEOF();
    if (!end) out += (out.empty() ? "" : " ") + describeToken(t);
    t.release();
    if (end) break;
  }
  return out;
}


struct LexCase {
  const char* name;
  std::string input;
  std::string tokens;
  std::string errors;
};

std::ostream& operator<<(std::ostream& os, const LexCase& c) { return os << c.name; }

class LexerGrammar : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexerGrammar, TokensAndMessages) {
  const LexCase& c = GetParam();
  testing::internal::CaptureStderr();
  std::string got;
  {
    PdfLexer lexer(nullptr, memStream(c.input));
    got = lexAll(lexer);
  }
  std::string errs = errorMessages(testing::internal::GetCapturedStderr());
  EXPECT_EQ(got, c.tokens);
  EXPECT_EQ(errs, c.errors);
}

std::string rep(char c, int n) { return std::string(n, c); }
std::string hexRep(const char* h, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += h;
  return s;
}

const LexCase kNumbers[] = {
    {"int", "12 -12 0 -0", "int:12 int:-12 int:0 int:0", ""},
    {"reals", "1.5 .5 -.5 5. -3.25", "real:1.5 real:0.5 real:-0.5 real:5 real:-3.25", ""},
    {"lone_minus", "- x", "int:0 cmd:x", ""},
    // A doubled sign is one sign: "--16" is not 0 and -16 (a Tf size
    // written so would leave the Tf three operands).
    {"doubled_minus", "--16 ---2.5 -- x", "int:-16 real:-2.5 int:0 cmd:x", ""},
    {"lone_point", ".", "real:0", ""},
    {"int_max", "2147483647", "int:2147483647", ""},
    {"above_int_max_is_real", "2147483648", "real:2147483648", ""},
    {"int_min", "-2147483648", "int:-2147483648", ""},
    {"below_int_min_is_real", "-2147483649", "real:-2147483649", ""},
    {"long_digits_keep_value", "12345678901234 4294967296", "real:12345678901234 real:4294967296", ""},
    {"very_long_digits", "-1000000000000000000000", "real:-1e+21", ""},
    {"overflowing_digits_with_fraction", "12345678901.5", "real:12345678901.5", ""},
    {"minus_in_fraction", "1.-5 7", "real:1.5 int:7", "Badly formatted number"},
    {"two_points", "1.2.3", "real:1.2 real:0.30000000000000004", ""},
    {"digits_then_letters", "12abc", "int:12 cmd:abc", ""},
    {"no_exponent_form", "1e5", "int:1 cmd:e5", ""},
};
INSTANTIATE_TEST_SUITE_P(Numbers, LexerGrammar, ::testing::ValuesIn(kNumbers),
                         [](const auto& info) { return std::string(info.param.name); });

const LexCase kStrings[] = {
    {"plain", "(abc)", "str:616263", ""},
    {"empty", "()", "str:", ""},
    {"balanced_parens", "(a(b)c)", "str:6128622963", ""},
    {"escaped_close_keeps_depth", "(a\\)b) x", "str:612962 cmd:x", ""},
    {"simple_escapes", "(\\n\\r\\t\\b\\f\\\\\\(\\))", "str:0a0d09080c5c2829", ""},
    {"octal_777_is_ff", "(\\777)", "str:ff", ""},
    {"octal_lengths", "(\\101\\1012\\0\\12x)", "str:41413200" "0a78", ""},
    {"backslash_8_is_8", "(\\8)", "str:38", ""},
    {"unknown_escape_drops_backslash", "(\\q)", "str:71", ""},
    {"continuation_lf", "(a\\\nb)", "str:6162", ""},
    {"continuation_crlf", "(a\\\r\nb)", "str:6162", ""},
    {"continuation_cr", "(a\\\rb)", "str:6162", ""},
    {"line_ends_kept", "(a\r\nb\rc)", "str:610d0a620d63", ""},
    {"nul_kept", std::string("(a\0b)", 5), "str:610062", ""},
    {"unterminated", "(abc", "str:616263", "Unterminated string"},
    {"unterminated_after_backslash", "(abc\\", "str:616263", "Unterminated string"},
    {"long_string", "(" + rep('x', 300) + ")", "str:" + hexRep("78", 300), ""},
    {"hex", "<414243>", "str:414243", ""},
    {"hex_odd", "<414>", "str:4140", ""},
    {"hex_white_space", "<41 42\n4\t3>", "str:414243", ""},
    {"hex_lower", "<6a6B>", "str:6a6b", ""},
    {"hex_empty", "<>", "str:", ""},
    {"hex_illegal_digit", "<4g>", "str:40", "Illegal character <67> in hex string"},
    {"hex_unterminated", "<41", "str:41", "Unterminated hex string"},
    {"hex_long", "<" + hexRep("ab", 200) + ">", "str:" + hexRep("ab", 200), ""},
};
INSTANTIATE_TEST_SUITE_P(Strings, LexerGrammar, ::testing::ValuesIn(kStrings),
                         [](const auto& info) { return std::string(info.param.name); });

const LexCase kNames[] = {
    {"plain", "/Type/Page", "name:Type name:Page", ""},
    {"empty", "/ /", "name: name:", ""},
    {"escape", "/A#20B", "name:A B", ""},
    {"hash_not_hex_is_ordinary", "/A#G", "name:A#G", ""},
    {"bad_second_digit", "/A#2G x", "name:A  cmd:x", "Illegal digit in hex char in name"},
    {"escaped_nul_cuts", "/A#00B", "name:A", ""},
    {"ends_at_delimiter", "/a(b)", "name:a str:62", ""},
    {"len_127", "/" + rep('n', 127), "name:" + rep('n', 127), ""},
    // Longer names are read whole: the bytes past 127 start no token of
    // their own, so a resource named so is found by the operator naming it.
    {"len_128", "/" + rep('n', 128), "name:" + rep('n', 128), ""},
    {"len_130", "/" + rep('n', 127) + "xyz 12 Tf", "name:" + rep('n', 127) + "xyz int:12 cmd:Tf", ""},
    {"len_200_escaped", "/" + rep('n', 120) + "#20#41" + rep('m', 78) + "/x",
     "name:" + rep('n', 120) + " A" + rep('m', 78) + " name:x", ""},
};
INSTANTIATE_TEST_SUITE_P(Names, LexerGrammar, ::testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.name); });

const LexCase kOthers[] = {
    {"keywords", "true false null", "true false null", ""},
    {"commands", "BT Tj T* ' \"", "cmd:BT cmd:Tj cmd:T* cmd:' cmd:\"", ""},
    {"keyword_prefix_is_command", "truex nulls", "cmd:truex cmd:nulls", ""},
    {"punctuation", "<<>>[]", "cmd:<< cmd:>> cmd:[ cmd:]", ""},
    {"lone_gt", "> x", "error cmd:x", "Illegal character '>'"},
    {"illegal_chars", ") { }", "error error error",
     "Illegal character ')'|Illegal character '{'|Illegal character '}'"},
    {"command_127", rep('c', 127), "cmd:" + rep('c', 127), ""},
    {"command_130", rep('c', 130), "cmd:" + rep('c', 127) + " cmd:cc", "Command token too long"},
    {"comments", "% one\n12 %two\r13%three", "int:12 int:13", ""},
    {"comment_at_end", "1 % no newline", "int:1", ""},
    {"white_space_classes", std::string("\0\t\n\f\r 7", 7), "int:7", ""},
    {"empty", "", "", ""},
};
INSTANTIATE_TEST_SUITE_P(Others, LexerGrammar, ::testing::ValuesIn(kOthers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Lexer, MessagesCarryTheStreamPosition) {
  std::string text = "12 )";
  testing::internal::CaptureStderr();
  {
    PdfLexer lexer(nullptr, memStream(text));
    lexAll(lexer);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error (4): Illegal character ')'\n");
}

TEST(Lexer, StringsPastTheBoundAreCutAndReadingGoesOn) {
  Limits saved = engineLimits;
  engineLimits.lexerMaxStringLength = 1000;
  std::string text = "(" + rep('a', 3000) + ") <" + hexRep("42", 2500) + "> 7";
  testing::internal::CaptureStderr();
  std::vector<int> lengths;
  std::string last;
  {
    PdfLexer lexer(nullptr, memStream(text));
    for (int i = 0; i < 3; ++i) {
      PdfObject t;
      lexer.readToken(&t);
      if (t.isString()) lengths.push_back(t.getString()->length());
      else last = describeToken(t);
      t.release();
    }
  }
  std::string errs = errorMessages(testing::internal::GetCapturedStderr());
  engineLimits = saved;
  EXPECT_EQ(lengths, (std::vector<int>{1000, 1000}));
  EXPECT_EQ(last, "int:7");
  EXPECT_EQ(errs, "String too long (limit 1000 bytes)|String too long (limit 1000 bytes)");
}

TEST(Lexer, NamesPastTheBoundAreCutAndReadingGoesOn) {
  Limits saved = engineLimits;
  engineLimits.lexerMaxStringLength = 300;
  std::string text = "/" + rep('a', 299) + " /" + rep('b', 300) + " /" + rep('c', 1000) + "#41 7";
  testing::internal::CaptureStderr();
  std::string tokens;
  {
    PdfLexer lexer(nullptr, memStream(text));
    tokens = lexAll(lexer);
  }
  std::string errs = errorMessages(testing::internal::GetCapturedStderr());
  engineLimits = saved;
  // The bound holds the NUL too; what a name holds past it is dropped up to
  // its end, never read as tokens of its own.
  EXPECT_EQ(tokens, "name:" + rep('a', 299) + " name:" + rep('b', 299) + " name:" + rep('c', 299) + " int:7");
  EXPECT_EQ(errs, "Name too long (limit 300 bytes)|Name too long (limit 300 bytes)");
}

TEST(Lexer, SkipLineConsumesOneLineEnd) {
  struct {
    std::string text;
    std::string rest;
  } cases[] = {
      {"stream\r\nabc", "cmd:abc"},
      {"stream\rabc", "cmd:abc"},
      {"stream\nabc", "cmd:abc"},
      {"stream\r\r\nabc", "cmd:abc"},
      {"stream", ""},
  };
  for (auto& c : cases) {
    PdfLexer lexer(nullptr, memStream(c.text));
    lexer.skipLine();
    EXPECT_EQ(lexAll(lexer), c.rest) << c.text;
  }
  // The byte after a single CR is not eaten.
  std::string text = "x\r\r7";
  PdfLexer lexer(nullptr, memStream(text));
  lexer.skipLine();
  EXPECT_EQ(lexer.readChar(), '\r');
}

// A page's content array: its streams read as one byte sequence, but a
// token that touches the end of one stream ends there.
class ContentArray : public ::testing::Test {
 protected:
  std::string lexParts(std::vector<std::string> parts) {
    texts = std::move(parts);
    PdfObject array;
    array.makeArray(nullptr);
    for (auto& t : texts) {
      PdfObject s;
      s.makeStream(memStream(t));
      array.getArray()->add(&s);
    }
    std::string out;
    {
      PdfLexer lexer(nullptr, &array);
      out = lexAll(lexer);
    }
    array.release();
    return out;
  }
  std::vector<std::string> texts;
};

TEST_F(ContentArray, StringsAndWhiteSpaceCrossStreams) {
  EXPECT_EQ(lexParts({"(ab", "c) 1", " 2"}), "str:616263 int:1 int:2");
  EXPECT_EQ(lexParts({"<41", "42>"}), "str:4142");
  EXPECT_EQ(lexParts({"1 % comment", " ends\n2"}), "int:1 int:2");
}

TEST_F(ContentArray, RegularTokensEndAtTheStreamEnd) {
  EXPECT_EQ(lexParts({"12", "34"}), "int:12 int:34");
  EXPECT_EQ(lexParts({"/Na", "me"}), "name:Na cmd:me");
  EXPECT_EQ(lexParts({"B", "T"}), "cmd:B cmd:T");
}

TEST_F(ContentArray, EmptyStreamsAndEmptyArray) {
  EXPECT_EQ(lexParts({"", "1", "", "2", ""}), "int:1 int:2");
  EXPECT_EQ(lexParts({}), "");
}

TEST(Lexer, ContentArrayElementsThatAreNotStreamsAreSkipped) {
  std::string a = "1 ", b = "2";
  PdfObject array, s, n;
  array.makeArray(nullptr);
  s.makeStream(memStream(a));
  array.getArray()->add(&s);
  n.makeInt(5);
  array.getArray()->add(&n);
  s.makeStream(memStream(b));
  array.getArray()->add(&s);
  {
    PdfLexer lexer(nullptr, &array);
    EXPECT_EQ(lexAll(lexer), "int:1 int:2");
    EXPECT_EQ(lexer.position(), -1);
    EXPECT_EQ(lexer.currentStream(), nullptr);
  }
  array.release();
}

TEST(Lexer, PeekDoesNotCrossStreamsButReadDoes) {
  std::string a = "x", b = "y";
  PdfObject array, s;
  array.makeArray(nullptr);
  s.makeStream(memStream(a));
  array.getArray()->add(&s);
  s.makeStream(memStream(b));
  array.getArray()->add(&s);
  {
    PdfLexer lexer(nullptr, &array);
    EXPECT_EQ(lexer.readChar(), 'x');
    EXPECT_EQ(lexer.peekChar(), -1);
    EXPECT_EQ(lexer.readChar(), 'y');
    EXPECT_EQ(lexer.readChar(), -1);
    EXPECT_EQ(lexer.peekChar(), -1);
  }
  array.release();
}

TEST(Lexer, WhiteSpaceClass) {
  const int white[] = {0, 9, 10, 12, 13, 32};
  int count = 0;
  for (int c = -1; c <= 256; ++c) count += PdfLexer::isWhiteSpace(c) ? 1 : 0;
  EXPECT_EQ(count, 6);
  for (int c : white) EXPECT_TRUE(PdfLexer::isWhiteSpace(c)) << c;
}

// ---------------------------------------------------------------------------
// The lexer scans a stream's decoded bytes in place, one run at a time: a
// file stream hands out what its small buffer holds, the flate decoder what
// waits in its window up to where the window wraps, and other decoders give
// no run (their bytes come one call at a time). Tokens that a run boundary
// cuts anywhere must read as from one block.

// Content of every token kind, long enough to wrap the flate window and to
// cross a file buffer's end at many different places in tokens.
std::string mixedContent() {
  static const char* const kPieces[] = {
      "0.905 0.260 0.636 rg ", "537.06 527.83 m ", "-12 ", ".5 ", "-.25 ", "+3 ", "2147483647 ", "-2147483648 ",
      "2147483648 ", "123456789012345 ", "1.2-3 ", "/Name ", "/A#20B ", "/Bad#zz ", "(a\\(b\\)c\\n\\101\\1x) ",
      "(nest (ed) \\\r\nline) ", "<4142 43> ", "<414> ", "% a comment\r", "true false null ", "[ 1 2 ] ",
      "<< /K 3 >> ", "BDC ", "T* ", "q 1 0 0 1 72 720 cm Q\n", "{ ", ") ", "> ", "re\tf*\x0c",
  };
  const int n = sizeof kPieces / sizeof kPieces[0];
  std::string out;
  unsigned seed = 7;
  for (int i = 0; out.size() < 70000; ++i) {
    seed = seed * 1103515245u + 12345u;
    out += kPieces[(seed >> 16) % n];
  }
  return out;
}

std::string zlibPacked(const std::string& text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(text.data()),
                      static_cast<uLong>(text.size()), 9),
            Z_OK);
  out.resize(size);
  return out;
}

std::string hexPacked(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out + ">";
}

// The kinds of stream that deliver the same decoded bytes; the packed
// bytes and the file are kept alive by the caller.
struct StreamMaker {
  const char* name;
  Stream* (*make)(const std::string& text, std::string* keep, FILE** file);
};

Stream* decoderOver(const char* filter, MemStream* source) {
  PdfObject params;
  params.makeNull();
  return Stream::createDecoder(filter, source, &params);
}

const StreamMaker kStreamMakers[] = {
    {"memory", [](const std::string& text, std::string*, FILE**) -> Stream* { return memStream(text); }},
    {"file",
     [](const std::string& text, std::string*, FILE** file) -> Stream* {
       *file = std::tmpfile();
       if (!*file) return nullptr;
       std::fwrite(text.data(), 1, text.size(), *file);
       std::fflush(*file);
       PdfObject null;
       null.makeNull();
       return new FileStream(*file, 0, false, 0, &null);
     }},
    {"flate",
     [](const std::string& text, std::string* keep, FILE**) -> Stream* {
       *keep = zlibPacked(text);
       return decoderOver("FlateDecode", memStream(*keep));
     }},
    {"hex",
     [](const std::string& text, std::string* keep, FILE**) -> Stream* {
       *keep = hexPacked(text);
       return decoderOver("ASCIIHexDecode", memStream(*keep));
     }},
};

// Every token and message of the text read through one kind of stream.
std::string lexThrough(const StreamMaker& maker, const std::string& text) {
  std::string keep;
  FILE* file = nullptr;
  Stream* stream = maker.make(text, &keep, &file);
  EXPECT_NE(stream, nullptr) << maker.name;
  if (!stream) return "";
  std::string tokens;
  testing::internal::CaptureStderr();
  {
    PdfLexer lexer(nullptr, stream);
    for (;;) {
      PdfObject t;
      lexer.readToken(&t);
      bool end = t.isEOF();
      if (!end) tokens += describeToken(t) + " ";
      t.release();
      if (end) break;
    }
  }
  std::string errs = errorMessages(testing::internal::GetCapturedStderr());
  if (file) std::fclose(file);
  return tokens + "\n" + errs;
}

TEST(LexerRuns, EveryKindOfStreamGivesTheSameTokens) {
  const std::string text = mixedContent();
  const std::string want = lexThrough(kStreamMakers[0], text);
  // The content did reach the lexer, messages included.
  ASSERT_NE(want.find("cmd:BDC"), std::string::npos);
  ASSERT_NE(want.find("Badly formatted number"), std::string::npos);
  for (const StreamMaker& maker : kStreamMakers) {
    if (maker.make == kStreamMakers[0].make) continue;
    EXPECT_TRUE(want == lexThrough(maker, text)) << maker.name;
  }
}

// Between tokens the stream stands right after the bytes the lexer used:
// the data of an inline image is read from it directly, wherever a run of
// the stream ends (the padding moves the data over a file buffer's end and
// over the flate window's wrap).
TEST(LexerRuns, InlineImageDataIsReadFromWhereTheTokensEnd) {
  const std::string data = std::string("\x01)(\xff", 4) + "EI ( <<" + std::string(300, '\x7f');
  for (const StreamMaker& maker : kStreamMakers) {
    for (size_t pad : {0, 240, 250, 255, 500, 32740, 32760, 32767}) {
      std::string text = std::string(pad, ' ') + "BI /W 2 ID " + data + "\nEI 5 Q";
      std::string keep;
      FILE* file = nullptr;
      Stream* stream = maker.make(text, &keep, &file);
      ASSERT_NE(stream, nullptr);
      std::string seen, got;
      {
        PdfParser parser(nullptr, new PdfLexer(nullptr, stream));
        PdfObject obj;
        for (int i = 0; i < 4; ++i) {
          parser.readObject(&obj);
          seen += describeToken(obj) + " ";
          obj.release();
        }
        Stream* source = parser.currentStream();
        ASSERT_NE(source, nullptr);
        for (size_t i = 0; i < data.size(); ++i) got += static_cast<char>(source->readChar());
        for (int i = 0; i < 3; ++i) {
          parser.readObject(&obj);
          seen += describeToken(obj) + " ";
          obj.release();
        }
      }
      if (file) std::fclose(file);
      EXPECT_EQ(seen, "cmd:BI name:W int:2 cmd:ID cmd:EI int:5 cmd:Q ") << maker.name << " pad " << pad;
      EXPECT_TRUE(got == data) << maker.name << " pad " << pad;
    }
  }
}

// The value of one number token as the lexer has always computed it: digit
// by digit, the integer part exact while it fits an int and a real past
// that, the fraction summed as digit times a scale shrunk by 0.1 per digit.
// A faster reader must give the same kind and the same bits.
std::string referenceNumber(const std::string& token) {
  size_t k = 0;
  int c = static_cast<unsigned char>(token[k++]);
  auto peek = [&]() { return k < token.size() ? static_cast<unsigned char>(token[k]) : -1; };
  auto isDigit = [](int d) { return d >= '0' && d <= '9'; };
  bool negative = false, big = false, fraction = false;
  long long magnitude = 0;
  double bigValue = 0;
  if (c == '-') {
    negative = true;
  } else if (c == '.') {
    fraction = true;
  } else {
    magnitude = c - '0';
  }
  auto addDigit = [&](int d) {
    if (big) {
      bigValue = bigValue * 10 + d;
    } else {
      magnitude = magnitude * 10 + d;
      if (magnitude > 2147483648LL) {
        big = true;
        bigValue = static_cast<double>(magnitude);
      }
    }
  };
  auto realText = [](double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    char b[40];
    std::snprintf(b, sizeof b, "real:%016llx", static_cast<unsigned long long>(bits));
    return std::string(b);
  };
  if (!fraction) {
    while (isDigit(c = peek())) {
      ++k;
      addDigit(c - '0');
    }
    if (c == '.') {
      ++k;
      fraction = true;
    }
  }
  if (!fraction) {
    if (!big && magnitude <= (negative ? 2147483648LL : 2147483647LL)) {
      return "int:" + std::to_string(static_cast<int>(negative ? -magnitude : magnitude));
    }
    double x = big ? bigValue : static_cast<double>(magnitude);
    return realText(negative ? -x : x);
  }
  double x = big ? bigValue : static_cast<double>(magnitude);
  double scale = 0.1;
  while (isDigit(c = peek())) {
    ++k;
    x += (c - '0') * scale;
    scale *= 0.1;
  }
  return realText(negative ? -x : x);
}

// Numbers of every shape, on their own and among other tokens: signs,
// integer parts around the int range and the nine digits that are always
// exact, leading zeros, long fractions, lone signs and points.
std::vector<std::string> numberTokens(int randomCount) {
  std::vector<std::string> tokens = {
      "0", "-0", "0.0", "-0.0", ".", "-", "-.", "5.", "-5.", ".5", "-.5", "999999999", "-999999999",
      "1000000000", "-1000000000", "2147483647", "-2147483647", "2147483648", "-2147483648", "2147483649",
      "-2147483649", "4294967295", "4294967296", "9999999999", "99999999999999999999", "000000000000001",
      "-00000000000000000000000007", "0.1", "0.2", "0.3", "0.30000000000000004", "123456789.987654321",
      "1234567890.0987654321", "-999999999.999999999", "0.000000000000000000000000000000000000001",
      "1.99999999999999999999999999999", "3.14159265358979323846264338327950288",
      "123456789012345678901234567890.5", "-.00000000001", "2147483647.5", "2147483648.25"};
  unsigned seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int i = 0; i < randomCount; ++i) {
    std::string t;
    if (next() % 3 == 0) t += '-';
    // Mostly the short parts of drawing coordinates, sometimes long ones.
    int intDigits = next() % 8 == 0 ? static_cast<int>(next() % 24) : static_cast<int>(next() % 5);
    int fracDigits = next() % 8 == 0 ? static_cast<int>(next() % 24) : static_cast<int>(next() % 5);
    bool point = next() % 4 != 0;
    for (int d = 0; d < intDigits; ++d) t += static_cast<char>('0' + next() % 10);
    if (point) {
      t += '.';
      for (int d = 0; d < fracDigits; ++d) t += static_cast<char>('0' + next() % 10);
    }
    if (t.empty()) t = "0";
    tokens.push_back(t);
  }
  return tokens;
}

TEST(LexerRuns, NumbersHaveTheReferenceValueToTheBit) {
  const std::vector<std::string> tokens = numberTokens(1000000);
  static const char* const kSeparators[] = {" ", "\n", "\r\n", "\t", "  ", " % note\n", " q ", "/N "};
  std::string text, want, head, headWant;
  unsigned pick = 0;
  for (const std::string& t : tokens) {
    text += t;
    want += referenceNumber(t) + " ";
    const char* sep = kSeparators[(pick++ * 7) % (sizeof kSeparators / sizeof kSeparators[0])];
    text += sep;
    if (std::strcmp(sep, " q ") == 0) want += "cmd:q ";
    if (std::strcmp(sep, "/N ") == 0) want += "name:N ";
    if (head.empty() && text.size() >= 400000) {
      head = text;
      headWant = want;
    }
  }
  auto lexNumbers = [](Stream* stream) {
    std::string got;
    PdfLexer lexer(nullptr, stream);
    for (;;) {
      PdfObject t;
      lexer.readToken(&t);
      if (t.isEOF()) break;
      if (t.isReal()) {
        double x = t.getReal();
        uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        char b[40];
        std::snprintf(b, sizeof b, "real:%016llx ", static_cast<unsigned long long>(bits));
        got += b;
      } else {
        got += describeToken(t) + " ";
      }
      t.release();
    }
    return got;
  };
  auto firstDifference = [](const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    size_t from = i > 40 ? i - 40 : 0;
    return "want ..." + a.substr(from, 80) + "\n got ..." + b.substr(from, 80);
  };
  // One run holds all (the common case), and the streams whose runs end
  // inside tokens (a file's buffer, the flate window) or that keep none.
  std::string got = lexNumbers(memStream(text));
  EXPECT_TRUE(got == want) << firstDifference(want, got);
  for (const StreamMaker& maker : kStreamMakers) {
    std::string keep;
    FILE* file = nullptr;
    Stream* stream = maker.make(head, &keep, &file);
    ASSERT_NE(stream, nullptr);
    std::string gotPart = lexNumbers(stream);
    if (file) std::fclose(file);
    EXPECT_TRUE(gotPart == headWant) << maker.name << "\n" << firstDifference(headWant, gotPart);
  }
}

}  // namespace
