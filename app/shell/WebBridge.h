// The home page's message bridge: it interprets what the page posts on handler "dlc" and answers
// by calling the page's window.toH5 with the JSON text of {"action": n, "data": {...}}. It is also
// where the session's results for the page go. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/Value.h"
#include "stream/session/PageEventSink.h"

namespace base {
class Bundle;
}

namespace web {
class WebView;
}

namespace farview {

class WebBridge : public PageEventSink {
 public:
  // Made on first use and kept for the life of the process.
  static std::shared_ptr<WebBridge> sharedBridge();

  // Held weakly: the bridge never keeps the page alive. Null detaches. Forgets the page URL: a
  // view attached from elsewhere is answered whatever it shows until one is set.
  void attachWebView(const std::shared_ptr<web::WebView>& webView);
  std::shared_ptr<web::WebView> webView() const { return webView_.lock(); }

  // The page the bridge answers: nothing is delivered while the attached web view shows another
  // address.
  void setPageURL(std::string url) { pageURL_ = std::move(url); }

  // Where Info.plist is read from: the main bundle unless set.
  void setBundle(std::shared_ptr<base::Bundle> bundle) { bundle_ = std::move(bundle); }

  // One page message, {"action": n, "data": {...}}: 1001 starts a stream, 3001 opens an outside
  // page, 3003 answers the screen metrics, 4001 the version; anything else is ignored.
  void handleMessage(const base::Value& message);
  void handleSafeAreaRequest();
  void handleVersionRequest();
  // Delivers one message to the page; nothing without a page.
  void sendToH5(const base::Value& payload) override;

  // The page's action code: a number's integer part, a string's leading integer (0 without one),
  // both saturating at the int64 limits; none for any other type.
  static std::optional<int64_t> actionCode(const base::Value& action);
  // The script that hands `json` to the page's window.toH5 inside a single-quoted literal.
  static std::string toH5Script(std::string_view json);

 private:
  std::shared_ptr<base::Bundle> bundle() const;

  std::weak_ptr<web::WebView> webView_;
  std::shared_ptr<base::Bundle> bundle_;
  std::string pageURL_;
};

}  // namespace farview
