// Gives a test a fresh shared Application and current Device, and puts the main screen's bounds
// and scale back afterwards (windows that turn swap the screen's bounds).
#pragma once

#include <memory>

#include "gfx/Rect.h"
#include "ui/app/Application.h"
#include "ui/app/Device.h"
#include "ui/view/Screen.h"

namespace ui::testing {

class ScopedApplication {
 public:
  ScopedApplication()
      : application_(std::make_shared<Application>()),
        device_(std::make_shared<Device>()),
        previousApplication_(Application::exchangeShared(application_)),
        previousDevice_(Device::exchangeCurrent(device_)),
        screenBounds_(Screen::mainScreen()->bounds()),
        screenScale_(Screen::mainScreen()->scale()) {}
  ~ScopedApplication() {
    Application::exchangeShared(previousApplication_);
    Device::exchangeCurrent(previousDevice_);
    Screen::mainScreen()->setBounds(screenBounds_);
    Screen::mainScreen()->setScale(screenScale_);
  }
  ScopedApplication(const ScopedApplication&) = delete;
  ScopedApplication& operator=(const ScopedApplication&) = delete;

  Application& application() { return *application_; }
  Device& device() { return *device_; }

 private:
  std::shared_ptr<Application> application_;
  std::shared_ptr<Device> device_;
  std::shared_ptr<Application> previousApplication_;
  std::shared_ptr<Device> previousDevice_;
  gfx::Rect screenBounds_;
  double screenScale_;
};

}  // namespace ui::testing
