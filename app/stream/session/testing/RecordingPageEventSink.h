// Test support: a page bridge stand-in that keeps what the session sends to the page.
#pragma once

#include <mutex>
#include <vector>

#include "base/Value.h"
#include "stream/session/PageEventSink.h"

namespace farview::testing {

class RecordingPageEventSink : public PageEventSink {
 public:
  void sendToH5(const base::Value& payload) override {
    std::lock_guard lock(mutex_);
    payloads_.push_back(payload);
  }
  std::vector<base::Value> payloads() const {
    std::lock_guard lock(mutex_);
    return payloads_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<base::Value> payloads_;
};

}  // namespace farview::testing
