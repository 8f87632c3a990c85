// An in-app browser in WebKitGTK: a GTK window with a header bar (the page's title, its address
// and a close button) over the page.
#pragma once

#include <string>

#include "web/BrowserBackend.h"
#include "web/BrowserBackendClient.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace web {

class GtkBrowserBackend : public BrowserBackend {
 public:
  // `context` is the pages' shared engine context (may be null: the engine's default).
  GtkBrowserBackend(BrowserBackendClient& client, WebKitWebContext* context);
  ~GtkBrowserBackend() override;
  GtkBrowserBackend(const GtkBrowserBackend&) = delete;
  GtkBrowserBackend& operator=(const GtkBrowserBackend&) = delete;

  void show(const std::string& url) override;
  void close() override;

  // Null while closed.
  GtkWidget* window() const { return window_; }
  WebKitWebView* webView() const { return webView_; }

 private:
  static int onDelete(GtkWidget* window, void* event, void* self);
  static void onTitleChanged(WebKitWebView* view, void* spec, void* self);
  static int onDecidePolicy(WebKitWebView* view, void* decision, int type, void* self);

  BrowserBackendClient& client_;
  WebKitWebContext* const context_;  // a reference of our own, or null
  GtkWidget* window_ = nullptr;
  GtkWidget* headerBar_ = nullptr;
  WebKitWebView* webView_ = nullptr;
};

}  // namespace web
