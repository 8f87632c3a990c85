// The simulated network between host and client: ping delays with jitter, packet loss, and the
// traffic actually delivered, from which the round trip and receive speed are measured.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>

#include <ferrolink/ferrolink.h>

namespace ferrolink {

class LinkSimulator {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kPacketBytes = 1200;

  LinkSimulator(double rttMs, double jitterMs, double packetLossPercent);

  // How long the next ping's answer takes on the simulated path.
  Clock::duration nextPingDelay();
  // One measured round trip, from the ping's send time to the moment its answer was handled.
  void addRoundTrip(Clock::duration measured);

  // Bytes that reached the client; counts the packets the simulated loss hits (they were sent
  // again, so the bytes still arrive).
  void delivered(size_t bytes, Clock::time_point now);
  // A frame lost on the way: all its packets count as lost.
  void lost(size_t bytes);

  // False until the first round trip is measured.
  bool roundTrip(uint32_t* rttMs, uint32_t* varianceMs) const;
  NetInfo netInfo(Clock::time_point now) const;

  static uint32_t packetsFor(size_t bytes) {
    return static_cast<uint32_t>((bytes + kPacketBytes - 1) / kPacketBytes);
  }

 private:
  struct Delivery {
    Clock::time_point at;
    size_t bytes;
  };

  const double rttMs_;
  const double jitterMs_;
  const double lossPercent_;

  mutable std::mutex mutex_;
  std::mt19937 random_{std::random_device{}()};
  double lossCredit_ = 0;
  bool measured_ = false;
  double smoothedMs_ = 0;
  double varianceMs_ = 0;
  uint32_t lostPackets_ = 0;
  std::deque<Delivery> window_;  // the last second of deliveries
};

}  // namespace ferrolink
