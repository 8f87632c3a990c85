#include <gtest/gtest.h>

#include "SessionFixture.h"
#include "TestDecoder.h"

namespace ferrolink::testing {
namespace {

std::vector<std::string> after(const std::vector<std::string>& timeline, const std::string& mark) {
  auto it = std::find(timeline.begin(), timeline.end(), mark);
  return it == timeline.end() ? std::vector<std::string>{}
                              : std::vector<std::string>(it, timeline.end());
}

struct HostEndCase {
  const char* name;
  const char* serviceId;
  const char* config;
  std::function<void()> trigger;
  bool closedByHost;

  friend void PrintTo(const HostEndCase& c, std::ostream* out) { *out << c.name; }
};

class HostEndTest : public SessionFixture, public ::testing::WithParamInterface<HostEndCase> {};

TEST_P(HostEndTest, HostSideEndReachesTheClientAsADisconnect) {
  const HostEndCase& c = GetParam();
  // A host of its own each time: a shut-down host stays offline for the rest of the process.
  connect(uniqueServiceId(c.serviceId), "1234", c.config);
  ASSERT_TRUE(waitForFrames(1));
  if (c.trigger) c.trigger();
  ASSERT_TRUE(waitFor([](const Record& r) { return !r.disconnects.empty(); }));
  close();
  Record r = recorder().snapshot();
  EXPECT_EQ(r.disconnects, std::vector<std::string>{"client-1"});
  std::vector<std::string> tail = after(r.timeline, "event 0x2007");
  // The client's close still stops both streams after the host has gone.
  std::vector<std::string> expected = {"event 0x2007", "disconnect", "video stop", "audio stop"};
  if (c.closedByHost) expected.insert(expected.begin() + 1, "event 0x2004");
  std::erase_if(tail,
                [](const std::string& t) { return t == "video start" || t == "audio start"; });
  EXPECT_EQ(tail, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, HostEndTest,
    ::testing::Values(
        HostEndCase{"ClosedAfterConfiguredTime", "office-pc", "close_after = 0.3\n", nullptr, true},
        HostEndCase{"LinkLoss", "office-pc", "link_loss_after = 0.3\n", nullptr, false},
        HostEndCase{"Reboot", "office-pc", "", [] { vivuv_do_hotkeys_function(4); }, true},
        HostEndCase{"ShutDown", "office-pc", "", [] { vivuv_do_hotkeys_function(5); }, true}),
    [](const ::testing::TestParamInfo<HostEndCase>& info) { return info.param.name; });

using HostFunctionTest = SessionFixture;

TEST_F(HostFunctionTest, RebootedHostTakesConnectionsAgainAndAShutDownOneIsOffline) {
  struct Case {
    const char* serviceId;
    int32_t hotkey;
    const char* scene;
    uint32_t nextConnect;
  };
  for (const Case& c :
       {Case{"reboot-test-pc", 4, "restarting", FERROLINK_EVENT_CONNECTED},
        Case{"shutdown-test-pc", 5, "shutting-down", FERROLINK_EVENT_DEVICE_OFFLINE}}) {
    SCOPED_TRACE(c.serviceId);
    // A shut-down host stays down for the rest of the process.
    std::string serviceId = uniqueServiceId(c.serviceId);
    recorder().reset();
    connect(serviceId, "1234", "log_state = on\n");
    ASSERT_TRUE(waitForFrames(1));
    vivuv_do_hotkeys_function(c.hotkey);
    ASSERT_TRUE(waitFor([&](const Record& r) {
      return r.state.find(std::string("\"mode\":\"") + c.scene + "\"") != std::string::npos;
    }));
    ASSERT_TRUE(waitFor([](const Record& r) { return !r.disconnects.empty(); }));
    close();
    recorder().reset();
    connect(serviceId);
    ASSERT_TRUE(waitFor([&](const Record& r) { return hasEvent(r, c.nextConnect); }));
    close();
  }
}

TEST_F(HostFunctionTest, EachMonitorSwitchIsAnnouncedOnceTheSceneChanged) {
  connect("office-pc", "1234", "log_state = on\n");
  ASSERT_TRUE(waitForFrames(1));
  vivuv_switch_monitor_capture(2);
  vivuv_switch_monitor_capture(3);  // not a monitor of this host
  ASSERT_TRUE(
      waitFor([](const Record& r) { return hasEvent(r, FERROLINK_EVENT_MONITOR_SWITCHED); }));
  EXPECT_NE(recorder().snapshot().state.find("\"monitor\":2"), std::string::npos);
  vivuv_switch_monitor_capture(1);
  ASSERT_TRUE(waitFor([](const Record& r) {
    return std::count(r.events.begin(), r.events.end(),
                      RecordedEvent{FERROLINK_EVENT_MONITOR_SWITCHED, 0, 0}) == 2;
  }));
  vivuv_switch_monitor_capture(0);
  close();
  Record r = recorder().snapshot();
  EXPECT_EQ(std::count(r.events.begin(), r.events.end(),
                       RecordedEvent{FERROLINK_EVENT_MONITOR_SWITCHED, 0, 0}),
            2);
}

using FaultTest = SessionFixture;

TEST_F(FaultTest, FrameLossLeavesEvenGapsCountsLostPacketsAndAsksForAKeyFrame) {
  connect("office-pc", "1234", "frame_loss = 25\n");
  // Until two gaps have come and the key frame asked for after the first: on a busy machine the
  // key frame can follow the first gap before the second one is due.
  ASSERT_TRUE(waitFor([](const Record& r) {
    uint32_t firstGap = 0;
    int seenGaps = 0;
    bool keyFrameAfterGap = false;
    for (size_t i = 1; i < r.frames.size(); ++i) {
      if (r.frames[i].number != r.frames[i - 1].number + 1) {
        ++seenGaps;
        if (!firstGap) firstGap = r.frames[i].number;
      }
      if (firstGap && r.frames[i].number > firstGap && r.frames[i].type == 1) {
        keyFrameAfterGap = true;
      }
    }
    return seenGaps >= 2 && keyFrameAfterGap;
  }));
  Record r = recorder().snapshot();
  int gaps = 0;
  for (size_t i = 1; i < r.frames.size(); ++i) {
    uint32_t step = r.frames[i].number - r.frames[i - 1].number;
    EXPECT_TRUE(step == 1 || step == 2) << "frame " << r.frames[i].number;
    gaps += step == 2;
    // Key frames are never the ones lost.
    if (step == 2) {
      EXPECT_NE(r.frames[i - 1].type, 1u);
    }
  }
  EXPECT_GE(gaps, 2);
  NetInfo info{};
  vivuv_get_net_info(&info);
  EXPECT_GT(info.lostPackets, 0u);
}

TEST_F(FaultTest, CorruptFrameBreaksOnlyThatFrame) {
  connect("office-pc", "1234", "corrupt_frame = 3\n");
  ASSERT_TRUE(waitForFrames(3));
  Record r = recorder().snapshot();
  TestDecoder decoder(FERROLINK_VIDEO_FORMAT_H264);
  decoder.decode(r.frames[0]);
  decoder.decode(r.frames[1]);
  EXPECT_EQ(decoder.errors(), 0);
  // Still a well-formed key frame: parameter sets, start codes and lengths intact.
  const RecordedFrame& bad = r.frames[2];
  EXPECT_EQ(bad.number, 3u);
  EXPECT_EQ(bad.type, 1u);
  ASSERT_EQ(bad.buffers.size(), 3u);
  int32_t total = 0;
  for (const auto& b : bad.buffers) {
    EXPECT_EQ(std::vector<uint8_t>(b.bytes.begin(), b.bytes.begin() + 4),
              (std::vector<uint8_t>{0, 0, 0, 1}));
    total += static_cast<int32_t>(b.bytes.size());
  }
  EXPECT_EQ(bad.fullLength, total);
  decoder.decode(bad);
  decoder.finish();
  EXPECT_GT(decoder.errors(), 0);
}

}  // namespace
}  // namespace ferrolink::testing
