// A stream view filling a window, driven through the real event dispatcher under the virtual
// clock, with a recording transport and a fresh settings store. Transport calls read back as
// short lines ("button 7,1", "abs 10,20,1280,720", "touch 1:2@0.5,0.5 2:1@0,1", ...).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/KeyValueStore.h"
#include "base/test/ScopedTempContainer.h"
#include "base/test/TaskEnvironment.h"
#include "ferrolink/HeldInputTracker.h"
#include "ferrolink/RecordingTransport.h"
#include "stream/input/StreamView.h"
#include "stream/input/UserInteractionDelegate.h"
#include "stream/session/TransportLibrary.h"
#include "stream/settings/Settings.h"
#include "ui/event/EventDispatcher.h"
#include "ui/testing/EventDriver.h"
#include "ui/view/Window.h"

namespace farview::testing {

// %g keeps six significant digits and drops trailing zeros: 1.0 reads "1", 0.5 reads "0.5" and
// 1234567 reads "1.23457e+06". Expected lines in tests must use the same form.
inline std::string formatNumber(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
}

// Picks a short word for each known transport function. A function not listed here reads back as
// its bare name, so an unexpected call still shows up in a test's comparison.
inline std::string describeCall(const ferrolink::testing::RecordedCall& call) {
  // Joins the first n arguments with commas and stops early when fewer were recorded: {7, 1} with
  // n = 2 gives "7,1".
  auto args = [&](size_t n) {
    std::string out;
    for (size_t i = 0; i < n && i < call.args.size(); ++i) {
      out += (i ? "," : "") + std::to_string(call.args[i]);
    }
    return out;
  };
  const std::string& f = call.function;
  if (f == "vivuv_send_keyboard_event") return "key " + args(3);
  if (f == "vivuv_send_mouse_button") return "button " + args(2);
  if (f == "vivuv_send_relative_mouse_pos") return "rel " + args(2);
  if (f == "vivuv_send_absolute_mouse_pos") return "abs " + args(4);
  if (f == "vivuv_send_scroll_amount") return "amount " + args(1);
  if (f == "vivuv_send_scroll_clicks") return "clicks " + args(1);
  if (f == "vivuv_paste_text") return "paste " + call.text;
  if (f == "vivuv_send_touch_events") {
    std::string out = "touch";
    for (const StreamTouchPoint& p : call.touches) {
      out += " " + std::to_string(p.pointerId) + ":" + std::to_string(p.eventType) + "@" +
             formatNumber(p.x) + "," + formatNumber(p.y);
    }
    return out;
  }
  return f;
}

class RecordingInteractionDelegate : public UserInteractionDelegate {
 public:
  void userInteractionBegan() override { log.push_back("began"); }
  void userInteractionEnded() override { log.push_back("ended"); }
  std::vector<std::string> log;
};

class StreamInputFixture {
 public:
  // The store is emptied and the touch mode saved before the view is created, so the view never
  // meets settings left by an earlier test.
  explicit StreamInputFixture(int64_t touchMode = StreamTouchModePad, gfx::Size size = {1280, 720},
                              float speed = 1.0f) {
    base::KeyValueStore::resetForTesting();
    base::KeyValueStore::initialize({}, base::KeyValueStoreLogLevel::None);
    base::KeyValueStore::defaultStore()->setString("stream-input-test", DLCCurrentConnectServiceId);
    setStoredTouchMode(touchMode, speed);
    window = std::make_shared<ui::Window>(gfx::Rect{0, 0, size.width, size.height});
    view = std::make_shared<StreamView>(gfx::Rect{0, 0, size.width, size.height});
    window->addSubview(view);
    dispatcher = std::make_shared<ui::EventDispatcher>(window);
    dispatcher->setHardwareKeyboardAttached(true);
    driver = std::make_unique<ui::testing::EventDriver>(dispatcher);
    // Waits inside the driver move the virtual clock, so delayed work such as a long press comes
    // due without real time passing.
    driver->setTimeAdvancer([this](double s) { env.fastForwardBy(s); });
    interaction = std::make_shared<RecordingInteractionDelegate>();
    view->setupStreamView(nullptr, interaction, nullptr);
    // Full-view video unless a test asks for a picture shape.
    view->applyDisplayMode(4001);
  }
  // The view leaves the window first, then the tasks still queued run while the transport and the
  // store exist, and only then is the store cleared for the next test.
  ~StreamInputFixture() {
    view->removeFromSuperview();
    env.runUntilIdle();
    base::KeyValueStore::resetForTesting();
  }

  // Starts from a default Settings object, so only the touch mode and the speed differ from the
  // defaults. A refused save fails the test but does not stop it.
  static void setStoredTouchMode(int64_t touchMode, float speed = 1.0f) {
    Settings settings;
    settings.setTouchMode(touchMode);
    settings.setMouseSpeedMultiplier(speed);
    EXPECT_TRUE(settings.storeSettings());
  }
  // Saves with the default speed of 1.0, which replaces a speed given to the constructor. The view
  // is then told to update, since saving alone does not call it.
  void switchTouchMode(int64_t touchMode) {
    setStoredTouchMode(touchMode);
    view->updateMouseMode();
  }

  // The calls so far as lines, and forgets them.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    for (const auto& call : transport.calls()) out.push_back(describeCall(call));
    transport.clearCalls();
    return out;
  }
  // Unlike take(), leaves the recorded calls in place, so asking twice gives the same lines again.
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    for (const auto& call : transport.calls()) out.push_back(describeCall(call));
    return out;
  }
  // Builds a new tracker over the transport each time, so nothing carries over from an earlier
  // answer.
  ferrolink::testing::HeldInput held() const {
    return ferrolink::testing::HeldInputTracker(transport).held();
  }

  // Members are destroyed in reverse order, so the view, dispatcher and driver go before the
  // scoped transport, the recording transport and, last of all, the task environment.
  base::test::TaskEnvironment env;
  base::test::ScopedTempContainer container;
  ferrolink::testing::RecordingTransport transport;
  ScopedTransport scopedTransport{ferrolink::testing::RecordingTransport::functions()};
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<StreamView> view;
  std::shared_ptr<ui::EventDispatcher> dispatcher;
  std::unique_ptr<ui::testing::EventDriver> driver;
  std::shared_ptr<RecordingInteractionDelegate> interaction;
};

}  // namespace farview::testing
