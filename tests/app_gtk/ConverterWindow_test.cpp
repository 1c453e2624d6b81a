// The converter's window on a virtual X server: buttons pressed, cells
// clicked and files dragged onto the table with pointer events, entries
// filled, real conversions. Only the file and folder choosers and the
// opener are doubles (FakeDesktop).
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "LogicTestSupport.h"
#include "MissingTool.h"
#include "WindowTestSupport.h"
#include <X11/Xatom.h>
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

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The bytes the calling thread has read from files so far.
long long bytesReadByThisThread() {
  std::string io = readFile("/proc/thread-self/io");
  size_t at = io.find("rchar:");
  return at == std::string::npos ? -1 : std::atoll(io.c_str() + at + 6);
}

// The state icon row shows.
GdkPixbuf* picture(ConverterWindow* window, int row) {
  GtkTreeModel* model = gtk_tree_view_get_model(window->table());
  GtkTreeIter iter;
  GdkPixbuf* value = nullptr;
  if (gtk_tree_model_iter_nth_child(model, &iter, nullptr, row))
    gtk_tree_model_get(model, &iter, ConverterWindow::kStateIcon, &value, -1);
  if (value) g_object_unref(value);
  return value;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conversionCancelFlag().store(false);
    files = &logicFiles();
    // The long document waits at its tenth page until stopped, so that a
    // stop always lands mid-run; the others convert as usual.
    ConversionCall held = holdingDriver(pages, false, 10, cancelled);
    application.reset(new ConverterApplication(
        desktop, G_APPLICATION_NON_UNIQUE,
        [this, held](const EXP_WORD_PARAM& param, const ExportProgress& progress) {
          ConversionResult result;
          if (intercept && intercept(param, result)) return result;
          return held(param, progress);
        },
        [this](const std::string& path) {
          if (heldCheck && path == heldCheckPath) heldCheck->wait();
          if (!lockedUnread.empty() && path == lockedUnread) {
            FileCheck locked;
            locked.encrypt = "1";
            return locked;
          }
          return checkFile(path);
        }));
    ASSERT_TRUE(application->start());
    window = application->window();
    ASSERT_TRUE(pumpUntil([this] { return gtk_widget_get_mapped(GTK_WIDGET(window->window())); }));
    pump(100);
  }
  void TearDown() override {
    if (heldCheck) heldCheck->open();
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
  // A list of URIs dragged from a window of the test onto the table, as
  // from a file manager; the drag's end waited for.
  bool dropOnTable(const std::vector<std::string>& uris) {
    UriDragSource source(uris);
    return pumpUntil([&] { return gtk_widget_get_mapped(source.widget()); }) && (pump(200), true) &&
           dragBetween(source.widget(), GTK_WIDGET(window->table())) && pumpUntil([&] { return source.ended; });
  }
  bool clickTableCell(int row, const char* column) {
    return clickCell(window->table(), row, window->column(column));
  }
  // The click waits until the button stands still (see stillPoint).
  bool clickResponse(GtkDialog* dialog, int response) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
    int x, y;
    stillPoint([&](int& px, int& py) { return screenPoint(button, 0, 0, px, py); }, x, y);
    return clickWidget(button);
  }
  bool shown(GtkDialog* dialog) { return gtk_widget_get_visible(GTK_WIDGET(dialog)); }
  // Row alone is selected.
  bool selectedOnly(int row) {
    GtkTreeSelection* selection = gtk_tree_view_get_selection(window->table());
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    bool only = gtk_tree_selection_count_selected_rows(selection) == 1 &&
                gtk_tree_selection_path_is_selected(selection, path);
    gtk_tree_path_free(path);
    return only;
  }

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
  TempFolder sources;  // copies of the test's files: the same document twice
  FakeDesktop desktop;
  // The toolkit's choosers, lent to desktop by the tests that show them.
  GioDesktopServices realDesktop;
  // Pages the driver has reported; declared before the application, whose
  // worker counts them.
  std::atomic<int> pages{0};
  // When set (before a run), answers a conversion in the driver's place
  // when it returns true.
  std::function<bool(const EXP_WORD_PARAM& param, ConversionResult& result)> intercept;
  // When set (before the first file is added), the check of the file at
  // heldCheckPath waits until heldCheck opens.
  std::shared_ptr<Gate> heldCheck;
  std::string heldCheckPath;
  // When set (before it is added), the file at this path is checked as
  // locked without being read: a large one takes long to check.
  std::string lockedUnread;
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
  // The sheet says so, marks the entry and puts the focus back in it.
  EXPECT_TRUE(pumpUntil([&] { return gtk_widget_get_visible(GTK_WIDGET(window->passwordMessageLabel())); }));
  EXPECT_TRUE(shown(sheet));
  EXPECT_STREQ(gtk_entry_get_text(window->ownerPasswordEntry()), "");
  EXPECT_STREQ(gtk_entry_get_text(window->userPasswordEntry()), "");
  EXPECT_EQ(picture(0, ConverterWindow::kStateIcon), window->icon("/lock.ico"));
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
    EXPECT_TRUE(pumpUntil([&] { return std::string(gtk_label_get_text(window->rangeMessageLabel())) == each.said; }))
        << each.typed << ": " << gtk_label_get_text(window->rangeMessageLabel());
    EXPECT_TRUE(shown(range)) << each.typed;
    EXPECT_STREQ(gtk_entry_get_text(window->pageRangeEntry()), each.typed);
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
  // end as "error", their cells saying why; the rows after them convert.
  writeFile(work / "gone.pdf", three);
  writeFile(work / "x.pdf", "plain text, not a PDF");
  writeFile(work / "next.pdf", three);
  ASSERT_TRUE(add({work / "gone.pdf", work / "x.pdf", work / "next.pdf"}));
  ASSERT_EQ(rows(), 4);
  ::unlink((work / "gone.pdf").c_str());
  TempFolder target;
  ASSERT_TRUE(convertInto(target.path()));
  EXPECT_EQ(progressColumn(), (std::vector<std::string>{"A B.pptx", "no such file, or it cannot be read",
                                                        "not a PDF file: it has no \"%PDF-\" header", "next.pptx"}));
  EXPECT_EQ(window->controller().cellValue(1, "Progress"), "error");
  EXPECT_EQ(folderNames(target.path()), (std::vector<std::string>{"A B.pptx", "next.pptx"}));
  EXPECT_TRUE(shownMessages().empty());
}

// A package the writer cannot write: its message is shown over the window
// and the run waits for it; quitting while a message waits ends the run all
// the same.
TEST_F(WindowTest, WaitsForTheWritersMessageAndQuitsOverIt) {
  ASSERT_TRUE(add({files->four, copyInFolder(sources, files->four, 1)}));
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
  EXPECT_EQ(window->controller().cellValue(0, "Progress"), "error");
  EXPECT_EQ(text(1, ConverterWindow::kProgress), "");
  // The cell says the writer's reason once, without the package's name.
  std::string cell = text(0, ConverterWindow::kProgress);
  EXPECT_EQ(cell.find("the package cannot be written: "), 0u) << cell;
  EXPECT_EQ(cell.find(".pptx"), std::string::npos) << cell;
  EXPECT_TRUE(window->controller().running());
  EXPECT_EQ(buttonState(), "crlaX");

  ASSERT_TRUE(clickResponse(GTK_DIALOG(message), GTK_RESPONSE_OK));
  ASSERT_TRUE(pumpUntil(
      [&] { return window->controller().cellValue(1, "Progress") == "error" && shownMessages().size() == 1; }));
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

// An AES file's row, and Convert with a locked row among the others.
TEST_F(WindowTest, AesAndLockedRowsAreNotConvertedBlind) {
  ASSERT_TRUE(add({files->aes, files->locked, files->four}));
  ASSERT_EQ(rows(), 3);
  const std::string aesReason = "encrypted with AES, which this program does not support";
  // Its own icon, the reason as the lock's tooltip and description.
  ASSERT_NE(window->icon("/aes.ico"), nullptr);
  EXPECT_NE(window->icon("/aes.ico"), window->icon("/lock.ico"));
  EXPECT_EQ(picture(0, ConverterWindow::kStateIcon), window->icon("/aes.ico"));
  EXPECT_EQ(text(0, ConverterWindow::kStateDescription), aesReason);
  EXPECT_EQ(window->controller().cellDescription(0, "p"), aesReason);
  screenshot(GTK_WIDGET(window->window()), "window-aes-and-locked-rows.png");
  // Its lock opens no password dialog.
  ASSERT_TRUE(clickTableCell(0, "p"));
  EXPECT_FALSE(shown(window->passwordDialog()));
  EXPECT_EQ(dismissMessage(), "'aes.pdf' cannot be unlocked | It is " + aesReason + ".");

  // Convert asks about the locked row; converting the others leaves it
  // "locked" and skips the AES file with its reason.
  desktop.folder = work.path();
  ASSERT_TRUE(press(ConverterButton::convert));
  ASSERT_TRUE(pumpUntil([&] { return window->lockedRowsDialog() != nullptr; }));
  GtkDialog* question = window->lockedRowsDialog();
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(question)); }));
  EXPECT_EQ(said(GTK_MESSAGE_DIALOG(question)),
            "1 file is locked | Unlock it with its password, or convert the other files and leave it marked "
            "“locked”.");
  EXPECT_EQ(desktop.folderPanels, 0);
  screenshot(GTK_WIDGET(question), "locked-rows-question.png");
  ASSERT_TRUE(clickResponse(question, GTK_RESPONSE_APPLY));
  ASSERT_TRUE(pumpUntil([&] { return desktop.folderPanels == 1 && !window->controller().running(); }));
  ASSERT_TRUE(pumpUntil([&] { return progressColumn()[2] == "four.pptx"; }));
  EXPECT_EQ(progressColumn(), (std::vector<std::string>{"not supported", "locked", "four.pptx"}));
  EXPECT_EQ(text(0, ConverterWindow::kProgressDescription), aesReason);
  EXPECT_EQ(text(1, ConverterWindow::kProgressDescription), "locked: its password was not given");
  EXPECT_EQ(folderNames(work.path()), std::vector<std::string>{"four.pptx"});

  // Asked again, Unlock opens the locked row's password dialog.
  ASSERT_TRUE(press(ConverterButton::convert));
  ASSERT_TRUE(pumpUntil([&] { return window->lockedRowsDialog() != nullptr; }));
  question = window->lockedRowsDialog();
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(question)); }));
  ASSERT_TRUE(clickResponse(question, GTK_RESPONSE_ACCEPT));
  ASSERT_TRUE(pumpUntil([&] { return shown(window->passwordDialog()); }));
  EXPECT_EQ(desktop.folderPanels, 1);
  ASSERT_TRUE(clickResponse(window->passwordDialog(), GTK_RESPONSE_CANCEL));
}

// Convert while a row is still being checked: a locked file whose check
// waits behind it is asked for once the checks have ended. Escape calls
// the wait off.
TEST_F(WindowTest, TheLockedQuestionCountsRowsStillBeingChecked) {
  std::string slow = sources / "slow.pdf";
  writeFile(slow, readFile(files->four));
  heldCheckPath = slow;
  heldCheck = std::make_shared<Gate>();
  desktop.folder = work.path();
  desktop.files = {files->four, slow, files->locked};
  ASSERT_TRUE(press(ConverterButton::add));
  ASSERT_TRUE(pumpUntil([&] { return rows() == 3 && buttonState() == "CRLAx"; }));
  ASSERT_TRUE(window->controller().row(2).checking);

  ASSERT_TRUE(press(ConverterButton::convert));
  ASSERT_TRUE(pumpUntil([&] { return window->controller().awaitingChecks(); }));
  EXPECT_EQ(buttonState(), "cRLAX");
  typeKey(XK_Escape);
  ASSERT_TRUE(pumpUntil([&] { return !window->controller().awaitingChecks(); }));
  EXPECT_EQ(buttonState(), "CRLAx");

  ASSERT_TRUE(press(ConverterButton::convert));
  pump(100);
  EXPECT_EQ(window->lockedRowsDialog(), nullptr);
  EXPECT_EQ(desktop.folderPanels, 0);
  heldCheck->open();
  ASSERT_TRUE(pumpUntil([&] { return window->lockedRowsDialog() != nullptr; }));
  GtkDialog* question = window->lockedRowsDialog();
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(question)); }));
  EXPECT_EQ(said(GTK_MESSAGE_DIALOG(question)).substr(0, 16), "1 file is locked");
  ASSERT_TRUE(clickResponse(question, GTK_RESPONSE_APPLY));
  ASSERT_TRUE(pumpUntil([&] { return desktop.folderPanels == 1 && !window->controller().running(); }));
  ASSERT_TRUE(pumpUntil([&] { return progressColumn()[2] == "locked"; }));
  EXPECT_EQ(progressColumn(), (std::vector<std::string>{"four.pptx", "slow.pptx", "locked"}));
}

// Pages… on a large damaged row says why its pages cannot be chosen
// without reading the file again on the main thread, where a large one
// held the window for seconds; Escape leaves the message.
TEST_F(WindowTest, PagesOfALargeDamagedRowKeepTheWindowAnswering) {
  const long long kSize = 64LL << 20;
  std::string damaged = sources / "damaged.pdf";
  writeFile(damaged, "%PDF-1.4\n");
  ASSERT_EQ(::truncate(damaged.c_str(), kSize), 0);
  ASSERT_TRUE(add({damaged}));
  std::string reason = window->controller().row(0).reason;
  ASSERT_FALSE(reason.empty());
  long long before = bytesReadByThisThread();
  ASSERT_GE(before, 0);
  ASSERT_TRUE(clickTableCell(0, "set"));
  ASSERT_TRUE(pumpUntil([&] { return shownMessages().size() == 1; }));
  EXPECT_LT(bytesReadByThisThread() - before, kSize / 64);
  EXPECT_EQ(said(shownMessages()[0]), "The pages of 'damaged.pdf' cannot be chosen | " + reason);
  EXPECT_FALSE(shown(window->pageRangeDialog()));
  pump(100);
  typeKey(XK_Escape);
  EXPECT_TRUE(pumpUntil([&] { return shownMessages().empty(); }));
}

// Convert while a row is still being checked, and a sheet opened on
// another row meanwhile: when the check ends, neither the folder chooser
// nor the locked-files question opens over the sheet; the sheet's end goes
// on to them. A page list applied is then the package's, and a row
// unlocked in the sheet is not asked about.
TEST_F(WindowTest, ConvertWaitsUntilTheOpenSheetCloses) {
  std::string lockedCopy = copyInFolder(sources, files->locked, 1);
  struct Case {
    const char* what;
    bool passwordSheet;
  } cases[] = {{"page range", false}, {"password", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string slow = sources / (std::string("slow-") + (c.passwordSheet ? "password" : "range") + ".pdf");
    writeFile(slow, readFile(files->four));
    heldCheckPath = slow;
    heldCheck = std::make_shared<Gate>();
    if (rows() > 0) {
      ASSERT_TRUE(press(ConverterButton::clear));
    }
    std::vector<std::string> paths = {files->four, slow};
    if (c.passwordSheet) paths = {files->locked, lockedCopy, slow};
    int held = static_cast<int>(paths.size()) - 1;
    desktop.files = paths;
    ASSERT_TRUE(press(ConverterButton::add));
    ASSERT_TRUE(pumpUntil([&] { return rows() == held + 1 && !window->controller().row(held - 1).checking; }));
    ASSERT_TRUE(pumpUntil([&] { return buttonState() == "CRLAx"; }));
    ASSERT_TRUE(window->controller().row(held).checking);
    int panels = desktop.folderPanels;
    ASSERT_TRUE(press(ConverterButton::convert));
    ASSERT_TRUE(pumpUntil([&] { return window->controller().awaitingChecks(); }));

    GtkDialog* sheet = c.passwordSheet ? window->passwordDialog() : window->pageRangeDialog();
    ASSERT_TRUE(clickTableCell(0, c.passwordSheet ? "p" : "set"));
    ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(sheet)); }));
    heldCheck->open();
    ASSERT_TRUE(
        pumpUntil([&] { return !window->controller().checking() && window->controller().mainThreadQueue().empty(); }));
    pump(200);
    EXPECT_EQ(window->lockedRowsDialog(), nullptr);
    EXPECT_EQ(desktop.folderPanels, panels);
    EXPECT_TRUE(shown(sheet));
    EXPECT_TRUE(window->controller().awaitingChecks());

    TempFolder target;
    desktop.folder = target.path();
    if (c.passwordSheet) {
      gtk_entry_set_text(window->userPasswordEntry(), LogicFiles::kUser);
      ASSERT_TRUE(clickResponse(sheet, GTK_RESPONSE_OK));
      ASSERT_TRUE(pumpUntil([&] { return !shown(sheet) && window->lockedRowsDialog() != nullptr; }));
      GtkDialog* question = window->lockedRowsDialog();
      ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(question)); }));
      EXPECT_EQ(said(GTK_MESSAGE_DIALOG(question)).substr(0, 16), "1 file is locked");
      ASSERT_TRUE(clickResponse(question, GTK_RESPONSE_APPLY));
    } else {
      ASSERT_TRUE(clickWidget(GTK_WIDGET(window->pageRangeButton())));
      gtk_entry_set_text(window->pageRangeEntry(), "2-3");
      ASSERT_TRUE(clickResponse(sheet, GTK_RESPONSE_OK));
      ASSERT_TRUE(pumpUntil([&] { return !shown(sheet); }));
    }
    ASSERT_TRUE(pumpUntil([&] { return desktop.folderPanels == panels + 1 && !window->controller().running(); }));
    std::string slowPackage = slow.substr(slow.rfind('/') + 1, slow.size() - slow.rfind('/') - 5) + ".pptx";
    ASSERT_TRUE(pumpUntil([&] { return progressColumn().back() == slowPackage; }));
    if (c.passwordSheet) {
      EXPECT_EQ(progressColumn()[0], "locked.pptx");
      EXPECT_EQ(progressColumn()[1], "locked");
      EXPECT_EQ(slideWords(target / "locked.pptx").size(), 4u);
    } else {
      EXPECT_EQ(text(0, ConverterWindow::kPagesText), "2-3");
      EXPECT_EQ(slideWords(target / "four.pptx"),
                (std::vector<std::vector<std::string>>{{"Page", "2"}, {"Page", "3"}}));
    }
  }
}

// The password dialog's OK on a large locked file (its own bytes, then
// 2 GB of zeros: opening it scans them all, for many seconds) leaves the
// window drawing its frames: the main thread reads nothing of the file,
// and the dialog says the password is being tried, taking no second OK.
// Cancel ends the try; the row stays locked.
TEST_F(WindowTest, PasswordOfALargeLockedFileKeepsTheWindowAnswering) {
  std::string big = sources / "big-locked.pdf";
  writeFile(big, readFile(files->locked));
  ASSERT_EQ(::truncate(big.c_str(), 2LL << 30), 0);
  lockedUnread = big;
  ASSERT_TRUE(add({big}));
  ASSERT_EQ(window->controller().row(0).encrypt, "1");
  GtkDialog* sheet = window->passwordDialog();
  ASSERT_TRUE(clickTableCell(0, "p"));
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(sheet)); }));
  gtk_entry_set_text(window->userPasswordEntry(), LogicFiles::kUser);

  // The frames the window draws, and when the OK button was let go.
  struct Frames {
    std::vector<gint64> at;
    gint64 released = 0;
  } frames;
  guint ticks = gtk_widget_add_tick_callback(
      GTK_WIDGET(window->window()),
      [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
        static_cast<Frames*>(data)->at.push_back(g_get_monotonic_time());
        return G_SOURCE_CONTINUE;
      },
      &frames, nullptr);
  GtkWidget* ok = gtk_dialog_get_widget_for_response(sheet, GTK_RESPONSE_OK);
  gulong release = g_signal_connect(ok, "button-release-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
                                      static_cast<Frames*>(data)->released = g_get_monotonic_time();
                                      return FALSE;
                                    }),
                                    &frames);
  long long before = bytesReadByThisThread();
  ASSERT_GE(before, 0);
  ASSERT_TRUE(clickResponse(sheet, GTK_RESPONSE_OK));
  ASSERT_TRUE(pumpUntil([&] { return frames.released != 0; }));
  pump(1000);
  g_signal_handler_disconnect(ok, release);
  gtk_widget_remove_tick_callback(GTK_WIDGET(window->window()), ticks);
  EXPECT_LT(bytesReadByThisThread() - before, 1 << 20);
  // A frame within 0.2 s of the release, and every 0.2 s after it.
  gint64 last = frames.released;
  gint64 longest = 0;
  for (gint64 when : frames.at) {
    if (when < frames.released) continue;
    longest = std::max(longest, when - last);
    last = when;
  }
  longest = std::max(longest, g_get_monotonic_time() - last);
  EXPECT_LT(longest, 200000) << "the window drew no frame for " << longest / 1000 << " ms";
  EXPECT_TRUE(window->controller().tryingPasswords());
  EXPECT_TRUE(shown(sheet));
  EXPECT_STREQ(gtk_label_get_text(window->passwordMessageLabel()), "Trying the password\u2026");
  EXPECT_FALSE(gtk_widget_is_sensitive(ok));

  ASSERT_TRUE(clickResponse(sheet, GTK_RESPONSE_CANCEL));
  ASSERT_TRUE(pumpUntil([&] { return !shown(sheet); }));
  EXPECT_FALSE(window->controller().tryingPasswords());
  EXPECT_EQ(picture(0, ConverterWindow::kStateIcon), window->icon("/lock.ico"));
  // Opened again, the dialog takes an OK.
  ASSERT_TRUE(clickTableCell(0, "p"));
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(sheet)); }));
  EXPECT_TRUE(gtk_widget_is_sensitive(ok));
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window->passwordMessageLabel())));
  ASSERT_TRUE(clickResponse(sheet, GTK_RESPONSE_CANCEL));
}

// A named pipe and a link to a device named ".pdf", given by name or in a
// folder, or a file that became a pipe after its check, are never opened:
// Convert writes the real files beside them, each of the others saying why
// it was passed over. (Opened, the pipe would hold the run in its open and
// the device in an endless read, and with them Stop and the window's close.)
// The window then stops, closes and starts again.
TEST_F(WindowTest, PipesAndDevicesAreNeverOpened) {
  const std::string cannotReadTwice = "which cannot be read twice as a PDF file must be: save it to a file first";
  const std::string pipeReason = "a pipe, " + cannotReadTwice;
  const std::string deviceReason = "a device, " + cannotReadTwice;
  const std::string four = readFile(files->four);
  const struct {
    const char* what;
    bool inFolder;
    bool pipeLater;  // pipe.pdf is a real file when added, a pipe at Convert
  } cases[] = {{"by name", false, false}, {"in a dropped folder", true, false}, {"a pipe since its check", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    writeFile(folder / "first.pdf", four);
    writeFile(folder / "last.pdf", four);
    if (c.pipeLater) {
      writeFile(folder / "pipe.pdf", four);
    } else {
      ASSERT_EQ(::mkfifo((folder / "pipe.pdf").c_str(), 0600), 0);
    }
    ASSERT_EQ(::symlink("/dev/zero", (folder / "zero.pdf").c_str()), 0);
    if (rows() > 0) {
      ASSERT_TRUE(press(ConverterButton::clear));
    }
    std::vector<std::string> given = {folder / "first.pdf", folder / "pipe.pdf", folder / "zero.pdf", folder / "last.pdf"};
    if (c.inFolder) given = {folder.path()};
    ASSERT_TRUE(add(given));
    std::map<std::string, int> rowOf;
    for (int row = 0; row < rows(); ++row) {
      std::string name = window->controller().row(row).name;
      rowOf[name.substr(name.rfind('/') + 1)] = row;
    }
    ASSERT_EQ(rowOf.size(), 4u);
    // Marked on adding.
    EXPECT_EQ(text(rowOf["zero.pdf"], ConverterWindow::kProgress), deviceReason);
    if (!c.pipeLater) {
      EXPECT_EQ(text(rowOf["pipe.pdf"], ConverterWindow::kProgress), pipeReason);
    }
    if (c.pipeLater) {
      ASSERT_EQ(text(rowOf["pipe.pdf"], ConverterWindow::kProgress), "");
      ASSERT_EQ(::unlink((folder / "pipe.pdf").c_str()), 0);
      ASSERT_EQ(::mkfifo((folder / "pipe.pdf").c_str(), 0600), 0);
    }

    TempFolder target;
    ASSERT_TRUE(convertInto(target.path()));
    EXPECT_EQ(folderNames(target.path()), (std::vector<std::string>{"first.pptx", "last.pptx"}));
    EXPECT_EQ(text(rowOf["first.pdf"], ConverterWindow::kProgress), "first.pptx");
    EXPECT_EQ(text(rowOf["last.pdf"], ConverterWindow::kProgress), "last.pptx");
    EXPECT_EQ(text(rowOf["pipe.pdf"], ConverterWindow::kProgress), pipeReason);
    EXPECT_EQ(text(rowOf["zero.pdf"], ConverterWindow::kProgress), deviceReason);
    EXPECT_EQ(text(rowOf["pipe.pdf"], ConverterWindow::kProgressDescription),
              "'" + (folder / "pipe.pdf") + "' is " + pipeReason);
    EXPECT_EQ(text(rowOf["zero.pdf"], ConverterWindow::kProgressDescription),
              "'" + (folder / "zero.pdf") + "' is " + deviceReason);
    EXPECT_EQ(buttonState(), "CRLAx");
  }

  // Stop during a run over them, then the window's close: the run ends,
  // the window goes, and a window starts again.
  ASSERT_TRUE(press(ConverterButton::clear));
  TempFolder folder;
  ASSERT_EQ(::mkfifo((folder / "pipe.pdf").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (folder / "zero.pdf").c_str()), 0);
  ASSERT_TRUE(add({files->long400, folder / "pipe.pdf", folder / "zero.pdf"}));
  desktop.folder = work.path();
  ASSERT_TRUE(press(ConverterButton::convert));
  ASSERT_TRUE(pumpUntil([&] {
    std::string progress = text(0, ConverterWindow::kProgress);
    return !progress.empty() && progress != "0%";
  }));
  ASSERT_TRUE(press(ConverterButton::cancel));
  ASSERT_TRUE(pumpUntil([&] { return !window->controller().running(); }));
  EXPECT_EQ(text(0, ConverterWindow::kProgress), "cancel");
  gtk_window_close(window->window());
  ASSERT_TRUE(pumpUntil([&] { return window->closed(); }));
  EXPECT_FALSE(window->controller().running());
  EXPECT_EQ(folderNames(work.path()), std::vector<std::string>{});

  application.reset(new ConverterApplication(desktop, G_APPLICATION_NON_UNIQUE));
  ASSERT_TRUE(application->start());
  window = application->window();
  EXPECT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window->window())); }));
}

// A row that ends as "error" carries the reason; a result no program
// opens says so.
TEST_F(WindowTest, FailuresSayWhy) {
  std::string three = readFile(appFixture("three-pages.pdf"));
  writeFile(work / "gone.pdf", three);
  writeFile(work / "ok.pdf", three);
  ASSERT_TRUE(add({work / "gone.pdf", work / "ok.pdf"}));
  ::unlink((work / "gone.pdf").c_str());
  TempFolder target;
  ASSERT_TRUE(convertInto(target.path()));
  EXPECT_EQ(progressColumn(), (std::vector<std::string>{"no such file, or it cannot be read", "ok.pptx"}));
  // The command line's words for it, whole, in its tooltip.
  EXPECT_EQ(text(0, ConverterWindow::kProgressDescription),
            "cannot open '" + (work / "gone.pdf") + "': no such file, or it cannot be read");
  desktop.openFailure = "no program on this computer opens such files";
  ASSERT_TRUE(clickTableCell(1, "Progress"));
  EXPECT_EQ(dismissMessage(), "Cannot open 'ok.pptx' | no program on this computer opens such files");
}

// The page-range dialog opens with each row's own choice; the Pages column
// shows it.
TEST_F(WindowTest, EachRowKeepsItsOwnPages) {
  ASSERT_TRUE(add({files->four, copyInFolder(sources, files->four, 1)}));
  EXPECT_EQ(text(0, ConverterWindow::kPagesText), "all");
  EXPECT_EQ(text(1, ConverterWindow::kPagesText), "all");
  GtkDialog* range = window->pageRangeDialog();
  ASSERT_TRUE(clickTableCell(0, "set"));
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(range)); }));
  ASSERT_TRUE(clickWidget(GTK_WIDGET(window->pageRangeButton())));
  gtk_entry_set_text(window->pageRangeEntry(), "1-2");
  ASSERT_TRUE(clickResponse(range, GTK_RESPONSE_OK));
  ASSERT_TRUE(pumpUntil([&] { return !shown(range); }));

  ASSERT_TRUE(clickTableCell(1, "set"));
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(range)); }));
  EXPECT_TRUE(gtk_toggle_button_get_active(window->wholeDocumentButton()));
  EXPECT_STREQ(gtk_entry_get_text(window->pageRangeEntry()), "");
  EXPECT_FALSE(gtk_widget_is_sensitive(GTK_WIDGET(window->pageRangeEntry())));
  ASSERT_TRUE(clickResponse(range, GTK_RESPONSE_CANCEL));
  ASSERT_TRUE(pumpUntil([&] { return !shown(range); }));

  ASSERT_TRUE(clickTableCell(0, "set"));
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(range)); }));
  EXPECT_TRUE(gtk_toggle_button_get_active(window->pageRangeButton()));
  EXPECT_STREQ(gtk_entry_get_text(window->pageRangeEntry()), "1-2");
  ASSERT_TRUE(clickResponse(range, GTK_RESPONSE_CANCEL));
  ASSERT_TRUE(pumpUntil([&] { return !shown(range); }));

  EXPECT_EQ(text(0, ConverterWindow::kPagesText), "1-2");
  EXPECT_EQ(text(1, ConverterWindow::kPagesText), "all");
  EXPECT_EQ(text(0, ConverterWindow::kPagesName), "pages: 1-2");
  screenshot(GTK_WIDGET(window->window()), "window-pages-column.png");
}

// The menu item of the row menu whose label is label.
GtkWidget* menuItem(GtkMenu* menu, const std::string& label) {
  GtkWidget* found = nullptr;
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* at = items; at; at = at->next) {
    const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(at->data));
    if (text && label == text) found = GTK_WIDGET(at->data);
  }
  g_list_free(items);
  return found;
}

// Everything from the keyboard alone: add, unlock, pages, convert, open,
// remove, stop.
TEST_F(WindowTest, WorksFromTheKeyboardAlone) {
  // The pointer rests on the window: keys go where the focus is.
  GtkWidget* table = GTK_WIDGET(window->table());
  int x, y;
  ASSERT_TRUE(screenPoint(table, 5, 5, x, y));
  movePointer(x, y);
  gtk_widget_grab_focus(table);
  pump(100);

  desktop.files = {files->locked, files->four};
  typeKey(XK_o, {XK_Control_L});
  ASSERT_TRUE(pumpUntil([&] { return rows() == 2 && !window->controller().checking(); }));
  EXPECT_EQ(desktop.filePanels, 1);

  // Enter on the locked row: its password dialog; the password typed.
  GtkTreePath* first = gtk_tree_path_new_from_indices(0, -1);
  gtk_tree_view_set_cursor(window->table(), first, nullptr, FALSE);
  gtk_tree_path_free(first);
  pump(50);
  typeKey(XK_Return);
  GtkDialog* sheet = window->passwordDialog();
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(sheet)); }));
  pump(100);
  typeKey(XK_Tab);  // to the user password
  typeText(LogicFiles::kUser);
  typeKey(XK_Return);
  ASSERT_TRUE(pumpUntil([&] { return !shown(sheet); }));
  EXPECT_EQ(window->controller().row(0).encrypt, "2");

  // Shift+F10 on the second row: its menu; Pages… chosen with the arrows.
  typeKey(XK_Down);
  typeKey(XK_F10, {XK_Shift_L});
  ASSERT_TRUE(pumpUntil([&] { return window->rowMenu() && gtk_widget_get_mapped(GTK_WIDGET(window->rowMenu())); }));
  GtkMenu* menu = window->rowMenu();
  for (const char* label : {"_Unlock…", "_Pages…", "_Open Result", "Show in _Folder", "_Remove"})
    EXPECT_NE(menuItem(menu, label), nullptr) << label;
  EXPECT_FALSE(gtk_widget_is_sensitive(menuItem(menu, "_Unlock…")));
  screenshot(GTK_WIDGET(gtk_widget_get_toplevel(GTK_WIDGET(menu))), "row-menu.png");
  for (int i = 0; i < 5 && gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(menu)) != menuItem(menu, "_Pages…"); ++i)
    typeKey(XK_Down);
  ASSERT_EQ(gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(menu)), menuItem(menu, "_Pages…"));
  typeKey(XK_Return);
  GtkDialog* range = window->pageRangeDialog();
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(range)); }));
  pump(100);
  typeKey(XK_p, {XK_Alt_L});  // the "Pages:" choice, the cursor in its entry
  EXPECT_TRUE(gtk_toggle_button_get_active(window->pageRangeButton()));
  EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(range)), GTK_WIDGET(window->pageRangeEntry()));
  typeText("2-3");
  typeKey(XK_Return);
  ASSERT_TRUE(pumpUntil([&] { return !shown(range); }));
  EXPECT_EQ(window->controller().row(1).range, "2,3,");

  // Ctrl+Return converts; Enter on a finished row opens its result.
  desktop.folder = work.path();
  typeKey(XK_Return, {XK_Control_L});
  ASSERT_TRUE(pumpUntil([&] { return desktop.folderPanels == 1 && !window->controller().running(); }));
  ASSERT_TRUE(pumpUntil([&] { return progressColumn()[1] == "four.pptx"; }));
  typeKey(XK_Return);
  EXPECT_EQ(desktop.opened, std::vector<std::string>{uriOf(work / "four.pptx")});

  // Delete removes the selected row.
  typeKey(XK_Delete);
  ASSERT_TRUE(pumpUntil([&] { return rows() == 1; }));
  EXPECT_EQ(window->controller().row(0).name, files->locked);

  // Escape stops a run.
  desktop.files = {files->long400};
  typeKey(XK_o, {XK_Control_L});
  // Convert comes on once the new file is checked.
  ASSERT_TRUE(pumpUntil([&] { return rows() == 2 && buttonState()[0] == 'C'; }));
  TempFolder target;
  desktop.folder = target.path();
  typeKey(XK_Return, {XK_Control_L});
  // The run may start while the file is still checked ("checking..."): the
  // stop comes once its conversion is under way.
  ASSERT_TRUE(pumpUntil([&] {
    std::string progress = text(1, ConverterWindow::kProgress);
    return progress.size() > 1 && progress.back() == '%' && progress != "0%";
  }));
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(window->button(ConverterButton::cancel))), "_Stop");
  typeKey(XK_Escape);
  ASSERT_TRUE(pumpUntil([&] { return !window->controller().running(); }));
  EXPECT_EQ(text(1, ConverterWindow::kProgress), "cancel");
}

// What a screen reader is given: the accessibility objects of the table,
// its column headers and every lock, PDF and gear cell have names, and the
// cells descriptions.
TEST_F(WindowTest, TheTableIsNamedForScreenReaders) {
  ASSERT_TRUE(add({files->locked, files->four, files->aes}));
  AtkObject* table = gtk_widget_get_accessible(GTK_WIDGET(window->table()));
  ASSERT_NE(table, nullptr);
  EXPECT_STRNE(atk_object_get_name(table), "");
  ASSERT_TRUE(ATK_IS_TABLE(table));
  ASSERT_EQ(atk_table_get_n_columns(ATK_TABLE(table)), 4);
  ASSERT_EQ(atk_table_get_n_rows(ATK_TABLE(table)), 3);
  const char* headers[] = {"Lock", "Name", "Pages", "Progress"};
  for (int column = 0; column < 4; ++column) {
    AtkObject* header = atk_table_get_column_header(ATK_TABLE(table), column);
    ASSERT_NE(header, nullptr) << column;
    EXPECT_STREQ(atk_object_get_name(header), headers[column]);
  }
  const char* lockNames[] = {"locked", "not locked", "encrypted with AES"};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      AtkObject* cell = atk_table_ref_at(ATK_TABLE(table), row, column);
      ASSERT_NE(cell, nullptr) << row << " " << column;
      const char* name = atk_object_get_name(cell);
      const char* description = atk_object_get_description(cell);
      EXPECT_TRUE(name && *name) << row << " " << column;
      EXPECT_TRUE(description && *description) << row << " " << column;
      if (column == 0) {
        EXPECT_STREQ(name, lockNames[row]);
      }
      if (column == 2) {
        EXPECT_STREQ(name, "pages: all");
      }
      g_object_unref(cell);
    }
  }
}

// The same, read from the outside over the accessibility bus as a screen
// reader reads it (its own test, app_gtk_atspi, gives it a session bus).
// What read_accessibility_tree.py reads of this process over the bus,
// while this main loop answers its questions; "" when it fails.
// The reader of read_accessibility_tree.py, run apart from the test's
// process. One that stays walks the window again and again until finish().
class TreeReader {
 public:
  explicit TreeReader(bool stays) : stays(stays) {
    std::vector<std::string> args = {"/usr/bin/python3", TEST_APP_GTK_DIR "/read_accessibility_tree.py",
                                     std::to_string(::getpid()), out};
    if (stays) args.push_back(until);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    GPid child = 0;
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &child, &error)) {
      ADD_FAILURE() << (error ? error->message : "");
      if (error) g_error_free(error);
      ended->done = true;
      return;
    }
    g_child_watch_add_full(
        G_PRIORITY_DEFAULT, child,
        [](GPid pid, gint status, gpointer data) {
          Ended& e = **static_cast<std::shared_ptr<Ended>*>(data);
          e.done = true;
          e.status = status;
          g_spawn_close_pid(pid);
        },
        new std::shared_ptr<Ended>(ended), [](gpointer data) { delete static_cast<std::shared_ptr<Ended>*>(data); });
  }
  TreeReader(const TreeReader&) = delete;
  TreeReader& operator=(const TreeReader&) = delete;
  ~TreeReader() {
    if (!ended->done) finish();
  }

  // The first tree, once read; "" when the reader ended without it.
  std::string first() {
    if (!pumpUntil([&] { return ended->done || ::access(out.c_str(), F_OK) == 0; }, 150)) return "";
    return readFile(out);
  }
  // The tree read last, once the reader has ended; "" when it failed.
  std::string finish() {
    if (stays) writeFile(until, "");
    if (!pumpUntil([&] { return ended->done; }, 150)) return "";
    if (!g_spawn_check_wait_status(ended->status, nullptr)) {
      ADD_FAILURE() << "the reader found no table";
      return "";
    }
    return readFile(out);
  }

 private:
  struct Ended {
    bool done = false;
    int status = -1;
  };
  bool stays;
  TempFolder scratch;
  std::string out = scratch / "tree.txt";
  std::string until = scratch / "enough";
  std::shared_ptr<Ended> ended = std::make_shared<Ended>();
};

std::string accessibilityTree() { return TreeReader(false).finish(); }

// How many objects the reader walked: its "walked" line; 0 without one.
int walkedObjects(const std::string& tree) {
  for (const std::string& line : splitLines(tree)) {
    if (line.compare(0, 7, "walked\t") == 0) return std::atoi(line.c_str() + 7);
  }
  return 0;
}

// The dialogs over the accessibility bus: the password entries have names,
// and "Wrong password" is an alert, which a screen reader announces. (One
// application per process can use the bus: AccessibilityBusShowsTheTable
// runs this after its table.)
void namesTheEntriesAndAnnouncesAWrongPassword(ConverterWindow* window, std::function<bool(int, const char*)> click,
                                               std::function<bool(GtkDialog*, int)> respond) {
  GtkDialog* sheet = window->passwordDialog();
  ASSERT_TRUE(click(0, "p"));
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(sheet)); }));
  gtk_entry_set_text(window->ownerPasswordEntry(), "wrong");
  ASSERT_TRUE(respond(sheet, GTK_RESPONSE_OK));
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window->passwordMessageLabel())); }));
  std::string tree = accessibilityTree();
  for (const char* line : {"named\tpassword text\tOwner password", "named\tpassword text\tUser password",
                           "named\talert\tWrong password"})
    EXPECT_NE(tree.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << tree;
  ASSERT_TRUE(respond(sheet, GTK_RESPONSE_CANCEL));
}

// Every accessible object of the application, from the toolkit's root
// down (each window, its table's header buttons and cells one by one),
// answers a state set, as the accessibility bus asks of every object it
// sends: its cache takes a missing set for an empty one and logs
// critical warnings. The cells read are kept in cells.
int checkStateSets(AtkObject* object, std::vector<AtkObject*>& cells, int depth = 0) {
  if (!object || depth > 40) return 0;
  AtkStateSet* states = atk_object_ref_state_set(object);
  EXPECT_TRUE(ATK_IS_STATE_SET(states)) << atk_role_get_name(atk_object_get_role(object)) << " "
                                        << G_OBJECT_TYPE_NAME(object);
  if (states) g_object_unref(states);
  int read = 1;
  for (int i = 0, count = atk_object_get_n_accessible_children(object); i < count; ++i) {
    AtkObject* child = atk_object_ref_accessible_child(object, i);
    if (!child) continue;
    read += checkStateSets(child, cells, depth + 1);
    if (atk_object_get_role(child) == ATK_ROLE_TABLE_CELL) {
      cells.push_back(child);
    } else {
      g_object_unref(child);
    }
  }
  return read;
}

// Cells of rows that are gone still answer, with a set that says so.
void expectDefunct(std::vector<AtkObject*>& cells) {
  for (AtkObject* cell : cells) {
    AtkStateSet* states = atk_object_ref_state_set(cell);
    ASSERT_TRUE(ATK_IS_STATE_SET(states)) << G_OBJECT_TYPE_NAME(cell);
    EXPECT_TRUE(atk_state_set_contains_state(states, ATK_STATE_DEFUNCT)) << G_OBJECT_TYPE_NAME(cell);
    g_object_unref(states);
    g_object_unref(cell);
  }
  cells.clear();
}

TEST_F(WindowTest, EveryAccessibleObjectAnswersItsStates) {
  std::vector<AtkObject*> before, during, after;
  std::string copy = work / "copy.pdf";
  writeFile(copy, readFile(files->four));
  ASSERT_TRUE(add({files->four, copy, files->aes, work / "missing.pdf"}));
  EXPECT_GT(checkStateSets(atk_get_root(), before), 16);
  EXPECT_EQ(before.size(), 16u);
  // The row menu, a run whose cells change as it goes, and rows removed
  // and added while the cells read before are still held.
  ASSERT_TRUE(clickCell(window->table(), 1, window->column("Name"), 3));
  ASSERT_TRUE(pumpUntil([&] { return window->rowMenu() && gtk_widget_get_mapped(GTK_WIDGET(window->rowMenu())); }));
  checkStateSets(atk_get_root(), during);
  typeKey(XK_Escape);
  ASSERT_TRUE(pumpUntil([&] { return window->rowMenu() == nullptr; }));
  TempFolder target;
  ASSERT_TRUE(convertInto(target.path()));
  checkStateSets(atk_get_root(), during);
  ASSERT_TRUE(press(ConverterButton::clear));
  ASSERT_TRUE(pumpUntil([&] { return rows() == 0; }));
  checkStateSets(atk_get_root(), after);
  expectDefunct(before);
  expectDefunct(during);
  ASSERT_TRUE(add({files->four}));
  checkStateSets(atk_get_root(), after);
  EXPECT_EQ(after.size(), 4u);
  for (AtkObject* cell : after) g_object_unref(cell);
}

TEST_F(WindowTest, AccessibilityBusShowsTheTable) {
  // The last row's file is missing: its Progress cell reads the reason whole.
  ASSERT_TRUE(add({files->locked, files->four, files->aes, work / "missing.pdf"}));
  // A reader that stays, as a screen reader does, walking the window while
  // it changes until the end.
  TreeReader reader(true);
  std::string tree = reader.first();
  ASSERT_NE(tree, "");

  std::vector<std::vector<std::string>> lines;
  for (const std::string& line : splitLines(tree)) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    lines.push_back(fields);
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], (std::vector<std::string>{"table", "PDF files to convert", "4", "4"}));
  int headers = 0;
  int namedCells = 0;
  for (const auto& fields : lines) {
    if (fields[0] == "header") {
      ++headers;
      EXPECT_NE(fields[2], "") << "header " << fields[1];
    } else if (fields[0] == "cell" && fields[2] != "3") {
      // Lock, PDF and gear cells: a name and a description each.
      ASSERT_EQ(fields.size(), 5u);
      EXPECT_NE(fields[3], "") << "cell " << fields[1] << "," << fields[2];
      EXPECT_NE(fields[4], "") << "cell " << fields[1] << "," << fields[2];
      ++namedCells;
    }
  }
  EXPECT_EQ(headers, 4);
  EXPECT_EQ(namedCells, 12);
  // The reader walked every object as a screen reader does, the table's
  // cells among them (main fails the test on a critical warning it causes).
  EXPECT_GT(walkedObjects(tree), 16) << tree;
  const std::string expected[] = {
      "cell\t0\t0\tlocked\tlocked: give its password to convert it",
      "cell\t2\t0\tencrypted with AES\tencrypted with AES, which this program does not support",
      "cell\t1\t2\tpages: all\tpages: all",
      "cell\t3\t3\tno such file, or it cannot be read\tcannot open '" + (work / "missing.pdf") +
          "': no such file, or it cannot be read"};
  for (const std::string& line : expected) EXPECT_NE(tree.find(line + "\n"), std::string::npos) << line;

  namesTheEntriesAndAnnouncesAWrongPassword(
      window, [this](int row, const char* column) { return clickTableCell(row, column); },
      [this](GtkDialog* dialog, int response) { return clickResponse(dialog, response); });

  // A row unlocked, the row menu opened and closed with Escape, a run, and
  // the table read again: every cell still answers, and nothing on the way
  // logs a critical warning (main fails the test on one).
  GtkDialog* sheet = window->passwordDialog();
  ASSERT_TRUE(clickTableCell(0, "p"));
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(sheet)); }));
  gtk_entry_set_text(window->ownerPasswordEntry(), LogicFiles::kUser);
  ASSERT_TRUE(clickResponse(sheet, GTK_RESPONSE_OK));
  ASSERT_TRUE(pumpUntil([&] { return !shown(sheet); }));
  ASSERT_EQ(window->controller().row(0).encrypt, "2");
  // The sheet's grab may still hold the click that follows its closing on
  // a busy machine: the click is given again until the menu shows.
  auto menuShown = [&] { return window->rowMenu() && gtk_widget_get_mapped(GTK_WIDGET(window->rowMenu())); };
  bool menuUp = false;
  for (int attempt = 0; attempt < 5 && !menuUp; ++attempt) {
    ASSERT_TRUE(clickCell(window->table(), 1, window->column("Name"), 3));
    menuUp = pumpUntil(menuShown, 10);
  }
  ASSERT_TRUE(menuUp);
  typeKey(XK_Escape);
  ASSERT_TRUE(pumpUntil([&] { return window->rowMenu() == nullptr; }));
  TempFolder target;
  ASSERT_TRUE(convertInto(target.path()));
  ASSERT_TRUE(pumpUntil([&] { return progressColumn()[1] == "four.pptx"; }));
  std::string after = reader.finish();
  EXPECT_GT(walkedObjects(after), 16) << after;
  for (const std::string& line :
       {std::string("cell\t0\t0\tunlocked\tunlocked"), std::string("cell\t1\t3\tfour.pptx\tconverted: ") + (target / "four.pptx")})
    EXPECT_NE(after.find(line + "\n"), std::string::npos) << line << "\n" << after;

  // The real folder and file choosers, shown and closed with Escape, then a
  // reader started anew, as an inspector or a test tool is, which takes
  // every object the bridge keeps: none of a chooser may be one the
  // toolkit has let go of (main fails the test on the critical warnings
  // such an object's state set gives). Twice: a chooser shown again
  // answers again. (A folder typed into the chooser closes it as Escape
  // does; RealFolderChooser types one.)
  desktop.choosers = &realDesktop;
  for (int round = 0; round < 2; ++round) {
    for (ConverterButton which : {ConverterButton::convert, ConverterButton::add}) {
      int answers = desktop.answered;
      ASSERT_TRUE(press(which));
      ASSERT_TRUE(pumpUntil([] { return shownChooser() != nullptr; })) << round;
      typeKey(XK_Escape);
      ASSERT_TRUE(pumpUntil([&] { return desktop.answered > answers && !shownChooser(); })) << round;
    }
    std::string again = accessibilityTree();
    EXPECT_GT(walkedObjects(again), 16) << again;
  }
  EXPECT_EQ(rows(), 4);
}

// The first field takes the user password too (an RC4 file with a 128-bit
// key); the sheet's button says what it does, its entries have names and
// its message is an alert; a long name without spaces wraps inside the
// window's width; an unlocked row's padlock only selects its row.
TEST_F(WindowTest, EitherPasswordInTheFirstFieldAndALongNameWraps) {
  std::string longName = work / (std::string(200, 'x') + ".pdf");
  writeFile(longName, readFile(files->rc4v2));
  ASSERT_TRUE(add({files->rc4v2, longName}));
  GtkDialog* sheet = window->passwordDialog();
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(gtk_dialog_get_widget_for_response(sheet, GTK_RESPONSE_OK))),
               "_Unlock");
  EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(GTK_WIDGET(window->ownerPasswordEntry()))),
               "Owner password");
  EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(GTK_WIDGET(window->userPasswordEntry()))),
               "User password");
  EXPECT_EQ(atk_object_get_role(gtk_widget_get_accessible(GTK_WIDGET(window->passwordMessageLabel()))),
            ATK_ROLE_ALERT);

  ASSERT_TRUE(clickTableCell(0, "p"));
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(sheet)); }));
  pump(100);
  ASSERT_EQ(gtk_window_get_focus(GTK_WINDOW(sheet)), GTK_WIDGET(window->ownerPasswordEntry()));
  typeText(LogicFiles::kUser);
  typeKey(XK_Return);
  ASSERT_TRUE(pumpUntil([&] { return !shown(sheet); }));
  EXPECT_EQ(picture(0, ConverterWindow::kStateIcon), window->icon("/unlock.ico"));
  EXPECT_EQ(window->controller().row(0).ownerPassword, LogicFiles::kUser);
  EXPECT_EQ(text(0, ConverterWindow::kPagesDescription), "pages: all");
  EXPECT_EQ(text(0, ConverterWindow::kStateName), "unlocked");

  // The open padlock: the row selected, nothing opened.
  ASSERT_TRUE(clickTableCell(1, "Name"));
  ASSERT_TRUE(clickTableCell(0, "p"));
  pump(100);
  EXPECT_TRUE(desktop.opened.empty());
  EXPECT_FALSE(shown(sheet));
  GtkTreeSelection* selection = gtk_tree_view_get_selection(window->table());
  EXPECT_EQ(gtk_tree_selection_count_selected_rows(selection), 1);
  GtkTreePath* first = gtk_tree_path_new_from_indices(0, -1);
  EXPECT_TRUE(gtk_tree_selection_path_is_selected(selection, first));
  gtk_tree_path_free(first);

  ASSERT_TRUE(clickTableCell(1, "p"));
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(sheet)); }));
  pump(100);
  EXPECT_LE(gtk_widget_get_allocated_width(GTK_WIDGET(sheet)),
            gtk_widget_get_allocated_width(GTK_WIDGET(window->window())));
  screenshot(GTK_WIDGET(sheet), "password-dialog-long-name.png");
  ASSERT_TRUE(clickResponse(sheet, GTK_RESPONSE_CANCEL));
}

// The text renderer of a table column.
GtkCellRenderer* rendererOf(GtkTreeViewColumn* column) {
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
  GtkCellRenderer* first = cells ? GTK_CELL_RENDERER(cells->data) : nullptr;
  g_list_free(cells);
  return first;
}

// The width of text in the table's font, in pixels.
int textPixels(GtkTreeView* table, const std::string& shown) {
  PangoLayout* layout = gtk_widget_create_pango_layout(GTK_WIDGET(table), shown.c_str());
  int width = 0;
  pango_layout_get_pixel_size(layout, &width, nullptr);
  g_object_unref(layout);
  return width;
}

// The table lays itself out once the main loop is idle: the widths are
// read once they stay the same.
void settleColumns(ConverterWindow* window) {
  int last = -1, still = 0;
  for (int tries = 0; tries < 200 && still < 3; ++tries) {
    pump(20);
    int now = gtk_tree_view_column_get_width(window->column("Name")) * 10000 +
              gtk_tree_view_column_get_width(window->column("Progress"));
    still = now == last ? still + 1 : 0;
    last = now;
  }
}

// True when row's cell in column shows its text whole, without an
// ellipsis.
bool shownWhole(ConverterWindow* window, int row, const char* column, const std::string& shown) {
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  GdkRectangle cell;
  gtk_tree_view_get_cell_area(window->table(), path, window->column(column), &cell);
  gtk_tree_path_free(path);
  int xpad = 0;
  g_object_get(rendererOf(window->column(column)), "xpad", &xpad, nullptr);
  return cell.width >= textPixels(window->table(), shown) + 2 * xpad;
}

// A long result name takes no room from the names: each Name cell keeps
// the end of its file name in sight (a middle ellipsis gives each side
// about half of the cell), before the run, after it and after Clear, when
// the columns have their first widths back.
TEST_F(WindowTest, NamesStayReadableBesideALongResult) {
  std::string three = readFile(appFixture("three-pages.pdf"));
  std::vector<std::string> paths;
  for (const std::string& name : {std::string("first-report.pdf"), std::string(115, 'r') + ".pdf",
                                  std::string("quarterly-figures.pdf")}) {
    writeFile(work / name, three);
    paths.push_back(work / name);
  }
  GtkTreeView* table = window->table();
  for (const char* id : {"Name", "Progress"}) {
    PangoEllipsizeMode mode = PANGO_ELLIPSIZE_NONE;
    g_object_get(rendererOf(window->column(id)), "ellipsize", &mode, nullptr);
    EXPECT_EQ(mode, PANGO_ELLIPSIZE_MIDDLE) << id;
  }
  auto pixels = [&](const std::string& shown) { return textPixels(table, shown); };
  auto namesReadable = [&](const char* when) {
    SCOPED_TRACE(when);
    int xpad = 0;
    g_object_get(rendererOf(window->column("Name")), "xpad", &xpad, nullptr);
    for (int row = 0; row < rows(); ++row) {
      GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
      GdkRectangle cell;
      gtk_tree_view_get_cell_area(table, path, window->column("Name"), &cell);
      gtk_tree_path_free(path);
      std::string name = text(row, ConverterWindow::kName);
      std::string file = name.substr(name.rfind('/') + 1);
      int half = (cell.width - 2 * xpad - pixels("\u2026")) / 2;
      EXPECT_GE(half, pixels(file.substr(file.size() - 12))) << file << ": " << cell.width << " pixels";
    }
  };
  auto settled = [&] { settleColumns(window); };
  ASSERT_TRUE(add(paths));
  settled();
  namesReadable("added");
  int nameWidth = gtk_tree_view_column_get_width(window->column("Name"));
  int progressWidth = gtk_tree_view_column_get_width(window->column("Progress"));

  TempFolder target;
  ASSERT_TRUE(convertInto(target.path()));
  ASSERT_EQ(text(1, ConverterWindow::kProgress), std::string(115, 'r') + ".pptx");
  settled();
  namesReadable("converted");
  EXPECT_GE(gtk_tree_view_column_get_width(window->column("Name")),
            gtk_tree_view_column_get_min_width(window->column("Name")));
  screenshot(GTK_WIDGET(window->window()), "window-long-result-name.png");

  ASSERT_TRUE(press(ConverterButton::clear));
  ASSERT_TRUE(add(paths));
  settled();
  namesReadable("cleared and added again");
  EXPECT_EQ(gtk_tree_view_column_get_width(window->column("Name")), nameWidth);
  EXPECT_EQ(gtk_tree_view_column_get_width(window->column("Progress")), progressWidth);
}

// A reason is read in the table itself at the window's default size,
// without the file's name its row shows already; the tooltip and the
// description keep the whole sentence. A file that opens without pages is
// marked as soon as it is added. A wider window widens the reasons' column
// too; a reason too long for the window loses its middle only once the
// names are down to their least width.
TEST_F(WindowTest, ReasonsAreReadInTheTableAndTheirColumnGrows) {
  writeFile(work / "fake.pdf", "plain text, not a PDF");
  ASSERT_EQ(::mkfifo((work / "pipe.pdf").c_str(), 0600), 0);
  ASSERT_TRUE(add({work / "missing.pdf", work / "fake.pdf", files->noPages, files->four, work / "pipe.pdf"}));
  settleColumns(window);
  const std::string pipeReason = "a pipe, which cannot be read twice as a PDF file must be: save it to a file first";
  const struct {
    std::string cell;
    std::string tooltip;
  } expected[] = {
      {"no such file, or it cannot be read",
       "cannot open '" + (work / "missing.pdf") + "': no such file, or it cannot be read"},
      {"not a PDF file: it has no \"%PDF-\" header",
       "'" + (work / "fake.pdf") + "' is not a PDF file: it has no \"%PDF-\" header"},
      {"it has no pages", "'" + files->noPages + "' has no pages"},
      {"", ""},
      {pipeReason, "'" + (work / "pipe.pdf") + "' is " + pipeReason},
  };
  ASSERT_EQ(rows(), 5);
  for (int row = 0; row < 5; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(text(row, ConverterWindow::kProgress), expected[row].cell);
    EXPECT_EQ(text(row, ConverterWindow::kProgressDescription), expected[row].tooltip);
  }
  EXPECT_EQ(picture(2, ConverterWindow::kStateIcon), window->icon("/normal.ico"));
  // The reasons the program gives whole at the default size; the longest
  // cut only with the names at their least width.
  for (int row : {0, 1, 2}) EXPECT_TRUE(shownWhole(window, row, "Progress", expected[row].cell)) << row;
  int nameWidth = gtk_tree_view_column_get_width(window->column("Name"));
  int progressWidth = gtk_tree_view_column_get_width(window->column("Progress"));
  EXPECT_TRUE(shownWhole(window, 4, "Progress", pipeReason) ||
              nameWidth == gtk_tree_view_column_get_min_width(window->column("Name")))
      << nameWidth << " " << progressWidth;
  screenshot(GTK_WIDGET(window->window()), "window-reasons-default-size.png");

  int width = 0, height = 0;
  gtk_window_get_size(window->window(), &width, &height);
  // Kept on the screen, whose part the screenshot takes.
  gtk_window_move(window->window(), 0, 0);
  gtk_window_resize(window->window(), width + 500, height);
  ASSERT_TRUE(pumpUntil([&] {
    int now = 0;
    gtk_window_get_size(window->window(), &now, nullptr);
    return now == width + 500;
  }));
  settleColumns(window);
  EXPECT_GT(gtk_tree_view_column_get_width(window->column("Progress")), progressWidth);
  EXPECT_GE(gtk_tree_view_column_get_width(window->column("Name")), nameWidth);
  EXPECT_TRUE(shownWhole(window, 4, "Progress", pipeReason));
  screenshot(GTK_WIDGET(window->window()), "window-widened-reasons.png");
}

// How far the table passes the visible part of its window, in pixels: its
// columns' widths together, and the width the table scrolls over, beyond
// what the window shows of it. 0 when it fits.
int tableOverflow(ConverterWindow* window) {
  GtkAdjustment* across = gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(window->table()));
  int page = static_cast<int>(gtk_adjustment_get_page_size(across));
  int columns = 0;
  for (const char* id : {"p", "Name", "set", "Progress"}) columns += gtk_tree_view_column_get_width(window->column(id));
  int scrolled = static_cast<int>(gtk_adjustment_get_upper(across));
  return std::max(0, std::max(columns, scrolled) - page);
}

// Resizes the window to width and waits until the table has settled.
void resizeTo(ConverterWindow* window, int width) {
  int height = 0;
  gtk_window_get_size(window->window(), nullptr, &height);
  gtk_window_resize(window->window(), width, height);
  pumpUntil([&] {
    int now = 0;
    gtk_window_get_size(window->window(), &now, nullptr);
    return now == width;
  });
  settleColumns(window);
}

// The table fits its window whatever its texts: a wider window gives the
// Progress column room for a long result name or reason, a narrower one
// takes it back, and the table never scrolls sideways while its columns
// can still give up room; at the first size again the columns have their
// first widths.
TEST_F(WindowTest, TheTableFitsItsWindowWidenedAndNarrowed) {
  std::string three = readFile(appFixture("three-pages.pdf"));
  std::vector<std::string> paths;
  // A result name of 116 characters.
  for (const std::string& name :
       {std::string("first-report.pdf"), std::string(111, 'r') + ".pdf", std::string("quarterly-figures.pdf")}) {
    writeFile(work / name, three);
    paths.push_back(work / name);
  }
  ASSERT_EQ(::mkfifo((work / "pipe.pdf").c_str(), 0600), 0);
  gtk_window_move(window->window(), 0, 0);
  int first = 0;
  gtk_window_get_size(window->window(), &first, nullptr);
  const struct {
    const char* what;
    std::vector<std::string> files;
    bool converted;
    const char* screenshotName;
  } cases[] = {
      {"a long result name", paths, true, "long-result"},
      {"a pipe's reason", {files->four, work / "pipe.pdf"}, false, "pipe-reason"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(add(c.files));
    if (c.converted) {
      TempFolder target;
      ASSERT_TRUE(convertInto(target.path()));
      ASSERT_EQ(text(1, ConverterWindow::kProgress), std::string(111, 'r') + ".pptx");
    }
    settleColumns(window);
    EXPECT_EQ(tableOverflow(window), 0) << "at first";
    int nameWidth = gtk_tree_view_column_get_width(window->column("Name"));
    int progressWidth = gtk_tree_view_column_get_width(window->column("Progress"));
    for (int width : {first + 520, first + 260, first, first - 40}) {
      resizeTo(window, width);
      SCOPED_TRACE(width);
      int now = 0;
      gtk_window_get_size(window->window(), &now, nullptr);
      ASSERT_EQ(now, width);
      EXPECT_EQ(tableOverflow(window), 0) << "Name " << gtk_tree_view_column_get_width(window->column("Name"))
                                          << ", Progress "
                                          << gtk_tree_view_column_get_width(window->column("Progress"));
      if (width == first + 520) {
        EXPECT_GT(gtk_tree_view_column_get_width(window->column("Progress")), progressWidth);
        screenshot(GTK_WIDGET(window->window()), std::string("window-widened-") + c.screenshotName + ".png");
      }
      if (width == first) {
        EXPECT_EQ(gtk_tree_view_column_get_width(window->column("Name")), nameWidth);
        EXPECT_EQ(gtk_tree_view_column_get_width(window->column("Progress")), progressWidth);
        screenshot(GTK_WIDGET(window->window()), std::string("window-narrowed-") + c.screenshotName + ".png");
      }
    }
    resizeTo(window, first);
    ASSERT_TRUE(press(ConverterButton::clear));
    pump(100);
  }
}

// How many times part occurs in text.
size_t timesIn(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// A reason that names a folder says what happened first, then the folder
// by its last part, so that the cell says it at the window's first size; a
// full disk under the program's work folder says it is that folder. The
// tooltips and the screen readers' descriptions of the Name, Pages and
// Progress cells name each path once.
TEST_F(WindowTest, FolderReasonsSayWhatHappenedFirstAndPathsOnce) {
  writeFile(work / "fake.pdf", "plain text, not a PDF");
  ASSERT_TRUE(add({work / "fake.pdf", work / "missing.pdf", files->noPages}));
  AtkObject* table = gtk_widget_get_accessible(GTK_WIDGET(window->table()));
  auto pathsOnce = [&](const char* when) {
    SCOPED_TRACE(when);
    for (int row = 0; row < rows(); ++row) {
      std::string path = shownName(window->controller().row(row).name);
      const struct {
        const char* column;
        int storeColumn;
        int atkColumn;
        size_t least;  // the Name cell's says its path; the others may
      } cells[] = {{"Name", ConverterWindow::kNameDescription, 1, 1},
                   {"set", ConverterWindow::kPagesDescription, 2, 0},
                   {"Progress", ConverterWindow::kProgressDescription, 3, 0}};
      for (const auto& cell : cells) {
        std::string tooltip = window->controller().cellDescription(row, cell.column);
        std::string stored = text(row, cell.storeColumn);
        AtkObject* accessible = atk_table_ref_at(ATK_TABLE(table), row, cell.atkColumn);
        const char* read = accessible ? atk_object_get_description(accessible) : nullptr;
        std::string described = read ? read : "";
        if (accessible) g_object_unref(accessible);
        for (const std::string& said : {tooltip, stored, described}) {
          size_t times = timesIn(said, path);
          EXPECT_LE(times, 1u) << row << " " << cell.column << ": " << said;
          EXPECT_GE(times, cell.least) << row << " " << cell.column << ": " << said;
        }
      }
    }
  };
  pathsOnce("added");
  EXPECT_EQ(text(0, ConverterWindow::kNameDescription),
            shownName(work / "fake.pdf") + ": not a PDF file: it has no \"%PDF-\" header");

  TempFolder outside;
  const std::string board = outside / "Board 2026";
  ASSERT_EQ(::mkdir(board.c_str(), 0755), 0);
  std::string workFolder = getWorkDirectory();
  while (workFolder.size() > 1 && workFolder.back() == '/') workFolder.pop_back();
  ConversionResult outputFull;
  outputFull.outcome = exportDestinationFailed;
  outputFull.status.destinationFolder = board + "/";
  outputFull.status.destinationError = ENOSPC;
  ConversionResult workFull;
  workFull.outcome = exportPicturesFailed;
  workFull.status.pictureFolder = workFolder + "/lumo2pptx-work-abcdef/tmpimg/";
  workFull.status.pictureError = ENOSPC;
  const struct {
    const char* what;
    ConversionResult full;
    std::string cell;     // what the Progress cells show
    std::string tooltip;  // and their tooltips
    std::string message;
    const char* screenshotName;
  } cases[] = {
      {"the output folder", outputFull, "not converted: disk full ('Board 2026')",
       "not converted: disk full ('" + board + "')", "The disk holding '" + board + "' is full.",
       "window-reason-output-folder-full.png"},
      {"the work folder", workFull, "not converted: disk full (the program's work folder)",
       "not converted: disk full (the program's work folder '" + workFolder + "')",
       "The disk holding the program's work folder '" + workFolder + "' is full.",
       "window-reason-work-folder-full.png"},
  };
  ASSERT_TRUE(press(ConverterButton::clear));
  ASSERT_TRUE(add({files->four, copyInFolder(sources, files->four, 1)}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ConversionResult full = c.full;
    intercept = [full](const EXP_WORD_PARAM&, ConversionResult& result) {
      result = full;
      return true;
    };
    desktop.folder = board;
    ASSERT_TRUE(press(ConverterButton::convert));
    EXPECT_EQ(dismissMessage(), c.message + " The conversion stopped; 1 more file was not converted.");
    ASSERT_TRUE(pumpUntil([&] { return !window->controller().running(); }));
    settleColumns(window);
    for (int row = 0; row < 2; ++row) {
      EXPECT_EQ(text(row, ConverterWindow::kProgress), c.cell) << row;
      EXPECT_EQ(text(row, ConverterWindow::kProgressDescription), c.tooltip) << row;
      EXPECT_EQ(text(row, ConverterWindow::kNameDescription),
                shownName(window->controller().row(row).name) + ": " + c.cell)
          << row;
      // Whole in its cell at the window's first size.
      EXPECT_TRUE(shownWhole(window, row, "Progress", c.cell)) << row;
    }
    pathsOnce(c.what);
    screenshot(GTK_WIDGET(window->window()), c.screenshotName);
  }
}

// A dropped folder whose PDF files all sit in its subfolders says so, and
// how many there are, instead of being called empty.
TEST_F(WindowTest, AFolderOfSubfoldersSaysWhereItsFilesAre) {
  TempFolder dropped;
  std::string three = readFile(appFixture("three-pages.pdf"));
  for (const char* sub : {"2024", "2025", "2025/spring"}) ::mkdir((dropped / sub).c_str(), 0755);
  writeFile(dropped / "notes.txt", "notes");
  for (const char* name : {"2024/a.pdf", "2025/b.pdf", "2025/spring/c.pdf"}) writeFile(dropped / name, three);
  ASSERT_TRUE(dropOnTable({uriOf(dropped.path())}));
  ASSERT_TRUE(pumpUntil([&] { return shownMessages().size() == 1; }));
  screenshot(GTK_WIDGET(shownMessages()[0]), "notice-folder-of-subfolders.png");
  std::string name = dropped.path().substr(dropped.path().rfind('/') + 1);
  EXPECT_EQ(dismissMessage(), "not added: 1 folder with its PDF files in subfolders | " + name +
                                  ": no PDF files at its top level; 3 in its subfolders");
  EXPECT_EQ(rows(), 0);
}

// A folder of many subfolders, files and no PDF file but one deep inside:
// the folder, and the PDF's path.
std::string manySubfolders(const TempFolder& root, const std::string& pdf) {
  const int kFolders = 100;
  const int kFilesEach = 400;
  std::string top = root / "photos";
  ::mkdir(top.c_str(), 0755);
  for (int f = 0; f < kFolders; ++f) {
    std::string folder = top + "/album" + std::to_string(f);
    ::mkdir(folder.c_str(), 0755);
    for (int k = 0; k < kFilesEach; ++k) {
      int fd = ::open((folder + "/picture" + std::to_string(k) + ".jpg").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd >= 0) ::close(fd);
    }
  }
  ::mkdir((top + "/album42/scans").c_str(), 0755);
  writeFile(top + "/album42/scans/report.pdf", pdf);
  return top;
}

// The longest the main loop went without serving a timeout source of a
// few milliseconds, in microseconds, from start() on.
class LoopProbe {
 public:
  void start() {
    last = g_get_monotonic_time();
    longest = 0;
    source = g_timeout_add(5, tick, this);
  }
  gint64 stop() {
    if (source) g_source_remove(source);
    source = 0;
    return longest;
  }
  ~LoopProbe() { stop(); }

 private:
  static gboolean tick(gpointer data) {
    LoopProbe* self = static_cast<LoopProbe*>(data);
    gint64 now = g_get_monotonic_time();
    self->longest = std::max(self->longest, now - self->last);
    self->last = now;
    return G_SOURCE_CONTINUE;
  }
  gint64 last = 0;
  gint64 longest = 0;
  guint source = 0;
};

// A dropped folder whose only PDF file lies among 40,000 files of a
// hundred subfolders: the drop returns to the main loop before the files
// are counted (they are counted apart from it), and the notice comes when
// they are. The loop's longest gap meanwhile is printed, not bounded: a
// time depends on the machine's load.
TEST_F(WindowTest, ADropOfManySubfoldersKeepsTheWindowAnswering) {
  TempFolder root;
  std::string dropped = manySubfolders(root, readFile(appFixture("three-pages.pdf")));
  const std::string notice =
      "not added: 1 folder with its PDF files in subfolders | photos: no PDF files at its top level; 1 in its "
      "subfolders";
  ASSERT_TRUE(dropOnTable({uriOf(dropped)}));
  ASSERT_TRUE(pumpUntil([&] { return shownMessages().size() == 1; }));
  screenshot(GTK_WIDGET(shownMessages()[0]), "notice-folder-of-many-subfolders.png");
  EXPECT_EQ(dismissMessage(), notice);
  EXPECT_EQ(rows(), 0);

  // The probe runs from the drop's arrival (where a drag and the desktop's
  // "Open With" meet) until the count is in: not over the drag's own
  // windows, nor the notice's.
  LoopProbe probe;
  probe.start();
  window->controller().dropFiles({dropped});
  // Its count is owed to the main loop, which has not run since.
  EXPECT_TRUE(window->controller().countingFolders());
  ASSERT_TRUE(pumpUntil([&] { return !window->controller().countingFolders(); }));
  gint64 longest = probe.stop();
  std::printf("longest main-loop gap while a folder of 40,000 files was counted: %lld ms\n",
              static_cast<long long>(longest / 1000));
  EXPECT_EQ(dismissMessage(), notice);

  // Dropped twice, with a file beside it, and the window closed while the
  // subfolders are being counted: the file is added at once, and nothing
  // is shown or left running once the window has gone.
  window->controller().dropFiles({dropped, files->four});
  window->controller().dropFiles({dropped});
  EXPECT_EQ(rows(), 1);
  EXPECT_TRUE(window->controller().countingFolders());
  window->close();
  EXPECT_FALSE(window->controller().countingFolders());
  pump(200);
  EXPECT_TRUE(shownMessages().empty());
}

// lumo2pptx --version prints the version as pdf2pptx does, without a
// window, and About shows it.
TEST_F(WindowTest, KnowsItsVersion) {
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = -1;
  GError* error = nullptr;
  const gchar* argv[] = {LUMO2PPTX_PROGRAM, "--version", nullptr};
  ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err,
                           &status, &error))
      << (error ? error->message : "");
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << status;
  EXPECT_STREQ(out, "lumo2pptx " PROGRAM_VERSION "\n");
  EXPECT_STREQ(err, "");
  g_free(out);
  g_free(err);
  EXPECT_STREQ(kProgramVersion, PROGRAM_VERSION);

  application->showAbout();
  GtkAboutDialog* about = application->aboutDialog();
  ASSERT_NE(about, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(about)); }));
  EXPECT_STREQ(gtk_about_dialog_get_version(about), PROGRAM_VERSION);
  screenshot(GTK_WIDGET(about), "about-version.png");
  gtk_widget_destroy(GTK_WIDGET(about));
}

// The real folder chooser: it opens in the folder it is given, its button
// says "Convert", and a path typed into it with Enter chooses that folder;
// the same again when it is shown a second time (it is kept, hidden,
// between requests). (Its own test, app_gtk_chooser: the toolkit's
// completion of typed paths keeps a few strings for good, which the leak
// checker would report.)
TEST_F(WindowTest, RealFolderChooserOpensWhereToldAndTakesATypedPath) {
  // Small letters and digits only: typed key by key.
  std::string pid = std::to_string(::getpid());
  std::string one = "/tmp/lumo-chooser-one-" + pid;
  std::string two = "/tmp/lumo-chooser-two-" + pid;
  ASSERT_EQ(::mkdir(one.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(two.c_str(), 0755), 0);
  {
    GioDesktopServices services;
    const std::pair<std::string, std::string> rounds[] = {{one, two}, {two, one}};
    for (const auto& round : rounds) {
      const std::string& start = round.first;
      const std::string& typed = round.second;
      struct Answer {
        bool given = false;
        bool ok = false;
        std::string folder;
      } answer;
      services.chooseOutputFolder(window->window(), start + "/", [&answer](bool ok, const std::string& folder) {
        answer.given = true;
        answer.ok = ok;
        answer.folder = folder;
      });
      GtkWidget* chooser = nullptr;
      ASSERT_TRUE(pumpUntil([&] { return (chooser = shownChooser()) != nullptr; })) << start;
      std::string current;
      pumpUntil([&] {
        gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
        current = folder ? folder : "";
        g_free(folder);
        return current == start;
      }, 30);
      EXPECT_EQ(current, start);
      GtkWidget* accept = gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
      ASSERT_NE(accept, nullptr);
      EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(accept)), "_Convert");
      if (start == one) screenshot(chooser, "folder-chooser.png");
      typeText(typed);  // "/" opens the location field
      // Typed whole (its completion may add a "/") before Enter.
      EXPECT_TRUE(pumpUntil([&] {
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(chooser));
        std::string shown = focus && GTK_IS_ENTRY(focus) ? gtk_entry_get_text(GTK_ENTRY(focus)) : "";
        return shown == typed || shown == typed + "/";
      }, 30)) << typed;
      typeKey(XK_Return);
      ASSERT_TRUE(pumpUntil([&] { return answer.given && !shownChooser(); })) << typed;
      EXPECT_TRUE(answer.ok);
      std::string chosen = answer.folder;
      if (!chosen.empty() && chosen.back() == '/') chosen.pop_back();
      EXPECT_EQ(chosen, typed);
    }
  }
  ::rmdir(one.c_str());
  ::rmdir(two.c_str());
}

// Unlock… asks for each locked row in turn, the row selected; Escape
// skips one, which ends "locked"; then the run converts.
TEST_F(WindowTest, UnlockAsksForEveryLockedRowThenConverts) {
  std::string second = copyInFolder(sources, files->locked, 1);
  ASSERT_TRUE(add({files->locked, files->four, second}));
  TempFolder target;
  desktop.folder = target.path();
  ASSERT_TRUE(press(ConverterButton::convert));
  ASSERT_TRUE(pumpUntil([&] { return window->lockedRowsDialog() != nullptr; }));
  GtkDialog* question = window->lockedRowsDialog();
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(question)); }));
  EXPECT_EQ(said(GTK_MESSAGE_DIALOG(question)).substr(0, 18), "2 files are locked");
  ASSERT_TRUE(clickResponse(question, GTK_RESPONSE_ACCEPT));

  GtkDialog* sheet = window->passwordDialog();
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(sheet)) && selectedOnly(0); }));
  pump(100);
  typeText(LogicFiles::kUser);
  typeKey(XK_Return);
  // The next locked row's sheet, naming its file.
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(sheet)) && selectedOnly(2); }));
  EXPECT_EQ(window->controller().row(0).encrypt, "2");
  screenshot(GTK_WIDGET(window->window()), "window-unlocking-second-row.png");
  pump(100);
  typeKey(XK_Escape);
  ASSERT_TRUE(pumpUntil([&] { return desktop.folderPanels == 1 && !window->controller().running(); }));
  ASSERT_TRUE(pumpUntil([&] { return progressColumn()[1] == "four.pptx"; }));
  EXPECT_EQ(progressColumn(), (std::vector<std::string>{"locked.pptx", "four.pptx", "locked"}));
  // Before any folder was chosen the chooser opened beside the first PDF.
  EXPECT_EQ(desktop.folderStart, files->locked.substr(0, files->locked.rfind('/') + 1));
}

// Escape in the first sheet of an Unlock… series skips that row only, as
// Cancel does: the next locked row is asked for, and the skipped one stays
// "locked" while the others convert.
TEST_F(WindowTest, EscapeInTheFirstUnlockSheetSkipsOnlyItsRow) {
  std::string second = copyInFolder(sources, files->locked, 1);
  ASSERT_TRUE(add({files->locked, second}));
  TempFolder target;
  desktop.folder = target.path();
  ASSERT_TRUE(press(ConverterButton::convert));
  ASSERT_TRUE(pumpUntil([&] { return window->lockedRowsDialog() != nullptr; }));
  GtkDialog* question = window->lockedRowsDialog();
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(question)); }));
  ASSERT_TRUE(clickResponse(question, GTK_RESPONSE_ACCEPT));

  GtkDialog* sheet = window->passwordDialog();
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(sheet)) && selectedOnly(0); }));
  pump(100);
  typeKey(XK_Escape);
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(sheet)) && selectedOnly(1); }));
  EXPECT_EQ(window->controller().row(0).encrypt, "1");
  EXPECT_EQ(desktop.folderPanels, 0);
  pump(100);
  typeText(LogicFiles::kUser);
  typeKey(XK_Return);
  ASSERT_TRUE(pumpUntil([&] { return desktop.folderPanels == 1 && !window->controller().running(); }));
  ASSERT_TRUE(pumpUntil([&] { return progressColumn()[1] == "locked.pptx"; }));
  EXPECT_EQ(progressColumn(), (std::vector<std::string>{"locked", "locked.pptx"}));
}

// What cannot be converted says so as soon as it is checked; a file
// already listed is not listed again; a dropped folder gives its PDF files.
TEST_F(WindowTest, RowsSayWhyEarlyAndFoldersAndDuplicatesAreAdded) {
  writeFile(work / "fake.pdf", "plain text, not a PDF");
  ASSERT_TRUE(add({work / "fake.pdf", work / "missing.pdf"}));
  ASSERT_EQ(rows(), 2);
  EXPECT_EQ(progressColumn(), (std::vector<std::string>{"not a PDF file: it has no \"%PDF-\" header",
                                                        "no such file, or it cannot be read"}));
  EXPECT_EQ(buttonState(), "CRLAx");
  screenshot(GTK_WIDGET(window->window()), "window-reasons-before-convert.png");

  ASSERT_TRUE(add({work / "fake.pdf"}));
  EXPECT_EQ(dismissMessage(), "not added: 1 file already listed | fake.pdf");
  EXPECT_EQ(rows(), 2);

  TempFolder dropped;
  std::string three = readFile(appFixture("three-pages.pdf"));
  for (const char* name : {"b.pdf", "a.pdf", "notes.txt"}) writeFile(dropped / name, three);
  ASSERT_TRUE(dropOnTable({uriOf(dropped.path())}));
  ASSERT_TRUE(pumpUntil([&] { return rows() == 4 && !window->controller().checking(); }));
  EXPECT_EQ(window->controller().row(2).name, dropped / "a.pdf");
  EXPECT_EQ(window->controller().row(3).name, dropped / "b.pdf");
  pump(100);
  EXPECT_TRUE(shownMessages().empty());
}

// A right-click opens the row's menu; a double-click opens a converted
// row's result; a screen reader's "activate" on a lock or gear cell does
// what a click does.
TEST_F(WindowTest, RightClickDoubleClickAndActivate) {
  ASSERT_TRUE(add({files->four, copyInFolder(sources, files->four, 1)}));
  ASSERT_TRUE(clickTableCell(0, "Name"));
  ASSERT_TRUE(clickCell(window->table(), 1, window->column("Name"), 3));
  ASSERT_TRUE(pumpUntil([&] { return window->rowMenu() && gtk_widget_get_mapped(GTK_WIDGET(window->rowMenu())); }));
  GtkTreeSelection* selection = gtk_tree_view_get_selection(window->table());
  GtkTreePath* second = gtk_tree_path_new_from_indices(1, -1);
  EXPECT_TRUE(gtk_tree_selection_path_is_selected(selection, second));
  gtk_tree_path_free(second);
  EXPECT_NE(menuItem(window->rowMenu(), "_Pages…"), nullptr);
  screenshot(GTK_WIDGET(gtk_widget_get_toplevel(GTK_WIDGET(window->rowMenu()))), "row-menu-right-click.png");
  typeKey(XK_Escape);
  ASSERT_TRUE(pumpUntil([&] { return window->rowMenu() == nullptr; }));

  TempFolder target;
  ASSERT_TRUE(convertInto(target.path()));
  ASSERT_EQ(progressColumn(), (std::vector<std::string>{"four.pptx", "four(1).pptx"}));
  desktop.opened.clear();
  ASSERT_TRUE(clickCell(window->table(), 1, window->column("Name"), 1, 2));
  ASSERT_TRUE(pumpUntil([&] { return !desktop.opened.empty(); }));
  pump(100);
  EXPECT_EQ(desktop.opened, std::vector<std::string>{uriOf(target / "four(1).pptx")});

  ASSERT_TRUE(add({files->locked}));
  AtkObject* table = gtk_widget_get_accessible(GTK_WIDGET(window->table()));
  auto activate = [&](int row, int column) {
    AtkObject* cell = atk_table_ref_at(ATK_TABLE(table), row, column);
    bool done = false;
    if (cell && ATK_IS_ACTION(cell)) {
      for (int i = 0; i < atk_action_get_n_actions(ATK_ACTION(cell)); ++i) {
        if (std::string(atk_action_get_name(ATK_ACTION(cell), i)) == "activate")
          done = atk_action_do_action(ATK_ACTION(cell), i);
      }
    }
    if (cell) g_object_unref(cell);
    return done;
  };
  GtkDialog* sheet = window->passwordDialog();
  ASSERT_TRUE(activate(2, 0));
  ASSERT_TRUE(pumpUntil([&] { return shown(sheet); }));
  ASSERT_TRUE(clickResponse(sheet, GTK_RESPONSE_CANCEL));
  ASSERT_TRUE(pumpUntil([&] { return !shown(sheet); }));
  GtkDialog* range = window->pageRangeDialog();
  ASSERT_TRUE(activate(0, 2));
  ASSERT_TRUE(pumpUntil([&] { return shown(range); }));
  EXPECT_STREQ(gtk_label_get_text(window->rangeFileNameLabel()), "four.pdf");
  ASSERT_TRUE(clickResponse(range, GTK_RESPONSE_CANCEL));
}

// The row menu goes cleanly however it ends: opened again while it is up
// (the menu key, as a screen reader may send it), closed with Escape, and
// closed just before the window is. Nothing logs a critical warning (main
// fails the test on one), nothing is touched after it has gone.
TEST_F(WindowTest, TheRowMenuGoesCleanly) {
  ASSERT_TRUE(add({files->four, copyInFolder(sources, files->four, 1)}));
  ASSERT_TRUE(clickCell(window->table(), 0, window->column("Name"), 3));
  ASSERT_TRUE(pumpUntil([&] { return window->rowMenu() && gtk_widget_get_mapped(GTK_WIDGET(window->rowMenu())); }));
  gboolean handled = FALSE;
  g_signal_emit_by_name(window->table(), "popup-menu", &handled);
  ASSERT_TRUE(pumpUntil([&] { return window->rowMenu() && gtk_widget_get_mapped(GTK_WIDGET(window->rowMenu())); }));
  pump(200);
  typeKey(XK_Escape);
  ASSERT_TRUE(pumpUntil([&] { return window->rowMenu() == nullptr; }));
  pump(100);

  ASSERT_TRUE(clickCell(window->table(), 1, window->column("Name"), 3));
  ASSERT_TRUE(pumpUntil([&] { return window->rowMenu() && gtk_widget_get_mapped(GTK_WIDGET(window->rowMenu())); }));
  typeKey(XK_Escape);
  ASSERT_EQ(window->rowMenu(), nullptr);
  window->close();
  pump(200);
}

// The relative luminance of a colour, and the contrast of two.
double luminance(const GdkRGBA& c) {
  auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}
double contrast(const GdkRGBA& a, const GdkRGBA& b) {
  double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The buttons name their keys; the dialogs' messages are readable on the
// light and the dark theme (4.5:1 at least); the page-range dialog says
// "Apply" and names its entry.
TEST_F(WindowTest, ShortcutsAreShownAndMessagesAreReadable) {
  const std::pair<ConverterButton, const char*> keys[] = {{ConverterButton::add, "Ctrl+O"},
                                                          {ConverterButton::remove, "Delete"},
                                                          {ConverterButton::convert, "Ctrl+Enter"},
                                                          {ConverterButton::cancel, "Escape"}};
  for (const auto& each : keys) {
    gchar* tip = gtk_widget_get_tooltip_text(window->button(each.first));
    EXPECT_NE(std::string(tip ? tip : "").find(each.second), std::string::npos) << each.second;
    g_free(tip);
  }
  GtkDialog* range = window->pageRangeDialog();
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(gtk_dialog_get_widget_for_response(range, GTK_RESPONSE_OK))),
               "_Apply");
  EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(GTK_WIDGET(window->pageRangeEntry()))),
               "Pages to convert");
  EXPECT_EQ(atk_object_get_role(gtk_widget_get_accessible(GTK_WIDGET(window->rangeMessageLabel()))), ATK_ROLE_ALERT);

  // The dark variant of the theme laid over the light one for the screen,
  // as choosing it in the desktop's settings does.
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window->window()));
  GtkCssProvider* darkTheme = gtk_css_provider_get_named("Adwaita", "dark");
  ASSERT_NE(darkTheme, nullptr);
  for (int dark : {0, 1}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    if (dark)
      gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(darkTheme),
                                                GTK_STYLE_PROVIDER_PRIORITY_SETTINGS);
    pump(100);
    GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(window->passwordMessageLabel()));
    GdkRGBA text, background;
    gtk_style_context_get_color(style, gtk_style_context_get_state(style), &text);
    ASSERT_TRUE(gtk_style_context_lookup_color(style, "theme_bg_color", &background));
    auto named = [](const GdkRGBA& colour) {
      gchar* spelled = gdk_rgba_to_string(&colour);
      std::string copy = spelled;
      g_free(spelled);
      return copy;
    };
    EXPECT_GE(contrast(text, background), 4.5) << named(text) << " on " << named(background);
  }
  gtk_style_context_remove_provider_for_screen(screen, GTK_STYLE_PROVIDER(darkTheme));
  pump(100);
}

// A tmpfs mounted at a folder of the test's own, in the process's own
// mount namespace (main enters one when LUMO_TEST_MOUNT_NAMESPACE is set,
// as app_gtk_full_disk does), so nothing outside sees it.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& at) : at(at) {
    mounted = ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=2m") == 0;
  }
  ~SmallDisk() {
    if (mounted) ::umount2(at.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool ok() const { return mounted; }
  // Fills the disk to its last block, then frees room bytes (whole
  // blocks); false when the disk does not then have exactly that room.
  bool leave(long long room) {
    std::string filler = at + "/.filler";
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    std::vector<char> block(65536, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    struct stat st;
    bool done = ::fstat(fd, &st) == 0 && ::ftruncate(fd, st.st_size - room) == 0;
    ::close(fd);
    struct statvfs fs;
    return done && ::statvfs(at.c_str(), &fs) == 0 &&
           static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize) == room;
  }

 private:
  std::string at;
  bool mounted = false;
};

// Five files converted onto a disk that fills up: the first package it
// refuses stops the run with one message naming the folder, whether a few
// kilobytes are left or room for one small package; the failing row and
// every row after it say so of themselves.
TEST_F(WindowTest, FullDiskStopsTheRunOnceWhateverRoomIsLeft) {
  TempFolder mountPoint;
  SmallDisk disk(mountPoint.path());
  if (!disk.ok()) SKIP_OR_FAIL_FOR_MISSING("no tmpfs can be mounted here, not even in a user and mount namespace");
  std::vector<std::string> paths = {files->four};
  for (int k = 1; k <= 4; ++k) paths.push_back(copyInFolder(sources, files->four, k));
  ASSERT_TRUE(add(paths));
  // The size of one package, learnt where there is room.
  EXP_WORD_PARAM param;
  param.srcPath = files->four;
  param.dstPath = work / "measured.pptx";
  param.mode = 1;
  ASSERT_EQ(DllExportWord(param, nullptr), exportFinished);
  long long packageSize = static_cast<long long>(readFile(param.dstPath).size());
  ASSERT_GT(packageSize, 8192);
  const long long kBlock = 4096;
  long long blocksForOne = (packageSize + kBlock - 1) / kBlock * kBlock;

  const std::string reason =
      "not converted: disk full ('" + mountPoint.path().substr(mountPoint.path().rfind('/') + 1) + "')";
  const std::string tooltip = "not converted: disk full ('" + mountPoint.path() + "')";
  const struct {
    const char* what;
    long long room;
    std::vector<std::string> shown;  // the Progress cells afterwards
    const char* left;                // how the message counts the rows not reached
    const char* screenshotName;
  } cases[] = {
      {"4 KB free", kBlock, {reason, reason, reason, reason, reason}, "4 more files were", "full-disk-4k-free.png"},
      {"room for one package", blocksForOne + kBlock, {"four.pptx", reason, reason, reason, reason},
       "3 more files were", "full-disk-room-for-one.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(disk.leave(c.room));
    desktop.folder = mountPoint.path();
    ASSERT_TRUE(press(ConverterButton::convert));
    ASSERT_TRUE(pumpUntil([&] { return shownMessages().size() == 1; }));
    // Nothing more comes while the message waits.
    pump(500);
    EXPECT_EQ(shownMessages().size(), 1u);
    screenshot(GTK_WIDGET(shownMessages()[0]), std::string("message-") + c.screenshotName);
    EXPECT_EQ(dismissMessage(), "The disk holding '" + mountPoint.path() + "' is full. The conversion stopped; " +
                                    c.left + " not converted.");
    ASSERT_TRUE(pumpUntil([&] { return !window->controller().running(); }));
    pump(300);
    EXPECT_TRUE(shownMessages().empty());
    EXPECT_EQ(progressColumn(), c.shown);
    for (int row = 0; row < rows(); ++row) {
      if (c.shown[row] == reason) {
        EXPECT_EQ(text(row, ConverterWindow::kProgressDescription), tooltip) << row;
      }
    }
    screenshot(GTK_WIDGET(window->window()), std::string("window-") + c.screenshotName);
    ::unlink((mountPoint / "four.pptx").c_str());
  }
}

// A thousand files dropped at once: the rows come at once, "checking…",
// and the files are opened off the main thread while the main loop goes
// on. The longest stall of the main loop is measured and printed.
TEST(WindowDrop, AThousandFilesKeepTheWindowResponsive) {
  conversionCancelFlag().store(false);
  const LogicFiles& files = logicFiles();
  TempFolder folder;
  std::string four = readFile(files.four);
  std::vector<std::string> uris;
  for (int i = 0; i < 1000; ++i) {
    std::string path = folder / ("file" + std::to_string(i) + ".pdf");
    writeFile(path, four);
    uris.push_back(uriOf(path));
  }
  std::mutex lock;
  std::thread::id mainThread = std::this_thread::get_id();
  int probedOnMain = 0;
  int probed = 0;
  // The last file's check waits until the window has shown its row still
  // being checked, however fast the others went.
  std::atomic<bool> lastRowSeenChecking(false);
  const std::string lastName = "/file999.pdf";
  FakeDesktop desktop;
  ConverterApplication application(desktop, G_APPLICATION_NON_UNIQUE, convertWithDriver,
                                   [&](const std::string& path) {
                                     {
                                       std::lock_guard<std::mutex> hold(lock);
                                       ++probed;
                                       if (std::this_thread::get_id() == mainThread) ++probedOnMain;
                                     }
                                     auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                                     bool last = path.size() > lastName.size() &&
                                                 path.compare(path.size() - lastName.size(), lastName.size(),
                                                              lastName) == 0;
                                     while (last && !lastRowSeenChecking.load() &&
                                            std::chrono::steady_clock::now() < limit)
                                       std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                     return checkFile(path);
                                   });
  ASSERT_TRUE(application.start());
  ConverterWindow* window = application.window();
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window->window())); }));

  UriDragSource source(uris);
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(source.widget()); }));
  pump(200);
  // The drop and everything after it, one main-loop iteration at a time.
  using Clock = std::chrono::steady_clock;
  Clock::duration longest = Clock::duration::zero();
  int checkingRowsSeen = 0;
  auto timedPump = [&](int ms) {
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    do {
      auto start = Clock::now();
      bool more = g_main_context_iteration(nullptr, FALSE);
      longest = std::max(longest, Clock::now() - start);
      if (!more) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (Clock::now() < until);
  };
  GtkAllocation a, b;
  gtk_widget_get_allocation(source.widget(), &a);
  gtk_widget_get_allocation(GTK_WIDGET(window->table()), &b);
  int x0, y0, x1, y1;
  ASSERT_TRUE(screenPoint(source.widget(), a.width / 2, a.height / 2, x0, y0));
  ASSERT_TRUE(screenPoint(GTK_WIDGET(window->table()), b.width / 2, b.height / 2, x1, y1));
  movePointer(x0, y0);
  timedPump(50);
  setButton(true);
  timedPump(50);
  for (int i = 1; i <= 25; ++i) {
    movePointer(x0 + (x1 - x0) * i / 25, y0 + (y1 - y0) * i / 25);
    timedPump(20);
  }
  timedPump(200);
  setButton(false);
  auto limit = Clock::now() + std::chrono::seconds(240);
  while (!source.ended || window->controller().rowCount() < 1000 || window->controller().checking()) {
    ASSERT_LT(Clock::now(), limit) << window->controller().rowCount() << " rows";
    timedPump(10);
    int count = window->controller().rowCount();
    if (count > 0 && window->controller().row(count - 1).checking) {
      if (checkingRowsSeen++ == 0) screenshot(GTK_WIDGET(window->window()), "window-rows-checking.png");
      if (count == 1000) lastRowSeenChecking.store(true);
    }
  }
  timedPump(200);
  EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_tree_view_get_model(window->table()), nullptr), 1000);
  {
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(probed, 1000);
    EXPECT_EQ(probedOnMain, 0);
  }
  // The window showed rows still being checked: the drop did not wait.
  EXPECT_GT(checkingRowsSeen, 0);
  EXPECT_EQ(picture(window, 999), window->icon("/normal.ico"));
  std::printf("longest main-loop stall over a drop of 1000 files: %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()));
  screenshot(GTK_WIDGET(window->window()), "window-1000-rows.png");
}

// "lumo2pptx a.pdf b.pdf", and the desktop's "Open With": one row each;
// "lumo2pptx --verbose" shows the engine's diagnostics.
TEST(WindowStart, FilesGivenToTheProgramBecomeRows) {
  conversionCancelFlag().store(false);
  const LogicFiles& files = logicFiles();
  FakeDesktop desktop;
  ConverterApplication application(desktop, G_APPLICATION_NON_UNIQUE);
  struct Seen {
    ConverterApplication* application;
    int rows = -1;
  } seen{&application};
  g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        Seen& s = *static_cast<Seen*>(data);
        ConverterWindow* window = s.application->window();
        if (!window || !gtk_widget_get_mapped(GTK_WIDGET(window->window()))) return G_SOURCE_CONTINUE;
        if (window->controller().checking()) return G_SOURCE_CONTINUE;
        s.rows = window->controller().rowCount();
        gtk_window_close(window->window());
        return G_SOURCE_REMOVE;
      },
      &seen);
  std::string four = files.four;
  std::string locked = files.locked;
  std::vector<std::string> args = {"lumo2pptx", four, locked};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  EXPECT_EQ(application.run(static_cast<int>(args.size()), argv.data()), 0);
  EXPECT_EQ(seen.rows, 2);
  // The engine's diagnostics stay off unless --verbose asks for them.
  EXPECT_FALSE(application.window()->controller().engineMessagesShown());
  EXPECT_EQ(application.window()->controller().row(0).name, four);
  EXPECT_EQ(application.window()->controller().row(1).encrypt, "1");

  ConverterApplication verbose(desktop, G_APPLICATION_NON_UNIQUE);
  Seen again{&verbose};
  g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        Seen& s = *static_cast<Seen*>(data);
        ConverterWindow* window = s.application->window();
        if (!window || !gtk_widget_get_mapped(GTK_WIDGET(window->window()))) return G_SOURCE_CONTINUE;
        s.rows = window->controller().rowCount();
        gtk_window_close(window->window());
        return G_SOURCE_REMOVE;
      },
      &again);
  std::vector<std::string> verboseArgs = {"lumo2pptx", "--verbose"};
  std::vector<char*> verboseArgv;
  for (std::string& arg : verboseArgs) verboseArgv.push_back(&arg[0]);
  verboseArgv.push_back(nullptr);
  EXPECT_EQ(verbose.run(static_cast<int>(verboseArgs.size()), verboseArgv.data()), 0);
  EXPECT_EQ(again.rows, 0);
  EXPECT_TRUE(verbose.window()->controller().engineMessagesShown());
}

// True when a window of process pid is on the X server's screen.
bool windowOfProcessShown(pid_t pid) {
  Display* display = xDisplay();
  Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
  if (pidAtom == None) return false;
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return false;
  bool found = false;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* value = nullptr;
    if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &value) == Success &&
        value && format == 32 && items == 1) {
      found = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(value)) == pid;
    }
    if (value) XFree(value);
  }
  if (children) XFree(children);
  return found;
}

// The window program leaves SIGHUP, SIGINT and SIGTERM ignored when they
// were ignored at its start (nohup, a shell's background job): each of
// them sent to it leaves its window up. Not ignored, SIGTERM ends it.
TEST(WindowSignals, IgnoredAtStartStayIgnored) {
  const struct {
    const char* what;
    bool ignored;
  } cases[] = {{"ignored at start", true}, {"as the shell leaves them", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int signal : {SIGHUP, SIGINT, SIGTERM}) std::signal(signal, c.ignored ? SIG_IGN : SIG_DFL);
      ::execl(LUMO2PPTX_PROGRAM, LUMO2PPTX_PROGRAM, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    auto ended = [&] { return ::waitpid(child, &status, WNOHANG) == child; };
    bool shown = pumpUntil([&] { return windowOfProcessShown(child) || ended(); });
    if (!shown || !windowOfProcessShown(child)) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      FAIL() << "the program showed no window";
    }
    for (int signal : {SIGHUP, SIGINT, SIGTERM}) {
      if (!c.ignored && signal != SIGTERM) continue;
      ASSERT_EQ(::kill(child, signal), 0);
    }
    if (c.ignored) {
      pump(1000);
      EXPECT_FALSE(ended()) << "ended by a signal it was started ignoring";
      EXPECT_TRUE(windowOfProcessShown(child));
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
    } else {
      EXPECT_TRUE(pumpUntil([&] { return ended(); }, 30));
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    }
  }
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
  // The run waits at its second page for the close to stop it: the window
  // closes mid-run however busy the machine is.
  ConversionCall held = holdingDriver(pages, true, 2, cancelled);
  ConverterApplication application(
      desktop, G_APPLICATION_NON_UNIQUE, [&](const EXP_WORD_PARAM& param, const ExportProgress& progress) {
        return held(param, [&](int percent) {
          if (cancelled()) ++pagesAfterCancel;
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
  } script{&application, &desktop, &files, target.path(), &pages, -1, false};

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
        EXPECT_TRUE(pumpUntil([&] {
          return window->controller().rowCount() == 1 && !window->controller().checking() &&
                 gtk_widget_is_sensitive(window->button(ConverterButton::convert));
        }));
        EXPECT_TRUE(clickWidget(window->button(ConverterButton::convert)));
        EXPECT_TRUE(pumpUntil([&] { return s.pages->load() >= 2; }));
        // The window must leave the screen before the worker has ended.
        g_signal_connect(window->window(), "unmap", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                           Script& s = *static_cast<Script*>(data);
                           s.hiddenDuringTheRun = s.application->window()->controller().running();
                         }),
                         &s);
        s.pagesAtClose = s.pages->load();
        // As the window manager's close button does.
        gtk_window_close(window->window());
        return G_SOURCE_REMOVE;
      },
      &script);

  int status = application.run(0, nullptr);

  EXPECT_EQ(status, 0);
  ASSERT_GE(script.pagesAtClose, 2);
  EXPECT_TRUE(script.hiddenDuringTheRun);
  // The worker ended after the page it was converting.
  EXPECT_LE(pagesAfterCancel.load(), 1);
  EXPECT_LT(pages.load(), 400);
  EXPECT_TRUE(application.window()->closed());
  EXPECT_FALSE(application.window()->controller().running());
  EXPECT_EQ(folderNames(target.path()), std::vector<std::string>{});
  EXPECT_TRUE(cache.leftovers().empty());
}

}  // namespace

// Every critical warning of the toolkit and its libraries fails the test
// that logged it: it tells of a call the toolkit refused, and of what
// then went undone.
GLogWriterOutput failOnCriticals(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
  if (level & G_LOG_LEVEL_CRITICAL) {
    std::string domain, message;
    for (gsize i = 0; i < count; ++i) {
      std::string key = fields[i].key;
      std::string value = fields[i].length < 0 ? static_cast<const char*>(fields[i].value)
                                               : std::string(static_cast<const char*>(fields[i].value),
                                                             static_cast<size_t>(fields[i].length));
      if (key == "GLIB_DOMAIN") domain = value;
      if (key == "MESSAGE") message = value;
    }
    ADD_FAILURE() << "critical warning: " << domain << ": " << message;
  }
  return g_log_writer_default(level, fields, count, data);
}

int main(int argc, char** argv) {
  g_log_set_writer_func(failOnCriticals, nullptr, nullptr);
  // While the process has one thread: the full-disk test mounts a small
  // disk that nothing else sees.
  if (std::getenv("LUMO_TEST_MOUNT_NAMESPACE") && !enterOwnMountNamespace())
    std::printf("no mount namespace of its own: %s\n", std::strerror(errno));
  // The X server of xvfb-run; XTest drives its pointer.
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
