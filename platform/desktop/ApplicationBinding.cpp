/*
 * Carries events both ways between the SDL host and the interface. Host state changes and
 * termination arrive through the delegate methods and are passed to the application; the window's
 * notifications lead back to followWindow, which hands the host its orientation and pointer lock.
 * Compositions go to the first responder if it is a text field, with positions converted from code
 * points to UTF-16 units. The handlers left with the host and the notification center hold the
 * binding weakly, so they do nothing once it is gone.
 */
#include "desktop/ApplicationBinding.h"

#include <SDL2/SDL.h>

#include "base/NotificationCenter.h"
#include "desktop/DesktopHost.h"
#include "ui/app/InterfaceOrientation.h"
#include "ui/control/TextField.h"
#include "web/WebBackend.h"

namespace desktop {

std::shared_ptr<ApplicationBinding> ApplicationBinding::attach(
    DesktopHost& host, std::shared_ptr<ui::Window> window,
    std::shared_ptr<ui::Application> application) {
  // The constructor is private, which rules out make_shared. Installing is a separate step because
  // weak_from_this and shared_from_this work only once a shared_ptr owns the object.
  auto binding = std::shared_ptr<ApplicationBinding>(
      new ApplicationBinding(host, std::move(window), std::move(application)));
  binding->install();
  return binding;
}

ApplicationBinding::ApplicationBinding(DesktopHost& host, std::shared_ptr<ui::Window> window,
                                       std::shared_ptr<ui::Application> application)
    : host_(host), window_(window), application_(std::move(application)) {
  // The initializer list has already copied the pointer into window_, so it can be moved here.
  host_.setWindow(std::move(window));
}

ApplicationBinding::~ApplicationBinding() {
  // Undoes the binding's own change only; if it never disabled the screen saver, SDL's setting is
  // left alone.
  if (screenSaverDisabled_) SDL_EnableScreenSaver();
}

void ApplicationBinding::install() {
  std::weak_ptr<ApplicationBinding> weak = weak_from_this();
  host_.setDelegate(shared_from_this());
  auto window = window_.lock();
  auto& center = base::NotificationCenter::defaultCenter();
  auto follow = [weak](const base::Notification&) {
    if (auto self = weak.lock()) self->followWindow();
  };
  orientationObserver_ = center.addObserver(ui::Window::kInterfaceOrientationDidChangeNotification,
                                            window.get(), follow);
  preferencesObserver_ =
      center.addObserver(ui::Window::kSystemPreferencesDidChangeNotification, window.get(), follow);
  // Notifications tell of changes only, so the state the window already has must be applied once
  // by hand.
  followWindow();

  host_.setMarkedTextHandler([weak](const std::string& text, int start, int length) {
    if (auto self = weak.lock()) self->compose(text, start, length);
  });
  application_->setURLOpener(
      [](const std::string& url) { return web::WebBackend::current()->openURL(url); });
  // Compares the application's wish with the last one applied, so SDL is called on a change and
  // not at each wait.
  host_.setBeforeWaitHook([weak] {
    auto self = weak.lock();
    if (!self) return;
    const bool awake = self->application_->isIdleTimerDisabled();
    if (awake == self->screenSaverDisabled_) return;
    self->screenSaverDisabled_ = awake;
    if (awake) {
      SDL_DisableScreenSaver();
    } else {
      SDL_EnableScreenSaver();
    }
  });
}

void ApplicationBinding::followWindow() {
  auto window = window_.lock();
  if (!window) return;
  const auto& preferences = window->systemPreferences();
  host_.setFrontScreen({.landscape = ui::isLandscape(window->interfaceOrientation()),
                        .pointerLocked = preferences.pointerLocked,
                        .pointerLockLent = preferences.pointerLockLent});
}

void ApplicationBinding::hostStateDidChange(HostState state) {
  switch (state) {
    case HostState::kActive:
      application_->setApplicationState(ui::ApplicationState::kActive);
      break;
    case HostState::kInactive:
      application_->setApplicationState(ui::ApplicationState::kInactive);
      break;
    case HostState::kBackground:
      application_->setApplicationState(ui::ApplicationState::kBackground);
      break;
  }
}

void ApplicationBinding::hostWillTerminate() { application_->terminate(); }

// Walks the text by lead bytes, which give each character's length; the text must be valid UTF-8.
// For "😀a" and 2 code points, the first character takes 4 bytes and adds 2 units, the second adds
// 1, giving 3. A count past the end gives the length of the whole text, and zero or less gives 0.
size_t ApplicationBinding::utf16Offset(const std::string& utf8, int codePoints) {
  size_t units = 0;
  int counted = 0;
  for (size_t i = 0; i < utf8.size() && counted < codePoints;) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    units += length == 4 ? 2 : 1;  // beyond the basic plane: a surrogate pair
    i += length;
    ++counted;
  }
  return units;
}

void ApplicationBinding::compose(const std::string& text, int start, int length) {
  auto window = window_.lock();
  auto field =
      window ? std::dynamic_pointer_cast<ui::TextField>(window->firstResponder()) : nullptr;
  if (!field) return;
  // An empty composition means it was cancelled or finished, so the marked text is cleared.
  if (text.empty()) {
    field->setMarkedText("");
    return;
  }
  // Both ends are converted and then subtracted, since a length in code points may differ in
  // units. For "😀ni" with start 2 and length 1 the ends are 3 and 4, so the range is {3, 1}.
  // Negative values count as 0.
  const size_t location = utf16Offset(text, std::max(0, start));
  const size_t end = utf16Offset(text, std::max(0, start) + std::max(0, length));
  field->setMarkedText(text, {location, end - location});
}

}  // namespace desktop
