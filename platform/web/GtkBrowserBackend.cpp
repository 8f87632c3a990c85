#include "web/GtkBrowserBackend.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "web/GtkWebBackend.h"

namespace web {

GtkBrowserBackend::GtkBrowserBackend(BrowserBackendClient& client, WebKitWebContext* context)
    : client_(client), context_(context ? WEBKIT_WEB_CONTEXT(g_object_ref(context)) : nullptr) {}

GtkBrowserBackend::~GtkBrowserBackend() {
  close();
  if (context_) g_object_unref(context_);
}

void GtkBrowserBackend::show(const std::string& url) {
  if (!window_) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 1024, 768);
    headerBar_ = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(headerBar_), TRUE);
    gtk_window_set_titlebar(GTK_WINDOW(window_), headerBar_);

    WebKitSettings* settings = GtkWebBackend::newSettings(WebViewConfiguration{});
    webView_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings, nullptr));
    g_object_unref(settings);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webView_));

    g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
    g_signal_connect(webView_, "notify::title", G_CALLBACK(onTitleChanged), this);
    g_signal_connect(webView_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  }
  gtk_header_bar_set_title(GTK_HEADER_BAR(headerBar_), url.c_str());
  gtk_header_bar_set_subtitle(GTK_HEADER_BAR(headerBar_), url.c_str());
  webkit_web_view_load_uri(webView_, url.c_str());
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

void GtkBrowserBackend::close() {
  if (!window_) return;
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(webView_, this);
  gtk_widget_destroy(window_);
  window_ = nullptr;
  headerBar_ = nullptr;
  webView_ = nullptr;
}

int GtkBrowserBackend::onDelete(GtkWidget*, void*, void* data) {
  auto* self = static_cast<GtkBrowserBackend*>(data);
  self->close();
  // Last: the controller may let go of this backend.
  self->client_.browserBackendDidClose();
  return TRUE;
}

void GtkBrowserBackend::onTitleChanged(WebKitWebView* view, void*, void* data) {
  auto* self = static_cast<GtkBrowserBackend*>(data);
  const char* title = webkit_web_view_get_title(view);
  const char* uri = webkit_web_view_get_uri(view);
  gtk_header_bar_set_title(GTK_HEADER_BAR(self->headerBar_), title && *title ? title : uri);
  gtk_header_bar_set_subtitle(GTK_HEADER_BAR(self->headerBar_), uri);
}

int GtkBrowserBackend::onDecidePolicy(WebKitWebView* view, void* decision, int type, void*) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  // One window per browser: a link meant for a new window opens here.
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  webkit_web_view_load_request(view, webkit_navigation_action_get_request(action));
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

}  // namespace web
