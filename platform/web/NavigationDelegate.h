// Hears how a web view's page loads end. Every method is optional.
#pragma once

#include "web/Error.h"
#include "web/NavigationAction.h"

namespace web {

class WebView;

class NavigationDelegate {
 public:
  virtual ~NavigationDelegate() = default;
  // Whether the navigation may go ahead: loads the app starts, links, scripts setting the
  // location, form posts, dropped links and new windows, in any frame. Allowed by default.
  virtual NavigationActionPolicy decidePolicyForNavigationAction(WebView& webView,
                                                                 const NavigationAction& action) {
    return NavigationActionPolicy::kAllow;
  }
  // The page and everything it loads at once have arrived.
  virtual void didFinishNavigation(WebView& webView) {}
  // The load failed after the page began to show.
  virtual void didFailNavigation(WebView& webView, const Error& error) {}
  // The load failed before anything of the new page was shown (missing file, refused
  // connection, replaced by another load).
  virtual void didFailProvisionalNavigation(WebView& webView, const Error& error) {}
};

}  // namespace web
