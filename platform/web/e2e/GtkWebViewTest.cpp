// WebKitGTK for real, served from base::RunLoop through GLib's main context as the program does.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/RunLoop.h"
#include "desktop/GLibMainContextSource.h"
#include "ui/view/Window.h"
#include "web/BrowserViewController.h"
#include "web/GtkBrowserBackend.h"
#include "web/GtkWebBackend.h"
#include "web/GtkWebViewBackend.h"
#include "web/WebView.h"
#include "web/e2e/XvfbDisplay.h"

namespace web {
namespace {

// Starts an X server, GTK and the GLib source once for all tests.
class GtkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    xvfb_ = std::make_unique<e2e::XvfbDisplay>();
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return;
    backend = GtkWebBackend::create();
    if (!backend) return;
    // Pages run in the sandbox, which lets them read only folders named before they start.
    std::filesystem::create_directories(root());
    backend->allowReadingFolder(root());
    previous_ = WebBackend::install(backend);
    base::RunLoop::main().addSource(source_);
  }
  void TearDown() override {
    base::RunLoop::main().removeSource(source_);
    if (backend) WebBackend::install(previous_);
    std::filesystem::remove_all(root());
    // The X server stays until the process ends: GTK keeps its connection open until then.
  }

  static inline std::shared_ptr<GtkWebBackend> backend;
  // Where the tests' pages are.
  static std::filesystem::path root() {
    return std::filesystem::temp_directory_path() / ("farview-web-e2e-" + std::to_string(getpid()));
  }

 private:
  std::unique_ptr<e2e::XvfbDisplay> xvfb_;
  std::shared_ptr<WebBackend> previous_;
  std::shared_ptr<desktop::GLibMainContextSource> source_ =
      std::make_shared<desktop::GLibMainContextSource>();
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

// Runs the main loop until `done`, or fails after a deadline only a broken run reaches.
bool runUntil(const std::function<bool()>& done, double timeout = 60) {
  const double deadline = base::Clock::now() + timeout;
  while (!done()) {
    if (base::Clock::now() > deadline) return false;
    base::RunLoop::main().runOnce(0.25);
  }
  return true;
}

class RecordingHandler : public ScriptMessageHandler {
 public:
  void didReceiveScriptMessage(UserContentController&, const ScriptMessage& message) override {
    messages.push_back(message);
  }
  std::vector<ScriptMessage> messages;
};

class RecordingDelegate : public NavigationDelegate {
 public:
  void didFinishNavigation(WebView&) override { events.push_back("finish"); }
  void didFailNavigation(WebView&, const Error& error) override {
    events.push_back("fail");
    errors.push_back(error);
  }
  void didFailProvisionalNavigation(WebView&, const Error& error) override {
    events.push_back("provisional");
    errors.push_back(error);
  }
  std::vector<std::string> events;
  std::vector<Error> errors;
};

class GtkWebViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!GtkEnvironment::backend) {
      GTEST_SKIP() << "no X display: install Xvfb (scripts/setup does) or set DISPLAY";
    }
    folder_ =
        GtkEnvironment::root() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(folder_ / "page");
    write("page/index.html",
          "<!doctype html><html><head><meta charset=\"utf-8\"><title>测试页</title>"
          "<script src=\"app.js\"></script></head><body>页面</body></html>");
    // A script beside the page: loading it shows the page can read its own folder.
    write("page/app.js", R"(
      window.describe = function (text) { return {echo: text, length: text.length}; };
      window.addEventListener('load', function () {
        window.webkit.messageHandlers.dlc.postMessage(
            {action: 4001, data: {text: "引号\" 撇号' 反斜杠\\ 换行\n"}});
        window.webkit.messageHandlers.dlc.postMessage('{"action":"3003"}');
      });
    )");
  }
  void TearDown() override {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name) << text;
  }
  std::string fileURL(const std::string& name) const {
    return "file://" + (folder_ / name).string();
  }
  // A web view kept to the folder's "page", showing `page` there, its "dlc" messages to `handler`.
  std::shared_ptr<WebView> loadConfined(const std::string& page,
                                        const std::shared_ptr<RecordingHandler>& handler) {
    WebViewConfiguration configuration;
    configuration.confinedToReadAccessFolder = true;
    configuration.userContentController->addScriptMessageHandler(handler, "dlc");
    auto webView = std::make_shared<WebView>(gfx::Rect{0, 0, 360, 640}, configuration);
    webView->loadFileURL(fileURL(page), fileURL("page"));
    return webView;
  }

  std::filesystem::path folder_;
};

TEST_F(GtkWebViewTest, PagePostsToNativeAndNativeCallsThePage) {
  auto handler = std::make_shared<RecordingHandler>();
  auto delegate = std::make_shared<RecordingDelegate>();
  WebViewConfiguration configuration;
  configuration.allowsInlineMediaPlayback = true;
  configuration.userContentController->addScriptMessageHandler(handler, "dlc");
  auto webView = std::make_shared<WebView>(gfx::Rect{0, 0, 360, 640}, configuration);
  webView->setNavigationDelegate(delegate);
  webView->setBackgroundColor(gfx::Color::kWhite);
  auto* engine = dynamic_cast<GtkWebViewBackend*>(&webView->backend());
  ASSERT_NE(engine, nullptr);

  auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 360, 640});
  window->addSubview(webView);
  EXPECT_TRUE(gtk_widget_get_visible(engine->window())) << "shown while in a visible window";
  EXPECT_EQ(engine->screenFrame(), (gfx::Rect{0, 0, 360, 640}));
  // The host maps window coordinates to the screen, and may hide pages its window does not show.
  GtkEnvironment::backend->setScreenFrameMapper(
      [](const WebViewPlacement& placement) -> std::optional<gfx::Rect> {
        if (!placement.visible || placement.frame.width() > 1000) return std::nullopt;
        return placement.frame.offsetBy(100, 50);
      });
  EXPECT_EQ(engine->screenFrame(), (gfx::Rect{100, 50, 360, 640}));
  webView->setFrame({0, 0, 1200, 640});
  webView->updatePlacement();
  EXPECT_FALSE(gtk_widget_get_visible(engine->window()));
  webView->setFrame({0, 0, 360, 640});
  GtkEnvironment::backend->setScreenFrameMapper(nullptr);
  webView->updatePlacement();
  EXPECT_TRUE(gtk_widget_get_visible(engine->window()));
  EXPECT_EQ(engine->screenFrame(), (gfx::Rect{0, 0, 360, 640}));

  webView->loadFileURL(fileURL("page/index.html"), fileURL("page/"));
  // The title, the end of the load and the messages come from the web process in no fixed order.
  ASSERT_TRUE(runUntil([&] {
    return handler->messages.size() >= 2 && !webView->isLoading() && !delegate->events.empty() &&
           webView->title() == "测试页";
  })) << "messages received: "
      << handler->messages.size() << ", title '" << webView->title() << "'";

  const base::Value expected = {{"action", 4001},
                                {"data", {{"text", "引号\" 撇号' 反斜杠\\ 换行\n"}}}};
  EXPECT_EQ(handler->messages[0].name, "dlc");
  EXPECT_EQ(handler->messages[0].body, expected);
  EXPECT_EQ(handler->messages[1].body, base::Value("{\"action\":\"3003\"}"));
  EXPECT_EQ(delegate->events, std::vector<std::string>{"finish"});
  EXPECT_EQ(webView->title(), "测试页");
  EXPECT_EQ(webView->url(), fileURL("page/index.html"));

  struct Answer {
    base::Value result;
    std::optional<Error> error;
    bool arrived = false;
  };
  Answer good, bad;
  webView->evaluateJavaScript("describe('你好, \\'world\\'')", [&](base::Value r, auto e) {
    good = {std::move(r), std::move(e), true};
  });
  webView->evaluateJavaScript("notDefined()", [&](base::Value r, auto e) {
    bad = {std::move(r), std::move(e), true};
  });
  ASSERT_TRUE(runUntil([&] { return good.arrived && bad.arrived; }));
  EXPECT_FALSE(good.error);
  EXPECT_EQ(good.result, (base::Value{{"echo", "你好, 'world'"}, {"length", 11}}));
  ASSERT_TRUE(bad.error);
  EXPECT_NE(bad.error->message.find("ReferenceError"), std::string::npos) << bad.error->message;

  // A removed handler is gone from the page too: posting to it throws there.
  configuration.userContentController->removeScriptMessageHandler("dlc");
  Answer removed;
  webView->evaluateJavaScript(
      "try { window.webkit.messageHandlers.dlc.postMessage('x'); 'posted' } catch (e) { 'threw' }",
      [&](base::Value r, auto e) {
        removed = {std::move(r), std::move(e), true};
      });
  ASSERT_TRUE(runUntil([&] { return removed.arrived; }));
  EXPECT_EQ(removed.result, "threw");

  webView->removeFromSuperview();
  EXPECT_FALSE(gtk_widget_get_visible(engine->window())) << "hidden once out of the window";
}

class Refusals : public NavigationDelegate {
 public:
  NavigationActionPolicy decidePolicyForNavigationAction(WebView&,
                                                         const NavigationAction& action) override {
    urls.push_back(action.url);
    return NavigationActionPolicy::kAllow;
  }
  std::vector<std::string> urls;
};

// A confined page loads its own folder's files and nothing else, and goes to no page elsewhere; a
// frame inside it cannot post, the page itself can.
TEST_F(GtkWebViewTest, AConfinedPageStaysInItsFolder) {
  write("secret.js", "window.secret = 'leaked';");
  write("page/own.js", "window.own = 'mine';");
  write("page/frame.html", R"(<script>
    let posted = true;
    try { window.webkit.messageHandlers.dlc.postMessage('from the frame'); } catch (e) { posted = false; }
    parent.postMessage({posted: posted}, '*');
  </script>)");
  write("page/confined.html", R"(<!doctype html><html><body><iframe src="frame.html"></iframe>
    <script src="own.js"></script>
    <script src="../secret.js"></script>
    <script>
    const results = {};
    window.addEventListener('message', function (event) { results.framePosted = event.data.posted; });
    window.addEventListener('load', function () {
      results.own = window.own || 'blocked';
      results.beside = window.secret || 'blocked';
      window.location = '../secret.js';
      setTimeout(function () { window.webkit.messageHandlers.dlc.postMessage(results); }, 300);
    });
    </script></body></html>)");
  auto handler = std::make_shared<RecordingHandler>();
  auto delegate = std::make_shared<Refusals>();
  WebViewConfiguration configuration;
  configuration.confinedToReadAccessFolder = true;
  configuration.userContentController->addScriptMessageHandler(handler, "dlc");
  auto webView = std::make_shared<WebView>(gfx::Rect{0, 0, 360, 640}, configuration);
  webView->setNavigationDelegate(delegate);
  webView->loadFileURL(fileURL("page/confined.html"), fileURL("page"));
  ASSERT_TRUE(runUntil([&] { return !handler->messages.empty(); }));

  ASSERT_EQ(handler->messages.size(), 1u) << "only the page posts";
  const ScriptMessage& message = handler->messages[0];
  EXPECT_TRUE(message.frameInfo.isMainFrame);
  EXPECT_EQ(message.frameInfo.url, fileURL("page/confined.html"));
  EXPECT_EQ(message.body,
            (base::Value{{"own", "mine"}, {"beside", "blocked"}, {"framePosted", false}}));
  EXPECT_EQ(webView->url(), fileURL("page/confined.html"));
  EXPECT_NE(std::find(delegate->urls.begin(), delegate->urls.end(), fileURL("secret.js")),
            delegate->urls.end())
      << "the delegate saw the refused navigation";
}

// Every other name of a file outside the folder is refused too: escaped separators, escaped
// letters, the folder's name in other case, and links inside the folder that lead out of it.
TEST_F(GtkWebViewTest, AConfinedPageReadsNoFileOutsideItsFolderByAnyName) {
  const std::string leak = "window.leaks.push(document.currentScript.getAttribute('src'));";
  write("secret.js", leak);
  std::filesystem::create_directories(folder_ / "outside");
  write("outside/x.js", leak);
  std::filesystem::create_directories(folder_ / "PAGE");
  write("PAGE/upper.js", leak);
  write("page/own.js", "window.own = 'mine';");
  write("page/same.js", "window.same = 'mine too';");
  std::filesystem::create_symlink("../secret.js", folder_ / "page/link.js");
  std::filesystem::create_symlink("own.js", folder_ / "page/alias.js");
  std::filesystem::create_directory_symlink("../outside", folder_ / "page/linked");
  std::string scripts;
  for (const std::string& src :
       {std::string("..%2fsecret.js"), std::string("..%2Fsecret.js"),
        std::string("sub%2f..%2f..%2fsecret.js"), std::string("..%5csecret.js"),
        fileURL("PAGE/upper.js"), std::string("link.js"), std::string("%6Cink.js"),
        std::string("linked/x.js"), std::string("%6Cinked/x.js"), std::string("own.js"),
        std::string("s%61me.js"), std::string("alias.js")}) {
    scripts += "<script src=\"" + src + "\"></script>\n";
  }
  write("page/names.html",
        "<!doctype html><html><head><script>window.leaks = [];</script>\n" + scripts + R"(<script>
    window.addEventListener('load', function () {
      window.webkit.messageHandlers.dlc.postMessage(
          {leaks: window.leaks, own: window.own || 'blocked', same: window.same || 'blocked'});
    });
    </script></head><body></body></html>)");
  auto handler = std::make_shared<RecordingHandler>();
  auto webView = loadConfined("page/names.html", handler);
  ASSERT_TRUE(runUntil([&] { return !handler->messages.empty(); }));
  // An escaped letter is refused even inside: it is another name of the same file.
  EXPECT_EQ(handler->messages[0].body,
            (base::Value{{"leaks", base::Value::array()}, {"own", "mine"}, {"same", "blocked"}}));
}

// A message too large to read at once is dropped, one just under the bound is read.
TEST_F(GtkWebViewTest, OversizedMessagesAreDroppedAndOneJustUnderIsRead) {
  write("page/drops.html", R"(<!doctype html><html><body><script>
    const post = function (body) { window.webkit.messageHandlers.dlc.postMessage(body); };
    window.addEventListener('load', function () {
      post(1);
      post({pad: 'x'.repeat((1 << 20) + 1)});
      post({pad: 'x'.repeat((1 << 20) - 100)});
    });
    </script></body></html>)");
  auto handler = std::make_shared<RecordingHandler>();
  auto webView = loadConfined("page/drops.html", handler);
  ASSERT_TRUE(runUntil([&] { return handler->messages.size() >= 2; }));
  EXPECT_EQ(handler->messages[0].body, 1);
  EXPECT_EQ(base::getString(handler->messages[1].body, "pad").size(), size_t(1 << 20) - 100)
      << "a message just under the bound is read";
}

// A link that leads out is refused by every address that reaches it, and so is one made while the
// page runs: each load is judged by the file it really reaches.
TEST_F(GtkWebViewTest, ALinkOutIsRefusedByAnyAddressAndWhenMadeLater) {
  const std::string leak = "window.leaks.push(document.currentScript.getAttribute('src'));";
  write("secret.js", leak);
  std::filesystem::create_directories(folder_ / "outside");
  write("outside/x.js", leak);
  write("outside/pixel.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"/>)");
  write("page/own.js", "window.own = 'mine';");
  std::filesystem::create_symlink("../secret.js", folder_ / "page/link.js");
  std::filesystem::create_directory_symlink("../outside", folder_ / "page/linked");
  std::filesystem::create_directory_symlink("linked", folder_ / "page/hop");
  std::string tags;
  for (const char* src : {"link.js", ".//link.js", "././/link.js", "linked/x.js", ".//linked/x.js",
                          "hop/x.js", "own.js"}) {
    tags += "<script src=\"" + std::string(src) + "\"></script>\n";
  }
  for (const char* src : {"linked/pixel.svg", ".//linked/pixel.svg", "hop/pixel.svg"}) {
    tags += "<img src=\"" + std::string(src) + "\" onload=\"window.leaks.push(this.src)\">\n";
  }
  write("page/links.html", "<!doctype html><html><head><script>window.leaks = [];</script>\n" +
                               tags + R"(</head><body><script>
    window.addEventListener('load', function () {
      window.webkit.messageHandlers.dlc.postMessage({leaks: window.leaks, own: window.own});
    });
    window.loadLate = function () {
      let settled = 0;
      for (const src of ['late.js', './/late.js', 'late-inside.js']) {
        const script = document.createElement('script');
        script.src = src;
        script.onload = script.onerror = function () {
          if (++settled === 3) {
            window.webkit.messageHandlers.dlc.postMessage({leaks: window.leaks, own: window.own});
          }
        };
        document.head.appendChild(script);
      }
    };
    </script></body></html>)");
  auto handler = std::make_shared<RecordingHandler>();
  auto webView = loadConfined("page/links.html", handler);
  ASSERT_TRUE(runUntil([&] { return !handler->messages.empty(); }));
  EXPECT_EQ(handler->messages[0].body,
            (base::Value{{"leaks", base::Value::array()}, {"own", "mine"}}));

  // Made after the page started: its filter never heard of them.
  std::filesystem::create_symlink("../secret.js", folder_ / "page/late.js");
  write("page/inside.js", "window.own = 'inside';");
  std::filesystem::create_symlink("inside.js", folder_ / "page/late-inside.js");
  webView->evaluateJavaScript("loadLate()");
  ASSERT_TRUE(runUntil([&] { return handler->messages.size() >= 2; }));
  EXPECT_EQ(handler->messages[1].body,
            (base::Value{{"leaks", base::Value::array()}, {"own", "inside"}}))
      << "a link made later that stays inside still loads";
}

// Only the page's own document reaches the program. A frame of the page's origin runs with the
// page's rights and can post as the page through `parent` or `top`, and so can what it leaves
// behind (a timer or a listener set on the page runs after the frame has gone): once such a frame
// has been in the page, nothing the page posts is taken until it loads again. Each way such a
// frame comes is tried in a page of its own: an empty frame written into, a javascript: address
// however it is spelled, one that points itself at a file of the folder and posts before that
// file comes, one that leaves at once and posts on from a timer left with the page, and one in a
// closed shadow tree (not among the window's frames). A frame of another origin (a file of the
// folder) and a frame whose load was refused do not quiet the page.
TEST_F(GtkWebViewTest, FramesCannotPostAsThePageNorQuietlyLater) {
  write("page/frame.html", "<!doctype html><p>frame</p>");
  struct Way {
    const char* name;
    const char* script;  // run by the page after its first post; add(src) makes a frame
  };
  const Way ways[] = {
      {"written", "add('').contentDocument.write('<script>' + call + '<\\/script>');"},
      {"tab", "add('java\\tscript:' + call);"},
      {"newline", "add('java\\nscript:' + call);"},
      {"control", "add('\\x01javascript:' + call);"},
      {"pointsItselfAway", "add('javascript:frameElement.src = \"frame.html\";' + call);"},
      {"leavesAndPostsLater", "add('').contentDocument.write('<script>' + leave + '<\\/script>');"},
      {"closedShadowTree",
       "const host = document.createElement('div');"
       "const frame = document.createElement('iframe');"
       "frame.setAttribute('src', 'javascript:' + call);"
       "host.attachShadow({mode: 'closed'}).appendChild(frame);"
       "document.body.appendChild(host);"},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    const std::string page = std::string("page/frames-") + way.name + ".html";
    write(page, R"(<!doctype html><html><body>
      <iframe src="frame.html"></iframe><iframe src="../elsewhere.html"></iframe><script>
      const call = 'parent.webkit.messageHandlers.dlc.postMessage(2)';
      const leave = 'const h = parent.webkit.messageHandlers.dlc;' +
          'const later = parent.setTimeout.bind(parent); frameElement.remove();' +
          'later(function () { h.postMessage(2); }, 300);';
      const post = function (body) { window.webkit.messageHandlers.dlc.postMessage(body); };
      const add = function (src) {
        const frame = document.createElement('iframe');
        if (src) frame.setAttribute('src', src);
        document.body.appendChild(frame);
        return frame;
      };
      window.addEventListener('load', function () {
        post(1);
        )" + std::string(way.script) + R"(
        // The page's own posts, while the frame is there and after it has gone.
        setTimeout(function () { post(3); }, 100);
        setTimeout(function () {
          for (const frame of document.querySelectorAll('iframe, div')) frame.remove();
          setTimeout(function () {
            post(4);
            document.title = 'done';
          }, 600);
        }, 400);
      });
      </script></body></html>)");
    auto handler = std::make_shared<RecordingHandler>();
    auto webView = loadConfined(page, handler);
    ASSERT_TRUE(runUntil([&] { return webView->title() == "done"; }));
    runUntil([] { return false; }, 0.2);  // what was posted last has crossed
    std::vector<base::Value> bodies;
    for (const ScriptMessage& message : handler->messages) bodies.push_back(message.body);
    EXPECT_EQ(bodies, (std::vector<base::Value>{1}));

    // Loaded again, the page is heard again (until its frame comes again).
    handler->messages.clear();
    webView->loadFileURL(fileURL(page), fileURL("page"));
    ASSERT_TRUE(runUntil([&] { return !handler->messages.empty(); }));
    EXPECT_EQ(handler->messages[0].body, 1);
  }
}

// What a page may post is bounded: a message no page needs (50,000 objects), a burst of the
// largest messages and a steady stream of them are dropped past the page's share, and the page is
// heard again once it has paused.
TEST_F(GtkWebViewTest, FloodsFromThePageAreDroppedAndThePageIsHeardAfter) {
  write("page/flood.html", R"(<!doctype html><html><body><script>
    const post = function (body) { window.webkit.messageHandlers.dlc.postMessage(body); };
    const large = 'x'.repeat((1 << 20) - 100);
    window.addEventListener('load', function () {
      post(1);
      post(Array.from({length: 50000}, (unused, i) => ({i: i})));
      setTimeout(function () {
        for (let i = 0; i < 64; ++i) post({pad: large});
        const end = performance.now() + 3000;
        const stream = setInterval(function () {
          post({pad: large});
          if (performance.now() < end) return;
          clearInterval(stream);
          setTimeout(function () { post(2); }, 2500);
        }, 10);
      }, 1200);
    });
    </script></body></html>)");
  auto handler = std::make_shared<RecordingHandler>();
  auto webView = loadConfined("page/flood.html", handler);
  ASSERT_TRUE(
      runUntil([&] { return !handler->messages.empty() && handler->messages.back().body == 2; }));
  ASSERT_GE(handler->messages.size(), 2u);
  EXPECT_EQ(handler->messages.front().body, 1);
  size_t large = 0;
  for (const ScriptMessage& message : handler->messages) {
    EXPECT_FALSE(message.body.is_array()) << "the 50,000 objects were read";
    if (message.body.is_object()) ++large;
  }
  // About a million characters a second over some four seconds, and the first burst.
  EXPECT_GE(large, 1u);
  EXPECT_LE(large, 6u);
}

// A long message crosses in pieces (one split where a character takes two UTF-16 units), and
// arrives whole, between what the page posted before and after it.
TEST_F(GtkWebViewTest, ALongMessageArrivesWholeAndInOrder) {
  write("page/long.html", R"(<!doctype html><html><body><script>
    const post = function (body) { window.webkit.messageHandlers.dlc.postMessage(body); };
    window.addEventListener('load', function () {
      post('before');
      // '{"text":"' puts the first emoji's halves on either side of a piece's end.
      post({text: 'x'.repeat(32758) + '\u{1F600}'.repeat(100000) + '\u00e9'.repeat(50000)});
      post('after');
    });
    </script></body></html>)");
  auto handler = std::make_shared<RecordingHandler>();
  auto webView = loadConfined("page/long.html", handler);
  ASSERT_TRUE(runUntil(
      [&] { return !handler->messages.empty() && handler->messages.back().body == "after"; }));
  std::string text(32758, 'x');
  for (int i = 0; i < 100000; ++i) text += "\xF0\x9F\x98\x80";
  for (int i = 0; i < 50000; ++i) text += "\xC3\xA9";
  std::vector<base::Value> bodies;
  for (const ScriptMessage& message : handler->messages) bodies.push_back(message.body);
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[0], "before");
  EXPECT_TRUE(bodies[1] == (base::Value{{"text", text}})) << "the long message changed";
  EXPECT_EQ(handler->messages[1].frameInfo.url, handler->messages[0].frameInfo.url);
}

TEST_F(GtkWebViewTest, MissingPageFailsProvisionallyAndDoesNotFinish) {
  auto delegate = std::make_shared<RecordingDelegate>();
  auto webView = std::make_shared<WebView>(gfx::Rect{0, 0, 200, 200});
  webView->setNavigationDelegate(delegate);
  // The engine reports the load finished right after the failure. Counted by a handler connected
  // after the backend's, so that once it counts, the backend has decided what to report.
  int finished = 0;
  auto* engine = dynamic_cast<GtkWebViewBackend*>(&webView->backend());
  ASSERT_NE(engine, nullptr);
  g_signal_connect(engine->webView(), "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer count) {
                     if (event == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(count);
                   }),
                   &finished);

  webView->loadFileURL(fileURL("page/missing.html"), fileURL("page/"));
  ASSERT_TRUE(runUntil([&] { return finished == 1; }));
  EXPECT_EQ(delegate->events, std::vector<std::string>{"provisional"});
  ASSERT_EQ(delegate->errors.size(), 1u);
  EXPECT_FALSE(delegate->errors[0].message.empty());
}

TEST_F(GtkWebViewTest, ScriptsStillRunningWhenTheViewGoesCompleteWithAnError) {
  auto webView = std::make_shared<WebView>(gfx::Rect{0, 0, 200, 200});
  bool arrived = false;
  std::optional<Error> error;
  // Gone before the engine could answer, which it then never does.
  webView->evaluateJavaScript("1 + 1", [&](base::Value, std::optional<Error> e) {
    arrived = true;
    error = std::move(e);
  });
  webView.reset();
  ASSERT_TRUE(runUntil([&] { return arrived; }));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, Error::kWebViewInvalidated);
}

TEST_F(GtkWebViewTest, InAppBrowserOpensItsOwnWindowAndTheUserCanCloseIt) {
  auto browser = BrowserViewController::create(fileURL("page/index.html"));
  auto* engine = dynamic_cast<GtkBrowserBackend*>(&browser->backend());
  ASSERT_NE(engine, nullptr);
  browser->present();
  ASSERT_NE(engine->window(), nullptr);
  EXPECT_TRUE(gtk_widget_get_visible(engine->window()));
  WebKitWebView* page = engine->webView();
  ASSERT_TRUE(runUntil([&] {
    const char* title = webkit_web_view_get_title(page);
    return title && std::string(title) == "测试页";
  }));
  // Outside pages keep nothing, and share no cookies or storage with the app's own pages.
  WebKitWebContext* context = webkit_web_view_get_context(page);
  EXPECT_TRUE(webkit_web_context_is_ephemeral(context));
  auto home = std::make_shared<WebView>(gfx::Rect{0, 0, 200, 200});
  auto* homeEngine = dynamic_cast<GtkWebViewBackend*>(&home->backend());
  ASSERT_NE(homeEngine, nullptr);
  EXPECT_NE(webkit_web_view_get_context(homeEngine->webView()), context);

  std::weak_ptr<BrowserViewController> weak = browser;
  browser.reset();
  ASSERT_FALSE(weak.expired()) << "a presented browser keeps itself";
  // What the header bar's close button does.
  gtk_window_close(GTK_WINDOW(engine->window()));
  ASSERT_TRUE(runUntil([&] { return weak.expired(); }));
}

}  // namespace
}  // namespace web
