/*
 * Turns key tokens into Windows virtual-key codes and plays combination texts as timed key events.
 * A combination is split and checked for length on the calling thread, then handed to a global
 * queue, where its parts are sorted into modifiers and other keys before anything is sent. The
 * first event can therefore already carry the complete modifier mask. Throughout, the code 0 means
 * that a token names no key, and callers test for it.
 */
#include "stream/plans/StreamRuntimeHotkeys.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/DispatchQueue.h"
#include "base/Strings.h"
#include "stream/session/TransportLibrary.h"

namespace farview {
namespace {

// Keys must be upper case to match the converted token. DELETE is 46 here, the same as DEL,
// whereas the Android key table treats it as Backspace; the two tables are not interchangeable.
const std::map<std::string, StreamVirtualKeyCode, std::less<>>& namedKeys() {
  static const std::map<std::string, StreamVirtualKeyCode, std::less<>> table = [] {
    std::map<std::string, StreamVirtualKeyCode, std::less<>> t = {
        {"ESC", 27},
        {"ESCAPE", 27},
        {"TAB", 9},
        {"ENTER", 13},
        {"RETURN", 13},
        {"SPACE", 32},
        {"BACKSPACE", 8},
        {"DELETE", 46},
        {"SHIFT", 16},
        {"CTRL", 17},
        {"CONTROL", 17},
        {"ALT", 18},
        {"WIN", 91},
        {"WINDOW", 91},
        {"META", 91},
        {"COMMAND", 91},
        {"UP", 38},
        {"DOWN", 40},
        {"LEFT", 37},
        {"RIGHT", 39},
        // The key editor's catalogue keys, so the controls it makes send their key.
        {"BACK", 8},
        {"CAPS LOCK", 20},
        {"INS", 45},
        {"DEL", 46},
        {"PGUP", 33},
        {"PGDN", 34},
        {"HOME", 36},
        {"END", 35},
    };
    // F1 is 112 and F12 is 123, from 111 plus the number.
    for (int i = 1; i <= 12; ++i) {
      t.emplace("F" + std::to_string(i), static_cast<StreamVirtualKeyCode>(111 + i));
    }
    return t;
  }();
  return table;
}

StreamVirtualKeyCode punctuationCode(char c) {
  switch (c) {
    case '\'':
      return 222;
    case ',':
      return 188;
    case '-':
      return 189;
    case '.':
      return 190;
    case '/':
      return 191;
    case ';':
      return 186;
    case '=':
      return 187;
    case '[':
      return 219;
    case '\\':
      return 220;
    case ']':
      return 221;
    case '`':
      return 192;
    default:
      return 0;
  }
}

// The transport is asked for at each event and not held across a sequence, which lasts through
// several sleeps.
void sendKey(StreamVirtualKeyCode code, StreamKeyAction action, int32_t mask) {
  transport().vivuv_send_keyboard_event(code, action, mask);
}

}  // namespace

StreamVirtualKeyCode StreamRuntimeVirtualKeyCodeForToken(std::string_view token) {
  const std::string upper = base::toUpper(base::trim(token));
  if (upper.empty()) return 0;
  if (upper.size() == 1) {
    const char c = upper[0];
    // After the change to upper case the ASCII value is itself the virtual-key code: "a" becomes
    // 'A', 65, and "1" is 49.
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
    // A 0 falls through to the named table, which has no one-character names, so "?" ends as 0.
    if (StreamVirtualKeyCode code = punctuationCode(c)) return code;
  }
  const auto& table = namedKeys();
  auto found = table.find(upper);
  return found != table.end() ? found->second : 0;
}

// The names here must agree with the modifier entries in namedKeys, as a modifier missing from
// this list would be tapped like an ordinary key instead of being held.
StreamVirtualKeyCode StreamRuntimeModifierKeyCodeForToken(std::string_view token) {
  const std::string upper = base::toUpper(base::trim(token));
  if (upper == "SHIFT") return 16;
  if (upper == "CTRL" || upper == "CONTROL") return 17;
  if (upper == "ALT") return 18;
  if (upper == "WIN" || upper == "WINDOW" || upper == "META" || upper == "COMMAND") return 91;
  return 0;
}

StreamModifierFlags StreamRuntimeModifierFlagForToken(std::string_view token) {
  switch (StreamRuntimeModifierKeyCodeForToken(token)) {
    case 16:
      return kStreamModifierShift;
    case 17:
      return kStreamModifierCtrl;
    case 18:
      return kStreamModifierAlt;
    case 91:
      return kStreamModifierWin;
    default:
      return kStreamModifierNone;
  }
}

// The whole word has to match after trimming: "Up " is accepted, "upward" gives 0.
StreamVirtualKeyCode StreamRuntimeKeyCodeForDirection(std::string_view direction, bool letters) {
  const std::string lower = base::toLower(base::trim(direction));
  if (lower == "up") return letters ? 87 : 38;
  if (lower == "down") return letters ? 83 : 40;
  if (lower == "left") return letters ? 65 : 37;
  if (lower == "right") return letters ? 68 : 39;
  return 0;
}

std::vector<std::string> StreamRuntimeHotkeyParts(std::string_view sequenceText) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The bound includes the size itself: after "CTRL+" start is 5, equal to the size, so substr
  // still gets a valid position and yields an empty part, which is dropped. As '+' only separates,
  // it cannot be named as a key.
  while (start <= sequenceText.size()) {
    const size_t plus = sequenceText.find('+', start);
    const size_t end = plus == std::string_view::npos ? sequenceText.size() : plus;
    std::string part = base::trim(sequenceText.substr(start, end - start));
    if (!part.empty()) parts.push_back(std::move(part));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return parts;
}

void StreamRuntimeSendHotkeyDetail(std::string_view sequenceText) {
  const std::string text = base::trim(sequenceText);
  std::vector<std::string> parts = StreamRuntimeHotkeyParts(text);
  if (parts.empty()) return;
  // At the limit, 32 ordinary keys at 60 ms each keep a queue worker busy for about 1.9 seconds.
  // Parts are counted before their codes are looked up, so unknown ones count too.
  if (parts.size() > kStreamRuntimeMaxHotkeyParts) {
    std::fprintf(stderr, "[StreamRuntime] a combination of %zu keys is longer than %zu; not sent\n",
                 parts.size(), kStreamRuntimeMaxHotkeyParts);
    return;
  }

  // The parts are captured by value because the block may run after the caller's text is gone.
  base::DispatchQueue::global(base::DispatchQueue::Priority::kHigh).async([parts] {
    std::vector<StreamVirtualKeyCode> modifiers;
    std::vector<StreamVirtualKeyCode> keys;
    int32_t mask = kStreamModifierNone;
    for (const std::string& part : parts) {
      // Modifiers must be tested first: the general lookup also has codes for them, and would put
      // CTRL among the keys that are tapped. A modifier named twice is entered twice, so it goes
      // down twice and comes up twice.
      if (StreamVirtualKeyCode modifier = StreamRuntimeModifierKeyCodeForToken(part)) {
        modifiers.push_back(modifier);
        mask |= StreamRuntimeModifierFlagForToken(part);
      } else if (StreamVirtualKeyCode code = StreamRuntimeVirtualKeyCodeForToken(part)) {
        keys.push_back(code);
      }
    }
    // Every key that goes down comes up again, whatever the transport answers.
    for (StreamVirtualKeyCode modifier : modifiers) {
      sendKey(modifier, kStreamKeyActionDown, mask);
      base::Clock::sleepFor(0.010);
    }
    for (StreamVirtualKeyCode code : keys) {
      sendKey(code, kStreamKeyActionDown, mask);
      base::Clock::sleepFor(0.050);
      sendKey(code, kStreamKeyActionUp, mask);
      base::Clock::sleepFor(0.010);
    }
    // Releasing in reverse nests the modifiers: the first one pressed is the last one let go.
    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier) {
      sendKey(*modifier, kStreamKeyActionUp, mask);
      base::Clock::sleepFor(0.010);
    }
  });
}

}  // namespace farview
