// Sessions against the stand-in host library, loaded as the program loads it: real handshakes,
// real H.264 and HEVC video decoded by the display layer, real audio through SDL's dummy driver.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "HostTesting.h"
#include "base/Clock.h"
#include "base/KeyValueStore.h"
#include "base/RunLoop.h"
#include "base/test/ScopedTempContainer.h"
#include "stream/session/AudioPlayback.h"
#include "stream/session/Connection.h"
#include "stream/session/DeviceConfirmStreamConfigModel.h"
#include "stream/session/StreamSessionManager.h"
#include "stream/session/TransportLibrary.h"
#include "stream/session/VideoDecoderRenderer.h"
#include "stream/session/testing/RecordingConnectionCallbacks.h"
#include "stream/session/testing/RecordingPageEventSink.h"
#include "stream/settings/Settings.h"
#include "ui/view/View.h"

namespace farview {
namespace {

using ferrolink::testing::ScopedHostConfig;
using testing::RecordingConnectionCallbacks;
using testing::RecordingPageEventSink;

constexpr double kTimeoutSeconds = 60;
// A small, quick host: no handshake delay, a small picture.
const std::string kSmallHost = "width = 320\nheight = 240\nfps = 30\nhandshake_ms = 0\n";

// Threads of this process other than the dispatch pool's, which idle on after their work.
int sessionThreadCount() {
  int count = 0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name != "farview-worker" && name != "farview-delay") ++count;
  }
  closedir(dir);
  return count;
}

// Serves the main queue until the condition holds or a generous time has passed.
bool runUntil(const std::function<bool()>& condition) {
  const double deadline = base::Clock::realNow() + kTimeoutSeconds;
  while (!condition()) {
    if (base::Clock::realNow() > deadline) return false;
    base::RunLoop::main().runOnce(0.005);
  }
  return true;
}

const FerrolinkFunctions* hostFunctions() {
  // Loaded once and kept: sessions end with their close, the library stays.
  static auto* library = [] {
    auto result = TransportLibrary::open(TransportLibrary::defaultPath());
    auto* loaded = std::get_if<std::shared_ptr<TransportLibrary>>(&result);
    return loaded ? new std::shared_ptr<TransportLibrary>(*loaded) : nullptr;
  }();
  return library ? &(*library)->functions() : nullptr;
}

class StreamSessionHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 0); }

  void SetUp() override {
    const FerrolinkFunctions* functions = hostFunctions();
    ASSERT_TRUE(functions) << "the stand-in host library is missing: "
                           << TransportLibrary::defaultPath();
    transport_.emplace(*functions);
    base::KeyValueStore::resetForTesting();
    base::KeyValueStore::initialize({}, base::KeyValueStoreLogLevel::None);
    PageEventSink::setShared(page_);
    // ThreadSanitizer starts a helper thread of its own with the process's first thread: start
    // and join one first, so that helper is counted before the session, not taken for its own.
    std::thread([] {}).join();
    threadsBefore_ = sessionThreadCount();
  }

  void TearDown() override {
    if (manager_) stopAndWaitForClose();
    PageEventSink::setShared(nullptr);
    base::KeyValueStore::resetForTesting();
    transport_.reset();
  }

  void start(const std::string& serviceId, const std::string& config,
             const std::string& token = "1234") {
    hostConfig_.emplace(kSmallHost + config);
    manager_ = std::make_shared<StreamSessionManager>(StreamConfiguration{320, 240, 30}, view_,
                                                      callbacks_);
    auto identity = std::make_shared<DeviceConfirmStreamConfigModel>();
    identity->setClientId("client");
    identity->setServiceId(serviceId);
    identity->setToken(token);
    manager_->startWithStreamConfigModel(identity);
  }

  // Stops as the screen does and waits until the close has returned: the renderer is let go only
  // then. Afterwards no callback may come and no session thread may be left.
  void stopAndWaitForClose() {
    std::weak_ptr<VideoDecoderRenderer> renderer = manager_->renderer();
    manager_->stopStream();
    ASSERT_TRUE(runUntil([&] { return renderer.expired(); }));
    callbacks_->markClosed();
    manager_.reset();
    EXPECT_TRUE(runUntil([&] { return sessionThreadCount() <= threadsBefore_; }))
        << sessionThreadCount() << " threads, " << threadsBefore_ << " before";
    EXPECT_EQ(currentAudioDevice(), 0u) << "the close stops the audio";
    runUntil([] { return !base::RunLoop::main().runOnce(0); });
    EXPECT_EQ(callbacks_->lateCalls(), 0u);
  }

  bool pageEventArrived(const base::Value& expected) {
    for (const base::Value& payload : page_->payloads()) {
      if (payload == expected) return true;
    }
    return false;
  }

  std::optional<ScopedTransport> transport_;
  base::test::ScopedTempContainer container_;
  std::optional<ScopedHostConfig> hostConfig_;
  std::shared_ptr<RecordingPageEventSink> page_ = std::make_shared<RecordingPageEventSink>();
  std::shared_ptr<ui::View> view_ = std::make_shared<ui::View>(gfx::Rect(0, 0, 640, 480));
  std::shared_ptr<RecordingConnectionCallbacks> callbacks_ =
      std::make_shared<RecordingConnectionCallbacks>();
  std::shared_ptr<StreamSessionManager> manager_;
  int threadsBefore_ = 0;
};

class StreamSessionHostCodecTest : public StreamSessionHostTest,
                                   public ::testing::WithParamInterface<const char*> {};

TEST_P(StreamSessionHostCodecTest, ConnectsShowsTheDesktopAndPlaysItsSound) {
  const std::string codec = GetParam();
  start("kelvo018desk", "codec = " + codec + "\n");
  ASSERT_TRUE(runUntil([&] { return callbacks_->count("videoContentShown") > 0; }));

  auto layer = manager_->renderer()->displayLayer();
  ASSERT_TRUE(runUntil([&] { return layer->latestFrame() != nullptr; }));
  EXPECT_EQ(layer->latestFrame()->dimensions, (media::Dimensions{320, 240}));
  EXPECT_FALSE(layer->isHidden());
  EXPECT_EQ(manager_->connection()->getActiveCodecName(), codec == "h264" ? "H.264" : "HEVC");
  // 4:3 fitted into the 640x480 view.
  EXPECT_EQ(manager_->renderer()->scrollViewFrame(), gfx::Rect(0, 0, 640, 480));

  EXPECT_EQ(callbacks_->texts("streamConnectionStatusChanged"),
            (std::vector<std::string>{"连接中", "直连"}));
  EXPECT_EQ(callbacks_->calls("updateDisplayWidth").at(0).args, (std::vector<int64_t>{320, 240}));
  EXPECT_EQ(callbacks_->count("launchFailed"), 0u);
  ASSERT_TRUE(runUntil([&] {
    return pageEventArrived(
        {{"action", 2000}, {"data", {{"eventid", 4099}, {"message", "连接成功"}}}});
  }));
  ASSERT_TRUE(runUntil([&] { return currentAudioDevice() != 0; })) << "the host's sound plays";
  ASSERT_TRUE(runUntil([&] { return callbacks_->count("updateCursorWithData") > 0; }));

  // The statistics fill once a second of frames has passed.
  ASSERT_TRUE(runUntil([&] { return manager_->currentFramesPerSecond() > 0; }));
  EXPECT_TRUE(manager_->getStatsOverlayText());
}

INSTANTIATE_TEST_SUITE_P(Codecs, StreamSessionHostCodecTest, ::testing::Values("h264", "hevc"),
                         [](const auto& info) { return std::string(info.param); });

// A bitrate change makes the host start its encoder again: parameter sets and a key frame of the
// same size, which must keep the user's zoom, while the picture is still reported shown.
TEST_F(StreamSessionHostTest, TheZoomSurvivesABitrateChangesKeyFrame) {
  start("kelvo018desk", "codec = h264\nfps = 20\n");
  manager_->didSelectTouchMode(1001);  // a mode with local zoom
  ASSERT_TRUE(runUntil([&] { return callbacks_->count("videoContentShown") > 0; }));
  std::shared_ptr<VideoDecoderRenderer> renderer = manager_->renderer();
  runUntil([] { return !base::RunLoop::main().runOnce(0); });
  const gfx::Rect laidOut = renderer->scrollViewFrame();
  renderer->setViewportScale(2, {320, 240});
  ASSERT_DOUBLE_EQ(renderer->viewportScale(), 2);

  const auto format = renderer->formatDescription();
  const size_t shown = callbacks_->count("videoContentShown");
  manager_->didSelectBitrateType(1);  // 2 Mbps
  ASSERT_TRUE(runUntil([&] { return renderer->formatDescription() != format; }))
      << "the encoder started again with new parameter sets";
  ASSERT_TRUE(runUntil([&] { return callbacks_->count("videoContentShown") > shown; }))
      << "its key frame is reported shown";
  runUntil([] { return !base::RunLoop::main().runOnce(0); });
  EXPECT_DOUBLE_EQ(renderer->viewportScale(), 2);
  EXPECT_EQ(renderer->scrollViewFrame(), laidOut);
}

TEST_F(StreamSessionHostTest, InjectedFailuresReachThePageAndTheScreen) {
  struct Case {
    const char* name;
    std::string serviceId;
    std::string config;
    uint32_t eventId;
    std::string pageMessage;
    std::vector<std::string> screenMessages;
  };
  // A host that closes the session then drops it: the screen shows the first word it hears.
  const Case cases[] = {
      {"wrong code", "kelvo018desk", "code = 9999\n", 4102, "验证码错误", {"Auth Failed."}},
      {"host offline", "kelvo018-offline", "", 8193, "设备离线", {"Device Offline."}},
      {"closed by the host",
       "kelvo018desk",
       "close_after = 0.3\n",
       8196,
       "远控已被主机关闭",
       {"Closed By Host.", "Connection Lost."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.serviceId, c.config);
    const base::Value expected = {{"action", 2002},
                                  {"data", {{"eventid", c.eventId}, {"message", c.pageMessage}}}};
    EXPECT_TRUE(runUntil([&] { return pageEventArrived(expected); }));
    EXPECT_TRUE(
        runUntil([&] { return callbacks_->count("launchFailed") >= c.screenMessages.size(); }));
    EXPECT_EQ(callbacks_->texts("launchFailed"), c.screenMessages);
    stopAndWaitForClose();
    callbacks_ = std::make_shared<RecordingConnectionCallbacks>();
  }
}

TEST_F(StreamSessionHostTest, CloseDuringTheConnect) {
  start("kelvo018desk", "handshake_ms = 3000\n");
  ASSERT_TRUE(runUntil([&] {
    return callbacks_->texts("streamConnectionStatusChanged") == std::vector<std::string>{"连接中"};
  }));
  stopAndWaitForClose();
  EXPECT_EQ(callbacks_->count("videoContentShown"), 0u);
  EXPECT_EQ(page_->payloads().size(), 0u);
}

TEST_F(StreamSessionHostTest, CloseDuringFrames) {
  start("kelvo018desk", "codec = h264\n");
  std::atomic<int> frames{0};
  manager_->renderer()->setFrameSink([&frames](std::shared_ptr<const media::DecodedFrame> frame) {
    if (frame) ++frames;
  });
  ASSERT_TRUE(runUntil([&] { return frames >= 10; }));
  stopAndWaitForClose();
}

// The user leaves while the first session is still connecting and starts the next at once: the
// first session's close and the next connect race for the connection lock on real threads, and
// whichever wins, the next session keeps its stream.
TEST_F(StreamSessionHostTest, LeavingAndStartingAgainAtOnceKeepsTheNextSession) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    callbacks_ = std::make_shared<RecordingConnectionCallbacks>();
    start("kelvo018desk", "codec = h264\nhandshake_ms = 50\n");
    if (round == 0) {
      ASSERT_TRUE(runUntil([&] { return callbacks_->count("streamConnectionStatusChanged") > 0; }));
    } else {
      ASSERT_TRUE(runUntil([&] { return callbacks_->count("videoContentShown") > 0; }));
    }
    std::shared_ptr<RecordingConnectionCallbacks> firstScreen = callbacks_;
    manager_->stopStream();
    manager_.reset();

    callbacks_ = std::make_shared<RecordingConnectionCallbacks>();
    start("kelvo018desk", "codec = h264\n");
    std::atomic<int> frames{0};
    manager_->renderer()->setFrameSink([&frames](std::shared_ptr<const media::DecodedFrame> f) {
      if (f) ++frames;
    });
    ASSERT_TRUE(runUntil([&] { return callbacks_->count("videoContentShown") > 0; }));
    firstScreen->markClosed();  // its session has ended by now, one way or the other
    const int shown = frames;
    ASSERT_TRUE(runUntil([&] { return frames >= shown + 10; })) << "the stream goes on";
    EXPECT_EQ(callbacks_->count("launchFailed"), 0u);
    EXPECT_TRUE(manager_->connection()->getActiveCodecName() == "H.264");
    stopAndWaitForClose();
    EXPECT_EQ(firstScreen->lateCalls(), 0u);
  }
}

TEST_F(StreamSessionHostTest, CloseAfterTheLinkWasLostAndAgain) {
  start("kelvo018desk", "codec = h264\nlink_loss_after = 1\n");
  ASSERT_TRUE(runUntil([&] { return callbacks_->count("videoContentShown") > 0; }));
  ASSERT_TRUE(runUntil([] { return currentAudioDevice() != 0; }));
  // The lost link closes the transport in the background, and the screen is told.
  ASSERT_TRUE(runUntil([] { return currentAudioDevice() == 0; }));
  EXPECT_EQ(callbacks_->texts("launchFailed"), std::vector<std::string>{"Connection Lost."});
  // The user's stop closes a second time, and a third stop changes nothing.
  std::shared_ptr<Connection> connection = manager_->connection();
  stopAndWaitForClose();
  connection->terminate();
  runUntil([] { return !base::RunLoop::main().runOnce(0.05); });
  EXPECT_EQ(callbacks_->lateCalls(), 0u);
}

// Every frame the host hands to the app's video callback and what the app answered, recorded
// between the two by a transport table whose connect puts a recorder in front of the callbacks.
struct SubmittedFrame {
  int start;  // how many video starts came before it
  uint32_t number;
  uint32_t type;
  int result;
};

struct FrameLog {
  std::mutex mutex;
  std::vector<SubmittedFrame> frames;
  int starts = 0;
  int (*appPlay)(DecodeUnit*) = nullptr;
  int (*appStart)(int, int, int, int) = nullptr;
  const FerrolinkFunctions* host = nullptr;

  static FrameLog& shared() {
    static FrameLog log;
    return log;
  }
  static int play(DecodeUnit* unit) {
    FrameLog& log = shared();
    const int result = log.appPlay(unit);
    std::lock_guard lock(log.mutex);
    log.frames.push_back({log.starts, unit->frameNumber, unit->frameType, result});
    return result;
  }
  static int start(int format, int width, int height, int rate) {
    FrameLog& log = shared();
    {
      std::lock_guard lock(log.mutex);
      ++log.starts;
    }
    return log.appStart(format, width, height, rate);
  }
  static int connect(_StreamParams* params) {
    FrameLog& log = shared();
    if (params) {
      log.appPlay = params->video_callbacks.on_play;
      log.appStart = params->video_callbacks.on_start;
      params->video_callbacks.on_play = &FrameLog::play;
      params->video_callbacks.on_start = &FrameLog::start;
    }
    return log.host->vivuv_connect(params);
  }
  std::vector<SubmittedFrame> snapshot() {
    std::lock_guard lock(mutex);
    return frames;
  }
};

// A decoded picture as the renderer hands it on: its frame number and size.
struct Picture {
  int64_t number;
  media::Dimensions size;
};

class StreamSessionHostFrameTest : public StreamSessionHostTest {
 protected:
  void SetUp() override {
    StreamSessionHostTest::SetUp();
    FrameLog& log = FrameLog::shared();
    log.host = hostFunctions();
    ASSERT_TRUE(log.host);
    {
      std::lock_guard lock(log.mutex);
      log.frames.clear();
      log.starts = 0;
    }
    table_ = *log.host;
    table_.vivuv_connect = &FrameLog::connect;
    transport_.reset();
    transport_.emplace(table_);
  }

  void startRecording(const std::string& config) {
    start("kelvo018desk", config);
    manager_->renderer()->setFrameSink(
        [pictures = pictures_](std::shared_ptr<const media::DecodedFrame> frame) {
          if (!frame) return;
          std::lock_guard lock(pictures->mutex);
          pictures->list.push_back({frame->presentationTimeStamp.value_or(-1), frame->dimensions});
          pictures->changed.notify_all();
        });
  }
  std::vector<Picture> pictures() {
    std::lock_guard lock(pictures_->mutex);
    return pictures_->list;
  }
  // Waits on this thread alone: the main thread's queue is not served meanwhile.
  bool waitWithoutTheMainThread(const std::function<bool(const std::vector<Picture>&)>& condition) {
    std::unique_lock lock(pictures_->mutex);
    return pictures_->changed.wait_for(lock, std::chrono::seconds(60),
                                       [&] { return condition(pictures_->list); });
  }

  struct Pictures {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Picture> list;
  };
  FerrolinkFunctions table_{};
  std::shared_ptr<Pictures> pictures_ = std::make_shared<Pictures>();
};

// The host garbles key frame 10. The app refuses the next frame, the host answers with one key
// frame (its parameter sets first), and that key frame alone brings the picture back, without the
// main thread's help: its part of replacing the failed layer may run later.
TEST_F(StreamSessionHostFrameTest, OneKeyFrameAfterADecoderFailureRestoresThePicture) {
  startRecording("codec = h264\ncorrupt_frame = 10\n");
  ASSERT_TRUE(waitWithoutTheMainThread(
      [](const std::vector<Picture>& list) { return !list.empty() && list.back().number > 10; }));
  const std::vector<SubmittedFrame> frames = FrameLog::shared().snapshot();
  const std::vector<Picture> shown = pictures();

  // The first picture after the garbled one comes from the first key frame sent after it.
  int64_t firstAfter = -1;
  for (const Picture& picture : shown) {
    if (picture.number > 10) {
      firstAfter = picture.number;
      break;
    }
  }
  std::optional<SubmittedFrame> firstKeyAfter;
  bool refused = false;
  for (const SubmittedFrame& frame : frames) {
    refused |= frame.number > 10 && frame.result != 0;
    if (frame.number > 10 && frame.type == 1) {
      firstKeyAfter = frame;
      break;
    }
  }
  EXPECT_TRUE(refused) << "the failure was answered with a refusal";
  ASSERT_TRUE(firstKeyAfter);
  EXPECT_EQ(firstKeyAfter->result, 0);
  EXPECT_EQ(firstAfter, firstKeyAfter->number);

  // Once the main thread runs, the new layer shows (what it had queued for the failed layer
  // shows nothing).
  ASSERT_TRUE(runUntil([&] { return callbacks_->count("videoContentShown") >= 1; }));
  EXPECT_FALSE(manager_->renderer()->displayLayer()->isHidden());
  EXPECT_EQ(manager_->renderer()->displayLayer()->status(),
            media::SampleBufferDisplayLayer::Status::rendering);
}

// A resolution change restarts the video at the new size: the picture is laid out again for it,
// and every frame the app accepted, of either size, is decoded and handed on.
TEST_F(StreamSessionHostFrameTest, AResolutionChangeShowsEveryPictureOfBothSizes) {
  // A gentle frame rate, so the decoder keeps up however busy the machine running the test is.
  startRecording("codec = h264\nfps = 10\n");
  ASSERT_TRUE(runUntil([&] { return pictures().size() >= 5; }));
  EXPECT_EQ(manager_->renderer()->scrollViewFrame(), gfx::Rect(0, 0, 640, 480));
  manager_->didSelectResolutionType(1);  // 1280 x 720
  const media::Dimensions large{1280, 720};
  auto largeCount = [&] {
    size_t count = 0;
    for (const Picture& picture : pictures()) count += picture.size == large;
    return count;
  };
  ASSERT_TRUE(runUntil([&] { return largeCount() >= 5; }));
  ASSERT_TRUE(runUntil([&] {
    return manager_->renderer()->scrollViewFrame() == gfx::Rect(0, 60, 640, 360);
  })) << "16:9 fitted into the 640 x 480 view";
  EXPECT_EQ(callbacks_->calls("updateDisplayWidth").back().args, (std::vector<int64_t>{1280, 720}));

  const std::vector<Picture> shown = pictures();
  const std::vector<SubmittedFrame> frames = FrameLog::shared().snapshot();
  // By size: the numbers of the pictures shown, and of the frames accepted up to the last shown.
  std::map<int, std::set<int64_t>> shownBySize;
  int64_t lastLarge = 0;
  for (const Picture& picture : shown) {
    shownBySize[picture.size == large ? 2 : 1].insert(picture.number);
    if (picture.size == large) lastLarge = std::max(lastLarge, picture.number);
  }
  std::map<int, std::set<int64_t>> accepted;
  for (const SubmittedFrame& frame : frames) {
    if (frame.result != 0 || (frame.start == 2 && frame.number > lastLarge)) continue;
    accepted[frame.start].insert(frame.number);
  }
  ASSERT_EQ(manager_->renderer()->queueDroppedFrames(), 0u) << "decoding kept up";
  EXPECT_EQ(shownBySize[1], accepted[1]) << "the last pictures of the old size are shown too";
  EXPECT_EQ(shownBySize[2], accepted[2]);
}

}  // namespace
}  // namespace farview
