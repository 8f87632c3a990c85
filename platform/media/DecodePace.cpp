#include "media/DecodePace.h"

#include <algorithm>

namespace media {

namespace {

// Gaps longer than this are pauses in the stream, not its frame interval.
constexpr double kLongestFrameInterval = 0.25;

}  // namespace

DecodePace::DecodePace(Settings settings)
    : settings_(settings), keptUpFor_(settings.keptUpFor) {}

void DecodePace::applied(const DecodeMode& mode) {
  // Times measured with other threads say nothing about these.
  if (mode.frameThreads != applied_.frameThreads) {
    window_.clear();
    windowStart_.reset();
    keptUpSince_.reset();
  }
  applied_ = mode;
}

void DecodePace::sampleDecoded(double arrival, double begin, double end) {
  if (lastArrival_) {
    const double gap = arrival - *lastArrival_;
    if (gap > 0 && gap < kLongestFrameInterval) {
      frameInterval_ = intervalMeasured_ ? frameInterval_ + 0.1 * (gap - frameInterval_) : gap;
      intervalMeasured_ = true;
    }
  }
  lastArrival_ = arrival;
  if (!windowStart_) windowStart_ = arrival;
  window_.push_back({arrival, std::max(0.0, end - begin)});
  while (window_.size() > 1 && arrival - window_.front().arrival > settings_.window) {
    window_.pop_front();
  }
  if (returnedAt_ && end - *returnedAt_ > settings_.longestWait) {
    // Slice threads alone have held for long: the next return waits the shortest time again.
    keptUpFor_ = settings_.keptUpFor;
    returnedAt_.reset();
  }
  if (arrival - *windowStart_ < settings_.window) return;

  // Against the stream time the window's samples cover, as they arrived.
  double busy = 0;
  for (const Decoded& d : window_) busy += d.seconds;
  const double load =
      busy / (window_.back().arrival - window_.front().arrival + frameInterval_);
  lastLoad_ = load;
  if (load >= settings_.behind) {
    behind(end);
    return;
  }
  if (load >= settings_.keptUp) {
    keptUpSince_.reset();
    return;
  }
  if (!keptUpSince_) keptUpSince_ = end;
  const double kept = end - *keptUpSince_;
  // Frame threads that keep up carry the stream without the loss of picture quality.
  if (wanted_.fast && applied_.frameThreads > 0 && kept >= settings_.window) wanted_.fast = false;
  if (kept >= keptUpFor_ && wanted_ != DecodeMode{}) {
    wanted_ = {};
    returnedAt_ = end;
    keptUpSince_.reset();
  }
}

void DecodePace::behind(double now) {
  if (returnedAt_ && now - *returnedAt_ < keptUpFor_) {
    // The last return to slice threads did not hold: wait longer before the next.
    keptUpFor_ = std::min(settings_.longestWait, keptUpFor_ * 2);
  }
  returnedAt_.reset();
  keptUpSince_.reset();
  wanted_.fast = true;
  if (wanted_.frameThreads < applied_.frameThreads) {
    // A return to fewer threads was still waiting for its sync sample: it is called off.
    wanted_.frameThreads = applied_.frameThreads;
  } else if (wanted_.frameThreads == applied_.frameThreads) {
    const int most = std::min(settings_.cores, settings_.mostFrameThreads);
    const int next = wanted_.frameThreads == 0 ? 2 : wanted_.frameThreads + 1;
    if (next <= most) wanted_.frameThreads = next;
  }
  // The next verdict comes from a whole window measured with the fast settings.
  window_.clear();
  windowStart_.reset();
}

}  // namespace media
