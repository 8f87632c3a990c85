#include "desktop/NativeFileDialog.h"

#include <SDL2/SDL_syswm.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/app/FileChooser.h"

namespace desktop {
namespace {

// The program's window as GDK knows it (a foreign window), or null.
GdkWindow* parentWindow = nullptr;
// Where the next dialog opens: the folder of the last answer.
std::optional<std::filesystem::path> lastFolder;

struct PendingReply {
  ui::FileChooser::Reply reply;
  bool folder = false;
  GtkWidget* dialog = nullptr;
};

// The dialogs shown and not answered yet.
std::vector<PendingReply*>& openDialogs() {
  static auto* open = new std::vector<PendingReply*>();
  return *open;
}

void forget(PendingReply* pending) {
  auto& open = openDialogs();
  std::erase(open, pending);
}

void addFilter(GtkFileChooser* chooser, const char* name, const char* pattern) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, name);
  gtk_file_filter_add_pattern(filter, pattern);
  gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
}

std::filesystem::path startFolder() {
  std::error_code ec;
  if (lastFolder && std::filesystem::is_directory(*lastFolder, ec)) return *lastFolder;
  const char* home = g_get_home_dir();
  return home ? std::filesystem::path(home) : std::filesystem::current_path(ec);
}

void onResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = std::filesystem::path(name);
      g_free(name);
      lastFolder = pending->folder ? *chosen : chosen->parent_path();
    }
  }
  ui::FileChooser::Reply reply = std::move(pending->reply);
  forget(pending);
  delete pending;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (reply) reply(std::move(chosen));
}

// Answers GTK's own message boxes over `dialog` (an error it reports runs one in a loop of its
// own, gtk_dialog_run); true when there was one.
bool answerBoxesOver(GtkWidget* dialog) {
  bool found = false;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (GTK_IS_DIALOG(window) && gtk_window_get_transient_for(window) == GTK_WINDOW(dialog)) {
      gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_DELETE_EVENT);
      found = true;
    }
  }
  g_list_free(windows);
  return found;
}

// A dialog closed from outside may have GTK's code under us on the stack (a message box's loop
// runs from inside the dialog's handlers): it goes only once its boxes have gone and that loop
// has returned to ours.
gboolean destroyClosed(gpointer data) {
  auto* dialog = static_cast<GtkWidget*>(data);
  if (answerBoxesOver(dialog)) return G_SOURCE_CONTINUE;
  gtk_widget_destroy(dialog);
  return G_SOURCE_REMOVE;
}

void closeAll() {
  const std::vector<PendingReply*> closing = std::exchange(openDialogs(), {});
  for (PendingReply* pending : closing) {
    GtkWidget* dialog = pending->dialog;
    g_signal_handlers_disconnect_by_data(dialog, pending);
    answerBoxesOver(dialog);
    gtk_widget_hide(dialog);
    g_timeout_add_full(G_PRIORITY_DEFAULT, 20, &destroyClosed, g_object_ref(dialog),
                       g_object_unref);
    ui::FileChooser::Reply reply = std::move(pending->reply);
    delete pending;
    if (reply) reply(std::nullopt);
  }
  // Off the screen now, not whenever GTK next writes to the display.
  if (!closing.empty()) gdk_display_flush(gdk_display_get_default());
}

void show(const ui::FileChooser::Request& request, ui::FileChooser::Reply reply) {
  const bool openFile = request.mode == ui::FileChooser::Mode::kOpenFile;
  const std::string title =
      !request.title.empty() ? request.title : (openFile ? "选择文件" : "选择文件夹");
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), nullptr,
      openFile ? GTK_FILE_CHOOSER_ACTION_OPEN : GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "取消",
      GTK_RESPONSE_CANCEL, openFile ? "打开" : "选择", GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  // A folder, not "Recent": a path typed there and Return is an answer.
  gtk_file_chooser_set_current_folder(chooser, startFolder().c_str());
  if (openFile) {
    for (const std::string& type : request.contentTypes) {
      if (type == "public.json") addFilter(chooser, "JSON (*.json)", "*.json");
      if (type == "public.text") addFilter(chooser, "文本 (*.txt)", "*.txt");
      if (type == "public.data") addFilter(chooser, "所有文件", "*");
    }
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  if (parentWindow) {
    // The window manager keeps a transient dialog above its parent and centres it there.
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
    gtk_widget_realize(dialog);
    gdk_window_set_transient_for(gtk_widget_get_window(dialog), parentWindow);
  }
  auto* pending = new PendingReply{std::move(reply), !openFile, dialog};
  openDialogs().push_back(pending);
  g_signal_connect(dialog, "response", G_CALLBACK(onResponse), pending);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

bool NativeFileDialog::install(SDL_Window* parent) {
  static const bool started = gtk_init_check(nullptr, nullptr);
  if (!started) return false;
  GdkDisplay* display = gdk_display_get_default();
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!parentWindow && parent && display && GDK_IS_X11_DISPLAY(display) &&
      SDL_GetWindowWMInfo(parent, &info) && info.subsystem == SDL_SYSWM_X11) {
    parentWindow = gdk_x11_window_foreign_new_for_display(display, info.info.x11.window);
  }
  ui::FileChooser::setHandler(&show, &closeAll);
  return true;
}

void NativeFileDialog::uninstall() {
  ui::FileChooser::setHandler(nullptr);
  if (parentWindow) g_object_unref(parentWindow);
  parentWindow = nullptr;
}

}  // namespace desktop
