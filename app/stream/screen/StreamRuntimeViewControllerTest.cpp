// The stream screen pushed by the router, as the program pushes it, over the recording transport
// and under the virtual clock.
#include "stream/screen/StreamRuntimeViewController.h"
#include "stream/screen/StreamScreenFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/KeyValueStore.h"
#include "base/NotificationCenter.h"
#include "ferrolink/HeldInputTracker.h"
#include "hid/testing/FakeCentral.h"
#include "kit/ProgressHUD.h"
#include "shell/AppDelegate.h"
#include "shell/AppRouter.h"
#include "shell/StreamViewController.h"
#include "shell/testing/ShellTestSupport.h"
#include "stream/editor/StreamKeyboardLayoutEditorViewController.h"
#include "stream/editor/VirtualControlLayoutEditorViewController.h"
#include "stream/editor/VirtualControlLayoutLibraryViewController.h"
#include "stream/menus/StreamControlSettingsViewController.h"
#include "stream/menus/StreamDisplaySettingsViewController.h"
#include "stream/plans/VirtualControlLayoutPlan.h"
#include "stream/plans/VirtualControlLayoutStore.h"
#include "stream/session/VideoDecoderRenderer.h"
#include "stream/settings/Settings.h"
#include "ui/app/Application.h"
#include "ui/controller/NavigationController.h"
#include "ui/testing/EventDriver.h"
#include "ui/view/HUDView.h"
#include "ui/view/Screen.h"
#include "ui/view/Window.h"

namespace farview {
namespace {

using ferrolink::testing::HeldInputTracker;
using ferrolink::testing::RecordedCall;

// The service id that storeSettings makes current while it writes. The stored values reach a
// test's screen because the screen reads its settings under the same id, which the first test
// proves by reading touch mode 1001 back.
constexpr char kService[] = "kelvo018pc9";

// Tests push a real screen and then move time by hand with runUntilIdle or fastForwardBy. An
// expectation placed before one of those calls checks an effect that must happen synchronously,
// one placed after checks posted work or an animation, so moving an expectation across a pump
// changes what the test proves.
class StreamRuntimeViewControllerTest : public testing::StreamScreenFixture {
 protected:
  // Settings stored for the screen's service before it is pushed.
  void storeSettings(const std::function<void(Settings&)>& change) {
    // Settings are saved under whichever service id is current, so the id is swapped in for the
    // write and the earlier one put back afterwards. An id that was unset comes back as an empty
    // string. Call this before push(), because the screen reads the record while it starts.
    auto store = base::KeyValueStore::defaultStore();
    const std::string previous = store->getStringForKey(DLCCurrentConnectServiceId).value_or("");
    store->setString(kService, DLCCurrentConnectServiceId);
    // Starts from a fresh object and not from the stored record, so a call replaces whatever an
    // earlier call saved. An empty change therefore resets the record to defaults, which the
    // refused-choice test relies on between its cases.
    Settings settings;
    change(settings);
    settings.storeSettings();
    store->setString(previous, DLCCurrentConnectServiceId);
  }

  std::vector<std::string> calls() {
    std::vector<std::string> out;
    for (const RecordedCall& call : env_.transport().calls()) out.push_back(call.function);
    return out;
  }

};

TEST_F(StreamRuntimeViewControllerTest, StartsTheSessionOfItsServiceInLandscape) {
  storeSettings([](Settings& s) {
    // 7 is not one of the display codes used elsewhere in these tests (4001, 4002). It checks that
    // an unknown stored value is mapped before it reaches the stream manager and the stream view.
    s.setDisplayMode(7);
    s.setFramerate(120);
    s.setTouchMode(1001);
  });
  auto screen = push();
  ASSERT_TRUE(screen);

  // The service id was current before the settings were read: they are pc9's.
  EXPECT_EQ(screen->settings()->touchMode(), 1001);
  EXPECT_EQ(screen->streamManager()->displayMode(), 4002) << "7 counts as 4002";
  EXPECT_EQ(screen->streamView()->displayMode(), 4002);
  EXPECT_EQ(screen->streamManager()->touchMode(), 1001);
  // Counting instead of looking for the call also catches a second connect, for example one
  // started again by a layout or an appearance callback.
  EXPECT_EQ(env_.transport().count("vivuv_connect"), 1u);
  EXPECT_TRUE(env_.app().application().isIdleTimerDisabled());
  EXPECT_EQ(window_->interfaceOrientation(), ui::InterfaceOrientation::kLandscapeRight);
  // No status has been reported yet, so this is the placeholder. An empty status report brings the
  // same text back, as the next test shows.
  EXPECT_EQ(screen->streamConnectionStatusText(), "连接中");
  EXPECT_TRUE(screen->indicator()->isAnimating());
  EXPECT_FALSE(screen->keyboardPanelVisible());
  EXPECT_TRUE(screen->keyboardPanel()->isHidden());

  // The refresh rate caps the wanted rate on every read.
  ASSERT_EQ(ui::Screen::mainScreen()->maximumFramesPerSecond(), 60);
  // The record asks for 120 and the main screen offers 60, so the smaller value, 60, goes into the
  // configuration. The assertion above pins the 60, because on a faster screen the expected number
  // here would be different.
  EXPECT_EQ(screen->streamConfig().frameRate, 60);
  EXPECT_EQ(screen->streamConfig().audioConfiguration, 0x000302CA);
  EXPECT_FALSE(screen->streamConfig().enableHdr);

  // Stacking: the stream at the back, the quick menu on top, the virtual mouse just below it.
  auto order = [&] {
    // Walks the subviews from back to front and writes a word for the five views it knows. Other
    // subviews add nothing to the string, so a new decoration view does not break the expected
    // orders.
    std::string out;
    for (const auto& v : screen->view()->subviews()) {
      if (v == screen->streamView()) out += "stream ";
      if (v == screen->keyboardPanel()) out += "panel ";
      if (v == screen->indicator()) out += "spinner ";
      if (v == screen->touchVirtualMouseOverlay()) out += "mouse ";
      if (v == screen->floatingMenu()) out += "menu ";
    }
    return out;
  };
  EXPECT_EQ(order(), "stream panel spinner mouse menu ");
  // Showing the panel lifts it over the virtual mouse but keeps it under the quick menu. The mode
  // change that follows lifts the mouse over the panel again, so the last of the two to be raised
  // sits just below the menu.
  screen->showKeyboardPanelSelectingComputer(false);
  EXPECT_EQ(order(), "stream spinner mouse panel menu ");
  screen->mouseModePad();
  EXPECT_EQ(order(), "stream spinner panel mouse menu ");
  // The order string skips views it does not know, so it could not reveal a stranger above the
  // menu. This compares the topmost subview itself.
  EXPECT_EQ(screen->view()->subviews().back(), screen->floatingMenu());
}

TEST_F(StreamRuntimeViewControllerTest, TheFirstPictureStopsTheSpinnerAndStatusesShow) {
  auto screen = push();
  ASSERT_TRUE(screen);
  struct Case {
    std::string reported;
    std::string shown;
  };
  // The cases run in sequence on one screen. The empty status comes after "直连", so it must replace
  // a real text with the placeholder and not leave the old one standing, and "中转" then shows that
  // a real status still gets through afterwards.
  for (const Case& c : std::vector<Case>{{"直连", "直连"}, {"", "连接中"}, {"中转", "中转"}}) {
    screen->streamConnectionStatusChanged(c.reported);
    // A status report is posted and not applied in the call, as a report can come from a transport
    // thread. Without this pump the label would still show the previous text.
    env_.tasks().runUntilIdle();
    EXPECT_EQ(screen->streamConnectionStatusText(), c.shown);
    // The metrics map feeds other displays, so it has to carry the replaced text and not the raw
    // report: for an empty report it holds the placeholder as well.
    EXPECT_EQ(screen->currentStreamMetrics()["status"], c.shown);
  }
  // Like a status, the first picture is posted, so the spinner stops when the tasks run. It must
  // be hidden as well as stopped.
  screen->videoContentShown();
  env_.tasks().runUntilIdle();
  EXPECT_FALSE(screen->indicator()->isAnimating());
  EXPECT_TRUE(screen->indicator()->isHidden());
}

// 54 header bytes, then rows bottom first, B, G, R, A.
std::vector<char> cursorReport(int width, const std::vector<std::array<uint8_t, 4>>& rowsBottomUp) {
  // Builds a report whose rows are one colour each, with no padding between rows: 2 pixels by 2
  // rows gives 54 + 2 * 2 * 4 = 70 bytes. The header stays zero, so the receiver has to take the
  // size from the width and height arguments.
  std::vector<char> data(54, 0);
  for (const auto& bgra : rowsBottomUp) {
    for (int x = 0; x < width; ++x) data.insert(data.end(), bgra.begin(), bgra.end());
  }
  return data;
}

TEST_F(StreamRuntimeViewControllerTest, HostCursorReports) {
  auto screen = push();
  ASSERT_TRUE(screen);
  // The host's size is applied by a posted task and then by layout. The guard below makes sure the
  // scaled picture has a real width, since the cursor is drawn relative to that picture.
  screen->updateDisplayWidth(1920, 1080);
  env_.tasks().runUntilIdle();
  window_->layoutIfNeeded();
  ASSERT_GT(screen->scaledVideoSize().width, 0);
  EXPECT_EQ(screen->streamCursor()->superview(), screen->streamView());
  EXPECT_EQ(screen->streamCursor()->parentView(), screen->streamView());
  EXPECT_FALSE(screen->streamCursor()->isUserInteractionEnabled());

  // Red in the first row of the data (the bottom), blue in the second: blue is drawn on top.
  const std::vector<char> image = cursorReport(2, {{0, 0, 255, 255}, {255, 0, 0, 255}});
  // After the two pointers the arguments are width and height (2, 2), the hot spot (1, 1) and the
  // position in host pixels (100, 50). The buffer carries no length, so the width and height must
  // match the bytes behind it.
  screen->updateCursorWithData(image.data(), nullptr, 2, 2, 1, 1, 100, 50);
  env_.tasks().runUntilIdle();
  ASSERT_TRUE(screen->streamCursor()->cursorImageView()->image());
  const gfx::Image drawn = *screen->streamCursor()->cursorImageView()->image();
  // Blue is the second row of the data, so it ends up at the top once the rows are flipped. A
  // missed flip would put red here, and so would reading B, G, R, A as R, G, B, A. The bounds 0.9
  // and 0.1 leave room for colour conversion.
  EXPECT_GT(drawn.colorAt(0, 0).rgba().blue, 0.9);
  EXPECT_LT(drawn.colorAt(0, 0).rgba().red, 0.1);
  EXPECT_GT(drawn.colorAt(0, drawn.pixelHeight() - 1).rgba().red, 0.9);
  EXPECT_EQ(screen->lastRemoteCursorSize(), gfx::Size(2, 2));
  EXPECT_FALSE(screen->streamCursor()->isHidden());
  screen->streamCursor()->layoutIfNeeded();
  EXPECT_EQ(screen->streamCursor()->cursorImageView()->frame(), screen->streamCursor()->bounds())
      << "the image fills the cursor view";

  // Sizes the image cannot have keep the last image but still move the pointer.
  int x = 200;
  // 0 and -32 describe no pixels. 1024 x 2 would need 1024 * 2 * 4 = 8192 bytes where this buffer
  // holds 16 after the header. The call passes no length, so the width alone has to be enough to
  // refuse it, before any pixel is read.
  for (int width : {0, -32, 1024}) {
    const std::vector<char> big(54 + 16, 0);
    screen->updateCursorWithData(big.data(), nullptr, width, 2, 7, 7, x, 60);
    env_.tasks().runUntilIdle();
    EXPECT_EQ(screen->lastRemoteCursorSize(), gfx::Size(2, 2)) << width;
    EXPECT_EQ(screen->lastRemoteCursorPoint(), gfx::Point(x, 60)) << width;
    // The position moves from 200 to 210 to 220, so a report that was dropped whole would leave
    // the previous point behind and fail the check.
    x += 10;
  }
  // A position-only report uses the hot spot of the last report that carried pixels.
  screen->updateCursorWithData(image.data(), nullptr, 2, 2, 3, 4, 10, 10);
  // Null data makes this a position-only report. Its hot spot of 0, 0 has to be ignored in favour
  // of the 3, 4 from the call before. Both are queued before the tasks run, so this also checks
  // that reports are applied in order.
  screen->updateCursorWithData(nullptr, nullptr, 0, 0, 0, 0, 500, 400);
  env_.tasks().runUntilIdle();
  EXPECT_EQ(screen->lastCursorHotSpot(), gfx::Point(3, 4));
  EXPECT_EQ(screen->lastRemoteCursorPoint(), gfx::Point(500, 400));

  // The host hides its cursor; an expanded virtual mouse hides it too.
  screen->updateCursorMode(0);
  env_.tasks().runUntilIdle();
  EXPECT_TRUE(screen->streamCursor()->isHidden());
  screen->updateCursorMode(1);
  env_.tasks().runUntilIdle();
  EXPECT_FALSE(screen->streamCursor()->isHidden());
  auto& overlay = *screen->touchVirtualMouseOverlay();
  // This callback comes from a view on the main thread and takes effect inside the call, so no
  // tasks are run before the check. The host's mode is still 1 here, and collapsing the overlay
  // brings the cursor back.
  screen->touchVirtualMouseOverlayExpandedStateDidChange(overlay, true);
  EXPECT_TRUE(screen->streamCursor()->isHidden());
  screen->touchVirtualMouseOverlayExpandedStateDidChange(overlay, false);
  EXPECT_FALSE(screen->streamCursor()->isHidden());
}

TEST_F(StreamRuntimeViewControllerTest, CursorSizeFollowsThePictureScale) {
  auto screen = push();
  ASSERT_TRUE(screen);
  // No image yet: 32 x 32, no hot-spot offset.
  EXPECT_EQ(screen->currentRenderedCursorSize(), gfx::Size(32, 32));
  // Without an image there is no hot spot to honour, so the offset is zero and does not come from
  // the 32 x 32 fallback size.
  EXPECT_EQ(screen->currentRenderedCursorHotSpotOffset(), gfx::Point());

  screen->updateDisplayWidth(1920, 1080);
  env_.tasks().runUntilIdle();
  window_->layoutIfNeeded();
  const gfx::Size picture = screen->scaledVideoSize();
  ASSERT_GT(picture.width, 0);
  // 54 + 32 * 32 * 4 = 4150 bytes. The pixels can stay zero because this test looks at geometry
  // and not at colours.
  std::vector<char> data(54 + 32 * 32 * 4, 0);
  screen->updateCursorWithData(data.data(), nullptr, 32, 32, 16, 0, 960, 540);
  env_.tasks().runUntilIdle();
  // The cursor shrinks with the picture: if 1920 host pixels were drawn 960 wide, 32 would become
  // 16 and the hot spot's 16 would become 8. Size and offset must use the same factor, or the tip
  // of the pointer drifts away from the point it marks.
  EXPECT_DOUBLE_EQ(screen->currentRenderedCursorSize().width, 32 * picture.width / 1920);
  EXPECT_DOUBLE_EQ(screen->currentRenderedCursorHotSpotOffset().x, 16 * picture.width / 1920);
}

// The Bluetooth mouse ends with the stream, its held button up before the session closes.
TEST_F(StreamRuntimeViewControllerTest, LeavingEndsTheBluetoothMouse) {
  // The fake has to be in place before push(), because the screen obtains its central while it
  // starts. The assertion on install.central() confirms that the screen did so with the setting
  // on.
  hid::testing::FakeCentral::Install install;
  storeSettings([](Settings& s) { s.setBtMouseSupport(true); });
  auto screen = push();
  ASSERT_TRUE(screen);
  auto central = install.central();
  ASSERT_TRUE(central);
  auto mouse = central->addMouse("AA:BB");
  // The mouse is known to the system before the central powers on. After the state change the test
  // does nothing but run tasks, so finding the mouse and subscribing to it is left to the screen's
  // own code.
  central->setSystemConnected(mouse, true);
  central->setState(hid::CentralManagerState::kPoweredOn);
  env_.tasks().runUntilIdle();
  auto buttons = mouse->services().at(0)->characteristics().at(1);
  // The first byte holds the buttons: 0x01 presses one and sends a single button event. No release
  // follows, so the button is down when the user leaves.
  mouse->deliverValue(buttons, {0x01, 0x00, 0x00});
  ASSERT_EQ(env_.transport().count("vivuv_send_mouse_button"), 1u);
  screen->backToMainFrame();
  env_.tasks().fastForwardBy(1);
  EXPECT_TRUE(central->closed());
  EXPECT_EQ(heldAtClose(), "nothing");
  // The count is 2: the press above and the release made by the leave. This report for another
  // button arrives after the central was closed and must add nothing.
  mouse->deliverValue(buttons, {0x02, 0x00, 0x00});
  EXPECT_EQ(env_.transport().count("vivuv_send_mouse_button"), 2u);
}

TEST_F(StreamRuntimeViewControllerTest, TheHostVideoSizeIsStoredWhenLeaving) {
  auto screen = push();
  ASSERT_TRUE(screen);
  screen->updateDisplayWidth(2560, 1440);
  env_.tasks().runUntilIdle();
  screen->backToMainFrame();
  env_.tasks().fastForwardBy(1);
  // Reads the record back from the store and not from the screen's own settings, so it proves that
  // leaving saved the size. The host chose 2560 x 1440, no settings choice did.
  auto stored = Settings::getStoredSettings();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->width(), 2560);
  EXPECT_EQ(stored->height(), 1440);
}

// A failure while the settings overlay is up shows over it; its "OK" leaves once, and nothing the
// screen presented is left over the page.
TEST_F(StreamRuntimeViewControllerTest, AFailureAlertOverTheOverlayLeavesOnce) {
  auto screen = push();
  ASSERT_TRUE(screen);
  // settingsAction() returns the stored callback and the second pair of parentheses runs it, which
  // is the path a tap on the menu entry takes.
  screen->floatingMenu()->settingsAction()();
  env_.tasks().fastForwardBy(1);
  auto overlay =
      std::dynamic_pointer_cast<StreamSettingsViewController>(screen->presentedViewController());
  ASSERT_TRUE(overlay);
  // The overlay and the screen must share one session state object. That is how a failure on the
  // screen can change what the overlay's metrics strip shows.
  EXPECT_EQ(overlay->sessionState(), screen->sessionState());
  // A second open while one is shown does nothing.
  screen->presentSettingsOverlayIfPossible();
  EXPECT_EQ(screen->presentedViewController(), overlay);

  // Two failures in a row: the first message is kept and the second must neither replace it nor
  // stack another alert on top.
  screen->launchFailed("Device Offline.");
  screen->launchFailed("Closed By Host.");
  env_.tasks().fastForwardBy(1);
  // The stream is over once the failure shows, so the device may go to sleep again although the
  // user has not tapped OK yet.
  EXPECT_FALSE(env_.app().application().isIdleTimerDisabled());
  // The screen is already presenting the overlay, so the alert has to be presented by the overlay,
  // the topmost controller. Looking for it on the screen would find the overlay instead.
  auto alert = std::dynamic_pointer_cast<ui::AlertController>(overlay->presentedViewController());
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "Connect Status");
  EXPECT_EQ(alert->message(), "Device Offline.");
  EXPECT_FALSE(alert->presentedViewController()) << "one alert at most";
  EXPECT_EQ(env_.transport().count("vivuv_close"), 0u) << "the session ends with OK";
  // The metrics strip under the alert no longer looks live, even if a late status arrives.
  screen->streamConnectionStatusChanged("直连");
  env_.tasks().fastForwardBy(1);
  EXPECT_EQ(overlay->statusValueLabel()->text(), "已断开");
  EXPECT_EQ(overlay->fpsValueLabel()->text(), "-- fps");

  ui::testing::EventDriver driver(window_);
  window_->layoutIfNeeded();
  auto ok = alert->viewForAction(*alert->actions().front());
  ASSERT_TRUE(ok);
  // Converting to a null view gives window coordinates, which is what the driver taps. Going
  // through the window means the tap reaches the button only if the alert really lies on top of
  // the overlay.
  driver.tap(ok->convertPoint(ok->bounds().center(), nullptr));
  env_.tasks().fastForwardBy(1);
  // A second request to leave after OK has already left. It must find the leave done, so that the
  // transport is closed once and the navigation stack is popped once.
  screen->exitStreamRequested();
  env_.tasks().fastForwardBy(1);
  EXPECT_EQ(env_.transport().count("vivuv_close"), 1u);
  EXPECT_EQ(navigation()->viewControllers().size(), 1u);
  EXPECT_FALSE(screen->presentedViewController());
  EXPECT_EQ(window_->interfaceOrientation(), ui::InterfaceOrientation::kPortrait);
}

TEST_F(StreamRuntimeViewControllerTest, ATransportThatCannotLoadEndsInTheAlert) {
  // The loader is static and outlives the screen, so the previous one is kept and put back. A
  // returned error means that loading failed. push() consults the loader, so it can be restored
  // straight after, ahead of the assertion that could end the test.
  auto previous = StreamRuntimeViewController::setTransportLoader([] {
    TransportLoadError error;
    error.path = "/nowhere/libferrolink.so";
    error.detail = "not found";
    return std::optional<TransportLoadError>(error);
  });
  auto screen = push();
  StreamRuntimeViewController::setTransportLoader(previous);
  ASSERT_TRUE(screen);
  env_.tasks().fastForwardBy(1);
  // With no library loaded nothing may be sent to the transport. The user gets the alert, and the
  // message must contain the path that was tried.
  EXPECT_EQ(env_.transport().count("vivuv_connect"), 0u);
  auto alert = std::dynamic_pointer_cast<ui::AlertController>(screen->presentedViewController());
  ASSERT_TRUE(alert);
  EXPECT_NE(alert->message().find("/nowhere/libferrolink.so"), std::string::npos)
      << alert->message();
}

// Returns the text of the last HUD in the progress window, or an empty string when there is no
// window or no HUD. An empty expectation in the tables below therefore means that no toast is
// showing.
std::string toastText() {
  auto hudWindow = ProgressHUD::window();
  if (!hudWindow) return "";
  auto huds = ui::HUDView::allHUDsForView(*hudWindow);
  return huds.empty() ? "" : huds.back()->detailsLabel()->text();
}

// Each choice of the settings overlay: what it keeps in memory, what it stores, what reaches the
// transport and what it says.
TEST_F(StreamRuntimeViewControllerTest, SettingsChoices) {
  auto screen = push();
  ASSERT_TRUE(screen);
  struct Case {
    const char* name;
    std::function<void(StreamRuntimeViewController&)> choose;
    // One predicate serves for the settings in memory and for the stored record, so both are
    // judged by the same rule.
    std::function<bool(const Settings&)> holds;
    // Whether the choice reaches the stored settings; nothing when it already matched them.
    std::optional<bool> stored;
    std::string toast;
  };
  // The cases run in this order on one screen, and each starts from what the last one left.
  // Resolution differs from the rest: 720p changes the settings in memory and is not stored at
  // once. 8M has a mode of its own, 3003, while 10M is kept as a custom rate, 3005, and its toast
  // says so.
  const std::vector<Case> cases = {
      {"720p", [](auto& s) { s.resolutionAs720P(); },
       [](const Settings& s) { return s.resolution() == 1; }, false, ""},
      {"same", [](auto& s) { s.resolutionAsTheSame(); },
       [](const Settings& s) { return !s.resolution(); }, std::nullopt, ""},
      {"8M", [](auto& s) { s.bitrateAs8M(); },
       [](const Settings& s) { return s.videoQualityMode() == 3003 && s.bitrate() == 8; }, true,
       "已切换到 8M"},
      {"custom 80", [](auto& s) { s.bitrateAsCustomMbps(80); },
       [](const Settings& s) {
         // A custom rate is clamped to 1 to 50: 80 becomes 50 here and 0 becomes 1 in the next
         // case. The clamped value has to land in both fields, and the toast names it instead of
         // the requested 80.
         return s.videoQualityMode() == 3005 && s.bitrate() == 50 && s.customBitrateMbps() == 50;
       },
       true, "已切换到自定义 50M"},
      {"custom 0", [](auto& s) { s.bitrateAsCustomMbps(0); },
       [](const Settings& s) { return s.bitrate() == 1; }, true, "已切换到自定义 1M"},
      {"10M", [](auto& s) { s.bitrateAs10M(); },
       [](const Settings& s) { return s.videoQualityMode() == 3005 && s.bitrate() == 10; }, true,
       "已切换到自定义 10M"},
      {"auto fps", [](auto& s) { s.framesAsAutoFPS(); },
       [](const Settings& s) { return s.framerate() == 0; }, true,
       "已切换到自动帧率 (" + std::to_string(Settings::automaticFrameRateValue()) + " fps)"},
      {"30 fps", [](auto& s) { s.framesAs30FPS(); },
       [](const Settings& s) { return s.framerate() == 30; }, true, "已切换到 30 fps"},
      {"stretch", [](auto& s) { s.displayModeStretch(); },
       [](const Settings& s) { return s.displayMode() == 4001; }, true, ""},
      {"speed", [](auto& s) { s.mouseSpeedMultiplierChanged(1.5); },
       [](const Settings& s) {
         // One multiplier drives both axes, so all three fields must move together. 1.5 is exact
         // in binary, which makes plain equality sound here.
         return s.mouseSpeedMultiplier() == 1.5f && s.mouseXSensitivity() == 1.5f &&
                s.mouseYSensitivity() == 1.5f;
       },
       true, ""},
      {"input type", [](auto& s) { s.mouseInputTypeChanged(2); },
       [](const Settings& s) { return s.mouseInputType() == 2; }, true, ""},
      {"floating alpha", [](auto& s) { s.floatingAlphaPercent(0.4); },
       [](const Settings& s) { return std::abs(s.floatingMenuAlpha() - 0.4f) < 1e-6; }, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's toast and lets it go, otherwise a choice that says nothing would
    // be judged by the text of the one before it.
    ProgressHUD::dismiss();
    env_.tasks().fastForwardBy(1);
    c.choose(*screen);
    EXPECT_TRUE(c.holds(*screen->settings()));
    auto stored = Settings::getStoredSettings();
    ASSERT_TRUE(stored);
    if (c.stored) {
      // An expected false is a real check: the record must not hold the choice yet. The case
      // without a value is skipped because the default record already satisfies its predicate, so
      // neither answer would prove a thing.
      EXPECT_EQ(c.holds(*stored), *c.stored);
    }
    EXPECT_EQ(toastText(), c.toast);
  }
  EXPECT_EQ(screen->streamView()->displayMode(), 4001);
  // The value 2 comes from the input type case, the last one in the table that sends this call.
  EXPECT_EQ(env_.transport().lastCall("vivuv_update_keymouse")->args, std::vector<int64_t>{2});
  // Leaving stores the resolution kept in memory along with the rest.
  screen->resolutionAs1080P();
  screen->backToMainFrame();
  env_.tasks().fastForwardBy(1);
  EXPECT_EQ(Settings::getStoredSettings()->resolution(), 2);
}

// What each choice sends the host: a swapped code would pass the settings checks above.
TEST_F(StreamRuntimeViewControllerTest, SettingsChoicesReachTheTransport) {
  auto screen = push();
  ASSERT_TRUE(screen);
  using Calls = std::vector<std::string>;
  struct Case {
    const char* name;
    std::function<void(StreamRuntimeViewController&)> choose;
    Calls sent;
  };
  // The automatic rate is asked for at run time instead of being written down as a number. The
  // automatic and the by-host choices both send it.
  const std::string autoFps = std::to_string(Settings::automaticFrameRateValue());
  // Fixed bitrates send the rate and 0, the automatic one sends 0 and 1. The clamp applies before
  // sending, so custom 80 goes out as 50. Keeping the host's resolution and changing the display
  // mode send no update call at all.
  const std::vector<Case> cases = {
      {"same", [](auto& s) { s.resolutionAsTheSame(); }, {}},
      {"720p", [](auto& s) { s.resolutionAs720P(); }, {"vivuv_update_resolution 1280,720"}},
      {"1080p", [](auto& s) { s.resolutionAs1080P(); }, {"vivuv_update_resolution 1920,1080"}},
      {"1440p", [](auto& s) { s.resolutionAs1440P(); }, {"vivuv_update_resolution 2560,1440"}},
      {"auto bitrate", [](auto& s) { s.bitrateAsAuto(); }, {"vivuv_update_video_bitrate 0,1"}},
      {"2M", [](auto& s) { s.bitrateAs2M(); }, {"vivuv_update_video_bitrate 2,0"}},
      {"5M", [](auto& s) { s.bitrateAs5M(); }, {"vivuv_update_video_bitrate 5,0"}},
      {"8M", [](auto& s) { s.bitrateAs8M(); }, {"vivuv_update_video_bitrate 8,0"}},
      {"10M", [](auto& s) { s.bitrateAs10M(); }, {"vivuv_update_video_bitrate 10,0"}},
      {"20M", [](auto& s) { s.bitrateAs20M(); }, {"vivuv_update_video_bitrate 20,0"}},
      {"custom 80",
       [](auto& s) { s.bitrateAsCustomMbps(80); },
       {"vivuv_update_video_bitrate 50,0"}},
      {"auto fps", [](auto& s) { s.framesAsAutoFPS(); }, {"vivuv_update_refresh_rate " + autoFps}},
      {"host fps",
       [](auto& s) { s.framesAsByHostFPS(); },
       {"vivuv_update_refresh_rate " + autoFps}},
      {"30 fps", [](auto& s) { s.framesAs30FPS(); }, {"vivuv_update_refresh_rate 30"}},
      {"60 fps", [](auto& s) { s.framesAs60FPS(); }, {"vivuv_update_refresh_rate 60"}},
      {"120 fps", [](auto& s) { s.framesAs120FPS(); }, {"vivuv_update_refresh_rate 120"}},
      {"stretch", [](auto& s) { s.displayModeStretch(); }, {}},
      {"input type", [](auto& s) { s.mouseInputTypeChanged(2); }, {"vivuv_update_keymouse 2"}},
      {"pad", [](auto& s) { s.mouseModePad(); }, {"vivuv_update_keymouse 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lets late work of the previous case finish before the record is cleared, so that its calls
    // are not counted for this case.
    env_.tasks().fastForwardBy(1);
    env_.transport().clearCalls();
    c.choose(*screen);
    env_.tasks().runUntilIdle();
    Calls sent;
    for (const RecordedCall& call : env_.transport().calls()) {
      // rfind with position 0 can match only at the start, so this keeps the calls that begin with
      // the prefix and leaves out input and other traffic.
      if (call.function.rfind("vivuv_update_", 0) != 0) continue;
      std::string line = call.function + " ";
      for (size_t i = 0; i < call.args.size(); ++i) {
        // Joins the arguments with commas, giving for instance "vivuv_update_resolution 1280,720".
        // Comparing whole lines catches a wrong value, a wrong order and an extra call alike.
        line += (i ? "," : "") + std::to_string(call.args[i]);
      }
      sent.push_back(line);
    }
    EXPECT_EQ(sent, c.sent);
  }
}

TEST_F(StreamRuntimeViewControllerTest, TouchModeSequence) {
  // The virtual mouse has to be switched on in the settings, or the overlay would be off in all
  // three modes and the last column would prove nothing.
  storeSettings([](Settings& s) { s.setTouchVirtualMouseEnabled(true); });
  auto screen = push();
  ASSERT_TRUE(screen);
  // With the setting on, modes 1001 and 1003 offer the virtual mouse and 1002 takes it away.
  // Passing through 1002 in the middle shows that it comes back without the setting being touched.
  for (auto [choose, mode, mouse] :
       std::vector<std::tuple<void (StreamRuntimeViewController::*)(), int64_t, bool>>{
           {&StreamRuntimeViewController::mouseModeTouch, 1001, true},
           {&StreamRuntimeViewController::mouseModePad, 1002, false},
           {&StreamRuntimeViewController::mouseModeNativeTouch, 1003, true}}) {
    env_.transport().clearCalls();
    ((*screen).*choose)();
    EXPECT_EQ(Settings::getStoredSettings()->touchMode(), mode);
    EXPECT_EQ(screen->streamManager()->touchMode(), mode);
    EXPECT_EQ(screen->touchVirtualMouseOverlay()->isVirtualMouseEnabled(), mouse) << mode;
    // The record was cleared at the start of the pass, so this counts the calls of one mode
    // change. More than one would mean that the mode was applied twice.
    EXPECT_EQ(env_.transport().count("vivuv_update_keymouse"), 1u);
  }
}

TEST_F(StreamRuntimeViewControllerTest, PlansFollowTheSettings) {
  auto screen = push();
  ASSERT_TRUE(screen);
  // Default settings select the default plan and create nothing.
  EXPECT_EQ(VirtualControlLayoutStore::selectedPlanIdentifier(),
            VirtualControlLayoutPlan::defaultPlan()->identifier());
  // The baseline for the next check. Without it, a plan created by a change that is no plan option
  // would go unnoticed.
  const size_t custom = VirtualControlLayoutStore::customPlans().size();

  // The floating menu's alpha is not a plan option.
  screen->floatingAlphaPercent(0.3);
  EXPECT_EQ(VirtualControlLayoutStore::customPlans().size(), custom);

  // A changed option leaves the built-in plan for a "当前方案".
  screen->disableGameClickChanged(!screen->settings()->disableGameClick());
  auto current = VirtualControlLayoutStore::currentPlan();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->name(), "当前方案");
  EXPECT_FALSE(current->isReadOnly());
  EXPECT_EQ(current->disableGameClick(), screen->settings()->disableGameClick());
}

// A toggle the store refuses to save (a full disk): "保存失败" says why, the toggle and the screen
// stay as stored, and the next screen shows the same; with room again the toggle saves.
TEST_F(StreamRuntimeViewControllerTest, AToggleTheStoreRefusesSaysSoAndStaysAsStored) {
  auto screen = push();
  ASSERT_TRUE(screen);
  const bool stored = screen->settings()->impactFeedbackEnabled();
  screen->floatingMenu()->settingsAction()();
  env_.tasks().fastForwardBy(1);
  auto overlay =
      std::dynamic_pointer_cast<StreamSettingsViewController>(screen->presentedViewController());
  ASSERT_TRUE(overlay);
  ui::testing::EventDriver driver(window_);
  // Taps by position in the window, so layout has to be current before the point is computed. The
  // second that follows gives an alert time to appear, or to prove that it does not.
  auto tapShock = [&] {
    window_->layoutIfNeeded();
    const auto& button = overlay->shockButton();
    driver.tap(button->convertPoint(button->bounds().center(), nullptr));
    env_.tasks().fastForwardBy(1);
  };

  // The switch is static and affects every store user, so it is on just for the tap. It goes off
  // before the assertions, because one that ends the test early would otherwise leave the full
  // disk to the tests after it.
  base::KeyValueStore::setDiskFullForTesting(true);
  tapShock();
  base::KeyValueStore::setDiskFullForTesting(false);
  auto alert = std::dynamic_pointer_cast<ui::AlertController>(overlay->presentedViewController());
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "保存失败");
  // The second line is the system's own text for ENOSPC, so the reason has to travel from the
  // store up to the alert and not be replaced by a general message.
  EXPECT_EQ(alert->message(), std::string("设置未能保存\n") + std::strerror(ENOSPC));
  EXPECT_EQ(overlay->impactFeedbackEnabled(), stored) << "the toggle shows what is stored";
  EXPECT_EQ(screen->settings()->impactFeedbackEnabled(), stored);
  EXPECT_EQ(Settings::getStoredSettings()->impactFeedbackEnabled(), stored);
  // The plan keeps its own copy of this option. After a refused save it must agree with the
  // settings, or the next time the plan is applied the toggle would flip.
  EXPECT_EQ(VirtualControlLayoutStore::currentPlan()->impactFeedbackEnabled(), stored);
  auto ok = alert->viewForAction(*alert->actions().front());
  window_->layoutIfNeeded();
  driver.tap(ok->convertPoint(ok->bounds().center(), nullptr));
  env_.tasks().fastForwardBy(1);
  EXPECT_FALSE(overlay->presentedViewController());

  // Room again: the same tap saves, and a new screen shows it.
  tapShock();
  EXPECT_FALSE(overlay->presentedViewController()) << "no alert";
  EXPECT_EQ(overlay->impactFeedbackEnabled(), !stored);
  // Ends this screen and pushes another. The new one builds its settings from the store, so it
  // shows the flipped value only if that was really written.
  screen->exitStreamRequested();
  env_.tasks().fastForwardBy(1);
  auto next = push();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->settings()->impactFeedbackEnabled(), !stored);
}

// Every other choice on a menu over the stream, refused as the toggle above: the record, the
// control and the running stream keep what is stored, no toast says it was switched, "保存失败"
// says why; with room the same action saves, and only then reaches the stream. The two older
// panels, which nothing presents today, are presented here as a screen would.
TEST_F(StreamRuntimeViewControllerTest, AChoiceTheStoreRefusesIsNeitherShownNorApplied) {
  // Declared before the lambdas because they capture it by reference. The loop puts a new screen
  // in it for each case, and the live checks in the table then read the current one.
  std::shared_ptr<StreamViewController> screen;
  ui::testing::EventDriver driver(window_);
  // Lets the driver move the virtual clock during a gesture. Without it a drag would happen at a
  // single instant.
  driver.setTimeAdvancer([this](double seconds) { env_.tasks().fastForwardBy(seconds); });
  auto tap = [&](const std::shared_ptr<ui::View>& view) {
    env_.tasks().fastForwardBy(0.6);  // past the buttons' double-tap guard
    window_->layoutIfNeeded();
    const gfx::Point at = view->convertPoint(view->bounds().center(), nullptr);
    // A point outside the window would hit nothing, and the refused half of a case would look
    // right for the wrong reason. An ASSERT in a lambda leaves just the lambda, so the test goes
    // on and reports further failures after this one.
    ASSERT_TRUE(window_->bounds().contains(at));
    driver.tap(at);
  };
  auto drag = [&](const std::shared_ptr<ui::Slider>& slider, float value) {
    env_.tasks().fastForwardBy(0.6);
    window_->layoutIfNeeded();
    driver.dragThumb(*slider, value);
  };
  // Only the member of the case's own menu is filled in and the other two stay null, so a case's
  // functions must use the member that matches its menu value.
  struct Menus {
    std::shared_ptr<StreamSettingsViewController> overlay;
    std::shared_ptr<StreamControlSettingsViewController> control;
    std::shared_ptr<StreamDisplaySettingsViewController> display;
  };
  enum Menu { kOverlay, kControlPanel, kDisplayPanel };
  // Arguments of the last such call joined by commas, "8,0" for example, or "-" when there was
  // none since the record was cleared.
  auto lastSent = [&](const char* function) {
    auto call = env_.transport().lastCall(function);
    if (!call) return std::string("-");
    std::string args;
    for (int64_t arg : call->args) args += (args.empty() ? "" : ",") + std::to_string(arg);
    return args;
  };
  // A bool becomes "1" or "0", and a float gets six decimals: 2.0f prints as "2.000000". That is
  // why the speed case builds its expected text with str(2.0f) instead of writing "2.0".
  auto str = [](auto value) { return std::to_string(value); };
  struct Case {
    const char* name;
    Menu menu;
    std::function<void(Menus&)> act;
    // What the record holds, what the menu shows and what the stream runs with, as text.
    std::function<std::string(const Settings&)> record;
    std::function<std::string(Menus&)> shown;
    std::function<std::string()> live;
    // For the 8M preset "3003 8 | 1 | 8,0" reads: mode 3003 at rate 8 is stored, the button is
    // selected, and 8,0 was sent. Where the live part is a constant empty string, the text ends
    // after the last bar.
    std::string saved;  // record | shown | live once stored
    std::string toast;
  };
  // The two display panel cases expect the live part to stay as it was, "-" and 4002, even after a
  // successful save: that panel changes the record and its own buttons, not the running stream.
  const std::vector<Case> cases = {
      {"bitrate preset", kOverlay, [&](Menus& m) { tap(m.overlay->bitrateButtons()[2]); },
       [&](const Settings& s) { return str(s.videoQualityMode()) + " " + str(*s.bitrate()); },
       [&](Menus& m) { return str(m.overlay->bitrateButtons()[2]->isSelected()); },
       [&] { return lastSent("vivuv_update_video_bitrate"); }, "3003 8 | 1 | 8,0", "已切换到 8M"},
      {"custom bitrate", kOverlay,
       [&](Menus& m) {
         // The act runs twice, first refused and then saved, and the section may still be open
         // from the first run. Tapping the button again without this check could act on it a
         // second time.
         if (!m.overlay->isCustomBitrateExpanded()) tap(m.overlay->bitrateButtons()[4]);
         drag(m.overlay->customBitrateSlider(), 20);
       },
       [&](const Settings& s) { return str(s.customBitrateMbps()) + " " + str(*s.bitrate()); },
       [&](Menus& m) { return m.overlay->customBitrateValueLabel()->text(); },
       [&] { return lastSent("vivuv_update_video_bitrate"); }, "20 20 | 20M | 20,0",
       "已切换到自定义 20M"},
      {"frame rate", kOverlay, [&](Menus& m) { tap(m.overlay->frameButtons()[1]); },
       [&](const Settings& s) { return str(*s.framerate()); },
       [&](Menus& m) { return str(m.overlay->frameButtons()[1]->isSelected()); },
       [&] { return lastSent("vivuv_update_refresh_rate"); }, "30 | 1 | 30", "已切换到 30 fps"},
      {"display mode", kOverlay, [&](Menus& m) { tap(m.overlay->displayButtons()[0]); },
       [&](const Settings& s) { return str(s.displayMode()); },
       [&](Menus& m) { return str(m.overlay->displayButtons()[0]->isSelected()); },
       [&] { return str(screen->streamView()->displayMode()); }, "4001 | 1 | 4001", ""},
      {"touch mode", kOverlay, [&](Menus& m) { tap(m.overlay->pointerModeButton()); },
       [&](const Settings& s) { return str(s.touchMode()); },
       [&](Menus& m) { return str(m.overlay->pointerModeButton()->isSelected()); },
       [&] { return str(screen->streamManager()->touchMode()); }, "1002 | 1 | 1002", ""},
      {"input type", kOverlay,
       [&](Menus& m) {
         // The function constants count from 1 and the button list from 0.
         tap(m.overlay->functionButtons()[StreamSettingsViewController::kFunctionInputType - 1]);
       },
       [&](const Settings& s) { return str(s.mouseInputType()); },
       [&](Menus& m) { return m.overlay->inputModeButton()->currentTitle().value_or(""); },
       [&] { return lastSent("vivuv_update_keymouse"); }, "1 | API模式 | 1", ""},
      {"control panel: pointer pad", kControlPanel,
       [&](Menus& m) { tap(m.control->touchPadButton()); },
       [&](const Settings& s) { return str(s.absoluteTouchMode()); },
       [&](Menus& m) { return str(m.control->touchPadButton()->isSelected()); },
       [&] { return str(screen->streamManager()->touchMode()); }, "0 | 1 | 1001", ""},
      {"control panel: vibration switch", kControlPanel,
       [&](Menus& m) { tap(m.control->vibranceButton()); },
       [&](const Settings& s) { return str(s.impactFeedbackEnabled()); },
       [&](Menus& m) { return str(m.control->vibranceButton()->isOn()); }, [] { return ""; },
       "0 | 0 | ", ""},
      {"control panel: speed slider", kControlPanel,
       [&](Menus& m) { drag(m.control->speedSlider(), 1); },
       [&](const Settings& s) { return str(s.mouseSpeedMultiplier()); },
       [&](Menus& m) { return m.control->speedLabel()->text(); }, [] { return ""; },
       str(2.0f) + " | 2.0x | ", ""},
      {"display panel: automatic bitrate", kDisplayPanel,
       [&](Menus& m) { tap(m.display->bandAutomicButton()); },
       [&](const Settings& s) { return str(s.videoQualityMode()) + " " + str(*s.bitrate()); },
       [&](Menus& m) { return str(m.display->bandAutomicButton()->isSelected()); },
       [&] { return lastSent("vivuv_update_video_bitrate"); }, "3001 0 | 1 | -", ""},
      {"display panel: stretch", kDisplayPanel,
       [&](Menus& m) { tap(m.display->displayStretchButton()); },
       [&](const Settings& s) { return str(s.displayMode()); },
       [&](Menus& m) { return str(m.display->displayStretchButton()->isSelected()); },
       [&] { return str(screen->streamView()->displayMode()); }, "4001 | 1 | 4002", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case on a new screen over the default settings.
    if (screen) screen->exitStreamRequested();
    env_.tasks().fastForwardBy(1);
    // Writes a default record over what the previous case saved, so cases do not depend on each
    // other's order.
    storeSettings([](Settings&) {});
    screen = push();
    ASSERT_TRUE(screen);
    ProgressHUD::dismiss();
    env_.tasks().fastForwardBy(1);
    // Drops the calls made while the screen started. From here on "-" means that this case has
    // sent nothing.
    env_.transport().clearCalls();
    Menus m;
    if (c.menu == kOverlay) {
      screen->floatingMenu()->settingsAction()();
      m.overlay = std::dynamic_pointer_cast<StreamSettingsViewController>(
          screen->presentedViewController());
    } else if (c.menu == kControlPanel) {
      // The assignment inside the call keeps the controller in m and passes it on to be presented,
      // in one step. Presenting without animation has it up at once.
      screen->present(m.control = std::make_shared<StreamControlSettingsViewController>(), false);
    } else {
      screen->present(m.display = std::make_shared<StreamDisplaySettingsViewController>(), false);
    }
    env_.tasks().fastForwardBy(1);
    ASSERT_TRUE(screen->presentedViewController());
    // Rereads the store, the menu and the stream on each call, so the text is a snapshot of all
    // three at that moment.
    auto state = [&] {
      return c.record(*Settings::getStoredSettings()) + " | " + c.shown(m) + " | " + c.live();
    };
    const std::string before = state();
    const std::string inMemory = c.record(*screen->settings());
    // Guards the case itself: if the default state already matched the saved text, the refusal and
    // the save would look the same and the checks below would pass without proving a change.
    ASSERT_NE(before, c.saved);

    // The disk stays full through the act and the second after it, so a save that is posted or
    // delayed is refused as well and cannot slip through later.
    base::KeyValueStore::setDiskFullForTesting(true);
    c.act(m);
    env_.tasks().fastForwardBy(1);
    base::KeyValueStore::setDiskFullForTesting(false);
    EXPECT_EQ(state(), before);
    // The settings in memory are checked apart from the record. If they kept the refused value, a
    // later save of something else would quietly store it.
    EXPECT_EQ(c.record(*screen->settings()), inMemory);
    EXPECT_EQ(toastText(), "");
    // Two steps up: the menu is presented by the screen and the alert by the menu.
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(
        screen->presentedViewController()->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "保存失败");
    EXPECT_EQ(alert->message(), std::string("设置未能保存\n") + std::strerror(ENOSPC));
    tap(alert->viewForAction(*alert->actions().front()));
    env_.tasks().fastForwardBy(1);
    EXPECT_FALSE(screen->presentedViewController()->presentedViewController());

    // The same act with room on the disk. It also shows that the refusal left the control usable
    // and did not leave it stuck halfway between two states.
    c.act(m);
    env_.tasks().fastForwardBy(1);
    EXPECT_EQ(state(), c.saved);
    EXPECT_EQ(toastText(), c.toast);
    EXPECT_FALSE(screen->presentedViewController()->presentedViewController()) << "no alert";
  }
}

TEST_F(StreamRuntimeViewControllerTest, VirtualMouseButtonsAndWheel) {
  auto screen = push();
  ASSERT_TRUE(screen);
  // Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, while 0.4 gives 0. Larger
  // amounts are clamped to the signed 16-bit range, -32768 to 32767, instead of wrapping round to
  // the opposite direction.
  EXPECT_EQ(StreamRuntimeViewController::scrollAmountForTransport(0.4), 0);
  EXPECT_EQ(StreamRuntimeViewController::scrollAmountForTransport(2.5), 2);
  EXPECT_EQ(StreamRuntimeViewController::scrollAmountForTransport(3.5), 4);
  EXPECT_EQ(StreamRuntimeViewController::scrollAmountForTransport(40000), 32767);
  EXPECT_EQ(StreamRuntimeViewController::scrollAmountForTransport(-40000), -32768);

  auto& overlay = *screen->touchVirtualMouseOverlay();
  env_.transport().clearCalls();
  // 0.4 rounds to 0 and sends nothing at all, not a scroll by zero. So the first entry recorded
  // below is the -2 that -2.5 rounds to.
  screen->touchVirtualMouseOverlayScrollByAmount(overlay, 0.4);
  screen->touchVirtualMouseOverlayScrollByAmount(overlay, -2.5);
  screen->touchVirtualMouseOverlaySetMouseButton(overlay, 2, true);
  screen->touchVirtualMouseOverlaySetMouseButton(overlay, 2, false);
  std::vector<std::vector<int64_t>> sent;
  for (const RecordedCall& call : env_.transport().calls()) sent.push_back(call.args);
  // Pressing sends action 7 and releasing action 8, each followed by the button, here 2. The
  // comparison covers all calls since the record was cleared, so a stray extra one fails it.
  EXPECT_EQ(sent, (std::vector<std::vector<int64_t>>{{-2}, {7, 2}, {8, 2}}));
}

TEST_F(StreamRuntimeViewControllerTest, ClosingTheKeyboardPanelReleasesALatchedModifier) {
  auto screen = push();
  ASSERT_TRUE(screen);
  // true opens the panel on the PC keyboard page. The stacking test above passes false for the
  // other page.
  screen->showKeyboardPanelSelectingComputer(true);
  env_.tasks().fastForwardBy(1);
  window_->layoutIfNeeded();
  EXPECT_TRUE(screen->computerKeyboardSelected());
  EXPECT_FALSE(screen->computerKeyboardView()->isHidden());
  env_.transport().clearCalls();
  // Combination mode latches a modifier until it is tapped again.
  screen->computerKeyboardView()->comboButton()->sendActionsForControlEvents(
      ui::kControlEventTouchUpInside);
  screen->computerKeyboardView()
      ->modifierButton(StreamComputerKeyboardView::kShiftKeyCode)
      ->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  // The tracker replays the recorded calls and keeps what went down and has not come up. One key
  // is held although no finger is on the modifier, which is the state that closing the panel has
  // to undo.
  ASSERT_EQ(HeldInputTracker(env_.transport()).held().keys.size(), 1u) << "Shift is latched";

  // The release has to happen inside the tap, before any tasks run. The panel itself is hidden
  // later, once its closing animation is over.
  screen->keyboardCloseButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  EXPECT_TRUE(HeldInputTracker(env_.transport()).held().empty());
  env_.tasks().fastForwardBy(1);
  EXPECT_TRUE(screen->keyboardPanel()->isHidden());
}

// While the settings overlay is up it has the keyboard: typing does not reach the host, Escape
// closes it, and then keys go to the host again. A key held as it opened still comes up there.
TEST_F(StreamRuntimeViewControllerTest, TheOverlayTakesTheKeyboardAndEscapeClosesIt) {
  auto screen = push();
  ASSERT_TRUE(screen);
  ui::testing::EventDriver driver(window_);
  window_->layoutIfNeeded();
  ASSERT_TRUE(screen->streamView()->isFirstResponder());
  auto sent = [&] { return env_.transport().count("vivuv_send_keyboard_event"); };
  const auto w = ui::testing::EventDriver::keyForCharacter('w');
  driver.keyDown(w);
  env_.tasks().fastForwardBy(0.1);
  // Taken as a baseline after the key went down, so the checks below count events from here and do
  // not depend on how many the first press sent.
  const size_t withW = sent();
  ASSERT_GT(withW, 0u);

  screen->floatingMenu()->settingsAction()();
  env_.tasks().fastForwardBy(1);
  auto overlay =
      std::dynamic_pointer_cast<StreamSettingsViewController>(screen->presentedViewController());
  ASSERT_TRUE(overlay);
  EXPECT_TRUE(overlay->isFirstResponder());
  // The overlay is first responder now, yet this release belongs to a press that the stream view
  // saw. If it were swallowed, the host would keep W down and repeat it.
  driver.keyUp(w);
  env_.tasks().fastForwardBy(0.1);
  EXPECT_EQ(sent(), withW + 1) << "the held key comes up at the host";
  driver.typeKey('a');
  driver.pressKey(ui::testing::EventDriver::keyForUsage(ui::hid::kKeyboardTab));
  env_.tasks().fastForwardBy(0.1);
  EXPECT_EQ(sent(), withW + 1) << "typing while the overlay is up stays here";

  driver.pressKey(ui::testing::EventDriver::keyForUsage(ui::hid::kKeyboardEscape));
  env_.tasks().fastForwardBy(1);
  EXPECT_FALSE(screen->presentedViewController());
  EXPECT_EQ(sent(), withW + 1) << "nor does the Escape that closed it";
  EXPECT_TRUE(screen->streamView()->isFirstResponder());
  driver.pressKey(ui::testing::EventDriver::keyForUsage(ui::hid::kKeyboardTab));
  env_.tasks().fastForwardBy(0.1);
  // One event for W coming up, then two for Tab, down and up. The number also proves that none of
  // the typing under the overlay was queued and sent later.
  EXPECT_EQ(sent(), withW + 3);
}

// Whatever is held when the user leaves comes up before the session closes: a key and a button on
// the stream view, a latched PC-keyboard modifier and a virtual-mouse button.
TEST_F(StreamRuntimeViewControllerTest, NothingIsHeldWhenTheSessionCloses) {
  storeSettings([](Settings& s) { s.setTouchMode(1002); });
  auto screen = push();
  ASSERT_TRUE(screen);
  ui::testing::EventDriver driver(window_);
  window_->layoutIfNeeded();
  ASSERT_TRUE(screen->streamView()->becomeFirstResponder());
  // Four kinds of input are not needed to make the point: the key and the pointer button are
  // pressed on the stream view and left down, then the PC keyboard adds a latched Control. They
  // come from separate input paths, and the leave has to clear them all.
  driver.keyDown(ui::testing::EventDriver::keyForCharacter('a'));
  driver.pointerMove(
      screen->streamView()->convertPoint(screen->streamView()->bounds().center(), nullptr));
  driver.pointerDown(1);
  screen->showKeyboardPanelSelectingComputer(true);
  screen->computerKeyboardView()->comboButton()->sendActionsForControlEvents(
      ui::kControlEventTouchUpInside);
  screen->computerKeyboardView()
      ->modifierButton(StreamComputerKeyboardView::kControlKeyCode)
      ->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  const std::string before = HeldInputTracker(env_.transport()).held().describe();
  // Proves that something was really held before the exit. Otherwise the check after the close
  // would pass on input that had never arrived.
  EXPECT_NE(before.find("button"), std::string::npos) << before;

  screen->floatingMenu()->exitAction()();
  env_.tasks().fastForwardBy(1);
  // Compares with the description of an empty HeldInput, so the expected text follows the helper's
  // wording. It describes the state at the moment of the close call, so a release sent after that
  // would not count.
  EXPECT_EQ(heldAtClose(), ferrolink::testing::HeldInput().describe());
  EXPECT_EQ(navigation()->viewControllers().size(), 1u);
}

// The 60 s rule: only an inactive application whose window cannot be seen is timed out.
TEST_F(StreamRuntimeViewControllerTest, InactivityTimer) {
  auto& center = base::NotificationCenter::defaultCenter();
  // Posts the notification alone, with no real change of the application. The screen reacts to the
  // notification together with the window's visibility, which the test sets separately.
  auto resign = [&] { center.post(ui::Application::kWillResignActiveNotification); };
  auto active = [&] { center.post(ui::Application::kDidBecomeActiveNotification); };

  {
    SCOPED_TRACE("a visible window arms nothing");
    auto screen = push();
    ASSERT_TRUE(screen);
    window_->setVisibleOnScreen(true);
    resign();
    EXPECT_FALSE(screen->inactivityTimer());
    // Hidden while inactive: armed; shown again: stopped.
    window_->setVisibleOnScreen(false);
    EXPECT_TRUE(screen->inactivityTimer());
    window_->setVisibleOnScreen(true);
    EXPECT_FALSE(screen->inactivityTimer());
    active();

    SCOPED_TRACE("resign twice, one timer; back within 60 s, the stream goes on");
    window_->setVisibleOnScreen(false);
    resign();
    // Keeping the old timer alive lets the test ask it later whether it is still valid. It also
    // rules out that the new timer is created at the old one's address, which would defeat the
    // comparison.
    auto first = screen->inactivityTimer();
    resign();
    ASSERT_TRUE(screen->inactivityTimer());
    EXPECT_NE(screen->inactivityTimer(), first);
    EXPECT_FALSE(first->isValid());
    // One second short of the limit. The 120 seconds after the return then show that the stopped
    // timer does not fire late.
    env_.tasks().fastForwardBy(59);
    active();
    EXPECT_FALSE(screen->inactivityTimer());
    env_.tasks().fastForwardBy(120);
    EXPECT_FALSE(screen->isLeaving());

    SCOPED_TRACE("60 s unseen and inactive: left");
    resign();
    env_.tasks().fastForwardBy(60.5);
    EXPECT_TRUE(screen->isLeaving());
    env_.tasks().fastForwardBy(1);
    EXPECT_EQ(navigation()->viewControllers().size(), 1u);
    // The window and the application are shared with the block below, so both go back to visible
    // and active before the next screen is pushed.
    window_->setVisibleOnScreen(true);
    active();
  }
  {
    SCOPED_TRACE("resign then background: left at once, the timer never fires");
    // The screen above has already closed its session. Clearing the record lets the count of one
    // close at the end speak for this screen alone.
    env_.transport().clearCalls();
    auto screen = push();
    ASSERT_TRUE(screen);
    window_->setVisibleOnScreen(false);
    resign();
    ASSERT_TRUE(screen->inactivityTimer());
    // Going to the background leaves inside the call and stops the timer. The 120 seconds that
    // follow must not bring a second leave, which would show as a second close.
    center.post(ui::Application::kDidEnterBackgroundNotification);
    EXPECT_TRUE(screen->isLeaving());
    EXPECT_FALSE(screen->inactivityTimer());
    env_.tasks().fastForwardBy(120);
    EXPECT_EQ(env_.transport().count("vivuv_close"), 1u);
    EXPECT_EQ(navigation()->viewControllers().size(), 1u);
    window_->setVisibleOnScreen(true);
  }
}

// Whichever way the user leaves, nothing keeps the screen alive afterwards.
TEST_F(StreamRuntimeViewControllerTest, TheScreenIsReleasedAfterEachKindOfLeave) {
  auto& center = base::NotificationCenter::defaultCenter();
  struct Leave {
    const char* name;
    std::function<void(StreamRuntimeViewController&)> leave;
  };
  const std::vector<Leave> leaves = {
      {"exit button", [](auto& s) { s.floatingMenu()->exitAction()(); }},
      {"settings exit", [](auto& s) { s.exitStreamRequested(); }},
      {"background", [&](auto&) { center.post(ui::Application::kDidEnterBackgroundNotification); }},
      {"inactivity",
       [&](auto&) {
         // Goes through the full inactive path, 61 seconds being past the 60 second limit, then
         // restores visibility and activity so that the next entry starts from a normal window.
         window_->setVisibleOnScreen(false);
         center.post(ui::Application::kWillResignActiveNotification);
         env_.tasks().fastForwardBy(61);
         window_->setVisibleOnScreen(true);
         center.post(ui::Application::kDidBecomeActiveNotification);
       }},
      {"failure alert",
       [&](auto& s) {
         s.launchFailed("Closed By Host.");
         env_.tasks().fastForwardBy(1);
         auto alert = std::dynamic_pointer_cast<ui::AlertController>(s.presentedViewController());
         ASSERT_TRUE(alert);
         ui::testing::EventDriver driver(window_);
         window_->layoutIfNeeded();
         auto ok = alert->viewForAction(*alert->actions().front());
         ASSERT_TRUE(ok);
         driver.tap(ok->convertPoint(ok->bounds().center(), nullptr));
       }},
  };
  for (const Leave& l : leaves) {
    SCOPED_TRACE(l.name);
    // The weak pointer tells whether the screen is gone without keeping it alive. The inner block
    // drops the test's own strong pointer, so anything that remains is a reference held elsewhere,
    // such as an observer, a timer or a callback that captured the screen.
    std::weak_ptr<StreamRuntimeViewController> weak;
    {
      auto screen = push();
      ASSERT_TRUE(screen);
      screen->updateDisplayWidth(1920, 1080);
      env_.tasks().runUntilIdle();
      weak = screen;
      l.leave(*screen);
    }
    // Gives the pop and the closing animations time to finish, because they may hold the screen
    // for a moment quite rightly.
    env_.tasks().fastForwardBy(2);
    EXPECT_EQ(navigation()->viewControllers().size(), 1u);
    EXPECT_TRUE(weak.expired()) << "the screen outlived its leave";
  }
}

// The transport reports cursors and rumble on its own threads while the main thread leaves.
TEST_F(StreamRuntimeViewControllerTest, TransportReportsRacingTheLeave) {
  auto screen = push();
  ASSERT_TRUE(screen);
  // Called here on the main thread before the other thread exists, so its first use does not
  // happen in the middle of the race.
  screen->controllerSupport();
  std::atomic<bool> go{false};
  // Captures the shared pointer by value, so the screen outlives the loop even after the main
  // thread has left it. The flag is captured by reference and is declared before the thread, which
  // is joined in this scope.
  std::thread transportThread([&, screen] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < 2000; ++i) {
      screen->rumble(0, 100, 100);
      screen->updateCursorWithData(nullptr, nullptr, 0, 0, 0, 0, i % 100, 10);
    }
  });
  go = true;
  screen->backToMainFrame();
  // Joining before the tasks run means that whatever the 2000 rounds posted is already queued.
  // Those tasks then run against a screen that has left and must not disturb it or close the
  // session twice.
  transportThread.join();
  env_.tasks().fastForwardBy(1);
  EXPECT_EQ(navigation()->viewControllers().size(), 1u);
  EXPECT_EQ(env_.transport().count("vivuv_close"), 1u);
}

// Reports that were on their way when the leave began change nothing.
TEST_F(StreamRuntimeViewControllerTest, ReportsAfterTheLeaveAreDropped) {
  auto screen = push();
  ASSERT_TRUE(screen);
  auto renderer = screen->streamManager()->renderer();
  // Taken before the leave, so it can still be asked afterwards whether it was stopped.
  ASSERT_TRUE(renderer);
  screen->streamConnectionStatusChanged("直连");
  screen->videoContentShown();
  screen->launchFailed("Auth Failed.");
  // No tasks were run since the three reports, so they are still queued when the leave begins.
  // That makes this the case of reports already under way, and the order of these calls must stay
  // as it is.
  screen->backToMainFrame();
  EXPECT_TRUE(renderer->isStopped()) << "what the renderer had posted is dropped too";
  env_.tasks().fastForwardBy(1);
  // The placeholder and the running spinner are the state from before the reports. The missing
  // alert shows that the queued failure was dropped too.
  EXPECT_EQ(screen->streamConnectionStatusText(), "连接中");
  EXPECT_TRUE(screen->indicator()->isAnimating());
  EXPECT_FALSE(screen->presentedViewController());
  EXPECT_EQ(navigation()->viewControllers().size(), 1u);
}

// The plan's control overlay: asking never builds it; shown below the quick menu, sliding in once;
// hidden after its slide; detached when the user leaves.
TEST_F(StreamRuntimeViewControllerTest, GamePanelShowsBelowTheMenuAndGoesWithTheLeave) {
  auto screen = push();
  ASSERT_TRUE(screen);
  EXPECT_FALSE(screen->isVirtualKeyboardVisible());
  // Hiding a panel that does not exist must not create one. The next call is what builds it.
  screen->setVirtualKeyboardVisible(false);
  screen->gameButtonAlphaPercent(0.35);
  ASSERT_TRUE(screen->gamePanelVC()) << "a choice for the panel builds it";
  EXPECT_FALSE(screen->isGamePanelVisible()) << "built, configured, not shown";
  EXPECT_NEAR(screen->gamePanelVC()->currentButtonAlpha(), 0.35, 1e-6);

  screen->setVirtualKeyboardVisible(true);
  screen->setVirtualKeyboardVisible(true);
  EXPECT_TRUE(screen->isVirtualKeyboardVisible());
  auto subviews = screen->view()->subviews();
  EXPECT_EQ(subviews.back(), screen->floatingMenu());
  // Showing twice must not insert the view twice or start another slide, so it has to appear
  // exactly once among the subviews.
  EXPECT_EQ(std::count(subviews.begin(), subviews.end(), screen->gamePanelVC()->view()), 1);
  env_.tasks().fastForwardBy(1);
  EXPECT_EQ(screen->gamePanelVC()->view()->frame().origin.x, 0);

  // A touch-mode change keeps it just below the menu, with the virtual mouse.
  screen->mouseModeTouch();
  subviews = screen->view()->subviews();
  EXPECT_EQ(subviews.back(), screen->floatingMenu());
  auto panelAt = std::find(subviews.begin(), subviews.end(), screen->gamePanelVC()->view());
  auto mouseAt = std::find(subviews.begin(), subviews.end(), screen->touchVirtualMouseOverlay());
  // Subviews run from back to front, so the smaller position is the lower one: the panel lies
  // under the virtual mouse, and the mouse under the menu.
  EXPECT_LT(panelAt, mouseAt);

  // Hiding is animated, so the panel counts as visible and stays attached until the slide is over,
  // and then it is removed from the view tree. The leave further down does not wait: there the
  // panel is gone as soon as the call returns.
  screen->setVirtualKeyboardVisible(false);
  EXPECT_TRUE(screen->isGamePanelVisible()) << "until its slide ends";
  env_.tasks().fastForwardBy(1);
  EXPECT_FALSE(screen->isGamePanelVisible());
  EXPECT_FALSE(screen->gamePanelVC()->view()->superview());

  screen->setVirtualKeyboardVisible(true);
  env_.tasks().fastForwardBy(1);
  screen->backToMainFrame();
  EXPECT_FALSE(screen->isGamePanelVisible());
  env_.tasks().fastForwardBy(1);
  EXPECT_EQ(navigation()->viewControllers().size(), 1u);
}

// The zoom rule's lock (touch mode 1001, `disableZoom` on, the panel shown) holds the picture at 1x
// through the renderer's local zoom while it lasts; the touch mode's own choice comes back after.
TEST_F(StreamRuntimeViewControllerTest, DisableZoomTurnsLocalZoomOffWhileThePanelShows) {
  storeSettings([](Settings& s) { s.setTouchMode(1001); });
  auto screen = push();
  ASSERT_TRUE(screen);
  auto renderer = screen->streamManager()->renderer();
  ASSERT_TRUE(renderer);
  const gfx::Point centre = screen->streamView()->bounds().center();
  renderer->setViewportScale(2, centre);
  // Makes sure that a scale of 2 is possible to begin with, so a 1 measured later comes from the
  // lock and not from a limit of the renderer.
  ASSERT_DOUBLE_EQ(renderer->viewportScale(), 2);

  struct Step {
    const char* what;
    std::function<void()> change;
    bool zoomAllowed;
  };
  // The lock needs three things at once: mode 1001, disableZoom on and the panel shown. Each step
  // changes one of them. The panel step completes the set and locks, turning the option off
  // unlocks, turning it on locks again, and then the mode and the panel break the set in turn.
  const std::vector<Step> steps = {
      {"disableZoom on, panel hidden", [&] { screen->disableZoomChanged(true); }, true},
      {"panel shown", [&] { screen->setVirtualKeyboardVisible(true); }, false},
      {"disableZoom off", [&] { screen->disableZoomChanged(false); }, true},
      {"disableZoom on again", [&] { screen->disableZoomChanged(true); }, false},
      {"touch mode 1002", [&] { screen->mouseModePad(); }, true},
      {"touch mode 1001", [&] { screen->mouseModeTouch(); }, false},
      {"panel hidden", [&] { screen->hideGamePanelImmediately(); }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    env_.tasks().fastForwardBy(1);
    EXPECT_EQ(renderer->isLocalPinchZoomEnabled(), step.zoomAllowed);
    // Asks for 2 in every step. While the lock holds the scale stays at 1, and once it is lifted
    // the request works again, so the lock leaves nothing behind.
    renderer->setViewportScale(2, centre);
    EXPECT_DOUBLE_EQ(renderer->viewportScale(), step.zoomAllowed ? 2 : 1);
  }
  // The last step hid the panel and nothing switched the option off, so it must still be on:
  // lifting the lock does not change the user's choice.
  EXPECT_TRUE(screen->settings()->disableZoom());
  EXPECT_TRUE(VirtualControlLayoutStore::currentPlan()->disableZoom()) << "kept in the plan";
}

// "选择" in the overlay opens the plan library: "使用" on a card selects the plan and applies it to
// the session (settings and panel); "关闭" closes it.
TEST_F(StreamRuntimeViewControllerTest, ThePlanLibrarySelectsAndAppliesAPlan) {
  auto screen = push();
  ASSERT_TRUE(screen);
  screen->selectVirtualKeyboardLayout();
  env_.tasks().fastForwardBy(1);
  auto navigation =
      std::dynamic_pointer_cast<ui::NavigationController>(screen->presentedViewController());
  ASSERT_TRUE(navigation);
  EXPECT_EQ(navigation->modalPresentationStyle(), ui::ModalPresentationStyle::kOverFullScreen);
  auto library = std::dynamic_pointer_cast<VirtualControlLayoutLibraryViewController>(
      navigation->topViewController());
  ASSERT_TRUE(library);
  window_->layoutIfNeeded();
  const auto plans = VirtualControlLayoutStore::allPlans();
  ASSERT_EQ(library->plans().size(), plans.size());
  ASSERT_GE(plans.size(), 2u);
  const std::string selected = VirtualControlLayoutStore::currentPlan()->identifier();
  EXPECT_EQ(library->selectedPlanIdentifier(), selected);
  // Ends up as the position of the last plan that is not the selected one. The check for at least
  // two plans above is what guarantees that there is one.
  size_t other = 0;
  for (size_t i = 0; i < plans.size(); ++i) {
    if (plans[i]->identifier() != selected) other = i;
  }

  screen->gameButtonAlphaPercent(0.9);  // builds the panel
  auto card = std::dynamic_pointer_cast<VirtualControlLayoutPlanCardCell>(
      library->collectionView()->cellForItem(ui::IndexPath::forItem(other, 0)));
  ASSERT_TRUE(card);
  card->useButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  EXPECT_EQ(VirtualControlLayoutStore::currentPlan()->identifier(), plans[other]->identifier());
  // The plan's opacity must arrive in four steps: the plan becomes current, the settings in memory
  // take its value, the record is saved, and the existing panel is redrawn. The panel was set to
  // 0.9 just before, so it has to follow the plan.
  EXPECT_NEAR(screen->settings()->gameButtonAlpha(), plans[other]->buttonAlpha(), 1e-6);
  EXPECT_NEAR(Settings::getStoredSettings()->gameButtonAlpha(), plans[other]->buttonAlpha(), 1e-6);
  EXPECT_NEAR(screen->gamePanelVC()->currentButtonAlpha(), plans[other]->buttonAlpha(), 1e-6);
  EXPECT_EQ(library->selectedPlanIdentifier(), plans[other]->identifier());
  EXPECT_EQ(screen->presentedViewController(), navigation) << "the library stays";

  // A layout editor opening over the library hides a shown panel and gives it back on closing;
  // a panel that was hidden stays hidden.
  const auto& editorVisible = library->layoutEditorVisibilityHandler();
  ASSERT_TRUE(editorVisible);
  screen->setVirtualKeyboardVisible(true);
  env_.tasks().fastForwardBy(1);
  // The handler hides the panel at once, without its slide, so no tasks are run before the check.
  // Calling it directly stands in for an editor opening over the library.
  editorVisible(true);
  EXPECT_FALSE(screen->isGamePanelVisible());
  editorVisible(false);
  EXPECT_TRUE(screen->isGamePanelVisible());
  // This time the panel is hidden before the editor opens. The handler has to remember the state
  // it found, since showing the panel on every close would bring up one the user had put away.
  screen->hideGamePanelImmediately();
  editorVisible(true);
  editorVisible(false);
  EXPECT_FALSE(screen->isGamePanelVisible());

  library->closeButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  env_.tasks().fastForwardBy(1);
  EXPECT_FALSE(screen->presentedViewController());
}

// The key editor opens over the stream without the navigation bar and with the panel hidden; a
// save through its name prompt stores, selects and applies a renamed copy, and once the editor
// has gone the panel it hid comes back.
TEST_F(StreamRuntimeViewControllerTest, TheKeyEditorSavesARenamedCopyAndGivesThePanelBack) {
  auto screen = push();
  ASSERT_TRUE(screen);
  screen->setVirtualKeyboardVisible(true);
  env_.tasks().fastForwardBy(1);
  const auto current = VirtualControlLayoutStore::currentPlan();
  ASSERT_TRUE(current);
  screen->presentKeyboardLayoutEditorWithPlan(current.get());
  EXPECT_FALSE(screen->isGamePanelVisible()) << "hidden while the editor is open";
  env_.tasks().fastForwardBy(1);
  auto navigation =
      std::dynamic_pointer_cast<ui::NavigationController>(screen->presentedViewController());
  ASSERT_TRUE(navigation);
  EXPECT_EQ(navigation->modalPresentationStyle(), ui::ModalPresentationStyle::kFullScreen);
  EXPECT_TRUE(navigation->isNavigationBarHidden()) << "the editor has its own toolbar";
  auto editor = std::dynamic_pointer_cast<StreamKeyboardLayoutEditorViewController>(
      navigation->topViewController());
  ASSERT_TRUE(editor);

  // Saving asks for a name first. The prompt is presented by the editor, which is why it is looked
  // for there and not on the screen.
  editor->saveToolbarButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  env_.tasks().fastForwardBy(1);
  auto prompt = std::dynamic_pointer_cast<ui::AlertController>(editor->presentedViewController());
  ASSERT_TRUE(prompt);
  ASSERT_EQ(prompt->textFields().size(), 1u);
  EXPECT_EQ(prompt->textFields().front()->text(), current->name());
  // The spaces around the name must be trimmed before it is stored, which is why the saved name
  // below has none.
  prompt->textFields().front()->setText("  我的布局 ");
  ui::testing::EventDriver driver(window_);
  window_->layoutIfNeeded();
  for (const auto& action : prompt->actions()) {
    // Picks the button by its title, so the test does not depend on the order of the prompt's
    // actions.
    if (action->title() != "保存") continue;
    auto button = prompt->viewForAction(*action);
    driver.tap(button->convertPoint(button->bounds().center(), nullptr));
  }
  env_.tasks().fastForwardBy(1);
  const auto saved = VirtualControlLayoutStore::currentPlan();
  EXPECT_EQ(saved->name(), "我的布局");
  EXPECT_FALSE(saved->isReadOnly());
  // A read-only plan cannot be overwritten, so its copy needs an identifier of its own. An
  // editable plan may keep its identifier, hence the condition.
  if (current->isReadOnly()) {
    EXPECT_NE(saved->identifier(), current->identifier()) << "the built-in stays as it was";
  }
  // If the store kept the very object the editor works on, later edits in the editor would change
  // the stored plan without a save.
  EXPECT_NE(saved.get(), editor->editingPlan().get()) << "a copy was handed over";
  EXPECT_FALSE(screen->presentedViewController()) << "a save closes the editor";
  EXPECT_TRUE(screen->isGamePanelVisible()) << "the dismiss handler gives the panel back";
}

// Opening the key editor hides the panel at once: a control held on it comes up on the host, and
// the finger's late lift sends nothing.
TEST_F(StreamRuntimeViewControllerTest, OpeningTheKeyEditorReleasesWhatThePanelHeld) {
  auto screen = push();
  ASSERT_TRUE(screen);
  screen->setVirtualKeyboardVisible(true);
  env_.tasks().fastForwardBy(1);
  window_->layoutIfNeeded();
  std::shared_ptr<ui::View> button;
  // Takes a control whose identifier starts with "button_". Which one it is does not matter, as
  // long as pressing it holds something at the host.
  for (const auto& [identifier, view] : screen->gamePanelVC()->resolvedControlViewMap()) {
    if (identifier.rfind("button_", 0) == 0) button = view;
  }
  ASSERT_TRUE(button) << "the default controls show";
  ui::testing::EventDriver driver(window_);
  // Puts a finger down and leaves it there. The handle is needed to lift the same finger after the
  // panel has gone.
  auto finger = driver.touchDown(button->convertPoint(button->bounds().center(), nullptr));
  ASSERT_FALSE(HeldInputTracker::heldAfter(env_.transport().calls()).empty()) << "held";

  // No tasks run between opening the editor and the check, so the release has to come from hiding
  // the panel itself and not from the end of an animation.
  screen->presentKeyboardLayoutEditorWithPlan(VirtualControlLayoutStore::currentPlan().get());
  EXPECT_TRUE(HeldInputTracker::heldAfter(env_.transport().calls()).empty())
      << HeldInputTracker::heldAfter(env_.transport().calls()).describe();
  // Compares the number of calls around the lift. The control was already released, so a second
  // release would show as an extra call even though nothing would be held either way.
  const size_t calls = env_.transport().calls().size();
  driver.touchUp(finger);
  EXPECT_EQ(env_.transport().calls().size(), calls);
}

// The plan-settings editor: "取消" leaves the library as it was; "保存" stores the copy.
TEST_F(StreamRuntimeViewControllerTest, ThePlanEditorClosesOrSaves) {
  auto screen = push();
  ASSERT_TRUE(screen);
  const auto current = VirtualControlLayoutStore::currentPlan();
  const size_t plans = VirtualControlLayoutStore::allPlans().size();
  // Opens the editor and returns it, or null when no navigation controller is presented, so the
  // callers can assert on the result. It is used twice, for the cancelled and for the saved edit.
  auto open = [&] {
    screen->presentKeyboardPlanEditorWithPlan(current.get());
    env_.tasks().fastForwardBy(1);
    auto navigation =
        std::dynamic_pointer_cast<ui::NavigationController>(screen->presentedViewController());
    return navigation ? std::dynamic_pointer_cast<VirtualControlLayoutEditorViewController>(
                            navigation->topViewController())
                      : nullptr;
  };
  auto editor = open();
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->nameField()->text(), current->name());
  // Changes the field and then cancels. The plan count and the current name below show that the
  // edit stayed in the editor's copy and did not reach the stored plan.
  editor->nameField()->setText("不会保存");
  editor->cancelItem()->sendAction();
  env_.tasks().fastForwardBy(1);
  EXPECT_FALSE(screen->presentedViewController());
  EXPECT_EQ(VirtualControlLayoutStore::allPlans().size(), plans);
  EXPECT_EQ(VirtualControlLayoutStore::currentPlan()->name(), current->name());

  // A second editor on the same plan, opened after the cancel. Its save must store the name and
  // make that plan the current one.
  editor = open();
  ASSERT_TRUE(editor);
  editor->nameField()->setText("方案二");
  editor->saveItem()->sendAction();
  env_.tasks().fastForwardBy(1);
  EXPECT_FALSE(screen->presentedViewController());
  EXPECT_EQ(VirtualControlLayoutStore::currentPlan()->name(), "方案二");
}

// A save the store refuses (a full disk) keeps either editor open with its edits and says so.
TEST_F(StreamRuntimeViewControllerTest, ASaveThatFailsKeepsEitherEditorOpenAndSaysSo) {
  auto screen = push();
  ASSERT_TRUE(screen);
  const auto current = VirtualControlLayoutStore::currentPlan();
  const size_t plans = VirtualControlLayoutStore::allPlans().size();
  // True when the given controller presents the failure alert with both expected texts. The
  // message is a fixed one here, unlike the settings alert, which adds the system's reason.
  auto failureShownOver = [&](ui::ViewController& editor) {
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(editor.presentedViewController());
    return alert && alert->title() == "保存失败" && alert->message() == "保存方案失败";
  };
  // Makes the plan store refuse writes, which is a separate switch from the full disk used for the
  // settings. It stays on for both editors, so both halves of the test face the same failure.
  VirtualControlLayoutStore::setWritesFailForTesting(true);

  screen->presentKeyboardPlanEditorWithPlan(current.get());
  env_.tasks().fastForwardBy(1);
  auto navigation =
      std::dynamic_pointer_cast<ui::NavigationController>(screen->presentedViewController());
  ASSERT_TRUE(navigation);
  auto settingsEditor = std::dynamic_pointer_cast<VirtualControlLayoutEditorViewController>(
      navigation->topViewController());
  ASSERT_TRUE(settingsEditor);
  settingsEditor->nameField()->setText("存不下");
  settingsEditor->saveItem()->sendAction();
  env_.tasks().fastForwardBy(1);
  EXPECT_EQ(screen->presentedViewController(), navigation) << "the editor stays";
  EXPECT_TRUE(failureShownOver(*settingsEditor));
  EXPECT_EQ(settingsEditor->nameField()->text(), "存不下") << "with its edits";
  // The alert goes first, as it is presented by the editor, and then the screen dismisses the
  // editor. The second half needs a screen that presents nothing.
  settingsEditor->dismiss(false);
  screen->dismiss(false);
  env_.tasks().fastForwardBy(1);

  screen->presentKeyboardLayoutEditorWithPlan(current.get());
  env_.tasks().fastForwardBy(1);
  navigation =
      std::dynamic_pointer_cast<ui::NavigationController>(screen->presentedViewController());
  ASSERT_TRUE(navigation);
  auto layoutEditor = std::dynamic_pointer_cast<StreamKeyboardLayoutEditorViewController>(
      navigation->topViewController());
  ASSERT_TRUE(layoutEditor);
  // Calls the step that follows the name prompt directly. The prompt has its own test above, and
  // here only the failing save matters.
  layoutEditor->completeSaveWithRequestedName("也存不下");
  env_.tasks().fastForwardBy(1);
  EXPECT_EQ(screen->presentedViewController(), navigation) << "the editor stays";
  EXPECT_TRUE(failureShownOver(*layoutEditor));
  // The requested name stays on the plan being edited although it was not stored, so the user can
  // try again without typing it once more.
  EXPECT_EQ(layoutEditor->editingPlan()->name(), "也存不下") << "with its edits";

  VirtualControlLayoutStore::setWritesFailForTesting(false);
  // Neither refused save may leave a partly stored plan behind or change the selection, so the
  // count and the current name are those from the start of the test.
  EXPECT_EQ(VirtualControlLayoutStore::allPlans().size(), plans);
  EXPECT_EQ(VirtualControlLayoutStore::currentPlan()->name(), current->name());
}

}  // namespace
}  // namespace farview
