// The application delegate's self-test launch modes: the switches, the window they start with and
// the host screen each mode shows instead of the home page.
#include "base/DispatchQueue.h"
#include "base/KeyValueStore.h"
#include "gfx/Color.h"
#include "kit/AppNavigationController.h"
#include "shell/AppDelegate.h"
#include "shell/selftest/AppLaunchToggle.h"
#include "shell/selftest/ComputerKeyboardSelfTestHostViewController.h"
#include "shell/selftest/KeyboardEditorSelfTestHostViewController.h"
#include "shell/selftest/KeyboardEditorSelfTestPlans.h"
#include "shell/selftest/StreamVisualSelfTestHostViewController.h"
#include "stream/editor/StreamKeyboardLayoutEditorViewController.h"
#include "stream/editor/VirtualControlLayoutEditorViewController.h"
#include "stream/plans/VirtualControlLayoutStore.h"
#include "stream/settings/Settings.h"
#include "ui/app/Device.h"
#include "ui/controller/ViewController.h"
#include "ui/view/Screen.h"
#include "ui/view/Window.h"

namespace farview {
namespace {

// The editors the two editor modes open.
using SelfTestKeyLayoutEditor = KeyboardLayoutEditorViewController;
using SelfTestPlanSettingsEditor = VirtualControlLayoutEditorViewController;

}  // namespace

// Read from the launch settings each time it is called; nothing is cached in the delegate.
bool AppDelegate::shouldLaunchComputerKeyboardSelfTest() const {
  return AppLaunchToggleEnabledForKey(ComputerKeyboardSelfTestEnabled);
}

bool AppDelegate::shouldLaunchStreamVisualSelfTest() const {
  return AppLaunchToggleEnabledForKey(StreamVisualSelfTestEnabled);
}

bool AppDelegate::shouldLaunchKeyboardEditorSelfTest() const {
  return AppLaunchToggleEnabledForKey(KeyboardEditorSelfTestEnabled);
}

bool AppDelegate::shouldLaunchKeyboardPlanSettingsSelfTest() const {
  return AppLaunchToggleEnabledForKey(KeyboardPlanSettingsSelfTestEnabled);
}

// Answers from the settings alone: it makes no window and starts no mode. The order of the four
// checks does not affect the result, unlike in launchSelfTestIfNeeded.
bool AppDelegate::anySelfTestEnabled() const {
  return shouldLaunchKeyboardEditorSelfTest() || shouldLaunchKeyboardPlanSettingsSelfTest() ||
         shouldLaunchComputerKeyboardSelfTest() || shouldLaunchStreamVisualSelfTest();
}

// Picks at most one mode, the first enabled in the order below, so with both the stream visual and
// the keyboard editor switches on the stream visual screen is shown. With none on it returns false
// before window_ or the rotation setting is touched, and the caller can go on with the normal
// start.
bool AppDelegate::launchSelfTestIfNeeded() {
  void (AppDelegate::*show)() = nullptr;
  if (shouldLaunchComputerKeyboardSelfTest()) {
    show = &AppDelegate::showComputerKeyboardSelfTest;
  } else if (shouldLaunchStreamVisualSelfTest()) {
    show = &AppDelegate::showStreamVisualSelfTest;
  } else if (shouldLaunchKeyboardEditorSelfTest()) {
    show = &AppDelegate::showKeyboardEditorSelfTest;
  } else if (shouldLaunchKeyboardPlanSettingsSelfTest()) {
    show = &AppDelegate::showKeyboardPlanSettingsSelfTest;
  } else {
    return false;
  }
  // The window has to exist before the mode's method runs, because showSelfTestRoot gives up when
  // window_ is null.
  bootstrapSelfTestWindow();
  (this->*show)();
  return true;
}

// Replaces window_ with a new full-screen window that has no root yet and is not visible;
// showSelfTestRoot completes both. Rotation is allowed first because showing the root ends with a
// turn to landscape.
void AppDelegate::bootstrapSelfTestWindow() {
  setAllowRotation(true);
  window_ = std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
  window_->setBackgroundColor(gfx::Color::kBlack);
}

// The common path of the four modes. The root arrives as a factory, not as a finished controller,
// so that the service id can be stored before any of the root's code runs.
void AppDelegate::showSelfTestRoot(
    const std::string& serviceId,
    const std::function<std::shared_ptr<ui::ViewController>()>& makeRoot) {
  // Each mode keeps its own stored settings and plan selection, so the id goes in before the
  // screen that reads them is made.
  if (auto store = base::KeyValueStore::defaultStore()) {
    store->setString(serviceId, DLCCurrentConnectServiceId);
  }
  // Without a window the factory is never called, though the service id has already been stored.
  if (!window_) return;
  window_->setRootViewController(makeRoot());
  window_->makeKeyAndVisible();
  // The turn comes last, when the window is visible and has the root whose orientation is to be
  // updated.
  forceLandscapeOrientationIfNeeded();
}

void AppDelegate::showComputerKeyboardSelfTest() {
  showSelfTestRoot("computer.keyboard.selftest", [] {
    // The host OS is looked up while the screen is being made; the lookup yields 2 or 3, never an
    // empty result.
    return std::make_shared<ComputerKeyboardSelfTestHostViewController>(
        AppLaunchComputerKeyboardSelfTestHostOS());
  });
}

void AppDelegate::showStreamVisualSelfTest() {
  showSelfTestRoot("stream.visual.selftest",
                   [] { return std::make_shared<StreamVisualSelfTestHostViewController>(); });
}

void AppDelegate::showKeyboardEditorSelfTest() {
  // The open handler lives as long as the host, which hangs under this delegate's window. A strong
  // pointer in it would tie delegate, window and host into a cycle that is never freed.
  // shared_from_this needs the delegate to be owned by a shared_ptr already.
  std::weak_ptr<AppDelegate> weakSelf = std::static_pointer_cast<AppDelegate>(shared_from_this());
  showSelfTestRoot("keyboard.editor.selftest", [weakSelf] {
    auto host = std::make_shared<KeyboardEditorSelfTestHostViewController>();
    // The host stores this handler itself, so capturing the host strongly would keep it alive for
    // good. If either object is gone when the handler runs, it does nothing.
    std::weak_ptr<KeyboardEditorSelfTestHostViewController> weakHost = host;
    host->setOpenEditorHandler([weakSelf, weakHost] {
      auto self = weakSelf.lock();
      auto host = weakHost.lock();
      if (self && host) self->presentKeyboardEditorSelfTestFromViewController(host);
    });
    auto navigation = std::make_shared<AppNavigationController>(host);
    navigation->setNavigationBarHidden(true);
    return navigation;
  });
}

// The plan settings editor is itself the root of the navigation controller, so no host screen
// comes first and the navigation bar is left as the controller sets it up.
void AppDelegate::showKeyboardPlanSettingsSelfTest() {
  showSelfTestRoot("keyboard.plan.settings.selftest", [] {
    std::shared_ptr<VirtualControlLayoutPlan> plan = KeyboardPlanSettingsSelfTestPlan();
    auto editor = std::make_shared<SelfTestPlanSettingsEditor>(plan.get());
    // This mode shows the editor's form only: a save keeps nothing.
    editor->setSaveHandler([](std::shared_ptr<VirtualControlLayoutPlan>) { return true; });
    return std::make_shared<AppNavigationController>(editor);
  });
}

// Opens the key layout editor over the host. A host that already presents something is left alone,
// so a repeated request does not try to put a second editor on top of the first.
void AppDelegate::presentKeyboardEditorSelfTestFromViewController(
    const std::shared_ptr<ui::ViewController>& host) {
  if (!host || host->presentedViewController()) return;

  std::shared_ptr<VirtualControlLayoutPlan> plan;
  // The stored plan is used only if there is one and its identifier differs from the default
  // plan's; with no current plan, or with the default one, the editor opens on the preview plan.
  if (auto current = KeyboardPlanStore::currentPlan();
      current && current->identifier() != VirtualControlLayoutPlan::defaultPlan()->identifier()) {
    // The editor gets a copy, not the plan object the store returned.
    plan = current->copy();
  } else {
    plan = KeyboardEditorSelfTestPreviewPlan();
  }

  auto editor = std::make_shared<SelfTestKeyLayoutEditor>(plan.get());
  // Unlike the plan settings mode, a save here reaches the plan store. A null plan gives false
  // without calling the store; otherwise the store's own result is passed back to the editor.
  editor->setSaveHandler([](std::shared_ptr<VirtualControlLayoutPlan> saved) {
    return saved && KeyboardPlanStore::upsertPlan(saved.get(), true);
  });
  auto navigation = std::make_shared<AppNavigationController>(editor);
  navigation->setNavigationBarHidden(true);
  navigation->setModalPresentationStyle(ui::ModalPresentationStyle::kFullScreen);
  host->present(navigation, false);
}

// Off the main queue it posts itself there and returns at once, so the caller cannot count on the
// turn having happened. The second call finds the main queue current and goes straight on. The
// weak pointer lets the delegate be destroyed while the block waits.
void AppDelegate::forceLandscapeOrientationIfNeeded() {
  if (!base::DispatchQueue::main().isCurrent()) {
    std::weak_ptr<AppDelegate> weak = std::static_pointer_cast<AppDelegate>(shared_from_this());
    base::DispatchQueue::main().async([weak] {
      if (auto self = weak.lock()) self->forceLandscapeOrientationIfNeeded();
    });
    return;
  }
  // The device orientation is set first, because the rotation attempt that follows turns the
  // interface to whatever the device reports.
  ui::Device::current()->setOrientation(ui::DeviceOrientation::kLandscapeLeft);
  ui::ViewController::attemptRotationToDeviceOrientation();
}

}  // namespace farview
