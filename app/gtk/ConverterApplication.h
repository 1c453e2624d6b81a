// The desktop program: a GtkApplication with the converter's one window
// (PDF files given on the command line or by "Open With" are added to it;
// --verbose shows the PDF engine's own diagnostics, which go nowhere else;
// --version prints the program's version and exits),
// its menu (Preview PDF and Quit; the product and help pages when the build
// names them, and About) and the window's stop when it closes or the
// application quits. main() builds it over GioDesktopServices and runs it;
// the tests build it over their doubles.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "app/gtk/ConverterWindow.h"
#include "app/gtk/DesktopServices.h"

// What the About dialog shows besides the program's name.
extern const char* const kCopyrightLine;
// The program's version: what --version prints after the program's name,
// and the About dialog shows.
extern const char* const kProgramVersion;

class ConverterApplication {
 public:
  explicit ConverterApplication(DesktopServices& services, GApplicationFlags flags = G_APPLICATION_DEFAULT_FLAGS,
                                ConversionCall conversion = convertWithDriver, FileProbe probe = checkFile);
  ~ConverterApplication();
  ConverterApplication(const ConverterApplication&) = delete;
  ConverterApplication& operator=(const ConverterApplication&) = delete;

  // Runs the main loop until the window has closed; the exit status.
  int run(int argc, char** argv);
  // Registers and activates the application without running its loop:
  // the tests iterate the main context themselves. False when it cannot
  // register. The destructor then ends it as a run's end does.
  bool start();

  // The window, once activated; it stays (closed) after closing.
  ConverterWindow* window() { return mainWindow.get(); }
  GtkApplication* application() { return app; }
  // Shows the About dialog; the one on screen, or null.
  void showAbout();
  GtkAboutDialog* aboutDialog() { return about; }

 private:
  static void onStartup(GApplication* application, gpointer self);
  static gint onLocalOptions(GApplication* application, GVariantDict* options, gpointer self);
  static void onActivate(GApplication* application, gpointer self);
  static void onOpen(GApplication* application, gpointer files, gint count, gchar* hint, gpointer self);
  void showWindow();
  static void onAction(GSimpleAction* action, GVariant* parameter, gpointer self);
  void openWebPage(const char* address);

  DesktopServices& services;
  ConversionCall conversion;
  FileProbe probe;
  GtkApplication* app = nullptr;
  std::unique_ptr<ConverterWindow> mainWindow;
  GtkAboutDialog* about = nullptr;
  bool verbose = false;  // --verbose: the engine's diagnostics shown
  bool startedWithoutLoop = false;  // by start(): no run's end shuts it down
  bool ending = false;              // the destructor's run: no window
};
