// The app's container: the folder that holds everything the app writes.
//
//   <root>/Documents/
//   <root>/Library/Application Support/
//   <root>/Library/Caches/
//   <root>/Library/Preferences/
//   <root>/tmp/
//
// The root is, in order: the one set with setRoot() (the command-line option, or a test),
// $FARVIEW_HOME, $XDG_DATA_HOME/farview, ~/.local/share/farview.
#pragma once

#include <filesystem>
#include <string>

namespace base {

class Container {
 public:
  // The root the environment selects, ignoring setRoot().
  static std::filesystem::path defaultRoot();

  // Selects the root for the rest of the process; an empty path returns to the default. A relative
  // path is taken from the current folder.
  static void setRoot(const std::filesystem::path& root);
  // What setRoot() selected, empty when nothing.
  static std::filesystem::path rootOverride();

  // The current root. The folders are created the first time a root is used.
  static std::filesystem::path root();
  static std::filesystem::path documentsDirectory();
  static std::filesystem::path libraryDirectory();
  static std::filesystem::path applicationSupportDirectory();
  static std::filesystem::path cachesDirectory();
  static std::filesystem::path preferencesDirectory();
  static std::filesystem::path temporaryDirectory();

  // The folder shared with the helper programs of group `groupId`: <root>/Shared/AppGroup/<id>/.
  // Never created here: it exists only when a helper or the installer made it. Empty for an id
  // that is empty or could leave that folder ("/", "." or "..").
  static std::filesystem::path applicationGroupDirectory(const std::string& groupId);

  // Creates the folders now and checks that files can be written in them. False, with the folder
  // and the reason in `error`, when they cannot be made or written to.
  static bool createDirectories(std::string* error = nullptr);
};

}  // namespace base
