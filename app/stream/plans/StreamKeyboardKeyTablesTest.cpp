/*
 * Checks the vocabulary tables against fixed examples and against each other. The two-way
 * mappings, gamepad bindings and Android key codes, are also walked entry by entry, so a row added
 * to one side without its counterpart shows up. The remaining cases pin the edges: suffixes,
 * letter case, surrounding space and names that have no entry.
 */
#include "stream/plans/StreamKeyboardKeyTables.h"

#include <gtest/gtest.h>

namespace farview {
namespace {

// The equal sizes matter as much as the loop: two identifiers sharing a binding would collapse
// into one entry of the inverse table. The counts also hold the sticks out of the binding and
// image tables, though they do have labels.
TEST(StreamKeyboardKeyTablesTest, GamepadTablesAreInversesOfEachOther) {
  const auto& byIdentifier = StreamKeyboardGamepadBindingByIdentifier();
  const auto& byBinding = StreamKeyboardIdentifierByGamepadBinding();
  EXPECT_EQ(byIdentifier.size(), 14u);
  EXPECT_EQ(byBinding.size(), 14u);
  for (const auto& [identifier, binding] : byIdentifier)
    EXPECT_EQ(byBinding.at(binding), identifier);
  EXPECT_EQ(byIdentifier.at("button_select"), "back");
  EXPECT_EQ(byBinding.count("LB"), 0u);  // case-sensitive
  EXPECT_EQ(StreamKeyboardGamepadImageNameByIdentifier().size(), 14u);
  EXPECT_EQ(StreamKeyboardGamepadImageNameByIdentifier().at("dpad_left"), "LeftButton");
  EXPECT_EQ(StreamKeyboardGamepadImageNameByIdentifier().count("stick_left"), 0u);
  EXPECT_EQ(StreamKeyboardBindingNameForIdentifier("button_r2"), "RT");
  EXPECT_EQ(StreamKeyboardBindingNameForIdentifier("stick_right"), "RIGHT_STICK");
  EXPECT_EQ(StreamKeyboardBindingNameForIdentifier("key_1"), std::nullopt);
}

// Each row gives an identifier, its expected default name and its expected mouse prefix.
// "mouse_scroll_upwards" shows that the prefix need not end at an underscore, and "mouse_" that a
// partial token matches nothing and is returned as its own name.
TEST(StreamKeyboardKeyTablesTest, DefaultDisplayNamesAndMousePrefixes) {
  struct Case {
    const char* identifier;
    const char* name;
    const char* prefix;
  } cases[] = {
      {"mouse_left", "鼠标左键", "mouse_left"},
      {"mouse_left_7f", "鼠标左键", "mouse_left"},
      {"mouse_scroll_down_x", "滚轮下滑", "mouse_scroll_down"},
      {"mouse_scroll_upwards", "滚轮上滑", "mouse_scroll_up"},
      {"mouse_switch", "切换鼠标", "mouse_switch"},
      {"stick_left", "左摇杆", ""},
      {"dpad_up", "方向上", ""},
      {"button_start", "Start", ""},
      {"key_1", "key_1", ""},
      {"mouse_", "mouse_", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StreamKeyboardDefaultDisplayNameForIdentifier(c.identifier), c.name) << c.identifier;
    EXPECT_EQ(StreamKeyboardMousePrefixForIdentifier(c.identifier), c.prefix) << c.identifier;
  }
  const auto& mouse = StreamKeyboardMouseConfigurations();
  EXPECT_EQ(mouse.size(), 6u);
  EXPECT_EQ(mouse.at("mouse_scroll_up").bindingName, "WHEEL_UP");
  EXPECT_EQ(mouse.at("mouse_middle").image, "ic_key_mouse_middle");
}

// An empty brace pair as the code stands for nullopt. "f" and "f1" differ on purpose: the first is
// a letter, 70 - 36 = 34, the second a function key from the table, 130 + 1 = 131.
TEST(StreamKeyboardKeyTablesTest, KeyNamesToAndroidCodes) {
  struct Case {
    const char* name;
    std::optional<int64_t> code;
  } cases[] = {
      {"esc", 111},
      {"Esc", 111},
      {"ESC", 111},
      {" delete ", 67},
      {"return", 66},
      {"F10", 140},
      {"f1", 131},
      {"f", 34},
      {"a", 29},
      {"Z", 54},
      {"7", 14},
      {"0", 7},
      {"?", {}},
      {"", {}},
      {"  \n", {}},
      {"@", 77},
      {"`", 68},
      {"\\", 73},
      {"ctrl", 113},
      {"Control", 113},
      {"meta", 117},
      {"PAGEUP", {}},
      {"F13", {}},
      {"键", {}},
      // The key editor's catalogue keys.
      {"Back", 67},
      {"Ins", 124},
      {"Del", 112},
      {"PgUp", 92},
      {"PgDn", 93},
      {"Home", 122},
      {"End", 123},
      {"Caps Lock", 115},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StreamKeyboardAndroidKeyCodeForDisplayName(c.name), c.code) << c.name;
  }
}

// The reverse lookup gives one name per code, so 67 must read "Backspace" and not "Delete" or
// "Back", which have the same code.
TEST(StreamKeyboardKeyTablesTest, AndroidCodesToKeyNames) {
  struct Case {
    int64_t code;
    const char* name;
  } cases[] = {
      {0, ""},       {200, ""},    {-1, ""},      {29, "A"},         {54, "Z"},
      {7, "0"},      {16, "9"},    {77, "@"},     {67, "Backspace"}, {66, "Enter"},
      {113, "Ctrl"}, {117, "Win"}, {140, "F10"},  {124, "Ins"},      {112, "Del"},
      {92, "PgUp"},  {93, "PgDn"}, {122, "Home"}, {123, "End"},      {115, "Caps Lock"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StreamKeyboardDisplayNameForAndroidKeyCode(c.code), c.name) << c.code;
  }
  // Every name a code gives leads back to that code.
  for (int64_t code = -5; code < 300; ++code) {
    // The loop runs from -5 to 299, past both ends of the named codes, and codes without a name
    // are passed over. It catches a name added for display that the name lookup does not know.
    const std::string name = StreamKeyboardDisplayNameForAndroidKeyCode(code);
    if (!name.empty()) {
      EXPECT_EQ(StreamKeyboardAndroidKeyCodeForDisplayName(name), code) << code;
    }
  }
}

}  // namespace
}  // namespace farview
