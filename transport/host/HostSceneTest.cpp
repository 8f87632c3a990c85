#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "SessionFixture.h"

namespace ferrolink::testing {
namespace {

using nlohmann::json;

constexpr int16_t kHardware = static_cast<int16_t>(0x8000);

class HostInputTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    connect("office-pc", "1234", "log_state = on\n");
    ASSERT_TRUE(waitFor([](const Record& r) { return hasEvent(r, FERROLINK_EVENT_HOST_OS); }));
  }

  // Waits for a host state that satisfies the check; the last state seen otherwise.
  json waitForState(const std::function<bool(const json&)>& check) {
    json last;
    bool ok = waitFor([&](const Record& r) {
      if (r.state.empty()) return false;
      last = json::parse(r.state);
      return check(last);
    });
    EXPECT_TRUE(ok) << "last host state: " << last.dump();
    return last;
  }

  json waitForText(const std::string& text) {
    return waitForState([&](const json& s) { return s["text"] == text; });
  }

  static void tap(int16_t key, int32_t modifiers = 0) {
    vivuv_send_keyboard_event(key, 3, modifiers);
    vivuv_send_keyboard_event(key, 4, modifiers);
  }
};

TEST_F(HostInputTest, KeysTypeIntoTheTextWindowAsAUsKeyboardWould) {
  struct Step {
    const char* name;
    std::function<void()> send;
    const char* text;
  };
  const Step steps[] = {
      {"plain letter", [] { tap('A'); }, "a"},
      {"shift from the flags", [] { tap('B', 1); }, "aB"},
      {"held hardware shift",
       [] {
         vivuv_send_keyboard_event(kHardware | 160, 3, 1);
         tap(kHardware | 'C', 1);
         vivuv_send_keyboard_event(kHardware | 160, 4, 0);
       },
       "aBC"},
      {"shifted digits", [] { tap('1', 1), tap('2', 1); }, "aBC!@"},
      {"control is a shortcut", [] { tap('D', 2); }, "aBC!@"},
      {"caps lock", [] { tap(20), tap('E'), tap('F', 1), tap(20); }, "aBC!@Ef"},
      {"punctuation and space", [] { tap(190), tap(32), tap(222, 1); }, "aBC!@Ef. \""},
      {"backspace", [] { tap(8), tap(8); }, "aBC!@Ef."},
      {"return", [] { tap(13); }, "aBC!@Ef.\n"},
      {"keypad", [] { tap(97), tap(kHardware | 107); }, "aBC!@Ef.\n1+"},
      {"unknown key", [] { tap(0xe9); }, "aBC!@Ef.\n1+"},
      {"up without down", [] { vivuv_send_keyboard_event('G', 4, 0); }, "aBC!@Ef.\n1+"},
      {"other action", [] { vivuv_send_keyboard_event('G', 9, 0); }, "aBC!@Ef.\n1+"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.send();
    // A marker key makes the check wait for this step's input and no more.
    tap('Z');
    waitForText(std::string(step.text) + "z");
    tap(8);
    waitForText(step.text);
  }
}

TEST_F(HostInputTest, KeyLogShowsTheBareKeyAndTheModifiersHeld) {
  vivuv_send_keyboard_event(kHardware | 162, 3, 2);  // left Ctrl down
  vivuv_send_keyboard_event(kHardware | 'S', 3, 0);  // the flags forget Ctrl; the held key counts
  json s = waitForState([](const json& s) { return s["lastKey"] == 'S'; });
  EXPECT_EQ(s["lastModifiers"], 2);
  EXPECT_EQ(s["keys"].back()["key"], 'S');
  vivuv_send_keyboard_event(kHardware | 162, 4, 0);
  vivuv_send_keyboard_event(kHardware | 'S', 4, 0);
  s = waitForState([](const json& s) {
    return s["keys"].back()["down"] == false && s["keys"].back()["key"] == 'S';
  });
  EXPECT_EQ(s["lastModifiers"], 0);
  EXPECT_EQ(s["text"], "");
}

TEST_F(HostInputTest, PasteInsertsTheGivenBytesAsValidText) {
  std::string text = "h\xc3\xa9llo \xe4\xb8\x96\xe7\x95\x8c";
  vivuv_paste_text(text.c_str(), static_cast<uint32_t>(text.size()));
  waitForText(text);
  vivuv_paste_text("abcdef", 3);
  waitForText(text + "abc");
  vivuv_paste_text(nullptr, 5);
  vivuv_paste_text("x", 0);
  const char broken[] = {'!', '\xff', '?'};
  vivuv_paste_text(broken, 3);
  waitForText(text + "abc!\xef\xbf\xbd?");
  // Backspace removes a whole character, never half of one.
  tap(8), tap(8);
  waitForText(text + "abc!");
}

TEST_F(HostInputTest, PointerFollowsRelativeAndScaledAbsoluteMoves) {
  struct Move {
    const char* name;
    std::function<void()> send;
    int x, y;
  };
  const Move moves[] = {
      {"relative", [] { vivuv_send_relative_mouse_pos(10, -5); }, 170, 115},
      // Scaled from the client's 100x50 video region to the host's 320x240.
      {"absolute", [] { vivuv_send_absolute_mouse_pos(25, 40, 100, 50); }, 80, 192},
      {"absolute past the edge", [] { vivuv_send_absolute_mouse_pos(500, 500, 100, 50); }, 319,
       239},
      {"relative past the edge", [] { vivuv_send_relative_mouse_pos(-32768, -32768); }, 0, 0},
      {"no reference size",
       [] {
         vivuv_send_absolute_mouse_pos(5, 5, 0, 50);
         vivuv_send_relative_mouse_pos(3, 4);
       },
       3, 4},
      {"large reference", [] { vivuv_send_absolute_mouse_pos(2000000000, 1, 2147483647, 2); }, 298,
       120},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.name);
    m.send();
    ASSERT_TRUE(waitFor([&](const Record& r) {
      return !r.cursors.empty() && r.cursors.back().x == m.x && r.cursors.back().y == m.y;
    }));
    json s = waitForState([&](const json& s) { return s["pointer"] == json{m.x, m.y}; });
  }
}

TEST_F(HostInputTest, ButtonsScrollingAndTouchesReachTheHost) {
  vivuv_send_mouse_button(7, 1);
  vivuv_send_mouse_button(7, 3);
  vivuv_send_mouse_button(7, 9);  // no such button
  vivuv_send_mouse_button(8, 1);
  vivuv_send_scroll_amount(120);
  vivuv_send_scroll_amount(-40);
  vivuv_send_scroll_clicks(1);
  vivuv_send_scroll_clicks(1);
  vivuv_send_scroll_clicks(-1);
  StreamTouchPoint points[3] = {};
  points[0] = {0, 1, 2, 0, 0.25f, 0.5f, 0, 0};
  points[1] = {0, 2, 2, 0, 1.5f, -1.0f, 0, 0};  // clamped into the picture
  points[2] = {0, 3, 2, 0, NAN, 0.5f, 0, 0};    // not a place
  vivuv_send_touch_events(points, 3);
  vivuv_send_touch_events(nullptr, 3);
  vivuv_send_touch_events(points, -1);
  json s = waitForState([](const json& s) { return s["touches"].size() == 2; });
  EXPECT_EQ(s["buttons"], 4);  // right held
  EXPECT_EQ(s["scrollTotal"], 80);
  EXPECT_EQ(s["wheelTotal"], 1);
  EXPECT_EQ(s["touches"][0]["id"], 1);
  EXPECT_EQ(s["touches"][0]["x"], 0.25);
  EXPECT_EQ(s["touches"][1]["x"], 1.0);
  EXPECT_EQ(s["touches"][1]["y"], 0.0);

  StreamTouchPoint end = {0, 1, 4, 0, 0.25f, 0.5f, 0, 0};
  vivuv_send_touch_events(&end, 1);
  s = waitForState([](const json& s) { return s["touches"].size() == 1; });
  EXPECT_EQ(s["touches"][0]["id"], 2);
}

TEST_F(HostInputTest, HoldingAOnAControllerRumblesItUntilReleased) {
  vivuv_send_multi_controller_event(1, 3, 0x1000 | 0x0001, 10, 255, -32766, 32766, 0, 100);
  ASSERT_TRUE(waitFor([](const Record& r) { return r.rumbles.size() == 1; }));
  RecordedRumble on = recorder().snapshot().rumbles[0];
  EXPECT_EQ(on.controller, 1);
  EXPECT_GT(on.high, 0);
  EXPECT_GT(on.low, 0);
  json s = waitForState([](const json& s) { return s["pads"][1]["seen"] == true; });
  EXPECT_EQ(s["pads"][1]["buttons"], 0x1001);
  EXPECT_EQ(s["pads"][1]["rightTrigger"], 255);
  EXPECT_EQ(s["pads"][1]["leftX"], -32766);

  // Still held: no new request. Then released: the motors stop.
  vivuv_send_multi_controller_event(1, 3, 0x1000, 0, 0, 0, 0, 0, 0);
  vivuv_send_multi_controller_event(1, 3, 0, 0, 0, 0, 0, 0, 0);
  vivuv_send_multi_controller_event(7, 3, 0x1000, 0, 0, 0, 0, 0, 0);  // no such slot
  ASSERT_TRUE(waitFor([](const Record& r) { return r.rumbles.size() >= 2; }));
  s = waitForState([](const json& s) { return s["pads"][1]["buttons"] == 0; });
  Record r = recorder().snapshot();
  ASSERT_EQ(r.rumbles.size(), 2u);
  EXPECT_EQ(r.rumbles[1].controller, 1);
  EXPECT_EQ(r.rumbles[1].high, 0);
  EXPECT_EQ(r.rumbles[1].low, 0);
}

TEST_F(HostInputTest, HostFunctionsChangeWhatTheHostShows) {
  vivuv_update_keymouse(2);
  vivuv_black_remote_screen(true);
  json s = waitForState([](const json& s) { return s["blank"] == true; });
  EXPECT_EQ(s["keyMouse"], 2);
  vivuv_black_remote_screen(false);
  waitForState([](const json& s) { return s["blank"] == false; });

  vivuv_do_hotkeys_function(2);
  waitForState([](const json& s) { return s["mode"] == "locked"; });
  // The key that wakes the lock screen types nothing.
  tap('Q');
  s = waitForState([](const json& s) { return s["mode"] == "desktop"; });
  EXPECT_EQ(s["text"], "");
  vivuv_do_hotkeys_function(99);

  vivuv_switch_monitor_capture(2);
  vivuv_switch_monitor_capture(3);  // no such monitor
  ASSERT_TRUE(
      waitFor([](const Record& r) { return hasEvent(r, FERROLINK_EVENT_MONITOR_SWITCHED); }));
  waitForState([](const json& s) { return s["monitor"] == 2; });
}

}  // namespace
}  // namespace ferrolink::testing
