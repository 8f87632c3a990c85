/*
 * Exercises the message bridge from the page's side. Most tests post a body on the headless page,
 * let the shell pass it to the shared bridge, and read the scripts the page was asked to evaluate,
 * parsed back into JSON. The scripts pile up over a test, so table-driven cases note the count
 * beforehand or look at the last entry. The bridge and the router are shared by all tests in the
 * process, which is why the fixture sets the bundle, window and root page anew each time.
 */
#include "shell/WebBridge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/PropertyList.h"
#include "shell/AppRouter.h"
#include "shell/DLCHelper.h"
#include "shell/StreamViewController.h"
#include "shell/WebShellViewController.h"
#include "shell/testing/ShellTestSupport.h"
#include "ui/app/ApplicationDelegate.h"
#include "ui/controller/NavigationController.h"
#include "ui/view/Screen.h"
#include "ui/view/Window.h"
#include "web/HeadlessWebViewBackend.h"
#include "web/WebView.h"

namespace farview {
namespace {

using testing::readToH5Script;

// The home page shown in a window, as after start-up, on the headless web engine: the test plays
// the page, posting on "dlc" and reading what the bridge sends back.
class WebBridgeTest : public ::testing::Test {
 protected:
  // The order matters: the router needs its window before it shows the login root, and pending
  // tasks must run before the shell and its headless page are looked up.
  void SetUp() override {
    bundle_.writeInfo({{"CFBundleShortVersionString", "1.2"}});
    WebBridge::sharedBridge()->setBundle(bundle_.bundle());
    window_ = std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
    AppRouter::sharedRouter()->attachWindow(window_);
    AppRouter::sharedRouter()->showLoginRoot();
    window_->makeKeyAndVisible();
    env_.tasks().runUntilIdle();
    ASSERT_TRUE(shell());
    page_ = web::HeadlessWebViewBackend::of(*shell()->webView());
    ASSERT_TRUE(page_);
  }

  // Null when there is no root controller, its stack is empty, or the bottom controller is of
  // another type; SetUp relies on this to stop a test early.
  std::shared_ptr<WebShellViewController> shell() const {
    auto root = AppRouter::sharedRouter()->rootNavigationController();
    if (!root || root->viewControllers().empty()) return nullptr;
    return std::dynamic_pointer_cast<WebShellViewController>(root->viewControllers().front());
  }
  size_t stackSize() const {
    return AppRouter::sharedRouter()->rootNavigationController()->viewControllers().size();
  }
  // What the page has received, parsed as its window.toH5 parses it.
  std::vector<base::Value> received() const {
    // An unreadable script fails the test but still adds a null entry, so positions here match
    // those in evaluatedScripts() and a count taken earlier can be used as an index.
    std::vector<base::Value> payloads;
    for (const std::string& script : page_->evaluatedScripts()) {
      std::optional<testing::PageDelivery> delivery = readToH5Script(script);
      EXPECT_TRUE(delivery && delivery->json) << script;
      payloads.push_back(delivery && delivery->json ? *delivery->json : base::Value());
    }
    return payloads;
  }

  // Declared first, so the environment outlives the bundle and window made after it.
  testing::ShellTestEnvironment env_;
  testing::TestBundle bundle_;
  std::shared_ptr<ui::Window> window_;
  // Not owned: it points at the backend of the shell's web view and is valid only while that view
  // lives.
  web::HeadlessWebViewBackend* page_ = nullptr;
};

const base::Value kVersionAnswer = {{"action", 4001}, {"data", {{"ver", "1.2"}}}};
// Expected whenever a 3001 request has no usable url.
const base::Value kSkippedAnswer = {{"action", 2002},
                                    {"data", {{"message", "open external skipped"}}}};

TEST_F(WebBridgeTest, AnswersWhatThePagePostsAndIgnoresTheRest) {
  struct Case {
    const char* name;
    base::Value body;
    std::optional<base::Value> answer;
  };
  // A body may be an object or the JSON text of one. Numeric actions lose their fraction (4001.9
  // is read as 4001), while 1e300 saturates to the int64 maximum, which matches no action and so
  // gets no answer. A wrong url type and a missing data object both end in the same refusal as an
  // empty url.
  const std::vector<Case> cases = {
      {"number action", {{"action", 4001}}, kVersionAnswer},
      {"JSON text of an object", R"({"action":"4001"})", kVersionAnswer},
      {"string action with blanks and a tail", {{"action", "  4001abc"}}, kVersionAnswer},
      {"fractional action", {{"action", 4001.9}}, kVersionAnswer},
      {"metrics",
       {{"action", 3003}},
       base::Value{
           {"action", 3003},
           {"data", {{"statusBarHeight", 0}, {"safeAreaBottom", 0}, {"navigationBarHeight", 0}}}}},
      {"url of another type", {{"action", 3001}, {"data", {{"url", 42}}}}, kSkippedAnswer},
      {"empty url", {{"action", 3001}, {"data", {{"url", ""}}}}, kSkippedAnswer},
      {"no data", {{"action", 3001}}, kSkippedAnswer},
      {"data not an object", {{"action", 3001}, {"data", "https://example.com"}}, kSkippedAnswer},
      {"array action", {{"action", {1001}}}, std::nullopt},
      {"null action", {{"action", nullptr}}, std::nullopt},
      {"boolean action", {{"action", true}}, std::nullopt},
      {"no action", {{"data", {{"url", ""}}}}, std::nullopt},
      {"string without a number", {{"action", "version"}}, std::nullopt},
      {"unknown action", {{"action", 9999}}, std::nullopt},
      {"huge number", {{"action", 1e300}}, std::nullopt},
      {"array body", base::Value::array({4001}), std::nullopt},
      {"JSON text of an array", "[4001]", std::nullopt},
      {"text that is no JSON", "action=4001", std::nullopt},
      {"number body", 4001, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = page_->evaluatedScripts().size();
    ASSERT_TRUE(page_->postMessage("dlc", c.body));
    std::vector<base::Value> payloads = received();
    // Drops the answers to earlier cases, leaving only what this body caused.
    payloads.erase(payloads.begin(), payloads.begin() + before);
    if (c.answer) {
      ASSERT_EQ(payloads.size(), 1u);
      EXPECT_EQ(payloads[0], *c.answer);
    } else {
      EXPECT_TRUE(payloads.empty());
    }
    EXPECT_EQ(stackSize(), 1u) << "no stream screen for anything but 1001";
  }
}

// Numbers beyond the integer range saturate instead of wrapping (or being undefined).
TEST(WebBridgeActionCodeTest, ReadsNumbersAndLeadingIntegersSaturating) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    base::Value action;
    std::optional<int64_t> code;
  };
  // Fractions are cut towards zero, so -3.99 gives -3. 9.3e18 lies just above the int64 maximum of
  // about 9.22e18, and 18446744073709551615 is 2^64 - 1, which would become -1 if it wrapped. Text
  // without a leading number gives 0 rather than none; 0 is no known action, so handleMessage()
  // ignores it all the same.
  const std::vector<Case> cases = {
      {4001, 4001},
      {-3.99, -3},
      {1e300, kMax},
      {-1e300, kMin},
      {9.3e18, kMax},
      {18446744073709551615ull, kMax},
      {"  +3003 and more", 3003},
      {"\n\t-12", -12},
      {"99999999999999999999", kMax},
      {"-99999999999999999999", kMin},
      {"abc", 0},
      {"", 0},
      {nullptr, std::nullopt},
      {true, std::nullopt},
      {base::Value::array({1001}), std::nullopt},
      {base::Value::object(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action.dump());
    EXPECT_EQ(WebBridge::actionCode(c.action), c.code);
  }
}

TEST_F(WebBridgeTest, MessagesOnOtherHandlersAreIgnored) {
  // Calls the shell's handler directly with another handler name. The name has to be checked
  // there, because handleMessage() receives only the body; this body would be answered on "dlc".
  shell()->didReceiveScriptMessage(*shell()->webView()->configuration().userContentController,
                                   web::ScriptMessage{"other", {{"action", 4001}}});
  EXPECT_TRUE(page_->evaluatedScripts().empty());
}

TEST_F(WebBridgeTest, StreamRequestWithoutDataStartsFromTheDefaults) {
  ASSERT_TRUE(page_->postMessage("dlc", {{"action", 1001}}));

  // The home page stays at the bottom of the stack with the stream screen above it.
  ASSERT_EQ(stackSize(), 2u);
  auto screen = std::dynamic_pointer_cast<StreamViewController>(
      AppRouter::sharedRouter()->rootNavigationController()->topViewController());
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->sessionConfig().clientId(), "932914119");
  EXPECT_EQ(screen->sessionConfig().serviceId(), "kelvo018");
  EXPECT_EQ(screen->sessionConfig().token(), "");
  // The 1001 branch sends nothing itself.
  EXPECT_TRUE(page_->evaluatedScripts().empty()) << "no answer at once";
}

TEST_F(WebBridgeTest, StreamRequestCarriesThePagesFields) {
  // The action is given as text here, which selects the same branch as the number 1001.
  ASSERT_TRUE(page_->postMessage(
      "dlc", {{"action", "1001"},
              {"data", {{"clientID", "c1"}, {"serviceId", "pc1"}, {"rawPassword", "6789"}}}}));

  auto screen = std::dynamic_pointer_cast<StreamViewController>(
      AppRouter::sharedRouter()->rootNavigationController()->topViewController());
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->sessionConfig().clientId(), "c1");
  // The configured id is the page's "pc1" with "kelvo018" put in front.
  EXPECT_EQ(screen->sessionConfig().serviceId(), "kelvo018pc1");
  EXPECT_EQ(screen->sessionConfig().token(), "6789");
}

// Any text reaches window.toH5 intact: the script literal is read back the way a page's parser
// reads it and the result parsed as JSON.
TEST_F(WebBridgeTest, AnyTextReachesThePageIntact) {
  struct Case {
    std::string text;
    // Info.plist is XML, which holds neither control characters nor a bare carriage return.
    bool asVersion = true;
  };
  // A lone backslash shows the layers: JSON writes it as two, the script literal as four; the
  // page's parser takes four back to two and the JSON parser two back to one. The apostrophe needs
  // escaping only for the literal, since JSON leaves it alone.
  const std::vector<Case> cases = {
      {"it's"},
      {"say \"hi\""},
      {R"(C:\Users\me)"},
      {"line one\nline two\ttab"},
      {"a \\' b \\\" c \\n"},
      {"\\"},
      {"'"},
      {"分隔\u2028行\u2029段"},
      {"连接成功 ✓ 🎮 </script>"},
      {"return\r and control \x01", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const size_t before = page_->evaluatedScripts().size();
    // Each text is sent directly first; where Info.plist can hold it, it then makes a second trip
    // as the version string.
    WebBridge::sharedBridge()->sendToH5({{"action", 2002}, {"data", {{"message", c.text}}}});
    if (c.asVersion) {
      bundle_.writeInfo({{"CFBundleShortVersionString", c.text}});
      // The bundle is handed over again after each write, so that the version is read from the new
      // Info.plist.
      WebBridge::sharedBridge()->setBundle(bundle_.bundle());
      page_->postMessage("dlc", {{"action", 4001}});
    }

    std::vector<base::Value> payloads = received();
    ASSERT_EQ(payloads.size(), before + (c.asVersion ? 2 : 1));
    // The direct message sits at index `before`, and the version answer, if any, comes after it.
    EXPECT_EQ(payloads[before]["data"]["message"], c.text);
    if (c.asVersion) {
      EXPECT_EQ(payloads.back()["data"]["ver"], c.text);
    }
  }
}

TEST_F(WebBridgeTest, MetricsAreDevicePixelsRoundedHalfToEven) {
  struct Case {
    double scale;
    gfx::EdgeInsets insets;
    int64_t statusBar;
    int64_t bottom;
  };
  // The first row is plain scaling: 3 x 47 = 141 and 3 x 34 = 102. In the last, 1.5 x 0.999 =
  // 1.4985 rounds to 1 and 1.5 x 0.2 = 0.3 rounds to 0. The rounding comes after the scaling;
  // rounding the points first would give 2 for that status bar.
  const std::vector<Case> cases = {
      {3, {47, 0, 34, 0}, 141, 102},
      {1, {0, 0, 0, 0}, 0, 0},
      {2.5, {1, 0, 3, 0}, 2, 8},  // 2.5 -> 2 and 7.5 -> 8: ties go to the even number
      {1.5, {0.999, 0, 0.2, 0}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    ui::Screen::mainScreen()->setScale(c.scale);
    window_->setSafeAreaInsets(c.insets);
    const size_t before = page_->evaluatedScripts().size();
    page_->postMessage("dlc", {{"action", 3003}});
    std::vector<base::Value> payloads = received();
    ASSERT_EQ(payloads.size(), before + 1);
    const base::Value expected = {{"statusBarHeight", c.statusBar},
                                  {"safeAreaBottom", c.bottom},
                                  {"navigationBarHeight", c.bottom}};
    EXPECT_EQ(payloads.back()["data"], expected);
  }
}

// Without the router's window the metrics come from the application delegate's.
TEST_F(WebBridgeTest, MetricsFallBackToTheDelegatesWindow) {
  class Delegate : public ui::ApplicationDelegate {
   public:
    std::shared_ptr<ui::Window> window() const override { return window_; }
    std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>(gfx::Rect(0, 0, 390, 844));
  };
  auto delegate = std::make_shared<Delegate>();
  delegate->window_->setSafeAreaInsets({20, 0, 34, 0});
  env_.app().application().setDelegate(delegate);
  // The fixture attached its own window to the router, and the delegate's is consulted only when
  // the router has none.
  AppRouter::sharedRouter()->attachWindow(nullptr);
  ui::Screen::mainScreen()->setScale(3);

  page_->postMessage("dlc", {{"action", 3003}});
  std::vector<base::Value> payloads = received();
  ASSERT_EQ(payloads.size(), 1u);
  // 20 points at scale 3 are 60 pixels, and the bottom inset of 34 points gives 102. Zeros here
  // would mean the delegate's window was not used.
  EXPECT_EQ(payloads[0]["data"]["statusBarHeight"], 60);
  EXPECT_EQ(payloads[0]["data"]["safeAreaBottom"], 102);
}

TEST_F(WebBridgeTest, VersionIsEmptyWithoutAShortVersionString) {
  // A numeric short version is not turned into text, and CFBundleVersion is not used in its place.
  // The answer is still sent, with an empty string.
  bundle_.writeInfo({{"CFBundleShortVersionString", 12}, {"CFBundleVersion", "45"}});
  WebBridge::sharedBridge()->setBundle(bundle_.bundle());
  page_->postMessage("dlc", {{"action", 4001}});
  std::vector<base::Value> payloads = received();
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(payloads[0]["data"]["ver"], "");
}

// A binary Info.plist keeps its text in UTF-16, where a version may hold lone surrogates. Such
// a list is ill-formed and not read at all: the page gets no version rather than one whose
// characters were moved about and paired up.
TEST_F(WebBridgeTest, VersionFromABinaryListWithLoneSurrogatesIsNotMangled) {
  // In the first text a letter stands between the two surrogates, so neither has a partner; in the
  // second they are adjacent and form one character.
  const struct {
    std::u16string version;
    std::string expected;
  } cases[] = {
      {u"x\xD800y\xDC00z'", ""},
      {u"x\xD83C\xDFAEz'", "x🎮z'"},  // a proper pair reads as its character
  };
  for (const auto& c : cases) {
    // Written with a placeholder of as many UTF-16 units, then patched.
    std::string placeholder;
    // U+4E2D takes one UTF-16 unit and is not ASCII, so the list stores the placeholder as UTF-16.
    // The loop counts units, not characters: the text with the surrogate pair has five units and
    // gets five placeholders.
    for (size_t i = 0; i < c.version.size(); ++i) placeholder += "\u4E2D";
    std::string bytes =
        *base::PropertyList::toBinary({{"CFBundleShortVersionString", placeholder}});
    std::string units, patch;
    for (char16_t unit : c.version) {
      // `units` collects the placeholder's bytes as stored, 4E then 2D, and `patch` the wanted
      // units in the same order, high byte first: 0xD83C becomes D8 3C.
      units += "\x4E\x2D";
      patch += {char(unit >> 8), char(unit & 0xFF)};
    }
    // Both strings have two bytes per unit, so the replacement keeps the file's length and the
    // offsets inside the binary list stay right.
    bytes.replace(bytes.find(units), units.size(), patch);
    bundle_.write("Info.plist", bytes);
    WebBridge::sharedBridge()->setBundle(bundle_.bundle());
    page_->postMessage("dlc", {{"action", 4001}});
    std::vector<base::Value> payloads = received();
    ASSERT_FALSE(payloads.empty());
    // The last payload is this case's answer, as the page still holds those of earlier cases.
    EXPECT_EQ(payloads.back()["data"]["ver"], c.expected) << c.expected;
  }
}

TEST_F(WebBridgeTest, NothingIsSentWithoutAPage) {
  std::shared_ptr<WebBridge> bridge = WebBridge::sharedBridge();
  auto webView = std::make_shared<web::WebView>();
  // Replaces the fixture's page as the attached view and clears the page URL, so the message below
  // is delivered although this view has loaded nothing.
  bridge->attachWebView(webView);
  web::HeadlessWebViewBackend* backend = web::HeadlessWebViewBackend::of(*webView);
  bridge->sendToH5({{"action", 2000}});
  EXPECT_EQ(backend->evaluatedScripts().size(), 1u);

  // The bridge holds the page weakly: once it goes, nothing is sent and nothing breaks.
  webView.reset();
  EXPECT_FALSE(bridge->webView());
  bridge->sendToH5({{"action", 2000}});
  // Detaching explicitly has the same effect as the view going away: sendToH5() returns early.
  bridge->attachWebView(nullptr);
  bridge->sendToH5({{"action", 2000}});
  // The fixture's page is still alive but no longer attached, so none of the messages reached it.
  EXPECT_EQ(page_->evaluatedScripts().size(), 0u);
}

TEST_F(WebBridgeTest, HelperForwardsToTheSharedBridge) {
  EXPECT_EQ(DLCHelper::shared(), WebBridge::sharedBridge());
  // A separately made helper has no page of its own; its calls reach the fixture's page through
  // the shared bridge.
  DLCHelper helper;
  helper.sendToH5({{"action", 2000}, {"data", {{"eventid", 4099}, {"message", "连接成功"}}}});
  helper.handleMessage({{"action", 4001}});
  std::vector<base::Value> payloads = received();
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_EQ(payloads[0]["data"]["message"], "连接成功");
  EXPECT_EQ(payloads[1], kVersionAnswer);

  auto other = std::make_shared<web::WebView>();
  // Setting the view on the helper changes the shared bridge, so the fixture's page is no longer
  // the attached one from here on.
  helper.setDlcWebView(other);
  EXPECT_EQ(WebBridge::sharedBridge()->webView(), other);
}

}  // namespace
}  // namespace farview
