#include "ui/app/FileChooser.h"

#include <cstdlib>
#include <utility>

#include "base/DispatchQueue.h"

namespace ui {

namespace {

struct Settings {
  FileChooser::Handler handler;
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

void FileChooser::setHandler(Handler handler) { settings().handler = std::move(handler); }

void FileChooser::setHeadlessFile(std::optional<std::filesystem::path> file) {
  settings().file = std::move(file);
}

void FileChooser::setHeadlessFolder(std::optional<std::filesystem::path> folder) {
  settings().folder = std::move(folder);
}

void FileChooser::choose(const Request& request, Reply reply) {
  if (auto handler = settings().handler) {
    handler(request, std::move(reply));
    return;
  }
  std::optional<std::filesystem::path> answer;
  if (request.mode == Mode::kOpenFile) {
    answer = settings().file ? settings().file : fromEnvironment("FARVIEW_CHOOSER_FILE");
  } else {
    answer = settings().folder ? settings().folder : fromEnvironment("FARVIEW_CHOOSER_FOLDER");
  }
  base::DispatchQueue::main().async([reply = std::move(reply), answer] { reply(answer); });
}

}  // namespace ui
