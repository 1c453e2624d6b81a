#include "app/gtk/DesktopServices.h"

#include <algorithm>
#include <utility>

GioDesktopServices::~GioDesktopServices() {
  while (!shown.empty()) close(shown.back());
}

void GioDesktopServices::show(GtkFileChooserNative* chooser, GtkWindow* parent,
                              std::function<void(GtkFileChooser*, bool)> answer) {
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  Pending* request = new Pending{this, chooser, parent, std::move(answer)};
  shown.push_back(request);
  g_signal_connect(chooser, "response", G_CALLBACK(onResponse), request);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void GioDesktopServices::onResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  Pending* request = static_cast<Pending*>(data);
  GioDesktopServices* self = request->owner;
  // Off the list before the answer runs: the answer may show another
  // chooser or close the window. The chooser goes after it has been read.
  self->shown.erase(std::remove(self->shown.begin(), self->shown.end(), request), self->shown.end());
  g_signal_handlers_disconnect_by_data(dialog, request);
  auto answer = std::move(request->answer);
  delete request;
  answer(GTK_FILE_CHOOSER(dialog), response == GTK_RESPONSE_ACCEPT);
  gtk_native_dialog_destroy(dialog);
  g_object_unref(dialog);
}

void GioDesktopServices::close(Pending* request) {
  shown.erase(std::remove(shown.begin(), shown.end(), request), shown.end());
  g_signal_handlers_disconnect_by_data(request->chooser, request);
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(request->chooser));
  g_object_unref(request->chooser);
  delete request;
}

void GioDesktopServices::choosePdfFiles(GtkWindow* parent, FilesChosen done) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new("Add PDF Files", parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(files, TRUE);
  gtk_file_chooser_set_local_only(files, TRUE);
  // One filter, blind to letter case, as a drop is: "x.PdF" is offered too.
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, "PDF files");
  gtk_file_filter_add_pattern(filter, "*.[Pp][Dd][Ff]");
  gtk_file_chooser_add_filter(files, filter);
  show(chooser, parent, [done](GtkFileChooser* answered, bool ok) {
    std::vector<std::string> paths;
    if (ok) {
      GSList* names = gtk_file_chooser_get_filenames(answered);
      for (GSList* at = names; at; at = at->next) {
        paths.push_back(static_cast<const char*>(at->data));
        g_free(at->data);
      }
      g_slist_free(names);
    }
    done(ok, paths);
  });
}

void GioDesktopServices::chooseOutputFolder(GtkWindow* parent, const std::string& startFolder, FolderChosen done) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      "Convert into Folder", parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Convert", nullptr);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
  // Where the last run went, not the list of recent files.
  if (!startFolder.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), startFolder.c_str());
  show(chooser, parent, [done](GtkFileChooser* answered, bool ok) {
    std::string folder;
    if (ok) {
      if (gchar* name = gtk_file_chooser_get_filename(answered)) {
        folder = name;
        g_free(name);
      }
    }
    done(ok && !folder.empty(), folder);
  });
}

void GioDesktopServices::dismissChoosers(GtkWindow* parent) {
  std::vector<Pending*> doomed;
  for (Pending* request : shown) {
    if (request->parent == parent) doomed.push_back(request);
  }
  for (Pending* request : doomed) close(request);
}

std::string GioDesktopServices::openUri(GtkWindow* parent, const std::string& uri) {
  GdkDisplay* display = parent ? gtk_widget_get_display(GTK_WIDGET(parent)) : gdk_display_get_default();
  GdkAppLaunchContext* context = gdk_display_get_app_launch_context(display);
  GError* error = nullptr;
  g_app_info_launch_default_for_uri(uri.c_str(), G_APP_LAUNCH_CONTEXT(context), &error);
  g_object_unref(context);
  if (!error) return std::string();
  // GIO's words for a file type without a program are terse.
  std::string why = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED)
                        ? std::string("no program on this computer opens such files (") + error->message + ")"
                        : std::string(error->message);
  g_error_free(error);
  return why;
}
