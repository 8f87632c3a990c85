#include "LinkSimulator.h"

#include <algorithm>
#include <cmath>

namespace ferrolink {

LinkSimulator::LinkSimulator(double rttMs, double jitterMs, double packetLossPercent)
    : rttMs_(rttMs), jitterMs_(jitterMs), lossPercent_(packetLossPercent) {}

LinkSimulator::Clock::duration LinkSimulator::nextPingDelay() {
  std::lock_guard lock(mutex_);
  std::uniform_real_distribution<double> jitter(0, jitterMs_);
  double ms = rttMs_ + jitter(random_);
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
}

void LinkSimulator::addRoundTrip(Clock::duration measured) {
  double ms = std::chrono::duration<double, std::milli>(measured).count();
  std::lock_guard lock(mutex_);
  // The usual smoothed round trip and mean deviation, with gains 1/8 and 1/4.
  if (!measured_) {
    smoothedMs_ = ms;
    varianceMs_ = ms / 2;
    measured_ = true;
    return;
  }
  varianceMs_ += (std::abs(ms - smoothedMs_) - varianceMs_) / 4;
  smoothedMs_ += (ms - smoothedMs_) / 8;
}

void LinkSimulator::delivered(size_t bytes, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // Loss is spread evenly rather than drawn at random, so that a configured rate shows at once.
  lossCredit_ += packetsFor(bytes) * lossPercent_ / 100;
  auto whole = static_cast<uint32_t>(lossCredit_);
  lostPackets_ += whole;
  lossCredit_ -= whole;
  window_.push_back({now, bytes});
  while (!window_.empty() && now - window_.front().at > std::chrono::seconds(1)) {
    window_.pop_front();
  }
}

void LinkSimulator::lost(size_t bytes) {
  std::lock_guard lock(mutex_);
  lostPackets_ += packetsFor(bytes);
}

bool LinkSimulator::roundTrip(uint32_t* rttMs, uint32_t* varianceMs) const {
  std::lock_guard lock(mutex_);
  *rttMs = measured_ ? static_cast<uint32_t>(std::lround(smoothedMs_)) : 0;
  *varianceMs = measured_ ? static_cast<uint32_t>(std::lround(varianceMs_)) : 0;
  return measured_;
}

NetInfo LinkSimulator::netInfo(Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  NetInfo info{};
  info.rtt = measured_ ? static_cast<uint32_t>(std::lround(smoothedMs_)) : 0;
  info.lostPackets = lostPackets_;
  size_t bytes = 0;
  for (const Delivery& d : window_) {
    if (now - d.at <= std::chrono::seconds(1)) bytes += d.bytes;
  }
  info.receiveBytesPerSecond = static_cast<uint32_t>(std::min<size_t>(bytes, UINT32_MAX));
  return info;
}

}  // namespace ferrolink
