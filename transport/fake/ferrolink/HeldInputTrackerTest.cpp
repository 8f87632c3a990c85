#include "ferrolink/HeldInputTracker.h"

#include <gtest/gtest.h>

namespace ferrolink::testing {
namespace {

const FerrolinkFunctions& entryPoints() { return RecordingTransport::functions(); }

StreamTouchPoint touch(uint32_t id, uint32_t type) {
  StreamTouchPoint p{};
  p.pointerId = id;
  p.eventType = type;
  return p;
}

TEST(HeldInputTrackerTest, FollowsWhatGoesDownAndComesUp) {
  RecordingTransport transport;
  HeldInputTracker tracker(transport);
  EXPECT_TRUE(tracker.held().empty());
  EXPECT_EQ(tracker.held().describe(), "nothing");

  // A hardware key down comes up without the bit; a bare key stays down.
  entryPoints().vivuv_send_keyboard_event(static_cast<int16_t>(160 | 0x8000), 3, 1);
  entryPoints().vivuv_send_keyboard_event(65, 3, 0);
  entryPoints().vivuv_send_keyboard_event(160, 4, 0);
  // Buttons 1 and 3 down, 1 up, out-of-range buttons ignored.
  entryPoints().vivuv_send_mouse_button(7, 1);
  entryPoints().vivuv_send_mouse_button(7, 3);
  entryPoints().vivuv_send_mouse_button(8, 1);
  entryPoints().vivuv_send_mouse_button(7, 9);
  // Touches 1 and 2 begin, 1 ends; a move of an unknown id holds nothing.
  const StreamTouchPoint began[] = {touch(1, 2), touch(2, 2)};
  entryPoints().vivuv_send_touch_events(began, 2);
  const StreamTouchPoint moved[] = {touch(1, 4), touch(2, 1), touch(7, 1)};
  entryPoints().vivuv_send_touch_events(moved, 3);
  // Controller 0 presses A then lets go; controller 1's left stick rests off centre.
  entryPoints().vivuv_send_multi_controller_event(0, 1, 0x1000, 0, 0, 0, 0, 0, 0);
  entryPoints().vivuv_send_multi_controller_event(1, 3, 0, 0, 0, 0, -3, 0, 0);
  entryPoints().vivuv_send_multi_controller_event(0, 1, 0, 0, 0, 0, 0, 0, 0);

  HeldInput want;
  want.keys = {65};
  want.mouseButtons = {3};
  want.touches = {2};
  want.controllers = {1};
  EXPECT_EQ(tracker.held(), want);
  EXPECT_EQ(tracker.held().describe(), "keys 65; buttons 3; touches 2; controllers 1");

  entryPoints().vivuv_send_keyboard_event(static_cast<int16_t>(65 | 0x8000), 4, 0);
  entryPoints().vivuv_send_mouse_button(8, 3);
  const StreamTouchPoint ended[] = {touch(2, 4)};
  entryPoints().vivuv_send_touch_events(ended, 1);
  entryPoints().vivuv_send_multi_controller_event(1, 3, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_TRUE(tracker.held().empty()) << tracker.held().describe();
}

TEST(HeldInputTrackerTest, EachControllerInputHolds) {
  struct Row {
    int16_t buttons;
    uint8_t lt, rt;
    int16_t lx, ly, rx, ry;
  };
  const Row rows[] = {{0x10, 0, 0, 0, 0, 0, 0},  {0, 1, 0, 0, 0, 0, 0},  {0, 0, 255, 0, 0, 0, 0},
                      {0, 0, 0, 1, 0, 0, 0},     {0, 0, 0, 0, -1, 0, 0}, {0, 0, 0, 0, 0, 32766, 0},
                      {0, 0, 0, 0, 0, 0, -32766}};
  for (const Row& r : rows) {
    RecordingTransport transport;
    entryPoints().vivuv_send_multi_controller_event(2, 4, r.buttons, r.lt, r.rt, r.lx, r.ly, r.rx,
                                                    r.ry);
    EXPECT_EQ(HeldInputTracker::heldAfter(transport.calls()).controllers, std::set<int>{2});
  }
}

}  // namespace
}  // namespace ferrolink::testing
