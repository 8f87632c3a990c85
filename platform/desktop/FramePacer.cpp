#include "desktop/FramePacer.h"

#include <algorithm>
#include <cmath>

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
  if (!(rate >= 1)) return;
  // The last frame's interval, in the new intervals.
  if (lastInterval_ > INT64_MIN / 2) {
    lastInterval_ = static_cast<int64_t>(std::floor(static_cast<double>(lastInterval_) / rate_ * rate));
  }
  rate_ = rate;
}

int64_t FramePacer::intervalAt(double time) const {
  return static_cast<int64_t>(std::floor(time * rate_));
}

bool FramePacer::noteNeed(double now) {
  if (!needsFrame_ || !needsFrame_()) {
    neededSince_.reset();
    return false;
  }
  if (!neededSince_) neededSince_ = now;
  return true;
}

int64_t FramePacer::intervalForNeed() const {
  return std::max(intervalAt(*neededSince_), lastInterval_ + 1);
}

double FramePacer::prepare(std::vector<pollfd>& fds) {
  const double now = base::Clock::now();
  if (!noteNeed(now)) return base::RunLoop::kNoLimit;
  return std::max(0.0, static_cast<double>(intervalForNeed()) / rate_ - now);
}

bool FramePacer::dispatch(std::span<const pollfd> fds) {
  const double now = base::Clock::now();
  if (!noteNeed(now)) return false;
  // The frame goes into the interval in which the change became needed, or the first one after
  // the last frame's; never into one still to come.
  const int64_t interval = intervalForNeed();
  if (interval > intervalAt(now + kSlack)) return false;
  lastInterval_ = interval;
  neededSince_.reset();
  if (drawFrame_) drawFrame_();
  return true;
}

}  // namespace desktop
