// Fuzz target for the page bridge: whatever a page posts on "dlc" (text, or a value the engine
// made of a script object) goes the way a real message goes, from the web shell to
// WebBridge::handleMessage, and every answer the page gets must be one well-formed script literal
// holding JSON that the page's JSON.parse takes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/Value.h"
#include "shell/AppRouter.h"
#include "shell/WebBridge.h"
#include "shell/WebShellViewController.h"
#include "shell/testing/ShellTestSupport.h"
#include "ui/controller/NavigationController.h"
#include "ui/view/Screen.h"
#include "ui/view/Window.h"
#include "web/HeadlessWebViewBackend.h"
#include "web/WebView.h"

namespace {

using namespace farview;

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz property violated: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// The home page in a window on the headless engine, as after start-up; made once.
struct Home {
  Home() {
    bundle.writeInfo({{"CFBundleShortVersionString", "1.0'\\\"\u2028"}});
    WebBridge::sharedBridge()->setBundle(bundle.bundle());
    window = std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
    AppRouter::sharedRouter()->attachWindow(window);
    AppRouter::sharedRouter()->showLoginRoot();
    window->makeKeyAndVisible();
    env.tasks().runUntilIdle();
  }
  web::HeadlessWebViewBackend* page() {
    auto root = AppRouter::sharedRouter()->rootNavigationController();
    auto shell = std::dynamic_pointer_cast<WebShellViewController>(root->viewControllers().front());
    return web::HeadlessWebViewBackend::of(*shell->webView());
  }

  testing::ShellTestEnvironment env;
  testing::TestBundle bundle;
  std::shared_ptr<ui::Window> window;
};

Home* home = nullptr;

void deliver(base::Value body) {
  web::HeadlessWebViewBackend* page = home->page();
  const size_t before = page->evaluatedScripts().size();
  page->postMessage("dlc", std::move(body));
  home->env.tasks().runUntilIdle();
  const auto& scripts = home->page()->evaluatedScripts();
  for (size_t i = before; i < scripts.size(); ++i) {
    const std::optional<testing::PageDelivery> delivery = testing::readToH5Script(scripts[i]);
    if (!delivery) fail("an answer is not one script literal", scripts[i]);
    if (!delivery->json || !delivery->json->is_object()) fail("an answer is not JSON", scripts[i]);
  }
  // Back to the home page alone: a stream request pushes a screen each time.
  AppRouter::sharedRouter()->handleLogout();
  home->env.tasks().runUntilIdle();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A stream request meets a transport that is not there: the stream screen says so, and no
  // session runs on behind the next input.
  setenv("FERROLINK_LIBRARY", "/nonexistent/libferrolink.so", 1);
  home = new Home();  // kept for the whole run, as the app keeps its page
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // As the page's string body: parsed (or refused) by the shell.
  deliver(text);
  // As the value the engine hands over for a script object; with the first bytes read as an
  // action, so that every action's handling sees arbitrary data.
  if (std::optional<base::Value> value = base::parseJson(text)) {
    deliver(*value);
    static constexpr int64_t kActions[] = {1001, 3001, 3003, 4001, 2000, 0};
    const int64_t action = kActions[size % (sizeof kActions / sizeof *kActions)];
    deliver(base::Value{{"action", action}, {"data", *value}});
    deliver(base::Value{{"action", std::to_string(action) + " "}, {"data", {{"url", *value}}}});
  }
  return 0;
}
