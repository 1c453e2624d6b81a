/*
 * Builds the desktop program on a GtkApplication: the constructor registers the --verbose and
 * --version options and connects the local-options, startup, activate and open signals, each of
 * which gets this object as its data. Startup makes the named actions and the menu bar; activate
 * and open go through showWindow, which keeps one ConverterWindow and makes a new one once the old
 * has closed. The verbose flag, set when the options are read, must be set before showWindow runs,
 * since a window takes it only when made. The ending and startedWithoutLoop flags let the
 * destructor shut down an application that start() began without a loop.
 */
#include "app/gtk/ConverterApplication.h"

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "ResourceFolder.h"

#ifndef LUMO2PPTX_PRODUCT_URL
#define LUMO2PPTX_PRODUCT_URL ""
#endif
#ifndef LUMO2PPTX_HELP_URL
#define LUMO2PPTX_HELP_URL ""
#endif
#ifndef LUMO_VERSION
// The version text shown when the build does not define one.
#define LUMO_VERSION "unknown"
#endif

const char* const kCopyrightLine = "Copyright © 2026 The lumo2pptx developers";
const char* const kProgramVersion = LUMO_VERSION;

namespace {

const char* const kApplicationId = "org.lumo2pptx.Lumo2pptx";
const char* const kProductName = "lumo2pptx";
const char* const kProductPage = LUMO2PPTX_PRODUCT_URL;
const char* const kHelpPage = LUMO2PPTX_HELP_URL;

// The user's Documents folder, else the temporary directory.
std::string startFolder() {
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  // An unset or empty Documents path falls back to the temporary directory.
  return documents && *documents ? documents : g_get_tmp_dir();
}

}  // namespace

ConverterApplication::ConverterApplication(DesktopServices& services, GApplicationFlags flags,
                                           ConversionCall conversion, FileProbe probe)
    : services(services), conversion(std::move(conversion)), probe(std::move(probe)) {
  // PDFs named on the command line, or by the desktop's "Open With", come
  // as an open request and are added as rows.
  app = gtk_application_new(kApplicationId, static_cast<GApplicationFlags>(flags | G_APPLICATION_HANDLES_OPEN));
  // Both options are flags with no storage of their own; GApplication hands them to onLocalOptions
  // in its option dictionary.
  g_application_add_main_option(G_APPLICATION(app), "verbose", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                "Show the PDF engine's own diagnostics", nullptr);
  g_application_add_main_option(G_APPLICATION(app), "version", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                "Print the program's version and exit", nullptr);
  // Local options are read before startup and activate, so verbose is already set when the first
  // window is made.
  g_signal_connect(app, "handle-local-options", G_CALLBACK(onLocalOptions), this);
  g_signal_connect(app, "startup", G_CALLBACK(onStartup), this);
  g_signal_connect(app, "activate", G_CALLBACK(onActivate), this);
  g_signal_connect(app, "open", G_CALLBACK(onOpen), this);
}

ConverterApplication::~ConverterApplication() {
  // The dialog's destroy handler clears about, so it cannot be destroyed twice.
  if (about) gtk_widget_destroy(GTK_WIDGET(about));
  mainWindow.reset();
  // A run's end shuts the application down, after which the toolkit lets
  // go of it and its object leaves the session bus. One started without its
  // loop is ended by a run as well, or the next application of the process
  // could not put its object on the bus: a run that finds it registered
  // already, and quits at its activation.
  if (startedWithoutLoop) {
    ending = true;
    // With ending set, the activation this run makes quits at once, so no window is made while the
    // application shuts down.
    g_application_run(G_APPLICATION(app), 0, nullptr);
  }
  g_object_unref(app);
}

int ConverterApplication::run(int argc, char** argv) {
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  // A window still open when the loop has ended is closed here, so its conversion is stopped.
  if (mainWindow) mainWindow->close();
  return status;
}

bool ConverterApplication::start() {
  // Registration can fail, for instance with no session bus; nothing is then activated.
  if (!g_application_register(G_APPLICATION(app), nullptr, nullptr)) return false;
  startedWithoutLoop = true;
  g_application_activate(G_APPLICATION(app));
  // Activation made the window only if this process is the primary instance, so success means a
  // window exists.
  return mainWindow != nullptr;
}

void ConverterApplication::onStartup(GApplication*, gpointer data) {
  ConverterApplication* self = static_cast<ConverterApplication*>(data);
  bool product = *kProductPage != '\0';
  bool help = *kHelpPage != '\0';
  // A null entry stands for a page the build does not name; no action or menu item is made for it.
  const char* const names[] = {"preview", "quit", "about", product ? "product" : nullptr, help ? "help" : nullptr};
  for (const char* name : names) {
    if (!name) continue;
    GSimpleAction* action = g_simple_action_new(name, nullptr);
    g_signal_connect(action, "activate", G_CALLBACK(onAction), self);
    g_action_map_add_action(G_ACTION_MAP(self->app), G_ACTION(action));
    g_object_unref(action);
  }
  const char* quitKeys[] = {"<Primary>q", nullptr};
  gtk_application_set_accels_for_action(self->app, "app.quit", quitKeys);

  GMenu* bar = g_menu_new();
  GMenu* file = g_menu_new();
  g_menu_append(file, "_Preview PDF", "app.preview");
  g_menu_append(file, "_Quit", "app.quit");
  g_menu_append_submenu(bar, "_File", G_MENU_MODEL(file));
  GMenu* helpMenu = g_menu_new();
  if (product) g_menu_append(helpMenu, "_Product Page", "app.product");
  if (help) g_menu_append(helpMenu, "Online _Help", "app.help");
  g_menu_append(helpMenu, "_About lumo2pptx", "app.about");
  g_menu_append_submenu(bar, "_Help", G_MENU_MODEL(helpMenu));
  gtk_application_set_menubar(self->app, G_MENU_MODEL(bar));
  // The menu bar and the application keep their own references, so these are released at once.
  g_object_unref(file);
  g_object_unref(helpMenu);
  g_object_unref(bar);
}

gint ConverterApplication::onLocalOptions(GApplication*, GVariantDict* options, gpointer data) {
  ConverterApplication* self = static_cast<ConverterApplication*>(data);
  if (g_variant_dict_contains(options, "version")) {
    // As pdf2pptx says it; no window, no display needed.
    std::printf("lumo2pptx %s\n", kProgramVersion);
    // A non-negative answer ends the process with that status; a flush that fails, as on a closed
    // standard output, gives 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (g_variant_dict_contains(options, "verbose")) self->verbose = true;
  // Go on as usual.
  return -1;
}

void ConverterApplication::onActivate(GApplication*, gpointer data) {
  ConverterApplication* self = static_cast<ConverterApplication*>(data);
  // Only the destructor's shutdown run sets ending.
  if (self->ending) {
    g_application_quit(G_APPLICATION(self->app));
    return;
  }
  self->showWindow();
}

void ConverterApplication::onOpen(GApplication*, gpointer files, gint count, gchar*, gpointer data) {
  ConverterApplication* self = static_cast<ConverterApplication*>(data);
  // The window is made first, so mainWindow is not null when the files are handed to it.
  self->showWindow();
  std::vector<std::string> paths;
  GFile** given = static_cast<GFile**>(files);
  for (gint i = 0; i < count; ++i) {
    // Local files only, as a drop.
    if (gchar* path = g_file_get_path(given[i])) {
      paths.push_back(path);
      g_free(path);
    }
  }
  if (!paths.empty()) self->mainWindow->controller().dropFiles(paths);
}

void ConverterApplication::showWindow() {
  // Resetting to a new window destroys the closed one.
  if (!mainWindow || mainWindow->closed()) {
    mainWindow.reset(new ConverterWindow(app, services, applicationDataFolder(), startFolder(), conversion, probe));
    // The engine's diagnostics go nowhere unless asked for.
    mainWindow->controller().showEngineMessages(verbose);
  }
  mainWindow->present();
}

void ConverterApplication::onAction(GSimpleAction* action, GVariant*, gpointer data) {
  ConverterApplication* self = static_cast<ConverterApplication*>(data);
  const char* name = g_action_get_name(G_ACTION(action));
  // A closed window counts as none, so preview does nothing and quit ends the application
  // directly.
  ConverterWindow* window = self->mainWindow && !self->mainWindow->closed() ? self->mainWindow.get() : nullptr;
  if (std::strcmp(name, "preview") == 0) {
    if (window) window->previewSelected();
  } else if (std::strcmp(name, "quit") == 0) {
    // As closing the window: a conversion stops after its current page.
    if (window) {
      window->close();
    } else {
      g_application_quit(G_APPLICATION(self->app));
    }
  } else if (std::strcmp(name, "about") == 0) {
    self->showAbout();
  } else if (std::strcmp(name, "product") == 0) {
    self->openWebPage(kProductPage);
  } else if (std::strcmp(name, "help") == 0) {
    self->openWebPage(kHelpPage);
  }
}

void ConverterApplication::openWebPage(const char* address) {
  // With no open window the page is opened with no parent window.
  GtkWindow* parent = mainWindow && !mainWindow->closed() ? mainWindow->window() : nullptr;
  services.openUri(parent, address);
}

void ConverterApplication::showAbout() {
  if (!about) {
    about = GTK_ABOUT_DIALOG(gtk_about_dialog_new());
    gtk_about_dialog_set_program_name(about, kProductName);
    gtk_about_dialog_set_version(about, kProgramVersion);
    gtk_about_dialog_set_copyright(about, kCopyrightLine);
    gtk_about_dialog_set_comments(about, "Converts PDF files into editable presentations.");
    // The logo is set only when the icon theme has it, so the dialog is never left with a missing
    // image.
    if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), kProductName)) {
      gtk_about_dialog_set_logo_icon_name(about, kProductName);
    }
    if (mainWindow && !mainWindow->closed()) {
      gtk_window_set_transient_for(GTK_WINDOW(about), mainWindow->window());
      // The dialog is then destroyed along with the window.
      gtk_window_set_destroy_with_parent(GTK_WINDOW(about), TRUE);
    }
    // Any response, including closing the dialog, destroys it; the destroy handler then sets about
    // back to null, so the next call builds a new one.
    g_signal_connect(about, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    g_signal_connect(about, "destroy", G_CALLBACK(gtk_widget_destroyed), &about);
  }
  gtk_window_present(GTK_WINDOW(about));
}
