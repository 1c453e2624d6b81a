// Graphics-state, colour and ExtGState operators: each changes the state and
// tells the device through the matching change operation.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "document/ErrorReport.h"
#include "document/Memory.h"
#include "fonts/GfxFont.h"
#include "fonts/GfxFontTable.h"
#include "interpreter/ContentInterpreter.h"
#include "interpreter/Function.h"
#include "interpreter/GfxColorSpace.h"
#include "interpreter/GfxDrawState.h"
#include "interpreter/GfxPattern.h"
#include "interpreter/GfxResourceScope.h"
#include "interpreter/OutputDev.h"
#include "SaturatingCast.h"

namespace {

// Components from the leading number operands (at most 32); the others 0.
void componentsFromOperands(PdfObject args[], int numArgs, GfxComponents* colour) {
  // Zeroing the whole struct first leaves every slot past the operands at 0, and also any operand
  // that is not a number; for example, "0.5 /X 1" gives 0.5, 0, 1, then zeros.
  std::memset(colour, 0, sizeof *colour);
  // At most kGfxMaxComponents operands are read, so a long operand list cannot write past the end
  // of c.
  int n = numArgs < kGfxMaxComponents ? numArgs : kGfxMaxComponents;
  for (int i = 0; i < n; ++i) {
    if (args[i].isNumber()) colour->c[i] = doubleToComp(args[i].number());
  }
}

// A soft mask's transfer function as the value (0-255) it gives each mask
// value 0-255; null for one that keeps every value, or that cannot be read
// as one of one input (the reader has said why): the mask is then taken as
// it is.
std::shared_ptr<const std::vector<unsigned char>> transferTable(const PdfObject& value) {
  std::unique_ptr<Function> function(Function::fromObject(&value));
  // A function must take exactly one input; any extra outputs are ignored, because only result[0]
  // is read.
  if (!function || !function->isValid() || function->inputCount() != 1 || function->outputCount() < 1)
    return nullptr;
  auto table = std::make_shared<std::vector<unsigned char>>(256);
  bool identity = true;
  for (int i = 0; i < 256; ++i) {
    // Each of the 256 mask values is scaled into 0..1 before evaluation; for example, i = 128
    // gives an input of about 0.50196.
    double in = i / 255.0, result[kFunctionMaxOutputs] = {0};
    function->evaluate(&in, result);
    // A NaN output becomes 0 and anything else is clamped to 0..1, so the cast below always fits a
    // byte; an output of 1.3 stores 255.
    double v = std::isnan(result[0]) ? 0 : std::fmin(1.0, std::fmax(0.0, result[0]));
    (*table)[i] = static_cast<unsigned char>(std::lround(v * 255));
    // The table stays an identity only while every entry equals its own index; the function x
    // gives lround(0.50196 * 255) = 128 at i = 128.
    identity = identity && (*table)[i] == i;
  }
  // An identity table is dropped so that callers can skip the lookup entirely.
  if (identity) return nullptr;
  return table;
}

// The soft mask an ExtGState's "SMask" dictionary describes, set under the
// transform ctm; false when it names no mask form by reference or a kind
// other than luminosity and alpha. The backdrop is read by its number of
// components: grey, RGB or CMYK.
bool softMaskFrom(const PdfObject& smask, const double* ctm, GfxDrawState::SoftMask* out) {
  GfxDrawState::SoftMask mask;
  PdfObject value;
  // "S" is read before "G" and "BC", but the result is only written to out on success, so a
  // rejected mask leaves the caller's mask untouched.
  smask.dictLookup("S", &value);
  bool known = value.isName("Luminosity") || value.isName("Alpha");
  mask.luminosity = value.isName("Luminosity");
  value.release();
  // The raw lookup keeps "G" as a reference rather than resolving it, so the form is recorded by
  // number and generation; negative reference numbers are refused.
  smask.dictLookupRaw("G", &value);
  bool form = value.isRef() && value.getRefNum() >= 0;
  if (form) {
    mask.formNum = value.getRefNum();
    mask.formGen = value.getRefGen();
  }
  value.release();
  if (!known || !form) return false;
  smask.dictLookup("BC", &value);
  int n = value.isArray() ? value.arrayCount() : 0;
  // Only backdrops with 1, 3 or 4 entries are used; any other length leaves the default backdrop
  // in the mask.
  if (n == 1 || n == 3 || n == 4) {
    double c[4] = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
      PdfObject item;
      value.arrayGet(i, &item);
      if (item.isNumber()) c[i] = std::fmin(1.0, std::fmax(0.0, item.number()));
      item.release();
    }
    // Grey is copied into all three channels and RGB is taken as is. CMYK becomes RGB as (1 - c)(1
    // - k); for example, C = 0.2 and K = 0.5 gives R = 0.8 × 0.5 = 0.4 and G = B = 0.5.
    for (int i = 0; i < 3; ++i)
      mask.backdrop[i] = n == 1 ? c[0] : n == 3 ? c[i] : (1 - c[i]) * (1 - c[3]);
  }
  value.release();
  smask.dictLookup("TR", &value);
  if (!value.isNull() && !value.isName("Identity")) mask.transfer = transferTable(value);
  value.release();
  // The mask keeps the transform in force when gs runs, not the one in force when the mask is
  // later drawn.
  for (int i = 0; i < 6; ++i) mask.transform[i] = ctm[i];
  *out = mask;
  return true;
}

}  // namespace

void ContentInterpreter::opSave(PdfObject args[], int numArgs) { pushGraphicsState(); }

void ContentInterpreter::opRestore(PdfObject args[], int numArgs) {
  // restoreFloor is the state a form or glyph procedure started with. Popping past it would remove
  // the caller's state, so the Q is reported and ignored.
  if (state == restoreFloor) {
    reportError(streamPosition(), "Unmatched 'Q' in a form or glyph procedure");
    return;
  }
  popGraphicsState();
}

void ContentInterpreter::opConcat(PdfObject args[], int numArgs) {
  double m[6];
  for (int i = 0; i < 6; ++i) m[i] = args[i].number();
  state->concatTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
  out->changeTransform(state, m[0], m[1], m[2], m[3], m[4], m[5]);
  // The text drawing depends on the transform, so the font must be set up again before the next
  // glyph.
  fontDirty = true;
}

void ContentInterpreter::opSetDash(PdfObject args[], int numArgs) {
  int n = args[0].arrayCount();
  double* lengths = nullptr;
  // An empty array, or a count too large to allocate, gives a solid line (no lengths) while the
  // phase is still passed on.
  if (n > 0 && arraySizeFits(n, sizeof(double))) {
    lengths = static_cast<double*>(allocArray(n, sizeof(double)));
    for (int i = 0; i < n; ++i) {
      PdfObject elem;
      args[0].arrayGet(i, &elem);
      // An element that is not a number draws as a zero-length dash.
      lengths[i] = elem.isNumber() ? elem.number() : 0;
      elem.release();
    }
  } else {
    n = 0;
  }
  state->replaceDash(lengths, n, args[1].number());
  out->changeLineDash(state);
}

void ContentInterpreter::opSetFlat(PdfObject args[], int numArgs) {
  state->setFlatness(saturatingTruncate(args[0].number()));
  out->changeFlatness(state);
}

void ContentInterpreter::opSetLineJoin(PdfObject args[], int numArgs) {
  state->setLineJoin(args[0].getInt());
  out->changeLineJoin(state);
}

void ContentInterpreter::opSetLineCap(PdfObject args[], int numArgs) {
  state->setLineCap(args[0].getInt());
  out->changeLineCap(state);
}

void ContentInterpreter::opSetMiterLimit(PdfObject args[], int numArgs) {
  state->setMiterLimit(args[0].number());
  out->changeMiterLimit(state);
}

void ContentInterpreter::opSetLineWidth(PdfObject args[], int numArgs) {
  state->setLineWidth(args[0].number());
  out->changeLineWidth(state);
}

void ContentInterpreter::opSetRenderingIntent(PdfObject args[], int numArgs) {}

std::shared_ptr<GfxFont> ContentInterpreter::directStateFont(const PdfObject& fontDict, const char* name) {
  PdfDict* dict = fontDict.getDict();
  // Fonts are cached by dictionary address. A failed font is cached as null too, so later uses of
  // that dictionary return null without parsing it again.
  auto known = directStateFonts.find(dict);
  if (known != directStateFonts.end()) return known->second.font;
  // A font written inline has no reference of its own: it gets one no
  // object of a file has (a negative number), and none that another such
  // font has, so that devices that key fonts by reference keep them apart.
  static std::atomic<int> madeIds{0};
  // The counter is shared by every interpreter. Masking to 30 bits keeps -1 - k from overflowing:
  // the first font gets -1 and the next -2, and the sequence wraps back to -1 after 2^30 fonts.
  PdfRef id{-1 - (madeIds++ & 0x3fffffff), 999997};
  std::shared_ptr<GfxFont> font(GfxFont::fromFontDict(xref, name, id, dict));
  // A font that did not load is stored as null, not as a broken object.
  if (!font->isOk()) font.reset();
  DirectStateFont& kept = directStateFonts[dict];
  // The dictionary is held so that no other one takes its address while
  // the page is drawn.
  fontDict.copyTo(&kept.dict);
  kept.font = font;
  return font;
}

void ContentInterpreter::opSetExtGState(PdfObject args[], int numArgs) {
  const char* name = args[0].getName();
  PdfObject dict;
  // A name missing from the resources is skipped without a report here.
  if (!resources->findExtGState(name, &dict)) {
    dict.release();
    return;
  }
  if (!dict.isDict()) {
    reportError(streamPosition(), "ExtGState '%s' is wrong type", name);
    dict.release();
    return;
  }

  // Entries are applied in this order: blend mode, opacities, soft mask, font, then overprint.
  // Each entry that is absent leaves its setting as it was.
  PdfObject value;
  dict.dictLookup("BM", &value);
  if (!value.isNull()) {
    int mode;
    if (GfxDrawState::blendModeFromObject(&value, &mode)) {
      state->setBlendMode(mode);
      out->changeBlendMode(state);
    } else {
      reportError(streamPosition(), "Invalid blend mode in ExtGState");
    }
  }
  value.release();

  dict.dictLookup("ca", &value);
  if (value.isNumber()) {
    state->setFillOpacity(value.number());
    out->changeFillOpacity(state);
  }
  value.release();

  dict.dictLookup("CA", &value);
  if (value.isNumber()) {
    state->setStrokeOpacity(value.number());
    out->changeStrokeOpacity(state);
  }
  value.release();

  dict.dictLookup("SMask", &value);
  // The name None clears the mask. A dictionary that cannot be read keeps the previous mask and is
  // reported.
  if (value.isName("None")) {
    state->setSoftMask(GfxDrawState::SoftMask());
  } else if (value.isDict()) {
    GfxDrawState::SoftMask mask;
    if (softMaskFrom(value, state->transform(), &mask)) {
      state->setSoftMask(mask);
    } else {
      reportError(streamPosition(), "Invalid soft mask in ExtGState");
    }
  }
  value.release();

  // A font and size the state dictionary sets, as Tf sets them.
  dict.dictLookup("Font", &value);
  // Without an xref there is nothing to resolve a font reference against, so the whole Font entry
  // is skipped.
  if (value.isArray() && value.arrayCount() == 2 && xref) {
    PdfObject ref;
    PdfObject size;
    // The first element is read raw so that a reference stays a reference and can be looked up in
    // the font cache by number.
    value.arrayGetRaw(0, &ref);
    value.arrayGet(1, &size);
    std::shared_ptr<GfxFont> font;
    if (ref.isRef() && size.isNumber()) {
      font = GfxFontCache::of(xref)->fontAt(xref, ref.getRef(), name);
    } else if (ref.isDict() && size.isNumber()) {
      font = directStateFont(ref, name);
    }
    if (font) {
      // The state holds only a raw pointer to the font, so stateFonts keeps a shared owner alive
      // for as long as the state may use it; the find avoids duplicates.
      if (std::find(stateFonts.begin(), stateFonts.end(), font) == stateFonts.end()) stateFonts.push_back(font);
      state->setFont(font.get(), size.number());
      // Choosing a new font drops any face reader and pending fallback left over from the previous
      // font.
      state->setLostFaceReader(nullptr);
      fallbackPending = false;
      fontDirty = true;
    } else {
      reportError(streamPosition(), "Invalid font in ExtGState '%s'", name);
    }
    ref.release();
    size.release();
  }
  value.release();

  bool fillOverprintSet = false;
  dict.dictLookup("op", &value);
  if (value.isBool()) {
    state->setFillOverprint(value.getBool());
    out->changeFillOverprint(state);
    fillOverprintSet = true;
  }
  value.release();

  dict.dictLookup("OP", &value);
  if (value.isBool()) {
    state->setStrokeOverprint(value.getBool());
    out->changeStrokeOverprint(state);
    // OP also sets fill overprint unless op was present. For example, {OP true} alone makes both
    // true, while {op false, OP true} leaves fill false and stroke true.
    if (!fillOverprintSet) {
      state->setFillOverprint(value.getBool());
      out->changeFillOverprint(state);
    }
  }
  value.release();
  dict.release();
}

// ---------------------------------------------------------------------------
// Colour

void ContentInterpreter::setColorSpace(PdfObject* name, bool stroke) {
  if (stroke) {
    // Any pattern is dropped first, even when the new space later fails to load.
    state->replaceStrokePattern(nullptr);
  } else {
    state->replaceFillPattern(nullptr);
  }
  PdfObject value;
  resources->findColorSpace(name->getName(), &value);
  // A name missing from the resources is passed to the parser itself, so device space names such
  // as DeviceRGB still resolve.
  GfxColorSpace* space = GfxColorSpace::fromObject(value.isNull() ? name : &value);
  value.release();

  if (space) {
    if (stroke) {
      state->replaceStrokeSpace(space);
      out->changeStrokeColorSpace(state);
    } else {
      state->replaceFillSpace(space);
      out->changeFillColorSpace(state);
    }
  } else {
    reportError(streamPosition(), stroke ? "Bad color space (stroke)" : "Bad color space (fill)");
  }

  // The initial colour of the space now in force: black for DeviceCMYK,
  // full tint for Separation and DeviceN, zeros elsewhere.
  GfxComponents colour;
  // This runs even when the space was bad, so the colour is reset to the default of whatever space
  // is still in force.
  if (stroke) {
    state->strokeColorSpace()->defaultColor(&colour);
    state->setStrokeColor(&colour);
    out->changeStrokeColor(state);
  } else {
    state->fillColorSpace()->defaultColor(&colour);
    state->setFillColor(&colour);
    out->changeFillColor(state);
  }
}

void ContentInterpreter::opSetFillColorSpace(PdfObject args[], int numArgs) { setColorSpace(&args[0], false); }

void ContentInterpreter::opSetStrokeColorSpace(PdfObject args[], int numArgs) { setColorSpace(&args[0], true); }

void ContentInterpreter::setDeviceColor(PdfObject args[], int numArgs, bool stroke) {
  GfxColorSpace* space;
  // The operand count alone picks the space; any count other than 1 or 3 is treated as CMYK.
  if (numArgs == 1) {
    space = new GfxDeviceGrayColorSpace();
  } else if (numArgs == 3) {
    space = new GfxDeviceRGBColorSpace();
  } else {
    space = new GfxDeviceCMYKColorSpace();
  }
  GfxComponents colour;
  componentsFromOperands(args, numArgs, &colour);
  if (stroke) {
    state->replaceStrokePattern(nullptr);
    // The state takes the newly allocated space, and the device hears of the space before it hears
    // of the colour.
    state->replaceStrokeSpace(space);
    out->changeStrokeColorSpace(state);
    state->setStrokeColor(&colour);
    out->changeStrokeColor(state);
  } else {
    state->replaceFillPattern(nullptr);
    state->replaceFillSpace(space);
    out->changeFillColorSpace(state);
    state->setFillColor(&colour);
    out->changeFillColor(state);
  }
}

void ContentInterpreter::opSetFillGray(PdfObject args[], int numArgs) { setDeviceColor(args, 1, false); }

void ContentInterpreter::opSetStrokeGray(PdfObject args[], int numArgs) { setDeviceColor(args, 1, true); }

void ContentInterpreter::opSetFillRGBColor(PdfObject args[], int numArgs) { setDeviceColor(args, 3, false); }

void ContentInterpreter::opSetStrokeRGBColor(PdfObject args[], int numArgs) { setDeviceColor(args, 3, true); }

void ContentInterpreter::opSetFillCMYKColor(PdfObject args[], int numArgs) { setDeviceColor(args, 4, false); }

void ContentInterpreter::opSetStrokeCMYKColor(PdfObject args[], int numArgs) { setDeviceColor(args, 4, true); }

void ContentInterpreter::opSetFillColor(PdfObject args[], int numArgs) {
  GfxComponents colour;
  // The components are read for the space already in force; any slots that space does not use stay
  // 0.
  componentsFromOperands(args, numArgs, &colour);
  state->replaceFillPattern(nullptr);
  state->setFillColor(&colour);
  out->changeFillColor(state);
}

void ContentInterpreter::opSetStrokeColor(PdfObject args[], int numArgs) {
  GfxComponents colour;
  componentsFromOperands(args, numArgs, &colour);
  state->replaceStrokePattern(nullptr);
  state->setStrokeColor(&colour);
  out->changeStrokeColor(state);
}

void ContentInterpreter::setColorN(PdfObject args[], int numArgs, bool stroke) {
  GfxColorSpace* space = stroke ? state->strokeColorSpace() : state->fillColorSpace();
  GfxComponents colour;
  // Outside a Pattern space, scn behaves like sc and clears any pattern.
  if (space->kind() != csPattern) {
    componentsFromOperands(args, numArgs, &colour);
    if (stroke) {
      state->replaceStrokePattern(nullptr);
      state->setStrokeColor(&colour);
      out->changeStrokeColor(state);
    } else {
      state->replaceFillPattern(nullptr);
      state->setFillColor(&colour);
      out->changeFillColor(state);
    }
    return;
  }

  // A Pattern space: the numbers colour an uncoloured pattern through the
  // underlying space, the last operand names the pattern.
  if (numArgs >= 2) {
    componentsFromOperands(args, numArgs, &colour);
    if (stroke && printCommands) {
      int n = numArgs < kGfxMaxComponents ? numArgs : kGfxMaxComponents;
      for (int i = 0; i < n; ++i) {
        if (!args[i].isNumber()) continue;
        long long v = colour.c[i];
        // The component is read as 16.16 fixed point and rounded to a byte; for example, 0x8000
        // gives (32768 × 255 + 32768) >> 16 = 128.
        std::printf("color.c[%d] = %d\n", i, static_cast<int>(((v * 255 + 32768) >> 16) & 0xff));
      }
    }
    if (stroke) {
      state->setStrokeColor(&colour);
      out->changeStrokeColor(state);
    } else {
      state->setFillColor(&colour);
      out->changeFillColor(state);
    }
  }
  if (numArgs >= 1 && args[numArgs - 1].isName()) {
    // An unknown pattern name keeps whatever pattern was set before.
    GfxPattern* pattern = resources->findPattern(args[numArgs - 1].getName());
    if (pattern) {
      if (stroke) {
        state->replaceStrokePattern(pattern);
        if (printCommands) std::printf("stroke seems to be a pattern\n");
      } else {
        state->replaceFillPattern(pattern);
      }
    }
  }
}

void ContentInterpreter::opSetFillColorN(PdfObject args[], int numArgs) { setColorN(args, numArgs, false); }

void ContentInterpreter::opSetStrokeColorN(PdfObject args[], int numArgs) { setColorN(args, numArgs, true); }
