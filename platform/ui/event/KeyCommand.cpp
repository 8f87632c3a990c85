/*
 * Decides whether a key press is a given command: modifiers first, then named keys by key code,
 * and other inputs by their text.
 */
#include "ui/event/KeyCommand.h"

#include <algorithm>
#include <utility>

namespace ui {

namespace {

constexpr unsigned kMatchedModifiers =
    kKeyModifierShift | kKeyModifierControl | kKeyModifierAlternate | kKeyModifierCommand;

constexpr std::pair<const char*, uint16_t> kSpecialInputs[] = {
    {KeyCommand::kInputEscape, hid::kKeyboardEscape},
    {KeyCommand::kInputReturn, hid::kKeyboardReturn},
    {KeyCommand::kInputUpArrow, hid::kKeyboardUpArrow},
    {KeyCommand::kInputDownArrow, hid::kKeyboardDownArrow},
    {KeyCommand::kInputLeftArrow, hid::kKeyboardLeftArrow},
    {KeyCommand::kInputRightArrow, hid::kKeyboardRightArrow},
};

// Only A to Z change; other bytes, such as those of UTF-8 sequences, stay as they are.
std::string asciiLower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return s;
}

}  // namespace

bool KeyCommand::matches(const Key& key) const {
  if ((key.modifierFlags() & kMatchedModifiers) != (modifierFlags_ & kMatchedModifiers)) {
    return false;
  }
  for (auto& [input, usage] : kSpecialInputs) {
    if (input_ == input) return key.keyCode() == usage;
  }
  // Without the empty check, an empty input would match any key that types nothing.
  return !input_.empty() && asciiLower(input_) == asciiLower(key.charactersIgnoringModifiers());
}

}  // namespace ui
