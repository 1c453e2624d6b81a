#include "app/gtk/DesktopServices.h"

#include <algorithm>
#include <utility>

GioDesktopServices::~GioDesktopServices() {
  while (!kept.empty()) destroy(kept.back());
}

GioDesktopServices::Kept* GioDesktopServices::chooserFor(GtkWindow* parent, Kind kind) {
  for (Kept* each : kept) {
    if (each->parent == parent && each->kind == kind) return each;
  }
  GtkFileChooserNative* chooser = nullptr;
  if (kind == Kind::files) {
    chooser = gtk_file_chooser_native_new("Add PDF Files", parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(files, TRUE);
    // One filter, blind to letter case, as a drop is: "x.PdF" is offered too.
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "PDF files");
    gtk_file_filter_add_pattern(filter, "*.[Pp][Dd][Ff]");
    gtk_file_chooser_add_filter(files, filter);
  } else {
    chooser = gtk_file_chooser_native_new("Convert into Folder", parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                          "_Convert", nullptr);
  }
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  Kept* made = new Kept{this, kind, parent, chooser, nullptr};
  kept.push_back(made);
  g_signal_connect(chooser, "response", G_CALLBACK(onResponse), made);
  // A parent that goes without dismissChoosers takes its choosers along:
  // a later window may be given its address.
  if (parent) g_signal_connect(parent, "destroy", G_CALLBACK(onParentDestroyed), made);
  return made;
}

void GioDesktopServices::show(Kept* chooser, Answer answer) {
  // Asked again while it is on screen: the chooser shown answers the first
  // request, the second is dismissed.
  if (chooser->answer) {
    answer(GTK_FILE_CHOOSER(chooser->chooser), false);
    return;
  }
  chooser->answer = std::move(answer);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser->chooser));
}

void GioDesktopServices::onResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  // The chooser has hidden itself and stays for the next request. Nothing
  // of it is touched after the answer, which may show it again or close
  // the window (and destroy it).
  Kept* chooser = static_cast<Kept*>(data);
  Answer answer = std::move(chooser->answer);
  chooser->answer = nullptr;
  if (answer) answer(GTK_FILE_CHOOSER(dialog), response == GTK_RESPONSE_ACCEPT);
}

void GioDesktopServices::onParentDestroyed(GtkWidget*, gpointer data) {
  Kept* chooser = static_cast<Kept*>(data);
  chooser->owner->destroy(chooser);
}

void GioDesktopServices::destroy(Kept* chooser) {
  kept.erase(std::remove(kept.begin(), kept.end(), chooser), kept.end());
  g_signal_handlers_disconnect_by_data(chooser->chooser, chooser);
  if (chooser->parent) g_signal_handlers_disconnect_by_data(chooser->parent, chooser);
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(chooser->chooser));
  g_object_unref(chooser->chooser);
  delete chooser;
}

void GioDesktopServices::choosePdfFiles(GtkWindow* parent, FilesChosen done) {
  Kept* chooser = chooserFor(parent, Kind::files);
  // Each Add… starts with nothing chosen, in the folder last looked in.
  if (!chooser->answer) gtk_file_chooser_unselect_all(GTK_FILE_CHOOSER(chooser->chooser));
  show(chooser, [done](GtkFileChooser* answered, bool ok) {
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
  Kept* chooser = chooserFor(parent, Kind::folder);
  // Where the last run went, not the list of recent files.
  if (!chooser->answer && !startFolder.empty())
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser->chooser), startFolder.c_str());
  show(chooser, [done](GtkFileChooser* answered, bool ok) {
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
  std::vector<Kept*> doomed;
  for (Kept* chooser : kept) {
    if (chooser->parent == parent) doomed.push_back(chooser);
  }
  for (Kept* chooser : doomed) destroy(chooser);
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
