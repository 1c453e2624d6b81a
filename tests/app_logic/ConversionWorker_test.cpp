// The conversion worker without a window: progress per row, names that
// never replace a file, locked, missing and failing files, Cancel, the
// output folder, the writer's message and the stop, with the real driver
// (or an injected conversion where a moment must be caught).
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "LogicTestSupport.h"
#include "ResourceFolder.h"

namespace {

TEST_F(LogicTest, RowsThroughARun) {
  make();
  std::string gone = out / "gone.pdf";
  writeFile(gone, readFile(files->four));
  dropChecked({files->four, files->locked, gone, copyOf(files->four)});
  ::unlink(gone.c_str());
  TempFolder target;
  ASSERT_TRUE(convertAll(target.path()));

  const std::vector<std::string> expected[] = {
      {"0%", "22%", "45%", "67%", "90%", "four.pptx"},
      {"locked"},  // locked: not converted blind
      {"0%", "error"},
      {"0%", "22%", "45%", "67%", "90%", "four(1).pptx"},
  };
  for (int i = 0; i < 4; ++i) EXPECT_EQ(view.progress[i], expected[i]) << "row " << i;
  EXPECT_EQ(controller->row(0).pptxPath, target / "four.pptx");
  EXPECT_EQ(controller->row(1).pptxPath, "");
  EXPECT_EQ(controller->row(3).pptxPath, target / "four(1).pptx");
  EXPECT_EQ(slideWords(target / "four(1).pptx").size(), 4u);
  EXPECT_FALSE(conversionCancelFlag().load());
  EXPECT_FALSE(controller->converting());
  EXPECT_EQ(view.buttonState(), "CRLAx");
  EXPECT_TRUE(view.errors.empty());
  EXPECT_TRUE(cache.leftovers().empty());
}

// A row that names no file to read twice (a pipe, a device) is passed
// over with its reason and never handed to the conversion, whether it was
// so when it was checked or became so after: opening it would hold the
// run, and Stop with it.
TEST_F(LogicTest, PipesAndDevicesAreNeverConverted) {
  std::mutex lock;
  std::vector<std::string> converted;
  make([&](const EXP_WORD_PARAM& param, const ExportProgress& progress) {
    {
      std::lock_guard<std::mutex> hold(lock);
      converted.push_back(param.srcPath);
    }
    return convertWithDriver(param, progress);
  });
  writeFile(out / "a.pdf", readFile(files->four));
  writeFile(out / "late.pdf", readFile(files->four));
  ASSERT_EQ(::mkfifo((out / "pipe.pdf").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (out / "zero.pdf").c_str()), 0);
  dropChecked({out / "a.pdf", out / "pipe.pdf", out / "zero.pdf", out / "late.pdf"});
  // Checked as a file, a pipe by the time of Convert.
  ASSERT_EQ(::unlink((out / "late.pdf").c_str()), 0);
  ASSERT_EQ(::mkfifo((out / "late.pdf").c_str(), 0600), 0);
  TempFolder target;
  ASSERT_TRUE(convertAll(target.path()));

  EXPECT_EQ(converted, std::vector<std::string>{out / "a.pdf"});
  EXPECT_EQ(folderNames(target.path()), std::vector<std::string>{"a.pptx"});
  const std::string cannotReadTwice = "which cannot be read twice as a PDF file must be: save it to a file first";
  const struct {
    int row;
    const char* what;
  } skipped[] = {{1, "a pipe"}, {2, "a device"}, {3, "a pipe"}};
  for (const auto& c : skipped) {
    SCOPED_TRACE(c.row);
    FileRow row = controller->row(c.row);
    EXPECT_EQ(view.progress[c.row].back(), "error");
    EXPECT_EQ(row.note, std::string(c.what) + ", " + cannotReadTwice);
    EXPECT_EQ(row.reason, "'" + row.name + "' is " + c.what + ", " + cannotReadTwice);
    EXPECT_EQ(progressText(row), row.note);
  }
  EXPECT_EQ(view.buttonState(), "CRLAx");
  EXPECT_TRUE(cache.leftovers().empty());
}

TEST_F(LogicTest, CancelInTheSecondOfThreeRows) {
  std::atomic<bool> inSecond(false);
  make([&](const EXP_WORD_PARAM& param, const ExportProgress& progress) {
    bool second = param.srcPath.find("/b.pdf") != std::string::npos;
    return convertWithDriver(param, [&](int percent) {
      progress(percent);
      if (!second) return;
      // Hold the first page's end until Cancel is pressed.
      inSecond.store(true);
      while (!conversionCancelFlag().load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  });
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) writeFile(out / name, readFile(files->four));
  dropChecked({out / "a.pdf", out / "b.pdf", out / "c.pdf"});
  TempFolder target;
  controller->convert();
  controller->outputFolderChosen(true, target.path());
  ASSERT_TRUE(drainUntil([&] { return inSecond.load(); }));
  controller->cancel();
  EXPECT_FALSE(controller->converting());
  ASSERT_TRUE(drainUntil([&] { return !controller->running(); }));

  EXPECT_EQ(progressColumn(), (std::vector<std::string>{"a.pptx", "cancel", ""}));
  EXPECT_EQ(folderNames(target.path()), std::vector<std::string>{"a.pptx"});
  EXPECT_FALSE(conversionCancelFlag().load());
  EXPECT_EQ(view.buttonState(), "CRLAx");
  EXPECT_TRUE(cache.leftovers().empty());
}

TEST_F(LogicTest, CancelAfterThePackageIsWritten) {
  std::atomic<bool> written(false);
  make([&](const EXP_WORD_PARAM& param, const ExportProgress& progress) {
    ConversionResult result = convertWithDriver(param, progress);
    written.store(true);
    while (!conversionCancelFlag().load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return result;
  });
  dropChecked({files->four, copyOf(files->four)});
  controller->convert();
  controller->outputFolderChosen(true, out.path());
  ASSERT_TRUE(drainUntil([&] { return written.load(); }));
  controller->cancel();
  ASSERT_TRUE(drainUntil([&] { return !controller->running(); }));
  EXPECT_EQ(progressColumn(), (std::vector<std::string>{"four.pptx", ""}));
  EXPECT_EQ(controller->row(0).pptxPath, out / "four.pptx");
  EXPECT_EQ(slideWords(out / "four.pptx").size(), 4u);
  EXPECT_FALSE(conversionCancelFlag().load());
}

TEST_F(LogicTest, ThrowingConversionAndANewRun) {
  StandInConversion standIn;
  ConversionCall written = standIn.call();
  std::atomic<bool> throwOnA(false);
  make([&](const EXP_WORD_PARAM& param, const ExportProgress& progress) {
    if (throwOnA.load() && param.srcPath.find("/a.pdf") != std::string::npos) throw std::runtime_error("failed");
    return written(param, progress);
  });
  dropChecked({out / "a.pdf", out / "b.pdf"});
  ASSERT_TRUE(convertAll(out.path()));
  ASSERT_EQ(progressColumn(), (std::vector<std::string>{"a.pptx", "b.pptx"}));

  // A new run starts from the first row with every result cleared.
  throwOnA.store(true);
  controller->convert();
  controller->outputFolderChosen(true, out.path());
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(controller->cellValue(i, "Progress"), "");
    EXPECT_EQ(controller->cellValue(i, "pptxpath"), "");
  }
  ASSERT_TRUE(drainUntil([&] { return !controller->running(); }));
  EXPECT_EQ(progressColumn(), (std::vector<std::string>{"error", "b(1).pptx"}));
  // The failed row keeps nothing of the earlier run to open.
  view.opened.clear();
  controller->cellClicked(0, "Progress");
  EXPECT_TRUE(view.opened.empty());
  EXPECT_FALSE(controller->converting());
  EXPECT_FALSE(conversionCancelFlag().load());
  EXPECT_EQ(view.buttonState(), "CRLAx");
}

TEST_F(LogicTest, OutputFolders) {
  std::string blocker = out / "blocker";
  writeFile(blocker, "a regular file");
  struct Case {
    std::string folder;
    bool usable;
  } cases[] = {
      {out / "made/for/it", true},
      {out / "made/for/it/", true},
      {blocker, false},
      {blocker + "/sub", false},
      {"/proc/lumo2pptx-output", false},
      {"/proc", false},
  };
  StandInConversion standIn;
  make(standIn.call());
  dropChecked({files->four});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    view.errors.clear();
    int calls = standIn.calls->load();
    controller->convert();
    controller->outputFolderChosen(true, c.folder);
    ASSERT_TRUE(drainUntil([&] { return !controller->running(); }));
    std::string folder = c.folder.back() == '/' ? c.folder : c.folder + "/";
    if (c.usable) {
      EXPECT_TRUE(view.errors.empty());
      std::string written = controller->cellValue(0, "pptxpath");
      EXPECT_EQ(written.substr(0, written.rfind('/') + 1), folder);
      EXPECT_TRUE(fileExists(written));
      EXPECT_EQ(standIn.calls->load(), calls + 1);
    } else {
      ASSERT_EQ(view.errors.size(), 1u);
      EXPECT_NE(view.errors[0].find("'" + folder + "'"), std::string::npos) << view.errors[0];
      EXPECT_NE(view.errors[0].find("': "), std::string::npos) << view.errors[0];  // the reason follows
      EXPECT_EQ(standIn.calls->load(), calls);
      EXPECT_EQ(view.buttonState(), "CRLAx");
    }
  }
  EXPECT_EQ(readFile(blocker), "a regular file");
  EXPECT_FALSE(fileExists("/proc/lumo2pptx-output"));
  // No probe file is left in the folder that was used.
  EXPECT_EQ(folderNames(out / "made/for/it"), (std::vector<std::string>{"four(1).pptx", "four.pptx"}));
}

TEST_F(LogicTest, WriterFailureIsPresentedAndWaitedFor) {
  TempFolder data;
  ASSERT_EQ(::symlink(KVPDF_BUILD_DATA_DIR "/textencode.bundle", (data / "textencode.bundle").c_str()), 0);
  DataFolder noTemplate(data.path());
  make();
  view.holdErrors = true;
  dropChecked({files->four, copyOf(files->four)});
  controller->convert();
  controller->outputFolderChosen(true, out.path());
  ASSERT_TRUE(drainUntil([&] { return view.errors.size() == 1; }));
  EXPECT_NE(view.errors[0].find("pptRes.bundle"), std::string::npos) << view.errors[0];
  EXPECT_EQ(view.errors[0].find("Error"), std::string::npos) << view.errors[0];
  EXPECT_EQ(controller->cellValue(0, "Progress"), "error");
  // Until the message is dismissed the next row does not begin.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (std::chrono::steady_clock::now() < until) {
    controller->mainThreadQueue().drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(controller->cellValue(1, "Progress"), "");
  EXPECT_TRUE(controller->running());
  controller->errorDismissed();
  ASSERT_TRUE(drainUntil([&] { return view.errors.size() == 2; }));
  controller->errorDismissed();
  ASSERT_TRUE(drainUntil([&] { return !controller->running(); }));
  EXPECT_EQ(progressColumn(), (std::vector<std::string>{"error", "error"}));
  EXPECT_EQ(folderNames(out.path()), std::vector<std::string>{});
}

TEST_F(LogicTest, StopDuringALongConversion) {
  std::atomic<int> pages(0);
  // The run waits at its second page until stopped.
  make(holdingDriver(pages, false, 2, cancelled));
  dropChecked({files->long400});
  TempFolder target;
  controller->convert();
  controller->outputFolderChosen(true, target.path());
  ASSERT_TRUE(drainUntil([&] { return pages.load() >= 2; }));
  int atStop = pages.load();
  controller->stop();
  // The worker ended after the page it was converting.
  EXPECT_LE(pages.load(), atStop + 1);
  EXPECT_FALSE(controller->running());
  EXPECT_EQ(controller->cellValue(0, "Progress"), "cancel");
  EXPECT_EQ(folderNames(target.path()), std::vector<std::string>{});
  EXPECT_TRUE(cache.leftovers().empty());
}

// The main side adds locked and unlocked files, unlocks a row and drops
// rows while the worker converts a long document in text-only mode; every
// row is converted in the same run. (The ThreadSanitizer build runs it.)
TEST_F(LogicTest, MainSideEditsDuringARealRun) {
  std::atomic<int> pages(0);
  // The long document waits at its second page until the edits are made.
  std::atomic<bool> edited(false);
  make(holdingDriver(pages, true, 2, [&] { return edited.load() || cancelled(); }));
  dropChecked({files->long400});
  TempFolder target;
  controller->convert();
  controller->outputFolderChosen(true, target.path());
  ASSERT_TRUE(drainUntil([&] { return pages.load() >= 1; }));

  dropChecked({files->locked, files->four, copyOf(files->locked)});
  controller->mainThreadQueue().drain();
  ASSERT_TRUE(controller->cellClicked(1, "p"));
  controller->passwordSheetOk(LogicFiles::kOwner, "");
  ASSERT_TRUE(drainUntil([&] { return !controller->tryingPasswords(); }));
  dropChecked({files->ownerOnly});
  for (int i = 0; i < controller->rowCount(); ++i) controller->cellValue(i, "Progress");
  int pagesDuringEdits = pages.load();
  edited.store(true);
  ASSERT_TRUE(drainUntil([&] { return !controller->running(); }));

  EXPECT_LT(pagesDuringEdits, 400);
  EXPECT_EQ(progressColumn(),
            (std::vector<std::string>{"long.pptx", "locked.pptx", "four.pptx", "locked", "owner-only.pptx"}));
  EXPECT_EQ(slideWords(target / "locked.pptx").size(), 4u);
  EXPECT_EQ(slideWords(target / "long.pptx").size(), 400u);
}

TEST(MainThreadQueue, RunsTasksInTheOrderTheyWerePosted) {
  MainThreadQueue queue;
  std::atomic<int> wakeUps(0);
  queue.setWakeUp([&] { ++wakeUps; });
  std::vector<int> ran;
  std::thread poster([&] {
    for (int i = 0; i < 200; ++i) queue.post([&ran, i] { ran.push_back(i); });
  });
  while (ran.size() < 200) queue.drain();
  poster.join();
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(wakeUps.load(), 200);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(ran[i], i);
  // A task posted while the queue drains waits for the next drain.
  queue.post([&] { queue.post([&] { ran.push_back(-1); }); });
  EXPECT_EQ(queue.drain(), 1u);
  EXPECT_EQ(queue.drain(), 1u);
  EXPECT_EQ(ran.back(), -1);
}

}  // namespace
