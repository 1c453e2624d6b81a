// Helpers of the window's tests: choosers and an opener that answer as the
// test says, a main loop pumped by the test, pointer events sent to the X
// server through XTest (so the widgets see real presses, releases and
// drags), a drag source for file URIs, and screenshots.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/gtk/DesktopServices.h"
#include "gtest/gtest.h"

// The choosers answer with what the test put in files and folder, from the
// main loop (as a real chooser does, after the call that showed it), unless
// the test lends real ones; the opener records the URIs it was given.
class FakeDesktop : public DesktopServices {
 public:
  void choosePdfFiles(GtkWindow* parent, FilesChosen done) override {
    ++filePanels;
    if (choosers) {
      choosers->choosePdfFiles(parent, [this, done](bool ok, const std::vector<std::string>& paths) {
        ++answered;
        done(ok, paths);
      });
      return;
    }
    bool ok = filesOk;
    std::vector<std::string> chosen = files;
    later([done, ok, chosen] { done(ok, chosen); });
  }
  void chooseOutputFolder(GtkWindow* parent, const std::string& startFolder, FolderChosen done) override {
    ++folderPanels;
    folderStart = startFolder;
    if (choosers) {
      choosers->chooseOutputFolder(parent, startFolder, [this, done](bool ok, const std::string& chosen) {
        ++answered;
        done(ok, chosen);
      });
      return;
    }
    bool ok = folderOk;
    std::string chosen = folder;
    later([done, ok, chosen] { done(ok, chosen); });
  }
  void dismissChoosers(GtkWindow* parent) override {
    if (choosers) choosers->dismissChoosers(parent);
  }
  std::string openUri(GtkWindow*, const std::string& uri) override {
    opened.push_back(uri);
    return openFailure;
  }

  std::vector<std::string> files;
  bool filesOk = true;
  std::string folder;
  bool folderOk = true;
  std::vector<std::string> opened;
  std::string openFailure;  // what openUri answers: "" opened
  int filePanels = 0;
  int folderPanels = 0;
  std::string folderStart;  // where the last folder chooser opened
  // When set, the choosers shown are these (the toolkit's own), and their
  // answers are counted.
  DesktopServices* choosers = nullptr;
  int answered = 0;

 private:
  static void later(std::function<void()> task) {
    auto* held = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
};

// Runs what the main loop has to do for about ms milliseconds.
inline void pump(int ms = 0) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    for (int i = 0; i < 200 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (std::chrono::steady_clock::now() < until);
}

// Pumps the main loop until done() holds; false after the time limit
// (generous: the sanitizers are slow).
template <typename Done>
bool pumpUntil(Done done, int seconds = 90) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    pump();
  }
  return true;
}

inline Display* xDisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

// The screen position of a point of widget (widget coordinates).
inline bool screenPoint(GtkWidget* widget, int x, int y, int& rootX, int& rootY) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  int tx = 0, ty = 0;
  if (!gtk_widget_translate_coordinates(widget, top, x, y, &tx, &ty)) return false;
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
  rootX = ox + tx;
  rootY = oy + ty;
  return true;
}

// Pointer events: once the server has taken them (XSync), the events they
// cause are on their way to the widgets, which the next pumps serve.
inline void movePointer(int x, int y) {
  XTestFakeMotionEvent(xDisplay(), -1, x, y, CurrentTime);
  XSync(xDisplay(), False);
}

inline void setButton(bool down, unsigned int button = 1) {
  XTestFakeButtonEvent(xDisplay(), button, down ? True : False, CurrentTime);
  XSync(xDisplay(), False);
}

// Presses and releases of a button at a screen position: clicks in a row
// (two make a double-click), the first button unless told. The clicks of a
// double-click go to the server back to back: the toolkit tells one by the
// server's times of the presses, which a busy machine would otherwise set
// further apart than a double-click's time between the pumps.
inline void clickAt(int x, int y, unsigned int button = 1, int clicks = 1) {
  movePointer(x, y);
  pump(15);
  for (int i = 0; i < clicks; ++i) {
    setButton(true, button);
    if (clicks == 1) pump(15);
    setButton(false, button);
    if (clicks == 1) pump(30);
  }
  if (clicks > 1) pump(30);
}

inline bool clickWidget(GtkWidget* widget) {
  GtkAllocation box;
  gtk_widget_get_allocation(widget, &box);
  int x, y;
  if (!gtk_widget_get_mapped(widget) || !screenPoint(widget, box.width / 2, box.height / 2, x, y)) return false;
  clickAt(x, y);
  return true;
}

// Waits until where(x, y) has given the same screen point a few pumps in a
// row: a row just added is laid out, and a dialog that has just changed
// lays itself out again (and may be moved), a little later, later still on
// a loaded machine. False if the point never stood still.
template <typename Where>
inline bool stillPoint(Where where, int& x, int& y) {
  x = y = -1;
  int still = 0;
  for (int tries = 0; tries < 100 && still < 3; ++tries) {
    pump(20);
    int nx = -1, ny = -1;
    if (!where(nx, ny)) {
      still = 0;
      continue;
    }
    still = nx == x && ny == y ? still + 1 : 0;
    x = nx, y = ny;
  }
  return still >= 3;
}

// Clicks the middle of a cell of the table, once it stands still.
inline bool clickCell(GtkTreeView* view, int row, GtkTreeViewColumn* column, unsigned int button = 1,
                      int clicks = 1) {
  int x, y;
  stillPoint(
      [&](int& px, int& py) {
        if (!gtk_widget_is_drawable(GTK_WIDGET(view))) return false;
        GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
        GdkRectangle cell;
        gtk_tree_view_get_cell_area(view, path, column, &cell);
        gtk_tree_path_free(path);
        if (cell.width <= 0 || cell.height <= 0) return false;
        int wx, wy;
        gtk_tree_view_convert_bin_window_to_widget_coords(view, cell.x + cell.width / 2, cell.y + cell.height / 2,
                                                          &wx, &wy);
        return screenPoint(GTK_WIDGET(view), wx, wy, px, py);
      },
      x, y);
  if (x < 0) return false;
  clickAt(x, y, button, clicks);
  return true;
}

// A key pressed and released through the X server, with modifier keys
// (XK_Control_L, XK_Shift_L) held around it, as a hand types.
inline void typeKey(KeySym key, std::vector<KeySym> modifiers = {}) {
  Display* display = xDisplay();
  for (KeySym modifier : modifiers) XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), True, CurrentTime);
  KeyCode code = XKeysymToKeycode(display, key);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, *it), False, CurrentTime);
  XSync(display, False);
  pump(60);
}

// Types text of small letters, digits, "-", ",", "/" and "." key by key.
inline void typeText(const std::string& text) {
  for (char c : text) {
    KeySym key = c == '-'   ? XK_minus
                 : c == ',' ? XK_comma
                 : c == '/' ? XK_slash
                 : c == '.' ? XK_period
                            : static_cast<KeySym>(static_cast<unsigned char>(c));
    typeKey(key);
  }
}

// Drags with the first button from the middle of one widget to the middle
// of another, in small steps, as a hand does.
inline bool dragBetween(GtkWidget* from, GtkWidget* to) {
  GtkAllocation a, b;
  gtk_widget_get_allocation(from, &a);
  gtk_widget_get_allocation(to, &b);
  int x0, y0, x1, y1;
  if (!screenPoint(from, a.width / 2, a.height / 2, x0, y0) || !screenPoint(to, b.width / 2, b.height / 2, x1, y1))
    return false;
  movePointer(x0, y0);
  pump(50);
  setButton(true);
  pump(50);
  const int steps = 25;
  for (int i = 1; i <= steps; ++i) {
    movePointer(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
    pump(20);
  }
  pump(200);
  setButton(false);
  pump(200);
  return true;
}

// A window of the test that offers a list of URIs to drag, as a file
// manager does.
class UriDragSource {
 public:
  explicit UriDragSource(const std::vector<std::string>& uris) : uris(uris) {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_move(GTK_WINDOW(window), 10, 10);
    gtk_window_set_default_size(GTK_WINDOW(window), 160, 100);
    handle = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(handle), gtk_label_new("files"));
    gtk_container_add(GTK_CONTAINER(window), handle);
    static const GtkTargetEntry kTargets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    gtk_drag_source_set(handle, GDK_BUTTON1_MASK, kTargets, 1,
                        static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE));
    g_signal_connect(handle, "drag-data-get", G_CALLBACK(onDataGet), this);
    g_signal_connect(handle, "drag-end", G_CALLBACK(onDragEnd), this);
    gtk_widget_show_all(window);
  }
  ~UriDragSource() { gtk_widget_destroy(window); }
  UriDragSource(const UriDragSource&) = delete;
  UriDragSource& operator=(const UriDragSource&) = delete;

  GtkWidget* widget() const { return handle; }
  bool ended = false;
  // The action the drop asked for: never a move, which would tell a file
  // manager to delete its files.
  GdkDragAction action = static_cast<GdkDragAction>(0);

 private:
  static void onDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer self) {
    auto* source = static_cast<UriDragSource*>(self);
    std::vector<gchar*> list;
    for (std::string& uri : source->uris) list.push_back(&uri[0]);
    list.push_back(nullptr);
    gtk_selection_data_set_uris(data, list.data());
  }
  static void onDragEnd(GtkWidget*, GdkDragContext* context, gpointer self) {
    auto* source = static_cast<UriDragSource*>(self);
    source->ended = true;
    source->action = gdk_drag_context_get_selected_action(context);
  }

  std::vector<std::string> uris;
  GtkWidget* window = nullptr;
  GtkWidget* handle = nullptr;
};

// Saves what a window shows as a PNG file in the build tree and prints its
// path, for people to look at.
inline void screenshot(GtkWidget* toplevel, const std::string& name) {
  pump(150);
  GdkWindow* window = gtk_widget_get_window(toplevel);
  if (!window) return;
  GdkPixbuf* picture =
      gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
  if (!picture) return;
  ::mkdir(SCREENSHOT_DIR, 0755);
  std::string path = std::string(SCREENSHOT_DIR) + "/" + name;
  if (gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr)) std::printf("screenshot: %s\n", path.c_str());
  g_object_unref(picture);
}

// The toolkit's file chooser on screen, or null.
inline GtkWidget* shownChooser() {
  GtkWidget* chooser = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* at = all; at; at = at->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(at->data) && gtk_widget_get_mapped(GTK_WIDGET(at->data)))
      chooser = GTK_WIDGET(at->data);
  }
  g_list_free(all);
  return chooser;
}

// The visible message dialogs.
inline std::vector<GtkMessageDialog*> shownMessages() {
  std::vector<GtkMessageDialog*> shown;
  GList* all = gtk_window_list_toplevels();
  for (GList* at = all; at; at = at->next) {
    if (GTK_IS_MESSAGE_DIALOG(at->data) && gtk_widget_get_visible(GTK_WIDGET(at->data)))
      shown.push_back(GTK_MESSAGE_DIALOG(at->data));
  }
  g_list_free(all);
  return shown;
}
