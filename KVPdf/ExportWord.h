// The conversion of one PDF file into a .pptx package: the engine settings,
// the document opened with its passwords, every selected page rendered into
// the page model and its slide put into the package as soon as the page is
// complete (the page then keeps only its size), the package published,
// everything released.
//
// No window is needed: a host fills an EXP_WORD_PARAM, calls DllExportWord
// and shows the percentages it reports.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "StopCheck.h"

class KVPdf;
class PdfDocument;

// The parameter record of one conversion. Paths are complete UTF-8 byte
// strings; no locale is involved.
struct EXP_WORD_PARAM {
  std::string srcPath;        // the source PDF
  std::string dstPath;        // the .pptx to write; "(1)", "(2)" ... is added when the name is taken
  std::string ownerPassword;  // only the first 32 bytes are used
  std::string userPassword;   // only the first 32 bytes are used
  // 1 runs the graphics pass as well (pictures, freeform shapes, tables);
  // any other value converts text and links only.
  int mode = 0;
  // The pages to convert in ascending order, each followed by ","
  // ("2,3,7,"), or "" for every page.
  std::string pageList;
};

// The outcome of DllExportWord.
enum ExportOutcome {
  exportFinished = 1,           // the package was written, or the conversion was cancelled
  exportOpenFailed = -2,        // missing, unreadable, damaged beyond repair, or still locked
  exportTextDeviceFailed = -3,  // the text device could not be made ready
  exportPackageFailed = -4,     // the package writer failed
  exportNoTextEncoding = -5,    // the engine has no "UTF-8" output map: nothing was converted
  exportDestinationFailed = -6, // the destination's folder cannot be made or written: nothing was converted
  exportPicturesFailed = -7,    // a page picture could not be written (a full disk): stopped after that page
  exportSourceChanged = -8,     // the source file changed while it was read: stopped, nothing was written
};

// The application's cancel request. Any thread, or a signal handler, may set
// it; the driver reads it after every converted page and before writing the
// package, and the engine reads it inside a page (conversionAbortCheck), so
// a stop never waits for a slow page to end. The host clears it before a
// conversion.
std::atomic<bool>& conversionCancelFlag();

// The engine's stop check of both passes: true once the cancel flag is set.
bool conversionAbortCheck();

// What the host learns of a conversion besides its outcome.
struct ExportStatus {
  int documentError = 0;   // the document's error code when it did not open
  bool noPages = false;    // it opened but has no page
  bool aesEncrypted = false;  // it did not open because it is encrypted with AES
  bool cancelled = false;  // stopped by the cancel flag: no package was written
  int pagesConverted = 0;
  // Pages whose text was partly left out because their fonts map codes to
  // control characters (see KVPdf::controlTextPages).
  std::vector<int> controlTextPages;
  // Pages whose contents are named but cannot be read (a file cut short
  // or damaged; see PdfPage::contentsLost) and whose slides hold nothing
  // else either (a page's annotations are drawn all the same): converted
  // as empty pages. When every converted page is one, the conversion fails
  // as damaged instead.
  std::vector<int> lostContentPages;
  // Pages whose large graphics were taken from the page raster (see
  // KVPdf::rasterFallbackPages).
  std::vector<int> rasterFallbackPages;
  std::string destinationFolder;  // with exportDestinationFailed: the folder
  int destinationError = 0;       // and the error number that stops it
  // With exportDestinationFailed: the destination's own name is the
  // problem (longer than a file name can be), not its folder.
  bool destinationNameTooLong = false;
  std::string pictureFolder;  // with exportPicturesFailed: the work folder
  int pictureError = 0;       // and the error number of the failed write
  std::string written;  // the package's path: dstPath, or a numbered name when dstPath was taken
  std::string failure;  // the engine's last message when the work folder or the package failed
  // With exportSourceChanged: what happened to the source file ("cut
  // short", "written to", "replaced by another file", "removed").
  std::string sourceChange;
};

// Called after each converted page with (pages converted so far) x 90 /
// (pages in the document), so a page list keeps the figures below 90.
using ExportProgress = std::function<void(int percent)>;

// Converts param.srcPath into a package at param.dstPath (see ExportOutcome).
// The destination's folder is made and tried before the document is opened.
// The source file is looked at when the document is opened, after every
// page and before the package is put in place: when its size, time or
// identity changed meanwhile, the conversion stops with exportSourceChanged.
// Nothing is ever left but a complete package, and no file is replaced: when
// dstPath is taken at the moment the package is published, it goes to the
// first free numbered name, given in status->written. A failed or cancelled
// conversion leaves the destination as it was. The engine's messages go out
// or not as the caller's quiet switch (setErrorsQuiet) says.
int DllExportWord(const EXP_WORD_PARAM& param, const ExportProgress& progress,
                  ExportStatus* status = nullptr);

// The document of param opened with its passwords, as DllExportWord opens
// it; the caller deletes it or hands it to exportOpenedDocument. Most people
// are given one password and do not know which kind it is: a password in
// either field is tried as the owner password and as the user password.
// A large damaged file is scanned whole to rebuild its table: stop (by
// default the cancel flag) ends that, and the document then did not open,
// with wasStopped(). stop must stay callable for the document's life.
PdfDocument* openExportDocument(const EXP_WORD_PARAM& param, StopCheck stop = nullptr);

// True when doc did not open because its encryption is AES, which the
// engine does not decrypt: no password would help.
bool isAesEncrypted(PdfDocument* doc);

// DllExportWord on doc, opened by openExportDocument(param) (a host that
// has looked at the document already need not open it again). Takes doc
// over, whether or not it is ok.
int exportOpenedDocument(const EXP_WORD_PARAM& param, PdfDocument* doc, const ExportProgress& progress,
                         ExportStatus* status = nullptr);

// True exactly when the document at srcPath is encrypted and the two
// passwords, each tried in either role, do not open it; any other failure
// to open answers false.
bool IsEncrypt(const EXP_WORD_PARAM& param);

// The page count of the document at srcPath opened with the two passwords;
// -1 when it does not open.
int getNumPages(const EXP_WORD_PARAM& param);

// True when some piece of pageList between commas has the value page; the
// value of a piece is that of its leading decimal digits, 0 when none.
bool isInRange(const EXP_WORD_PARAM& param, int page);

// The work of one conversion on each selected page: the text pass into the
// page model and, in mode 1, the graphics pass. The driver makes one per file.
class PagePass {
 public:
  virtual ~PagePass() {}
  // False when the pass cannot run (its device could not be made).
  virtual bool isReady() = 0;
  // Renders page pageNum (1-based) of doc into the model.
  virtual void convertPage(PdfDocument* doc, int pageNum) = 0;
  virtual KVPdf& model() = 0;
  // The error number of the first page picture that could not be written
  // for the disk's sake, with the folder; 0 while none failed.
  virtual int pictureWriteError(std::string& folder) {
    (void)folder;
    return 0;
  }
};

// Makes the pass of one conversion: textFile is a scratch file in the
// conversion's private work folder, destination the package path,
// pictureFolder the work folder's tmpimg/ (made by the picture steps when a
// picture goes to a file, and removed with the work folder by the driver).
using PagePassMaker = std::function<PagePass*(const std::string& textFile, const std::string& destination,
                                              const std::string& pictureFolder)>;

// Writes the converted model to the destination in place of the package
// writer; false on failure. It runs while the page pictures still exist:
// held in memory (KVPdfImage::bytes) or in their files.
using ModelWriter = std::function<bool(KVPdf& model, const std::string& destination)>;

// DllExportWord with a pass of the caller's choice, on doc when given (taken
// over as by exportOpenedDocument), and a writer of the caller's choice when
// one is given.
int exportWordWithPass(const EXP_WORD_PARAM& param, const ExportProgress& progress, ExportStatus* status,
                       const PagePassMaker& makePass, PdfDocument* doc = nullptr,
                       const ModelWriter& writer = nullptr);

// A writer that takes each page as soon as the pass has finished it, as the
// package writer does; the model then keeps only the page's size.
struct PageStreamWriter {
  // Before the first page, with the conversion's private work folder for
  // scratch files (the driver removes it afterwards).
  std::function<bool(const std::string& workFolder)> begin;
  // Page index (0-based) of model is complete.
  std::function<bool(const KVPdf& model, size_t index)> addPage;
  // After the last page: the output put in place at destination.
  std::function<bool(const KVPdf& model, const std::string& destination)> finish;
};

// DllExportWord's own passes with a writer that takes the pages one by one;
// a false from any of its steps ends the conversion with
// exportPackageFailed.
int exportWordWithStreamWriter(const EXP_WORD_PARAM& param, const ExportProgress& progress, ExportStatus* status,
                               const PageStreamWriter& writer);

// DllExportWord's own passes with another writer.
int exportWordWithWriter(const EXP_WORD_PARAM& param, const ExportProgress& progress, ExportStatus* status,
                         const ModelWriter& writer);
