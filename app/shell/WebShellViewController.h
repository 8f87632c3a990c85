// The home screen: the shipped web page in a web view that fills the screen, with its messages on
// handler "dlc" going to the page bridge. A small marker view shows while a page has loaded, so
// that tests and tools can tell. The view is the shipped page's alone: it navigates nowhere outside
// the page's folder (web links the user follows open in the in-app browser), loads nothing from
// elsewhere, and only the page itself, in the main frame, reaches the bridge.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "gfx/Color.h"
#include "shell/ContentReloading.h"
#include "ui/controller/ViewController.h"
#include "web/NavigationDelegate.h"
#include "web/ScriptMessageHandler.h"

namespace base {
class Bundle;
}

namespace web {
class WebView;
}

namespace farview {

class WebShellViewController : public ui::ViewController,
                               public ContentReloading,
                               public web::NavigationDelegate,
                               public web::ScriptMessageHandler {
 public:
  static constexpr char kScriptMessageHandlerName[] = "dlc";

  // The page to load and the folder it may read, as file:// URLs, and the colour the page says it
  // is (its "theme-color"), which the screen shows until the page has drawn.
  struct Page {
    std::string url;
    std::string folderURL;
    std::optional<gfx::Color> color;
  };
  // The first candidate whose folder and page both exist: test in "dist-file", then test, index
  // and h5 in "dist" (each NAME.html).
  static std::optional<Page> firstPageCandidate(const base::Bundle& bundle);

  // Pages come from `bundle`, the main bundle when null.
  explicit WebShellViewController(std::shared_ptr<base::Bundle> bundle = nullptr);
  // Removes the message handler and detaches the bridge from this screen's page.
  ~WebShellViewController() override;

  const std::shared_ptr<web::WebView>& webView() const { return webView_; }
  const std::shared_ptr<ui::View>& loadedMarkerView() const { return loadedMarkerView_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void buildWebView();
  // Loads the first page candidate; with none the page stays blank.
  void reloadContent() override;
  void setLoadedMarkerVisible(bool visible);
  // The screen and the web view in the page's own colour (white when it names none).
  void showPageColor();

  void didReceiveScriptMessage(web::UserContentController& controller,
                               const web::ScriptMessage& message) override;
  web::NavigationActionPolicy decidePolicyForNavigationAction(
      web::WebView& webView, const web::NavigationAction& action) override;
  void didFinishNavigation(web::WebView& webView) override;
  void didFailNavigation(web::WebView& webView, const web::Error& error) override;
  void didFailProvisionalNavigation(web::WebView& webView, const web::Error& error) override;

 private:
  std::shared_ptr<base::Bundle> bundle_;
  std::shared_ptr<web::WebView> webView_;
  std::shared_ptr<ui::View> loadedMarkerView_;
  // The page last loaded.
  std::optional<Page> page_;
  // Refusals are said once per screen: a hostile page could otherwise fill the log.
  bool reportedRefusedNavigation_ = false;
  bool reportedDroppedMessage_ = false;
};

}  // namespace farview
