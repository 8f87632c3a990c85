// Owns the window's navigation: the home page's root stack, the stream screen pushed on it for a
// request, outside pages, and the way back to the home page. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "kit/AppNavigationController.h"

namespace ui {
class ViewController;
class Window;
}  // namespace ui

namespace farview {

class StreamSessionConfig;

class AppRouter {
 public:
  // Made on first use and kept for the life of the process.
  static std::shared_ptr<AppRouter> sharedRouter();

  const std::shared_ptr<ui::Window>& window() const { return window_; }
  void attachWindow(std::shared_ptr<ui::Window> window);
  const std::shared_ptr<AppNavigationController>& rootNavigationController() const {
    return rootNavigationController_;
  }

  // Without a window, nothing. Otherwise the home page in a new navigation stack (bar hidden)
  // becomes the window's root.
  void showLoginRoot();
  // Pushes a stream screen for the request, building the root first when there is none. Only one
  // session runs at a time: while a stream screen is on the stack another request is ignored.
  void showStreamWithConfig(const StreamSessionConfig& config);
  // Opens an outside page: http and https (in any case) in the in-app browser, every other scheme
  // with the desktop's handler. Nothing happens for text that is no URL, or when there is neither
  // `presenter` nor a screen to present on.
  void presentWebPage(const std::string& url,
                      const std::shared_ptr<ui::ViewController>& presenter = nullptr);
  // Back to the home page: pops to the root and reloads the page (or builds the root).
  void handleLogout();
  // The screen to present on: the window's root, through what it presents, into the top of a
  // navigation stack. Null without a root.
  std::shared_ptr<ui::ViewController> topPresenterViewController() const;

  // Tests only: drops the window and the root stack.
  void resetForTesting();

 private:
  AppRouter() = default;

  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<AppNavigationController> rootNavigationController_;
};

}  // namespace farview
