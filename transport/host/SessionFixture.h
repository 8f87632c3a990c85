// Test support: one session per test against a small, quick host (320x240 at 30 fps, no
// handshake delay), closed at the end of the test however it ends.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "CallbackRecorder.h"
#include "HostTesting.h"

namespace ferrolink::testing {

inline const std::string kSmallHost = "width = 320\nheight = 240\nfps = 30\nhandshake_ms = 0\n";

class SessionFixture : public ::testing::Test {
 protected:
  using Record = CallbackRecorder::Record;

  void SetUp() override { recorder().reset(); }

  void TearDown() override {
    close();
    recorder().reset();
  }

  static CallbackRecorder& recorder() { return CallbackRecorder::get(); }

  // Connects with the small host's configuration plus extra lines; H.264 unless codecs say.
  void connect(const std::string& serviceId, const std::string& token = "1234",
               const std::string& extraConfig = "", int32_t codecs = FERROLINK_VIDEO_FORMAT_H264) {
    config_.reset();
    config_.emplace(kSmallHost + extraConfig);
    params_ = recorder().params(serviceId, token, codecs);
    ASSERT_EQ(vivuv_connect(&params_), 0);
  }

  void close() {
    vivuv_close();
    recorder().markClosed();
    config_.reset();
  }

  bool waitFor(const std::function<bool(const Record&)>& done) { return recorder().waitFor(done); }

  bool waitForFrames(size_t count) {
    return waitFor([&](const Record& r) { return r.frames.size() >= count; });
  }

  // A service id no earlier test used, for hosts whose state outlives the session.
  static std::string uniqueServiceId(const std::string& base) {
    static int counter = 0;
    return base + "-" + std::to_string(++counter);
  }

  static bool hasEvent(const Record& r, uint32_t type) {
    for (const auto& e : r.events) {
      if (e.type == type) return true;
    }
    return false;
  }

  _StreamParams params_{};
  std::optional<ScopedHostConfig> config_;
};

}  // namespace ferrolink::testing
