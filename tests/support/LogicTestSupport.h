// Helpers of the application-logic tests: a recording view, PDF files made
// for the run (qpdf encrypts them), gates that hold an injected conversion,
// and a drain loop standing in for the window's main loop.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "AppTestSupport.h"
#include "ResourceFolder.h"
#include "app/logic/ConverterController.h"
#include "gtest/gtest.h"

// Records what the controller asks of the window. Panels and sheets are
// answered by the test; errors are dismissed at once unless holdErrors.
class FakeView : public ConverterView {
 public:
  void reloadTable() override { ++tableReloads; }
  void reloadCell(int row, const std::string& column) override {
    cellReloads.push_back(column);
    if (column == "Progress" && controller) progress[row].push_back(controller->cellValue(row, column));
  }
  void setButtonEnabled(ConverterButton button, bool enabled) override { buttons[button] = enabled; }
  void askForPdfFiles() override { ++filePanels; }
  void askForOutputFolder(const std::string& startFolder) override {
    ++folderPanels;
    folderPanelStart = startFolder;
  }
  void selectRow(int row) override { selectedRows.push_back(row); }
  void showPasswordSheet(const std::string& path) override {
    passwordSheetOpen = true;
    passwordSheetPath = path;
  }
  void clearPasswordFields() override { ++passwordFieldClears; }
  void passwordRefused(const std::string& message) override { passwordMessage = message; }
  void closePasswordSheet() override { passwordSheetOpen = false; }
  void showPageRangeSheet(const std::string& fileName, const std::string& pageCount,
                          const std::string& rangeText) override {
    rangeSheetOpen = true;
    rangeSheetName = fileName;
    rangeSheetCount = pageCount;
    rangeSheetText = rangeText;
    rangeMessage.clear();
  }
  void rangeRefused(const std::string& message) override { rangeMessage = message; }
  void closePageRangeSheet() override { rangeSheetOpen = false; }
  void askAboutLockedRows(int count) override { lockedQuestions.push_back(count); }
  std::string openWithDefaultProgram(const std::string& path) override {
    opened.push_back(path);
    return openFailure;
  }
  void showNotice(const std::string& message, const std::string& detail) override {
    notices.push_back(detail.empty() ? message : message + " | " + detail);
  }
  void presentError(const std::string& message) override {
    errors.push_back(message);
    if (!holdErrors && controller) controller->errorDismissed();
  }

  // "C" Convert, "R" Remove, "L" Clear, "A" Add, "X" Cancel: upper case
  // when enabled, lower case when not ("crlAx").
  std::string buttonState() const {
    const std::pair<ConverterButton, char> order[] = {{ConverterButton::convert, 'c'},
                                                      {ConverterButton::remove, 'r'},
                                                      {ConverterButton::clear, 'l'},
                                                      {ConverterButton::add, 'a'},
                                                      {ConverterButton::cancel, 'x'}};
    std::string state;
    for (const auto& b : order) {
      auto it = buttons.find(b.first);
      bool on = it != buttons.end() && it->second;
      state += on ? static_cast<char>(b.second - 'a' + 'A') : b.second;
    }
    return state;
  }

  ConverterController* controller = nullptr;
  bool holdErrors = false;
  std::map<ConverterButton, bool> buttons;
  std::map<int, std::vector<std::string>> progress;  // every "Progress" a row showed
  std::vector<std::string> cellReloads;
  std::vector<std::string> errors;
  std::vector<std::string> opened;
  int tableReloads = 0;
  int filePanels = 0;
  int folderPanels = 0;
  std::string folderPanelStart;  // where the last folder panel opened
  std::vector<int> selectedRows;  // every row the controller selected
  bool passwordSheetOpen = false;
  std::string passwordSheetPath;
  int passwordFieldClears = 0;
  bool rangeSheetOpen = false;
  std::string rangeSheetName;
  std::string rangeSheetCount;
  std::string rangeSheetText;
  std::string rangeMessage;
  std::string passwordMessage;
  std::vector<int> lockedQuestions;
  std::vector<std::string> notices;
  std::string openFailure;  // what openWithDefaultProgram answers
};

// Runs a program with its arguments (no shell); its exit status.
inline int runProgramArgs(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The PDF files of the tests, made once per test program: four small pages
// ("Page 1" to "Page 4") in the clear and encrypted with RC4 by qpdf.
struct LogicFiles {
  LogicFiles() {
    writeManyPagePdf(four, 4);
    writeManyPagePdf(long400, 400);
    encrypt(locked, kUser, kOwner);
    encrypt(ownerOnly, "", kOwner);
    encrypt(longUser, kLongUser, kOwner);
    encrypt(aes, kUser, kOwner, "256");
    encrypt(rc4v2, kUser, kOwner, "128", {"--use-aes=n"});
    writeFile(notPdf, "plain text, not a PDF");
    EXPECT_EQ(runProgramArgs({"qpdf", "--empty", noPages}), 0) << noPages;
  }
  void encrypt(const std::string& out, const std::string& user, const std::string& owner,
               const std::string& bits = "40", const std::vector<std::string>& more = {}) {
    // qpdf exits with 3 after warnings; the file is written all the same.
    std::vector<std::string> args = {"qpdf", "--allow-weak-crypto", "--encrypt", user, owner, bits};
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {"--", four, out});
    int status = runProgramArgs(args);
    EXPECT_TRUE(status == 0 || status == 3) << "qpdf " << out;
  }

  static constexpr const char* kUser = "user";
  static constexpr const char* kOwner = "owner";
  // 40 bytes: the engine, like the format, uses the first 32.
  static constexpr const char* kLongUser = "0123456789abcdefghijklmnopqrstuvwxyzABCD";

  TempFolder folder;
  std::string four = folder / "four.pdf";
  std::string long400 = folder / "long.pdf";
  std::string locked = folder / "locked.pdf";
  std::string ownerOnly = folder / "owner-only.pdf";
  std::string longUser = folder / "long-user.pdf";
  std::string aes = folder / "aes.pdf";          // AES-256: no password opens it here
  std::string rc4v2 = folder / "rc4-128.pdf";    // RC4 with a 128-bit key (V2 R3)
  std::string notPdf = folder / "not-a-pdf.pdf";  // text under a PDF name
  std::string noPages = folder / "no-pages.pdf";  // opens, and has no page (qpdf --empty)
};

inline const LogicFiles& logicFiles() {
  static LogicFiles files;
  return files;
}

// Points the program's data folder somewhere else while it lives.
class DataFolder {
 public:
  explicit DataFolder(const std::string& folder) { ::setenv(kDataFolderVariable, folder.c_str(), 1); }
  ~DataFolder() { ::unsetenv(kDataFolderVariable); }
  DataFolder(const DataFolder&) = delete;
  DataFolder& operator=(const DataFolder&) = delete;
};

// Holds a thread until the test opens it.
class Gate {
 public:
  void open() {
    {
      std::lock_guard<std::mutex> hold(lock);
      isOpen = true;
    }
    changed.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [this] { return isOpen; });
  }

 private:
  std::mutex lock;
  std::condition_variable changed;
  bool isOpen = false;
};

// A copy of path, under the same file name, in the k-th folder of its own
// under parent: the same document as another row (the same path twice is
// one row).
inline std::string copyInFolder(const TempFolder& parent, const std::string& path, int k) {
  std::string folder = parent / ("copy" + std::to_string(k));
  ::mkdir(folder.c_str(), 0755);
  std::string copy = folder + "/" + path.substr(path.rfind('/') + 1);
  writeFile(copy, readFile(path));
  return copy;
}

// A controller over a FakeView, with a fresh output folder and work-folder
// cache per test.
class LogicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conversionCancelFlag().store(false);
    files = &logicFiles();
  }
  void TearDown() override {
    if (controller) controller->stop();
    controller.reset();
    conversionCancelFlag().store(false);
  }

  ConverterController& make(ConversionCall conversion = convertWithDriver, FileProbe probe = checkFile) {
    controller.reset(new ConverterController(view, out.path(), conversion, probe));
    view.controller = controller.get();
    controller->windowLoaded();
    return *controller;
  }

  // Rows added and their checks taken, as the window's main loop does.
  void dropChecked(const std::vector<std::string>& paths) {
    controller->dropFiles(paths);
    drainUntil([this] { return !controller->checking() && !controller->countingFolders(); });
    controller->mainThreadQueue().drain();
  }
  void chooseChecked(const std::vector<std::string>& paths) {
    controller->filesChosen(true, paths);
    drainUntil([this] { return !controller->checking() && !controller->countingFolders(); });
    controller->mainThreadQueue().drain();
  }

  // Drains the main-thread queue, as the window's main loop does, until
  // done() holds; false after a minute (sanitizers are slow).
  template <typename Done>
  bool drainUntil(Done done) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
      controller->mainThreadQueue().drain();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > limit) {
        ADD_FAILURE() << "timed out";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Convert, the folder panel answered with folder (locked rows left
  // locked), and the whole run.
  bool convertAll(const std::string& folder) {
    controller->convert();
    if (!view.lockedQuestions.empty()) controller->lockedRowsAnswered(false);
    controller->outputFolderChosen(true, folder);
    return drainUntil([this] { return !controller->running(); });
  }

  std::string copyOf(const std::string& path, int k = 1) { return copyInFolder(inputs, path, k); }

  std::vector<std::string> progressColumn() {
    std::vector<std::string> column;
    for (int i = 0; i < controller->rowCount(); ++i) column.push_back(controller->cellValue(i, "Progress"));
    return column;
  }

  const LogicFiles* files = nullptr;
  CacheFolder cache;
  TempFolder out;
  TempFolder inputs;
  FakeView view;
  std::unique_ptr<ConverterController> controller;
};

// A conversion that writes a stand-in file at the destination, counted.
struct StandInConversion {
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  ConversionCall call() const {
    auto counter = calls;
    return [counter](const EXP_WORD_PARAM& param, const ExportProgress& progress) {
      ++*counter;
      progress(90);
      writeFile(param.dstPath, "stand-in");
      ConversionResult result;
      result.outcome = exportFinished;
      return result;
    };
  }
};

// The driver, counting its pages, that waits once a document has reported
// holdAt of its pages until released() holds (a minute at most): a test
// that acts during a run finds the run still going however fast the
// machine is. released() is asked on the worker thread.
inline ConversionCall holdingDriver(std::atomic<int>& pages, bool textOnly, int holdAt,
                                    std::function<bool()> released) {
  return [&pages, textOnly, holdAt, released](const EXP_WORD_PARAM& param, const ExportProgress& progress) {
    EXP_WORD_PARAM copy = param;
    if (textOnly) copy.mode = 0;
    int ofThisDocument = 0;
    return convertWithDriver(copy, [&](int percent) {
      ++pages;
      ++ofThisDocument;
      progress(percent);
      auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (ofThisDocument >= holdAt && !released() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  };
}

// Held until the run is cancelled.
inline bool cancelled() { return conversionCancelFlag().load(); }
