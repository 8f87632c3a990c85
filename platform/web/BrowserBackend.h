// The window behind an in-app browser. Made by the process's WebBackend; main thread only.
#pragma once

#include <string>

namespace web {

class BrowserBackend {
 public:
  virtual ~BrowserBackend() = default;
  // Shows the browser with `url` loaded.
  virtual void show(const std::string& url) = 0;
  // Takes the browser away; no close is reported for it.
  virtual void close() = 0;
};

}  // namespace web
