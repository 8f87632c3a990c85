// The synthetic host's desktop: everything the client's input changes and the picture shows.
// Input is applied as a person at the host would see it: the pointer moves and clicks, keys type
// into a text window, the wheel scrolls a list, touches leave markers and controllers light a
// panel. All members are thread-safe; the picture is drawn from a snapshot.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "CursorImage.h"
#include "HostInput.h"

namespace ferrolink {

enum class SceneMode { Desktop, Locked, Restarting, ShuttingDown };

// Where the desktop's windows sit, in host pixels, for a given picture size.
struct SceneLayout {
  struct Box {
    double x = 0, y = 0, w = 0, h = 0;
    bool contains(double px, double py) const {
      return px >= x && px < x + w && py >= y && py < y + h;
    }
  };
  Box textWindow, textArea, keyLog, list, info, pads, taskbar;

  static SceneLayout forSize(int width, int height);
};

struct SceneState {
  using TimePoint = std::chrono::steady_clock::time_point;

  struct KeyLogEntry {
    uint16_t virtualKey;
    bool down;
    int32_t modifiers;  // Shift 1, Ctrl 2, Alt 4, Win 8: from the event and from held keys
    int64_t ms;         // when the host applied it, on the monotonic clock
  };
  struct Marker {
    double x, y;
    uint32_t tag;  // the mouse button, or the touch's pointer id
    TimePoint at;
  };
  struct Pad {
    bool seen = false;
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0, rightTrigger = 0;
    int16_t leftX = 0, leftY = 0, rightX = 0, rightY = 0;
  };

  int width = 0;
  int height = 0;
  int monitor = 1;
  SceneMode mode = SceneMode::Desktop;
  bool blank = false;
  int keyMouse = 1;

  int pointerX = 0;
  int pointerY = 0;
  uint32_t buttons = 0;  // bit n-1 for button n
  uint64_t buttonPresses = 0;  // every mouse button press applied, ever
  std::deque<Marker> clicks;

  std::string text;
  bool capsLock = false;
  uint32_t heldModifiers = 0;
  std::set<uint16_t> heldKeys;  // every key down now, modifiers included
  uint16_t lastKey = 0;
  int32_t lastModifiers = 0;
  std::deque<KeyLogEntry> keyLog;

  int64_t scrollTotal = 0;  // the sum of smooth-scroll amounts
  int64_t wheelTotal = 0;   // the sum of wheel notches
  int listOffset = 0;       // pixels the list has scrolled

  std::map<uint32_t, TouchPointInput> touches;
  std::deque<Marker> touchEnds;

  std::array<Pad, 4> pads;

  // What the taskbar shows about the stream.
  std::string codecName;
  int fps = 0;
  int bitrateKbps = 0;
  bool automaticBitrate = true;
};

class HostScene {
 public:
  struct Rumble {
    uint16_t controller;
    uint16_t highFrequency;
    uint16_t lowFrequency;
  };
  struct Cursor {
    int x, y;
    CursorImage::Shape shape;
    bool visible;  // false where the host hides its own pointer (the game on monitor 2)
  };

  HostScene(int width, int height);

  void key(const KeyInput& input);
  void mouseButton(const MouseButtonInput& input);
  void moveBy(const RelativeMoveInput& input);
  void moveTo(const AbsoluteMoveInput& input);
  void scroll(const ScrollAmountInput& input);
  void wheel(const ScrollClicksInput& input);
  void touch(const TouchInput& input);
  // Holding A on a controller asks for rumble; letting go stops it.
  std::optional<Rumble> controller(const ControllerInput& input);
  void paste(std::string_view utf8);

  void resize(int width, int height);
  void setMonitor(int monitor);
  void setMode(SceneMode mode);
  void setBlank(bool blank);
  void setKeyMouse(int type);
  void setStreamInfo(std::string codecName, int fps, int bitrateKbps, bool automatic);

  Cursor cursor() const;
  SceneState snapshot() const;
  // The state as one JSON object; with closed given, a "closed" member says whether the session
  // has ended.
  std::string stateJson(std::optional<bool> closed = std::nullopt) const;

  // "Ctrl", "F5", "A", "VK 0xE9": how the key log names a virtual key.
  static std::string keyName(uint16_t virtualKey);
  // The character a key types on a US layout, 0 for none.
  static char characterFor(uint16_t virtualKey, bool shift, bool capsLock);

 private:
  void dropOldMarkers(SceneState::TimePoint now);
  void clampPointer();
  void appendText(std::string_view utf8);

  mutable std::mutex mutex_;
  SceneState state_;
};

}  // namespace ferrolink
