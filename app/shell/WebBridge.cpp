/*
 * Turns messages posted by the home page into calls on the router, or into answers sent back as
 * script. A message passes through actionCode() to the switch in handleMessage(); answers are
 * wrapped by pageMessage(), and sendToH5() drops them or has toH5Script() quote them for the web
 * view. The shared state is the attached view and the page URL, and attaching a view clears the
 * URL, so a URL must be set after the view it belongs to.
 */
#include "shell/WebBridge.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "base/Bundle.h"
#include "base/OnceFlag.h"
#include "base/Strings.h"
#include "shell/AppRouter.h"
#include "stream/session/StreamSessionConfig.h"
#include "ui/app/Application.h"
#include "ui/app/ApplicationDelegate.h"
#include "ui/view/Screen.h"
#include "ui/view/Window.h"
#include "web/NavigationAction.h"
#include "web/WebView.h"

namespace farview {
namespace {

// 3003 and 4001 serve as both request and reply codes. 2002 is only sent: handleMessage() has no
// case for it, so a page posting it is ignored.
enum Action : int64_t {
  kActionStartStream = 1001,
  kActionSessionFailed = 2002,
  kActionOpenURL = 3001,
  kActionScreenMetrics = 3003,
  kActionVersion = 4001,
};

// Points to device pixels, rounded to the nearest integer with ties to even.
int64_t devicePixels(double scale, double points) {
  const double pixels = std::nearbyint(scale * points);
  // Written as a negated comparison so that NaN also gives 0, along with values at or below the
  // int64 minimum.
  if (!(pixels > double(std::numeric_limits<int64_t>::min()))) return 0;
  // The int64 maximum has no exact double and rounds up to 2^63, so equality must saturate too:
  // casting 2^63 to int64_t would be undefined.
  if (pixels >= double(std::numeric_limits<int64_t>::max())) {
    return std::numeric_limits<int64_t>::max();
  }
  return int64_t(pixels);
}

base::Value pageMessage(int64_t action, base::Value data) {
  return base::Value{{"action", action}, {"data", std::move(data)}};
}

}  // namespace

std::shared_ptr<WebBridge> WebBridge::sharedBridge() {
  static base::OnceFlag once;
  static std::shared_ptr<WebBridge>* bridge = nullptr;
  // The heap-held pointer is never deleted, so the bridge is still there while static objects are
  // being destroyed.
  once.call([] { bridge = new std::shared_ptr<WebBridge>(std::make_shared<WebBridge>()); });
  return *bridge;
}

void WebBridge::attachWebView(const std::shared_ptr<web::WebView>& webView) {
  webView_ = webView;
  pageURL_.clear();
}

std::shared_ptr<base::Bundle> WebBridge::bundle() const {
  return bundle_ ? bundle_ : base::Bundle::mainBundle();
}

std::optional<int64_t> WebBridge::actionCode(const base::Value& action) {
  if (action.is_number()) return base::asInteger(action);
  if (action.is_string()) return base::integerValue(action.get_ref<const std::string&>());
  return std::nullopt;
}

void WebBridge::handleMessage(const base::Value& message) {
  const std::optional<int64_t> action = actionCode(base::member(message, "action"));
  if (!action) return;
  // Data that is missing or not an object reads as having no fields, so 1001 then starts from
  // defaults and 3001 finds no url.
  const base::Value data = base::getObject(message, "data");
  switch (*action) {
    case kActionStartStream:
      AppRouter::sharedRouter()->showStreamWithConfig(
          StreamSessionConfig::configWithBridgePayload(data));
      break;
    case kActionOpenURL: {
      const std::string url = base::getString(data, "url");
      // A url that is not a string also reads as empty, and the refusal goes out under 2002 rather
      // than 3001.
      if (url.empty()) {
        sendToH5(pageMessage(kActionSessionFailed, {{"message", "open external skipped"}}));
      } else {
        AppRouter::sharedRouter()->presentWebPage(url, nullptr);
      }
      break;
    }
    case kActionScreenMetrics:
      handleSafeAreaRequest();
      break;
    case kActionVersion:
      handleVersionRequest();
      break;
    default:
      break;
  }
}

void WebBridge::handleSafeAreaRequest() {
  std::shared_ptr<ui::Window> window = AppRouter::sharedRouter()->window();
  // With neither a router window nor a delegate window the insets stay zero, and the page still
  // gets an answer.
  if (!window) {
    if (const auto& delegate = ui::Application::shared()->delegate()) window = delegate->window();
  }
  const double scale = ui::Screen::mainScreen()->scale();
  const gfx::EdgeInsets insets = window ? window->safeAreaInsets() : gfx::EdgeInsets();
  // One value fills both bottom fields: at scale 3 an inset of 34 points is reported as 102 twice.
  const int64_t bottom = devicePixels(scale, insets.bottom);
  sendToH5(pageMessage(kActionScreenMetrics, {{"statusBarHeight", devicePixels(scale, insets.top)},
                                              {"safeAreaBottom", bottom},
                                              {"navigationBarHeight", bottom}}));
}

void WebBridge::handleVersionRequest() {
  const std::string version =
      base::asString(bundle()->objectForInfoDictionaryKey("CFBundleShortVersionString"));
  sendToH5(pageMessage(kActionVersion, {{"ver", version}}));
}

std::string WebBridge::toH5Script(std::string_view json) {
  // The JSON sits inside a single-quoted script literal, whose parser takes one level of
  // backslashes: they are doubled first, so that JSON's own escapes (\" \\ \n) survive it. U+2028
  // and U+2029 end a line in older script parsers.
  std::string escaped;
  escaped.reserve(json.size() + 16);
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\'') {
      escaped += "\\'";
    } else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
               (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
      // U+2028 and U+2029 are the UTF-8 bytes E2 80 A8 and E2 80 A9. The escape has a single
      // backslash, so the script parser itself turns it back into the character before the JSON is
      // read.
      escaped += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // Together with the loop's own increment this passes all three bytes.
      i += 2;
    } else {
      escaped += c;
    }
  }
  return "window.toH5('" + escaped + "')";
}

void WebBridge::sendToH5(const base::Value& payload) {
  std::shared_ptr<web::WebView> webView = webView_.lock();
  if (!webView) return;
  // An empty page URL turns this check off; otherwise the message is dropped, not queued, when the
  // view has moved elsewhere.
  if (!pageURL_.empty() && !web::isURLInFolder(webView->url(), pageURL_)) return;
  webView->evaluateJavaScript(toH5Script(base::toJsonString(payload)));
}

}  // namespace farview
