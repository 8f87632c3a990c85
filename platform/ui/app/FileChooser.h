// Asks the user for a file to open or a folder to save into. The desktop host installs its
// dialog with setHandler(); the environment variables FARVIEW_CHOOSER_FILE /
// FARVIEW_CHOOSER_FOLDER, when set, still answer before it (scripted runs of the real program).
// Without a dialog (headless runs, tests) the answer is the file or folder named with
// setHeadlessFile() / setHeadlessFolder(), else in those variables, and a cancel when nothing is
// named.
//
// Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class Window;

class FileChooser {
 public:
  enum class Mode { kOpenFile, kChooseFolder };

  struct Request {
    Mode mode = Mode::kOpenFile;
    // Uniform type identifiers of the files that may be opened ("public.json", "public.data").
    std::vector<std::string> contentTypes;
    std::string title;
    // The window the dialog belongs to.
    std::weak_ptr<Window> window;
  };
  // Called once, on the main thread; nothing means the user cancelled.
  using Reply = std::function<void(std::optional<std::filesystem::path> chosen)>;
  using Handler = std::function<void(const Request& request, Reply reply)>;
  // Takes down every dialog the handler has open, each answering its reply as a cancel.
  using Closer = std::function<void()>;

  // Null goes back to the headless answers.
  static void setHandler(Handler handler, Closer closer = nullptr);
  // The headless answer comes on a later turn of the main loop, as a dialog's would.
  static void choose(const Request& request, Reply reply);
  // Closes the dialogs still open: their replies come as cancels, before this returns. For when
  // what asked is going away (the screen behind it ends), so that no dialog outlives it or hides
  // what comes instead.
  static void closeOpenDialogs();

  static void setHeadlessFile(std::optional<std::filesystem::path> file);
  static void setHeadlessFolder(std::optional<std::filesystem::path> folder);
};

}  // namespace ui
