// Test support: a stream screen stand-in that records what its session tells it, from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "stream/session/ConnectionCallbacks.h"

namespace farview::testing {

class RecordingConnectionCallbacks : public ConnectionCallbacks {
 public:
  struct Call {
    std::string method;
    std::vector<int64_t> args;
    std::string text;
    bool hasData = false;  // updateCursorWithData: whether an image came with it
  };

  void connectionStarted() override { record({"connectionStarted"}); }
  void stageStarting(const char* stage) override { record({"stageStarting", {}, stage}); }
  void stageComplete(const char* stage) override { record({"stageComplete", {}, stage}); }
  void streamConnectionStatusChanged(const std::string& status) override {
    record({"streamConnectionStatusChanged", {}, status});
  }
  void hostOSDidChange(int64_t hostOS) override { record({"hostOSDidChange", {hostOS}}); }
  void launchFailed(const std::string& message) override { record({"launchFailed", {}, message}); }
  void rumble(uint16_t controller, uint16_t lowFreqMotor, uint16_t highFreqMotor) override {
    record({"rumble", {controller, lowFreqMotor, highFreqMotor}});
  }
  void videoContentShown() override { record({"videoContentShown"}); }
  void updateCursorWithData(const char* data, const char* mask, int32_t width, int32_t height,
                            int32_t hotSpotX, int32_t hotSpotY, int32_t pointX,
                            int32_t pointY) override {
    Call call{"updateCursorWithData", {width, height, hotSpotX, hotSpotY, pointX, pointY}};
    call.hasData = data != nullptr;
    record(std::move(call));
  }
  void updateCursorMode(uint8_t mode) override { record({"updateCursorMode", {mode}}); }
  void updateDisplayWidth(int32_t width, int32_t height) override {
    record({"updateDisplayWidth", {width, height}});
  }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<Call> calls(const std::string& method) const {
    std::lock_guard lock(mutex_);
    std::vector<Call> matching;
    for (const Call& call : calls_) {
      if (call.method == method) matching.push_back(call);
    }
    return matching;
  }
  size_t count(const std::string& method) const { return calls(method).size(); }
  std::vector<std::string> texts(const std::string& method) const {
    std::vector<std::string> result;
    for (const Call& call : calls(method)) result.push_back(call.text);
    return result;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

  // From here on every call counts as late: the session was closed.
  void markClosed() { closed_ = true; }
  size_t lateCalls() const { return late_; }

 private:
  void record(Call call) {
    if (closed_) ++late_;
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::atomic<bool> closed_{false};
  std::atomic<size_t> late_{0};
};

}  // namespace farview::testing
