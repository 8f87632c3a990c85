#include "HostScene.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace ferrolink {
namespace {

constexpr size_t kKeyLogLength = 8;
constexpr size_t kMaxTextBytes = 4096;
constexpr size_t kMaxTouches = 10;
constexpr auto kMarkerLife = std::chrono::milliseconds(1200);
constexpr uint16_t kRumbleButton = 0x1000;  // A
constexpr int kListRows = 60;

enum : uint32_t { kShift = 1, kCtrl = 2, kAlt = 4, kWin = 8 };

uint32_t modifierOfKey(uint16_t vk) {
  switch (vk) {
    case 16:
    case 160:
    case 161:
      return kShift;
    case 17:
    case 162:
    case 163:
      return kCtrl;
    case 18:
    case 164:
    case 165:
      return kAlt;
    case 91:
    case 92:
      return kWin;
    default:
      return 0;
  }
}

int listRowHeight(int height) { return std::max(8, height / 30); }

}  // namespace

SceneLayout SceneLayout::forSize(int width, int height) {
  double w = width, h = height;
  SceneLayout l;
  l.taskbar = {0, h * 0.92, w, h * 0.08};
  l.textWindow = {w * 0.04, h * 0.05, w * 0.48, h * 0.42};
  l.textArea = {l.textWindow.x, l.textWindow.y + h * 0.06, l.textWindow.w,
                l.textWindow.h - h * 0.06};
  l.keyLog = {w * 0.56, h * 0.05, w * 0.40, h * 0.42};
  l.list = {w * 0.04, h * 0.51, w * 0.26, h * 0.37};
  l.info = {w * 0.34, h * 0.51, w * 0.28, h * 0.37};
  l.pads = {w * 0.66, h * 0.51, w * 0.30, h * 0.37};
  return l;
}

HostScene::HostScene(int width, int height) {
  state_.width = width;
  state_.height = height;
  state_.pointerX = width / 2;
  state_.pointerY = height / 2;
}

void HostScene::clampPointer() {
  state_.pointerX = std::clamp(state_.pointerX, 0, std::max(0, state_.width - 1));
  state_.pointerY = std::clamp(state_.pointerY, 0, std::max(0, state_.height - 1));
}

void HostScene::dropOldMarkers(SceneState::TimePoint now) {
  for (auto* markers : {&state_.clicks, &state_.touchEnds}) {
    while (!markers->empty() && now - markers->front().at > kMarkerLife) markers->pop_front();
  }
}

void HostScene::appendText(std::string_view utf8) {
  state_.text.append(utf8);
  if (state_.text.size() <= kMaxTextBytes) return;
  size_t cut = state_.text.size() - kMaxTextBytes;
  // Never leave half a character at the front.
  while (cut < state_.text.size() &&
         (static_cast<unsigned char>(state_.text[cut]) & 0xc0) == 0x80) {
    ++cut;
  }
  state_.text.erase(0, cut);
}

void HostScene::key(const KeyInput& input) {
  if (input.action != 3 && input.action != 4) return;
  bool down = input.action == 3;
  std::lock_guard lock(mutex_);
  if (uint32_t m = modifierOfKey(input.virtualKey)) {
    state_.heldModifiers = down ? state_.heldModifiers | m : state_.heldModifiers & ~m;
  }
  if (down) {
    state_.heldKeys.insert(input.virtualKey);
  } else {
    state_.heldKeys.erase(input.virtualKey);
  }
  int32_t flags = (input.modifiers & 0xf) | static_cast<int32_t>(state_.heldModifiers);
  state_.lastKey = input.virtualKey;
  state_.lastModifiers = flags;
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  state_.keyLog.push_back({input.virtualKey, down, flags,
                           std::chrono::duration_cast<std::chrono::milliseconds>(now).count()});
  while (state_.keyLog.size() > kKeyLogLength) state_.keyLog.pop_front();
  if (!down) return;
  if (state_.mode == SceneMode::Locked) {
    state_.mode = SceneMode::Desktop;  // any key wakes the lock screen
    return;
  }
  if (state_.mode != SceneMode::Desktop) return;
  if (input.virtualKey == 20) {
    state_.capsLock = !state_.capsLock;
    return;
  }
  if (flags & (kCtrl | kAlt | kWin)) return;  // a shortcut, not text
  if (input.virtualKey == 8) {
    std::string& t = state_.text;
    while (!t.empty() && (static_cast<unsigned char>(t.back()) & 0xc0) == 0x80) t.pop_back();
    if (!t.empty()) t.pop_back();
    return;
  }
  if (char c = characterFor(input.virtualKey, flags & kShift, state_.capsLock)) {
    appendText(std::string_view(&c, 1));
  }
}

void HostScene::mouseButton(const MouseButtonInput& input) {
  if (input.button < 1 || input.button > 5) return;
  uint32_t bit = 1u << (input.button - 1);
  std::lock_guard lock(mutex_);
  if (input.action == 7) {
    state_.buttons |= bit;
    ++state_.buttonPresses;
    auto now = std::chrono::steady_clock::now();
    dropOldMarkers(now);
    state_.clicks.push_back({double(state_.pointerX), double(state_.pointerY),
                             static_cast<uint32_t>(input.button), now});
    if (state_.mode == SceneMode::Locked) state_.mode = SceneMode::Desktop;
  } else if (input.action == 8) {
    state_.buttons &= ~bit;
  }
}

void HostScene::moveBy(const RelativeMoveInput& input) {
  std::lock_guard lock(mutex_);
  state_.pointerX += input.dx;
  state_.pointerY += input.dy;
  clampPointer();
}

void HostScene::moveTo(const AbsoluteMoveInput& input) {
  if (input.referenceWidth <= 0 || input.referenceHeight <= 0) return;
  std::lock_guard lock(mutex_);
  state_.pointerX = static_cast<int>(int64_t(input.x) * state_.width / input.referenceWidth);
  state_.pointerY = static_cast<int>(int64_t(input.y) * state_.height / input.referenceHeight);
  clampPointer();
}

void HostScene::scroll(const ScrollAmountInput& input) {
  std::lock_guard lock(mutex_);
  state_.scrollTotal += input.amount;
  // Content dragged down shows what is above: the offset shrinks.
  int maxOffset = kListRows * listRowHeight(state_.height);
  state_.listOffset = std::clamp(state_.listOffset - input.amount, 0, maxOffset);
}

void HostScene::wheel(const ScrollClicksInput& input) {
  std::lock_guard lock(mutex_);
  state_.wheelTotal += input.clicks;
  int row = listRowHeight(state_.height);
  int64_t offset = int64_t(state_.listOffset) - int64_t(input.clicks) * 3 * row;
  state_.listOffset = static_cast<int>(std::clamp<int64_t>(offset, 0, int64_t(kListRows) * row));
}

void HostScene::touch(const TouchInput& input) {
  std::lock_guard lock(mutex_);
  auto now = std::chrono::steady_clock::now();
  dropOldMarkers(now);
  for (TouchPointInput p : input.points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    p.x = std::clamp(p.x, 0.0f, 1.0f);
    p.y = std::clamp(p.y, 0.0f, 1.0f);
    if (p.eventType == 4) {
      state_.touches.erase(p.pointerId);
      state_.touchEnds.push_back(
          {p.x * double(state_.width), p.y * double(state_.height), p.pointerId, now});
    } else if (p.eventType == 1 || p.eventType == 2) {
      if (state_.touches.size() < kMaxTouches || state_.touches.count(p.pointerId)) {
        state_.touches[p.pointerId] = p;
      }
    }
  }
}

std::optional<HostScene::Rumble> HostScene::controller(const ControllerInput& input) {
  if (input.controllerNumber < 0 || input.controllerNumber >= 4) return std::nullopt;
  std::lock_guard lock(mutex_);
  SceneState::Pad& pad = state_.pads[input.controllerNumber];
  bool wasHeld = pad.seen && (pad.buttons & kRumbleButton);
  pad = {true,
         input.buttonFlags,
         input.leftTrigger,
         input.rightTrigger,
         input.leftStickX,
         input.leftStickY,
         input.rightStickX,
         input.rightStickY};
  bool held = input.buttonFlags & kRumbleButton;
  if (held == wasHeld) return std::nullopt;
  auto controller = static_cast<uint16_t>(input.controllerNumber);
  if (!held) return Rumble{controller, 0, 0};
  return Rumble{controller, 0x6000, 0xc000};
}

void HostScene::paste(std::string_view utf8) {
  // Pango draws only well-formed text, and a NUL would end it early.
  gchar* valid = g_utf8_make_valid(utf8.data(), static_cast<gssize>(utf8.size()));
  std::string text(valid);
  g_free(valid);
  std::lock_guard lock(mutex_);
  if (state_.mode != SceneMode::Desktop) return;
  appendText(text);
}

void HostScene::resize(int width, int height) {
  std::lock_guard lock(mutex_);
  if (width == state_.width && height == state_.height) return;
  if (state_.width > 0 && state_.height > 0) {
    state_.pointerX = static_cast<int>(int64_t(state_.pointerX) * width / state_.width);
    state_.pointerY = static_cast<int>(int64_t(state_.pointerY) * height / state_.height);
  }
  state_.width = width;
  state_.height = height;
  clampPointer();
  state_.touches.clear();
  state_.clicks.clear();
  state_.touchEnds.clear();
}

void HostScene::setMonitor(int monitor) {
  std::lock_guard lock(mutex_);
  state_.monitor = monitor;
}

void HostScene::setMode(SceneMode mode) {
  std::lock_guard lock(mutex_);
  state_.mode = mode;
}

void HostScene::setBlank(bool blank) {
  std::lock_guard lock(mutex_);
  state_.blank = blank;
}

void HostScene::setKeyMouse(int type) {
  std::lock_guard lock(mutex_);
  state_.keyMouse = type;
}

void HostScene::setStreamInfo(std::string codecName, int fps, int bitrateKbps, bool automatic) {
  std::lock_guard lock(mutex_);
  state_.codecName = std::move(codecName);
  state_.fps = fps;
  state_.bitrateKbps = bitrateKbps;
  state_.automaticBitrate = automatic;
}

HostScene::Cursor HostScene::cursor() const {
  std::lock_guard lock(mutex_);
  bool inText = state_.monitor == 1 && state_.mode == SceneMode::Desktop &&
                SceneLayout::forSize(state_.width, state_.height)
                    .textArea.contains(state_.pointerX, state_.pointerY);
  return {state_.pointerX, state_.pointerY,
          inText ? CursorImage::Shape::IBeam : CursorImage::Shape::Arrow, state_.monitor == 1};
}

SceneState HostScene::snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::string HostScene::stateJson(std::optional<bool> closed) const {
  SceneState s = snapshot();
  nlohmann::json keys = nlohmann::json::array();
  for (const auto& k : s.keyLog) {
    keys.push_back(
        {{"key", k.virtualKey}, {"down", k.down}, {"modifiers", k.modifiers}, {"ms", k.ms}});
  }
  nlohmann::json touches = nlohmann::json::array();
  for (const auto& [id, t] : s.touches) {
    touches.push_back({{"id", id}, {"x", t.x}, {"y", t.y}});
  }
  nlohmann::json pads = nlohmann::json::array();
  for (const auto& p : s.pads) {
    pads.push_back({{"seen", p.seen},
                    {"buttons", p.buttons},
                    {"leftTrigger", p.leftTrigger},
                    {"rightTrigger", p.rightTrigger},
                    {"leftX", p.leftX},
                    {"leftY", p.leftY},
                    {"rightX", p.rightX},
                    {"rightY", p.rightY}});
  }
  const char* modes[] = {"desktop", "locked", "restarting", "shutting-down"};
  nlohmann::json state = {
      {"width", s.width},
      {"height", s.height},
      {"monitor", s.monitor},
      {"mode", modes[static_cast<int>(s.mode)]},
      {"blank", s.blank},
      {"keyMouse", s.keyMouse},
      {"pointer", {s.pointerX, s.pointerY}},
      {"buttons", s.buttons},
      {"buttonPresses", s.buttonPresses},
      {"text", s.text},
      {"capsLock", s.capsLock},
      {"lastKey", s.lastKey},
      {"lastModifiers", s.lastModifiers},
      {"heldModifiers", s.heldModifiers},
      {"heldKeys", s.heldKeys},
      {"keys", keys},
      {"scrollTotal", s.scrollTotal},
      {"wheelTotal", s.wheelTotal},
      {"touches", touches},
      {"pads", pads},
      {"codec", s.codecName},
      {"fps", s.fps},
      {"bitrateKbps", s.bitrateKbps},
      {"automaticBitrate", s.automaticBitrate},
  };
  if (closed) state["closed"] = *closed;
  return state.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

char HostScene::characterFor(uint16_t vk, bool shift, bool capsLock) {
  if (vk >= 'A' && vk <= 'Z') return static_cast<char>(shift != capsLock ? vk : vk + 32);
  if (vk >= '0' && vk <= '9') return shift ? ")!@#$%^&*("[vk - '0'] : static_cast<char>(vk);
  if (vk >= 96 && vk <= 105) return static_cast<char>('0' + vk - 96);
  struct Pair {
    uint16_t vk;
    char plain, shifted;
  };
  static constexpr Pair kKeys[] = {
      {32, ' ', ' '},  {13, '\n', '\n'}, {9, '\t', '\t'}, {106, '*', '*'},  {107, '+', '+'},
      {109, '-', '-'}, {110, '.', '.'},  {111, '/', '/'}, {186, ';', ':'},  {187, '=', '+'},
      {188, ',', '<'}, {189, '-', '_'},  {190, '.', '>'}, {191, '/', '?'},  {192, '`', '~'},
      {219, '[', '{'}, {220, '\\', '|'}, {221, ']', '}'}, {222, '\'', '"'}, {226, '\\', '|'},
  };
  for (const Pair& p : kKeys) {
    if (p.vk == vk) return shift ? p.shifted : p.plain;
  }
  return 0;
}

std::string HostScene::keyName(uint16_t vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return std::string(1, char(vk));
  if (vk >= 112 && vk <= 135) return "F" + std::to_string(vk - 111);
  if (vk >= 96 && vk <= 105) return "Num" + std::to_string(vk - 96);
  switch (vk) {
    case 8:
      return "Backspace";
    case 9:
      return "Tab";
    case 13:
      return "Enter";
    case 16:
      return "Shift";
    case 17:
      return "Ctrl";
    case 18:
      return "Alt";
    case 19:
      return "Pause";
    case 20:
      return "CapsLock";
    case 27:
      return "Esc";
    case 32:
      return "Space";
    case 33:
      return "PgUp";
    case 34:
      return "PgDn";
    case 35:
      return "End";
    case 36:
      return "Home";
    case 37:
      return "Left";
    case 38:
      return "Up";
    case 39:
      return "Right";
    case 40:
      return "Down";
    case 42:
      return "PrtSc";
    case 45:
      return "Ins";
    case 46:
      return "Del";
    case 91:
      return "LWin";
    case 92:
      return "RWin";
    case 144:
      return "NumLock";
    case 145:
      return "ScrLock";
    case 160:
      return "LShift";
    case 161:
      return "RShift";
    case 162:
      return "LCtrl";
    case 163:
      return "RCtrl";
    case 164:
      return "LAlt";
    case 165:
      return "RAlt";
    default:
      break;
  }
  if (char c = characterFor(vk, false, false); c > ' ') return std::string(1, c);
  char text[16];
  std::snprintf(text, sizeof text, "VK 0x%02X", vk);
  return text;
}

}  // namespace ferrolink
