#include "ui/app/Device.h"

#include <unistd.h>

#include <utility>

#include "base/NotificationCenter.h"
#include "ui/controller/ViewController.h"

namespace ui {

namespace {

std::shared_ptr<Device>& currentSlot() {
  static auto* slot = new std::shared_ptr<Device>();
  return *slot;
}

std::string hostName() {
  char buffer[256] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0 || !buffer[0]) return "localhost";
  return buffer;
}

}  // namespace

InterfaceOrientation interfaceOrientationForDevice(DeviceOrientation orientation) {
  switch (orientation) {
    case DeviceOrientation::kPortrait:
      return InterfaceOrientation::kPortrait;
    case DeviceOrientation::kPortraitUpsideDown:
      return InterfaceOrientation::kPortraitUpsideDown;
    // Turning the device one way turns the interface the other way to stay upright.
    case DeviceOrientation::kLandscapeLeft:
      return InterfaceOrientation::kLandscapeRight;
    case DeviceOrientation::kLandscapeRight:
      return InterfaceOrientation::kLandscapeLeft;
    default:
      return InterfaceOrientation::kUnknown;
  }
}

std::shared_ptr<Device> Device::current() {
  auto& slot = currentSlot();
  if (!slot) slot = std::make_shared<Device>();
  return slot;
}

std::shared_ptr<Device> Device::exchangeCurrent(std::shared_ptr<Device> device) {
  return std::exchange(currentSlot(), std::move(device));
}

Device::Device()
    : name_(hostName()),
      systemVersion_(std::to_string(kCompatibleSystemMajor) + "." +
                     std::to_string(kCompatibleSystemMinor)) {}

bool Device::isSystemVersionAtLeast(int major, int minor) const {
  return major < kCompatibleSystemMajor ||
         (major == kCompatibleSystemMajor && minor <= kCompatibleSystemMinor);
}

void Device::setOrientation(DeviceOrientation orientation) {
  if (orientation == orientation_) return;
  orientation_ = orientation;
  base::NotificationCenter::defaultCenter().post(kOrientationDidChangeNotification,
                                                 static_cast<const void*>(this));
  ViewController::attemptRotationToDeviceOrientation();
}

}  // namespace ui
