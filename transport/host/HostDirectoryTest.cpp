#include <gtest/gtest.h>

#include "SessionFixture.h"

namespace ferrolink::testing {
namespace {

constexpr uint32_t kConnecting = FERROLINK_EVENT_CONNECTING;

struct HandshakeCase {
  const char* name;
  const char* serviceId;
  const char* token;
  const char* config;
  std::vector<RecordedEvent> events;

  friend void PrintTo(const HandshakeCase& c, std::ostream* out) { *out << c.name; }
};

class HandshakeTest : public SessionFixture, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(HandshakeTest, EndsWithTheEventsItsRulesChoose) {
  const HandshakeCase& c = GetParam();
  connect(c.serviceId, c.token, c.config);
  uint32_t last = c.events.back().type;
  bool connected = last == FERROLINK_EVENT_HOST_OS;
  ASSERT_TRUE(waitFor([&](const Record& r) {
    // Media flows only on a session that connected.
    return hasEvent(r, last) && (!connected || !r.videoStarts.empty());
  }));
  close();
  Record r = recorder().snapshot();
  EXPECT_EQ(r.events, c.events);
  EXPECT_EQ(r.videoStarts.empty(), !connected);
  EXPECT_EQ(r.connected, connected ? 1 : 0);
  EXPECT_TRUE(r.disconnects.empty());
}

const RecordedEvent kStart{kConnecting, 0, 0};
const RecordedEvent kWindows{FERROLINK_EVENT_HOST_OS, 3, 0};
const RecordedEvent kMac{FERROLINK_EVENT_HOST_OS, 2, 0};
const RecordedEvent kDirect{FERROLINK_EVENT_CONNECTED, 0, 0};
const RecordedEvent kWrongCode{FERROLINK_EVENT_AUTH_FAILED, 0, 0};
const RecordedEvent kOffline{FERROLINK_EVENT_DEVICE_OFFLINE, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Rules, HandshakeTest,
    ::testing::Values(
        HandshakeCase{"Direct", "office-pc", "1234", "", {kStart, kDirect, kWindows}},
        HandshakeCase{"RelayWord", "office-relay1", "1234", "", {kStart, {0x1001, 0, 0}, kWindows}},
        HandshakeCase{"RelayConfigured",
                      "office-pc",
                      "1234",
                      "path = relay2\n",
                      {kStart, {0x1002, 0, 0}, kWindows}},
        HandshakeCase{"MacWord", "mac-mini", "1234", "", {kStart, kDirect, kMac}},
        HandshakeCase{
            "HostOsConfigured", "office-pc", "1234", "host_os = 2\n", {kStart, kDirect, kMac}},
        HandshakeCase{"WrongCodeToken", "office-pc", "wrong-code", "", {kStart, kWrongCode}},
        HandshakeCase{"EmptyToken", "office-pc", "", "", {kStart, kWrongCode}},
        HandshakeCase{"CodeMismatch", "office-pc", "1111", "code = 2222\n", {kStart, kWrongCode}},
        HandshakeCase{
            "CodeMatch", "office-pc", "2222", "code = 2222\n", {kStart, kDirect, kWindows}},
        HandshakeCase{"OfflineWord", "offline-pc", "1234", "", {kStart, kOffline}},
        // An unreachable host cannot check the code.
        HandshakeCase{"OfflineBeforeCode", "offline-pc", "wrong", "", {kStart, kOffline}},
        HandshakeCase{"NoServiceId", "", "1234", "", {kStart, kOffline}},
        HandshakeCase{"SectionForThisService",
                      "office-pc",
                      "1234",
                      "[service office-pc]\noffline = yes\n",
                      {kStart, kOffline}},
        HandshakeCase{"SectionForAnotherService",
                      "office-pc",
                      "1234",
                      "[service other-pc]\noffline = yes\n",
                      {kStart, kDirect, kWindows}},
        // A mistyped configuration is reported in the log and otherwise ignored.
        HandshakeCase{"BadLinesIgnored",
                      "office-pc",
                      "1234",
                      "path = sideways\nnonsense\n",
                      {kStart, kDirect, kWindows}}),
    [](const ::testing::TestParamInfo<HandshakeCase>& info) { return info.param.name; });

using HandshakeDetailsTest = SessionFixture;

TEST_F(HandshakeDetailsTest, ConnectedHostReportsItsNameAndTheConfigurationWarnings) {
  connect("office-pc", "1234", "host_name = Studio\nfps = fast\n");
  ASSERT_TRUE(waitFor([](const Record& r) { return !r.hostNames.empty(); }));
  Record r = recorder().snapshot();
  EXPECT_EQ(r.hostNames, std::vector<std::string>{"Studio"});
  bool warned = false;
  for (const auto& line : r.logs) warned |= line.find("'fast' for fps") != std::string::npos;
  EXPECT_TRUE(warned);
}

TEST_F(HandshakeDetailsTest, EnvironmentOverridesTheFile) {
  config_.emplace(kSmallHost + "host_os = 2\n");
  setenv("FERROLINK_HOST_HOST_OS", "7", 1);
  params_ = recorder().params("office-pc", "1234", FERROLINK_VIDEO_FORMAT_H264);
  ASSERT_EQ(vivuv_connect(&params_), 0);
  unsetenv("FERROLINK_HOST_HOST_OS");
  ASSERT_TRUE(waitFor([](const Record& r) { return hasEvent(r, FERROLINK_EVENT_HOST_OS); }));
  EXPECT_EQ(recorder().snapshot().events.back(), (RecordedEvent{FERROLINK_EVENT_HOST_OS, 7, 0}));
}

TEST_F(HandshakeDetailsTest, CloseDuringTheHandshakeEndsItAtOnce) {
  connect("office-pc", "1234", "handshake_ms = 60000\n");
  ASSERT_TRUE(waitFor([](const Record& r) { return hasEvent(r, kConnecting); }));
  close();
  Record r = recorder().snapshot();
  EXPECT_EQ(r.events, std::vector<RecordedEvent>{kStart});
  EXPECT_TRUE(r.videoStarts.empty());
  EXPECT_TRUE(r.audioStarts.empty());
  EXPECT_EQ(CallbackRecorder::liveSessionThreads(), 0);
}

TEST_F(HandshakeDetailsTest, CloseRightAfterConnectLeavesNothingRunning) {
  connect("office-pc");
  close();
  EXPECT_EQ(CallbackRecorder::liveSessionThreads(), 0);
  EXPECT_EQ(recorder().lateCallbacks(), 0);
}

}  // namespace
}  // namespace ferrolink::testing
