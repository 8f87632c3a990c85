// What a web view backend reports to its web view. Called on the main thread; the web view may be
// destroyed during any of these calls, so a backend touches nothing of its own after one returns.
#pragma once

#include <string>

#include "base/Value.h"
#include "web/Error.h"
#include "web/NavigationAction.h"
#include "web/ScriptMessage.h"

namespace web {

class WebViewBackendClient {
 public:
  virtual void backendDidFinishNavigation() = 0;
  virtual void backendDidFailNavigation(const Error& error) = 0;
  virtual void backendDidFailProvisionalNavigation(const Error& error) = 0;
  virtual void backendDidReceiveScriptMessage(const std::string& name, base::Value body,
                                              FrameInfo frame) = 0;
  virtual NavigationActionPolicy backendDecidePolicyForNavigationAction(
      const NavigationAction& action) = 0;

 protected:
  ~WebViewBackendClient() = default;
};

}  // namespace web
