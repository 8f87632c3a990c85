#include "desktop/FramePacer.h"

#include <algorithm>

#include "base/Clock.h"

namespace desktop {

namespace {

// Early by less than this still counts as due, so that a wake-up rounded a little short does not
// cost a second wait.
constexpr double kSlack = 0.0005;
// How far from its grid time, in periods, a frame may be drawn and keep the grid. Frames are so
// never less than half a period apart.
constexpr double kEarly = 0.25;

}  // namespace

FramePacer::FramePacer(std::function<bool()> needsFrame, std::function<void()> drawFrame)
    : needsFrame_(std::move(needsFrame)), drawFrame_(std::move(drawFrame)) {}

void FramePacer::setFramesPerSecond(double rate) {
  if (rate >= 1) rate_ = rate;
}

double FramePacer::prepare(std::vector<pollfd>& fds) {
  if (!needsFrame_ || !needsFrame_()) return base::RunLoop::kNoLimit;
  return std::max(0.0, next_ - kEarly / rate_ - base::Clock::now());
}

bool FramePacer::dispatch(std::span<const pollfd> fds) {
  const double now = base::Clock::now();
  const double period = 1.0 / rate_;
  if (now + kSlack < next_ - kEarly * period) return false;
  if (!needsFrame_ || !needsFrame_()) return false;
  // A frame drawn a little off its time (the loop was busy, a picture came a little early or
  // late) keeps the grid, so the difference does not carry over into every later frame; one
  // drawn later than that starts a new grid.
  next_ = now < next_ + kEarly * period ? next_ + period : now + period;
  if (drawFrame_) drawFrame_();
  return true;
}

}  // namespace desktop
