/*
 * Interprets PDF content, either parsed from stream bytes or replayed from objects parsed earlier,
 * and drives an output device operator by operator. runLoop gathers operands until an operator
 * arrives. executeOperator then finds the operator through a hashed index over the operator table,
 * checks the operand count and kinds, and calls the handler, unless a hidden section or an empty
 * clip calls for skipping or a reduced form. Marked-content sections opened by a stream are closed
 * when its run ends, while saved graphics states and resource scopes are unwound by the
 * destructor. Optional-content judgements of referenced groups are memoized across runs.
 */
#include "interpreter/ContentInterpreter.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "document/ErrorReport.h"
#include "document/PdfLexer.h"
#include "document/PdfParser.h"
#include "fonts/EngineSettings.h"
#include "interpreter/ContentReplay.h"
#include "interpreter/GfxDrawState.h"
#include "interpreter/GfxPath.h"
#include "interpreter/GfxResourceScope.h"
#include "interpreter/OutputDev.h"

namespace {

// One-letter aliases for operand kinds keep each table row on one line.
const OperandKind N = operandNumber;
const OperandKind I = operandInt;
const OperandKind S = operandString;
const OperandKind A = operandName;
const OperandKind R = operandArray;
const OperandKind D = operandNameOrDict;
const OperandKind X = operandNumberOrName;
const OperandKind Z = operandNone;

// Marked-content sections whose visibility is kept; deeper ones are
// counted only, so that a stream of "BMC"s cannot grow memory.
const size_t kMaxMarkedSections = 1 << 16;
// Groups and memberships whose judgement is kept for the page.
const size_t kMaxJudgedContent = 4096;

// Operators that start or extend a path, and the painting operators whose
// shapes may be captured.
bool isPathBuilder(const char* c) {
  // "re" is included, so a rectangle counts as starting a path for capture tracking.
  return !std::strcmp(c, "l") || !std::strcmp(c, "m") || !std::strcmp(c, "re") || !std::strcmp(c, "c") ||
         !std::strcmp(c, "v") || !std::strcmp(c, "y");
}

bool isCapturedPainter(const char* c) {
  // Lists the fill, stroke and combined painters plus "sh"; "n" ends a path without painting and
  // is not listed.
  static const char* const painters[] = {"f", "f*", "F", "s", "S", "b", "b*", "B", "B*", "sh"};
  for (const char* p : painters) {
    if (!std::strcmp(c, p)) return true;
  }
  return false;
}

}  // namespace

typedef ContentInterpreter CI;

// Each row holds a name, an operand count, operand kinds and a handler. A negative count -k allows
// any number of operands up to k, so "SC" takes 0 to 32 and "SCN" 0 to 33. Operands past
// kOperandKindSlots are checked against the last slot's kind. Lookup goes through the hashed
// index, not through the row order.
const OperatorEntry ContentInterpreter::operatorTable[kOperatorCount] = {
    {"\"", 3, {N, N, S}, &CI::opMoveSetShowText},
    {"'", 1, {S}, &CI::opMoveShowText},
    {"B", 0, {Z}, &CI::opFillStroke},
    {"B*", 0, {Z}, &CI::opEOFillStroke},
    {"BDC", 2, {A, D}, &CI::opBeginMarkedContent},
    {"BI", 0, {Z}, &CI::opBeginImage},
    {"BMC", 1, {A}, &CI::opBeginMarkedContent},
    {"BT", 0, {Z}, &CI::opBeginText},
    {"BX", 0, {Z}, &CI::opBeginIgnoreUndef},
    {"CS", 1, {A}, &CI::opSetStrokeColorSpace},
    {"DP", 2, {A, D}, &CI::opMarkPoint},
    {"Do", 1, {A}, &CI::opXObject},
    {"EI", 0, {Z}, &CI::opEndImage},
    {"EMC", 0, {Z}, &CI::opEndMarkedContent},
    {"ET", 0, {Z}, &CI::opEndText},
    {"EX", 0, {Z}, &CI::opEndIgnoreUndef},
    {"F", 0, {Z}, &CI::opFill},
    {"G", 1, {N}, &CI::opSetStrokeGray},
    {"ID", 0, {Z}, &CI::opImageData},
    {"J", 1, {I}, &CI::opSetLineCap},
    {"K", 4, {N, N, N, N}, &CI::opSetStrokeCMYKColor},
    {"M", 1, {N}, &CI::opSetMiterLimit},
    {"MP", 1, {A}, &CI::opMarkPoint},
    {"Q", 0, {Z}, &CI::opRestore},
    {"RG", 3, {N, N, N}, &CI::opSetStrokeRGBColor},
    {"S", 0, {Z}, &CI::opStroke},
    {"SC", -32, {N, N, N, N, N, N, N, N}, &CI::opSetStrokeColor},
    {"SCN", -33, {X, X, X, X, X, X, X, X}, &CI::opSetStrokeColorN},
    {"T*", 0, {Z}, &CI::opTextNextLine},
    {"TD", 2, {N, N}, &CI::opTextMoveSet},
    {"TJ", 1, {R}, &CI::opShowSpaceText},
    {"TL", 1, {N}, &CI::opSetTextLeading},
    {"Tc", 1, {N}, &CI::opSetCharSpacing},
    {"Td", 2, {N, N}, &CI::opTextMove},
    {"Tf", 2, {A, N}, &CI::opSetFont},
    {"Tj", 1, {S}, &CI::opShowText},
    {"Tm", 6, {N, N, N, N, N, N}, &CI::opSetTextMatrix},
    {"Tr", 1, {I}, &CI::opSetTextRender},
    {"Ts", 1, {N}, &CI::opSetTextRise},
    {"Tw", 1, {N}, &CI::opSetWordSpacing},
    {"Tz", 1, {N}, &CI::opSetHorizScaling},
    {"W", 0, {Z}, &CI::opClip},
    {"W*", 0, {Z}, &CI::opEOClip},
    {"b", 0, {Z}, &CI::opCloseFillStroke},
    {"b*", 0, {Z}, &CI::opCloseEOFillStroke},
    {"c", 6, {N, N, N, N, N, N}, &CI::opCurveTo},
    {"cm", 6, {N, N, N, N, N, N}, &CI::opConcat},
    {"cs", 1, {A}, &CI::opSetFillColorSpace},
    {"d", 2, {R, N}, &CI::opSetDash},
    {"d0", 2, {N, N}, &CI::opSetCharWidth},
    {"d1", 6, {N, N, N, N, N, N}, &CI::opSetCacheDevice},
    {"f", 0, {Z}, &CI::opFill},
    {"f*", 0, {Z}, &CI::opEOFill},
    {"g", 1, {N}, &CI::opSetFillGray},
    {"gs", 1, {A}, &CI::opSetExtGState},
    {"h", 0, {Z}, &CI::opClosePath},
    {"i", 1, {N}, &CI::opSetFlat},
    {"j", 1, {I}, &CI::opSetLineJoin},
    {"k", 4, {N, N, N, N}, &CI::opSetFillCMYKColor},
    {"l", 2, {N, N}, &CI::opLineTo},
    {"m", 2, {N, N}, &CI::opMoveTo},
    {"n", 0, {Z}, &CI::opEndPath},
    {"q", 0, {Z}, &CI::opSave},
    {"re", 4, {N, N, N, N}, &CI::opRectangle},
    {"rg", 3, {N, N, N}, &CI::opSetFillRGBColor},
    {"ri", 1, {A}, &CI::opSetRenderingIntent},
    {"s", 0, {Z}, &CI::opCloseStroke},
    {"sc", -32, {N, N, N, N, N, N, N, N}, &CI::opSetFillColor},
    {"scn", -33, {X, X, X, X, X, X, X, X}, &CI::opSetFillColorN},
    {"sh", 1, {A}, &CI::opShadingFill},
    {"v", 4, {N, N, N, N}, &CI::opCurveTo1},
    {"w", 1, {N}, &CI::opSetLineWidth},
    {"y", 4, {N, N, N, N}, &CI::opCurveTo2},
};

// ---------------------------------------------------------------------------
// Construction

void ContentInterpreter::initialize(XrefTable* table, OutputDev* outA, PdfDict* resourceDict,
                                    StopCheck abortCheckA) {
  // Resets every field that both constructors share; the first resource scope has no enclosing
  // scope, which is what ends the destructor's unwinding.
  xref = table;
  out = outA;
  printCommands = printCommandsOn();
  resources = new GfxResourceScope(table, resourceDict, nullptr);
  operatorCounter = 0;
  abortMark = 0;
  state = nullptr;
  fontDirty = false;
  pendingClip = 0;
  ignoreUndefined = 0;
  formNesting = 0;
  parser = nullptr;
  replaying = nullptr;
  replayNext = 0;
  replayPosition = -1;
  // Per-interpreter caches of parsed contents, decoded images, fetched objects and pixel maps,
  // each bounded by its kKept limits.
  parsedCells.reset(new ParsedContentsCache(kKeptCellBytes));
  decodedImages.reset(new DecodedImageCache(kKeptImageBytes));
  fetchedObjects.reset(new FetchedObjectCache(kKeptObjects, kKeptObjectBytes));
  imageMaps.reset(new PixelMapCache(kKeptPixelMaps));
  abortCheck = std::move(abortCheckA);
  formDraws = 0;
  formDrawsReported = false;
  patternNesting = 0;
  tilingCellBudget = 0;
  type3Nesting = 0;
  nestedType3Glyphs = 0;
  type3NestingReported = false;
  nestedType3GlyphsReported = false;
  restoreFloor = nullptr;
  subpathLimitReported = false;
  stepDropReported = false;
  optionalContent = nullptr;
  markedOverflow = 0;
  hiddenLevels = 0;
  markedFloor = 0;
  textClipGlyphs = false;
}

// A page run: the device begins the page and receives the initial transform and the full state
// before any content runs, and the crop box, when given, becomes the first clip.
ContentInterpreter::ContentInterpreter(XrefTable* table, OutputDev* outA, int pageNum, PdfDict* resourceDict,
                                       double hDPI, double vDPI, const PdfRect* box, const PdfRect* cropBox,
                                       int rotate, StopCheck abortCheckA) {
  initialize(table, outA, resourceDict, std::move(abortCheckA));
  formMode = false;
  state = new GfxDrawState(hDPI, vDPI, box->x1, box->y1, box->x2, box->y2, rotate, out->isTopDown());
  out->setPageStopCheck(abortCheck);
  out->beginPage(pageNum, state);
  out->setPageTransform(state->transform());
  out->refreshAllState(state);
  // anchorMatrix keeps the initial transform as it was before any content changes the state's
  // transform.
  for (int i = 0; i < 6; ++i) anchorMatrix[i] = state->transform()[i];
  if (cropBox) clipToBox(cropBox->x1, cropBox->y1, cropBox->x2, cropBox->y2);
}

ContentInterpreter::ContentInterpreter(XrefTable* table, OutputDev* outA, PdfDict* resourceDict,
                                       const PdfRect* box, const PdfRect* cropBox, StopCheck abortCheckA) {
  initialize(table, outA, resourceDict, std::move(abortCheckA));
  formMode = true;
  // A form run uses a 72-dpi, unrotated, bottom-up state and tells the device nothing about pages,
  // so the destructor skips finishPage as well.
  state = new GfxDrawState(72, 72, box->x1, box->y1, box->x2, box->y2, 0, false);
  for (int i = 0; i < 6; ++i) anchorMatrix[i] = state->transform()[i];
  if (cropBox) clipToBox(cropBox->x1, cropBox->y1, cropBox->x2, cropBox->y2);
}

ContentInterpreter::~ContentInterpreter() {
  // Each leftover save is undone through popState, so the device's state stack ends balanced
  // before the page is finished.
  while (state->hasSaved()) {
    state = state->restore();
    out->popState(state);
  }
  if (!formMode) {
    out->finishPage();
    out->setPageStopCheck(StopCheck());
  }
  while (resources) closeResourceScope();
  delete state;
}

// The rectangle path is cleared after clipping, so the next painting operator does not paint the
// box.
void ContentInterpreter::clipToBox(double x1, double y1, double x2, double y2) {
  state->beginSubpathAt(x1, y1);
  state->addLineTo(x2, y1);
  state->addLineTo(x2, y2);
  state->addLineTo(x1, y2);
  state->closeSubpath();
  state->narrowClipToPath();
  out->clipToPath(state);
  state->resetPath();
}

// ---------------------------------------------------------------------------
// Running content

void ContentInterpreter::interpretContents(const PdfObject* contents, bool topLevel) {
  // An array of contents is used only when every element is a stream; a single non-stream element
  // rejects the whole array.
  bool usable = contents->isStream();
  if (contents->isArray()) {
    usable = true;
    for (int i = 0; i < contents->arrayCount(); ++i) {
      PdfObject elem;
      contents->arrayGet(i, &elem);
      bool isStream = elem.isStream();
      elem.release();
      if (!isStream) {
        usable = false;
        break;
      }
    }
  }
  if (!usable) {
    reportError(-1, "Weird page contents");
    return;
  }
  // Content run from inside replayed content (a form, a glyph) is parsed.
  const ParsedContents* savedReplay = replaying;
  // The replay cursor is saved and cleared so that readContentObject reads from the new parser,
  // then restored for the enclosing replay when this run ends.
  size_t savedNext = replayNext;
  FileOffset savedPosition = replayPosition;
  replaying = nullptr;
  // The lexer reads from the contents object, which is either one stream or an array of streams.
  parser = new PdfParser(xref, new PdfLexer(xref, const_cast<PdfObject*>(contents)));
  parser->readContent();
  // The operands between two operators are read without handing the
  // scanned bytes back to the stream after each one: runLoop hands them
  // back before an operator runs, the only place where anything else may
  // read the stream (an inline image, a form of the same stream).
  parser->keepRunsBetweenTokens();
  runLoop(topLevel);
  delete parser;
  parser = nullptr;
  replaying = savedReplay;
  replayNext = savedNext;
  replayPosition = savedPosition;
}

// Runs already-parsed content. With parser null, readContentObject takes objects from parsed and
// skipInlineImage does nothing; every cursor field is restored afterwards, so replays can nest.
void ContentInterpreter::replayContents(const ParsedContents* parsed) {
  const ParsedContents* savedReplay = replaying;
  size_t savedNext = replayNext;
  FileOffset savedPosition = replayPosition;
  PdfParser* savedParser = parser;
  replaying = parsed;
  replayNext = 0;
  replayPosition = -1;
  parser = nullptr;
  runLoop(false);
  parser = savedParser;
  replaying = savedReplay;
  replayNext = savedNext;
  replayPosition = savedPosition;
}

void ContentInterpreter::readContentObject(PdfObject* obj) {
  if (!replaying) {
    parser->readObject(obj);
    return;
  }
  // Past the last object the replay reports EOF, which ends runLoop just as the end of a stream
  // does.
  if (replayNext >= replaying->size()) {
    obj->makeEOF();
    return;
  }
  replaying->object(replayNext).copyTo(obj);
  // The position recorded after this object becomes the position that errors report.
  replayPosition = replaying->positionAfter(replayNext);
  ++replayNext;
}

FileOffset ContentInterpreter::streamPosition() {
  // Returns -1 when neither a replay nor a parser is active.
  if (replaying) return replayPosition;
  return parser ? parser->position() : -1;
}

// Called on the object just read, before it runs: paintPending is 1 only while that object is a
// captured painter, because any operand or other operator clears it.
void ContentInterpreter::trackCapture(const PdfObject* obj) {
  if (!obj->isCmd()) {
    state->paintPending = 0;
    return;
  }
  const char* c = obj->getCmd();
  EngineSettings* settings = globalSettings();
  if (isPathBuilder(c)) {
    // lastPathWasRectangle follows the most recent path builder: it is 1 after "re" and 0 after
    // any other builder or "n", and painters leave it unchanged.
    if (settings) settings->lastPathWasRectangle = std::strcmp(c, "re") == 0 ? 1 : 0;
    state->paintPending = 0;
  } else if (!std::strcmp(c, "n")) {
    state->paintPending = 0;
    if (settings) settings->lastPathWasRectangle = 0;
  } else if (isCapturedPainter(c)) {
    state->paintPending = 1;
  } else {
    state->paintPending = 0;
  }
}

void ContentInterpreter::runLoop(bool topLevel) {
  PdfObject args[kMaxOperands];
  int numArgs = 0;
  operatorCounter = 0;
  abortMark = 0;
  // A stream's sections end with it: an "EMC" too many does not close the
  // sections of the content that drew it, one too few leaves none open.
  size_t enclosingFloor = markedFloor;
  markedFloor = markedDepth();

  PdfObject obj;
  readContentObject(&obj);
  while (!obj.isEOF()) {
    if (obj.isCmd()) {
      if (printCommands) {
        std::fputs(obj.getCmd(), stdout);
        for (int i = 0; i < numArgs; ++i) {
          std::fputc(' ', stdout);
          args[i].print(stdout);
        }
        std::fputc('\n', stdout);
        std::fflush(stdout);
      }
      if (parser) parser->handBack();
      executeOperator(&obj, args, numArgs);
      obj.release();
      for (int i = 0; i < numArgs; ++i) args[i].release();
      numArgs = 0;

      // The counter also counts work added through addWork, so heavy operators bring the flush
      // after 20000 operators sooner.
      if (++operatorCounter > 19999) {
        out->flushOutput();
        operatorCounter = 0;
        // The abort check measures from the mark: it restarts with the
        // counter, or no check would come for the next 20000 operators.
        abortMark = 0;
      }
      // With a stop check set, the check is asked once more than 10 operators have run since the
      // last ask; a true answer leaves the loop, and the rest of the stream is not run.
      if (abortCheck.isSet() && operatorCounter - abortMark > 10) {
        if (abortCheck.ask()) break;
        abortMark = operatorCounter;
      }
    } else if (numArgs < kMaxOperands) {
      // Operands are held here until their operator runs and releases them; once kMaxOperands are
      // held, each further operand is reported and dropped.
      args[numArgs++] = obj;
    } else {
      reportError(streamPosition(), "Too many args in content stream");
      if (printCommands) {
        std::fputs("throwing away arg: ", stdout);
        obj.print(stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
      }
      obj.release();
    }
    readContentObject(&obj);
    trackCapture(&obj);
  }
  obj.release();

  // Operands with no operator after them are reported and released.
  if (numArgs > 0) {
    reportError(streamPosition(), "Leftover args in content stream");
    if (printCommands) {
      std::printf("%d leftovers:", numArgs);
      for (int i = 0; i < numArgs; ++i) {
        std::fputc(' ', stdout);
        args[i].print(stdout);
      }
      std::fputc('\n', stdout);
      std::fflush(stdout);
    }
    for (int i = 0; i < numArgs; ++i) args[i].release();
  }

  while (markedDepth() > markedFloor) closeMarkedContent();
  markedFloor = enclosingFloor;

  // Only the outermost run flushes at its end, and only when operators have run since the last
  // flush.
  if (topLevel && operatorCounter > 0) out->flushOutput();
}

namespace {

// An operator name as an integer, first byte lowest; 0 for the empty name
// and for names of more than three bytes, which no operator has.
unsigned packedOperatorName(const char* name) {
  // Example: "BDC" packs to 0x434442, with 'B' (0x42) lowest. Reading stops at the NUL, so no byte
  // past a short name is read.
  unsigned key = 0;
  for (int i = 0; i < 4; ++i) {
    unsigned char ch = static_cast<unsigned char>(name[i]);
    if (!ch) return key;
    key |= static_cast<unsigned>(ch) << (8 * i);
  }
  return 0;
}

// The operator table by packed name, with open addressing: every operator
// of a content stream is looked up here.
struct OperatorIndex {
  // With 256 slots the table stays under half full (checked by the static_assert), so probing
  // always reaches an empty slot and lookups of absent names end.
  static const unsigned kSlots = 256;
  struct Slot {
    unsigned key;
    int entry;  // -1: empty
  };
  Slot slots[kSlots];
  // A multiplicative hash: with a 32-bit unsigned, the shift leaves the product's top byte, a slot
  // from 0 to 255.
  static unsigned hash(unsigned key) { return (key * 2654435761u) >> 24; }
  OperatorIndex() {
    static_assert(ContentInterpreter::kOperatorCount * 2 < static_cast<int>(kSlots), "operator index too small");
    for (Slot& slot : slots) slot = {0, -1};
    for (int i = 0; i < ContentInterpreter::kOperatorCount; ++i) {
      unsigned key = packedOperatorName(ContentInterpreter::operatorTable[i].name);
      unsigned at = hash(key);
      while (slots[at].entry >= 0) at = (at + 1) % kSlots;
      slots[at] = {key, i};
    }
  }
};

// The object kinds that each operand kind accepts, as bits by PdfObjectKind.
const unsigned kAcceptedKinds[] = {
    1u << objBool,                                   // operandBool
    1u << objInt,                                    // operandInt
    (1u << objInt) | (1u << objReal),                // operandNumber
    1u << objString,                                 // operandString
    1u << objName,                                   // operandName
    1u << objArray,                                  // operandArray
    (1u << objName) | (1u << objDict),               // operandNameOrDict
    (1u << objInt) | (1u << objReal) | (1u << objName),  // operandNumberOrName
    0,                                               // operandNone
};

}  // namespace

const OperatorEntry* ContentInterpreter::findOperator(const char* name) {
  // The index is built once, on the first lookup, as a function-local static.
  static const OperatorIndex index;
  unsigned key = packedOperatorName(name);
  // A zero key, from an empty or too long name, cannot be an operator.
  if (!key) return nullptr;
  // Probes from the hash slot until a matching key or an empty slot; names that collided were
  // placed along this same chain.
  for (unsigned at = OperatorIndex::hash(key); index.slots[at].entry >= 0; at = (at + 1) % OperatorIndex::kSlots) {
    if (index.slots[at].key == key) return &operatorTable[index.slots[at].entry];
  }
  return nullptr;
}

bool ContentInterpreter::operandMatches(const PdfObject* operand, int kind) {
  // Kinds outside the table never match. Otherwise the operand's object kind picks a bit of the
  // accepted mask, so a real passes operandNumber but not operandInt.
  return kind >= operandBool && kind <= operandNone && ((kAcceptedKinds[kind] >> operand->getKind()) & 1u);
}

void ContentInterpreter::executeOperator(PdfObject* cmd, PdfObject args[], int numArgs) {
  const char* name = cmd->getCmd();
  const OperatorEntry* op = findOperator(name);
  if (!op) {
    // Inside BX/EX sections, unknown operators are dropped without a message.
    if (ignoreUndefined == 0) reportError(streamPosition(), "Unknown operator '%s'", name);
    return;
  }
  PdfObject* argv = args;
  // A Tf that failed its check still ran: it sets what its operands give.
  const bool setsFont = op->handler == &CI::opSetFont;
  // With a fixed count, extra operands are dropped from the front: "1 2 3 l" runs l with 2 and 3.
  // A variable (negative) count only rejects too many.
  if (op->numArgs >= 0) {
    if (numArgs < op->numArgs) {
      reportError(streamPosition(), "Too few (%d) args to '%s' operator", numArgs, name);
      if (setsFont) setFontFromBadOperands(args, numArgs);
      return;
    }
    if (numArgs > op->numArgs) {
      argv += numArgs - op->numArgs;
      numArgs = op->numArgs;
    }
  } else if (numArgs > -op->numArgs) {
    reportError(streamPosition(), "Too many (%d) args to '%s' operator", numArgs, name);
    return;
  }
  for (int i = 0; i < numArgs; ++i) {
    // Operands past the kinds array are checked against its last kind, so every SC operand must be
    // a number.
    int slot = i < kOperandKindSlots ? i : kOperandKindSlots - 1;
    if (!operandMatches(&argv[i], op->kinds[slot])) {
      reportError(streamPosition(), "Arg #%d to '%s' operator is wrong type (%s)", i, name, argv[i].typeName());
      // Passes every operand the stream gave, including those dropped as extra.
      if (setsFont) setFontFromBadOperands(args, static_cast<int>(argv - args) + numArgs);
      return;
    }
  }
  // What is hidden or clipped away paints nothing; text in an empty clip
  // still reaches the device (its readers judge the clip themselves).
  if ((hiddenLevels > 0 || (state->clipIsEmpty() && !drawingTilingCell)) && skipWhileHidden(op, argv, numArgs, hiddenLevels > 0)) return;
  // An XObject whose OC entry is judged hidden is not drawn at all.
  if (optionalContent && op->handler == &CI::opXObject && !xObjectShown(argv[0].getName())) return;
  (this->*op->handler)(argv, numArgs);
}

// ---------------------------------------------------------------------------
// Saving, restoring and resources

void ContentInterpreter::pushGraphicsState() {
  // The device is told before the save and after the restore, receiving the current state each
  // time.
  out->pushState(state);
  state = state->save();
}

void ContentInterpreter::popGraphicsState() {
  state = state->restore();
  out->popState(state);
}

// Pops saved states until restoreFloor is reached; with no floor, or with nothing saved, it stops
// at once.
void ContentInterpreter::restoreToFloor() {
  while (restoreFloor && state != restoreFloor && state->hasSaved()) popGraphicsState();
}

void ContentInterpreter::openResourceScope(const PdfDict* resourceDict) {
  // Each scope links to the enclosing one; closeResourceScope deletes the innermost scope and
  // returns to that link.
  resources = new GfxResourceScope(xref, resourceDict, resources, fetchedObjects.get());
}

void ContentInterpreter::closeResourceScope() {
  GfxResourceScope* enclosing = resources->enclosingScope();
  delete resources;
  resources = enclosing;
}

void ContentInterpreter::addWork(long long amount) {
  // Counts extra work toward the flush and stop-check thresholds, clamped at 2^30 so the int
  // counter cannot overflow.
  long long total = operatorCounter + amount;
  operatorCounter = total > (1 << 30) ? (1 << 30) : static_cast<int>(total);
}

void ContentInterpreter::appendCapturedShape(CapturedShape* shape) {
  // Shapes are passed on only while a captured painter is pending and the device asks for shapes;
  // the shape's contents are moved into the sink.
  if (!state->paintPending || !out->captureShapes) return;
  CaptureSink* sink = out->captureSink();
  if (sink) sink->appendShape(std::move(*shape));
}

// ---------------------------------------------------------------------------
// Compatibility sections and marked content

void ContentInterpreter::opBeginIgnoreUndef(PdfObject args[], int numArgs) { ++ignoreUndefined; }

// An EX with no open BX is ignored, so the count never goes negative.
void ContentInterpreter::opEndIgnoreUndef(PdfObject args[], int numArgs) {
  if (ignoreUndefined > 0) --ignoreUndefined;
}

void ContentInterpreter::opBeginMarkedContent(PdfObject args[], int numArgs) {
  if (printCommands) {
    std::printf("  marked content: %s ", args[0].getName());
    if (numArgs == 2) args[1].print(stdout);
    std::printf("\n");
    std::fflush(stdout);
  }
  bool hidden = false;
  // Only "/OC" with a second operand decides visibility. A name is looked up among the properties,
  // and a missing property leaves the section shown; an inline dictionary is judged directly.
  if (optionalContent && numArgs == 2 && args[0].isName("OC")) {
    if (args[1].isName()) {
      PdfObject oc;
      resources->findProperty(args[1].getName(), &oc);
      hidden = !oc.isNull() && !contentShown(&oc);
      oc.release();
    } else {
      hidden = !contentShown(&args[1]);
    }
  }
  // Sections past the kept ones are counted only; they hide nothing of
  // their own.
  if (markedHidden.size() >= kMaxMarkedSections) {
    ++markedOverflow;
    return;
  }
  // Each kept section records whether it hides content, so hiddenLevels counts how many open
  // sections hide content.
  markedHidden.push_back(hidden);
  if (hidden) ++hiddenLevels;
}

void ContentInterpreter::opEndMarkedContent(PdfObject args[], int numArgs) {
  // An EMC at or below the floor belongs to enclosing content and is ignored.
  if (markedDepth() > markedFloor) closeMarkedContent();
}

void ContentInterpreter::closeMarkedContent() {
  // Counted-only sections are the innermost ones, so they are closed first.
  if (markedOverflow > 0) {
    --markedOverflow;
    return;
  }
  if (markedHidden.back()) --hiddenLevels;
  markedHidden.pop_back();
}

bool ContentInterpreter::skipWhileHidden(const OperatorEntry* op, PdfObject args[], int numArgs, bool hidden) {
  OperatorHandler h = op->handler;
  // A painted path is ended as "n" ends it: a clip it sets still applies.
  if (h == &CI::opStroke || h == &CI::opCloseStroke || h == &CI::opFill || h == &CI::opEOFill ||
      h == &CI::opFillStroke || h == &CI::opCloseFillStroke || h == &CI::opEOFillStroke ||
      h == &CI::opCloseEOFillStroke) {
    // Example: "0 0 10 10 re W f" in a hidden section paints nothing but still narrows the clip to
    // the square.
    opEndPath(args, 0);
    return true;
  }
  if (h == &CI::opShadingFill) return true;
  if (h == &CI::opBeginImage) {
    // The inline image's data must still be consumed, or its bytes would be read as operators.
    skipInlineImage();
    return true;
  }
  // A form in an empty clip still runs for its text; its paint is left
  // out by the same rule.
  if (h == &CI::opXObject) return hidden || !xObjectIsForm(args[0].getName());
  if (!hidden) return false;
  if (h == &CI::opShowText || h == &CI::opShowSpaceText) return true;
  // The line moves and spacings of the showing operators still apply.
  if (h == &CI::opMoveShowText) {
    opTextNextLine(args, 0);
    return true;
  }
  // The operands of " are word spacing, character spacing and the string: Tw and Tc take the first
  // two, then T* moves to the next line.
  if (h == &CI::opMoveSetShowText) {
    opSetWordSpacing(args, 1);
    opSetCharSpacing(args + 1, 1);
    opTextNextLine(args, 0);
    return true;
  }
  return false;
}

void ContentInterpreter::skipInlineImage() {
  // Replayed content has no parser, so there is nothing to skip here.
  if (!parser) return;
  Stream* str = readInlineImage();
  if (!str) return;
  // Undrawn, the data is passed over up to its "EI".
  passInlineImageData(str);
  delete str;
}

void ContentInterpreter::passInlineImageData(Stream* str) {
  BaseStream* base = str->baseStream();
  int c1 = base->readChar();
  int c2 = base->readChar();
  // Scans the raw bytes of the underlying stream for the pair "EI"; the end of the data also stops
  // the scan.
  while (!(c1 == 'E' && c2 == 'I') && c2 != -1) {
    c1 = c2;
    c2 = base->readChar();
  }
}

void ContentInterpreter::xObjectEntry(const char* name, const char* key, PdfObject* out) {
  PdfObject obj, ref;
  if (resources->findXObjectEntry(name, fetchedObjects.get(), &obj, &ref) && obj.isStream() &&
      obj.getStream()->dict()) {
    // This is a raw lookup, so the entry may still be a reference, which callers resolve as they
    // need.
    obj.getStream()->dict()->lookupRaw(key, out);
  } else {
    // Unknown names and XObjects that are not streams give null.
    out->makeNull();
  }
  obj.release();
  ref.release();
}

bool ContentInterpreter::contentShown(const PdfObject* oc) {
  // Direct dictionaries are judged each time; only references are memoized.
  if (!oc->isRef()) return optionalContent->shows(oc);
  // A group or membership met again (a section per word, a form per tile)
  // is judged once a page: a large membership costs its bound only once.
  uint64_t key = pdfRefKey(oc->getRef());
  auto known = judgedContent.find(key);
  if (known != judgedContent.end()) return known->second;
  bool shown = optionalContent->shows(oc);
  // At the bound the whole memo is dropped and refilled, so it never holds more than
  // kMaxJudgedContent entries.
  if (judgedContent.size() >= kMaxJudgedContent) judgedContent.clear();
  judgedContent.emplace(key, shown);
  return shown;
}

bool ContentInterpreter::xObjectIsForm(const char* name) {
  PdfObject subtype, resolved;
  xObjectEntry(name, "Subtype", &subtype);
  // Subtype may be a reference, so it is resolved before the name test.
  bool form = subtype.resolve(xref, &resolved)->isName("Form");
  resolved.release();
  subtype.release();
  return form;
}

bool ContentInterpreter::xObjectShown(const char* name) {
  PdfObject oc;
  xObjectEntry(name, "OC", &oc);
  // An XObject with no OC entry is always shown.
  bool shown = oc.isNull() || contentShown(&oc);
  oc.release();
  return shown;
}

void ContentInterpreter::opMarkPoint(PdfObject args[], int numArgs) {
  // Marked points only appear in the command trace; they change no state.
  if (!printCommands) return;
  std::printf("  mark point: %s ", args[0].getName());
  if (numArgs == 2) args[1].print(stdout);
  std::printf("\n");
  std::fflush(stdout);
}
