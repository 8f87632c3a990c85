#include "web/GtkWebBackend.h"

#include <dlfcn.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <utility>

#include "base/Bundle.h"
#include "base/Container.h"
#include "base/Strings.h"
#include "sys/DeviceFacts.h"
#include "web/GtkBrowserBackend.h"
#include "web/GtkWebViewBackend.h"
#include "web/WebSandbox.h"

namespace web {

namespace {

// Port 1 (tcpmux) has no listener on any usual system.
constexpr char kNoNetworkProxy[] = "http://127.0.0.1:1";

// Lookups and connections a page can ask for ahead of any load, past content rules.
constexpr const char* kSpeculativeLoadFeatures[] = {"LinkDNSPrefetch", "LinkPreconnect",
                                                    "LinkPrefetch", "LinkPreconnectEarlyHints"};

// The sandbox's trial, in the child: the engine with its sandbox on, reading `folders`, shows a page.
[[noreturn]] void runSandboxTrial(const char* spec) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display for the trial page\n");
    _exit(3);
  }
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  std::istringstream lines(spec);
  for (std::string folder; std::getline(lines, folder);) {
    if (!folder.empty()) webkit_web_context_add_path_to_sandbox(context, folder.c_str(), TRUE);
  }
  GtkWidget* window = gtk_offscreen_window_new();
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event) {
                     if (event == WEBKIT_LOAD_FINISHED) _exit(0);
                   }),
                   nullptr);
  g_signal_connect(
      view, "load-failed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError* error) -> gboolean {
        std::fprintf(stderr, "the trial page failed: %s\n", error->message);
        _exit(1);
      }),
      nullptr);
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason) {
                     std::fprintf(stderr, "the trial page's process ended\n");
                     _exit(1);
                   }),
                   nullptr);
  g_timeout_add_seconds(
      sandbox::kTrialChildSeconds,
      +[](gpointer) -> gboolean {
        std::fprintf(stderr, "the trial page did not load within %d s\n", sandbox::kTrialChildSeconds);
        _exit(2);
      },
      nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title>trial</title>", nullptr);
  for (;;) g_main_context_iteration(nullptr, TRUE);
}

// The sandbox's trial runs in a child of this same program, so that it needs nothing installed
// beside it: the child starts here, as soon as this code is loaded, and never returns.
__attribute__((constructor)) void runSandboxTrialIfAsked() {
  if (const char* spec = std::getenv(sandbox::kTrialVariable)) runSandboxTrial(spec);
}

// The folder of the page processes' extension (WebProcessExtension.cpp): beside the module or
// program this code is in, or in the lib folder beside that (installed), else the build tree's.
std::optional<std::filesystem::path> webExtensionsFolder() {
  constexpr char kFolder[] = "farview-web-extensions";
  std::vector<std::filesystem::path> candidates;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&webExtensionsFolder), &info) && info.dli_fname) {
    const std::filesystem::path folder = std::filesystem::path(info.dli_fname).parent_path();
    candidates.push_back(folder / kFolder);
    candidates.push_back(folder / ".." / "lib" / kFolder);
  }
#ifdef FARVIEW_WEB_EXTENSIONS_BUILD_DIR
  candidates.emplace_back(FARVIEW_WEB_EXTENSIONS_BUILD_DIR);
#endif
  for (const std::filesystem::path& candidate : candidates) {
    std::error_code error;
    if (std::filesystem::exists(candidate / "libfarview-web-extension.so", error)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

std::string GtkWebBackend::sandboxProblem() { return sandbox::preconditionProblem(); }

void GtkWebBackend::allowReading(const std::string& folderURL) {
  if (!sandboxed_) return;
  gchar* path = g_filename_from_uri(folderURL.c_str(), nullptr, nullptr);
  if (!path) return;
  allowReadingFolder(path);
  g_free(path);
}

void GtkWebBackend::allowReadingFolder(const std::filesystem::path& path) {
  if (!sandboxed_) return;
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::canonical(path, error);
  if (error) return;
  for (const std::filesystem::path& readable : readableFolders_) {
    auto [end, unused] = std::mismatch(readable.begin(), readable.end(), folder.begin(), folder.end());
    if (end == readable.end()) return;
  }
  // The engine aborts the process when asked once its helper processes run.
  if (!webViews_.empty() || pagesStarted_) {
    g_warning("pages cannot read %s: the sandbox's folders are fixed once pages run",
              folder.c_str());
    return;
  }
  readableFolders_.push_back(folder);
  webkit_web_context_add_path_to_sandbox(context_, folder.c_str(), TRUE);
}

void GtkWebBackend::confineFolder(const std::string& folderURL) {
  gchar* path = g_filename_from_uri(folderURL.c_str(), nullptr, nullptr);
  if (!path) return;
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(path, error);
  std::pair<std::string, std::string> folder{path, error ? std::string(path) : real.string()};
  g_free(path);
  if (std::find(confinedFolders_.begin(), confinedFolders_.end(), folder) !=
      confinedFolders_.end()) {
    return;
  }
  confinedFolders_.push_back(std::move(folder));
  // Sent before the page's load, on the same channel: a running process has it first.
  webkit_web_context_send_message_to_all_extensions(
      context_, webkit_user_message_new("farview-confined-folders", confinedFoldersVariant()));
}

GVariant* GtkWebBackend::confinedFoldersVariant() const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ss)"));
  for (const auto& [path, real] : confinedFolders_) {
    g_variant_builder_add(&builder, "(ss)", path.c_str(), real.c_str());
  }
  return g_variant_builder_end(&builder);
}

WebKitUserContentFilterStore* GtkWebBackend::filterStore() {
  if (!filterStore_) {
    const std::string path = (base::Container::cachesDirectory() / "WebKit/ContentFilters").string();
    filterStore_ = webkit_user_content_filter_store_new(path.c_str());
  }
  return filterStore_;
}

WebKitWebContext* GtkWebBackend::browserContext() {
  if (!browserContext_) {
    browserContext_ = webkit_web_context_new_ephemeral();
    webkit_web_context_set_sandbox_enabled(browserContext_, sandboxed_);
  }
  return browserContext_;
}

std::shared_ptr<GtkWebBackend> GtkWebBackend::create() {
  // The software rendering choice is made per page (newSettings).
  static const bool started = gtk_init_check(nullptr, nullptr);
  if (!started) return nullptr;
  auto backend = std::shared_ptr<GtkWebBackend>(new GtkWebBackend());
  // Pages keep their storage and caches in the app's container, not in folders the engine would
  // name after the process under the user's data home.
  const std::string data = (base::Container::libraryDirectory() / "WebKit").string();
  const std::string cache = (base::Container::cachesDirectory() / "WebKit").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  // The app's own pages never reach the network (outside pages open in the in-app browser, which
  // has a context of its own): the engine's connections, speculative ones included, which no
  // content rule sees, go to a proxy on this machine that does not exist, and no name is looked
  // up for them.
  WebKitNetworkProxySettings* noNetwork =
      webkit_network_proxy_settings_new(kNoNetworkProxy, nullptr);
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                         noNetwork);
  webkit_network_proxy_settings_free(noNetwork);
  backend->context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // Asked once per process: the answer does not change, and a second backend (tests) is quiet.
  static const std::string problem = [] {
    std::error_code error;
    const std::filesystem::path resources =
        std::filesystem::canonical(base::Bundle::mainBundle()->bundlePath(), error);
    const std::string version = std::to_string(webkit_get_major_version()) + "." +
                                std::to_string(webkit_get_minor_version()) + "." +
                                std::to_string(webkit_get_micro_version());
    std::string found = sandbox::problem({resources}, version);
    if (!found.empty()) std::fprintf(stderr, "farview: web pages run without a sandbox: %s\n",
                                     found.c_str());
    return found;
  }();
  backend->sandboxed_ = problem.empty();
  webkit_web_context_set_sandbox_enabled(backend->context_, backend->sandboxed_);
  static const std::optional<std::filesystem::path> extensions = [] {
    auto found = webExtensionsFolder();
    if (!found) {
      std::fprintf(stderr,
                   "farview: the page process extension is missing: links in a page's folder "
                   "are judged by their address only\n");
    }
    return found;
  }();
  if (extensions) {
    webkit_web_context_set_web_extensions_directory(backend->context_, extensions->c_str());
    // Each page process starts with the folders named so far; later ones reach it in a message.
    g_signal_connect(backend->context_, "initialize-web-extensions",
                     G_CALLBACK(+[](WebKitWebContext* context, gpointer self) {
                       webkit_web_context_set_web_extensions_initialization_user_data(
                           context, static_cast<GtkWebBackend*>(self)->confinedFoldersVariant());
                     }),
                     backend.get());
  }
  backend->allowReadingFolder(base::Bundle::mainBundle()->bundlePath());
  return backend;
}

GtkWebBackend::~GtkWebBackend() {
  if (context_) g_object_unref(context_);
  if (browserContext_) g_object_unref(browserContext_);
  if (filterStore_) g_object_unref(filterStore_);
}

WebKitSettings* GtkWebBackend::newSettings(const WebViewConfiguration& configuration) {
  // Without a GPU, GL is a software rasterizer that costs far more than the engine's own
  // software path.
  static const bool software = !sys::DeviceFacts().hasGraphicsDevice();
  WebKitSettings* settings = webkit_settings_new();
  if (software) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    const std::string_view identifier = webkit_feature_get_identifier(feature);
    for (const char* speculative : kSpeculativeLoadFeatures) {
      if (identifier == speculative) webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
  webkit_settings_set_media_playback_allows_inline(settings,
                                                   configuration.allowsInlineMediaPlayback);
  // The engine has one switch for all media: any type that waits for a gesture makes all wait.
  webkit_settings_set_media_playback_requires_user_gesture(
      settings,
      configuration.mediaTypesRequiringUserActionForPlayback != kAudiovisualMediaTypeNone);
  return settings;
}

std::unique_ptr<WebViewBackend> GtkWebBackend::createWebViewBackend(
    WebViewBackendClient& client, const WebViewConfiguration& configuration) {
  pagesStarted_ = true;
  return std::make_unique<GtkWebViewBackend>(shared_from_this(), client, configuration);
}

std::unique_ptr<BrowserBackend> GtkWebBackend::createBrowserBackend(BrowserBackendClient& client) {
  return std::make_unique<GtkBrowserBackend>(client, browserContext());
}

bool GtkWebBackend::openURL(const std::string& url) {
  GError* error = nullptr;
  const bool opened = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
  if (error) {
    // The URL comes from a page: only a bounded part of it goes to the log.
    g_warning("no application opened %s: %s", base::logExcerpt(url).c_str(), error->message);
    g_error_free(error);
  }
  return opened;
}

void GtkWebBackend::setScreenFrameMapper(ScreenFrameMapper mapper) {
  mapper_ = std::move(mapper);
  refreshPlacements();
}

std::optional<gfx::Rect> GtkWebBackend::screenFrameFor(const WebViewPlacement& placement) const {
  if (mapper_) return mapper_(placement);
  if (!placement.visible) return std::nullopt;
  return placement.frame;
}

void GtkWebBackend::refreshPlacements() {
  for (GtkWebViewBackend* webView : webViews_) webView->applyPlacement();
}

}  // namespace web
