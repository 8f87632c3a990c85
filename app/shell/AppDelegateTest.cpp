#include "shell/AppDelegate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Bundle.h"
#include "base/Container.h"
#include "base/DispatchQueue.h"
#include "base/KeyValueStore.h"
#include "base/NotificationCenter.h"
#include "base/ProcessInfo.h"
#include "base/PropertyList.h"
#include "base/test/TaskEnvironment.h"
#include "core/Zozod.h"
#include "gfx/Color.h"
#include "shell/AppNotifications.h"
#include "shell/AppRouter.h"
#include "shell/WebBridge.h"
#include "shell/WebShellViewController.h"
#include "stream/editor/VirtualControlLayoutEditorViewController.h"
#include "shell/selftest/ComputerKeyboardSelfTestHostViewController.h"
#include "shell/selftest/KeyboardEditorSelfTestHostViewController.h"
#include "shell/selftest/StreamVisualSelfTestHostViewController.h"
#include "shell/testing/ShellTestSupport.h"
#include "stream/session/PageEventSink.h"
#include "stream/session/StreamSessionConfig.h"
#include "stream/settings/Settings.h"
#include "ui/app/Application.h"
#include "ui/app/InterfaceOrientation.h"
#include "ui/app/KeyboardManager.h"
#include "ui/controller/NavigationController.h"
#include "ui/view/Window.h"

namespace farview {
namespace {

void post(const char* name, base::Value userInfo = {}) {
  base::NotificationCenter::defaultCenter().post(name, static_cast<const void*>(nullptr),
                                                 std::move(userInfo));
}

// Records the start-up steps in the order they run, and what was already done at each.
class RecordingAppDelegate : public AppDelegate {
 public:
  std::vector<std::string> steps;
  bool zozodStartedBeforeWindow = false;

  void configureKeyboardManager() override {
    steps.push_back("keyboard");
    AppDelegate::configureKeyboardManager();
  }
  void installRotationObserver() override {
    steps.push_back("rotation observer");
    AppDelegate::installRotationObserver();
  }
  void installSessionObservers() override {
    steps.push_back("session observers");
    AppDelegate::installSessionObservers();
  }
  void configureZozodIfNeeded() override {
    steps.push_back("zozod");
    EXPECT_FALSE(window()) << "the crash reporter starts before any screen";
    AppDelegate::configureZozodIfNeeded();
  }
  void bootstrapSelfTestWindow() override {
    steps.push_back("self-test window");
    AppDelegate::bootstrapSelfTestWindow();
  }
  void showComputerKeyboardSelfTest() override {
    steps.push_back("computer keyboard");
    AppDelegate::showComputerKeyboardSelfTest();
  }
  void showStreamVisualSelfTest() override {
    steps.push_back("stream visual");
    AppDelegate::showStreamVisualSelfTest();
  }
  void showKeyboardEditorSelfTest() override {
    steps.push_back("keyboard editor");
    AppDelegate::showKeyboardEditorSelfTest();
  }
  void showKeyboardPlanSettingsSelfTest() override {
    steps.push_back("plan settings");
    AppDelegate::showKeyboardPlanSettingsSelfTest();
  }
};

class AppDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle_.writeInfo({{"ZozodAppIDString", "app-id"},
                       {"ZozodAppChannel", "desktop"},
                       {"CFBundleShortVersionString", "1.2"},
                       {"CFBundleVersion", "45"}});
    delegate_->setBundle(bundle_.bundle());
    env_.app().application().setDelegate(delegate_);
  }

  void launchWith(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "farview");
    base::ProcessInfo::processInfo().setArguments(arguments);
    EXPECT_TRUE(env_.app().application().finishLaunching());
    env_.tasks().runUntilIdle();
  }
  std::optional<std::string> currentServiceId() const {
    return base::KeyValueStore::defaultStore()->getStringForKey(DLCCurrentConnectServiceId);
  }
  unsigned mask() {
    return delegate_->supportedInterfaceOrientationsForWindow(env_.app().application(),
                                                              delegate_->window());
  }

  testing::ShellTestEnvironment env_;
  testing::TestBundle bundle_;
  std::shared_ptr<RecordingAppDelegate> delegate_ = std::make_shared<RecordingAppDelegate>();
};

TEST_F(AppDelegateTest, StartsTheServicesThenShowsTheHomePage) {
  launchWith({});

  EXPECT_EQ(delegate_->steps, (std::vector<std::string>{"keyboard", "rotation observer",
                                                        "session observers", "zozod"}));
  ui::KeyboardManager& keyboard = ui::KeyboardManager::shared();
  EXPECT_TRUE(keyboard.isEnabled());
  EXPECT_FALSE(keyboard.enableAutoToolbar());
  EXPECT_TRUE(keyboard.shouldResignOnTouchOutside());
  // The key-value store lives in the app's container.
  auto store = base::KeyValueStore::defaultStore();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->path().parent_path(), base::Container::applicationSupportDirectory());

  std::optional<zozod::Zozod::Start> start = zozod::Zozod::startRecord();
  ASSERT_TRUE(start);
  EXPECT_EQ(start->appId, "app-id");

  const std::shared_ptr<ui::Window> window = delegate_->window();
  ASSERT_TRUE(window);
  EXPECT_EQ(env_.app().application().keyWindow(), window);
  EXPECT_EQ(AppRouter::sharedRouter()->window(), window);
  auto root = AppRouter::sharedRouter()->rootNavigationController();
  ASSERT_TRUE(root);
  EXPECT_EQ(window->rootViewController(), root);
  EXPECT_TRUE(std::dynamic_pointer_cast<WebShellViewController>(root->topViewController()));
  EXPECT_EQ(PageEventSink::shared(), WebBridge::sharedBridge());
  EXPECT_FALSE(delegate_->allowRotation());
  EXPECT_EQ(window->interfaceOrientation(), ui::InterfaceOrientation::kPortrait);
}

// A preferences file the library under the defaults used to abort on (a NUL inside a string): the
// launch reads the launch switches from it, goes on to the home page, and the file is set aside.
TEST_F(AppDelegateTest, StartsPastADamagedPreferencesFileAndSetsItAside) {
  std::string name = base::Bundle::mainBundle()->bundleIdentifier();
  if (name.empty()) name = "farview";
  const std::filesystem::path file = base::Container::preferencesDirectory() / (name + ".plist");
  using namespace std::string_literals;
  const std::string damaged = "<plist><dict><key>a</key><string>x\0y</string></dict></plist>"s;
  std::ofstream(file, std::ios::binary) << damaged;

  launchWith({});

  auto root = AppRouter::sharedRouter()->rootNavigationController();
  ASSERT_TRUE(root);
  EXPECT_TRUE(std::dynamic_pointer_cast<WebShellViewController>(root->topViewController()));
  // The program may write fresh preferences once started (the crash reporter keeps its state
  // there); whatever stands in the file's place now reads as a property list.
  if (std::filesystem::exists(file)) {
    std::ifstream fresh(file, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(fresh), {});
    EXPECT_NE(bytes, damaged);
    EXPECT_TRUE(base::PropertyList::parse(bytes));
  }
  // Kept aside under a time-stamped name of its own.
  std::vector<std::filesystem::path> copies;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    if (entry.path().filename().string().starts_with(file.filename().string() + ".damaged-")) {
      copies.push_back(entry.path());
    }
  }
  ASSERT_EQ(copies.size(), 1u);
  std::ifstream in(copies.front(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);
}

TEST_F(AppDelegateTest, CrashReporterVersionAndChannelComeFromInfoPlist) {
  struct Case {
    const char* name;
    base::Value info;
    std::optional<std::string> appId;  // none: not started
    std::string channel;
    std::string version;
  };
  const std::vector<Case> cases = {
      {"short and build",
       {{"ZozodAppIDString", "a"},
        {"ZozodAppChannel", "beta"},
        {"CFBundleShortVersionString", "1.2"},
        {"CFBundleVersion", "45"}},
       "a",
       "beta",
       "1.2(45)"},
      {"short only",
       {{"ZozodAppIDString", "a"}, {"CFBundleShortVersionString", "1.2"}},
       "a",
       "",
       "1.2"},
      {"empty short, build",
       {{"ZozodAppIDString", "a"}, {"CFBundleShortVersionString", ""}, {"CFBundleVersion", "45"}},
       "a",
       "",
       "45"},
      {"short of another type",
       {{"ZozodAppIDString", "a"},
        {"ZozodAppChannel", ""},
        {"CFBundleShortVersionString", 1.2},
        {"CFBundleVersion", "45"}},
       "a",
       "",
       "45"},
      {"neither", {{"ZozodAppIDString", "a"}, {"CFBundleVersion", 45}}, "a", "", ""},
      {"no app id", {{"CFBundleShortVersionString", "1.2"}}, std::nullopt, "", ""},
      {"empty app id", {{"ZozodAppIDString", ""}}, std::nullopt, "", ""},
      {"number as app id", {{"ZozodAppIDString", 7}}, std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zozod::Zozod::resetForTesting();
    bundle_.writeInfo(c.info);
    delegate_->setBundle(bundle_.bundle());
    delegate_->configureZozodIfNeeded();
    std::optional<zozod::Zozod::Start> start = zozod::Zozod::startRecord();
    ASSERT_EQ(start.has_value(), c.appId.has_value());
    if (!start) continue;
    EXPECT_EQ(start->appId, *c.appId);
    EXPECT_EQ(start->config.channel(), c.channel);
    EXPECT_EQ(start->config.version(), c.version);
  }
}

// The stall monitor and the abnormal-exit detection are off unless switched on at launch.
TEST_F(AppDelegateTest, CrashReporterMonitorsComeFromLaunchSwitches) {
  struct Case {
    std::vector<std::string> arguments;
    bool stalls;
    double timeout;
    bool exits;
  };
  const std::vector<Case> cases = {
      {{}, false, 3.0, false},
      {{"-ZozodBlockMonitorEnable", "-ZozodBlockMonitorTimeout", "1",
        "-ZozodUnexpectedTerminatingDetectionEnable"},
       true, 1.0, true},
      {{"-ZozodBlockMonitorEnable", "YES", "-ZozodBlockMonitorTimeout", "0.5s"}, true, 3.0, false},
      {{"-ZozodBlockMonitorTimeout", "2.5", "-ZozodUnexpectedTerminatingDetectionEnable", "NO"},
       false, 2.5, false},
  };
  const std::vector<std::string> before = base::ProcessInfo::processInfo().arguments();
  for (const Case& c : cases) {
    zozod::Zozod::resetForTesting();
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), "farview");
    base::ProcessInfo::processInfo().setArguments(arguments);
    delegate_->configureZozodIfNeeded();
    std::optional<zozod::Zozod::Start> start = zozod::Zozod::startRecord();
    ASSERT_TRUE(start);
    EXPECT_EQ(start->config.blockMonitorEnable(), c.stalls);
    EXPECT_DOUBLE_EQ(start->config.blockMonitorTimeout(), c.timeout);
    EXPECT_EQ(start->config.unexpectedTerminatingDetectionEnable(), c.exits);
  }
  base::ProcessInfo::processInfo().setArguments(before);
}

TEST_F(AppDelegateTest, StartsWithoutTheCrashReporterWhenInfoPlistHasNoAppId) {
  bundle_.writeInfo({{"ZozodAppIDString", 42}});
  delegate_->setBundle(bundle_.bundle());
  launchWith({});
  EXPECT_FALSE(zozod::Zozod::isStarted());
  EXPECT_TRUE(AppRouter::sharedRouter()->rootNavigationController());
}

struct SelfTestCase {
  std::vector<std::string> arguments;
  std::string step;
  std::string serviceId;
  // Whether the window's root is the mode's host screen.
  bool (*isHostRoot)(const std::shared_ptr<ui::ViewController>& root);
};

template <class Host>
bool isRoot(const std::shared_ptr<ui::ViewController>& root) {
  return std::dynamic_pointer_cast<Host>(root) != nullptr;
}
template <class Host>
bool isInNavigationRoot(const std::shared_ptr<ui::ViewController>& root) {
  auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(root);
  return navigation && std::dynamic_pointer_cast<Host>(navigation->topViewController());
}

class AppDelegateSelfTestTest : public AppDelegateTest,
                                public ::testing::WithParamInterface<SelfTestCase> {};

TEST_P(AppDelegateSelfTestTest, ModeReplacesTheCrashReporterAndTheHomePage) {
  const SelfTestCase& c = GetParam();
  launchWith(c.arguments);

  EXPECT_EQ(delegate_->steps,
            (std::vector<std::string>{"keyboard", "rotation observer", "session observers",
                                      "self-test window", c.step}));
  EXPECT_FALSE(zozod::Zozod::isStarted());
  EXPECT_FALSE(AppRouter::sharedRouter()->window());
  EXPECT_FALSE(PageEventSink::shared());
  EXPECT_EQ(currentServiceId(), c.serviceId);
  const std::shared_ptr<ui::Window> window = delegate_->window();
  ASSERT_TRUE(window);
  EXPECT_TRUE(c.isHostRoot(window->rootViewController()));
  EXPECT_EQ(env_.app().application().keyWindow(), window);
  EXPECT_EQ(window->backgroundColor(), gfx::Color::kBlack);
  EXPECT_TRUE(delegate_->allowRotation());
  EXPECT_EQ(window->interfaceOrientation(), ui::InterfaceOrientation::kLandscapeRight);
}

// The first mode that is on wins, in the order the launch asks them.
INSTANTIATE_TEST_SUITE_P(
    Modes, AppDelegateSelfTestTest,
    ::testing::Values(
        SelfTestCase{{"-KeyboardEditorSelfTestEnabled", "-ComputerKeyboardSelfTestEnabled"},
                     "computer keyboard",
                     "computer.keyboard.selftest",
                     isRoot<ComputerKeyboardSelfTestHostViewController>},
        SelfTestCase{{"-StreamVisualSelfTestEnabled", "YES", "-KeyboardEditorSelfTestEnabled"},
                     "stream visual",
                     "stream.visual.selftest",
                     isRoot<StreamVisualSelfTestHostViewController>},
        SelfTestCase{{"-KeyboardPlanSettingsSelfTestEnabled", "-KeyboardEditorSelfTestEnabled"},
                     "keyboard editor",
                     "keyboard.editor.selftest",
                     isInNavigationRoot<KeyboardEditorSelfTestHostViewController>},
        SelfTestCase{
            {"-StreamVisualSelfTestEnabled", "no", "-KeyboardPlanSettingsSelfTestEnabled", "1"},
            "plan settings",
            "keyboard.plan.settings.selftest",
            isInNavigationRoot<VirtualControlLayoutEditorViewController>}));

TEST_F(AppDelegateTest, RotationNotificationSwitchesBetweenPortraitAndLandscapeRight) {
  launchWith({});
  EXPECT_EQ(mask(), ui::kInterfaceOrientationMaskPortrait);

  post(AppWindowRotationNotification, base::Value{{AppAllowRotationKey, true}});
  EXPECT_EQ(mask(), ui::kInterfaceOrientationMaskLandscapeRight);
  post(AppWindowRotationNotification, base::Value{{AppAllowRotationKey, false}});
  EXPECT_EQ(mask(), ui::kInterfaceOrientationMaskPortrait);
  post(AppWindowRotationNotification, base::Value{{AppAllowRotationKey, 1}});
  EXPECT_EQ(mask(), ui::kInterfaceOrientationMaskLandscapeRight);
  post(AppWindowRotationNotification, base::Value::object());
  EXPECT_EQ(mask(), ui::kInterfaceOrientationMaskPortrait) << "a missing value reads as no";

  // A delegate that is gone no longer hears it.
  std::weak_ptr<AppDelegate> weak = delegate_;
  env_.app().application().setDelegate(nullptr);
  delegate_.reset();
  EXPECT_TRUE(weak.expired());
  post(AppWindowRotationNotification, base::Value{{AppAllowRotationKey, true}});
}

TEST_F(AppDelegateTest, SessionNotificationsReturnToTheHomePageOnTheMainQueue) {
  launchWith({});
  auto router = AppRouter::sharedRouter();
  router->showStreamWithConfig(StreamSessionConfig::configWithBridgePayload({}));
  env_.tasks().fastForwardBy(1);
  ASSERT_EQ(router->rootNavigationController()->viewControllers().size(), 2u);

  // Posted from a background thread: the router is driven on the main thread only.
  base::DispatchQueue::global().async([] { post(AppNeedLoginNotification); });
  env_.tasks().runUntilIdle();
  EXPECT_EQ(router->rootNavigationController()->viewControllers().size(), 1u);

  router->showStreamWithConfig(StreamSessionConfig::configWithBridgePayload({}));
  env_.tasks().fastForwardBy(1);
  post(AppLogoutNotification);
  EXPECT_EQ(router->rootNavigationController()->viewControllers().size(), 2u) << "not at once";
  env_.tasks().runUntilIdle();
  EXPECT_EQ(router->rootNavigationController()->viewControllers().size(), 1u);
}

TEST_F(AppDelegateTest, SessionNotificationsChangeNothingInASelfTestMode) {
  launchWith({"-StreamVisualSelfTestEnabled"});
  auto root = delegate_->window()->rootViewController();
  post(AppLogoutNotification);
  post(AppNeedLoginNotification);
  env_.tasks().runUntilIdle();
  EXPECT_FALSE(AppRouter::sharedRouter()->rootNavigationController());
  EXPECT_EQ(delegate_->window()->rootViewController(), root);
}

}  // namespace
}  // namespace farview
