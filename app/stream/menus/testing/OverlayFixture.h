// A landscape window with a stream-screen stand-in that presents the settings overlay, under
// virtual time, with a recording transport and a fresh key-value store.
#pragma once

#include <memory>
#include <optional>
#include <set>

#include "base/KeyValueStore.h"
#include "base/test/ScopedTempContainer.h"
#include "base/test/TaskEnvironment.h"
#include "ferrolink/RecordingTransport.h"
#include "stream/menus/StreamSettingsViewController.h"
#include "stream/menus/testing/RecordingStreamSettingsDelegate.h"
#include "stream/session/TransportLibrary.h"
#include "stream/settings/Settings.h"
#include "ui/app/ApplicationDelegate.h"
#include "ui/controller/ViewController.h"
#include "ui/testing/EventDriver.h"
#include "ui/testing/ScopedApplication.h"
#include "ui/view/Window.h"

namespace farview::testing {

// Members are destroyed in reverse order of declaration, so the overlay, delegate, screen, driver
// and window go before the transport, container, application and task environment they were built
// on. Keep `env` first and add new members after whatever they need.
struct OverlayFixture {
  base::test::TaskEnvironment env;
  ui::testing::ScopedApplication app;
  base::test::ScopedTempContainer container;
  ferrolink::testing::RecordingTransport transport;
  ScopedTransport scopedTransport{ferrolink::testing::RecordingTransport::functions()};
  std::shared_ptr<ui::Window> window;
  std::unique_ptr<ui::testing::EventDriver> driver;
  std::shared_ptr<ui::ViewController> screen = std::make_shared<ui::ViewController>();
  std::shared_ptr<RecordingStreamSettingsDelegate> delegate;
  std::shared_ptr<StreamSettingsViewController> overlay;

  // With no arguments the delegate claims to handle each message. Passing a smaller set makes
  // implements() answer false for the rest, which lets a test look at the overlay with a partial
  // delegate.
  explicit OverlayFixture(std::set<StreamSettingsDelegate::Message> implemented =
                              RecordingStreamSettingsDelegate::all(),
                          gfx::Rect frame = {0, 0, 812, 375})
      : delegate(std::make_shared<RecordingStreamSettingsDelegate>(std::move(implemented))) {
    base::KeyValueStore::resetForTesting();
    base::KeyValueStore::initialize({}, base::KeyValueStoreLogLevel::None);
    ui::Screen::mainScreen()->setBounds(frame);
    window = std::make_shared<ui::Window>(frame);
    window->setSafeAreaInsets({});
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    driver = std::make_unique<ui::testing::EventDriver>(window);
    // Waits inside the driver move the virtual clock instead of sleeping. The callback captures
    // `this`, which holds because the driver is a member and dies with the fixture.
    driver->setTimeAdvancer([this](double s) { env.fastForwardBy(s); });
  }
  ~OverlayFixture() { base::KeyValueStore::resetForTesting(); }

  // A current service whose stored record `change` has shaped.
  void storeSettings(const std::function<void(Settings&)>& change) {
    // setString takes the value first and the key second.
    base::KeyValueStore::defaultStore()->setString("svc-overlay", DLCCurrentConnectServiceId);
    auto settings = std::make_shared<Settings>();
    change(*settings);
    settings->storeSettings();
  }

  // Each call builds a new controller and overwrites `overlay`, without dismissing an earlier one.
  // The delegate and session are set before presenting, so they are in place when the screen first
  // shows the overlay. `session` may be left null.
  std::shared_ptr<StreamSettingsViewController> open(
      std::shared_ptr<StreamSettingsSessionState> session = nullptr) {
    overlay = std::make_shared<StreamSettingsViewController>();
    overlay->setDelegate(delegate);
    overlay->setSessionState(std::move(session));
    screen->present(overlay, false);
    // Runs whatever falls due in the first 0.1 s of virtual time before the test gets the overlay.
    env.fastForwardBy(0.1);
    return overlay;
  }

  // A finger tap on the middle of `view`, far enough from the last one for the buttons'
  // double-tap guard.
  void tap(const std::shared_ptr<ui::View>& view) {
    env.fastForwardBy(0.6);
    // Pending layout is settled before the point is converted; otherwise the tap could be aimed at
    // where the view used to be.
    window->layoutIfNeeded();
    driver->tap(view->convertPoint(view->bounds().center(), nullptr));
  }
  // `point` is in the view's own coordinates, for hitting a spot other than the middle. It waits
  // and lays out just as tap() does.
  void tapAt(const std::shared_ptr<ui::View>& view, gfx::Point point) {
    env.fastForwardBy(0.6);
    window->layoutIfNeeded();
    driver->tap(view->convertPoint(point, nullptr));
  }
  // Returns the reports since the last call and empties the delegate's list, so successive checks
  // don't see each other's messages.
  std::vector<std::string> takeReports() {
    auto reports = delegate->reports;
    delegate->reports.clear();
    return reports;
  }
};

}  // namespace farview::testing
