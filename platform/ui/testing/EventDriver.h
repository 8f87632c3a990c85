// Drives a window as a user would: fingers, pinches, the mouse, the wheel, keys and typed text,
// at points of the window. Each call is one event of the host; whole gestures are built from them.
// Time passes between the steps of a gesture only through the advancer a test installs (its
// TaskEnvironment's fastForwardBy), so timed gestures stay deterministic.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gfx/Point.h"
#include "ui/event/EventDispatcher.h"
#include "ui/event/Key.h"
#include "ui/event/Touch.h"

namespace ui {
class Slider;
class Window;
}

namespace ui::testing {

class EventDriver {
 public:
  using FingerId = uint64_t;

  // Drives `window` through a dispatcher of its own.
  explicit EventDriver(std::shared_ptr<Window> window);
  // Drives the dispatcher a host already uses.
  explicit EventDriver(std::shared_ptr<EventDispatcher> dispatcher);

  EventDispatcher& dispatcher() { return *dispatcher_; }
  void setTimeAdvancer(std::function<void(double seconds)> advance) {
    advance_ = std::move(advance);
  }

  // Fingers; each call is one frame.
  FingerId touchDown(gfx::Point location, TouchType type = TouchType::kDirect);
  std::vector<FingerId> touchesDown(const std::vector<gfx::Point>& locations);
  void touchMove(FingerId finger, gfx::Point location);
  void touchesMove(const std::vector<std::pair<FingerId, gfx::Point>>& moves);
  void touchUp(FingerId finger);
  void touchesUp(const std::vector<FingerId>& fingers);
  void touchCancel(FingerId finger);

  // Whole finger gestures. Taps of a multiple tap follow each other at once.
  void tap(gfx::Point location, int taps = 1);
  void longPress(gfx::Point location, double seconds);
  // Moves in `steps` equal frames spread over `seconds`.
  void drag(gfx::Point from, gfx::Point to, int steps = 10, double seconds = 0.1);
  // Holds a slider's thumb by its centre and drags it to where its centre sits at `value`, as a
  // hand does: the finger wavers a point up and down on the way.
  void dragThumb(const Slider& slider, float value, int steps = 10);
  // Two fingers level with each other about `center`, their distance going from `from` to `to`.
  void pinch(gfx::Point center, double from, double to, int steps = 10, double seconds = 0.1);

  // The pointer. Buttons are numbered 1 (primary), 2 (secondary), 3 (middle) and on.
  void pointerMove(gfx::Point location);
  void pointerDown(int button = 1);
  void pointerUp(int button = 1);
  void click(gfx::Point location, int button = 1);
  void pointerExit();
  // Positive notches scroll the content down.
  void scrollWheel(gfx::Point location, int notchesY, int notchesX = 0);
  void scrollContinuous(gfx::Point location, gfx::Point delta);

  // Keys of a US keyboard. keyForCharacter() gives the key that types `c` (adding Shift where
  // needed); keyForUsage() a key by HID usage with the texts it types unshifted.
  static Key keyForCharacter(char c, unsigned modifierFlags = 0);
  static Key keyForUsage(uint16_t usage, unsigned modifierFlags = 0);
  bool keyDown(const Key& key);
  bool keyUp(const Key& key);
  // Down then up.
  void pressKey(const Key& key);
  // Down, the text it types, then up, in the order a keyboard reports them.
  void typeKey(char c, unsigned modifierFlags = 0);
  // Text as an input method commits it.
  bool typeText(const std::string& text);

  // The window loses focus.
  void cancelAll();

 private:
  void advance(double seconds);
  void send(const std::vector<EventDispatcher::TouchInput>& inputs);

  std::shared_ptr<EventDispatcher> dispatcher_;
  std::function<void(double)> advance_;
  FingerId nextFinger_ = 1;
  std::map<FingerId, std::pair<gfx::Point, TouchType>> fingers_;
  gfx::Point pointer_;
};

}  // namespace ui::testing
