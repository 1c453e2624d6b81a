// The converter's main window: the file table with its state, page-range
// and progress columns, the Add, Remove, Clear, Convert and Stop buttons,
// the password and page-range dialogs, the question about locked rows, the
// row menu and the messages. It draws what
// the application logic (ConverterController, which it owns) tells it and
// forwards the user's actions to it; it holds no state of its own beyond
// the widgets.
//
// Everything works from the keyboard: Ctrl+O adds, Delete removes the
// selected rows, Ctrl+Return converts, Escape stops a run (or a Convert
// waiting for the checks of its rows); Enter or Space on
// a row opens its password dialog when it is locked and its .pptx when it
// is converted; Shift+F10 or the menu key opens the row's menu. The buttons'
// tooltips name their keys. With the pointer: a right-click opens the row's
// menu, a double-click opens a converted row's .pptx. Every cell has a
// tooltip and, for screen readers, a name, a description and the action
// "activate", which does what a click does. The dialogs' entries have
// names; what they refuse is announced (an alert).
//
// The worker's updates reach the window through the controller's
// main-thread queue, which a GLib source of the default main context drains
// whenever the worker posts. Closing the window hides it at once, then stops
// the logic (a conversion ends after its current page, and what the worker
// left for the main thread runs while the widgets still stand) and destroys
// the widgets.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/gtk/DesktopServices.h"
#include "app/logic/ConverterController.h"

class ConverterWindow : public ConverterView {
 public:
  // Builds the window of app, not shown yet; icons come from dataFolder
  // (the program's data folder). services must outlive the window.
  ConverterWindow(GtkApplication* app, DesktopServices& services, const std::string& dataFolder,
                  const std::string& startFolder, ConversionCall conversion = convertWithDriver,
                  FileProbe probe = checkFile);
  // close().
  ~ConverterWindow() override;
  ConverterWindow(const ConverterWindow&) = delete;
  ConverterWindow& operator=(const ConverterWindow&) = delete;

  // Shows the window, centred, with Convert, Remove, Clear and Cancel off.
  void present();
  // What closing the window does (also a delete event): hides it, stops
  // the logic, destroys every widget. Later calls do nothing.
  void close();
  bool closed() const { return isClosed; }

  // Opens the PDF of the first selected row.
  void previewSelected();

  ConverterController& controller() { return *logic; }

  // The widgets, for the tests that drive them. Null once closed.
  GtkWindow* window() const { return mainWindow; }
  GtkWidget* button(ConverterButton which) const;
  GtkTreeView* table() const { return tableView; }
  // The table's column with identifier id ("p", "Name", "set", "Progress").
  GtkTreeViewColumn* column(const std::string& id) const;
  GtkDialog* passwordDialog() const { return passwordSheet; }
  GtkEntry* ownerPasswordEntry() const { return ownerEntry; }
  GtkEntry* userPasswordEntry() const { return userEntry; }
  GtkDialog* pageRangeDialog() const { return rangeSheet; }
  GtkLabel* rangeFileNameLabel() const { return rangeNameLabel; }
  GtkLabel* rangePageCountLabel() const { return rangeCountLabel; }
  GtkToggleButton* wholeDocumentButton() const { return wholeButton; }
  GtkToggleButton* pageRangeButton() const { return rangeButton; }
  GtkEntry* pageRangeEntry() const { return rangeEntry; }
  // The messages inside the two dialogs ("Wrong password", "pages 1-3
  // only"); hidden while there is none.
  GtkLabel* passwordMessageLabel() const { return passwordMessage; }
  GtkLabel* rangeMessageLabel() const { return rangeMessage; }
  // The question Convert asks about locked rows; null when not shown.
  GtkDialog* lockedRowsDialog() const { return lockedQuestion; }
  // The row menu on screen; null when none.
  GtkMenu* rowMenu() const { return shownRowMenu; }
  // The icon drawn for a cell value such as "/lock.ico"; null when it could
  // not be read.
  GdkPixbuf* icon(const std::string& name);

  // The list store's columns.
  // The names and descriptions are for screen readers; the descriptions are
  // the tooltips too.
  enum StoreColumn {
    kStateIcon,
    kName,
    kRangeIcon,
    kProgress,
    kPagesText,
    kStateName,
    kStateDescription,
    kNameDescription,
    kPagesName,
    kPagesDescription,
    kProgressName,
    kProgressDescription,
    kStoreColumns
  };

  // ConverterView.
  void reloadTable() override;
  void reloadCell(int row, const std::string& column) override;
  void setButtonEnabled(ConverterButton button, bool enabled) override;
  void askForPdfFiles() override;
  void askForOutputFolder(const std::string& startFolder) override;
  void selectRow(int row) override;
  void showPasswordSheet(const std::string& path) override;
  void clearPasswordFields() override;
  void passwordRefused(const std::string& message) override;
  void closePasswordSheet() override;
  void tryingPasswords() override;
  void showPageRangeSheet(const std::string& fileName, const std::string& pageCount,
                          const std::string& rangeText) override;
  void rangeRefused(const std::string& message) override;
  void closePageRangeSheet() override;
  void askAboutLockedRows(int count) override;
  std::string openWithDefaultProgram(const std::string& path) override;
  void showNotice(const std::string& message, const std::string& detail) override;
  void presentError(const std::string& message) override;

 private:
  void buildWindow(GtkApplication* app);
  void buildTable();
  GtkDialog* newDialog(const char* title, const char* okLabel, GtkWidget* content);
  void buildPasswordSheet();
  void buildRangeSheet();
  struct RowValues;
  void fillRow(GtkTreeIter* iter, int row);
  // The Progress column is as wide as its widest text needs while the
  // Name column keeps its least width, and the Name column takes the rest
  // of the window's width; the texts are measured as rows are filled, once
  // per text, and forgotten when every row is filled again.
  void measureProgress(const std::string& text);
  void forgetProgressWidths();
  void scheduleFit();
  void fitColumns();
  static void onTableAllocated(GtkWidget* widget, GdkRectangle* box, gpointer self);
  std::vector<int> selectedRows() const;
  // The row and column identifier of the table cell under a point of the
  // table's row area; false outside every cell.
  bool cellAt(double x, double y, int& row, std::string& columnId) const;

  static gboolean onDeleteEvent(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void onButton(GtkButton* button, gpointer self);
  static gboolean onTablePress(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean onTableRelease(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static void onRowActivated(GtkTreeView* view, GtkTreePath* path, GtkTreeViewColumn* column, gpointer self);
  static gboolean onRangeMnemonic(GtkWidget* widget, gboolean cycling, gpointer self);
  static void onDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
                     guint info, guint time, gpointer self);
  static void onPasswordResponse(GtkDialog* dialog, gint response, gpointer self);
  static void onRangeResponse(GtkDialog* dialog, gint response, gpointer self);
  static void onWholeToggled(GtkToggleButton* button, gpointer self);
  static gboolean onWindowKey(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static gboolean onTableKey(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static gboolean onTablePopupMenu(GtkWidget* widget, gpointer self);
  static gboolean onTableTooltip(GtkWidget* widget, gint x, gint y, gboolean keyboard, GtkTooltip* tooltip,
                                 gpointer self);
  static void onLockedResponse(GtkDialog* dialog, gint response, gpointer self);
  static void onNoticeResponse(GtkDialog* dialog, gint response, gpointer self);
  void showRowMenu(int row, const GdkEvent* trigger);
  // Destroys the row menu that was closed, if it is not gone yet.
  void dropClosedRowMenu();
  int cursorRow() const;
  static void onErrorResponse(GtkDialog* dialog, gint response, gpointer self);
  static gboolean drainQueue(GSource* source, GSourceFunc callback, gpointer data);
  struct WakeSource;

  DesktopServices& services;
  std::string dataFolder;
  std::unique_ptr<ConverterController> logic;
  // Wakes the main loop to drain the logic's queue; safe from any thread.
  GSource* wakeSource = nullptr;
  // Answers of choosers check it: a chooser answered after the window has
  // gone reaches nothing.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  bool isClosed = false;

  GtkWindow* mainWindow = nullptr;
  GtkTreeView* tableView = nullptr;
  GtkWidget* tableScroller = nullptr;
  GtkListStore* store = nullptr;
  GtkCellRenderer* progressRenderer = nullptr;
  int progressFloor = 0;
  int widestProgress = 0;
  // What the columns were last fitted to: the room beside the lock and the
  // gear, and the widest progress text.
  int fittedRoom = -1;
  int fittedWidest = -1;
  std::set<std::string> measured;
  guint fitSource = 0;
  std::map<ConverterButton, GtkWidget*> buttons;
  std::map<std::string, GtkTreeViewColumn*> columns;
  std::map<std::string, GdkPixbuf*> icons;
  // The cell under the last button press, taken by the release on it.
  int pressedRow = -1;
  std::string pressedColumn;

  GtkDialog* passwordSheet = nullptr;
  GtkLabel* passwordFileLabel = nullptr;
  GtkEntry* ownerEntry = nullptr;
  GtkEntry* userEntry = nullptr;
  GtkDialog* rangeSheet = nullptr;
  GtkLabel* rangeNameLabel = nullptr;
  GtkLabel* rangeCountLabel = nullptr;
  GtkToggleButton* wholeButton = nullptr;
  GtkToggleButton* rangeButton = nullptr;
  GtkEntry* rangeEntry = nullptr;
  GtkLabel* passwordMessage = nullptr;
  // The password field the user filled for the last OK.
  GtkEntry* lastTypedEntry = nullptr;
  GtkLabel* rangeMessage = nullptr;
  GtkDialog* lockedQuestion = nullptr;
  GtkMenu* shownRowMenu = nullptr;
  // A row menu closed and not destroyed yet, and the idle callback that
  // will.
  GtkMenu* closedRowMenu = nullptr;
  guint closedMenuSource = 0;
  // Errors and notices on screen.
  std::set<GtkWidget*> errorDialogs;
};
