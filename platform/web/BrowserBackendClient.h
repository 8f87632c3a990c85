// What an in-app browser backend reports to its controller, on the main thread.
#pragma once

namespace web {

class BrowserBackendClient {
 public:
  // The user closed the browser. The controller may be destroyed during the call.
  virtual void browserBackendDidClose() = 0;

 protected:
  ~BrowserBackendClient() = default;
};

}  // namespace web
