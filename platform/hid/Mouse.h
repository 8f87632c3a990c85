// Mice and keyboards as game-style input devices. SDL lists neither, so the host says what there
// is: a keyboard is present on a desktop, and the desktop's mouse is a controller mouse only when
// the host is asked for one (it is then fed raw motion and buttons while the pointer is locked).
// Connections are announced on base::NotificationCenter::defaultCenter() with the device as the
// object (the keyboard's notices carry none).
//
// Main thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace hid {

inline constexpr char kMouseDidConnectNotification[] = "GCMouseDidConnectNotification";
inline constexpr char kMouseDidDisconnectNotification[] = "GCMouseDidDisconnectNotification";
inline constexpr char kKeyboardDidConnectNotification[] = "GCKeyboardDidConnectNotification";
inline constexpr char kKeyboardDidDisconnectNotification[] =
    "GCKeyboardDidDisconnectNotification";

class MouseButton {
 public:
  using Handler = std::function<void(MouseButton&, bool pressed)>;
  bool isPressed() const { return pressed_; }
  void setPressedChangedHandler(Handler handler) { handler_ = std::move(handler); }
  bool hasPressedChangedHandler() const { return bool(handler_); }

 private:
  friend class Mouse;
  void set(bool pressed);
  bool pressed_ = false;
  Handler handler_;
};

class Mouse : public std::enable_shared_from_this<Mouse> {
 public:
  // Motion with y up, as game-style mice report it.
  using MovedHandler = std::function<void(Mouse&, float dx, float dy)>;

  static std::vector<std::shared_ptr<Mouse>> mice();
  // The mouse last connected or used, or null when none is connected.
  static std::shared_ptr<Mouse> current();

  // A new mouse with `auxiliaryButtons` side buttons, announced as connected.
  static std::shared_ptr<Mouse> connect(size_t auxiliaryButtons = 2);
  // Announced as gone; it reports nothing more.
  void disconnect();
  bool isConnected() const { return connected_; }

  explicit Mouse(size_t auxiliaryButtons);

  void setMouseMovedHandler(MovedHandler handler) { moved_ = std::move(handler); }
  bool hasMouseMovedHandler() const { return bool(moved_); }
  MouseButton& leftButton() { return buttons_[0]; }
  MouseButton& middleButton() { return buttons_[1]; }
  MouseButton& rightButton() { return buttons_[2]; }
  std::vector<MouseButton>& auxiliaryButtons() { return auxiliary_; }

  // Feeding, from the host or tests.
  void moveBy(float dx, float dy);
  // Buttons numbered 1 left, 2 middle, 3 right, 4 and up the side buttons.
  void setButton(int button, bool pressed);

 private:
  bool connected_ = false;
  MouseButton buttons_[3];
  std::vector<MouseButton> auxiliary_;
  MovedHandler moved_;
};

class Keyboard {
 public:
  // Whether a keyboard is there to type on (a desktop has one).
  static bool isPresent();
  // Announces the change.
  static void setPresent(bool present);
};

}  // namespace hid
