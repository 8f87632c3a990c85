// A keyboard shortcut a responder offers: an input and the modifiers that must be held with it.
// A key press that no responder handles is matched against the commands along the responder
// chain, starting at the first responder.
#pragma once

#include <functional>
#include <string>

#include "ui/event/Key.h"

namespace ui {

class KeyCommand {
 public:
  using Action = std::function<void(const KeyCommand&)>;

  // Inputs for keys that type nothing.
  static constexpr const char* kInputEscape = "Escape";
  static constexpr const char* kInputReturn = "Return";
  static constexpr const char* kInputUpArrow = "UpArrow";
  static constexpr const char* kInputDownArrow = "DownArrow";
  static constexpr const char* kInputLeftArrow = "LeftArrow";
  static constexpr const char* kInputRightArrow = "RightArrow";

  KeyCommand(std::string input, unsigned modifierFlags, Action action)
      : input_(std::move(input)), modifierFlags_(modifierFlags), action_(std::move(action)) {}

  const std::string& input() const { return input_; }
  unsigned modifierFlags() const { return modifierFlags_; }

  // True when `key` is this command: the same input (letters in either case, since Shift is a
  // modifier of its own here) and exactly the same Shift, Control, Alternate and Command flags.
  // Caps Lock and the keypad flag do not count.
  bool matches(const Key& key) const;
  void perform() const {
    if (action_) action_(*this);
  }

 private:
  std::string input_;
  unsigned modifierFlags_;
  Action action_;
};

}  // namespace ui
