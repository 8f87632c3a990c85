#include "desktop/FramePacer.h"

#include <algorithm>

#include "base/Clock.h"

namespace desktop {

namespace {

// Early by less than this still counts as due, so that a wake-up rounded a little short does not
// cost a second wait.
constexpr double kSlack = 0.0005;

}  // namespace

FramePacer::FramePacer(std::function<bool()> needsFrame, std::function<void()> drawFrame)
    : needsFrame_(std::move(needsFrame)), drawFrame_(std::move(drawFrame)) {}

void FramePacer::setFramesPerSecond(double rate) {
  if (rate >= 1) rate_ = rate;
}

double FramePacer::prepare(std::vector<pollfd>& fds) {
  if (!needsFrame_ || !needsFrame_()) return base::RunLoop::kNoLimit;
  return std::max(0.0, lastFrame_ + 1.0 / rate_ - base::Clock::now());
}

bool FramePacer::dispatch(std::span<const pollfd> fds) {
  const double now = base::Clock::now();
  if (now + kSlack < lastFrame_ + 1.0 / rate_) return false;
  if (!needsFrame_ || !needsFrame_()) return false;
  lastFrame_ = now;
  if (drawFrame_) drawFrame_();
  return true;
}

}  // namespace desktop
