#include "base/Container.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base {
namespace {

namespace fs = std::filesystem;

struct State {
  std::mutex mutex;
  fs::path override;
  fs::path createdRoot;  // the root whose folders are known to exist
};

State& state() {
  static State* s = new State();  // used until exit, also from static destructors
  return *s;
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

fs::path homeDirectory() {
  std::string home = environment("HOME");
  if (!home.empty()) return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return fs::temp_directory_path();
}

const char* const kSubdirectories[] = {
    "Documents", "Library/Application Support", "Library/Caches", "Library/Preferences", "tmp",
};

// The user's private data: the root and every folder made in it are the owner's alone (0700, less
// under a stricter umask); the folders above the root are made as usual.
bool createPrivateFolder(const fs::path& folder, std::string* error) {
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return true;
  if (error) *error = folder.string() + ": " + std::strerror(errno);
  return false;
}

// A top folder an older version made readable to others is closed: everything lies below one.
void closeToOthers(const fs::path& folder) {
  struct stat info;
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  if (info.st_uid != ::geteuid() || (info.st_mode & 077) == 0) return;
  ::chmod(folder.c_str(), info.st_mode & 0700);
}

bool createAll(const fs::path& root, std::string* error) {
  std::error_code ec;
  if (root.has_parent_path()) fs::create_directories(root.parent_path(), ec);
  if (ec) {
    if (error) *error = root.parent_path().string() + ": " + ec.message();
    return false;
  }
  if (!createPrivateFolder(root, error)) return false;
  for (const char* sub : kSubdirectories) {
    fs::path folder = root;
    for (const fs::path& part : fs::path(sub)) {
      const bool top = folder == root;
      folder /= part;
      if (!createPrivateFolder(folder, error)) return false;
      if (top) closeToOthers(folder);
    }
  }
  return true;
}

// A file can be made (and removed) in each folder: folders that exist but take no files (read-only
// ones, a read-only file system) are as unusable as missing ones.
bool checkWritable(const fs::path& root, std::string* error) {
  for (const char* sub : kSubdirectories) {
    std::string probe = (root / sub / ".write-check-XXXXXX").string();
    const int fd = mkstemp(probe.data());
    if (fd < 0) {
      if (error) *error = (root / sub).string() + ": " + std::strerror(errno);
      return false;
    }
    close(fd);
    unlink(probe.c_str());
  }
  return true;
}

fs::path currentRootLocked(State& s) {
  return s.override.empty() ? Container::defaultRoot() : s.override;
}

}  // namespace

fs::path Container::defaultRoot() {
  std::string home = environment("FARVIEW_HOME");
  if (!home.empty()) return fs::absolute(home);
  // XDG rules: a relative value is to be ignored.
  fs::path dataHome = environment("XDG_DATA_HOME");
  if (dataHome.empty() || dataHome.is_relative()) dataHome = homeDirectory() / ".local/share";
  return dataHome / "farview";
}

void Container::setRoot(const fs::path& root) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.override = root.empty() ? fs::path() : fs::absolute(root);
}

fs::path Container::rootOverride() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.override;
}

fs::path Container::root() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  fs::path root = currentRootLocked(s);
  // A failure is retried on the next call; callers see it when they open files.
  if (root != s.createdRoot && createAll(root, nullptr)) s.createdRoot = root;
  return root;
}

bool Container::createDirectories(std::string* error) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  fs::path root = currentRootLocked(s);
  if (!createAll(root, error) || !checkWritable(root, error)) return false;
  s.createdRoot = root;
  return true;
}

fs::path Container::documentsDirectory() { return root() / "Documents"; }
fs::path Container::libraryDirectory() { return root() / "Library"; }
fs::path Container::applicationSupportDirectory() { return root() / "Library/Application Support"; }
fs::path Container::cachesDirectory() { return root() / "Library/Caches"; }
fs::path Container::preferencesDirectory() { return root() / "Library/Preferences"; }
fs::path Container::temporaryDirectory() { return root() / "tmp"; }

fs::path Container::applicationGroupDirectory(const std::string& groupId) {
  if (groupId.empty() || groupId == "." || groupId == ".." ||
      groupId.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
    return {};
  }
  return root() / "Shared" / "AppGroup" / groupId;
}

}  // namespace base
