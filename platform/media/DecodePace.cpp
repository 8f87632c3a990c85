#include "media/DecodePace.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace media {

namespace {

// A gap longer than this is a pause in the stream (or a stall before a burst of samples): it
// counts as this long.
constexpr double kLongestFrameInterval = 0.25;
// The mean is over this many recent gaps, and taken once this many were seen.
constexpr size_t kIntervalGaps = 32;
constexpr size_t kGapsToMeasure = 8;

}  // namespace

int availableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return int(std::max(1u, std::thread::hardware_concurrency()));
}

void FrameIntervalMeter::arrived(double time) {
  if (last_ && time >= *last_) {
    const double gap = std::min(time - *last_, kLongestFrameInterval);
    gaps_.push_back(gap);
    sum_ += gap;
    if (gaps_.size() > kIntervalGaps) {
      sum_ -= gaps_.front();
      gaps_.pop_front();
    }
    if (gaps_.size() >= kGapsToMeasure && sum_ > 0) {
      interval_ = sum_ / double(gaps_.size());
      measured_ = true;
    }
  }
  last_ = time;
}

DecodePace::DecodePace(Settings settings) : settings_(settings), keptUpFor_(settings.keptUpFor) {}

void DecodePace::applied(const DecodeMode& mode) {
  // Times measured with other threads say nothing about these.
  if (mode.frameThreads != applied_.frameThreads) {
    window_.clear();
    windowStart_.reset();
    keptUpSince_.reset();
    returnClock_.reset();
  }
  applied_ = mode;
}

void DecodePace::sampleDecoded(double arrival, double begin, double end,
                               std::optional<double> threadSeconds, bool opened) {
  interval_.arrived(arrival);
  // Opening the decoder (and its threads) is no measure of the stream.
  if (opened) return;
  if (!windowStart_) windowStart_ = arrival;
  window_.push_back({arrival, std::max(0.0, end - begin), threadSeconds});
  while (window_.size() > 1 && arrival - window_.front().arrival > settings_.window) {
    window_.pop_front();
  }
  if (returnedAt_ && end - *returnedAt_ > settings_.longestWait) {
    // Slice threads alone have held for long: the next return waits the shortest time again.
    keptUpFor_ = settings_.keptUpFor;
    returnedAt_.reset();
  }
  if (arrival - *windowStart_ < settings_.window) return;

  // Against the stream time the window's samples cover, as they arrived. The dearest sample
  // counts as an average one: a key frame or a single stall is no sign of falling behind.
  const double span = window_.back().arrival - window_.front().arrival + interval_.interval();
  double busy = 0;
  double dearest = 0;
  double threads = 0;
  bool threadsKnown = true;
  for (const Decoded& d : window_) {
    busy += d.seconds;
    dearest = std::max(dearest, d.seconds);
    threadsKnown = threadsKnown && d.threadSeconds;
    if (d.threadSeconds) threads += *d.threadSeconds;
  }
  const double load = busy / span;
  lastLoad_ = load;
  lastSliceLoad_.reset();
  if (threadsKnown) lastSliceLoad_ = threads / span;
  const size_t n = window_.size();
  const double steady = n > 1 ? (busy - dearest) * double(n) / double(n - 1) / span : load;
  if (steady >= settings_.behind) {
    behind(end);
    return;
  }
  // With frame threads, a call's time says little of what slice threads alone would take:
  // the decoding threads' time does.
  const bool sliceWouldKeepUp =
      applied_.frameThreads == 0 || (lastSliceLoad_ && *lastSliceLoad_ < settings_.sliceReturn);
  if (load >= settings_.keptUp) {
    keptUpSince_.reset();
    return;
  }
  if (!keptUpSince_) keptUpSince_ = end;
  const double kept = end - *keptUpSince_;
  // Frame threads that keep up carry the stream without the loss of picture quality.
  if (wanted_.fast && applied_.frameThreads > 0 && kept >= settings_.window) wanted_.fast = false;
  if (!sliceWouldKeepUp) {
    // Frame threads keep up, slice threads alone would not: no return yet.
    returnClock_.reset();
    return;
  }
  if (!returnClock_) returnClock_ = end;
  if (end - *returnClock_ >= keptUpFor_ && kept >= keptUpFor_ && wanted_ != DecodeMode{}) {
    wanted_ = {};
    returnedAt_ = end;
    keptUpSince_.reset();
    returnClock_.reset();
  }
}

void DecodePace::behind(double now) {
  if (returnedAt_ && now - *returnedAt_ < keptUpFor_) {
    // The last return to slice threads did not hold: wait longer before the next.
    keptUpFor_ = std::min(settings_.longestWait, keptUpFor_ * 2);
  }
  returnedAt_.reset();
  keptUpSince_.reset();
  returnClock_.reset();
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
