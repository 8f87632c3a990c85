#include "shell/WebShellViewController.h"

#include <strings.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string_view>

#include "base/Bundle.h"
#include "base/DispatchQueue.h"
#include "base/Strings.h"
#include "base/Value.h"
#include "gfx/Color.h"
#include "kit/HexColor.h"
#include "shell/AppRouter.h"
#include "shell/WebBridge.h"
#include "ui/controller/NavigationController.h"
#include "web/ScriptMessage.h"
#include "web/UserContentController.h"
#include "web/WebView.h"
#include "web/WebViewConfiguration.h"

namespace farview {
namespace {

struct Candidate {
  std::string_view folder;
  std::string_view page;
};

// A test page in "dist-file" wins over the shipped one, so production resources must not hold it.
constexpr std::array<Candidate, 4> kPageCandidates{{
    {"dist-file", "test"},
    {"dist", "test"},
    {"dist", "index"},
    {"dist", "h5"},
}};

bool isWebURL(const std::string& url) {
  return strncasecmp(url.c_str(), "http://", 7) == 0 || strncasecmp(url.c_str(), "https://", 8) == 0;
}

void reportOnce(bool& reported, const std::string& what, const std::string& url) {
  if (reported) return;
  reported = true;
  // The address comes from a page: only a bounded part of it goes to the log.
  std::fprintf(stderr, "farview: home page: %s (%s); further ones are not reported\n",
               what.c_str(), base::logExcerpt(url).c_str());
}

// The colour a page names as its own (<meta name="theme-color" content="#rrggbb">, in its head).
std::optional<gfx::Color> themeColorOf(const std::filesystem::path& page) {
  std::ifstream in(page, std::ios::binary);
  std::string head(4096, '\0');
  in.read(head.data(), std::streamsize(head.size()));
  head.resize(size_t(in.gcount()));
  static const std::regex meta(
      R"(<meta\s+name\s*=\s*["']theme-color["']\s+content\s*=\s*["'](#[0-9a-fA-F]{3,8})["'])",
      std::regex::icase);
  std::smatch match;
  if (!std::regex_search(head, match, meta)) return std::nullopt;
  return kit::colorWithHexString(match[1].str());
}

}  // namespace

std::optional<WebShellViewController::Page> WebShellViewController::firstPageCandidate(
    const base::Bundle& bundle) {
  for (const Candidate& candidate : kPageCandidates) {
    std::optional<std::filesystem::path> folder = bundle.pathForResource(candidate.folder);
    if (!folder || !std::filesystem::is_directory(*folder)) continue;
    std::optional<std::filesystem::path> page =
        bundle.pathForResource(candidate.page, "html", candidate.folder);
    if (!page || !std::filesystem::is_regular_file(*page)) continue;
    return Page{*bundle.urlForResource(candidate.page, "html", candidate.folder),
                *bundle.urlForResource(candidate.folder), themeColorOf(*page)};
  }
  return std::nullopt;
}

WebShellViewController::WebShellViewController(std::shared_ptr<base::Bundle> bundle)
    : bundle_(std::move(bundle)) {}

WebShellViewController::~WebShellViewController() {
  if (!webView_) return;
  webView_->configuration().userContentController->removeScriptMessageHandler(
      kScriptMessageHandlerName);
  // Another screen's page may be attached by now; only this one's is let go.
  std::shared_ptr<WebBridge> bridge = WebBridge::sharedBridge();
  if (bridge->webView() == webView_) bridge->attachWebView(nullptr);
}

void WebShellViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  view()->setBackgroundColor(gfx::Color::kWhite);
  view()->setAccessibilityIdentifier("webshell.container");
  buildWebView();
  reloadContent();
}

void WebShellViewController::showPageColor() {
  // Until the engine has drawn the page (it starts after the window's first frame), the screen and
  // the page's own window show the page's colour, not a white or empty one.
  const gfx::Color color = page_ && page_->color ? *page_->color : gfx::Color::kWhite;
  view()->setBackgroundColor(color);
  if (webView_) webView_->setBackgroundColor(color);
}

void WebShellViewController::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, animated);
}

void WebShellViewController::buildWebView() {
  web::WebViewConfiguration configuration;
  configuration.allowsInlineMediaPlayback = true;
  configuration.confinedToReadAccessFolder = true;
  // The user content controller holds its handlers weakly, so the page does not keep this
  // screen alive.
  configuration.userContentController->addScriptMessageHandler(
      std::dynamic_pointer_cast<WebShellViewController>(shared_from_this()),
      kScriptMessageHandlerName);

  std::shared_ptr<ui::View> root = view();
  webView_ = std::make_shared<web::WebView>(root->bounds(), configuration);
  webView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
  webView_->setNavigationDelegate(
      std::dynamic_pointer_cast<WebShellViewController>(shared_from_this()));
  webView_->setBackgroundColor(gfx::Color::kWhite);
  webView_->setOpaque(false);
  webView_->setAccessibilityIdentifier("webshell.view");
  root->addSubview(webView_);

  loadedMarkerView_ = std::make_shared<ui::View>(gfx::Rect(0, 0, 2, 2));
  loadedMarkerView_->setAlpha(0.01);
  loadedMarkerView_->setHidden(true);
  loadedMarkerView_->setAccessibilityIdentifier("webshell.loaded");
  root->addSubview(loadedMarkerView_);

  WebBridge::sharedBridge()->attachWebView(webView_);
}

void WebShellViewController::reloadContent() {
  if (!webView_) return;
  std::shared_ptr<base::Bundle> bundle = bundle_ ? bundle_ : base::Bundle::mainBundle();
  page_ = firstPageCandidate(*bundle);
  showPageColor();
  if (!page_) return;
  std::shared_ptr<WebBridge> bridge = WebBridge::sharedBridge();
  if (bridge->webView() == webView_) bridge->setPageURL(page_->url);
  setLoadedMarkerVisible(false);
  webView_->loadFileURL(page_->url, page_->folderURL);
}

void WebShellViewController::setLoadedMarkerVisible(bool visible) {
  if (loadedMarkerView_) loadedMarkerView_->setHidden(!visible);
}

void WebShellViewController::didReceiveScriptMessage(web::UserContentController& controller,
                                                     const web::ScriptMessage& message) {
  if (message.name != kScriptMessageHandlerName) return;
  // The page itself, not a frame inside it nor whatever the view might show instead. The page's
  // file "contains" only itself: the folder rule then compares the decoded paths.
  if (!message.frameInfo.isMainFrame || !page_ ||
      !web::isURLInFolder(message.frameInfo.url, page_->url)) {
    reportOnce(reportedDroppedMessage_, "dropped a message that did not come from the page",
               message.frameInfo.url);
    return;
  }
  std::optional<base::Value> body;
  if (message.body.is_object()) {
    body = message.body;
  } else if (message.body.is_string()) {
    body = base::parseJson(message.body.get_ref<const std::string&>());
  }
  if (!body || !body->is_object()) return;
  WebBridge::sharedBridge()->handleMessage(*body);
}

web::NavigationActionPolicy WebShellViewController::decidePolicyForNavigationAction(
    web::WebView& webView, const web::NavigationAction& action) {
  if (page_ && !action.newWindow && web::isURLInFolder(action.url, page_->folderURL)) {
    return web::NavigationActionPolicy::kAllow;
  }
  if (action.type == web::NavigationType::kLinkActivated && action.userGesture &&
      isWebURL(action.url)) {
    // As the page's own "open" message does; after this decision, not inside it.
    base::DispatchQueue::main().async(
        [url = action.url] { AppRouter::sharedRouter()->presentWebPage(url, nullptr); });
  } else {
    reportOnce(reportedRefusedNavigation_, "refused to leave the page", action.url);
  }
  return web::NavigationActionPolicy::kCancel;
}

void WebShellViewController::didFinishNavigation(web::WebView& webView) {
  setLoadedMarkerVisible(true);
}

void WebShellViewController::didFailNavigation(web::WebView& webView, const web::Error& error) {
  setLoadedMarkerVisible(false);
}

void WebShellViewController::didFailProvisionalNavigation(web::WebView& webView,
                                                          const web::Error& error) {
  setLoadedMarkerVisible(false);
}

}  // namespace farview
