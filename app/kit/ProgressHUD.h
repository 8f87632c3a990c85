// The app's one way of showing a passing notice over the whole window: a text toast, a spinner, or
// a success or error icon. Each notice first hides whatever notice is showing, so there is at
// most one. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace ui {
class Window;
}

namespace farview {

class ProgressHUD {
 public:
  ProgressHUD() = delete;

  // How long the icon and text notices stay unless told otherwise.
  static constexpr double kDefaultDuration = 1.5;

  // A spinner, with the text under it when given; stays until dismiss() or the next notice.
  static void showProgress(const std::optional<std::string>& text);
  static void showError(const std::string& text);
  static void showSuccess(const std::string& text);
  static void showMessage(const std::string& text);
  static void showMessage(const std::string& text, double duration);
  // Hides every notice on the window; nothing happens when none shows.
  static void dismiss();
  // Where notices show: the application delegate's window (null before there is one, and then
  // nothing is shown).
  static std::shared_ptr<ui::Window> window();
};

}  // namespace farview
