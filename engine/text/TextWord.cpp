/*
 * Collects a page's text into words and keeps those words sorted until layout takes them. Small
 * helpers clamp device coordinates, test whether two directions are parallel and test whether text
 * is drawn unseen. The font queries, the Type 3 size factor and the Type 3 picture scan answer as
 * for a missing font when the font headers are absent. TextFontDesc computes each font's size
 * factor once and caches each glyph's picture answer. TextWordRun takes its box, colours and
 * outline from the draw state, then grows along the line with addChar and merge. TextWordPool
 * links words by 4-unit baseline bucket in primary-key order, starting each insertion's search
 * from the word inserted last.
 */
#include "text/TextWord.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "document/ByteString.h"
#include "document/Limits.h"
#include "fonts/UnicodeOutputMap.h"
#include "interpreter/GfxColorSpace.h"
#include "interpreter/GfxDrawState.h"

#if __has_include("fonts/GfxFont.h")
#include "fonts/CodeToUnicodeMap.h"
#include "document/PdfLexer.h"
#include "document/PdfParser.h"
#include "fonts/GfxFont.h"
#include "SaturatingCast.h"
#define KVPDF_HAVE_FONTS 1
#else
// Without the font headers, every font query below answers as for a null font: no name, no Type 3
// font, no metrics, a size factor of 1 and no picture.
#define KVPDF_HAVE_FONTS 0
#endif

double clampTextCoord(double v) {
  // Only NaN differs from itself; NaN would fail both comparisons below and come back unchanged.
  if (v != v) return 0;
  if (v > kTextCoordLimit) return kTextCoordLimit;
  if (v < -kTextCoordLimit) return -kTextCoordLimit;
  return v;
}

bool textDrawnUnseen(const GfxDrawState* state) {
  // Masking with 3 folds the clipping modes onto the plain ones, so both mode 3 and mode 7 give 3.
  return (state->renderMode() & 3) == 3 || state->clipIsEmpty();
}

bool alongOneAxis(double ax, double ay, double bx, double by) {
  // The sine of half a degree, squared.
  const double kSineSquared = 0.0087 * 0.0087;
  // With a a unit vector, cross is |b| times the sine of the angle between the vectors, so
  // squaring compares sin² with the limit without a square root. With a=(1,0): b=(100,0.5) gives
  // 0.25 ≤ about 0.757, so it passes; b=(100,1) gives 1, so it fails.
  double cross = ax * by - ay * bx;
  return cross * cross <= kSineSquared * (bx * bx + by * by);
}

// ---------------------------------------------------------------------------
// Fonts.

#if KVPDF_HAVE_FONTS

const ByteString* textFontName(GfxFont* font) { return font ? font->nameAsWritten() : nullptr; }

bool textFontIsType3(GfxFont* font) { return font && font->kind() == GfxFontKind::type3; }

bool textFontIsVertical(GfxFont* font) { return font && font->writingMode() == 1; }

const double* textFontMatrix(GfxFont* font) { return font ? font->fontMatrix() : nullptr; }

bool textFontMetrics(GfxFont* font, double* ascent, double* descent) {
  // A false result makes the word constructor fall back to 0.95 and -0.35 of the size.
  if (!font) return false;
  *ascent = font->ascent();
  *descent = font->descent();
  return true;
}

namespace {

// Characters of the East Asian scripts that are set a full em wide.
bool isFullWidthCharacter(uint32_t u) {
  return (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0x303E) || (u >= 0x3041 && u <= 0x33FF) ||
         (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xA960 && u <= 0xA97F) ||
         (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) ||
         (u >= 0xFF00 && u <= 0xFF60) || (u >= 0xFFE0 && u <= 0xFFE6) || (u >= 0x20000 && u <= 0x3FFFD);
}

// A letter or a digit: what a font's typical glyph stands for (spaces and
// punctuation are narrower than the text they sit in).
bool isLetterOrDigit(uint32_t u) {
  if (u < 0x80) return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
  // Beyond ASCII, anything from U+00C0 up counts, except the General Punctuation and CJK Symbols
  // blocks, so U+00A0 through U+00BF never count.
  return u >= 0xC0 && !(u >= 0x2000 && u <= 0x206F) && !(u >= 0x3000 && u <= 0x303F);
}

}  // namespace

double textType3SizeFactor(GfxFont* font) {
  if (!textFontIsType3(font)) return 1;
  Gfx8BitFont* f = static_cast<Gfx8BitFont*>(font);
  const char* const* names = f->glyphNames();
  CodeToUnicodeMap* unicode = f->unicodeMap();
  int mCode = -1, letterCode = -1, anyCode = -1, textCode = -1;
  bool textCodeIsFullWidth = false;
  // Candidates in order of preference: the last glyph named "m", the first glyph named by a single
  // Latin letter, the first positive-width glyph mapping to a letter or digit, then the first
  // positive-width glyph.
  for (int code = 0; code < 256; ++code) {
    const char* name = names[code];
    if (!name) continue;
    if (std::strcmp(name, "m") == 0) mCode = code;
    if (letterCode < 0 && name[0] && !name[1] &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
      letterCode = code;
    }
    if (f->width(code) > 0) {
      if (anyCode < 0) anyCode = code;
      uint32_t u;
      // Only the first Unicode value of each code is asked for and tested.
      if (textCode < 0 && unicode && unicode->lookup(static_cast<uint32_t>(code), &u, 1) > 0 &&
          isLetterOrDigit(u)) {
        textCode = code;
        textCodeIsFullWidth = isFullWidthCharacter(u);
      }
    }
  }
  // The map taken from the font is released once the scan's last lookup is done.
  if (unicode) unicode->release();
  double factor = 1;
  double w;
  if (mCode >= 0 && (w = f->width(mCode)) > 0) {
    // An "m" is taken as 0.6 em wide, so a width of 0.3 gives a factor of 0.5.
    factor = w / 0.6;
  } else if (letterCode >= 0 && (w = f->width(letterCode)) > 0) {
    // A single letter is taken as half an em, so a width of 0.25 gives 0.5.
    factor = 2 * w;
  } else if (textCode >= 0 && (w = f->width(textCode)) > 0) {
    // A glyph that stands for a letter or digit measures better than one
    // that stands for none (browsers put a blank full-em glyph at code 0)
    // or for a space. A Latin glyph is taken as half an em wide; an
    // ideograph, a kana or a Hangul syllable fills a whole em.
    factor = textCodeIsFullWidth ? w : 2 * w;
  } else if (anyCode >= 0 && (w = f->width(anyCode)) > 0) {
    factor = 2 * w;
  }
  const double* fm = f->fontMatrix();
  // Scales by the ratio of the matrix's vertical to horizontal scale: fm[0]=0.001 with fm[3]=0.002
  // doubles the factor. A zero fm[0] is skipped, so the division never divides by zero.
  if (fm[0] != 0) factor *= std::fabs(fm[3] / fm[0]);
  return factor;
}

namespace {

// Declared ahead because it and xObjectShowsPicture call each other when forms draw forms.
bool contentShowsPicture(PdfObject* content, PdfDict* xObjects, int depth, bool glyph, long long* budget);

// The XObject dictionary of the resources (resolved into holder), or
// enclosing where they have none: a name they lack is looked up in the
// resources around them.
PdfDict* xObjectsOf(PdfDict* resources, PdfDict* enclosing, PdfObject* holder) {
  // The holder is reset first so that a missing key leaves it none, and the caller can always
  // release it.
  holder->makeNone();
  if (resources) resources->lookup("XObject", holder);
  return holder->isDict() ? holder->getDict() : enclosing;
}

// Whether the XObject of this name draws an image that is no stencil mask,
// itself or through the forms it draws.
bool xObjectShowsPicture(PdfDict* xObjects, const char* name, int depth, long long* budget) {
  // The depth limit ends chains of forms, including forms that draw themselves.
  if (!xObjects || depth >= engineLimits.glyphPictureMaxFormDepth) return false;
  PdfObject xObject;
  xObject.makeNone();
  bool shows = false;
  if (xObjects->lookup(name, &xObject)->isStream()) {
    PdfDict* dict = xObject.streamDict();
    PdfObject subtype, mask, own, ownXObjects;
    mask.makeNone();
    own.makeNone();
    ownXObjects.makeNone();
    dict->lookup("Subtype", &subtype);
    if (subtype.isName("Image")) {
      dict->lookup("ImageMask", &mask);
      // An absent or false ImageMask makes the image a picture.
      shows = !(mask.isBool() && mask.getBool());
    } else if (subtype.isName("Form")) {
      dict->lookup("Resources", &own);
      // A form's own XObjects are used, or the enclosing ones when it has none; it is scanned one
      // level deeper, with glyph false because "d1" matters only in a glyph procedure.
      shows = contentShowsPicture(&xObject, xObjectsOf(own.isDict() ? own.getDict() : nullptr, xObjects, &ownXObjects),
                                  depth + 1, false, budget);
    }
    subtype.release();
    mask.release();
    own.release();
    ownXObjects.release();
  }
  xObject.release();
  return shows;
}

// Whether the content stream, with these XObjects, draws an image that
// is no stencil mask: by "Do", through forms, or inline. A glyph's
// procedure that begins with "d1" paints its shape in the text's colour:
// no image of it is a picture. Reads up to *budget tokens.
bool contentShowsPicture(PdfObject* content, PdfDict* xObjects, int depth, bool glyph, long long* budget) {
  if (!content->isStream()) return false;
  PdfDict* dict = content->streamDict();
  XrefTable* table = dict ? dict->table() : nullptr;
  PdfParser parser(table, new PdfLexer(table, content));
  parser.readContent();
  PdfObject operand;
  operand.makeNone();
  bool first = true, shows = false, ended = false;
  // The budget is one counter shared by every nesting level, so the tokens read across all forms
  // stay bounded. It can end below zero, because each level decrements before it tests.
  while (!shows && !ended && --*budget >= 0) {
    PdfObject obj;
    parser.readObject(&obj);
    if (obj.isEOF()) break;
    // Only the latest operand is kept, which is the name operand of "Do".
    if (!obj.isCmd()) {
      operand.release();
      operand = obj;
      continue;
    }
    // Only the first operator of a glyph procedure is tested for "d1".
    if (glyph && first && obj.isCmd("d1")) ended = true;
    first = false;
    if (obj.isCmd("Do") && operand.isName()) {
      shows = xObjectShowsPicture(xObjects, operand.getName(), depth, budget);
    } else if (obj.isCmd("BI")) {
      // An inline image: a picture unless its dictionary makes it a mask.
      // The bytes after "ID" are not read past.
      bool mask = false;
      PdfObject key;
      key.makeNone();
      // Both the abbreviated key IM and the full key ImageMask are accepted. The value after them
      // is read here so that it is not taken as a key.
      while (--*budget >= 0 && !parser.readObject(&key)->isEOF() && !key.isCmd("ID")) {
        if (key.isName("IM") || key.isName("ImageMask")) {
          PdfObject value;
          parser.readObject(&value);
          mask = mask || (value.isBool() && value.getBool());
          value.release();
        }
        key.release();
      }
      // A picture is reported only when "ID" was reached, not when the stream or the budget ran
      // out first.
      shows = key.isCmd("ID") && !mask;
      key.release();
      // Scanning stops after an inline image because its data bytes are not tokens.
      ended = true;
    }
    obj.release();
    // Operands are cleared at each operator so that none carries over to the next one.
    operand.release();
  }
  operand.release();
  return shows;
}

}  // namespace

bool textType3GlyphShowsPicture(GfxFont* font, unsigned code, PdfDict* shownWithXObjects, long long* budget) {
  if (!textFontIsType3(font) || code > 255 || *budget <= 0) return false;
  Gfx8BitFont* f = static_cast<Gfx8BitFont*>(font);
  PdfObject proc, xObjects;
  f->glyphProcedure(static_cast<int>(code), &proc);
  // A single glyph may use at most the per-glyph limit of the page budget.
  long long tokens = std::min<long long>(*budget, engineLimits.glyphPictureMaxTokens);
  const long long given = tokens;
  bool shows =
      contentShowsPicture(&proc, xObjectsOf(f->type3Resources(), shownWithXObjects, &xObjects), 0, true, &tokens);
  *budget -= given - std::max(0LL, tokens);
  proc.release();
  xObjects.release();
  return shows;
}

#else

const ByteString* textFontName(GfxFont* font) { return nullptr; }
bool textFontIsType3(GfxFont* font) { return false; }
bool textFontIsVertical(GfxFont* font) { return false; }
const double* textFontMatrix(GfxFont* font) { return nullptr; }
bool textFontMetrics(GfxFont* font, double* ascent, double* descent) { return false; }
double textType3SizeFactor(GfxFont* font) { return 1; }
bool textType3GlyphShowsPicture(GfxFont* font, unsigned code, PdfDict* shownWithXObjects, long long* budget) {
  return false;
}

#endif

// The name is cloned into a string owned by the descriptor, and the destructor deletes it.
TextFontDesc::TextFontDesc(GfxFont* font) : font(font), name(nullptr), sizeFactor(textType3SizeFactor(font)) {
  const ByteString* n = textFontName(font);
  if (n) name = n->clone();
}

TextFontDesc::~TextFontDesc() { delete name; }

bool TextFontDesc::glyphShowsPicture(unsigned code, PdfDict* shownWithXObjects, long long* budget) {
  if (!textFontIsType3(font) || code > 255) return false;
  // The cache is allocated on the first query, and only for Type 3 fonts, as 256 entries of -1.
  if (glyphPictures.empty()) glyphPictures.assign(256, -1);
  signed char& known = glyphPictures[code];
  // The answer is stored even when it is false because the budget was spent, so that glyph is
  // never scanned again.
  if (known < 0) known = textType3GlyphShowsPicture(font, code, shownWithXObjects, budget) ? 1 : 0;
  return known == 1;
}

// ---------------------------------------------------------------------------
// Words.

TextWordRun::TextWordRun(GfxDrawState* state, int rotation, double x0, double y0, int charPos, TextFontDesc* font,
                         double fontSize, bool vertical)
    : xMin(0), xMax(0), yMin(0), yMax(0), base(0), endedByFontChange(0), rotation(rotation), charPos(charPos),
      charLength(0), fontDesc(font), fontSize(fontSize), spaceAfter(false), next(nullptr), prevInPool(nullptr),
      colorR(0), colorG(0), colorB(0) {
  double x, y;
  state->toDevice(x0, y0, &x, &y);
  x = clampTextCoord(x);
  y = clampTextCoord(y);
  double ascent, descent;
  if (vertical) {
    ascent = 0.5 * fontSize;
    descent = -0.5 * fontSize;
  } else if (textFontMetrics(font ? font->font : nullptr, &ascent, &descent)) {
    ascent *= fontSize;
    descent *= fontSize;
  } else {
    ascent = 0.95 * fontSize;
    descent = -0.35 * fontSize;
  }
  startX = endX = x;
  startY = endY = y;
  ascentPoints = std::fabs(ascent);
  descentPoints = std::fabs(descent);
  // Without metrics, size 10 at rotation 0 with the baseline at y=100 gives a box across the line
  // from 90.5 to 103.5, since y grows downward.
  switch (rotation) {
    case 0:
      setAcross(y - ascent, y - descent);
      base = y;
      break;
    case 1:
      setAcross(x + descent, x + ascent);
      base = x;
      break;
    case 2:
      setAcross(y + descent, y + ascent);
      base = y;
      break;
    default:
      setAcross(x - ascent, x - descent);
      base = x;
      break;
  }

  invisible = textDrawnUnseen(state);
  // Stroke-only text takes the stroke opacity; a NaN opacity fails the test below and becomes 0.
  opacity = (state->renderMode() & 3) == 1 ? state->strokeOpacity() : state->fillOpacity();
  if (!(opacity >= 0)) opacity = 0;
  if (opacity > 1) opacity = 1;
  GfxRgbValue rgb = {0, 0, 0};
  if ((state->renderMode() & 3) == 1) {
    if (state->strokeColorSpace()) state->strokeColorSpace()->toRgb(state->strokeColor(), &rgb);
  } else {
    if (state->fillColorSpace()) state->fillColorSpace()->toRgb(state->fillColor(), &rgb);
  }
  colorR = rgb.r / 65536.0;
  colorG = rgb.g / 65536.0;
  colorB = rgb.b / 65536.0;

  int mode = state->renderMode() & 3;
  // Modes 0 to 2 are fill, stroke, and fill plus stroke; modes 4 to 6 map onto them through the
  // mask.
  filled = mode == 0 || mode == 2;
  outlined = mode == 1 || mode == 2;
  if (outlined) {
    GfxRgbValue stroke = {0, 0, 0};
    if (state->strokeColorSpace()) state->strokeColorSpace()->toRgb(state->strokeColor(), &stroke);
    outlineR = stroke.r / 65536.0;
    outlineG = stroke.g / 65536.0;
    outlineB = stroke.b / 65536.0;
    // The line width is in user space: its length on the page follows the
    // transform's mean scale. A zero width is the thinnest line a device
    // can draw.
    const double* m = state->transform();
    // The square root of the determinant is the transform's mean scale: a uniform scale of 2 turns
    // a 0.5 line width into 1. The result is capped at the font size, and a non-finite width gives
    // 0.
    double scale = std::sqrt(std::fabs(m[0] * m[3] - m[1] * m[2]));
    double width = std::fabs(state->lineWidth()) * scale;
    outlineWidth = std::isfinite(width) ? std::min(width, fontSize) : 0;
  }
}

void TextWordRun::mergeCopy(const TextWordRun& copy) {
  // Merging only adds: an outline or fill the word already has is kept, and an invisible copy
  // gives no fill.
  if (!outlined && copy.outlined) {
    outlined = true;
    outlineR = copy.outlineR, outlineG = copy.outlineG, outlineB = copy.outlineB;
    outlineWidth = copy.outlineWidth;
  }
  if (!filled && copy.filled && !copy.invisible) {
    filled = true;
    colorR = copy.colorR, colorG = copy.colorG, colorB = copy.colorB;
    opacity = copy.opacity;
  }
}

TextWordRun::TextWordRun(int rotation, double acrossMin, double acrossMax, double base, TextFontDesc* font,
                         double fontSize)
    : xMin(0), xMax(0), yMin(0), yMax(0), base(clampTextCoord(base)), endedByFontChange(0), rotation(rotation & 3),
      charPos(0), charLength(0), fontDesc(font), fontSize(fontSize), spaceAfter(false), next(nullptr),
      prevInPool(nullptr), colorR(0), colorG(0), colorB(0) {
  setAcross(acrossMin, acrossMax);
}

void TextWordRun::setAcross(double lo, double hi) {
  lo = clampTextCoord(lo);
  hi = clampTextCoord(hi);
  // A box that would be empty across the line is one unit thick.
  if (lo == hi) hi = lo + 1;
  if (rotation == 0 || rotation == 2) {
    yMin = lo;
    yMax = hi;
  } else {
    xMin = lo;
    xMax = hi;
  }
}

void TextWordRun::addChar(double x, double y, double dx, double dy, uint32_t u) {
  x = clampTextCoord(x);
  y = clampTextCoord(y);
  bool first = chars.empty();
  chars.push_back(u);
  endX = clampTextCoord(x + dx);
  endY = clampTextCoord(y + dy);
  // The end kept from the previous character is overwritten by this character's start, so the
  // edges always number one more than the characters. A character at x=10 with advance 5 and then
  // one at x=16 with advance 4 give 10,15 and then 10,16,20.
  if (edges.empty()) edges.push_back(0);
  double end;
  switch (rotation) {
    case 0:
      // The start is set only by the first character, while each character moves the end, so the
      // box's far edge follows the last advance.
      if (first) xMin = x;
      edges.back() = x;
      end = xMax = clampTextCoord(x + dx);
      break;
    case 1:
      if (first) yMin = y;
      edges.back() = y;
      end = yMax = clampTextCoord(y + dy);
      break;
    case 2:
      // Rotation 2 runs right to left, so the first character fixes xMax and each negative advance
      // moves xMin.
      if (first) xMax = x;
      edges.back() = x;
      end = xMin = clampTextCoord(x + dx);
      break;
    default:
      if (first) yMax = y;
      edges.back() = y;
      end = yMin = clampTextCoord(y + dy);
      break;
  }
  edges.push_back(end);
}

void TextWordRun::merge(const TextWordRun* other) {
  if (other->xMin < xMin) xMin = other->xMin;
  if (other->yMin < yMin) yMin = other->yMin;
  if (other->xMax > xMax) xMax = other->xMax;
  if (other->yMax > yMax) yMax = other->yMax;
  // This word's final end is dropped so that other's first start follows it: 10,15 merged with
  // 20,25 gives 10,20,25.
  if (!edges.empty()) edges.pop_back();
  chars.insert(chars.end(), other->chars.begin(), other->chars.end());
  edges.insert(edges.end(), other->edges.begin(), other->edges.end());
  charLength += other->charLength;
  endX = other->endX;
  endY = other->endY;
}

ByteString* TextWordRun::encodedText(UnicodeOutputMap* map) const {
  ByteString* s = new ByteString();
  if (!map) return s;
  unsigned char buf[8];
  for (uint32_t c : chars) {
    // encode returns the number of bytes it wrote into the 8-byte buffer.
    int n = map->encode(c, buf, sizeof buf);
    s->appendBytes(reinterpret_cast<const char*>(buf), n);
  }
  return s;
}

double TextWordRun::primaryKey() const {
  switch (rotation) {
    case 0: return xMin;
    case 1: return yMin;
    // The key is negated for rotations 2 and 3 so that ascending keys follow the reading
    // direction: xMax 300 gives -300, which sorts before xMax 200.
    case 2: return -xMax;
    default: return -yMax;
  }
}

double TextWordRun::primaryDelta(const TextWordRun* nextWord) const {
  switch (rotation) {
    // For example, a word ending at 50 followed by one starting at 53 gives 3.
    case 0: return nextWord->xMin - xMax;
    case 1: return nextWord->yMin - yMax;
    case 2: return xMin - nextWord->xMax;
    default: return yMin - nextWord->yMax;
  }
}

// ---------------------------------------------------------------------------
// Pools.

TextWordPool::TextWordPool() : cursor(nullptr), cursorBucket(-1), count(0) {}

TextWordPool::~TextWordPool() {
  // Only words still linked in a bucket are deleted; unlinked words are no longer reachable from
  // the pool.
  for (auto& entry : buckets) {
    TextWordRun* w = entry.second;
    while (w) {
      TextWordRun* next = w->next;
      delete w;
      w = next;
    }
  }
}

// Truncation toward zero gives 10 → 2 and -3 → 0, so bucket 0 covers baselines from just above -4
// to just below 4.
int TextWordPool::bucketOf(double base) { return saturatingTruncate(base * 0.25); }

void TextWordPool::insert(TextWordRun* word) {
  int b = bucketOf(word->base);
  double key = word->primaryKey();
  // operator[] creates a null head for a bucket not yet held, and the insertion then fills it.
  TextWordRun*& head = buckets[b];
  // The new word goes before the first word that it does not strictly
  // follow.
  TextWordRun* prev = nullptr;
  TextWordRun* w = head;
  if (cursor && cursorBucket == b) {
    // A strictly greater key searches forward from the cursor. Otherwise the search steps back
    // over all keys at least as large, so the new word lands before every equal key.
    if (key > cursor->primaryKey()) {
      prev = cursor;
      w = cursor->next;
    } else {
      w = cursor;
      while (w->prevInPool && w->prevInPool->primaryKey() >= key) w = w->prevInPool;
      prev = w->prevInPool;
    }
  }
  // The search stops at the first key not smaller, so inserting 20 into 10,20,20,30 places it
  // before the first 20.
  while (w && key > w->primaryKey()) {
    prev = w;
    w = w->next;
  }
  word->next = w;
  word->prevInPool = prev;
  if (w) w->prevInPool = word;
  if (prev) {
    prev->next = word;
  } else {
    head = word;
  }
  cursor = word;
  cursorBucket = b;
  ++count;
}

// prev must be the word's real predecessor in that bucket.
void TextWordPool::unlink(int bucket, TextWordRun* prev, TextWordRun* word) {
  auto it = buckets.find(bucket);
  if (it == buckets.end()) return;
  if (word->next) word->next->prevInPool = prev;
  if (prev) {
    prev->next = word->next;
  } else {
    it->second = word->next;
    // An emptied bucket is erased so that only non-empty buckets stay in the map.
    if (!it->second) buckets.erase(it);
  }
  word->next = nullptr;
  word->prevInPool = nullptr;
  // The cursor is cleared so that the next insertion does not start from a word that is no longer
  // linked.
  if (cursor == word) {
    cursor = nullptr;
    cursorBucket = -1;
  }
  --count;
}

void TextWordPool::remove(TextWordRun* word) {
  int b = bucketOf(word->base);
  TextWordRun* prev = nullptr;
  // A linear walk from the bucket's head; a word that is not found leaves the pool unchanged.
  for (TextWordRun* w = head(b); w; prev = w, w = w->next) {
    if (w == word) {
      unlink(b, prev, w);
      return;
    }
  }
}

TextWordRun* TextWordPool::head(int bucket) const {
  auto it = buckets.find(bucket);
  return it == buckets.end() ? nullptr : it->second;
}

bool TextWordPool::firstBucketFrom(int b, int* found) const {
  // lower_bound gives the first key ≥ b, and upper_bound stepped back one gives the last key ≤ b.
  auto it = buckets.lower_bound(b);
  if (it == buckets.end()) return false;
  *found = it->first;
  return true;
}

bool TextWordPool::lastBucketUpTo(int b, int* found) const {
  auto it = buckets.upper_bound(b);
  if (it == buckets.begin()) return false;
  --it;
  *found = it->first;
  return true;
}

int TextWordPool::startBucket(int b) const {
  int best = b;
  // Bucket b must be non-empty, since its head is dereferenced. The strict comparison keeps b on
  // ties, so heads keyed 5 in b and 5 in b+2 still give b.
  double bestKey = head(b)->primaryKey();
  for (auto it = buckets.upper_bound(b); it != buckets.end() && it->first <= b + 3; ++it) {
    double key = it->second->primaryKey();
    if (key < bestKey) {
      best = it->first;
      bestKey = key;
    }
  }
  return best;
}
