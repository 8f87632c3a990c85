// The trackpad's two-finger gestures, recorded as frames (time, both fingers) and replayed twice:
// straight into the event dispatcher, and as SDL finger events through the desktop's input
// translator, one SDL turn per frame. Both must give the same mode and the same calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/InputTranslator.h"
#include "desktop/Viewport.h"
#include "stream/input/RelativeTouchHandler.h"
#include "stream/input/testing/FakeViewportMapper.h"
#include "stream/input/testing/StreamInputFixture.h"

namespace farview {
namespace {

using testing::FakeViewportMapper;
using testing::StreamInputFixture;

// A square view whose points are exact binary fractions of its size, so that SDL's normalised
// finger positions come back as the same points.
constexpr double kSide = 1024;

// replay() waits for the difference between successive times: frames at 16 and 33 ms mean waits of
// 16 and 17 ms.
struct Frame {
  double ms;                                // since the fingers landed
  std::optional<gfx::Point> first, second;  // none: that finger did not move this frame
};

// calls is what the stream receives and viewport what the viewport mapper logs. Both are compared
// whole, so an empty list demands that nothing arrives there.
struct Recording {
  const char* name;
  gfx::Point firstDown, secondDown;
  std::vector<Frame> moves;
  int mode;  // after the last move
  std::vector<std::string> calls;
  std::vector<std::string> viewport;
};

// Scroll amounts are ten times the vertical step: 10 pt gives 100. In the slow start only the last
// step, 301 to 306, is reported, as 50. Scale is the fingers' distance over the starting one,
// taken about their midpoint: 120 / 100 = 1.2, then 140 / 100 = 1.4. The rotation ends 100 pt
// across and 20 down, 101.98 pt apart, hence 1.0198. One 8 pt step zooms, while 8 pt in steps of 2
// stays undecided. Once scrolling, a 7 pt sideways jump does not change the mode.
const std::vector<Recording>& recordings() {
  static const std::vector<Recording> kRecordings = {
      {"parallel scroll down",
       {400, 300},
       {500, 300},
       {{16, {{400, 310}}, {{500, 310}}}, {33, {{400, 320}}, {{500, 320}}}},
       RelativeTouchHandler::kScroll,
       {"amount 100", "amount 100"},
       {}},
      {"parallel scroll up",
       {400, 300},
       {500, 300},
       {{16, {{401, 290}}, {{501, 290}}}, {33, {{402, 280}}, {{502, 280}}}},
       RelativeTouchHandler::kScroll,
       {"amount -100", "amount -100"},
       {}},
      {"slow start waits past 50 ms",
       {400, 300},
       {500, 300},
       {{16, {{400, 300.5}}, {{500, 300.5}}},
        {66, {{400, 301}}, {{500, 301}}},
        {100, {{400, 306}}, {{500, 306}}}},
       RelativeTouchHandler::kScroll,
       {"amount 50"},
       {}},
      {"spread",
       {400, 300},
       {500, 300},
       {{16, {{390, 300}}, {{510, 300}}}, {33, {{380, 300}}, {{520, 300}}}},
       RelativeTouchHandler::kZoom,
       {},
       {"scale 1.2 at 450,300", "scale 1.4 at 450,300"}},
      {"pinch",
       {400, 300},
       {500, 300},
       {{16, {{410, 300}}, {{490, 300}}}},
       RelativeTouchHandler::kZoom,
       {},
       {"scale 0.8 at 450,300"}},
      {"rotation",
       {400, 300},
       {500, 300},
       {{16, {{400, 290}}, {{500, 310}}}},
       RelativeTouchHandler::kZoom,
       {},
       {"scale 1.0198 at 450,300"}},
      {"one still, the other 8 pt in one step",
       {400, 300},
       {500, 300},
       {{16, std::nullopt, {{508, 300}}}},
       RelativeTouchHandler::kZoom,
       {},
       {"scale 1.08 at 454,300"}},
      {"a finger creeping under 5 pt for 500 ms",
       {400, 300},
       {500, 300},
       {{100, std::nullopt, {{500, 302}}},
        {250, std::nullopt, {{500, 304}}},
        {400, std::nullopt, {{500, 306}}},
        {550, std::nullopt, {{500, 308}}}},
       RelativeTouchHandler::kUndecided,
       {"button 7,3", "button 8,3"},
       {}},
      {"scroll with one jittery frame",
       {400, 300},
       {500, 300},
       {{16, {{400, 310}}, {{500, 310}}},
        {33, {{400, 320}}, {{507, 320}}},
        {50, {{400, 330}}, {{500, 330}}}},
       RelativeTouchHandler::kScroll,
       {"amount 100", "amount 100", "amount 100"},
       {}},
  };
  return kRecordings;
}

struct Outcome {
  int mode = -1;
  std::vector<std::string> calls;
  std::vector<std::string> viewport;
};

// Replays into the dispatcher directly, or (viaSdl) as SDL finger events through the translator.
Outcome replay(const Recording& r, bool viaSdl) {
  StreamInputFixture f(StreamTouchModePad, {kSide, kSide});
  auto mapper = std::make_shared<FakeViewportMapper>();
  f.view->setViewportMapper(mapper);
  auto handler = std::dynamic_pointer_cast<RelativeTouchHandler>(f.view->touchHandler());
  // Not an ASSERT, since this function returns a value; a missing handler is guarded again where
  // the mode is read.
  EXPECT_TRUE(handler);

  desktop::InputTranslator translator(f.dispatcher);
  // With equal sizes and scale 1, window points and view points are the same, so both routes feed
  // in the same coordinates.
  translator.setViewport(desktop::Viewport({kSide, kSide}, {kSide, kSide}, {kSide, kSide}, 1));
  auto sdlFinger = [&](uint32_t type, SDL_FingerID id, gfx::Point p) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = id;
    // SDL gives finger positions as fractions of the window. Dividing by 1024 is exact in a float
    // for the half points used here, such as 300.5.
    e.tfinger.x = static_cast<float>(p.x / kSide);
    e.tfinger.y = static_cast<float>(p.y / kSide);
    e.tfinger.pressure = 1;
    translator.handleEvent(e);
  };

  std::vector<ui::testing::EventDriver::FingerId> fingers;
  // Remembers where each finger is, because an SDL lift carries a position too, even for a finger
  // that sat out the last frame.
  gfx::Point last[2] = {r.firstDown, r.secondDown};
  if (viaSdl) {
    sdlFinger(SDL_FINGERDOWN, 1, r.firstDown);
    sdlFinger(SDL_FINGERDOWN, 2, r.secondDown);
    translator.endFrame();
  } else {
    fingers = f.driver->touchesDown({r.firstDown, r.secondDown});
  }
  double now = 0;
  for (const Frame& frame : r.moves) {
    f.env.fastForwardBy((frame.ms - now) / 1000);
    now = frame.ms;
    std::vector<std::pair<ui::testing::EventDriver::FingerId, gfx::Point>> moves;
    const std::optional<gfx::Point>* points[2] = {&frame.first, &frame.second};
    for (int i = 0; i < 2; ++i) {
      // A resting finger sends no event at all, which differs from sending a move to the same
      // place.
      if (!*points[i]) continue;
      last[i] = **points[i];
      if (viaSdl) {
        sdlFinger(SDL_FINGERMOTION, i + 1, last[i]);
      } else {
        moves.emplace_back(fingers[i], last[i]);
      }
    }
    if (viaSdl) {
      // Closes the SDL turn, so that both fingers' motions count as one frame, like the single
      // touchesMove() call on the other route.
      translator.endFrame();
    } else {
      f.driver->touchesMove(moves);
    }
  }
  Outcome outcome;
  // Read while the fingers are still down, since the expected mode is the one after the last move
  // and not after the lift.
  outcome.mode = handler ? handler->twoFingerMode() : -1;
  if (viaSdl) {
    sdlFinger(SDL_FINGERUP, 1, last[0]);
    sdlFinger(SDL_FINGERUP, 2, last[1]);
    translator.endFrame();
  } else {
    f.driver->touchesUp(fingers);
  }
  // Lets a second pass before the calls are collected, so that anything the lift has delayed up to
  // then is included.
  f.env.fastForwardBy(1);
  outcome.calls = f.take();
  outcome.viewport = mapper->log;
  // Whatever the gesture pressed must have been released by now.
  EXPECT_TRUE(f.held().empty()) << f.held().describe();
  return outcome;
}

TEST(TwoFingerClassifierTest, RecordedGesturesGiveTheirModeAndCallsByEitherRoute) {
  for (const Recording& r : recordings()) {
    // Both routes are held to the same expected values, so a difference between them fails on the
    // route named in the trace.
    for (bool viaSdl : {false, true}) {
      SCOPED_TRACE(std::string(r.name) + (viaSdl ? " (SDL)" : " (dispatcher)"));
      const Outcome outcome = replay(r, viaSdl);
      EXPECT_EQ(outcome.mode, r.mode);
      EXPECT_EQ(outcome.calls, r.calls);
      EXPECT_EQ(outcome.viewport, r.viewport);
    }
  }
}

}  // namespace
}  // namespace farview
