// The engine behind a web view: a real browser engine in a window of its own, or a headless
// stand-in for tests. Made by the process's WebBackend; main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "base/Value.h"
#include "gfx/Color.h"
#include "web/Error.h"
#include "web/WebViewPlacement.h"

namespace web {

// Gets the script's result as JSON data (null for undefined), or the error it raised. Always
// called, later than the call that evaluated the script.
using JavaScriptCompletion = std::function<void(base::Value result, std::optional<Error> error)>;

// The longest message a page may post, in characters of its JSON text: a larger one is dropped
// before it is read, since reading it would hold the main loop.
inline constexpr size_t kMaxScriptMessageLength = size_t(1) << 20;

class WebViewBackend {
 public:
  virtual ~WebViewBackend() = default;

  virtual void loadFileURL(const std::string& url, const std::string& readAccessURL) = 0;
  virtual void loadRequest(const std::string& url) = 0;
  // A null completion: nobody wants the result, and the page is not asked for it.
  virtual void evaluateJavaScript(const std::string& script, JavaScriptCompletion completion) = 0;
  // The handler names the page sees; a backend starts with its configuration's.
  virtual void addScriptMessageHandler(const std::string& name) = 0;
  virtual void removeScriptMessageHandler(const std::string& name) = 0;
  // What shows where the page draws nothing.
  virtual void setBackgroundColor(const gfx::Color& color) = 0;
  virtual void setPlacement(const WebViewPlacement& placement) = 0;

  virtual std::string url() const = 0;
  virtual std::string title() const = 0;
  virtual bool isLoading() const = 0;
};

}  // namespace web
