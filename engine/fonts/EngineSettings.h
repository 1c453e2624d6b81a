// The engine-wide settings: what the configuration file sets (where the
// text-encoding files lie, font choices, PostScript and text options, a few
// switches), the tables and caches that fonts and text share, and the
// converter's per-page capture lists.
//
// One object is in force per thread at a time: its creator installs it with
// setGlobalSettings right after construction, and engine code reaches it
// through globalSettings(). Deleting the settings uninstalls them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "document/ByteString.h"
#include "document/CaptureRecords.h"
#include "fonts/CMyMap.h"
#include "fonts/CodeToUnicodeMap.h"
#include "fonts/GlyphNameTable.h"
#include "fonts/TextFileSource.h"
#include "fonts/UnicodeOutputMap.h"

class PtrList;
class StringHash;

enum DisplayFontKind { displayFontType1 = 0, displayFontTrueType = 1 };

// A font file configured for display.
struct DisplayFontEntry {
  DisplayFontEntry(ByteString* name, int kind, ByteString* path)
      : name(name), kind(kind), path(path) {}
  ~DisplayFontEntry() {
    delete name;
    delete path;
  }
  DisplayFontEntry(const DisplayFontEntry&) = delete;
  DisplayFontEntry& operator=(const DisplayFontEntry&) = delete;

  ByteString* name;
  int kind;  // a DisplayFontKind
  ByteString* path;
};

// A PostScript font that stands for a PDF font (or a character collection)
// in PostScript output.
struct PsFontEntry {
  PsFontEntry(ByteString* pdfFontName, int wMode, ByteString* psFontName, ByteString* encoding)
      : pdfFontName(pdfFontName), wMode(wMode), psFontName(psFontName), encoding(encoding) {}
  ~PsFontEntry() {
    delete pdfFontName;
    delete psFontName;
    delete encoding;
  }
  PsFontEntry(const PsFontEntry&) = delete;
  PsFontEntry& operator=(const PsFontEntry&) = delete;

  ByteString* pdfFontName;  // or the collection name
  int wMode;                // 0 horizontal, 1 vertical
  ByteString* psFontName;
  ByteString* encoding;  // null when none
};

enum PsLevel {
  psLevel1 = 0,
  psLevel1Sep = 1,
  psLevel2 = 2,
  psLevel2Sep = 3,
  psLevel3 = 4,
  psLevel3Sep = 5,
};

enum TextEOL { textEOLUnix = 0, textEOLDos = 1, textEOLMac = 2 };

class EngineSettings : public TextFileSource {
 public:
  // Sets the defaults, then reads the configuration file: the named one when
  // it opens, else "~/.lumorc", else "/usr/local/etc/lumorc"; when none opens
  // the defaults stand silently.
  explicit EngineSettings(const char* configFileName);
  ~EngineSettings() override;
  EngineSettings(const EngineSettings&) = delete;
  EngineSettings& operator=(const EngineSettings&) = delete;

  // Reads one configuration file; messages name it by fileName.
  void readConfigFile(const ByteString* fileName, FILE* file);

  // Glyph-name tables.
  int macRomanCodeForName(const char* glyphName) const;
  uint32_t unicodeForGlyphName(const char* glyphName) const;
  // The Unicode text of a glyph name that the name table lacks, by the
  // standard glyph-name rules: a suffix from the first "." on is dropped
  // ("grave.ts1" is "grave"), then the name table is asked again, else
  // "uni" with one or more groups of four hexadecimal digits gives one
  // character per group, and "u" with four to six digits gives one. Code
  // points must be Unicode scalar values (no surrogates, at most 10FFFF).
  // Returns the count written (at most capacity), 0 when no rule applies.
  int unicodeByGlyphNameRules(const char* glyphName, uint32_t* out, int capacity) const;

  // Each of these maps carries one reference for the caller, or is null.
  // The cidToUnicode map of a character collection (cached).
  CodeToUnicodeMap* cidToUnicodeMap(const ByteString* collection);
  // The map of the first unicodeToUnicode pattern that occurs in the font
  // name (cached).
  CodeToUnicodeMap* unicodeToUnicodeMap(const ByteString* fontName);
  UnicodeOutputMap* residentUnicodeMap(const ByteString* encodingName);
  // A resident map, else one loaded from the encoding's unicodeMap file.
  UnicodeOutputMap* unicodeMap(const ByteString* encodingName);
  UnicodeOutputMap* textEncodingMap();
  // The CMap of the collection, through the CMap cache.
  CMyMap* cMap(const ByteString* collection, const ByteString* cMapName);
  // A CMap read from a document's CMap text (CMyMap::fromText), its
  // "usecmap" names found through the CMap cache; not cached itself.
  CMyMap* embeddedCMap(const ByteString* collection, const ByteString* cMapName, const char* text, int length,
                       const ByteString* usedName);

  // The files the configuration registered (TextFileSource). CMap and
  // ToUnicode names must be plain file names; others open nothing.
  FILE* openUnicodeMapFile(const ByteString* encodingName) override;
  FILE* openCMapFile(const ByteString* collection, const ByteString* cMapName) override;
  FILE* openToUnicodeFile(const ByteString* name) override;

  // Font lookups; the entries belong to the settings.
  DisplayFontEntry* findDisplayFont(const ByteString* fontName) const;
  DisplayFontEntry* findDisplayCIDFont(const ByteString* fontName,
                                       const ByteString* collection) const;
  PsFontEntry* findPsFont(const ByteString* pdfFontName) const;
  PsFontEntry* findPsFont16(const ByteString* fontName, const ByteString* collection,
                            int wMode) const;
  // The path of the first regular file "folder/fontName" + extension over
  // the font folders and the extensions (a list ending with null); a new
  // string for the caller, or null. A font name that is not a plain file
  // name is looked for nowhere.
  ByteString* findFontFile(const ByteString* fontName, const char* const* extensions) const;

  int psPaperWidth() const { return paperWidth; }
  int psPaperHeight() const { return paperHeight; }
  void psImageableArea(int* llx, int* lly, int* urx, int* ury) const;
  int psExpandSmaller() const { return psExpandSmallerFlag; }
  int psShrinkLarger() const { return psShrinkLargerFlag; }
  int psCenter() const { return psCenterFlag; }
  int psDuplex() const { return psDuplexFlag; }
  int psSkipText() const { return psSkipTextFlag; }
  int psLevel() const { return psLevelCode; }
  int psEmbedType1() const { return psEmbedType1Flag; }
  int psEmbedTrueType() const { return psEmbedTrueTypeFlag; }
  int psEmbedCIDPostScript() const { return psEmbedCIDPostScriptFlag; }
  int psEmbedCIDTrueType() const { return psEmbedCIDTrueTypeFlag; }
  int psASCIIHex() const { return psASCIIHexFlag; }
  // PostScript XObjects are code from the document: copied into PostScript
  // output only when "psPassPostScript yes" is configured.
  int psPassPostScript() const { return psPassPostScriptFlag; }
  const ByteString* textEncodingName() const { return textEncoding; }
  int textEOL() const { return textEOLCode; }
  int textPageBreaks() const { return textPageBreaksFlag; }
  int textKeepTinyChars() const { return textKeepTinyCharsFlag; }
  int continuousView() const { return continuousViewFlag; }
  int antialias() const { return antialiasFlag; }
  int mapNumericCharNames() const { return mapNumericCharNamesFlag; }
  int printCommands() const { return printCommandsFlag; }
  int errQuiet() const { return errQuietFlag; }
  // Configuration lines refused so far (a command or value not spelled as
  // the commands are, or with the wrong number of words); each was
  // reported. A caller that must not run on a configuration other than the
  // one written stops when this is not 0.
  int refusedCommands() const { return refusedCommandCount; }

  void setTextEncoding(const char* name);
  // "unix", "dos" or "mac"; false (and no change) for anything else.
  bool setTextEOL(const char* name);
  void setTextPageBreaks(int on) { textPageBreaksFlag = on; }
  // Also silences the error reports of this thread while these settings are
  // the installed ones.
  void setErrQuiet(int on);
  // "match", "letter", "legal", "A4" or "A3"; false (and no change) for
  // anything else. The imageable area becomes the whole paper.
  bool setPSPaperSize(const char* name);

  // Encoders of the resident "UTF-8" and "UCS-2" maps.
  static int utf8Encoder(uint32_t unicode, unsigned char* buffer, int size) {
    return ::utf8Encoder(unicode, buffer, size);
  }
  static int ucs2Encoder(uint32_t unicode, unsigned char* buffer, int size) {
    return ::ucs2Encoder(unicode, buffer, size);
  }

  // Empties the capture lists and restarts the sequence counter: the state
  // of one page.
  void clearPageCaptures();

  // The state of the page being rendered, read and written directly by the
  // interpreter, the rasterizing device, page analysis and the driver.
  std::vector<CapturedShape> capturedShapes;
  std::vector<CapturedRule> capturedRules;
  std::vector<CapturedImage> capturedImages;
  // Images drawn too small for a record of their own (under 4 pixels
  // across): boxes and sequence numbers only, for page analysis to join
  // into regions (a picture cut into thin bands, a mosaic of tiny images).
  std::vector<CapturedImage> capturedSmallImages;
  int lastPathWasRectangle;
  int captureSequence;
  double captureScale;  // 72 / dpi as last set by the rasterizing device
  // Shape segments and rules recorded on this page, against
  // engineLimits.captureMaxRecords; past it the rasterizing device draws
  // paths without recording them and sets captureBusy, which page analysis
  // reads as a page too busy to rebuild from its captures.
  long long captureRecordCount;
  int captureBusy;
  // The driver's graphics mode; the text device writes no text file when
  // it is non-zero.
  int suppressTextFile;
  // The text-encoding bundle folder, ending with "/"; put in front of every
  // cidToUnicode file name.
  ByteString bundlePath;

  // "include" files nested deeper than this are not read.
  static constexpr int kMaxIncludeDepth = 16;

 private:
  struct ConfigFileId {
    dev_t device;
    ino_t inode;
    bool known;
  };

  void parseLine(char* piece, const ByteString* fileName, int line);
  // Reports "Bad '<command>' config file command" and counts the line.
  void refuseCommand(const char* command, const ByteString* fileName, int line);
  void parseInclude(PtrList* tokens, const ByteString* fileName, int line);
  void parseNameToUnicode(PtrList* tokens, const ByteString* fileName, int line);
  void readNameToUnicodeFile(const ByteString* path);
  void parseFileName(const char* command, StringHash* hash, PtrList* tokens,
                     const ByteString* fileName, int line);
  void parseCMapDir(PtrList* tokens, const ByteString* fileName, int line);
  void parseFolder(const char* command, PtrList* list, PtrList* tokens, const ByteString* fileName,
                   int line);
  void parseDisplayFont(StringHash* hash, int kind, PtrList* tokens, const ByteString* fileName,
                        int line);
  void parsePsFont(PtrList* tokens, const ByteString* fileName, int line);
  void parsePsFont16(const char* command, PtrList* list, PtrList* tokens,
                     const ByteString* fileName, int line);
  void parsePsPaperSize(PtrList* tokens, const ByteString* fileName, int line);
  void parsePsImageableArea(PtrList* tokens, const ByteString* fileName, int line);
  void parsePsLevel(PtrList* tokens, const ByteString* fileName, int line);
  void parseString(const char* command, ByteString** value, PtrList* tokens,
                   const ByteString* fileName, int line);
  void parseTextEOL(PtrList* tokens, const ByteString* fileName, int line);
  void parseYesNo(const char* command, int* flag, PtrList* tokens, const ByteString* fileName,
                  int line);
  static bool parseYesNo(const ByteString* token, int* flag);
  static FILE* openInFolders(PtrList* folders, const ByteString* name);

  int refusedCommandCount = 0;
  GlyphNameTable macRomanReverseMap;
  GlyphNameTable nameToUnicode;
  StringHash* cidToUnicodes;        // collection -> file name
  StringHash* unicodeToUnicodes;    // font-name pattern -> file name
  StringHash* residentUnicodeMaps;  // encoding name -> UnicodeOutputMap
  StringHash* unicodeMaps;          // encoding name -> file name
  StringHash* cMapDirs;             // collection -> PtrList of folders
  PtrList* toUnicodeDirs;
  StringHash* displayFonts;                 // font name -> DisplayFontEntry
  StringHash* displayCIDFontsByCollection;  // collection -> DisplayFontEntry
  StringHash* displayCIDFontsByName;        // font name -> DisplayFontEntry
  ByteString* psFile;
  int paperWidth;
  int paperHeight;
  int imageableLLX;
  int imageableLLY;
  int imageableURX;
  int imageableURY;
  int psCropFlag;
  int psExpandSmallerFlag;
  int psShrinkLargerFlag;
  int psCenterFlag;
  int psDuplexFlag;
  int psSkipTextFlag;
  int psLevelCode;
  StringHash* psFonts;      // PDF font name -> PsFontEntry (a name may repeat)
  PtrList* psNamedFonts16;  // PsFontEntry
  PtrList* psFonts16;       // PsFontEntry, by collection
  int psEmbedType1Flag;
  int psEmbedTrueTypeFlag;
  int psEmbedCIDPostScriptFlag;
  int psEmbedCIDTrueTypeFlag;
  int psOPIFlag;
  int psASCIIHexFlag;
  int psPassPostScriptFlag;
  ByteString* textEncoding;
  int textEOLCode;
  int textPageBreaksFlag;
  int textKeepTinyCharsFlag;
  PtrList* fontDirs;
  ByteString* initialZoom;
  int continuousViewFlag;
  int enableT1libFlag;
  int enableFreeTypeFlag;
  int antialiasFlag;
  ByteString* urlCommand;
  ByteString* movieCommand;
  int mapNumericCharNamesFlag;
  int printCommandsFlag;
  int errQuietFlag;
  CodeToUnicodeMapCache cidToUnicodeCache;
  CodeToUnicodeMapCache unicodeToUnicodeCache;
  UnicodeOutputMapCache unicodeMapCache;
  CMyMapCache cMapCache;

  // The configuration files being read, outermost first: an "include" of
  // one of them is refused.
  ConfigFileId includeStack[kMaxIncludeDepth + 1];
  int includeDepth;
};

// The settings installed on this thread, or null.
EngineSettings* globalSettings();
// True when settings are installed on this thread and ask for the content
// commands to be printed.
bool printCommandsOn();
// Installs the settings on this thread (null uninstalls) and applies their
// errQuiet switch to the error reports.
void setGlobalSettings(EngineSettings* settings);
