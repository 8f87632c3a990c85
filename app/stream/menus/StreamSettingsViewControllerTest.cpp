// The settings overlay's state, reports, remote functions and metrics.
#include "stream/menus/StreamSettingsViewController.h"

#include <gtest/gtest.h>

#include <functional>

#include "stream/menus/testing/OverlayFixture.h"
#include "ui/controller/AlertController.h"

namespace farview {
namespace {

using Message = StreamSettingsDelegate::Message;
using Reports = std::vector<std::string>;
using testing::OverlayFixture;

using Step = std::function<void(OverlayFixture&, StreamSettingsViewController&)>;

// Wraps a tap as a step to run later. The view is picked when the step runs, not when the table is
// built, because each case opens an overlay of its own.
Step tapView(std::function<std::shared_ptr<ui::View>(StreamSettingsViewController&)> pick) {
  return [pick](OverlayFixture& f, StreamSettingsViewController& o) { f.tap(pick(o)); };
}
// The index is the pill's place in the row, which the enum below names.
Step bitrate(size_t i) {
  return tapView([i](auto& o) { return o.bitrateButtons()[i]; });
}
// From 0 on the pills are automatic, 30, 60 and 120 frames per second.
Step frame(size_t i) {
  return tapView([i](auto& o) { return o.frameButtons()[i]; });
}
// Pill 0 is stretch and pill 1 is normal. The overlay starts on normal, so of the four taps in the
// display case the first and third hit the pill already chosen and send nothing.
Step display(size_t i) {
  return tapView([i](auto& o) { return o.displayButtons()[i]; });
}
// Sets the custom slider and lifts the finger, through the slider's own events.
Step slideTo(float value) {
  return [value](OverlayFixture&, StreamSettingsViewController& o) {
    auto slider = o.customBitrateSlider();
    // Setting the value in code sends no event, so the two events follow by hand in the order a
    // finger causes them: the change makes the new rate pending, and the lift reports it.
    slider->setValue(value);
    slider->sendActionsForControlEvents(ui::kControlEventValueChanged);
    slider->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  };
}
// The values are indices into bitrateButtons(), so their order has to match the order of the
// pills.
enum { kAuto, k2M, k8M, k20M, kCustom };

// Runs each row's steps on a fresh overlay and compares the whole list of reports, order included,
// so a missing, extra or swapped report fails the row.
TEST(StreamSettingsViewControllerTest, TapsReportTheirChoicesWithTheFallbacks) {
  const auto all = testing::RecordingStreamSettingsDelegate::all();
  const Step tabletSwitch = tapView([](auto& o) { return o.tabletModeSwitch(); });
  struct Case {
    const char* name;
    // The messages the delegate claims to handle. Leaving some out makes the overlay use a
    // fallback message or stay silent: with just the custom message, 8M arrives as
    // "bitrateAsCustomMbps 8".
    std::set<Message> implemented;
    // Steps build on the state left by the ones before. In the row with just 5M and 10M, the
    // automatic tap sends nothing but leaves custom mode, so the custom pill then counts as a new
    // choice and reports the current rate of 5. Sliding to 10 has a message of its own, and 12 has
    // none.
    std::vector<Step> steps;
    Reports expected;
  } cases[] = {
      {"fixed bitrates, the same pill twice sends nothing",
       all,
       {bitrate(k8M), bitrate(k8M), bitrate(k20M), bitrate(k2M), bitrate(kAuto), bitrate(kAuto)},
       {"bitrateAs8M", "bitrateAs20M", "bitrateAs2M", "bitrateAsAuto"}},
      {"8M and 20M fall back to a custom rate; 2M and automatic have none",
       {Message::kBitrateAsCustomMbps},
       {bitrate(k8M), bitrate(k20M), bitrate(k2M), bitrate(kAuto)},
       {"bitrateAsCustomMbps 8", "bitrateAsCustomMbps 20"}},
      {"custom rates without the custom message: only 5 and 10 have one",
       {Message::kBitrateAs5M, Message::kBitrateAs10M},
       {bitrate(kAuto), bitrate(kCustom), slideTo(10), slideTo(12)},
       {"bitrateAs5M", "bitrateAs10M"}},
      {"custom pill while custom only opens the card",
       all,
       {bitrate(kCustom), bitrate(kCustom)},
       {}},
      {"frame rates",
       all,
       {frame(0), frame(3), frame(3), frame(1), frame(2)},
       {"framesAsAutoFPS", "framesAs120FPS", "framesAs30FPS", "framesAs60FPS"}},
      {"automatic frames by the host's rate when that is all there is",
       {Message::kFramesAsByHostFPS},
       {frame(0)},
       {"framesAsByHostFPS"}},
      {"display modes",
       all,
       {display(1), display(0), display(0), display(1)},
       {"displayModeStretch", "displayModeNormal"}},
      {"tablet mode reports native touch, and touch again when turned off",
       all,
       {tabletSwitch, tabletSwitch},
       {"mouseModeNativeTouch", "mouseModeTouch"}},
      {"native touch falls back to touch",
       {Message::kMouseModeTouch},
       {tabletSwitch},
       {"mouseModeTouch"}},
      {"pointer mode, reported again when already on; the touch icon leaves it",
       all,
       {tapView([](auto& o) { return o.pointerModeButton(); }),
        tapView([](auto& o) { return o.pointerModeButton(); }),
        tapView([](auto& o) { return o.touchModeButton(); })},
       {"mouseModePad", "mouseModePad", "mouseModeTouch"}},
      {"vibration, keyboard and the virtual mouse",
       all,
       {tapView([](auto& o) { return o.shockButton(); }),
        tapView([](auto& o) { return o.keyboardToggleButton(); }),
        tapView([](auto& o) { return o.touchVirtualMouseSwitch(); }),
        // A tap on the row beside its switch flips the switch too.
        [](OverlayFixture& f, StreamSettingsViewController& o) {
          // A point near the row's left edge, clear of the switch at its right end. The step
          // before turned the switch on, so this tap reports 0.
          f.tapAt(o.touchVirtualMouseRowView(), {8, 8});
        }},
       {"impactFeedback 0", "setVirtualKeyboardVisible 1", "touchVirtualMouseEnabledChanged 1",
        "touchVirtualMouseEnabledChanged 0"}},
      {"a receiver that handles nothing hears nothing",
       {},
       {bitrate(k8M), frame(0), display(0), tabletSwitch,
        tapView([](auto& o) { return o.shockButton(); })},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OverlayFixture f(c.implemented);
    // The empty edit stores plain defaults. Without this call the fixture has no stored settings,
    // and the checks at the end of the loop dereference them.
    f.storeSettings([](Settings&) {});
    auto overlay = f.open();
    for (const Step& step : c.steps) step(f, *overlay);
    EXPECT_EQ(f.delegate->reports, c.expected);
    // The overlay never writes the stored settings.
    auto stored = Settings::getStoredSettings();
    // The steps change the overlay's own bitrate and frame rate, so stored values that still equal
    // a fresh Settings show that choices leave through the delegate alone.
    EXPECT_EQ(stored->videoQualityMode(), Settings().videoQualityMode());
    EXPECT_EQ(stored->framerate(), Settings().framerate());
  }
}

TEST(StreamSettingsViewControllerTest, SliderReportsOnceWhenTheFingerLifts) {
  OverlayFixture f;
  // Custom mode is stored so that the tap on the custom pill opens the card and reports nothing.
  // The list of reports is then still empty when the drag starts.
  f.storeSettings([](Settings& s) {
    s.setVideoQualityMode(StreamVideoQualityModeCustom);
    s.setCustomBitrateMbps(30);
    s.setBitrate(30);
  });
  auto o = f.open();
  f.tap(o->bitrateButtons()[kCustom]);  // opens the card
  ASSERT_TRUE(o->isCustomBitrateExpanded());
  f.env.fastForwardBy(0.1);
  auto slider = o->customBitrateSlider();
  EXPECT_EQ(o->customBitrateValueLabel()->text(), "30M");
  // Asks the slider where its thumb would sit for a value, so the drag follows the real layout and
  // not fixed points. Converting to a null view gives window coordinates, which the touches use.
  auto thumbCentre = [&](float value) {
    gfx::Rect track = slider->trackRectForBounds(slider->bounds());
    return slider->convertPoint(slider->thumbRectForBounds(slider->bounds(), track, value).center(),
                                nullptr);
  };
  // The finger lands on the thumb at its current value of 30, so the drag starts from where the
  // thumb really is.
  auto finger = f.driver->touchDown(thumbCentre(30));
  f.driver->touchMove(finger, thumbCentre(20));
  f.driver->touchMove(finger, thumbCentre(12));
  // While the finger moves, the label follows and the rate is marked as pending, but nothing is
  // sent.
  EXPECT_TRUE(f.delegate->reports.empty());
  EXPECT_EQ(o->customBitrateValueLabel()->text(), "12M");
  EXPECT_TRUE(o->hasPendingCustomBitrate());
  f.driver->touchUp(finger);
  // One report with the last value, 12. The 20 passed on the way is dropped, and the pending mark
  // goes with the report.
  EXPECT_EQ(f.takeReports(), Reports{"bitrateAsCustomMbps 12"});
  EXPECT_EQ(o->customBitrateMbps(), 12);
  EXPECT_FALSE(o->hasPendingCustomBitrate());
  EXPECT_TRUE(o->isCustomBitrateExpanded());
}

TEST(StreamSettingsViewControllerTest, ExitAndSelectReportOnlyAfterTheOverlayHasGone) {
  for (bool exit : {true, false}) {
    OverlayFixture f;
    auto o = f.open();
    f.tap(exit ? o->exitStreamButton() : o->keyboardSelectButton());
    // The tap just starts the dismissal. The choice is held back until the overlay is gone, so it
    // must not show up before the clock moves.
    EXPECT_TRUE(f.delegate->reports.empty());
    f.env.fastForwardBy(1);
    EXPECT_EQ(f.takeReports(),
              Reports{exit ? "exitStreamRequested" : "selectVirtualKeyboardLayout"});
    EXPECT_EQ(f.screen->presentedViewController(), nullptr);
    // The test still holds the overlay, so it can check that a dismissed one has let go of its
    // timer even though the object lives on.
    EXPECT_EQ(o->metricsTimer(), nullptr);
  }
  OverlayFixture f;
  auto o = f.open();
  // Closing takes the same way out but has no choice to pass on, so the reports stay empty after
  // the dismissal too.
  f.tap(o->closeButton());
  f.env.fastForwardBy(1);
  EXPECT_EQ(f.screen->presentedViewController(), nullptr);
  EXPECT_TRUE(f.delegate->reports.empty());
}

// Chooses the action titled `title` of the alert the overlay shows, by tapping it.
void chooseAlertAction(OverlayFixture& f, StreamSettingsViewController& o,
                       const std::string& title) {
  // Gives the alert time to finish presenting before it is looked up and tapped.
  f.env.fastForwardBy(1);
  auto alert = std::dynamic_pointer_cast<ui::AlertController>(o.presentedViewController());
  ASSERT_TRUE(alert);
  for (auto& action : alert->actions()) {
    // Actions are matched by their visible title. A title that matches none taps nothing, so
    // callers check the effect afterwards.
    if (action->title() == title) f.tap(alert->viewForAction(*action));
  }
  // Lets the alert go away, so that the caller's next tap reaches the overlay again.
  f.env.fastForwardBy(1);
}

TEST(StreamSettingsViewControllerTest, RemoteFunctionsReachTheTransport) {
  OverlayFixture f;
  auto o = f.open();
  // Function tags start at 1 and the buttons are stored in tag order, hence the - 1.
  auto button = [&](int64_t tag) { return o->functionButtons()[size_t(tag - 1)]; };

  f.tap(button(StreamSettingsViewController::kFunctionShutdown));
  f.env.fastForwardBy(1);
  auto alert = std::dynamic_pointer_cast<ui::AlertController>(o->presentedViewController());
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "关机");
  EXPECT_EQ(alert->message(), "确认关闭远端设备？");
  ASSERT_EQ(alert->actions().size(), 2u);
  EXPECT_EQ(alert->actions()[0]->style(), ui::AlertActionStyle::kCancel);
  EXPECT_EQ(alert->actions()[1]->style(), ui::AlertActionStyle::kDestructive);
  // Cancelling must leave the transport untouched. The count below is taken before any confirmed
  // function runs, so zero is exact.
  chooseAlertAction(f, *o, "取消");
  EXPECT_EQ(o->presentedViewController(), nullptr);
  EXPECT_EQ(f.transport.count("vivuv_do_hotkeys_function"), 0u);
  f.tap(button(StreamSettingsViewController::kFunctionShutdown));
  chooseAlertAction(f, *o, "确认");
  f.tap(button(StreamSettingsViewController::kFunctionReboot));
  chooseAlertAction(f, *o, "确认");
  // Lock has no confirmation: the call is expected right after the tap, with no alert and no time
  // passing.
  f.tap(button(StreamSettingsViewController::kFunctionLock));
  std::vector<int64_t> hotkeys;
  for (auto& call : f.transport.calls("vivuv_do_hotkeys_function")) hotkeys.push_back(call.args[0]);
  // Shutdown sends 5, reboot 4 and lock 2, in the order of the taps. The cancelled shutdown leaves
  // no entry.
  EXPECT_EQ(hotkeys, (std::vector<int64_t>{5, 4, 2}));

  // Win+D: every key that goes down comes up, Win last.
  f.tap(button(StreamSettingsViewController::kFunctionDesktop));
  std::vector<std::vector<int64_t>> keys;
  for (auto& call : f.transport.calls("vivuv_send_keyboard_event")) keys.push_back(call.args);
  // The first number is the Windows virtual key code, 91 for the left Win key and 68 for D; the
  // second is 3 for down and 4 for up. Win has to enclose D for the shortcut to work, and a key
  // without its release would stay held on the remote side.
  EXPECT_EQ(keys,
            (std::vector<std::vector<int64_t>>{{91, 3, 8}, {68, 3, 8}, {68, 4, 8}, {91, 4, 8}}));
  // Remote functions go straight to the transport, even though this delegate handles messages.
  EXPECT_TRUE(f.delegate->reports.empty());
}

TEST(StreamSettingsViewControllerTest, InputTypeGoesToTheDelegateOrElseTheTransport) {
  for (bool handled : {true, false}) {
    // In the second round the delegate exists but claims no message, which is what sends the
    // change to the transport.
    OverlayFixture f(handled ? testing::RecordingStreamSettingsDelegate::all()
                             : std::set<Message>{});
    f.storeSettings([](Settings& s) { s.setMouseInputType(StreamMouseInputTypeHid); });
    auto o = f.open();
    EXPECT_EQ(o->inputModeButton()->currentTitle(), "HID模式");
    f.tap(o->inputModeButton());
    // The overlay's own value and title change in both rounds, whoever receives the new type: from
    // the stored HID type to 1, the API type.
    EXPECT_EQ(o->mouseInputType(), 1);
    EXPECT_EQ(o->inputModeButton()->currentTitle(), "API模式");
    EXPECT_FALSE(o->inputModeButton()->isSelected());
    if (handled) {
      EXPECT_EQ(f.takeReports(), Reports{"mouseInputTypeChanged 1"});
      // The two receivers exclude each other. If both were told, the remote side could get the
      // same change twice.
      EXPECT_EQ(f.transport.count("vivuv_update_keymouse"), 0u);
    } else {
      ASSERT_EQ(f.transport.count("vivuv_update_keymouse"), 1u);
      EXPECT_EQ(f.transport.lastCall("vivuv_update_keymouse")->args[0], 1);
    }
  }
}

TEST(StreamSettingsViewControllerTest, MonitorAndPrivacyFollowTheSessionRecord) {
  // Collects the first argument of each call so far. Calls from both overlays add up, because they
  // share the fixture's transport.
  auto monitors = [](OverlayFixture& f) {
    std::vector<int64_t> out;
    for (auto& call : f.transport.calls("vivuv_switch_monitor_capture"))
      out.push_back(call.args[0]);
    return out;
  };
  auto blanks = [](OverlayFixture& f) {
    std::vector<int64_t> out;
    for (auto& call : f.transport.calls("vivuv_black_remote_screen")) out.push_back(call.args[0]);
    return out;
  };
  // Turned from tags into indices once, for all the lookups below.
  const auto switchScreen = StreamSettingsViewController::kFunctionSwitchScreen - 1;
  const auto privacy = StreamSettingsViewController::kFunctionPrivacyScreen - 1;
  for (bool withRecord : {true, false}) {
    SCOPED_TRACE(withRecord ? "with a session record" : "without one");
    OverlayFixture f;
    // The record outlives each overlay. Both overlays get the same pointer, so what the first one
    // writes is what the second one starts from. With null, each starts afresh.
    auto session = withRecord ? std::make_shared<StreamSettingsSessionState>() : nullptr;
    auto first = f.open(session);
    f.tap(first->functionButtons()[switchScreen]);
    f.tap(first->functionButtons()[privacy]);
    EXPECT_TRUE(first->functionButtons()[privacy]->isSelected());
    // The two states have icons of their own, and the pixel width is used to tell that the one for
    // the active state is shown.
    EXPECT_EQ(first->functionButtons()[privacy]->currentImage()->pixelWidth(),
              StreamSettingsViewController::privacyScreenOnImage().pixelWidth());
    f.tap(first->closeButton());
    f.env.fastForwardBy(1);

    auto second = f.open(session);
    EXPECT_EQ(second->privacyScreenEnabled(), withRecord);
    // The first overlay went from screen 1 to 2. With a record the second one opens on 2 with the
    // privacy screen on; without one it is back at 1 with it off.
    EXPECT_EQ(second->currentScreenIndex(), withRecord ? 2 : 1);
    EXPECT_EQ(second->functionButtons()[privacy]->isSelected(), withRecord);
    f.tap(second->functionButtons()[switchScreen]);
    f.tap(second->functionButtons()[privacy]);
    if (withRecord) {
      // From screen 2 the next switch wraps round to 1, and the privacy screen goes from 1 to 0.
      // The record then holds the starting values again.
      EXPECT_EQ(monitors(f), (std::vector<int64_t>{2, 1}));
      EXPECT_EQ(blanks(f), (std::vector<int64_t>{1, 0}));
      EXPECT_FALSE(session->privacyScreenEnabled);
      EXPECT_EQ(session->currentScreenIndex, 1);
    } else {
      // The second overlay knows nothing of the first, so it repeats the same requests: screen 2
      // and privacy on.
      EXPECT_EQ(monitors(f), (std::vector<int64_t>{2, 2}));
      EXPECT_EQ(blanks(f), (std::vector<int64_t>{1, 1}));
    }
  }
}

TEST(StreamSettingsViewControllerTest, MetricsStripTakesTheDelegatesEntriesElseTheTransport) {
  OverlayFixture f;
  f.transport.fireStreamEvent(0);  // nothing: no session yet
  _StreamParams params{};
  // Connecting gives the transport a session, so that its network figures can stand in for missing
  // delegate entries. It is closed again at the end of the test.
  ASSERT_EQ(f.transport.functions().vivuv_connect(&params), 0);
  auto o = f.open();
  // Sets all the sources the strip can read and lets one tick pass. Each call replaces the values
  // of the one before, so no case inherits an entry.
  auto show = [&](base::Value metrics, NetInfo info, uint32_t rtt, int rttResult) {
    f.delegate->metrics = std::move(metrics);
    f.transport.setNetInfo(info);
    f.transport.setRtt(rtt, 0, rttResult);
    f.env.fastForwardBy(1);  // one tick
  };
  // Up to 20 ms is green, 21 to 50 amber and 51 or more red, so the cases sit on both sides of
  // each limit. A negative delay counts as 0 and is green.
  struct DelayCase {
    int delay;
    gfx::Color colour;
  } delays[] = {{20, gfx::Color::fromRGBA(0.19, 0.75, 0.50)},
                {21, gfx::Color::fromRGBA(0.96, 0.71, 0.22)},
                {50, gfx::Color::fromRGBA(0.96, 0.71, 0.22)},
                {51, gfx::Color::fromRGBA(1.00, 0.29, 0.20)},
                {-4, gfx::Color::fromRGBA(0.19, 0.75, 0.50)}};
  for (const DelayCase& c : delays) {
    show({{"delay", c.delay}}, {}, 0, 0);
    // Mirrors the clamp: -4 is expected as "0 ms", while 20 stays "20 ms".
    EXPECT_EQ(o->delayValueLabel()->text(), (c.delay < 1 ? 0 : c.delay) == 0
                                                ? std::string("0 ms")
                                                : std::to_string(c.delay) + " ms");
    EXPECT_EQ(o->delayValueLabel()->textColor(), c.colour) << c.delay;
  }
  // No delay entry: the round-trip time when valid, then the record's.
  show(base::Value::object(), {}, 33, 1);
  EXPECT_EQ(o->delayValueLabel()->text(), "33 ms");
  // The last argument says whether the measured time is valid. Here it is 0, so 99 is ignored, and
  // the empty record leaves 0.
  show(base::Value::object(), {}, 99, 0);
  EXPECT_EQ(o->delayValueLabel()->text(), "0 ms");
  NetInfo withRtt{};
  withRtt.rtt = 57;
  show(base::Value::object(), withRtt, 0, 0);
  EXPECT_EQ(o->delayValueLabel()->text(), "57 ms");

  // Bytes are divided by 1024 and rounded to the nearest whole number: 1535 gives 1.499 and shows
  // 1, 1537 gives 1.501 and shows 2. Anything above zero shows at least 1, so 500 bytes, or 0.49,
  // doesn't look like a stopped stream.
  struct SpeedCase {
    uint32_t bytesPerSecond;
    const char* text;
  } speeds[] = {{2048, "2 k/s"}, {500, "1 k/s"},  {1, "1 k/s"},
                {0, "0 k/s"},    {1535, "1 k/s"}, {1537, "2 k/s"}};
  for (const SpeedCase& c : speeds) {
    NetInfo info{};
    info.receiveBytesPerSecond = c.bytesPerSecond;
    info.lostPackets = 7;
    show(base::Value::object(), info, 0, 0);
    EXPECT_EQ(o->speedValueLabel()->text(), c.text) << c.bytesPerSecond;
    // The delegate sends no loss entry in these cases, so the 7 has to come from the transport's
    // record.
    EXPECT_EQ(o->packetValueLabel()->text(), "7");
  }

  // The delegate's entries win when they have the right kind; wrong kinds fall back.
  show({{"status", "中继"}, {"fps", 59.9}, {"speed", 12.6}, {"loss", 3}}, {}, 0, 0);
  EXPECT_EQ(o->statusValueLabel()->text(), "中继");
  // Frames are cut to a whole number, 59.9 to 59, while the speed is rounded, 12.6 to 13. The
  // delegate's speed is in k/s already and isn't divided by 1024.
  EXPECT_EQ(o->fpsValueLabel()->text(), "59 fps");
  EXPECT_EQ(o->speedValueLabel()->text(), "13 k/s");
  EXPECT_EQ(o->packetValueLabel()->text(), "3");
  // A number for the status and strings for frames and delay are the wrong kinds, so they count as
  // missing, even though "30" and "9" could be parsed. A negative loss shows as 0.
  show({{"status", 5}, {"fps", "30"}, {"delay", "9"}, {"loss", -2}}, {}, 0, 0);
  EXPECT_EQ(o->statusValueLabel()->text(), "直连");
  EXPECT_EQ(o->fpsValueLabel()->text(), "60 fps");  // the stored frame rate
  EXPECT_EQ(o->delayValueLabel()->text(), "0 ms");
  EXPECT_EQ(o->packetValueLabel()->text(), "0");

  // Once the session ended, the strip says so and shows nothing as live, whatever the transport
  // still has from the last moments.
  show({{"status", "已断开"}, {"fps", 0}, {"ended", true}}, withRtt, 33, 1);
  EXPECT_EQ(o->statusValueLabel()->text(), "已断开");
  // The transport still offers a valid 33 ms and a record with 57, so the dashes show that the
  // ended flag beats both fallbacks.
  EXPECT_EQ(o->fpsValueLabel()->text(), "-- fps");
  EXPECT_EQ(o->delayValueLabel()->text(), "-- ms");
  EXPECT_EQ(o->speedValueLabel()->text(), "-- k/s");

  // The strip refreshes every second while shown and stops when the overlay goes.
  size_t before = f.transport.count("vivuv_get_net_info");
  f.env.fastForwardBy(3);
  // One read per second, so three seconds add exactly three. A second timer left running would add
  // more.
  EXPECT_EQ(f.transport.count("vivuv_get_net_info"), before + 3);
  f.tap(o->closeButton());
  f.env.fastForwardBy(1);
  // The count is taken again after the dismissal, so that a tick during the closing second isn't
  // mistaken for one from a timer still running.
  before = f.transport.count("vivuv_get_net_info");
  f.env.fastForwardBy(5);
  EXPECT_EQ(f.transport.count("vivuv_get_net_info"), before);
  f.transport.functions().vivuv_close();
}

TEST(StreamSettingsViewControllerTest, WorksWithoutStoredSettingsOrADelegate) {
  OverlayFixture f;  // no current service
  auto o = f.open();
  Settings defaults;
  EXPECT_EQ(o->touchMode(), defaults.touchMode());
  EXPECT_EQ(o->bitrateMode(), defaults.videoQualityMode());
  EXPECT_EQ(o->customBitrateMbps(), defaults.customBitrateMbps());
  // With nothing stored the 60 pill stands for the choice, while the strip below shows the
  // automatic rate that Settings works out.
  EXPECT_EQ(o->frameRateValue(), 60);
  EXPECT_EQ(o->fpsValueLabel()->text(),
            std::to_string(Settings::automaticFrameRateValue()) + " fps");
  EXPECT_EQ(o->delayValueLabel()->text(), "0 ms");
  f.tap(o->bitrateButtons()[k8M]);
  EXPECT_EQ(f.takeReports(), Reports{"bitrateAs8M"});

  // Dropping the fixture's pointer destroys the delegate while the overlay is still on screen. The
  // taps that follow must still change the overlay's state, with nobody there to be told.
  f.delegate.reset();  // the overlay holds its delegate weakly
  f.tap(o->bitrateButtons()[kAuto]);
  f.tap(o->shockButton());
  EXPECT_EQ(o->bitrateMode(), StreamVideoQualityModeAutomatic);
  EXPECT_TRUE(o->bitrateButtons()[kAuto]->isSelected());
  EXPECT_FALSE(o->bitrateButtons()[k8M]->isSelected());
  EXPECT_EQ(o->impactFeedbackEnabled(), !defaults.impactFeedbackEnabled());
}

TEST(StreamSettingsViewControllerTest, ShowsTheStoredChoicesAndTheKeyboardState) {
  OverlayFixture f;
  // Set before the overlay opens, because its keyboard button is expected to show this state from
  // the start.
  f.delegate->keyboardVisible = true;
  f.storeSettings([](Settings& s) {
    s.setTouchMode(StreamTouchModeNativeTouch);
    s.setFramerate(90);
    s.setVideoQualityMode(StreamVideoQualityModeAutomatic);
    s.setCustomBitrateMbps(80);
    s.setTouchVirtualMouseEnabled(true);
  });
  auto o = f.open();
  EXPECT_TRUE(o->tabletModeSwitch()->isOn());
  EXPECT_TRUE(o->touchVirtualMouseSwitch()->isOn());
  // There is no pill for 90 frames, so the stored value falls back to 60, the pill at index 2.
  EXPECT_EQ(o->frameRateValue(), 60);
  EXPECT_TRUE(o->frameButtons()[2]->isSelected());
  // The stored 80 lies above the highest custom rate and is brought down to 50.
  EXPECT_EQ(o->customBitrateMbps(), 50);
  EXPECT_TRUE(o->isVirtualKeyboardVisible());
  EXPECT_TRUE(o->keyboardToggleButton()->isSelected());
  EXPECT_DOUBLE_EQ(o->keyboardSelectButton()->alpha(), 1.0);
  // The slider may be enabled in custom mode alone, and the stored mode here is automatic.
  EXPECT_FALSE(o->customBitrateSlider()->isEnabled() &&
               o->bitrateMode() != StreamVideoQualityModeCustom);
  // Help for the pointer gestures.
  f.tap(o->pointerModeButton());
  // The help button is hidden in touch mode, so the overlay has to be in pointer mode before this
  // tap can reach it.
  f.tap(o->mouseHelpButton());
  f.env.fastForwardBy(1);
  auto alert = std::dynamic_pointer_cast<ui::AlertController>(o->presentedViewController());
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "手势教程");
  EXPECT_EQ(alert->message(),
            "指针模式：\n• 单指滑动移动鼠标\n• 单指点击左键\n• 双指点击右键\n• 双指上下滑动滚轮\n"
            "• 长按后拖动为拖拽\n• 三指长按 1 秒显示键盘");
  ASSERT_EQ(alert->actions().size(), 1u);
  EXPECT_EQ(alert->actions()[0]->title(), "关闭");
}

}  // namespace
}  // namespace farview
