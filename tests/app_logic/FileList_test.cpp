// The file list without a window: adding and dropping, button states,
// click rules and the two sheets, over a recording view and real files.
#include "LogicTestSupport.h"

namespace {

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

TEST_F(LogicTest, StartValues) {
  conversionCancelFlag().store(true);
  make();
  EXPECT_EQ(controller->rowCount(), 0);
  EXPECT_EQ(controller->outputFolder(), out.path() + "/");
  EXPECT_FALSE(conversionCancelFlag().load());
  EXPECT_FALSE(controller->converting());
  EXPECT_FALSE(controller->running());
  EXPECT_EQ(view.buttonState(), "crlAx");
}

TEST_F(LogicTest, RowsOfAddedAndDroppedFiles) {
  make();
  std::string capitals = out / "A.PDF";
  std::string mixed = out / "x.PdF";
  writeFile(capitals, readFile(files->four));
  writeFile(mixed, readFile(files->four));
  writeFile(out / "b.txt", "text");

  // A drop passes over what is not a PDF, in any letter case.
  dropChecked({capitals, out / "b.txt"});
  EXPECT_EQ(controller->rowCount(), 1);
  EXPECT_EQ(view.buttonState(), "CRLAx");
  dropChecked({mixed});
  chooseChecked({files->locked, files->ownerOnly, out / "missing.pdf", files->longUser});

  struct Expected {
    std::string name;
    const char* icon;
    const char* encrypt;
    const char* progress;  // a file that does not open says why at once, not naming itself again
  } expected[] = {
      {capitals, "/normal.ico", "0", ""},
      {mixed, "/normal.ico", "0", ""},
      {files->locked, "/lock.ico", "1", ""},
      {files->ownerOnly, "/normal.ico", "0", ""},  // empty passwords open it
      {out / "missing.pdf", "/normal.ico", "0", "no such file, or it cannot be read"},
      {files->longUser, "/lock.ico", "1", ""},
  };
  ASSERT_EQ(controller->rowCount(), 6);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(expected[i].name);
    FileRow row = controller->row(i);
    EXPECT_EQ(row.value("Name"), expected[i].name);
    EXPECT_EQ(row.value("p"), expected[i].icon);
    EXPECT_EQ(row.value("encrypt"), expected[i].encrypt);
    EXPECT_EQ(row.value("set"), "/set.ico");
    EXPECT_EQ(row.value("Progress"), expected[i].progress);
    for (const char* key : {"ower", "user", "range", "pptxpath"}) EXPECT_EQ(row.value(key), "") << key;
  }
}

TEST_F(LogicTest, SameFileThreeTimesGetsThreeNames) {
  make();
  std::string t = out / "t.pdf";
  writeFile(t, readFile(files->four));
  dropChecked({t, copyOf(t, 1), copyOf(t, 2)});
  TempFolder target;
  ASSERT_TRUE(convertAll(target.path()));
  EXPECT_EQ(progressColumn(), (std::vector<std::string>{"t.pptx", "t(1).pptx", "t(2).pptx"}));
  EXPECT_EQ(folderNames(target.path()), (std::vector<std::string>{"t(1).pptx", "t(2).pptx", "t.pptx"}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(controller->cellValue(i, "pptxpath"), target.path() + "/" + controller->cellValue(i, "Progress"));
}

// Button states through a session: "crlax" is Convert, Remove, Clear, Add,
// Cancel, upper case when enabled.
TEST_F(LogicTest, ButtonStates) {
  Gate release;
  std::atomic<int> started(0);
  make([&](const EXP_WORD_PARAM& param, const ExportProgress& progress) {
    ++started;
    release.wait();
    return ConversionResult{exportFinished, ExportStatus(), ""};
  });
  const std::string pdf = files->four;
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* buttons;
    int rows;
  } steps[] = {
      {"start", [] {}, "crlAx", 0},
      {"Convert on an empty list", [&] { controller->convert(); }, "crlAx", 0},
      {"add panel dismissed", [&] { controller->addFiles(); controller->filesChosen(false, {pdf}); }, "crlAx", 0},
      {"add one", [&] { chooseChecked({pdf}); }, "CRLAx", 1},
      {"remove the last row", [&] { controller->removeRows({0}); }, "crlAx", 0},
      {"add three", [&] { chooseChecked({pdf, copyOf(pdf, 1), copyOf(pdf, 2)}); }, "CRLAx", 3},
      {"remove two selected", [&] { controller->removeRows({2, 0}); }, "CRLAx", 1},
      {"clear", [&] { controller->clearRows(); }, "crlAx", 0},
      {"drop one", [&] { dropChecked({pdf}); }, "CRLAx", 1},
      {"folder panel dismissed", [&] { controller->convert(); controller->outputFolderChosen(false, ""); }, "CRLAx", 1},
      {"run start", [&] { controller->convert(); controller->outputFolderChosen(true, out.path()); }, "crlaX", 1},
      {"drop during the run", [&] { dropChecked({copyOf(pdf, 3)}); }, "crlaX", 2},
      {"remove and clear refused", [&] { controller->removeRows({0}); controller->clearRows(); }, "crlaX", 2},
      {"run end", [&] { release.open(); drainUntil([&] { return !controller->running(); }); }, "CRLAx", 2},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(view.buttonState(), step.buttons) << step.what;
    EXPECT_EQ(controller->rowCount(), step.rows) << step.what;
  }
  // One folder panel for each Convert with rows; the row dropped during
  // the run was converted in it.
  EXPECT_EQ(view.filePanels, 1);
  EXPECT_EQ(view.folderPanels, 2);
  EXPECT_EQ(started.load(), 2);
  EXPECT_EQ(controller->row(0).name, pdf);
}

TEST_F(LogicTest, RemoveTakesEverySelectedRow) {
  make();
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf"}) dropChecked({out / name});
  controller->removeRows({3, 1, 1, 7});
  ASSERT_EQ(controller->rowCount(), 2);
  EXPECT_EQ(controller->row(0).name, out / "a.pdf");
  EXPECT_EQ(controller->row(1).name, out / "c.pdf");
}

TEST_F(LogicTest, ClickRules) {
  // Set only while no worker runs; a run that finds one waits for it and
  // converts nothing.
  std::unique_ptr<Gate> gate;
  make([&](const EXP_WORD_PARAM& param, const ExportProgress& progress) {
    if (!gate) return convertWithDriver(param, progress);
    gate->wait();
    return ConversionResult();
  });
  std::string text = out / "notes.txt";
  writeFile(text, "not a pdf");
  // The text file is not listed; the user is told.
  chooseChecked({files->four, files->locked, copyOf(files->locked), text, out / "missing.pdf"});
  EXPECT_EQ(view.notices, std::vector<std::string>{"not added: 1 file that is not a PDF file | notes.txt"});
  // Row 2 unlocked; rows 0 and 2 converted, the others not.
  ASSERT_TRUE(controller->cellClicked(2, "p"));
  controller->passwordSheetOk("", LogicFiles::kUser);
  ASSERT_TRUE(drainUntil([&] { return !controller->tryingPasswords(); }));
  ASSERT_EQ(controller->row(2).encrypt, "2");
  ASSERT_TRUE(convertAll(out.path()));
  ASSERT_EQ(progressColumn(), (std::vector<std::string>{"four.pptx", "locked", "locked.pptx", "error"}));

  struct Case {
    int row;
    const char* column;
    bool running;
    bool tracked;
    const char* shown;  // "open:NAME", "password", "range:NAME/COUNT", "notice" or "" for nothing
  } cases[] = {
      {0, "Progress", false, true, "open:four.pptx"},
      {1, "Progress", false, true, ""},
      {0, "p", false, true, "open:four.pdf"},
      {1, "p", false, true, "password"},
      {1, "p", true, true, "password"},
      {2, "p", false, true, ""},  // unlocked: the click only selects the row
      {0, "set", false, true, "range:four.pdf/4"},
      {0, "set", true, true, ""},
      {1, "set", false, true, "notice"},   // locked: says so
      {2, "set", false, true, "range:locked.pdf/4"},
      {3, "set", false, false, "notice"},  // does not open: says why
      {0, "Name", false, true, ""},
      {9, "p", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + " " + c.column + (c.running ? " running" : ""));
    if (c.running) {
      gate.reset(new Gate);
      controller->convert();
      controller->outputFolderChosen(true, out.path());
      ASSERT_TRUE(controller->converting());
    }
    view.opened.clear();
    view.notices.clear();
    EXPECT_EQ(controller->cellClicked(c.row, c.column), c.tracked);
    std::string shown;
    if (!view.notices.empty()) shown = "notice";
    if (!view.opened.empty()) shown = "open:" + baseName(view.opened.back());
    if (view.passwordSheetOpen) shown = "password";
    if (view.rangeSheetOpen) shown = "range:" + view.rangeSheetName + "/" + view.rangeSheetCount;
    EXPECT_EQ(shown, c.shown);
    // A sheet left open would hold the next case's Convert.
    if (view.passwordSheetOpen) controller->passwordSheetCancel();
    if (view.rangeSheetOpen) controller->pageRangeSheetCancel();
    if (c.running) {
      gate->open();
      ASSERT_TRUE(drainUntil([&] { return !controller->running(); }));
      gate.reset();
    }
  }
}

TEST_F(LogicTest, PasswordSheet) {
  // Either password in either field opens the file; the row keeps them as
  // they were typed, for the conversion.
  struct Case {
    std::string file;
    const char* owner;
    const char* user;
    bool unlocks;
  } cases[] = {
      {files->locked, "", LogicFiles::kUser, true},
      {files->locked, LogicFiles::kOwner, "", true},
      {files->locked, LogicFiles::kOwner, LogicFiles::kUser, true},
      {files->locked, LogicFiles::kUser, "", true},
      {files->locked, "", LogicFiles::kOwner, true},
      {files->locked, "wrong", LogicFiles::kUser, true},
      {files->rc4v2, LogicFiles::kUser, "", true},
      {files->rc4v2, "", LogicFiles::kOwner, true},
      {files->rc4v2, "wrong", "", false},
      {files->locked, "", "wrong", false},
      {files->locked, "wrong", "wrong", false},
      {files->longUser, "", LogicFiles::kLongUser, true},
      {files->longUser, LogicFiles::kLongUser, "", true},
  };
  make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " '" + c.owner + "' '" + c.user + "'");
    controller->clearRows();
    dropChecked({c.file});
    ASSERT_EQ(controller->row(0).encrypt, "1");
    view.passwordFieldClears = 0;
    ASSERT_TRUE(controller->cellClicked(0, "p"));
    EXPECT_TRUE(view.passwordSheetOpen);
    EXPECT_EQ(view.passwordSheetPath, c.file);
    EXPECT_EQ(view.passwordFieldClears, 1);  // the sheet opens with empty fields
    controller->passwordSheetOk(c.owner, c.user);
    ASSERT_TRUE(drainUntil([&] { return !controller->tryingPasswords(); }));
    FileRow row = controller->row(0);
    if (c.unlocks) {
      EXPECT_FALSE(view.passwordSheetOpen);
      EXPECT_EQ(row.icon, "/unlock.ico");
      EXPECT_EQ(row.encrypt, "2");
      EXPECT_EQ(row.ownerPassword, c.owner);
      EXPECT_EQ(row.userPassword, c.user);
      EXPECT_EQ(row.pageCount, 4);
      EXPECT_EQ(view.cellReloads.back(), "p");
    } else {
      EXPECT_TRUE(view.passwordSheetOpen);
      EXPECT_EQ(view.passwordFieldClears, 2);
      EXPECT_EQ(row.icon, "/lock.ico");
      EXPECT_EQ(row.encrypt, "1");
      EXPECT_EQ(row.ownerPassword, "");
      controller->passwordSheetCancel();
      EXPECT_FALSE(view.passwordSheetOpen);
      EXPECT_EQ(controller->row(0).encrypt, "1");
    }
  }
}

TEST_F(LogicTest, LongUserPasswordTypedWholeConverts) {
  make();
  dropChecked({files->longUser});
  controller->cellClicked(0, "p");
  controller->passwordSheetOk("", LogicFiles::kLongUser);
  ASSERT_TRUE(drainUntil([&] { return !controller->tryingPasswords(); }));
  ASSERT_EQ(controller->row(0).encrypt, "2");
  ASSERT_TRUE(convertAll(out.path()));
  EXPECT_EQ(controller->cellValue(0, "Progress"), "long-user.pptx");
  std::vector<std::vector<std::string>> slides = slideWords(out / "long-user.pptx");
  ASSERT_EQ(slides.size(), 4u);
  EXPECT_EQ(slides[3], (std::vector<std::string>{"Page", "4"}));
}

TEST_F(LogicTest, PageRangeSheet) {
  make();
  dropChecked({files->four, copyOf(files->four)});
  struct Step {
    const char* text;
    bool whole;
    bool cancel;
    const char* range;    // the row's page list afterwards
    const char* message;  // what the sheet says; the sheet stays open with one
    const char* shown;    // the row's Pages text afterwards
  } steps[] = {
      {"2-3", false, false, "2,3,", "", "2-3"},
      {"5", false, false, "2,3,", "pages 1-4 only", "2-3"},
      {"", false, false, "2,3,", "not a page list", "2-3"},
      {"3-1", false, false, "2,3,", "3-1 runs backwards", "2-3"},
      {"1,x", false, false, "2,3,", "not a page list", "2-3"},
      {"0", false, false, "2,3,", "pages 1-4 only", "2-3"},
      {"1-2,2", false, false, "2,3,", "page 2 twice", "2-3"},
      {"1", false, true, "2,3,", "", "2-3"},  // Cancel keeps the list
      {"", true, false, "", "", "all"},       // whole document
      {"3,1", false, false, "1,3,", "", "3,1"},
      {"1-2", true, false, "", "", "all"},    // whole document whatever the field holds
  };
  std::string before = "";
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string("'") + s.text + "'" + (s.whole ? " whole" : "") + (s.cancel ? " cancel" : ""));
    if (!view.rangeSheetOpen) {
      ASSERT_TRUE(controller->cellClicked(0, "set"));
      ASSERT_TRUE(view.rangeSheetOpen);
      EXPECT_EQ(view.rangeSheetName, "four.pdf");
      EXPECT_EQ(view.rangeSheetCount, "4");
      // The sheet opens with the row's own choice as it was typed.
      EXPECT_EQ(view.rangeSheetText, before);
    }
    if (s.cancel) {
      controller->pageRangeSheetCancel();
    } else {
      controller->pageRangeSheetOk(s.text, s.whole);
    }
    EXPECT_EQ(controller->row(0).range, s.range);
    EXPECT_EQ(view.rangeMessage, s.message);
    EXPECT_EQ(view.rangeSheetOpen, *s.message != '\0');
    EXPECT_EQ(controller->pagesText(0), s.shown);
    EXPECT_EQ(controller->cellDescription(0, "set"), std::string("pages: ") + s.shown);
    if (view.rangeSheetOpen) controller->pageRangeSheetCancel();
    before = controller->row(0).rangeText;
  }
  EXPECT_EQ(controller->row(1).range, "");

  // The second row's sheet opens with its own choice, the whole document,
  // after the first row's "3,1" was typed; its "4" converts page 4 only.
  controller->cellClicked(0, "set");
  controller->pageRangeSheetOk("3,1", false);
  controller->cellClicked(1, "set");
  EXPECT_EQ(view.rangeSheetText, "");
  controller->pageRangeSheetOk("4", false);
  EXPECT_EQ(controller->pagesText(1), "4");
  ASSERT_TRUE(convertAll(out.path()));
  EXPECT_EQ(progressColumn(), (std::vector<std::string>{"four.pptx", "four(1).pptx"}));
  EXPECT_EQ(slideWords(out / "four.pptx").size(), 2u);
  EXPECT_EQ(slideWords(out / "four(1).pptx"), (std::vector<std::vector<std::string>>{{"Page", "4"}}));
  // The page list stayed below 90 until the file name.
  EXPECT_EQ(view.progress[1], (std::vector<std::string>{"0%", "22%", "four(1).pptx"}));
}

}  // namespace
