// Debug switches that start the application straight into one test screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace farview {

inline constexpr char ComputerKeyboardSelfTestEnabled[] = "ComputerKeyboardSelfTestEnabled";
inline constexpr char StreamVisualSelfTestEnabled[] = "StreamVisualSelfTestEnabled";
inline constexpr char KeyboardEditorSelfTestEnabled[] = "KeyboardEditorSelfTestEnabled";
inline constexpr char KeyboardPlanSettingsSelfTestEnabled[] = "KeyboardPlanSettingsSelfTestEnabled";
// The host the PC-keyboard test lays its keys out for ("mac" or "2" for a mac host).
inline constexpr char ComputerKeyboardSelfTestHostOS[] = "ComputerKeyboardSelfTestHostOS";

// Whether the switch `key` is on. The first launch argument "-<key>" decides when present (on by
// itself, or by the value after it unless that starts with "-"); else a non-empty environment
// variable <key>; else the user defaults' boolean. A value is off only when, upper-cased, it is
// "0", "NO", "FALSE" or "OFF" (untrimmed). An empty key is off.
bool AppLaunchToggleEnabledForKey(std::string_view key);

// The value of the setting `key`, looked up in the same order: the launch argument after
// "-<key>" (none when it is missing or starts with "-"), else a non-empty environment variable,
// else the user defaults' text. Nothing when unset or the key is empty.
std::optional<std::string> AppLaunchValueForKey(std::string_view key);
// That value as a finite decimal number (the whole text); nothing otherwise.
std::optional<double> AppLaunchNumberForKey(std::string_view key);

// The host OS of the PC-keyboard test: 2 (mac) when the setting, lower-cased, contains "mac" or
// is "2", else 3 (Windows). The setting is the argument after "-ComputerKeyboardSelfTestHostOS"
// unless that is missing or starts with "-"; else a non-empty environment variable; else the
// user defaults' string.
int64_t AppLaunchComputerKeyboardSelfTestHostOS();

}  // namespace farview
