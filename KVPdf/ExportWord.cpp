#include "KVPdf/ExportWord.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "KVPdf/GraphicsPass.h"
#include "KVPdf/pptx/PptxArchive.h"
#include "KVPdf/pptx/PptxFiles.h"
#include "FileOperations.h"
#include "PublishFile.h"
#include "KVPdf/pptx/PptxPackage.h"
#include "KVPdf/pptx/PptxSlideWriter.h"
#include "text/TextOutputDev.h"
#include "QHStringFunctions.h"
#include "ResourceFolder.h"
#include "document/ByteString.h"
#include "document/DocCatalog.h"
#include "document/ErrorReport.h"
#include "document/PdfDocument.h"
#include "document/SecurityHandler.h"
#include "fonts/EngineSettings.h"
#include "model/KVPdf.h"
#include "model/TextDecorations.h"

static_assert(std::atomic<bool>::is_always_lock_free, "the cancel flag is set from a signal handler");

namespace {

// The engine reads no more of a password than this.
const size_t kPasswordBytes = 32;
// The longest file name the file systems take, in bytes.
const size_t kMaxFileNameBytes = 255;

struct CharBuffer {
  explicit CharBuffer(char* p) : text(p) {}
  ~CharBuffer() { delete[] text; }
  CharBuffer(const CharBuffer&) = delete;
  CharBuffer& operator=(const CharBuffer&) = delete;
  char* text;
};

ByteString* passwordString(const std::string& password) {
  size_t n = password.size() < kPasswordBytes ? password.size() : kPasswordBytes;
  return new ByteString(password.data(), static_cast<int>(n));
}

// The value of the leading decimal digits of [begin, end), 0 when there are
// none; values beyond an int stay above every page number.
long long leadingValue(const char* begin, const char* end) {
  long long value = 0;
  for (const char* p = begin; p < end && *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > INT_MAX) return static_cast<long long>(INT_MAX) + 1;
  }
  return value;
}

std::atomic<bool> cancelRequested(false);

// 0 when a package can be published at destination, else the error number,
// with the folder that was tried. The folder is made when missing; when it
// cannot be made, none of the folders made on the way is left.
int checkDestination(const std::string& destination, std::string& folderShown, bool& nameTooLong) {
  CharBuffer folder(GetDirFromFullPath(destination.c_str()));
  folderShown = folder.text[0] ? folder.text : ".";
  nameTooLong = destination.size() - std::strlen(folder.text) > kMaxFileNameBytes;
  if (nameTooLong) return ENAMETOOLONG;
  if (folder.text[0]) {
    if (int error = makeFolderWhole(folder.text)) return error;
  }
  return checkFolderTakesFile(folder.text);
}

// Releases what a packaged page holds; its size stays for the slide size.
// The page object itself stays, since the text device still points at it.
void keepPageSizeOnly(KVPdfPage* page) {
  if (!page) return;
  KVPdfPage details;
  details.texts.swap(page->texts);
  details.floatingTexts.swap(page->floatingTexts);
  details.images.swap(page->images);
  details.paths.swap(page->paths);
  details.tables.swap(page->tables);
  details.links.swap(page->links);
  details.columnLayouts.swap(page->columnLayouts);
}

// The source file as it was when the conversion opened it. The engine reads
// it page by page for the whole conversion: a file cut short, written over
// or replaced meanwhile gives pages of nothing, not an error, so the driver
// looks again between pages and before the package is put in place.
struct SourceFile {
  bool known = false;
  struct stat seen;

  void look(const std::string& path) { known = ::stat(path.c_str(), &seen) == 0; }

  // What happened to the file since look(), in the words of the message;
  // "" when nothing did.
  std::string change(const std::string& path) const {
    if (!known) return "";
    struct stat now;
    if (::stat(path.c_str(), &now) != 0) return "removed";
    if (now.st_dev != seen.st_dev || now.st_ino != seen.st_ino) return "replaced by another file";
    if (now.st_size < seen.st_size) return "cut short";
    if (now.st_size != seen.st_size || now.st_mtim.tv_sec != seen.st_mtim.tv_sec ||
        now.st_mtim.tv_nsec != seen.st_mtim.tv_nsec)
      return "written to";
    return "";
  }
};

// The steps of one conversion, in the order the driver takes them; each
// answers kGoOn or the outcome that ends the conversion. Everything the
// conversion owns is released in the order the engine needs, whatever path
// it took. Installing the settings applies their own quiet switch; the
// caller's comes back at the end.
const int kGoOn = 0;

class Conversion {
 public:
  Conversion(const EXP_WORD_PARAM& param, ExportStatus& status, PdfDocument* given)
      : param(param), status(status), doc(given), callerQuiet(errorsQuiet()) {
    // A document the caller opened is compared with the file as it is now,
    // as early as the driver can look.
    if (doc) source.look(param.srcPath);
  }
  ~Conversion() {
    package.reset();
    delete pass;
    delete doc;
    delete settings;
    if (!workFolder.empty()) removeTree(workFolder);
    // Only now: a sweep of another run takes a folder nobody holds locked.
    if (workLock >= 0) ::close(workLock);
    setErrorsQuiet(callerQuiet);
  }
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  // A destination that cannot take the package stops the conversion before
  // its first page, not after the last. The destination's folder is made
  // when missing and never removed.
  int checkDestinationFolder() {
    std::string folderShown;
    if (int error = checkDestination(param.dstPath, folderShown, status.destinationNameTooLong)) {
      status.destinationFolder = folderShown;
      status.destinationError = error;
      return exportDestinationFailed;
    }
    return kGoOn;
  }

  // Pictures and the text device's scratch file go into a folder of this
  // conversion alone, never beside the destination: a cancelled or failed
  // conversion must leave nothing there.
  int makeWorkFolder() {
    removeStaleWorkFolders();
    workFolder = makePrivateWorkFolder(&workLock);
    if (workFolder.empty()) {
      reportError(-1, "Cannot make a work folder under '%s'", getWorkDirectory().c_str());
      status.failure = lastErrorText();
      return exportTextDeviceFailed;
    }
    // Made by the picture steps, should a picture go to a file.
    pictureFolder = workFolder + "/tmpimg/";
    return kGoOn;
  }

  int loadSettings() {
    dataFolder = applicationDataFolder();
    std::string configFile = dataFolder + "/textencode.bundle/charset.config";
    settings = new EngineSettings(configFile.c_str());
    setGlobalSettings(settings);
    if (callerQuiet) settings->setErrQuiet(1);
    settings->bundlePath.clear()->appendCString((dataFolder + "/textencode.bundle/").c_str());
    // The text device's file is scratch: nothing ever reads it, in any mode.
    settings->suppressTextFile = 1;
    settings->setTextEncoding("UTF-8");
    UnicodeOutputMap* utf8 = settings->textEncodingMap();
    if (!utf8) return exportNoTextEncoding;
    utf8->release();
    return kGoOn;
  }

  int openDocument() {
    if (!doc) {
      source.look(param.srcPath);
      doc = openExportDocument(param);
    }
    // Stopped while its table was rebuilt: nothing to say of the file.
    if (!doc->isOk() && (doc->wasStopped() || conversionCancelFlag().load())) return cancelled();
    if (!doc->isOk()) {
      status.documentError = doc->errorCode();
      status.aesEncrypted = isAesEncrypted(doc);
      return exportOpenFailed;
    }
    // A document that opens but has no page is refused: success means
    // slides.
    if (doc->pageCount() < 1) {
      status.noPages = true;
      return exportOpenFailed;
    }
    return kGoOn;
  }

  // Without a writer of the caller's, each page goes into the package as
  // soon as it is complete and keeps only its size in the model. A package
  // that cannot be begun fails as it would at the end, after the pages.
  int startPass(const PagePassMaker& makePass, const ModelWriter& writer, const PageStreamWriter* pageWriter) {
    clearLastError();
    pass = makePass(workFolder + "/text.txt", param.dstPath, pictureFolder);
    if (!pass || !pass->isReady()) {
      status.failure = lastErrorText();
      return exportTextDeviceFailed;
    }
    streamer = pageWriter;
    if (streamer) {
      if (streamer->begin(workFolder)) return kGoOn;
      status.failure = lastErrorText();
      return exportPackageFailed;
    }
    if (!writer) {
      package.reset(new PptxPackageBuilder(dataFolder));
      if (!package->begin()) package.reset();
      if (package) package->setStopCheck([] { return cancelRequested.load(); });
    }
    return kGoOn;
  }

  // Every selected page: its text and graphics, then its slide, then the
  // progress (pages converted x 90 / pages in the document, so a page list
  // keeps the figures below 90) and the cancel flag.
  int convertPages(const ExportProgress& progress) {
    int pageSpan = doc->pageCount();
    bool allPages = param.pageList.empty();
    for (int page = 1; page <= doc->pageCount(); ++page) {
      if (!allPages && !isInRange(param, page)) continue;
      const size_t slidesBefore = pass->model().pages.size();
      pass->convertPage(doc, page);
      if (int outcome = checkSource()) return outcome;
      PdfPage* converted = doc->catalog()->page(page);
      // A page whose content stream is gone may still show its annotations
      // (form fields, stamps, notes): only a slide left with nothing is a
      // lost page.
      if (converted && converted->contentsLost() && !slideHoldsAnything(slidesBefore)) {
        status.lostContentPages.push_back(page);
      }
      if (int error = pass->pictureWriteError(status.pictureFolder)) {
        status.pictureError = error;
        return exportPicturesFailed;
      }
      // A page stopped on the way is not written into the package: the
      // conversion writes nothing, and a large slide takes seconds.
      if (conversionCancelFlag().load()) return cancelled();
      if (int outcome = packagePages()) return outcome;
      ++status.pagesConverted;
      if (progress) progress(static_cast<int>(static_cast<long long>(status.pagesConverted) * 90 / pageSpan));
      if (conversionCancelFlag().load()) return cancelled();
    }
    // A cancel that came while no page was being converted counts as well.
    if (conversionCancelFlag().load()) return cancelled();
    // Pages were selected but none of them could be read (a file cut short
    // after its page dictionaries keeps none of their contents): no slide
    // to write, and blank ones are no success.
    bool noneRead = static_cast<int>(status.lostContentPages.size()) == status.pagesConverted;
    if (status.pagesConverted > 0 && (pass->model().pages.empty() || noneRead)) {
      status.documentError = docErrDamaged;
      return exportOpenFailed;
    }
    return kGoOn;
  }

  // The package put in place from what the pages gave, unless the source
  // changed on the way.
  int write(const ModelWriter& writer) {
    if (int outcome = checkSource()) return outcome;
    KVPdf& model = pass->model();
    status.controlTextPages = model.controlTextPages;
    status.rasterFallbackPages = model.rasterFallbackPages;
    if (writer) {
      if (!writer(model, param.dstPath)) return exportPackageFailed;
      status.written = param.dstPath;
      return exportFinished;
    }
    clearLastError();
    if (streamer) {
      if (!streamer->finish(model, param.dstPath)) {
        status.failure = lastErrorText();
        return exportPackageFailed;
      }
      status.written = param.dstPath;
      return exportFinished;
    }
    if (!package) fitPagesToSlides(model);
    bool written = package ? package->finish(param.dstPath, status.written)
                           : writePptxPackage(model, param.dstPath, dataFolder, &status.written);
    if (!written) {
      status.failure = lastErrorText();
      return exportPackageFailed;
    }
    return exportFinished;
  }

 private:
  int cancelled() {
    status.cancelled = true;
    return exportFinished;
  }

  // True when the page the pass just converted (appended after the first
  // before slides) put anything on its slide.
  bool slideHoldsAnything(size_t before) {
    const std::vector<KVPdfPage*>& slides = pass->model().pages;
    if (slides.size() <= before) return false;
    const KVPdfPage& slide = *slides.back();
    return !slide.texts.empty() || !slide.floatingTexts.empty() || !slide.images.empty() || !slide.paths.empty() ||
           !slide.tables.empty();
  }

  int checkSource() {
    status.sourceChange = source.change(param.srcPath);
    return status.sourceChange.empty() ? kGoOn : exportSourceChanged;
  }

  // The pages the pass has finished since the last call, into the package.
  int packagePages() {
    if (streamer) return streamPages();
    if (!package) return kGoOn;
    KVPdf& model = pass->model();
    for (; packaged < model.pages.size(); ++packaged) {
      fitPageToSlide(*model.pages[packaged]);
      clearLastError();
      if (!package->addPage(model.pages[packaged])) {
        if (cancelRequested.load()) return cancelled();
        status.failure = lastErrorText();
        // The page's pictures go into the package's work file as the
        // slide is written: a disk with no room for it stops the
        // conversion as a picture file would. Text alone makes no
        // pictures: there the package is what cannot be written.
        if (int error = param.mode == 1 ? package->workWriteError(status.pictureFolder) : 0) {
          if (error == ENOSPC || error == EDQUOT || error == EFBIG || error == EROFS || error == EIO) {
            status.pictureError = error;
            return exportPicturesFailed;
          }
        }
        return exportPackageFailed;
      }
      keepPageSizeOnly(model.pages[packaged]);
    }
    return kGoOn;
  }

  // The same for a page stream writer.
  int streamPages() {
    KVPdf& model = pass->model();
    for (; packaged < model.pages.size(); ++packaged) {
      clearLastError();
      if (!streamer->addPage(model, packaged)) {
        status.failure = lastErrorText();
        return exportPackageFailed;
      }
      keepPageSizeOnly(model.pages[packaged]);
    }
    return kGoOn;
  }

  const EXP_WORD_PARAM& param;
  ExportStatus& status;
  PdfDocument* doc;
  bool callerQuiet;
  std::string workFolder;
  int workLock = -1;  // holds the work folder's lock while the run lives
  std::string pictureFolder;
  std::string dataFolder;
  EngineSettings* settings = nullptr;
  SourceFile source;
  PagePass* pass = nullptr;
  std::unique_ptr<PptxPackageBuilder> package;
  const PageStreamWriter* streamer = nullptr;
  size_t packaged = 0;
};

}  // namespace

std::atomic<bool>& conversionCancelFlag() { return cancelRequested; }

bool conversionAbortCheck() { return cancelRequested.load(); }

bool isInRange(const EXP_WORD_PARAM& param, int page) {
  if (page < 1) return false;
  const char* p = param.pageList.c_str();
  const char* end = p + param.pageList.size();
  while (p <= end) {
    const char* comma = p;
    while (comma < end && *comma != ',') ++comma;
    if (leadingValue(p, comma) == page) return true;
    p = comma + 1;
  }
  return false;
}

namespace {

PdfDocument* openWithPasswords(const std::string& path, const std::string& ownerPassword,
                               const std::string& userPassword, const StopCheck& stop) {
  std::unique_ptr<ByteString> owner(passwordString(ownerPassword));
  std::unique_ptr<ByteString> user(passwordString(userPassword));
  return new PdfDocument(new ByteString(path.c_str()), owner.get(), user.get(), nullptr, stop);
}

}  // namespace

PdfDocument* openExportDocument(const EXP_WORD_PARAM& param, StopCheck stop) {
  if (!stop.isSet()) stop = [] { return cancelRequested.load(); };
  // The engine tries its owner password, then its user password: the
  // fields as given first, then swapped, so that each password is tried
  // in both roles. An empty field stays a try of the empty password.
  PdfDocument* doc = openWithPasswords(param.srcPath, param.ownerPassword, param.userPassword, stop);
  if (doc->isOk() || doc->errorCode() != docErrEncrypted || param.ownerPassword == param.userPassword ||
      isAesEncrypted(doc))
    return doc;
  delete doc;
  return openWithPasswords(param.srcPath, param.userPassword, param.ownerPassword, stop);
}

bool isAesEncrypted(PdfDocument* doc) {
  // A document refused for its encryption keeps its table, and with it the
  // encryption dictionary.
  if (!doc || doc->isOk() || doc->errorCode() != docErrEncrypted || !doc->table()) return false;
  PdfObject* trailer = doc->table()->trailer();
  if (!trailer || !trailer->isDict()) return false;
  PdfObject encrypt;
  bool aes = trailer->dictLookup("Encrypt", &encrypt)->isDict() && SecurityHandler::usesAes(encrypt.getDict());
  encrypt.release();
  return aes;
}

bool IsEncrypt(const EXP_WORD_PARAM& param) {
  std::unique_ptr<PdfDocument> doc(openExportDocument(param));
  return !doc->isOk() && doc->errorCode() == docErrEncrypted;
}

int getNumPages(const EXP_WORD_PARAM& param) {
  std::unique_ptr<PdfDocument> doc(openExportDocument(param));
  return doc->isOk() ? doc->pageCount() : -1;
}

namespace {

int runConversion(const EXP_WORD_PARAM& param, const ExportProgress& progress, ExportStatus* status,
                  const PagePassMaker& makePass, PdfDocument* doc, const ModelWriter& writer,
                  const PageStreamWriter* pageWriter) {
  ExportStatus ignored;
  if (!status) status = &ignored;
  *status = ExportStatus();
  Conversion run(param, *status, doc);
  int outcome = run.checkDestinationFolder();
  if (outcome == kGoOn) outcome = run.makeWorkFolder();
  if (outcome == kGoOn) outcome = run.loadSettings();
  if (outcome == kGoOn) outcome = run.openDocument();
  if (outcome == kGoOn) outcome = run.startPass(makePass, writer, pageWriter);
  if (outcome == kGoOn) outcome = run.convertPages(progress);
  if (outcome == kGoOn) outcome = run.write(writer);
  return outcome;
}

}  // namespace

int exportWordWithPass(const EXP_WORD_PARAM& param, const ExportProgress& progress, ExportStatus* status,
                       const PagePassMaker& makePass, PdfDocument* doc, const ModelWriter& writer) {
  return runConversion(param, progress, status, makePass, doc, writer, nullptr);
}

namespace {

// The pass of one conversion: every page rendered at 72 dpi into the text
// device, with the page's links, so that its lines and link records join the
// page model; in graphics mode 1 the graphics pass then renders it again and
// analyses it. Without the graphics pass, a page's URI links cut its lines
// right after its text pass.
class ConversionPass : public PagePass {
 public:
  ConversionPass(const std::string& textFile, const std::string& destination, const std::string& pictureFolder,
                 bool graphics)
      : device(textFile.c_str(), true, false, false) {
    if (device.isReady()) {
      device.setOutputBase(destination.c_str());
      device.setModelOption(0);
      // The page's lines are laid out after its drawing: that takes
      // seconds on a page of tens of thousands of words, so a stop is
      // looked at there too.
      device.setStopCheck([] { return cancelRequested.load(); });
    }
    // A pass that cannot be had has said why.
    if (graphics && device.isReady()) {
      raster.reset(new GraphicsPass(pictureFolder));
      raster->setStopCheck([] { return cancelRequested.load(); });
    }
  }
  // The rasterizing device goes first, before the text device and its model.
  ~ConversionPass() override { raster.reset(); }
  bool isReady() override { return device.isReady(); }
  void convertPage(PdfDocument* doc, int pageNum) override {
    KVPdf& pages = device.pageModel;
    size_t before = pages.pages.size();
    doc->renderPage(&device, pageNum, 72, 72, 0, false, true, true, conversionAbortCheck);
    // Only the page this text pass appended is analysed, never an earlier one;
    // a page stopped halfway is not worth analysing, since nothing is written.
    if (pages.pages.size() != before + 1 || device.pageStopped() || cancelRequested.load()) return;
    int pageIndex = static_cast<int>(before);
    if (raster) {
      KVPdfPage* page = pages.pages[before];
      page->convertedWithGraphics = true;
      raster->convertPage(doc, pageNum, &pages, pageIndex);
      // What the page drew for its covered words lies under the same paint.
      dropCoveredTextDecorations(*page);
    } else
      attachLinksOfTextPage(&pages, pageIndex);
  }
  KVPdf& model() override { return device.pageModel; }
  int pictureWriteError(std::string& folder) override {
    return raster ? raster->pictureWriteError(folder) : 0;
  }

 private:
  TextOutputDev device;
  std::unique_ptr<GraphicsPass> raster;
};

PagePassMaker passMaker(int mode) {
  return [mode](const std::string& textFile, const std::string& destination, const std::string& pictureFolder) {
    return new ConversionPass(textFile, destination, pictureFolder, mode == 1);
  };
}

}  // namespace

int DllExportWord(const EXP_WORD_PARAM& param, const ExportProgress& progress, ExportStatus* status) {
  return exportWordWithPass(param, progress, status, passMaker(param.mode));
}

int exportOpenedDocument(const EXP_WORD_PARAM& param, PdfDocument* doc, const ExportProgress& progress,
                         ExportStatus* status) {
  return exportWordWithPass(param, progress, status, passMaker(param.mode), doc);
}

int exportWordWithWriter(const EXP_WORD_PARAM& param, const ExportProgress& progress, ExportStatus* status,
                         const ModelWriter& writer) {
  return exportWordWithPass(param, progress, status, passMaker(param.mode), nullptr, writer);
}

int exportWordWithStreamWriter(const EXP_WORD_PARAM& param, const ExportProgress& progress, ExportStatus* status,
                               const PageStreamWriter& writer) {
  return runConversion(param, progress, status, passMaker(param.mode), nullptr, nullptr, &writer);
}
