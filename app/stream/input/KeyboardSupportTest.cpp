/*
 * Checks the translation tables and text rules of KeyboardSupport, and what it sends, against a
 * transport that records calls. Tests of sending compare the recorded code, action and modifiers
 * as text; tests of translation compare the returned events directly and send nothing. Time comes
 * from the test environment, so the hold within a tap is measured on the recorded timestamps
 * without a real wait.
 */
#include "stream/input/KeyboardSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/DispatchQueue.h"
#include "base/test/TaskEnvironment.h"
#include "ferrolink/RecordingTransport.h"
#include "stream/session/TransportLibrary.h"

namespace farview {
namespace {

using ferrolink::testing::RecordingTransport;

class KeyboardSupportTest : public ::testing::Test {
 protected:
  // Keyboard calls as "code,action,mods" lines.
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    // The arguments are printed as signed numbers, which is why hardware codes show up negative in
    // the expectations.
    for (const auto& call : transport_.calls("vivuv_send_keyboard_event")) {
      out.push_back(std::to_string(call.args[0]) + "," + std::to_string(call.args[1]) + "," +
                    std::to_string(call.args[2]));
    }
    return out;
  }

  base::test::TaskEnvironment env_;
  RecordingTransport transport_;
  // Declared after the recorder, so it is destroyed before the object that its functions record
  // into.
  ScopedTransport scoped_{RecordingTransport::functions()};
};

TEST_F(KeyboardSupportTest, HardwareUsagesMapAtEachEndOfEveryRow) {
  struct Row {
    uint16_t usage;
    int code;  // 0: not handled
  };
  // The rows sit on both sides of the range edges, such as 3 and 4, 103 and 104, or 115 and 116.
  // They also cover gaps like 50, and 232, the first usage past the end of the table.
  const Row rows[] = {
      {0, 0},     {3, 0},     {4, 65},    {29, 90},   {30, 49},    {38, 57},   {39, 48},
      {40, 13},   {41, 27},   {42, 8},    {43, 9},    {44, 32},    {45, 189},  {49, 220},
      {50, 0},    {51, 186},  {56, 191},  {57, 20},   {58, 112},   {69, 123},  {70, 44},
      {71, 145},  {72, 19},   {73, 45},   {78, 34},   {79, 39},    {82, 38},   {83, 144},
      {87, 107},  {88, 13},   {89, 97},   {97, 105},  {98, 96},    {99, 110},  {100, 226},
      {101, 0},   {103, 0},   {104, 124}, {115, 135}, {116, 0},    {132, 0},   {133, 108},
      {134, 0},   {155, 3},   {156, 12},  {157, 0},   {163, 247},  {164, 248}, {165, 0},
      {223, 0},   {224, 162}, {225, 160}, {226, 164}, {227, 91},   {228, 163}, {229, 161},
      {230, 165}, {231, 92},  {232, 0},   {257, 0},   {0xFFFF, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.usage);
    // Cleared for each row, so the count of 0 and the single expected line refer to this usage
    // alone.
    transport_.clearCalls();
    const bool handled = KeyboardSupport::sendKeyEvent(ui::Key(row.usage, 0, "", ""), true);
    EXPECT_EQ(handled, row.code != 0);
    if (row.code == 0) {
      EXPECT_EQ(transport_.count("vivuv_send_keyboard_event"), 0u);
    } else {
      // For usage 4 this is 65 | 0x8000, or -32703 as a signed 16-bit number, followed by 3 for
      // key down and 0 for no modifiers.
      EXPECT_EQ(keys(), std::vector<std::string>{
                            std::to_string(static_cast<int16_t>(row.code | 0x8000)) + ",3,0"});
    }
  }
}

TEST_F(KeyboardSupportTest, HardwareKeysCarryTheirOwnFlagsAsModifiers) {
  // Left Shift down with its own Shift flag; Caps Lock and the keypad flag count for nothing.
  KeyboardSupport::sendKeyEvent(ui::Key(225, ui::kKeyModifierShift, "", ""), true);
  KeyboardSupport::sendKeyEvent(ui::Key(4,
                                        ui::kKeyModifierControl | ui::kKeyModifierAlternate |
                                            ui::kKeyModifierCommand | ui::kKeyModifierAlphaShift,
                                        "a", "a"),
                                false);
  KeyboardSupport::sendKeyEvent(ui::Key(88, ui::kKeyModifierNumericPad, "\r", "\r"), true);
  // -32608 is left Shift, 160, with the hardware bit, and -32755 is keypad Enter, 13. The middle
  // key goes up, action 4, with 2 + 4 + 8 = 14; its Caps Lock flag adds nothing.
  EXPECT_EQ(keys(), (std::vector<std::string>{"-32608,3,1", "-32703,4,14", "-32755,3,0"}));
}

TEST_F(KeyboardSupportTest, CharactersTranslate) {
  struct Row {
    char16_t c;
    unsigned flags;
    // Listed as key code, modifier key code and modifier flags.
    TranslatedKeyEvent want;
  };
  const unsigned caps = ui::kKeyModifierAlphaShift, shift = ui::kKeyModifierShift,
                 ctrl = ui::kKeyModifierControl, alt = ui::kKeyModifierAlternate,
                 cmd = ui::kKeyModifierCommand, pad = ui::kKeyModifierNumericPad;
  const Row rows[] = {
      {u'a', 0, {65, 0, 0}},
      {u'z', 0, {90, 0, 0}},
      {u'A', 0, {65, 16, 1}},
      {u'A', ctrl, {65, 16, 1}},  // the letter's Shift replaces the mask's Control
      {u'0', 0, {48, 0, 0}},
      {u'9', alt, {57, 18, 4}},
      {u'%', ctrl, {53, 16, 1}},
      {u';', ctrl, {186, 17, 2}},
      {u';', shift | ctrl, {186, 0, 0}},  // combined flags carry nothing
      {u'x', caps, {88, 16, 1}},          // Caps Lock alone counts as Shift
      {u'x', cmd, {88, 91, 8}},
      {u'x', pad, {88, 0, 0}},
      {u'\t', 0, {9, 0, 0}},
      {u' ', 0, {32, 0, 0}},
      {u'"', 0, {222, 16, 1}},
      {u'\'', 0, {222, 0, 0}},
      {u'~', 0, {192, 16, 1}},
      {u'`', 0, {192, 0, 0}},
      {u'\\', 0, {220, 0, 0}},
      {u'|', 0, {220, 16, 1}},
      {u'\n', 0, {0, 0, 0}},
      {u'\n', alt, {0, 18, 4}},  // no key, but the mask's modifier stays
      {u'\0', 0, {0, 0, 0}},
      {u'\x7f', 0, {0, 0, 0}},
      {u'é', 0, {0, 0, 0}},
      {u'中', shift, {0, 16, 1}},
  };
  // '\x7f' falls inside the character table but has no entry, while 'é' and '中' lie beyond its 128
  // entries. Either way the key code stays 0.
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.c));
    EXPECT_EQ(KeyboardSupport::translateKeyEvent(row.c, row.flags), row.want);
  }
}

TEST_F(KeyboardSupportTest, TapsHoldTheKeyFiftyMillisecondsInsideTheModifier) {
  auto queue = base::DispatchQueue::createSerial("taps");
  // A tap blocks its thread for the hold, so it runs on a queue while the test moves the clock.
  // The queue is serial, so the second tap cannot mix with the first.
  queue->async([] { KeyboardSupport::sendKeyTap({65, 16, 1}); });
  queue->async([] { KeyboardSupport::sendKeyTap({66, 0, 0}); });
  // One second is ample for two holds of 0.05.
  env_.fastForwardBy(1);
  EXPECT_EQ(keys(),
            (std::vector<std::string>{"16,3,1", "65,3,1", "65,4,1", "16,4,1", "66,3,0", "66,4,0"}));
  const auto calls = transport_.calls("vivuv_send_keyboard_event");
  // Time passes only between a key's down and up; the modifier's events share the timestamps of
  // the key events next to them.
  EXPECT_DOUBLE_EQ(calls[1].timestamp, calls[0].timestamp);
  EXPECT_NEAR(calls[2].timestamp - calls[1].timestamp, 0.05, 1e-9);
  EXPECT_DOUBLE_EQ(calls[3].timestamp, calls[2].timestamp);
  EXPECT_NEAR(calls[5].timestamp - calls[4].timestamp, 0.05, 1e-9);
}

TEST_F(KeyboardSupportTest, TextIsTappedOrPastedWhole) {
  auto taps = KeyboardSupport::textInput("aB!");
  EXPECT_TRUE(taps.paste.empty());
  // 'B' gets its Shift from being uppercase, '!' from the character table, where it shares code 49
  // with '1'.
  EXPECT_EQ(taps.taps, (std::vector<TranslatedKeyEvent>{{65, 0, 0}, {66, 16, 1}, {49, 16, 1}}));

  // Two- and three-byte characters, a newline, an embedded NUL, invalid bytes and an encoded
  // surrogate each turn the whole text into a paste. The explicit length of 3 is needed because
  // the string would otherwise end at the NUL.
  for (const std::string& text :
       {std::string("caf\xC3\xA9"), std::string("\xE4\xB8\xAD"), std::string("a\nb"),
        std::string("a\0b", 3), std::string("\xFF\xFEz"), std::string("\xED\xA0\x80")}) {
    const auto pasted = KeyboardSupport::textInput(text);
    EXPECT_TRUE(pasted.taps.empty());
    EXPECT_EQ(pasted.paste, text);
  }
  const auto empty = KeyboardSupport::textInput("");
  EXPECT_TRUE(empty.taps.empty());
  EXPECT_TRUE(empty.paste.empty());
}

TEST_F(KeyboardSupportTest, SoftKeyboardEditsDropTheGuardCharacter) {
  EXPECT_EQ(KeyboardSupport::softKeyboardText("").taps,
            (std::vector<TranslatedKeyEvent>{{8, 0, 0}}));  // the guard deleted: Backspace
  // The guard may be one byte or several; alone, it must send nothing in both cases.
  for (const char* guardOnly : {"0", "\xC3\xA9"}) {
    const auto nothing = KeyboardSupport::softKeyboardText(guardOnly);
    EXPECT_TRUE(nothing.taps.empty());
    EXPECT_TRUE(nothing.paste.empty());
  }
  // The guard '0' has a key of its own, 48, so its absence here shows that it was removed before
  // translation.
  EXPECT_EQ(KeyboardSupport::softKeyboardText("0ab").taps,
            (std::vector<TranslatedKeyEvent>{{65, 0, 0}, {66, 0, 0}}));
  EXPECT_EQ(KeyboardSupport::softKeyboardText("\xC3\xA9x").taps,
            (std::vector<TranslatedKeyEvent>{{88, 0, 0}}));
  // The paste also starts after the guard, not at the beginning of the field.
  EXPECT_EQ(KeyboardSupport::softKeyboardText("0\xC3\xA9").paste, "\xC3\xA9");
}

TEST_F(KeyboardSupportTest, FirstUtf16UnitOfUtf8) {
  EXPECT_EQ(KeyboardSupport::firstUtf16Unit(""), 0);
  EXPECT_EQ(KeyboardSupport::firstUtf16Unit("q"), u'q');
  // The trailing 'x' plays no part, as only the first character is decoded.
  EXPECT_EQ(KeyboardSupport::firstUtf16Unit("\xC3\xA7x"), u'ç');
  EXPECT_EQ(KeyboardSupport::firstUtf16Unit("\xF0\x9F\x98\x80"), 0xD83D);  // high surrogate
  EXPECT_EQ(KeyboardSupport::firstUtf16Unit("\xED\xA0\x80"), 0xFFFD);      // encoded surrogate
  // A lead byte whose continuation byte is cut off by the end of the string.
  EXPECT_EQ(KeyboardSupport::firstUtf16Unit("\xC3"), 0xFFFD);
  EXPECT_EQ(KeyboardSupport::firstUtf16Unit("\xC0\xAF"), 0xFFFD);  // overlong
}

}  // namespace
}  // namespace farview
