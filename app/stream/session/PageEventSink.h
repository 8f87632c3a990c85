// Where the session's results for the web page go. The page bridge registers itself here; while
// nothing is registered (self-test screens run without a page) the events are dropped.
#pragma once

#include <memory>

#include "base/Value.h"

namespace farview {

class PageEventSink {
 public:
  virtual ~PageEventSink() = default;

  // Hands {"action": n, "data": {...}} to the page.
  virtual void sendToH5(const base::Value& payload) = 0;

  // The registered sink, held weakly; null when none is registered or it has gone.
  static std::shared_ptr<PageEventSink> shared();
  // Registers the sink (null unregisters). Thread-safe.
  static void setShared(const std::shared_ptr<PageEventSink>& sink);
};

}  // namespace farview
