#include "app/logic/ConverterController.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "FileOperations.h"
#include "QHStringFunctions.h"
#include "app/logic/ConversionMessages.h"
#include "app/logic/EngineQuiet.h"
#include "app/logic/PageRanges.h"
#include "document/ErrorReport.h"
#include "document/PdfDocument.h"

const char* const kPdfPanelTypes[7] = {"pdf", "Pdf", "pDf", "pdF", "PDf", "pDF", "PDF"};

namespace {

const char* const kLockIcon = "/lock.ico";
const char* const kNormalIcon = "/normal.ico";
const char* const kUnlockIcon = "/unlock.ico";
const char* const kAesIcon = "/aes.ico";
const char* const kRangeIcon = "/set.ico";
const char* const kChecking = "checking\u2026";
const char* const kLockedText = "locked";
const char* const kUnsupportedText = "not supported";
const char* const kLockedReason = "locked: its password was not given";
const char* const kWrongPassword = "Wrong password";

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

std::string quotedName(const std::string& path) { return "'" + fileNameOf(path) + "'"; }

// The stop of the check under way on this thread: the prober points it at
// its flag, which the removal of the row or the window's end sets. A large
// damaged file is scanned whole to rebuild its table, for many seconds.
thread_local const std::atomic<bool>* checkStopFlag = nullptr;

// What opening path with these passwords finds (see checkFile): the
// encrypt value "1" when they do not open it.
FileCheck checkWithPasswords(const std::string& path, const std::string& owner, const std::string& user) {
  FileCheck result;
  // What is plainly no PDF file is said so before the engine tries it.
  result.reason = inputFileProblem(path, path);
  if (!result.reason.empty()) {
    result.note = inputFileProblem(path, "");
    return result;
  }
  EXP_WORD_PARAM param;
  param.srcPath = path;
  param.ownerPassword = owner;
  param.userPassword = user;
  const std::atomic<bool>* stopFlag = checkStopFlag;
  std::unique_ptr<PdfDocument> doc(
      openExportDocument(param, [stopFlag] { return stopFlag != nullptr && stopFlag->load(); }));
  ExportStatus status;
  // Nobody waits for the check any more.
  if (!doc->isOk() && doc->wasStopped()) {
    result.reason = "the check of '" + path + "' was stopped";
    result.note = "its check was stopped";
    result.stopped = true;
    return result;
  }
  if (doc->isOk()) {
    result.pageCount = doc->pageCount();
    if (result.pageCount > 0) return result;
    // It opens, but no conversion could make a slide of it.
    result.pageCount = 0;
    status.noPages = true;
  } else {
    status.documentError = doc->errorCode();
    status.aesEncrypted = isAesEncrypted(doc.get());
  }
  if (status.aesEncrypted) {
    result.encrypt = "3";
    result.reason = kAesReason;
  } else if (status.documentError == docErrEncrypted) {
    result.encrypt = "1";
  } else {
    result.reason = outcomeMessage(exportOpenFailed, status, path, "");
    result.note = outcomeReason(exportOpenFailed, status, "");
  }
  return result;
}

}  // namespace

FileCheck checkFile(const std::string& path) { return checkWithPasswords(path, "", ""); }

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
                                         ConversionCall conversion, FileProbe probe)
    : view(view), conversion(std::move(conversion)), probe(std::move(probe)), strSavePath(startFolder + "/") {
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

std::string pagesText(const FileRow& shown) { return shown.rangeText.empty() ? "all" : shown.rangeText; }

std::string describeCell(const FileRow& shown, const std::string& column) {
  if (column == "p") {
    if (shown.checking) return "checking whether it is encrypted";
    if (shown.encrypt == "1") return "locked: give its password to convert it";
    if (shown.encrypt == "2") return "unlocked";
    if (shown.encrypt == "3") return kAesReason;
    return "not locked";
  }
  if (column == "Name") {
    // The path once: the reason as the row's own cell says it, without
    // the file's name.
    const std::string& why = shown.note.empty() ? shown.reason : shown.note;
    return why.empty() ? shown.name : shown.name + ": " + why;
  }
  if (column == "set") {
    if (shown.checking) return "pages: not known yet";
    if (shown.encrypt == "1") return "pages: unlock it first to choose them";
    if (shown.encrypt == "3" || (shown.pageCount <= 0 && shown.encrypt != "2"))
      return "pages cannot be chosen: " + shown.reason;
    return "pages: " + pagesText(shown);
  }
  if (column == "Progress") {
    if (!shown.pptxPath.empty()) return "converted: " + shown.pptxPath;
    if (!shown.reason.empty() && !shown.progress.empty() && !shown.checking) return shown.reason;
    return shown.progress;
  }
  return std::string();
}

std::string progressText(const FileRow& shown) {
  bool ended = shown.progress == "error" || shown.progress == "stopped";
  return ended && !shown.note.empty() ? shown.note : shown.progress;
}

std::string ConverterController::pagesText(int index) const { return ::pagesText(row(index)); }

bool ConverterController::anyChecked() const {
  std::lock_guard<std::mutex> hold(rowsLock);
  for (const FileRow& each : rows) {
    if (!each.checking) return true;
  }
  return false;
}

bool ConverterController::checking() const {
  std::lock_guard<std::mutex> hold(rowsLock);
  for (const FileRow& each : rows) {
    if (each.checking) return true;
  }
  return false;
}

std::string ConverterController::cellDescription(int index, const std::string& column) const {
  if (index < 0 || index >= rowCount()) return std::string();
  return describeCell(row(index), column);
}

namespace {

// The PDF files directly in folder, by name; false when it cannot be read.
bool pdfFilesIn(const std::string& folder, std::vector<std::string>& found) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  std::vector<std::string> names;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == ".." || !hasPdfExtension(name)) continue;
    std::string path = folder + (folder.empty() || folder.back() != '/' ? "/" : "") + name;
    if (!isFolder(path)) names.push_back(path);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  found.insert(found.end(), names.begin(), names.end());
  return true;
}

// How many PDF files the subfolders of folder hold, at any depth. Links are
// not followed, and the walk ends after kMostLookedAt entries (a folder as
// large as a home folder is not walked whole for a notice) or once stop is
// set; complete then turns false.
size_t pdfFilesBelow(const std::string& folder, const std::atomic<bool>& stop, bool& complete) {
  const size_t kMostLookedAt = 1000000;
  complete = true;
  size_t found = 0;
  size_t lookedAt = 0;
  std::vector<std::string> pending = {folder};
  while (!pending.empty() && complete) {
    std::string path = pending.back();
    pending.pop_back();
    DIR* dir = ::opendir(path.c_str());
    if (!dir) continue;
    while (struct dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (++lookedAt > kMostLookedAt || stop.load(std::memory_order_relaxed)) {
        complete = false;
        break;
      }
      std::string inner = path + "/" + name;
      // The folder's own word for the entry's type when it has one: no
      // look at each of a hundred thousand files.
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (::lstat(inner.c_str(), &st) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
      }
      if (type == DT_DIR) {
        pending.push_back(inner);
      } else if (type == DT_REG && hasPdfExtension(name)) {
        ++found;
      }
    }
    ::closedir(dir);
  }
  return found;
}

// The files a list holds, by path and by device and inode: a file is the
// same under another name. One look per file, so that a drop of thousands
// stays linear.
class ListedFiles {
 public:
  // True when path is listed already; otherwise lists it.
  bool seen(const std::string& path) {
    if (!paths.insert(path).second) return true;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    return !inodes.insert(std::make_pair(st.st_dev, st.st_ino)).second;
  }

 private:
  std::set<std::string> paths;
  std::set<std::pair<dev_t, ino_t>> inodes;
};

// "1 file that is not a PDF file", "3 files already listed".
std::string countedFiles(size_t count, const char* one, const char* many) {
  return count == 1 ? std::string("1 file ") + one : std::to_string(count) + " files " + many;
}

}  // namespace

// What one drop or choice of files tells the user: the paths not added and
// why. Folders without PDF files at their top level are counted below it
// by the counter before the notice is shown.
struct ConverterController::AddedNotice {
  std::vector<std::string> others;
  std::vector<std::string> listed;
  std::vector<std::string> folders;  // without PDF files at their top level
  // Filled by the counter, one per folder.
  std::vector<size_t> below;
  std::vector<bool> complete;
};

void ConverterController::addPaths(const std::vector<std::string>& given) {
  std::vector<std::string> paths;
  auto notice = std::make_shared<AddedNotice>();
  for (const std::string& path : given) {
    if (!isFolder(path)) {
      paths.push_back(path);
      continue;
    }
    size_t before = paths.size();
    if (pdfFilesIn(path, paths) && paths.size() > before) continue;
    notice->folders.push_back(path);
  }
  bool added = false;
  {
    std::lock_guard<std::mutex> hold(rowsLock);
    ListedFiles listedNow;
    for (const FileRow& each : rows) listedNow.seen(each.name);
    for (const std::string& path : paths) {
      if (!hasPdfExtension(path)) {
        notice->others.push_back(path);
        continue;
      }
      if (listedNow.seen(path)) {
        notice->listed.push_back(path);
        continue;
      }
      FileRow row;
      row.name = path;
      row.rangeIcon = kRangeIcon;
      row.progress = kChecking;
      row.checking = true;
      row.id = ++lastRowId;
      rows.push_back(row);
      unchecked.emplace_back(row.id, path);
      added = true;
    }
    if (added) startProber();
  }
  if (added) probeWork.notify_all();
  view.reloadTable();
  refreshButtons();
  if (notice->folders.empty()) {
    showAddedNotice(*notice);
    return;
  }
  // Walking the subfolders may take long (a home folder, a network disk):
  // the counter does it, and the notice comes when it is done.
  ++noticesWaiting;
  {
    std::lock_guard<std::mutex> hold(countLock);
    countWork.push_back(notice);
    if (!counter.joinable()) {
      quitCounter = false;
      stopCounting.store(false);
      counter = std::thread(&ConverterController::runCounter, this);
    }
  }
  countWake.notify_all();
}

void ConverterController::runCounter() {
  std::unique_lock<std::mutex> hold(countLock);
  for (;;) {
    countWake.wait(hold, [this] { return quitCounter || !countWork.empty(); });
    if (quitCounter) return;
    std::shared_ptr<AddedNotice> notice = countWork.front();
    countWork.pop_front();
    hold.unlock();
    for (const std::string& folder : notice->folders) {
      bool complete = true;
      notice->below.push_back(pdfFilesBelow(folder, stopCounting, complete));
      notice->complete.push_back(complete);
    }
    queue.post([this, notice] {
      --noticesWaiting;
      // Nothing pops up over a window that is closing.
      if (!stopping) showAddedNotice(*notice);
    });
    hold.lock();
  }
}

void ConverterController::showAddedNotice(const AddedNotice& notice) {
  std::vector<std::string> emptyFolders;
  // Folders with PDF files in subfolders, and those whose subfolders were
  // not searched to the end, with what was found and the line to show.
  size_t deep = 0;
  size_t unsearched = 0;
  std::vector<std::string> folderLines;
  for (size_t i = 0; i < notice.folders.size(); ++i) {
    size_t below = i < notice.below.size() ? notice.below[i] : 0;
    bool complete = i < notice.complete.size() && notice.complete[i];
    const std::string& folder = notice.folders[i];
    if (below > 0) {
      ++deep;
      folderLines.push_back(fileNameOf(folder) + ": no PDF files at its top level; " +
                            (complete ? "" : "at least ") + std::to_string(below) + " in its subfolders");
    } else if (complete) {
      emptyFolders.push_back(folder);
    } else {
      ++unsearched;
      folderLines.push_back(fileNameOf(folder) +
                            ": no PDF files at its top level; its subfolders hold too many files to search");
    }
  }
  const std::vector<std::string>& others = notice.others;
  const std::vector<std::string>& listed = notice.listed;
  if (others.empty() && listed.empty() && emptyFolders.empty() && folderLines.empty()) return;
  std::vector<std::string> why;
  if (!others.empty()) why.push_back(countedFiles(others.size(), "that is not a PDF file", "that are not PDF files"));
  if (!listed.empty()) why.push_back(countedFiles(listed.size(), "already listed", "already listed"));
  if (!emptyFolders.empty())
    why.push_back(emptyFolders.size() == 1 ? std::string("1 folder without PDF files")
                                           : std::to_string(emptyFolders.size()) + " folders without PDF files");
  if (deep > 0)
    why.push_back(deep == 1 ? std::string("1 folder with its PDF files in subfolders")
                            : std::to_string(deep) + " folders with their PDF files in subfolders");
  if (unsearched > 0)
    why.push_back(unsearched == 1 ? std::string("1 folder without PDF files at its top level")
                                  : std::to_string(unsearched) + " folders without PDF files at their top level");
  std::string message = "not added: ";
  for (size_t i = 0; i < why.size(); ++i) message += (i ? "; " : "") + why[i];
  // Names, a few of them: a drop of thousands needs no list of thousands.
  std::vector<std::string> named = others;
  named.insert(named.end(), listed.begin(), listed.end());
  named.insert(named.end(), emptyFolders.begin(), emptyFolders.end());
  std::vector<std::string> lines;
  for (const std::string& path : named) lines.push_back(fileNameOf(path));
  lines.insert(lines.end(), folderLines.begin(), folderLines.end());
  std::string detail;
  const size_t kNamed = 10;
  for (size_t i = 0; i < lines.size() && i < kNamed; ++i) detail += (i ? "\n" : "") + lines[i];
  if (lines.size() > kNamed) detail += "\n\u2026";
  view.showNotice(message, detail);
}

void ConverterController::startProber() {
  if (prober.joinable()) return;
  quitProber = false;
  prober = std::thread(&ConverterController::runProber, this);
}

FileCheck ConverterController::checkOnProber(const std::function<FileCheck()>& check, const std::string& path) {
  FileCheck result;
  checkStopFlag = &probeStop;
  try {
    EngineQuiet asAskedNow(engineMessages.load());
    result = check();
  } catch (...) {
    result = FileCheck();
    result.reason = "cannot open '" + path + "'";
    result.note = "it cannot be opened";
  }
  checkStopFlag = nullptr;
  return result;
}

void ConverterController::runProber() {
  std::unique_lock<std::mutex> hold(rowsLock);
  for (;;) {
    probeWork.wait(hold, [this] { return quitProber || pendingTry || !unchecked.empty(); });
    if (quitProber) return;
    // The passwords the sheet waits for go before the checks to come.
    if (pendingTry) {
      std::unique_ptr<PasswordTry> turn = std::move(pendingTry);
      probing = turn->id;
      probingTry = true;
      probeStop.store(false);
      hold.unlock();
      FileCheck result =
          checkOnProber([&turn] { return checkWithPasswords(turn->path, turn->owner, turn->user); }, turn->path);
      hold.lock();
      probing = 0;
      probingTry = false;
      unsigned long number = turn->number;
      unsigned long id = turn->id;
      queue.post([this, number, id, result] { passwordsTried(number, id, result); });
      continue;
    }
    std::pair<unsigned long, std::string> next = unchecked.front();
    unchecked.pop_front();
    probing = next.first;
    probeStop.store(false);
    hold.unlock();
    FileCheck result = checkOnProber([&] { return probe(next.second); }, next.second);
    hold.lock();
    probing = 0;
    int index = indexOf(next.first);
    if (index >= 0) {
      FileRow& done = rows[index];
      done.checking = false;
      done.encrypt = result.encrypt;
      done.pageCount = result.pageCount;
      done.reason = result.reason;
      done.note = result.note;
      done.icon = result.encrypt == "1" ? kLockIcon : result.encrypt == "3" ? kAesIcon : kNormalIcon;
      if (done.progress == kChecking) {
        // A file that does not open, or has no pages, says why at once, not
        // at Convert.
        bool broken = result.encrypt == "0" && result.pageCount <= 0;
        done.progress = broken ? (result.note.empty() ? result.reason : result.note) : std::string();
      }
    }
    // Posted while the rows are still held: once a row reads as checked,
    // the main thread's news of it is already queued, so that whoever saw
    // it checked and drains the queue finds the buttons up to date. (The
    // queue takes only its own lock, and its wake-up none of ours.)
    unsigned long id = next.first;
    queue.post([this, id] { checked(id); });
    rowChecked.notify_all();
  }
}

int ConverterController::indexOf(unsigned long id) const {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

void ConverterController::checked(unsigned long id) {
  int index;
  {
    std::lock_guard<std::mutex> hold(rowsLock);
    index = indexOf(id);
  }
  if (index >= 0) view.reloadCell(index, "p");
  // Convert is offered once a row is checked; a run waits for the others.
  refreshButtons();
  checksEnded();
}

void ConverterController::checksEnded() {
  // Nothing opens over a sheet, and a page list applied after the run took
  // its row would not be its package's: the sheet's end goes on from here.
  if (!waitingForChecks || checking() || passwordSheetShown || rangeSheetShown) return;
  waitingForChecks = false;
  refreshButtons();
  convert();
}

void ConverterController::refreshButtons() {
  bool any = rowCount() > 0;
  bool idle = !workerRunning;
  // While Convert waits for the checks, Stop calls it off; removing the
  // rows still being checked ends the wait too.
  view.setButtonEnabled(ConverterButton::convert, idle && !waitingForChecks && any && anyChecked());
  view.setButtonEnabled(ConverterButton::remove, idle && any);
  view.setButtonEnabled(ConverterButton::clear, idle && any);
  view.setButtonEnabled(ConverterButton::add, idle);
  view.setButtonEnabled(ConverterButton::cancel, !idle || waitingForChecks);
}

void ConverterController::addFiles() { view.askForPdfFiles(); }

void ConverterController::filesChosen(bool ok, const std::vector<std::string>& paths) {
  if (ok) {
    addPaths(paths);
  } else {
    refreshButtons();
  }
}

void ConverterController::dropFiles(const std::vector<std::string>& paths) { addPaths(paths); }

void ConverterController::removeRows(const std::vector<int>& selected) {
  // During a run the worker's rows keep their places.
  if (workerRunning || selected.empty()) return;
  std::vector<int> doomed = selected;
  std::sort(doomed.begin(), doomed.end());
  doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
  {
    std::lock_guard<std::mutex> hold(rowsLock);
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
      if (*it < 0 || *it >= static_cast<int>(rows.size())) continue;
      // A row removed before its check is not checked.
      unsigned long id = rows[*it].id;
      auto sameRow = [id](const std::pair<unsigned long, std::string>& each) { return each.first == id; };
      unchecked.erase(std::remove_if(unchecked.begin(), unchecked.end(), sameRow), unchecked.end());
      // The check or password try under way of a row removed ends.
      if (probing == id) probeStop.store(true);
      if (pendingTry && pendingTry->id == id) pendingTry.reset();
      rows.erase(rows.begin() + *it);
    }
  }
  view.reloadTable();
  refreshButtons();
  checksEnded();
}

void ConverterController::clearRows() {
  if (workerRunning) return;
  {
    std::lock_guard<std::mutex> hold(rowsLock);
    rows.clear();
    unchecked.clear();
    pendingTry.reset();
    if (probing != 0) probeStop.store(true);
  }
  waitingForChecks = false;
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
  if (clicked.checking) return true;
  EngineQuiet quiet(engineMessages.load());
  if (column == "p") {
    if (clicked.encrypt == "1") {
      // A try of another row's passwords is not taken for this one.
      dropPasswordTry();
      strCurName = clicked.name;
      curRow = index;
      str_pwower.clear();
      str_pwuser.clear();
      view.clearPasswordFields();
      passwordSheetShown = true;
      view.showPasswordSheet(clicked.name);
    } else if (clicked.encrypt == "3") {
      // No password opens it here: no sheet to ask for one.
      view.showNotice(quotedName(clicked.name) + " cannot be unlocked", std::string("It is ") + kAesReason + ".");
    } else if (clicked.encrypt == "2") {
      // The open padlock only says the row is unlocked: the click selects it.
    } else {
      view.openWithDefaultProgram(clicked.name);
    }
  } else if (column == "set") {
    // Not until the run has ended: a page list applied meanwhile would not
    // be the package's.
    if (workerRunning || bConverting.load()) return true;
    if (clicked.encrypt != "0" && clicked.encrypt != "2") {
      std::string why = clicked.encrypt == "1" ? std::string("It is locked: unlock it first.")
                                               : std::string("It is ") + kAesReason + ".";
      view.showNotice("The pages of " + quotedName(clicked.name) + " cannot be chosen", why);
      return true;
    }
    str_pdfname = clicked.name;
    curRow = index;
    if (!hasPdfExtension(clicked.name)) return false;
    // The page count the row's check found (or its unlocking): reading the
    // file again here would hold the window as long as a large damaged
    // file takes to scan.
    nTotalPages = clicked.pageCount;
    if (nTotalPages <= 0) {
      std::string why = clicked.reason;
      if (why.empty()) why = "it has no pages";
      view.showNotice("The pages of " + quotedName(clicked.name) + " cannot be chosen", why);
      return false;
    }
    rangeSheetShown = true;
    view.showPageRangeSheet(fileNameOf(clicked.name), std::to_string(nTotalPages), clicked.rangeText);
  } else if (column == "Progress") {
    if (!clicked.pptxPath.empty()) {
      std::string why = view.openWithDefaultProgram(clicked.pptxPath);
      if (!why.empty()) view.showNotice("Cannot open " + quotedName(clicked.pptxPath), why);
    }
  }
  return true;
}

void ConverterController::rowActivated(int index) {
  FileRow activated = row(index);
  if (activated.checking) return;
  if (activated.encrypt == "1") {
    cellClicked(index, "p");
  } else if (!activated.pptxPath.empty()) {
    cellClicked(index, "Progress");
  }
}

void ConverterController::showResultFolder(int index) {
  FileRow shown = row(index);
  if (shown.pptxPath.empty()) return;
  std::string folder = takeBuffer(GetDirFromFullPath(shown.pptxPath.c_str()));
  std::string why = view.openWithDefaultProgram(folder);
  if (!why.empty()) view.showNotice("Cannot open the folder '" + folder + "'", why);
}

void ConverterController::passwordSheetOk(const std::string& owner, const std::string& user) {
  // One try at a time: the sheet takes no other OK meanwhile.
  if (passwordTry != 0) return;
  str_pwower = owner;
  str_pwuser = user;
  unsigned long id = 0;
  {
    std::lock_guard<std::mutex> hold(rowsLock);
    if (curRow >= 0 && curRow < static_cast<int>(rows.size()) && rows[curRow].name == strCurName) id = rows[curRow].id;
  }
  if (id == 0) {
    // Its row is gone: nothing to unlock.
    closePasswordSheet();
    if (unlockingAll) askForNextLocked(curRow + 1);
    checksEnded();
    return;
  }
  // Opening a large file with the passwords takes as long as its check:
  // the prober tries them, as it checks, and the window goes on.
  passwordTry = ++lastTry;
  {
    std::lock_guard<std::mutex> hold(rowsLock);
    pendingTry.reset(new PasswordTry{passwordTry, id, strCurName, str_pwower, str_pwuser});
    startProber();
  }
  probeWork.notify_all();
  view.tryingPasswords();
}

void ConverterController::passwordsTried(unsigned long number, unsigned long id, const FileCheck& result) {
  // A try the sheet no longer waits for (cancelled, or the controller
  // stopping) changes nothing.
  if (number != passwordTry || stopping) return;
  passwordTry = 0;
  // "Enter its owner or user password": the engine tries either field's
  // password in either role.
  bool stillLocked = result.encrypt == "1" || result.encrypt == "3" || result.stopped;
  int index;
  {
    std::lock_guard<std::mutex> hold(rowsLock);
    index = indexOf(id);
    if (index >= 0 && !stillLocked) {
      FileRow& unlockedRow = rows[index];
      unlockedRow.icon = kUnlockIcon;
      unlockedRow.encrypt = "2";
      unlockedRow.ownerPassword = str_pwower;
      unlockedRow.userPassword = str_pwuser;
      // What opening it with the passwords found: -1 when it did not open
      // for another reason.
      unlockedRow.pageCount = result.pageCount;
      // What an earlier run said of the locked file is no longer so.
      if (unlockedRow.progress == kLockedText) unlockedRow.progress.clear();
      if (unlockedRow.reason == kLockedReason) {
        unlockedRow.reason.clear();
        unlockedRow.note.clear();
      }
    }
  }
  if (index >= 0) curRow = index;
  if (index >= 0 && stillLocked) {
    str_pwower.clear();
    str_pwuser.clear();
    view.clearPasswordFields();
    view.passwordRefused(kWrongPassword);
    return;
  }
  // Unlocked, or its row removed meanwhile: the sheet is done.
  if (index >= 0) view.reloadCell(index, "p");
  closePasswordSheet();
  if (unlockingAll) askForNextLocked(index >= 0 ? index + 1 : curRow);
  checksEnded();
}

void ConverterController::dropPasswordTry() {
  if (passwordTry == 0) return;
  passwordTry = 0;
  std::lock_guard<std::mutex> hold(rowsLock);
  pendingTry.reset();
  // The file may take many seconds more to open: nobody waits for it.
  if (probingTry) probeStop.store(true);
}

void ConverterController::closePasswordSheet() {
  passwordSheetShown = false;
  view.closePasswordSheet();
}

void ConverterController::closePageRangeSheet() {
  rangeSheetShown = false;
  view.closePageRangeSheet();
}

void ConverterController::passwordSheetCancel() {
  dropPasswordTry();
  closePasswordSheet();
  // The row stays locked; the walk goes on with the next one.
  if (unlockingAll) askForNextLocked(curRow + 1);
  checksEnded();
}

bool ConverterController::askForNextLocked(int from) {
  int count = rowCount();
  for (int index = std::max(from, 0); index < count; ++index) {
    FileRow candidate = row(index);
    if (candidate.checking || candidate.encrypt != "1") continue;
    view.selectRow(index);
    cellClicked(index, "p");
    return true;
  }
  if (unlockingAll) {
    unlockingAll = false;
    askForOutputFolder();
  }
  return false;
}

void ConverterController::askForOutputFolder() {
  std::string start = strSavePath;
  if (!folderChosen) {
    FileRow first = row(0);
    if (!first.name.empty()) start = takeBuffer(GetDirFromFullPath(first.name.c_str()));
  }
  view.askForOutputFolder(start);
}

void ConverterController::pageRangeSheetOk(const std::string& rangeText, bool wholeDocument) {
  str_rangepages = rangeText;
  std::string pageList;
  if (wholeDocument) {
    pageList.clear();
  } else if (CheckInputSelectPages(rangeText, nTotalPages, strRange)) {
    pageList = strRange;
  } else {
    view.rangeRefused(pageRangeProblem(rangeText, nTotalPages));
    return;
  }
  bool stored = false;
  {
    std::lock_guard<std::mutex> hold(rowsLock);
    if (curRow >= 0 && curRow < static_cast<int>(rows.size()) && rows[curRow].name == str_pdfname) {
      rows[curRow].range = pageList;
      rows[curRow].rangeText = wholeDocument ? std::string() : rangeText;
      stored = true;
    }
  }
  if (stored) view.reloadCell(curRow, "set");
  closePageRangeSheet();
  checksEnded();
}

void ConverterController::pageRangeSheetCancel() {
  str_rangepages.clear();
  closePageRangeSheet();
  checksEnded();
}

void ConverterController::convert() {
  if (workerRunning || waitingForChecks || rowCount() == 0 || !anyChecked()) return;
  // The question about locked rows counts every row: one still being
  // checked may be locked (a file behind a large damaged one waits its
  // turn), and would otherwise end "locked" without being asked for. The
  // last check's news asks it (checksEnded).
  if (checking() || passwordSheetShown || rangeSheetShown) {
    waitingForChecks = true;
    refreshButtons();
    return;
  }
  int locked = 0;
  {
    std::lock_guard<std::mutex> hold(rowsLock);
    for (const FileRow& each : rows) {
      if (each.encrypt == "1") ++locked;
    }
  }
  if (locked > 0) {
    view.askAboutLockedRows(locked);
  } else {
    askForOutputFolder();
  }
}

void ConverterController::lockedRowsAnswered(bool unlock) {
  if (workerRunning) return;
  if (!unlock) {
    askForOutputFolder();
    return;
  }
  unlockingAll = true;
  askForNextLocked(0);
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
  folderChosen = true;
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
      if (each.checking) continue;
      each.progress.clear();
      each.pptxPath.clear();
      // What the check found stays; what a run said goes.
      if (each.pageCount > 0 || each.encrypt == "1" || each.encrypt == "2") {
        each.reason.clear();
        each.note.clear();
      }
    }
  }
  view.reloadTable();
  if (myThread.joinable()) myThread.join();
  myThread = std::thread(&ConverterController::runWorker, this, strSavePath);
}

void ConverterController::cancel() {
  if (waitingForChecks) {
    waitingForChecks = false;
    refreshButtons();
    return;
  }
  if (rowCount() == 0 || !(bConverting.load() || workerRunning)) return;
  conversionCancelFlag().store(true);
  {
    // The worker may wait for a row's check.
    std::lock_guard<std::mutex> hold(rowsLock);
    bConverting.store(false);
  }
  rowChecked.notify_all();
}

void ConverterController::errorDismissed() {
  {
    std::lock_guard<std::mutex> hold(errorLock);
    errorPending = false;
  }
  errorShown.notify_all();
}

void ConverterController::stop() {
  if (counter.joinable()) {
    // A walk under way ends at its next entry.
    stopCounting.store(true);
    {
      std::lock_guard<std::mutex> hold(countLock);
      quitCounter = true;
    }
    countWake.notify_all();
    counter.join();
    // What it did not reach is not shown.
    std::lock_guard<std::mutex> hold(countLock);
    noticesWaiting -= static_cast<int>(countWork.size());
    countWork.clear();
  }
  if (myThread.joinable() && workerRunning) {
    conversionCancelFlag().store(true);
    std::lock_guard<std::mutex> hold(rowsLock);
    bConverting.store(false);
  }
  if (prober.joinable()) {
    {
      std::lock_guard<std::mutex> hold(rowsLock);
      quitProber = true;
      // A check or password try under way ends: nobody will see it.
      probeStop.store(true);
      pendingTry.reset();
    }
    probeWork.notify_all();
    rowChecked.notify_all();
    prober.join();
  }
  if (myThread.joinable()) {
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
  // The news of the last check finds no Convert waiting for it.
  waitingForChecks = false;
  stopping = true;
  queue.drain();
  stopping = false;
}

void ConverterController::setRowProgress(int index, const std::string& text, const std::string& pptxPath,
                                         bool setPath, const std::string& reason, const std::string& note) {
  {
    std::lock_guard<std::mutex> hold(rowsLock);
    if (index < 0 || index >= static_cast<int>(rows.size())) return;
    rows[index].progress = text;
    if (setPath) rows[index].pptxPath = pptxPath;
    if (!reason.empty()) {
      rows[index].reason = reason;
      rows[index].note = note;
    }
  }
  view.reloadCell(index, "Progress");
}

void ConverterController::runWorker(std::string folder) {
  EngineQuiet quiet(engineMessages.load());
  for (size_t index = 0;; ++index) {
    // The row count is taken anew each turn: rows dropped during the run
    // are converted too, once they are checked.
    FileRow turn;
    {
      std::unique_lock<std::mutex> hold(rowsLock);
      if (index >= rows.size()) break;
      rowChecked.wait(hold, [&] { return !rows[index].checking || quitProber || !bConverting.load(); });
      turn = rows[index];
    }
    if (turn.checking) break;
    if (!convertRow(index, turn, folder)) break;
    if (!bConverting.load()) break;
  }
  conversionCancelFlag().store(false);
  bConverting.store(false);
  queue.post([this] { runEnded(); });
}

namespace {

// The folder a full disk is named by: the output folder when the failed
// write was in it, the program's work folder when it was in one of the
// conversion's own folders there (work is then true), else the folder
// that failed.
std::string fullFolderShown(const std::string& failed, const std::string& output, bool& work) {
  auto within = [&failed](const std::string& folder) {
    return !folder.empty() && (failed.compare(0, folder.size(), folder) == 0 || failed + "/" == folder);
  };
  std::string workFolder = getWorkDirectory();
  if (!workFolder.empty() && workFolder.back() != '/') workFolder += "/";
  work = !failed.empty() && !within(output) && within(workFolder);
  std::string shown = failed.empty() || within(output) ? output : work ? workFolder : failed;
  while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  return shown;
}

// True when the conversion failed because a disk is full, with the folder
// to name: a failure that every later file of the run would meet as well.
// Only the failure itself tells: no write is tried to find out.
bool diskFilledUp(const ConversionResult& result, const std::string& output, std::string& shown, bool& work) {
  std::string failed;
  switch (result.outcome) {
    case exportDestinationFailed:
      if (!isDiskFullError(result.status.destinationError)) return false;
      failed = result.status.destinationFolder;
      break;
    case exportPicturesFailed:
      if (!isDiskFullError(result.status.pictureError)) return false;
      failed = result.status.pictureFolder;
      break;
    case exportPackageFailed:
    case exportTextDeviceFailed:
      if (!failureSaysDiskFull(result.status.failure, failed)) return false;
      break;
    default:
      return false;
  }
  shown = fullFolderShown(failed, output, work);
  return true;
}

}  // namespace

void ConverterController::stopRunForFullDisk(size_t index, const std::string& folder, bool workFolder) {
  size_t count;
  {
    std::lock_guard<std::mutex> hold(rowsLock);
    count = rows.size();
  }
  // Each row says it of itself: the failing one and those the run did not
  // reach. What happened comes first, so that a narrow cell still says it;
  // the cell names the folder by its last part, the tooltip by its path.
  std::string reason, note, full;
  if (workFolder) {
    reason = "not converted: disk full (the program's work folder '" + folder + "')";
    note = "not converted: disk full (the program's work folder)";
    full = diskFullText(folder, true);
  } else {
    reason = "not converted: disk full ('" + folder + "')";
    std::string part = fileNameOf(folder);
    note = "not converted: disk full ('" + (part.empty() ? folder : part) + "')";
    full = diskFullText(folder, false);
  }
  for (size_t at = index; at < count; ++at) {
    int row = static_cast<int>(at);
    std::string text = at == index ? "error" : "stopped";
    queue.post([this, row, text, reason, note] { setRowProgress(row, text, "", false, reason, note); });
  }
  size_t left = count - index - 1;
  std::string message = "The " + full + ". The conversion stopped";
  if (left > 0) message += left == 1 ? "; 1 more file was not converted" : "; " + std::to_string(left) +
                                                                               " more files were not converted";
  presentErrorAndWait(message + ".");
}

bool ConverterController::convertRow(size_t index, const FileRow& turn, const std::string& folder) {
  std::atomic<bool>& cancelled = conversionCancelFlag();
  int rowIndex = static_cast<int>(index);
  bool locked = turn.encrypt == "1";
  auto show = [this, rowIndex](const std::string& text, const std::string& pptxPath, bool setPath,
                                const std::string& reason = std::string(), const std::string& note = std::string()) {
    queue.post([this, rowIndex, text, pptxPath, setPath, reason, note] {
      setRowProgress(rowIndex, text, pptxPath, setPath, reason, note);
    });
  };
  // A locked row is not converted blind, nor one no password can open.
  if (locked) {
    show(kLockedText, "", false, kLockedReason, kLockedReason);
    return true;
  }
  if (turn.encrypt == "3") {
    show(kUnsupportedText, "", false, kAesReason, kAesReason);
    return true;
  }
  // Its check found no page to make a slide of.
  if (turn.encrypt == "0" && turn.pageCount == 0) {
    ExportStatus none;
    none.noPages = true;
    show("error", "", false, outcomeMessage(exportOpenFailed, none, turn.name, ""),
         outcomeReason(exportOpenFailed, none, ""));
    return true;
  }
  // Nor one that is no file to read twice (a pipe, a device, a socket, a
  // folder), as it is now: the name may have changed since its check.
  std::string unreadable = unreadableFileProblem(turn.name, turn.name);
  if (!unreadable.empty()) {
    show("error", "", false, unreadable, unreadableFileProblem(turn.name, ""));
    return true;
  }
  auto showPercent = [&](int percent) {
    std::string text = cancelled.load() ? "cancel" : std::to_string(percent) + "%";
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
    show("error", "", false, "the conversion failed", "the conversion failed");
  } else if (result.outcome == exportFinished && !result.status.cancelled) {
    // Written, even when Cancel came while the package was being written.
    // The driver takes the next free name when another process wrote the
    // chosen one meanwhile.
    std::string written = result.status.written.empty() ? destination : result.status.written;
    // Pages whose content is gone are said beside the file, as the command
    // line says them.
    std::string lost = lostContentMessage(result.status.lostContentPages);
    show(fileNameOf(written), written, true, lost, lost);
  } else if (result.outcome == exportFinished) {
    show("cancel", "", false);
  } else if (cancelled.load()) {
    show("cancel", "", false);
  } else {
    std::string fullFolder;
    bool workFolder = false;
    if (diskFilledUp(result, folder, fullFolder, workFolder)) {
      // Every later file would fail the same way: one message for the run.
      stopRunForFullDisk(index, fullFolder, workFolder);
      return false;
    }
    // The row says why in the words the command line prints.
    std::string reason = outcomeMessage(result.outcome, result.status, turn.name, destination);
    std::string note = outcomeReason(result.outcome, result.status, destination);
    // What is no PDF file at all is not called damaged.
    if (result.outcome == exportOpenFailed && !result.status.aesEncrypted &&
        result.status.documentError != docErrEncrypted) {
      std::string problem = inputFileProblem(turn.name, turn.name);
      if (!problem.empty()) {
        reason = problem;
        note = inputFileProblem(turn.name, "");
      }
    }
    show("error", "", false, reason, note);
    if (result.outcome == exportPackageFailed) {
      presentErrorAndWait(result.message.empty() ? "Cannot write '" + destination + "'" : result.message);
    }
  }
  return true;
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
