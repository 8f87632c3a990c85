#include "desktop/NativeFileDialog.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "ui/app/FileChooser.h"

namespace desktop {
namespace {

struct PendingReply {
  ui::FileChooser::Reply reply;
};

void addFilter(GtkFileChooser* chooser, const char* name, const char* pattern) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, name);
  gtk_file_filter_add_pattern(filter, pattern);
  gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
}

void onResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = std::filesystem::path(name);
      g_free(name);
    }
  }
  ui::FileChooser::Reply reply = std::move(pending->reply);
  delete pending;
  gtk_native_dialog_destroy(dialog);
  g_object_unref(dialog);
  if (reply) reply(std::move(chosen));
}

void show(const ui::FileChooser::Request& request, ui::FileChooser::Reply reply) {
  const bool openFile = request.mode == ui::FileChooser::Mode::kOpenFile;
  const std::string title =
      !request.title.empty() ? request.title : (openFile ? "选择文件" : "选择文件夹");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), nullptr,
      openFile ? GTK_FILE_CHOOSER_ACTION_OPEN : GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
      openFile ? "打开" : "选择", "取消");
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  if (openFile) {
    for (const std::string& type : request.contentTypes) {
      if (type == "public.json") addFilter(chooser, "JSON (*.json)", "*.json");
      if (type == "public.text") addFilter(chooser, "文本 (*.txt)", "*.txt");
      if (type == "public.data") addFilter(chooser, "所有文件", "*");
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(onResponse),
                   new PendingReply{std::move(reply)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

bool NativeFileDialog::install() {
  static const bool started = gtk_init_check(nullptr, nullptr);
  if (!started) return false;
  ui::FileChooser::setHandler(&show);
  return true;
}

void NativeFileDialog::uninstall() { ui::FileChooser::setHandler(nullptr); }

}  // namespace desktop
