// The device the program runs on, as the interface asks about it: its names and system, which
// way it is held, and whether it is used as a phone or a pad. The desktop host sets the idiom;
// the program sets the orientation to ask windows to turn.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "ui/app/InterfaceOrientation.h"

namespace ui {

// Landscape-left is the device turned with its home end on the right.
enum class DeviceOrientation : int {
  kUnknown = 0,
  kPortrait = 1,
  kPortraitUpsideDown = 2,
  kLandscapeLeft = 3,
  kLandscapeRight = 4,
  kFaceUp = 5,
  kFaceDown = 6,
};

enum class UserInterfaceIdiom : int { kUnspecified = -1, kPhone = 0, kPad = 1 };

// The interface orientation that keeps the interface upright on a device held this way; unknown
// for flat or unknown.
InterfaceOrientation interfaceOrientationForDevice(DeviceOrientation orientation);

class Device {
 public:
  // Posted with the device as the object when orientation() changes.
  static constexpr const char* kOrientationDidChangeNotification =
      "DeviceOrientationDidChangeNotification";
  // The phone system release whose behaviour the ui stand-ins follow. systemVersion() reports
  // it, and version gates compare against it.
  static constexpr int kCompatibleSystemMajor = 17;
  static constexpr int kCompatibleSystemMinor = 0;

  static std::shared_ptr<Device> current();
  // Replaces the current device (null: a fresh one on next use) and returns the old one. For
  // tests.
  static std::shared_ptr<Device> exchangeCurrent(std::shared_ptr<Device> device);

  Device();

  // The machine's host name.
  const std::string& name() const { return name_; }
  const std::string& model() const { return model_; }
  const std::string& systemName() const { return systemName_; }
  const std::string& systemVersion() const { return systemVersion_; }
  // Whether code written for a system release at least this new may run its newer path.
  bool isSystemVersionAtLeast(int major, int minor = 0) const;

  // Unknown until told. A change is posted, then every window turns to it if it may.
  DeviceOrientation orientation() const { return orientation_; }
  void setOrientation(DeviceOrientation orientation);

  // A phone until the host says otherwise.
  UserInterfaceIdiom userInterfaceIdiom() const { return idiom_; }
  void setUserInterfaceIdiom(UserInterfaceIdiom idiom) { idiom_ = idiom; }

 private:
  std::string name_;
  std::string model_ = "PC";
  std::string systemName_ = "Linux";
  std::string systemVersion_;
  DeviceOrientation orientation_ = DeviceOrientation::kUnknown;
  UserInterfaceIdiom idiom_ = UserInterfaceIdiom::kPhone;
};

}  // namespace ui
