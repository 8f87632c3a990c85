/*
 * Covers the token lookups directly and the combinations through a recording transport under
 * simulated time. The fixture's send method plays one text to its end and returns the recorded
 * events with their times, which the tests compare as whole lists. In those lists action 3 is a
 * key going down and 4 one coming up, and the mask adds up 1 for Shift, 2 for Ctrl and 4 for Alt.
 * The last test bypasses that method, because it needs a second sequence to start while the first
 * is still running.
 */
#include "stream/plans/StreamRuntimeHotkeys.h"

#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/test/TaskEnvironment.h"
#include "ferrolink/RecordingTransport.h"
#include "stream/session/TransportLibrary.h"

namespace farview {
namespace {

using ferrolink::testing::RecordingTransport;

// Mixes letter case, surrounding space and aliases with tokens that must give 0, such as "PAGEUP"
// and "F13". The modifier rows check code and flag together, since the flag is derived from the
// code.
TEST(StreamRuntimeHotkeysTest, TokensToKeyCodes) {
  struct Case {
    const char* token;
    StreamVirtualKeyCode code;
  } cases[] = {
      {"a", 65},
      {"A", 65},
      {" A \n", 65},
      {"1", 49},
      {";", 186},
      {"'", 222},
      {"`", 192},
      {"\\", 220},
      {"f5", 116},
      {"F5", 116},
      {"F12", 123},
      {"Esc", 27},
      {"escape", 27},
      {"return", 13},
      {"Delete", 46},
      {"Backspace", 8},
      {"command", 91},
      {"", 0},
      {"   ", 0},
      {"PAGEUP", 0},
      {"?", 0},
      {"F13", 0},
      {"键", 0},
      // The key editor's catalogue keys.
      {"Back", 8},
      {"Caps Lock", 20},
      {"Ins", 45},
      {"Del", 46},
      {"PgUp", 33},
      {"PgDn", 34},
      {"Home", 36},
      {"End", 35},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StreamRuntimeVirtualKeyCodeForToken(c.token), c.code) << c.token;
  }
  struct Modifier {
    const char* token;
    StreamVirtualKeyCode code;
    StreamModifierFlags flag;
  } modifiers[] = {{"shift", 16, kStreamModifierShift}, {" Control ", 17, kStreamModifierCtrl},
                   {"CTRL", 17, kStreamModifierCtrl},   {"alt", 18, kStreamModifierAlt},
                   {"Window", 91, kStreamModifierWin},  {"meta", 91, kStreamModifierWin},
                   {"A", 0, kStreamModifierNone},       {"", 0, kStreamModifierNone}};
  for (const Modifier& m : modifiers) {
    EXPECT_EQ(StreamRuntimeModifierKeyCodeForToken(m.token), m.code) << m.token;
    EXPECT_EQ(StreamRuntimeModifierFlagForToken(m.token), m.flag) << m.token;
  }
}

TEST(StreamRuntimeHotkeysTest, DirectionKeys) {
  EXPECT_EQ(StreamRuntimeKeyCodeForDirection("Up ", true), 87);
  EXPECT_EQ(StreamRuntimeKeyCodeForDirection("Up ", false), 38);
  EXPECT_EQ(StreamRuntimeKeyCodeForDirection("DOWN", true), 83);
  EXPECT_EQ(StreamRuntimeKeyCodeForDirection("left", true), 65);
  EXPECT_EQ(StreamRuntimeKeyCodeForDirection("left", false), 37);
  EXPECT_EQ(StreamRuntimeKeyCodeForDirection("right", true), 68);
  EXPECT_EQ(StreamRuntimeKeyCodeForDirection("right", false), 39);
  EXPECT_EQ(StreamRuntimeKeyCodeForDirection("upward", true), 0);
  EXPECT_EQ(StreamRuntimeKeyCodeForDirection("", false), 0);
}

class HotkeySequenceTest : public ::testing::Test {
 protected:
  // One recorded key event in the order of the transport call's arguments, with its time measured
  // from the start of the sequence.
  struct Event {
    int64_t code;
    int64_t action;
    int64_t mask;
    double at;  // seconds after the call
    // The comparison includes the time and is exact, so a time must be rounded before it is stored
    // here.
    bool operator==(const Event&) const = default;
  };

  // Clears earlier records first, so one test can call it repeatedly. It returns after the
  // simulated clock has moved on, when the queued sequence has finished.
  std::vector<Event> send(std::string_view text) {
    fake_.clearCalls();
    const double start = env_.elapsed();
    StreamRuntimeSendHotkeyDetail(text);
    // The call only queues the work: nothing has reached the transport yet.
    EXPECT_EQ(fake_.count("vivuv_send_keyboard_event"), 0u) << text;
    // Five seconds is longer than any accepted sequence: 32 ordinary keys take 32 times 60 ms, or
    // 1.92 seconds.
    env_.fastForwardBy(5);
    std::vector<Event> events;
    for (const auto& call : fake_.calls("vivuv_send_keyboard_event")) {
      EXPECT_NE(call.thread, std::this_thread::get_id());  // never on the main thread
      const double at = call.timestamp - base::test::TaskEnvironment::kStartTime - start;
      // Rounding to whole milliseconds removes the floating-point residue of the subtractions, so
      // that 0.07 compares equal to the expected literal.
      events.push_back({call.args[0], call.args[1], call.args[2], std::round(at * 1000) / 1000});
    }
    return events;
  }

  // Members are destroyed in reverse order, so the scoped transport goes first and the recorder it
  // points calls to is still alive then.
  base::test::TaskEnvironment env_;
  RecordingTransport fake_;
  ScopedTransport transport_{RecordingTransport::functions()};
};

// For CTRL+SHIFT+ESC the modifiers go down at 0 and 10 ms, Esc at 20 ms and up 50 ms later at 70
// ms, then Shift and Ctrl are released at 80 and 90 ms. The mask is 2 + 1 = 3 from the very first
// event.
TEST_F(HotkeySequenceTest, ModifiersWrapTheKeysWithTheirGaps) {
  EXPECT_EQ(send("CTRL+SHIFT+ESC"), (std::vector<Event>{{17, 3, 3, 0},
                                                        {16, 3, 3, 0.01},
                                                        {27, 3, 3, 0.02},
                                                        {27, 4, 3, 0.07},
                                                        {16, 4, 3, 0.08},
                                                        {17, 4, 3, 0.09}}));
  EXPECT_EQ(send("A+B"), (std::vector<Event>{
                             {65, 3, 0, 0}, {65, 4, 0, 0.05}, {66, 3, 0, 0.06}, {66, 4, 0, 0.11}}));
  // A repeated modifier is not merged: two presses are matched by two releases, and the mask stays
  // 1 because the bits are combined with OR.
  EXPECT_EQ(send("SHIFT+SHIFT+A"), (std::vector<Event>{{16, 3, 1, 0},
                                                       {16, 3, 1, 0.01},
                                                       {65, 3, 1, 0.02},
                                                       {65, 4, 1, 0.07},
                                                       {16, 4, 1, 0.08},
                                                       {16, 4, 1, 0.09}}));
}

TEST_F(HotkeySequenceTest, ModifiersAloneAndKeysWithoutCode) {
  // With no ordinary key there is no 50 ms hold, so the release follows 10 ms after the press. The
  // trailing '+' changes nothing.
  const std::vector<Event> ctrl = {{17, 3, 2, 0}, {17, 4, 2, 0.01}};
  EXPECT_EQ(send("CTRL+"), ctrl);
  EXPECT_EQ(send(" ctrl "), ctrl);
  // Delete has a code now: Ctrl + Alt + Del presses all three; a part naming no key is skipped.
  EXPECT_EQ(send("ctrl + alt + del"), (std::vector<Event>{{17, 3, 6, 0},
                                                          {18, 3, 6, 0.01},
                                                          {46, 3, 6, 0.02},
                                                          {46, 4, 6, 0.07},
                                                          {18, 4, 6, 0.08},
                                                          {17, 4, 6, 0.09}}));
  // The unknown part takes no time either: the releases start at 20 ms, directly after the two
  // presses.
  EXPECT_EQ(
      send("ctrl + alt + nokey"),
      (std::vector<Event>{{17, 3, 6, 0}, {18, 3, 6, 0.01}, {18, 4, 6, 0.02}, {17, 4, 6, 0.03}}));
  EXPECT_TRUE(send("").empty());
  EXPECT_TRUE(send(" + + ").empty());
}

// Exactly 32 parts are still sent, giving 64 events, a press and a release each; one more part and
// the whole text is refused, not shortened.
TEST_F(HotkeySequenceTest, OverlongSequencesSendNothing) {
  std::string text = "A";
  for (size_t i = 1; i < kStreamRuntimeMaxHotkeyParts; ++i) text += "+A";
  EXPECT_EQ(send(text).size(), 2 * kStreamRuntimeMaxHotkeyParts);
  EXPECT_TRUE(send(text + "+A").empty());
}

TEST_F(HotkeySequenceTest, TwoTapsRunSideBySideAndEveryKeyComesUp) {
  fake_.clearCalls();
  StreamRuntimeSendHotkeyDetail("Alt+Tab");
  // The first sequence ends at 70 ms, so a second one started at 15 ms overlaps it: its Alt goes
  // down while the first Alt and Tab are both held.
  env_.fastForwardBy(0.015);
  StreamRuntimeSendHotkeyDetail("Alt+Tab");
  env_.fastForwardBy(5);
  std::map<int64_t, int> held;
  for (const auto& call : fake_.calls("vivuv_send_keyboard_event")) {
    // Counts presses up and releases down per key. Both keys must end at 0, and the total of 8
    // events, 4 per sequence, rules out a balance reached by sending nothing.
    held[call.args[0]] += call.args[1] == 3 ? 1 : -1;
  }
  EXPECT_EQ(held, (std::map<int64_t, int>{{9, 0}, {18, 0}}));
  EXPECT_EQ(fake_.count("vivuv_send_keyboard_event"), 8u);
}

}  // namespace
}  // namespace farview
