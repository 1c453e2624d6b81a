#include "KVPdf/ExportWord.h"

#include <climits>
#include <memory>

#include "KVPdf/PptxFiles.h"
#include "KVPdf/PptxPackage.h"
#include "KVPdf/TextOutputDev.h"
#include "QHStringFunctions.h"
#include "ResourceFolder.h"
#include "document/ByteString.h"
#include "document/ErrorReport.h"
#include "document/PdfDocument.h"
#include "fonts/EngineSettings.h"
#include "model/KVPdf.h"

static_assert(std::atomic<bool>::is_always_lock_free, "the cancel flag is set from a signal handler");

namespace {

// The engine reads no more of a password than this.
const size_t kPasswordBytes = 32;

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

// Opens the document of param with its passwords; the caller deletes it.
PdfDocument* openDocument(const EXP_WORD_PARAM& param) {
  std::unique_ptr<ByteString> owner(passwordString(param.ownerPassword));
  std::unique_ptr<ByteString> user(passwordString(param.userPassword));
  return new PdfDocument(new ByteString(param.srcPath.c_str()), owner.get(), user.get());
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

// Everything one conversion owns, released in the order the engine needs
// whatever path the conversion took.
struct Conversion {
  ~Conversion() {
    delete pass;
    delete doc;
    delete settings;
    if (!workFolder.empty()) removeTree(workFolder);
  }

  std::string workFolder;
  EngineSettings* settings = nullptr;
  PdfDocument* doc = nullptr;
  PagePass* pass = nullptr;
};

}  // namespace

std::atomic<bool>& conversionCancelFlag() { return cancelRequested; }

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

bool IsEncrypt(const EXP_WORD_PARAM& param) {
  std::unique_ptr<PdfDocument> doc(openDocument(param));
  return !doc->isOk() && doc->errorCode() == docErrEncrypted;
}

int getNumPages(const EXP_WORD_PARAM& param) {
  std::unique_ptr<PdfDocument> doc(openDocument(param));
  return doc->isOk() ? doc->pageCount() : -1;
}

int exportWordWithPass(const EXP_WORD_PARAM& param, const ExportProgress& progress, ExportStatus* status,
                       const PagePassMaker& makePass, const ModelWriter& writer) {
  ExportStatus ignored;
  if (!status) status = &ignored;
  *status = ExportStatus();
  const std::string& destination = param.dstPath;

  // The destination's folder is made when missing and never removed.
  {
    CharBuffer folder(GetDirFromFullPath(destination.c_str()));
    if (folder.text[0]) makeDir(folder.text);
  }

  // Pictures and the text device's scratch file go into a folder of this
  // conversion alone, never beside the destination: a cancelled or failed
  // conversion must leave nothing there.
  Conversion run;
  run.workFolder = makePrivateWorkFolder();
  if (run.workFolder.empty()) {
    reportError(-1, "Cannot make a work folder under '%s'", getWorkDirectory().c_str());
    return exportTextDeviceFailed;
  }
  std::string pictureFolder = run.workFolder + "/tmpimg/";
  makeDir(pictureFolder.c_str());

  std::string dataFolder = applicationDataFolder();
  std::string configFile = dataFolder + "/textencode.bundle/charset.config";
  run.settings = new EngineSettings(configFile.c_str());
  setGlobalSettings(run.settings);
  run.settings->bundlePath.clear()->appendCString((dataFolder + "/textencode.bundle/").c_str());
  // The text device's file is scratch: nothing ever reads it, in any mode.
  run.settings->suppressTextFile = 1;
  run.settings->setTextEncoding("UTF-8");
  UnicodeOutputMap* utf8 = run.settings->textEncodingMap();
  if (!utf8) return exportNoTextEncoding;
  utf8->release();

  run.doc = openDocument(param);
  if (!run.doc->isOk()) {
    status->documentError = run.doc->errorCode();
    return exportOpenFailed;
  }
  int firstPage = 1;
  int lastPage = run.doc->pageCount();
  int pageSpan = lastPage - firstPage + 1;
  if (pageSpan < 1) pageSpan = 1;

  run.pass = makePass(run.workFolder + "/text.txt", destination);
  if (!run.pass || !run.pass->isReady()) return exportTextDeviceFailed;

  std::atomic<bool>& cancel = conversionCancelFlag();
  bool allPages = param.pageList.empty();
  int converted = 0;
  for (int page = firstPage; page <= lastPage; ++page) {
    if (!allPages && !isInRange(param, page)) continue;
    run.pass->convertPage(run.doc, page);
    ++converted;
    status->pagesConverted = converted;
    if (progress) progress(static_cast<int>(static_cast<long long>(converted) * 90 / pageSpan));
    if (cancel.load()) {
      status->cancelled = true;
      return exportFinished;
    }
  }
  // A cancel that came while no page was being converted counts as well.
  if (cancel.load()) {
    status->cancelled = true;
    return exportFinished;
  }
  if (writer) return writer(run.pass->model(), destination) ? exportFinished : exportPackageFailed;
  if (!writePptxPackage(run.pass->model(), destination, dataFolder)) return exportPackageFailed;
  return exportFinished;
}

namespace {

// The text pass: every page rendered at 72 dpi into the text device, with
// the page's links, so that its lines and link records join the page model.
class TextPass : public PagePass {
 public:
  TextPass(const std::string& textFile, const std::string& destination)
      : device(textFile.c_str(), true, false, false) {
    if (device.isReady()) {
      device.setOutputBase(destination.c_str());
      device.setModelOption(0);
    }
  }
  bool isReady() override { return device.isReady(); }
  void convertPage(PdfDocument* doc, int pageNum) override {
    doc->renderPage(&device, pageNum, 72, 72, 0, false, true, true, nullptr, nullptr);
  }
  KVPdf& model() override { return device.pageModel; }

 private:
  TextOutputDev device;
};

}  // namespace

int DllExportWord(const EXP_WORD_PARAM& param, const ExportProgress& progress, ExportStatus* status) {
  return exportWordWithPass(param, progress, status, [](const std::string& textFile, const std::string& destination) {
    return new TextPass(textFile, destination);
  });
}

int exportWordWithWriter(const EXP_WORD_PARAM& param, const ExportProgress& progress, ExportStatus* status,
                         const ModelWriter& writer) {
  return exportWordWithPass(
      param, progress, status,
      [](const std::string& textFile, const std::string& destination) { return new TextPass(textFile, destination); },
      writer);
}
