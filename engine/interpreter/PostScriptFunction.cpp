// The PostScript calculator function (type 4): the program is parsed once
// into a flat code array and run on a typed stack for each evaluation.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "document/ByteString.h"
#include "document/ErrorReport.h"
#include "document/Memory.h"
#include "document/PdfObject.h"
#include "document/Stream.h"
#include "interpreter/Function.h"

namespace {

// Kinds of entry in the code array and on the stack; calcBlock appears only in the two slots after
// an if or ifelse, holding a code index.
enum CalcKind { calcBool = 0, calcInt = 1, calcReal = 2, calcOp = 3, calcBlock = 4 };

// The first forty codes follow kOpNames in order, so the index the parser's bisection finds is the
// opcode itself; opIf, opIfelse and opReturn have no name and are emitted by the parser for
// braces.
enum CalcOpCode {
  opAbs, opAdd, opAnd, opAtan, opBitshift, opCeiling, opCopy, opCos, opCvi, opCvr,
  opDiv, opDup, opEq, opExch, opExp, opFalse, opFloor, opGe, opGt, opIdiv,
  opIndex, opLe, opLn, opLog, opLt, opMod, opMul, opNe, opNeg, opNot,
  opOr, opPop, opRoll, opRound, opSin, opSqrt, opSub, opTrue, opTruncate, opXor,
  opIf, opIfelse, opReturn
};

// Sorted by byte value: the parser searches them by bisection.
const char* const kOpNames[] = {
    "abs", "add", "and", "atan", "bitshift", "ceiling", "copy", "cos", "cvi", "cvr",
    "div", "dup", "eq", "exch", "exp", "false", "floor", "ge", "gt", "idiv",
    "index", "le", "ln", "log", "lt", "mod", "mul", "ne", "neg", "not",
    "or", "pop", "roll", "round", "sin", "sqrt", "sub", "true", "truncate", "xor"};
const int kNumOps = sizeof kOpNames / sizeof kOpNames[0];

// The stack holds at most 100 entries, inputs and intermediate values together.
const int kStackSize = 100;
// Conditionals nest by recursion in the parser and the run loop.
const int kMaxCalcNesting = 100;

// Degrees per radian: sin and cos divide by it and atan multiplies by it, since these operators
// take and give degrees.
const double kDegrees = 180.0 / M_PI;

}  // namespace

// The stack grows downward through e: sp starts at kStackSize when empty, each push decrements it,
// and e[sp] is the top, so sp also counts the free slots.
struct CalcStack {
  CalcEntry e[kStackSize];
  int sp = kStackSize;

  int size() const { return kStackSize - sp; }
  // Asks for n free slots; with sp at 0 all 100 entries are in use and any push fails.
  bool checkOverflow(int n = 1) {
    if (sp < n) {
      reportError(-1, "Stack overflow in PostScript function");
      return false;
    }
    return true;
  }
  bool checkUnderflow() {
    if (sp == kStackSize) {
      reportError(-1, "Stack underflow in PostScript function");
      return false;
    }
    return true;
  }
  // Looks only at the top entry, so callers check underflow first.
  bool checkType(int kind1, int kind2) {
    if (e[sp].kind != kind1 && e[sp].kind != kind2) {
      reportError(-1, "Type mismatch in PostScript function");
      return false;
    }
    return true;
  }
  void pushBool(bool b) {
    if (checkOverflow()) {
      --sp;
      e[sp].kind = calcBool;
      e[sp].b = b;
    }
  }
  void pushInt(int i) {
    if (checkOverflow()) {
      --sp;
      e[sp].kind = calcInt;
      e[sp].i = i;
    }
  }
  void pushReal(double r) {
    if (checkOverflow()) {
      --sp;
      e[sp].kind = calcReal;
      e[sp].r = r;
    }
  }
  // On underflow or a wrong kind the pops report, leave the stack as it is and give false, 0 or
  // 0.0, so the run goes on with that value.
  bool popBool() {
    if (checkUnderflow() && checkType(calcBool, calcBool)) return e[sp++].b;
    return false;
  }
  int popInt() {
    if (checkUnderflow() && checkType(calcInt, calcInt)) return e[sp++].i;
    return 0;
  }
  double popNum() {
    if (checkUnderflow() && checkType(calcInt, calcReal)) {
      double r = e[sp].kind == calcInt ? e[sp].i : e[sp].r;
      ++sp;
      return r;
    }
    return 0;
  }
  // These tests report nothing; the operators use them only to choose between the integer path and
  // the real or boolean one.
  bool topIsInt() const { return sp < kStackSize && e[sp].kind == calcInt; }
  bool topTwoAreInts() const { return sp < kStackSize - 1 && e[sp].kind == calcInt && e[sp + 1].kind == calcInt; }
  bool topIsReal() const { return sp < kStackSize && e[sp].kind == calcReal; }
  bool topTwoAreNums() const {
    return sp < kStackSize - 1 && (e[sp].kind == calcInt || e[sp].kind == calcReal) &&
           (e[sp + 1].kind == calcInt || e[sp + 1].kind == calcReal);
  }
  // Duplicates the top n entries as a group: with a b c (c on top), copy 2 gives a b c b c; n of 0
  // changes nothing and a negative n returns quietly.
  void copy(int n) {
    if (n > size()) {
      reportError(-1, "Stack underflow in PostScript function");
      return;
    }
    if (n < 0) return;
    if (!checkOverflow(n)) return;
    sp -= n;
    for (int i = 0; i < n; ++i) e[sp + i] = e[sp + i + n];
  }
  // Rotates the top n entries j places: each pass moves the top entry to the bottom of the window,
  // so a b c with n 3 and j 1 gives c a b; a negative j becomes n minus its remainder, so j of -1
  // (or -4) acts as 2 and gives b c a.
  void roll(int n, int j) {
    if (n <= 0) return;
    if (n > size()) {
      reportError(-1, "Stack underflow in PostScript function");
      return;
    }
    if (j >= 0) {
      j %= n;
    } else {
      j = -(j % n);  // (-j) mod n without negating INT_MIN
      if (j != 0) j = n - j;
    }
    if (j == 0) return;
    for (int r = 0; r < j; ++r) {
      CalcEntry top = e[sp];
      for (int i = 0; i < n - 1; ++i) e[sp + i] = e[sp + i + 1];
      e[sp + n - 1] = top;
    }
  }
  // Pushes a copy of the entry i places below the top, 0 being the top itself; i is checked
  // against the size before the push is made.
  void index(int i) {
    if (!checkOverflow()) return;
    if (i < 0 || i >= size()) {
      reportError(-1, "Stack underflow in PostScript function");
      return;
    }
    --sp;
    e[sp] = e[sp + 1 + i];
  }
  void pop() {
    if (checkUnderflow()) ++sp;
  }
};

// A type 4 function needs a Range, since its outputs are clamped to it, and a stream body that
// opens with a brace; parseBlock then compiles up to the matching close brace, and its result
// alone sets ok.
PostScriptFunction::PostScriptFunction(const PdfObject* funcObj, const PdfDict* dict)
    : code(nullptr), codeSize(0), codeString(new ByteString()), ok(false) {
  if (!readDomainAndRange(dict)) return;
  if (!hasRange) {
    reportError(-1, "Type 4 function is missing range");
    return;
  }
  if (!funcObj->isStream()) {
    reportError(-1, "Type 4 function isn't a stream");
    return;
  }
  Stream* str = funcObj->getStream();
  str->reset();
  ByteString* tok = nextToken(str);
  if (!tok || tok->compareCString("{") != 0) {
    reportError(-1, "Expected '{' at start of PostScript function");
    delete tok;
    str->close();
    return;
  }
  delete tok;
  int codePtr = 0;
  ok = parseBlock(str, &codePtr, 0);
  str->close();
}

// The copy gets its own code array of the same size; entries are copied only when there are any.
PostScriptFunction::PostScriptFunction(const PostScriptFunction& other) : Function(other) {
  codeSize = other.codeSize;
  code = static_cast<CalcEntry*>(allocArray(codeSize, sizeof(CalcEntry)));
  if (codeSize > 0) std::memcpy(code, other.code, codeSize * sizeof(CalcEntry));
  codeString = other.codeString->clone();
  ok = other.ok;
}

PostScriptFunction::~PostScriptFunction() {
  freeBlock(code);
  delete codeString;
}

// Skips white space, then reads a brace as a one-byte token, a number as a run of digits, dots and
// minus signs, and anything else as a word continued through letters and digits. Every byte read,
// spaces included, is appended to codeString. Null at end of stream; the caller owns the token.
ByteString* PostScriptFunction::nextToken(Stream* str) {
  auto isSpace = [](int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  auto isDigit = [](int c) { return c >= '0' && c <= '9'; };
  auto isAlnum = [&](int c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  int c;
  do {
    c = str->readChar();
    if (c != -1) codeString->appendChar(static_cast<char>(c));
  } while (c != -1 && isSpace(c));
  if (c == -1) return nullptr;
  ByteString* tok = new ByteString();
  tok->appendChar(static_cast<char>(c));
  if (c == '{' || c == '}') return tok;
  bool number = isDigit(c) || c == '.' || c == '-';
  // Tokens are bounded so that a stream of one long word cannot grow one
  // without end; real programs use a handful of bytes per token.
  while (tok->length() < 256) {
    // A run longer than the bound is split: its 257th byte begins the next token.
    int d = str->peekChar();
    if (d == -1 || !(number ? (isDigit(d) || d == '.' || d == '-') : isAlnum(d))) break;
    str->readChar();
    codeString->appendChar(static_cast<char>(d));
    tok->appendChar(static_cast<char>(d));
  }
  return tok;
}

// Grows the array by 64 entries whenever index reaches its size, so callers reserve before writing
// each slot.
void PostScriptFunction::reserveCode(int index) {
  if (index >= codeSize) {
    codeSize += 64;
    code = static_cast<CalcEntry*>(reallocArray(code, codeSize, sizeof(CalcEntry)));
  }
}

// Appends the code of one block up to its closing brace, which becomes opReturn. A nested brace
// starts a conditional: three slots hold the operator, the else block's start (-1 for if) and the
// index after all its blocks, and the first block follows at opPtr + 3. Example: { 1 { 2 } if }
// compiles to 1 at 0, opIf at 1, -1 at 2, 6 at 3, 2 at 4, return at 5 and return at 6.
bool PostScriptFunction::parseBlock(Stream* str, int* codePtr, int depth) {
  if (depth >= kMaxCalcNesting) {
    reportError(-1, "PostScript function nested too deeply");
    return false;
  }
  for (;;) {
    ByteString* tok = nextToken(str);
    if (!tok) {
      reportError(-1, "Unexpected end of PostScript function stream");
      return false;
    }
    const char* p = tok->cString();
    // A token with a dot is a real read by strtod; any other number token is an integer from
    // strtol clamped to the int range, so 3000000000 becomes 2147483647.
    if ((*p >= '0' && *p <= '9') || *p == '.' || *p == '-') {
      reserveCode(*codePtr);
      if (std::strchr(p, '.')) {
        code[*codePtr].kind = calcReal;
        code[*codePtr].r = std::strtod(p, nullptr);
      } else {
        long v = std::strtol(p, nullptr, 10);
        code[*codePtr].kind = calcInt;
        code[*codePtr].i = v > 2147483647L ? 2147483647 : (v < -2147483647L - 1 ? -2147483647 - 1 : static_cast<int>(v));
      }
      ++*codePtr;
      delete tok;
    } else if (!std::strcmp(p, "{")) {
      delete tok;
      int opPtr = *codePtr;
      *codePtr += 3;
      reserveCode(*codePtr);
      if (!parseBlock(str, codePtr, depth + 1)) return false;
      int elsePtr = -1;
      tok = nextToken(str);
      if (!tok) {
        reportError(-1, "Unexpected end of PostScript function stream");
        return false;
      }
      // A second brace right after the first block opens the else block; the operator token comes
      // after it.
      if (!tok->compareCString("{")) {
        delete tok;
        elsePtr = *codePtr;
        if (!parseBlock(str, codePtr, depth + 1)) return false;
        tok = nextToken(str);
        if (!tok) {
          reportError(-1, "Unexpected end of PostScript function stream");
          return false;
        }
      }
      reserveCode(opPtr + 2);
      if (!tok->compareCString("if")) {
        delete tok;
        if (elsePtr >= 0) {
          reportError(-1, "Got 'if' operator with two blocks in PostScript function");
          return false;
        }
        code[opPtr].kind = calcOp;
        code[opPtr].op = opIf;
        code[opPtr + 1].kind = calcBlock;
        code[opPtr + 1].blk = -1;
        code[opPtr + 2].kind = calcBlock;
        code[opPtr + 2].blk = *codePtr;
      } else if (!tok->compareCString("ifelse")) {
        delete tok;
        if (elsePtr < 0) {
          reportError(-1, "Got 'ifelse' operator with one blocks in PostScript function");
          return false;
        }
        code[opPtr].kind = calcOp;
        code[opPtr].op = opIfelse;
        code[opPtr + 1].kind = calcBlock;
        code[opPtr + 1].blk = elsePtr;
        code[opPtr + 2].kind = calcBlock;
        code[opPtr + 2].blk = *codePtr;
      } else {
        delete tok;
        reportError(-1, "Expected if/ifelse operator in PostScript function");
        return false;
      }
    } else if (!std::strcmp(p, "}")) {
      delete tok;
      reserveCode(*codePtr);
      code[*codePtr].kind = calcOp;
      code[*codePtr].op = opReturn;
      ++*codePtr;
      return true;
    } else {
      // Bisection over the sorted names: a and b bracket the search, and a match sets both to it,
      // so a ends on the match or on a neighbour that the check below rejects.
      int a = -1, b = kNumOps;
      while (b - a > 1) {
        int mid = (a + b) / 2;
        int cmp = std::strcmp(kOpNames[mid], p);
        if (cmp > 0) {
          b = mid;
        } else if (cmp < 0) {
          a = mid;
        } else {
          a = b = mid;
        }
      }
      if (a < 0 || a >= kNumOps || std::strcmp(kOpNames[a], p) != 0) {
        reportError(-1, "Unknown operator '%s' in PostScript function", p);
        delete tok;
        return false;
      }
      delete tok;
      reserveCode(*codePtr);
      code[*codePtr].kind = calcOp;
      code[*codePtr].op = a;
      ++*codePtr;
    }
  }
}

// Inputs are pushed as reals in order, in[m - 1] on top; outputs are popped from the top into
// out[n - 1] down to out[0], each clamped to its range, so 1.3 with range 0..1 gives 1, and a
// missing result reports underflow and reads as 0 before clamping.
void PostScriptFunction::evaluate(const double* in, double* out) const {
  CalcStack stack;
  for (int i = 0; i < m; ++i) stack.pushReal(in[i]);
  run(&stack, 0, 0);
  for (int i = n - 1; i >= 0; --i) {
    double v = clean(stack.popNum());
    out[i] = v < range[i][0] ? range[i][0] : (v > range[i][1] ? range[i][1] : v);
  }
}

// Runs code from codePtr until opReturn or an index outside the code; conditional blocks recurse,
// and beyond kMaxCalcNesting levels a block is skipped without a report.
void PostScriptFunction::run(CalcStack* stack, int codePtr, int depth) const {
  if (depth >= kMaxCalcNesting) return;
  for (;;) {
    if (codePtr < 0 || codePtr >= codeSize) return;
    const CalcEntry& entry = code[codePtr++];
    if (entry.kind == calcInt) {
      stack->pushInt(entry.i);
      continue;
    }
    if (entry.kind == calcReal) {
      stack->pushReal(entry.r);
      continue;
    }
    if (entry.kind != calcOp) {
      reportError(-1, "Internal: bad object in PostScript function code");
      return;
    }
    int i1, i2;
    double r1, r2;
    bool b1, b2;
    switch (entry.op) {
      case opAbs:
        if (stack->topIsInt()) {
          // The absolute value of INT_MIN does not fit: it stays as it is.
          i1 = stack->popInt();
          stack->pushInt(i1 == -2147483647 - 1 ? i1 : std::abs(i1));
        } else {
          stack->pushReal(std::fabs(stack->popNum()));
        }
        break;
      // Integer sums wrap modulo 2 to the 32 through unsigned arithmetic: 2147483647 1 add gives
      // -2147483648. A mix of int and real adds as reals.
      case opAdd:
        if (stack->topTwoAreInts()) {
          i2 = stack->popInt();
          i1 = stack->popInt();
          stack->pushInt(static_cast<int>(static_cast<unsigned>(i1) + static_cast<unsigned>(i2)));
        } else {
          r2 = stack->popNum();
          r1 = stack->popNum();
          stack->pushReal(r1 + r2);
        }
        break;
      // Two ints combine bit by bit; anything else is taken as two booleans.
      case opAnd:
        if (stack->topTwoAreInts()) {
          i2 = stack->popInt();
          i1 = stack->popInt();
          stack->pushInt(i1 & i2);
        } else {
          b2 = stack->popBool();
          b1 = stack->popBool();
          stack->pushBool(b1 && b2);
        }
        break;
      // Operands are numerator then denominator, and the angle comes out in degrees within 0..360:
      // 1 0 atan gives 90, -1 0 atan gives 270, and 0 0 gives 0.
      case opAtan: {
        r2 = stack->popNum();
        r1 = stack->popNum();
        double a = (r1 == 0 && r2 == 0) ? 0 : std::atan2(r1, r2) * kDegrees;
        if (a < 0) a += 360;
        if (a >= 360) a -= 360;
        stack->pushReal(a);
        break;
      }
      case opBitshift: {
        // As PostScript: shifts of 32 places or more give 0.
        i2 = stack->popInt();
        i1 = stack->popInt();
        // Shifting an unsigned value fills with zeros from the left: -8 -1 bitshift gives
        // 2147483644.
        unsigned u = static_cast<unsigned>(i1);
        if (i2 >= 32 || i2 <= -32) {
          u = 0;
        } else if (i2 > 0) {
          u <<= i2;
        } else if (i2 < 0) {
          u >>= -i2;
        }
        stack->pushInt(static_cast<int>(u));
        break;
      }
      // An int is already whole and stays on the stack as an int; a real gives a real, as with
      // floor, round and truncate.
      case opCeiling:
        if (!stack->topIsInt()) stack->pushReal(std::ceil(stack->popNum()));
        break;
      case opCopy:
        stack->copy(stack->popInt());
        break;
      case opCos:
        stack->pushReal(std::cos(stack->popNum() / kDegrees));
        break;
      // An int is left as it is; a real is cut toward zero, so -2.7 gives -2.
      case opCvi:
        if (!stack->topIsInt()) {
          double r = std::trunc(stack->popNum());
          // Reals outside the int range saturate; NaN gives 0.
          i1 = std::isnan(r) ? 0 : (r >= 2147483647.0 ? 2147483647 : (r <= -2147483648.0 ? -2147483647 - 1 : static_cast<int>(r)));
          stack->pushInt(i1);
        }
        break;
      // A real stays; an int is replaced by the same value as a real.
      case opCvr:
        if (!stack->topIsReal()) stack->pushReal(stack->popNum());
        break;
      // Always real: 7 2 div gives 3.5, and a zero divisor gives an infinity or NaN.
      case opDiv:
        r2 = stack->popNum();
        r1 = stack->popNum();
        stack->pushReal(r1 / r2);
        break;
      case opDup:
        stack->copy(1);
        break;
      // Two ints compare exactly, an int and a real compare as reals (1 1.0 eq is true), and
      // anything else is compared as two booleans.
      case opEq:
      case opNe: {
        bool eq;
        if (stack->topTwoAreInts()) {
          i2 = stack->popInt();
          i1 = stack->popInt();
          eq = i1 == i2;
        } else if (stack->topTwoAreNums()) {
          r2 = stack->popNum();
          r1 = stack->popNum();
          eq = r1 == r2;
        } else {
          b2 = stack->popBool();
          b1 = stack->popBool();
          eq = b1 == b2;
        }
        stack->pushBool(entry.op == opEq ? eq : !eq);
        break;
      }
      // exch is a roll of two entries by one place.
      case opExch:
        stack->roll(2, 1);
        break;
      case opExp:
        r2 = stack->popNum();
        r1 = stack->popNum();
        stack->pushReal(std::pow(r1, r2));
        break;
      case opFalse:
        stack->pushBool(false);
        break;
      case opFloor:
        if (!stack->topIsInt()) stack->pushReal(std::floor(stack->popNum()));
        break;
      case opGe:
      case opGt:
      case opLe:
      case opLt: {
        bool res;
        if (stack->topTwoAreInts()) {
          i2 = stack->popInt();
          i1 = stack->popInt();
          res = entry.op == opGe ? i1 >= i2 : entry.op == opGt ? i1 > i2 : entry.op == opLe ? i1 <= i2 : i1 < i2;
        } else {
          r2 = stack->popNum();
          r1 = stack->popNum();
          res = entry.op == opGe ? r1 >= r2 : entry.op == opGt ? r1 > r2 : entry.op == opLe ? r1 <= r2 : r1 < r2;
        }
        stack->pushBool(res);
        break;
      }
      // Both operands must be ints. Quotient and remainder truncate toward zero as in C++: -7 2
      // idiv gives -3 and -7 2 mod gives -1.
      case opIdiv:
      case opMod:
        i2 = stack->popInt();
        i1 = stack->popInt();
        // Division by zero and INT_MIN / -1 cannot trap: they give 0 and
        // INT_MIN (quotient) or 0 (remainder).
        if (i2 == 0) {
          stack->pushInt(0);
        } else if (i2 == -1) {
          stack->pushInt(entry.op == opIdiv ? static_cast<int>(0u - static_cast<unsigned>(i1)) : 0);
        } else {
          stack->pushInt(entry.op == opIdiv ? i1 / i2 : i1 % i2);
        }
        break;
      // The popped count picks the entry, counted from the new top; 0 index duplicates it.
      case opIndex:
        stack->index(stack->popInt());
        break;
      case opLn:
        stack->pushReal(std::log(stack->popNum()));
        break;
      case opLog:
        stack->pushReal(std::log10(stack->popNum()));
        break;
      // Integer products wrap modulo 2 to the 32, as add does.
      case opMul:
        if (stack->topTwoAreInts()) {
          i2 = stack->popInt();
          i1 = stack->popInt();
          stack->pushInt(static_cast<int>(static_cast<unsigned>(i1) * static_cast<unsigned>(i2)));
        } else {
          r2 = stack->popNum();
          r1 = stack->popNum();
          stack->pushReal(r1 * r2);
        }
        break;
      // Negating through unsigned leaves INT_MIN unchanged rather than overflowing.
      case opNeg:
        if (stack->topIsInt()) {
          stack->pushInt(static_cast<int>(0u - static_cast<unsigned>(stack->popInt())));
        } else {
          stack->pushReal(-stack->popNum());
        }
        break;
      // On an int this is the bitwise complement, so 0 not gives -1; otherwise a boolean is
      // inverted.
      case opNot:
        if (stack->topIsInt()) {
          stack->pushInt(~stack->popInt());
        } else {
          stack->pushBool(!stack->popBool());
        }
        break;
      case opOr:
        if (stack->topTwoAreInts()) {
          i2 = stack->popInt();
          i1 = stack->popInt();
          stack->pushInt(i1 | i2);
        } else {
          b2 = stack->popBool();
          b1 = stack->popBool();
          stack->pushBool(b1 || b2);
        }
        break;
      case opPop:
        stack->pop();
        break;
      // The operands are written n j roll, so j is popped first.
      case opRoll:
        i2 = stack->popInt();
        i1 = stack->popInt();
        stack->roll(i1, i2);
        break;
      case opRound:
        // Halves round up, as PostScript does: -2.5 gives -2.
        if (!stack->topIsInt()) stack->pushReal(std::floor(stack->popNum() + 0.5));
        break;
      case opSin:
        stack->pushReal(std::sin(stack->popNum() / kDegrees));
        break;
      case opSqrt:
        stack->pushReal(std::sqrt(stack->popNum()));
        break;
      case opSub:
        if (stack->topTwoAreInts()) {
          i2 = stack->popInt();
          i1 = stack->popInt();
          stack->pushInt(static_cast<int>(static_cast<unsigned>(i1) - static_cast<unsigned>(i2)));
        } else {
          r2 = stack->popNum();
          r1 = stack->popNum();
          stack->pushReal(r1 - r2);
        }
        break;
      case opTrue:
        stack->pushBool(true);
        break;
      case opTruncate:
        if (!stack->topIsInt()) stack->pushReal(std::trunc(stack->popNum()));
        break;
      case opXor:
        if (stack->topTwoAreInts()) {
          i2 = stack->popInt();
          i1 = stack->popInt();
          stack->pushInt(i1 ^ i2);
        } else {
          b2 = stack->popBool();
          b1 = stack->popBool();
          stack->pushBool(b1 != b2);
        }
        break;
      // codePtr already points past the operator slot: the true block starts at codePtr + 2, and
      // code[codePtr + 1] holds the index after the whole construct, where execution resumes
      // either way.
      case opIf:
        b1 = stack->popBool();
        if (b1) run(stack, codePtr + 2, depth + 1);
        codePtr = code[codePtr + 1].blk;
        break;
      case opIfelse:
        // code[codePtr] holds the else block's start, run when the boolean is false.
        b1 = stack->popBool();
        run(stack, b1 ? codePtr + 2 : code[codePtr].blk, depth + 1);
        codePtr = code[codePtr + 1].blk;
        break;
      // Ends this block's run, returning to the enclosing block's loop or to evaluate.
      case opReturn:
        return;
      default:
        reportError(-1, "Internal: bad object in PostScript function code");
        return;
    }
  }
}
