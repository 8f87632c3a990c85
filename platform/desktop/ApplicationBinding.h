// Connects the host to the interface's application and window: the application's state follows
// the host's (focus, minimising) and ends with will-terminate; the SDL window turns as the window's
// orientation does and locks the pointer when the screen in front asks; input-method compositions
// reach the text field being edited; URLs the program cannot show open with the desktop's handler;
// and the screen stays awake while the application asks.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "base/ObserverToken.h"
#include "desktop/HostDelegate.h"
#include "ui/app/Application.h"
#include "ui/view/Window.h"

namespace desktop {

class DesktopHost;

class ApplicationBinding : public HostDelegate,
                           public std::enable_shared_from_this<ApplicationBinding> {
 public:
  // Makes `window` the one the host shows and drives, and becomes the host's delegate. The binding
  // must live as long as the host runs.
  static std::shared_ptr<ApplicationBinding> attach(
      DesktopHost& host, std::shared_ptr<ui::Window> window,
      std::shared_ptr<ui::Application> application = ui::Application::shared());
  ~ApplicationBinding() override;

  void hostStateDidChange(HostState state) override;
  void hostWillTerminate() override;

  // SDL counts a composition's caret in code points; text fields count UTF-16 units.
  static size_t utf16Offset(const std::string& utf8, int codePoints);

 private:
  ApplicationBinding(DesktopHost& host, std::shared_ptr<ui::Window> window,
                     std::shared_ptr<ui::Application> application);
  void install();
  void followWindow();
  void compose(const std::string& text, int start, int length);

  DesktopHost& host_;
  std::weak_ptr<ui::Window> window_;
  std::shared_ptr<ui::Application> application_;
  base::ObserverToken orientationObserver_;
  base::ObserverToken preferencesObserver_;
  bool screenSaverDisabled_ = false;
};

}  // namespace desktop
