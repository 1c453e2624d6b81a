#include "app/gtk/ConverterWindow.h"

#include <utility>

namespace {

const char* const kColumnIdKey = "lumo2pptx-column-id";
const char* const kButtonKey = "lumo2pptx-button";
const int kIconSize = 16;

// A file name or a text holding one, as a label can show it: file names
// are bytes and need not be UTF-8.
std::string displayText(const std::string& bytes) {
  gchar* shown = g_filename_display_name(bytes.c_str());
  std::string text = shown;
  g_free(shown);
  return text;
}

GtkWidget* labelAtStart(const char* text) {
  GtkWidget* label = gtk_label_new(text);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  return label;
}

GtkEntry* passwordEntry() {
  GtkEntry* entry = GTK_ENTRY(gtk_entry_new());
  gtk_entry_set_visibility(entry, FALSE);
  gtk_entry_set_input_purpose(entry, GTK_INPUT_PURPOSE_PASSWORD);
  gtk_entry_set_activates_default(entry, TRUE);
  gtk_widget_set_hexpand(GTK_WIDGET(entry), TRUE);
  return entry;
}

}  // namespace

// The main loop's end of the logic's queue: dispatched once the worker has
// set its ready time, it drains the queue on the main thread.
struct ConverterWindow::WakeSource {
  GSource source;
  ConverterWindow* window;
};

ConverterWindow::ConverterWindow(GtkApplication* app, DesktopServices& services, const std::string& dataFolder,
                                 const std::string& startFolder, ConversionCall conversion)
    : services(services),
      dataFolder(dataFolder),
      logic(new ConverterController(*this, startFolder, std::move(conversion))) {
  static GSourceFuncs funcs = {nullptr, nullptr, drainQueue, nullptr, nullptr, nullptr};
  wakeSource = g_source_new(&funcs, sizeof(WakeSource));
  reinterpret_cast<WakeSource*>(wakeSource)->window = this;
  g_source_set_name(wakeSource, "lumo2pptx worker updates");
  g_source_set_ready_time(wakeSource, -1);
  g_source_attach(wakeSource, nullptr);
  GSource* wake = wakeSource;
  // Setting the ready time is safe from the worker's thread and wakes the
  // main loop.
  logic->mainThreadQueue().setWakeUp([wake] { g_source_set_ready_time(wake, 0); });

  buildWindow(app);
  logic->windowLoaded();
}

ConverterWindow::~ConverterWindow() {
  close();
  // The queue's wake-up names the source: the logic goes first.
  logic.reset();
  g_source_unref(wakeSource);
  for (auto& each : icons) {
    if (each.second) g_object_unref(each.second);
  }
}

gboolean ConverterWindow::drainQueue(GSource* source, GSourceFunc, gpointer) {
  g_source_set_ready_time(source, -1);
  ConverterWindow* self = reinterpret_cast<WakeSource*>(source)->window;
  self->logic->mainThreadQueue().drain();
  return G_SOURCE_CONTINUE;
}

void ConverterWindow::buildWindow(GtkApplication* app) {
  mainWindow = GTK_WINDOW(gtk_application_window_new(app));
  gtk_window_set_title(mainWindow, "lumo2pptx");
  gtk_window_set_default_size(mainWindow, 720, 420);
  gtk_window_set_position(mainWindow, GTK_WIN_POS_CENTER);
  gtk_window_set_icon_name(mainWindow, "lumo2pptx");
  g_signal_connect(mainWindow, "delete-event", G_CALLBACK(onDeleteEvent), this);

  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(content), 10);
  gtk_container_add(GTK_CONTAINER(mainWindow), content);

  buildTable();
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
  gtk_container_add(GTK_CONTAINER(scrolled), GTK_WIDGET(tableView));
  gtk_box_pack_start(GTK_BOX(content), scrolled, TRUE, TRUE, 0);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(content), row, FALSE, FALSE, 0);
  const struct {
    ConverterButton which;
    const char* label;
    bool atEnd;
  } kButtons[] = {{ConverterButton::add, "_Add…", false},
                  {ConverterButton::remove, "_Remove", false},
                  {ConverterButton::clear, "C_lear", false},
                  {ConverterButton::cancel, "_Cancel", true},
                  {ConverterButton::convert, "C_onvert…", true}};
  for (const auto& each : kButtons) {
    GtkWidget* button = gtk_button_new_with_mnemonic(each.label);
    g_object_set_data(G_OBJECT(button), kButtonKey, GINT_TO_POINTER(static_cast<int>(each.which)));
    g_signal_connect(button, "clicked", G_CALLBACK(onButton), this);
    if (each.atEnd) {
      gtk_box_pack_end(GTK_BOX(row), button, FALSE, FALSE, 0);
    } else {
      gtk_box_pack_start(GTK_BOX(row), button, FALSE, FALSE, 0);
    }
    buttons[each.which] = button;
  }
  gtk_style_context_add_class(gtk_widget_get_style_context(buttons[ConverterButton::convert]),
                              GTK_STYLE_CLASS_SUGGESTED_ACTION);

  buildPasswordSheet();
  buildRangeSheet();
}

void ConverterWindow::buildTable() {
  store = gtk_list_store_new(kStoreColumns, GDK_TYPE_PIXBUF, G_TYPE_STRING, GDK_TYPE_PIXBUF, G_TYPE_STRING);
  tableView = GTK_TREE_VIEW(gtk_tree_view_new_with_model(GTK_TREE_MODEL(store)));
  gtk_tree_selection_set_mode(gtk_tree_view_get_selection(tableView), GTK_SELECTION_MULTIPLE);

  const struct {
    const char* id;
    const char* title;
    int storeColumn;
  } kColumns[] = {{"p", "", kStateIcon}, {"Name", "Name", kName}, {"set", "Pages", kRangeIcon},
                  {"Progress", "Progress", kProgress}};
  for (const auto& each : kColumns) {
    bool picture = each.storeColumn == kStateIcon || each.storeColumn == kRangeIcon;
    GtkCellRenderer* renderer = picture ? gtk_cell_renderer_pixbuf_new() : gtk_cell_renderer_text_new();
    GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes(
        each.title, renderer, picture ? "pixbuf" : "text", each.storeColumn, nullptr);
    g_object_set_data_full(G_OBJECT(column), kColumnIdKey, g_strdup(each.id), g_free);
    if (each.storeColumn == kName) {
      // Long paths keep their file name in sight.
      g_object_set(renderer, "ellipsize", PANGO_ELLIPSIZE_START, nullptr);
      gtk_tree_view_column_set_expand(column, TRUE);
      gtk_tree_view_column_set_resizable(column, TRUE);
    } else if (each.storeColumn == kProgress) {
      gtk_tree_view_column_set_min_width(column, 160);
      gtk_tree_view_column_set_resizable(column, TRUE);
    }
    gtk_tree_view_append_column(tableView, column);
    columns[each.id] = column;
  }

  // Files dropped from a file manager: a list of URIs. The table is no
  // drag source, and a drop is only ever a copy: the source keeps its files.
  static const GtkTargetEntry kTargets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_dest_set(GTK_WIDGET(tableView), GTK_DEST_DEFAULT_ALL, kTargets, 1, GDK_ACTION_COPY);
  g_signal_connect(tableView, "drag-data-received", G_CALLBACK(onDrop), this);
  g_signal_connect(tableView, "button-press-event", G_CALLBACK(onTablePress), this);
  g_signal_connect(tableView, "button-release-event", G_CALLBACK(onTableRelease), this);
}

GtkDialog* ConverterWindow::newDialog(const char* title, GtkWidget* content) {
  GtkDialog* dialog = GTK_DIALOG(gtk_dialog_new_with_buttons(
      title, mainWindow, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), "_Cancel",
      GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr));
  gtk_dialog_set_default_response(dialog, GTK_RESPONSE_OK);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  gtk_container_set_border_width(GTK_CONTAINER(content), 12);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(dialog)), content, TRUE, TRUE, 0);
  gtk_widget_show_all(content);
  // The dialogs live as long as the window; closing one is its Cancel.
  g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
  return dialog;
}

void ConverterWindow::buildPasswordSheet() {
  GtkGrid* grid = GTK_GRID(gtk_grid_new());
  gtk_grid_set_row_spacing(grid, 8);
  gtk_grid_set_column_spacing(grid, 8);
  passwordFileLabel = GTK_LABEL(labelAtStart(""));
  gtk_label_set_line_wrap(passwordFileLabel, TRUE);
  gtk_label_set_max_width_chars(passwordFileLabel, 48);
  ownerEntry = passwordEntry();
  userEntry = passwordEntry();
  gtk_grid_attach(grid, GTK_WIDGET(passwordFileLabel), 0, 0, 2, 1);
  gtk_grid_attach(grid, labelAtStart("Owner password:"), 0, 1, 1, 1);
  gtk_grid_attach(grid, GTK_WIDGET(ownerEntry), 1, 1, 1, 1);
  gtk_grid_attach(grid, labelAtStart("User password:"), 0, 2, 1, 1);
  gtk_grid_attach(grid, GTK_WIDGET(userEntry), 1, 2, 1, 1);
  passwordSheet = newDialog("Password", GTK_WIDGET(grid));
  g_signal_connect(passwordSheet, "response", G_CALLBACK(onPasswordResponse), this);
}

void ConverterWindow::buildRangeSheet() {
  GtkGrid* grid = GTK_GRID(gtk_grid_new());
  gtk_grid_set_row_spacing(grid, 8);
  gtk_grid_set_column_spacing(grid, 8);
  rangeNameLabel = GTK_LABEL(labelAtStart(""));
  gtk_label_set_ellipsize(rangeNameLabel, PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_max_width_chars(rangeNameLabel, 40);
  rangeCountLabel = GTK_LABEL(labelAtStart(""));
  GtkWidget* whole = gtk_radio_button_new_with_mnemonic(nullptr, "_Whole document");
  GtkWidget* range = gtk_radio_button_new_with_mnemonic_from_widget(GTK_RADIO_BUTTON(whole), "_Pages:");
  wholeButton = GTK_TOGGLE_BUTTON(whole);
  rangeButton = GTK_TOGGLE_BUTTON(range);
  rangeEntry = GTK_ENTRY(gtk_entry_new());
  gtk_entry_set_activates_default(rangeEntry, TRUE);
  gtk_entry_set_placeholder_text(rangeEntry, "e.g. 1-3,5");
  gtk_widget_set_hexpand(GTK_WIDGET(rangeEntry), TRUE);
  gtk_grid_attach(grid, labelAtStart("File:"), 0, 0, 1, 1);
  gtk_grid_attach(grid, GTK_WIDGET(rangeNameLabel), 1, 0, 1, 1);
  gtk_grid_attach(grid, labelAtStart("Pages in the file:"), 0, 1, 1, 1);
  gtk_grid_attach(grid, GTK_WIDGET(rangeCountLabel), 1, 1, 1, 1);
  gtk_grid_attach(grid, whole, 0, 2, 2, 1);
  gtk_grid_attach(grid, range, 0, 3, 1, 1);
  gtk_grid_attach(grid, GTK_WIDGET(rangeEntry), 1, 3, 1, 1);
  gtk_toggle_button_set_active(wholeButton, TRUE);
  gtk_widget_set_sensitive(GTK_WIDGET(rangeEntry), FALSE);
  g_signal_connect(whole, "toggled", G_CALLBACK(onWholeToggled), this);
  rangeSheet = newDialog("Page Range", GTK_WIDGET(grid));
  g_signal_connect(rangeSheet, "response", G_CALLBACK(onRangeResponse), this);
}

void ConverterWindow::present() {
  if (!mainWindow) return;
  gtk_widget_show_all(GTK_WIDGET(mainWindow));
  gtk_window_present(mainWindow);
}

void ConverterWindow::close() {
  if (isClosed) return;
  isClosed = true;
  alive.reset();
  // The window goes at once; the worker may still finish its page.
  GtkWidget* shown[] = {GTK_WIDGET(passwordSheet), GTK_WIDGET(rangeSheet), GTK_WIDGET(mainWindow)};
  for (GtkWidget* widget : shown) gtk_widget_hide(widget);
  for (GtkWidget* dialog : errorDialogs) gtk_widget_hide(dialog);
  gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(mainWindow)));

  // What the worker leaves for the main thread runs now, on live widgets.
  logic->stop();
  g_source_destroy(wakeSource);

  services.dismissChoosers(mainWindow);
  for (GtkWidget* dialog : errorDialogs) gtk_widget_destroy(dialog);
  errorDialogs.clear();
  gtk_widget_destroy(GTK_WIDGET(passwordSheet));
  gtk_widget_destroy(GTK_WIDGET(rangeSheet));
  gtk_widget_destroy(GTK_WIDGET(mainWindow));
  g_object_unref(store);
  mainWindow = nullptr;
  tableView = nullptr;
  store = nullptr;
  buttons.clear();
  columns.clear();
  passwordSheet = nullptr;
  passwordFileLabel = nullptr;
  ownerEntry = nullptr;
  userEntry = nullptr;
  rangeSheet = nullptr;
  rangeNameLabel = nullptr;
  rangeCountLabel = nullptr;
  wholeButton = nullptr;
  rangeButton = nullptr;
  rangeEntry = nullptr;
}

gboolean ConverterWindow::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<ConverterWindow*>(self)->close();
  return TRUE;
}

void ConverterWindow::onButton(GtkButton* button, gpointer data) {
  ConverterWindow* self = static_cast<ConverterWindow*>(data);
  switch (static_cast<ConverterButton>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), kButtonKey)))) {
    case ConverterButton::add:
      self->logic->addFiles();
      break;
    case ConverterButton::remove:
      self->logic->removeRows(self->selectedRows());
      break;
    case ConverterButton::clear:
      self->logic->clearRows();
      break;
    case ConverterButton::convert:
      self->logic->convert();
      break;
    case ConverterButton::cancel:
      self->logic->cancel();
      break;
  }
}

void ConverterWindow::previewSelected() {
  std::vector<int> rows = selectedRows();
  if (!rows.empty()) logic->previewRow(rows.front());
}

GtkWidget* ConverterWindow::button(ConverterButton which) const {
  auto it = buttons.find(which);
  return it == buttons.end() ? nullptr : it->second;
}

GtkTreeViewColumn* ConverterWindow::column(const std::string& id) const {
  auto it = columns.find(id);
  return it == columns.end() ? nullptr : it->second;
}

GdkPixbuf* ConverterWindow::icon(const std::string& name) {
  if (name.empty()) return nullptr;
  auto it = icons.find(name);
  if (it != icons.end()) return it->second;
  GdkPixbuf* picture = gdk_pixbuf_new_from_file_at_size((dataFolder + name).c_str(), kIconSize, kIconSize, nullptr);
  icons[name] = picture;
  return picture;
}

std::vector<int> ConverterWindow::selectedRows() const {
  std::vector<int> rows;
  if (!tableView) return rows;
  GList* paths = gtk_tree_selection_get_selected_rows(gtk_tree_view_get_selection(tableView), nullptr);
  for (GList* at = paths; at; at = at->next) {
    GtkTreePath* path = static_cast<GtkTreePath*>(at->data);
    if (gtk_tree_path_get_depth(path) > 0) rows.push_back(gtk_tree_path_get_indices(path)[0]);
  }
  g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  return rows;
}

bool ConverterWindow::cellAt(double x, double y, int& row, std::string& columnId) const {
  GtkTreePath* path = nullptr;
  GtkTreeViewColumn* hit = nullptr;
  if (!gtk_tree_view_get_path_at_pos(tableView, static_cast<gint>(x), static_cast<gint>(y), &path, &hit, nullptr,
                                     nullptr)) {
    return false;
  }
  row = gtk_tree_path_get_depth(path) > 0 ? gtk_tree_path_get_indices(path)[0] : -1;
  gtk_tree_path_free(path);
  const char* id = hit ? static_cast<const char*>(g_object_get_data(G_OBJECT(hit), kColumnIdKey)) : nullptr;
  if (!id || row < 0) return false;
  columnId = id;
  return true;
}

// A click is a press and a release of the first button on the same cell,
// without the keys that extend a selection; it goes to the logic by the
// column's identifier. The table's own handling (selection) goes on.
gboolean ConverterWindow::onTablePress(GtkWidget*, GdkEventButton* event, gpointer data) {
  ConverterWindow* self = static_cast<ConverterWindow*>(data);
  self->pressedRow = -1;
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  if (event->state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK)) return FALSE;
  if (event->window != gtk_tree_view_get_bin_window(self->tableView)) return FALSE;
  int row;
  std::string id;
  if (self->cellAt(event->x, event->y, row, id)) {
    self->pressedRow = row;
    self->pressedColumn = id;
  }
  return FALSE;
}

gboolean ConverterWindow::onTableRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
  ConverterWindow* self = static_cast<ConverterWindow*>(data);
  int pressed = self->pressedRow;
  self->pressedRow = -1;
  if (pressed < 0 || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  if (event->window != gtk_tree_view_get_bin_window(self->tableView)) return FALSE;
  int row;
  std::string id;
  if (self->cellAt(event->x, event->y, row, id) && row == pressed && id == self->pressedColumn) {
    self->logic->cellClicked(row, id);
  }
  return FALSE;
}

void ConverterWindow::onDrop(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                             gpointer self) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** uri = uris; uri && *uri; ++uri) {
    // Local files only; other schemes are passed over.
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.push_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  static_cast<ConverterWindow*>(self)->logic->dropFiles(paths);
}

void ConverterWindow::onPasswordResponse(GtkDialog*, gint response, gpointer data) {
  ConverterWindow* self = static_cast<ConverterWindow*>(data);
  if (response == GTK_RESPONSE_OK) {
    self->logic->passwordSheetOk(gtk_entry_get_text(self->ownerEntry), gtk_entry_get_text(self->userEntry));
  } else {
    self->logic->passwordSheetCancel();
  }
}

void ConverterWindow::onRangeResponse(GtkDialog*, gint response, gpointer data) {
  ConverterWindow* self = static_cast<ConverterWindow*>(data);
  if (response == GTK_RESPONSE_OK) {
    self->logic->pageRangeSheetOk(gtk_entry_get_text(self->rangeEntry),
                                  gtk_toggle_button_get_active(self->wholeButton));
  } else {
    self->logic->pageRangeSheetCancel();
  }
}

void ConverterWindow::onWholeToggled(GtkToggleButton* whole, gpointer data) {
  ConverterWindow* self = static_cast<ConverterWindow*>(data);
  gtk_widget_set_sensitive(GTK_WIDGET(self->rangeEntry), !gtk_toggle_button_get_active(whole));
}

void ConverterWindow::onErrorResponse(GtkDialog* dialog, gint, gpointer data) {
  ConverterWindow* self = static_cast<ConverterWindow*>(data);
  self->errorDialogs.erase(GTK_WIDGET(dialog));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  self->logic->errorDismissed();
}

// ConverterView.

void ConverterWindow::fillRow(GtkTreeIter* iter, int row) {
  FileRow shown = logic->row(row);
  gtk_list_store_set(store, iter, kStateIcon, icon(shown.icon), kName, displayText(shown.name).c_str(), kRangeIcon,
                     icon(shown.rangeIcon), kProgress, displayText(shown.progress).c_str(), -1);
}

void ConverterWindow::reloadTable() {
  if (!store) return;
  GtkTreeModel* model = GTK_TREE_MODEL(store);
  int count = logic->rowCount();
  if (gtk_tree_model_iter_n_children(model, nullptr) != count) {
    // Rows came or went: the selection would point at other files.
    gtk_list_store_clear(store);
    for (int row = 0; row < count; ++row) {
      GtkTreeIter iter;
      gtk_list_store_append(store, &iter);
      fillRow(&iter, row);
    }
    return;
  }
  GtkTreeIter iter;
  int row = 0;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more; more = gtk_tree_model_iter_next(model, &iter)) {
    fillRow(&iter, row++);
  }
}

void ConverterWindow::reloadCell(int row, const std::string&) {
  if (!store) return;
  GtkTreeIter iter;
  if (gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store), &iter, nullptr, row)) fillRow(&iter, row);
}

void ConverterWindow::setButtonEnabled(ConverterButton which, bool enabled) {
  if (GtkWidget* widget = button(which)) gtk_widget_set_sensitive(widget, enabled);
}

void ConverterWindow::askForPdfFiles() {
  if (!mainWindow) return;
  std::weak_ptr<bool> token = alive;
  services.choosePdfFiles(mainWindow, [this, token](bool ok, const std::vector<std::string>& paths) {
    if (token.expired()) return;
    // A chooser also returns names typed past its filter.
    std::vector<std::string> pdfs;
    for (const std::string& path : paths) {
      if (hasPdfExtension(path)) pdfs.push_back(path);
    }
    logic->filesChosen(ok, pdfs);
  });
}

void ConverterWindow::askForOutputFolder() {
  if (!mainWindow) return;
  std::weak_ptr<bool> token = alive;
  services.chooseOutputFolder(mainWindow, [this, token](bool ok, const std::string& folder) {
    if (!token.expired()) logic->outputFolderChosen(ok, folder);
  });
}

void ConverterWindow::showPasswordSheet(const std::string& path) {
  if (!passwordSheet) return;
  gchar* name = g_filename_display_basename(path.c_str());
  gchar* text = g_strdup_printf("“%s” is locked. Enter its owner or user password.", name);
  gtk_label_set_text(passwordFileLabel, text);
  g_free(text);
  g_free(name);
  gtk_window_present(GTK_WINDOW(passwordSheet));
  gtk_widget_grab_focus(GTK_WIDGET(ownerEntry));
}

void ConverterWindow::clearPasswordFields() {
  if (!passwordSheet) return;
  gtk_entry_set_text(ownerEntry, "");
  gtk_entry_set_text(userEntry, "");
}

void ConverterWindow::closePasswordSheet() {
  if (passwordSheet) gtk_widget_hide(GTK_WIDGET(passwordSheet));
}

void ConverterWindow::showPageRangeSheet(const std::string& fileName, const std::string& pageCount) {
  if (!rangeSheet) return;
  gtk_label_set_text(rangeNameLabel, displayText(fileName).c_str());
  gtk_label_set_text(rangeCountLabel, pageCount.c_str());
  gtk_widget_set_sensitive(GTK_WIDGET(rangeEntry), !gtk_toggle_button_get_active(wholeButton));
  gtk_window_present(GTK_WINDOW(rangeSheet));
}

void ConverterWindow::clearRangeField() {
  if (rangeEntry) gtk_entry_set_text(rangeEntry, "");
}

void ConverterWindow::closePageRangeSheet() {
  if (rangeSheet) gtk_widget_hide(GTK_WIDGET(rangeSheet));
}

void ConverterWindow::openWithDefaultProgram(const std::string& path) {
  if (!mainWindow) return;
  // A URI, never a command line: the name reaches no shell.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return;
  services.openUri(mainWindow, uri);
  g_free(uri);
}

void ConverterWindow::presentError(const std::string& message) {
  if (!mainWindow) {
    logic->errorDismissed();
    return;
  }
  gchar* text = g_utf8_make_valid(message.c_str(), -1);
  GtkWidget* dialog = gtk_message_dialog_new(
      mainWindow, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_ERROR,
      GTK_BUTTONS_OK, "%s", text);
  g_free(text);
  gtk_window_set_title(GTK_WINDOW(dialog), "lumo2pptx");
  errorDialogs.insert(dialog);
  g_signal_connect(dialog, "response", G_CALLBACK(onErrorResponse), this);
  gtk_widget_show(dialog);
}
