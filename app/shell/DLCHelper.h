// The page bridge as the stream side reaches it: shared() is the bridge itself, and the instance
// methods forward to it.
#pragma once

#include <memory>

#include "base/Value.h"

namespace web {
class WebView;
}

namespace farview {

class WebBridge;

class DLCHelper {
 public:
  static std::shared_ptr<WebBridge> shared();

  void setDlcWebView(const std::shared_ptr<web::WebView>& webView);
  void handleMessage(const base::Value& message);
  void sendToH5(const base::Value& payload);
};

}  // namespace farview
