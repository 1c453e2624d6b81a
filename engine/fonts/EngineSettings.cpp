/*
 * Builds the engine's settings object: built-in tables first, then values read from one
 * configuration file, then lookups that later code uses to find maps, CMaps, fonts and PostScript
 * options. The constructor opens the first regular file among the given name, ".lumorc" in the
 * home folder and "/usr/local/etc/lumorc", and passes it to readConfigFile. readConfigFile splits
 * the file into pieces, and parseLine sends each command to a parse method that checks the token
 * count and stores cloned strings in hashes and lists this object owns. Maps are read only when
 * first asked for and are then kept in caches. setGlobalSettings installs one object per thread,
 * and the destructor uninstalls it when it is the installed one.
 */
#include "fonts/EngineSettings.h"

#include <limits.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <string>

#include "CharDigits.h"
#include "TextLines.h"
#include "document/ErrorReport.h"
#include "document/FileSystem.h"
#include "document/PtrList.h"
#include "document/StringHash.h"
#include "fonts/BuiltinFonts.h"
#include "fonts/EncodingTables.h"

namespace {

// The settings that globalSettings returns. Each thread has its own pointer, which stays nullptr
// until setGlobalSettings is called on that thread.
thread_local EngineSettings* installedSettings = nullptr;

// A configuration line is read in pieces of at most 510 bytes.
const int kConfigPieceSize = 511;
// A "nameToUnicode" line is read in pieces of at most 255 bytes.
const int kNameToUnicodePieceSize = 256;

// The same six characters that isspace accepts in the C locale.
bool isConfigSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Splits a piece into ByteString tokens. A token that starts with a double
// or single quote runs to the next quote of the same kind (or the end) and
// may hold white space; the quotes are not part of it.
void tokenizeConfigPiece(const char* piece, PtrList* tokens) {
  const char* p = piece;
  while (*p) {
    while (*p && isConfigSpace(*p)) {
      ++p;
    }
    if (!*p) {
      break;
    }
    const char* start;
    if (*p == '"' || *p == '\'') {
      // The opening quote is skipped, so it is not part of the token. An empty pair such as ""
      // gives an empty token.
      char quote = *p++;
      start = p;
      while (*p && *p != quote) {
        ++p;
      }
    } else {
      start = p;
      while (*p && !isConfigSpace(*p)) {
        ++p;
      }
    }
    tokens->append(new ByteString(start, static_cast<int>(p - start)));
    // This skips the closing quote or the white space that ended the token. After a quoted token
    // the next character starts a new token even without a space between them, so "ab"cd gives ab
    // and then cd.
    if (*p) {
      ++p;  // the character that ended the token
    }
  }
}

void freeTokens(PtrList* tokens) {
  for (int i = 0; i < tokens->count(); ++i) {
    delete static_cast<ByteString*>(tokens->at(i));
  }
}

const ByteString* tokenAt(PtrList* tokens, int i) {
  return static_cast<const ByteString*>(tokens->at(i));
}

const char* tokenText(PtrList* tokens, int i) { return tokenAt(tokens, i)->cString(); }

// The decimal integer at the start of the text (an optional sign, then
// digits); 0 when there is none. Values beyond int saturate.
int leadingDecimal(const char* text) {
  const char* p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // A long long has room for the digits. Once the value passes INT_MAX + 1 it stops growing, so it
  // never goes above (INT_MAX + 1) * 10 + 9.
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (value <= static_cast<long long>(INT_MAX) + 1) {
      value = value * 10 + (*p - '0');
    }
  }
  // For example "-2147483648" builds 2147483648, which is INT_MAX + 1, then negates it to exactly
  // INT_MIN. "12abc" gives 12 and "abc" gives 0.
  if (negative) {
    value = -value;
  }
  if (value > INT_MAX) {
    return INT_MAX;
  }
  if (value < INT_MIN) {
    return INT_MIN;
  }
  return static_cast<int>(value);
}

// True when needle occurs anywhere in haystack (bytes, NULs included).
bool containsBytes(const ByteString* haystack, const ByteString* needle) {
  // An empty needle matches any haystack, because the loop runs once with i = 0 and memcmp of zero
  // bytes returns 0.
  int n = needle->length();
  int h = haystack->length();
  for (int i = 0; i + n <= h; ++i) {
    if (memcmp(haystack->cString() + i, needle->cString(), n) == 0) {
      return true;
    }
  }
  return false;
}

// Only the values, which are cloned file names, are deleted here. The hash itself is deleted after
// the loop.
void deleteFileNames(StringHash* hash) {
  StringHashIterator* iter;
  ByteString* key;
  void* value;
  hash->startIteration(&iter);
  while (hash->nextPointer(&iter, &key, &value)) {
    delete static_cast<ByteString*>(value);
  }
  delete hash;
}

void deleteFolderList(PtrList* list) {
  for (int i = 0; i < list->count(); ++i) {
    delete static_cast<ByteString*>(list->at(i));
  }
  delete list;
}

void deleteDisplayFonts(StringHash* hash) {
  StringHashIterator* iter;
  ByteString* key;
  void* value;
  hash->startIteration(&iter);
  while (hash->nextPointer(&iter, &key, &value)) {
    delete static_cast<DisplayFontEntry*>(value);
  }
  delete hash;
}

void deletePsFontList(PtrList* list) {
  for (int i = 0; i < list->count(); ++i) {
    delete static_cast<PsFontEntry*>(list->at(i));
  }
  delete list;
}

// Stores a copy of the key with the value in a hash that owns both, deleting
// the value it replaces.
template <typename T>
void replaceOwned(StringHash* hash, const ByteString* key, T* value) {
  // The old value is deleted before the replacement, so each key keeps only the value from its
  // last configuration line.
  T* old = static_cast<T*>(hash->findPointer(key));
  delete old;
  hash->replacePointer(key->clone(), value);
}

// The built-in glyph list, built on its first use (a text-only run of a
// document without simple-font names never needs it) and shared by every
// settings object; its set-up is thread-safe.
const GlyphNameTable& builtinGlyphNames() {
  // A function-local static is set up once, and C++ makes that set-up safe across threads. The
  // table is never deleted.
  static const GlyphNameTable* table = [] {
    GlyphNameTable* t = new GlyphNameTable(glyphNameUnicodeCount);
    for (int i = 0; i < glyphNameUnicodeCount; ++i) {
      t->add(glyphNameUnicodeTable[i].name, static_cast<int>(glyphNameUnicodeTable[i].unicode));
    }
    return t;
  }();
  return *table;
}

}  // namespace

// Returns nullptr when nothing has been installed on the calling thread.
EngineSettings* globalSettings() { return installedSettings; }

// False when no settings are installed on this thread.
bool printCommandsOn() { return installedSettings && installedSettings->printCommands(); }

void setGlobalSettings(EngineSettings* settings) {
  installedSettings = settings;
  // The error reporter's quiet mode follows the installed object. Installing nullptr turns quiet
  // mode off.
  setErrorsQuiet(settings && settings->errQuiet());
}

EngineSettings::EngineSettings(const char* configFileName)
    : cidToUnicodeCache(4), unicodeToUnicodeCache(4), includeDepth(0) {
  initBuiltinFontMetrics();

  // A name that stands at two codes keeps the lower one.
  for (int code = 255; code >= 0; --code) {
    const char* name = macRomanEncodingNames[code];
    if (name && name[0]) {
      macRomanReverseMap.add(name, code);
    }
  }

  // Each of these hashes owns the values this object puts in it, and the destructor frees them.
  cidToUnicodes = new StringHash(true);
  unicodeToUnicodes = new StringHash(true);
  residentUnicodeMaps = new StringHash(true);
  for (int i = 0; i < kResidentUnicodeMapCount; ++i) {
    // Each resident output map is keyed by a clone of its own encoding name. The destructor
    // releases it rather than deleting it.
    UnicodeOutputMap* map = newResidentUnicodeMap(i);
    residentUnicodeMaps->addPointer(map->encodingName()->clone(), map);
  }
  unicodeMaps = new StringHash(true);
  cMapDirs = new StringHash(true);
  toUnicodeDirs = new PtrList();
  displayFonts = new StringHash(true);
  displayCIDFontsByCollection = new StringHash(true);
  displayCIDFontsByName = new StringHash(true);
  psFile = nullptr;
  // 612 by 792 is the same size that setPSPaperSize gives for "letter". The imageable area starts
  // as the whole page.
  paperWidth = 612;
  paperHeight = 792;
  imageableLLX = 0;
  imageableLLY = 0;
  imageableURX = paperWidth;
  imageableURY = paperHeight;
  psCropFlag = 1;
  psExpandSmallerFlag = 0;
  psShrinkLargerFlag = 1;
  psCenterFlag = 1;
  psDuplexFlag = 0;
  // Off keeps the PostScript device's text.
  psSkipTextFlag = 0;
  psLevelCode = psLevel2;
  psFonts = new StringHash(true);
  psNamedFonts16 = new PtrList();
  psFonts16 = new PtrList();
  psEmbedType1Flag = 1;
  psEmbedTrueTypeFlag = 1;
  psEmbedCIDPostScriptFlag = 1;
  psEmbedCIDTrueTypeFlag = 1;
  psOPIFlag = 0;
  psASCIIHexFlag = 0;
  psPassPostScriptFlag = 0;
  textEncoding = new ByteString("Latin1");
  textEOLCode = textEOLUnix;
  textPageBreaksFlag = 1;
  textKeepTinyCharsFlag = 0;
  fontDirs = new PtrList();
  initialZoom = new ByteString("125");
  continuousViewFlag = 0;
  enableT1libFlag = 1;
  enableFreeTypeFlag = 1;
  antialiasFlag = 1;
  urlCommand = nullptr;
  movieCommand = nullptr;
  mapNumericCharNamesFlag = 1;
  printCommandsFlag = 0;
  errQuietFlag = 0;
  // The converter's resolution of 100 dpi, until the rasterizing device
  // sets the scale of its own page.
  captureScale = 0.72;
  suppressTextFile = -1;

  // Configuration files, and the files they name, are read only when they
  // are regular files: a folder gives nothing and a device or pipe might
  // never end.
  FILE* f = nullptr;
  ByteString* openedName = nullptr;
  // When a file is named but can't be opened as a regular file, the home-folder file is tried with
  // no error reported. Only the first file that opens is read.
  if (configFileName && configFileName[0]) {
    openedName = new ByteString(configFileName);
    f = openRegularFile(configFileName);
  }
  if (!f) {
    delete openedName;
    openedName = homeFolderPath();
    appendPathComponent(openedName, ".lumorc");
    f = openRegularFile(openedName->cString());
  }
  if (!f) {
    delete openedName;
    openedName = new ByteString("/usr/local/etc/lumorc");
    f = openRegularFile(openedName->cString());
  }
  if (f) {
    // openedName is passed along so that error messages can name the file and line.
    readConfigFile(openedName, f);
    fclose(f);
  }
  delete openedName;

  lastPathWasRectangle = 0;
  captureSequence = 0;
  captureRecordCount = 0;
  captureBusy = 0;
}

EngineSettings::~EngineSettings() {
  // Uninstalling first keeps globalSettings from returning a deleted object on this thread and
  // turns error quiet mode off.
  if (installedSettings == this) {
    setGlobalSettings(nullptr);
  }
  // The standard fonts' width tables stay: they are shared by every
  // settings object and never change.
  deleteFileNames(cidToUnicodes);
  deleteFileNames(unicodeToUnicodes);
  {
    StringHashIterator* iter;
    ByteString* key;
    void* value;
    residentUnicodeMaps->startIteration(&iter);
    while (residentUnicodeMaps->nextPointer(&iter, &key, &value)) {
      // Resident maps are reference counted, since residentUnicodeMap adds a reference for each
      // caller. This gives up only this object's own reference.
      static_cast<UnicodeOutputMap*>(value)->release();
    }
    delete residentUnicodeMaps;
  }
  deleteFileNames(unicodeMaps);
  {
    StringHashIterator* iter;
    ByteString* key;
    void* value;
    cMapDirs->startIteration(&iter);
    while (cMapDirs->nextPointer(&iter, &key, &value)) {
      // Each cMapDir value is a list of folder names, and each list is freed along with its
      // strings.
      deleteFolderList(static_cast<PtrList*>(value));
    }
    delete cMapDirs;
  }
  deleteFolderList(toUnicodeDirs);
  deleteDisplayFonts(displayFonts);
  deleteDisplayFonts(displayCIDFontsByCollection);
  deleteDisplayFonts(displayCIDFontsByName);
  delete psFile;
  {
    StringHashIterator* iter;
    ByteString* key;
    void* value;
    psFonts->startIteration(&iter);
    while (psFonts->nextPointer(&iter, &key, &value)) {
      delete static_cast<PsFontEntry*>(value);
    }
    delete psFonts;
  }
  deletePsFontList(psNamedFonts16);
  deletePsFontList(psFonts16);
  delete textEncoding;
  deleteFolderList(fontDirs);
  delete initialZoom;
  delete urlCommand;
  delete movieCommand;
}

//------------------------------------------------------------------------
// configuration file
//------------------------------------------------------------------------

void EngineSettings::readConfigFile(const ByteString* fileName, FILE* file) {
  // Files at depths 0 through kMaxIncludeDepth are read. A deeper file is refused without adding
  // an entry to includeStack.
  if (includeDepth >= kMaxIncludeDepth + 1) {
    reportError(-1, "Too many nested config files at '%s'", fileName->cString());
    return;
  }
  // The device and inode of each file being read are kept at its depth so that parseInclude can
  // spot a cycle. When fstat fails, known stays false and the entry never matches.
  ConfigFileId& id = includeStack[includeDepth];
  struct stat st;
  int fd = fileno(file);
  id.known = fd >= 0 && fstat(fd, &st) == 0;
  id.device = id.known ? st.st_dev : 0;
  id.inode = id.known ? st.st_ino : 0;
  ++includeDepth;

  char piece[kConfigPieceSize];
  // line counts each readTextLine call, so a line that is read in more than one piece moves the
  // count forward once per piece. Each piece is also parsed as a command of its own.
  for (int line = 1; readTextLine(piece, sizeof(piece), file); ++line) {
    parseLine(piece, fileName, line);
  }

  // The depth falls again when the file ends, so files included one after the other reuse the same
  // includeStack slot.
  --includeDepth;
}

void EngineSettings::parseLine(char* piece, const ByteString* fileName, int line) {
  PtrList tokens;
  tokenizeConfigPiece(piece, &tokens);
  // A line is a comment only when its first token starts with '#'. A '#' later on the line is kept
  // as part of an ordinary token.
  if (tokens.count() == 0 || tokenText(&tokens, 0)[0] == '#') {
    freeTokens(&tokens);
    return;
  }
  const ByteString* command = tokenAt(&tokens, 0);
  const char* cmd = command->cString();
  // Switches: "yes" or "no".
  struct Switch {
    const char* command;
    const char* reportedName;
    int* flag;
  };
  const Switch switches[] = {
      {"psCrop", "psCrop", &psCropFlag},
      {"psExpandSmaller", "psExpandSmaller", &psExpandSmallerFlag},
      {"psShrinkLarger", "psShrinkLarger", &psShrinkLargerFlag},
      {"psCenter", "psCenter", &psCenterFlag},
      {"psDuplex", "psDuplex", &psDuplexFlag},
      {"psOPI", "psOPI", &psOPIFlag},
      {"psASCIIHex", "psASCIIHex", &psASCIIHexFlag},
      {"psPassPostScript", "psPassPostScript", &psPassPostScriptFlag},
      {"textPageBreaks", "textPageBreaks", &textPageBreaksFlag},
      {"textKeepTinyChars", "textKeepTinyChars", &textKeepTinyCharsFlag},
      {"continuousView", "continuousView", &continuousViewFlag},
      {"enableT1lib", "enableT1lib", &enableT1libFlag},
      {"enableFreeType", "enableFreeType", &enableFreeTypeFlag},
      {"antialias", "antialias", &antialiasFlag},
      {"mapNumericCharNames", "mapNumericCharNames", &mapNumericCharNamesFlag},
      {"printCommands", "printCommands", &printCommandsFlag},
      {"errQuiet", "errQuiet", &errQuietFlag},
      {"psEmbedType1Fonts", "psEmbedType1", &psEmbedType1Flag},
      {"psEmbedTrueTypeFonts", "psEmbedTrueType", &psEmbedTrueTypeFlag},
      {"psEmbedCIDPostScriptFonts", "psEmbedCIDPostScript", &psEmbedCIDPostScriptFlag},
      {"psEmbedCIDTrueTypeFonts", "psEmbedCIDTrueType", &psEmbedCIDTrueTypeFlag},
  };

  // The commands with dedicated parsers are checked first. Only a command that none of them takes
  // is looked up in the switch table.
  if (!strcmp(cmd, "include")) {
    parseInclude(&tokens, fileName, line);
  } else if (!strcmp(cmd, "nameToUnicode")) {
    parseNameToUnicode(&tokens, fileName, line);
  } else if (!strcmp(cmd, "cidToUnicode")) {
    parseFileName("cidToUnicode", cidToUnicodes, &tokens, fileName, line);
  } else if (!strcmp(cmd, "unicodeToUnicode")) {
    parseFileName("unicodeToUnicode", unicodeToUnicodes, &tokens, fileName, line);
  } else if (!strcmp(cmd, "unicodeMap")) {
    parseFileName("unicodeMap", unicodeMaps, &tokens, fileName, line);
  } else if (!strcmp(cmd, "cMapDir")) {
    parseCMapDir(&tokens, fileName, line);
  } else if (!strcmp(cmd, "toUnicodeDir")) {
    parseFolder("toUnicodeDir", toUnicodeDirs, &tokens, fileName, line);
  } else if (!strcmp(cmd, "displayFontT1")) {
    parseDisplayFont(displayFonts, displayFontType1, &tokens, fileName, line);
  } else if (!strcmp(cmd, "displayFontTT")) {
    parseDisplayFont(displayFonts, displayFontTrueType, &tokens, fileName, line);
  } else if (!strcmp(cmd, "displayNamedCIDFontT1")) {
    parseDisplayFont(displayCIDFontsByName, displayFontType1, &tokens, fileName, line);
  } else if (!strcmp(cmd, "displayNamedCIDFontTT")) {
    parseDisplayFont(displayCIDFontsByName, displayFontTrueType, &tokens, fileName, line);
  } else if (!strcmp(cmd, "displayCIDFontT1")) {
    parseDisplayFont(displayCIDFontsByCollection, displayFontType1, &tokens, fileName, line);
  } else if (!strcmp(cmd, "displayCIDFontTT")) {
    parseDisplayFont(displayCIDFontsByCollection, displayFontTrueType, &tokens, fileName, line);
  } else if (!strcmp(cmd, "psFile")) {
    parseString("psFile", &psFile, &tokens, fileName, line);
  } else if (!strcmp(cmd, "psFont")) {
    parsePsFont(&tokens, fileName, line);
  } else if (!strcmp(cmd, "psNamedFont16")) {
    parsePsFont16("psNamedFont16", psNamedFonts16, &tokens, fileName, line);
  } else if (!strcmp(cmd, "psFont16")) {
    parsePsFont16("psFont16", psFonts16, &tokens, fileName, line);
  } else if (!strcmp(cmd, "psPaperSize")) {
    parsePsPaperSize(&tokens, fileName, line);
  } else if (!strcmp(cmd, "psImageableArea")) {
    parsePsImageableArea(&tokens, fileName, line);
  } else if (!strcmp(cmd, "psLevel")) {
    parsePsLevel(&tokens, fileName, line);
  } else if (!strcmp(cmd, "textEncoding")) {
    parseString("textEncoding", &textEncoding, &tokens, fileName, line);
  } else if (!strcmp(cmd, "textEOL")) {
    parseTextEOL(&tokens, fileName, line);
  } else if (!strcmp(cmd, "fontDir")) {
    parseFolder("fontDir", fontDirs, &tokens, fileName, line);
  } else if (!strcmp(cmd, "initialZoom")) {
    parseString("initialZoom", &initialZoom, &tokens, fileName, line);
  } else if (!strcmp(cmd, "urlCommand")) {
    parseString("urlCommand", &urlCommand, &tokens, fileName, line);
  } else if (!strcmp(cmd, "movieCommand")) {
    parseString("movieCommand", &movieCommand, &tokens, fileName, line);
  } else {
    bool found = false;
    for (const Switch& s : switches) {
      if (!strcmp(cmd, s.command)) {
        parseYesNo(s.reportedName, s.flag, &tokens, fileName, line);
        found = true;
        break;
      }
    }
    if (!found) {
      // Unknown commands are counted with the refused ones. The extra messages below add a hint
      // for a few command names that are no longer accepted.
      ++refusedCommandCount;
      reportError(-1, "Unknown config file command '%s' (%s:%d)", cmd, fileName->cString(), line);
      if (!strcmp(cmd, "displayFontX") || !strcmp(cmd, "displayNamedCIDFontX") ||
          !strcmp(cmd, "displayCIDFontX")) {
        reportError(-1, "-- Lumo no longer supports X fonts");
      } else if (!strcmp(cmd, "t1libControl") || !strcmp(cmd, "freetypeControl")) {
        reportError(-1, "-- The t1libControl and freetypeControl options have been replaced");
        reportError(-1, "   by the enableT1lib, enableFreeType, and antialias options");
      } else if (!strcmp(cmd, "fontpath") || !strcmp(cmd, "fontmap")) {
        reportError(-1, "-- the config file format has changed since Lumo 0.9x");
      }
    }
  }
  // The tokens are freed on every path that gets past the empty-line check, whether or not the
  // command succeeded.
  freeTokens(&tokens);
}

void EngineSettings::refuseCommand(const char* command, const ByteString* fileName, int line) {
  // Each refused command adds one to the count and reports the command along with file:line.
  ++refusedCommandCount;
  reportError(-1, "Bad '%s' config file command (%s:%d)", command, fileName->cString(), line);
}

void EngineSettings::parseInclude(PtrList* tokens, const ByteString* fileName, int line) {
  // An include line takes exactly one file name. A name that holds spaces must be quoted.
  if (tokens->count() != 2) {
    refuseCommand("include", fileName, line);
    return;
  }
  const ByteString* includedName = tokenAt(tokens, 1);
  FILE* f = openRegularFile(includedName->cString());
  // A missing included file is reported, but it is not added to refusedCommandCount.
  if (!f) {
    reportError(-1, "Couldn't find included config file: '%s' (%s:%d)", includedName->cString(),
                fileName->cString(), line);
    return;
  }
  // A file that includes itself, directly or through others, is read once.
  struct stat st;
  if (fstat(fileno(f), &st) == 0) {
    // Only the files now open on the include stack are compared. A file included twice one after
    // the other, not nested, is read both times.
    for (int i = 0; i < includeDepth; ++i) {
      if (includeStack[i].known && includeStack[i].device == st.st_dev &&
          includeStack[i].inode == st.st_ino) {
        reportError(-1, "Config file '%s' includes itself (%s:%d)", includedName->cString(),
                    fileName->cString(), line);
        fclose(f);
        return;
      }
    }
  }
  // This is the same limit readConfigFile checks. Testing it here lets the message name the
  // including file and line, and the file is closed before returning.
  if (includeDepth > kMaxIncludeDepth) {
    reportError(-1, "Too many nested config files at '%s' (%s:%d)", includedName->cString(),
                fileName->cString(), line);
    fclose(f);
    return;
  }
  readConfigFile(includedName, f);
  fclose(f);
}

void EngineSettings::parseNameToUnicode(PtrList* tokens, const ByteString* fileName, int line) {
  if (tokens->count() != 2) {
    refuseCommand("nameToUnicode", fileName, line);
    return;
  }
  // The file is read at once, while the configuration is still being parsed.
  readNameToUnicodeFile(tokenAt(tokens, 1));
}

void EngineSettings::readNameToUnicodeFile(const ByteString* path) {
  FILE* f = openRegularFile(path->cString());
  if (!f) {
    reportError(-1, "Couldn't open 'nameToUnicode' file '%s'", path->cString());
    return;
  }
  // A nameToUnicode line is read in pieces of at most 255 bytes.
  char piece[kNameToUnicodePieceSize];
  for (int line = 1; readTextLine(piece, sizeof(piece), f); ++line) {
    char* tokens[2];
    // Each line needs a hex code and a glyph name, for example "0041 A" maps A to 0x41. Lines with
    // fewer tokens are reported and skipped, and reading goes on.
    if (splitTokens(piece, tokens, 2) < 2) {
      reportError(-1, "Bad line in 'nameToUnicode' file (%s:%d)", path->cString(), line);
      continue;
    }
    uint32_t unicode = 0;
    parseHex(tokens[0], &unicode);
    nameToUnicode.add(tokens[1], static_cast<int>(unicode));
  }
  fclose(f);
}

void EngineSettings::parseFileName(const char* command, StringHash* hash, PtrList* tokens,
                                   const ByteString* fileName, int line) {
  // The three tokens are the command, the key and the file. cidToUnicode keys are collections,
  // unicodeToUnicode keys are patterns matched inside font names, and unicodeMap keys are encoding
  // names.
  if (tokens->count() != 3) {
    refuseCommand(command, fileName, line);
    return;
  }
  replaceOwned(hash, tokenAt(tokens, 1), tokenAt(tokens, 2)->clone());
}

void EngineSettings::parseCMapDir(PtrList* tokens, const ByteString* fileName, int line) {
  if (tokens->count() != 3) {
    refuseCommand("cMapDir", fileName, line);
    return;
  }
  // Repeated cMapDir lines for the same collection add folders in file order, and openInFolders
  // searches them in that order.
  PtrList* folders = static_cast<PtrList*>(cMapDirs->findPointer(tokenAt(tokens, 1)));
  if (!folders) {
    folders = new PtrList();
    cMapDirs->addPointer(tokenAt(tokens, 1)->clone(), folders);
  }
  folders->append(tokenAt(tokens, 2)->clone());
}

void EngineSettings::parseFolder(const char* command, PtrList* list, PtrList* tokens,
                                 const ByteString* fileName, int line) {
  if (tokens->count() != 2) {
    refuseCommand(command, fileName, line);
    return;
  }
  // Folders are searched in the order their lines appear.
  list->append(tokenAt(tokens, 1)->clone());
}

void EngineSettings::parseDisplayFont(StringHash* hash, int kind, PtrList* tokens,
                                      const ByteString* fileName, int line) {
  if (tokens->count() != 3) {
    // All six display font commands share this name in refusal messages.
    refuseCommand("display*Font*", fileName, line);
    return;
  }
  const ByteString* name = tokenAt(tokens, 1);
  // The entry holds its own clone of the name, separate from the key clone that replaceOwned
  // stores. A later line for the same font replaces the earlier one.
  replaceOwned(hash, name, new DisplayFontEntry(name->clone(), kind, tokenAt(tokens, 2)->clone()));
}

void EngineSettings::parsePsFont(PtrList* tokens, const ByteString* fileName, int line) {
  if (tokens->count() != 3) {
    refuseCommand("psFont", fileName, line);
    return;
  }
  // An earlier entry of the same name stays in the table.
  psFonts->addPointer(
      tokenAt(tokens, 1)->clone(),
      new PsFontEntry(tokenAt(tokens, 1)->clone(), 0, tokenAt(tokens, 2)->clone(), nullptr));
}

void EngineSettings::parsePsFont16(const char* command, PtrList* list, PtrList* tokens,
                                   const ByteString* fileName, int line) {
  // The value -1 marks a refusal. It covers both a token count other than 5 and a writing mode
  // other than H or V.
  int wMode = -1;
  if (tokens->count() == 5) {
    if (tokenAt(tokens, 2)->compareCString("H") == 0) {
      wMode = 0;
    } else if (tokenAt(tokens, 2)->compareCString("V") == 0) {
      wMode = 1;
    }
  }
  if (wMode < 0) {
    refuseCommand(command, fileName, line);
    return;
  }
  // The tokens are the command, the font or collection name, H or V, the PostScript font name and
  // the encoding. Duplicates are all kept, and findPsFont16 returns the first one.
  list->append(new PsFontEntry(tokenAt(tokens, 1)->clone(), wMode, tokenAt(tokens, 3)->clone(),
                               tokenAt(tokens, 4)->clone()));
}

void EngineSettings::parsePsPaperSize(PtrList* tokens, const ByteString* fileName, int line) {
  if (tokens->count() == 2) {
    // An unknown paper name falls through to the refusal below.
    if (setPSPaperSize(tokenText(tokens, 1))) {
      return;
    }
  } else if (tokens->count() == 3) {
    // leadingDecimal reads only the leading digits, so "612pt" gives 612 and a word gives 0.
    paperWidth = leadingDecimal(tokenText(tokens, 1));
    paperHeight = leadingDecimal(tokenText(tokens, 2));
    // Both paper-size forms reset the imageable area to the whole page. A psImageableArea line
    // therefore only takes effect when it comes after psPaperSize.
    imageableLLX = 0;
    imageableLLY = 0;
    imageableURX = paperWidth;
    imageableURY = paperHeight;
    return;
  }
  refuseCommand("psPaperSize", fileName, line);
}

void EngineSettings::parsePsImageableArea(PtrList* tokens, const ByteString* fileName, int line) {
  if (tokens->count() != 5) {
    refuseCommand("psImageableArea", fileName, line);
    return;
  }
  // The four values are stored as given, with no check that the lower-left corner is below and
  // left of the upper-right one.
  imageableLLX = leadingDecimal(tokenText(tokens, 1));
  imageableLLY = leadingDecimal(tokenText(tokens, 2));
  imageableURX = leadingDecimal(tokenText(tokens, 3));
  imageableURY = leadingDecimal(tokenText(tokens, 4));
}

void EngineSettings::parsePsLevel(PtrList* tokens, const ByteString* fileName, int line) {
  static const char* const levelNames[] = {"level1",    "level1sep", "level2",
                                           "level2sep", "level3",    "level3Sep"};
  if (tokens->count() == 2) {
    for (int level = 0; level < 6; ++level) {
      if (tokenAt(tokens, 1)->compareCString(levelNames[level]) == 0) {
        // The stored code is the name's position in levelNames, so "level2" stores 2.
        psLevelCode = level;
        return;
      }
    }
  }
  refuseCommand("psLevel", fileName, line);
}

void EngineSettings::parseString(const char* command, ByteString** value, PtrList* tokens,
                                 const ByteString* fileName, int line) {
  if (tokens->count() != 2) {
    refuseCommand(command, fileName, line);
    return;
  }
  // Deleting first also works when the field is still nullptr, as urlCommand and movieCommand are
  // until they are set.
  delete *value;
  *value = tokenAt(tokens, 1)->clone();
}

void EngineSettings::parseTextEOL(PtrList* tokens, const ByteString* fileName, int line) {
  // An unknown end-of-line name is refused and leaves textEOLCode unchanged.
  if (tokens->count() != 2 || !setTextEOL(tokenText(tokens, 1))) {
    refuseCommand("textEOL", fileName, line);
  }
}

void EngineSettings::parseYesNo(const char* command, int* flag, PtrList* tokens,
                                const ByteString* fileName, int line) {
  if (tokens->count() != 2 || !parseYesNo(tokenAt(tokens, 1), flag)) {
    refuseCommand(command, fileName, line);
  }
}

// The flag is changed only for exactly "yes" or "no". Any other token returns false and leaves the
// flag as it was.
bool EngineSettings::parseYesNo(const ByteString* token, int* flag) {
  if (token->compareCString("yes") == 0) {
    *flag = 1;
  } else if (token->compareCString("no") == 0) {
    *flag = 0;
  } else {
    return false;
  }
  return true;
}

//------------------------------------------------------------------------
// lookups
//------------------------------------------------------------------------

int EngineSettings::macRomanCodeForName(const char* glyphName) const {
  return macRomanReverseMap.lookup(glyphName);
}

uint32_t EngineSettings::unicodeForGlyphName(const char* glyphName) const {
  // Names read from "nameToUnicode" files replace the built-in ones.
  int code = 0;
  // A name found in the nameToUnicode table returns its code even when that code is 0.
  if (nameToUnicode.find(glyphName, &code)) return static_cast<uint32_t>(code);
  return static_cast<uint32_t>(builtinGlyphNames().lookup(glyphName));
}

namespace {

// The value of n hexadecimal digits, or -1 when one is not a digit.
long hexDigits(const char* s, size_t n) {
  // Exactly n characters are read, with no check for the end of the string. The callers pass
  // lengths that stay inside the base name.
  long v = 0;
  for (size_t i = 0; i < n; ++i) {
    int d = hexDigitValue(s[i]);
    if (d < 0) return -1;
    v = 16 * v + d;
  }
  return v;
}

// Only code points up to 0x10FFFF count, and the surrogates 0xD800 to 0xDFFF are rejected, so
// uniD800 gives nothing.
bool isScalarValue(long v) { return v >= 0 && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF); }

}  // namespace

// Returns the number of code points written to out. 0 means no mapping: the capacity is not
// positive, the name is empty or starts with a dot, as in ".notdef", or no rule applies.
int EngineSettings::unicodeByGlyphNameRules(const char* glyphName, uint32_t* out, int capacity) const {
  if (capacity <= 0) return 0;
  const char* dot = std::strchr(glyphName, '.');
  size_t n = dot ? static_cast<size_t>(dot - glyphName) : std::strlen(glyphName);
  if (n == 0) return 0;
  std::string base(glyphName, n);
  // Only a name with a suffix looks up its base here. For example "A.sc" tries "A", and a lookup
  // result of 0 falls through to the uni and u forms.
  if (dot) {
    if (uint32_t u = unicodeForGlyphName(base.c_str())) {
      out[0] = u;
      return 1;
    }
  }
  // For example "uni00410042" has n = 11 and (11 - 3) % 4 = 0, which gives 0x41 and 0x42. A bad
  // group returns 0 even after earlier groups were written, and groups beyond the capacity are
  // read but not stored.
  if (n > 3 && (n - 3) % 4 == 0 && base.compare(0, 3, "uni") == 0) {
    int count = 0;
    for (size_t i = 3; i < n; i += 4) {
      long v = hexDigits(base.c_str() + i, 4);
      if (v < 0 || !isScalarValue(v)) return 0;
      if (count < capacity) out[count++] = static_cast<uint32_t>(v);
    }
    return count;
  }
  // This form takes 4 to 6 hex digits, so "u1F600" gives 0x1F600. "uni0041" never gets here,
  // because the uni rule above takes it and returns, whatever its result. "union" fails both
  // rules.
  if (n >= 5 && n <= 7 && base[0] == 'u') {
    long v = hexDigits(base.c_str() + 1, n - 1);
    if (v < 0 || !isScalarValue(v)) return 0;
    out[0] = static_cast<uint32_t>(v);
    return 1;
  }
  return 0;
}

CodeToUnicodeMap* EngineSettings::cidToUnicodeMap(const ByteString* collection) {
  // The cache is keyed by collection, so each collection's file is read at most once while its map
  // stays cached.
  if (CodeToUnicodeMap* map = cidToUnicodeCache.find(collection)) {
    return map;
  }
  const ByteString* configuredName =
      static_cast<const ByteString*>(cidToUnicodes->findPointer(collection));
  if (!configuredName) {
    return nullptr;
  }
  // The configured file name is combined with bundlePath. A path of PATH_MAX bytes or more is
  // reported and refused.
  ByteString path(bundlePath, *configuredName);
  if (path.length() >= PATH_MAX) {
    reportError(-1, "Path of cidToUnicode file '%s' is too long", configuredName->cString());
    return nullptr;
  }
  CodeToUnicodeMap* map = CodeToUnicodeMap::readCidToUnicodeFile(&path, configuredName, collection);
  // A file that can't be read is not cached, so the next request for that collection tries to read
  // it again.
  if (!map) {
    return nullptr;
  }
  cidToUnicodeCache.insert(map);
  return map;
}

CodeToUnicodeMap* EngineSettings::unicodeToUnicodeMap(const ByteString* fontName) {
  const ByteString* file = nullptr;
  StringHashIterator* iter;
  ByteString* pattern;
  void* value;
  unicodeToUnicodes->startIteration(&iter);
  while (unicodeToUnicodes->nextPointer(&iter, &pattern, &value)) {
    // The first pattern found inside the font name, in the hash's iteration order, chooses the
    // file. An empty pattern matches every font.
    if (containsBytes(fontName, pattern)) {
      file = static_cast<const ByteString*>(value);
      // The loop stops before the hash is fully walked, so the iteration is ended here.
      unicodeToUnicodes->endIteration(&iter);
      break;
    }
  }
  if (!file) {
    return nullptr;
  }
  // This cache is keyed by file name, so fonts that match different patterns naming the same file
  // share one map.
  if (CodeToUnicodeMap* map = unicodeToUnicodeCache.find(file)) {
    return map;
  }
  CodeToUnicodeMap* map = CodeToUnicodeMap::readUnicodeToUnicodeFile(file);
  if (!map) {
    return nullptr;
  }
  unicodeToUnicodeCache.insert(map);
  return map;
}

UnicodeOutputMap* EngineSettings::residentUnicodeMap(const ByteString* encodingName) {
  UnicodeOutputMap* map =
      static_cast<UnicodeOutputMap*>(residentUnicodeMaps->findPointer(encodingName));
  if (map) {
    // Each returned resident map gets one more reference, which belongs to the caller.
    map->addRef();
  }
  return map;
}

UnicodeOutputMap* EngineSettings::unicodeMap(const ByteString* encodingName) {
  // A resident map takes precedence over a unicodeMap line for the same encoding name.
  if (UnicodeOutputMap* map = residentUnicodeMap(encodingName)) {
    return map;
  }
  return unicodeMapCache.acquire(encodingName, this);
}

// The encoding is resolved on each call, so a later setTextEncoding changes what this returns.
UnicodeOutputMap* EngineSettings::textEncodingMap() { return unicodeMap(textEncoding); }

CMyMap* EngineSettings::cMap(const ByteString* collection, const ByteString* cMapName) {
  return cMapCache.acquire(collection, cMapName, this);
}

CMyMap* EngineSettings::embeddedCMap(const ByteString* collection, const ByteString* cMapName, const char* text,
                                     int length, const ByteString* usedName) {
  return CMyMap::fromText(&cMapCache, collection, cMapName, text, length, usedName, this);
}

FILE* EngineSettings::openUnicodeMapFile(const ByteString* encodingName) {
  const ByteString* file = static_cast<const ByteString*>(unicodeMaps->findPointer(encodingName));
  // The configured path is opened as written, not looked up in folders. The result is nullptr when
  // the encoding has no unicodeMap line or the file isn't a regular file.
  return file ? openRegularFile(file->cString()) : nullptr;
}

FILE* EngineSettings::openInFolders(PtrList* folders, const ByteString* name) {
  // The name comes from a document: it must not lead out of the folder.
  if (!folders || !isPlainFileName(name)) {
    return nullptr;
  }
  // The first folder, in configuration order, that holds a regular file with this name wins.
  for (int i = 0; i < folders->count(); ++i) {
    ByteString path(*static_cast<const ByteString*>(folders->at(i)));
    appendPathComponent(&path, name->cString());
    if (FILE* f = openRegularFile(path.cString())) {
      return f;
    }
  }
  return nullptr;
}

FILE* EngineSettings::openCMapFile(const ByteString* collection, const ByteString* cMapName) {
  return openInFolders(static_cast<PtrList*>(cMapDirs->findPointer(collection)), cMapName);
}

FILE* EngineSettings::openToUnicodeFile(const ByteString* name) {
  return openInFolders(toUnicodeDirs, name);
}

DisplayFontEntry* EngineSettings::findDisplayFont(const ByteString* fontName) const {
  return static_cast<DisplayFontEntry*>(displayFonts->findPointer(fontName));
}

DisplayFontEntry* EngineSettings::findDisplayCIDFont(const ByteString* fontName,
                                                     const ByteString* collection) const {
  // A font with a name tries displayNamedCIDFont entries first. A nullptr name or a miss falls
  // back to the collection entries.
  if (fontName) {
    if (DisplayFontEntry* entry =
            static_cast<DisplayFontEntry*>(displayCIDFontsByName->findPointer(fontName))) {
      return entry;
    }
  }
  return static_cast<DisplayFontEntry*>(displayCIDFontsByCollection->findPointer(collection));
}

PsFontEntry* EngineSettings::findPsFont(const ByteString* pdfFontName) const {
  return static_cast<PsFontEntry*>(psFonts->findPointer(pdfFontName));
}

PsFontEntry* EngineSettings::findPsFont16(const ByteString* fontName, const ByteString* collection,
                                          int wMode) const {
  // Name entries are searched before collection entries, and within each list the first one in
  // configuration order with the same writing mode wins.
  if (fontName) {
    for (int i = 0; i < psNamedFonts16->count(); ++i) {
      PsFontEntry* entry = static_cast<PsFontEntry*>(psNamedFonts16->at(i));
      if (entry->pdfFontName->compare(fontName) == 0 && entry->wMode == wMode) {
        return entry;
      }
    }
  }
  if (collection) {
    for (int i = 0; i < psFonts16->count(); ++i) {
      PsFontEntry* entry = static_cast<PsFontEntry*>(psFonts16->at(i));
      if (entry->pdfFontName->compare(collection) == 0 && entry->wMode == wMode) {
        return entry;
      }
    }
  }
  return nullptr;
}

// extensions must end with a nullptr. Each folder is tried with every extension before the next
// folder, and the path returned is newly allocated and owned by the caller.
ByteString* EngineSettings::findFontFile(const ByteString* fontName,
                                         const char* const* extensions) const {
  // Font names come from documents: one that is not a plain file name could
  // lead out of the font folders.
  if (!isPlainFileName(fontName)) {
    return nullptr;
  }
  for (int i = 0; i < fontDirs->count(); ++i) {
    const ByteString* folder = static_cast<const ByteString*>(fontDirs->at(i));
    for (int j = 0; extensions[j]; ++j) {
      ByteString* path = new ByteString(*folder);
      appendPathComponent(path, fontName->cString());
      path->appendCString(extensions[j]);
      // The file is opened only to prove that it exists as a regular file, then closed again.
      if (FILE* f = openRegularFile(path->cString())) {
        fclose(f);
        return path;
      }
      delete path;
    }
  }
  return nullptr;
}

void EngineSettings::psImageableArea(int* llx, int* lly, int* urx, int* ury) const {
  *llx = imageableLLX;
  *lly = imageableLLY;
  *urx = imageableURX;
  *ury = imageableURY;
}

//------------------------------------------------------------------------
// setters
//------------------------------------------------------------------------

void EngineSettings::setTextEncoding(const char* name) {
  delete textEncoding;
  // The name isn't checked here. textEncodingMap looks it up when asked and returns nullptr when
  // no map has that name.
  textEncoding = new ByteString(name);
}

bool EngineSettings::setTextEOL(const char* name) {
  if (!strcmp(name, "unix")) {
    textEOLCode = textEOLUnix;
  } else if (!strcmp(name, "dos")) {
    textEOLCode = textEOLDos;
  } else if (!strcmp(name, "mac")) {
    textEOLCode = textEOLMac;
  } else {
    return false;
  }
  return true;
}

void EngineSettings::setErrQuiet(int on) {
  errQuietFlag = on;
  // When this object isn't installed, the flag is only stored. setGlobalSettings applies it when
  // the object is installed.
  if (installedSettings == this) {
    setErrorsQuiet(on != 0);
  }
}

bool EngineSettings::setPSPaperSize(const char* name) {
  if (!strcmp(name, "match")) {
    // With "match", both dimensions are -1, and the reset below also gives the imageable area -1
    // for its upper-right corner.
    paperWidth = paperHeight = -1;
  } else if (!strcmp(name, "letter")) {
    paperWidth = 612;
    paperHeight = 792;
  } else if (!strcmp(name, "legal")) {
    paperWidth = 612;
    paperHeight = 1008;
  } else if (!strcmp(name, "A4")) {
    paperWidth = 595;
    paperHeight = 842;
  } else if (!strcmp(name, "A3")) {
    paperWidth = 842;
    paperHeight = 1190;
  } else {
    return false;
  }
  // Every named size also resets the imageable area to the full page.
  imageableLLX = 0;
  imageableLLY = 0;
  imageableURX = paperWidth;
  imageableURY = paperHeight;
  return true;
}

void EngineSettings::clearPageCaptures() {
  // The lists' storage goes too: a page of many shapes would otherwise keep
  // it while the slides are written.
  std::vector<CapturedShape>().swap(capturedShapes);
  std::vector<CapturedRule>().swap(capturedRules);
  // The image lists are emptied with clear(), not swapped like the two lists above.
  capturedImages.clear();
  capturedSmallImages.clear();
  // The counters and the busy mark go back to zero, as the constructor sets them, so the next
  // page's captures start fresh.
  captureSequence = 0;
  captureRecordCount = 0;
  captureBusy = 0;
}
