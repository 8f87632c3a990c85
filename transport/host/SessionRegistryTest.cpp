#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "SessionFixture.h"

namespace ferrolink::testing {
namespace {

// Every call a client makes besides connect and close.
void callEverything() {
  vivuv_send_keyboard_event(65, 3, 0);
  vivuv_send_mouse_button(7, 1);
  vivuv_send_relative_mouse_pos(1, 1);
  vivuv_send_absolute_mouse_pos(1, 1, 10, 10);
  vivuv_send_scroll_amount(10);
  vivuv_send_scroll_clicks(1);
  StreamTouchPoint point{0, 1, 2, 0, 0.5f, 0.5f, 0, 0};
  vivuv_send_touch_events(&point, 1);
  vivuv_send_multi_controller_event(0, 1, 0x1000, 0, 0, 0, 0, 0, 0);
  vivuv_paste_text("x", 1);
  vivuv_update_video_bitrate(8, 0);
  vivuv_update_resolution(1280, 720);
  vivuv_update_refresh_rate(60);
  vivuv_update_keymouse(2);
  vivuv_switch_cursor_format(1);
  vivuv_switch_cursor_pattern(0);
  vivuv_switch_monitor_capture(2);
  vivuv_black_remote_screen(true);
  vivuv_do_hotkeys_function(2);
}

using LifecycleTest = SessionFixture;

TEST_F(LifecycleTest, CallsWithoutASessionAreHarmlessAndReportZeros) {
  EXPECT_EQ(vivuv_connect(nullptr), -1);
  for (const char* when : {"before any session", "after a session closed"}) {
    SCOPED_TRACE(when);
    callEverything();
    uint32_t rtt = 77, variance = 77;
    EXPECT_EQ(vivuv_rtt(&rtt, &variance), 0);
    EXPECT_EQ(rtt, 0u);
    EXPECT_EQ(variance, 0u);
    EXPECT_EQ(vivuv_rtt(nullptr, nullptr), 0);
    NetInfo info;
    std::memset(&info, 0xff, sizeof info);
    vivuv_get_net_info(&info);
    NetInfo zero{};
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);
    vivuv_get_net_info(nullptr);
    vivuv_close();
    vivuv_close();
    if (std::strcmp(when, "before any session") == 0) {
      connect("office-pc");
      ASSERT_TRUE(waitForFrames(1));
      close();
    }
  }
  EXPECT_EQ(recorder().lateCallbacks(), 0);
  EXPECT_EQ(CallbackRecorder::liveSessionThreads(), 0);
}

TEST_F(LifecycleTest, CloseDuringFramesStopsEachStreamOnceAndJoinsEveryThread) {
  connect("office-pc");
  ASSERT_TRUE(waitFor([](const Record& r) {
    return r.frames.size() >= 5 && r.audioBlocks.size() >= 5 && !r.cursors.empty();
  }));
  EXPECT_EQ(CallbackRecorder::liveSessionThreads(), 3);
  // Closes from several threads at once: serialised, and only one does the work.
  std::thread a(vivuv_close), b(vivuv_close);
  vivuv_close();
  a.join();
  b.join();
  recorder().markClosed();
  vivuv_close();
  callEverything();

  Record r = recorder().snapshot();
  EXPECT_EQ(r.videoStops, 1);
  EXPECT_EQ(r.audioStops, 1);
  EXPECT_TRUE(r.disconnects.empty());  // the client's own close is not a disconnect
  EXPECT_EQ(recorder().lateCallbacks(), 0);
  EXPECT_EQ(CallbackRecorder::liveSessionThreads(), 0);
}

// A close from inside a callback cannot join the thread it runs on: it stops the others, and
// that thread's own stop callback follows when its callback returns.
struct InsideCase {
  const char* name;
  std::function<void(std::function<void()>)> install;  // arranges for the trigger to run once
  bool videoStopDeferred;
  bool audioStopDeferred;

  friend void PrintTo(const InsideCase& c, std::ostream* out) { *out << c.name; }
};

class CloseInsideTest : public SessionFixture, public ::testing::WithParamInterface<InsideCase> {};

TEST_P(CloseInsideTest, StopsTheOtherThreadsBeforeReturning) {
  const InsideCase& c = GetParam();
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  Record atReturn;
  c.install([&] {
    vivuv_close();
    Record now = recorder().snapshot();
    std::lock_guard lock(m);
    atReturn = now;
    done = true;
    cv.notify_all();
  });
  connect("office-pc");
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; }));
  }
  close();
  Record r = recorder().snapshot();
  // Nothing came from another thread after the inside close returned.
  EXPECT_EQ(r.frames.size(), atReturn.frames.size());
  EXPECT_EQ(r.audioBlocks.size(), atReturn.audioBlocks.size());
  EXPECT_EQ(r.events.size(), atReturn.events.size());
  EXPECT_EQ(r.cursors.size(), atReturn.cursors.size());
  EXPECT_EQ(atReturn.videoStops, c.videoStopDeferred ? 0 : 1);
  EXPECT_EQ(atReturn.audioStops, c.audioStopDeferred ? 0 : 1);
  EXPECT_EQ(r.videoStops, 1);
  EXPECT_EQ(r.audioStops, 1);
  EXPECT_EQ(CallbackRecorder::liveSessionThreads(), 0);
}

// Each trigger waits until both streams run, so that both need stopping.
bool bothStreamsRun() {
  CallbackRecorder::Record r = CallbackRecorder::get().snapshot();
  return r.frames.size() >= 3 && r.audioBlocks.size() >= 3;
}

INSTANTIATE_TEST_SUITE_P(
    Callbacks, CloseInsideTest,
    ::testing::Values(InsideCase{"VideoPlay",
                                 [](std::function<void()> trigger) {
                                   CallbackRecorder::get().onVideoPlay =
                                       [=, fired = std::make_shared<bool>()](const DecodeUnit*) {
                                         if (!*fired && bothStreamsRun()) {
                                           *fired = true;
                                           trigger();
                                         }
                                         return 0;
                                       };
                                 },
                                 true, false},
                      InsideCase{"AudioPlay",
                                 [](std::function<void()> trigger) {
                                   CallbackRecorder::get().onAudioPlay =
                                       [=, fired = std::make_shared<bool>()] {
                                         if (!*fired && bothStreamsRun()) {
                                           *fired = true;
                                           trigger();
                                         }
                                       };
                                 },
                                 false, true},
                      InsideCase{"ControlEvent",
                                 [](std::function<void()> trigger) {
                                   // The monitor switch answers on the control thread.
                                   CallbackRecorder::get().onVideoPlay =
                                       [fired = std::make_shared<bool>()](const DecodeUnit*) {
                                         if (!*fired && bothStreamsRun()) {
                                           *fired = true;
                                           vivuv_switch_monitor_capture(2);
                                         }
                                         return 0;
                                       };
                                   CallbackRecorder::get().onEvent = [=](const RecordedEvent& e) {
                                     if (e.type == FERROLINK_EVENT_MONITOR_SWITCHED) trigger();
                                   };
                                 },
                                 false, false}),
    [](const ::testing::TestParamInfo<InsideCase>& info) { return info.param.name; });

TEST_F(LifecycleTest, ConnectFromACallbackIsRefused) {
  _StreamParams other = recorder().params("other-pc", "1234");
  std::atomic<int> result{1};
  recorder().onEvent = [&](const RecordedEvent& e) {
    if (e.type == FERROLINK_EVENT_HOST_OS) result = vivuv_connect(&other);
  };
  connect("office-pc");
  ASSERT_TRUE(waitFor([](const Record& r) { return hasEvent(r, FERROLINK_EVENT_HOST_OS); }));
  close();
  EXPECT_EQ(result, -1);
  EXPECT_EQ(recorder().snapshot().events.size(), 3u);
}

TEST_F(LifecycleTest, ConnectWhileASessionRunsClosesItFirst) {
  connect("office-pc");
  ASSERT_TRUE(
      waitFor([](const Record& r) { return r.frames.size() >= 2 && !r.audioStarts.empty(); }));
  _StreamParams second = recorder().params("second-pc", "1234", FERROLINK_VIDEO_FORMAT_H264);
  ASSERT_EQ(vivuv_connect(&second), 0);
  Record atConnect = recorder().snapshot();
  EXPECT_EQ(atConnect.videoStops, 1);
  EXPECT_EQ(atConnect.audioStops, 1);
  ASSERT_TRUE(waitFor([](const Record& r) { return r.videoStarts.size() == 2; }));
  close();
  Record r = recorder().snapshot();
  std::vector<std::string> expected = {"video stop", "audio stop", "event 0x100a"};
  auto stop = std::find(r.timeline.begin(), r.timeline.end(), "video stop");
  ASSERT_LE(stop + 3, r.timeline.end());
  EXPECT_EQ(std::vector<std::string>(stop, stop + 3), expected);
  EXPECT_EQ(CallbackRecorder::liveSessionThreads(), 0);
}

}  // namespace
}  // namespace ferrolink::testing
