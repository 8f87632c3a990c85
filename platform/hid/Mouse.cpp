/*
 * Keeps the list of connected mice and the keyboard's presence in one static record, and passes
 * fed motion and button changes to the handlers set on each mouse. Connecting and disconnecting
 * update that record before the notification goes out, so observers see the new state.
 */
#include "hid/Mouse.h"

#include <algorithm>

#include "base/NotificationCenter.h"

namespace hid {

namespace {

struct Devices {
  std::vector<std::shared_ptr<Mouse>> mice;
  std::weak_ptr<Mouse> current;
  bool keyboard = true;
};

Devices& devices() {
  static Devices instance;
  return instance;
}

}  // namespace

void MouseButton::set(bool pressed) {
  if (pressed == pressed_) return;
  pressed_ = pressed;
  if (handler_) {
    // A copy is called, because the handler may replace itself and would otherwise destroy the
    // function being run.
    auto handler = handler_;
    handler(*this, pressed);
  }
}

std::vector<std::shared_ptr<Mouse>> Mouse::mice() { return devices().mice; }

std::shared_ptr<Mouse> Mouse::current() {
  auto mouse = devices().current.lock();
  // A disconnected mouse may still be alive in someone's hands, so the flag is checked too. The
  // fallback is the newest mouse still connected.
  if (mouse && mouse->connected_) return mouse;
  return devices().mice.empty() ? nullptr : devices().mice.back();
}

Mouse::Mouse(size_t auxiliaryButtons) : auxiliary_(auxiliaryButtons) {}

std::shared_ptr<Mouse> Mouse::connect(size_t auxiliaryButtons) {
  auto mouse = std::make_shared<Mouse>(auxiliaryButtons);
  mouse->connected_ = true;
  devices().mice.push_back(mouse);
  devices().current = mouse;
  base::NotificationCenter::defaultCenter().post(kMouseDidConnectNotification, mouse);
  return mouse;
}

void Mouse::disconnect() {
  if (!connected_) return;
  connected_ = false;
  // Keeps the object alive once the list drops its reference, which may be the last.
  auto self = shared_from_this();
  std::erase(devices().mice, self);
  base::NotificationCenter::defaultCenter().post(kMouseDidDisconnectNotification, self);
  moved_ = nullptr;
}

void Mouse::moveBy(float dx, float dy) {
  if (!connected_) return;
  devices().current = weak_from_this();
  if (moved_) {
    auto handler = moved_;
    handler(*this, dx, dy);
  }
}

void Mouse::setButton(int button, bool pressed) {
  if (!connected_) return;
  // Any button number makes this mouse current, even one ignored below. With two side buttons, 5
  // reaches auxiliary_[1] and 6 does nothing.
  devices().current = weak_from_this();
  if (button >= 1 && button <= 3) {
    buttons_[button - 1].set(pressed);
  } else if (button >= 4 && size_t(button - 4) < auxiliary_.size()) {
    auxiliary_[size_t(button - 4)].set(pressed);
  }
}

bool Keyboard::isPresent() { return devices().keyboard; }

void Keyboard::setPresent(bool present) {
  if (present == devices().keyboard) return;
  devices().keyboard = present;
  base::NotificationCenter::defaultCenter().post(
      present ? kKeyboardDidConnectNotification : kKeyboardDidDisconnectNotification);
}

}  // namespace hid
