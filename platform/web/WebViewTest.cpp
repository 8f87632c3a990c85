/*
 * Runs web views against the headless backend, with the test playing the page's part: it posts
 * messages, ends loads, answers scripts and asks for navigations through the page pointer, then
 * checks what came out at handlers, delegates and completions or what the backend was told. The
 * fixture installs that backend before a view is made, because the view picks its engine at
 * construction. The view owns the backend, so page is good only while its view lives. The
 * remaining tests need no view: they check the folder rule, first on addresses, then on real files
 * and links.
 */
#include "web/WebView.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/test/ScopedTempContainer.h"
#include "base/test/TaskEnvironment.h"
#include "ui/view/Window.h"
#include "web/HeadlessWebViewBackend.h"
#include "web/testing/ScopedWebBackend.h"

namespace web {
namespace {

class RecordingHandler : public ScriptMessageHandler {
 public:
  void didReceiveScriptMessage(UserContentController&, const ScriptMessage& message) override {
    // Stored before the hook runs, so the message is on record even when the hook destroys the
    // view that delivered it.
    messages.push_back(message);
    if (onMessage) onMessage();
  }
  std::vector<ScriptMessage> messages;
  std::function<void()> onMessage;
};

class RecordingDelegate : public NavigationDelegate {
 public:
  void didFinishNavigation(WebView&) override { record("finish", {}); }
  void didFailNavigation(WebView&, const Error& error) override { record("fail", error); }
  void didFailProvisionalNavigation(WebView&, const Error& error) override {
    record("provisional", error);
  }
  // A message is added after a colon: "fail" with "reset" gives "fail:reset". The hook runs last
  // because it may drop the view.
  void record(std::string what, const Error& error) {
    events.push_back(what + (error.message.empty() ? "" : ":" + error.message));
    if (after) after();
  }
  std::vector<std::string> events;
  std::function<void()> after;
};

class WebViewTest : public ::testing::Test {
 protected:
  std::shared_ptr<WebView> makeWebView(WebViewConfiguration configuration = {}) {
    auto webView = std::make_shared<WebView>(gfx::Rect{0, 0, 320, 480}, std::move(configuration));
    // Points into the backend the view owns. Making another view moves it to that one; once the
    // view is gone it must not be used until then.
    page = HeadlessWebViewBackend::of(*webView);
    return webView;
  }

  base::test::TaskEnvironment env;
  testing::ScopedWebBackend<> backend;
  HeadlessWebViewBackend* page = nullptr;
};

TEST_F(WebViewTest, PostedBodiesReachTheHandlerOfTheirNameAsJsonData) {
  auto handler = std::make_shared<RecordingHandler>();
  WebViewConfiguration configuration;
  // Registered before the view exists, so the page has to learn this name from the configuration
  // and not from the observer.
  configuration.userContentController->addScriptMessageHandler(handler, "dlc");
  auto webView = makeWebView(configuration);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->scriptMessageHandlerNames(), std::set<std::string>{"dlc"});

  // An object, a string, a number, null and an array, to show that the kind survives the trip as
  // well as the value.
  const base::Value bodies[] = {
      {{"action", 4001}, {"data", {{"k", "v"}}}},
      "{\"action\":\"4001\"}",  // a string stays a string: parsing it is the receiver's choice
      42,
      nullptr,
      base::Value::array({1001}),
  };
  for (const auto& body : bodies) EXPECT_TRUE(page->postMessage("dlc", body));
  EXPECT_FALSE(page->postMessage("other", "no such handler in the page"));

  ASSERT_EQ(handler->messages.size(), std::size(bodies));
  for (size_t i = 0; i < std::size(bodies); ++i) {
    EXPECT_EQ(handler->messages[i].name, "dlc");
    EXPECT_EQ(handler->messages[i].body, bodies[i]) << i;
    EXPECT_EQ(handler->messages[i].body.type(), bodies[i].type()) << i;
  }
}

TEST_F(WebViewTest, HandlersComeAndGoWhileTheViewLives) {
  auto controller = std::make_shared<UserContentController>();
  WebViewConfiguration configuration;
  configuration.userContentController = controller;
  auto webView = makeWebView(configuration);
  auto handler = std::make_shared<RecordingHandler>();

  // Added after the page exists: the page gains the name.
  ASSERT_TRUE(controller->addScriptMessageHandler(handler, "dlc"));
  EXPECT_TRUE(page->scriptMessageHandlerNames().contains("dlc"));
  EXPECT_TRUE(page->postMessage("dlc", "one"));
  EXPECT_EQ(handler->messages.size(), 1u);

  // Removed: the page loses it.
  controller->removeScriptMessageHandler("dlc");
  EXPECT_FALSE(page->scriptMessageHandlerNames().contains("dlc"));
  EXPECT_FALSE(page->postMessage("dlc", "two"));
  EXPECT_EQ(handler->messages.size(), 1u);

  // Held weakly: once its owner lets go, messages are dropped though the name stays.
  int calls = 0;
  // Counts outside the handler, because its own list cannot be read after it is destroyed.
  handler->onMessage = [&] { ++calls; };
  ASSERT_TRUE(controller->addScriptMessageHandler(handler, "dlc"));
  std::weak_ptr<RecordingHandler> weak = handler;
  handler.reset();
  EXPECT_TRUE(weak.expired()) << "the controller must not keep the handler alive";
  // True because the page still has the name; the message is lost further on, where the controller
  // finds no living handler.
  EXPECT_TRUE(page->postMessage("dlc", "three"));
  EXPECT_EQ(calls, 0);
}

TEST_F(WebViewTest, ScreenMayGoAwayFromInsideItsOwnCallbacks) {
  // A screen owns the web view and handles its messages and navigation; each callback here drops
  // the screen's last reference to the view, as a screen being closed by its page would.
  auto handler = std::make_shared<RecordingHandler>();
  auto delegate = std::make_shared<RecordingDelegate>();
  WebViewConfiguration configuration;
  configuration.userContentController->addScriptMessageHandler(handler, "dlc");

  std::shared_ptr<WebView> webView = makeWebView(configuration);
  std::weak_ptr<WebView> weak = webView;
  // Captures by reference, so the reset drops the test's own pointer. The view lives on through
  // the strong reference that backendDidReceiveScriptMessage holds, and goes when that method
  // returns.
  handler->onMessage = [&] {
    configuration.userContentController->removeScriptMessageHandler("dlc");
    webView.reset();
  };
  page->postMessage("dlc", {{"action", 1}});
  // page dangles from here until makeWebView sets it again, so just the weak pointer and the
  // handler are looked at.
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(handler->messages.size(), 1u);

  webView = makeWebView();
  weak = webView;
  webView->setNavigationDelegate(delegate);
  webView->loadRequest("https://example.com/");
  delegate->after = [&] { webView.reset(); };
  page->finishNavigation();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(delegate->events, std::vector<std::string>{"finish"});
}

TEST_F(WebViewTest, LoadsAreRecordedAndNavigationEndsReachTheDelegate) {
  auto webView = makeWebView();
  auto delegate = std::make_shared<RecordingDelegate>();
  webView->setNavigationDelegate(delegate);

  // Both addresses must be file URLs, as the engine demands.
  webView->loadFileURL("http://example.com/index.html", "file:///res/dist/");
  webView->loadFileURL("file:///res/dist/index.html", "https://example.com/");
  EXPECT_TRUE(page->loads().empty());
  EXPECT_FALSE(webView->isLoading());

  webView->loadFileURL("file:///res/dist/index.html", "file:///res/dist/");
  ASSERT_EQ(page->loads().size(), 1u);
  EXPECT_EQ(page->loads()[0].url, "file:///res/dist/index.html");
  EXPECT_EQ(page->loads()[0].readAccessURL, "file:///res/dist/");
  EXPECT_TRUE(webView->isLoading());
  EXPECT_EQ(webView->url(), "file:///res/dist/index.html");
  page->setTitle("首页");
  page->finishNavigation();
  EXPECT_FALSE(webView->isLoading());
  EXPECT_EQ(webView->title(), "首页");

  // A provisional failure leaves the page that was shown.
  webView->loadRequest("https://unreachable.invalid/");
  EXPECT_EQ(page->loads().back().readAccessURL, "");
  EXPECT_EQ(webView->url(), "https://unreachable.invalid/");
  page->failProvisionalNavigation({"net", 7, "refused"});
  EXPECT_EQ(webView->url(), "file:///res/dist/index.html");
  EXPECT_FALSE(webView->isLoading());

  webView->loadRequest("https://example.com/");
  page->failNavigation({"net", 9, "reset"});
  // In order, the finish of the file page, then the two failures. The two refused loads at the top
  // and the starts of loads left no entry.
  EXPECT_EQ(delegate->events,
            (std::vector<std::string>{"finish", "provisional:refused", "fail:reset"}));

  // Held weakly: a delegate that is gone hears nothing, and nothing breaks.
  delegate.reset();
  webView->loadRequest("https://example.com/");
  page->finishNavigation();
}

TEST_F(WebViewTest, ScriptsAreRecordedAndEveryCompletionIsCalledOnce) {
  auto webView = makeWebView();
  std::vector<std::string> results;
  // Flattens both outcomes to text so one comparison covers them: a value as its JSON, an error as
  // "error:" and its message.
  auto record = [&](base::Value result, std::optional<Error> error) {
    results.push_back(error ? "error:" + error->message : base::toJsonString(result));
  };
  webView->evaluateJavaScript("window.toH5('{\"action\":4001}')", record);
  webView->evaluateJavaScript("answer()", record);
  webView->evaluateJavaScript("fireAndForget()");  // no completion is fine
  webView->evaluateJavaScript("never()", record);
  EXPECT_EQ(page->evaluatedScripts(),
            (std::vector<std::string>{"window.toH5('{\"action\":4001}')", "answer()",
                                      "fireAndForget()", "never()"}));
  EXPECT_TRUE(results.empty()) << "completions come later, never within the call";

  // Answers go to the oldest waiting script first. Null reaches the first, the error the second
  // and 42 the third, which has no completion, so 42 shows up in no result. That leaves "never()"
  // as the one still pending: 4 - 3 = 1.
  EXPECT_TRUE(page->completeScript(nullptr));
  EXPECT_TRUE(page->failScript({"js", 699, "ReferenceError"}));
  EXPECT_TRUE(page->completeScript(42));
  EXPECT_EQ(page->pendingScriptCount(), 1u);

  // Destroying the view answers the script still waiting with the invalidated error. It has to
  // happen here: results is declared after webView and so dies before it, and a later answer would
  // write into a dead vector.
  webView.reset();
  EXPECT_EQ(results, (std::vector<std::string>{"null", "error:ReferenceError",
                                               "error:" + Error::webViewInvalidated().message}));
}

TEST_F(WebViewTest, PlacementFollowsTheViewsWindowFrameAndVisibility) {
  auto webView = makeWebView();
  EXPECT_FALSE(page->placement().visible);
  EXPECT_EQ(page->placement().window.lock(), nullptr);

  auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 400, 800});
  auto container = std::make_shared<ui::View>(gfx::Rect{10, 20, 380, 700});
  window->addSubview(container);
  webView->setFrame({5, 6, 300, 400});
  container->addSubview(webView);

  // Told at once when it enters the window...
  EXPECT_TRUE(page->placement().visible);
  EXPECT_EQ(page->placement().window.lock(), window);
  // The container's origin plus the view's own: 10 + 5 = 15 and 20 + 6 = 26.
  EXPECT_EQ(page->placement().frame, (gfx::Rect{15, 26, 300, 400}));

  // ...and, for changes above it that no view hook reports, before the loop sleeps.
  struct Case {
    const char* what;
    std::function<void()> change;
    bool visible;
    gfx::Rect frame;
  };
  // The rows build on each other, so their order matters. Moving the container gives 50 + 5 = 55
  // and 60 + 6 = 66, and that frame holds through the hiding and fading, since it is worked out
  // whether or not the view shows. The last row puts the view at 0, 0, which leaves the
  // container's own 50, 60.
  const Case cases[] = {
      {"container moved",
       [&] {
         container->setFrame({50, 60, 380, 700});
       },
       true,
       {55, 66, 300, 400}},
      {"container hidden", [&] { container->setHidden(true); }, false, {55, 66, 300, 400}},
      {"shown again", [&] { container->setHidden(false); }, true, {55, 66, 300, 400}},
      {"window faded out", [&] { window->setAlpha(0); }, false, {55, 66, 300, 400}},
      {"faded in", [&] { window->setAlpha(1); }, true, {55, 66, 300, 400}},
      {"resized",
       [&] {
         webView->setFrame({0, 0, 380, 700});
       },
       true,
       {50, 60, 380, 700}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    // Lets the loop reach its idle point, where the view's observer compares placements; the
    // container and window changes would go unreported without it.
    env.runUntilIdle();
    EXPECT_EQ(page->placement().visible, c.visible);
    EXPECT_EQ(page->placement().frame, c.frame);
  }

  webView->removeFromSuperview();
  EXPECT_FALSE(page->placement().visible);
  EXPECT_EQ(page->placement().window.lock(), nullptr);
}

TEST_F(WebViewTest, ConfigurationAndBackgroundReachTheEngine) {
  WebViewConfiguration configuration;
  // Both settings are moved off their defaults (false and all kinds), or the checks would pass
  // even if nothing were handed over.
  configuration.allowsInlineMediaPlayback = true;
  configuration.mediaTypesRequiringUserActionForPlayback = kAudiovisualMediaTypeNone;
  auto webView = makeWebView(configuration);
  EXPECT_TRUE(page->allowsInlineMediaPlayback());
  EXPECT_EQ(page->mediaTypesRequiringUserActionForPlayback(), kAudiovisualMediaTypeNone);
  // Copies of a configuration share its controller.
  EXPECT_EQ(webView->configuration().userContentController, configuration.userContentController);

  // No color was set yet and the constructor sends none, so this white is the backend's own start
  // value. The white at the end is sent by the view.
  EXPECT_EQ(page->backgroundColor(), gfx::Color::kWhite);
  webView->setBackgroundColor(gfx::Color::kRed);
  EXPECT_EQ(page->backgroundColor(), gfx::Color::kRed);
  EXPECT_EQ(webView->backgroundColor(), gfx::Color::kRed);
  webView->setBackgroundColor(std::nullopt);
  EXPECT_EQ(page->backgroundColor(), gfx::Color::kWhite);
}

TEST(NavigationActionTest, FolderRuleComparesDecodedPathsAndRefusesWaysOut) {
  struct Case {
    const char* url;
    const char* folder;
    bool inside;
  };
  // Trailing slash, scheme case, query, fragment, a localhost host and escaped spaces make no
  // difference, and the folder counts as inside itself. "distant" begins with "dist" but is
  // another folder name, so a bare prefix comparison would be wrong. Escapes are decoded before
  // judging: %2e%2e is "..", %2F is "/", %5c is a backslash, and %00 is refused outright. A
  // foreign host or another scheme is outside, and an empty or non-file folder holds nothing.
  const Case cases[] = {
      {"file:///res/dist/index.html", "file:///res/dist", true},
      {"file:///res/dist/index.html", "file:///res/dist/", true},
      {"file:///res/dist", "file:///res/dist/", true},
      {"file:///res/dist/sub/a.html?x=1#top", "file:///res/dist", true},
      {"FILE:///res/dist/a.html", "file:///res/dist", true},
      {"file://localhost/res/dist/a.html", "file:///res/dist", true},
      {"file:///res/my%20dist/a.html", "file:///res/my dist", true},
      {"file:///res/distant/a.html", "file:///res/dist", false},
      {"file:///res/dis", "file:///res/dist", false},
      {"file:///res/dist/../secret.html", "file:///res/dist", false},
      {"file:///res/dist/%2e%2e/secret.html", "file:///res/dist", false},
      {"file:///res/dist/..%2Fsecret.html", "file:///res/dist", false},
      {"file:///res/dist/a%5c..%5c..%5csecret", "file:///res/dist", false},
      {"file:///res/dist/a%00.html", "file:///res/dist", false},
      {"file:///etc/passwd", "file:///res/dist", false},
      {"file://example.com/res/dist/a.html", "file:///res/dist", false},
      {"http://res/dist/index.html", "file:///res/dist", false},
      {"https://example.com/", "file:///res/dist", false},
      {"about:blank", "file:///res/dist", false},
      {"data:text/html,x", "file:///res/dist", false},
      {"javascript:alert(1)", "file:///res/dist", false},
      {"file:///res/dist/a.html", "", false},
      {"file:///res/dist/a.html", "https://example.com/res/dist", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isURLInFolder(c.url, c.folder), c.inside) << c.url << " in " << c.folder;
  }
}

// Links are followed: a link in the folder to a file or folder elsewhere leads out, one to a file
// inside stays in, and a folder named through a link holds what its target holds.
TEST(NavigationActionTest, FolderRuleFollowsLinks) {
  base::test::ScopedTempContainer temp;
  namespace fs = std::filesystem;
  const fs::path root = temp.root() / "links";
  fs::create_directories(root / "res/sub");
  fs::create_directories(root / "outside");
  std::ofstream(root / "res/a.html") << "a";
  std::ofstream(root / "secret.html") << "s";
  std::ofstream(root / "outside/x.js") << "x";
  // A relative target is read from the link's own directory: ../secret.html in res is
  // root/secret.html, and ../../outside in res/sub is root/outside.
  fs::create_symlink("../secret.html", root / "res/out.html");
  fs::create_symlink("../../outside", root / "res/sub/away");
  fs::create_symlink("a.html", root / "res/same.html");
  fs::create_directory_symlink(root / "res", root / "named");
  const std::string res = "file://" + (root / "res").string();
  const std::string named = "file://" + (root / "named").string();
  struct Case {
    std::string url;
    std::string folder;
    bool inside;
  };
  // Missing files still get an answer: missing.html would lie in res, so it is inside, while
  // sub/away/missing.js is outside because the link on its way is followed even though the file is
  // not there. With the folder named through a link, both sides resolve to res, so named/a.html is
  // inside and named/out.html still leads out.
  const Case cases[] = {
      {res + "/a.html", res, true},
      {res + "/same.html", res, true},
      {res + "/missing.html", res, true},
      {res + "/out.html", res, false},
      {res + "/sub/away/x.js", res, false},
      {res + "/sub/away/missing.js", res, false},
      {named + "/a.html", named, true},
      {named + "/out.html", named, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isURLInFolder(c.url, c.folder), c.inside) << c.url << " in " << c.folder;
  }
}

// Notes each address it is asked about before giving the current answer, so a test can tell a
// navigation that was refused elsewhere from one the delegate never saw.
class PolicyDelegate : public NavigationDelegate {
 public:
  NavigationActionPolicy decidePolicyForNavigationAction(WebView&,
                                                         const NavigationAction& action) override {
    seen.push_back(action.url);
    return answer;
  }
  NavigationActionPolicy answer = NavigationActionPolicy::kAllow;
  std::vector<std::string> seen;
};

// A confined page goes nowhere outside its folder, whatever its delegate says, and the delegate
// still sees every navigation (to hand a link elsewhere); an unconfined one goes where allowed.
TEST_F(WebViewTest, AConfinedViewNavigatesOnlyInsideItsFolder) {
  const std::string pageURL = "file:///res/dist/index.html";
  const std::string folder = "file:///res/dist";
  const NavigationAction outside{"https://example.com/", NavigationType::kLinkActivated, true};
  const NavigationAction inside{"file:///res/dist/about.html", NavigationType::kOther};
  const NavigationAction beside{"file:///res/secret.html", NavigationType::kOther};
  for (const bool confined : {true, false}) {
    SCOPED_TRACE(confined);
    auto delegate = std::make_shared<PolicyDelegate>();
    WebViewConfiguration configuration;
    configuration.confinedToReadAccessFolder = confined;
    auto webView = makeWebView(configuration);
    webView->setNavigationDelegate(delegate);

    // Before any folder was given, a confined view has nowhere to go.
    EXPECT_EQ(page->navigate(inside) == NavigationActionPolicy::kAllow, !confined);
    webView->loadFileURL(pageURL, folder);
    EXPECT_EQ(webView->url(), pageURL) << "the app's own load is asked about and allowed";
    EXPECT_EQ(page->navigate(outside) == NavigationActionPolicy::kAllow, !confined);
    EXPECT_EQ(page->navigate(beside) == NavigationActionPolicy::kAllow, !confined);
    EXPECT_EQ(page->navigate(inside), NavigationActionPolicy::kAllow);
    EXPECT_EQ(webView->url(), inside.url);
    // All five requests, the refused ones included, with the app's own load second. This would
    // fail if the folder rule were applied before asking the delegate.
    EXPECT_EQ(delegate->seen, (std::vector<std::string>{inside.url, pageURL, outside.url, beside.url,
                                                        inside.url}));

    // The other direction: inside the folder and in both modes the delegate's refusal stands,
    // since the folder rule can cancel but not allow.
    delegate->answer = NavigationActionPolicy::kCancel;
    EXPECT_EQ(page->navigate(inside), NavigationActionPolicy::kCancel) << "the delegate may refuse";
  }
}

TEST_F(WebViewTest, MessagesTellTheFrameTheyCameFrom) {
  auto handler = std::make_shared<RecordingHandler>();
  WebViewConfiguration configuration;
  configuration.userContentController->addScriptMessageHandler(handler, "dlc");
  auto webView = makeWebView(configuration);
  webView->loadFileURL("file:///res/dist/index.html", "file:///res/dist");
  // With no frame given, the message counts as the main frame's and carries the address loaded
  // above; the next one names its own frame, which must arrive unchanged.
  ASSERT_TRUE(page->postMessage("dlc", 1));
  ASSERT_TRUE(page->postMessage("dlc", 2, FrameInfo{false, "file:///res/dist/frame.html"}));
  ASSERT_EQ(handler->messages.size(), 2u);
  EXPECT_TRUE(handler->messages[0].frameInfo.isMainFrame);
  EXPECT_EQ(handler->messages[0].frameInfo.url, "file:///res/dist/index.html");
  EXPECT_FALSE(handler->messages[1].frameInfo.isMainFrame);
  EXPECT_EQ(handler->messages[1].frameInfo.url, "file:///res/dist/frame.html");
}

}  // namespace
}  // namespace web
