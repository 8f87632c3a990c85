/*
 * Translates key input into Windows virtual-key codes and sends it through the transport. Hardware
 * keys are looked up by HID usage and go out at once with kStreamHardwareKeyBit set. Characters
 * become a key with at most one modifier, through ASCII ranges and a second table, and sendKeyTap
 * plays such a key as a timed press. textInput only decides between taps and a paste and leaves
 * the sending to its caller; softKeyboardText strips the guard and then relies on it. Both tables
 * are compile-time constants, so the calls share no changing state here.
 */
#include "stream/input/KeyboardSupport.h"

#include <array>
#include <limits>

#include "base/Clock.h"
#include "stream/session/TransportLibrary.h"

namespace farview {

namespace {

// HID keyboard-page usage to virtual-key code, 0 for a usage that has none.
constexpr std::array<uint16_t, 232> makeUsageTable() {
  // The size makes 231, right GUI, the last valid index. The braces zero the whole array, so a
  // usage that is not assigned below, such as 50, reads as having no key.
  std::array<uint16_t, 232> t{};
  for (int u = 4; u <= 29; ++u) t[u] = static_cast<uint16_t>(u + 61);   // A..Z
  // Usage 30 gives 49, the code of '1', and 38 gives 57, that of '9'. Zero needs its own line
  // because HID places it after 9, while its code comes before that of 1.
  for (int u = 30; u <= 38; ++u) t[u] = static_cast<uint16_t>(u + 19);  // 1..9
  t[39] = 48;                                                           // 0
  t[40] = 13;                                                           // Return
  t[41] = 27;                                                           // Escape
  t[42] = 8;                                                            // Backspace
  t[43] = 9;                                                            // Tab
  t[44] = 32;                                                           // Space
  t[45] = 189;                                                          // -
  t[46] = 187;                                                          // =
  t[47] = 219;                                                          // [
  t[48] = 221;                                                          // ]
  t[49] = 220;                                                          // backslash
  t[51] = 186;                                                          // ;
  t[52] = 222;                                                          // '
  t[53] = 192;                                                          // `
  t[54] = 188;                                                          // ,
  t[55] = 190;                                                          // .
  t[56] = 191;                                                          // /
  t[57] = 20;                                                           // Caps Lock
  for (int u = 58; u <= 69; ++u) t[u] = static_cast<uint16_t>(u + 54);  // F1..F12
  // Print Screen is the snapshot key on the host, as the on-screen keyboard sends it; the print
  // key (42) is one Windows hosts ignore.
  t[70] = 44;
  t[71] = 145;                                                            // Scroll Lock
  t[72] = 19;                                                             // Pause
  t[73] = 45;                                                             // Insert
  t[74] = 36;                                                             // Home
  t[75] = 33;                                                             // Page Up
  t[76] = 46;                                                             // Delete Forward
  t[77] = 35;                                                             // End
  t[78] = 34;                                                             // Page Down
  t[79] = 39;                                                             // Right
  t[80] = 37;                                                             // Left
  t[81] = 40;                                                             // Down
  t[82] = 38;                                                             // Up
  t[83] = 144;                                                            // Num Lock
  t[84] = 111;                                                            // keypad /
  t[85] = 106;                                                            // keypad *
  t[86] = 109;                                                            // keypad -
  t[87] = 107;                                                            // keypad +
  // The same code as Return, so the code alone does not tell the two keys apart.
  t[88] = 13;                                                             // keypad Enter
  // Usage 89 gives 97 and 97 gives 105. As in the top row, 0 follows 9 in HID but has the code
  // below 1.
  for (int u = 89; u <= 97; ++u) t[u] = static_cast<uint16_t>(u + 8);     // keypad 1..9
  t[98] = 96;                                                             // keypad 0
  t[99] = 110;                                                            // keypad .
  t[100] = 226;                                                           // non-US backslash
  for (int u = 104; u <= 115; ++u) t[u] = static_cast<uint16_t>(u + 20);  // F13..F24
  t[133] = 108;                                                           // keypad ,
  t[155] = 3;                                                             // Cancel
  t[156] = 12;                                                            // Clear
  t[163] = 247;                                                           // CrSel
  t[164] = 248;                                                           // ExSel
  // The modifier keys have separate codes for left and right here, while translated characters use
  // the side-neutral 16, 17 and 18 for Shift, Control and Alt.
  t[224] = 162;                                                           // left Control
  t[225] = 160;                                                           // left Shift
  t[226] = 164;                                                           // left Alt
  t[227] = 91;                                                            // left GUI
  t[228] = 163;                                                           // right Control
  t[229] = 161;                                                           // right Shift
  t[230] = 165;                                                           // right Alt
  t[231] = 92;                                                            // right GUI
  return t;
}
// Built during compilation, so an index outside the array in the builder is a compile error and
// not a stray write.
constexpr auto kUsageTable = makeUsageTable();

// A code of 0 marks a character without an entry; shift tells whether the US layout needs Shift to
// type it.
struct CharacterKey {
  uint16_t code = 0;
  bool shift = false;
};

// Printable ASCII other than letters and digits, and Tab, on a US layout.
constexpr std::array<CharacterKey, 128> makeCharacterTable() {
  // Two characters on one key share its code and differ in shift: ';' and ':' are both 186.
  // Letters and digits stay at zero because translateKeyEvent handles them before it looks here.
  // Newline has no entry either, so text with a line break ends up as a paste.
  std::array<CharacterKey, 128> t{};
  t['\t'] = {9, false};
  t[' '] = {32, false};
  t['!'] = {49, true};
  t['"'] = {222, true};
  t['#'] = {51, true};
  t['$'] = {52, true};
  t['%'] = {53, true};
  t['&'] = {55, true};
  t['\''] = {222, false};
  t['('] = {57, true};
  t[')'] = {48, true};
  t['*'] = {56, true};
  t['+'] = {187, true};
  t[','] = {188, false};
  t['-'] = {189, false};
  t['.'] = {190, false};
  t['/'] = {191, false};
  t[':'] = {186, true};
  t[';'] = {186, false};
  t['<'] = {188, true};
  t['='] = {187, false};
  t['>'] = {190, true};
  t['?'] = {191, true};
  t['@'] = {50, true};
  t['['] = {219, false};
  t['\\'] = {220, false};
  t[']'] = {221, false};
  t['^'] = {54, true};
  t['_'] = {189, true};
  t['`'] = {192, false};
  t['{'] = {219, true};
  t['|'] = {220, true};
  t['}'] = {221, true};
  t['~'] = {192, true};
  return t;
}
constexpr auto kCharacterTable = makeCharacterTable();

void sendKeyboard(uint16_t code, int32_t action, int32_t modifiers) {
  // The cast keeps the bits but changes the sign of hardware codes: 65 with the hardware bit is
  // 0x8041 and goes out as -32703.
  transport().vivuv_send_keyboard_event(static_cast<int16_t>(code), action, modifiers);
}

}  // namespace

std::optional<uint16_t> KeyboardSupport::virtualKeyForUsage(uint16_t usage) {
  // The size test has to come first, so that a usage such as 257 does not index past the table.
  if (usage >= kUsageTable.size() || kUsageTable[usage] == 0) return std::nullopt;
  return kUsageTable[usage];
}

int32_t KeyboardSupport::streamModifiersForFlags(unsigned flags) {
  // Each flag is tested by itself, so combinations add up: Control, Alternate and Command together
  // give 2 + 4 + 8 = 14. translateKeyEvent, in contrast, drops combinations.
  int32_t mods = kStreamModifierNone;
  if (flags & ui::kKeyModifierShift) mods |= kStreamModifierShift;
  if (flags & ui::kKeyModifierControl) mods |= kStreamModifierCtrl;
  if (flags & ui::kKeyModifierAlternate) mods |= kStreamModifierAlt;
  if (flags & ui::kKeyModifierCommand) mods |= kStreamModifierWin;
  return mods;
}

bool KeyboardSupport::sendKeyEvent(const ui::Key& key, bool down) {
  const auto code = virtualKeyForUsage(key.keyCode());
  if (!code) return false;
  sendKeyboard(static_cast<uint16_t>(*code | kStreamHardwareKeyBit),
               down ? kStreamKeyActionDown : kStreamKeyActionUp,
               streamModifiersForFlags(key.modifierFlags()));
  return true;
}

TranslatedKeyEvent KeyboardSupport::translateKeyEvent(char16_t c, unsigned modifierFlags) {
  TranslatedKeyEvent event;
  // Only a single modifier, exactly, carries over; combinations go out bare.
  switch (modifierFlags) {
    case ui::kKeyModifierAlphaShift:
    case ui::kKeyModifierShift:
      addShiftModifier(&event);
      break;
    case ui::kKeyModifierControl:
      addControlModifier(&event);
      break;
    case ui::kKeyModifierAlternate:
      addAltModifier(&event);
      break;
    case ui::kKeyModifierCommand:
      addMetaModifier(&event);
      break;
    default:
      break;
  }
  if (c >= u'0' && c <= u'9') {
    event.keycode = c;
  } else if (c >= u'A' && c <= u'Z') {
    // The letter's own Shift is applied after the mask's modifier and replaces it: 'A' with
    // Control comes out as 65 with Shift only. The same holds for shifted characters from the
    // table, such as '%'.
    event.keycode = c;
    addShiftModifier(&event);
  } else if (c >= u'a' && c <= u'z') {
    // Letter codes equal the uppercase ASCII values, so 'a', 97, becomes 65. No Shift is added,
    // but a modifier from the mask stays.
    event.keycode = static_cast<uint16_t>(c - 32);
  } else if (c < kCharacterTable.size() && kCharacterTable[c].code != 0) {
    event.keycode = kCharacterTable[c].code;
    if (kCharacterTable[c].shift) addShiftModifier(&event);
  }
  // A character without a key leaves keycode at 0, which textInput takes as the sign to paste. The
  // mask's modifier may be set all the same.
  return event;
}

// This helper and the three below assign both fields and do not combine them with what was there,
// so the last call wins and an event never carries two modifiers.
void KeyboardSupport::addShiftModifier(TranslatedKeyEvent* event) {
  event->modifierKeycode = 16;
  event->modifierFlags = kStreamModifierShift;
}
void KeyboardSupport::addControlModifier(TranslatedKeyEvent* event) {
  event->modifierKeycode = 17;
  event->modifierFlags = kStreamModifierCtrl;
}
void KeyboardSupport::addMetaModifier(TranslatedKeyEvent* event) {
  // The Windows key has no side-neutral code, so this is the left one, the same as usage 227
  // gives.
  event->modifierKeycode = 91;
  event->modifierFlags = kStreamModifierWin;
}
void KeyboardSupport::addAltModifier(TranslatedKeyEvent* event) {
  event->modifierKeycode = 18;
  event->modifierFlags = kStreamModifierAlt;
}

void KeyboardSupport::sendKeyTap(const TranslatedKeyEvent& event) {
  const int32_t mods = event.modifierFlags;
  // The modifier goes down first and up last, so the key is pressed and released while it is held.
  // The codes go out without the hardware bit, unlike those of sendKeyEvent.
  if (event.modifierKeycode) sendKeyboard(event.modifierKeycode, kStreamKeyActionDown, mods);
  sendKeyboard(event.keycode, kStreamKeyActionDown, mods);
  base::Clock::sleepFor(kKeyTapHoldSeconds);
  sendKeyboard(event.keycode, kStreamKeyActionUp, mods);
  if (event.modifierKeycode) sendKeyboard(event.modifierKeycode, kStreamKeyActionUp, mods);
}

KeyboardSupport::TextInput KeyboardSupport::textInput(std::string_view utf8) {
  TextInput input;
  // Every character with a key is ASCII, so any other byte (a multi-byte character, an invalid
  // sequence, NUL) sends the whole text as a paste.
  for (unsigned char byte : utf8) {
    // With flags of 0, the only modifier a tap can get is the Shift its character needs.
    const TranslatedKeyEvent event =
        byte < 0x80 ? translateKeyEvent(byte, 0) : TranslatedKeyEvent{};
    if (event.keycode == 0) {
      // Taps collected so far are thrown away, so the result is never a mix: for "a\nb" the tap
      // for 'a' goes and the full text is pasted.
      input.taps.clear();
      // Text whose length does not fit in 32 bits gives neither taps nor a paste.
      if (utf8.size() <= std::numeric_limits<uint32_t>::max()) input.paste.assign(utf8);
      return input;
    }
    input.taps.push_back(event);
  }
  return input;
}

KeyboardSupport::TextInput KeyboardSupport::softKeyboardText(std::string_view text) {
  // Returning here also protects the code below: the guard is at least one byte long, and
  // substr(1) on an empty view would throw.
  if (text.empty()) return {{TranslatedKeyEvent{8, 0, 0}}, {}};
  // Whatever the guard has become, it is the first character (code point).
  size_t guard = 1;
  // UTF-8 continuation bytes have the form 10xxxxxx. For C3 A9 78 the loop steps over A9 and
  // leaves "x". If the guard is alone, guard reaches size() and substr gives an empty view, hence
  // no input.
  while (guard < text.size() && (static_cast<unsigned char>(text[guard]) & 0xC0) == 0x80) {
    ++guard;
  }
  return textInput(text.substr(guard));
}

char16_t KeyboardSupport::firstUtf16Unit(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return b0;
  // Gives the six payload bits of the continuation byte at i, or -1 when the string ends first or
  // the byte is of another kind. Payloads run from 0 to 63, so -1 cannot be mistaken for one.
  auto cont = [&](size_t i) -> int {
    if (i >= s.size()) return -1;
    const auto b = static_cast<unsigned char>(s[i]);
    return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
  };
  constexpr char16_t kReplacement = 0xFFFD;
  // Lead bytes C0 and C1 could only encode ASCII in an overlong form, so the range starts at C2.
  // C3 A7 gives (3 << 6) | 0x27 = 0xE7.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    const int c1 = cont(1);
    return c1 < 0 ? kReplacement : static_cast<char16_t>(((b0 & 0x1F) << 6) | c1);
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    const int c1 = cont(1), c2 = cont(2);
    if (c1 < 0 || c2 < 0) return kReplacement;
    const uint32_t cp = ((b0 & 0x0F) << 12) | (c1 << 6) | c2;
    // Rejects overlong forms and encoded surrogates; ED A0 80, for one, decodes to 0xD800.
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    return static_cast<char16_t>(cp);
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    const int c1 = cont(1), c2 = cont(2), c3 = cont(3);
    if (c1 < 0 || c2 < 0 || c3 < 0) return kReplacement;
    const uint32_t cp = ((b0 & 0x07) << 18) | (c1 << 12) | (c2 << 6) | c3;
    // F0 can still lead to a value below 0x10000 and F4 to one above 0x10FFFF, so the lead byte's
    // range is not enough of a check.
    if (cp < 0x10000 || cp > 0x10FFFF) return kReplacement;
    // F0 9F 98 80 is 0x1F600; less 0x10000 that is 0xF600, whose top bits are 0x3D, giving 0xD83D.
    // The low surrogate is not returned.
    return static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));  // the high surrogate
  }
  // Reached by lead bytes that cannot start a character: a lone continuation byte, C0, C1, or F5
  // and up.
  return kReplacement;
}

}  // namespace farview
