#include "shell/AppDelegate.h"

#include "base/Bundle.h"
#include "base/DispatchQueue.h"
#include "base/KeyValueStore.h"
#include "base/NotificationCenter.h"
#include "core/Zozod.h"
#include "core/ZozodConfig.h"
#include "shell/AppNotifications.h"
#include "shell/AppRouter.h"
#include "shell/DLCHelper.h"
#include "shell/WebBridge.h"
#include "shell/selftest/AppLaunchToggle.h"
#include "stream/session/Connection.h"
#include "stream/session/PageEventSink.h"
#include "ui/app/Application.h"
#include "ui/app/InterfaceOrientation.h"
#include "ui/app/KeyboardManager.h"
#include "ui/view/Screen.h"
#include "ui/view/Window.h"

namespace farview {
namespace {

// The Info.plist value under `key` when it is a non-empty string, else empty.
std::string infoString(const base::Bundle& bundle, std::string_view key) {
  return base::asString(bundle.objectForInfoDictionaryKey(key));
}

}  // namespace

AppDelegate::AppDelegate() = default;
AppDelegate::~AppDelegate() = default;

std::shared_ptr<base::Bundle> AppDelegate::bundle() const {
  return bundle_ ? bundle_ : base::Bundle::mainBundle();
}

bool AppDelegate::didFinishLaunching(ui::Application& application, const base::Value& options) {
  base::KeyValueStore::initialize({}, base::KeyValueStoreLogLevel::None);
  configureKeyboardManager();
  installRotationObserver();
  installSessionObservers();

  if (launchSelfTestIfNeeded()) return true;

  configureZozodIfNeeded();
  setAllowRotation(false);
  window_ = std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
  // The session's results reach the page through the bridge.
  PageEventSink::setShared(DLCHelper::shared());
  std::shared_ptr<AppRouter> router = AppRouter::sharedRouter();
  router->attachWindow(window_);
  router->showLoginRoot();
  window_->makeKeyAndVisible();
  return true;
}

unsigned AppDelegate::supportedInterfaceOrientationsForWindow(
    ui::Application& application, const std::shared_ptr<ui::Window>& window) {
  return allowRotation() ? ui::kInterfaceOrientationMaskLandscapeRight
                         : ui::kInterfaceOrientationMaskPortrait;
}

void AppDelegate::configureKeyboardManager() {
  ui::KeyboardManager& manager = ui::KeyboardManager::shared();
  manager.setEnabled(true);
  manager.setEnableAutoToolbar(false);
  manager.setShouldResignOnTouchOutside(true);
}

void AppDelegate::installRotationObserver() {
  std::weak_ptr<AppDelegate> weak = std::static_pointer_cast<AppDelegate>(shared_from_this());
  rotationToken_ = base::NotificationCenter::defaultCenter().addObserver(
      AppWindowRotationNotification, nullptr, [weak](const base::Notification& notification) {
        if (auto self = weak.lock()) self->handleRotationNotification(notification);
      });
}

void AppDelegate::installSessionObservers() {
  std::weak_ptr<AppDelegate> weak = std::static_pointer_cast<AppDelegate>(shared_from_this());
  auto handler = [weak](const base::Notification& notification) {
    if (auto self = weak.lock()) self->handleSessionExitNotification(notification);
  };
  base::NotificationCenter& center = base::NotificationCenter::defaultCenter();
  logoutToken_ = center.addObserver(AppLogoutNotification, nullptr, handler);
  needLoginToken_ = center.addObserver(AppNeedLoginNotification, nullptr, handler);
  // Going to the background has left the stream (input released, settings stored); the program
  // ends only once the host has heard the close, or after a short bound.
  willTerminateToken_ = center.addObserver(ui::Application::kWillTerminateNotification, nullptr,
                                           [](const base::Notification&) {
                                             Connection::waitForPendingCloses(kCloseWaitOnExit);
                                           });
}

void AppDelegate::configureZozodIfNeeded() {
  const std::shared_ptr<base::Bundle> info = bundle();
  const std::string appId = infoString(*info, "ZozodAppIDString");
  if (appId.empty()) return;

  auto config = std::make_shared<zozod::ZozodConfig>();
  if (std::string channel = infoString(*info, "ZozodAppChannel"); !channel.empty()) {
    config->setChannel(std::move(channel));
  }
  const std::string shortVersion = infoString(*info, "CFBundleShortVersionString");
  const std::string build = infoString(*info, "CFBundleVersion");
  if (!shortVersion.empty()) {
    config->setVersion(build.empty() ? shortVersion : shortVersion + "(" + build + ")");
  } else if (!build.empty()) {
    config->setVersion(build);
  }
  // Off in the shipped program; a developer switches them on at launch.
  config->setBlockMonitorEnable(AppLaunchToggleEnabledForKey("ZozodBlockMonitorEnable"));
  if (const auto seconds = AppLaunchNumberForKey("ZozodBlockMonitorTimeout")) {
    config->setBlockMonitorTimeout(*seconds);
  }
  config->setUnexpectedTerminatingDetectionEnable(
      AppLaunchToggleEnabledForKey("ZozodUnexpectedTerminatingDetectionEnable"));
  zozod::Zozod::startWithAppId(appId, config);
}

void AppDelegate::handleRotationNotification(const base::Notification& notification) {
  setAllowRotation(base::getBool(notification.userInfo, AppAllowRotationKey));
}

void AppDelegate::handleSessionExitNotification(const base::Notification& notification) {
  if (anySelfTestEnabled()) return;
  base::DispatchQueue::main().async([] { AppRouter::sharedRouter()->handleLogout(); });
}

}  // namespace farview
