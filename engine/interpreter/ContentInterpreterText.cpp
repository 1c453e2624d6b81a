// Text-state and text-showing operators.
#include <cmath>
#include <cstdio>

#include "document/ErrorReport.h"
#include "fonts/GfxFont.h"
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
}

void ContentInterpreter::opEndText(PdfObject args[], int numArgs) { out->finishTextObject(state); }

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

void ContentInterpreter::opSetFont(PdfObject args[], int numArgs) {
  GfxFont* font = resources->findFont(args[0].getName());
  if (!font) return;
  double size = args[1].number();
  if (printCommands) {
    const ByteString* name = font->name();
    std::printf("  font: tag=%s name='%s' %g\n", font->tag()->cString(), name ? name->cString() : "???", size);
    std::fflush(stdout);
  }
  state->setFont(font, size);
  fontDirty = true;
}

bool ContentInterpreter::prepareShow(const char* noFontMessage) {
  if (!state->font()) {
    reportError(streamPosition(), "%s", noFontMessage);
    return false;
  }
  if (fontDirty) {
    out->changeFont(state);
    fontDirty = false;
  }
  return true;
}

void ContentInterpreter::opShowText(PdfObject args[], int numArgs) {
  if (!prepareShow("No font in show")) return;
  out->beginTextOperator(state);
  showText(args[0].getString());
  out->endTextOperator(state);
}

void ContentInterpreter::opMoveShowText(PdfObject args[], int numArgs) {
  if (!prepareShow("No font in move/show")) return;
  state->moveTextLineTo(state->lineStartX(), state->lineStartY() - state->leading());
  out->changeTextPosition(state);
  out->beginTextOperator(state);
  showText(args[0].getString());
  out->endTextOperator(state);
}

void ContentInterpreter::opMoveSetShowText(PdfObject args[], int numArgs) {
  if (!prepareShow("No font in move/set/show")) return;
  state->setWordSpacing(args[0].number());
  state->setCharSpacing(args[1].number());
  state->moveTextLineTo(state->lineStartX(), state->lineStartY() - state->leading());
  out->changeWordSpacing(state);
  out->changeCharSpacing(state);
  out->changeTextPosition(state);
  out->beginTextOperator(state);
  showText(args[2].getString());
  out->endTextOperator(state);
}

void ContentInterpreter::opShowSpaceText(PdfObject args[], int numArgs) {
  if (!prepareShow("No font in show/space")) return;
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
}

void ContentInterpreter::showText(ByteString* text) {
  bool glyphCalls = out->wantsGlyphCalls();
  if (glyphCalls) out->beginTextString(state, text);
  // The glyphs themselves come from the font's decoding, which the font
  // objects provide.
  if (glyphCalls) out->endTextString(state);
  addWork(10LL * text->length());
}
