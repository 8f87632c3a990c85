// What the program tells the application object: that launching has finished, which
// orientations a window may take, and URLs handed to it. Every method has a default.
#pragma once

#include <memory>
#include <string>

#include "base/Value.h"
#include "ui/app/InterfaceOrientation.h"

namespace ui {

class Application;
class Window;

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;

  // Once, when the host has the application running; `options` holds what it was started with.
  virtual bool didFinishLaunching(Application& application, const base::Value& options) {
    return true;
  }
  // InterfaceOrientationMask flags a window may take; by default all of them on a pad and all but
  // upside down on a phone.
  virtual unsigned supportedInterfaceOrientationsForWindow(Application& application,
                                                           const std::shared_ptr<Window>& window);
  // A URL opened with this program; true when it was handled.
  virtual bool openURL(Application& application, const std::string& url,
                       const base::Value& options) {
    return false;
  }
  // The window the program shows its screens in, for those that need one.
  virtual std::shared_ptr<Window> window() const { return nullptr; }
};

}  // namespace ui
