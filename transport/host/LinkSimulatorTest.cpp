#include <gtest/gtest.h>

#include "SessionFixture.h"

namespace ferrolink::testing {
namespace {

using LinkMetricsTest = SessionFixture;

TEST_F(LinkMetricsTest, RoundTripAndReceiveSpeedAreMeasuredOnTheSimulatedPath) {
  connect("office-pc", "1234", "rtt_ms = 40\njitter_ms = 10\n");
  uint32_t rtt = 0, variance = 0;
  ASSERT_TRUE(waitFor(
      [&](const Record& r) { return r.frames.size() >= 10 && vivuv_rtt(&rtt, &variance) != 0; }));
  // A pong cannot come before its simulated delay.
  EXPECT_GE(rtt, 40u);
  EXPECT_GT(variance, 0u);
  NetInfo info{};
  vivuv_get_net_info(&info);
  EXPECT_GE(info.rtt, 40u);
  EXPECT_EQ(info.lostPackets, 0u);
  Record r = recorder().snapshot();
  int64_t sent = 0;
  for (const auto& f : r.frames) sent += f.fullLength;
  EXPECT_GT(info.receiveBytesPerSecond, 0u);
  // Only what reached the client counts, and only once.
  EXPECT_LE(info.receiveBytesPerSecond, sent + int64_t(r.audioBlocks.size()) * 1920);
}

TEST_F(LinkMetricsTest, SimulatedPacketLossIsCounted) {
  connect("office-pc", "1234", "packet_loss = 50\n");
  ASSERT_TRUE(waitForFrames(10));
  NetInfo info{};
  vivuv_get_net_info(&info);
  EXPECT_GT(info.lostPackets, 0u);
  // The host resends lost packets, so the picture still arrives whole.
  Record r = recorder().snapshot();
  for (size_t i = 1; i < r.frames.size(); ++i) {
    EXPECT_EQ(r.frames[i].number, r.frames[i - 1].number + 1);
  }
}

}  // namespace
}  // namespace ferrolink::testing
