#include "ui/app/FileChooser.h"

#include <cstdlib>
#include <utility>

#include "base/DispatchQueue.h"

namespace ui {

namespace {

struct Settings {
  FileChooser::Handler handler;
  FileChooser::Closer closer;
  std::optional<std::filesystem::path> file;
  std::optional<std::filesystem::path> folder;
};

Settings& settings() {
  static auto* s = new Settings();
  return *s;
}

std::optional<std::filesystem::path> fromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace

void FileChooser::setHandler(Handler handler, Closer closer) {
  settings().handler = std::move(handler);
  settings().closer = std::move(closer);
}

void FileChooser::closeOpenDialogs() {
  // A copy: a reply may install another handler.
  if (Closer closer = settings().closer) closer();
}

void FileChooser::setHeadlessFile(std::optional<std::filesystem::path> file) {
  settings().file = std::move(file);
}

void FileChooser::setHeadlessFolder(std::optional<std::filesystem::path> folder) {
  settings().folder = std::move(folder);
}

void FileChooser::choose(const Request& request, Reply reply) {
  const bool file = request.mode == Mode::kOpenFile;
  const char* variable = file ? "FARVIEW_CHOOSER_FILE" : "FARVIEW_CHOOSER_FOLDER";
  std::optional<std::filesystem::path> answer;
  if (auto handler = settings().handler) {
    // Scripted runs of the real program answer without the dialog.
    answer = fromEnvironment(variable);
    if (!answer) {
      handler(request, std::move(reply));
      return;
    }
  } else {
    answer = file ? settings().file : settings().folder;
    if (!answer) answer = fromEnvironment(variable);
  }
  base::DispatchQueue::main().async([reply = std::move(reply), answer] { reply(answer); });
}

}  // namespace ui
