// What the converter's window asks of the desktop beyond its own widgets:
// the file and folder choosers, and opening a file or a web page with the
// user's default program. The program uses GioDesktopServices; the tests put
// doubles in its place.
//
// Everything here is called on the main thread. A chooser answers through
// its callback exactly once, during the call or later, unless it is
// dismissed with dismissChoosers first.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

class DesktopServices {
 public:
  // ok is false for a dismissed chooser; paths are file names as the file
  // system spells them (bytes, not necessarily UTF-8).
  using FilesChosen = std::function<void(bool ok, const std::vector<std::string>& paths)>;
  using FolderChosen = std::function<void(bool ok, const std::string& folder)>;

  virtual ~DesktopServices() {}

  // An open chooser, modal for parent, for several files, offering PDF
  // files by their extension in any letter case.
  virtual void choosePdfFiles(GtkWindow* parent, FilesChosen done) = 0;
  // A chooser, modal for parent, for one folder, opened in startFolder and
  // accepted with "Convert"; a folder path typed into it and Enter choose
  // that folder.
  virtual void chooseOutputFolder(GtkWindow* parent, const std::string& startFolder, FolderChosen done) = 0;
  // Closes the choosers shown for parent without calling their callbacks
  // (the window is going).
  virtual void dismissChoosers(GtkWindow* parent) = 0;
  // Opens uri (a file:// URI or a web address) with the user's default
  // program for it: "" when it opened, else why not ("no program opens
  // such files").
  virtual std::string openUri(GtkWindow* parent, const std::string& uri) = 0;
};

// The desktop's own: GTK's native file choosers (a portal where there is
// one) and GIO's default handlers. One chooser of each kind is made for a
// parent window the first time it is asked for, and hidden, never
// destroyed, after each answer, until dismissChoosers: the accessibility
// bridge keeps the objects of every window it has seen, and one destroyed
// under it gives later readers of the application a state set that is no
// longer there.
class GioDesktopServices : public DesktopServices {
 public:
  GioDesktopServices() = default;
  GioDesktopServices(const GioDesktopServices&) = delete;
  GioDesktopServices& operator=(const GioDesktopServices&) = delete;
  ~GioDesktopServices() override;
  void choosePdfFiles(GtkWindow* parent, FilesChosen done) override;
  void chooseOutputFolder(GtkWindow* parent, const std::string& startFolder, FolderChosen done) override;
  void dismissChoosers(GtkWindow* parent) override;
  std::string openUri(GtkWindow* parent, const std::string& uri) override;

 private:
  enum class Kind { files, folder };
  using Answer = std::function<void(GtkFileChooser* chooser, bool ok)>;
  // A chooser kept for a parent window, and what answers it while it is
  // shown (empty when hidden).
  struct Kept {
    GioDesktopServices* owner;
    Kind kind;
    GtkWindow* parent;
    GtkFileChooserNative* chooser;
    Answer answer;
  };

  // The chooser of kind for parent, made on first use.
  Kept* chooserFor(GtkWindow* parent, Kind kind);
  void show(Kept* kept, Answer answer);
  static void onResponse(GtkNativeDialog* dialog, gint response, gpointer data);
  static void onParentDestroyed(GtkWidget* parent, gpointer data);
  void destroy(Kept* kept);

  std::vector<Kept*> kept;
};
