// Key tokens of the overlay's controls ("A", "F5", "SPACE", "CTRL") as Windows virtual-key codes
// for vivuv_send_keyboard_event, the keys of the direction controls, and combination keys sent as
// timed key events off the main thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "stream/input/StreamInputCodes.h"

namespace farview {

// Most keys a combination may hold; a longer text sends nothing (it could hold keys down for
// a long time).
inline constexpr size_t kStreamRuntimeMaxHotkeyParts = 32;

// The key code of a token, compared trimmed and case-insensitively: letters and digits as
// themselves, punctuation ("," 188, ";" 186…), named keys ("ESC" 27, "F5" 116, "PGUP" 33…).
// 0 when the token names no key.
StreamVirtualKeyCode StreamRuntimeVirtualKeyCodeForToken(std::string_view token);
// 16 Shift, 17 Ctrl / Control, 18 Alt, 91 Win / Window / Meta / Command; 0 for any other token.
StreamVirtualKeyCode StreamRuntimeModifierKeyCodeForToken(std::string_view token);
// The modifier mask bit of a modifier token, kStreamModifierNone for others.
StreamModifierFlags StreamRuntimeModifierFlagForToken(std::string_view token);
// "up", "down", "left", "right" (trimmed, any case) as W S A D when `letters`, else as the arrow
// keys; 0 for anything else.
StreamVirtualKeyCode StreamRuntimeKeyCodeForDirection(std::string_view direction, bool letters);

// The keys of a combination text: split at '+', trimmed, empty parts left out.
std::vector<std::string> StreamRuntimeHotkeyParts(std::string_view sequenceText);

// Presses a combination such as "Ctrl + Shift + Esc" on the remote computer and returns at once.
// On the global high-priority queue: each modifier goes down (10 ms apart), each other key goes
// down and up (50 ms held, 10 ms after), then the modifiers come up in reverse order (10 ms
// apart). Every event carries the mask of all the sequence's modifiers; keys without a code are
// skipped. Sequences are not serialised: two taps run side by side.
void StreamRuntimeSendHotkeyDetail(std::string_view sequenceText);

}  // namespace farview
