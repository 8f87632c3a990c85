// Keys to the host: hardware keys by their HID usage, characters by the US layout, both as
// Windows virtual-key codes. Stateless; every member is safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stream/input/StreamInputCodes.h"
#include "ui/event/Key.h"

namespace farview {

class KeyboardSupport {
 public:
  // How long a synthetic tap holds its key down.
  static constexpr double kKeyTapHoldSeconds = 0.05;

  // Sends a hardware key down or up (the code with kStreamHardwareKeyBit, the key's own modifier
  // flags as StreamModifierFlags). False, with nothing sent, for a usage that has no code: the
  // caller then passes the press on.
  static bool sendKeyEvent(const ui::Key& key, bool down);

  // The virtual-key code of a HID keyboard-page usage, before the hardware bit.
  static std::optional<uint16_t> virtualKeyForUsage(uint16_t usage);
  // ui::KeyModifierFlags to StreamModifierFlags; Caps Lock and the keypad flag count for nothing.
  static int32_t streamModifiersForFlags(unsigned modifierFlags);

  // One UTF-16 unit with ui::KeyModifierFlags to a key with at most one modifier around it.
  static TranslatedKeyEvent translateKeyEvent(char16_t character, unsigned modifierFlags);

  static void addShiftModifier(TranslatedKeyEvent* event);
  static void addControlModifier(TranslatedKeyEvent* event);
  static void addMetaModifier(TranslatedKeyEvent* event);
  static void addAltModifier(TranslatedKeyEvent* event);

  // Modifier down, key down, kKeyTapHoldSeconds on the Clock, key up, modifier up, blocking the
  // calling thread for the hold: run it off the main thread.
  static void sendKeyTap(const TranslatedKeyEvent& event);

  // What typed text becomes: a tap per character when every character translates, otherwise
  // the whole text pasted as it is (any bytes, valid UTF-8 or not).
  struct TextInput {
    std::vector<TranslatedKeyEvent> taps;
    std::string paste;  // set instead of taps
  };
  static TextInput textInput(std::string_view utf8);
  // What one edit of the soft keyboard's field sends. The field holds a guard character ahead of
  // the user's text: an empty field means the guard was deleted (Backspace); the guard alone
  // sends nothing; otherwise the text after the guard is typed or pasted.
  static TextInput softKeyboardText(std::string_view fieldText);
  // The first UTF-16 unit of a UTF-8 string (0 when empty; invalid bytes give U+FFFD).
  static char16_t firstUtf16Unit(std::string_view utf8);
};

}  // namespace farview
