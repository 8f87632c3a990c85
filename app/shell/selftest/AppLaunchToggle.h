// Debug switches that start the application straight into one test screen.
#pragma once

#include <string_view>

namespace farview {

inline constexpr char ComputerKeyboardSelfTestEnabled[] = "ComputerKeyboardSelfTestEnabled";
inline constexpr char StreamVisualSelfTestEnabled[] = "StreamVisualSelfTestEnabled";
inline constexpr char KeyboardEditorSelfTestEnabled[] = "KeyboardEditorSelfTestEnabled";
inline constexpr char KeyboardPlanSettingsSelfTestEnabled[] = "KeyboardPlanSettingsSelfTestEnabled";

// Whether the switch `key` is on. The first launch argument "-<key>" decides when present (on by
// itself, or by the value after it unless that starts with "-"); else a non-empty environment
// variable <key>; else the user defaults' boolean. A value is off only when, upper-cased, it is
// "0", "NO" or "FALSE" (untrimmed). An empty key is off.
bool AppLaunchToggleEnabledForKey(std::string_view key);

}  // namespace farview
