/*
 * Tests the session manager over a recording transport, with a task environment whose clock the
 * tests move by hand. A start goes through the real renderer and connection, and the recorder
 * notes the transport calls that come out; video starts and frames are fired back in through the
 * same recorder. Background work runs when the environment is run until idle, so tests do that
 * before they check a connect or a close. A view that accepts a mapper records when it was handed
 * the renderer.
 */
#include "stream/session/StreamSessionManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/KeyValueStore.h"
#include "base/test/ScopedTempContainer.h"
#include "base/test/TaskEnvironment.h"
#include "ferrolink/RecordingTransport.h"
#include "stream/session/Connection.h"
#include "stream/session/DeviceConfirmStreamConfigModel.h"
#include "stream/session/StreamViewportMapping.h"
#include "stream/session/TransportLibrary.h"
#include "stream/session/VideoDecoderRenderer.h"
#include "stream/session/testing/DecodeUnitBuilder.h"
#include "stream/session/testing/RecordingConnectionCallbacks.h"
#include "stream/settings/Settings.h"
#include "ui/view/View.h"

namespace farview {
namespace {

using ferrolink::testing::RecordingTransport;
using testing::DecodeUnitBuilder;
using testing::RecordingConnectionCallbacks;

// A stream view as far as the session manager sees one: it takes a viewport mapper.
class MappedView : public ui::View, public StreamViewportMapperHost {
 public:
  using ui::View::View;
  // Notes how many connects had been recorded at the moment of the latest change, which is how a
  // test can tell the order of the two. Without a counter function it notes 0.
  void setViewportMapper(const std::shared_ptr<StreamViewportMapping>& mapper) override {
    mapper_ = mapper;
    ++changes;
    connectedWhenSet = connectsSoFar ? connectsSoFar() : 0;
  }
  std::shared_ptr<StreamViewportMapping> mapper() const { return mapper_.lock(); }

  int changes = 0;
  size_t connectedWhenSet = 0;
  std::function<size_t()> connectsSoFar;

 private:
  // Weak, so the view does not keep the renderer alive and a test can check that the renderer is
  // really let go.
  std::weak_ptr<StreamViewportMapping> mapper_;
};

// The task environment is declared first and so destroyed last, after the manager, the view and
// the transport. The manager is made with the fixture but not started, so a test can make choices
// before calling start.
class StreamSessionManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base::KeyValueStore::resetForTesting();
    base::KeyValueStore::initialize({}, base::KeyValueStoreLogLevel::None);
    store_ = base::KeyValueStore::defaultStore();
    ASSERT_TRUE(store_);
    // Set before any start, so the view can count connects when the mapper arrives.
    view_->connectsSoFar = [this] { return fake_.count("vivuv_connect"); };
  }

  void TearDown() override {
    // Also runs after tests that have stopped the session themselves, so a repeated stop has to be
    // harmless. The idle run lets the queued close finish before the store is reset.
    manager_->stopStream();
    env_.runUntilIdle();
    store_.reset();
    base::KeyValueStore::resetForTesting();
  }

  // The idle run carries out the queued connection, so the connect has been recorded when this
  // returns.
  void start() {
    auto identity = std::make_shared<DeviceConfirmStreamConfigModel>();
    identity->setServiceId("kelvo018svc");
    manager_->startWithStreamConfigModel(identity);
    env_.runUntilIdle();
  }

  // Frames numbered as given, `spacing` seconds apart.
  void play(const std::vector<uint32_t>& numbers, double spacing) {
    for (uint32_t n : numbers) {
      DecodeUnitBuilder unit;
      unit.add(FERROLINK_BUFFER_PICDATA, std::vector<uint8_t>{0, 0, 0, 1, 0x41, 1});
      fake_.fireVideoPlay(unit.build(n));
      // The clock moves after the frame is delivered; with a spacing of 0 the whole batch arrives
      // at one instant.
      env_.fastForwardBy(spacing);
    }
  }

  base::test::TaskEnvironment env_;
  base::test::ScopedTempContainer container_;
  std::shared_ptr<base::KeyValueStore> store_;
  RecordingTransport fake_;
  ScopedTransport scopedTransport_{RecordingTransport::functions()};
  std::shared_ptr<MappedView> view_ = std::make_shared<MappedView>(gfx::Rect(0, 0, 1280, 720));
  std::shared_ptr<RecordingConnectionCallbacks> callbacks_ =
      std::make_shared<RecordingConnectionCallbacks>();
  std::shared_ptr<StreamSessionManager> manager_ =
      std::make_shared<StreamSessionManager>(StreamConfiguration{1280, 720, 60}, view_, callbacks_);
};

TEST_F(StreamSessionManagerTest, StartHandsTheRendererToTheViewBeforeConnecting) {
  EXPECT_EQ(manager_->displayMode(), 4002);
  EXPECT_EQ(manager_->touchMode(), 1002);
  start();
  ASSERT_TRUE(manager_->renderer());
  EXPECT_EQ(view_->mapper(), manager_->renderer());
  // Zero connects at the time of the change proves that the view had its mapper before the
  // transport was asked to connect.
  EXPECT_EQ(view_->connectedWhenSet, 0u);
  EXPECT_EQ(fake_.count("vivuv_connect"), 1u);
  EXPECT_TRUE(fake_.hasSession());
  EXPECT_EQ(manager_->renderer()->displayMode(), 4002);
  EXPECT_TRUE(manager_->renderer()->isLocalPinchZoomEnabled());
}

TEST_F(StreamSessionManagerTest, StopClearsTheMapperClosesAndDropsTheRenderer) {
  start();
  // A weak reference, since a strong one held by the test would itself keep the renderer alive.
  std::weak_ptr<VideoDecoderRenderer> renderer = manager_->renderer();
  manager_->stopStream();
  EXPECT_EQ(view_->mapper(), nullptr);
  // One change from the start, which set the mapper, and one from the stop, which cleared it.
  EXPECT_EQ(view_->changes, 2);
  EXPECT_EQ(manager_->renderer(), nullptr);
  // The close is carried out in the background, so it is counted only after this run.
  env_.runUntilIdle();
  EXPECT_EQ(fake_.count("vivuv_close"), 1u);
  EXPECT_FALSE(fake_.hasSession());
  EXPECT_TRUE(renderer.expired()) << "nothing keeps the renderer once the close has returned";
  EXPECT_TRUE(manager_->connection()) << "the connection stays with the manager";
}

TEST_F(StreamSessionManagerTest, TouchModesDecideTheLocalZoom) {
  const std::pair<int64_t, bool> cases[] = {{1001, true}, {1002, true}, {1003, false}, {0, false}};
  for (auto [mode, zoom] : cases) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(StreamSessionManager::shouldEnableLocalViewportZoomForTouchMode(mode), zoom);
  }
  // Chosen before the start, when no renderer exists: the manager must remember it and apply it to
  // the new renderer. The later switch to 1001 reaches the running renderer directly and raises
  // its maximum zoom from 1 to 4.
  manager_->didSelectTouchMode(1003);
  start();
  EXPECT_FALSE(manager_->renderer()->isLocalPinchZoomEnabled());
  EXPECT_DOUBLE_EQ(manager_->renderer()->maximumZoomScale(), 1);
  manager_->didSelectTouchMode(1001);
  EXPECT_DOUBLE_EQ(manager_->renderer()->maximumZoomScale(), 4);
}

TEST_F(StreamSessionManagerTest, DisplayModesOtherThanStretchAreNormal) {
  // The unknown values 0 and -1 fall back to 4002, and the -1 case follows another mode to show
  // that it is applied to a running renderer.
  const std::pair<int64_t, int64_t> cases[] = {{0, 4002}, {4001, 4001}, {4002, 4002}, {-1, 4002}};
  start();
  for (auto [chosen, applied] : cases) {
    SCOPED_TRACE(chosen);
    manager_->didSelectDisplayMode(chosen);
    env_.runUntilIdle();
    EXPECT_EQ(manager_->displayMode(), applied);
    EXPECT_EQ(manager_->renderer()->displayMode(), applied);
  }
}

TEST_F(StreamSessionManagerTest, ChoicesReachTheTransportOnlyOnceStarted) {
  manager_->didSelectResolutionType(2);
  manager_->didSelectBitrateType(1);
  manager_->didSelectVideoQualityMode(3003, 8);
  manager_->didSelectFramesType(1);
  EXPECT_TRUE(fake_.calls().empty());

  start();
  // Drops what the start itself recorded, so the list below holds just the calls made by the four
  // choices.
  fake_.clearCalls();
  manager_->didSelectResolutionType(2);
  manager_->didSelectBitrateType(1);
  manager_->didSelectVideoQualityMode(3003, 8);
  manager_->didSelectFramesType(1);
  std::vector<std::string> functions;
  for (const auto& call : fake_.calls()) functions.push_back(call.function);
  // The bitrate call appears twice because the bitrate type and the video quality mode both end in
  // it.
  EXPECT_EQ(functions,
            (std::vector<std::string>{"vivuv_update_resolution", "vivuv_update_video_bitrate",
                                      "vivuv_update_video_bitrate", "vivuv_update_refresh_rate"}));
}

TEST_F(StreamSessionManagerTest, StatisticsOfTheLastCompletedWindow) {
  EXPECT_EQ(manager_->currentFramesPerSecond(), 0);
  EXPECT_FALSE(manager_->getStatsOverlayText());
  start();
  ASSERT_EQ(fake_.fireVideoStart(1, 1280, 720, 60), 0);
  EXPECT_EQ(manager_->currentFramesPerSecond(), 0) << "no window completed yet";

  // 119 frames over 2.0 s: 59.5 rounds up.
  std::vector<uint32_t> numbers;
  for (uint32_t n = 1; n <= 119; ++n) numbers.push_back(n);
  play(numbers, 0.0);
  env_.fastForwardBy(2.0);
  // Frame 120 arrives 2.0 s later and completes the window without being counted in it, which
  // leaves 119 frames; it then opens the next window.
  play({120}, 0);
  EXPECT_EQ(manager_->currentFramesPerSecond(), 60);
  EXPECT_EQ(*manager_->getStatsOverlayText(),
            "Video stream: 1280x720 59.50 FPS (Codec: H.264)\n"
            "Frames dropped by your network connection: 0.00%\n"
            "Average network latency: N/A");

  // 120 frames of which 6 were lost on the way (frame 120 opened the window), with a latency.
  fake_.setRtt(25, 3);
  numbers.clear();
  // Leaves out 130, 140, 150, 160, 170 and 180. With frame 120 that makes 114 received and 6
  // missing, 120 in total, so the lost share is 5.00%. Frame 240 completes the window after 1.0 s,
  // giving 120 frames per second.
  for (uint32_t n = 121; n <= 239; ++n) {
    if (n > 180 || n % 10 != 0) numbers.push_back(n);
  }
  play(numbers, 0.0);
  env_.fastForwardBy(1.0);
  play({240}, 0);
  EXPECT_EQ(manager_->currentFramesPerSecond(), 120);
  EXPECT_EQ(*manager_->getStatsOverlayText(),
            "Video stream: 1280x720 120.00 FPS (Codec: H.264)\n"
            "Frames dropped by your network connection: 5.00%\n"
            "Average network latency: 25 ms (variance: 3 ms)");
}

}  // namespace
}  // namespace farview
