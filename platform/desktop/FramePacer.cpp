#include "desktop/FramePacer.h"

#include <algorithm>

#include "base/Clock.h"

namespace desktop {

namespace {

// Early by less than this still counts as due, so that a wake-up rounded a little short does not
// cost a second wait.
constexpr double kSlack = 0.0005;

// The share of a refresh interval each frame reserves. A little under one, so that the rate the
// pacer allows is a little above the display's: a source that runs slightly fast (a host whose
// clock is ahead of ours), or one frame drawn for something else between two pictures, would
// otherwise keep every later picture waiting for good; this way the reservations fall back onto
// the pictures' own arrival within a few frames.
constexpr double kReserved = 0.95;

}  // namespace

FramePacer::FramePacer(std::function<bool()> needsFrame, std::function<void()> drawFrame)
    : needsFrame_(std::move(needsFrame)), drawFrame_(std::move(drawFrame)) {}

void FramePacer::setFramesPerSecond(double rate) {
  if (!(rate >= 1)) return;
  rate_ = rate;
}

bool FramePacer::noteNeed(double now) {
  if (!needsFrame_ || !needsFrame_()) {
    neededSince_.reset();
    return false;
  }
  if (!neededSince_) neededSince_ = now;
  return true;
}

double FramePacer::earliestFrame() const {
  if (!lastFrame_) return 0;
  // Half an interval after the last frame, and at most one interval ahead of the reservations.
  return std::max(*lastFrame_ + 0.5 / rate_, reservedUntil_ - 1 / rate_);
}

double FramePacer::prepare(std::vector<pollfd>& fds) {
  const double now = base::Clock::now();
  if (!noteNeed(now)) return base::RunLoop::kNoLimit;
  return std::max(0.0, earliestFrame() - now);
}

bool FramePacer::dispatch(std::span<const pollfd> fds) {
  const double now = base::Clock::now();
  if (!noteNeed(now)) return false;
  if (earliestFrame() > now + kSlack) return false;
  // The frame reserves the interval from when it was needed (or from the end of the last
  // reservation, if that is later): a frame the loop got to late takes no time from the next.
  reservedUntil_ = std::max(reservedUntil_, *neededSince_) + kReserved / rate_;
  lastFrame_ = now;
  neededSince_.reset();
  if (drawFrame_) drawFrame_();
  return true;
}

}  // namespace desktop
