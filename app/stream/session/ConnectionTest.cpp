#include "stream/session/Connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/KeyValueStore.h"
#include "base/test/ScopedTempContainer.h"
#include "base/test/TaskEnvironment.h"
#include "ferrolink/RecordingTransport.h"
#include "media/testing/TestEncoder.h"
#include "stream/session/DeviceConfirmStreamConfigModel.h"
#include "stream/session/TransportLibrary.h"
#include "stream/session/VideoDecoderRenderer.h"
#include "stream/session/testing/DecodeUnitBuilder.h"
#include "stream/session/testing/RecordingConnectionCallbacks.h"
#include "stream/session/testing/RecordingPageEventSink.h"
#include "stream/settings/Settings.h"
#include "ui/view/View.h"

namespace farview {
namespace {

using ferrolink::testing::RecordingTransport;
using testing::DecodeUnitBuilder;
using testing::RecordingConnectionCallbacks;
using testing::RecordingPageEventSink;

constexpr char kServiceId[] = "kelvo018svc";

std::vector<uint8_t> withStartCode(const std::vector<uint8_t>& unit) {
  std::vector<uint8_t> bytes(unit.size() + 4, 0);
  bytes[3] = 1;
  std::copy(unit.begin(), unit.end(), bytes.begin() + 4);
  return bytes;
}

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base::KeyValueStore::resetForTesting();
    base::KeyValueStore::initialize({}, base::KeyValueStoreLogLevel::None);
    store_ = base::KeyValueStore::defaultStore();
    ASSERT_TRUE(store_);
    ASSERT_TRUE(store_->setString(kServiceId, DLCCurrentConnectServiceId));
    PageEventSink::setShared(sink_);
  }

  void TearDown() override {
    // Every session closed, so that no test's receivers stay process-wide.
    for (auto& connection : connections_) connection->terminate();
    env_.runUntilIdle();
    PageEventSink::setShared(nullptr);
    store_.reset();
    base::KeyValueStore::resetForTesting();
  }

  std::shared_ptr<DeviceConfirmStreamConfigModel> identity(const std::string& clientId = "client",
                                                           const std::string& token = "1234") {
    auto model = std::make_shared<DeviceConfirmStreamConfigModel>();
    model->setClientId(clientId);
    model->setServiceId(kServiceId);
    model->setToken(token);
    return model;
  }

  std::shared_ptr<Connection> makeConnection(StreamConfiguration config = {1280, 720, 60}) {
    auto connection = std::make_shared<Connection>(config, renderer_, callbacks_);
    connections_.push_back(connection);
    return connection;
  }

  // Runs the connection's body here, as its queue would.
  std::shared_ptr<Connection> connect(StreamConfiguration config = {1280, 720, 60},
                                      std::shared_ptr<StreamConfigProtocol> model = nullptr) {
    auto connection = makeConnection(config);
    connection->setStreamConfigModel(model ? model : identity());
    connection->start();
    return connection;
  }

  void storeSettings(const std::function<void(Settings&)>& change) {
    Settings settings;
    change(settings);
    ASSERT_TRUE(settings.storeSettings());
  }

  std::vector<std::vector<int64_t>> argsOf(const std::string& function) const {
    std::vector<std::vector<int64_t>> args;
    for (const auto& call : fake_.calls(function)) args.push_back(call.args);
    return args;
  }

  base::test::TaskEnvironment env_;
  base::test::ScopedTempContainer container_;
  std::shared_ptr<base::KeyValueStore> store_;
  RecordingTransport fake_;
  ScopedTransport scopedTransport_{RecordingTransport::functions()};
  std::shared_ptr<ui::View> view_ = std::make_shared<ui::View>(gfx::Rect(0, 0, 1280, 720));
  std::shared_ptr<RecordingConnectionCallbacks> callbacks_ =
      std::make_shared<RecordingConnectionCallbacks>();
  std::shared_ptr<VideoDecoderRenderer> renderer_ = VideoDecoderRenderer::create(view_, callbacks_);
  std::shared_ptr<RecordingPageEventSink> sink_ = std::make_shared<RecordingPageEventSink>();
  std::vector<std::shared_ptr<Connection>> connections_;
};

TEST_F(ConnectionTest, RecordCarriesTheIdentityAndTheWantedSize) {
  struct Case {
    const char* name;
    std::optional<int64_t> storedResolution;
    uint32_t width;
    uint32_t height;
  };
  const Case cases[] = {
      {"no stored resolution keeps the configured size", std::nullopt, 1280, 720},
      {"1", 1, 1280, 720},
      {"2", 2, 1920, 1080},
      {"3", 3, 2560, 1440},
      {"an unknown code keeps the configured size", 7, 1280, 720},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeSettings([&](Settings& s) { s.setResolution(c.storedResolution); });
    auto connection = connect({1280, 720, 120});
    auto recorded = fake_.lastCall("vivuv_connect");
    ASSERT_TRUE(recorded && recorded->params);
    const _StreamParams& p = *recorded->params;
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    EXPECT_EQ(p.refresh_rate, 60u) << "the wanted 120 is applied once the session is up";
    EXPECT_EQ(p.support_codecs, 256);
    EXPECT_STREQ(p.client_id, "client");
    EXPECT_STREQ(p.service_id, kServiceId);
    EXPECT_STREQ(p.auth_token, "1234");
    EXPECT_STREQ(p.os_version, "ios");
    EXPECT_EQ(p.ttl + p.min_port + p.max_port + p.enable_fec, 0u);
    EXPECT_TRUE(p.video_callbacks.on_start && p.video_callbacks.on_stop &&
                p.video_callbacks.on_play && p.video_callbacks.on_update_cursor);
    EXPECT_TRUE(p.audio_callbacks.on_start && p.audio_callbacks.on_stop &&
                p.audio_callbacks.on_play);
    EXPECT_TRUE(p.log_func && p.input_callbacks.on_switch_mouse_mode && p.on_connected &&
                p.on_disconnected && p.on_stream_event_ && p.on_controller_response);
    EXPECT_EQ(p.input_callbacks.on_update_clipboard, nullptr);
    EXPECT_EQ(p.on_remote_host_name, nullptr);
    EXPECT_EQ(p.on_net_stat, nullptr);
    EXPECT_EQ(p.video_callbacks.capabilities, 0);
    connection->terminate();
    env_.runUntilIdle();
    ASSERT_FALSE(fake_.hasSession());
  }
}

TEST_F(ConnectionTest, RecordStringsAreCutAtACharacterBoundary) {
  const std::string ascii40(40, 'a');
  std::string han11;
  for (int i = 0; i < 11; ++i) han11 += "中";  // 33 bytes
  std::string longToken(1100, 't');
  struct Case {
    const char* name;
    std::string clientId;
    std::string token;
    std::string expectedClientId;
    std::string expectedToken;
  };
  const Case cases[] = {
      {"40 ASCII characters keep 31", ascii40, "1234", ascii40.substr(0, 31), "1234"},
      {"a three-byte character that would be cut goes whole", han11, "1234", han11.substr(0, 30),
       "1234"},
      {"'x' + ten of them: 31 bytes fit exactly", "x" + han11.substr(0, 30), "1234",
       "x" + han11.substr(0, 30), "1234"},
      {"a token keeps 1023 bytes", "c", longToken, "c", longToken.substr(0, 1023)},
      {"text that is not UTF-8 goes in empty", "ab\xff", "\xc3", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = connect({1280, 720, 60}, identity(c.clientId, c.token));
    auto recorded = fake_.lastCall("vivuv_connect");
    ASSERT_TRUE(recorded && recorded->params);
    const _StreamParams& p = *recorded->params;
    EXPECT_EQ(std::string(p.client_id, strnlen(p.client_id, sizeof(p.client_id))),
              c.expectedClientId);
    EXPECT_EQ(p.client_id[sizeof(p.client_id) - 1], '\0');
    EXPECT_EQ(std::string(p.auth_token, strnlen(p.auth_token, sizeof(p.auth_token))),
              c.expectedToken);
    connection->terminate();
    env_.runUntilIdle();
  }
}

TEST_F(ConnectionTest, StreamEventsReachTheScreenAtOnceAndThePageLater) {
  struct Case {
    uint32_t event;
    std::string status;
    std::string failure;
    base::Value page;  // null when nothing goes to the page
  };
  const Case cases[] = {
      {0x1001, "中转", "", nullptr},
      {0x1002, "中转", "", nullptr},
      {0x1003,
       "直连",
       "",
       {{"action", 2000}, {"data", {{"eventid", 4099}, {"message", "连接成功"}}}}},
      {0x100a, "连接中", "", nullptr},
      {0x1006,
       "",
       "Auth Failed.",
       {{"action", 2002}, {"data", {{"eventid", 4102}, {"message", "验证码错误"}}}}},
      {0x2001,
       "",
       "Device Offline.",
       {{"action", 2002}, {"data", {{"eventid", 8193}, {"message", "设备离线"}}}}},
      {0x2004,
       "",
       "Closed By Host.",
       {{"action", 2002}, {"data", {{"eventid", 8196}, {"message", "远控已被主机关闭"}}}}},
      {1, "", "", nullptr},
      {0x9999, "", "", nullptr},
  };
  connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    callbacks_->clear();
    const size_t pageEventsBefore = sink_->payloads().size();
    ASSERT_TRUE(fake_.fireStreamEvent(c.event, 7, 9));

    EXPECT_EQ(callbacks_->texts("streamConnectionStatusChanged"),
              c.status.empty() ? std::vector<std::string>{} : std::vector{c.status});
    EXPECT_EQ(callbacks_->texts("launchFailed"),
              c.failure.empty() ? std::vector<std::string>{} : std::vector{c.failure});
    env_.fastForwardBy(0.29);
    EXPECT_EQ(sink_->payloads().size(), pageEventsBefore);
    env_.fastForwardBy(0.01);
    auto payloads = sink_->payloads();
    if (c.page.is_null()) {
      EXPECT_EQ(payloads.size(), pageEventsBefore);
    } else {
      ASSERT_EQ(payloads.size(), pageEventsBefore + 1);
      EXPECT_EQ(payloads.back(), c.page);
    }
  }
}

TEST_F(ConnectionTest, HostAndCursorEventsAndPassThroughCallbacks) {
  connect();
  fake_.clearCalls();
  for (uint32_t event : {0x1007u, 0x3001u}) {
    ASSERT_TRUE(fake_.fireStreamEvent(event));
  }
  EXPECT_EQ(argsOf("vivuv_switch_cursor_format"), (std::vector<std::vector<int64_t>>{{1}, {1}}));
  EXPECT_EQ(argsOf("vivuv_switch_cursor_pattern"), (std::vector<std::vector<int64_t>>{{0}, {0}}));

  ASSERT_TRUE(fake_.fireStreamEvent(0x2007, 2));
  ASSERT_TRUE(fake_.fireControllerResponse(3, 1000, 200));
  ASSERT_TRUE(fake_.fireSwitchMouseMode(0));
  ASSERT_TRUE(fake_.fireUpdateCursor(nullptr, nullptr, 32, 32, 4, 5, 100, 200));
  auto calls = callbacks_->calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].method, "hostOSDidChange");
  EXPECT_EQ(calls[0].args, (std::vector<int64_t>{2}));
  EXPECT_EQ(calls[1].method, "rumble");
  EXPECT_EQ(calls[1].args, (std::vector<int64_t>{3, 200, 1000})) << "low, then high frequency";
  EXPECT_EQ(calls[2].method, "updateCursorMode");
  EXPECT_EQ(calls[2].args, (std::vector<int64_t>{0}));
  EXPECT_EQ(calls[3].method, "updateCursorWithData");
  EXPECT_EQ(calls[3].args, (std::vector<int64_t>{32, 32, 4, 5, 100, 200}));
  EXPECT_FALSE(calls[3].hasData);
}

TEST_F(ConnectionTest, VideoStartTellsTheScreenAndNamesTheCodec) {
  auto connection = connect();
  EXPECT_EQ(connection->getActiveCodecName(), "UNKNOWN") << "before this session's video starts";
  const std::pair<int, const char*> formats[] = {
      {1, "H.264"}, {256, "HEVC"}, {512, "HEVC Main 10"}, {2, "UNKNOWN"}};
  for (const auto& [format, name] : formats) {
    fake_.clearCalls();
    callbacks_->clear();
    ASSERT_EQ(fake_.fireVideoStart(format, 1920, 1080, 60), 0);
    EXPECT_EQ(connection->getActiveCodecName(), name);
    EXPECT_EQ(callbacks_->calls("updateDisplayWidth").at(0).args,
              (std::vector<int64_t>{1920, 1080}));
    EXPECT_EQ(fake_.count("vivuv_switch_cursor_format"), 1u);
    EXPECT_EQ(fake_.count("vivuv_switch_cursor_pattern"), 1u);
    EXPECT_EQ(renderer_->videoFormat(), format);
  }
}

// Frames carry only a picture buffer here: the renderer refuses them without parameter sets, but
// every frame the transport hands over is counted.
class ConnectionStatisticsTest : public ConnectionTest {
 protected:
  void play(uint32_t frameNumber) {
    DecodeUnitBuilder unit;
    unit.add(FERROLINK_BUFFER_PICDATA, std::vector<uint8_t>{0, 0, 0, 1, 0x65, 1, 2, 3});
    fake_.fireVideoPlay(unit.build(frameNumber));
  }
};

TEST_F(ConnectionStatisticsTest, GapsCountAsNetworkLossesAndWindowsRollAfterOneSecond) {
  auto connection = connect();
  ASSERT_EQ(fake_.fireVideoStart(1, 1280, 720, 60), 0);
  VideoStatsRecord stats;
  for (uint32_t n : {1, 2, 5}) {
    play(n);
    env_.fastForwardBy(0.1);
  }
  EXPECT_FALSE(connection->getVideoStats(stats)) << "the first window is still open";
  env_.fastForwardBy(0.7);
  play(6);  // 1.0 s after the window began: it closes before this frame is counted
  ASSERT_TRUE(connection->getVideoStats(stats));
  EXPECT_EQ(stats.totalFrames, 5);
  EXPECT_EQ(stats.receivedFrames, 3);
  EXPECT_EQ(stats.networkDroppedFrames, 2);
  EXPECT_DOUBLE_EQ(stats.endTime - stats.startTime, 1.0);

  // A new video start begins the numbering and the windows again, and so does a new session.
  ASSERT_EQ(fake_.fireVideoStart(1, 1280, 720, 60), 0);
  EXPECT_FALSE(connection->getVideoStats(stats));
  play(1);
  env_.fastForwardBy(1.0);
  play(2);
  ASSERT_TRUE(connection->getVideoStats(stats));
  connection->terminate();
  env_.runUntilIdle();
  auto next = connect();
  EXPECT_FALSE(next->getVideoStats(stats));
  EXPECT_EQ(next->getActiveCodecName(), "UNKNOWN");
}

TEST_F(ConnectionStatisticsTest, RepeatedOrOlderFrameNumbersAreNoLoss) {
  auto connection = connect();
  ASSERT_EQ(fake_.fireVideoStart(1, 1280, 720, 60), 0);
  for (uint32_t n : {1u, 2u, 2u, 3u, 1u, 2u}) play(n);
  env_.fastForwardBy(1.0);
  play(0xFFFFFFFFu);  // closes the first window, then jumps to the last number there is
  VideoStatsRecord stats;
  ASSERT_TRUE(connection->getVideoStats(stats));
  EXPECT_EQ(stats.receivedFrames, 6);
  EXPECT_EQ(stats.totalFrames, 6);
  EXPECT_EQ(stats.networkDroppedFrames, 0);

  // A jump of four billion frames saturates rather than wrapping to a negative count.
  play(1);
  env_.fastForwardBy(1.0);
  play(2);
  ASSERT_TRUE(connection->getVideoStats(stats));
  EXPECT_EQ(stats.receivedFrames, 2);
  EXPECT_EQ(stats.networkDroppedFrames, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(stats.totalFrames, std::numeric_limits<int32_t>::max());
}

TEST_F(ConnectionTest, UnitsWhoseLengthsDoNotAddUpAreRefused) {
  connect();
  ASSERT_EQ(fake_.fireVideoStart(1, 1280, 720, 60), 0);
  const std::vector<uint8_t> sps = {0, 0, 0, 1, 0x67, 0x42};
  const std::vector<uint8_t> picture = {0, 0, 0, 1, 0x65, 0x88, 0x84};
  struct Case {
    const char* name;
    std::function<DecodeUnit*(DecodeUnitBuilder&)> make;
  };
  const Case cases[] = {
      {"full length below the buffers",
       [&](DecodeUnitBuilder& b) { return b.add(1, sps).add(0, picture).build(1, 1, 8); }},
      {"full length above the buffers",
       [&](DecodeUnitBuilder& b) { return b.add(1, sps).add(0, picture).build(1, 1, 100); }},
      {"zero full length", [&](DecodeUnitBuilder& b) { return b.build(1, 1, 0); }},
      {"negative full length",
       [&](DecodeUnitBuilder& b) { return b.add(0, picture).build(1, 1, -7); }},
      {"negative buffer length",
       [&](DecodeUnitBuilder& b) {
         b.add(1, sps).add(0, picture).add(0, picture);
         b.entry(2).length = -static_cast<int32_t>(picture.size());
         return b.build(1, 1, static_cast<int32_t>(sps.size()));
       }},
      {"bytes missing behind a length",
       [&](DecodeUnitBuilder& b) {
         b.add(1, sps).add(0, picture);
         b.entry(1).data = nullptr;
         return b.build(1, 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodeUnitBuilder builder;
    EXPECT_EQ(fake_.fireVideoPlay(c.make(builder)), -1);
    EXPECT_FALSE(renderer_->readyForPictureData());
  }
}

TEST_F(ConnectionTest, ParameterSetsGoFirstAndPicturesArriveAsOneFrame) {
  auto stream = media::testing::TestEncoder::encode(media::CodecType::h264, 320, 240, {});
  ASSERT_TRUE(stream);
  std::mutex mutex;
  std::condition_variable decoded;
  std::shared_ptr<const media::DecodedFrame> picture;
  renderer_->setFrameSink([&](std::shared_ptr<const media::DecodedFrame> frame) {
    std::lock_guard lock(mutex);
    if (frame) picture = std::move(frame);
    decoded.notify_all();
  });

  connect();
  ASSERT_EQ(fake_.fireVideoStart(1, 320, 240, 60), 0);
  // The key frame split into two picture buffers: only if they are joined in order does the
  // picture decode.
  const std::vector<uint8_t>& frame = stream->frames[0];
  const size_t cut = frame.size() / 2;
  DecodeUnitBuilder unit;
  unit.add(FERROLINK_BUFFER_SPS, withStartCode(stream->sps))
      .add(FERROLINK_BUFFER_PPS, withStartCode(stream->pps))
      .add(FERROLINK_BUFFER_PICDATA, std::span(frame).first(cut))
      .add(FERROLINK_BUFFER_PICDATA, std::span(frame).subspan(cut));
  ASSERT_EQ(fake_.fireVideoPlay(unit.build(7, 1)), 0);
  EXPECT_TRUE(renderer_->readyForPictureData());

  // Decoded without the main thread's help, and numbered by the transport's frame number.
  std::unique_lock lock(mutex);
  ASSERT_TRUE(decoded.wait_for(lock, std::chrono::seconds(30), [&] { return picture != nullptr; }));
  EXPECT_EQ(picture->dimensions, (media::Dimensions{320, 240}));
  EXPECT_EQ(picture->presentationTimeStamp, 7);
}

// Decoding held back while frames keep arriving, on the virtual clock. A stall shorter than the
// backlog limit drops nothing; a backlog past it drops to the next key frame, asks for one at
// most once a second, and the statistics count what was dropped.
TEST_F(ConnectionTest, ADecodeBacklogIsCaughtUpOnThenDropsToTheNextKeyFrame) {
  auto stream =
      media::testing::TestEncoder::encode(media::CodecType::h264, 320, 240, {.frames = 24});
  ASSERT_TRUE(stream);
  // Shared with the decoder thread, which may outlive this test's body.
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int64_t> pictures;
    bool open = false;
    int decodesStarted = 0;
  };
  auto shared = std::make_shared<Shared>();
  renderer_->setFrameSink([shared](std::shared_ptr<const media::DecodedFrame> frame) {
    std::lock_guard lock(shared->mutex);
    if (frame) shared->pictures.push_back(frame->presentationTimeStamp.value_or(-1));
    shared->changed.notify_all();
  });
  std::shared_ptr<media::SampleBufferDisplayLayer> layer = renderer_->displayLayer();
  layer->setBeforeDecodeForTesting([shared] {
    std::unique_lock lock(shared->mutex);
    ++shared->decodesStarted;
    shared->changed.notify_all();
    shared->changed.wait(lock, [&] { return shared->open; });
  });
  auto release = [shared] {
    std::lock_guard lock(shared->mutex);
    shared->open = true;
    shared->changed.notify_all();
  };
  struct ReleaseAtEnd {
    std::function<void()> release;
    ~ReleaseAtEnd() { release(); }
  } releaseAtEnd{release};
  auto waitFor = [shared](const std::function<bool()>& condition) {
    std::unique_lock lock(shared->mutex);
    return shared->changed.wait_for(lock, std::chrono::seconds(30), condition);
  };
  auto keyFrame = [&](uint32_t number) {
    DecodeUnitBuilder unit;
    unit.add(FERROLINK_BUFFER_SPS, withStartCode(stream->sps))
        .add(FERROLINK_BUFFER_PPS, withStartCode(stream->pps))
        .add(FERROLINK_BUFFER_PICDATA, stream->frames[0]);
    return fake_.fireVideoPlay(unit.build(number, 1));
  };
  auto frame = [&](uint32_t number) {
    DecodeUnitBuilder unit;
    // In the stream's order while it lasts: a decoder may drop a picture it has seen.
    unit.add(FERROLINK_BUFFER_PICDATA, stream->frames[std::min<size_t>(number - 1, 23)]);
    return fake_.fireVideoPlay(unit.build(number, 0));
  };

  auto connection = connect();
  const double step = 1.0 / 60;
  auto hold = [shared] {
    std::lock_guard lock(shared->mutex);
    shared->open = false;
  };
  release();
  ASSERT_EQ(fake_.fireVideoStart(1, 320, 240, 60), 0);
  // Nine frames decoded as they come: the frame rate is measured.
  ASSERT_EQ(keyFrame(1), 0);
  for (uint32_t n = 2; n <= 9; ++n) {
    env_.fastForwardBy(step);
    ASSERT_EQ(frame(n), 0) << n;
    ASSERT_TRUE(waitFor([&] { return shared->pictures.size() == n; }));
  }

  // A 90 ms stall: five frames wait, none is dropped, none asks for a key frame. The decoder
  // catches up: those more than two frame intervals late are decoded but not shown.
  hold();
  env_.fastForwardBy(step);
  ASSERT_EQ(frame(10), 0);
  ASSERT_TRUE(waitFor([&] { return shared->decodesStarted == 10; }));
  for (uint32_t n = 11; n <= 15; ++n) {
    env_.fastForwardBy(step);
    EXPECT_EQ(frame(n), 0) << n;
  }
  env_.fastForwardBy(step / 2);
  release();
  ASSERT_TRUE(waitFor([&] { return shared->decodesStarted == 15; }));
  ASSERT_TRUE(waitFor([&] { return shared->pictures.size() == 12; }));
  {
    std::lock_guard lock(shared->mutex);
    EXPECT_EQ(shared->pictures,
              (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 15}));
  }
  EXPECT_EQ(renderer_->queueDroppedFrames(), 0u);

  // Held for 1.5 s: past 100 ms the queue drops; -1 at most once a second.
  hold();
  env_.fastForwardBy(step);
  ASSERT_EQ(frame(16), 0);
  ASSERT_TRUE(waitFor([&] { return shared->decodesStarted == 16; }));
  std::vector<uint32_t> asked;
  uint32_t firstDropped = 0;
  for (uint32_t n = 17; n < 17 + 90; ++n) {
    env_.fastForwardBy(step);
    if (frame(n) == -1) asked.push_back(n);
    if (!firstDropped && renderer_->queueDroppedFrames() > 0) firstDropped = n;
  }
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], firstDropped);
  EXPECT_GE(asked[0], 17u + 6) << "dropped within the limit";
  EXPECT_LE(asked[0], 17u + 7);
  EXPECT_GE(asked[1] - asked[0], 60u) << "a second between requests";
  EXPECT_LE(layer->largestBacklog(), 0.3);
  release();
  env_.fastForwardBy(step);
  ASSERT_EQ(keyFrame(107), 0);
  ASSERT_TRUE(waitFor([&] {
    return !shared->pictures.empty() && shared->pictures.back() == 107;
  }));
  // Frame 16 was being decoded; every one after it waited or came before the key frame.
  EXPECT_EQ(renderer_->queueDroppedFrames(), 90u);
  {
    std::lock_guard lock(shared->mutex);
    EXPECT_EQ(std::count(shared->pictures.begin(), shared->pictures.end(), 16), 1);
  }
  (void)connection;
}

// After a link loss the lost session's screen stays the receiver until the next connect, which
// runs on the connection's own thread; the screen it lets go still ends on the main thread.
TEST_F(ConnectionTest, AReplacedSessionsScreenEndsOnTheMainThread) {
  struct Watched : RecordingConnectionCallbacks {
    std::atomic<std::thread::id>* endedOn = nullptr;
    ~Watched() override { endedOn->store(std::this_thread::get_id()); }
  };
  std::atomic<std::thread::id> endedOn{};
  {
    auto screen = std::make_shared<Watched>();
    screen->endedOn = &endedOn;
    auto lost = std::make_shared<Connection>(StreamConfiguration{1280, 720, 60}, nullptr, screen);
    connections_.push_back(lost);
    lost->setStreamConfigModel(identity());
    lost->start();
  }
  ASSERT_TRUE(fake_.fireDisconnected("host"));
  env_.runUntilIdle();
  ASSERT_EQ(fake_.count("vivuv_close"), 1u);

  auto next = makeConnection();
  next->setStreamConfigModel(identity());
  std::thread operation([&] { next->start(); });
  operation.join();
  EXPECT_EQ(fake_.count("vivuv_connect"), 2u);
  EXPECT_EQ(endedOn.load(), std::thread::id()) << "ended on the connection's thread";
  env_.runUntilIdle();
  EXPECT_EQ(endedOn.load(), std::this_thread::get_id());
}

TEST_F(ConnectionTest, ChoicesBecomeTransportCalls) {
  auto connection = connect();
  using Calls = std::vector<std::vector<int64_t>>;
  const int64_t automatic = Settings::automaticFrameRateValue();
  struct Case {
    const char* name;
    std::function<void()> choose;
    const char* function;
    Calls expected;
  };
  const Case cases[] = {
      {"resolutions",
       [&] {
         for (int64_t t : {1, 2, 3, 0, 4}) connection->didSelectResolutionType(t);
       },
       "vivuv_update_resolution", Calls{{1280, 720}, {1920, 1080}, {2560, 1440}}},
      {"bitrate types",
       [&] {
         for (int64_t t : {1, 2, 3, 0, 9}) connection->didSelectBitrateType(t);
       },
       "vivuv_update_video_bitrate", Calls{{2, 0}, {5, 0}, {10, 0}, {0, 1}, {0, 1}}},
      {"quality modes",
       [&] {
         connection->didSelectVideoQualityMode(3001, 20);
         connection->didSelectVideoQualityMode(3002, 0);
         connection->didSelectVideoQualityMode(3003, 0);
         connection->didSelectVideoQualityMode(3004, 0);
         connection->didSelectVideoQualityMode(3005, 80);
         connection->didSelectVideoQualityMode(3005, 0);
         connection->didSelectVideoQualityMode(3005, 12);
         connection->didSelectVideoQualityMode(9999, 8);
       },
       "vivuv_update_video_bitrate",
       Calls{{0, 1}, {2, 0}, {8, 0}, {20, 0}, {50, 0}, {1, 0}, {12, 0}, {0, 1}}},
      {"frame rates",
       [&] {
         for (int64_t t : {0, 1, 2, 3, 4, 5, -1}) connection->didSelectFramesType(t);
       },
       "vivuv_update_refresh_rate", Calls{{automatic}, {30}, {60}, {120}, {automatic}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.clearCalls();
    c.choose();
    EXPECT_EQ(argsOf(c.function), c.expected);
  }
}

TEST_F(ConnectionTest, FirstConnectedStatusSendsTheStoredChoicesOnce) {
  storeSettings([](Settings& s) {
    s.setVideoQualityMode(StreamVideoQualityModeCustom);
    s.setCustomBitrateMbps(12);
    s.setBitrate(12);
    s.setFramerate(120);
    s.setMouseInputType(StreamMouseInputTypeApi);
  });
  connect();
  fake_.clearCalls();
  ASSERT_TRUE(fake_.fireStreamEvent(0x100a));
  env_.runUntilIdle();
  EXPECT_EQ(fake_.count("vivuv_update_video_bitrate"), 0u) << "not before the session is up";

  for (uint32_t event : {0x1002u, 0x1003u, 0x1001u}) ASSERT_TRUE(fake_.fireStreamEvent(event));
  env_.runUntilIdle();
  EXPECT_EQ(argsOf("vivuv_update_video_bitrate"), (std::vector<std::vector<int64_t>>{{12, 0}}));
  EXPECT_EQ(argsOf("vivuv_update_refresh_rate"), (std::vector<std::vector<int64_t>>{{120}}));
  EXPECT_EQ(argsOf("vivuv_update_keymouse"), (std::vector<std::vector<int64_t>>{{1}}));
  for (const auto& call : fake_.calls("vivuv_update_keymouse")) {
    EXPECT_EQ(call.thread, std::this_thread::get_id()) << "sent from the main thread";
  }

  // The next session sends them again.
  connections_.back()->terminate();
  env_.runUntilIdle();
  storeSettings([](Settings& s) { s.setVideoQualityMode(StreamVideoQualityMode8Mbps); });
  connect();
  fake_.clearCalls();
  ASSERT_TRUE(fake_.fireStreamEvent(0x1003));
  env_.runUntilIdle();
  EXPECT_EQ(argsOf("vivuv_update_video_bitrate"), (std::vector<std::vector<int64_t>>{{8, 0}}));
}

TEST_F(ConnectionTest, DisconnectTellsTheScreenAndClosesOffTheTransportThreadUnderTheLock) {
  connect();
  ASSERT_TRUE(fake_.fireDisconnected("host"));
  EXPECT_EQ(fake_.count("vivuv_close"), 0u) << "never from inside the transport's callback";
  // The screen is told, once, as of any end it did not ask for.
  EXPECT_EQ(callbacks_->texts("launchFailed"), std::vector<std::string>{"Connection Lost."});

  // A close waits while a connect holds the lock.
  {
    std::lock_guard lock(initLock());
    env_.runUntilIdle();
    EXPECT_EQ(fake_.count("vivuv_close"), 0u);
  }
  env_.runUntilIdle();
  ASSERT_EQ(fake_.count("vivuv_close"), 1u);
  EXPECT_NE(fake_.lastCall("vivuv_close")->thread, std::this_thread::get_id());
  EXPECT_FALSE(fake_.hasSession());
}

TEST_F(ConnectionTest, TerminateClosesThenLetsTheScreenGo) {
  std::weak_ptr<RecordingConnectionCallbacks> screen = callbacks_;
  auto connection = connect();
  callbacks_.reset();
  ASSERT_FALSE(screen.expired()) << "held by the running session";

  connection->terminate();
  EXPECT_FALSE(screen.expired()) << "kept until the close has returned";
  env_.runUntilIdle();
  EXPECT_EQ(fake_.count("vivuv_close"), 1u);
  EXPECT_FALSE(fake_.hasSession());
  EXPECT_TRUE(screen.expired());
}

TEST_F(ConnectionTest, StopBeforeTheBodyRunsNeverConnects) {
  auto connection = makeConnection();
  connection->setStreamConfigModel(identity());
  connection->terminate();
  connection->start();
  env_.runUntilIdle();
  EXPECT_EQ(fake_.count("vivuv_connect"), 0u);
  EXPECT_FALSE(fake_.hasSession());
}

TEST_F(ConnectionTest, ANewConnectionTakesOverTheCallbacksOnlyWhenItRuns) {
  auto first = connect();
  auto nextScreen = std::make_shared<RecordingConnectionCallbacks>();
  auto nextView = std::make_shared<ui::View>(gfx::Rect(0, 0, 640, 360));
  auto second =
      std::make_shared<Connection>(StreamConfiguration{640, 360, 60},
                                   VideoDecoderRenderer::create(nextView, nextScreen), nextScreen);
  connections_.push_back(second);
  second->setStreamConfigModel(identity());

  // The first session's late events still belong to its own screen...
  ASSERT_TRUE(fake_.fireStreamEvent(0x100a));
  EXPECT_EQ(callbacks_->count("streamConnectionStatusChanged"), 1u);
  EXPECT_EQ(nextScreen->count("streamConnectionStatusChanged"), 0u);

  // ...until the first is closed and the second has run.
  first->terminate();
  env_.runUntilIdle();
  second->start();
  ASSERT_TRUE(fake_.hasSession());
  ASSERT_TRUE(fake_.fireStreamEvent(0x100a));
  EXPECT_EQ(callbacks_->count("streamConnectionStatusChanged"), 1u);
  EXPECT_EQ(nextScreen->count("streamConnectionStatusChanged"), 1u);
}

// The first session's close (the user's stop, or the transport's loss report) still waits for the
// connection lock when the next session connects: it must end the first session only.
TEST_F(ConnectionTest, AStaleCloseNeverEndsTheNextSession) {
  const std::pair<const char*, std::function<void(Connection&)>> endings[] = {
      {"the user's stop", [](Connection& connection) { connection.terminate(); }},
      {"a lost link", [this](Connection&) { ASSERT_TRUE(fake_.fireDisconnected("host")); }},
  };
  for (const auto& [name, end] : endings) {
    SCOPED_TRACE(name);
    fake_.reset();
    auto first = connect();
    ASSERT_TRUE(fake_.hasSession());
    end(*first);  // its close is queued, not run

    auto nextScreen = std::make_shared<RecordingConnectionCallbacks>();
    auto nextView = std::make_shared<ui::View>(gfx::Rect(0, 0, 640, 360));
    auto second = std::make_shared<Connection>(StreamConfiguration{640, 360, 60},
                                               VideoDecoderRenderer::create(nextView, nextScreen),
                                               nextScreen);
    connections_.push_back(second);
    second->setStreamConfigModel(identity());
    second->start();
    ASSERT_TRUE(fake_.hasSession()) << "the next session connects";
    env_.runUntilIdle();  // the first session's close runs now

    EXPECT_TRUE(fake_.hasSession()) << "the stale close left the next session alone";
    std::vector<std::string> order;
    for (const auto& call : fake_.calls()) {
      if (call.function == "vivuv_connect" || call.function == "vivuv_close") {
        order.push_back(call.function);
      }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"vivuv_connect", "vivuv_close", "vivuv_connect"}))
        << "the first session ends before the next connects, and only once";
    ASSERT_TRUE(fake_.fireStreamEvent(0x2001));
    EXPECT_EQ(nextScreen->texts("launchFailed"), std::vector<std::string>{"Device Offline."});
    for (const std::string& text : callbacks_->texts("launchFailed")) {
      EXPECT_EQ(text, "Connection Lost.") << "only its own loss reached the first screen";
    }

    second->terminate();
    env_.runUntilIdle();
    EXPECT_FALSE(fake_.hasSession());
    EXPECT_EQ(fake_.count("vivuv_close"), 2u);
    callbacks_->clear();
  }
}

TEST_F(ConnectionTest, PageEventsWithoutABridgeAreDropped) {
  PageEventSink::setShared(nullptr);
  StreamSendBridgeAction(std::nullopt, 8193, "设备离线");
  env_.fastForwardBy(1);
  PageEventSink::setShared(sink_);
  env_.fastForwardBy(1);
  EXPECT_TRUE(sink_->payloads().empty());

  StreamSendBridgeAction(std::nullopt, 1, "");
  env_.fastForwardBy(0.3);
  ASSERT_EQ(sink_->payloads().size(), 1u);
  EXPECT_EQ(sink_->payloads()[0], (base::Value{{"action", 2002}, {"data", {{"eventid", 1}}}}))
      << "no message member for an empty text";
}

}  // namespace
}  // namespace farview
