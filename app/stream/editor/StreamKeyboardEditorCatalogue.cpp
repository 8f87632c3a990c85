/*
 * Holds the editor's keyboard, mouse and direction choices as compile-time tables and hands them
 * out through spans. Each accessor returns a view onto static storage, so nothing is allocated or
 * copied and the result stays valid for the whole run. The panel builders walk these tables in
 * order, so an entry's position here decides where its button appears. Tokens and identifiers come
 * back as accessibility identifiers when a button is tapped, so changing one also changes what the
 * handlers receive.
 */
#include "stream/editor/StreamKeyboardEditorCatalogue.h"

namespace farview {

namespace {

using Key = StreamKeyboardEditorKey;

// All nineteen weights are equal, so this row divides its width evenly once the eighteen gaps are
// taken out.
constexpr Key kRow1[] = {
    {"Esc", "esc", 1.0f},   {"F1", "f1", 1.0f},     {"F2", "f2", 1.0f},     {"F3", "f3", 1.0f},
    {"F4", "f4", 1.0f},     {"F5", "f5", 1.0f},     {"F6", "f6", 1.0f},     {"F7", "f7", 1.0f},
    {"F8", "f8", 1.0f},     {"F9", "f9", 1.0f},     {"F10", "f10", 1.0f},   {"F11", "f11", 1.0f},
    {"F12", "f12", 1.0f},   {"Ins", "ins", 1.0f},   {"Del", "del", 1.0f},   {"PgUp", "pgup", 1.0f},
    {"PgDn", "pgdn", 1.0f}, {"Home", "home", 1.0f}, {"End", "end", 1.0f},
};
constexpr Key kRow2[] = {
    {"`", "grave", 1.0f}, {"1", "1", 1.0f},     {"2", "2", 1.0f},         {"3", "3", 1.0f},
    {"4", "4", 1.0f},     {"5", "5", 1.0f},     {"6", "6", 1.0f},         {"7", "7", 1.0f},
    {"8", "8", 1.0f},     {"9", "9", 1.0f},     {"0", "0", 1.0f},         {"-", "minus", 1.0f},
    {"=", "equal", 1.0f}, {"Back", "backspace", 2.0f},
};
constexpr Key kRow3[] = {
    {"Tab", "tab", 1.5f}, {"q", "q", 1.0f}, {"w", "w", 1.0f}, {"e", "e", 1.0f},
    {"r", "r", 1.0f},     {"t", "t", 1.0f}, {"y", "y", 1.0f}, {"u", "u", 1.0f},
    {"i", "i", 1.0f},     {"o", "o", 1.0f}, {"p", "p", 1.0f}, {"[", "left_bracket", 1.0f},
    {"]", "right_bracket", 1.0f}, {"\\", "backslash", 1.0f},
};
// The first key is the unit for the row's width ratios: Enter gets 2.0 / 2.1, about 0.95 of the
// width of Caps Lock, and a letter gets 1 / 2.1, about 0.48.
constexpr Key kRow4[] = {
    {"Caps Lock", "caps_lock", 2.1f}, {"a", "a", 1.0f}, {"s", "s", 1.0f}, {"d", "d", 1.0f},
    {"f", "f", 1.0f}, {"g", "g", 1.0f}, {"h", "h", 1.0f}, {"j", "j", 1.0f}, {"k", "k", 1.0f},
    {"l", "l", 1.0f}, {";", "semicolon", 1.0f}, {"'", "apostrophe", 1.0f}, {"Enter", "enter", 2.0f},
};
// Two keys share the title Shift, so only the token tells left from right. Tokens must stay unique
// across all six rows because the buttons are looked up by token.
constexpr Key kRow5[] = {
    {"Shift", "shift_left", 2.2f}, {"z", "z", 1.0f}, {"x", "x", 1.0f}, {"c", "c", 1.0f},
    {"v", "v", 1.0f}, {"b", "b", 1.0f}, {"n", "n", 1.0f}, {"m", "m", 1.0f},
    {",", "comma", 1.0f}, {".", "period", 1.0f}, {"/", "slash", 1.0f}, {"Up", "up", 1.0f},
    {"Shift", "shift_right", 1.6f},
};
constexpr Key kRow6[] = {
    {"Ctrl", "ctrl", 1.0f},  {"Alt", "alt", 1.0f},   {"Win", "win", 1.0f},
    {"Space", "space", 8.0f}, {"Left", "left", 1.0f}, {"Down", "down", 1.0f},
    {"Right", "right", 1.0f},
};
// The rows differ in length, so each is wrapped in a span that carries its own count. A new row
// has to be listed here to reach the panel, and the order is top to bottom.
constexpr std::span<const Key> kRows[] = {kRow1, kRow2, kRow3, kRow4, kRow5, kRow6};

constexpr StreamKeyboardEditorMouseOption kMouseOptions[] = {
    {"鼠标左键", "mouse_left", "VKMouseAddLeft"},
    {"鼠标右键", "mouse_right", "VKMouseAddRight"},
    {"鼠标中键", "mouse_middle", "VKMouseAddMiddle"},
    {"切换鼠标", "mouse_switch", "VKMouseAddSwitch"},
    {"滚轮上滑", "mouse_scroll_up", "VKMouseAddScrollUp"},
    {"滚轮下滑", "mouse_scroll_down", "VKMouseAddScrollDown"},
};

constexpr StreamKeyboardEditorRockerPreset kRockerPresets[] = {
    {"按键WASD", "VKAddKeyWASD", "key_wasd"},
    {"方向键", "VKAddKeyDirection", "key_direction"},
    {"摇杆WASD", "VKAddRockerWASD", "rocker_wasd"},
    {"摇杆方向", "VKAddRockerDirection", "rocker_direction"},
};

}  // namespace

std::span<const std::span<const StreamKeyboardEditorKey>> StreamKeyboardEditorCatalogue::keyRows() {
  return kRows;
}

std::span<const StreamKeyboardEditorMouseOption> StreamKeyboardEditorCatalogue::mouseOptions() {
  return kMouseOptions;
}

std::span<const StreamKeyboardEditorRockerPreset> StreamKeyboardEditorCatalogue::rockerPresets() {
  return kRockerPresets;
}

}  // namespace farview
