/*
 * Plays scripted finger sequences into a stream view and compares what its touch handler sends to
 * the host, written out as short strings. The fixture's driver delivers the touches, the handler
 * for the chosen mode turns them into calls, and f.take() returns the calls gathered since the
 * last take and empties the list, so its place among the steps matters; f.calls() looks without
 * emptying. Delayed presses and releases come out when f.env.fastForwardBy moves the clock. The
 * zoom tests also install a FakeViewportMapper, whose log shows the pans and scales that stay on
 * this side instead of going to the host.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "stream/input/AbsoluteTouchHandler.h"
#include "stream/input/NativeTouchHandler.h"
#include "stream/input/RelativeTouchHandler.h"
#include "stream/input/testing/FakeViewportMapper.h"
#include "stream/input/testing/StreamInputFixture.h"

namespace farview {
namespace {

using ::testing::ElementsAre;
using testing::FakeViewportMapper;
using ::testing::IsEmpty;
using testing::StreamInputFixture;

// ---------------------------------------------------------------------------------------------
// Direct mode

TEST(AbsoluteTouchHandlerTest, ATapClicksWhereTheFingerLiftsUnlessItMovedFivePoints) {
  StreamInputFixture f(StreamTouchModeTouch);
  ASSERT_TRUE(std::dynamic_pointer_cast<AbsoluteTouchHandler>(f.view->touchHandler()));
  struct Row {
    double move;
    bool clicks;
  };
  // The limit is exclusive: 4.9 points of travel still clicks, exactly 5.0 does not. The zero row
  // moves the finger to where it already is.
  for (const Row row : {Row{4.9, true}, Row{5.0, false}, Row{0, true}}) {
    auto finger = f.driver->touchDown({100, 100});
    f.driver->touchMove(finger, {100 + row.move, 100});
    f.driver->touchUp(finger);
    const auto calls = f.take();
    // The emptiness check has to come first, since back() on an empty vector is undefined.
    const bool clicked = !calls.empty() && calls.back() == "button 8,1";
    EXPECT_EQ(clicked, row.clicks) << row.move;
    if (row.clicks) {
      EXPECT_EQ(calls[calls.size() - 2], "button 7,1");
      // The cursor is placed as soon as the finger lands, before it is known whether this is a
      // tap, so the placement leads the list. It is one unit below the view point on both axes:
      // 100,100 goes out as 99,99.
      EXPECT_EQ(calls.front(), "abs 99,99,1280,720");
    }
    // Lets anything still timed from this row run out, so that the next finger is not judged
    // together with this one.
    f.env.fastForwardBy(1);
  }
}

TEST(AbsoluteTouchHandlerTest, ZoomedOneFingerPansAndPlacesTheCursorOnlyOnRelease) {
  StreamInputFixture f(StreamTouchModeTouch);
  auto mapper = std::make_shared<FakeViewportMapper>();
  // Any placement on touch-down would be wrong while zoomed, because the finger may be about to
  // pan. The first half shows the tap, with placement, press and release all held until the lift;
  // the second half shows the pan.
  mapper->scale = 2;
  f.view->setViewportMapper(mapper);
  auto finger = f.driver->touchDown({300, 300});
  EXPECT_THAT(f.take(), IsEmpty());
  f.driver->touchUp(finger);
  EXPECT_THAT(f.take(), ElementsAre("abs 299,299,1280,720", "button 7,1", "button 8,1"));

  f.env.fastForwardBy(1);
  finger = f.driver->touchDown({300, 300});
  // The travel is 310 - 300 = 10 and 296 - 300 = -4, which the mapper receives as it is. That is
  // past the five-point tap limit, so the lift adds neither a placement nor a click.
  f.driver->touchMove(finger, {310, 296});
  f.driver->touchUp(finger);
  EXPECT_THAT(f.take(), IsEmpty());
  EXPECT_THAT(mapper->log, ElementsAre("pan 10,-4"));
}

TEST(AbsoluteTouchHandlerTest, TwoFingersZoomAndNeverClickWhicheverLiftsFirst) {
  StreamInputFixture f(StreamTouchModeTouch);
  auto mapper = std::make_shared<FakeViewportMapper>();
  f.view->setViewportMapper(mapper);
  for (bool secondLiftsFirst : {false, true}) {
    // The mapper is shared by both passes, so its log has to start empty for the exact comparison
    // below.
    mapper->log.clear();
    auto a = f.driver->touchDown({100, 100});
    auto b = f.driver->touchDown({200, 100});  // a frame later
    // The gap between the fingers grows from 100 to 200 points, a scale of 2, around their
    // midpoint (50 + 250) / 2 = 150.
    f.driver->touchesMove({{a, {50, 100}}, {b, {250, 100}}});
    f.driver->touchUp(secondLiftsFirst ? b : a);
    // The finger left behind moves after the pinch has ended. It must not start a pan or another
    // scale, so the mapper's log still holds the one entry.
    f.driver->touchMove(secondLiftsFirst ? a : b, {160, 100});
    f.driver->touchUp(secondLiftsFirst ? a : b);
    const auto calls = f.take();
    // rfind with position 0 tests for a prefix. Cursor placements are allowed here, as the first
    // finger lands a frame before the second; button calls are not.
    for (const auto& call : calls) EXPECT_EQ(call.rfind("button", 0), std::string::npos) << call;
    EXPECT_THAT(mapper->log, ElementsAre("scale 2 at 150,100"));
    f.env.fastForwardBy(1);
  }
}

// ---------------------------------------------------------------------------------------------
// Native mode

TEST(NativeTouchHandlerTest, BatchesEveryFingerWithTheChangedOnesMarkedAndNeverReusesIds) {
  StreamInputFixture f(StreamTouchModeNativeTouch);
  // An entry reads id:phase@x,y. Phase 2 is a finger that went down, 4 one that lifted or was
  // cancelled, and 1 one that is still down, moved or not. Positions are fractions of the 1280 by
  // 720 picture: 128 / 1280 = 0.1 and 72 / 720 = 0.1.
  auto fingers = f.driver->touchesDown({{128, 72}, {640, 360}, {1152, 648}});
  f.driver->touchUp(fingers[1]);
  f.driver->touchMove(fingers[0], {256, 72});
  // Finger 2 has already left the batches, yet the newcomer becomes 4 and does not take over the
  // free id.
  auto fourth = f.driver->touchDown({640, 0});
  // Fingers lifted in the same event share one batch instead of sending three.
  f.driver->touchesUp({fingers[0], fingers[2], fourth});
  EXPECT_THAT(f.take(), ElementsAre("touch 1:2@0.1,0.1 2:2@0.5,0.5 3:2@0.9,0.9",
                                    "touch 1:1@0.1,0.1 2:4@0.5,0.5 3:1@0.9,0.9",
                                    "touch 1:1@0.2,0.1 3:1@0.9,0.9",
                                    "touch 1:1@0.2,0.1 3:1@0.9,0.9 4:2@0.5,0",
                                    "touch 1:4@0.2,0.1 3:4@0.9,0.9 4:4@0.5,0"));
  // A cancel with nothing down sends nothing; later fingers still get new ids.
  f.view->touchHandler()->endSequence();
  EXPECT_THAT(f.take(), IsEmpty());
  auto fifth = f.driver->touchDown({0, 0});
  // A cancel is reported with the same phase as a lift, so the host is not left with a finger
  // down.
  f.driver->cancelAll();
  EXPECT_THAT(f.take(), ElementsAre("touch 5:2@0,0", "touch 5:4@0,0"));
  (void)fifth;
}

TEST(NativeTouchHandlerTest, ACancelledFingerEndsAloneAndTheOthersKeepTheirIds) {
  StreamInputFixture f(StreamTouchModeNativeTouch);
  auto fingers = f.driver->touchesDown({{128, 72}, {640, 360}});
  // The cancelled finger is sent once with phase 4, while the other stays in the same batch with
  // phase 1 and keeps id 2 after that.
  f.driver->touchCancel(fingers[0]);
  f.driver->touchMove(fingers[1], {1152, 648});
  f.driver->touchUp(fingers[1]);
  EXPECT_THAT(f.take(), ElementsAre("touch 1:2@0.1,0.1 2:2@0.5,0.5", "touch 1:4@0.1,0.1 2:1@0.5,0.5",
                                    "touch 2:1@0.9,0.9", "touch 2:4@0.9,0.9"));
  EXPECT_TRUE(f.held().empty()) << f.held().describe();
}

TEST(NativeTouchHandlerTest, PointsAreClampedToTheVideoRegionOrCentredWithoutOne) {
  StreamInputFixture f(StreamTouchModeNativeTouch);
  f.view->updateDisplaySize({720, 720});  // the picture: x 280..1000
  f.view->applyDisplayMode(4002);
  // x 100 lies left of the picture, which starts at 280, so it is clamped to 0; y is 360 / 720 =
  // 0.5.
  auto finger = f.driver->touchDown({100, 360});
  f.driver->touchMove(finger, {1200, -50});
  // Inside the picture again: (460 - 280) / 720 = 0.25, and y 720 is the bottom edge, 1.
  f.driver->touchMove(finger, {460, 720});
  // With no bounds there is no region either: the centre.
  f.view->setFrame({0, 0, 0, 0});
  f.driver->touchMove(finger, {500, 500});
  f.driver->touchUp(finger);
  EXPECT_THAT(f.take(), ElementsAre("touch 1:2@0,0.5", "touch 1:1@1,0", "touch 1:1@0.25,1",
                                    "touch 1:1@0.5,0.5", "touch 1:4@0.5,0.5"));
}

TEST(NativeTouchHandlerTest, FingersOnOtherViewsAreNotTheStreams) {
  StreamInputFixture f(StreamTouchModeNativeTouch);
  auto overlay = std::make_shared<ui::View>(gfx::Rect{1000, 0, 280, 720});
  f.window->addSubview(overlay);
  auto mine = f.driver->touchDown({100, 100});
  auto other = f.driver->touchDown({1100, 100});
  // One event carries both fingers, but the batch lists just the one that began on the stream. Its
  // first position was 100 / 1280 = 0.078125 and 100 / 720 = 0.138889.
  f.driver->touchesMove({{mine, {128, 72}}, {other, {1110, 100}}});
  f.driver->touchesUp({mine, other});
  EXPECT_THAT(f.take(),
              ElementsAre("touch 1:2@0.078125,0.138889", "touch 1:1@0.1,0.1", "touch 1:4@0.1,0.1"));
}

// A finger resting on an overlay beside the stream is not the stream's: a tap stays a left click
// in the modes that count fingers.
TEST(StreamTouchHandlerTest, AFingerOnASiblingViewDoesNotTurnATapIntoATwoFingerGesture) {
  for (int64_t mode : {StreamTouchModeTouch, StreamTouchModePad}) {
    StreamInputFixture f(mode);
    auto overlay = std::make_shared<ui::View>(gfx::Rect{1000, 0, 280, 720});
    f.window->addSubview(overlay);
    // This finger must stay down through the whole tap, or there would be nothing for the handler
    // to miscount.
    auto resting = f.driver->touchDown({1100, 100});
    f.driver->tap({100, 100});
    f.env.fastForwardBy(1);
    const auto calls = f.take();
    // Guards the index below. The last two calls are compared because direct mode also places the
    // cursor before it clicks.
    ASSERT_GE(calls.size(), 2u) << mode;
    EXPECT_EQ(calls[calls.size() - 2], "button 7,1") << mode;
    EXPECT_EQ(calls.back(), "button 8,1") << mode;
    f.driver->touchUp(resting);
  }
}

// ---------------------------------------------------------------------------------------------
// Trackpad mode

TEST(RelativeTouchHandlerTest, MotionIsScaledToTheReferenceSurfaceAndTheSpeed) {
  struct Row {
    gfx::Size size;
    float speed;
    std::string sent;
  };
  // The finger moves by 10,5 in each row. A surface half as wide and high doubles that to 20,10,
  // and speed 2 doubles it again to 40,20. At speed 0.5 the 2.5 on the y axis is cut to 2.
  const Row rows[] = {{{1280, 720}, 1.0f, "rel 10,5"},
                      {{640, 360}, 1.0f, "rel 20,10"},
                      {{640, 360}, 2.0f, "rel 40,20"},
                      {{1280, 720}, 0.5f, "rel 5,2"}};
  for (const Row& row : rows) {
    StreamInputFixture f(StreamTouchModePad, row.size, row.speed);
    auto finger = f.driver->touchDown({100, 100});
    f.driver->touchMove(finger, {110, 105});
    EXPECT_THAT(f.take(), ElementsAre(row.sent)) << row.size.width << " " << row.speed;
    f.driver->touchUp(finger);
  }
  // Without stored settings (no service) the speed is the slowest.
  {
    StreamInputFixture f;
    // The key is removed after the fixture is built, and the motion is still halved, so the speed
    // is looked up later than construction.
    base::KeyValueStore::defaultStore()->removeValueForKey(DLCCurrentConnectServiceId);
    auto finger = f.driver->touchDown({100, 100});
    f.driver->touchMove(finger, {110, 105});
    EXPECT_THAT(f.take(), ElementsAre("rel 5,2"));
  }
  // Motion under one unit is carried until it makes one.
  StreamInputFixture f;
  auto finger = f.driver->touchDown({100, 100});
  // The distance from the base grows through 0.4 and 0.8 to 1.2, when one unit goes out. The base
  // then jumps to 101.2 itself, so the 0.2 left over is dropped; from a base of 101 the next move
  // to 102.0 would have sent a unit.
  for (double x : {100.4, 100.8, 101.2}) f.driver->touchMove(finger, {x, 100});
  EXPECT_THAT(f.take(), ElementsAre("rel 1,0"));
  f.driver->touchMove(finger, {102.0, 100});  // 0.8 from the last sent base: nothing
  EXPECT_THAT(f.take(), IsEmpty());
}

TEST(RelativeTouchHandlerTest, TapsLongPressesAndTwoFingerTaps) {
  StreamInputFixture f;
  // A tap: press, 100 ms, release, off the main thread.
  f.driver->tap({100, 100});
  f.env.fastForwardBy(0.05);
  EXPECT_THAT(f.calls(), ElementsAre("button 7,1"));
  f.env.fastForwardBy(0.05);
  EXPECT_THAT(f.take(), ElementsAre("button 7,1", "button 8,1"));

  // A still finger for 0.65 s presses; moving drags; lifting only releases.
  f.env.fastForwardBy(1);
  auto finger = f.driver->touchDown({100, 100});
  // Stops one millisecond short of the press, so the pair of steps pins the delay to 0.65 s.
  f.env.fastForwardBy(0.649);
  EXPECT_THAT(f.calls(), IsEmpty());
  f.env.fastForwardBy(0.001);
  f.driver->touchMove(finger, {120, 100});
  f.driver->touchUp(finger);
  f.env.fastForwardBy(1);
  EXPECT_THAT(f.take(), ElementsAre("button 7,1", "rel 20,0", "button 8,1"));

  // Two fingers tapped together, or lifted one after the other: one right click.
  for (bool together : {true, false}) {
    auto fingers = f.driver->touchesDown({{100, 100}, {200, 100}});
    if (together) {
      f.driver->touchesUp(fingers);
    } else {
      // The second finger leaves first, so the handler must remember that two were down when the
      // last one lifts.
      f.driver->touchUp(fingers[1]);
      f.driver->touchUp(fingers[0]);
    }
    f.env.fastForwardBy(1);
    EXPECT_THAT(f.take(), ElementsAre("button 7,3", "button 8,3")) << together;
  }
  // Two quick taps click twice, one after the other.
  f.driver->tap({100, 100});
  // The second tap lands while the first is still within its 100 ms hold. Its press has to wait
  // for the first release, otherwise the two clicks would interleave.
  f.env.fastForwardBy(0.03);
  f.driver->tap({100, 100});
  f.env.fastForwardBy(1);
  EXPECT_THAT(f.take(), ElementsAre("button 7,1", "button 8,1", "button 7,1", "button 8,1"));
  EXPECT_THAT(f.env.mainThreadSleeps(), IsEmpty());
}

TEST(RelativeTouchHandlerTest, ZoomedMotionTowardAnEdgeNearTheCursorPansThePicture) {
  struct Row {
    bool canPan;
    gfx::Point cursor;
    std::vector<std::string> sent;
    std::vector<std::string> mapper;
  };
  // In the first row the motion is spent on the picture: 10 points to the right become a pan of
  // -20, opposite in sign, and the host gets nothing. The other rows each break one condition and
  // send ordinary motion.
  const Row rows[] = {
      {true, {1250, 360}, {}, {"pan -20,0"}},  // in the right band, moving right
      {false, {1250, 360}, {"rel 10,0"}, {}},  // the picture cannot pan further
      {true, {640, 360}, {"rel 10,0"}, {}},    // away from the edges
      {true, {10, 360}, {"rel 10,0"}, {}},     // at the left edge moving right
  };
  for (const Row& row : rows) {
    StreamInputFixture f;
    auto mapper = std::make_shared<FakeViewportMapper>();
    mapper->scale = 2;
    mapper->canPan = row.canPan;
    f.view->setViewportMapper(mapper);
    // The cursor position must be known before the finger moves, because it decides between
    // panning and sending motion.
    f.view->updateObservedCursorLocation(row.cursor);
    auto finger = f.driver->touchDown({100, 100});
    f.driver->touchMove(finger, {110, 100});
    f.driver->touchUp(finger);
    // A click from a mistaken tap would come out within this second and break the exact comparison
    // of the sent calls.
    f.env.fastForwardBy(1);
    EXPECT_EQ(f.take(), row.sent) << row.cursor.x;
    EXPECT_EQ(mapper->log, row.mapper) << row.cursor.x;
  }
}

}  // namespace
}  // namespace farview
