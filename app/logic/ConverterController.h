// The converter's application logic without a window: the list of PDF
// files with their lock state, passwords and page ranges, the click and
// button rules, and the worker thread that converts the list one file
// after another, reporting each file's progress in its row.
//
// Threads: every operation of the controller is called on the main thread
// (the one that made it). The worker reads a copy of its row, taken under
// a lock at its turn, and hands every change to the rows, the buttons and
// every error to the main thread through mainThreadQueue(), in order; the
// main thread must drain that queue while a run lasts. The cancel request
// is the driver's conversionCancelFlag().
//
// An added file is opened once, to learn whether it is encrypted and how
// many pages it has, on a thread of its own (the prober): a thousand files
// dropped at once do not hold the window. The row shows "checking…" until
// then; its result reaches the row under the rows' lock and the view
// through the queue. A check under way ends when its row is removed or the
// controller stops (a large damaged file takes seconds to check), and
// Convert is offered as soon as one row is checked. It waits for the checks
// under way before it asks about locked rows, and a run waits for the check
// of each row dropped meanwhile in its turn. The password sheet's passwords
// are tried on the prober as well, before the checks still to come: a large
// file takes as long to open with them as to check. The PDF files in the
// subfolders of a dropped folder are counted on another thread (the
// counter), whose notice comes through the queue as well.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KVPdf/ExportWord.h"
#include "app/logic/ConverterView.h"
#include "app/logic/MainThreadQueue.h"

// One file of the list. The table's columns and the other keys of a row
// are read by name through value().
struct FileRow {
  std::string icon;          // "p": "/lock.ico", "/normal.ico" or "/unlock.ico"
  std::string name;          // "Name": full path of the PDF
  std::string rangeIcon;     // "set": "/set.ico"
  std::string progress;      // "Progress": "", "N%", the .pptx's file name, "error" or "cancel"
  std::string ownerPassword; // "ower"
  std::string userPassword;  // "user"
  std::string encrypt;       // "encrypt": "0" not locked, "1" locked, "2" unlocked by the passwords,
                             // "3" encrypted with AES (no password opens it here)
  std::string range;         // "range": the page list, "" for every page
  std::string pptxPath;      // "pptxpath": the written .pptx, "" until then
  std::string rangeText;     // the range as typed when it was accepted, "" for every page
  // Why the file cannot be converted or why its conversion failed, in the
  // words of the command line; "" otherwise.
  std::string reason;
  // The same said of the file without its name, as the Progress cell
  // shows it beside the Name cell (progressText); "" when there is none.
  std::string note;
  int pageCount = -1;        // once checked: the page count, -1 when it did not open
  bool checking = false;     // not opened yet: the lock state is not known
  unsigned long id = 0;      // the row's own number, never reused

  // The value under key ("p", "Name", "set", "Progress", "ower", "user",
  // "encrypt", "range", "pptxpath"); "" for any other key.
  std::string value(const std::string& key) const;
};

// What one conversion gave: the driver's outcome and status, and for a
// package that could not be written (exportPackageFailed) the writer's
// message.
struct ConversionResult {
  int outcome = exportOpenFailed;
  ExportStatus status;
  std::string message;
};

// Converts one file (on the worker thread), reporting progress as the
// driver does. May throw: the row then shows "error".
using ConversionCall = std::function<ConversionResult(const EXP_WORD_PARAM& param, const ExportProgress& progress)>;

// What the prober learns of a file by opening it with empty passwords: its
// "encrypt" value ("0", "1" or "3"), its page count (-1 when it does not
// open, 0 when it opens without pages) and, when it cannot be converted,
// why: reason in the command line's words with the full path, note the
// same without the file's name (for the row's Progress cell).
struct FileCheck {
  std::string encrypt = "0";
  int pageCount = -1;
  std::string reason;
  std::string note;
  // The check was stopped before it knew (its row removed, the window
  // closing): nothing above holds.
  bool stopped = false;
};
using FileProbe = std::function<FileCheck(const std::string& path)>;
FileCheck checkFile(const std::string& path);

// What a cell of row shows or means: the Pages text beside the gear (the
// range as typed, "all" for every page), and the description of the cell
// in column ("p", "Name", "set", "Progress") for its tooltip and screen
// readers ("locked: give its password to convert it", "pages: 1-2", the
// reason of an "error").
std::string pagesText(const FileRow& row);
std::string describeCell(const FileRow& row, const std::string& column);
// What the Progress cell of row shows: its progress value, and for a row
// that ended as "error" or "stopped" its note instead, the reason.
std::string progressText(const FileRow& row);

// True when the extension of path's file name is "pdf" in any letter case:
// the test a dropped file passes to be listed.
bool hasPdfExtension(const std::string& path);

// The conversion driver, with the package writer's messages kept apart
// from those of the pages.
ConversionResult convertWithDriver(const EXP_WORD_PARAM& param, const ExportProgress& progress);

class ConverterController {
 public:
  // startFolder is the output folder until one is chosen (the host passes
  // the user's Documents folder, else the temporary directory). The cancel
  // flag is cleared. Nothing is shown yet: see windowLoaded.
  ConverterController(ConverterView& view, const std::string& startFolder,
                      ConversionCall conversion = convertWithDriver, FileProbe probe = checkFile);
  // stop(). The view must outlive the controller.
  ~ConverterController();
  ConverterController(const ConverterController&) = delete;
  ConverterController& operator=(const ConverterController&) = delete;

  // The window is ready: Convert, Remove, Clear and Cancel are disabled.
  void windowLoaded();

  MainThreadQueue& mainThreadQueue() { return queue; }

  // The table.
  int rowCount() const;
  std::string cellValue(int row, const std::string& column) const;
  // A copy of row index; an empty row when there is none.
  FileRow row(int index) const;
  // describeCell and pagesText of row index; "" when there is none.
  std::string cellDescription(int index, const std::string& column) const;
  std::string pagesText(int index) const;
  // True while some row waits for its check.
  bool checking() const;
  // True when some row's check has ended: Convert is offered then.
  bool anyChecked() const;
  // True while the notice of some drop waits for the PDF files of a
  // folder's subfolders to be counted.
  bool countingFolders() const { return noticesWaiting > 0; }

  // Add: asks for PDF files; filesChosen answers the panel (ok false for
  // a dismissed one) and adds one row per PDF path, in order.
  void addFiles();
  void filesChosen(bool ok, const std::vector<std::string>& paths);
  // Files dropped on the table, or given to the program to open: one row
  // per path whose extension is "pdf" in any letter case; a folder gives
  // the PDF files at its top level (by name, not those of its subfolders).
  // Allowed during a run: the new rows are converted in the same run. A
  // path that is already a row is not added twice. Both tell the user in
  // one notice how many paths were not added and why; a folder with PDF
  // files in its subfolders only is said to hold them there ("no PDF files
  // at its top level; 3 in its subfolders"). Such a folder's subfolders
  // are searched apart from the main thread, which goes on at once; the
  // notice of the drop comes once they are (at most a million entries:
  // "at least 3" past that). stop() ends a search under way.
  void dropFiles(const std::vector<std::string>& paths);
  // Remove: every selected row; Clear: every row. Neither during a run.
  void removeRows(const std::vector<int>& selected);
  void clearRows();
  // Opens the PDF of row index.
  void previewRow(int index);

  // A click on the cell of row index in column: "p" opens the password
  // sheet of a locked row or the PDF of one that is not encrypted (an
  // unlocked row's only selects it); "set" opens the
  // page-range sheet of a row that is not locked (not until a run has ended);
  // "Progress" opens the row's converted .pptx. Answers false when the
  // click must not be tracked (a "set" click on a file that is not a
  // ".pdf" or has no pages), true otherwise.
  bool cellClicked(int index, const std::string& column);
  // Enter or Space on row index: the password sheet of a locked row, the
  // converted .pptx of a finished one.
  void rowActivated(int index);
  // Opens the folder that holds row index's converted .pptx.
  void showResultFolder(int index);

  // The password sheet's OK: the passwords are tried on the prober (a
  // large file takes seconds to open), the sheet saying so meanwhile and
  // taking no other OK. Passwords that open the file unlock its row ("2",
  // the unlock icon, the passwords kept for its conversion) and close the
  // sheet; others empty both fields and keep it open. Cancel ends a try
  // under way and leaves the row locked.
  void passwordSheetOk(const std::string& owner, const std::string& user);
  void passwordSheetCancel();
  // True while the passwords of the sheet are being tried.
  bool tryingPasswords() const { return passwordTry != 0; }
  // The page-range sheet's OK: with wholeDocument on, the row converts
  // every page; otherwise an accepted range text becomes the row's page
  // list, and a refused one is said why and keeps the sheet open.
  void pageRangeSheetOk(const std::string& rangeText, bool wholeDocument);
  void pageRangeSheetCancel();

  // Convert: with rows and no run, once no row is being checked and no
  // sheet is open (until then it waits, and cancel() calls the wait off:
  // the question or the folder chooser never opens over a sheet, and the
  // page list a sheet applies is the one the run converts), asks once what to do
  // with locked rows (lockedRowsAnswered: unlock opens the password sheet
  // of each locked row in turn, the row selected, a cancelled sheet leaving
  // its row locked; otherwise they are left "locked"), then asks for the
  // output folder,
  // opened in the last one chosen (before the first choice, the folder of
  // the first row's PDF); outputFolderChosen answers the panel. A folder
  // that cannot be made or written is presented as an error and nothing is
  // converted; otherwise the worker starts. A row whose file opened without
  // pages is skipped with that reason. The first package or work file that
  // a full disk refuses stops the run: one error for the run naming the
  // folder (or the program's work folder), the failing row and those after
  // it marked "not converted: disk full ('LAST PART OF FOLDER')".
  void convert();
  void lockedRowsAnswered(bool unlock);
  void outputFolderChosen(bool ok, const std::string& folder);
  // Cancel: the driver stops after its current page; the run ends after
  // that row.
  void cancel();
  // The user dismissed the error the view presented.
  void errorDismissed();
  // The application stops: cancels a run, waits for the worker (which
  // ends after its current page) and runs what it left for the main
  // thread, errors excepted.
  void stop();

  // True from a run's start until its worker has ended and the main
  // thread has taken the end (buttons restored).
  bool running() const { return workerRunning; }
  // True while Convert waits for the checks of rows, or for a sheet to
  // close, before it asks about locked rows; cancel() calls the wait off.
  bool awaitingChecks() const { return waitingForChecks; }
  // True while the worker runs and no cancel was asked for.
  bool converting() const { return bConverting.load(); }
  // The output folder, ending in "/".
  const std::string& outputFolder() const { return strSavePath; }
  // The engine's own diagnostics from the threads of the controller
  // (worker, prober): off unless shown.
  void showEngineMessages(bool shown) { engineMessages.store(shown); }
  bool engineMessagesShown() const { return engineMessages.load(); }

 private:
  // Adds a row per PDF path, to be checked; the others are counted in a
  // notice.
  void addPaths(const std::vector<std::string>& paths);
  struct AddedNotice;
  void runCounter();
  void showAddedNotice(const AddedNotice& notice);
  void startProber();
  void runProber();
  // check run on the prober as a row's check runs: its stop flag set, the
  // engine's messages as asked, a throw taken for a file that cannot be
  // opened.
  FileCheck checkOnProber(const std::function<FileCheck()>& check, const std::string& path);
  void checked(unsigned long id);
  // The prober's answer to the password try number, of the row with id.
  void passwordsTried(unsigned long number, unsigned long id, const FileCheck& result);
  // Ends the password try under way, if any: its answer is not taken.
  void dropPasswordTry();
  void closePasswordSheet();
  void closePageRangeSheet();
  // A Convert waiting for the checks goes on once none is left and no
  // sheet is open.
  void checksEnded();
  int indexOf(unsigned long id) const;
  void refreshButtons();
  void setRowProgress(int index, const std::string& text, const std::string& pptxPath, bool setPath,
                      const std::string& reason, const std::string& note);
  bool checkOutputFolder(const std::string& folder, std::string& error) const;
  // The password sheet of the first locked row from index on; false when
  // there is none.
  bool askForNextLocked(int from);
  void askForOutputFolder();
  void runWorker(std::string folder);
  // False when the run must stop (a full disk).
  bool convertRow(size_t index, const FileRow& fileRow, const std::string& folder);
  // workFolder: folder is the program's work folder.
  void stopRunForFullDisk(size_t index, const std::string& folder, bool workFolder);
  void presentErrorAndWait(const std::string& message);
  void runEnded();

  ConverterView& view;
  ConversionCall conversion;
  FileProbe probe;
  MainThreadQueue queue;
  std::atomic<bool> engineMessages{false};

  // Written on the main thread and by the prober under rowsLock; read by
  // the worker under it.
  mutable std::mutex rowsLock;
  std::vector<FileRow> rows;
  unsigned long lastRowId = 0;
  // The prober's work, under rowsLock: rows to check, by id and path.
  std::deque<std::pair<unsigned long, std::string>> unchecked;
  std::condition_variable probeWork;   // unchecked grew, or quitProber
  std::condition_variable rowChecked;  // a row's check arrived
  bool quitProber = false;
  std::thread prober;
  // The row whose check is under way (0 for none), under rowsLock, and the
  // flag that stops that check: set when its row is removed or the
  // controller stops.
  unsigned long probing = 0;
  std::atomic<bool> probeStop{false};
  // The password try waiting for the prober, under rowsLock: the row by
  // id, the file and the passwords, and the try's number; and whether the
  // prober's work under way is a try.
  struct PasswordTry {
    unsigned long number = 0;
    unsigned long id = 0;
    std::string path;
    std::string owner;
    std::string user;
  };
  std::unique_ptr<PasswordTry> pendingTry;
  bool probingTry = false;
  // Main thread only: the number of the try the password sheet waits for,
  // 0 when none, and the last number given.
  unsigned long passwordTry = 0;
  unsigned long lastTry = 0;

  // The counter's work, under countLock: the notices whose folders are to
  // be counted, in the order of their drops.
  std::mutex countLock;
  std::deque<std::shared_ptr<AddedNotice>> countWork;
  std::condition_variable countWake;  // countWork grew, or quitCounter
  bool quitCounter = false;
  std::atomic<bool> stopCounting{false};
  std::thread counter;
  // Main thread only: notices given to the counter and not shown yet.
  int noticesWaiting = 0;

  std::string strSavePath;
  // An output folder was chosen in this session.
  bool folderChosen = false;
  // Unlock… walks the locked rows: each sheet's end opens the next one.
  bool unlockingAll = false;
  // Convert waits for the rows still being checked, or for a sheet.
  bool waitingForChecks = false;
  // The sheets the controller has shown and not closed yet.
  bool passwordSheetShown = false;
  bool rangeSheetShown = false;
  // Sheets: the row they work on, the file and what was entered.
  int curRow = 0;
  std::string strCurName;
  std::string str_pwower;
  std::string str_pwuser;
  std::string str_pdfname;
  std::string str_rangepages;
  std::string strRange;
  int nTotalPages = 0;

  std::atomic<bool> bConverting{false};
  bool workerRunning = false;
  bool stopping = false;
  std::thread myThread;

  // The worker waits here while an error it presented is shown.
  std::mutex errorLock;
  std::condition_variable errorShown;
  bool errorPending = false;
  bool stopRequested = false;
};
