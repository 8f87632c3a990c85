// Draws frames at the display's rate, and only when there is something new to show. A run-loop
// source rather than a timer: it asks before every wait whether a frame is due, so the loop sleeps
// without a deadline while nothing changes, and a change made anywhere on the loop (a task, a
// timer, input) is on screen by the next refresh.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "base/RunLoop.h"

namespace desktop {

class FramePacer : public base::RunLoop::Source {
 public:
  FramePacer(std::function<bool()> needsFrame, std::function<void()> drawFrame);

  // The display's refresh rate: frames follow a grid of 1/rate, each drawn on the first turn of
  // the loop from a quarter period before its grid time; never more than `rate` a second and never
  // less than half a period apart.
  void setFramesPerSecond(double rate);
  double framesPerSecond() const { return rate_; }

  double prepare(std::vector<pollfd>& fds) override;
  bool dispatch(std::span<const pollfd> fds) override;

 private:
  std::function<bool()> needsFrame_;
  std::function<void()> drawFrame_;
  double rate_ = 60;
  double next_ = -1e300;  // when the next frame may be drawn
};

}  // namespace desktop
