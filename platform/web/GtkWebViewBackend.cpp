#include "web/GtkWebViewBackend.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>
#include <utility>
#include <vector>

#include "base/DispatchQueue.h"
#include "base/Strings.h"
#include "web/GtkWebBackend.h"
#include "web/MessageWorld.h"

// Last: Xlib's macros would break the headers above.
#include <gdk/gdkx.h>

#include "desktop/WindowBackdrop.h"

namespace web {

struct GtkWebViewBackend::MessageChannel {
  GtkWebViewBackend* backend;
  std::string name;
};

struct GtkWebViewBackend::PendingScript {
  GtkWebViewBackend* backend;
  JavaScriptCompletion completion;
};

namespace {

// Handlers live in a script world of their own (kMessageWorld), which the page's scripts cannot
// reach. A relay in that world, in the main frame only, carries what the page posts through the
// window.webkit object below, with the frame's address; sub-frames get neither, so they cannot
// post at all.

// Characters of a message's text the relay posts at once; about a millisecond to copy out of the
// engine.
constexpr size_t kMessagePieceLength = 32 * 1024;

constexpr char kPageMessageScript[] = R"JS((function () {
  'use strict';
  const send = function (name, body) {
    let json;
    try {
      json = JSON.stringify(body);
    } catch (e) {
      json = undefined;
    }
    // The handler's name, then the message's JSON text: the relay reads the name alone first.
    const detail = String(name) + '\n' + (json === undefined ? 'null' : json);
    const event = new CustomEvent('farview-native-message', {detail: detail, cancelable: true});
    // The relay cancels the event when a handler of that name took the message.
    if (window.dispatchEvent(event)) throw new TypeError('no message handler named ' + name);
  };
  const handlers = new Proxy({}, {
    get: function (target, name) {
      if (typeof name !== 'string') return undefined;
      return {postMessage: function (body) { send(name, body); }};
    }
  });
  let webkit = window.webkit;
  if (!webkit || typeof webkit !== 'object') {
    webkit = {};
    Object.defineProperty(window, 'webkit', {value: webkit});
  }
  Object.defineProperty(webkit, 'messageHandlers', {value: handlers});
})();)JS";

// The relay passes a message on only while the page has posted no more than it may (the same
// budget the program keeps, see ScriptMessageGate: what is over it never leaves the page's
// process), when it is small enough to read at once, and only until a frame that could post as
// the page has been in the page. A frame runs with the page's rights, and reaches it through
// `parent` or `top`, when its document is one the page's origin reaches; such a frame counts when
// it shows no address of its own (no src, about:, javascript:, srcdoc; judged by the address the
// engine resolved, not by the attribute's text), when it has been written into, when its address
// was changed while the relay watched (its own script may have done so, and still runs until the
// new document comes). A frame whose load was refused keeps its empty document and counts for
// nothing; so does a frame of another origin (a file of the folder is one). The relay hands the
// program the frame's address and the message's JSON text as one string, which the program
// copies at once and reads off its main thread; a longer text goes as [index, last, piece(,
// address)] pieces, one a turn (what one turn copies out of the engine stays small), and whatever
// the page posts meanwhile waits its turn behind them. What the relay drops it reports, once per
// kind, so that the program can say so. The page's call returns as if the message was taken.
constexpr char kRelayScript[] = R"JS((function () {
  'use strict';
  const kMaxMessageLength = @MAX@;
  const kMessageBurst = @MESSAGE_BURST@;
  const kMessagesPerSecond = @MESSAGES_PER_SECOND@;
  const kCharacterBurst = @CHARACTER_BURST@;
  const kCharactersPerSecond = @CHARACTERS_PER_SECOND@;
  const kPieceLength = @PIECE_LENGTH@;
  let messages = kMessageBurst;
  let characters = kCharacterBurst;
  let refilledAt = performance.now();
  const admit = function (length) {
    const now = performance.now();
    const elapsed = Math.max(0, now - refilledAt) / 1000;
    refilledAt = now;
    messages = Math.min(kMessageBurst, messages + elapsed * kMessagesPerSecond);
    characters = Math.min(kCharacterBurst, characters + elapsed * kCharactersPerSecond);
    if (messages < 1 || characters < length) return false;
    messages -= 1;
    characters -= length;
    return true;
  };
  const kFrameTags = ['IFRAME', 'FRAME', 'OBJECT', 'EMBED'];
  // Once a frame that runs with the page's rights has been in the page, nothing is taken from the
  // page until it loads again: such a frame's functions outlive it (a timer or a listener it left
  // with the page runs on after the frame has gone) and post as the page whenever they run.
  let muted = false;
  // Frame elements whose address changed while the relay watched.
  const changed = new WeakSet();
  const note = function (records) {
    for (const record of records) changed.add(record.target);
  };
  const watcher = new MutationObserver(function (records) {
    note(records);
    // A look while they are in the page, for frames that come and go between posts.
    if (!muted && window.length > 0 && anyFramePostingAsThePage()) muted = true;
  });
  watcher.observe(document, {subtree: true, attributes: true,
                             attributeFilter: ['src', 'srcdoc', 'data']});
  const ownsNoAddress = function (element) {
    if (!element || kFrameTags.indexOf(element.tagName) < 0) return true;
    if (element.tagName === 'OBJECT' || element.tagName === 'EMBED') return true;
    if (element.hasAttribute('srcdoc') || changed.has(element)) return true;
    // The address as the engine's parser made it: tabs, line breaks and leading controls gone.
    const src = String(element.src).toLowerCase();
    return src === '' || src.startsWith('about:') || src.startsWith('javascript:') ||
        src.startsWith('data:');
  };
  const written = function (doc) {
    return doc.scripts.length > 0 || !!(doc.head && doc.head.firstChild) ||
        !!(doc.body && doc.body.firstChild);
  };
  // Whether `child` runs with the page's rights and could post as the page (see above).
  const counts = function (child) {
    let doc = null;
    try {
      doc = child.document;
    } catch (e) {
      // Another origin: it cannot reach the page, but a frame inside it may.
    }
    if (!doc) return false;
    let element = null;
    try {
      element = child.frameElement;
    } catch (e) {
    }
    return ownsNoAddress(element) || written(doc);
  };
  const framePostingAsThePage = function (win, depth) {
    if (depth > 16) return true;
    for (let i = 0; i < win.length; ++i) {
      const child = win[i];
      if (counts(child) || framePostingAsThePage(child, depth + 1)) return true;
    }
    return false;
  };
  // The page process names each frame as its scripts are about to run (WebProcessExtension.cpp),
  // wherever its element is: the frames of a shadow tree are not among a window's own, and a
  // frame may come, post and go before any look. The page may send the same event, which can
  // only quiet it.
  let named = [];
  window.addEventListener('@FRAME_MADE@', function (event) {
    event.stopImmediatePropagation();
    const win = event.view;
    if (!win || win === window) return;
    if (counts(win)) {
      muted = true;
    } else {
      named.push(new WeakRef(win));
    }
  }, true);
  const anyFramePostingAsThePage = function () {
    if (framePostingAsThePage(window, 0)) return true;
    named = named.filter(ref => {
      const win = ref.deref();
      return win && !win.closed;
    });
    return named.some(ref => {
      const win = ref.deref();
      return counts(win) || framePostingAsThePage(win, 1);
    });
  };
  // Posts waiting for a turn of their own, in order.
  const queue = [];
  let pumping = false;
  // A task of its own for each post: unlike timers, not held back while the page is hidden.
  const turns = new MessageChannel();
  const pump = function () {
    queue.shift()();
    pumping = queue.length > 0;
    if (pumping) turns.port2.postMessage(null);
  };
  turns.port1.onmessage = pump;
  const post = function (handler, url, json) {
    if (json.length <= kPieceLength) {
      const whole = url + '\n' + json;
      if (!pumping) {
        handler.postMessage(whole);
        return;
      }
      queue.push(function () { handler.postMessage(whole); });
      return;
    }
    for (let start = 0, index = 0; start < json.length; ++index) {
      let end = Math.min(json.length, start + kPieceLength);
      // Never between the halves of a surrogate pair: each piece is text of its own.
      const code = json.charCodeAt(end - 1);
      if (end < json.length && code >= 0xd800 && code <= 0xdbff) end -= 1;
      const piece = [index, end === json.length, json.slice(start, end)];
      if (index === 0) piece.push(url);
      queue.push(function () { handler.postMessage(piece); });
      start = end;
    }
    if (!pumping) {
      pumping = true;
      pump();
    }
  };
  const reported = new Set();
  window.addEventListener('farview-native-message', function (event) {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const cut = detail.indexOf('\n');
    if (cut < 0) return;
    const handler = window.webkit && window.webkit.messageHandlers[detail.slice(0, cut)];
    if (!handler) return;
    event.preventDefault();
    const report = function (why) {
      if (reported.has(why)) return;
      reported.add(why);
      handler.postMessage({dropped: why});
    };
    const length = detail.length - cut - 1;
    if (length > kMaxMessageLength) {
      report('larger than ' + kMaxMessageLength + ' characters');
      return;
    }
    if (!admit(length)) {
      report('more than the page may post a second');
      return;
    }
    note(watcher.takeRecords());
    if (!muted && anyFramePostingAsThePage()) muted = true;
    if (muted) {
      report('sent once a frame of the page\'s origin had been in it (heard again when it loads ' +
             'anew)');
      return;
    }
    post(handler, window.location.href, detail.slice(cut + 1));
  }, true);
})();)JS";

void addMainFrameScript(WebKitUserContentManager* manager, const char* source, const char* world) {
  constexpr auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  constexpr auto time = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source, frames, time, world, nullptr, nullptr)
            : webkit_user_script_new(source, frames, time, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// A regular expression (of the engine's content-rule kind) that matches `text` literally.
std::string escapeRegex(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (std::string_view(".*+?()[]{}|^$\\").find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// Escapes the engine's address parser leaves as they are but the file loader decodes: with them,
// one file has many addresses, and a rule about one of them would not see the others. An address
// of the parser's own making escapes only what a path cannot hold as it is (controls, space, " # %
// < > ? ` { }, and bytes above 0x7F), in upper case; every other escape in a file address is
// refused, an escaped separator above all, which the parser takes for part of a name and the
// loader for a separator.
constexpr const char* kNonCanonicalEscapes[] = {
    "%[0-9A-Fa-f][a-f]",  // lower-case hex
    "%[a-f][0-9A-Fa-f]",  // lower-case hex
    "%2[146-9A-F]",       // ! $ & ' ( ) * + , - . /
    "%3[0-9ABD]",         // digits : ; =
    "%[45][0-9A-F]",      // @ letters [ backslash ] ^ _
    "%6[1-9A-F]",         // letters
    "%7[0-9ACE]",         // letters | ~
    "%00",
};

// A path's file address as the engine's parser writes it (see kNonCanonicalEscapes).
std::string fileAddress(const std::string& path) {
  std::string address = "file://";
  for (unsigned char c : path) {
    if (c <= 0x20 || c >= 0x7F ||
        std::string_view("\"#%<>?`{}").find(char(c)) != std::string_view::npos) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      address += escaped;
    } else {
      address += char(c);
    }
  }
  return address;
}

// The folder's links (anywhere below it, up to a bound) to files or folders outside it, by file
// address: they are refused like any other place outside.
std::vector<std::string> linksOut(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  constexpr int kMaxEntries = 100000;
  std::vector<std::string> addresses;
  std::error_code error;
  const fs::path root = fs::canonical(folder, error);
  if (error) return addresses;
  int entries = 0;
  for (auto it = fs::recursive_directory_iterator(
           folder, fs::directory_options::skip_permission_denied, error);
       !error && it != fs::recursive_directory_iterator() && ++entries < kMaxEntries;
       it.increment(error)) {
    if (!it->is_symlink(error)) continue;
    std::error_code unresolved;
    const fs::path target = fs::canonical(it->path(), unresolved);
    auto [end, unused] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
    if (!unresolved && end == root.end()) continue;
    addresses.push_back(fileAddress(it->path().string()));
  }
  return addresses;
}

// Blocks every load but the folder's files and the kinds of address that never leave the page.
// The folder's rule is case-sensitive, as its file names are.
std::string folderOnlyRules(const std::string& folderURL) {
  std::string folder = folderURL;
  if (folder.empty() || folder.back() != '/') folder += '/';
  base::Value rules = base::Value::array();
  auto rule = [&rules](const std::string& filter, const char* action, bool caseSensitive) {
    rules.push_back(
        {{"trigger", {{"url-filter", filter}, {"url-filter-is-case-sensitive", caseSensitive}}},
         {"action", {{"type", action}}}});
  };
  rule(".*", "block", false);
  rule("^" + escapeRegex(folder), "ignore-previous-rules", true);
  for (const char* scheme : {"^data:", "^blob:", "^about:"}) {
    rule(scheme, "ignore-previous-rules", false);
  }
  for (const char* escape : kNonCanonicalEscapes) {
    rule(std::string("^file:.*") + escape, "block", true);
  }
  gchar* path = g_filename_from_uri(folderURL.c_str(), nullptr, nullptr);
  if (path) {
    for (const std::string& link : linksOut(path)) {
      rule("^" + escapeRegex(link) + "$", "block", true);
      rule("^" + escapeRegex(link) + "[/?#]", "block", true);
    }
    g_free(path);
  }
  return base::toJsonString(rules);
}

NavigationType navigationType(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
      return NavigationType::kLinkActivated;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
      return NavigationType::kFormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      return NavigationType::kBackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
      return NavigationType::kReload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return NavigationType::kFormResubmitted;
    default:
      return NavigationType::kOther;
  }
}

// A JavaScript value as JSON data; null for undefined and for what JSON cannot hold.
base::Value toValue(JSCValue* value) {
  if (!value) return nullptr;
  char* json = jsc_value_to_json(value, 0);
  if (!json) {
    // A value JSON cannot hold leaves an exception behind in the context that converted it.
    jsc_context_clear_exception(jsc_value_get_context(value));
    return nullptr;
  }
  auto parsed = base::parseJson(json);
  g_free(json);
  return parsed ? std::move(*parsed) : base::Value();
}

Error toError(const GError* error) {
  if (!error) return {Error::kDomain, 0, "unknown failure"};
  return {g_quark_to_string(error->domain), error->code, error->message ? error->message : ""};
}

}  // namespace

GtkWebViewBackend::GtkWebViewBackend(std::shared_ptr<GtkWebBackend> owner,
                                     WebViewBackendClient& client,
                                     const WebViewConfiguration& configuration)
    : owner_(std::move(owner)),
      client_(client),
      confined_(configuration.confinedToReadAccessFolder) {
  // A manager of its own: its messages then come from this page only.
  contentManager_ = webkit_user_content_manager_new();
  addMainFrameScript(contentManager_, kPageMessageScript, nullptr);
  std::string relay = kRelayScript;
  auto fill = [&relay](std::string_view mark, double value) {
    relay.replace(relay.find(mark), mark.size(), std::to_string(int64_t(value)));
  };
  fill("@MAX@", double(kMaxScriptMessageLength));
  fill("@MESSAGE_BURST@", ScriptMessageGate::kMessageBurst);
  fill("@MESSAGES_PER_SECOND@", ScriptMessageGate::kMessagesPerSecond);
  // In characters: the program's budget is in bytes of UTF-8, up to three a character.
  fill("@CHARACTER_BURST@", ScriptMessageGate::kByteBurst / 3);
  fill("@CHARACTERS_PER_SECOND@", ScriptMessageGate::kBytesPerSecond);
  fill("@PIECE_LENGTH@", double(kMessagePieceLength));
  relay.replace(relay.find("@FRAME_MADE@"), std::strlen("@FRAME_MADE@"), kFrameMadeEvent);
  addMainFrameScript(contentManager_, relay.c_str(), kMessageWorld);
  WebKitSettings* settings = GtkWebBackend::newSettings(configuration);
  webView_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", owner_->context_,
                                          "user-content-manager", contentManager_, "settings",
                                          settings, nullptr));
  g_object_unref(settings);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), TRUE);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window_), TRUE);
  // The screen that owns the web view decides when it goes, not the window manager.
  g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_true), nullptr);
  // Mapped, the window would show what was on the screen where it appears (the desktop, or the
  // program's window where it was before a turn) until the engine's first picture of the page.
  g_signal_connect_after(window_, "realize", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                           static_cast<GtkWebViewBackend*>(self)->applyBackdrop();
                         }),
                         this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webView_));
  gtk_widget_show(GTK_WIDGET(webView_));

  g_signal_connect(webView_, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(webView_, "load-failed", G_CALLBACK(onLoadFailed), this);
  g_signal_connect(webView_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  if (configuration.userContentController) {
    for (auto& name : configuration.userContentController->scriptMessageHandlerNames()) {
      addScriptMessageHandler(name);
    }
  }
  owner_->webViews_.push_back(this);
}

GtkWebViewBackend::~GtkWebViewBackend() {
  *alive_ = nullptr;
  // Taken first: completions run code of their own.
  auto pending = std::move(pendingScripts_);
  for (auto& script : pending) {
    auto completion = std::move(script->completion);
    script->backend = nullptr;
    completion(nullptr, Error::webViewInvalidated());
  }
  std::erase(owner_->webViews_, this);
  g_signal_handlers_disconnect_by_data(webView_, this);
  while (!messageHandlers_.empty()) removeScriptMessageHandler(messageHandlers_.begin()->first);
  gtk_widget_destroy(window_);
  g_object_unref(contentManager_);
}

void GtkWebViewBackend::setScreenFrame(const std::optional<gfx::Rect>& frame) {
  screenFrame_ = frame;
  if (!frame || frame->isEmpty()) {
    gtk_widget_hide(window_);
    return;
  }
  const gfx::Rect r = frame->standardized();
  gtk_window_move(GTK_WINDOW(window_), static_cast<int>(std::lround(r.minX())),
                  static_cast<int>(std::lround(r.minY())));
  gtk_window_resize(GTK_WINDOW(window_), std::max(1, static_cast<int>(std::lround(r.width()))),
                    std::max(1, static_cast<int>(std::lround(r.height()))));
  gtk_widget_show(window_);
}

void GtkWebViewBackend::applyPlacement() {
  const std::optional<gfx::Rect> frame = owner_->screenFrameFor(placement_);
  // The page is laid out in the web view's points, as a page on the phone is: when the host shows
  // a point as more than one screen pixel (a scale of 2, or a window fitted to a display), the
  // page is zoomed by as much, so that it looks the same at any scale.
  if (frame && !frame->isEmpty() && placement_.frame.width() > 0) {
    const double zoom = std::abs(frame->width() / placement_.frame.width());
    if (std::abs(zoom - webkit_web_view_get_zoom_level(webView_)) > 1e-3) {
      webkit_web_view_set_zoom_level(webView_, zoom);
    }
  }
  setScreenFrame(frame);
}

void GtkWebViewBackend::setPlacement(const WebViewPlacement& placement) {
  placement_ = placement;
  applyPlacement();
}

void GtkWebViewBackend::loadFileURL(const std::string& url, const std::string& readAccessURL) {
  // The engine has no per-folder read limit for file pages: unconfined, they read what the user
  // can (and the sandbox lets them).
  owner_->allowReading(readAccessURL);
  if (confined_) {
    loadConfined(url, readAccessURL);
  } else {
    webkit_web_view_load_uri(webView_, url.c_str());
  }
}

void GtkWebViewBackend::loadRequest(const std::string& url) {
  if (confined_) {
    // Nothing may load before the filter is in place; the policy still refuses what lies outside.
    if (!filterFolderURL_.empty()) loadConfined(url, filterFolderURL_);
    return;
  }
  webkit_web_view_load_uri(webView_, url.c_str());
}

struct FilterRequest {
  std::weak_ptr<GtkWebViewBackend*> backend;
  std::string folderURL;
};

void GtkWebViewBackend::loadConfined(const std::string& url, const std::string& folderURL) {
  owner_->confineFolder(folderURL);
  if (folderURL == filterFolderURL_ && filterReady_) {
    webkit_web_view_load_uri(webView_, url.c_str());
    return;
  }
  pendingLoad_ = url;
  if (folderURL == filterFolderURL_) return;  // its filter is on its way
  filterFolderURL_ = folderURL;
  filterReady_ = false;
  webkit_user_content_manager_remove_all_filters(contentManager_);
  char identifier[64];
  std::snprintf(identifier, sizeof identifier, "folder-%zx", std::hash<std::string>{}(folderURL));
  const std::string rules = folderOnlyRules(folderURL);
  GBytes* source = g_bytes_new(rules.data(), rules.size());
  webkit_user_content_filter_store_save(owner_->filterStore(), identifier, source, nullptr,
                                        onFilterSaved, new FilterRequest{alive_, folderURL});
  g_bytes_unref(source);
}

void GtkWebViewBackend::onFilterSaved(GObject* store, GAsyncResult* result, void* data) {
  std::unique_ptr<FilterRequest> request(static_cast<FilterRequest*>(data));
  GError* error = nullptr;
  WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  const Error failure = toError(error);
  if (error) g_error_free(error);
  auto alive = request->backend.lock();
  GtkWebViewBackend* self = alive ? *alive : nullptr;
  if (!self || self->filterFolderURL_ != request->folderURL) {
    if (filter) webkit_user_content_filter_unref(filter);
    return;
  }
  std::optional<std::string> url = std::move(self->pendingLoad_);
  self->pendingLoad_.reset();
  if (!filter) {
    // Without its filter the page is not loaded at all: it would reach whatever it asks for.
    self->filterFolderURL_.clear();
    g_warning("the page was not loaded: its content filter failed: %s", failure.message.c_str());
    if (url) self->client_.backendDidFailProvisionalNavigation(failure);
    return;
  }
  webkit_user_content_manager_add_filter(self->contentManager_, filter);
  webkit_user_content_filter_unref(filter);
  self->filterReady_ = true;
  if (url) webkit_web_view_load_uri(self->webView_, url->c_str());
}

void GtkWebViewBackend::evaluateJavaScript(const std::string& script,
                                           JavaScriptCompletion completion) {
  if (!completion) {
    // The page's answer is whatever its code returns, as large as it likes: unwanted, it is made
    // nothing, and not read.
    const std::string ignored = script + "\n;void 0";
    webkit_web_view_evaluate_javascript(webView_, ignored.data(), gssize(ignored.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return;
  }
  auto pending = std::make_shared<PendingScript>(PendingScript{this, std::move(completion)});
  pendingScripts_.push_back(pending);
  // Weak: the engine may call back after this backend is gone, or never.
  webkit_web_view_evaluate_javascript(webView_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, onScriptFinished,
                                      new std::weak_ptr<PendingScript>(pending));
}

void GtkWebViewBackend::onScriptFinished(GObject* source, GAsyncResult* result, void* data) {
  std::unique_ptr<std::weak_ptr<PendingScript>> weak(
      static_cast<std::weak_ptr<PendingScript>*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  base::Value json = toValue(value);
  if (value) g_object_unref(value);
  std::optional<Error> failure;
  if (!value) failure = toError(error);
  if (error) g_error_free(error);

  auto pending = weak->lock();
  if (!pending || !pending->backend) return;
  pending->backend->pendingScripts_.remove(pending);
  auto completion = std::move(pending->completion);
  completion(std::move(json), std::move(failure));
}

void GtkWebViewBackend::addScriptMessageHandler(const std::string& name) {
  if (messageHandlers_.contains(name)) return;
  if (!webkit_user_content_manager_register_script_message_handler_in_world(
          contentManager_, name.c_str(), kMessageWorld)) {
    return;
  }
  const std::string signal = "script-message-received::" + name;
  const gulong id = g_signal_connect_data(
      contentManager_, signal.c_str(), G_CALLBACK(onScriptMessage), new MessageChannel{this, name},
      [](gpointer channel, GClosure*) { delete static_cast<MessageChannel*>(channel); },
      GConnectFlags(0));
  messageHandlers_.emplace(name, id);
}

void GtkWebViewBackend::removeScriptMessageHandler(const std::string& name) {
  auto it = messageHandlers_.find(name);
  if (it == messageHandlers_.end()) return;
  g_signal_handler_disconnect(contentManager_, it->second);
  webkit_user_content_manager_unregister_script_message_handler_in_world(
      contentManager_, name.c_str(), kMessageWorld);
  messageHandlers_.erase(it);
}

void GtkWebViewBackend::setBackgroundColor(const gfx::Color& color) {
  // The page's window is a separate top-level window: the host's window cannot show through it,
  // so a translucent colour is shown over the white the page would have.
  const double a = color.alpha();
  GdkRGBA rgba{color.red() * a + (1 - a), color.green() * a + (1 - a), color.blue() * a + (1 - a),
               1.0};
  webkit_web_view_set_background_color(webView_, &rgba);
  backdrop_ = gfx::Color::fromRGBA(rgba.red, rgba.green, rgba.blue);
  applyBackdrop();
}

void GtkWebViewBackend::applyBackdrop() {
  GdkWindow* window = gtk_widget_get_window(window_);
  if (window && GDK_IS_X11_WINDOW(window)) {
    desktop::setX11WindowBackdrop(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), backdrop_);
  }
}

std::string GtkWebViewBackend::url() const {
  const char* uri = webkit_web_view_get_uri(webView_);
  return uri ? uri : "";
}

std::string GtkWebViewBackend::title() const {
  const char* title = webkit_web_view_get_title(webView_);
  return title ? title : "";
}

bool GtkWebViewBackend::isLoading() const { return webkit_web_view_is_loading(webView_); }

void GtkWebViewBackend::onLoadChanged(WebKitWebView*, int event, void* data) {
  auto* self = static_cast<GtkWebViewBackend*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    self->loadFailed_ = false;
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    // The page that was sending a message in pieces is gone.
    self->gate_.dropIncomplete();
  } else if (event == WEBKIT_LOAD_FINISHED && !self->loadFailed_) {
    self->client_.backendDidFinishNavigation();
  }
}

int GtkWebViewBackend::onLoadFailed(WebKitWebView*, int event, char*, GError* error, void* data) {
  auto* self = static_cast<GtkWebViewBackend*>(data);
  self->loadFailed_ = true;
  const Error failure = toError(error);
  if (event == WEBKIT_LOAD_COMMITTED) {
    self->client_.backendDidFailNavigation(failure);
  } else {
    self->client_.backendDidFailProvisionalNavigation(failure);
  }
  // Handled: the web view keeps what it showed instead of the engine's error page.
  return TRUE;
}

void GtkWebViewBackend::reportDrop(const std::string& why) {
  // Once per kind and page: a page may send such messages without end.
  if (reportedDrops_.insert(why).second) {
    std::fprintf(stderr, "farview: dropped a message from the page: %s\n",
                 base::logExcerpt(why).c_str());
  }
}

void GtkWebViewBackend::onScriptMessage(WebKitUserContentManager*, void* result, void* data) {
  auto* channel = static_cast<MessageChannel*>(data);
  GtkWebViewBackend* self = channel->backend;
  JSCValue* value =
      webkit_javascript_result_get_js_value(static_cast<WebKitJavascriptResult*>(result));
  if (!value) return;
  if (jsc_value_is_array(value)) {
    self->takeMessagePiece(channel->name, value);
    return;
  }
  // What the relay dropped, each kind once: {dropped: why}.
  if (jsc_value_is_object(value)) {
    JSCValue* why = jsc_value_object_get_property(value, "dropped");
    if (jsc_value_is_string(why)) {
      std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(why), &g_free);
      if (text) self->reportDrop(text.get());
    }
    g_object_unref(why);
    return;
  }
  // A message: the frame's address, a line break and the JSON text. Not even copied out of the
  // engine once the page has posted its share.
  if (!jsc_value_is_string(value)) return;
  if (const char* why = self->gate_.admitMessage()) {
    self->reportDrop(why);
    return;
  }
  std::unique_ptr<char, decltype(&g_free)> owned(jsc_value_to_string(value), &g_free);
  if (!owned) return;
  const std::string_view text(owned.get());
  const size_t urlEnd = text.find('\n');
  if (urlEnd == std::string_view::npos) return;
  const size_t bytes = text.size() - urlEnd - 1;
  if (const char* why = self->gate_.admitText(bytes)) {
    self->reportDrop(why);
    return;
  }
  self->readMessage(channel->name, std::string(text.substr(0, urlEnd)),
                    std::string(text.substr(urlEnd + 1)));
}

void GtkWebViewBackend::takeMessagePiece(const std::string& name, void* array) {
  auto* value = static_cast<JSCValue*>(array);
  struct Unref {
    void operator()(JSCValue* v) const { g_object_unref(v); }
  };
  using Held = std::unique_ptr<JSCValue, Unref>;
  const Held index(jsc_value_object_get_property_at_index(value, 0));
  const Held last(jsc_value_object_get_property_at_index(value, 1));
  const Held piece(jsc_value_object_get_property_at_index(value, 2));
  const double at = jsc_value_is_number(index.get()) ? jsc_value_to_double(index.get()) : -1;
  if (at < 0 || at > 1e9 || at != double(size_t(at)) || !jsc_value_is_boolean(last.get()) ||
      !jsc_value_is_string(piece.get())) {
    gate_.dropIncomplete();
    reportDrop(ScriptMessageGate::kBadPieces);
    return;
  }
  if (at == 0) {
    const Held url(jsc_value_object_get_property_at_index(value, 3));
    if (!jsc_value_is_string(url.get())) {
      gate_.dropIncomplete();
      reportDrop(ScriptMessageGate::kBadPieces);
      return;
    }
    std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(url.get()), &g_free);
    pieceURL_ = text ? text.get() : "";
  }
  if (const char* why = gate_.admitPiece(name, size_t(at))) {
    reportDrop(why);
    return;
  }
  std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(piece.get()), &g_free);
  if (!text) return;
  std::string whole;
  if (const char* why = gate_.takePiece(text.get(), jsc_value_to_boolean(last.get()), &whole)) {
    reportDrop(why);
    return;
  }
  if (jsc_value_to_boolean(last.get())) readMessage(name, std::move(pieceURL_), std::move(whole));
}

void GtkWebViewBackend::readMessage(const std::string& name, std::string url, std::string json) {
  // Read off the main thread, in order; handed on in a main-loop turn of its own.
  messageReader_->async([alive = std::weak_ptr(alive_), name, url = std::move(url),
                         json = std::move(json)]() mutable {
    bool tooComplex = false;
    std::optional<base::Value> body = ScriptMessageGate::read(json, &tooComplex);
    const size_t bytes = json.size();
    std::string().swap(json);
    base::DispatchQueue::main().async([alive, name = std::move(name), url = std::move(url), bytes,
                                       tooComplex, body = std::move(body)]() mutable {
      auto held = alive.lock();
      GtkWebViewBackend* backend = held ? *held : nullptr;
      if (!backend) return;
      backend->gate_.done(bytes);
      if (tooComplex) backend->reportDrop(ScriptMessageGate::kTooComplex);
      if (!body) return;
      // The client may destroy this backend.
      backend->client_.backendDidReceiveScriptMessage(name, std::move(*body),
                                                      FrameInfo{true, std::move(url)});
    });
  });
}

int GtkWebViewBackend::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, int type,
                                      void* data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* self = static_cast<GtkWebViewBackend*>(data);
  WebKitNavigationAction* navigation = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation));
  NavigationAction action;
  action.url = uri ? uri : "";
  action.type = navigationType(webkit_navigation_action_get_navigation_type(navigation));
  action.userGesture = webkit_navigation_action_is_user_gesture(navigation);
  action.newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  // Held: the client may destroy this backend, and the view with it.
  g_object_ref(decision);
  const NavigationActionPolicy policy =
      self->client_.backendDecidePolicyForNavigationAction(action);
  if (policy == NavigationActionPolicy::kAllow) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  g_object_unref(decision);
  return TRUE;
}

}  // namespace web
