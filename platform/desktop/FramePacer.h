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

  // The display's refresh rate. Time is cut into refresh intervals of 1/rate on a fixed clock
  // grid, and each interval gets one frame at most: a change is drawn at once when no frame was
  // drawn yet for the interval in which it became needed, else at the start of the next free
  // interval. So never more than `rate` frames a second, and pictures arriving once per interval
  // are drawn the moment they arrive, whatever their phase; a late frame (a busy loop) takes the
  // interval it was needed in and pushes nothing after it back.
  void setFramesPerSecond(double rate);
  double framesPerSecond() const { return rate_; }

  double prepare(std::vector<pollfd>& fds) override;
  bool dispatch(std::span<const pollfd> fds) override;

 private:
  std::function<bool()> needsFrame_;
  std::function<void()> drawFrame_;
  double rate_ = 60;
  int64_t intervalAt(double time) const;
  // Whether a frame is needed, remembering since when.
  bool noteNeed(double now);
  // The interval the needed frame goes into.
  int64_t intervalForNeed() const;

  std::optional<double> neededSince_;
  int64_t lastInterval_ = INT64_MIN / 2;  // the interval of the last frame drawn
};

}  // namespace desktop
