#include "web/DeferredWebBackend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/test/TaskEnvironment.h"
#include "ui/view/Window.h"
#include "web/HeadlessWebViewBackend.h"
#include "web/WebView.h"
#include "web/testing/ScopedWebBackend.h"

namespace web {
namespace {

// A headless engine that keeps the page engines it made.
class KeepingEngine : public HeadlessWebBackend {
 public:
  std::unique_ptr<WebViewBackend> createWebViewBackend(
      WebViewBackendClient& client, const WebViewConfiguration& configuration) override {
    auto backend = HeadlessWebBackend::createWebViewBackend(client, configuration);
    made.push_back(static_cast<HeadlessWebViewBackend*>(backend.get()));
    return backend;
  }
  std::vector<HeadlessWebViewBackend*> made;
};

class IgnoringHandler : public ScriptMessageHandler {
 public:
  void didReceiveScriptMessage(UserContentController&, const ScriptMessage&) override {}
};

class DeferredWebBackendTest : public ::testing::Test {
 protected:
  DeferredWebBackendTest()
      : deferred(std::make_shared<DeferredWebBackend>([this]() -> std::shared_ptr<WebBackend> {
          ++starts;
          return startable ? engine : nullptr;
        })),
        scoped(deferred) {
    deferred->setWaitingHandler([this] { ++waitingCalls; });
  }

  std::shared_ptr<WebView> makeWebView() {
    WebViewConfiguration configuration;
    configuration.userContentController->addScriptMessageHandler(handler, "dlc");
    auto webView = std::make_shared<WebView>(gfx::Rect{0, 0, 300, 400}, configuration);
    window->addSubview(webView);
    return webView;
  }

  base::test::TaskEnvironment env;
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 400, 800});
  std::shared_ptr<KeepingEngine> engine = std::make_shared<KeepingEngine>();
  bool startable = true;
  int starts = 0;
  int waitingCalls = 0;
  std::shared_ptr<ScriptMessageHandler> handler = std::make_shared<IgnoringHandler>();
  std::shared_ptr<DeferredWebBackend> deferred;
  testing::ScopedWebBackend<DeferredWebBackend> scoped;
};

// The program's start: the page is asked for before the engine is there; the engine, once
// started, gets everything in the order it was asked, and answers the scripts asked meanwhile.
TEST_F(DeferredWebBackendTest, AWebViewMadeBeforeTheEngineGetsWhatItWasAskedOnceItStarts) {
  auto webView = makeWebView();
  webView->setBackgroundColor(gfx::Color::kRed);
  webView->loadFileURL("file:///pages/index.html", "file:///pages/");
  std::vector<std::string> results;
  webView->evaluateJavaScript("document.title", [&](base::Value result, std::optional<Error>) {
    results.push_back(result.dump());
  });
  env.runUntilIdle();
  EXPECT_EQ(starts, 0) << "nothing starts the engine but start()";
  EXPECT_EQ(waitingCalls, 1);
  EXPECT_EQ(webView->url(), "file:///pages/index.html");
  EXPECT_TRUE(webView->isLoading());
  EXPECT_TRUE(deferred->hasWaitingWebViews());

  deferred->start();
  ASSERT_EQ(engine->made.size(), 1u);
  HeadlessWebViewBackend* page = engine->made[0];
  ASSERT_EQ(page->loads().size(), 1u);
  EXPECT_EQ(page->loads()[0].url, "file:///pages/index.html");
  EXPECT_EQ(page->loads()[0].readAccessURL, "file:///pages/");
  EXPECT_EQ(page->backgroundColor(), gfx::Color::kRed);
  EXPECT_TRUE(page->placement().visible);
  EXPECT_EQ(page->placement().frame, (gfx::Rect{0, 0, 300, 400}));
  EXPECT_EQ(page->evaluatedScripts(), std::vector<std::string>{"document.title"});
  EXPECT_TRUE(page->scriptMessageHandlerNames().contains("dlc"));
  EXPECT_FALSE(deferred->hasWaitingWebViews());

  EXPECT_TRUE(page->completeScript("Farview"));
  EXPECT_EQ(results, std::vector<std::string>{"\"Farview\""});
  // From now on it forwards: what changes reaches the engine at once.
  webView->setFrame({0, 0, 200, 100});
  env.runUntilIdle();
  EXPECT_EQ(page->placement().frame, (gfx::Rect{0, 0, 200, 100}));

  // A later web view goes straight to the engine; the engine starts once.
  auto second = makeWebView();
  EXPECT_EQ(engine->made.size(), 2u);
  deferred->start();
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(waitingCalls, 1);
}

// A page closed before the engine came: its scripts end as a real engine ends them, and the
// engine makes nothing for it.
TEST_F(DeferredWebBackendTest, AWebViewGoneBeforeTheEngineEndsItsScriptsAndLeavesNothing) {
  auto webView = makeWebView();
  std::vector<std::string> errors;
  webView->evaluateJavaScript("1", [&](base::Value, std::optional<Error> error) {
    errors.push_back(error ? error->message : "none");
  });
  webView->removeFromSuperview();
  webView.reset();
  EXPECT_EQ(errors, std::vector<std::string>{Error::webViewInvalidated().message});
  EXPECT_FALSE(deferred->hasWaitingWebViews());
  deferred->start();
  EXPECT_TRUE(engine->made.empty());
}

// An engine that cannot start (no display for it, its module missing): pages stay headless, and
// browsers and URLs the user asks for start it themselves, once.
TEST_F(DeferredWebBackendTest, AnEngineThatCannotStartLeavesTheWebViewsHeadless) {
  startable = false;
  auto webView = makeWebView();
  webView->loadRequest("file:///pages/index.html");
  EXPECT_TRUE(deferred->openURL("mailto:someone@example.com"));
  EXPECT_EQ(starts, 1);
  EXPECT_TRUE(std::dynamic_pointer_cast<HeadlessWebBackend>(deferred->start()));
  EXPECT_EQ(starts, 1);
  HeadlessWebViewBackend* page = HeadlessWebViewBackend::of(*makeWebView());
  EXPECT_NE(page, nullptr) << "made by the headless engine";
  EXPECT_TRUE(engine->made.empty());
}

}  // namespace
}  // namespace web
