// Compact font programs written as PostScript fonts: Type 1, CIDFontType 0
// and Type 0 over Type 1 descendants. Type 2 charstrings become Type 1
// charstrings with every subroutine call expanded in place, so no Subrs
// array is ever written.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "document/ErrorReport.h"
#include "document/Limits.h"
#include "document/Memory.h"
#include "fonts/EncodingTables.h"
#include "fonts/FoFiType1C.h"
#include "SaturatingCast.h"

namespace {

// Starting keys of the two Type 1 encryptions: the eexec part and each charstring start again from
// their own key.
const uint16_t kEexecKey = 55665;
const uint16_t kCharstringKey = 4330;
// The four leading bytes that go in front of every written charstring before it is encrypted; a
// Type 1 reader decrypts them and then discards them.
const unsigned char kCharstringFiller[4] = {73, 58, 147, 134};

// The encrypted part of a Type 1 font: raw bytes, or upper-case hex digits
// with a line end after every 64 of them.
class EexecWriterImpl {
 public:
  // Each font needs a new writer, because the cipher key and the hex line position carry over
  // between calls.
  EexecWriterImpl(FoFiOutputFn fnA, void* streamA, bool hexA) : fn(fnA), stream(streamA), hex(hexA) {}
  void putText(const char* text) { putBytes(reinterpret_cast<const unsigned char*>(text), std::strlen(text)); }
  void putText(const std::string& text) {
    putBytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  // Encrypts as it goes: each plain byte is XORed with the high byte of the key, and the key then
  // advances from the cipher byte. Running every call through this one path keeps the text and the
  // charstrings in a single cipher stream.
  void putBytes(const unsigned char* data, size_t n) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Hex needs two digits per byte plus a line end per 32 bytes; the extra 2 covers line ends
    // left over from earlier calls.
    out.reserve(hex ? 2 * n + n / 32 + 2 : n);
    for (size_t i = 0; i < n; ++i) {
      unsigned char c = static_cast<unsigned char>(data[i] ^ (key >> 8));
      key = static_cast<uint16_t>((static_cast<uint32_t>(c) + key) * 52845u + 22719u);
      if (hex) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
        lineLength += 2;
        // The count runs on from one call to the next, so every full line holds 64 digits however
        // the output was split into calls.
        if (lineLength == 64) {
          out += '\n';
          lineLength = 0;
        }
      } else {
        out += static_cast<char>(c);
      }
    }
    if (!out.empty()) fn(stream, out.data(), static_cast<int>(out.size()));
  }
  // Tells the closing code whether the last hex line is still open and needs a line end.
  bool lineOpen() const { return lineLength > 0; }

 private:
  FoFiOutputFn fn;
  void* stream;
  bool hex;
  uint16_t key = kEexecKey;
  int lineLength = 0;
};

// Applies the charstring cipher in place from start to the end of buf, including the four leading
// bytes, so one buffer can hold many charstrings, each encrypted on its own. The size never
// changes, so a length taken before encryption still holds.
void encryptCharstring(std::string* buf, size_t start) {
  uint16_t key = kCharstringKey;
  for (size_t i = start; i < buf->size(); ++i) {
    unsigned char c = static_cast<unsigned char>((*buf)[i] ^ (key >> 8));
    key = static_cast<uint16_t>((static_cast<uint32_t>(c) + key) * 52845u + 22719u);
    (*buf)[i] = static_cast<char>(c);
  }
}

// Hints counted for hint masks: a real glyph has at most 96; the count is
// held far below overflow whatever a hostile charstring repeats.
int addHints(int hints, int operands) {
  // Each stem takes two operands, so 7 operands add 3 hints. The cap of 65536 keeps the hint-mask
  // byte count small and keeps the sum from overflowing.
  int sum = hints + operands / 2;
  return sum < (1 << 16) ? sum : 1 << 16;
}

// The standard subroutine bias for an INDEX count: for example 1239 items give 107, 1240 give 1131
// and 33900 give 32768.
int subrBiasOf(int count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

}  // namespace

// Gives the unnamed-namespace writer the global name that the header forward-declares.
class EexecWriter : public EexecWriterImpl {
 public:
  using EexecWriterImpl::EexecWriterImpl;
};

// The state of one glyph's conversion: the Type 2 operand stack, the hint
// count, whether the width is still to be written and whether a path is
// open; and the bounds of the whole program.
struct CharstringConversion {
  // The Type 2 operand stack. Numbers past 48 are dropped when pushed, and subroutines share the
  // stack with their caller.
  CffToken ops[49];
  int count = 0;
  // Hints so far in the current glyph; a hint mask's byte length is computed from it.
  int hints = 0;
  // True until the width has been settled; the first stem, move or end decides whether an operand
  // gives it.
  bool firstOp = true;
  // A Type 2 move or end closes an open path without an operator, so the Type 1 closepath is
  // written at that point.
  bool openPath = false;
  // Set by endchar or by a passed bound; every nesting level of subroutine calls checks it and
  // stops.
  bool done = false;
  bool overflow = false;
  double width = 0;
  bool widthReal = false;
  // Where the current glyph's bytes begin in the shared buffer; the per-glyph byte bound and the
  // fallback truncation measure from here.
  size_t glyphStart = 0;
  // The token budget for a whole written font, set once per font and never reset per glyph, so one
  // costly glyph uses up budget that later glyphs then lack.
  long long tokensLeft = 0;
  // The overflow error is reported once per font, not once per glyph.
  bool reported = false;
};

namespace {

// Encodes a number as Type 1 charstring bytes. A real value is written as its 256-fold integer
// followed by 256 and div, so 1.5 becomes 384 256 div. Integers take the shortest of the 1-, 2-
// and 5-byte forms.
void emitType1Number(double v, bool isReal, std::string* buf) {
  if (isReal) {
    if (v >= -32768 && v < 32768) {
      // For example -0.3 gives -76, since the cast truncates; the five-byte form carries the sign
      // in two's complement.
      int x = static_cast<int>(v * 256);  // toward zero
      buf->push_back(static_cast<char>(255));
      for (int s = 24; s >= 0; s -= 8) buf->push_back(static_cast<char>((static_cast<uint32_t>(x) >> s) & 0xff));
      static const char kDiv256[] = {static_cast<char>(255), 0, 0, 1, 0, 12, 12};
      // The number 256 in the five-byte form, then the two-byte div operator.
      buf->append(kDiv256, sizeof kDiv256);
      return;
    }
    // Too large for a 16.16 fraction: its rounded integer keeps the outline
    // near its place where dropping it would shift every later point.
    v = std::round(v);
  }
  int x = saturatingTruncate(v);
  // For example 100 becomes the single byte 239.
  if (x >= -107 && x <= 107) {
    buf->push_back(static_cast<char>(x + 139));
  } else if (x >= 108 && x <= 1131) {
    x -= 108;
    buf->push_back(static_cast<char>(247 + (x >> 8)));
    buf->push_back(static_cast<char>(x & 0xff));
  } else if (x >= -1131 && x <= -108) {
    x = -x - 108;
    buf->push_back(static_cast<char>(251 + (x >> 8)));
    buf->push_back(static_cast<char>(x & 0xff));
  } else {
    buf->push_back(static_cast<char>(255));
    for (int s = 24; s >= 0; s -= 8) buf->push_back(static_cast<char>((static_cast<uint32_t>(x) >> s) & 0xff));
  }
}

// A value that remembers whether any part of it came from a real operand, so sums and negations
// keep the fractional encoding.
struct Num {
  double v;
  bool real;
};

Num numOf(const CffToken& t) { return {t.number, t.isReal}; }
Num add(Num a, Num b) { return {a.v + b.v, a.real || b.real}; }
Num neg(Num a) { return {-a.v, a.real}; }
const Num kZero = {0, false};

void emitNum(Num n, std::string* buf) { emitType1Number(n.v, n.real, buf); }

// Writes six deltas followed by the Type 1 rrcurveto operator.
void emitCurve(const Num c[6], std::string* buf) {
  for (int i = 0; i < 6; ++i) emitNum(c[i], buf);
  buf->push_back(8);
}

}  // namespace

// Reads Type 2 tokens between pos and pos + length and appends Type 1 operators to buf.
// Subroutines are converted recursively into the same buffer. Operands carry across calls in cv,
// so a subroutine can push the operands that its caller's operator uses.
void FoFiType1C::convertCharstring(int64_t pos, int length, std::string* buf, const CffIndex* subrs, int subrBias,
                                   const CffPrivateDict& pd, int depth, CharstringConversion* cv) const {
  const int64_t end = pos + length;
  CffToken* ops = cv->ops;
  int& n = cv->count;
  // A Type 2 charstring may put the width before the first stem, move or end as an extra operand,
  // and fromOperand says whether the count shows that extra operand. Either way the glyph begins
  // with a Type 1 hsbw whose side bearing is 0.
  auto writeWidth = [&](bool fromOperand) {
    if (!cv->firstOp) return;
    cv->firstOp = false;
    Num w = {pd.defaultWidthX, pd.defaultWidthXIsReal};
    // Example: nominalWidthX 500 and first operand 20 give a width of 520; the other operands
    // shift down by one place.
    if (fromOperand && n > 0) {
      w = add({pd.nominalWidthX, pd.nominalWidthXIsReal}, numOf(ops[0]));
      for (int i = 1; i < n; ++i) ops[i - 1] = ops[i];
      --n;
    }
    cv->width = w.v;
    cv->widthReal = w.real;
    emitNum(kZero, buf);
    emitNum(w, buf);
    buf->push_back(13);
  };
  // Writes the Type 1 closepath only when a drawing operator has opened a path since the last
  // move.
  auto closeOpenPath = [&]() {
    if (cv->openPath) buf->push_back(9);
    cv->openPath = false;
  };
  // A drawing operator never carries a width, so a glyph that draws first gets the default width.
  auto drawing = [&]() {
    writeWidth(false);  // a glyph that draws before giving a width
    cv->openPath = true;
  };
  // Type 2 stems are pairs of deltas from the previous edge, while Type 1 stems are an absolute
  // position and a width. Example: operands 10 20 50 30 give 10 20 hstem and then 80 30 hstem.
  auto stems = [&](int op) {
    writeWidth(n % 2 == 1);
    Num d = kZero;
    for (int i = 0; i + 1 < n; i += 2) {
      d = add(d, numOf(ops[i]));
      Num w = numOf(ops[i + 1]);
      // A negative width marks an edge hint; it is written as the same span starting at its lower
      // end.
      if (w.v < 0) {
        emitNum(add(d, w), buf);
        emitNum(neg(w), buf);
      } else {
        emitNum(d, buf);
        emitNum(w, buf);
      }
      buf->push_back(static_cast<char>(op));
      d = add(d, w);
    }
    // Hints defined by stems count toward hint-mask sizes even though hstem and vstem were also
    // written out.
    cv->hints = addHints(cv->hints, n);
  };

  while (pos < end && !cv->done) {
    // Checked before every token: the font-wide token budget and the glyph's byte bound. Passing
    // either ends the glyph, and convertGlyph then replaces it.
    if (--cv->tokensLeft < 0 || buf->size() - cv->glyphStart > static_cast<size_t>(engineLimits.cffCharstringMaxBytes)) {
      cv->overflow = true;
      cv->done = true;
      break;
    }
    CffToken t;
    bool ok = true;
    pos = readToken(pos, true, &t, &ok);
    // A read past the program ends only this nesting level; the caller carries on after the call.
    if (!ok) break;
    if (t.isNumber) {
      if (n < 48) ops[n++] = t;
      continue;
    }
    Num c[6];
    switch (t.op) {
      case 1:   // hstem
      case 3:   // vstem
        stems(t.op);
        break;
      // Type 1 has no hint-replacement stems, so these only settle the width and count toward the
      // mask size.
      case 18:  // hstemhm
      case 23:  // vstemhm
        writeWidth(n % 2 == 1);
        cv->hints = addHints(cv->hints, n);
        break;
      // Operands left before a mask are implied vstems. The mask bytes that follow are skipped: 12
      // hints take 2 bytes.
      case 19:  // hintmask
      case 20:  // cntrmask
        writeWidth(n % 2 == 1);
        cv->hints = addHints(cv->hints, n);
        pos += (cv->hints + 7) / 8;
        break;
      case 4:   // vmoveto
      case 22:  // hmoveto
        // hmoveto and vmoveto take one argument, so two operands mean the first is the width.
        writeWidth(n == 2);
        closeOpenPath();
        emitNum(n > 0 ? numOf(ops[0]) : kZero, buf);
        buf->push_back(static_cast<char>(t.op));
        break;
      case 21:  // rmoveto
        // rmoveto takes two arguments, so three operands mean the first is the width.
        writeWidth(n == 3);
        closeOpenPath();
        emitNum(n > 0 ? numOf(ops[0]) : kZero, buf);
        emitNum(n > 1 ? numOf(ops[1]) : kZero, buf);
        buf->push_back(21);
        break;
      case 5:  // rlineto
        drawing();
        for (int i = 0; i + 1 < n; i += 2) {
          emitNum(numOf(ops[i]), buf);
          emitNum(numOf(ops[i + 1]), buf);
          buf->push_back(5);
        }
        break;
      case 6:  // hlineto
      case 7:  // vlineto
        drawing();
        for (int i = 0; i < n; ++i) {
          emitNum(numOf(ops[i]), buf);
          // The two directions alternate starting from the operator's own: for hlineto the even
          // operands are horizontal and the odd ones vertical.
          buf->push_back(static_cast<char>(((t.op == 6) == (i % 2 == 0)) ? 6 : 7));
        }
        break;
      case 8:  // rrcurveto
        drawing();
        // Any operands left over after the last complete group of six are dropped.
        for (int i = 0; i + 5 < n; i += 6) {
          for (int k = 0; k < 6; ++k) c[k] = numOf(ops[i + k]);
          emitCurve(c, buf);
        }
        break;
      case 24: {  // rcurveline
        drawing();
        int i = 0;
        // Curves continue while two operands remain for the closing line. With 8 operands that is
        // one curve and one line.
        for (; i + 6 <= n - 2; i += 6) {
          for (int k = 0; k < 6; ++k) c[k] = numOf(ops[i + k]);
          emitCurve(c, buf);
        }
        if (i + 1 < n) {
          emitNum(numOf(ops[i]), buf);
          emitNum(numOf(ops[i + 1]), buf);
          buf->push_back(5);
        }
        break;
      }
      case 25: {  // rlinecurve
        drawing();
        int i = 0;
        // Lines continue while six operands remain for the closing curve. With 10 operands that is
        // lines at 0 and 2 and a curve from 4.
        for (; i + 2 <= n - 6; i += 2) {
          emitNum(numOf(ops[i]), buf);
          emitNum(numOf(ops[i + 1]), buf);
          buf->push_back(5);
        }
        if (i + 5 < n) {
          for (int k = 0; k < 6; ++k) c[k] = numOf(ops[i + k]);
          emitCurve(c, buf);
        }
        break;
      }
      case 26:    // vvcurveto
      case 27: {  // hhcurveto
        drawing();
        // With an odd count the first operand is the other coordinate of the first curve's first
        // control point, and every later curve gets 0 there.
        int i = n % 2 == 1 ? 1 : 0;
        Num extra = i ? numOf(ops[0]) : kZero;
        for (; i + 3 < n; i += 4) {
          if (t.op == 26) {
            Num v[6] = {extra, numOf(ops[i]), numOf(ops[i + 1]), numOf(ops[i + 2]), kZero, numOf(ops[i + 3])};
            emitCurve(v, buf);
          } else {
            Num v[6] = {numOf(ops[i]), extra, numOf(ops[i + 1]), numOf(ops[i + 2]), numOf(ops[i + 3]), kZero};
            emitCurve(v, buf);
          }
          extra = kZero;
        }
        break;
      }
      case 30:    // vhcurveto
      case 31: {  // hvcurveto
        drawing();
        bool horizontal = t.op == 31;
        // Each group of four maps onto the Type 1 operator of the same start direction. Only a
        // last group of five, whose extra value is the end's other coordinate, becomes an
        // rrcurveto.
        for (int i = 0; i + 3 < n; horizontal = !horizontal) {
          if (i + 5 == n) {
            Num last = numOf(ops[i + 4]);
            if (horizontal) {
              Num v[6] = {numOf(ops[i]), kZero, numOf(ops[i + 1]), numOf(ops[i + 2]), last, numOf(ops[i + 3])};
              emitCurve(v, buf);
            } else {
              Num v[6] = {kZero, numOf(ops[i]), numOf(ops[i + 1]), numOf(ops[i + 2]), numOf(ops[i + 3]), last};
              emitCurve(v, buf);
            }
            i += 5;
          } else {
            for (int k = 0; k < 4; ++k) emitNum(numOf(ops[i + k]), buf);
            buf->push_back(static_cast<char>(horizontal ? 31 : 30));
            i += 4;
          }
        }
        break;
      }
      case 3072 + 35:  // flex
        drawing();
        // Written as its two plain curves; the flex depth operand is not written.
        if (n >= 12) {
          for (int k = 0; k < 6; ++k) c[k] = numOf(ops[k]);
          emitCurve(c, buf);
          for (int k = 0; k < 6; ++k) c[k] = numOf(ops[6 + k]);
          emitCurve(c, buf);
        }
        break;
      case 3072 + 34:  // hflex
        drawing();
        if (n >= 7) {
          Num a[6] = {numOf(ops[0]), kZero, numOf(ops[1]), numOf(ops[2]), numOf(ops[3]), kZero};
          // The second curve takes back the first curve's height, so the flex ends level with
          // where it began.
          Num b[6] = {numOf(ops[4]), kZero, numOf(ops[5]), neg(numOf(ops[2])), numOf(ops[6]), kZero};
          emitCurve(a, buf);
          emitCurve(b, buf);
        }
        break;
      case 3072 + 36:  // hflex1
        drawing();
        if (n >= 9) {
          Num a[6] = {numOf(ops[0]), numOf(ops[1]), numOf(ops[2]), numOf(ops[3]), numOf(ops[4]), kZero};
          // The end returns to the starting height: its dy cancels dy1, dy2 and dy5.
          Num dy = neg(add(add(numOf(ops[1]), numOf(ops[3])), numOf(ops[7])));
          Num b[6] = {numOf(ops[5]), kZero, numOf(ops[6]), numOf(ops[7]), numOf(ops[8]), dy};
          emitCurve(a, buf);
          emitCurve(b, buf);
        }
        break;
      case 3072 + 37:  // flex1
        drawing();
        if (n >= 11) {
          Num dx = kZero, dy = kZero;
          for (int k = 0; k < 10; k += 2) {
            dx = add(dx, numOf(ops[k]));
            dy = add(dy, numOf(ops[k + 1]));
          }
          for (int k = 0; k < 6; ++k) c[k] = numOf(ops[k]);
          emitCurve(c, buf);
          for (int k = 0; k < 4; ++k) c[k] = numOf(ops[6 + k]);
          // The last operand is the end's x when the flex runs mostly horizontally, and its y
          // otherwise; the other coordinate brings the end back in line with the start.
          if (std::fabs(dx.v) > std::fabs(dy.v)) {
            c[4] = numOf(ops[10]);
            c[5] = neg(dy);
          } else {
            c[4] = neg(dx);
            c[5] = numOf(ops[10]);
          }
          emitCurve(c, buf);
        }
        break;
      case 14:  // endchar
        // Glyph-only endchar takes 0 operands and the accented form takes 4, so 1 or 5 operands
        // include a width.
        writeWidth(n == 1 || n == 5);
        closeOpenPath();
        // The four accent operands become Type 1 seac with a side bearing of 0, and seac ends the
        // charstring itself. Any other leftover count writes nothing.
        if (n == 4) {
          emitNum(kZero, buf);
          for (int k = 0; k < 4; ++k) emitNum(numOf(ops[k]), buf);
          buf->push_back(12);
          buf->push_back(6);
        } else if (n == 0) {
          buf->push_back(14);
        }
        cv->done = true;
        break;
      case 15:
        // This operator writes nothing except the width, taken from its first operand when it has
        // operands.
        writeWidth(n > 0);
        break;
      case 10:    // callsubr
      case 29: {  // callgsubr
        if (n < 1) break;
        const CffIndex* index = t.op == 10 ? subrs : &gsubrIdx;
        int bias = t.op == 10 ? subrBias : gsubrBias;
        // The subroutine number is the popped operand plus the index's bias, so operand -107 with
        // bias 107 names item 0.
        int number = saturatingTruncate(ops[n - 1].number) + bias;
        --n;
        // Without an INDEX, or when the nesting is too deep, the call is dropped and its number
        // stays popped.
        if (!index || depth >= engineLimits.cffSubrMaxDepth) break;
        CffIndexItem item;
        bool itemOk = true;
        readIndexItem(*index, number, &item, &itemOk);
        if (itemOk) convertCharstring(item.pos, item.length, buf, subrs, subrBias, pd, depth + 1, cv);
        // The stack is deliberately not cleared, so operands the subroutine leaves behind reach
        // the caller's next operator.
        continue;  // the subroutine leaves its operands on the stack
      }
      // Returns to the caller's loop, which goes on reading its own charstring.
      case 11:  // return
        return;
      default:
        break;
    }
    // Every operator except a subroutine call clears the stack, including unknown operators, which
    // write nothing.
    n = 0;
  }
}

// Appends one glyph's encrypted Type 1 charstring to buf. The per-glyph state is reset here, while
// tokensLeft and reported carry over across the whole font.
void FoFiType1C::convertGlyph(int g, const CffPrivateDict& pd, std::string* buf, CharstringConversion* cv) const {
  cv->count = 0;
  cv->hints = 0;
  cv->firstOp = true;
  cv->openPath = false;
  cv->done = false;
  cv->overflow = false;
  // The default width is preset so that an empty or unreadable glyph still gets a width.
  cv->width = pd.defaultWidthX;
  cv->widthReal = pd.defaultWidthXIsReal;
  cv->glyphStart = buf->size();
  buf->append(reinterpret_cast<const char*>(kCharstringFiller), 4);
  CffIndex subrs;
  // Subrs come from the glyph's own private dict; if that INDEX cannot be read, local calls are
  // ignored.
  bool subrsOk = pd.subrsPos > 0;
  if (subrsOk) readIndex(pd.subrsPos, &subrs, &subrsOk);
  CffIndexItem item;
  bool ok = true;
  readIndexItem(charStringsIdx, g, &item, &ok);
  if (ok && cv->tokensLeft > 0) {
    convertCharstring(item.pos, item.length, buf, subrsOk ? &subrs : nullptr,
                      subrsOk ? subrBiasOf(subrs.count) : 0, pd, 0, cv);
  } else if (ok) {
    // No budget is left: the glyph is marked for the same empty fallback without reading it.
    cv->overflow = true;  // the program's token budget is spent
  }
  if (cv->overflow && !cv->reported) {
    reportError(-1, "Compact font glyph %d passes the charstring bounds (%d bytes, %lld tokens): written empty", g,
                engineLimits.cffCharstringMaxBytes, engineLimits.cffConversionMaxTokens);
    cv->reported = true;
  }
  // Everything converted so far is cut back to the four leading bytes, leaving hsbw with the width
  // known so far followed by endchar.
  if (cv->overflow || !ok) {
    // Too large, too costly or unreadable: the glyph keeps its width only.
    buf->resize(cv->glyphStart + 4);
    emitType1Number(0, false, buf);
    emitType1Number(cv->width, cv->widthReal, buf);
    buf->push_back(13);
    buf->push_back(14);
  }
  encryptCharstring(buf, cv->glyphStart);
}

void FoFiType1C::emitType1Glyph(EexecWriter& eexec, const char* glyphName, int g, const CffPrivateDict& pd,
                                CharstringConversion* cv) const {
  std::string buf;
  convertGlyph(g, pd, &buf, cv);
  // RD reads the given number of raw bytes; since encryption keeps the size, buf.size() is the
  // count stored in the file.
  std::string line = "/" + psNameText(glyphName) + " " + std::to_string(buf.size()) + " RD ";
  eexec.putText(line);
  eexec.putBytes(reinterpret_cast<const unsigned char*>(buf.data()), buf.size());
  eexec.putText(" ND\n");
}

// Writes only the private entries whose values differ from the defaults (the same defaults
// CffPrivateDict starts with). The text goes into the encrypted part when eexec is given;
// otherwise it goes out as clear text through clear, as in the FDArray of a CIDFont.
void FoFiType1C::writePrivateEntries(const CffPrivateDict& pd, EexecWriter* eexec, PsProgramWriter* clear) const {
  std::string s;
  char num[64];
  auto intList = [&](const char* key, const int* v, int count) {
    if (count == 0) return;
    s += key;
    s += " [";
    for (int i = 0; i < count; ++i) {
      std::snprintf(num, sizeof num, "%s%d", i ? " " : "", v[i]);
      s += num;
    }
    s += "] def\n";
  };
  auto realList = [&](const char* key, const double* v, int count) {
    if (count == 0) return;
    s += key;
    s += " [";
    for (int i = 0; i < count; ++i) {
      std::snprintf(num, sizeof num, "%s%g", i ? " " : "", v[i]);
      s += num;
    }
    s += "] def\n";
  };
  auto line = [&](const char* fmt, double v) {
    std::snprintf(num, sizeof num, fmt, v);
    s += num;
  };
  auto lineInt = [&](const char* fmt, int v) {
    std::snprintf(num, sizeof num, fmt, v);
    s += num;
  };
  intList("/BlueValues", pd.blueValues, pd.blueValueCount);
  intList("/OtherBlues", pd.otherBlues, pd.otherBlueCount);
  intList("/FamilyBlues", pd.familyBlues, pd.familyBlueCount);
  intList("/FamilyOtherBlues", pd.familyOtherBlues, pd.familyOtherBlueCount);
  if (pd.blueScale != 0.039625) line("/BlueScale %g def\n", pd.blueScale);
  if (pd.blueShift != 7) lineInt("/BlueShift %d def\n", pd.blueShift);
  if (pd.blueFuzz != 1) lineInt("/BlueFuzz %d def\n", pd.blueFuzz);
  if (pd.hasStdHW) line("/StdHW [%g] def\n", pd.stdHW);
  if (pd.hasStdVW) line("/StdVW [%g] def\n", pd.stdVW);
  realList("/StemSnapH", pd.stemSnapH, pd.stemSnapHCount);
  realList("/StemSnapV", pd.stemSnapV, pd.stemSnapVCount);
  if (pd.hasForceBold) s += pd.forceBold ? "/ForceBold true def\n" : "/ForceBold false def\n";
  if (pd.forceBoldThreshold != 0) line("/ForceBoldThreshold %g def\n", pd.forceBoldThreshold);
  if (pd.languageGroup != 0) lineInt("/LanguageGroup %d def\n", pd.languageGroup);
  if (pd.expansionFactor != 0.06) line("/ExpansionFactor %g def\n", pd.expansionFactor);
  // Exactly one of eexec and clear must be non-null.
  if (eexec) {
    eexec->putText(s);
  } else {
    clear->put(s);
  }
}

void FoFiType1C::writeEexecOpening(EexecWriter& eexec) const {
  // The four leading bytes of the eexec part, which a reader discards after decrypting.
  static const unsigned char kFiller[4] = {0x83, 0xca, 0x73, 0xd5};
  eexec.putBytes(kFiller, 4);
  // RD, ND and NP defined here are the procedures that each glyph entry in CharStrings calls.
  eexec.putText(
      "dup /Private 32 dict dup begin\n"
      "/RD {string currentfile exch readstring pop} executeonly def\n"
      "/ND {noaccess def} executeonly def\n"
      "/NP {noaccess put} executeonly def\n"
      "/MinFeature {16 16} def\n"
      "/password 5839 def\n");
}

void FoFiType1C::writeEexecClosing(EexecWriter& eexec, bool hex, FoFiOutputFn out, void* stream) const {
  eexec.putText(
      "end\n"
      "end\n"
      "readonly put\n"
      "noaccess put\n"
      "dup /FontName get exch definefont pop\n"
      "mark currentfile closefile\n");
  PsProgramWriter w(out, stream);
  // A hex part needs a line end only when its last line is unfinished; a binary part always needs
  // one before the clear trailer.
  if (!hex || eexec.lineOpen()) w.put("\n");
  // Eight lines of 64 zeros, the trailer that a Type 1 eexec part ends with.
  for (int i = 0; i < 8; ++i) w.put("0000000000000000000000000000000000000000000000000000000000000000\n");
  w.put("cleartomark\n");
}

void FoFiType1C::writeType1(const char* psName, const char* const* replacementEncoding, bool hex,
                            FoFiOutputFn out, void* stream) const {
  PsProgramWriter w(out, stream);
  const char* fontNameText = psName ? psName : fontName();
  // With no name from the caller or the font, the font is written under an empty name.
  if (!fontNameText) fontNameText = "";
  char buf[256];
  bool ok = true;
  w.put("%!FontType1-1.0: ");
  w.put(psNameText(fontNameText));
  if (top.versionSid != 0) w.put(psNameText(sidString(top.versionSid, buf, &ok)));
  w.put("\n12 dict begin\n/FontInfo 10 dict dup begin\n");
  const struct {
    const char* key;
    int sid;
  } infos[] = {{"/version", top.versionSid},   {"/Notice", top.noticeSid},       {"/Copyright", top.copyrightSid},
               {"/FullName", top.fullNameSid}, {"/FamilyName", top.familyNameSid}, {"/Weight", top.weightSid}};
  for (const auto& info : infos) {
    // SID 0 means the entry is absent. A SID with no string is written with empty text, because ok
    // is not checked.
    if (info.sid == 0) continue;
    ok = true;
    const char* text = sidString(info.sid, buf, &ok);
    w.put(info.key);
    w.put(" ");
    w.put(psStringText(text, static_cast<int>(std::strlen(text))));
    w.put(" readonly def\n");
  }
  w.format("/isFixedPitch %s def\n", top.isFixedPitch ? "true" : "false");
  w.format("/ItalicAngle %g def\n", top.italicAngle);
  w.format("/UnderlinePosition %g def\n", top.underlinePosition);
  w.format("/UnderlineThickness %g def\n", top.underlineThickness);
  w.put("end readonly def\n/FontName ");
  w.name(fontNameText);
  w.put(" def\n");
  w.format("/PaintType %d def\n/FontType 1 def\n", top.paintType);
  const double* m = top.fontMatrix;
  w.format("/FontMatrix [%g %g %g %g %g %g] readonly def\n", m[0], m[1], m[2], m[3], m[4], m[5]);
  const double* b = top.fontBBox;
  w.format("/FontBBox [%g %g %g %g] readonly def\n", b[0], b[1], b[2], b[3]);
  w.format("/StrokeWidth %g def\n", top.strokeWidth);
  if (top.uniqueId != 0) w.format("/UniqueID %d def\n", top.uniqueId);
  const char* const* enc = replacementEncoding ? replacementEncoding : encodingNames;
  // The shared standard table is written by name instead of code by code.
  if (!replacementEncoding && encodingNames == standardEncodingNames) {
    w.put("/Encoding StandardEncoding def\n");
  } else {
    // Every code starts as .notdef, so only codes that have a non-empty name need a put.
    w.put("/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n");
    for (int code = 0; enc && code < 256; ++code) {
      if (enc[code] && enc[code][0]) {
        w.format("dup %d ", code);
        w.name(enc[code]);
        w.put(" put\n");
      }
    }
    w.put("readonly def\n");
  }
  w.put("currentdict end\ncurrentfile eexec\n");

  EexecWriter eexec(out, stream, hex);
  writeEexecOpening(eexec);
  // A font that is not CID-keyed has one private dict, and all its glyphs use it.
  writePrivateEntries(privateDicts[0], &eexec, nullptr);
  eexec.putText("2 index /CharStrings " + std::to_string(glyphCount) + " dict dup begin\n");
  CharstringConversion cv;
  cv.tokensLeft = engineLimits.cffConversionMaxTokens;
  for (int g = 0; g < glyphCount; ++g) {
    CffIndexItem item;
    ok = true;
    readIndexItem(charStringsIdx, g, &item, &ok);
    const char* glyphName = sidString(charset[g], buf, &ok);
    // A glyph whose charstring cannot be located, or whose SID has no string, is left out; the
    // CharStrings dict keeps its full size.
    if (!ok) continue;
    emitType1Glyph(eexec, glyphName, g, privateDicts[0], &cv);
  }
  writeEexecClosing(eexec, hex, out, stream);
}

// Sizes the map at the largest CID plus one. Example: CIDs 0, 5 and 2 for glyphs 0, 1 and 2 give
// [0, -1, 2, -1, -1, 1]. When two glyphs share a CID, the later glyph wins.
int* FoFiType1C::buildCidMap(int* count) const {
  int n = 0;
  for (int g = 0; g < glyphCount; ++g) {
    if (cidOfGlyph(g) + 1 > n) n = cidOfGlyph(g) + 1;
  }
  // At least one slot is allocated, so an empty font still gets a block to free.
  int* map = static_cast<int*>(allocArray(n > 0 ? n : 1, sizeof(int)));
  for (int i = 0; i < n; ++i) map[i] = -1;
  for (int g = 0; g < glyphCount; ++g) map[cidOfGlyph(g)] = g;
  *count = n;
  return map;
}

void FoFiType1C::writeCidType0(const char* psName, FoFiOutputFn out, void* stream) const {
  PsProgramWriter w(out, stream);
  int cidCount = 0;
  int* cidMap = buildCidMap(&cidCount);
  std::string data;
  // One extra start marks the end of the last charstring, so each CID's length is the difference
  // between its start and the next.
  int64_t* starts = static_cast<int64_t*>(allocArray(cidCount + 1, sizeof(int64_t)));
  CharstringConversion cv;
  cv.tokensLeft = engineLimits.cffConversionMaxTokens;
  for (int cid = 0; cid < cidCount; ++cid) {
    starts[cid] = static_cast<int64_t>(data.size());
    int g = cidMap[cid];
    // Past the program bound the remaining CIDs have no glyph.
    if (g >= 0 && static_cast<long long>(data.size()) <= engineLimits.cffProgramMaxBytes) {
      convertGlyph(g, privateDicts[fontDictOf(g)], &data, &cv);
    }
  }
  starts[cidCount] = static_cast<int64_t>(data.size());
  const int64_t total = static_cast<int64_t>(data.size());
  int gdBytes = 4;
  // An upper bound on the largest offset, as if every map entry used 4 offset bytes. Example: 10
  // CIDs and 200 data bytes give 255, so one byte is enough.
  int64_t need = (static_cast<int64_t>(cidCount) + 1) * 5 + total;
  if (need < 0x100) {
    gdBytes = 1;
  } else if (need < 0x10000) {
    gdBytes = 2;
  } else if (need < 0x1000000) {
    gdBytes = 3;
  }

  char buf[256];
  bool ok = true;
  w.put("/CIDInit /ProcSet findresource begin\n20 dict begin\n/CIDFontName ");
  w.name(psName);
  w.put(" def\n/CIDFontType 0 def\n/CIDSystemInfo 3 dict dup begin\n");
  if (top.registrySid < 1 || top.orderingSid < 1) {
    w.put("  /Registry (Adobe) def\n  /Ordering (Identity) def\n");
  } else {
    const char* reg = sidString(top.registrySid, buf, &ok);
    w.put("  /Registry " + psStringText(reg, static_cast<int>(std::strlen(reg))) + " def\n");
    const char* ord = sidString(top.orderingSid, buf, &ok);
    w.put("  /Ordering " + psStringText(ord, static_cast<int>(std::strlen(ord))) + " def\n");
  }
  w.format("  /Supplement %d def\nend def\n", top.supplement);
  const double* m = top.fontMatrix;
  // When the font dicts carry their own matrices, the top level is left as identity so the scale
  // is not applied twice.
  if (top.hasFontMatrix) {
    w.format("/FontMatrix [%g %g %g %g %g %g] def\n", m[0], m[1], m[2], m[3], m[4], m[5]);
  } else if (privateDicts[0].hasFontMatrix) {
    w.put("/FontMatrix [1 0 0 1 0 0] def\n");
  } else {
    w.put("/FontMatrix [0.001 0 0 0.001 0 0] def\n");
  }
  const double* b = top.fontBBox;
  w.format("/FontBBox [%g %g %g %g] def\n", b[0], b[1], b[2], b[3]);
  w.put("/FontInfo 1 dict dup begin\n  /FSType 8 def\nend def\n");
  // FD select values are bytes, so FDBytes is 1 and an FD index prints as two hex digits.
  w.format("/CIDCount %d def\n/FDBytes 1 def\n/GDBytes %d def\n/CIDMapOffset 0 def\n", cidCount, gdBytes);
  if (top.paintType != 0) w.format("/PaintType %d def\n/StrokeWidth %g def\n", top.paintType, top.strokeWidth);
  w.format("/FDArray %d array\n", privateDictTotal);
  for (int d = 0; d < privateDictTotal; ++d) {
    const CffPrivateDict& pd = privateDicts[d];
    w.format("dup %d 10 dict begin\n/FontType 1 def\n", d);
    if (pd.hasFontMatrix) {
      const double* f = pd.fontMatrix;
      w.format("/FontMatrix [%g %g %g %g %g %g] def\n", f[0], f[1], f[2], f[3], f[4], f[5]);
    } else {
      w.put("/FontMatrix [1 0 0 1 0 0] def\n");
    }
    w.format("/PaintType %d def\n/Private 32 dict begin\n", top.paintType);
    writePrivateEntries(pd, nullptr, &w);
    w.put("currentdict end def\ncurrentdict end put\n");
  }
  w.put("def\n");
  // One entry per CID plus the end entry, each holding an FD byte and a GDBytes offset. Offsets
  // count from the start of the map, so the first charstring starts at mapBytes.
  const int64_t mapBytes = (static_cast<int64_t>(cidCount) + 1) * (1 + gdBytes);
  // The count is in binary bytes, before the hex doubling.
  w.format("(Hex) %lld StartData\n", static_cast<long long>(mapBytes + total));
  std::string line;
  for (int cid = 0; cid <= cidCount; ++cid) {
    // The closing entry and CIDs without a glyph use font dict 0.
    int fd = cid < cidCount && cidMap[cid] >= 0 ? fontDictOf(cidMap[cid]) : 0;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%02x", fd);
    line += hex;
    int64_t offset = mapBytes + starts[cid];
    for (int k = gdBytes - 1; k >= 0; --k) {
      std::snprintf(hex, sizeof hex, "%02x", static_cast<int>((offset >> (8 * k)) & 0xff));
      line += hex;
    }
    // Six map entries per line, and the closing entry always ends a line.
    if (cid % 6 == 5 || cid == cidCount) {
      line += "\n";
      w.put(line);
      line.clear();
    }
  }
  static const char kHex[] = "0123456789abcdef";
  // The charstring data is written as 32 bytes of hex per line.
  for (int64_t i = 0; i < total; i += 32) {
    line.clear();
    for (int64_t j = i; j < i + 32 && j < total; ++j) {
      unsigned char c = static_cast<unsigned char>(data[j]);
      line += kHex[c >> 4];
      line += kHex[c & 15];
    }
    line += "\n";
    w.put(line);
  }
  // The end of the hex data, also after a map with no charstrings.
  w.put(">\n");
  freeBlock(starts);
  freeBlock(cidMap);
}

// Splits the CIDs into blocks of 256, each written as a Type 1 font whose codes c00 to cff are its
// CIDs, under a Type 0 parent that picks the block by the first byte of a two-byte code.
void FoFiType1C::writeType0(const char* psName, FoFiOutputFn out, void* stream) const {
  PsProgramWriter w(out, stream);
  int cidCount = 0;
  int* cidMap = buildCidMap(&cidCount);
  CharstringConversion cv;
  // One budget spans all blocks, so a costly early block leaves less for later ones.
  cv.tokensLeft = engineLimits.cffConversionMaxTokens;
  // psName must not be null, since it is copied into a std::string.
  std::string base(psName);
  char suffix[16];
  for (int block = 0; 256 * block < cidCount; ++block) {
    const int first = 256 * block;
    // A block's private entries come from the font dict of its first glyph, or dict 0 if the block
    // has no glyph.
    int fd = 0;
    for (int j = 0; j < 256 && first + j < cidCount; ++j) {
      if (cidMap[first + j] >= 0) {
        fd = fontDictOf(cidMap[first + j]);
        break;
      }
    }
    const CffPrivateDict& pd = privateDicts[fd];
    std::snprintf(suffix, sizeof suffix, "_%02x", block);
    w.put("16 dict begin\n/FontName ");
    w.name((base + suffix).c_str());
    w.put(" def\n/FontType 1 def\n");
    if (pd.hasFontMatrix) {
      const double* f = pd.fontMatrix;
      w.format("/FontMatrix [%g %g %g %g %g %g] def\n", f[0], f[1], f[2], f[3], f[4], f[5]);
    } else if (top.hasFontMatrix) {
      w.put("/FontMatrix [1 0 0 1 0 0] def\n");
    } else {
      w.put("/FontMatrix [0.001 0 0 0.001 0 0] def\n");
    }
    const double* b = top.fontBBox;
    w.format("/FontBBox [%g %g %g %g] def\n", b[0], b[1], b[2], b[3]);
    w.format("/PaintType %d def\n", top.paintType);
    if (top.paintType != 0) w.format("/StrokeWidth %g def\n", top.strokeWidth);
    w.put("/Encoding 256 array\n");
    for (int j = 0; j < 256; ++j) {
      if (first + j >= cidCount) {
        // A short last block maps the codes it lacks to .notdef with a PostScript loop. Example:
        // 300 CIDs give block 1 the codes 0 to 43 and a loop from 44.
        w.format("%d 1 255 { 1 index exch /.notdef put } for\n", j);
        break;
      }
      w.format("dup %d /c%02x put\n", j, j);
    }
    w.put("readonly def\ncurrentdict end\ncurrentfile eexec\n");
    // The blocks are always written as hex.
    EexecWriter eexec(out, stream, true);
    writeEexecOpening(eexec);
    writePrivateEntries(pd, &eexec, nullptr);
    eexec.putText("2 index /CharStrings 256 dict dup begin\n");
    // Every block gets a .notdef made from glyph 0 with glyph 0's own private dict.
    emitType1Glyph(eexec, ".notdef", 0, privateDicts[fontDictOf(0)], &cv);
    for (int j = 0; j < 256 && first + j < cidCount; ++j) {
      int g = cidMap[first + j];
      if (g < 0) continue;
      std::snprintf(suffix, sizeof suffix, "c%02x", j);
      // A block may hold glyphs of several font dicts: each glyph calls the
      // subroutines and takes the widths of its own.
      emitType1Glyph(eexec, suffix, g, privateDicts[fontDictOf(g)], &cv);
    }
    writeEexecClosing(eexec, true, out, stream);
  }
  w.put("16 dict begin\n/FontName ");
  w.name(psName);
  w.put(" def\n/FontType 0 def\n");
  const double* m = top.fontMatrix;
  if (top.hasFontMatrix) {
    w.format("/FontMatrix [%g %g %g %g %g %g] def\n", m[0], m[1], m[2], m[3], m[4], m[5]);
  } else {
    w.put("/FontMatrix [1 0 0 1 0 0] def\n");
  }
  // FMapType 2 takes the first byte of a code as the block number and the second as the code
  // within that block; the Encoding array maps block numbers to FDepVector entries one to one.
  w.put("/FMapType 2 def\n/Encoding [\n");
  for (int block = 0; 256 * block < cidCount; ++block) w.format("%d\n", block);
  w.put("] def\n/FDepVector [\n");
  // The descendants are found by the names written above, so they must be defined before this
  // font.
  for (int block = 0; 256 * block < cidCount; ++block) {
    std::snprintf(suffix, sizeof suffix, "_%02x", block);
    w.name((base + suffix).c_str());
    w.put(" findfont\n");
  }
  w.put("] def\nFontName currentdict end definefont pop\n");
  freeBlock(cidMap);
}
