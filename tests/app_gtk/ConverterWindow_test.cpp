// The converter's window on a virtual X server: buttons pressed, cells
// clicked and files dragged onto the table with pointer events, entries
// filled, real conversions. Only the file and folder choosers and the
// opener are doubles (FakeDesktop).
#include <unistd.h>

#include <memory>

#include "../app_logic/LogicTestSupport.h"
#include "WindowTestSupport.h"
#include "app/gtk/ConverterApplication.h"

namespace {

std::string uriOf(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri ? uri : "";
  g_free(uri);
  return text;
}

std::string shownName(const std::string& bytes) {
  gchar* name = g_filename_display_name(bytes.c_str());
  std::string text = name;
  g_free(name);
  return text;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conversionCancelFlag().store(false);
    files = &logicFiles();
    application.reset(new ConverterApplication(desktop, G_APPLICATION_NON_UNIQUE));
    ASSERT_TRUE(application->start());
    window = application->window();
    ASSERT_TRUE(pumpUntil([this] { return gtk_widget_get_mapped(GTK_WIDGET(window->window())); }));
    pump(100);
  }
  void TearDown() override {
    application.reset();
    pump(50);
  }

  int rows() { return gtk_tree_model_iter_n_children(gtk_tree_view_get_model(window->table()), nullptr); }

  // What row shows in a column of the store.
  std::string text(int row, int storeColumn) {
    GtkTreeModel* model = gtk_tree_view_get_model(window->table());
    GtkTreeIter iter;
    if (!gtk_tree_model_iter_nth_child(model, &iter, nullptr, row)) return "(no row)";
    gchar* value = nullptr;
    gtk_tree_model_get(model, &iter, storeColumn, &value, -1);
    std::string shown = value ? value : "";
    g_free(value);
    return shown;
  }
  GdkPixbuf* picture(int row, int storeColumn) {
    GtkTreeModel* model = gtk_tree_view_get_model(window->table());
    GtkTreeIter iter;
    GdkPixbuf* value = nullptr;
    if (gtk_tree_model_iter_nth_child(model, &iter, nullptr, row)) gtk_tree_model_get(model, &iter, storeColumn, &value, -1);
    if (value) g_object_unref(value);
    return value;
  }
  std::vector<std::string> progressColumn() {
    std::vector<std::string> column;
    for (int row = 0; row < rows(); ++row) column.push_back(text(row, ConverterWindow::kProgress));
    return column;
  }

  // "C" Convert, "R" Remove, "L" Clear, "A" Add, "X" Cancel: upper case
  // when the button takes clicks.
  std::string buttonState() {
    const std::pair<ConverterButton, char> order[] = {{ConverterButton::convert, 'c'},
                                                      {ConverterButton::remove, 'r'},
                                                      {ConverterButton::clear, 'l'},
                                                      {ConverterButton::add, 'a'},
                                                      {ConverterButton::cancel, 'x'}};
    std::string state;
    for (const auto& b : order) {
      bool on = gtk_widget_is_sensitive(window->button(b.first));
      state += on ? static_cast<char>(b.second - 'a' + 'A') : b.second;
    }
    return state;
  }

  bool press(ConverterButton which) { return clickWidget(window->button(which)); }
  bool clickTableCell(int row, const char* column) {
    return clickCell(window->table(), row, window->column(column));
  }
  bool clickResponse(GtkDialog* dialog, int response) {
    return clickWidget(gtk_dialog_get_widget_for_response(dialog, response));
  }
  bool shown(GtkDialog* dialog) { return gtk_widget_get_visible(GTK_WIDGET(dialog)); }

  // Add pressed, the chooser answering with paths, the files checked.
  bool add(const std::vector<std::string>& paths) {
    int panels = desktop.filePanels;
    desktop.files = paths;
    return press(ConverterButton::add) && pumpUntil([&] {
             return desktop.filePanels > panels && !window->controller().checking() &&
                    window->controller().mainThreadQueue().empty();
           });
  }
  // The text of a message dialog, and its secondary text after " | ".
  static std::string said(GtkMessageDialog* message) {
    gchar* text = nullptr;
    gchar* more = nullptr;
    g_object_get(message, "text", &text, "secondary-text", &more, nullptr);
    std::string all = std::string(text ? text : "") + (more ? std::string(" | ") + more : "");
    g_free(text);
    g_free(more);
    return all;
  }
  // Waits for the one message on screen and closes it with OK; its text.
  std::string dismissMessage() {
    if (!pumpUntil([&] { return shownMessages().size() == 1; })) return "(no message)";
    pump(100);
    GtkMessageDialog* message = shownMessages()[0];
    std::string text = said(message);
    if (!clickResponse(GTK_DIALOG(message), GTK_RESPONSE_OK)) return "(not dismissed)";
    pumpUntil([&] { return shownMessages().empty(); });
    return text;
  }
  // Convert pressed, the folder chooser answering with folder, the run
  // waited for.
  bool convertInto(const std::string& folder) {
    desktop.folder = folder;
    int panels = desktop.folderPanels;
    if (!press(ConverterButton::convert)) return false;
    return pumpUntil([&] { return desktop.folderPanels > panels && !window->controller().running(); });
  }

  const LogicFiles* files = nullptr;
  CacheFolder cache;
  TempFolder work;
  FakeDesktop desktop;
  std::unique_ptr<ConverterApplication> application;
  ConverterWindow* window = nullptr;
};

TEST_F(WindowTest, StartsWithAnEmptyTableAndOnlyAddOn) {
  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(buttonState(), "crlAx");
  for (const char* id : {"p", "Name", "set", "Progress"}) EXPECT_NE(window->column(id), nullptr) << id;
  // Every row icon reads from the data folder.
  for (const char* icon : {"/lock.ico", "/unlock.ico", "/normal.ico", "/set.ico"}) {
    ASSERT_NE(window->icon(icon), nullptr) << icon;
    EXPECT_EQ(gdk_pixbuf_get_width(window->icon(icon)), 16) << icon;
  }

  application->showAbout();
  GtkAboutDialog* about = application->aboutDialog();
  ASSERT_NE(about, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(about)); }));
  EXPECT_STREQ(gtk_about_dialog_get_program_name(about), "lumo2pptx");
  EXPECT_STREQ(gtk_about_dialog_get_copyright(about), kCopyrightLine);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(about)), window->window());
}

TEST_F(WindowTest, ConvertsFilesWithCjkAndLatin1NamesAndOpensWhatItWrote) {
  std::string three = readFile(appFixture("three-pages.pdf"));
  const std::string names[] = {"three-pages.pdf", "\xe4\xb8\x89\xe9\xa1\xb5.pdf", "r\xe9sum\xe9.pdf"};
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    writeFile(work / name, three);
    paths.push_back(work / name);
  }
  ASSERT_TRUE(add(paths));
  ASSERT_EQ(rows(), 3);
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(text(row, ConverterWindow::kName), shownName(paths[row])) << row;
    EXPECT_EQ(picture(row, ConverterWindow::kStateIcon), window->icon("/normal.ico")) << row;
    EXPECT_EQ(picture(row, ConverterWindow::kRangeIcon), window->icon("/set.ico")) << row;
  }
  // The Latin-1 name is shown as valid UTF-8 and converted as it is.
  EXPECT_TRUE(g_utf8_validate(text(2, ConverterWindow::kName).c_str(), -1, nullptr));
  EXPECT_EQ(buttonState(), "CRLAx");

  TempFolder target;
  ASSERT_TRUE(convertInto(target.path()));
  const std::string packages[] = {"three-pages.pptx", "\xe4\xb8\x89\xe9\xa1\xb5.pptx", "r\xe9sum\xe9.pptx"};
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(text(row, ConverterWindow::kProgress), shownName(packages[row])) << row;
    std::string output;
    EXPECT_EQ(checkPackage(target / packages[row], 3, output), 0) << packages[row] << "\n" << output;
  }
  EXPECT_EQ(buttonState(), "CRLAx");
  screenshot(GTK_WIDGET(window->window()), "window-after-conversion.png");

  // A finished row's progress opens its package; the state icon of a row
  // that is not locked opens its PDF; so does Preview PDF for the selected
  // row. Each by its URI.
  ASSERT_TRUE(clickTableCell(1, "Progress"));
  ASSERT_TRUE(clickTableCell(0, "p"));
  ASSERT_TRUE(clickTableCell(2, "Name"));
  g_action_group_activate_action(G_ACTION_GROUP(application->application()), "preview", nullptr);
  EXPECT_EQ(desktop.opened,
            (std::vector<std::string>{uriOf(target / packages[1]), uriOf(paths[0]), uriOf(paths[2])}));
  EXPECT_NE(desktop.opened.back().find("r%E9sum%E9.pdf"), std::string::npos) << desktop.opened.back();
}

TEST_F(WindowTest, UnlocksAnEncryptedFileAndLimitsItsPages) {
  ASSERT_TRUE(add({files->locked}));
  ASSERT_EQ(rows(), 1);
  EXPECT_EQ(picture(0, ConverterWindow::kStateIcon), window->icon("/lock.ico"));
  // A locked row has no page range yet: its gear says why.
  ASSERT_TRUE(clickTableCell(0, "set"));
  EXPECT_FALSE(shown(window->pageRangeDialog()));
  EXPECT_EQ(dismissMessage(), "The pages of 'locked.pdf' cannot be chosen | It is locked: unlock it first.");

  GtkDialog* sheet = window->passwordDialog();
  ASSERT_TRUE(clickTableCell(0, "p"));
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(sheet)); }));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(sheet)), window->window());
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(sheet)));
  EXPECT_FALSE(gtk_entry_get_visibility(window->ownerPasswordEntry()));
  EXPECT_FALSE(gtk_entry_get_visibility(window->userPasswordEntry()));
  gtk_entry_set_text(window->ownerPasswordEntry(), "wrong");
  gtk_entry_set_text(window->userPasswordEntry(), "guess");
  screenshot(GTK_WIDGET(sheet), "password-dialog.png");
  ASSERT_TRUE(clickResponse(sheet, GTK_RESPONSE_OK));
  EXPECT_TRUE(shown(sheet));
  EXPECT_STREQ(gtk_entry_get_text(window->ownerPasswordEntry()), "");
  EXPECT_STREQ(gtk_entry_get_text(window->userPasswordEntry()), "");
  EXPECT_EQ(picture(0, ConverterWindow::kStateIcon), window->icon("/lock.ico"));
  // The sheet says so, marks the entry and puts the focus back in it.
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window->passwordMessageLabel())));
  EXPECT_STREQ(gtk_label_get_text(window->passwordMessageLabel()), "Wrong password");
  EXPECT_TRUE(gtk_style_context_has_class(gtk_widget_get_style_context(GTK_WIDGET(window->ownerPasswordEntry())),
                                          GTK_STYLE_CLASS_ERROR));
  EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(sheet)), GTK_WIDGET(window->ownerPasswordEntry()));
  screenshot(GTK_WIDGET(sheet), "password-dialog-wrong.png");

  gtk_entry_set_text(window->userPasswordEntry(), LogicFiles::kUser);
  ASSERT_TRUE(clickResponse(sheet, GTK_RESPONSE_OK));
  ASSERT_TRUE(pumpUntil([&] { return !shown(sheet); }));
  EXPECT_EQ(picture(0, ConverterWindow::kStateIcon), window->icon("/unlock.ico"));

  GtkDialog* range = window->pageRangeDialog();
  ASSERT_TRUE(clickTableCell(0, "set"));
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(range)); }));
  EXPECT_STREQ(gtk_label_get_text(window->rangeFileNameLabel()), "locked.pdf");
  EXPECT_STREQ(gtk_label_get_text(window->rangePageCountLabel()), "4");
  // The field takes text only with the page-range choice on.
  EXPECT_FALSE(gtk_widget_is_sensitive(GTK_WIDGET(window->pageRangeEntry())));
  ASSERT_TRUE(clickWidget(GTK_WIDGET(window->pageRangeButton())));
  EXPECT_TRUE(gtk_widget_is_sensitive(GTK_WIDGET(window->pageRangeEntry())));
  screenshot(GTK_WIDGET(range), "page-range-dialog.png");
  // A refused text stays as typed, with what is wrong with it.
  const struct {
    const char* typed;
    const char* said;
  } refused[] = {{"5-3", "pages 1-4 only"}, {"3-1", "3-1 runs backwards"}, {"1;2", "not a page list"}};
  for (const auto& each : refused) {
    gtk_entry_set_text(window->pageRangeEntry(), each.typed);
    ASSERT_TRUE(clickResponse(range, GTK_RESPONSE_OK));
    EXPECT_TRUE(shown(range)) << each.typed;
    EXPECT_STREQ(gtk_entry_get_text(window->pageRangeEntry()), each.typed);
    EXPECT_STREQ(gtk_label_get_text(window->rangeMessageLabel()), each.said);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window->rangeMessageLabel()))) << each.typed;
  }
  screenshot(GTK_WIDGET(range), "page-range-dialog-refused.png");
  gtk_entry_set_text(window->pageRangeEntry(), "2-3");
  ASSERT_TRUE(clickResponse(range, GTK_RESPONSE_OK));
  ASSERT_TRUE(pumpUntil([&] { return !shown(range); }));
  EXPECT_EQ(window->controller().row(0).range, "2,3,");
  EXPECT_EQ(text(0, ConverterWindow::kPagesText), "2-3");

  TempFolder target;
  ASSERT_TRUE(convertInto(target.path()));
  EXPECT_EQ(progressColumn(), std::vector<std::string>{"locked.pptx"});
  EXPECT_EQ(slideWords(target / "locked.pptx"),
            (std::vector<std::vector<std::string>>{{"Page", "2"}, {"Page", "3"}}));
}

TEST_F(WindowTest, PassesOverBadInputAndGoesOnAfterAFailedRow) {
  std::string three = readFile(appFixture("three-pages.pdf"));
  writeFile(work / "A B.PDF", three);
  writeFile(work / "notes.txt", "not a PDF");
  {
    UriDragSource source({uriOf(work / "notes.txt"), "http://example.com/remote.pdf",
                          "file://" + work.path() + "/A%20B.PDF"});
    ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(source.widget()); }));
    pump(200);
    ASSERT_TRUE(dragBetween(source.widget(), GTK_WIDGET(window->table())));
    ASSERT_TRUE(pumpUntil([&] { return source.ended; }));
    // A copy: the source is never asked to delete what it gave.
    EXPECT_EQ(source.action, GDK_ACTION_COPY);
  }
  // The text file is named in one message; the remote one is no local file.
  EXPECT_EQ(dismissMessage(), "not added: 1 file that is not a PDF file | notes.txt");
  ASSERT_TRUE(pumpUntil([&] { return !window->controller().checking(); }));
  ASSERT_EQ(rows(), 1);
  EXPECT_EQ(text(0, ConverterWindow::kName), work / "A B.PDF");
  EXPECT_EQ(buttonState(), "CRLAx");

  // An output folder nothing can be written into: one message naming it,
  // nothing converted.
  desktop.folder = "/proc";
  ASSERT_TRUE(press(ConverterButton::convert));
  ASSERT_TRUE(pumpUntil([&] { return !shownMessages().empty(); }));
  pump(100);
  std::vector<GtkMessageDialog*> messages = shownMessages();
  ASSERT_EQ(messages.size(), 1u);
  gchar* said = nullptr;
  g_object_get(messages[0], "text", &said, nullptr);
  EXPECT_NE(std::string(said ? said : "").find("/proc/"), std::string::npos) << said;
  g_free(said);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(messages[0])), window->window());
  EXPECT_EQ(progressColumn(), std::vector<std::string>{""});
  EXPECT_FALSE(window->controller().running());
  ASSERT_TRUE(clickResponse(GTK_DIALOG(messages[0]), GTK_RESPONSE_OK));
  ASSERT_TRUE(pumpUntil([&] { return shownMessages().empty(); }));

  // A listed file deleted before Convert and a text file named "x.pdf"
  // show "error"; the rows after them convert.
  writeFile(work / "gone.pdf", three);
  writeFile(work / "x.pdf", "plain text, not a PDF");
  writeFile(work / "next.pdf", three);
  ASSERT_TRUE(add({work / "gone.pdf", work / "x.pdf", work / "next.pdf"}));
  ASSERT_EQ(rows(), 4);
  ::unlink((work / "gone.pdf").c_str());
  TempFolder target;
  ASSERT_TRUE(convertInto(target.path()));
  EXPECT_EQ(progressColumn(), (std::vector<std::string>{"A B.pptx", "error", "error", "next.pptx"}));
  EXPECT_EQ(folderNames(target.path()), (std::vector<std::string>{"A B.pptx", "next.pptx"}));
  EXPECT_TRUE(shownMessages().empty());
}

// A package the writer cannot write: its message is shown over the window
// and the run waits for it; quitting while a message waits ends the run all
// the same.
TEST_F(WindowTest, WaitsForTheWritersMessageAndQuitsOverIt) {
  ASSERT_TRUE(add({files->four, files->four}));
  ASSERT_EQ(rows(), 2);
  TempFolder data;
  ASSERT_EQ(::symlink(KVPDF_BUILD_DATA_DIR "/textencode.bundle", (data / "textencode.bundle").c_str()), 0);
  DataFolder noTemplate(data.path());
  desktop.folder = work.path();
  ASSERT_TRUE(press(ConverterButton::convert));
  ASSERT_TRUE(pumpUntil([&] { return shownMessages().size() == 1; }));
  GtkMessageDialog* message = shownMessages()[0];
  gchar* said = nullptr;
  g_object_get(message, "text", &said, nullptr);
  EXPECT_NE(std::string(said ? said : "").find("pptRes.bundle"), std::string::npos) << said;
  g_free(said);
  pump(200);
  // The next row has not begun.
  EXPECT_EQ(progressColumn(), (std::vector<std::string>{"error", ""}));
  EXPECT_TRUE(window->controller().running());
  EXPECT_EQ(buttonState(), "crlaX");

  ASSERT_TRUE(clickResponse(GTK_DIALOG(message), GTK_RESPONSE_OK));
  ASSERT_TRUE(pumpUntil([&] { return progressColumn()[1] == "error" && shownMessages().size() == 1; }));
  // The message is modal, so the window takes no close request; Quit does.
  g_action_group_activate_action(G_ACTION_GROUP(application->application()), "quit", nullptr);
  EXPECT_TRUE(window->closed());
  EXPECT_FALSE(window->controller().running());
  EXPECT_TRUE(shownMessages().empty());
  EXPECT_EQ(folderNames(work.path()), std::vector<std::string>{});
}

TEST_F(WindowTest, CancelStopsTheRunAfterTheCurrentPage) {
  ASSERT_TRUE(add({files->long400, files->four}));
  desktop.folder = work.path();
  ASSERT_TRUE(press(ConverterButton::convert));
  ASSERT_TRUE(pumpUntil([&] {
    std::string progress = text(0, ConverterWindow::kProgress);
    return !progress.empty() && progress != "0%";
  }));
  EXPECT_EQ(buttonState(), "crlaX");
  ASSERT_TRUE(press(ConverterButton::cancel));
  ASSERT_TRUE(pumpUntil([&] { return !window->controller().running(); }));
  EXPECT_EQ(progressColumn(), (std::vector<std::string>{"cancel", ""}));
  EXPECT_EQ(buttonState(), "CRLAx");
  EXPECT_EQ(folderNames(work.path()), std::vector<std::string>{});
  EXPECT_TRUE(cache.leftovers().empty());
}

TEST_F(WindowTest, RemovesTheSelectedRowsAndClears) {
  std::string three = readFile(appFixture("three-pages.pdf"));
  std::vector<std::string> paths;
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
    writeFile(work / name, three);
    paths.push_back(work / name);
  }
  // A typed name the chooser's filter let through is not listed.
  paths.push_back(work / "typed.txt");
  ASSERT_TRUE(add(paths));
  EXPECT_EQ(dismissMessage(), "not added: 1 file that is not a PDF file | typed.txt");
  ASSERT_EQ(rows(), 3);
  GtkTreeSelection* selection = gtk_tree_view_get_selection(window->table());
  EXPECT_EQ(gtk_tree_selection_get_mode(selection), GTK_SELECTION_MULTIPLE);
  ASSERT_TRUE(clickTableCell(0, "Name"));
  GtkTreePath* last = gtk_tree_path_new_from_indices(2, -1);
  gtk_tree_selection_select_path(selection, last);
  gtk_tree_path_free(last);
  ASSERT_TRUE(press(ConverterButton::remove));
  ASSERT_EQ(rows(), 1);
  EXPECT_EQ(text(0, ConverterWindow::kName), work / "b.pdf");
  ASSERT_TRUE(press(ConverterButton::clear));
  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(buttonState(), "crlAx");
}

// Closing the window while a long document converts: the window goes at
// once, the run stops after the current page and the application's loop
// returns 0, leaving nothing behind.
TEST(WindowClose, DuringALongConversionStopsCleanly) {
  conversionCancelFlag().store(false);
  const LogicFiles& files = logicFiles();
  CacheFolder cache;
  TempFolder target;
  FakeDesktop desktop;
  std::atomic<int> pages(0);
  // Pages reported after the cancel flag was set: the one being converted
  // at most.
  std::atomic<int> pagesAfterCancel(0);
  ConversionCall counting = countingDriver(pages, true);
  ConverterApplication application(
      desktop, G_APPLICATION_NON_UNIQUE, [&](const EXP_WORD_PARAM& param, const ExportProgress& progress) {
        return counting(param, [&](int percent) {
          if (conversionCancelFlag().load()) ++pagesAfterCancel;
          progress(percent);
        });
      });

  struct Script {
    ConverterApplication* application;
    FakeDesktop* desktop;
    const LogicFiles* files;
    std::string target;
    std::atomic<int>* pages;
    int pagesAtClose = -1;
    bool hiddenDuringTheRun = false;
    std::chrono::steady_clock::time_point closedAt;
  } script{&application, &desktop, &files, target.path(), &pages, -1, false, {}};

  g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        Script& s = *static_cast<Script*>(data);
        ConverterWindow* window = s.application->window();
        if (!window || !gtk_widget_get_mapped(GTK_WIDGET(window->window()))) return G_SOURCE_CONTINUE;
        pump(200);
        s.desktop->files = {s.files->long400};
        s.desktop->folder = s.target;
        EXPECT_TRUE(clickWidget(window->button(ConverterButton::add)));
        EXPECT_TRUE(pumpUntil([&] { return window->controller().rowCount() == 1; }));
        EXPECT_TRUE(clickWidget(window->button(ConverterButton::convert)));
        EXPECT_TRUE(pumpUntil([&] { return s.pages->load() >= 2; }));
        // The window must leave the screen before the worker has ended.
        g_signal_connect(window->window(), "unmap", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                           Script& s = *static_cast<Script*>(data);
                           s.hiddenDuringTheRun = s.application->window()->controller().running();
                         }),
                         &s);
        s.pagesAtClose = s.pages->load();
        s.closedAt = std::chrono::steady_clock::now();
        // As the window manager's close button does.
        gtk_window_close(window->window());
        return G_SOURCE_REMOVE;
      },
      &script);

  int status = application.run(0, nullptr);
  auto returnedAfter = std::chrono::steady_clock::now() - script.closedAt;

  EXPECT_EQ(status, 0);
  ASSERT_GE(script.pagesAtClose, 2);
  EXPECT_TRUE(script.hiddenDuringTheRun);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(returnedAfter).count(), 10);
  // The worker ended after the page it was converting.
  EXPECT_LE(pagesAfterCancel.load(), 1);
  EXPECT_LT(pages.load(), 400);
  EXPECT_TRUE(application.window()->closed());
  EXPECT_FALSE(application.window()->controller().running());
  EXPECT_EQ(folderNames(target.path()), std::vector<std::string>{});
  EXPECT_TRUE(cache.leftovers().empty());
}

}  // namespace

int main(int argc, char** argv) {
  // The X server of xvfb-run; XTest drives its pointer.
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
