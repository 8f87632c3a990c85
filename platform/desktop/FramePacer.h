// Draws frames at the display's rate, and only when there is something new to show. A run-loop
// source rather than a timer: it asks before every wait whether a frame is due, so the loop sleeps
// without a deadline while nothing changes, and a change made anywhere on the loop (a task, a
// timer, input) is on screen by the next refresh.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "base/RunLoop.h"

namespace desktop {

class FramePacer : public base::RunLoop::Source {
 public:
  FramePacer(std::function<bool()> needsFrame, std::function<void()> drawFrame);

  // The display's refresh rate, which bounds the frame rate. There is no tick to wait for: a
  // change is drawn as soon as the loop gets to it, provided half a refresh interval has passed
  // since the last frame and the frames so far keep to about `rate` a second on average (each
  // frame reserves 0.95 of an interval, counted from when the change became needed, and a frame
  // may come at most one interval ahead of the reservations). So at most 1.05 × `rate` + 2
  // frames in any second; pictures arriving at the display's rate are drawn the moment they
  // arrive whatever their phase, and a frame drawn between two of them for something else delays
  // the next picture a little but none after it; a frame drawn late (a busy loop) reserves from
  // when it was needed, so it pushes nothing after it back.
  void setFramesPerSecond(double rate);
  double framesPerSecond() const { return rate_; }

  double prepare(std::vector<pollfd>& fds) override;
  bool dispatch(std::span<const pollfd> fds) override;

 private:
  std::function<bool()> needsFrame_;
  std::function<void()> drawFrame_;
  double rate_ = 60;
  // Whether a frame is needed, remembering since when.
  bool noteNeed(double now);
  // The earliest time the next frame may be drawn.
  double earliestFrame() const;

  std::optional<double> neededSince_;
  std::optional<double> lastFrame_;  // when the last frame was drawn
  double reservedUntil_ = 0;         // the end of the interval the frames so far have reserved
};

}  // namespace desktop
