// The settings overlay against the stand-in host library, over a session started the way the
// stream screen starts one: its remote functions change the host, and its strip shows the link.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "HostTesting.h"
#include "base/Clock.h"
#include "base/KeyValueStore.h"
#include "base/RunLoop.h"
#include "base/test/ScopedTempContainer.h"
#include "stream/menus/StreamSettingsViewController.h"
#include "stream/session/DeviceConfirmStreamConfigModel.h"
#include "stream/session/StreamSessionManager.h"
#include "stream/session/TransportLibrary.h"
#include "stream/session/VideoDecoderRenderer.h"
#include "stream/session/testing/RecordingConnectionCallbacks.h"
#include "stream/session/testing/RecordingPageEventSink.h"
#include "ui/controller/ViewController.h"
#include "ui/testing/EventDriver.h"
#include "ui/testing/ScopedApplication.h"
#include "ui/view/Window.h"

namespace farview {
namespace {

// Runs the main loop in short turns until the condition holds, and returns false once the time is
// up. A plain sleep would not do, since work queued on the main loop would never run. The deadline
// uses real time, because the session runs against a live host library.
bool runMainLoopUntil(const std::function<bool()>& condition, double seconds = 60) {
  const double deadline = base::Clock::realNow() + seconds;
  while (!condition()) {
    if (base::Clock::realNow() > deadline) return false;
    base::RunLoop::main().runOnce(0.005);
  }
  return true;
}

// The host reports its state through the session's log; the app drops its log lines, so the
// test's table passes a logger of its own to the host's connect.
std::mutex gStateMutex;
// Empty until the first state report, then replaced by each later one. Access goes through
// gStateMutex, so the log callback may come from another thread.
std::optional<base::Value> gHostState;
// The connect hook is a plain function pointer and cannot capture anything, so the real function
// is kept in a global.
int (*gRealConnect)(_StreamParams*) = nullptr;

void captureLog(const char* message) {
  // Log lines that carry no state are skipped and leave the last report in place.
  if (auto state = ferrolink::testing::stateFromLog(message)) {
    std::lock_guard lock(gStateMutex);
    gHostState = base::Value::parse(*state, nullptr, false);
  }
}

int connectWithLogger(_StreamParams* params) {
  // The logger has to be in the parameters before the real connect sees them; it replaces any
  // logger the app had set.
  params->log_func = &captureLog;
  return gRealConnect(params);
}

// Returns a copy made under the lock, so callers can read it while newer reports arrive.
std::optional<base::Value> hostState() {
  std::lock_guard lock(gStateMutex);
  return gHostState;
}

TEST(StreamSettingsHostTest, RemoteFunctionsReachTheHostAndTheStripShowsTheLink) {
  // Loaded once and kept, as the session tests keep it: the host's globals stay mapped.
  static auto* library = [] {
    auto result = TransportLibrary::open(TransportLibrary::defaultPath());
    auto* loaded = std::get_if<std::shared_ptr<TransportLibrary>>(&result);
    // The shared_ptr itself is allocated on the heap and never deleted, so no static destructor
    // unloads the library at exit. A failed load gives null, which the assertion below reports.
    return loaded ? new std::shared_ptr<TransportLibrary>(*loaded) : nullptr;
  }();
  ASSERT_TRUE(library) << "the stand-in host library is missing";
  FerrolinkFunctions functions = (*library)->functions();
  // Save the real function before replacing the entry; in the other order connectWithLogger would
  // call itself without end. The table is a local copy, and the changed copy is what gets
  // installed for the test.
  gRealConnect = functions.vivuv_connect;
  functions.vivuv_connect = &connectWithLogger;
  ScopedTransport scopedTransport(functions);
  // The last argument of 0 keeps a driver already chosen in the environment; otherwise SDL's dummy
  // driver lets the test run without a sound device.
  setenv("SDL_AUDIODRIVER", "dummy", 0);

  base::test::ScopedTempContainer container;
  base::KeyValueStore::resetForTesting();
  base::KeyValueStore::initialize({}, base::KeyValueStoreLogLevel::None);
  auto page = std::make_shared<testing::RecordingPageEventSink>();
  PageEventSink::setShared(page);
  ferrolink::testing::ScopedHostConfig hostConfig(
      "width = 320\nheight = 240\nfps = 30\nhandshake_ms = 0\ncodec = h264\nlog_state = yes\n");

  ui::testing::ScopedApplication app;
  auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 812, 375});
  auto screen = std::make_shared<ui::ViewController>();
  window->setRootViewController(screen);
  window->makeKeyAndVisible();

  auto callbacks = std::make_shared<testing::RecordingConnectionCallbacks>();
  auto view = std::make_shared<ui::View>(gfx::Rect(0, 0, 640, 480));
  auto manager =
      std::make_shared<StreamSessionManager>(StreamConfiguration{320, 240, 30}, view, callbacks);
  auto identity = std::make_shared<DeviceConfirmStreamConfigModel>();
  identity->setClientId("client");
  identity->setServiceId("kelvo018menus");
  identity->setToken("1234");
  manager->startWithStreamConfigModel(identity);
  // The overlay opens only after video has been shown, so the link is live when its strip and
  // buttons are tested.
  ASSERT_TRUE(runMainLoopUntil([&] { return callbacks->count("videoContentShown") > 0; }));

  auto overlay = std::make_shared<StreamSettingsViewController>();
  overlay->setSessionState(std::make_shared<StreamSettingsSessionState>());
  screen->present(overlay, false);
  ASSERT_TRUE(runMainLoopUntil([&] { return screen->presentedViewController() == overlay; }));
  // The condition never holds, so this just runs the loop for 0.3 s; the false result is expected
  // and ignored.
  runMainLoopUntil([] { return false; }, 0.3);
  window->layoutIfNeeded();

  // The strip fills from the live link within a few ticks.
  EXPECT_TRUE(runMainLoopUntil([&] {
    // Both labels must have left their zero text at the same time, so one live value alone is not
    // enough.
    return overlay->delayValueLabel()->text() != "0 ms" &&
           overlay->speedValueLabel()->text() != "0 k/s";
  })) << overlay->delayValueLabel()->text()
      << ", " << overlay->speedValueLabel()->text();

  ui::testing::EventDriver driver(window);
  auto tap = [&](int64_t tag) {
    // Tags count from 1 and the list from 0, so tag 1 is the button at index 0.
    auto button = overlay->functionButtons()[size_t(tag - 1)];
    driver.tap(button->convertPoint(button->bounds().center(), nullptr));
  };
  tap(StreamSettingsViewController::kFunctionSwitchScreen);
  tap(StreamSettingsViewController::kFunctionPrivacyScreen);
  tap(StreamSettingsViewController::kFunctionDesktop);
  tap(StreamSettingsViewController::kFunctionLock);

  // Key 91 goes down first and comes up last, so it is held around the whole press of key 68. The
  // order is part of what is compared.
  const base::Value winD = base::Value::array({
      {{"key", 91}, {"down", true}, {"modifiers", 8}},
      {{"key", 68}, {"down", true}, {"modifiers", 8}},
      {{"key", 68}, {"down", false}, {"modifiers", 8}},
      {{"key", 91}, {"down", false}, {"modifiers", 8}},
  });
  // Checks the four effects together against one copy of the host's state. They arrive at
  // different times, so an early report with only some of them just means another turn of the
  // loop.
  auto reached = [&] {
    auto state = hostState();
    if (!state || !state->is_object()) return false;
    const base::Value& keys = (*state)["keys"];
    bool typed = false;
    if (keys.is_array() && keys.size() >= 4) {
      // Only the last four key events count, so earlier ones do no harm, but a function tapped
      // after the desktop one must not send keys of its own.
      base::Value last(keys.end() - 4, keys.end());
      // The time differs from run to run and would break the exact comparison.
      for (auto& key : last) key.erase("ms");  // when the host applied it
      typed = last == winD;
    }
    return (*state)["monitor"] == 2 && (*state)["blank"] == true && (*state)["mode"] == "locked" &&
           typed;
  };
  EXPECT_TRUE(runMainLoopUntil(reached)) << (hostState() ? hostState()->dump() : "no state");
  // The overlay's own records have to agree with the host, which reported a blanked screen and
  // monitor 2.
  EXPECT_TRUE(overlay->privacyScreenEnabled());
  EXPECT_EQ(overlay->sessionState()->currentScreenIndex, 2);

  // Leave as the screen does: the overlay goes, then the session.
  overlay->dismiss(false);
  // Taken before the stop and held weakly: a strong pointer would keep the renderer alive, and the
  // wait below would never end.
  std::weak_ptr<VideoDecoderRenderer> renderer = manager->renderer();
  manager->stopStream();
  ASSERT_TRUE(runMainLoopUntil([&] { return renderer.expired(); }));
  callbacks->markClosed();
  manager.reset();
  // Drains the work still queued on the main loop before the shared page sink and the key-value
  // store are reset, so that no late task runs against them.
  runMainLoopUntil([] { return !base::RunLoop::main().runOnce(0); });
  PageEventSink::setShared(nullptr);
  base::KeyValueStore::resetForTesting();
}

}  // namespace
}  // namespace farview
