#include "ui/testing/EventDriver.h"

#include <cstring>

#include "ui/control/Slider.h"
#include "ui/view/Window.h"

namespace ui::testing {

namespace {

// The US layout from the HID usage of '-' (45) to '/' (56), unshifted and shifted; 50 is the
// non-US '#' key, which this layout does not have.
constexpr char kPunctuation[] = "-=[]\\\0;'`,./";
constexpr char kPunctuationShifted[] = "_+{}|\0:\"~<>?";
constexpr char kDigitsShifted[] = "!@#$%^&*()";

std::string text(char c) { return std::string(1, c); }

}  // namespace

EventDriver::EventDriver(std::shared_ptr<Window> window)
    : dispatcher_(std::make_shared<EventDispatcher>(std::move(window))) {}

EventDriver::EventDriver(std::shared_ptr<EventDispatcher> dispatcher)
    : dispatcher_(std::move(dispatcher)) {}

void EventDriver::advance(double seconds) {
  if (advance_ && seconds > 0) advance_(seconds);
}

void EventDriver::send(const std::vector<EventDispatcher::TouchInput>& inputs) {
  dispatcher_->sendTouches(inputs);
}

EventDriver::FingerId EventDriver::touchDown(gfx::Point location, TouchType type) {
  FingerId finger = nextFinger_++;
  fingers_[finger] = {location, type};
  send({{finger, TouchPhase::kBegan, location, type}});
  return finger;
}

std::vector<EventDriver::FingerId> EventDriver::touchesDown(
    const std::vector<gfx::Point>& locations) {
  std::vector<FingerId> fingers;
  std::vector<EventDispatcher::TouchInput> inputs;
  for (gfx::Point location : locations) {
    FingerId finger = nextFinger_++;
    fingers_[finger] = {location, TouchType::kDirect};
    fingers.push_back(finger);
    inputs.push_back({finger, TouchPhase::kBegan, location});
  }
  send(inputs);
  return fingers;
}

void EventDriver::touchMove(FingerId finger, gfx::Point location) {
  touchesMove({{finger, location}});
}

void EventDriver::touchesMove(const std::vector<std::pair<FingerId, gfx::Point>>& moves) {
  std::vector<EventDispatcher::TouchInput> inputs;
  for (auto& [finger, location] : moves) {
    auto found = fingers_.find(finger);
    if (found == fingers_.end()) continue;
    found->second.first = location;
    inputs.push_back({finger, TouchPhase::kMoved, location, found->second.second});
  }
  send(inputs);
}

void EventDriver::touchUp(FingerId finger) { touchesUp({finger}); }

void EventDriver::touchesUp(const std::vector<FingerId>& fingers) {
  std::vector<EventDispatcher::TouchInput> inputs;
  for (FingerId finger : fingers) {
    auto found = fingers_.find(finger);
    if (found == fingers_.end()) continue;
    inputs.push_back({finger, TouchPhase::kEnded, found->second.first, found->second.second});
    fingers_.erase(found);
  }
  send(inputs);
}

void EventDriver::touchCancel(FingerId finger) {
  auto found = fingers_.find(finger);
  if (found == fingers_.end()) return;
  send({{finger, TouchPhase::kCancelled, found->second.first, found->second.second}});
  fingers_.erase(found);
}

void EventDriver::tap(gfx::Point location, int taps) {
  for (int i = 0; i < taps; ++i) touchUp(touchDown(location));
}

void EventDriver::longPress(gfx::Point location, double seconds) {
  FingerId finger = touchDown(location);
  advance(seconds);
  touchUp(finger);
}

void EventDriver::drag(gfx::Point from, gfx::Point to, int steps, double seconds) {
  FingerId finger = touchDown(from);
  for (int i = 1; i <= steps; ++i) {
    advance(seconds / steps);
    touchMove(finger, from + (to - from) * (double(i) / steps));
  }
  touchUp(finger);
}

void EventDriver::dragThumb(const Slider& slider, float value, int steps) {
  const gfx::Rect track = slider.trackRectForBounds(slider.bounds());
  auto centre = [&](float at) {
    return slider.convertPoint(slider.thumbRectForBounds(slider.bounds(), track, at).center(),
                               nullptr);
  };
  const gfx::Point from = centre(slider.value()), to = centre(value);
  FingerId finger = touchDown(from);
  for (int i = 1; i <= steps; ++i) {
    advance(0.1 / steps);
    gfx::Point at = from + (to - from) * (double(i) / steps);
    touchMove(finger, {at.x, at.y + (i == steps ? 0 : i % 2 ? 1 : -1)});
  }
  touchUp(finger);
}

void EventDriver::pinch(gfx::Point center, double from, double to, int steps, double seconds) {
  auto fingers = touchesDown({{center.x - from / 2, center.y}, {center.x + from / 2, center.y}});
  for (int i = 1; i <= steps; ++i) {
    advance(seconds / steps);
    double d = from + (to - from) * (double(i) / steps);
    touchesMove(
        {{fingers[0], {center.x - d / 2, center.y}}, {fingers[1], {center.x + d / 2, center.y}}});
  }
  touchesUp(fingers);
}

void EventDriver::pointerMove(gfx::Point location) {
  pointer_ = location;
  dispatcher_->pointerMoved(location);
}

void EventDriver::pointerDown(int button) { dispatcher_->pointerButton(button, true, pointer_); }

void EventDriver::pointerUp(int button) { dispatcher_->pointerButton(button, false, pointer_); }

void EventDriver::click(gfx::Point location, int button) {
  pointerMove(location);
  pointerDown(button);
  pointerUp(button);
}

void EventDriver::pointerExit() { dispatcher_->pointerExited(); }

void EventDriver::scrollWheel(gfx::Point location, int notchesY, int notchesX) {
  pointer_ = location;
  dispatcher_->scrollWheel(location, notchesX, notchesY);
}

void EventDriver::scrollContinuous(gfx::Point location, gfx::Point delta) {
  pointer_ = location;
  dispatcher_->scrollContinuous(location, delta);
}

Key EventDriver::keyForCharacter(char c, unsigned modifierFlags) {
  auto key = [&](uint16_t usage, char base, bool shifted) {
    unsigned flags = modifierFlags | (shifted ? unsigned(kKeyModifierShift) : 0u);
    return Key(usage, flags, text(c), text(base));
  };
  if (c >= 'a' && c <= 'z') {
    bool shift = modifierFlags & kKeyModifierShift;
    return Key(uint16_t(4 + c - 'a'), modifierFlags, text(shift ? char(c - 'a' + 'A') : c),
               text(c));
  }
  if (c >= 'A' && c <= 'Z') return key(uint16_t(4 + c - 'A'), char(c - 'A' + 'a'), true);
  if (c >= '1' && c <= '9') return key(uint16_t(30 + c - '1'), c, false);
  if (c == '0') return key(39, c, false);
  if (const char* s = std::strchr(kDigitsShifted, c); s && c) {
    int i = int(s - kDigitsShifted);
    return key(uint16_t(30 + i), i == 9 ? '0' : char('1' + i), true);
  }
  if (c == ' ') return key(hid::kKeyboardSpacebar, c, false);
  for (int i = 0; i < 12; ++i) {
    if (kPunctuation[i] && kPunctuation[i] == c) return key(uint16_t(45 + i), c, false);
    if (kPunctuationShifted[i] && kPunctuationShifted[i] == c) {
      return key(uint16_t(45 + i), kPunctuation[i], true);
    }
  }
  switch (c) {
    case '\n':
    case '\r':
      return keyForUsage(hid::kKeyboardReturn, modifierFlags);
    case '\b':
      return keyForUsage(hid::kKeyboardDeleteOrBackspace, modifierFlags);
    case '\t':
      return keyForUsage(hid::kKeyboardTab, modifierFlags);
    case '\x1b':
      return keyForUsage(hid::kKeyboardEscape, modifierFlags);
    default:
      return Key(0, modifierFlags, text(c), text(c));
  }
}

Key EventDriver::keyForUsage(uint16_t usage, unsigned modifierFlags) {
  switch (usage) {
    case hid::kKeyboardReturn:
    case hid::kKeypadEnter:
      return Key(usage, modifierFlags, "\r", "\r");
    case hid::kKeyboardDeleteOrBackspace:
      return Key(usage, modifierFlags, "\b", "\b");
    case hid::kKeyboardTab:
      return Key(usage, modifierFlags, "\t", "\t");
    case hid::kKeyboardEscape:
      return Key(usage, modifierFlags, "\x1b", "\x1b");
    default:
      break;
  }
  if (usage >= 4 && usage <= 29) return keyForCharacter(char('a' + usage - 4), modifierFlags);
  if (usage >= 30 && usage <= 39) {
    return keyForCharacter(usage == 39 ? '0' : char('1' + usage - 30), modifierFlags);
  }
  if (usage == hid::kKeyboardSpacebar) return keyForCharacter(' ', modifierFlags);
  if (usage >= 45 && usage <= 56 && kPunctuation[usage - 45]) {
    return keyForCharacter(kPunctuation[usage - 45], modifierFlags);
  }
  return Key(usage, modifierFlags, "", "");
}

bool EventDriver::keyDown(const Key& key) { return dispatcher_->keyDown(key); }

bool EventDriver::keyUp(const Key& key) { return dispatcher_->keyUp(key); }

void EventDriver::pressKey(const Key& key) {
  keyDown(key);
  keyUp(key);
}

void EventDriver::typeKey(char c, unsigned modifierFlags) {
  Key key = keyForCharacter(c, modifierFlags);
  keyDown(key);
  bool typesText = static_cast<unsigned char>(c) >= 0x20 && c != 0x7f &&
                   !(modifierFlags & (kKeyModifierControl | kKeyModifierCommand));
  if (typesText) dispatcher_->insertText(key.characters());
  keyUp(key);
}

bool EventDriver::typeText(const std::string& text) { return dispatcher_->insertText(text); }

void EventDriver::cancelAll() { dispatcher_->cancelAllInput(); }

}  // namespace ui::testing
