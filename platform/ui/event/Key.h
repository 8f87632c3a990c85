// A key of a hardware keyboard as one press reports it: its USB HID usage on the keyboard page,
// the modifier keys held with it and the text it types.
#pragma once

#include <cstdint>
#include <string>

namespace ui {

// Modifier flags; the values are the ones hosts and input tables already use, so they travel
// unchanged.
enum KeyModifierFlags : unsigned {
  kKeyModifierAlphaShift = 1u << 16,  // Caps Lock
  kKeyModifierShift = 1u << 17,
  kKeyModifierControl = 1u << 18,
  kKeyModifierAlternate = 1u << 19,
  kKeyModifierCommand = 1u << 20,
  kKeyModifierNumericPad = 1u << 21,
};

// Usages of the HID keyboard page that the event code itself needs to recognise.
namespace hid {
inline constexpr uint16_t kKeyboardReturn = 40;
inline constexpr uint16_t kKeyboardEscape = 41;
inline constexpr uint16_t kKeyboardDeleteOrBackspace = 42;
inline constexpr uint16_t kKeyboardTab = 43;
inline constexpr uint16_t kKeyboardSpacebar = 44;
inline constexpr uint16_t kKeyboardRightArrow = 79;
inline constexpr uint16_t kKeyboardLeftArrow = 80;
inline constexpr uint16_t kKeyboardDownArrow = 81;
inline constexpr uint16_t kKeyboardUpArrow = 82;
inline constexpr uint16_t kKeypadEnter = 88;
inline constexpr uint16_t kKeyboardLeftControl = 224;
inline constexpr uint16_t kKeyboardLeftShift = 225;
inline constexpr uint16_t kKeyboardLeftAlt = 226;
inline constexpr uint16_t kKeyboardLeftGui = 227;
}  // namespace hid

class Key {
 public:
  Key() = default;
  // `characters` is what the key types with every modifier applied (Shift+1 gives "!");
  // `charactersIgnoringModifiers` what it types with none (Shift+1 gives "1", Shift+A gives "a").
  // Keys that type nothing have empty texts, except Return "\r", Backspace "\b", Tab "\t" and
  // Escape "\x1b".
  Key(uint16_t keyCode, unsigned modifierFlags, std::string characters,
      std::string charactersIgnoringModifiers)
      : keyCode_(keyCode),
        modifierFlags_(modifierFlags),
        characters_(std::move(characters)),
        charactersIgnoringModifiers_(std::move(charactersIgnoringModifiers)) {}

  uint16_t keyCode() const { return keyCode_; }
  unsigned modifierFlags() const { return modifierFlags_; }
  const std::string& characters() const { return characters_; }
  const std::string& charactersIgnoringModifiers() const { return charactersIgnoringModifiers_; }

  friend bool operator==(const Key&, const Key&) = default;

 private:
  uint16_t keyCode_ = 0;
  unsigned modifierFlags_ = 0;
  std::string characters_;
  std::string charactersIgnoringModifiers_;
};

}  // namespace ui
