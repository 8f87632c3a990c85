#include "ferrolink/RecordingTransport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"

namespace ferrolink::testing {
namespace {

const FerrolinkFunctions& fl() { return RecordingTransport::functions(); }

// What the session's callbacks saw, filled by plain C callbacks as the transport would call them.
struct Seen {
  std::mutex mutex;
  std::vector<std::string> events;
  std::thread::id thread;
  void add(std::string event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
    thread = std::this_thread::get_id();
  }
};
Seen* gSeen = nullptr;

std::string join(std::initializer_list<long long> values) {
  std::string text;
  for (long long v : values) text += (text.empty() ? "" : ",") + std::to_string(v);
  return text;
}

_StreamParams makeParams() {
  _StreamParams p{};
  std::strcpy(p.client_id, "client");
  p.audio_callbacks.on_start = [](AudioConfig c) {
    gSeen->add("audio start " + join({c.sampleRate, c.channels}));
    return 5;
  };
  p.audio_callbacks.on_stop = [] { gSeen->add("audio stop"); };
  p.audio_callbacks.on_play = [](const void* pcm, int32_t length) {
    gSeen->add("audio play " + std::string(static_cast<const char*>(pcm), length));
  };
  p.video_callbacks.on_start = [](int format, int width, int height, int fps) {
    gSeen->add("video start " + join({format, width, height, fps}));
    // The real receiver asks for cursor images from inside this callback.
    RecordingTransport::functions().vivuv_switch_cursor_format(1);
    return 0;
  };
  p.video_callbacks.on_stop = [] { gSeen->add("video stop"); };
  p.video_callbacks.on_play = [](DecodeUnit* unit) {
    gSeen->add("video play " + join({unit->frameNumber}));
    return -1;
  };
  p.video_callbacks.on_update_cursor = [](intptr_t, intptr_t, const char* data, const char* mask,
                                          int w, int h, int hx, int hy, int x, int y) {
    gSeen->add(std::string("cursor ") + (data ? data : "null") + " " + (mask ? "mask" : "nomask") +
               " " + join({w, h, hx, hy, x, y}));
  };
  p.input_callbacks.on_switch_mouse_mode = [](uint8_t mode) {
    gSeen->add("mouse mode " + join({mode}));
  };
  p.on_connected = [] { gSeen->add("connected"); };
  p.on_disconnected = [](const char* client) {
    gSeen->add(std::string("disconnected ") + (client ? client : "null"));
  };
  p.on_stream_event_ = [](uint32_t type, uint32_t p1, uint32_t p2) {
    gSeen->add("event " + join({type, p1, p2}));
  };
  p.on_controller_response = [](uint16_t c, uint16_t high, uint16_t low) {
    gSeen->add("rumble " + join({c, high, low}));
  };
  return p;
}

class RecordingTransportTest : public ::testing::Test {
 protected:
  void SetUp() override { gSeen = &seen; }
  void TearDown() override { gSeen = nullptr; }

  Seen seen;
  RecordingTransport fake;
};

TEST_F(RecordingTransportTest, RecordsEveryEntryPointWithItsArguments) {
  struct Case {
    std::function<void()> call;
    const char* function;
    std::vector<int64_t> args;
  } cases[] = {
      {[] { fl().vivuv_close(); }, "vivuv_close", {}},
      {[] { fl().vivuv_send_keyboard_event(static_cast<int16_t>(0x8041), 3, 5); },
       "vivuv_send_keyboard_event",
       {-32703, 3, 5}},
      {[] { fl().vivuv_send_mouse_button(7, 3); }, "vivuv_send_mouse_button", {7, 3}},
      {[] { fl().vivuv_send_relative_mouse_pos(-4, 9); }, "vivuv_send_relative_mouse_pos", {-4, 9}},
      {[] { fl().vivuv_send_absolute_mouse_pos(10, 20, 1280, 720); },
       "vivuv_send_absolute_mouse_pos",
       {10, 20, 1280, 720}},
      {[] { fl().vivuv_send_scroll_amount(-120); }, "vivuv_send_scroll_amount", {-120}},
      {[] { fl().vivuv_send_scroll_clicks(1); }, "vivuv_send_scroll_clicks", {1}},
      {[] { fl().vivuv_send_touch_events(nullptr, 0); }, "vivuv_send_touch_events", {0}},
      {[] { fl().vivuv_send_multi_controller_event(1, 3, 0x1000, 255, 7, -32768, 32767, 0, -1); },
       "vivuv_send_multi_controller_event",
       {1, 3, 0x1000, 255, 7, -32768, 32767, 0, -1}},
      {[] { fl().vivuv_paste_text("ab", 2); }, "vivuv_paste_text", {2}},
      {[] { fl().vivuv_update_video_bitrate(8, 0); }, "vivuv_update_video_bitrate", {8, 0}},
      {[] { fl().vivuv_update_resolution(1920, 1080); }, "vivuv_update_resolution", {1920, 1080}},
      {[] { fl().vivuv_update_refresh_rate(120); }, "vivuv_update_refresh_rate", {120}},
      {[] { fl().vivuv_update_keymouse(2); }, "vivuv_update_keymouse", {2}},
      {[] { fl().vivuv_switch_cursor_format(1); }, "vivuv_switch_cursor_format", {1}},
      {[] { fl().vivuv_switch_cursor_pattern(0); }, "vivuv_switch_cursor_pattern", {0}},
      {[] { fl().vivuv_switch_monitor_capture(2); }, "vivuv_switch_monitor_capture", {2}},
      {[] { fl().vivuv_black_remote_screen(true); }, "vivuv_black_remote_screen", {1}},
      {[] { fl().vivuv_do_hotkeys_function(4); }, "vivuv_do_hotkeys_function", {4}},
      {[] { fl().vivuv_get_net_info(nullptr); }, "vivuv_get_net_info", {}},
      {[] { fl().vivuv_rtt(nullptr, nullptr); }, "vivuv_rtt", {}},
      {[] { fl().vivuv_connect(nullptr); }, "vivuv_connect", {}},
  };
  for (const Case& c : cases) c.call();

  std::vector<RecordedCall> calls = fake.calls();
  ASSERT_EQ(calls.size(), std::size(cases));
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].function, cases[i].function);
    EXPECT_EQ(calls[i].args, cases[i].args) << cases[i].function;
    EXPECT_EQ(calls[i].thread, std::this_thread::get_id());
    if (i > 0) {
      EXPECT_GE(calls[i].timestamp, calls[i - 1].timestamp);
    }
  }
  EXPECT_EQ(fake.count("vivuv_send_mouse_button"), 1u);
  EXPECT_EQ(fake.calls("vivuv_update_keymouse").at(0).args, std::vector<int64_t>{2});
  EXPECT_FALSE(fake.lastCall("vivuv_send_scroll_clicks")->args.empty());
  EXPECT_FALSE(fake.lastCall("no_such_function").has_value());
}

TEST_F(RecordingTransportTest, KeepsCopiesOfTextTouchesAndTheConnectRecord) {
  const char text[] = {'a', '\0', '\xe4', '\xb8', '\xad', 'z'};
  fl().vivuv_paste_text(text, 5);  // the trailing 'z' is not part of the call
  fl().vivuv_paste_text(nullptr, 3);

  StreamTouchPoint points[2] = {};
  points[0].pointerId = 1;
  points[0].eventType = 2;
  points[0].x = 0.25f;
  points[1].pointerId = 2;
  points[1].eventType = 4;
  points[1].y = 1.0f;
  fl().vivuv_send_touch_events(points, 2);
  points[0].pointerId = 99;  // later changes by the caller do not reach the record

  _StreamParams params = makeParams();
  ASSERT_EQ(fl().vivuv_connect(&params), 0);
  std::strcpy(params.client_id, "changed");

  auto pastes = fake.calls("vivuv_paste_text");
  ASSERT_EQ(pastes.size(), 2u);
  EXPECT_EQ(pastes[0].text, std::string(text, 5));
  EXPECT_EQ(pastes[1].text, "");
  EXPECT_EQ(pastes[1].args, std::vector<int64_t>{3});

  auto touches = fake.lastCall("vivuv_send_touch_events")->touches;
  ASSERT_EQ(touches.size(), 2u);
  EXPECT_EQ(touches[0].pointerId, 1u);
  EXPECT_EQ(touches[0].eventType, 2u);
  EXPECT_FLOAT_EQ(touches[0].x, 0.25f);
  EXPECT_EQ(touches[1].eventType, 4u);
  EXPECT_FLOAT_EQ(touches[1].y, 1.0f);

  auto connect = fake.lastCall("vivuv_connect");
  ASSERT_TRUE(connect->params.has_value());
  EXPECT_STREQ(connect->params->client_id, "client");
  EXPECT_EQ(connect->params->video_callbacks.on_start, params.video_callbacks.on_start);
  EXPECT_EQ(fake.params(), &params);
  fl().vivuv_close();
}

class FixedClock : public base::Clock::Source {
 public:
  double now() override { return 1234.5; }
  double wallTime() override { return 0; }
  void sleepFor(double) override {}
};

TEST_F(RecordingTransportTest, TimestampsComeFromTheClock) {
  FixedClock clock;
  base::Clock::Source* previous = base::Clock::setSource(&clock);
  fl().vivuv_send_scroll_clicks(-1);
  base::Clock::setSource(previous);
  EXPECT_EQ(fake.lastCall("vivuv_send_scroll_clicks")->timestamp, 1234.5);
}

TEST_F(RecordingTransportTest, WithoutASessionCallsAreRecordedButAnswerZeroesAndFireNothing) {
  fake.setRtt(40, 3, 1);
  NetInfo configured{};
  configured.rtt = 40;
  configured.lostPackets = 2;
  configured.receiveBytesPerSecond = 1000;
  fake.setNetInfo(configured);

  uint32_t rtt = 77, variance = 88;
  EXPECT_EQ(fl().vivuv_rtt(&rtt, &variance), 0);
  EXPECT_EQ(rtt, 0u);
  EXPECT_EQ(variance, 0u);
  NetInfo info;
  std::memset(&info, 0xff, sizeof(info));
  fl().vivuv_get_net_info(&info);
  EXPECT_EQ(info.rtt, 0u);
  EXPECT_EQ(info.lostPackets, 0u);
  EXPECT_EQ(info.receiveBytesPerSecond, 0u);
  fl().vivuv_close();
  EXPECT_EQ(fl().vivuv_connect(nullptr), -1);
  EXPECT_FALSE(fake.hasSession());
  EXPECT_EQ(fake.calls().size(), 4u);

  DecodeUnit unit{};
  AudioConfig audio{48000, 2};
  EXPECT_FALSE(fake.fireVideoStart(1, 1280, 720, 60));
  EXPECT_FALSE(fake.fireVideoStop());
  EXPECT_FALSE(fake.fireVideoPlay(&unit));
  EXPECT_FALSE(fake.fireUpdateCursor(nullptr, nullptr, 0, 0, 0, 0, 1, 1));
  EXPECT_FALSE(fake.fireSwitchMouseMode(1));
  EXPECT_FALSE(fake.fireStreamEvent(0x1003));
  EXPECT_FALSE(fake.fireConnected());
  EXPECT_FALSE(fake.fireDisconnected("c"));
  EXPECT_FALSE(fake.fireControllerResponse(0, 1, 2));
  EXPECT_FALSE(fake.fireAudioStart(audio));
  EXPECT_FALSE(fake.fireAudioPlay("x", 1));
  EXPECT_FALSE(fake.fireAudioStop());
  EXPECT_TRUE(seen.events.empty());
}

TEST_F(RecordingTransportTest, SessionAnswersConfiguredMetricsAndRefusesASecondConnect) {
  _StreamParams first = makeParams();
  _StreamParams second = makeParams();
  ASSERT_EQ(fl().vivuv_connect(&first), 0);
  EXPECT_EQ(fl().vivuv_connect(&second), -1);
  EXPECT_EQ(fake.params(), &first);

  fake.setRtt(40, 3, 1);
  NetInfo configured{};
  configured.rtt = 41;
  configured.lostPackets = 2;
  configured.receiveBytesPerSecond = 1000;
  fake.setNetInfo(configured);
  uint32_t rtt = 0, variance = 0;
  EXPECT_EQ(fl().vivuv_rtt(&rtt, &variance), 1);
  EXPECT_EQ(rtt, 40u);
  EXPECT_EQ(variance, 3u);
  NetInfo info{};
  fl().vivuv_get_net_info(&info);
  EXPECT_EQ(info.rtt, 41u);
  EXPECT_EQ(info.lostPackets, 2u);
  EXPECT_EQ(info.receiveBytesPerSecond, 1000u);

  fl().vivuv_close();
  EXPECT_FALSE(fake.hasSession());
  EXPECT_FALSE(fake.fireStreamEvent(0x1003));
  fl().vivuv_close();  // a second close is harmless
  EXPECT_EQ(fl().vivuv_connect(&second), 0);
  EXPECT_EQ(fake.params(), &second);
  fl().vivuv_close();
}

TEST_F(RecordingTransportTest, FiresEveryCallbackOnTheCallingThread) {
  _StreamParams params = makeParams();
  ASSERT_EQ(fl().vivuv_connect(&params), 0);

  std::thread::id firingThread;
  std::thread transportThread([&] {
    firingThread = std::this_thread::get_id();
    const char pcm[] = "pcm";
    DecodeUnit unit{};
    unit.frameNumber = 17;
    EXPECT_EQ(fake.fireAudioStart({48000, 2}), 5);
    EXPECT_TRUE(fake.fireAudioPlay(pcm, 3));
    EXPECT_TRUE(fake.fireAudioStop());
    EXPECT_EQ(fake.fireVideoStart(256, 1920, 1080, 60), 0);
    EXPECT_EQ(fake.fireVideoPlay(&unit), -1);
    EXPECT_TRUE(fake.fireVideoStop());
    EXPECT_TRUE(fake.fireUpdateCursor("img", nullptr, 32, 32, 1, 2, 300, 400));
    EXPECT_TRUE(fake.fireSwitchMouseMode(0));
    EXPECT_TRUE(fake.fireStreamEvent(0x2007, 3, 0));
    EXPECT_TRUE(fake.fireConnected());
    EXPECT_TRUE(fake.fireControllerResponse(1, 65535, 100));
    EXPECT_TRUE(fake.fireDisconnected(nullptr));
  });
  transportThread.join();

  EXPECT_EQ(seen.thread, firingThread);
  EXPECT_EQ(seen.events, (std::vector<std::string>{
                             "audio start 48000,2",
                             "audio play pcm",
                             "audio stop",
                             "video start 256,1920,1080,60",
                             "video play 17",
                             "video stop",
                             "cursor img nomask 32,32,1,2,300,400",
                             "mouse mode 0",
                             "event 8199,3,0",
                             "connected",
                             "rumble 1,65535,100",
                             "disconnected null",
                         }));
  // The call made from inside the video start callback was recorded on the firing thread.
  auto reentrant = fake.lastCall("vivuv_switch_cursor_format");
  ASSERT_TRUE(reentrant.has_value());
  EXPECT_EQ(reentrant->thread, firingThread);
  fl().vivuv_close();
}

TEST_F(RecordingTransportTest, EmptyCallbackSlotsFireNothing) {
  _StreamParams params{};
  ASSERT_EQ(fl().vivuv_connect(&params), 0);
  EXPECT_FALSE(fake.fireStreamEvent(0x1003));
  EXPECT_FALSE(fake.fireVideoStart(1, 1280, 720, 60));
  EXPECT_FALSE(fake.fireDisconnected("c"));
  fl().vivuv_close();
}

TEST_F(RecordingTransportTest, ConcurrentCallsAreAllRecordedInEachThreadsOrder) {
  _StreamParams params = makeParams();
  ASSERT_EQ(fl().vivuv_connect(&params), 0);
  fake.clearCalls();

  constexpr int kThreads = 8;
  constexpr int kCallsPerThread = 500;
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kCallsPerThread; ++i) {
        fl().vivuv_send_absolute_mouse_pos(t, i, 0, 0);
        if (i % 50 == 0) {
          uint32_t rtt, variance;
          fl().vivuv_rtt(&rtt, &variance);
          fake.fireStreamEvent(0x1007);
        }
      }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();

  auto moves = fake.calls("vivuv_send_absolute_mouse_pos");
  ASSERT_EQ(moves.size(), size_t(kThreads * kCallsPerThread));
  std::vector<int64_t> next(kThreads, 0);
  for (const RecordedCall& call : moves) {
    int64_t t = call.args.at(0);
    EXPECT_EQ(call.args.at(1), next[t]++);
  }
  EXPECT_EQ(fake.count("vivuv_rtt"), size_t(kThreads * kCallsPerThread / 50));
  EXPECT_EQ(seen.events.size(), size_t(kThreads * kCallsPerThread / 50));
  fl().vivuv_close();
}

TEST_F(RecordingTransportTest, ResetForgetsCallsSessionAndAnswers) {
  _StreamParams params = makeParams();
  ASSERT_EQ(fl().vivuv_connect(&params), 0);
  fake.setRtt(40, 3, 1);
  fake.reset();
  EXPECT_TRUE(fake.calls().empty());
  EXPECT_FALSE(fake.hasSession());
  ASSERT_EQ(fl().vivuv_connect(&params), 0);
  uint32_t rtt = 9, variance = 9;
  EXPECT_EQ(fl().vivuv_rtt(&rtt, &variance), 0);
  EXPECT_EQ(rtt, 0u);
  fl().vivuv_close();
}

TEST(RecordingTransportLifetimeTest, WithoutALiveRecorderTheTableDoesNothing) {
  {
    RecordingTransport recorder;
    _StreamParams params{};
    ASSERT_EQ(fl().vivuv_connect(&params), 0);
  }
  // The recorder, and its session, are gone: nothing is kept and zeroes come back.
  _StreamParams params{};
  EXPECT_EQ(fl().vivuv_connect(&params), -1);
  uint32_t rtt = 5, variance = 5;
  EXPECT_EQ(fl().vivuv_rtt(&rtt, &variance), 0);
  EXPECT_EQ(rtt, 0u);
  fl().vivuv_send_mouse_button(7, 1);
  fl().vivuv_close();

  RecordingTransport next;
  EXPECT_TRUE(next.calls().empty());
  EXPECT_FALSE(next.hasSession());
}

}  // namespace
}  // namespace ferrolink::testing
