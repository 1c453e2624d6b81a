// Text-state and text-showing operators.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "document/ErrorReport.h"
#include "document/Limits.h"
#include "fonts/GfxFont.h"
#include "fonts/GfxFontTable.h"
#include "interpreter/ContentInterpreter.h"
#include "interpreter/GfxDrawState.h"
#include "interpreter/GfxResourceScope.h"
#include "interpreter/OutputDev.h"

void ContentInterpreter::opBeginText(PdfObject args[], int numArgs) {
  state->setTextMatrix(1, 0, 0, 1, 0, 0);
  state->moveTextLineTo(0, 0);
  out->changeTextMatrix(state);
  out->changeTextPosition(state);
  fontDirty = true;
  textClipGlyphs = false;
}

void ContentInterpreter::opEndText(PdfObject args[], int numArgs) {
  out->finishTextObject(state);
  applyTextClip();
}

void ContentInterpreter::applyTextClip() {
  if (!textClipGlyphs) return;
  textClipGlyphs = false;
  // The clip of the glyphs' outlines is drawn by devices that can; the box
  // holds what every reader of the clip box (the captured shapes and
  // pictures) and every other device keeps at least.
  state->resetPath();
  state->beginSubpathAt(textClipBox[0], textClipBox[1]);
  state->addLineTo(textClipBox[2], textClipBox[1]);
  state->addLineTo(textClipBox[2], textClipBox[3]);
  state->addLineTo(textClipBox[0], textClipBox[3]);
  state->closeSubpath();
  state->narrowClipToPath();
  // Paint through the letters leaves their counters and the gaps between
  // them bare, so it covers no part of the box as a whole.
  state->clipToOtherShape();
  out->clipToPath(state);
  state->resetPath();
}

namespace {

// The height of glyphs about the baseline, in ems, when the font's box
// gives none (or one past two ems).
const double kGlyphDescent = -0.25;
const double kGlyphAscent = 1.0;

}  // namespace

void ContentInterpreter::addTextClipGlyphs(double x0, double y0) {
  GfxFont* font = state->font();
  const double* fb = font ? font->bbox() : nullptr;
  // Along the line the glyphs span their advances; across it, the font's
  // box. Vertical text spans the font's box both ways about its line.
  double em[4] = {0, kGlyphDescent, 0, kGlyphAscent};
  bool vertical = font && font->writingMode() == 1;
  if (fb && fb[3] > fb[1] && fb[2] > fb[0]) {
    bool sane = true;
    for (int i = 0; i < 4; ++i) sane = sane && std::isfinite(fb[i]) && std::fabs(fb[i]) <= 2;
    if (sane) {
      em[1] = fb[1];
      em[3] = fb[3];
      if (vertical) em[0] = fb[0], em[2] = fb[2];
    }
  }
  if (vertical && em[2] <= em[0]) em[0] = -0.5, em[2] = 0.5;
  double size = state->fontSize();
  double hx = size * state->horizontalScaling();
  const double ends[2][2] = {{x0, y0}, {state->currentX(), state->currentY()}};
  for (const auto& end : ends) {
    for (int corner = 0; corner < 4; ++corner) {
      double ux, uy;
      state->textToUserDistance((corner & 1 ? em[2] : em[0]) * hx, (corner & 2 ? em[3] : em[1]) * size + state->rise(),
                                &ux, &uy);
      double x = end[0] + ux, y = end[1] + uy;
      if (!std::isfinite(x) || !std::isfinite(y)) continue;
      if (!textClipGlyphs) {
        textClipBox[0] = textClipBox[2] = x;
        textClipBox[1] = textClipBox[3] = y;
        textClipGlyphs = true;
      }
      textClipBox[0] = std::min(textClipBox[0], x);
      textClipBox[1] = std::min(textClipBox[1], y);
      textClipBox[2] = std::max(textClipBox[2], x);
      textClipBox[3] = std::max(textClipBox[3], y);
    }
  }
}

void ContentInterpreter::opSetCharSpacing(PdfObject args[], int numArgs) {
  state->setCharSpacing(args[0].number());
  out->changeCharSpacing(state);
}

void ContentInterpreter::opSetWordSpacing(PdfObject args[], int numArgs) {
  state->setWordSpacing(args[0].number());
  out->changeWordSpacing(state);
  fontDirty = true;
}

void ContentInterpreter::opSetHorizScaling(PdfObject args[], int numArgs) {
  state->setHorizontalScaling(args[0].number() * 0.01);
  out->changeHorizontalScale(state);
  fontDirty = true;
}

void ContentInterpreter::opSetTextLeading(PdfObject args[], int numArgs) { state->setLeading(args[0].number()); }

void ContentInterpreter::opSetTextRender(PdfObject args[], int numArgs) {
  state->setRenderMode(args[0].getInt());
  out->changeTextRenderMode(state);
}

void ContentInterpreter::opSetTextRise(PdfObject args[], int numArgs) {
  state->setRise(args[0].number());
  out->changeTextRise(state);
}

void ContentInterpreter::opTextMove(PdfObject args[], int numArgs) {
  state->moveTextLineTo(state->lineStartX() + args[0].number(), state->lineStartY() + args[1].number());
  out->changeTextPosition(state);
}

void ContentInterpreter::opTextMoveSet(PdfObject args[], int numArgs) {
  double ty = args[1].number();
  state->setLeading(-ty);
  state->moveTextLineTo(state->lineStartX() + args[0].number(), state->lineStartY() + ty);
  out->changeTextPosition(state);
}

void ContentInterpreter::opSetTextMatrix(PdfObject args[], int numArgs) {
  state->setTextMatrix(args[0].number(), args[1].number(), args[2].number(), args[3].number(), args[4].number(),
                       args[5].number());
  state->moveTextLineTo(0, 0);
  out->changeTextMatrix(state);
  out->changeTextPosition(state);
  fontDirty = true;
}

void ContentInterpreter::opTextNextLine(PdfObject args[], int numArgs) {
  state->moveTextLineTo(state->lineStartX(), state->lineStartY() - state->leading());
  out->changeTextPosition(state);
}

void ContentInterpreter::opSetCharWidth(PdfObject args[], int numArgs) {
  out->setType3GlyphWidth(state, args[0].number(), args[1].number());
}

void ContentInterpreter::opSetCacheDevice(PdfObject args[], int numArgs) {
  out->setType3GlyphBox(state, args[0].number(), args[1].number(), args[2].number(), args[3].number(),
                        args[4].number(), args[5].number());
}

namespace {

// The size of text after a Tf that gave none.
const double kSizeOfTfWithoutSize = 12;
// Room for the Unicode values of one character.
const int kUnicodeRoom = 8;

static_assert(std::is_same<uint32_t, unsigned>::value, "Unicode values are handed on as unsigned");

// One character of a text string as the font decodes it.
struct DecodedChar {
  int bytes;
  unsigned code;
  uint32_t unicode[kUnicodeRoom];
  int unicodeCount;
  double dx, dy;
  double originX, originY;
  // One byte that is 32: word spacing applies to it.
  bool isSpace;
};

// Decodes the character at the start of the bytes (left >= 1); the byte
// count is kept within 1..left whatever the font says.
void decodeChar(GfxFont* font, const char* p, int left, DecodedChar* c) {
  c->unicodeCount = 0;
  c->dx = c->dy = c->originX = c->originY = 0;
  c->code = 0;
  int n = font->decodeNextChar(p, left, &c->code, c->unicode, kUnicodeRoom, &c->unicodeCount, &c->dx, &c->dy,
                               &c->originX, &c->originY);
  if (n < 1) n = 1;
  if (n > left) n = left;
  if (c->unicodeCount < 0) c->unicodeCount = 0;
  if (c->unicodeCount > kUnicodeRoom) c->unicodeCount = kUnicodeRoom;
  c->bytes = n;
  c->isSpace = n == 1 && p[0] == ' ';
}

// Whether the bytes read as whole codes of the font, each of which it maps
// to text and gives an advance: a string written for a font of other codes
// runs past its end in a wider code, or meets codes the font has no text
// or no glyph width for (a subset's codes outside its own).
bool codesReadWhole(GfxFont* font, const ByteString* text) {
  int length = text->length();
  if (length == 0) return false;
  // The NUL a byte string keeps after its last byte is handed over too, so
  // that a code cut short at the end shows by taking it.
  const char* bytes = text->cString();
  for (int at = 0; at < length;) {
    DecodedChar c;
    decodeChar(font, bytes + at, length + 1 - at, &c);
    if (at + c.bytes > length || c.unicodeCount == 0 || (c.dx == 0 && c.dy == 0)) return false;
    at += c.bytes;
  }
  return true;
}

}  // namespace

void ContentInterpreter::opSetFont(PdfObject args[], int numArgs) { selectFont(args[0].getName(), args[1].number()); }

void ContentInterpreter::setFontFromBadOperands(PdfObject args[], int numArgs) {
  // A Tf whose name or size is missing, or whose name is written as a
  // string, still ran: the text after it is the page's, shown in the font
  // it names or else the fallback, at the size it gives or else a body-text
  // size (at size 0 its glyphs would all stand on one point).
  const char* tag = nullptr;
  double size = kSizeOfTfWithoutSize;
  bool sized = false;
  for (int i = 0; i < numArgs; ++i) {
    if (args[i].isName()) tag = args[i].getName();
    if (args[i].isNumber() && !sized) {
      size = args[i].number();
      sized = true;
    }
  }
  selectFont(tag, size);
}

void ContentInterpreter::selectFont(const char* tag, double size) {
  GfxFont* font = tag ? resources->findFont(tag) : nullptr;
  GfxFont* lostFaceReader = nullptr;
  if (!font) {
    // The resources lack the font, or the file lost its object: its text
    // is shown in the document's fallback font at the size the Tf gives.
    // Where the object was lost, its codes may be those of the font in use
    // (a lost face of the same family, subset alike): the strings that font
    // reads whole are shown in it (prepareShow decides, string by string).
    font = xref ? GfxFontCache::of(xref)->fallbackFont() : nullptr;
    if (!font) return;
    if (tag && resources->fontObjectLost(tag)) {
      GfxFont* inUse = state->lostFaceReader() ? state->lostFaceReader() : state->font();
      if (inUse) lostFaceReader = inUse;
    }
    // Only named in a message: a tag of megabytes is not copied for each Tf.
    fallbackTag.assign(tag ? tag : "", tag ? strnlen(tag, kFallbackTagShown) : 0);
    fallbackPending = true;
  } else {
    fallbackPending = false;
  }
  if (printCommands) {
    const ByteString* name = font->name();
    // A font is shared by every page that names its dictionary: the tag
    // printed is this page's resource name.
    std::printf("  font: tag=%s name='%s' %g\n", tag ? tag : "", name ? name->cString() : "???", size);
    std::fflush(stdout);
  }
  state->setFont(font, size);
  state->setLostFaceReader(lostFaceReader);
  fontDirty = true;
}

bool ContentInterpreter::prepareShow(const char* noFontMessage, const PdfObject& shown) {
  GfxFont* font = state->font();
  if (!font) {
    // Text before any Tf has neither font nor size: in a damaged stream it
    // is most often content that a string swallowed, never text.
    reportError(streamPosition(), "%s", noFontMessage);
    return false;
  }
  lostFaceShown = nullptr;
  if (GfxFont* reader = state->lostFaceReader()) {
    bool whole = false;
    if (shown.isString()) {
      whole = codesReadWhole(reader, shown.getString());
    } else if (shown.isArray()) {
      // Every string of the array, or none, is the reader's.
      for (int i = 0; i < shown.arrayCount(); ++i) {
        PdfObject elem;
        shown.arrayGet(i, &elem);
        bool isString = elem.isString();
        if (isString) whole = codesReadWhole(reader, elem.getString());
        elem.release();
        if (isString && !whole) break;
      }
    }
    if (whole) {
      lostFaceShown = font;
      font = reader;
      state->setFont(reader, state->fontSize());
      fontDirty = true;
    }
  }
  // What replaced a font is said where its text is shown, not for fonts a
  // page only lists.
  if (fallbackPending && !lostFaceShown) {
    if (fallbackTag.empty()) {
      reportError(streamPosition(), "Text after a Tf without a font name is shown in Helvetica");
    } else {
      reportError(streamPosition(), "Text in font '%s' is shown in Helvetica", fallbackTag.c_str());
    }
    fallbackPending = false;
  }
  font->reportReplacements();
  if (fontDirty) {
    out->changeFont(state);
    fontDirty = false;
  }
  return true;
}

void ContentInterpreter::finishShow() {
  if (!lostFaceShown) return;
  state->setFont(lostFaceShown, state->fontSize());
  lostFaceShown = nullptr;
  fontDirty = true;
}

void ContentInterpreter::opShowText(PdfObject args[], int numArgs) {
  if (!prepareShow("No font in show", args[0])) return;
  out->beginTextOperator(state);
  showText(args[0].getString());
  out->endTextOperator(state);
  finishShow();
}

void ContentInterpreter::opMoveShowText(PdfObject args[], int numArgs) {
  if (!prepareShow("No font in move/show", args[0])) return;
  state->moveTextLineTo(state->lineStartX(), state->lineStartY() - state->leading());
  out->changeTextPosition(state);
  out->beginTextOperator(state);
  showText(args[0].getString());
  out->endTextOperator(state);
  finishShow();
}

void ContentInterpreter::opMoveSetShowText(PdfObject args[], int numArgs) {
  if (!prepareShow("No font in move/set/show", args[2])) return;
  state->setWordSpacing(args[0].number());
  state->setCharSpacing(args[1].number());
  state->moveTextLineTo(state->lineStartX(), state->lineStartY() - state->leading());
  out->changeWordSpacing(state);
  out->changeCharSpacing(state);
  out->changeTextPosition(state);
  out->beginTextOperator(state);
  showText(args[2].getString());
  out->endTextOperator(state);
  finishShow();
}

void ContentInterpreter::opShowSpaceText(PdfObject args[], int numArgs) {
  if (!prepareShow("No font in show/space", args[0])) return;
  out->beginTextOperator(state);
  int writingMode = state->font()->writingMode();
  PdfObject* array = &args[0];
  int n = array->arrayCount();
  for (int i = 0; i < n; ++i) {
    PdfObject elem;
    array->arrayGet(i, &elem);
    if (elem.isNumber()) {
      double adjust = elem.number();
      double s = -adjust * 0.001 * std::fabs(state->fontSize());
      if (writingMode == 1) {
        state->shiftTextPoint(0, s);
      } else {
        // Horizontal adjustments are in unscaled text space: they scale
        // with the glyph advances they adjust.
        state->shiftTextPoint(s * state->horizontalScaling(), 0);
      }
      out->shiftText(state, adjust);
    } else if (elem.isString()) {
      showText(elem.getString());
    } else {
      reportError(streamPosition(), "Element of show/space array must be number or string");
    }
    elem.release();
  }
  out->endTextOperator(state);
  finishShow();
}

void ContentInterpreter::showText(ByteString* text) {
  GfxFont* font = state->font();
  if (!font) return;
  double startX = state->currentX(), startY = state->currentY();
  bool glyphCalls = out->wantsGlyphCalls();
  if (glyphCalls) out->beginTextString(state, text);
  if (font->kind() == GfxFontKind::type3 && out->runsType3GlyphProcs()) {
    showType3Glyphs(text);
  } else if (glyphCalls) {
    // The XObjects are the scope's, which may end with the string: the
    // device holds them for this string only.
    const bool type3 = font->kind() == GfxFontKind::type3;
    if (type3) out->setType3GlyphXObjects(resources ? resources->firstXObjects() : nullptr);
    showGlyphs(text);
    if (type3) out->setType3GlyphXObjects(nullptr);
  } else {
    showWholeString(text);
  }
  if (glyphCalls) out->endTextString(state);
  if (state->renderMode() >= 4 && state->renderMode() <= 7 && text->length() > 0) addTextClipGlyphs(startX, startY);
  addWork(10LL * text->length());
}

void ContentInterpreter::showGlyphs(ByteString* text) {
  GfxFont* font = state->font();
  bool vertical = font->writingMode() == 1;
  double size = state->fontSize();
  double riseX, riseY;
  state->textToUserDistance(0, state->rise(), &riseX, &riseY);
  const char* p = text->cString();
  int left = text->length();
  while (left > 0) {
    DecodedChar c;
    decodeChar(font, p, left, &c);
    double spacing = state->charSpacing() + (c.isSpace ? state->wordSpacing() : 0);
    double dx, dy;
    if (vertical) {
      dx = c.dx * size;
      dy = c.dy * size + spacing;
    } else {
      dx = (c.dx * size + spacing) * state->horizontalScaling();
      dy = c.dy * size;
    }
    double tdx, tdy, tox, toy;
    state->textToUserDistance(dx, dy, &tdx, &tdy);
    state->textToUserDistance(c.originX * size, c.originY * size, &tox, &toy);
    out->drawGlyph(state, state->currentX() + riseX, state->currentY() + riseY, tdx, tdy, tox, toy, c.code,
                   c.bytes, c.unicode, c.unicodeCount);
    state->shiftPoint(tdx, tdy);
    p += c.bytes;
    left -= c.bytes;
  }
}

void ContentInterpreter::showWholeString(ByteString* text) {
  GfxFont* font = state->font();
  double sumX = 0, sumY = 0;
  long long glyphs = 0, spaces = 0;
  const char* p = text->cString();
  int left = text->length();
  while (left > 0) {
    DecodedChar c;
    decodeChar(font, p, left, &c);
    sumX += c.dx;
    sumY += c.dy;
    ++glyphs;
    if (c.isSpace) ++spaces;
    p += c.bytes;
    left -= c.bytes;
  }
  double size = state->fontSize();
  double spacing = glyphs * state->charSpacing() + spaces * state->wordSpacing();
  double dx, dy;
  if (font->writingMode() == 1) {
    dx = sumX * size;
    dy = sumY * size + spacing;
  } else {
    dx = (sumX * size + spacing) * state->horizontalScaling();
    dy = sumY * size;
  }
  out->drawTextString(state, text);
  state->shiftTextPoint(dx, dy);
}

void ContentInterpreter::showType3Glyphs(ByteString* text) {
  // Only simple fonts are Type 3 fonts.
  Gfx8BitFont* font = static_cast<Gfx8BitFont*>(state->font());
  double size = state->fontSize();
  double scale = state->horizontalScaling();

  // Glyph space to device space: the font matrix, then text space with the
  // font size and the horizontal scaling (which stretches glyph x, along
  // the text line), then the text matrix and the transform.
  const double* t = state->textMatrix();
  const double* c = state->transform();
  const double* f = font->fontMatrix();
  double s0 = t[0] * size * scale, s1 = t[1] * size * scale;
  double s2 = t[2] * size, s3 = t[3] * size;
  double m0 = s0 * c[0] + s1 * c[2], m1 = s0 * c[1] + s1 * c[3];
  double m2 = s2 * c[0] + s3 * c[2], m3 = s2 * c[1] + s3 * c[3];
  double g0 = f[0] * m0 + f[1] * m2, g1 = f[0] * m1 + f[1] * m3;
  double g2 = f[2] * m0 + f[3] * m2, g3 = f[2] * m1 + f[3] * m3;

  double riseX, riseY;
  state->textToUserDistance(0, state->rise(), &riseX, &riseY);
  double pointX = state->currentX(), pointY = state->currentY();
  double lineX = state->lineStartX(), lineY = state->lineStartY();
  PdfParser* savedParser = parser;

  const char* p = text->cString();
  int left = text->length();
  while (left > 0) {
    DecodedChar ch;
    decodeChar(font, p, left, &ch);
    double dx = (ch.dx * size + state->charSpacing() + (ch.isSpace ? state->wordSpacing() : 0)) * scale;
    double dy = ch.dy * size;
    double tdx, tdy;
    state->textToUserDistance(dx, dy, &tdx, &tdy);
    double ux = state->currentX() + riseX, uy = state->currentY() + riseY;
    double x, y;
    state->toDevice(ux, uy, &x, &y);

    pushGraphicsState();
    state->setTransform(g0, g1, g2, g3, x, y);
    if (!out->beginType3Glyph(state, ux, uy, tdx, tdy, ch.code, ch.unicode, ch.unicodeCount)) {
      runGlyphProcedure(font, ch.code);
      parser = savedParser;
      out->endType3Glyph(state);
    }
    popGraphicsState();

    pointX += tdx;
    pointY += tdy;
    state->moveTextLineTo(lineX, lineY);
    state->beginSubpathAt(pointX, pointY);
    p += ch.bytes;
    left -= ch.bytes;
  }
  parser = savedParser;
}

void ContentInterpreter::runGlyphProcedure(Gfx8BitFont* font, unsigned code) {
  // A procedure may show text in its own font, directly or through forms
  // and other fonts: both the depth and the glyphs drawn inside procedures
  // are bounded, or a few glyphs per level would multiply without end.
  if (type3Nesting >= engineLimits.type3MaxNesting) {
    if (!type3NestingReported) {
      reportError(streamPosition(), "Type3 glyph procedures nested too deeply (limit %d)",
                  engineLimits.type3MaxNesting);
      type3NestingReported = true;
    }
    return;
  }
  if (type3Nesting > 0) {
    if (nestedType3Glyphs >= engineLimits.type3MaxNestedGlyphs) {
      if (!nestedType3GlyphsReported) {
        reportError(streamPosition(), "Too many Type3 glyphs drawn inside glyph procedures (limit %d)",
                    engineLimits.type3MaxNestedGlyphs);
        nestedType3GlyphsReported = true;
      }
      return;
    }
    ++nestedType3Glyphs;
  }

  PdfObject proc;
  font->glyphProcedure(static_cast<int>(code), &proc);
  PdfDict* procResources = font->type3Resources();
  if (procResources) openResourceScope(procResources);
  if (proc.isStream()) {
    // The procedure may not restore below the state it was given (the
    // states under it belong to the text being shown), and the states it
    // leaves saved end with it.
    GfxDrawState* savedFloor = restoreFloor;
    restoreFloor = state;
    ++type3Nesting;
    interpretContents(&proc, false);
    --type3Nesting;
    restoreToFloor();
    restoreFloor = savedFloor;
  } else {
    reportError(streamPosition(), "Missing or bad Type3 CharProc entry");
  }
  if (procResources) closeResourceScope();
  proc.release();
}
