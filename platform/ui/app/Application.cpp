#include "ui/app/Application.h"

#include <algorithm>
#include <utility>

#include "base/DispatchQueue.h"
#include "base/NotificationCenter.h"
#include "ui/app/ApplicationDelegate.h"
#include "ui/app/Device.h"
#include "ui/app/InterfaceOrientation.h"
#include "ui/view/Window.h"

namespace ui {

namespace {

std::shared_ptr<Application>& sharedSlot() {
  static auto* slot = new std::shared_ptr<Application>();
  return *slot;
}

unsigned defaultOrientations() {
  return Device::current()->userInterfaceIdiom() == UserInterfaceIdiom::kPad
             ? kInterfaceOrientationMaskAll
             : kInterfaceOrientationMaskAllButUpsideDown;
}

}  // namespace

unsigned ApplicationDelegate::supportedInterfaceOrientationsForWindow(
    Application& application, const std::shared_ptr<Window>& window) {
  return defaultOrientations();
}

std::shared_ptr<Application> Application::shared() {
  auto& slot = sharedSlot();
  if (!slot) slot = std::make_shared<Application>();
  return slot;
}

std::shared_ptr<Application> Application::exchangeShared(std::shared_ptr<Application> application) {
  return std::exchange(sharedSlot(), std::move(application));
}

Application::Application() = default;
Application::~Application() = default;

bool Application::finishLaunching(const base::Value& options) {
  if (launched_) return true;
  launched_ = true;
  const bool result = delegate_ ? delegate_->didFinishLaunching(*this, options) : true;
  post(kDidFinishLaunchingNotification);
  return result;
}

void Application::post(const char* name) {
  base::NotificationCenter::defaultCenter().post(name, static_cast<const void*>(this));
}

void Application::setApplicationState(ApplicationState state) {
  while (state_ != state) {
    switch (state_) {
      case ApplicationState::kActive:
        post(kWillResignActiveNotification);
        state_ = ApplicationState::kInactive;
        break;
      case ApplicationState::kInactive:
        if (state == ApplicationState::kActive) {
          state_ = ApplicationState::kActive;
          post(kDidBecomeActiveNotification);
        } else {
          state_ = ApplicationState::kBackground;
          post(kDidEnterBackgroundNotification);
        }
        break;
      case ApplicationState::kBackground:
        post(kWillEnterForegroundNotification);
        state_ = ApplicationState::kInactive;
        break;
    }
  }
}

void Application::terminate() {
  if (terminated_) return;
  terminated_ = true;
  post(kWillTerminateNotification);
}

void Application::receiveMemoryWarning() { post(kDidReceiveMemoryWarningNotification); }

void Application::openURL(const std::string& url, const base::Value& options,
                          std::function<void(bool)> completion) {
  bool opened = urlOpener_ && urlOpener_(url);
  if (completion) {
    base::DispatchQueue::main().async(
        [completion = std::move(completion), opened] { completion(opened); });
  }
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
  std::vector<std::shared_ptr<Window>> result;
  std::erase_if(windows_, [](const auto& w) { return w.expired(); });
  for (auto& w : windows_) {
    if (auto window = w.lock()) result.push_back(std::move(window));
  }
  return result;
}

void Application::registerWindow(const std::shared_ptr<Window>& window) {
  for (auto& w : windows_) {
    if (w.lock() == window) return;
  }
  windows_.push_back(window);
}

void Application::setKeyWindow(const std::shared_ptr<Window>& window) {
  registerWindow(window);
  keyWindow_ = window;
}

unsigned Application::supportedInterfaceOrientationsForWindow(
    const std::shared_ptr<Window>& window) {
  return delegate_ ? delegate_->supportedInterfaceOrientationsForWindow(*this, window)
                   : defaultOrientations();
}

std::shared_ptr<Responder> Application::nextResponder() const {
  return std::dynamic_pointer_cast<Responder>(delegate_);
}

}  // namespace ui
