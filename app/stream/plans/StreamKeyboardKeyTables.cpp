/*
 * Answers the name lookups of the plan code: gamepad and mouse identifiers to their bindings,
 * images and titles, and key names to Android key codes and back. The gamepad tables are all
 * derived from the rows of kGamepadRows, so one edit there reaches each of them. Lookups that find
 * nothing do not throw: they give nullopt, an empty string or the identifier itself, depending on
 * the function. The two key code functions handle letters and digits by arithmetic and the rest by
 * a pair of tables that must be changed together, because each name given for a code has to lead
 * back to that code.
 */
#include "stream/plans/StreamKeyboardKeyTables.h"

#include <array>

#include "base/Strings.h"

namespace farview {
namespace {

// One gamepad control in its several vocabularies. The identifier and both label fields are set in
// each row, while binding and image are nullptr for the sticks, so code that builds strings from
// those two must test them first.
struct GamepadRow {
  const char* identifier;
  const char* binding;  // nullptr: not a gamepad button (the sticks)
  const char* image;
  const char* displayName;
  const char* bindingLabel;
};

// Identifiers and non-null bindings must each stay unique: the tables are filled with emplace,
// which silently keeps the first entry when a key repeats. The 16 rows give 16 display names and
// labels, but only 14 bindings and images, as the two stick rows drop out.
constexpr GamepadRow kGamepadRows[] = {
    {"button_a", "a", "AButton", "A", "A"},
    {"button_b", "b", "BButton", "B", "B"},
    {"button_x", "x", "XButton", "X", "X"},
    {"button_y", "y", "YButton", "Y", "Y"},
    {"button_l1", "lb", "L1", "L1", "LB"},
    {"button_l2", "lt", "L2", "L2", "LT"},
    {"button_r1", "rb", "R1", "R1", "RB"},
    {"button_r2", "rt", "R2", "R2", "RT"},
    {"button_start", "start", "StartButton", "Start", "START"},
    {"button_select", "back", "SelectButton", "Select", "BACK"},
    {"dpad_up", "dpad_up", "UpButton", "方向上", "DPAD_UP"},
    {"dpad_right", "dpad_right", "RightButton", "方向右", "DPAD_RIGHT"},
    {"dpad_down", "dpad_down", "DownButton", "方向下", "DPAD_DOWN"},
    {"dpad_left", "dpad_left", "LeftButton", "方向左", "DPAD_LEFT"},
    {"stick_left", nullptr, nullptr, "左摇杆", "LEFT_STICK"},
    {"stick_right", nullptr, nullptr, "右摇杆", "RIGHT_STICK"},
};

// In the order prefixes are tried.
constexpr std::array<const char*, 6> kMousePrefixes = {"mouse_left",      "mouse_right",
                                                       "mouse_middle",    "mouse_switch",
                                                       "mouse_scroll_up", "mouse_scroll_down"};

// Labels here are separate from the lower-case bindings: "button_l1" has the label "LB" and the
// binding "lb". The sticks are included, since they have a label though no binding.
const StreamKeyboardStringTable& bindingLabels() {
  static const StreamKeyboardStringTable table = [] {
    StreamKeyboardStringTable t;
    for (const GamepadRow& row : kGamepadRows) t.emplace(row.identifier, row.bindingLabel);
    return t;
  }();
  return table;
}

// Names must be entered in upper case, because the lookup converts its input to upper case before
// searching; an entry with a lower-case letter would never be found. Several names may share a
// code, as BACKSPACE, DELETE and BACK all give 67, while DEL is a key of its own with 112.
const std::map<std::string, int64_t, std::less<>>& androidCodeByName() {
  static const std::map<std::string, int64_t, std::less<>> table = [] {
    std::map<std::string, int64_t, std::less<>> t = {
        {"ESC", 111},
        {"TAB", 61},
        {"ENTER", 66},
        {"RETURN", 66},
        {"SPACE", 62},
        {"BACKSPACE", 67},
        {"DELETE", 67},
        {"SHIFT", 59},
        {"CTRL", 113},
        {"CONTROL", 113},
        {"ALT", 57},
        {"WIN", 117},
        {"META", 117},
        {"UP", 19},
        {"DOWN", 20},
        {"LEFT", 21},
        {"RIGHT", 22},
        {"-", 69},
        {"=", 70},
        {"[", 71},
        {"]", 72},
        {"\\", 73},
        {";", 74},
        {"'", 75},
        {"/", 76},
        {"@", 77},
        {",", 55},
        {".", 56},
        {"`", 68},
        // The key editor's catalogue keys, so the controls it makes keep their key.
        {"BACK", 67},
        {"INS", 124},
        {"DEL", 112},
        {"PGUP", 92},
        {"PGDN", 93},
        {"HOME", 122},
        {"END", 123},
        {"CAPS LOCK", 115},
    };
    // F1 becomes 131 and F12 becomes 142; F13 gets no entry and so has no code.
    for (int i = 1; i <= 12; ++i) t.emplace("F" + std::to_string(i), 130 + i);
    return t;
  }();
  return table;
}

// Holds one preferred name per code where the other table may have several. Each name, once in
// upper case, must be a key of androidCodeByName with the same code: 67 gives "Backspace", which
// is looked up as "BACKSPACE" and gives 67 again. Letter and digit codes are left out because the
// caller computes them before it searches here.
const std::map<int64_t, std::string>& nameByAndroidCode() {
  static const std::map<int64_t, std::string> table = [] {
    std::map<int64_t, std::string> t = {
        {111, "Esc"},  {61, "Tab"},        {66, "Enter"}, {62, "Space"}, {67, "Backspace"},
        {59, "Shift"}, {113, "Ctrl"},      {57, "Alt"},   {117, "Win"},  {19, "Up"},
        {20, "Down"},  {21, "Left"},       {22, "Right"}, {69, "-"},     {70, "="},
        {71, "["},     {72, "]"},          {73, "\\"},    {74, ";"},     {75, "'"},
        {76, "/"},     {77, "@"},          {55, ","},     {56, "."},     {68, "`"},
        {124, "Ins"},  {112, "Del"},       {92, "PgUp"},  {93, "PgDn"},  {122, "Home"},
        {123, "End"},  {115, "Caps Lock"},
    };
    for (int i = 1; i <= 12; ++i) t.emplace(130 + i, "F" + std::to_string(i));
    return t;
  }();
  return table;
}

}  // namespace

const StreamKeyboardStringTable& StreamKeyboardGamepadDisplayNameByIdentifier() {
  static const StreamKeyboardStringTable table = [] {
    StreamKeyboardStringTable t;
    for (const GamepadRow& row : kGamepadRows) t.emplace(row.identifier, row.displayName);
    return t;
  }();
  return table;
}

const StreamKeyboardStringTable& StreamKeyboardGamepadBindingByIdentifier() {
  static const StreamKeyboardStringTable table = [] {
    StreamKeyboardStringTable t;
    for (const GamepadRow& row : kGamepadRows) {
      // A std::string must not be built from a null pointer, so the sticks have to be skipped
      // here.
      if (row.binding) t.emplace(row.identifier, row.binding);
    }
    return t;
  }();
  return table;
}

const StreamKeyboardStringTable& StreamKeyboardIdentifierByGamepadBinding() {
  static const StreamKeyboardStringTable table = [] {
    StreamKeyboardStringTable t;
    // Reads the finished forward table instead of the rows, so the null bindings are already gone
    // and both tables have 14 entries as long as no binding is used twice.
    for (const auto& [identifier, binding] : StreamKeyboardGamepadBindingByIdentifier()) {
      t.emplace(binding, identifier);
    }
    return t;
  }();
  return table;
}

const StreamKeyboardStringTable& StreamKeyboardGamepadImageNameByIdentifier() {
  static const StreamKeyboardStringTable table = [] {
    StreamKeyboardStringTable t;
    for (const GamepadRow& row : kGamepadRows) {
      // The sticks have no image; leaving them out makes a lookup miss instead of building a
      // string from nullptr.
      if (row.image) t.emplace(row.identifier, row.image);
    }
    return t;
  }();
  return table;
}

// Mouse controls are matched by prefix, so one with a suffix still gets its title: "mouse_left_7f"
// is reduced to "mouse_left". Gamepad identifiers must match exactly, and one with a suffix comes
// back unchanged.
std::string StreamKeyboardDefaultDisplayNameForIdentifier(std::string_view identifier) {
  const std::string prefix = StreamKeyboardMousePrefixForIdentifier(identifier);
  if (!prefix.empty()) {
    const auto& mouse = StreamKeyboardMouseConfigurations();
    auto found = mouse.find(prefix);
    return found != mouse.end() ? found->second.title : std::string(identifier);
  }
  const auto& names = StreamKeyboardGamepadDisplayNameByIdentifier();
  auto found = names.find(identifier);
  return found != names.end() ? found->second : std::string(identifier);
}

// The whole identifier must match a gamepad row. Mouse controls give nullopt here, as their labels
// are in the bindingName of their configuration.
std::optional<std::string> StreamKeyboardBindingNameForIdentifier(std::string_view identifier) {
  const auto& labels = bindingLabels();
  auto found = labels.find(identifier);
  if (found == labels.end()) return std::nullopt;
  return found->second;
}

// The keys must be the same strings as in kMousePrefixes, because the default display name is
// found by looking up the matched prefix here. A prefix without an entry would show the raw
// identifier.
const std::map<std::string, StreamKeyboardMouseConfiguration, std::less<>>&
StreamKeyboardMouseConfigurations() {
  static const std::map<std::string, StreamKeyboardMouseConfiguration, std::less<>> table = {
      {"mouse_left", {"鼠标左键", "ic_key_mouse_left", "MOUSE_LEFT"}},
      {"mouse_right", {"鼠标右键", "ic_key_mouse_right", "MOUSE_RIGHT"}},
      {"mouse_middle", {"鼠标中键", "ic_key_mouse_middle", "MOUSE_MIDDLE"}},
      {"mouse_switch", {"切换鼠标", "ic_key_mouse_switch", "MOUSE_SWITCH"}},
      {"mouse_scroll_up", {"滚轮上滑", "ic_mouse_scroll_up", "WHEEL_UP"}},
      {"mouse_scroll_down", {"滚轮下滑", "ic_mouse_scroll_down", "WHEEL_DOWN"}},
  };
  return table;
}

// None of the six prefixes begins another, so at most one can match. If a longer variant of an
// existing prefix is added, it must be placed before the shorter one, or the shorter one will win.
std::string StreamKeyboardMousePrefixForIdentifier(std::string_view identifier) {
  for (const char* prefix : kMousePrefixes) {
    if (identifier.starts_with(prefix)) return prefix;
  }
  return {};
}

std::optional<int64_t> StreamKeyboardAndroidKeyCodeForDisplayName(std::string_view name) {
  const std::string trimmed = base::trim(name);
  if (trimmed.empty()) return std::nullopt;
  const std::string upper = base::toUpper(trimmed);
  // The size is in bytes, so a single non-ASCII character in UTF-8 skips this branch and goes to
  // the table. One-byte punctuation such as "@" enters it, matches neither range and is also
  // looked up below.
  if (upper.size() == 1) {
    const char c = upper[0];
    // 'A' is 65 and gives 29, 'Z' is 90 and gives 54; in the digit line '0' is 48 and gives 7, '9'
    // is 57 and gives 16.
    if (c >= 'A' && c <= 'Z') return c - 36;
    if (c >= '0' && c <= '9') return c - 41;
  }
  const auto& table = androidCodeByName();
  auto found = table.find(upper);
  if (found == table.end()) return std::nullopt;
  return found->second;
}

std::string StreamKeyboardDisplayNameForAndroidKeyCode(int64_t code) {
  if (code >= 29 && code <= 54) return std::string(1, static_cast<char>(code + 36));
  if (code >= 7 && code <= 16) return std::string(1, static_cast<char>(code + 41));
  const auto& table = nameByAndroidCode();
  auto found = table.find(code);
  return found != table.end() ? found->second : std::string();
}

}  // namespace farview
