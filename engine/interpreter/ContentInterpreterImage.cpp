// Images, XObjects, inline images, forms and annotation appearances.
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

#include "document/ErrorReport.h"
#include "document/Limits.h"
#include "document/Memory.h"
#include "document/PdfParser.h"
#include "interpreter/ContentInterpreter.h"
#include "interpreter/ContentReplay.h"
#include "interpreter/GfxColorSpace.h"
#include "interpreter/GfxDrawState.h"
#include "interpreter/GfxImagePixelMap.h"
#include "interpreter/GfxPath.h"
#include "interpreter/GfxResourceScope.h"
#include "interpreter/OutputDev.h"
#include "SaturatingCast.h"

namespace {

// Forms drawn inside one another: at most kMaxFormNesting + 1.
const int kMaxFormNesting = 20;

// dict[key], else dict[abbreviation] when the full key is absent.
void lookUpImageKey(PdfDict* dict, const char* key, const char* abbreviation, PdfObject* out) {
  dict->lookup(key, out);
  if (out->isNull() && abbreviation) {
    out->release();
    dict->lookup(abbreviation, out);
  }
}

// Width and height of an image: positive integers whose product stays
// within the pixel bound, so that no device allocates for a hostile size.
bool readImageSize(PdfDict* dict, int* width, int* height) {
  PdfObject w, h;
  lookUpImageKey(dict, "Width", "W", &w);
  lookUpImageKey(dict, "Height", "H", &h);
  bool ok = w.isInt() && h.isInt();
  if (ok) {
    *width = w.getInt();
    *height = h.getInt();
    ok = *width > 0 && *height > 0 &&
         static_cast<long long>(*width) * *height <= engineLimits.imageMaxPixels;
  }
  w.release();
  h.release();
  return ok;
}

// A Decode entry of a mask: absent means not inverted, an array whose first
// element is the integer 1 inverted; false for any other value.
bool readMaskInversion(PdfDict* dict, bool* invert) {
  PdfObject decode;
  lookUpImageKey(dict, "Decode", "D", &decode);
  bool ok = true;
  *invert = false;
  if (decode.isArray()) {
    PdfObject first;
    decode.arrayGet(0, &first);
    *invert = first.isInt() && first.getInt() == 1;
    first.release();
  } else if (!decode.isNull()) {
    ok = false;
  }
  decode.release();
  return ok;
}

// Numbers of an array (integers converted); elements that are not numbers,
// and missing ones, are 0.
void readNumbers(const PdfObject* array, double* out, int n) {
  for (int i = 0; i < n; ++i) {
    out[i] = 0;
    if (i >= array->arrayCount()) continue;
    PdfObject elem;
    array->arrayGet(i, &elem);
    if (elem.isNumber()) out[i] = elem.number();
    elem.release();
  }
}

// Whether an image's dictionary names a soft mask of its own.
bool hasOwnSoftMask(PdfDict* dict) {
  if (!dict) return false;
  PdfObject mask;
  dict->lookup("SMask", &mask);
  bool own = mask.isStream();
  mask.release();
  return own;
}

}  // namespace

// ---------------------------------------------------------------------------
// XObjects

void ContentInterpreter::opXObject(PdfObject args[], int numArgs) {
  const char* name = args[0].getName();
  // The object and its reference come from one scope, so that what is kept
  // under the reference (samples, pixel maps) belongs to the object drawn.
  PdfObject obj, ref;
  if (!resources->findXObjectEntry(name, fetchedObjects.get(), &obj, &ref)) {
    obj.release();
    ref.release();
    return;
  }
  if (!obj.isStream()) {
    reportError(streamPosition(), "XObject '%s' is wrong type", name);
    obj.release();
    ref.release();
    return;
  }
  PdfDict* dict = obj.getStream()->dict();
  PdfObject subtype;
  if (dict) {
    dict->lookup("Subtype", &subtype);
  } else {
    subtype.makeNull();
  }
  if (subtype.isName("Image")) {
    if (out->wantsNonTextContent() && !paintImageThroughSoftMask(&ref, obj.getStream()))
      paintImage(&ref, obj.getStream(), false);
  } else if (subtype.isName("Form")) {
    drawForm(&obj, ref.isRef() ? ref.getRefNum() : -1);
  } else if (subtype.isName("PS")) {
    PdfObject level1;
    dict->lookup("Level1", &level1);
    out->passPostScript(obj.getStream(), level1.isStream() ? level1.getStream() : nullptr);
    level1.release();
  } else if (subtype.isName()) {
    reportError(streamPosition(), "Unknown XObject subtype '%s'", subtype.getName());
  } else {
    reportError(streamPosition(), "XObject subtype is missing or wrong type");
  }
  subtype.release();
  obj.release();
  ref.release();
}

// ---------------------------------------------------------------------------
// Inline images

void ContentInterpreter::opBeginImage(PdfObject args[], int numArgs) {
  Stream* str = readInlineImage();
  if (!str) return;
  paintImage(nullptr, str, true);

  // The data ends at "EI": search from wherever the image reading left the
  // content stream.
  passInlineImageData(str);
  delete str;
}

Stream* ContentInterpreter::readInlineImage() {
  PdfObject dict;
  dict.makeDict(xref);
  PdfObject obj;
  parser->readObject(&obj);
  bool ended = false;
  while (!obj.isCmd("ID")) {
    if (obj.isEOF()) {
      ended = true;
      break;
    }
    if (obj.isName()) {
      char* key = duplicateCString(obj.getName());
      obj.release();
      parser->readObject(&obj);
      if (obj.isEOF()) {
        freeBlock(key);
        ended = true;
        break;
      }
      if (obj.isError()) {
        freeBlock(key);
        break;
      }
      dict.getDict()->add(key, &obj);
    } else {
      reportError(streamPosition(), "Inline image dictionary key must be a name object");
      obj.release();
    }
    parser->readObject(&obj);
  }
  obj.release();
  Stream* source = parser->currentStream();
  if (ended || !source) {
    reportError(streamPosition(), "End of file in inline image");
    dict.release();
    return nullptr;
  }
  // The dictionary moves into the embedded stream.
  EmbedStream* embed = new EmbedStream(source, &dict, false, 0);
  return embed->applyFilters(&dict);
}

void ContentInterpreter::opImageData(PdfObject args[], int numArgs) {
  reportError(streamPosition(), "Internal: got 'ID' operator");
}

void ContentInterpreter::opEndImage(PdfObject args[], int numArgs) {
  reportError(streamPosition(), "Internal: got 'EI' operator");
}

// ---------------------------------------------------------------------------
// Drawing an image

void ContentInterpreter::paintImage(PdfObject* ref, Stream* str, bool inlineImg) {
  PdfDict* dict = str->dict();
  int width = 0, height = 0;
  int bits = 0;
  StreamColourMode mode = streamCSNone;
  bool failed = !dict;
  if (!failed) {
    str->imageParams(&bits, &mode);
    failed = !readImageSize(dict, &width, &height);
  }

  bool mask = false;
  if (!failed) {
    PdfObject obj;
    lookUpImageKey(dict, "ImageMask", "IM", &obj);
    if (obj.isBool()) {
      mask = obj.getBool();
    } else if (!obj.isNull()) {
      failed = true;
    }
    obj.release();
  }
  if (!failed && bits == 0) {
    PdfObject obj;
    lookUpImageKey(dict, "BitsPerComponent", "BPC", &obj);
    if (obj.isInt()) {
      bits = obj.getInt();
    } else if (mask) {
      bits = 1;
    } else {
      failed = true;
    }
    obj.release();
  }

  if (!failed && mask) {
    bool invert;
    if (bits != 1 || !readMaskInversion(dict, &invert)) {
      failed = true;
    } else {
      out->drawStencilMask(state, ref, str, width, height, invert, inlineImg);
    }
  } else if (!failed) {
    // The colour space: a resource name, a space written in place, or the
    // space the decoder reports.
    GfxColorSpace* space = nullptr;
    PdfObject csObj;
    lookUpImageKey(dict, "ColorSpace", "CS", &csObj);
    bool spaceFromResources = false;
    if (csObj.isName()) {
      PdfObject found;
      resources->findColorSpace(csObj.getName(), &found);
      if (!found.isNull()) {
        csObj.release();
        csObj = found;
        spaceFromResources = true;
      } else {
        found.release();
      }
    }
    // An image drawn again (a tiling cell's, on every tile) has the map it
    // had, unless its colour space comes from the resources in force.
    const bool mapKeepable = !inlineImg && ref && ref->isRef() && !spaceFromResources;
    GfxImagePixelMap* map = mapKeepable ? imageMaps->find(ref->getRefNum(), ref->getRefGen()) : nullptr;
    bool mapKept = map != nullptr;
    if (map) {
      // built before from this very image
    } else if (!csObj.isNull()) {
      space = GfxColorSpace::fromObject(&csObj);
    } else if (mode == streamCSDeviceGray) {
      space = new GfxDeviceGrayColorSpace();
    } else if (mode == streamCSDeviceRGB) {
      space = new GfxDeviceRGBColorSpace();
    } else if (mode == streamCSDeviceCMYK) {
      space = new GfxDeviceCMYKColorSpace();
    }
    csObj.release();

    if (map) {
      // kept
    } else if (space) {
      PdfObject decode;
      lookUpImageKey(dict, "Decode", "D", &decode);
      map = new GfxImagePixelMap(bits, &decode, space);
      decode.release();
      failed = !map->isValid();
      if (!failed && mapKeepable) mapKept = imageMaps->keep(ref->getRefNum(), ref->getRefGen(), map);
    } else {
      failed = true;
    }

    PdfObject smask, maskObj;
    smask.makeNull();
    maskObj.makeNull();
    if (!failed) {
      dict->lookup("SMask", &smask);
      if (!smask.isStream()) dict->lookup("Mask", &maskObj);
    }

    Stream* kept = nullptr;
    if (!failed && !inlineImg) {
      kept = keptImageSamples(ref, str, width, height, map->componentCount(), map->bitsPerComponent());
      if (kept) str = kept;
    }

    if (failed) {
      // nothing more to read
    } else if (smask.isStream()) {
      PdfDict* maskDict = smask.getStream()->dict();
      int maskWidth = 0, maskHeight = 0, maskBits = 0;
      GfxImagePixelMap* maskMap = nullptr;
      failed = inlineImg || !maskDict || !readImageSize(maskDict, &maskWidth, &maskHeight);
      if (!failed) {
        PdfObject obj;
        lookUpImageKey(maskDict, "BitsPerComponent", "BPC", &obj);
        failed = !obj.isInt();
        if (!failed) maskBits = obj.getInt();
        obj.release();
      }
      if (!failed) {
        PdfObject maskCS;
        lookUpImageKey(maskDict, "ColorSpace", "CS", &maskCS);
        if (maskCS.isName()) {
          PdfObject found;
          resources->findColorSpace(maskCS.getName(), &found);
          if (!found.isNull()) {
            maskCS.release();
            maskCS = found;
          } else {
            found.release();
          }
        }
        GfxColorSpace* maskSpace = maskCS.isNull() ? nullptr : GfxColorSpace::fromObject(&maskCS);
        maskCS.release();
        if (!maskSpace || maskSpace->kind() != csDeviceGray) {
          delete maskSpace;
          failed = true;
        } else {
          PdfObject decode;
          lookUpImageKey(maskDict, "Decode", "D", &decode);
          maskMap = new GfxImagePixelMap(maskBits, &decode, maskSpace);
          decode.release();
          failed = !maskMap->isValid();
        }
      }
      if (!failed) {
        out->drawPictureWithSoftMask(state, ref, str, width, height, map, smask.getStream(), maskWidth,
                                     maskHeight, maskMap);
      }
      delete maskMap;
    } else if (maskObj.isStream()) {
      PdfDict* maskDict = maskObj.getStream()->dict();
      int maskWidth = 0, maskHeight = 0;
      bool maskInvert = false;
      failed = inlineImg || !maskDict || !readImageSize(maskDict, &maskWidth, &maskHeight);
      if (!failed) {
        PdfObject obj;
        lookUpImageKey(maskDict, "ImageMask", "IM", &obj);
        failed = !obj.isBool() || !obj.getBool();
        obj.release();
      }
      if (!failed) failed = !readMaskInversion(maskDict, &maskInvert);
      if (!failed) {
        out->drawPictureWithStencil(state, ref, str, width, height, map, maskObj.getStream(), maskWidth,
                                    maskHeight, maskInvert);
      }
    } else if (maskObj.isArray()) {
      // A colour-key mask: a range per component.
      int maskColors[2 * kGfxMaxComponents];
      std::memset(maskColors, 0, sizeof maskColors);
      int n = maskObj.arrayCount();
      if (n > 2 * kGfxMaxComponents) n = 2 * kGfxMaxComponents;
      for (int i = 0; i < n; ++i) {
        PdfObject elem;
        maskObj.arrayGet(i, &elem);
        if (elem.isNumber()) maskColors[i] = saturatingTruncate(elem.number());
        elem.release();
      }
      out->drawPicture(state, ref, str, width, height, map, maskColors, inlineImg);
    } else {
      out->drawPicture(state, ref, str, width, height, map, nullptr, inlineImg);
    }
    smask.release();
    maskObj.release();
    if (!mapKept) delete map;
    if (kept && kept->decRef() == 0) delete kept;
  }

  if (failed) {
    reportError(streamPosition(), "Bad image parameters");
    return;
  }
  long long pixels = static_cast<long long>(width) * height;
  addWork(pixels > 1000 ? 1000 : pixels);
}

Stream* ContentInterpreter::keptImageSamples(PdfObject* ref, Stream* str, int width, int height, int components,
                                             int bits) {
  if (!ref || !ref->isRef() || !out->readsOnlyImageSamples()) return nullptr;
  long long rowBytes = (static_cast<long long>(width) * components * bits + 7) / 8;
  if (width <= 0 || height <= 0 || rowBytes <= 0 || rowBytes > kKeptImageBytes / height) return nullptr;
  return decodedImages->samples(ref->getRefNum(), ref->getRefGen(), str, rowBytes * height);
}

bool ContentInterpreter::paintImageThroughSoftMask(PdfObject* ref, Stream* str) {
  if (state->softMask().formNum < 0 || !seeThroughAllowed()) return false;
  // An image with a soft mask of its own is drawn through that mask, in
  // place of the graphics state's.
  if (hasOwnSoftMask(str->dict())) return false;
  // The image fills the unit square of user space.
  const double* t = state->transform();
  double xs[4] = {t[4], t[4] + t[0], t[4] + t[2], t[4] + t[0] + t[2]};
  double ys[4] = {t[5], t[5] + t[1], t[5] + t[3], t[5] + t[1] + t[3]};
  double box[4] = {xs[0], ys[0], xs[0], ys[0]};
  for (int i = 1; i < 4; ++i) {
    box[0] = std::fmin(box[0], xs[i]), box[1] = std::fmin(box[1], ys[i]);
    box[2] = std::fmax(box[2], xs[i]), box[3] = std::fmax(box[3], ys[i]);
  }
  return paintSeeThrough(box, [&] { paintImage(ref, str, false); });
}

// ---------------------------------------------------------------------------
// Forms

void ContentInterpreter::drawForm(PdfObject* form, int refNum) {
  if (formNesting > kMaxFormNesting) return;
  if (formBeingDrawn(refNum)) {
    reportError(streamPosition(), "Form XObject is already being drawn");
    return;
  }
  if (formDraws >= engineLimits.formMaxDraws) {
    if (!formDrawsReported) {
      reportError(streamPosition(), "Too many form XObjects drawn (limit %d)", engineLimits.formMaxDraws);
      formDrawsReported = true;
    }
    return;
  }
  ++formDraws;

  PdfDict* dict = form->getStream()->dict();
  if (!dict) {
    reportError(streamPosition(), "Bad form bounding box");
    return;
  }
  PdfObject obj;
  fetchedObjects->lookUp(dict, "FormType", &obj);
  if (!(obj.isNull() || (obj.isInt() && obj.getInt() == 1))) reportError(streamPosition(), "Unknown form type");
  obj.release();

  fetchedObjects->lookUp(dict, "BBox", &obj);
  if (!obj.isArray()) {
    obj.release();
    reportError(streamPosition(), "Bad form bounding box");
    return;
  }
  double bbox[4];
  readNumbers(&obj, bbox, 4);
  obj.release();

  double matrix[6] = {1, 0, 0, 1, 0, 0};
  fetchedObjects->lookUp(dict, "Matrix", &obj);
  if (obj.isArray()) readNumbers(&obj, matrix, 6);
  obj.release();

  PdfObject res;
  // A form drawn on every tile finds its entries fetched before.
  fetchedObjects->lookUp(dict, "Resources", &res);
  PdfDict* resDict = res.isDict() ? res.getDict() : nullptr;

  formStack[formNesting] = refNum;
  ++formNesting;
  // A form drawn by a tiling cell is drawn again on every tile: it is
  // parsed once, like the cell.
  std::shared_ptr<const ParsedContents> parsed;
  if (patternNesting > 0) parsed = parsedCells->find(xref, form);
  // A transparency group reaches the page as a whole, in the state's blend
  // mode, fill opacity and soft mask; unless that lays it down opaquely in
  // the normal mode, no paint inside hides what is below, whatever the
  // group's content sets (the state given back here is this one).
  const bool wasSeeThrough = state->inSeeThroughGroup();
  if (!wasSeeThrough && !state->fillsOpaquely()) {
    state->setInSeeThroughGroup(formIsTransparencyGroup(form));
  }
  if (!drawSeeThroughForm(form, resDict, matrix, bbox)) drawFormContents(form, resDict, matrix, bbox, parsed.get());
  state->setInSeeThroughGroup(wasSeeThrough);
  --formNesting;
  res.release();
}

bool ContentInterpreter::drawSeeThroughForm(PdfObject* form, const PdfDict* resourceDict, const double matrix[6],
                                            const double bbox[4]) {
  if (!seeThroughAllowed()) return false;
  const bool transparency = formIsTransparencyGroup(form);
  if (state->softMask().formNum < 0) {
    // Without a transparency group the opacity is each paint's own.
    if (!(state->fillOpacity() < 1) || !transparency) return false;
  } else if (!transparency && holdsImageWithOwnMask(resourceDict)) {
    // Without a group the state's soft mask is each paint's own, and an
    // image with a mask of its own is drawn through that one instead: the
    // form is drawn paint by paint.
    return false;
  }
  // The device box of the form's box, which clips all the form draws.
  const double* t = state->transform();
  double box[4] = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (int corner = 0; corner < 4; ++corner) {
    double x = bbox[corner & 1 ? 2 : 0], y = bbox[corner & 2 ? 3 : 1];
    double fx = matrix[0] * x + matrix[2] * y + matrix[4], fy = matrix[1] * x + matrix[3] * y + matrix[5];
    double dx = t[0] * fx + t[2] * fy + t[4], dy = t[1] * fx + t[3] * fy + t[5];
    box[0] = std::fmin(box[0], dx), box[1] = std::fmin(box[1], dy);
    box[2] = std::fmax(box[2], dx), box[3] = std::fmax(box[3], dy);
  }
  return paintSeeThrough(box, [&] { drawFormContents(form, resourceDict, matrix, bbox, nullptr); });
}

bool ContentInterpreter::formBeingDrawn(int refNum) const {
  if (refNum < 0) return false;
  for (int i = 0; i < formNesting; ++i)
    if (formStack[i] == refNum) return true;
  return false;
}

bool ContentInterpreter::holdsImageWithOwnMask(const PdfDict* resourceDict) {
  if (!resourceDict) return false;
  PdfObject xobjects;
  fetchedObjects->lookUp(resourceDict, "XObject", &xobjects);
  bool found = false;
  if (xobjects.isDict()) {
    // A form naming more XObjects than this is taken whole, as any other.
    const int kMaxLooked = 32;
    const PdfDict* names = xobjects.getDict();
    for (int i = 0; i < names->count() && i < kMaxLooked && !found; ++i) {
      PdfObject ref, image, subtype;
      names->rawValueAt(i, &ref);
      fetchedObjects->fetch(xref, ref, &image);
      subtype.makeNull();
      if (image.isStream() && image.getStream()->dict()) {
        image.getStream()->dict()->lookup("Subtype", &subtype);
        found = subtype.isName("Image") && hasOwnSoftMask(image.getStream()->dict());
      }
      subtype.release();
      image.release();
      ref.release();
    }
  }
  xobjects.release();
  return found;
}

bool ContentInterpreter::formIsTransparencyGroup(const PdfObject* form) {
  PdfDict* dict = form->isStream() ? form->getStream()->dict() : nullptr;
  if (!dict) return false;
  PdfObject group, kind;
  fetchedObjects->lookUp(dict, "Group", &group);
  kind.makeNull();
  if (group.isDict()) group.dictLookup("S", &kind);
  bool transparency = kind.isName("Transparency");
  kind.release();
  group.release();
  return transparency;
}

bool ContentInterpreter::formIsKnockoutGroup(const PdfObject* form) { return formGroupSays(form, "K"); }

bool ContentInterpreter::formGroupSays(const PdfObject* form, const char* key) {
  PdfDict* dict = form->isStream() ? form->getStream()->dict() : nullptr;
  if (!dict) return false;
  PdfObject group, kind, flag;
  fetchedObjects->lookUp(dict, "Group", &group);
  kind.makeNull();
  flag.makeNull();
  if (group.isDict()) {
    group.dictLookup("S", &kind);
    group.dictLookup(key, &flag);
  }
  bool result = kind.isName("Transparency") && flag.isBool() && flag.getBool();
  flag.release();
  kind.release();
  group.release();
  return result;
}

bool ContentInterpreter::seeThroughAllowed() const {
  // A pattern's cell may be drawn once and copied, and another blend mode
  // is not a paint laid over what is below it: those are drawn as before.
  return patternNesting == 0 && state->blendMode() == blendNormal;
}

bool ContentInterpreter::paintSeeThrough(const double box[4], const std::function<void()>& paint) {
  const GfxDrawState::SoftMask mask = state->softMask();
  bool masked = mask.formNum >= 0;
  if (!out->beginSeeThroughForm(state, masked, box)) return false;
  PdfObject maskForm;
  maskForm.makeNull();
  if (masked) {
    PdfObject ref;
    ref.makeRef(mask.formNum, mask.formGen);
    fetchedObjects->fetch(xref, ref, &maskForm);
    PdfObject subtype;
    subtype.makeNull();
    if (maskForm.isStream() && maskForm.getStream()->dict()) maskForm.getStream()->dict()->lookup("Subtype", &subtype);
    bool usable = subtype.isName("Form");
    subtype.release();
    if (!usable) {
      // Ended before any pass: the device sets nothing down.
      reportError(streamPosition(), "Soft mask group is not a form");
      out->endSeeThroughForm(state);
      maskForm.release();
      return false;
    }
  }
  for (int pass; (pass = out->nextSeeThroughPass(state)) != OutputDev::seeThroughDone;) {
    if (pass == OutputDev::seeThroughUnmasked) {
      // A mask opaque over all the paint could reach, or all it does
      // reach, leaves it as it is: its shapes are shapes, as under no mask.
      pushGraphicsState();
      state->setSoftMask(GfxDrawState::SoftMask());
      paint();
      popGraphicsState();
      break;
    }
    // The paint and its mask start at full opacity, without a soft mask:
    // the device applies them to the paint as a whole.
    pushGraphicsState();
    state->setFillOpacity(1);
    state->setStrokeOpacity(1);
    state->setSoftMask(GfxDrawState::SoftMask());
    out->changeFillOpacity(state);
    out->changeStrokeOpacity(state);
    if (pass == OutputDev::seeThroughMaskPass) {
      const double* t = mask.transform;
      state->setTransform(t[0], t[1], t[2], t[3], t[4], t[5]);
      out->changeTransform(state, t[0], t[1], t[2], t[3], t[4], t[5]);
      drawForm(&maskForm, mask.formNum);
    } else {
      paint();
    }
    popGraphicsState();
  }
  out->endSeeThroughForm(state);
  maskForm.release();
  return true;
}

void ContentInterpreter::drawFormContents(const PdfObject* contents, const PdfDict* resourceDict, const double matrix[6],
                                          const double bbox[4], const ParsedContents* parsed) {
  openResourceScope(resourceDict);
  pushGraphicsState();
  state->resetPath();
  PdfParser* savedParser = parser;

  state->concatTransform(matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]);
  out->changeTransform(state, matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]);

  double savedAnchor[6];
  for (int i = 0; i < 6; ++i) {
    savedAnchor[i] = anchorMatrix[i];
    anchorMatrix[i] = state->transform()[i];
  }

  clipToBox(bbox[0], bbox[1], bbox[2], bbox[3]);
  const bool knockout = formIsKnockoutGroup(contents);
  const bool plainGroup = !knockout && formIsTransparencyGroup(contents);
  const bool isolated = formGroupSays(contents, "I");
  if (isolated) out->beginIsolatedGroup();
  if (knockout) out->beginKnockoutGroup(state);
  if (plainGroup) out->beginPlainGroup(state);
  // The form's "Q" may not restore the states of the content around it,
  // and the states it leaves saved end with it.
  GfxDrawState* savedFloor = restoreFloor;
  restoreFloor = state;
  if (parsed) {
    replayContents(parsed);
  } else {
    interpretContents(contents, false);
  }
  restoreToFloor();
  restoreFloor = savedFloor;
  if (plainGroup) out->endPlainGroup(state);
  if (knockout) out->endKnockoutGroup(state);
  if (isolated) out->endIsolatedGroup();

  for (int i = 0; i < 6; ++i) anchorMatrix[i] = savedAnchor[i];
  parser = savedParser;
  popGraphicsState();
  closeResourceScope();
}

// ---------------------------------------------------------------------------
// Annotation appearances

void ContentInterpreter::drawAnnotationAppearance(PdfObject* appearance, double xMin, double yMin, double xMax,
                                                  double yMax) {
  if (!appearance->isStream()) return;
  PdfDict* dict = appearance->getStream()->dict();
  PdfObject obj;
  if (dict) {
    dict->lookup("BBox", &obj);
  } else {
    obj.makeNull();
  }
  if (!obj.isArray()) {
    obj.release();
    reportError(streamPosition(), "Bad form bounding box");
    return;
  }
  double b[4];
  readNumbers(&obj, b, 4);
  obj.release();
  double m[6] = {1, 0, 0, 1, 0, 0};
  dict->lookup("Matrix", &obj);
  if (obj.isArray()) readNumbers(&obj, m, 6);
  obj.release();

  // The form box in form user space.
  double fx0 = m[0] * b[0] + m[2] * b[1] + m[4];
  double fy0 = m[1] * b[0] + m[3] * b[1] + m[5];
  double fx1 = m[0] * b[2] + m[2] * b[3] + m[4];
  double fy1 = m[1] * b[2] + m[3] * b[3] + m[5];
  if (fx0 > fx1) std::swap(fx0, fx1);
  if (fy0 > fy1) std::swap(fy0, fy1);

  // The annotation rectangle in current user space. A current transform
  // that cannot be inverted leaves nothing to draw into.
  double inverse[6];
  if (!invertAffineMatrix(state->transform(), inverse)) return;
  double dx, dy;
  double ax0, ay0, ax1, ay1;
  mapPointByMatrix(anchorMatrix, xMin, yMin, &dx, &dy);
  mapPointByMatrix(inverse, dx, dy, &ax0, &ay0);
  mapPointByMatrix(anchorMatrix, xMax, yMax, &dx, &dy);
  mapPointByMatrix(inverse, dx, dy, &ax1, &ay1);
  if (ax0 > ax1) std::swap(ax0, ax1);
  if (ay0 > ay1) std::swap(ay0, ay1);

  double sx = fx1 == fx0 ? 1 : (ax1 - ax0) / (fx1 - fx0);
  double sy = fy1 == fy0 ? 1 : (ay1 - ay0) / (fy1 - fy0);
  double matrix[6] = {m[0] * sx, m[1] * sy, m[2] * sx, m[3] * sy, (m[4] - fx0) * sx + ax0, (m[5] - fy0) * sy + ay0};

  PdfObject res;
  dict->lookup("Resources", &res);
  drawFormContents(appearance, res.isDict() ? res.getDict() : nullptr, matrix, b);
  res.release();
}
