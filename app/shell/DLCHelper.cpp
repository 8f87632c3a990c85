#include "shell/DLCHelper.h"

#include "shell/WebBridge.h"

namespace farview {

std::shared_ptr<WebBridge> DLCHelper::shared() { return WebBridge::sharedBridge(); }

void DLCHelper::setDlcWebView(const std::shared_ptr<web::WebView>& webView) {
  shared()->attachWebView(webView);
}

void DLCHelper::handleMessage(const base::Value& message) { shared()->handleMessage(message); }

void DLCHelper::sendToH5(const base::Value& payload) { shared()->sendToH5(payload); }

}  // namespace farview
