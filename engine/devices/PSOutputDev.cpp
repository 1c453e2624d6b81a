// The PostScript device: output channel, document structure, pages, state,
// paths, text, fonts, patterns, shadings and functions. Colour and images
// are in PSOutputDevImage.cpp.
#include "devices/PSOutputDev.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "document/Annotation.h"
#include "document/DocCatalog.h"
#include "document/ErrorReport.h"
#include "document/Limits.h"
#include "document/PdfObject.h"
#include "document/XrefTable.h"
#include "fonts/EngineSettings.h"
#include "fonts/GfxFont.h"
#include "fonts/GfxFontTable.h"
#include "fonts/PsText.h"
#include "fonts/UnicodeOutputMap.h"
#include "interpreter/ContentInterpreter.h"
#include "interpreter/Function.h"
#include "interpreter/GfxColorSpace.h"
#include "interpreter/GfxDrawState.h"
#include "interpreter/GfxPath.h"
#include "interpreter/GfxShading.h"

// Passed to posix_spawnp so the print command runs with this process's environment.
extern "C" char** environ;

// The procedure set, compiled in from PSProcSet.ps.
extern const char* const kPSProcSetText;

namespace {

// The same string goes into the Creator comment, the procedure set's BeginResource line and the
// trailer's DocumentSuppliedResources line, so those resource lines agree.
const char* const kEngineVersion = "3.01";

// The longest line of document comments that readers of the structure take.
const size_t kMaxCommentLine = 255;

// prepareFont compares a font's name against these exactly; a match is used as it stands, with no
// width scaling.
const char* const kStandardFontNames[14] = {
    "Courier",   "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique", "Helvetica",
    "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique", "Symbol", "Times-Roman",
    "Times-Bold", "Times-Italic", "Times-BoldItalic", "ZapfDingbats"};

// mWidth is the substitute's width of the glyph "m", in the units of the 8-bit font's width table,
// which prepareFont divides by it.
struct FontSubstitute {
  const char* name;
  double mWidth;
};

// The order is indexed by prepareFont as base 0 (sans), 4 (serif) or 8 (fixed), plus 2 for bold
// and 1 for italic: a bold italic serif font gives 4 + 2 + 1 = 7, Times-BoldItalic.
const FontSubstitute kFontSubstitutes[12] = {
    {"Helvetica", 0.833},        {"Helvetica-Oblique", 0.833}, {"Helvetica-Bold", 0.889},
    {"Helvetica-BoldOblique", 0.889}, {"Times-Roman", 0.788},   {"Times-Italic", 0.722},
    {"Times-Bold", 0.833},       {"Times-BoldItalic", 0.778},  {"Courier", 0.6},
    {"Courier-Oblique", 0.6},    {"Courier-Bold", 0.6},        {"Courier-BoldOblique", 0.6}};

// A page or box value as an int, within the configured bound.
double clampCoordinate(double v) {
  // The bound comes from engineLimits, so clamped values stay in the same range for every page and
  // box.
  double bound = engineLimits.psMaxPageCoordinate;
  // A NaN fails v == v and becomes 0; infinities clamp to the nearer bound.
  if (!(v == v)) return 0;
  if (v > bound) return bound;
  if (v < -bound) return -bound;
  return v;
}

// Clamping before floor and ceil keeps the int conversion within range for any input, finite or
// not.
int floorInt(double v) { return static_cast<int>(std::floor(clampCoordinate(v))); }
int ceilInt(double v) { return static_cast<int>(std::ceil(clampCoordinate(v))); }

// The tokens a calculator function may hold when its program is copied
// into the output: numbers, its own operator names and braces.
bool isCalculatorProgramSafe(const char* text) {
  // Any token that is neither a number nor in this list rejects the whole program.
  static const char* const kOperators[] = {
      "abs",   "add",  "atan", "ceiling", "cos", "cvi",  "cvr",  "div",  "exp",  "floor", "idiv",
      "ln",    "log",  "mod",  "mul",     "neg", "round", "sin", "sqrt", "sub",  "truncate", "and",
      "bitshift", "eq", "false", "ge",   "gt",  "le",   "lt",   "ne",   "not",  "or",  "true",
      "xor",   "if",   "ifelse", "copy",  "dup", "exch", "index", "pop", "roll"};
  const char* p = text;
  while (*p) {
    unsigned char c = static_cast<unsigned char>(*p);
    // Blanks and braces separate tokens; braces are accepted wherever they stand.
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '{' || c == '}') {
      ++p;
      continue;
    }
    const char* start = p;
    while (*p && !strchr(" \t\r\n{}", *p)) ++p;
    std::string token(start, p - start);
    // A token is numeric when every character is a digit, point, sign or e/E: "-1.5e3" passes,
    // "add" does not.
    bool number = !token.empty();
    for (char ch : token) {
      if (!strchr("0123456789.+-eE", ch)) number = false;
    }
    if (number) continue;
    bool known = false;
    for (const char* op : kOperators) {
      // Matching is exact, so "Add" or "adds" is rejected.
      if (token == op) known = true;
    }
    if (!known) return false;
  }
  return true;
}

// The text of a direct object as the file wrote it: references as numbers,
// direct arrays and dictionaries written out. Two direct font dictionaries
// of one text make the same font.
void appendDirectObjectText(const PdfObject& obj, std::string* out) {
  char number[40];
  if (obj.isRef()) {
    // References are written as "num gen R" without being resolved, so the text names the object
    // rather than its contents.
    std::snprintf(number, sizeof number, "%d %d R ", obj.getRefNum(), obj.getRefGen());
    *out += number;
  } else if (obj.isInt()) {
    *out += std::to_string(obj.getInt()) + " ";
  } else if (obj.isReal()) {
    // The trailing dot keeps reals apart from integers: real 2.0 becomes "2." while integer 2 is
    // "2"; %.17g keeps distinct doubles distinct.
    std::snprintf(number, sizeof number, "%.17g. ", obj.getReal());
    *out += number;
  } else if (obj.isBool()) {
    *out += obj.getBool() ? "true " : "false ";
  } else if (obj.isName()) {
    // Names are prefixed with their length, as "/3:abc", so a name holding a blank or ">>" cannot
    // run into the next token.
    const std::string name = obj.getName();
    *out += "/" + std::to_string(name.size()) + ":" + name + " ";
  } else if (obj.isString()) {
    // Strings are prefixed with their length and copied byte for byte, NUL bytes included.
    const ByteString* text = obj.getString();
    *out += "(" + std::to_string(text->length()) + ":" + std::string(text->cString(), text->length()) + ") ";
  } else if (obj.isArray()) {
    *out += "[ ";
    for (int i = 0; i < obj.arrayCount(); ++i) {
      PdfObject item;
      // The raw get keeps nested references unresolved, so they too are written as numbers.
      obj.arrayGetRaw(i, &item);
      appendDirectObjectText(item, out);
      item.release();
    }
    *out += "] ";
  } else if (obj.isDict()) {
    PdfDict* dict = obj.getDict();
    *out += "<< ";
    for (int i = 0; i < dict->count(); ++i) {
      PdfObject value;
      // Keys follow the dictionary's stored order, so the same entries in another order give
      // another text and count as another font.
      dict->rawValueAt(i, &value);
      const std::string key = dict->keyAt(i);
      *out += "/" + std::to_string(key.size()) + ":" + key + " ";
      appendDirectObjectText(value, out);
      value.release();
    }
    *out += ">> ";
  } else {
    *out += "null ";
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and the output channel

PSOutputDev::PSOutputDev(const char* fileName, XrefTable* table, DocCatalog* catalogA, int firstPage, int lastPage,
                         int mode, int llx, int lly, int urx, int ury, bool pagesOnlyA)
    : document(table), catalog(catalogA) {
  // openSink sets ready only when the sink opened; otherwise init does not run and nothing at all
  // is written.
  openSink(fileName);
  if (!ready) return;
  init(firstPage, lastPage, mode, llx, lly, urx, ury, pagesOnlyA);
}

PSOutputDev::PSOutputDev(PSWriteFn fn, void* target, XrefTable* table, DocCatalog* catalogA, int firstPage,
                         int lastPage, int mode, int llx, int lly, int urx, int ury, bool pagesOnlyA)
    : document(table), catalog(catalogA) {
  // All output goes to the caller's callback; with sinkKind 3, close neither closes nor flushes
  // anything.
  writeFn = fn;
  writeTarget = target;
  sinkKind = 3;
  ready = true;
  init(firstPage, lastPage, mode, llx, lly, urx, ury, pagesOnlyA);
}

PSOutputDev::~PSOutputDev() {
  // close writes the trailer if it has not run yet; savedPipeAction is freed only after close has
  // restored the signal action from it.
  close();
  delete savedPipeAction;
}

void PSOutputDev::writeToFile(void* target, const char* data, int length) {
  PSOutputDev* dev = static_cast<PSOutputDev*>(target);
  // Once close has set file to null, any further bytes are dropped.
  if (length <= 0 || !dev->file) return;
  if (std::fwrite(data, 1, static_cast<size_t>(length), dev->file) != static_cast<size_t>(length)) {
    dev->noteWriteFailure("write");
  }
}

void PSOutputDev::noteWriteFailure(const char* what) {
  // Only the first failure is recorded and reported, so failure keeps the first cause and close
  // can return false.
  if (failed) return;
  failed = true;
  failure = std::string("PostScript output ") + what + " failed";
  // errno is added only when set; a short write may leave it 0.
  if (errno) failure += std::string(": ") + std::strerror(errno);
  reportError(-1, "%s", failure.c_str());
}

void PSOutputDev::openSink(const char* fileName) {
  writeFn = writeToFile;
  writeTarget = this;
  // "-" writes to standard output, which close flushes but does not close.
  if (!std::strcmp(fileName, "-")) {
    file = stdout;
    sinkKind = 2;
    ready = true;
  } else if (fileName[0] == '|') {
    if (startCommand(fileName + 1)) {
      sinkKind = 1;
      ready = true;
    } else {
      reportError(-1, "Couldn't run print command '%s'", fileName);
    }
  } else {
    file = std::fopen(fileName, "w");
    if (file) {
      sinkKind = 0;
      ready = true;
    } else {
      reportError(-1, "Couldn't open PostScript file '%s'", fileName);
    }
  }
}

// Starts the command's words (split at blanks, nothing expanded) with a
// pipe to its standard input. The broken-pipe signal is ignored while the
// pipe is open, so that a command that exits early is a write failure, not
// the end of the process.
bool PSOutputDev::startCommand(const char* command) {
  // Words are split only at blanks and tabs: "lpr -P office" gives three words, and quotes are not
  // special, so "'a b'" also gives two words.
  std::vector<std::string> words;
  const char* p = command;
  while (*p) {
    while (*p == ' ' || *p == '\t') ++p;
    const char* start = p;
    while (*p && *p != ' ' && *p != '\t') ++p;
    if (p > start) words.emplace_back(start, p - start);
  }
  if (words.empty()) return false;
  std::vector<char*> argv;
  // argv points into the strings in words, which live until this function returns, past the spawn.
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);

  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child except the read end it gets as standard
  // input through the dup2 action.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  pid_t pid;
  // posix_spawnp looks argv[0] up on PATH; nothing goes through a shell.
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  if (rc != 0) {
    ::close(fds[1]);
    return false;
  }
  file = fdopen(fds[1], "w");
  // When the stream cannot be made, closing the write end ends the child's input and waitpid reaps
  // it.
  if (!file) {
    ::close(fds[1]);
    int status;
    waitpid(pid, &status, 0);
    return false;
  }
  commandPid = pid;
  // Heap-allocated so the header need not expose the signal type; the destructor frees it.
  savedPipeAction = new struct sigaction;
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // The old action is restored in close only when this call succeeded.
  pipeSignalSaved = sigaction(SIGPIPE, &ignore, savedPipeAction) == 0;
  return true;
}

bool PSOutputDev::close() {
  // A second call writes nothing and returns the same outcome, so the destructor's call after an
  // explicit close is harmless.
  if (closed) return ready && !failed;
  // Page-only output has no header and no trailer, matching init, which returns before writing the
  // header.
  if (ready && !pagesOnly) emitTrailer();
  closed = true;
  if (!ready) return false;
  if (sinkKind == 0) {
    if (std::fclose(file) != 0) noteWriteFailure("close");
    file = nullptr;
  } else if (sinkKind == 1) {
    if (std::fclose(file) != 0) noteWriteFailure("close");
    file = nullptr;
    int status = 0;
    pid_t r;
    // waitpid is retried when a signal interrupts it, so the command's status is not lost.
    do {
      r = waitpid(commandPid, &status, 0);
    } while (r < 0 && errno == EINTR);
    // A non-zero exit or death by signal is reported only when nothing failed before, so the
    // earlier cause is kept.
    if (r == commandPid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0) && !failed) {
      failed = true;
      failure = "PostScript print command failed";
      if (WIFEXITED(status)) failure += " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
      reportError(-1, "%s", failure.c_str());
    }
    if (pipeSignalSaved) sigaction(SIGPIPE, savedPipeAction, nullptr);
    pipeSignalSaved = false;
  } else if (sinkKind == 2) {
    // Standard output is flushed, never closed, so the caller can go on using it.
    if (std::fflush(file) != 0) noteWriteFailure("write");
  }
  return !failed;
}

void PSOutputDev::init(int firstPage, int lastPage, int mode, int llx, int lly, int urx, int ury,
                       bool pagesOnlyA) {
  EngineSettings* settings = globalSettings();
  // Modes 0 to 2 are accepted; any other value falls back to PostScript.
  outputMode = mode >= 0 && mode <= 2 ? mode : psModePS;
  pagesOnly = pagesOnlyA;
  languageLevel = settings ? settings->psLevel() : psLevel2;
  // Level codes run 0 to 5: code / 2 + 1 is the PostScript level and odd codes mean separation, so
  // code 3 is level 2 with separation.
  if (languageLevel < 0 || languageLevel > 5) languageLevel = psLevel2;
  paperWidth = settings ? settings->psPaperWidth() : 612;
  paperHeight = settings ? settings->psPaperHeight() : 792;
  // An all-zero box means none was given, and the configured imageable area is used.
  if (llx == 0 && lly == 0 && urx == 0 && ury == 0) {
    if (settings) {
      settings->psImageableArea(&imageableArea[0], &imageableArea[1], &imageableArea[2], &imageableArea[3]);
    } else {
      imageableArea[0] = imageableArea[1] = 0;
      imageableArea[2] = paperWidth;
      imageableArea[3] = paperHeight;
    }
  } else {
    imageableArea[0] = llx;
    imageableArea[1] = lly;
    imageableArea[2] = urx;
    imageableArea[3] = ury;
  }
  // A tree whose count took a kid that is no page for a page yields fewer
  // pages once that kid is read: the pages to be written are read first
  // (each is read for its page anyway), so that "%%Pages" counts them.
  if (catalog && !pagesOnly) {
    // The bound is read again each turn, since reading a page may lower the count.
    for (int n = std::max(firstPage, 1); n <= lastPage && n <= catalog->pageCount(); ++n) catalog->page(n);
  }
  int pageCount = catalog ? catalog->pageCount() : 0;
  PdfPage* first = catalog ? catalog->page(firstPage) : nullptr;
  // A negative paper size takes its size from the first page's media box: a width of 612.4 gives
  // 613 after ceil.
  if (paperWidth < 0 || paperHeight < 0) {
    if (first) {
      const PdfRect* box = first->mediaBox();
      paperWidth = ceilInt(box->x2 - box->x1);
      paperHeight = ceilInt(box->y2 - box->y1);
    } else {
      // With no first page, a 1 by 1 paper keeps the later arithmetic defined.
      paperWidth = paperHeight = 1;
    }
    imageableArea[0] = imageableArea[1] = 0;
    imageableArea[2] = paperWidth;
    imageableArea[3] = paperHeight;
  }
  if (pagesOnly) {
    pageSequence = 1;
    return;
  }
  // A form holds a single page, so the range shrinks to firstPage.
  if (outputMode == psModeForm) lastPage = firstPage;
  PdfRect unit = {0, 0, 1, 1};
  const PdfRect* media = first ? first->mediaBox() : &unit;
  const PdfRect* crop = first ? first->cropBox() : &unit;
  int rotation = first ? first->rotation() : 0;
  // The page range as the document has it, so that "%%Pages" counts the
  // pages that can be written.
  int from = firstPage < 1 ? 1 : firstPage;
  int to = lastPage > pageCount ? pageCount : lastPage;
  // firstPage 3, lastPage 10 and pageCount 5 give from 3, to 5 and three pages; a range that lies
  // wholly outside the document gives 0.
  emitHeaderPages = to >= from ? to - from + 1 : 0;
  emitHeader(media, crop, rotation);
  // A form has no prolog or setup section markers.
  if (outputMode != psModeForm) emitText("%%BeginProlog\n");
  emitProcSet();
  if (outputMode != psModeForm) {
    emitText("%%EndProlog\n");
    emitText("%%BeginSetup\n");
  }
  // Runs before pageBegun is set, so fonts defined here survive every page's reset in beginPage.
  emitDocumentSetup(firstPage, lastPage);
  if (outputMode != psModeForm) emitText("%%EndSetup\n");
  pageSequence = 1;
}

// ---------------------------------------------------------------------------
// Output primitives

void PSOutputDev::emitBytes(const char* data, int length) {
  // Output after close, or from a device that never became ready, is dropped; while glyphBuffer is
  // set, output is captured there instead of reaching the sink.
  if (!ready || closed || length <= 0) return;
  if (glyphBuffer) {
    glyphBuffer->append(data, static_cast<size_t>(length));
    return;
  }
  writeFn(writeTarget, data, length);
}

void PSOutputDev::emitText(const char* text) { emitBytes(text, static_cast<int>(std::strlen(text))); }

void PSOutputDev::emitFormatted(const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // The first attempt uses the stack buffer; the va_list copy is kept because the first vsnprintf
  // consumes args.
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(copy);
    return;
  }
  // n excludes the terminating NUL: 255 characters fit the 256-byte buffer, while 256 need the
  // string of n + 1 bytes.
  if (n < static_cast<int>(sizeof small)) {
    emitBytes(small, n);
  } else {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&big[0], big.size(), format, copy);
    emitBytes(big.data(), n);
  }
  va_end(copy);
}

// ---------------------------------------------------------------------------
// Document structure

std::string PSOutputDev::procSetText(int levelCode) {
  std::string out;
  // Until the first "~" line, every line is kept.
  bool level[4] = {true, true, true, true};
  bool nonSep = true, sep = true;
  const char* p = kPSProcSetText;
  while (*p) {
    const char* end = std::strchr(p, '\n');
    size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
    std::string line(p, len);
    p += len + (end ? 1 : 0);
    // Everything from "~cmaps" on belongs to cMapText and is never part of the procedure set.
    if (line == "~cmaps") break;
    if (!line.empty() && line[0] == '~') {
      // A marker line lists digits 1 to 3 for PostScript levels and n or s for plain or separation
      // output: after "~23n", lines are kept for level 2 and 3 plain output only.
      level[1] = line.find('1') != std::string::npos;
      level[2] = line.find('2') != std::string::npos;
      level[3] = line.find('3') != std::string::npos;
      nonSep = line.find('n') != std::string::npos;
      sep = line.find('s') != std::string::npos;
      continue;
    }
    // Code 4 gives level 3 plain and code 5 gives level 3 with separation; level[0] is never
    // consulted.
    int psLevel = levelCode / 2 + 1;
    bool wantSep = levelCode % 2 == 1;
    if (level[psLevel] && (wantSep ? sep : nonSep)) {
      out += line;
      out += '\n';
    }
  }
  return out;
}

std::string PSOutputDev::cMapText() {
  // The text after the "\n~cmaps\n" marker, whose eight characters are skipped; empty when the
  // marker is absent.
  const char* at = std::strstr(kPSProcSetText, "\n~cmaps\n");
  return at ? std::string(at + 8) : std::string();
}

void PSOutputDev::emitHeader(const PdfRect* mediaBox, const PdfRect* cropBox, int rotation) {
  // Odd level codes mean separation output, which adds the colour comments given at the end.
  bool separation = languageLevel % 2 == 1;
  int psLevel = languageLevel / 2 + 1;
  auto separationLines = [&]() {
    if (separation) {
      emitText("%%DocumentProcessColors: (atend)\n");
      emitText("%%DocumentCustomColors: (atend)\n");
    }
  };
  switch (outputMode) {
    case psModePS:
      emitText("%!PS-Adobe-3.0\n");
      emitFormatted("%%%%Creator: lumo/mirelta %s\n", kEngineVersion);
      emitFormatted("%%%%LanguageLevel: %d\n", psLevel);
      separationLines();
      emitText("%%DocumentSuppliedResources: (atend)\n");
      emitFormatted("%%%%DocumentMedia: plain %d %d 0 () ()\n", paperWidth, paperHeight);
      emitFormatted("%%%%BoundingBox: 0 0 %d %d\n", paperWidth, paperHeight);
      // The count comes from init, taken from the page range that the document actually has.
      emitFormatted("%%%%Pages: %d\n", emitHeaderPages);
      emitText("%%EndComments\n");
      emitText("%%BeginDefaults\n");
      emitText("%%PageMedia: plain\n");
      emitText("%%EndDefaults\n");
      break;
    case psModeEPS: {
      emitText("%!PS-Adobe-3.0 EPSF-3.0\n");
      emitFormatted("%%%%Creator: lumo/mirelta %s\n", kEngineVersion);
      emitFormatted("%%%%LanguageLevel: %d\n", psLevel);
      separationLines();
      epsBox[0] = clampCoordinate(cropBox->x1);
      epsBox[1] = clampCoordinate(cropBox->y1);
      epsBox[2] = clampCoordinate(cropBox->x2);
      epsBox[3] = clampCoordinate(cropBox->y2);
      double b[4];
      // A quarter turn swaps width and height and moves the box to the origin: crop 0 0 612 792 at
      // rotation 90 gives 0 0 792 612.
      if (rotation != 0 && rotation != 180) {
        b[0] = 0;
        b[1] = 0;
        b[2] = epsBox[3] - epsBox[1];
        b[3] = epsBox[2] - epsBox[0];
      } else {
        for (int i = 0; i < 4; ++i) b[i] = epsBox[i];
      }
      int fx1 = floorInt(b[0]), fy1 = floorInt(b[1]), cx2 = ceilInt(b[2]), cy2 = ceilInt(b[3]);
      emitFormatted("%%%%BoundingBox: %d %d %d %d\n", fx1, fy1, cx2, cy2);
      // HiResBoundingBox is written only when some edge is not whole, where floor and ceil differ:
      // 10.5 gives 10 and 11.
      if (fx1 != ceilInt(b[0]) || fy1 != ceilInt(b[1]) || cx2 != floorInt(b[2]) || cy2 != floorInt(b[3])) {
        emitFormatted("%%%%HiResBoundingBox: %g %g %g %g\n", b[0], b[1], b[2], b[3]);
      }
      emitText("%%DocumentSuppliedResources: (atend)\n");
      emitText("%%EndComments\n");
      break;
    }
    default:
      emitText("%!PS-Adobe-3.0 Resource-Form\n");
      emitFormatted("%%%%Creator: lumo/mirelta %s\n", kEngineVersion);
      emitFormatted("%%%%LanguageLevel: %d\n", psLevel);
      separationLines();
      emitText("%%DocumentSuppliedResources: (atend)\n");
      emitText("%%EndComments\n");
      // The form's dictionary gets BBox, FormType and Matrix here; beginPage adds PaintProc and
      // finishPage closes it.
      emitText("32 dict dup begin\n");
      emitFormatted("/BBox [%d %d %d %d] def\n", floorInt(mediaBox->x1), floorInt(mediaBox->y1),
                    ceilInt(mediaBox->x2), ceilInt(mediaBox->y2));
      emitText("/FormType 1 def\n");
      emitText("/Matrix [1 0 0 1 0 0] def\n");
      break;
  }
}

void PSOutputDev::emitProcSet() {
  emitFormatted("%%%%BeginResource: procset lumo %s 0\n", kEngineVersion);
  std::string text = procSetText(languageLevel);
  emitBytes(text.data(), static_cast<int>(text.size()));
  emitText("%%EndResource\n");
  // Codes 4 and 5, level 3, also get the CMap resources that follow the "~cmaps" marker.
  if (languageLevel >= 4) {
    std::string cmaps = cMapText();
    emitBytes(cmaps.data(), static_cast<int>(cmaps.size()));
  }
}

void PSOutputDev::emitDocumentSetup(int firstPage, int lastPage) {
  emitText(outputMode == psModeForm ? "lumo end begin dup begin\n" : "lumo begin\n");
  int pageCount = catalog ? catalog->pageCount() : 0;
  int from = firstPage < 1 ? 1 : firstPage;
  int to = lastPage > pageCount ? pageCount : lastPage;
  // Every page in range is scanned before the first page is written, so the fonts it finds are
  // defined once, during setup.
  for (int pg = from; pg <= to; ++pg) {
    // catalog is not null here: without one pageCount is 0 and the loop never runs.
    PdfPage* page = catalog->page(pg);
    if (!page) continue;
    if (page->resources()) scanResources(page->resources(), 0);
    PdfObject annotsObj;
    page->annotations(&annotsObj);
    AnnotationList annots(document, catalog, &annotsObj, true);
    annotsObj.release();
    for (int i = 0; i < annots.count(); ++i) {
      // An appearance stream shared by several annotations is scanned once.
      if (!firstScan(*annots.at(i)->appearance())) continue;
      PdfObject appearance;
      annots.at(i)->appearance()->resolve(document, &appearance);
      if (appearance.isStream()) scanResourcesOf(appearance.streamDict(), 1);
      appearance.release();
    }
  }
  if (outputMode == psModePS && !pagesOnly) {
    EngineSettings* settings = globalSettings();
    // Only full PostScript documents call pdfSetup with the paper size and the duplex setting.
    emitFormatted("%d %d %s pdfSetup\n", paperWidth, paperHeight,
                  settings && settings->psDuplex() ? "true" : "false");
  }
}

void PSOutputDev::beginPage(int pageNum, GfxDrawState* state) {
  if (!ready) return;
  // The first page records how many font files and paths setup embedded; every page cuts both
  // lists back to that.
  if (!pageBegun) {
    setupFontFiles = fontFilesEmbedded.size();
    setupFontPaths = fontPathsEmbedded.size();
    pageBegun = true;
  }
  // Fonts first defined by the previous page are forgotten, so this page defines them again if it
  // uses them; only setup's definitions carry across pages.
  for (const std::string& key : pageFonts) fontsSeen.erase(key);
  pageFonts.clear();
  // The same holds for the previous page's scans, which may run again on this page.
  for (const auto& scanned : pageScans) scannedObjects.erase(scanned);
  pageScans.clear();
  fontFilesEmbedded.resize(setupFontFiles);
  fontPathsEmbedded.resize(setupFontPaths);
  textClipPending = false;
  if (outputMode == psModePS) {
    // The label is the document's page number; pageSequence counts the pages written, starting at
    // 1.
    emitFormatted("%%%%Page: %d %d\n", pageNum, pageSequence);
    emitText("%%BeginPageSetup\n");
    int imgLLX = imageableArea[0], imgLLY = imageableArea[1];
    int imgWidth = imageableArea[2] - imageableArea[0];
    int imgHeight = imageableArea[3] - imageableArea[1];
    const double* box = state->pageBox();
    int x1 = floorInt(box[0]), y1 = floorInt(box[1]), x2 = ceilInt(box[2]), y2 = ceilInt(box[3]);
    long long width = static_cast<long long>(x2) - x1, height = static_cast<long long>(y2) - y1;
    // The page rotation is turned the other way round: a rotation of 90 gives r 270.
    int r = (360 - state->rotation()) % 360;
    bool landscape = false;
    // A wide page that does not fit the imageable width is turned a quarter: a 792 by 612 page
    // with imgWidth 612 gets r 90 and Landscape.
    if ((r == 0 || r == 180) && width > height && width > imgWidth) {
      r += 90;
      landscape = true;
    } else if ((r == 90 || r == 270) && height > width && height > imgWidth) {
      // Here r 270 becomes 0 and r 90 becomes 180.
      r = 270 - r;
      landscape = true;
    }
    emitFormatted("%%%%PageOrientation: %s\n", landscape ? "Landscape" : "Portrait");
    emitText("pdfStartPage\n");
    double tx = 0, ty = 0;
    double fitWidth = imgWidth, fitHeight = imgHeight;
    // Quarter turns swap the space to fit into; each translation brings the turned page back into
    // the imageable area.
    if (r == 90) {
      emitText("90 rotate\n");
      ty = -imgWidth;
      fitWidth = imgHeight;
      fitHeight = imgWidth;
    } else if (r == 180) {
      emitText("180 rotate\n");
      tx = -imgWidth;
      ty = -imgHeight;
    } else if (r == 270) {
      emitText("270 rotate\n");
      tx = -imgHeight;
      fitWidth = imgHeight;
      fitHeight = imgWidth;
    }
    EngineSettings* settings = globalSettings();
    double s = 1;
    // Shrinking applies when the page is larger in either direction, expanding only when smaller
    // in both; the smaller ratio keeps the aspect: 1224 by 792 into 612 by 792 gives s 0.5.
    bool shrink = settings && settings->psShrinkLarger() && (width > fitWidth || height > fitHeight);
    bool expand = settings && settings->psExpandSmaller() && width < fitWidth && height < fitHeight;
    // A zero-sized page box skips scaling rather than divide by zero.
    if ((shrink || expand) && width > 0 && height > 0) {
      double sx = fitWidth / width, sy = fitHeight / height;
      s = sx < sy ? sx : sy;
    }
    // Moves the page box's lower-left corner to the origin at the chosen scale.
    tx -= s * x1;
    ty -= s * y1;
    // Centering splits the room left over equally on both sides.
    if (settings && settings->psCenter()) {
      tx += (fitWidth - s * width) / 2;
      ty += (fitHeight - s * height) / 2;
    }
    if (r == 0) {
      tx += imgLLX;
      ty += imgLLY;
    } else {
      tx += imgLLY;
      ty -= imgLLX;
    }
    if (tx != 0 || ty != 0) emitFormatted("%g %g translate\n", tx, ty);
    if (s != 1) emitFormatted("%0.4f %0.4f scale\n", s, s);
    // The clip to the page box uses 64-bit sizes, since the difference of two clamped ints can
    // exceed an int.
    emitFormatted("%d %d %lld %lld re W\n", x1, y1, width, height);
    emitText("%%EndPageSetup\n");
    // Only PostScript pages advance the sequence; EPS and form output have no Page comments.
    ++pageSequence;
  } else if (outputMode == psModeEPS) {
    emitText("pdfStartPage\n");
    int r = (360 - state->rotation()) % 360;
    double tx = 0, ty = 0;
    if (r == 90) {
      emitText("90 rotate\n");
      // EPS pages turn about the crop box stored by emitHeader: at r 180 with crop 0 0 612 792 the
      // translation is -612 -792.
      tx = -epsBox[0];
      ty = -epsBox[3];
    } else if (r == 180) {
      emitText("180 rotate\n");
      tx = -(epsBox[0] + epsBox[2]);
      ty = -(epsBox[1] + epsBox[3]);
    } else if (r == 270) {
      emitText("270 rotate\n");
      tx = -epsBox[2];
      ty = -epsBox[1];
    }
    if (tx != 0 || ty != 0) emitFormatted("%g %g translate\n", tx, ty);
  } else {
    // A form's page becomes its PaintProc, which finishPage closes with the matching ends.
    emitText("/PaintProc {\n");
    emitText("begin lumo begin\n");
    emitText("pdfStartPage\n");
  }
}

void PSOutputDev::finishPage() {
  if (!ready) return;
  if (outputMode == psModeForm) {
    emitText("pdfEndPage\n");
    emitText("end end\n");
    emitText("} def\n");
    emitText("end end\n");
  } else {
    // Page-only output leaves showpage to whoever includes it.
    if (!pagesOnly) emitText("showpage\n");
    emitText("%%PageTrailer\n");
    emitPageTrailer();
  }
}

void PSOutputDev::emitPageTrailer() { emitText("pdfEndPage\n"); }

void PSOutputDev::emitTrailer() {
  emitText("%%Trailer\n");
  // A form gives its "(atend)" values as well, so that its header comments
  // are resolved like a document's.
  emitText(outputMode == psModeForm ? "/Foo exch /Form defineresource pop\n" : "end\n");
  // The procedure set is a resource of the document like its fonts.
  emitFormatted("%%%%DocumentSuppliedResources: procset lumo %s 0\n", kEngineVersion);
  // suppliedFontsText is gathered as fonts are embedded and holds its own comment lines.
  emitBytes(suppliedFontsText.data(), static_cast<int>(suppliedFontsText.size()));
  // Separation output only: process colours and custom colours were left to the trailer by the
  // header.
  if (languageLevel % 2 == 1) {
    emitText("%%DocumentProcessColors:");
    // Bits 1, 2, 4 and 8 of processColorMask stand for cyan, magenta, yellow and black.
    if (processColorMask & 1) emitText(" Cyan");
    if (processColorMask & 2) emitText(" Magenta");
    if (processColorMask & 4) emitText(" Yellow");
    if (processColorMask & 8) emitText(" Black");
    emitText("\n");
    // The names come from the document: each is one string on one line, and
    // a list too long for one comment line goes on in "%%+" lines.
    const std::string key = "%%DocumentCustomColors:";
    std::string line = key;
    for (const PsCustomColor& cc : customColors) {
      std::string item = " " + psStringText(cc.name.data(), static_cast<int>(cc.name.size()), false);
      // A break comes only after at least one item on the current line, so a single name longer
      // than 255 characters still gets a line of its own rather than an empty one.
      if (line != key && line != "%%+" && line.size() + item.size() > kMaxCommentLine) {
        line += "\n";
        emitBytes(line.data(), static_cast<int>(line.size()));
        line = "%%+";
      }
      line += item;
    }
    line += "\n";
    emitBytes(line.data(), static_cast<int>(line.size()));
    emitText("%%CMYKCustomColor:\n");
    // Each custom colour's CMYK values follow on their own "%%+" line, in the order of the names
    // above.
    for (const PsCustomColor& cc : customColors) {
      emitFormatted("%%%%+ %g %g %g %g ", cc.c, cc.m, cc.y, cc.k);
      std::string name = psStringText(cc.name.data(), static_cast<int>(cc.name.size()), false);
      emitBytes(name.data(), static_cast<int>(name.size()));
      emitText("\n");
    }
  }
  // Forms end without an EOF comment.
  if (outputMode != psModeForm) emitText("%%EOF\n");
}

// ---------------------------------------------------------------------------
// Resources and fonts

bool PSOutputDev::firstScan(const PdfObject& raw) {
  // Direct objects cannot be told apart from one another, so they are always scanned.
  if (!raw.isRef()) return true;
  // What a scan writes depends on whether it runs inside a glyph or tile
  // (image arrays are made only there), so an object is scanned at most
  // once in each of the two.
  const auto scanned = std::make_tuple(raw.getRefNum(), raw.getRefGen(), inGlyphOrTile);
  // The key includes inGlyphOrTile, so one object is scanned at most twice: once inside a glyph or
  // tile and once outside.
  if (!scannedObjects.insert(scanned).second) return false;
  // Scans recorded during a page are undone by the next beginPage, so each page scans its objects
  // afresh.
  if (pageBegun) pageScans.push_back(scanned);
  return true;
}

// Each form, pattern and resource dictionary that a reference names is
// scanned once per document: resources shared by many forms, at several
// levels, would otherwise be walked once per path that reaches them, which
// grows with the product of the levels' widths. A reference met again
// while its own scan runs (a cycle) is skipped the same way.
void PSOutputDev::scanResources(PdfDict* resources, int depth) {
  // The depth counts nested forms; each pattern starts its resources again at 0.
  if (depth > engineLimits.psResourceScanMaxDepth) {
    reportError(-1, "Resources nested too deeply (limit %d)", engineLimits.psResourceScanMaxDepth);
    return;
  }
  // Fonts and graphics-state fonts come before forms and patterns, so they are defined first.
  scanFonts(resources);
  scanStateFonts(resources);
  for (int pass = 0; pass < 2; ++pass) {
    PdfObject group;
    resources->lookup(pass == 0 ? "XObject" : "Pattern", &group);
    if (group.isDict()) {
      bool savedInGlyph = inGlyphOrTile;
      // Pattern cells are drawn as glyphs, so their forms are scanned under inGlyphOrTile; the
      // earlier value is restored afterwards.
      if (pass == 1) inGlyphOrTile = true;
      PdfDict* dict = group.getDict();
      // A tiling pattern's cell is drawn by an interpreter of its own, so
      // the forms it shows may nest as deep again as the page's: the scan
      // follows them as far, for as many patterns deep as are drawn.
      const bool pattern = pass == 1;
      // At patternMaxNesting, the entries of a pattern dictionary are skipped entirely.
      const bool patternRoom = !pattern || scanPatternDepth < engineLimits.patternMaxNesting;
      if (pattern && patternRoom) ++scanPatternDepth;
      for (int i = 0; patternRoom && i < dict->count(); ++i) {
        PdfObject raw;
        dict->rawValueAt(i, &raw);
        if (firstScan(raw)) {
          PdfObject value;
          raw.resolve(document, &value);
          // A pattern's resources start again at depth 0, a form's one level deeper.
          if (value.isStream()) scanResourcesOf(value.streamDict(), pattern ? 0 : depth + 1);
          value.release();
        }
        raw.release();
      }
      if (pattern && patternRoom) --scanPatternDepth;
      inGlyphOrTile = savedInGlyph;
    }
    group.release();
  }
}

void PSOutputDev::scanResourcesOf(PdfDict* owner, int depth) {
  PdfObject raw;
  owner->lookupRaw("Resources", &raw);
  // A Resources entry shared through a reference is walked once.
  if (firstScan(raw)) {
    PdfObject res;
    raw.resolve(document, &res);
    if (res.isDict()) scanResources(res.getDict(), depth);
    res.release();
  }
  raw.release();
}

void PSOutputDev::scanFonts(PdfDict* resources) {
  PdfObject raw;
  resources->lookupRaw("Font", &raw);
  GfxFontTable* table = nullptr;
  // A Font dictionary shared through a reference is handled once.
  if (!firstScan(raw)) {
    raw.release();
    return;
  }
  if (raw.isDict()) {
    // An inline Font dictionary gives the table no reference.
    table = new GfxFontTable(document, nullptr, raw.getDict());
  } else if (raw.isRef()) {
    PdfObject obj;
    raw.resolve(document, &obj);
    if (obj.isDict()) {
      PdfRef ref = raw.getRef();
      table = new GfxFontTable(document, &ref, obj.getDict());
    }
    obj.release();
  }
  raw.release();
  if (!table) return;
  for (int i = 0; i < table->count(); ++i) {
    // Null entries, fonts the table could not make, are skipped.
    if (table->fontAt(i)) prepareFont(table->fontAt(i), resources);
  }
  // prepareFont keeps keys and names only, never the font objects, so the table can go.
  delete table;
}

void PSOutputDev::scanStateFonts(PdfDict* resources) {
  PdfObject group;
  resources->lookup("ExtGState", &group);
  PdfDict* states = group.isDict() ? group.getDict() : nullptr;
  for (int i = 0; states && i < states->count(); ++i) {
    PdfObject raw;
    states->rawValueAt(i, &raw);
    PdfObject state, entry, fontObj, size;
    // All four start empty so the releases at the end of the loop hold on every path.
    state.makeNone();
    entry.makeNone();
    fontObj.makeNone();
    size.makeNone();
    // An entry already scanned leaves state empty, and nothing further is done with it.
    if (firstScan(raw)) raw.resolve(document, &state);
    if (state.isDict()) state.dictLookup("Font", &entry);
    // Only what "gs" accepts sets a font: a font and a numeric size.
    if (entry.isArray() && entry.arrayCount() == 2) {
      entry.arrayGet(1, &size);
      if (size.isNumber()) entry.arrayGetRaw(0, &fontObj);
    }
    if (fontObj.isRef()) {
      // The font the content's "gs" selects: the document's one font of
      // that dictionary, which also serves every resource that names it.
      std::shared_ptr<GfxFont> font = GfxFontCache::of(document)->fontAt(document, fontObj.getRef(), states->keyAt(i));
      // The font comes from the document's shared cache, the same object the content's "gs" gets.
      if (font) prepareFont(font.get(), resources);
    } else if (fontObj.isDict()) {
      // An inline font dictionary cannot be looked up by reference and is built from its text.
      prepareDirectStateFont(fontObj, states->keyAt(i), resources);
    }
    size.release();
    fontObj.release();
    entry.release();
    state.release();
    raw.release();
  }
  group.release();
}

// A font written inline has no reference: it is known by what it is made of
// (fontKey), whatever number it is given here. Files repeat one such
// dictionary in the graphics states of many pages; one written alike is
// built once, and again only when a page must define it anew.
void PSOutputDev::prepareDirectStateFont(const PdfObject& fontObj, const char* tag, PdfDict* resources) {
  std::string text;
  appendDirectObjectText(fontObj, &text);
  auto known = directStateFontKeys.find(text);
  // A text seen before is skipped when its font could not be built (empty key) or its key is still
  // defined; a key that beginPage forgot is built again.
  if (known != directStateFontKeys.end() && (known->second.empty() || fontsSeen.count(known->second))) return;
  // Generation 999999 lies above fontKey's 100000 cutoff, so the key is made from the font's
  // content.
  std::unique_ptr<GfxFont> font(GfxFont::fromFontDict(document, tag, PdfRef{0, 999999}, fontObj.getDict()));
  std::string key;
  if (font->isOk()) {
    key = fontKey(font.get());
    prepareFont(font.get(), resources);
  }
  // An empty key is stored for a font that is not ok, so it is never tried again.
  directStateFontKeys[text] = key;
}

bool PSOutputDev::fontSeen(GfxFont* font) { return fontsSeen.count(fontKey(font)) != 0; }

// A font dictionary written inline in a resource dictionary has no object
// number: the font table invents one, and inline fonts of other resource
// dictionaries get the same one. Such a font is named by what its
// definition is made of, so that two inline fonts share a name only when
// they would be defined alike.
std::string PSOutputDev::fontKey(GfxFont* font) {
  PdfRef id = font->id();
  // An ordinary reference gives "F12_0" for object 12, generation 0.
  if (id.num >= 0 && id.gen < 100000) return "F" + std::to_string(id.num) + "_" + std::to_string(id.gen);
  std::string made;
  auto add = [&made](const std::string& piece) {
    // Each piece carries its length, as "2:ab", so neighbouring pieces can never run together into
    // the same text.
    made += std::to_string(piece.size());
    made += ':';
    made += piece;
  };
  add(std::to_string(static_cast<int>(font->kind())));
  add(font->name() ? font->name()->cString() : "");
  add(font->embeddedName() ? font->embeddedName()->cString() : "");
  add(std::to_string(font->embeddedFileRef().num) + " " + std::to_string(font->embeddedFileRef().gen));
  add(font->externalFile() ? font->externalFile()->cString() : "");
  add(std::to_string(font->flags()) + " " + std::to_string(font->writingMode()));
  char number[32];
  for (int i = 0; i < 6; ++i) {
    // %.17g keeps every distinct matrix entry distinct in the text.
    std::snprintf(number, sizeof number, "%.17g", font->fontMatrix()[i]);
    add(number);
  }
  if (font->isComposite()) {
    GfxCIDFont* cid = static_cast<GfxCIDFont*>(font);
    add(cid->collectionName() ? cid->collectionName()->cString() : "");
    if (cid->cidToGlyph()) {
      // The CID-to-glyph table is compared byte for byte.
      add(std::string(reinterpret_cast<const char*>(cid->cidToGlyph()),
                      sizeof(unsigned short) * static_cast<size_t>(cid->cidToGlyphLength())));
    }
  } else {
    Gfx8BitFont* f8 = static_cast<Gfx8BitFont*>(font);
    add(f8->hasEncoding() ? "1" : "0");
    for (int code = 0; code < 256; ++code) {
      // Every code's glyph name and width enter the key, so fonts differing in any one code get
      // different names.
      add(f8->glyphNames()[code] ? f8->glyphNames()[code] : "");
      std::snprintf(number, sizeof number, "%.17g", f8->widths()[code]);
      add(number);
    }
    // Type 3 glyph procedures count by reference only; a direct procedure adds an empty piece.
    if (PdfDict* procs = f8->glyphProcedures()) {
      for (int i = 0; i < procs->count(); ++i) {
        PdfObject raw;
        procs->rawValueAt(i, &raw);
        add(procs->keyAt(i));
        add(raw.isRef() ? std::to_string(raw.getRefNum()) + " " + std::to_string(raw.getRefGen()) : "");
        raw.release();
      }
    }
  }
  auto found = inlineFontNames.find(made);
  if (found != inlineFontNames.end()) return found->second;
  // Names run Fi0, Fi1 and so on in order of first appearance; the same content always gets the
  // same name for the device's life.
  std::string key = "Fi" + std::to_string(inlineFontNames.size());
  inlineFontNames.emplace(made, key);
  return key;
}

std::string PSOutputDev::sanitizeFontName(const char* name) {
  std::string out;
  // A leading digit gets an "f": "3of9" becomes "f3of9".
  if (name[0] >= '0' && name[0] <= '9') out += 'f';
  return out + psNameText(name);
}

void PSOutputDev::emitName(const char* name) {
  std::string text = psNameText(name);
  emitBytes(text.data(), static_cast<int>(text.size()));
}

// Defines a font under "F<num>_<gen>": the PostScript font that the
// configuration names for it, else its own font program or Type 3 glyph
// procedures written into the output, else a standard font (scaled to the
// width of its "m" when it is not one of the fourteen), or for a composite
// font the configured 16-bit font.
void PSOutputDev::prepareFont(GfxFont* font, PdfDict* parentResources) {
  const std::string key = fontKey(font);
  // Each key is defined once, until beginPage forgets the fonts of the page before.
  if (!fontsSeen.insert(key).second) return;
  // Fonts first defined inside a page are noted, so the next page forgets them.
  if (pageBegun) pageFonts.insert(key);
  EngineSettings* settings = globalSettings();
  const ByteString* name = font->name();
  std::string psName;
  double xs = 1, ys = 1;
  // A font named in the configuration is used before any embedded program.
  PsFontEntry* entry = name && settings ? settings->findPsFont(name) : nullptr;
  bool substituted = true;
  if (entry) {
    psName = entry->psFontName->cString();
    substituted = false;
  } else {
    bool vertical = false;
    psName = embeddedFont(font, parentResources, &vertical);
    substituted = psName.empty();
  }
  // A composite font with a PostScript font of its own is made as a 16-bit font; codes 4 and 5
  // (level 3) use the L3 procedure.
  if (!substituted && font->isComposite()) {
    emitFormatted("/%s /", key.c_str());
    emitName(psName.c_str());
    emitFormatted(" %d %s\n", font->writingMode(), languageLevel >= 4 ? "pdfMakeFont16L3" : "pdfMakeFont16");
    return;
  }
  if (substituted && font->isComposite()) {
    GfxCIDFont* cid = static_cast<GfxCIDFont*>(font);
    PsFontEntry* entry16 =
        settings ? settings->findPsFont16(name, cid->collectionName(), font->writingMode()) : nullptr;
    if (entry16) {
      emitFormatted("/%s /", key.c_str());
      emitName(entry16->psFontName->cString());
      emitFormatted(" %d %s\n", font->writingMode(), languageLevel >= 4 ? "pdfMakeFont16L3" : "pdfMakeFont16");
      if (entry16->encoding) {
        // The map is only checked for existence and released here; drawTextString looks it up
        // again for each string.
        UnicodeOutputMap* map = settings->unicodeMap(entry16->encoding);
        if (map) {
          map->release();
          // The substitute is a font of another encoding: text in this font
          // is written through that encoding (drawTextString).
          cidEncodings.emplace_back(key, entry16->encoding->cString());
        } else {
          reportError(-1, "Couldn't find Unicode map for 16-bit font encoding '%s'", entry16->encoding->cString());
        }
      }
      return;
    }
    // After this report the composite font falls through to the 8-bit substitution below.
    reportError(-1, "Couldn't find a font to substitute for '%s' ('%s' character collection)",
                name ? name->cString() : "(unnamed)",
                cid->collectionName() ? cid->collectionName()->cString() : "(unknown)");
  }
  if (psName.empty()) {
    for (const char* std14 : kStandardFontNames) {
      // The name is compared exactly; a match keeps the standard font unscaled.
      if (name && !name->compareCString(std14)) psName = std14;
    }
    if (psName.empty()) {
      // Fixed-width fonts take base 8 and serif fonts base 4, the rest 0.
      int i = font->isFixedWidth() ? 8 : font->isSerif() ? 4 : 0;
      if (font->isBold()) i += 2;
      if (font->isItalic()) i += 1;
      psName = kFontSubstitutes[i].name;
      if (!font->isComposite()) {
        Gfx8BitFont* f8 = static_cast<Gfx8BitFont*>(font);
        double w = 0;
        // The first code whose glyph name is "m" gives the width.
        for (int code = 0; code < 256; ++code) {
          const char* g = f8->glyphNames()[code];
          if (g && !std::strcmp(g, "m")) {
            w = f8->widths()[code];
            break;
          }
        }
        // A width of 0.5 against Helvetica's 0.833 gives xs 0.6; with no "m", w stays 0, xs is 0,
        // fails the test and becomes 1, as does a NaN.
        xs = w / kFontSubstitutes[i].mWidth;
        if (!(xs >= 0.1)) xs = 1;
      }
    }
  }
  emitFormatted("/%s /", key.c_str());
  emitName(psName.c_str());
  // ys is never changed; only the width is scaled.
  emitFormatted(" %g %g\n", xs, ys);
  Gfx8BitFont* f8 = font->isComposite() ? nullptr : static_cast<Gfx8BitFont*>(font);
  // 32 lines of 8 names make the 256-entry encoding array.
  for (int line = 0; line < 32; ++line) {
    emitText(line == 0 ? "[ " : "  ");
    for (int j = 0; j < 8; ++j) {
      int code = line * 8 + j;
      const char* g = f8 ? f8->glyphNames()[code] : nullptr;
      char hexName[8];
      // A TrueType font with no encoding and its own program gets names from its codes, as code 65
      // gives "c41".
      if (f8 && font->kind() == GfxFontKind::trueType && !f8->hasEncoding() && !substituted) {
        std::snprintf(hexName, sizeof hexName, "c%02x", code);
        g = hexName;
      } else if (!g || !*g) {
        g = ".notdef";
      }
      // An undefined code 32 still maps to "space".
      if (code == 32 && !std::strcmp(g, ".notdef")) g = "space";
      emitText("/");
      emitName(g);
    }
    emitText(line == 31 ? "]\n" : "\n");
  }
  emitText("pdfMakeFont\n");
}

// ---------------------------------------------------------------------------
// Graphics state

void PSOutputDev::pushState(GfxDrawState* state) { emitText("q\n"); }
// Each pushState's "q" is matched by one "Q" here.
void PSOutputDev::popState(GfxDrawState* state) { emitText("Q\n"); }

// %g would print "nan" or "inf", which the printer cannot read, so those become 0.
double PSOutputDev::finiteOrZero(double v) { return std::isfinite(v) ? v : 0; }

void PSOutputDev::emitMatrix(const char* before, const double m[6], const char* after) {
  emitFormatted("%s[%g %g %g %g %g %g]%s", before, finiteOrZero(m[0]), finiteOrZero(m[1]), finiteOrZero(m[2]),
                finiteOrZero(m[3]), finiteOrZero(m[4]), finiteOrZero(m[5]), after);
}

void PSOutputDev::changeTransform(GfxDrawState* state, double m11, double m12, double m21, double m22, double m31,
                                  double m32) {
  const double m[6] = {m11, m12, m21, m22, m31, m32};
  emitMatrix("", m, " cm\n");
}

void PSOutputDev::changeLineDash(GfxDrawState* state) {
  emitText("[");
  for (int i = 0; i < state->dashCount(); ++i) {
    double v = finiteOrZero(state->dashArray()[i]);
    // Zero dash lengths are written as 1: [0 3] becomes [1 3].
    emitFormatted(i == 0 ? "%g" : " %g", v == 0 ? 1 : v);
  }
  emitFormatted("] %g d\n", finiteOrZero(state->dashPhase()));
}

void PSOutputDev::changeFlatness(GfxDrawState* state) { emitFormatted("%d i\n", state->flatness()); }
void PSOutputDev::changeLineJoin(GfxDrawState* state) { emitFormatted("%d j\n", state->lineJoin()); }
void PSOutputDev::changeLineCap(GfxDrawState* state) { emitFormatted("%d J\n", state->lineCap()); }
void PSOutputDev::changeMiterLimit(GfxDrawState* state) {
  // The printer takes no limit below 1 (setmiterlimit's range): one not
  // finite, which counts as 0, or below 1 is written as 1.
  emitFormatted("%g M\n", std::fmax(1, finiteOrZero(state->miterLimit())));
}
void PSOutputDev::changeLineWidth(GfxDrawState* state) {
  emitFormatted("%g w\n", finiteOrZero(state->lineWidth()));
}

// ---------------------------------------------------------------------------
// Text state and text

void PSOutputDev::changeFont(GfxDrawState* state) {
  GfxFont* font = state->font();
  if (!font) return;
  // A font that the resource scan did not reach (resources that only the
  // content finds, the fallback of a font the file lost) is defined where
  // it is used, once in each page that uses it.
  if (!fontSeen(font)) prepareFont(font, nullptr);
  double size = finiteOrZero(state->fontSize());
  // A size of 0, or one not finite, becomes 0.00001, keeping its sign otherwise.
  if (std::fabs(size) < 0.00001) size = 0.00001;
  // fontKey gives the same name prepareFont defined the font under.
  emitFormatted("/%s %g Tf\n", fontKey(font).c_str(), size);
}

void PSOutputDev::changeTextMatrix(GfxDrawState* state) {
  const double* t = state->textMatrix();
  double m[6];
  for (int i = 0; i < 6; ++i) m[i] = finiteOrZero(t[i]);
  // A matrix that squeezes text to nothing (an entry not finite counts as
  // 0) is written as a tiny one, which the printer can still invert.
  if (!(std::fabs(m[0] * m[3] - m[1] * m[2]) >= 0.00001)) {
    emitFormatted("[0.00001 0 0 0.00001 %g %g] Tm\n", m[4], m[5]);
    return;
  }
  emitMatrix("", m, " Tm\n");
}

void PSOutputDev::changeCharSpacing(GfxDrawState* state) {
  emitFormatted("%g Tc\n", finiteOrZero(state->charSpacing()));
}
void PSOutputDev::changeTextRenderMode(GfxDrawState* state) {
  // A stroked glyph outline depends on the line width the glyph is shown
  // with, so a Type 3 glyph that strokes text is not cached.
  int mode = state->renderMode() & 3;
  // The low two bits select the mode, so modes 5 and 6 count as well.
  if (mode == 1 || mode == 2) glyphCacheable = false;
  emitFormatted("%d Tr\n", state->renderMode());
}
void PSOutputDev::changeTextRise(GfxDrawState* state) { emitFormatted("%g Ts\n", finiteOrZero(state->rise())); }
void PSOutputDev::changeWordSpacing(GfxDrawState* state) {
  emitFormatted("%g Tw\n", finiteOrZero(state->wordSpacing()));
}

void PSOutputDev::changeHorizontalScale(GfxDrawState* state) {
  double h = finiteOrZero(state->horizontalScaling());
  // A scale below 0.01 in size, either sign, becomes 0.01.
  if (std::fabs(h) < 0.01) h = 0.01;
  emitFormatted("%g Tz\n", h);
}

void PSOutputDev::changeTextPosition(GfxDrawState* state) {
  emitFormatted("%g %g Td\n", finiteOrZero(state->lineStartX()), finiteOrZero(state->lineStartY()));
}

void PSOutputDev::shiftText(GfxDrawState* state, double shift) {
  // Vertical fonts use the V form of the shift.
  bool vertical = state->font() && state->font()->writingMode() == 1;
  emitFormatted(vertical ? "%g TJmV\n" : "%g TJm\n", finiteOrZero(shift));
}

void PSOutputDev::emitString(const char* bytes, int length) {
  std::string out = psStringText(bytes, length);
  emitBytes(out.data(), static_cast<int>(out.size()));
}

void PSOutputDev::drawTextString(GfxDrawState* state, ByteString* text) {
  EngineSettings* settings = globalSettings();
  // psSkipText drops all text.
  if (settings && settings->psSkipText()) return;
  // Invisible text (mode 3), empty strings and strings with no font write nothing.
  if (state->renderMode() == 3 || text->length() == 0 || !state->font()) return;
  glyphCacheable = false;  // how far text in a Type 3 glyph reaches is not known here
  GfxFont* font = state->font();
  bool composite = font->isComposite();
  // A substituted 16-bit font takes its characters in the substitute's
  // encoding: each character's Unicode values through that output map.
  UnicodeOutputMap* map = nullptr;
  // The search runs only for composite fonts when some substitute encoding was registered.
  if (composite && settings && !cidEncodings.empty()) {
    const std::string key = fontKey(font);
    for (const auto& e : cidEncodings) {
      if (e.first == key) {
        ByteString encoding(e.second.c_str());
        map = settings->unicodeMap(&encoding);
        break;
      }
    }
  }
  std::string output;
  int count = 0;
  double sumX = 0, sumY = 0;
  const char* p = text->cString();
  int left = text->length();
  while (left > 0) {
    unsigned code;
    uint32_t unicode[8];
    int unicodeCount = 0;
    double dx, dy, ox, oy;
    int n = font->decodeNextChar(p, left, &code, unicode, 8, &unicodeCount, &dx, &dy, &ox, &oy);
    // A decoder result below 1 still advances one byte, so the loop always ends.
    if (n < 1) n = 1;
    if (composite && map) {
      // Each Unicode value is encoded separately; a failed encoding adds nothing.
      for (int k = 0; k < unicodeCount && k < 8; ++k) {
        unsigned char bytes[8];
        int length = map->encode(unicode[k], bytes, sizeof bytes);
        output.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length > 0 ? length : 0));
      }
      // With a map, the count is of Unicode values, not of character codes.
      count += unicodeCount;
    } else if (composite) {
      // Without a map, each code is written as two bytes, high byte first: 0x1234 gives 0x12 0x34.
      output += static_cast<char>((code >> 8) & 0xff);
      output += static_cast<char>(code & 0xff);
      ++count;
    }
    sumX += dx;
    sumY += dy;
    p += n;
    left -= n;
  }
  if (map) map->release();
  // The advance is the summed advances times the font size, with horizontal scaling on x only.
  double dx = finiteOrZero(sumX * state->fontSize() * state->horizontalScaling());
  double dy = finiteOrZero(sumY * state->fontSize());
  if (composite) {
    // A composite string that produced no bytes writes nothing.
    if (!output.empty()) {
      emitString(output.data(), static_cast<int>(output.size()));
      if (font->writingMode() == 1) {
        emitFormatted(" %d %g Tj16V\n", count, dy);
      } else {
        emitFormatted(" %d %g Tj16\n", count, dx);
      }
    }
  } else {
    // 8-bit text is written byte for byte, with the computed advance after it.
    emitString(text->cString(), text->length());
    emitFormatted(" %g Tj\n", dx);
  }
  // Modes 4 to 7 add the text to the clip; finishTextObject emits Tclip once the text object ends.
  if (state->renderMode() & 4) textClipPending = true;
}

void PSOutputDev::finishTextObject(GfxDrawState* state) {
  if (textClipPending) {
    emitText("Tclip\n");
    textClipPending = false;
  }
}

// ---------------------------------------------------------------------------
// Paths

void PSOutputDev::emitPath(const GfxPathSet* path) {
  // One closed part of five points that traces an axis-aligned rectangle is written as a single
  // re.
  if (path->partCount() == 1) {
    const GfxPathPart* p = path->part(0);
    if (p->pointCount() == 5 && p->x(0) == p->x(4) && p->y(0) == p->y(4)) {
      double x0 = p->x(0), y0 = p->y(0), x1 = p->x(1), y1 = p->y(1), x2 = p->x(2), y2 = p->y(2),
             x3 = p->x(3), y3 = p->y(3);
      // (0,0) (0,10) (20,10) (20,0) (0,0) matches here and gives "0 0 20 10 re".
      if (x0 == x1 && x2 == x3 && y0 == y3 && y1 == y2) {
        emitFormatted("%g %g %g %g re\n", x0 < x2 ? x0 : x2, y0 < y1 ? y0 : y1, std::fabs(x2 - x0),
                      std::fabs(y1 - y0));
        return;
      }
      // The other direction: (0,0) (20,0) (20,10) (0,10) (0,0) gives the same rectangle.
      if (x0 == x3 && x1 == x2 && y0 == y1 && y2 == y3) {
        emitFormatted("%g %g %g %g re\n", x0 < x1 ? x0 : x1, y0 < y2 ? y0 : y2, std::fabs(x1 - x0),
                      std::fabs(y2 - y0));
        return;
      }
    }
  }
  for (int i = 0; i < path->partCount(); ++i) {
    const GfxPathPart* p = path->part(i);
    int n = p->pointCount();
    if (n < 1) continue;
    emitFormatted("%g %g m\n", p->x(0), p->y(0));
    int j = 1;
    while (j < n) {
      // A curve takes three points; a curve point without two more after it is written as a line.
      if (p->isCurvePoint(j) && j + 2 < n) {
        emitFormatted("%g %g %g %g %g %g c\n", p->x(j), p->y(j), p->x(j + 1), p->y(j + 1), p->x(j + 2),
                      p->y(j + 2));
        j += 3;
      } else {
        emitFormatted("%g %g l\n", p->x(j), p->y(j));
        ++j;
      }
    }
    if (p->isClosed()) emitText("h\n");
  }
}

void PSOutputDev::strokePath(GfxDrawState* state) {
  noteGlyphPath(state, true);
  emitPath(state->path());
  emitText("S\n");
}

void PSOutputDev::fillPath(GfxDrawState* state) {
  noteGlyphPath(state, false);
  emitPath(state->path());
  emitText("f\n");
}

void PSOutputDev::fillPathEvenOdd(GfxDrawState* state) {
  noteGlyphPath(state, false);
  emitPath(state->path());
  emitText("f*\n");
}

void PSOutputDev::clipToPath(GfxDrawState* state) {
  emitPath(state->path());
  emitText("W\n");
}

void PSOutputDev::clipToPathEvenOdd(GfxDrawState* state) {
  emitPath(state->path());
  emitText("W*\n");
}

// ---------------------------------------------------------------------------
// PostScript XObjects: code from the document, passed on only when the
// configuration allows it.

void PSOutputDev::passPostScript(Stream* psStream, Stream* level1Stream) {
  // The document's code may draw anything, so a glyph holding it is not cached.
  glyphCacheable = false;
  EngineSettings* settings = globalSettings();
  if (!settings || !settings->psPassPostScript()) {
    // The skip is reported once per device, however many XObjects are dropped.
    if (!postScriptSkipReported) {
      reportError(-1, "PostScript XObject skipped: passing document code through is off (psPassPostScript)");
      postScriptSkipReported = true;
    }
    return;
  }
  // Level 1 output uses the level-1 alternative when the document gives one.
  Stream* str = languageLevel <= 1 && level1Stream ? level1Stream : psStream;
  str->reset();
  char buf[4096];
  int n = 0;
  int c;
  while ((c = str->readChar()) != -1) {
    // The code is copied 4096 bytes at a time.
    buf[n++] = static_cast<char>(c);
    if (n == static_cast<int>(sizeof buf)) {
      emitBytes(buf, n);
      n = 0;
    }
  }
  emitBytes(buf, n);
  str->close();
}

// ---------------------------------------------------------------------------
// Tiling patterns: the cell becomes glyph "x" of a Type 3 font, shown on
// the grid of cells.

void PSOutputDev::fillTilingPattern(GfxDrawState* state, PdfObject* cellContents, int paintType, PdfDict* resources,
                                    double matrix[6], double bbox[4], int x0, int y0, int x1, int y1,
                                    double xStep, double yStep) {
  glyphCacheable = false;  // the reach of a pattern's cells in a Type 3 glyph is not followed
  // The product is taken in doubles so it cannot overflow: 100000 by 100000 cells gives 1e10.
  double cells = (static_cast<double>(x1) - x0) * (static_cast<double>(y1) - y0);
  if (cells > static_cast<double>(engineLimits.tilingMaxCells)) {
    reportError(-1, "Too many tiling pattern cells (limit %lld)", engineLimits.tilingMaxCells);
    return;
  }
  if (tilingDepth >= engineLimits.patternMaxNesting) {
    reportError(-1, "Tiling patterns nested too deeply (limit %d)", engineLimits.patternMaxNesting);
    return;
  }
  emitText("8 dict begin\n");
  emitText("/FontType 3 def\n");
  emitText("/FontMatrix [1 0 0 1 0 0] def\n");
  emitFormatted("/FontBBox [%g %g %g %g] def\n", bbox[0], bbox[1], bbox[2], bbox[3]);
  emitText("/Encoding 256 array def\n");
  emitText("  0 1 255 { Encoding exch /.notdef put } for\n");
  // Code 120 ("x" in ASCII) is the only glyph the font defines.
  emitText("  Encoding 120 /x put\n");
  emitText("/BuildGlyph {\n");
  emitText("  exch /CharProcs get exch\n");
  emitText("  2 copy known not { pop /.notdef } if\n");
  emitText("  get exec\n");
  emitText("} bind def\n");
  emitText("/BuildChar {\n");
  emitText("  1 index /Encoding get exch get\n");
  emitText("  1 index /BuildGlyph get exec\n");
  emitText("} bind def\n");
  emitText("/CharProcs 1 dict def\n");
  emitText("CharProcs begin\n");
  PdfRect box = {bbox[0], bbox[1], bbox[2], bbox[3]};
  ContentInterpreter* interp = new ContentInterpreter(document, this, resources, &box, nullptr, nullptr);
  emitText("/x {\n");
  if (paintType == 2) {
    // An uncoloured pattern (paint type 2) uses setcachedevice, so the cell takes the current
    // colour; a coloured one uses setcharwidth and keeps its own colours.
    emitFormatted("%g 0 %g %g %g %g setcachedevice\n", xStep, bbox[0], bbox[1], bbox[2], bbox[3]);
  } else {
    emitFormatted("%g 0 setcharwidth\n", xStep);
  }
  bool savedInGlyph = inGlyphOrTile;
  inGlyphOrTile = true;
  // The depth rises while the cell is drawn, so nested patterns meet the limit and take their own
  // font names: the outer at depth 0 defines lumoTile0, a pattern inside its cell lumoTile1.
  ++tilingDepth;
  interp->interpretContents(cellContents, true);
  delete interp;
  --tilingDepth;
  inGlyphOrTile = savedInGlyph;
  emitText("} def\n");
  emitText("end\n");
  emitText("currentdict end\n");
  emitFormatted("/lumoTile%d exch definefont pop\n", tilingDepth);
  emitFormatted("/lumoTile%d findfont setfont\n", tilingDepth);
  emitMatrix("gsave ", matrix, " concat\n");
  // Rows y0 to y1 - 1 start at x0 * xStep, row * yStep; each shows x1 - x0 glyphs, each advancing
  // by the glyph's width xStep.
  emitFormatted("%d 1 %d { %g exch %g mul m %d 1 %d { pop (x) show } for } for\n", y0, y1 - 1, x0 * xStep, yStep,
                x0, x1 - 1);
  emitText("grestore\n");
}

// ---------------------------------------------------------------------------
// Shadings

namespace {

// "/func" over one function, or over one function per colour component
// whose inputs are copied for each: copyOp "2 copy" or "dup", rollOp
// "3 1 roll" or "exch".
void emitShadingFunctions(PSOutputDev* dev, const GfxShading* shading, const char* copyOp, const char* rollOp) {
  // A single function takes all inputs and returns every component.
  int n = shading->functionCount();
  if (n == 1) {
    dev->emitText("/func ");
    dev->emitFunction(shading->function(0));
    dev->emitText("def\n");
    return;
  }
  dev->emitText("/func {\n");
  for (int i = 0; i < n; ++i) {
    // All but the last function copy the inputs first, and the roll puts each result beneath them,
    // so the next function still finds its inputs.
    if (i < n - 1) dev->emitFormatted("%s\n", copyOp);
    dev->emitFunction(shading->function(i));
    dev->emitText("exec\n");
    if (i < n - 1) dev->emitFormatted("%s\n", rollOp);
  }
  dev->emitText("} def\n");
}

}  // namespace

void PSOutputDev::paintFunctionShading(GfxDrawState* state, GfxFunctionShading* shading) {
  // A shading in a glyph is not cached, keeping its colours.
  glyphCacheable = false;  // a shading in a Type 3 glyph keeps its colours
  const double* mat = shading->matrix();
  double x0, y0, x1, y1;
  shading->domain(&x0, &y0, &x1, &y1);
  emitMatrix("/mat ", mat, " def\n");
  emitFormatted("/n %d def\n", shading->colorSpace()->componentCount());
  emitShadingFunctions(this, shading, "2 copy", "3 1 roll");
  emitFormatted("%g %g %g %g 0 funcSH\n", x0, y0, x1, y1);
}

void PSOutputDev::paintAxialShading(GfxDrawState* state, GfxAxialShading* shading) {
  glyphCacheable = false;
  double xMin, yMin, xMax, yMax;
  // The clip box bounds the parameter range the shading must cover.
  state->clipBoxInUserSpace(&xMin, &yMin, &xMax, &yMax);
  double x0, y0, x1, y1;
  shading->coords(&x0, &y0, &x1, &y1);
  double dx = x1 - x0, dy = y1 - y0;
  double t0 = shading->domainStart(), t1 = shading->domainEnd();
  double tMin = 0, tMax = 0;
  double mul = dx * dx + dy * dy;
  // A zero-length axis leaves both ends at 0.
  if (mul != 0) {
    const double cx[4] = {xMin, xMin, xMax, xMax};
    const double cy[4] = {yMin, yMax, yMin, yMax};
    for (int i = 0; i < 4; ++i) {
      // Each corner is projected onto the axis: with the axis from (0,0) to (100,0) and a clip
      // from 0 to 200, t runs from 0 to 2.
      double t = ((cx[i] - x0) * dx + (cy[i] - y0) * dy) / mul;
      if (i == 0 || t < tMin) tMin = t;
      if (i == 0 || t > tMax) tMax = t;
    }
  }
  // Without extension, the range stays within 0 and 1.
  if (tMin < 0 && !shading->extendStart()) tMin = 0;
  if (tMax > 1 && !shading->extendEnd()) tMax = 1;
  emitFormatted("/t0 %g def\n", t0);
  emitFormatted("/t1 %g def\n", t1);
  emitFormatted("/dt %g def\n", t1 - t0);
  emitFormatted("/x0 %g def\n", x0);
  emitFormatted("/y0 %g def\n", y0);
  emitFormatted("/dx %g def\n", dx);
  emitFormatted("/x1 %g def\n", x1);
  emitFormatted("/y1 %g def\n", y1);
  emitFormatted("/dy %g def\n", dy);
  emitFormatted("/xMin %g def\n", xMin);
  emitFormatted("/yMin %g def\n", yMin);
  emitFormatted("/xMax %g def\n", xMax);
  emitFormatted("/yMax %g def\n", yMax);
  emitFormatted("/n %d def\n", shading->colorSpace()->componentCount());
  emitShadingFunctions(this, shading, "dup", "exch");
  emitFormatted("%g %g 0 axialSH\n", tMin, tMax);
}

void PSOutputDev::paintRadialShading(GfxDrawState* state, GfxRadialShading* shading) {
  glyphCacheable = false;
  double x0, y0, r0, x1, y1, r1;
  shading->coords(&x0, &y0, &r0, &x1, &y1, &r1);
  double t0 = shading->domainStart(), t1 = shading->domainEnd();
  double xMin, yMin, xMax, yMax;
  state->clipBoxInUserSpace(&xMin, &yMin, &xMax, &yMax);
  // The distance from a point to the clip box's farthest corner.
  auto farthest = [&](double x, double y) {
    double ax = (x - xMin) * (x - xMin), bx = (x - xMax) * (x - xMax);
    double ay = (y - yMin) * (y - yMin), by = (y - yMax) * (y - yMax);
    return std::sqrt((ax > bx ? ax : bx) + (ay > by ? ay : by));
  };
  double sMin = 0, sMax = 1;
  if (shading->extendStart()) {
    // A growing circle extended backwards stops where its radius reaches 0: r0 10 and r1 30 give
    // -0.5.
    if (r0 < r1) {
      sMin = -r0 / (r1 - r0);
    } else if (r1 != r0) {
      // A shrinking circle extended backwards runs until it covers the clip box, at most to -20.
      double s = (farthest(x0, y0) - r0) / (r1 - r0);
      sMin = s <= 0 ? (s < -20 ? -20 : s) : 0;
    }
  }
  if (shading->extendEnd()) {
    if (r1 < r0) {
      // A circle shrinking towards the end stops where its radius reaches 0: r0 30 and r1 10 give
      // 1.5.
      sMax = -r0 / (r1 - r0);
    } else if (r1 > r0) {
      // A growing circle extends until it covers the farthest corner, at most to 20.
      double s = (farthest(x1, y1) - r0) / (r1 - r0);
      sMax = s >= 1 ? (s > 20 ? 20 : s) : 1;
    }
  }
  emitFormatted("/x0 %g def\n", x0);
  emitFormatted("/x1 %g def\n", x1);
  emitFormatted("/dx %g def\n", x1 - x0);
  emitFormatted("/y0 %g def\n", y0);
  emitFormatted("/y1 %g def\n", y1);
  emitFormatted("/dy %g def\n", y1 - y0);
  emitFormatted("/r0 %g def\n", r0);
  emitFormatted("/r1 %g def\n", r1);
  emitFormatted("/dr %g def\n", r1 - r0);
  emitFormatted("/t0 %g def\n", t0);
  emitFormatted("/t1 %g def\n", t1);
  emitFormatted("/dt %g def\n", t1 - t0);
  emitFormatted("/n %d def\n", shading->colorSpace()->componentCount());
  emitShadingFunctions(this, shading, "dup", "exch");
  emitFormatted("%g %g 0 radialSH\n", sMin, sMax);
}

// ---------------------------------------------------------------------------
// Functions as PostScript procedures

void PSOutputDev::emitFunction(const Function* func) {
  switch (func->kind()) {
    case 0: {
      const SampledFunction* f = static_cast<const SampledFunction*>(func);
      int m = f->inputCount(), n = f->outputCount();
      // The counter gives each sample array a name of its own within the output.
      int k = functionCounter++;
      emitFormatted("/lumoSamples%d [\n", k);
      for (int i = 0; i < f->totalSamples(); ++i) emitFormatted("%g\n", f->sampleValues()[i]);
      emitText("] def\n");
      // Each input is mapped through Encode, clamped to the sample range, and split into floor
      // index, ceiling index and fraction, kept in two arrays.
      emitFormatted("{ %d array %d array %d 2 roll\n", 2 * m, m, m + 2);
      for (int i = m - 1; i >= 0; --i) {
        double dmin = f->domainMin(i), dmax = f->domainMax(i);
        // An empty domain gives scale 0; domain 0 to 1 with Encode 0 to 255 gives 255.
        double scale = dmax != dmin ? (f->encodeMax(i) - f->encodeMin(i)) / (dmax - dmin) : 0;
        emitFormatted("%g sub %g mul %g add\n", dmin, scale, f->encodeMin(i));
        // Indices are clamped to 0 through sampleSize - 1.
        emitFormatted("dup 0 lt { pop 0 } { dup %d gt { pop %d } if } ifelse\n", f->sampleSize(i) - 1,
                      f->sampleSize(i) - 1);
        emitText("dup floor cvi exch dup ceiling cvi exch 2 index sub\n");
        emitFormatted("%d index %d 3 2 roll put\n", i + 3, i);
        emitFormatted("%d index %d 3 2 roll put\n", i + 3, 2 * i + 1);
        emitFormatted("%d index %d 3 2 roll put\n", i + 2, 2 * i);
      }
      for (int i = 0; i < n; ++i) {
        // Each output reads the 2 to the m corner samples around the point: four for two inputs.
        for (int j = 0; j < (1 << m); ++j) {
          emitFormatted("lumoSamples%d\n", k);
          emitFormatted("%d index %d get\n", i + j + 2, 2 * (m - 1) + ((j >> (m - 1)) & 1));
          for (int l = m - 2; l >= 0; --l) {
            emitFormatted("%d mul %d index %d get add\n", f->sampleSize(l), i + j + 3, 2 * l + ((j >> l) & 1));
          }
          // Samples are stored output by output within each point, so output i is at index times n
          // plus i.
          if (n > 1) emitFormatted("%d mul %d add ", n, i);
          emitText("get\n");
        }
        for (int j = 0; j < m; ++j) {
          // Each pass interpolates along one input, halving the corners, until one value is left.
          for (int k2 = 0; k2 < (1 << (m - j)); k2 += 2) {
            emitFormatted("%d index %d get dup\n", i + k2 / 2 + (1 << (m - j)) - k2, j);
            emitText("3 2 roll mul exch 1 exch sub 3 2 roll mul add\n");
            emitFormatted("%d 1 roll\n", k2 / 2 + (1 << (m - j)) - k2 - 1);
          }
        }
        // The value is mapped through Decode and then clamped to the Range.
        emitFormatted("%g mul %g add\n", f->decodeMax(i) - f->decodeMin(i), f->decodeMin(i));
        emitFormatted("dup %g lt { pop %g } { dup %g gt { pop %g } if } ifelse\n", f->rangeMin(i), f->rangeMin(i),
                      f->rangeMax(i), f->rangeMax(i));
      }
      emitFormatted("%d %d roll pop pop }\n", n + 2, n);
      break;
    }
    case 2: {
      const ExponentialFunction* f = static_cast<const ExponentialFunction*>(func);
      int n = f->outputCount();
      // The single input is clamped to the domain; output i is C0 + x^N * (C1 - C0).
      emitFormatted("{ dup %g lt { pop %g } { dup %g gt { pop %g } if } ifelse\n", f->domainMin(0), f->domainMin(0),
                    f->domainMax(0), f->domainMax(0));
      for (int i = 0; i < n; ++i) {
        emitFormatted("%d index %g exp %g mul %g add\n", i, f->exponent(), f->c1Values()[i] - f->c0Values()[i],
                      f->c0Values()[i]);
        // The clamp applies only when the function has a Range.
        if (f->hasRangeArray()) {
          emitFormatted("dup %g lt { pop %g } { dup %g gt { pop %g } if } ifelse\n", f->rangeMin(i),
                        f->rangeMin(i), f->rangeMax(i), f->rangeMax(i));
        }
      }
      emitFormatted("%d %d roll pop }\n", n + 1, n);
      break;
    }
    case 3: {
      const StitchingFunction* f = static_cast<const StitchingFunction*>(func);
      int c = f->functionCount();
      // Sub-functions are defined before the stitcher under names of the form lumoFunc<k>_<i>.
      int k = functionCounter++;
      for (int i = 0; i < c; ++i) {
        emitFunction(f->subFunction(i));
        emitFormatted("/lumoFunc%d_%d exch def\n", k, i);
      }
      const double* b = f->boundsValues();
      const double* e = f->encodeValues();
      emitFormatted("{ dup %g lt { pop %g } { dup %g gt { pop %g } if } ifelse\n", f->domainMin(0), f->domainMin(0),
                    f->domainMax(0), f->domainMax(0));
      for (int i = 0; i < c; ++i) {
        double span = b[i + 1] - b[i];
        // A zero-width subdomain gives scale 0.
        double scale = span != 0 ? (e[2 * i + 1] - e[2 * i]) / span : 0;
        if (i < c - 1) {
          // The first bound the input lies below picks the sub-function; the last one takes the
          // rest. Bounds 0, 0.5, 1 send 0.25 to function 0.
          emitFormatted("dup %g lt { %g sub %g mul %g add lumoFunc%d_%d } {\n", b[i + 1], b[i], scale, e[2 * i], k,
                        i);
        } else {
          emitFormatted("%g sub %g mul %g add lumoFunc%d_%d\n", b[i], scale, e[2 * i], k, i);
        }
      }
      // One closing ifelse for every branch opened above.
      for (int i = 0; i < c - 1; ++i) emitText("} ifelse\n");
      emitText("}\n");
      break;
    }
    case 4: {
      const PostScriptFunction* f = static_cast<const PostScriptFunction*>(func);
      const ByteString* code = f->codeText();
      // Only programs of numbers, braces and the listed operators are copied into the output.
      if (code && isCalculatorProgramSafe(code->cString())) {
        // The program's outputs are clipped to the range, as the engine's
        // own evaluation clips them.
        int n = f->outputCount();
        emitText("{\n");
        emitBytes(code->cString(), code->length());
        emitText(" exec\n");
        // Outputs are clamped from the top: each "n 1 roll" moves the clamped value to the bottom
        // of the n, so after n turns all are clamped and back in order.
        for (int i = n - 1; i >= 0; --i) {
          emitFormatted("dup %g lt { pop %g } { dup %g gt { pop %g } if } ifelse %d 1 roll\n", f->rangeMin(i),
                        f->rangeMin(i), f->rangeMax(i), f->rangeMax(i), n);
        }
        emitText("}\n");
      } else {
        // A program with anything else in it is not copied: its outputs
        // become the low ends of its ranges.
        reportError(-1, "Calculator function with unexpected tokens replaced by constant outputs");
        // The inputs are popped and the low end of each range pushed in their place.
        emitFormatted("{ %d { pop } repeat", f->inputCount());
        for (int i = 0; i < f->outputCount(); ++i) emitFormatted(" %g", f->rangeMin(i));
        emitText(" }\n");
      }
      break;
    }
    default:
      // Any other kind gives an empty procedure.
      emitText("{}\n");
      break;
  }
}
