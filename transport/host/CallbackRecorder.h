// Test support: the client side of a session. Fills a connect record whose callbacks record
// what the host delivers, lets a test wait for what it expects, and counts every callback that
// arrives after the test has seen vivuv_close return.
#pragma once

#include <ferrolink/ferrolink.h>

#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "HostTesting.h"

namespace ferrolink::testing {

struct RecordedEvent {
  uint32_t type, p1, p2;
  bool operator==(const RecordedEvent&) const = default;
};

struct RecordedBuffer {
  uint32_t type;
  std::vector<uint8_t> bytes;
};

struct RecordedFrame {
  uint32_t number = 0;
  uint32_t type = 0;
  uint32_t presentationTime = 0;
  int32_t fullLength = 0;
  std::vector<RecordedBuffer> buffers;
};

struct RecordedVideoStart {
  int format, width, height, fps;
  size_t framesBefore;  // how many frames had arrived when this start came
};

struct RecordedCursor {
  bool hasImage = false;
  std::vector<uint8_t> data;  // header and pixels, as far as the size says
  int width = 0, height = 0, hotX = 0, hotY = 0, x = 0, y = 0;
};

struct RecordedRumble {
  uint16_t controller, high, low;
};

class CallbackRecorder {
 public:
  using Clock = std::chrono::steady_clock;

  struct Record {
    std::vector<RecordedEvent> events;
    // Events, disconnects and stream starts and stops in the order they came.
    std::vector<std::string> timeline;
    std::vector<std::string> logs;
    std::string state;  // the latest host-state JSON
    int connected = 0;
    std::vector<std::string> hostNames;
    std::vector<std::string> disconnects;
    std::vector<RecordedVideoStart> videoStarts;
    int videoStops = 0;
    std::vector<RecordedFrame> frames;
    std::vector<AudioConfig> audioStarts;
    Clock::time_point audioStartedAt;
    int audioStops = 0;
    std::vector<int32_t> audioBlocks;
    std::vector<Clock::time_point> audioTimes;
    std::vector<RecordedCursor> cursors;
    std::vector<int> mouseModes;
    std::vector<RecordedRumble> rumbles;
  };

  static CallbackRecorder& get() {
    static CallbackRecorder recorder;
    return recorder;
  }

  // Hooks run inside the callbacks; set them before connecting and clear them after closing.
  std::function<int(const DecodeUnit*)> onVideoPlay;
  std::function<void()> onAudioPlay;
  std::function<void(const RecordedEvent&)> onEvent;
  std::function<void()> onVideoStart;
  std::function<void()> onAudioStop;

  void reset() {
    std::lock_guard lock(mutex_);
    record_ = Record{};
    threads_.clear();
    onVideoPlay = nullptr;
    onAudioPlay = nullptr;
    onEvent = nullptr;
    onVideoStart = nullptr;
    onAudioStop = nullptr;
    closed_ = false;
    late_ = 0;
  }

  _StreamParams params(const std::string& serviceId, const std::string& token,
                       int32_t codecs = FERROLINK_VIDEO_FORMAT_HEVC) {
    _StreamParams p{};
    std::strncpy(p.client_id, "client-1", sizeof p.client_id - 1);
    std::strncpy(p.service_id, serviceId.c_str(), sizeof p.service_id - 1);
    std::strncpy(p.auth_token, token.c_str(), sizeof p.auth_token - 1);
    std::strncpy(p.product_version, "1.0", sizeof p.product_version - 1);
    std::strncpy(p.os_version, "ios", sizeof p.os_version - 1);
    p.support_codecs = codecs;
    p.width = 1280;
    p.height = 720;
    p.refresh_rate = 60;
    p.log_func = &log;
    p.audio_callbacks = {&audioStart, &audioStop, &audioPlay};
    p.video_callbacks = {0, &videoStart, &videoStop, &videoPlay, &updateCursor};
    p.input_callbacks = {&mouseMode, &clipboard};
    p.on_connected = &connected;
    p.on_disconnected = &disconnected;
    p.on_remote_host_name = &hostName;
    p.on_net_stat = &netStat;
    p.on_stream_event_ = &streamEvent;
    p.on_controller_response = &rumble;
    return p;
  }

  // Waits until the predicate holds for the record; false after the timeout.
  bool waitFor(const std::function<bool(const Record&)>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done(record_); });
  }

  Record snapshot() {
    std::lock_guard lock(mutex_);
    return record_;
  }

  // Call once vivuv_close has returned: every callback after this is counted as late.
  void markClosed() { closed_ = true; }
  int lateCallbacks() const { return late_; }

  // Threads that delivered callbacks, other than the caller, that still exist. Libraries the
  // host uses start threads of their own; only the ones that call back belong to the session.
  static int liveSessionThreads() {
    std::set<pid_t> threads;
    {
      std::lock_guard lock(get().mutex_);
      threads = get().threads_;
    }
    threads.erase(static_cast<pid_t>(syscall(SYS_gettid)));
    int alive = 0;
    for (pid_t tid : threads) alive += threadLives(tid);
    return alive;
  }

 private:
  // A joined thread may still be listed for a moment while the kernel finishes its exit: one that
  // is exiting (PF_EXITING) or a zombie no longer counts.
  static bool threadLives(pid_t tid) {
    FILE* file = std::fopen(("/proc/self/task/" + std::to_string(tid) + "/stat").c_str(), "r");
    if (!file) return false;
    char line[1024] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    const char* end = read ? std::strrchr(line, ')') : nullptr;
    if (!end) return false;
    char state = 0;
    unsigned long flags = 0;
    // After the name: state, ppid, pgrp, session, tty, tpgid, flags.
    if (std::sscanf(end + 1, " %c %*d %*d %*d %*d %*d %lu", &state, &flags) != 2) return false;
    constexpr unsigned long kExiting = 0x4;  // PF_EXITING
    return state != 'Z' && state != 'X' && !(flags & kExiting);
  }

  template <typename F>
  static void update(F&& f) {
    CallbackRecorder& r = get();
    if (r.closed_) ++r.late_;
    {
      std::lock_guard lock(r.mutex_);
      r.threads_.insert(static_cast<pid_t>(syscall(SYS_gettid)));
      f(r.record_);
    }
    r.changed_.notify_all();
  }

  static void log(const char* message) {
    update([&](Record& r) {
      r.logs.emplace_back(message);
      if (auto state = stateFromLog(message)) r.state = *state;
    });
  }
  static void connected() {
    update([](Record& r) { ++r.connected; });
  }
  static void disconnected(const char* client) {
    update([&](Record& r) {
      r.disconnects.emplace_back(client ? client : "");
      r.timeline.push_back("disconnect");
    });
  }
  static void hostName(const char* name) {
    update([&](Record& r) { r.hostNames.emplace_back(name ? name : ""); });
  }
  static void netStat(const void*) {
    update([](Record&) {});
  }
  static void streamEvent(uint32_t type, uint32_t p1, uint32_t p2) {
    RecordedEvent e{type, p1, p2};
    update([&](Record& r) {
      r.events.push_back(e);
      char name[32];
      std::snprintf(name, sizeof name, "event 0x%x", type);
      r.timeline.push_back(name);
    });
    if (get().onEvent) get().onEvent(e);
  }
  static void rumble(uint16_t controller, uint16_t high, uint16_t low) {
    update([&](Record& r) { r.rumbles.push_back({controller, high, low}); });
  }
  static void mouseMode(uint8_t mode) {
    update([&](Record& r) { r.mouseModes.push_back(mode); });
  }
  static void clipboard(const char*) {
    update([](Record&) {});
  }
  static int videoStart(int format, int width, int height, int fps) {
    update([&](Record& r) {
      r.videoStarts.push_back({format, width, height, fps, r.frames.size()});
      r.timeline.push_back("video start");
    });
    // As the app does: ask for the cursor images once the video runs.
    vivuv_switch_cursor_format(1);
    vivuv_switch_cursor_pattern(0);
    if (get().onVideoStart) get().onVideoStart();
    return 0;
  }
  static void videoStop() {
    update([](Record& r) {
      ++r.videoStops;
      r.timeline.push_back("video stop");
    });
  }
  static int videoPlay(DecodeUnit* unit) {
    RecordedFrame frame;
    frame.number = unit->frameNumber;
    frame.type = unit->frameType;
    frame.presentationTime = unit->presentationTime;
    frame.fullLength = unit->fullLength;
    for (DecodeBufferEntry* e = unit->bufferList; e; e = e->next) {
      frame.buffers.push_back({e->bufferType, std::vector<uint8_t>(e->data, e->data + e->length)});
    }
    update([&](Record& r) { r.frames.push_back(std::move(frame)); });
    return get().onVideoPlay ? get().onVideoPlay(unit) : 0;
  }
  static void updateCursor(intptr_t, intptr_t, const char* data, const char*, int width, int height,
                           int hotX, int hotY, int x, int y) {
    RecordedCursor c;
    c.hasImage = data != nullptr;
    if (data) {
      // A size that is not positive still comes with the header.
      size_t pixels = width > 0 && height > 0 ? size_t(width) * size_t(height) * 4 : 0;
      c.data.assign(data, data + 54 + pixels);
    }
    c.width = width;
    c.height = height;
    c.hotX = hotX;
    c.hotY = hotY;
    c.x = x;
    c.y = y;
    update([&](Record& r) { r.cursors.push_back(std::move(c)); });
  }
  static int audioStart(AudioConfig config) {
    auto now = Clock::now();
    update([&](Record& r) {
      r.audioStarts.push_back(config);
      r.audioStartedAt = now;
      r.timeline.push_back("audio start");
    });
    return 0;
  }
  static void audioStop() {
    update([](Record& r) {
      ++r.audioStops;
      r.timeline.push_back("audio stop");
    });
    if (get().onAudioStop) get().onAudioStop();
  }
  static void audioPlay(const void*, int32_t length) {
    auto now = Clock::now();
    update([&](Record& r) {
      r.audioBlocks.push_back(length);
      r.audioTimes.push_back(now);
    });
    if (get().onAudioPlay) get().onAudioPlay();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  Record record_;
  std::set<pid_t> threads_;
  std::atomic<bool> closed_{false};
  std::atomic<int> late_{0};
};

}  // namespace ferrolink::testing
