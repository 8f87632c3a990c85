// The self-test host screens in a 1280 x 720 landscape window, under virtual time, with a fresh
// container and plan library.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/Bundle.h"
#include "base/KeyValueStore.h"
#include "base/NotificationCenter.h"
#include "base/test/TaskEnvironment.h"
#include "ferrolink/RecordingTransport.h"
#include "kit/AppNavigationController.h"
#include "shell/AppDelegate.h"
#include "shell/selftest/ComputerKeyboardSelfTestHostViewController.h"
#include "shell/selftest/KeyboardEditorSelfTestHostViewController.h"
#include "shell/selftest/KeyboardEditorSelfTestPlans.h"
#include "shell/selftest/StreamVisualSelfTestHostViewController.h"
#include "stream/editor/StreamKeyboardLayoutEditorViewController.h"
#include "stream/editor/VirtualControlLayoutEditorViewController.h"
#include "stream/input/StreamInputCodes.h"
#include "stream/menus/StreamSettingsViewController.h"
#include "stream/plans/VirtualControlLayoutStore.h"
#include "stream/plans/testing/ScopedPlanLibrary.h"
#include "stream/session/TransportLibrary.h"
#include "stream/settings/Settings.h"
#include "ui/app/Application.h"
#include "ui/controller/NavigationBar.h"
#include "ui/test/GoldenImage.h"
#include "ui/testing/EventDriver.h"
#include "ui/testing/ScopedApplication.h"
#include "ui/view/Screen.h"
#include "ui/view/Window.h"

namespace farview {
namespace {

using ferrolink::testing::RecordingTransport;

// A build whose compiler cache rewrites source paths leaves __FILE__ relative to the build
// folder; the source tree is then found from the resources folder beside it.
std::filesystem::path selfTestGolden(const std::string& name) {
  std::filesystem::path here = std::filesystem::path(__FILE__).parent_path();
  if (!std::filesystem::exists(here / "testdata")) {
    // Reached when the path in __FILE__ does not lead to the test data from the current folder.
    here = base::Bundle::mainBundle()->bundlePath().parent_path() / "app" / "shell" / "selftest";
  }
  return here / "testdata" / name;
}

// Gives each test a window, a touch driver, a recording transport and virtual time. Members are
// built in the order they are declared and destroyed in reverse, and that order matters: the
// driver needs the window, and the driver's setup needs both the driver and the task environment.
class SelfTestHostFixture : public ::testing::Test {
 protected:
  static constexpr gfx::Rect kScreen{0, 0, 1280, 720};

  // The window already exists when this body runs, built with the same rectangle as the screen.
  // Clearing the insets lets the tests measure frames from the window's edges; the hotspot test
  // sets its own insets later.
  SelfTestHostFixture() {
    ui::Screen::mainScreen()->setBounds(kScreen);
    ui::Screen::mainScreen()->setScale(1);
    window_->setSafeAreaInsets({});
  }

  // Stored settings and the selected plan are kept under keys that end in this id, such as
  // "Settings_stream.visual.selftest", so it has to be set before anything is read or stored.
  void setServiceId(const std::string& serviceId) {
    base::KeyValueStore::defaultStore()->setString(serviceId, DLCCurrentConnectServiceId);
  }
  void show(std::shared_ptr<ui::ViewController> root) {
    window_->setRootViewController(std::move(root));
    window_->makeKeyAndVisible();
    settle();
  }
  // The first layout gives views their frames, the virtual second lets queued work and animations
  // run, and the second layout covers views which that work added. An editor opened on the next
  // turn of the main queue is therefore in place when this returns.
  void settle() {
    window_->layoutIfNeeded();
    env_.fastForwardBy(1);
    window_->layoutIfNeeded();
  }
  // Sends a touch at the middle of the view in window coordinates, so the event goes the way a
  // real one does and reaches whatever lies at that point. A view at (35, 25) sized 39 by 25 that
  // fills from the window's corner is touched at (54.5, 37.5).
  void tap(const std::shared_ptr<ui::View>& view) {
    gfx::Rect frame = view->convertRect(view->bounds(), nullptr);
    driver_.tap({frame.midX(), frame.midY()});
    settle();
  }
  void expectGolden(const std::string& name) {
    auto image = window_->snapshot();
    // A failed ASSERT leaves only this helper, so the calling test carries on after it.
    ASSERT_TRUE(image);
    ui::test::expectMatchesGoldenFile(*image, selfTestGolden(name));
  }

  base::test::TaskEnvironment env_;
  ui::testing::ScopedApplication app_;
  testing::ScopedPlanLibrary library_;
  RecordingTransport transport_;
  // Sends the program's transport calls to the recorder for the length of a test, so keys can be
  // checked without a connection.
  ScopedTransport scopedTransport_{RecordingTransport::functions()};
  std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>(kScreen);
  ui::testing::EventDriver driver_{window_};
  // An initializer that exists for its side effect: it runs right after driver_ is built, so every
  // test starts with a driver whose waits move the virtual clock instead of taking real time. It
  // must stay declared after driver_.
  int driverReady_ = [this] {
    driver_.setTimeAdvancer([this](double s) { env_.fastForwardBy(s); });
    return 0;
  }();
};

// ---- The key-layout editor's host, opened as the mode opens it

class KeyboardEditorSelfTestTest : public SelfTestHostFixture {
 protected:
  // The mode's start on a window of our own.
  std::shared_ptr<KeyboardEditorSelfTestHostViewController> start() {
    // The delegate gets the fixture's window before the mode starts, so the mode's screens appear
    // where the driver taps and the snapshots are taken.
    delegate_->setWindow(window_);
    setServiceId("keyboard.editor.selftest");
    delegate_->showKeyboardEditorSelfTest();
    settle();
    auto root = std::dynamic_pointer_cast<ui::NavigationController>(window_->rootViewController());
    // ASSERT macros need a function that returns void, so this one records the failure and returns
    // null, and the callers assert on the result.
    EXPECT_TRUE(root);
    return root ? std::dynamic_pointer_cast<KeyboardEditorSelfTestHostViewController>(
                      root->viewControllers().front())
                : nullptr;
  }
  // Returns null when nothing is presented, when the navigation stack is empty, or when its first
  // screen is of another type. The tests use it both to find the editor and to show that none is
  // open.
  static std::shared_ptr<StreamKeyboardLayoutEditorViewController> editorOver(
      const std::shared_ptr<ui::ViewController>& host) {
    auto navigation =
        std::dynamic_pointer_cast<ui::NavigationController>(host->presentedViewController());
    if (!navigation || navigation->viewControllers().empty()) return nullptr;
    return std::dynamic_pointer_cast<StreamKeyboardLayoutEditorViewController>(
        navigation->viewControllers().front());
  }

  std::shared_ptr<AppDelegate> delegate_ = std::make_shared<AppDelegate>();
};

// Covers the choice of source plan. With no selection, or with the default plan selected, the
// editor gets the preview plan and its 16 + 10 = 26 items; a plan of the user's is opened as it
// is, here with 1 item.
TEST_F(KeyboardEditorSelfTestTest, OpensOnThePreviewPlanOrACopyOfTheSelectedPlan) {
  struct Case {
    const char* name;
    std::function<void()> select;
    std::string expectedIdentifier;
    size_t expectedItems;
  };
  auto userPlan = std::make_shared<VirtualControlLayoutPlan>();
  userPlan->setIdentifier("user-plan");
  userPlan->setName("我的方案");
  userPlan->setControlItems(VirtualControlItemList{VirtualControlItem::itemWithIdentifier(
      "key_q", 0, std::nullopt, gfx::Rect{0.1, 0.1, 0.1, 0.1})});
  const std::vector<Case> cases = {
      {"nothing selected", [] {}, KeyboardEditorSelfTestPreviewPlanIdentifier, 26},
      {"the default plan selected",
       [] { KeyboardPlanStore::selectPlanIdentifier(VirtualControlLayoutPlan::kDefaultPlanIdentifier); },
       KeyboardEditorSelfTestPreviewPlanIdentifier, 26},
      {"a plan of the user's", [&] { KeyboardPlanStore::upsertPlan(userPlan.get(), true); },
       "user-plan", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one store, so a selection left by an earlier case has to go before the next
    // one makes its own.
    base::KeyValueStore::defaultStore()->removeValueForKey(
        VirtualControlLayoutStore::selectedPlanStorageKey());
    setServiceId("keyboard.editor.selftest");
    c.select();
    // This host has no handler, so its automatic opening does nothing and the editor found below
    // can only come from the explicit call.
    auto host = std::make_shared<KeyboardEditorSelfTestHostViewController>();
    show(host);
    delegate_->presentKeyboardEditorSelfTestFromViewController(host);
    settle();
    auto editor = editorOver(host);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->sourcePlan()->identifier(), c.expectedIdentifier);
    ASSERT_TRUE(editor->sourcePlan()->controlItems());
    EXPECT_EQ(editor->sourcePlan()->controlItems()->size(), c.expectedItems);
    EXPECT_EQ(host->presentedViewController()->modalPresentationStyle(),
              ui::ModalPresentationStyle::kFullScreen);
    auto presented =
        std::dynamic_pointer_cast<ui::NavigationController>(host->presentedViewController());
    // The pointer above has the general navigation type; this checks that the app's own subclass
    // is the one presented.
    EXPECT_TRUE(std::dynamic_pointer_cast<AppNavigationController>(presented));

    // Already presenting: a second request changes nothing.
    delegate_->presentKeyboardEditorSelfTestFromViewController(host);
    settle();
    EXPECT_EQ(host->presentedViewController(), presented);
    // Closes the editor so the next case starts with a new host and nothing presented.
    host->dismiss(false);
    settle();
  }
  delegate_->presentKeyboardEditorSelfTestFromViewController(nullptr);  // no host: nothing
}

// A failed write must not lose work: the editor stays open with the new name in its plan, an alert
// explains the failure, and the library does not take the name.
TEST_F(KeyboardEditorSelfTestTest, ASaveThatFailsKeepsTheEditorOpenAndSaysSo) {
  auto host = start();
  ASSERT_TRUE(host);
  auto editor = editorOver(host);
  ASSERT_TRUE(editor);
  VirtualControlLayoutStore::setWritesFailForTesting(true);
  editor->completeSaveWithRequestedName("存不下");
  settle();
  // Turned off before the first assertion that follows, because a failed ASSERT returns at once
  // and would leave writes failing for later tests.
  VirtualControlLayoutStore::setWritesFailForTesting(false);
  EXPECT_EQ(editorOver(host), editor) << "the editor stays";
  auto alert = std::dynamic_pointer_cast<ui::AlertController>(editor->presentedViewController());
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "保存失败");
  EXPECT_EQ(alert->message(), "保存方案失败");
  EXPECT_EQ(editor->editingPlan()->name(), "存不下") << "with its edits";
  EXPECT_NE(KeyboardPlanStore::currentPlan()->name(), "存不下");
}

// Follows the whole cycle: automatic opening, save, return to the host, and a second opening from
// the button. The second opening has to start from what was saved and not from a newly built
// preview plan, which would hold 26 items instead of 10.
TEST_F(KeyboardEditorSelfTestTest, OpensOnceByItselfThenFromItsButtonAndSavesIntoTheLibrary) {
  auto host = start();
  ASSERT_TRUE(host);
  EXPECT_TRUE(host->hasPresentedInitialEditor());
  auto editor = editorOver(host);
  ASSERT_TRUE(editor) << "the editor opens by itself on first appearance";

  editor->completeSaveWithRequestedName("手柄");
  settle();
  EXPECT_FALSE(host->presentedViewController()) << "a save closes the editor";
  // The host's flag was set at its first appearance, so coming back to it does not start another
  // opening.
  EXPECT_FALSE(editorOver(host)) << "and the host does not open it again by itself";
  EXPECT_EQ(KeyboardPlanStore::selectedPlanIdentifier(), KeyboardEditorSelfTestPreviewPlanIdentifier);
  EXPECT_EQ(VirtualControlLayoutStore::selectedPlanStorageKey(),
            "VirtualControlLayoutPlanSelected_keyboard.editor.selftest");
  auto stored = KeyboardPlanStore::currentPlan();
  EXPECT_EQ(stored->identifier(), KeyboardEditorSelfTestPreviewPlanIdentifier);
  // The editor works on the plan's visible controls; the saved plan holds those ten.
  EXPECT_EQ(stored->controlItems()->size(), 10u);

  // A real touch also exercises the button's action and the handler the mode installed, which a
  // direct call to openEditorAction would partly skip.
  tap(host->openButton());
  auto reopened = editorOver(host);
  ASSERT_TRUE(reopened) << "the button opens it again";
  // Comparing the archives covers every stored field at once, where the identifier alone would
  // also match the unsaved preview plan.
  EXPECT_EQ(reopened->sourcePlan()->archivedData(), stored->archivedData())
      << "on a copy of the stored plan";
}

// With no handler set, the host stays uncovered and can be compared with its picture. The button
// is centred, so at 220 wide its middle is at 1280 / 2 = 640 and it runs from 530 to 750.
TEST_F(KeyboardEditorSelfTestTest, HostLooksAsDrawnBeforeItsEditorOpens) {
  auto host = std::make_shared<KeyboardEditorSelfTestHostViewController>();
  show(host);
  EXPECT_EQ(host->view()->accessibilityIdentifier(), "keyboardEditorSelfTest.host");
  EXPECT_EQ(host->openButton()->frame().size, (gfx::Size{220, 54}));
  EXPECT_EQ(host->openButton()->frame().midX(), 640);
  EXPECT_EQ(host->titleLabel()->text(), "键位编辑自测");
  EXPECT_TRUE(host->hasPresentedInitialEditor()) << "without a handler the first opening is spent";
  expectGolden("keyboard-editor-host.png");
}

// ---- The plan-settings editor, started as the mode starts it

TEST_F(SelfTestHostFixture, PlanSettingsEditorStaysAndStoresNothing) {
  auto delegate = std::make_shared<AppDelegate>();
  delegate->setWindow(window_);
  delegate->showKeyboardPlanSettingsSelfTest();
  settle();
  // Here the editor sits at the bottom of the window's own navigation stack and is not presented
  // over a host, so there is no screen beneath it to return to.
  auto navigation = std::dynamic_pointer_cast<AppNavigationController>(window_->rootViewController());
  ASSERT_TRUE(navigation);
  EXPECT_FALSE(navigation->isNavigationBarHidden());
  auto editor = std::dynamic_pointer_cast<VirtualControlLayoutEditorViewController>(
      navigation->topViewController());
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->sourcePlan()->identifier(), KeyboardPlanSettingsSelfTestPlanIdentifier);

  // Archives each plan in order, so a plan that was added, removed, moved or edited makes the two
  // lists differ.
  const auto plans = [] {
    std::vector<std::optional<std::vector<uint8_t>>> stored;
    for (const auto& plan : KeyboardPlanStore::allPlans()) stored.push_back(plan->archivedData());
    return stored;
  };
  const auto before = plans();
  // Kept beside the plan list because a save could leave the plans alone and still change which
  // one is selected.
  const std::string selected = KeyboardPlanStore::selectedPlanIdentifier();
  // A save, then a cancel, through the bar as a person taps them.
  for (const auto& item : {editor->saveItem(), editor->cancelItem()}) {
    // Looks up the view the bar made for the item, so the tap also tests the link from the bar to
    // the editor.
    auto button = navigation->navigationBar()->viewForItem(*item);
    ASSERT_TRUE(button);
    tap(button);
    EXPECT_EQ(plans(), before);
    EXPECT_EQ(KeyboardPlanStore::selectedPlanIdentifier(), selected);
    EXPECT_EQ(window_->rootViewController(), navigation);
    // Neither button may close this editor, and the cancel in the second round only has something
    // to act on because the save in the first left it in place.
    EXPECT_EQ(navigation->topViewController(), editor) << "the window's own editor stays";
  }
}

// ---- The stream screen stand-in behind the settings overlay

class StreamVisualSelfTestTest : public SelfTestHostFixture {
 protected:
  // The host_ member is already built when this body runs, but its view is loaded later by each
  // test, with the id in place by then.
  StreamVisualSelfTestTest() { setServiceId("stream.visual.selftest"); }
  // Reads the raw bytes under the written-out key first, because getStoredSettings() alone would
  // not show which service the settings were stored for.
  std::shared_ptr<Settings> stored() const {
    auto bytes = base::KeyValueStore::defaultStore()->getDataForKey("Settings_stream.visual.selftest");
    EXPECT_TRUE(bytes) << "stored under the mode's own service";
    return Settings::getStoredSettings();
  }
  // Null when nothing is presented or when the presented screen is of another type.
  std::shared_ptr<StreamSettingsViewController> overlay() const {
    return std::dynamic_pointer_cast<StreamSettingsViewController>(host_->presentedViewController());
  }

  std::shared_ptr<StreamVisualSelfTestHostViewController> host_ =
      std::make_shared<StreamVisualSelfTestHostViewController>();
};

TEST_F(StreamVisualSelfTestTest, StartingValuesReplaceWhatAnEarlierRunStored) {
  // The values the host is expected to reset are seeded with different ones, such as bitrate 20
  // against 5, frame rate 120 against 60 and mouse input type 1 against 2. A host that wrote
  // nothing would therefore fail. The width is seeded to show the opposite, that it is left alone.
  auto earlier = std::make_shared<Settings>();
  earlier->setTouchMode(StreamTouchModePad);
  earlier->setDisplayMode(StreamDisplayModeStretch);
  earlier->setVideoQualityMode(StreamVideoQualityMode20Mbps);
  earlier->setBitrate(20);
  earlier->setFramerate(120);
  earlier->setImpactFeedbackEnabled(true);
  earlier->setTouchVirtualMouseEnabled(true);
  earlier->setMouseInputType(1);
  earlier->setWidth(2560);
  ASSERT_TRUE(earlier->storeSettings());

  show(host_);
  auto settings = stored();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->touchMode(), StreamTouchModeTouch);
  EXPECT_EQ(settings->displayMode(), StreamDisplayModeNormal);
  EXPECT_EQ(settings->videoQualityMode(), StreamVideoQualityModeCustom);
  EXPECT_EQ(settings->customBitrateMbps(), 5);
  EXPECT_EQ(settings->bitrate(), 5);
  EXPECT_EQ(settings->framerate(), 60);
  EXPECT_FALSE(settings->impactFeedbackEnabled());
  EXPECT_FALSE(settings->touchVirtualMouseEnabled());
  EXPECT_EQ(settings->mouseInputType(), 2);
  // A host that stored a brand new settings object instead of updating the stored one would lose
  // this value.
  EXPECT_EQ(settings->width(), 2560) << "what the host does not hold stays as stored";
}

// Each row makes a choice on a host and then checks the settings read back from storage, not the
// host's own state. The codes are plain numbers, so a change to a stored value is noticed.
TEST_F(StreamVisualSelfTestTest, EachChoiceIsStoredAsTheStreamScreenStoresIt) {
  using Host = StreamVisualSelfTestHostViewController;
  struct Row {
    const char* name;
    std::function<void(Host&)> choose;
    std::function<void(const Settings&)> check;
  };
  // The returned check runs after this call has ended, so it captures the mode and rate by value;
  // references would dangle.
  auto bitrate = [](int64_t mode, int64_t mbps) {
    return [=](const Settings& s) {
      EXPECT_EQ(s.videoQualityMode(), mode);
      EXPECT_EQ(s.bitrate(), mbps);
    };
  };
  // For a custom rate both fields must agree, the custom value and the bitrate in force.
  auto custom = [](int64_t mbps) {
    return [=](const Settings& s) {
      EXPECT_EQ(s.videoQualityMode(), StreamVideoQualityModeCustom);
      EXPECT_EQ(s.customBitrateMbps(), mbps);
      EXPECT_EQ(s.bitrate(), mbps);
    };
  };
  auto frames = [](int64_t fps) { return [=](const Settings& s) { EXPECT_EQ(s.framerate(), fps); }; };
  auto touch = [](int64_t mode) { return [=](const Settings& s) { EXPECT_EQ(s.touchMode(), mode); }; };
  // Custom rates are held between 1 and 50: 12 stays 12, 0 becomes 1 and 80 becomes 50. The 5M and
  // 10M choices are stored as custom rates and have no mode of their own. The "normal", "60 fps"
  // and "touch" rows first pick something else, because those are the starting values and a choice
  // that did nothing would otherwise pass.
  const std::vector<Row> rows = {
      {"auto", [](Host& h) { h.bitrateAsAuto(); }, bitrate(3001, 0)},
      {"2M", [](Host& h) { h.bitrateAs2M(); }, bitrate(3002, 2)},
      {"8M", [](Host& h) { h.bitrateAs8M(); }, bitrate(3003, 8)},
      {"20M", [](Host& h) { h.bitrateAs20M(); }, bitrate(3004, 20)},
      {"custom 12", [](Host& h) { h.bitrateAsCustomMbps(12); }, custom(12)},
      {"custom 0", [](Host& h) { h.bitrateAsCustomMbps(0); }, custom(1)},
      {"custom 80", [](Host& h) { h.bitrateAsCustomMbps(80); }, custom(50)},
      {"5M", [](Host& h) { h.bitrateAs5M(); }, custom(5)},
      {"10M", [](Host& h) { h.bitrateAs10M(); }, custom(10)},
      {"stretch", [](Host& h) { h.displayModeStretch(); },
       [](const Settings& s) { EXPECT_EQ(s.displayMode(), 4001); }},
      {"normal", [](Host& h) { h.displayModeStretch(); h.displayModeNormal(); },
       [](const Settings& s) { EXPECT_EQ(s.displayMode(), 4002); }},
      {"auto fps", [](Host& h) { h.framesAsAutoFPS(); }, frames(0)},
      {"30 fps", [](Host& h) { h.framesAs30FPS(); }, frames(30)},
      {"60 fps", [](Host& h) { h.framesAs120FPS(); h.framesAs60FPS(); }, frames(60)},
      {"120 fps", [](Host& h) { h.framesAs120FPS(); }, frames(120)},
      {"pad", [](Host& h) { h.mouseModePad(); }, touch(1002)},
      {"touch", [](Host& h) { h.mouseModePad(); h.mouseModeTouch(); }, touch(1001)},
      {"native touch", [](Host& h) { h.mouseModeNativeTouch(); }, touch(1003)},
      {"virtual mouse", [](Host& h) { h.touchVirtualMouseEnabledChanged(true); },
       [](const Settings& s) { EXPECT_TRUE(s.touchVirtualMouseEnabled()); }},
      {"haptics", [](Host& h) { h.impactFeedback(true); },
       [](const Settings& s) { EXPECT_TRUE(s.impactFeedbackEnabled()); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Only the view is loaded and no window is involved, so storing a choice must not depend on
    // the host being on screen.
    auto host = std::make_shared<Host>();
    host->loadViewIfNeeded();
    row.choose(*host);
    auto settings = stored();
    ASSERT_TRUE(settings);
    row.check(*settings);
  }
}

// Checks both directions: each listed message must be answered and each message outside the list
// must be refused. The overlay can then tell from implements() what this host supports.
TEST_F(StreamVisualSelfTestTest, AnswersOnlyWhatItImplements) {
  using M = StreamSettingsDelegate::Message;
  const std::set<M> implemented = {
      M::kBitrateAsAuto,       M::kBitrateAs2M,          M::kBitrateAs8M,
      M::kBitrateAs20M,        M::kBitrateAsCustomMbps,  M::kBitrateAs5M,
      M::kBitrateAs10M,        M::kDisplayModeStretch,   M::kDisplayModeNormal,
      M::kFramesAsAutoFPS,     M::kFramesAs30FPS,        M::kFramesAs60FPS,
      M::kFramesAs120FPS,      M::kMouseModePad,         M::kMouseModeTouch,
      M::kMouseModeNativeTouch, M::kTouchVirtualMouseEnabledChanged, M::kImpactFeedback,
      M::kCurrentStreamMetrics, M::kIsVirtualKeyboardVisible, M::kSetVirtualKeyboardVisible,
      M::kSelectVirtualKeyboardLayout, M::kExitStreamRequested};
  // Walks the whole enum by number, so a message added later is expected to be unanswered until it
  // is put in the list.
  for (int i = 0; i < StreamSettingsDelegate::kMessageCount; ++i) {
    const M message = static_cast<M>(i);
    EXPECT_EQ(host_->implements(message), implemented.contains(message)) << i;
  }
  // There is no stream to measure, so the host reports fixed figures.
  const base::Value metrics = host_->currentStreamMetrics();
  EXPECT_EQ(metrics, (base::Value{{"status", "直连"}, {"fps", 19}, {"delay", 5}, {"speed", 814},
                                  {"loss", 0}}));
}

// The hotspots are invisible targets over icons in the background picture, so their exact place
// matters. Without insets they are measured from the window's corner, while the picture fills the
// whole window.
TEST_F(StreamVisualSelfTestTest, HotspotsSitOverTheIconsInsideTheSafeArea) {
  show(host_);
  EXPECT_EQ(host_->view()->accessibilityIdentifier(), "stream.visual.host");
  EXPECT_EQ(host_->backgroundImageView()->frame(), kScreen);
  EXPECT_TRUE(host_->backgroundImageView()->image()) << "the picture ships with the program";
  EXPECT_EQ(host_->keyboardHotspotButton()->frame(), (gfx::Rect{35, 25, 39, 25}));
  EXPECT_EQ(host_->settingsHotspotButton()->frame(), (gfx::Rect{90, 25, 34, 25}));

  // The insets are top 20 and left 44, so the keyboard hotspot moves from (35, 25) to (79, 45) and
  // the settings one from (90, 25) to (134, 45). Their sizes do not change.
  window_->setSafeAreaInsets({20, 44, 0, 44});
  settle();
  EXPECT_EQ(host_->keyboardHotspotButton()->frame(), (gfx::Rect{79, 45, 39, 25}));
  EXPECT_EQ(host_->settingsHotspotButton()->frame(), (gfx::Rect{134, 45, 34, 25}));
}

// Two taps are needed to show a toggle; one would also pass if the button only ever switched the
// flag on.
TEST_F(StreamVisualSelfTestTest, KeyboardHotspotTogglesTheFlagTheOverlayReads) {
  show(host_);
  tap(host_->keyboardHotspotButton());
  EXPECT_TRUE(host_->isVirtualKeyboardVisible());
  tap(host_->keyboardHotspotButton());
  EXPECT_FALSE(host_->isVirtualKeyboardVisible());
  EXPECT_EQ(stored()->touchMode(), StreamTouchModeTouch) << "the flag is not a stored setting";
}

// Covers the life of the overlay: one tap opens it, a further request keeps the same one, and an
// exit request closes it while the host stays in the window.
TEST_F(StreamVisualSelfTestTest, SettingsHotspotOpensTheOverlayOnceAndExitClosesIt) {
  show(host_);
  expectGolden("stream-visual-host.png");

  tap(host_->settingsHotspotButton());
  auto first = overlay();
  ASSERT_TRUE(first);
  // The cast yields the address of the host's delegate part, which is what the overlay holds and
  // which can differ from the address of the host itself.
  EXPECT_EQ(first->delegate().get(), static_cast<StreamSettingsDelegate*>(host_.get()));
  expectGolden("stream-visual-host-overlay.png");

  // Called directly and not tapped, so the request reaches the host whatever the overlay covers.
  host_->settingsHotspotTapped();
  settle();
  EXPECT_EQ(overlay(), first) << "no second overlay while one shows";

  host_->exitStreamRequested();
  settle();
  EXPECT_FALSE(host_->presentedViewController());
  EXPECT_EQ(window_->rootViewController(), host_) << "the host stays";
  for (const auto& call : transport_.calls()) {
    // Searching backwards from position 0 can only match at the very start, so npos means the name
    // does not begin with the prefix. Other transport calls are allowed; only sending is ruled
    // out.
    EXPECT_EQ(call.function.rfind("vivuv_send_", 0), std::string::npos) << call.function;
  }
}

// ---- The PC keyboard in its panel

class ComputerKeyboardSelfTestTest : public SelfTestHostFixture {
 protected:
  // Lists the recorded keyboard events in the order they were sent, each as key code and action.
  std::vector<std::tuple<int64_t, int64_t>> keys() const {
    std::vector<std::tuple<int64_t, int64_t>> out;
    for (const auto& call : transport_.calls("vivuv_send_keyboard_event")) {
      out.emplace_back(call.args[0], call.args[1]);
    }
    return out;
  }
};

// Only 2 is kept; 1 and 0 both become 3. The keyboard is checked as well as the host, since it has
// to receive the corrected value and not the one passed in.
TEST_F(ComputerKeyboardSelfTestTest, HostOSIsNormalisedAndGivenToTheKeyboard) {
  for (auto [given, expected] : {std::pair{1, 3}, {2, 2}, {3, 3}, {0, 3}}) {
    auto host = std::make_shared<ComputerKeyboardSelfTestHostViewController>(given);
    EXPECT_EQ(host->hostOS(), expected) << given;
    host->loadViewIfNeeded();
    EXPECT_EQ(host->keyboardView()->hostOS(), expected) << given;
  }
}

// The numbers follow from the panel's two constants: it starts at 720 - 245 = 475, and below the
// 42 high header the keyboard gets 245 - 42 = 203. Both host systems must give the same frames,
// and only their pictures differ.
TEST_F(ComputerKeyboardSelfTestTest, PanelFillsTheBottomWithTheKeyboardUnderItsHeader) {
  for (int64_t hostOS : {3, 2}) {
    SCOPED_TRACE(hostOS);
    auto host = std::make_shared<ComputerKeyboardSelfTestHostViewController>(hostOS);
    show(host);
    EXPECT_EQ(host->view()->accessibilityIdentifier(), "computerKeyboardSelfTest.host");
    EXPECT_EQ(host->panelView()->accessibilityIdentifier(), "computerKeyboardSelfTest.panel");
    EXPECT_EQ(host->keyboardView()->accessibilityIdentifier(), "computerKeyboardSelfTest.keyboard");
    EXPECT_EQ(host->panelView()->frame(), (gfx::Rect{0, 475, 1280, 245}));
    EXPECT_EQ(host->headerView()->frame(), (gfx::Rect{0, 0, 1280, 42}));
    EXPECT_EQ(host->keyboardView()->frame(), (gfx::Rect{0, 42, 1280, 203}));
    // Converted into the header's coordinates because the underline's frame is given in them; the
    // tab's own frame would be relative to whatever view holds it.
    const gfx::Rect tab = host->computerKeyboardTab()->convertRect(
        host->computerKeyboardTab()->bounds(), host->headerView().get());
    const gfx::Rect underline = host->underlineView()->frame();
    // The middle is worked out from converted positions, so it is compared with a tolerance for
    // floating-point rounding.
    EXPECT_DOUBLE_EQ(underline.midX(), tab.midX());
    EXPECT_EQ(underline.size, (gfx::Size{72, 2}));
    EXPECT_EQ(underline.maxY(), 36);
    EXPECT_EQ(host->closeButton()->frame(), (gfx::Rect{1280 - 12 - 30, 6, 30, 30}));
    EXPECT_TRUE(host->computerKeyboardTab()->isSelected());
    EXPECT_FALSE(host->inputMethodTab()->isSelected());
    expectGolden(hostOS == 2 ? "computer-keyboard-host-mac.png" : "computer-keyboard-host-windows.png");
  }
}

// Taps both tabs and the close button and expects no change: the selection stays, the host stays
// in the window and no key is sent.
TEST_F(ComputerKeyboardSelfTestTest, OnlyTheKeyboardReacts) {
  auto host = std::make_shared<ComputerKeyboardSelfTestHostViewController>(2);
  show(host);
  for (const auto& button : {host->inputMethodTab(), host->computerKeyboardTab(), host->closeButton()}) {
    tap(button);
  }
  EXPECT_TRUE(host->computerKeyboardTab()->isSelected());
  EXPECT_FALSE(host->inputMethodTab()->isSelected());
  EXPECT_EQ(window_->rootViewController(), host);
  EXPECT_TRUE(keys().empty());
}

// A latched key has been sent down with no matching up, so if the keyboard left the screen without
// releasing it, the other side would go on treating shift as held.
TEST_F(ComputerKeyboardSelfTestTest, ALatchedModifierComesUpWhenTheHostGoesAway) {
  auto host = std::make_shared<ComputerKeyboardSelfTestHostViewController>(3);
  show(host);
  auto keyboard = host->keyboardView();
  // The combo button comes first, because the test relies on the next tap latching the modifier.
  // The assertions below confirm it: shift is locked and a single down event was sent.
  tap(keyboard->comboButton());
  tap(keyboard->modifierButton(StreamComputerKeyboardView::kShiftKeyCode));
  ASSERT_TRUE(keyboard->isModifierLocked(StreamComputerKeyboardView::kShiftKeyCode));
  ASSERT_EQ(keys(), (std::vector<std::tuple<int64_t, int64_t>>{
                        {StreamComputerKeyboardView::kShiftKeyCode, kStreamKeyActionDown}}));

  // The local host and keyboard pointers keep both objects alive here, so the release has to come
  // from leaving the window and cannot be left to a destructor.
  window_->setRootViewController(nullptr);
  settle();
  // back() needs a list that is not empty, which the assertion on the down event has already made
  // sure of.
  EXPECT_EQ(keys().back(), std::make_tuple(int64_t{StreamComputerKeyboardView::kShiftKeyCode},
                                           int64_t{kStreamKeyActionUp}));
  EXPECT_FALSE(keyboard->isModifierLocked(StreamComputerKeyboardView::kShiftKeyCode));
}

}  // namespace
}  // namespace farview
