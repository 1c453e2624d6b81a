#include "app/gtk/ConverterWindow.h"

#include <algorithm>
#include <utility>

#include "app/gtk/TableCells.h"

namespace {

const char* const kColumnIdKey = "lumo2pptx-column-id";
const char* const kButtonKey = "lumo2pptx-button";
const int kIconSize = 16;
// Widths in characters of the table's font: a name keeps at least the
// first in sight (about half of it on each side of a middle ellipsis), a
// progress, result or reason at least the second.
const int kNameMinChars = 32;
const int kProgressMinChars = 24;
// Pixels a column takes around its cell's text besides the renderer's
// padding: the separator and the focus line.
const int kColumnSlack = 12;
// The dialogs' messages: the theme's error colour, moved towards the text
// colour so that it stays readable on a dark background as on a light one.
const char* const kMessageCss = "label.lumo-message { color: mix(@error_color, @theme_fg_color, 0.6); }";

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

// A message line of a dialog, hidden until there is something to say. A
// screen reader announces it when it shows, as an alert.
GtkLabel* messageLine() {
  GtkLabel* label = GTK_LABEL(labelAtStart(""));
  gtk_label_set_line_wrap(label, TRUE);
  GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(label));
  gtk_style_context_add_class(style, GTK_STYLE_CLASS_ERROR);
  gtk_style_context_add_class(style, "lumo-message");
  gtk_widget_set_no_show_all(GTK_WIDGET(label), TRUE);
  atk_object_set_role(gtk_widget_get_accessible(GTK_WIDGET(label)), ATK_ROLE_ALERT);
  return label;
}

// The approximate width of count characters of widget's font, in pixels.
int charsWide(GtkWidget* widget, int count) {
  PangoContext* context = gtk_widget_get_pango_context(widget);
  PangoFontMetrics* metrics =
      pango_context_get_metrics(context, pango_context_get_font_description(context), nullptr);
  int width = pango_font_metrics_get_approximate_char_width(metrics);
  pango_font_metrics_unref(metrics);
  return PANGO_PIXELS(width * count);
}

// A label for an entry: its mnemonic moves the focus there, and the entry
// takes its name for screen readers.
GtkWidget* entryLabel(const char* mnemonic, GtkEntry* entry, const char* accessibleName) {
  GtkWidget* label = gtk_label_new_with_mnemonic(mnemonic);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), GTK_WIDGET(entry));
  atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(entry)), accessibleName);
  return label;
}

void sayIn(GtkLabel* line, const std::string& message) {
  gtk_label_set_text(line, message.c_str());
  gtk_widget_set_visible(GTK_WIDGET(line), !message.empty());
}

// The password sheet while its passwords are being tried: OK taken no
// more, and its message line saying so, not as an error. Off again, the
// line is an error line for what follows.
void showTrying(GtkDialog* sheet, GtkLabel* line, bool trying) {
  gtk_dialog_set_response_sensitive(sheet, GTK_RESPONSE_OK, !trying);
  GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(line));
  if (trying) {
    gtk_style_context_remove_class(style, GTK_STYLE_CLASS_ERROR);
    sayIn(line, "Trying the password\u2026");
  } else {
    gtk_style_context_add_class(style, GTK_STYLE_CLASS_ERROR);
  }
}

void markWrong(GtkEntry* entry, bool wrong) {
  GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(entry));
  if (wrong) {
    gtk_style_context_add_class(style, GTK_STYLE_CLASS_ERROR);
  } else {
    gtk_style_context_remove_class(style, GTK_STYLE_CLASS_ERROR);
  }
}

// The lock column's word for a row's state, for screen readers.
std::string stateName(const FileRow& row) {
  if (row.checking) return "checking";
  if (row.encrypt == "1") return "locked";
  if (row.encrypt == "2") return "unlocked";
  if (row.encrypt == "3") return "encrypted with AES";
  return "not locked";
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
                                 const std::string& startFolder, ConversionCall conversion, FileProbe probe)
    : services(services),
      dataFolder(dataFolder),
      logic(new ConverterController(*this, startFolder, std::move(conversion), std::move(probe))) {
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
  g_signal_connect(mainWindow, "key-press-event", G_CALLBACK(onWindowKey), this);

  static bool styled = false;
  if (!styled) {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kMessageCss, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(mainWindow)), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    styled = true;
  }

  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(content), 10);
  gtk_container_add(GTK_CONTAINER(mainWindow), content);

  buildTable();
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
  gtk_container_add(GTK_CONTAINER(scrolled), GTK_WIDGET(tableView));
  gtk_box_pack_start(GTK_BOX(content), scrolled, TRUE, TRUE, 0);
  tableScroller = scrolled;
  g_signal_connect(scrolled, "size-allocate", G_CALLBACK(onTableAllocated), this);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(content), row, FALSE, FALSE, 0);
  const struct {
    ConverterButton which;
    const char* label;
    bool atEnd;
    const char* tip;
  } kButtons[] = {{ConverterButton::add, "_Add…", false, "Add PDF files (Ctrl+O)"},
                  {ConverterButton::remove, "_Remove", false, "Remove the selected files from the list (Delete)"},
                  {ConverterButton::clear, "C_lear", false, "Remove every file from the list"},
                  {ConverterButton::cancel, "_Stop", true, "Stop the conversion after its current page (Escape)"},
                  {ConverterButton::convert, "C_onvert…", true, "Convert every file into a folder (Ctrl+Enter)"}};
  for (const auto& each : kButtons) {
    GtkWidget* button = gtk_button_new_with_mnemonic(each.label);
    gtk_widget_set_tooltip_text(button, each.tip);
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
  store = gtk_list_store_new(kStoreColumns, GDK_TYPE_PIXBUF, G_TYPE_STRING, GDK_TYPE_PIXBUF, G_TYPE_STRING,
                             G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                             G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
  tableView = GTK_TREE_VIEW(gtk_tree_view_new_with_model(GTK_TREE_MODEL(store)));
  gtk_tree_selection_set_mode(gtk_tree_view_get_selection(tableView), GTK_SELECTION_MULTIPLE);
  atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(tableView)), "PDF files to convert");
  atk_object_set_description(gtk_widget_get_accessible(GTK_WIDGET(tableView)),
                             "One row per file: its lock, its name, its pages and its progress");

  // The lock column has no title on screen; its header still has a name.
  const struct {
    const char* id;
    const char* title;
    const char* headerName;
  } kColumns[] = {{"p", "", "Lock"}, {"Name", "Name", "Name"}, {"set", "Pages", "Pages"},
                  {"Progress", "Progress", "Progress"}};
  for (const auto& each : kColumns) {
    GtkTreeViewColumn* column = gtk_tree_view_column_new();
    gtk_tree_view_column_set_title(column, each.title);
    std::string id = each.id;
    GtkCellRenderer* renderer;
    if (id == "p") {
      renderer = tableIconRendererNew();
      gtk_tree_view_column_pack_start(column, renderer, FALSE);
      gtk_tree_view_column_set_attributes(column, renderer, "pixbuf", kStateIcon, "accessible-name", kStateName,
                                          "accessible-description", kStateDescription, nullptr);
    } else {
      renderer = tableTextRendererNew();
      gtk_tree_view_column_pack_start(column, renderer, TRUE);
      if (id == "Name") {
        gtk_tree_view_column_set_attributes(column, renderer, "text", kName, "accessible-description",
                                            kNameDescription, nullptr);
        // Long paths lose their middle: the folder's start and the file
        // name with its extension stay in sight, at any width.
        // Its width is what the window leaves it (fitColumns).
        g_object_set(renderer, "ellipsize", PANGO_ELLIPSIZE_MIDDLE, nullptr);
        gtk_tree_view_column_set_resizable(column, TRUE);
        gtk_tree_view_column_set_min_width(column, charsWide(GTK_WIDGET(tableView), kNameMinChars));
      } else if (id == "set") {
        gtk_tree_view_column_set_attributes(column, renderer, "icon", kRangeIcon, "text", kPagesText,
                                            "accessible-name", kPagesName, "accessible-description",
                                            kPagesDescription, nullptr);
      } else {
        gtk_tree_view_column_set_attributes(column, renderer, "text", kProgress, "accessible-name", kProgressName,
                                            "accessible-description", kProgressDescription, nullptr);
        // As wide as its longest text while the names keep their least
        // width and the table its window's (fitColumns); only a reason
        // longer than that loses its middle.
        g_object_set(renderer, "ellipsize", PANGO_ELLIPSIZE_MIDDLE, nullptr);
        progressRenderer = renderer;
        progressFloor = std::max(160, charsWide(GTK_WIDGET(tableView), kProgressMinChars));
        gtk_tree_view_column_set_min_width(column, progressFloor);
        gtk_tree_view_column_set_resizable(column, TRUE);
      }
    }
    g_object_set_data_full(G_OBJECT(column), kColumnIdKey, g_strdup(each.id), g_free);
    gtk_tree_view_append_column(tableView, column);
    atk_object_set_name(gtk_widget_get_accessible(gtk_tree_view_column_get_button(column)), each.headerName);
    columns[each.id] = column;
  }
  gtk_widget_set_has_tooltip(GTK_WIDGET(tableView), TRUE);
  g_signal_connect(tableView, "query-tooltip", G_CALLBACK(onTableTooltip), this);
  g_signal_connect(tableView, "key-press-event", G_CALLBACK(onTableKey), this);
  g_signal_connect(tableView, "popup-menu", G_CALLBACK(onTablePopupMenu), this);

  // Files dropped from a file manager: a list of URIs. The table is no
  // drag source, and a drop is only ever a copy: the source keeps its files.
  static const GtkTargetEntry kTargets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_dest_set(GTK_WIDGET(tableView), GTK_DEST_DEFAULT_ALL, kTargets, 1, GDK_ACTION_COPY);
  g_signal_connect(tableView, "drag-data-received", G_CALLBACK(onDrop), this);
  g_signal_connect(tableView, "button-press-event", G_CALLBACK(onTablePress), this);
  g_signal_connect(tableView, "button-release-event", G_CALLBACK(onTableRelease), this);
  g_signal_connect(tableView, "row-activated", G_CALLBACK(onRowActivated), this);
}

GtkDialog* ConverterWindow::newDialog(const char* title, const char* okLabel, GtkWidget* content) {
  GtkDialog* dialog = GTK_DIALOG(gtk_dialog_new_with_buttons(
      title, mainWindow, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), "_Cancel",
      GTK_RESPONSE_CANCEL, okLabel, GTK_RESPONSE_OK, nullptr));
  gtk_dialog_set_default_response(dialog, GTK_RESPONSE_OK);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  gtk_container_set_border_width(GTK_CONTAINER(content), 12);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(dialog)), content, TRUE, TRUE, 0);
  gtk_widget_show_all(content);
  // The dialogs live as long as the window; closing one (Escape, or the
  // title bar's button) is its Cancel, whose answer hides it. Hiding it here
  // as well would come after that answer, and hide the sheet the answer has
  // just shown again: the next one of an Unlock… series.
  g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_true), nullptr);
  return dialog;
}

void ConverterWindow::buildPasswordSheet() {
  GtkGrid* grid = GTK_GRID(gtk_grid_new());
  gtk_grid_set_row_spacing(grid, 8);
  gtk_grid_set_column_spacing(grid, 8);
  passwordFileLabel = GTK_LABEL(labelAtStart(""));
  gtk_label_set_line_wrap(passwordFileLabel, TRUE);
  // A long name without spaces breaks anywhere rather than widen the dialog.
  gtk_label_set_line_wrap_mode(passwordFileLabel, PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(passwordFileLabel, 48);
  ownerEntry = passwordEntry();
  userEntry = passwordEntry();
  gtk_grid_attach(grid, GTK_WIDGET(passwordFileLabel), 0, 0, 2, 1);
  gtk_grid_attach(grid, entryLabel("_Owner password:", ownerEntry, "Owner password"), 0, 1, 1, 1);
  gtk_grid_attach(grid, GTK_WIDGET(ownerEntry), 1, 1, 1, 1);
  gtk_grid_attach(grid, entryLabel("U_ser password:", userEntry, "User password"), 0, 2, 1, 1);
  gtk_grid_attach(grid, GTK_WIDGET(userEntry), 1, 2, 1, 1);
  passwordMessage = messageLine();
  gtk_grid_attach(grid, GTK_WIDGET(passwordMessage), 0, 3, 2, 1);
  passwordSheet = newDialog("Password", "_Unlock", GTK_WIDGET(grid));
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
  atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(rangeEntry)), "Pages to convert");
  atk_object_add_relationship(gtk_widget_get_accessible(GTK_WIDGET(rangeEntry)), ATK_RELATION_LABELLED_BY,
                              gtk_widget_get_accessible(range));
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
  rangeMessage = messageLine();
  gtk_grid_attach(grid, GTK_WIDGET(rangeMessage), 0, 4, 2, 1);
  gtk_toggle_button_set_active(wholeButton, TRUE);
  gtk_widget_set_sensitive(GTK_WIDGET(rangeEntry), FALSE);
  g_signal_connect(whole, "toggled", G_CALLBACK(onWholeToggled), this);
  g_signal_connect(range, "mnemonic-activate", G_CALLBACK(onRangeMnemonic), this);
  rangeSheet = newDialog("Page Range", "_Apply", GTK_WIDGET(grid));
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
  if (fitSource) g_source_remove(fitSource);
  fitSource = 0;
  // The window goes at once; the worker may still finish its page.
  GtkWidget* shown[] = {GTK_WIDGET(passwordSheet), GTK_WIDGET(rangeSheet), GTK_WIDGET(mainWindow)};
  for (GtkWidget* widget : shown) gtk_widget_hide(widget);
  for (GtkWidget* dialog : errorDialogs) gtk_widget_hide(dialog);
  if (lockedQuestion) gtk_widget_hide(GTK_WIDGET(lockedQuestion));
  if (shownRowMenu) gtk_menu_popdown(shownRowMenu);
  gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(mainWindow)));

  // What the worker leaves for the main thread runs now, on live widgets.
  logic->stop();
  g_source_destroy(wakeSource);

  services.dismissChoosers(mainWindow);
  for (GtkWidget* dialog : errorDialogs) gtk_widget_destroy(dialog);
  errorDialogs.clear();
  if (lockedQuestion) gtk_widget_destroy(GTK_WIDGET(lockedQuestion));
  lockedQuestion = nullptr;
  if (shownRowMenu) {
    g_signal_handlers_disconnect_by_data(shownRowMenu, this);
    gtk_widget_destroy(GTK_WIDGET(shownRowMenu));
  }
  shownRowMenu = nullptr;
  dropClosedRowMenu();
  gtk_widget_destroy(GTK_WIDGET(passwordSheet));
  gtk_widget_destroy(GTK_WIDGET(rangeSheet));
  gtk_widget_destroy(GTK_WIDGET(mainWindow));
  g_object_unref(store);
  mainWindow = nullptr;
  tableView = nullptr;
  tableScroller = nullptr;
  progressRenderer = nullptr;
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
  passwordMessage = nullptr;
  rangeMessage = nullptr;
  lastTypedEntry = nullptr;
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
  if (!picture && name == "/aes.ico") {
    // A lock that no password opens: the lock, greyed out.
    if (GdkPixbuf* lock = icon("/lock.ico")) {
      picture = gdk_pixbuf_copy(lock);
      gdk_pixbuf_saturate_and_pixelate(lock, picture, 0.0f, TRUE);
    }
  }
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
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_SECONDARY &&
      event->window == gtk_tree_view_get_bin_window(self->tableView)) {
    // The row's menu, for the row under the pointer: it joins the
    // selection, or becomes it when it was not selected.
    int row;
    std::string id;
    if (!self->cellAt(event->x, event->y, row, id)) return FALSE;
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    GtkTreeSelection* selection = gtk_tree_view_get_selection(self->tableView);
    if (!gtk_tree_selection_path_is_selected(selection, path)) gtk_tree_view_set_cursor(self->tableView, path, nullptr, FALSE);
    gtk_tree_path_free(path);
    self->showRowMenu(row, reinterpret_cast<GdkEvent*>(event));
    return TRUE;
  }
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

// The table's row-activated comes from a double-click, from Enter or Space
// (which onTableKey has served) or from a screen reader's "activate" on a
// cell, which does what a click on that cell does.
void ConverterWindow::onRowActivated(GtkTreeView*, GtkTreePath* path, GtkTreeViewColumn* column, gpointer data) {
  ConverterWindow* self = static_cast<ConverterWindow*>(data);
  if (gtk_tree_path_get_depth(path) < 1) return;
  int row = gtk_tree_path_get_indices(path)[0];
  const char* id = column ? static_cast<const char*>(g_object_get_data(G_OBJECT(column), kColumnIdKey)) : nullptr;
  GdkEvent* event = gtk_get_current_event();
  GdkEventType type = event ? event->type : GDK_NOTHING;
  if (event) gdk_event_free(event);
  if (type == GDK_KEY_PRESS || type == GDK_KEY_RELEASE) return;
  if (type == GDK_BUTTON_PRESS || type == GDK_2BUTTON_PRESS) {
    // A double-click (the table activates on the second press). The first
    // click of the two already opened what the Progress cell holds.
    if (id && std::string(id) == "Progress") return;
    if (!self->logic->row(row).pptxPath.empty()) self->logic->cellClicked(row, "Progress");
    return;
  }
  if (id) self->logic->cellClicked(row, id);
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
    bool ownerTyped = *gtk_entry_get_text(self->ownerEntry) != '\0';
    bool userTyped = *gtk_entry_get_text(self->userEntry) != '\0';
    self->lastTypedEntry = userTyped && !ownerTyped ? self->userEntry : self->ownerEntry;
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

// Alt+P chooses a page list and puts the cursor where it is typed.
gboolean ConverterWindow::onRangeMnemonic(GtkWidget*, gboolean, gpointer data) {
  ConverterWindow* self = static_cast<ConverterWindow*>(data);
  gtk_toggle_button_set_active(self->rangeButton, TRUE);
  gtk_widget_grab_focus(GTK_WIDGET(self->rangeEntry));
  return TRUE;
}

void ConverterWindow::onWholeToggled(GtkToggleButton* whole, gpointer data) {
  ConverterWindow* self = static_cast<ConverterWindow*>(data);
  gtk_widget_set_sensitive(GTK_WIDGET(self->rangeEntry), !gtk_toggle_button_get_active(whole));
}

gboolean ConverterWindow::onWindowKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  ConverterWindow* self = static_cast<ConverterWindow*>(data);
  GdkModifierType mods = static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
  guint key = gdk_keyval_to_lower(event->keyval);
  bool control = mods == GDK_CONTROL_MASK;
  auto enabled = [self](ConverterButton which) { return gtk_widget_is_sensitive(self->button(which)); };
  if (control && key == GDK_KEY_o) {
    if (enabled(ConverterButton::add)) self->logic->addFiles();
    return TRUE;
  }
  if (control && (key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter)) {
    if (enabled(ConverterButton::convert)) self->logic->convert();
    return TRUE;
  }
  if (mods == 0 && (key == GDK_KEY_Delete || key == GDK_KEY_KP_Delete)) {
    if (enabled(ConverterButton::remove)) self->logic->removeRows(self->selectedRows());
    return TRUE;
  }
  if (mods == 0 && key == GDK_KEY_Escape && (self->logic->running() || self->logic->awaitingChecks())) {
    self->logic->cancel();
    return TRUE;
  }
  return FALSE;
}

int ConverterWindow::cursorRow() const {
  GtkTreePath* path = nullptr;
  gtk_tree_view_get_cursor(tableView, &path, nullptr);
  int row = path && gtk_tree_path_get_depth(path) > 0 ? gtk_tree_path_get_indices(path)[0] : -1;
  if (path) gtk_tree_path_free(path);
  if (row < 0) {
    std::vector<int> rows = selectedRows();
    if (!rows.empty()) row = rows.front();
  }
  return row;
}

// Enter and Space act on the row under the cursor; the table's own use of
// them (selection) goes on.
gboolean ConverterWindow::onTableKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  ConverterWindow* self = static_cast<ConverterWindow*>(data);
  if (event->state & gtk_accelerator_get_default_mod_mask()) return FALSE;
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
    case GDK_KEY_space:
    case GDK_KEY_KP_Space: {
      int row = self->cursorRow();
      if (row >= 0) self->logic->rowActivated(row);
      return FALSE;
    }
    default:
      return FALSE;
  }
}

gboolean ConverterWindow::onTablePopupMenu(GtkWidget*, gpointer data) {
  ConverterWindow* self = static_cast<ConverterWindow*>(data);
  int row = self->cursorRow();
  if (row < 0) return FALSE;
  self->showRowMenu(row, nullptr);
  return TRUE;
}

void ConverterWindow::showRowMenu(int row, const GdkEvent* trigger) {
  // A menu still up goes now, without the deactivate handler, which would
  // leave it to an idle callback to destroy once more.
  if (shownRowMenu) {
    g_signal_handlers_disconnect_by_data(shownRowMenu, this);
    gtk_widget_destroy(GTK_WIDGET(shownRowMenu));
    shownRowMenu = nullptr;
  }
  dropClosedRowMenu();
  FileRow shown = logic->row(row);
  bool idle = !logic->running();
  GtkMenu* menu = GTK_MENU(gtk_menu_new());
  shownRowMenu = menu;
  gtk_menu_attach_to_widget(menu, GTK_WIDGET(tableView), nullptr);
  struct Item {
    const char* label;
    bool enabled;
    void (*act)(ConverterWindow* self, int row);
  };
  const Item items[] = {
      {"_Unlock…", !shown.checking && shown.encrypt == "1",
       [](ConverterWindow* self, int at) { self->logic->cellClicked(at, "p"); }},
      {"_Pages…", !shown.checking && idle && (shown.encrypt == "0" || shown.encrypt == "2"),
       [](ConverterWindow* self, int at) { self->logic->cellClicked(at, "set"); }},
      {"_Open Result", !shown.pptxPath.empty(),
       [](ConverterWindow* self, int at) { self->logic->cellClicked(at, "Progress"); }},
      {"Show in _Folder", !shown.pptxPath.empty(),
       [](ConverterWindow* self, int at) { self->logic->showResultFolder(at); }},
      {"_Remove", idle, [](ConverterWindow* self, int at) { self->logic->removeRows({at}); }},
  };
  for (const Item& each : items) {
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(each.label);
    gtk_widget_set_sensitive(item, each.enabled);
    g_object_set_data(G_OBJECT(item), "lumo2pptx-row", GINT_TO_POINTER(row));
    g_object_set_data(G_OBJECT(item), "lumo2pptx-act", reinterpret_cast<gpointer>(each.act));
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer data) {
                       auto act = reinterpret_cast<void (*)(ConverterWindow*, int)>(
                           g_object_get_data(G_OBJECT(item), "lumo2pptx-act"));
                       act(static_cast<ConverterWindow*>(data),
                           GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "lumo2pptx-row")));
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(GTK_WIDGET(menu));
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer data) {
                     ConverterWindow* self = static_cast<ConverterWindow*>(data);
                     // The item's activate comes after the deactivate: the
                     // menu goes once the main loop is idle, or with the
                     // window, while the table it is attached to stands.
                     if (self->shownRowMenu != GTK_MENU(shell)) return;
                     self->shownRowMenu = nullptr;
                     self->dropClosedRowMenu();
                     self->closedRowMenu = GTK_MENU(shell);
                     self->closedMenuSource = g_idle_add(
                         [](gpointer data) -> gboolean {
                           ConverterWindow* self = static_cast<ConverterWindow*>(data);
                           self->closedMenuSource = 0;
                           self->dropClosedRowMenu();
                           return G_SOURCE_REMOVE;
                         },
                         self);
                   }),
                   this);
  // Beside the row's cell, where the keyboard's cursor is.
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  GdkRectangle cell;
  gtk_tree_view_get_cell_area(tableView, path, column("Name"), &cell);
  gtk_tree_path_free(path);
  int wx = 0, wy = 0;
  gtk_tree_view_convert_bin_window_to_widget_coords(tableView, cell.x, cell.y, &wx, &wy);
  GdkRectangle at = {wx, wy, cell.width > 0 ? cell.width : 1, cell.height > 0 ? cell.height : 1};
  gtk_widget_grab_focus(GTK_WIDGET(tableView));
  if (trigger) {
    gtk_menu_popup_at_pointer(menu, trigger);
  } else {
    gtk_menu_popup_at_rect(menu, gtk_widget_get_window(GTK_WIDGET(tableView)), &at, GDK_GRAVITY_SOUTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
    gtk_menu_shell_select_first(GTK_MENU_SHELL(menu), FALSE);
  }
}

void ConverterWindow::dropClosedRowMenu() {
  if (closedMenuSource) g_source_remove(closedMenuSource);
  closedMenuSource = 0;
  GtkMenu* menu = closedRowMenu;
  closedRowMenu = nullptr;
  if (menu) {
    g_signal_handlers_disconnect_by_data(menu, this);
    gtk_widget_destroy(GTK_WIDGET(menu));
  }
}

gboolean ConverterWindow::onTableTooltip(GtkWidget*, gint x, gint y, gboolean keyboard, GtkTooltip* tooltip,
                                         gpointer data) {
  ConverterWindow* self = static_cast<ConverterWindow*>(data);
  GtkTreePath* path = nullptr;
  GtkTreeViewColumn* hit = nullptr;
  if (keyboard) {
    gtk_tree_view_get_cursor(self->tableView, &path, &hit);
    if (path && !hit) hit = self->column("Name");
  } else {
    int bx = 0, by = 0;
    gtk_tree_view_convert_widget_to_bin_window_coords(self->tableView, x, y, &bx, &by);
    if (!gtk_tree_view_get_path_at_pos(self->tableView, bx, by, &path, &hit, nullptr, nullptr)) return FALSE;
  }
  if (!path || !hit) {
    if (path) gtk_tree_path_free(path);
    return FALSE;
  }
  int row = gtk_tree_path_get_depth(path) > 0 ? gtk_tree_path_get_indices(path)[0] : -1;
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(hit), kColumnIdKey));
  std::string text = row >= 0 && id ? displayText(self->logic->cellDescription(row, id)) : std::string();
  if (!text.empty()) {
    gtk_tooltip_set_text(tooltip, text.c_str());
    gtk_tree_view_set_tooltip_cell(self->tableView, tooltip, path, hit, nullptr);
  }
  gtk_tree_path_free(path);
  return text.empty() ? FALSE : TRUE;
}

void ConverterWindow::onLockedResponse(GtkDialog* dialog, gint response, gpointer data) {
  ConverterWindow* self = static_cast<ConverterWindow*>(data);
  self->lockedQuestion = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (response == GTK_RESPONSE_ACCEPT) {
    self->logic->lockedRowsAnswered(true);
  } else if (response == GTK_RESPONSE_APPLY) {
    self->logic->lockedRowsAnswered(false);
  }
}

void ConverterWindow::onNoticeResponse(GtkDialog* dialog, gint, gpointer data) {
  ConverterWindow* self = static_cast<ConverterWindow*>(data);
  self->errorDialogs.erase(GTK_WIDGET(dialog));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void ConverterWindow::onErrorResponse(GtkDialog* dialog, gint, gpointer data) {
  ConverterWindow* self = static_cast<ConverterWindow*>(data);
  self->errorDialogs.erase(GTK_WIDGET(dialog));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  self->logic->errorDismissed();
}

// ConverterView.

// The values of a row's store columns, in the store's order.
struct ConverterWindow::RowValues {
  GValue values[kStoreColumns] = {};
  int columns[kStoreColumns];
  RowValues(ConverterWindow& window, const FileRow& shown) {
    std::string pages = pagesText(shown);
    std::string progress = displayText(progressText(shown));
    std::string texts[kStoreColumns] = {
        "", displayText(shown.name), "", progress, pages, stateName(shown),
        displayText(describeCell(shown, "p")), displayText(describeCell(shown, "Name")), "pages: " + pages,
        displayText(describeCell(shown, "set")), progress.empty() ? "not converted" : progress,
        displayText(describeCell(shown, "Progress"))};
    for (int k = 0; k < kStoreColumns; ++k) {
      columns[k] = k;
      if (k == kStateIcon || k == kRangeIcon) {
        g_value_init(&values[k], GDK_TYPE_PIXBUF);
        g_value_set_object(&values[k], window.icon(k == kStateIcon ? shown.icon : shown.rangeIcon));
      } else {
        g_value_init(&values[k], G_TYPE_STRING);
        g_value_set_string(&values[k], texts[k].c_str());
      }
    }
  }
  ~RowValues() {
    for (GValue& value : values) g_value_unset(&value);
  }
};

void ConverterWindow::fillRow(GtkTreeIter* iter, int row) {
  RowValues shown(*this, logic->row(row));
  gtk_list_store_set_valuesv(store, iter, shown.columns, shown.values, kStoreColumns);
  measureProgress(g_value_get_string(&shown.values[kProgress]));
}

void ConverterWindow::measureProgress(const std::string& text) {
  if (!progressRenderer || text.empty() || !measured.insert(text).second) return;
  // The renderer's own measure of the text whole, ellipsis or not.
  g_object_set(progressRenderer, "text", text.c_str(), nullptr);
  int natural = 0;
  g_object_set(progressRenderer, "ellipsize", PANGO_ELLIPSIZE_NONE, nullptr);
  gtk_cell_renderer_get_preferred_width(progressRenderer, GTK_WIDGET(tableView), nullptr, &natural);
  g_object_set(progressRenderer, "ellipsize", PANGO_ELLIPSIZE_MIDDLE, nullptr);
  if (natural + kColumnSlack > widestProgress) {
    widestProgress = natural + kColumnSlack;
    scheduleFit();
  }
}

void ConverterWindow::scheduleFit() {
  if (fitSource || !tableView) return;
  // Once the allocation is over: a column's width set during it would lay
  // the table out again from within its own layout.
  fitSource = g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        ConverterWindow* self = static_cast<ConverterWindow*>(data);
        self->fitSource = 0;
        self->fitColumns();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void ConverterWindow::onTableAllocated(GtkWidget*, GdkRectangle*, gpointer data) {
  static_cast<ConverterWindow*>(data)->scheduleFit();
}

void ConverterWindow::fitColumns() {
  if (!tableView || !tableScroller) return;
  GtkTreeViewColumn* progress = column("Progress");
  GtkTreeViewColumn* name = column("Name");
  // The part of the table the window shows, less the lock and the gear.
  GtkAdjustment* across = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(tableScroller));
  int room = static_cast<int>(gtk_adjustment_get_page_size(across));
  if (room <= 1) return;
  for (const char* other : {"p", "set"}) room -= gtk_tree_view_column_get_width(column(other));
  // Widths the user dragged stay until the window or the texts change.
  if (room == fittedRoom && widestProgress == fittedWidest) return;
  fittedRoom = room;
  fittedWidest = widestProgress;
  // The progress column takes what the names leave over at their least
  // width, up to its widest text; the names take the rest. Both widths are
  // set, and neither column expands: the table is as wide as the room, or
  // its columns' least widths when the window is narrower than those. (An
  // expanding column would keep a share of the window it was given before
  // a narrowing.)
  int nameLeast = gtk_tree_view_column_get_min_width(name);
  int progressWidth = std::max(progressFloor, std::min(widestProgress, room - nameLeast));
  int nameWidth = std::max(nameLeast, room - progressWidth);
  if (gtk_tree_view_column_get_fixed_width(progress) != progressWidth)
    gtk_tree_view_column_set_fixed_width(progress, progressWidth);
  if (gtk_tree_view_column_get_fixed_width(name) != nameWidth) gtk_tree_view_column_set_fixed_width(name, nameWidth);
}

void ConverterWindow::reloadTable() {
  if (!store) return;
  GtkTreeModel* model = GTK_TREE_MODEL(store);
  int count = logic->rowCount();
  if (gtk_tree_model_iter_n_children(model, nullptr) != count) {
    // Rows came or went: the selection would point at other files. The
    // table lets go of the store while it is refilled, so that a drop of
    // thousands is not laid out row by row.
    gtk_tree_view_set_model(tableView, nullptr);
    gtk_list_store_clear(store);
    forgetProgressWidths();
    for (int row = 0; row < count; ++row) {
      RowValues shown(*this, logic->row(row));
      gtk_list_store_insert_with_valuesv(store, nullptr, -1, shown.columns, shown.values, kStoreColumns);
      measureProgress(g_value_get_string(&shown.values[kProgress]));
    }
    gtk_tree_view_set_model(tableView, model);
    // Columns that grew for long texts give the room back.
    gtk_tree_view_columns_autosize(tableView);
    return;
  }
  GtkTreeIter iter;
  int row = 0;
  forgetProgressWidths();
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more; more = gtk_tree_model_iter_next(model, &iter)) {
    fillRow(&iter, row++);
  }
}

void ConverterWindow::forgetProgressWidths() {
  measured.clear();
  widestProgress = 0;
  scheduleFit();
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
  // A chooser also returns names typed past its filter: the logic passes
  // them over and says so.
  services.choosePdfFiles(mainWindow, [this, token](bool ok, const std::vector<std::string>& paths) {
    if (!token.expired()) logic->filesChosen(ok, paths);
  });
}

void ConverterWindow::askForOutputFolder(const std::string& startFolder) {
  if (!mainWindow) return;
  std::weak_ptr<bool> token = alive;
  services.chooseOutputFolder(mainWindow, startFolder, [this, token](bool ok, const std::string& folder) {
    if (!token.expired()) logic->outputFolderChosen(ok, folder);
  });
}

void ConverterWindow::selectRow(int row) {
  if (!tableView || row < 0 || row >= logic->rowCount()) return;
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(tableView));
  gtk_tree_view_set_cursor(tableView, path, nullptr, FALSE);
  gtk_tree_view_scroll_to_cell(tableView, path, nullptr, FALSE, 0, 0);
  gtk_tree_path_free(path);
}

void ConverterWindow::showPasswordSheet(const std::string& path) {
  if (!passwordSheet) return;
  gchar* name = g_filename_display_basename(path.c_str());
  gchar* text = g_strdup_printf("“%s” is locked. Enter its owner or user password.", name);
  gtk_label_set_text(passwordFileLabel, text);
  g_free(text);
  g_free(name);
  showTrying(passwordSheet, passwordMessage, false);
  sayIn(passwordMessage, "");
  markWrong(ownerEntry, false);
  markWrong(userEntry, false);
  gtk_window_present(GTK_WINDOW(passwordSheet));
  gtk_widget_grab_focus(GTK_WIDGET(ownerEntry));
}

void ConverterWindow::tryingPasswords() {
  if (!passwordSheet) return;
  showTrying(passwordSheet, passwordMessage, true);
  markWrong(ownerEntry, false);
  markWrong(userEntry, false);
}

void ConverterWindow::passwordRefused(const std::string& message) {
  if (!passwordSheet) return;
  showTrying(passwordSheet, passwordMessage, false);
  sayIn(passwordMessage, message);
  markWrong(ownerEntry, true);
  markWrong(userEntry, true);
  // Back where the password goes: the owner field, the user field when only
  // that one was filled.
  GtkEntry* again = userEntry == lastTypedEntry ? userEntry : ownerEntry;
  gtk_widget_grab_focus(GTK_WIDGET(again));
}

void ConverterWindow::clearPasswordFields() {
  if (!passwordSheet) return;
  gtk_entry_set_text(ownerEntry, "");
  gtk_entry_set_text(userEntry, "");
}

void ConverterWindow::closePasswordSheet() {
  if (!passwordSheet) return;
  showTrying(passwordSheet, passwordMessage, false);
  gtk_widget_hide(GTK_WIDGET(passwordSheet));
}

void ConverterWindow::showPageRangeSheet(const std::string& fileName, const std::string& pageCount,
                                         const std::string& rangeText) {
  if (!rangeSheet) return;
  gtk_label_set_text(rangeNameLabel, displayText(fileName).c_str());
  gtk_label_set_text(rangeCountLabel, pageCount.c_str());
  // The row's own choice, never the one of the row shown before.
  gtk_toggle_button_set_active(rangeText.empty() ? wholeButton : rangeButton, TRUE);
  gtk_entry_set_text(rangeEntry, rangeText.c_str());
  gtk_widget_set_sensitive(GTK_WIDGET(rangeEntry), !gtk_toggle_button_get_active(wholeButton));
  sayIn(rangeMessage, "");
  markWrong(rangeEntry, false);
  gtk_window_present(GTK_WINDOW(rangeSheet));
  gtk_widget_grab_focus(rangeText.empty() ? GTK_WIDGET(wholeButton) : GTK_WIDGET(rangeEntry));
}

void ConverterWindow::rangeRefused(const std::string& message) {
  if (!rangeSheet) return;
  sayIn(rangeMessage, message);
  markWrong(rangeEntry, true);
  gtk_widget_grab_focus(GTK_WIDGET(rangeEntry));
}

void ConverterWindow::closePageRangeSheet() {
  if (rangeSheet) gtk_widget_hide(GTK_WIDGET(rangeSheet));
}

std::string ConverterWindow::openWithDefaultProgram(const std::string& path) {
  if (!mainWindow) return std::string();
  // A URI, never a command line: the name reaches no shell.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return "it has no address a program can be given";
  std::string why = services.openUri(mainWindow, uri);
  g_free(uri);
  return why;
}

void ConverterWindow::askAboutLockedRows(int count) {
  if (!mainWindow || lockedQuestion) return;
  std::string question = count == 1 ? std::string("1 file is locked") : std::to_string(count) + " files are locked";
  GtkWidget* dialog = gtk_message_dialog_new(
      mainWindow, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_QUESTION,
      GTK_BUTTONS_NONE, "%s", question.c_str());
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog), "%s",
      count == 1 ? "Unlock it with its password, or convert the other files and leave it marked “locked”."
                 : "Unlock them with their passwords, or convert the other files and leave the locked ones marked "
                   "“locked”.");
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Convert the _Others", GTK_RESPONSE_APPLY, "_Unlock…",
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_title(GTK_WINDOW(dialog), "lumo2pptx");
  lockedQuestion = GTK_DIALOG(dialog);
  g_signal_connect(dialog, "response", G_CALLBACK(onLockedResponse), this);
  gtk_widget_show(dialog);
}

void ConverterWindow::showNotice(const std::string& message, const std::string& detail) {
  if (!mainWindow) return;
  gchar* text = g_utf8_make_valid(message.c_str(), -1);
  GtkWidget* dialog = gtk_message_dialog_new(
      mainWindow, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_WARNING,
      GTK_BUTTONS_OK, "%s", text);
  g_free(text);
  if (!detail.empty()) {
    gchar* more = g_utf8_make_valid(detail.c_str(), -1);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", more);
    g_free(more);
  }
  gtk_window_set_title(GTK_WINDOW(dialog), "lumo2pptx");
  errorDialogs.insert(dialog);
  g_signal_connect(dialog, "response", G_CALLBACK(onNoticeResponse), this);
  gtk_widget_show(dialog);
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
