#include "app/logic/ConverterController.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "QHStringFunctions.h"
#include "app/logic/PageRanges.h"
#include "document/ErrorReport.h"

const char* const kPdfPanelTypes[7] = {"pdf", "Pdf", "pDf", "pdF", "PDf", "pDF", "PDF"};

namespace {

const char* const kLockIcon = "/lock.ico";
const char* const kNormalIcon = "/normal.ico";
const char* const kUnlockIcon = "/unlock.ico";
const char* const kRangeIcon = "/set.ico";

std::string takeBuffer(char* text) {
  std::string s(text);
  delete[] text;
  return s;
}

std::string fileNameOf(const std::string& path) { return takeBuffer(GetFileNameFromFullPath(path.c_str())); }

// The extension of path's file name (after its last "."), lower-cased; ""
// without one.
std::string lowerExtension(const std::string& path) {
  std::string name = fileNameOf(path);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return std::string();
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

// True when the file at path is encrypted and these passwords do not open
// it (a file that fails to open for another reason is not locked).
bool isStillLocked(const std::string& path, const std::string& owner, const std::string& user) {
  EXP_WORD_PARAM param;
  param.srcPath = path;
  param.ownerPassword = owner;
  param.userPassword = user;
  return IsEncrypt(param);
}

}  // namespace

bool hasPdfExtension(const std::string& path) { return lowerExtension(path) == "pdf"; }

std::string FileRow::value(const std::string& key) const {
  if (key == "p") return icon;
  if (key == "Name") return name;
  if (key == "set") return rangeIcon;
  if (key == "Progress") return progress;
  if (key == "ower") return ownerPassword;
  if (key == "user") return userPassword;
  if (key == "encrypt") return encrypt;
  if (key == "range") return range;
  if (key == "pptxpath") return pptxPath;
  return std::string();
}

ConversionResult convertWithDriver(const EXP_WORD_PARAM& param, const ExportProgress& progress) {
  ConversionResult result;
  result.outcome = DllExportWord(param, progress, &result.status);
  // The driver carries the package writer's reason with the outcome.
  if (result.outcome == exportPackageFailed) result.message = result.status.failure;
  return result;
}

ConverterController::ConverterController(ConverterView& view, const std::string& startFolder,
                                         ConversionCall conversion)
    : view(view), conversion(std::move(conversion)), strSavePath(startFolder + "/") {
  conversionCancelFlag().store(false);
}

ConverterController::~ConverterController() { stop(); }

void ConverterController::windowLoaded() { refreshButtons(); }

int ConverterController::rowCount() const {
  std::lock_guard<std::mutex> hold(rowsLock);
  return static_cast<int>(rows.size());
}

std::string ConverterController::cellValue(int index, const std::string& column) const {
  return row(index).value(column);
}

FileRow ConverterController::row(int index) const {
  std::lock_guard<std::mutex> hold(rowsLock);
  if (index < 0 || index >= static_cast<int>(rows.size())) return FileRow();
  return rows[index];
}

void ConverterController::addRow(const std::string& path) {
  bool locked = isStillLocked(path, "", "");
  FileRow added;
  added.icon = locked ? kLockIcon : kNormalIcon;
  added.name = path;
  added.rangeIcon = kRangeIcon;
  added.encrypt = locked ? "1" : "0";
  std::lock_guard<std::mutex> hold(rowsLock);
  rows.push_back(added);
}

void ConverterController::refreshButtons() {
  bool any = rowCount() > 0;
  bool idle = !workerRunning;
  view.setButtonEnabled(ConverterButton::convert, idle && any);
  view.setButtonEnabled(ConverterButton::remove, idle && any);
  view.setButtonEnabled(ConverterButton::clear, idle && any);
  view.setButtonEnabled(ConverterButton::add, idle);
  view.setButtonEnabled(ConverterButton::cancel, !idle);
}

void ConverterController::addFiles() { view.askForPdfFiles(); }

void ConverterController::filesChosen(bool ok, const std::vector<std::string>& paths) {
  if (ok) {
    for (const std::string& path : paths) {
      addRow(path);
      view.reloadTable();
    }
  }
  refreshButtons();
}

void ConverterController::dropFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (hasPdfExtension(path)) addRow(path);
  }
  view.reloadTable();
  refreshButtons();
}

void ConverterController::removeRows(const std::vector<int>& selected) {
  // During a run the worker's rows keep their places.
  if (workerRunning || selected.empty()) return;
  std::vector<int> doomed = selected;
  std::sort(doomed.begin(), doomed.end());
  doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
  {
    std::lock_guard<std::mutex> hold(rowsLock);
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
      if (*it >= 0 && *it < static_cast<int>(rows.size())) rows.erase(rows.begin() + *it);
    }
  }
  view.reloadTable();
  refreshButtons();
}

void ConverterController::clearRows() {
  if (workerRunning) return;
  {
    std::lock_guard<std::mutex> hold(rowsLock);
    rows.clear();
  }
  view.reloadTable();
  refreshButtons();
}

void ConverterController::previewRow(int index) {
  FileRow selected = row(index);
  if (!selected.name.empty()) view.openWithDefaultProgram(selected.name);
}

bool ConverterController::cellClicked(int index, const std::string& column) {
  if (index < 0 || index >= rowCount()) return false;
  FileRow clicked = row(index);
  if (column == "p") {
    if (clicked.encrypt == "1") {
      strCurName = clicked.name;
      curRow = index;
      str_pwower.clear();
      str_pwuser.clear();
      view.clearPasswordFields();
      view.showPasswordSheet(clicked.name);
    } else {
      view.openWithDefaultProgram(clicked.name);
    }
  } else if (column == "set") {
    if (bConverting.load() || (clicked.encrypt != "0" && clicked.encrypt != "2")) return true;
    str_pdfname = clicked.name;
    curRow = index;
    EXP_WORD_PARAM param;
    param.srcPath = clicked.name;
    if (clicked.encrypt == "2") {
      param.ownerPassword = clicked.ownerPassword;
      param.userPassword = clicked.userPassword;
    }
    if (!hasPdfExtension(clicked.name)) return false;
    nTotalPages = getNumPages(param);
    if (nTotalPages <= 0) return false;
    view.showPageRangeSheet(fileNameOf(clicked.name), std::to_string(nTotalPages));
  } else if (column == "Progress") {
    if (!clicked.pptxPath.empty()) view.openWithDefaultProgram(clicked.pptxPath);
  }
  return true;
}

void ConverterController::passwordSheetOk(const std::string& owner, const std::string& user) {
  str_pwower = owner;
  str_pwuser = user;
  if (isStillLocked(strCurName, str_pwower, str_pwuser)) {
    str_pwower.clear();
    str_pwuser.clear();
    view.clearPasswordFields();
    return;
  }
  bool unlocked = false;
  {
    std::lock_guard<std::mutex> hold(rowsLock);
    if (curRow >= 0 && curRow < static_cast<int>(rows.size()) && rows[curRow].name == strCurName) {
      FileRow& unlockedRow = rows[curRow];
      unlockedRow.icon = kUnlockIcon;
      unlockedRow.encrypt = "2";
      unlockedRow.ownerPassword = str_pwower;
      unlockedRow.userPassword = str_pwuser;
      unlocked = true;
    }
  }
  if (unlocked) view.reloadCell(curRow, "p");
  view.closePasswordSheet();
}

void ConverterController::passwordSheetCancel() { view.closePasswordSheet(); }

void ConverterController::pageRangeSheetOk(const std::string& rangeText, bool wholeDocument) {
  str_rangepages = rangeText;
  std::string pageList;
  if (wholeDocument) {
    pageList.clear();
  } else if (CheckInputSelectPages(rangeText, nTotalPages, strRange)) {
    pageList = strRange;
  } else {
    str_rangepages.clear();
    view.clearRangeField();
    return;
  }
  {
    std::lock_guard<std::mutex> hold(rowsLock);
    if (curRow >= 0 && curRow < static_cast<int>(rows.size()) && rows[curRow].name == str_pdfname) {
      rows[curRow].range = pageList;
    }
  }
  view.closePageRangeSheet();
}

void ConverterController::pageRangeSheetCancel() {
  str_rangepages.clear();
  view.closePageRangeSheet();
}

void ConverterController::convert() {
  if (workerRunning || rowCount() == 0) return;
  view.askForOutputFolder();
}

bool ConverterController::checkOutputFolder(const std::string& folder, std::string& error) const {
  makeDir(folder.c_str());
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) {
    error = "Cannot make the output folder '" + folder + "': " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = "The output folder '" + folder + "' is not a folder";
    return false;
  }
  // Permissions do not tell (the superuser passes them, a read-only or
  // special file system does not): a file made and removed does.
  std::string probe = folder + ".lumo2pptx-XXXXXX";
  std::vector<char> name(probe.begin(), probe.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) {
    error = "Cannot write into the output folder '" + folder + "': " + std::strerror(errno);
    return false;
  }
  ::close(fd);
  ::unlink(name.data());
  return true;
}

void ConverterController::outputFolderChosen(bool ok, const std::string& folder) {
  if (!ok || workerRunning) return;
  strSavePath = folder;
  if (strSavePath.empty() || strSavePath.back() != '/') strSavePath += "/";
  std::string error;
  if (!checkOutputFolder(strSavePath, error)) {
    view.presentError(error);
    return;
  }
  conversionCancelFlag().store(false);
  bConverting.store(true);
  workerRunning = true;
  {
    std::lock_guard<std::mutex> hold(errorLock);
    errorPending = false;
    stopRequested = false;
  }
  refreshButtons();
  // A new run starts from the first row: no earlier result stays shown.
  {
    std::lock_guard<std::mutex> hold(rowsLock);
    for (FileRow& each : rows) {
      each.progress.clear();
      each.pptxPath.clear();
    }
  }
  view.reloadTable();
  if (myThread.joinable()) myThread.join();
  myThread = std::thread(&ConverterController::runWorker, this, strSavePath);
}

void ConverterController::cancel() {
  if (rowCount() == 0 || !(bConverting.load() || workerRunning)) return;
  conversionCancelFlag().store(true);
  bConverting.store(false);
}

void ConverterController::errorDismissed() {
  {
    std::lock_guard<std::mutex> hold(errorLock);
    errorPending = false;
  }
  errorShown.notify_all();
}

void ConverterController::stop() {
  if (myThread.joinable()) {
    if (workerRunning) {
      conversionCancelFlag().store(true);
      bConverting.store(false);
    }
    {
      std::lock_guard<std::mutex> hold(errorLock);
      stopRequested = true;
    }
    errorShown.notify_all();
    myThread.join();
    std::lock_guard<std::mutex> hold(errorLock);
    stopRequested = false;
    errorPending = false;
  }
  stopping = true;
  queue.drain();
  stopping = false;
}

void ConverterController::setRowProgress(int index, const std::string& text, const std::string& pptxPath,
                                         bool setPath) {
  {
    std::lock_guard<std::mutex> hold(rowsLock);
    if (index < 0 || index >= static_cast<int>(rows.size())) return;
    rows[index].progress = text;
    if (setPath) rows[index].pptxPath = pptxPath;
  }
  view.reloadCell(index, "Progress");
}

void ConverterController::runWorker(std::string folder) {
  for (size_t index = 0;; ++index) {
    // The row count is taken anew each turn: rows dropped during the run
    // are converted too.
    FileRow turn;
    {
      std::lock_guard<std::mutex> hold(rowsLock);
      if (index >= rows.size()) break;
      turn = rows[index];
    }
    convertRow(index, turn, folder);
    if (!bConverting.load()) break;
  }
  conversionCancelFlag().store(false);
  bConverting.store(false);
  queue.post([this] { runEnded(); });
}

void ConverterController::convertRow(size_t index, const FileRow& turn, const std::string& folder) {
  std::atomic<bool>& cancelled = conversionCancelFlag();
  int rowIndex = static_cast<int>(index);
  bool locked = turn.encrypt == "1";
  auto show = [this, rowIndex](const std::string& text, const std::string& pptxPath, bool setPath) {
    queue.post([this, rowIndex, text, pptxPath, setPath] { setRowProgress(rowIndex, text, pptxPath, setPath); });
  };
  auto showPercent = [&](int percent) {
    std::string text = cancelled.load() ? "cancel" : locked ? "error" : std::to_string(percent) + "%";
    show(text, "", false);
  };
  showPercent(0);

  // An existing file is never replaced: "(1)", "(2)" ... go before ".pptx".
  makeDir(folder.c_str());
  std::string title = takeBuffer(GetTitleFromFullPath(turn.name.c_str()));
  std::string destination = takeBuffer(RenameFileNameIfExist((folder + title + ".pptx").c_str()));

  EXP_WORD_PARAM param;
  param.srcPath = turn.name;
  param.dstPath = destination;
  param.ownerPassword = turn.ownerPassword;
  param.userPassword = turn.userPassword;
  param.mode = 1;
  param.pageList = turn.range;

  ConversionResult result;
  bool threw = false;
  try {
    result = conversion(param, showPercent);
  } catch (...) {
    threw = true;
  }
  if (threw) {
    show("error", "", false);
  } else if (result.outcome == exportFinished && !result.status.cancelled) {
    // Written, even when Cancel came while the package was being written.
    // The driver takes the next free name when another process wrote the
    // chosen one meanwhile.
    std::string written = result.status.written.empty() ? destination : result.status.written;
    show(fileNameOf(written), written, true);
  } else if (result.outcome == exportFinished) {
    show("cancel", "", false);
  } else {
    show(cancelled.load() ? "cancel" : "error", "", false);
    if (result.outcome == exportPackageFailed) {
      presentErrorAndWait(result.message.empty() ? "Cannot write '" + destination + "'" : result.message);
    }
  }
}

void ConverterController::presentErrorAndWait(const std::string& message) {
  {
    std::lock_guard<std::mutex> hold(errorLock);
    if (stopRequested) return;
    errorPending = true;
  }
  queue.post([this, message] {
    if (stopping) {
      errorDismissed();
    } else {
      view.presentError(message);
    }
  });
  std::unique_lock<std::mutex> hold(errorLock);
  errorShown.wait(hold, [this] { return !errorPending || stopRequested; });
}

void ConverterController::runEnded() {
  workerRunning = false;
  if (myThread.joinable()) myThread.join();
  conversionCancelFlag().store(false);
  bConverting.store(false);
  refreshButtons();
}
