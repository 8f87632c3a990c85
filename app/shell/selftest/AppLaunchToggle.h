// Debug switches that start the application straight into one test screen.
#pragma once

#include <cstdint>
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
// "0", "NO" or "FALSE" (untrimmed). An empty key is off.
bool AppLaunchToggleEnabledForKey(std::string_view key);

// The host OS of the PC-keyboard test: 2 (mac) when the setting, lower-cased, contains "mac" or
// is "2", else 3 (Windows). The setting is the argument after "-ComputerKeyboardSelfTestHostOS"
// unless that is missing or starts with "-"; else a non-empty environment variable; else the
// user defaults' string.
int64_t AppLaunchComputerKeyboardSelfTestHostOS();

}  // namespace farview
