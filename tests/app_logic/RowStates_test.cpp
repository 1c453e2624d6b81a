// What a row tells the user and what it lets them do: the file's check off
// the main thread, AES files, the reason of a failed row, the question
// about locked rows, the keyboard's activation of a row, the notices and
// the engine's diagnostics.
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "FileOperations.h"

#include "LogicTestSupport.h"
#include "app/logic/ConversionMessages.h"
#include "document/PdfDocument.h"

namespace {

std::string quotedPath(const std::string& path) { return "'" + path + "'"; }

// Each added file is opened on the prober's thread; until then its row
// says "checking…" and Convert waits.
TEST_F(LogicTest, FilesAreCheckedOffTheMainThread) {
  Gate release;
  std::mutex seenLock;
  std::vector<std::thread::id> probedOn;
  make(convertWithDriver, [&](const std::string& path) {
    release.wait();
    std::lock_guard<std::mutex> hold(seenLock);
    probedOn.push_back(std::this_thread::get_id());
    return checkFile(path);
  });
  controller->dropFiles({files->four, files->locked});
  ASSERT_EQ(controller->rowCount(), 2);
  for (int i = 0; i < 2; ++i) {
    FileRow row = controller->row(i);
    EXPECT_TRUE(row.checking) << i;
    EXPECT_EQ(row.progress, "checking\u2026") << i;
    EXPECT_EQ(row.icon, "") << i;
  }
  EXPECT_EQ(view.buttonState(), "cRLAx");
  // Nothing of a row being checked opens: its state is not known.
  EXPECT_TRUE(controller->cellClicked(1, "p"));
  EXPECT_FALSE(view.passwordSheetOpen);
  controller->convert();
  EXPECT_EQ(view.folderPanels, 0);

  release.open();
  ASSERT_TRUE(drainUntil([&] { return !controller->checking(); }));
  controller->mainThreadQueue().drain();
  {
    std::lock_guard<std::mutex> hold(seenLock);
    ASSERT_EQ(probedOn.size(), 2u);
    for (std::thread::id id : probedOn) EXPECT_NE(id, std::this_thread::get_id());
  }
  EXPECT_EQ(controller->row(0).icon, "/normal.ico");
  EXPECT_EQ(controller->row(0).pageCount, 4);
  EXPECT_EQ(controller->row(1).icon, "/lock.ico");
  EXPECT_EQ(progressColumn(), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(view.buttonState(), "CRLAx");
}

// Rows removed or cleared before their check are not opened at all.
TEST_F(LogicTest, RowsGoneBeforeTheirCheckAreNotChecked) {
  Gate release;
  std::mutex seenLock;
  std::vector<std::string> probed;
  make(convertWithDriver, [&](const std::string& path) {
    release.wait();
    std::lock_guard<std::mutex> hold(seenLock);
    probed.push_back(path);
    return checkFile(path);
  });
  controller->dropFiles({files->four, files->locked, files->ownerOnly, files->longUser});
  controller->removeRows({1});
  controller->clearRows();
  release.open();
  // Checks go in order: once this one is done, nothing else is left.
  dropChecked({files->aes});
  std::lock_guard<std::mutex> hold(seenLock);
  ASSERT_FALSE(probed.empty());
  EXPECT_EQ(probed.back(), files->aes);
  EXPECT_LE(probed.size(), 2u);  // at most the one under way when they went
  EXPECT_EQ(controller->rowCount(), 1);
  EXPECT_EQ(controller->row(0).encrypt, "3");
}

TEST_F(LogicTest, AnAesFileSaysSoAndIsSkipped) {
  make();
  dropChecked({files->aes, files->four});
  FileRow aes = controller->row(0);
  EXPECT_EQ(aes.encrypt, "3");
  EXPECT_EQ(aes.icon, "/aes.ico");
  EXPECT_EQ(controller->cellDescription(0, "p"), "encrypted with AES, which this program does not support");
  EXPECT_EQ(controller->cellDescription(0, "set"),
            "pages cannot be chosen: encrypted with AES, which this program does not support");
  // Its lock opens no password sheet, its gear no page range.
  EXPECT_TRUE(controller->cellClicked(0, "p"));
  EXPECT_TRUE(controller->cellClicked(0, "set"));
  controller->rowActivated(0);
  EXPECT_FALSE(view.passwordSheetOpen);
  EXPECT_FALSE(view.rangeSheetOpen);
  EXPECT_EQ(view.notices.size(), 2u);

  // Convert asks nothing about it and skips it with the reason.
  ASSERT_TRUE(convertAll(out.path()));
  EXPECT_TRUE(view.lockedQuestions.empty());
  EXPECT_EQ(progressColumn(), (std::vector<std::string>{"not supported", "four.pptx"}));
  EXPECT_EQ(controller->cellDescription(0, "Progress"), "encrypted with AES, which this program does not support");
  EXPECT_EQ(folderNames(out.path()), std::vector<std::string>{"four.pptx"});
}

// A row that ends as "error" carries the command line's words for it.
TEST_F(LogicTest, AFailedRowSaysWhy) {
  make();
  std::string gone = out / "gone.pdf";
  writeFile(gone, readFile(files->four));
  dropChecked({gone, files->notPdf});
  ::unlink(gone.c_str());
  const std::string notPdf = " is not a PDF file: it has no \"%PDF-\" header";
  // The file that does not open says so in its row, without the name the
  // row shows already, and on its gear, by its path, as soon as it is
  // checked.
  EXPECT_EQ(controller->cellValue(1, "Progress"), "not a PDF file: it has no \"%PDF-\" header");
  EXPECT_EQ(controller->cellDescription(1, "set"), "pages cannot be chosen: " + quotedPath(files->notPdf) + notPdf);
  TempFolder target;
  ASSERT_TRUE(convertAll(target.path()));
  EXPECT_EQ(progressColumn(), (std::vector<std::string>{"error", "error"}));
  // The cells show the reasons, each once and without the file's name.
  EXPECT_EQ(progressText(controller->row(0)), "no such file, or it cannot be read");
  EXPECT_EQ(progressText(controller->row(1)), "not a PDF file: it has no \"%PDF-\" header");
  EXPECT_EQ(controller->cellDescription(0, "Progress"),
            "cannot open " + quotedPath(gone) + ": no such file, or it cannot be read");
  // Never "damaged beyond repair" for what has no PDF header at all.
  EXPECT_EQ(controller->cellDescription(1, "Progress"), quotedPath(files->notPdf) + notPdf);
  // The command line says the same of the same outcome.
  ExportStatus status;
  status.documentError = 1;
  EXPECT_EQ(outcomeMessage(exportOpenFailed, status, gone, ""), controller->cellDescription(0, "Progress"));
}

TEST_F(LogicTest, ConvertAsksOnceAboutLockedRows) {
  make();
  std::string second = copyOf(files->locked);
  dropChecked({files->locked, files->four, second});
  // Unlock: each locked row's password sheet in turn, its row selected,
  // then the folder; a cancelled sheet leaves its row locked.
  controller->convert();
  EXPECT_EQ(view.lockedQuestions, std::vector<int>{2});
  EXPECT_EQ(view.folderPanels, 0);
  controller->lockedRowsAnswered(true);
  EXPECT_TRUE(view.passwordSheetOpen);
  EXPECT_EQ(view.passwordSheetPath, files->locked);
  EXPECT_EQ(view.selectedRows, std::vector<int>{0});
  controller->passwordSheetOk("", LogicFiles::kUser);
  ASSERT_TRUE(drainUntil([&] { return !controller->tryingPasswords(); }));
  EXPECT_EQ(controller->row(0).encrypt, "2");
  EXPECT_TRUE(view.passwordSheetOpen);
  EXPECT_EQ(view.passwordSheetPath, second);
  EXPECT_EQ(view.selectedRows, (std::vector<int>{0, 2}));
  EXPECT_EQ(view.folderPanels, 0);
  controller->passwordSheetCancel();
  EXPECT_FALSE(view.passwordSheetOpen);
  EXPECT_EQ(view.folderPanels, 1);
  // Before any folder was chosen: the folder of the first row's PDF.
  EXPECT_EQ(view.folderPanelStart, files->locked.substr(0, files->locked.rfind('/') + 1));
  EXPECT_EQ(controller->row(2).encrypt, "1");

  // The folder panel answered: the row still locked is marked and left.
  controller->outputFolderChosen(true, out.path());
  ASSERT_TRUE(drainUntil([&] { return !controller->running(); }));
  EXPECT_EQ(progressColumn(), (std::vector<std::string>{"locked.pptx", "four.pptx", "locked"}));
  EXPECT_EQ(controller->cellDescription(2, "Progress"), "locked: its password was not given");

  // Convert the others: the folder panel at once, in the folder of the
  // last run.
  controller->convert();
  EXPECT_EQ(view.lockedQuestions, (std::vector<int>{2, 1}));
  controller->lockedRowsAnswered(false);
  EXPECT_EQ(view.folderPanels, 2);
  EXPECT_EQ(view.folderPanelStart, out.path() + "/");
  EXPECT_FALSE(view.passwordSheetOpen);

  // Unlocked after the run, the row no longer reads "locked", and its gear
  // names its pages.
  controller->cellClicked(2, "p");
  controller->passwordSheetOk(LogicFiles::kUser, "");
  ASSERT_TRUE(drainUntil([&] { return !controller->tryingPasswords(); }));
  EXPECT_EQ(controller->row(2).encrypt, "2");
  EXPECT_EQ(controller->cellValue(2, "Progress"), "");
  EXPECT_EQ(controller->cellDescription(2, "Progress"), "");
  EXPECT_EQ(controller->cellDescription(2, "set"), "pages: all");
  EXPECT_EQ(controller->row(2).pageCount, 4);
}

// Convert while a row is still being checked: a locked file whose check
// waits behind it is counted too. The question comes once the checks have
// ended; Stop calls the wait off, and removing the rows being checked ends
// it.
TEST_F(LogicTest, TheLockedQuestionWaitsForTheChecksUnderWay) {
  // The checks of "slow.pdf" and "later.pdf" are held until the test lets
  // them go.
  auto slowGate = std::make_shared<Gate>();
  auto laterGate = std::make_shared<Gate>();
  std::string slow = inputs / "slow.pdf";
  std::string later = inputs / "later.pdf";
  writeFile(slow, readFile(files->four));
  writeFile(later, readFile(files->four));
  make(convertWithDriver, [slowGate, laterGate, slow, later](const std::string& path) {
    if (path == slow) slowGate->wait();
    if (path == later) laterGate->wait();
    return checkFile(path);
  });
  controller->dropFiles({files->four, slow, files->locked});
  ASSERT_TRUE(drainUntil([&] { return controller->anyChecked(); }));
  controller->mainThreadQueue().drain();
  ASSERT_TRUE(controller->row(2).checking);

  // Stop calls the wait off: nothing is asked when the checks end.
  controller->convert();
  EXPECT_TRUE(controller->awaitingChecks());
  EXPECT_EQ(view.buttonState(), "cRLAX");
  EXPECT_TRUE(view.lockedQuestions.empty());
  EXPECT_EQ(view.folderPanels, 0);
  controller->cancel();
  EXPECT_FALSE(controller->awaitingChecks());
  EXPECT_EQ(view.buttonState(), "CRLAx");

  // Waiting again, the question counts the locked row once it is checked.
  controller->convert();
  slowGate->open();
  ASSERT_TRUE(drainUntil([&] { return !view.lockedQuestions.empty(); }));
  EXPECT_EQ(view.lockedQuestions, std::vector<int>{1});
  EXPECT_EQ(view.folderPanels, 0);
  EXPECT_FALSE(controller->awaitingChecks());
  controller->lockedRowsAnswered(true);
  EXPECT_EQ(view.passwordSheetPath, files->locked);
  controller->passwordSheetOk("", LogicFiles::kUser);
  ASSERT_TRUE(drainUntil([&] { return !controller->tryingPasswords(); }));
  EXPECT_EQ(view.folderPanels, 1);
  controller->outputFolderChosen(true, out.path());
  ASSERT_TRUE(drainUntil([&] { return !controller->running(); }));
  EXPECT_EQ(progressColumn(), (std::vector<std::string>{"four.pptx", "slow.pptx", "locked.pptx"}));

  // A wait ended by removing the rows still being checked asks at once
  // about the others.
  controller->clearRows();
  controller->dropFiles({files->locked, later});
  ASSERT_TRUE(drainUntil([&] { return controller->anyChecked(); }));
  controller->mainThreadQueue().drain();
  controller->convert();
  EXPECT_TRUE(view.lockedQuestions.size() == 1 && controller->awaitingChecks());
  controller->removeRows({1});
  EXPECT_EQ(view.lockedQuestions, (std::vector<int>{1, 1}));
  EXPECT_FALSE(controller->awaitingChecks());
  laterGate->open();
}

// Convert waiting for a check while a sheet is open: when the check ends
// nothing opens over the sheet. Its end goes on to the question or the
// folder panel, and the run converts what the sheet left: a page list
// applied is the package's, a row unlocked is no longer asked about.
TEST_F(LogicTest, ConvertWaitsForAnOpenSheet) {
  const struct {
    const char* what;
    bool passwordSheet;
    bool ok;  // Apply or the right password, else Cancel
  } cases[] = {{"pages applied", false, true},
               {"pages cancelled", false, false},
               {"password given", true, true},
               {"password cancelled", true, false}};
  // The check of each case's "slowN.pdf" is held until the test lets it go.
  std::map<std::string, std::shared_ptr<Gate>> gates;
  for (size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); ++k) {
    std::string slow = inputs / ("slow" + std::to_string(k) + ".pdf");
    writeFile(slow, readFile(files->four));
    gates[slow] = std::make_shared<Gate>();
  }
  make(convertWithDriver, [gates](const std::string& path) {
    auto held = gates.find(path);
    if (held != gates.end()) held->second->wait();
    return checkFile(path);
  });
  std::string lockedCopy = copyOf(files->locked);
  for (size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); ++k) {
    const auto& c = cases[k];
    SCOPED_TRACE(c.what);
    std::string slow = inputs / ("slow" + std::to_string(k) + ".pdf");
    std::vector<std::string> paths = {files->four, slow};
    if (c.passwordSheet) paths = {files->locked, lockedCopy, slow};
    controller->clearRows();
    view.lockedQuestions.clear();
    int panels = view.folderPanels;
    controller->dropFiles(paths);
    int held = static_cast<int>(paths.size()) - 1;
    ASSERT_TRUE(drainUntil([&] { return !controller->row(held - 1).checking; }));
    controller->mainThreadQueue().drain();
    ASSERT_TRUE(controller->row(held).checking);
    controller->convert();
    ASSERT_TRUE(controller->awaitingChecks());
    ASSERT_TRUE(controller->cellClicked(0, c.passwordSheet ? "p" : "set"));
    ASSERT_TRUE(c.passwordSheet ? view.passwordSheetOpen : view.rangeSheetOpen);

    gates[slow]->open();
    ASSERT_TRUE(drainUntil([&] { return !controller->checking(); }));
    controller->mainThreadQueue().drain();
    EXPECT_TRUE(view.lockedQuestions.empty());
    EXPECT_EQ(view.folderPanels, panels);
    EXPECT_TRUE(controller->awaitingChecks());
    EXPECT_EQ(view.buttonState(), "cRLAX");

    if (c.passwordSheet) {
      if (c.ok) {
        controller->passwordSheetOk("", LogicFiles::kUser);
        ASSERT_TRUE(drainUntil([&] { return !controller->tryingPasswords(); }));
      } else {
        controller->passwordSheetCancel();
      }
      EXPECT_EQ(view.lockedQuestions, std::vector<int>{c.ok ? 1 : 2});
      controller->lockedRowsAnswered(false);
    } else if (c.ok) {
      controller->pageRangeSheetOk("2-3", false);
    } else {
      controller->pageRangeSheetCancel();
    }
    EXPECT_FALSE(controller->awaitingChecks());
    ASSERT_EQ(view.folderPanels, panels + 1);
    TempFolder target;
    controller->outputFolderChosen(true, target.path());
    ASSERT_TRUE(drainUntil([&] { return !controller->running(); }));
    std::string slowPackage = "slow" + std::to_string(k) + ".pptx";
    if (c.passwordSheet) {
      EXPECT_EQ(progressColumn(), (std::vector<std::string>{c.ok ? "locked.pptx" : "locked", "locked", slowPackage}));
      continue;
    }
    EXPECT_EQ(progressColumn(), (std::vector<std::string>{"four.pptx", slowPackage}));
    EXPECT_EQ(controller->pagesText(0), c.ok ? "2-3" : "all");
    std::vector<std::vector<std::string>> slides = slideWords(target / "four.pptx");
    if (c.ok) {
      EXPECT_EQ(slides, (std::vector<std::vector<std::string>>{{"Page", "2"}, {"Page", "3"}}));
    } else {
      EXPECT_EQ(slides.size(), 4u);
    }
  }
}

TEST_F(LogicTest, WrongPasswordIsSaid) {
  make();
  dropChecked({files->locked});
  controller->rowActivated(0);  // Enter on a locked row
  ASSERT_TRUE(view.passwordSheetOpen);
  controller->passwordSheetOk("wrong", "");
  ASSERT_TRUE(drainUntil([&] { return !controller->tryingPasswords(); }));
  EXPECT_EQ(view.passwordMessage, "Wrong password");
  EXPECT_TRUE(view.passwordSheetOpen);
  EXPECT_EQ(controller->cellDescription(0, "p"), "locked: give its password to convert it");
  controller->passwordSheetOk("", LogicFiles::kUser);
  ASSERT_TRUE(drainUntil([&] { return !controller->tryingPasswords(); }));
  EXPECT_FALSE(view.passwordSheetOpen);
  EXPECT_EQ(controller->cellDescription(0, "p"), "unlocked");
}

TEST_F(LogicTest, ResultsOpenFromTheKeyboardAndSayWhyNot) {
  make();
  dropChecked({files->four});
  // Nothing to open yet.
  controller->rowActivated(0);
  controller->showResultFolder(0);
  EXPECT_TRUE(view.opened.empty());
  ASSERT_TRUE(convertAll(out.path()));
  controller->rowActivated(0);
  controller->showResultFolder(0);
  EXPECT_EQ(view.opened, (std::vector<std::string>{out / "four.pptx", out.path() + "/"}));
  EXPECT_TRUE(view.notices.empty());
  EXPECT_EQ(controller->cellDescription(0, "Progress"), "converted: " + (out / "four.pptx"));

  view.openFailure = "no program on this computer opens such files";
  controller->cellClicked(0, "Progress");
  EXPECT_EQ(view.notices,
            std::vector<std::string>{"Cannot open 'four.pptx' | no program on this computer opens such files"});
}

TEST_F(LogicTest, FilesThatAreNotPdfFilesAreCountedInOneNotice) {
  make();
  writeFile(out / "a.txt", "a");
  writeFile(out / "b.doc", "b");
  dropChecked({out / "a.txt", files->four, out / "b.doc"});
  EXPECT_EQ(controller->rowCount(), 1);
  EXPECT_EQ(view.notices, std::vector<std::string>{"not added: 2 files that are not PDF files | a.txt\nb.doc"});
  chooseChecked({copyOf(files->four)});
  EXPECT_EQ(view.notices.size(), 1u);
}

// A file already listed is not listed again, under any of its names; a
// folder gives the PDF files in it, by name, not those of its subfolders.
TEST_F(LogicTest, DuplicatesAndFoldersWhenAdding) {
  make();
  TempFolder dropped;
  for (const char* name : {"b.pdf", "a.PDF", "notes.txt"}) writeFile(dropped / name, readFile(files->four));
  ::mkdir((dropped / "sub").c_str(), 0755);
  writeFile(dropped / "sub/c.pdf", readFile(files->four));
  TempFolder empty;
  // PDF files one and two levels down only, and a link to a folder of
  // them, which is not followed.
  TempFolder deep;
  ::mkdir((deep / "2025").c_str(), 0755);
  ::mkdir((deep / "2025/march").c_str(), 0755);
  writeFile(deep / "readme.txt", "r");
  writeFile(deep / "2025/a.pdf", readFile(files->four));
  writeFile(deep / "2025/b.PDF", readFile(files->four));
  writeFile(deep / "2025/march/c.pdf", readFile(files->four));
  ASSERT_EQ(::symlink(dropped.path().c_str(), (deep / "linked").c_str()), 0);
  std::string deepName = deep.path().substr(deep.path().rfind('/') + 1);
  struct Step {
    std::vector<std::string> paths;
    std::vector<std::string> rows;  // file names of every row afterwards
    std::string notice;             // "" for none
  } steps[] = {
      {{dropped.path()}, {"a.PDF", "b.pdf"}, ""},
      {{dropped / "b.pdf"}, {"a.PDF", "b.pdf"}, "not added: 1 file already listed | b.pdf"},
      {{dropped.path() + "/./b.pdf", files->four, files->four},
       {"a.PDF", "b.pdf", "four.pdf"},
       "not added: 2 files already listed | b.pdf\nfour.pdf"},
      {{dropped.path(), empty.path(), dropped / "sub"},
       {"a.PDF", "b.pdf", "four.pdf", "c.pdf"},
       "not added: 2 files already listed; 1 folder without PDF files | a.PDF\nb.pdf\n" +
           empty.path().substr(empty.path().rfind('/') + 1)},
      {{deep.path()},
       {"a.PDF", "b.pdf", "four.pdf", "c.pdf"},
       "not added: 1 folder with its PDF files in subfolders | " + deepName +
           ": no PDF files at its top level; 3 in its subfolders"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.paths[0]);
    view.notices.clear();
    dropChecked(step.paths);
    std::vector<std::string> names;
    for (int i = 0; i < controller->rowCount(); ++i) {
      std::string name = controller->row(i).name;
      names.push_back(name.substr(name.rfind('/') + 1));
    }
    EXPECT_EQ(names, step.rows);
    EXPECT_EQ(view.notices, step.notice.empty() ? std::vector<std::string>{} : std::vector<std::string>{step.notice});
  }
}

// A folder whose PDF files lie in its subfolders is counted apart from
// the main thread: stop() ends the count under way and shows nothing of
// it, and a later drop counts again.
TEST_F(LogicTest, StopEndsAFolderCountAndALaterDropCountsAgain) {
  make();
  TempFolder deep;
  for (int f = 0; f < 40; ++f) {
    std::string folder = deep / ("part" + std::to_string(f));
    ::mkdir(folder.c_str(), 0755);
    for (int k = 0; k < 100; ++k) writeFile(folder + "/note" + std::to_string(k) + ".txt", "");
  }
  writeFile(deep / "part7/a.pdf", readFile(files->four));
  writeFile(deep / "readme.txt", "r");
  controller->dropFiles({deep.path()});
  controller->dropFiles({deep.path(), deep / "readme.txt"});
  EXPECT_EQ(controller->rowCount(), 0);
  EXPECT_TRUE(controller->countingFolders());
  controller->stop();
  EXPECT_FALSE(controller->countingFolders());
  controller->mainThreadQueue().drain();
  EXPECT_TRUE(view.notices.empty());

  dropChecked({deep.path()});
  std::string name = deep.path().substr(deep.path().rfind('/') + 1);
  EXPECT_EQ(view.notices, std::vector<std::string>{"not added: 1 folder with its PDF files in subfolders | " + name +
                                                   ": no PDF files at its top level; 1 in its subfolders"});
}

// A disk that fills up stops the run at the first package or work file it
// refuses, whatever room is left: the failing row and every row after it
// say so of themselves, and one error naming the folder is presented for
// the run. Only the failure tells: the output folder here has room, as a
// disk with a few kilobytes left has for a probe.
TEST_F(LogicTest, AFullDiskStopsTheRunWithOneMessage) {
  TempFolder target;
  std::string work = getWorkDirectory();
  std::string workShown = work.back() == '/' ? work.substr(0, work.size() - 1) : work;
  auto packageFailure = [](const std::string& destination, int error, const std::string& folder) {
    ConversionResult failed;
    failed.outcome = exportPackageFailed;
    failed.status.failure = "Cannot write the package '" + destination + "': " + writeFailureText(error, folder);
    failed.message = failed.status.failure;
    return failed;
  };
  ConversionResult outputFull;
  outputFull.outcome = exportDestinationFailed;
  outputFull.status.destinationFolder = target.path() + "/";
  outputFull.status.destinationError = ENOSPC;
  ConversionResult picturesFull;
  picturesFull.outcome = exportPicturesFailed;
  picturesFull.status.pictureFolder = work + "/lumo2pptx-work-x/tmpimg/";
  picturesFull.status.pictureError = EDQUOT;
  ConversionResult spoolFull;
  spoolFull.outcome = exportPackageFailed;
  spoolFull.status.failure = "Cannot write the package spool '" + work + "/lumo2pptx-work-x/spool': " +
                             writeFailureText(ENOSPC, work + "/lumo2pptx-work-x/");
  struct Case {
    const char* what;
    ConversionResult full;
    std::string folder;  // the folder the message names
    bool work;           // as the program's work folder
  } cases[] = {
      {"the output folder", outputFull, target.path(), false},
      {"the pictures", picturesFull, workShown, true},
      {"the package", packageFailure(target / "four(1).pptx", ENOSPC, target.path() + "/"), target.path(), false},
      {"the package, over quota", packageFailure(target / "four(1).pptx", EDQUOT, target.path() + "/"),
       target.path(), false},
      {"the package's spool", spoolFull, workShown, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<int> calls(0);
    ConversionResult full = c.full;
    make([&calls, full](const EXP_WORD_PARAM& param, const ExportProgress& progress) {
      // The second file meets the full disk; a small one after it would
      // still fit.
      if (++calls == 2) return full;
      progress(90);
      writeFile(param.dstPath, "stand-in");
      return ConversionResult{exportFinished, ExportStatus(), ""};
    });
    view.errors.clear();
    std::vector<std::string> paths = {files->four};
    for (int k = 1; k <= 3; ++k) paths.push_back(copyOf(files->four, k));
    dropChecked(paths);
    ASSERT_TRUE(convertAll(target.path()));
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(progressColumn(), (std::vector<std::string>{"four.pptx", "error", "stopped", "stopped"}));
    // What happened first; the cell names the folder by its last part.
    const std::string lastPart = c.folder.substr(c.folder.rfind('/') + 1);
    const std::string reason = c.work ? "not converted: disk full (the program's work folder '" + c.folder + "')"
                                      : "not converted: disk full ('" + c.folder + "')";
    const std::string note = c.work ? std::string("not converted: disk full (the program's work folder)")
                                    : "not converted: disk full ('" + lastPart + "')";
    for (int row : {1, 2, 3}) {
      EXPECT_EQ(controller->cellDescription(row, "Progress"), reason) << row;
      EXPECT_EQ(progressText(controller->row(row)), note) << row;
    }
    EXPECT_EQ(view.errors, std::vector<std::string>{std::string("The disk holding ") +
                                                    (c.work ? "the program's work folder '" : "'") + c.folder +
                                                    "' is full. The conversion stopped; 2 more files were not "
                                                    "converted."});
    EXPECT_EQ(view.buttonState(), "CRLAx");
    controller->stop();
    ::unlink((target / "four.pptx").c_str());
  }
}

// A package that fails for another reason than a full disk is said for
// its own row, and the run goes on.
TEST_F(LogicTest, AWriterFailureOtherThanAFullDiskDoesNotStopTheRun) {
  std::atomic<int> calls(0);
  make([&calls](const EXP_WORD_PARAM& param, const ExportProgress&) {
    ConversionResult result;
    if (++calls == 1) {
      result.outcome = exportPackageFailed;
      result.status.failure = "Cannot write the package '" + param.dstPath + "': " + writeFailureText(EACCES, "");
      result.message = result.status.failure;
      return result;
    }
    writeFile(param.dstPath, "stand-in");
    result.outcome = exportFinished;
    return result;
  });
  dropChecked({files->four, copyOf(files->four)});
  ASSERT_TRUE(convertAll(out.path()));
  EXPECT_EQ(progressColumn(), (std::vector<std::string>{"error", "four.pptx"}));
  EXPECT_EQ(progressText(controller->row(0)), std::string("the package cannot be written: ") + std::strerror(EACCES));
  EXPECT_EQ(view.errors.size(), 1u);
}

// A file converted with pages whose content could not be read says which
// beside its name, in the words the command line prints; the package is
// shown as written.
TEST_F(LogicTest, PagesWhoseContentIsGoneAreSaidBesideTheFile) {
  make([](const EXP_WORD_PARAM& param, const ExportProgress&) {
    writeFile(param.dstPath, "stand-in");
    ConversionResult result;
    result.outcome = exportFinished;
    result.status.written = param.dstPath;
    result.status.lostContentPages = {2, 3};
    return result;
  });
  dropChecked({files->four});
  ASSERT_TRUE(convertAll(out.path()));
  EXPECT_EQ(progressColumn(), (std::vector<std::string>{"four.pptx"}));
  const std::string lost = "the content of pages 2-3 cannot be read (the file is cut short or damaged): they are "
                           "converted blank";
  EXPECT_EQ(lostContentMessage({2, 3}), lost);
  EXPECT_EQ(controller->cellDescription(0, "Name"), files->four + ": " + lost);
  EXPECT_EQ(controller->cellDescription(0, "Progress"), "converted: " + out / "four.pptx");
}

// A PDF that opens without pages says so when it is added, as a file that
// is no PDF does, and Convert passes it over with that reason.
TEST_F(LogicTest, ANoPageFileIsMarkedWhenAddedAndSkipped) {
  std::atomic<int> calls(0);
  make([&calls](const EXP_WORD_PARAM& param, const ExportProgress& progress) {
    ++calls;
    return convertWithDriver(param, progress);
  });
  dropChecked({files->noPages, files->four});
  FileRow empty = controller->row(0);
  EXPECT_EQ(empty.pageCount, 0);
  EXPECT_EQ(empty.value("Progress"), "it has no pages");
  EXPECT_EQ(progressText(empty), "it has no pages");
  EXPECT_EQ(controller->cellDescription(0, "set"), "pages cannot be chosen: " + quotedPath(files->noPages) +
                                                       " has no pages");
  EXPECT_FALSE(controller->cellClicked(0, "set"));
  EXPECT_FALSE(view.rangeSheetOpen);
  ASSERT_TRUE(convertAll(out.path()));
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(progressColumn(), (std::vector<std::string>{"error", "four.pptx"}));
  EXPECT_EQ(progressText(controller->row(0)), "it has no pages");
  EXPECT_EQ(controller->cellDescription(0, "Progress"), quotedPath(files->noPages) + " has no pages");
}

// Each reason once: the row's words name neither the file nor the
// package, and hold the writer's reason once; the command line's words
// name both once.
TEST(ConversionMessages, EachReasonOnceWithAndWithoutTheName) {
  const std::string input = "/in/report.pdf";
  const std::string destination = "/out/report.pptx";
  const std::string full = writeFailureText(ENOSPC, "/out/");
  struct Case {
    const char* what;
    int outcome;
    ExportStatus status;
    std::string message;  // the command line's
    std::string reason;   // the row's
  };
  auto with = [](std::function<void(ExportStatus&)> set) {
    ExportStatus status;
    set(status);
    return status;
  };
  const Case cases[] = {
      {"missing", exportOpenFailed, with([](ExportStatus& s) { s.documentError = docErrOpenFile; }),
       "cannot open '" + input + "': no such file, or it cannot be read", "no such file, or it cannot be read"},
      {"damaged", exportOpenFailed, with([](ExportStatus& s) { s.documentError = docErrDamaged; }),
       "'" + input + "' is damaged beyond repair", "damaged beyond repair"},
      {"no pages", exportOpenFailed, with([](ExportStatus& s) { s.noPages = true; }), "'" + input + "' has no pages",
       "it has no pages"},
      {"package", exportPackageFailed,
       with([&](ExportStatus& s) { s.failure = "Cannot write the package '" + destination + "': " + full; }),
       "cannot write '" + destination + "': " + full + "; nothing was written",
       "the package cannot be written: " + writeFailureText(ENOSPC, "out")},
      {"its folder", exportDestinationFailed,
       with([](ExportStatus& s) {
         s.destinationFolder = "/out/Board 2026/";
         s.destinationError = EACCES;
       }),
       "cannot write into the folder '/out/Board 2026/': " + std::string(std::strerror(EACCES)) +
           "; nothing was converted",
       "cannot write into its folder: " + std::string(std::strerror(EACCES)) + " ('Board 2026')"},
      {"pictures on a full disk", exportPicturesFailed,
       with([](ExportStatus& s) {
         s.pictureFolder = "/cache/lumo2pptx/lumo2pptx-work-abcdef/tmpimg/";
         s.pictureError = ENOSPC;
       }),
       "cannot write the page pictures: " + writeFailureText(ENOSPC, "/cache/lumo2pptx/lumo2pptx-work-abcdef/tmpimg/") +
           "; the conversion stopped, nothing was written",
       "cannot write the page pictures: disk full (the program's work folder)"},
      {"changed", exportSourceChanged, with([](ExportStatus& s) { s.sourceChange = "removed"; }),
       "'" + input + "' was removed while it was converted; the conversion stopped, nothing was written",
       "it was removed while it was converted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outcomeMessage(c.outcome, c.status, input, destination), c.message);
    std::string reason = outcomeReason(c.outcome, c.status, destination);
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(reason.find("report."), std::string::npos) << reason;
  }
  // The files that are no PDF files, said before the engine tries them.
  TempFolder folder;
  writeFile(folder / "empty.pdf", "");
  writeFile(folder / "text.pdf", "text");
  EXPECT_EQ(inputFileProblem(folder / "empty.pdf", ""), "an empty file, not a PDF file");
  EXPECT_EQ(inputFileProblem(folder / "text.pdf", "text.pdf"),
            "'text.pdf' is not a PDF file: it has no \"%PDF-\" header");
  EXPECT_EQ(inputFileProblem(folder.path(), ""), "a folder, not a PDF file");

  // What tells a full disk in a writer's message, and the folder it names.
  std::string named;
  EXPECT_TRUE(failureSaysDiskFull("Cannot write the package spool '/w/s': " + writeFailureText(EDQUOT, "/w/"), named));
  EXPECT_EQ(named, "/w/");
  EXPECT_FALSE(failureSaysDiskFull("Cannot write the package '/o/x.pptx': " + writeFailureText(EACCES, "/o/"), named));
  EXPECT_FALSE(failureSaysDiskFull("", named));
}

// The engine's own messages (a file that is not a PDF makes some) go
// nowhere unless asked for, from the prober's thread and the worker's.
TEST_F(LogicTest, EngineDiagnosticsOnlyWhenAskedFor) {
  for (bool shown : {false, true}) {
    SCOPED_TRACE(shown ? "shown" : "quiet");
    make();
    controller->showEngineMessages(shown);
    testing::internal::CaptureStderr();
    dropChecked({files->notPdf});
    convertAll(out.path());
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(progressColumn(), std::vector<std::string>{"error"});
    if (shown) {
      EXPECT_NE(said.find("Error"), std::string::npos) << said;
    } else {
      EXPECT_EQ(said, "");
    }
    controller->stop();
  }
}

}  // namespace
