// The plan document's vocabulary and the plan model's identifiers: gamepad bindings ("lb"),
// image and display names, mouse tokens, and key names with their Android key codes (the codes
// the exchange format carries). Every table is built once, safely under concurrent first use,
// and only read afterwards; every lookup is a pure function.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace farview {

using StreamKeyboardStringTable = std::map<std::string, std::string, std::less<>>;

// Gamepad control identifier → document binding name ("button_l1" → "lb"); 14 rows.
const StreamKeyboardStringTable& StreamKeyboardGamepadBindingByIdentifier();
// The exact inverse; case-sensitive ("LB" has no entry).
const StreamKeyboardStringTable& StreamKeyboardIdentifierByGamepadBinding();
// Gamepad control identifier → image name ("button_a" → "AButton"); 14 rows.
const StreamKeyboardStringTable& StreamKeyboardGamepadImageNameByIdentifier();

// Gamepad control identifier → the name the key editor shows for it ("dpad_left" → "方向左");
// 16 rows, the sticks included.
const StreamKeyboardStringTable& StreamKeyboardGamepadDisplayNameByIdentifier();

// The name shown for a control without its own: the mouse title for mouse controls ("鼠标左键"),
// the gamepad table's name ("左摇杆"), else the identifier itself.
std::string StreamKeyboardDefaultDisplayNameForIdentifier(std::string_view identifier);
// The document's binding label of a gamepad control ("button_l1" → "LB"), or nullopt.
std::optional<std::string> StreamKeyboardBindingNameForIdentifier(std::string_view identifier);

struct StreamKeyboardMouseConfiguration {
  std::string title;        // "鼠标左键"
  std::string image;        // "ic_key_mouse_left"
  std::string bindingName;  // "MOUSE_LEFT"
};
// Mouse token → configuration; 6 rows.
const std::map<std::string, StreamKeyboardMouseConfiguration, std::less<>>&
StreamKeyboardMouseConfigurations();
// The first of mouse_left, mouse_right, mouse_middle, mouse_switch, mouse_scroll_up,
// mouse_scroll_down the identifier begins with, else "".
std::string StreamKeyboardMousePrefixForIdentifier(std::string_view identifier);

// The Android key code of a key name, case-insensitive after trimming: letters and digits by
// their character, other names by the table ("Esc" 111, "F10" 140, "Del" 112). nullopt for an
// empty name or one the table does not know.
std::optional<int64_t> StreamKeyboardAndroidKeyCodeForDisplayName(std::string_view name);
// The key name of an Android key code ("A", "9", "Esc", "Backspace"), "" when there is none.
std::string StreamKeyboardDisplayNameForAndroidKeyCode(int64_t code);

}  // namespace farview
