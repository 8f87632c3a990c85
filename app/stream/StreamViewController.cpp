#include "stream/StreamViewController.h"

#include <utility>

#include "base/DispatchQueue.h"
#include "base/KeyValueStore.h"
#include "base/NotificationCenter.h"
#include "gfx/Color.h"
#include "kit/Trim.h"
#include "shell/AppNotifications.h"
#include "stream/DeviceConfirmStreamConfigModel.h"
#include "stream/StreamSessionModuleAdapter.h"
#include "stream/settings/Settings.h"
#include "ui/Device.h"
#include "ui/NavigationController.h"

namespace farview {
namespace {

// How long the screen waits after leaving before it is popped.
constexpr double kPopDelay = 0.1;

void postRotationAllowed(const void* sender, bool allowed) {
  base::NotificationCenter::defaultCenter().post(AppWindowRotationNotification, sender,
                                                 base::Value{{AppAllowRotationKey, allowed}});
}

// Setting unknown first makes the turn happen even when the device already reports `orientation`.
void turnDevice(ui::DeviceOrientation orientation) {
  std::shared_ptr<ui::Device> device = ui::Device::current();
  device->setOrientation(ui::DeviceOrientation::kUnknown);
  device->setOrientation(orientation);
}

}  // namespace

StreamViewController::StreamViewController(StreamSessionConfig config)
    : sessionConfig_(std::move(config)) {}

std::shared_ptr<StreamViewController> StreamViewController::create(
    const StreamSessionConfig& config) {
  std::shared_ptr<StreamViewController> screen(new StreamViewController(config));
  auto adapter = std::make_shared<StreamSessionModuleAdapter>();
  adapter->setTargetVC(screen);
  adapter->setStreamConfigModel(config.legacyConfigModel());
  screen->moduleAdapter_ = adapter;
  screen->setInterface(adapter);
  return screen;
}

void StreamViewController::setInterface(std::shared_ptr<StreamModuleProtocol> interface) {
  interface_ = std::move(interface);
  if (!interface_) return;
  std::shared_ptr<StreamConfigProtocol> model = interface_->streamConfigModel();
  if (!model || kit::trim(model->serviceId()).empty()) return;
  if (auto store = base::KeyValueStore::defaultStore()) {
    store->setString(model->serviceId(), DLCCurrentConnectServiceId);
  }
}

void StreamViewController::viewDidLoad() {
  AppViewController::viewDidLoad();
  // A swipe would pop the screen without leaving the stream; the exit does both.
  setDisableBackPanGesture(true);
  std::shared_ptr<ui::View> root = view();
  root->setBackgroundColor(gfx::Color::kBlack);

  statusLabel_ = std::make_shared<ui::Label>(root->bounds());
  statusLabel_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth |
                                    ui::kAutoresizingFlexibleHeight);
  statusLabel_->setText("连接中");
  statusLabel_->setTextColor(gfx::Color::kWhite);
  statusLabel_->setTextAlignment(gfx::TextAlignment::kCenter);
  statusLabel_->setAccessibilityIdentifier("stream.status");
  root->addSubview(statusLabel_);

  exitButton_ = std::make_shared<ui::Button>(ui::ButtonType::kSystem, gfx::Rect(16, 16, 72, 36));
  exitButton_->setTitle("退出");
  exitButton_->setTitleColor(gfx::Color::kWhite);
  exitButton_->setAccessibilityIdentifier("stream.exit");
  std::weak_ptr<StreamViewController> weak =
      std::static_pointer_cast<StreamViewController>(shared_from_this());
  exitButton_->addAction(
      [weak](ui::Control&, const ui::Event*) {
        if (auto self = weak.lock()) self->backToMainFrame();
      },
      ui::kControlEventTouchUpInside);
  root->addSubview(exitButton_);

  // The stream is watched in landscape.
  postRotationAllowed(this, true);
  turnDevice(ui::DeviceOrientation::kLandscapeLeft);
}

void StreamViewController::backToMainFrame() {
  if (leaving_) return;
  leaving_ = true;
  postRotationAllowed(this, false);
  std::weak_ptr<StreamViewController> weak =
      std::static_pointer_cast<StreamViewController>(shared_from_this());
  base::DispatchQueue::main().after(kPopDelay, [weak] {
    std::shared_ptr<StreamViewController> self = weak.lock();
    if (!self) return;
    if (auto navigation = self->navigationController()) navigation->popViewController(true);
    turnDevice(ui::DeviceOrientation::kPortrait);
  });
}

}  // namespace farview
