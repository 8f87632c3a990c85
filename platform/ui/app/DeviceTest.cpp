#include "ui/app/Device.h"

#include <gtest/gtest.h>

#include "base/NotificationCenter.h"
#include "base/test/TaskEnvironment.h"
#include "ui/testing/ScopedApplication.h"

namespace ui {
namespace {

TEST(DeviceTest, AnUprightInterfaceTurnsAgainstTheDevice) {
  struct Case {
    DeviceOrientation device;
    InterfaceOrientation interface;
  } cases[] = {
      {DeviceOrientation::kPortrait, InterfaceOrientation::kPortrait},
      {DeviceOrientation::kPortraitUpsideDown, InterfaceOrientation::kPortraitUpsideDown},
      {DeviceOrientation::kLandscapeLeft, InterfaceOrientation::kLandscapeRight},
      {DeviceOrientation::kLandscapeRight, InterfaceOrientation::kLandscapeLeft},
      {DeviceOrientation::kFaceUp, InterfaceOrientation::kUnknown},
      {DeviceOrientation::kUnknown, InterfaceOrientation::kUnknown},
  };
  for (auto& c : cases) {
    EXPECT_EQ(interfaceOrientationForDevice(c.device), c.interface) << static_cast<int>(c.device);
  }
  // The masks the application's orientation rules are written in.
  EXPECT_EQ(interfaceOrientationMask(InterfaceOrientation::kPortrait), 2u);
  EXPECT_EQ(interfaceOrientationMask(InterfaceOrientation::kLandscapeRight), 8u);
}

TEST(DeviceTest, VersionGatesOfTheSupportedReleasesPassAndLaterOnesDoNot) {
  base::test::TaskEnvironment env;
  testing::ScopedApplication app;
  Device& device = app.device();
  struct Case {
    int major, minor;
    bool passes;
  } cases[] = {{13, 0, true}, {13, 4, true},  {14, 0, true},
               {17, 0, true}, {17, 1, false}, {18, 0, false}};
  for (auto& c : cases) {
    EXPECT_EQ(device.isSystemVersionAtLeast(c.major, c.minor), c.passes)
        << c.major << "." << c.minor;
  }
  EXPECT_EQ(device.systemVersion(), "17.0");
  EXPECT_FALSE(device.name().empty());
}

TEST(DeviceTest, OrientationChangesArePostedOncePerChange) {
  base::test::TaskEnvironment env;
  testing::ScopedApplication app;
  int posts = 0;
  auto token = base::NotificationCenter::defaultCenter().addObserver(
      Device::kOrientationDidChangeNotification, &app.device(),
      [&](const base::Notification&) { ++posts; });
  EXPECT_EQ(app.device().orientation(), DeviceOrientation::kUnknown);
  app.device().setOrientation(DeviceOrientation::kLandscapeLeft);
  app.device().setOrientation(DeviceOrientation::kLandscapeLeft);
  EXPECT_EQ(posts, 1);
  app.device().setOrientation(DeviceOrientation::kUnknown);
  EXPECT_EQ(posts, 2);
}

}  // namespace
}  // namespace ui
