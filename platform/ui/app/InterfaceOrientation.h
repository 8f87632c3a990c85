// Which way up the interface is drawn, and the sets of orientations a window or a controller
// allows. The numbers are the ones the application's orientation rules are written in (the
// portrait mask is 2, the landscape-right mask 8).
#pragma once

namespace ui {

// Landscape-right has the interface's top on the device's left side: the device turned so that
// its home end is on the right.
enum class InterfaceOrientation : int {
  kUnknown = 0,
  kPortrait = 1,
  kPortraitUpsideDown = 2,
  kLandscapeRight = 3,
  kLandscapeLeft = 4,
};

enum InterfaceOrientationMask : unsigned {
  kInterfaceOrientationMaskPortrait = 1u << 1,
  kInterfaceOrientationMaskPortraitUpsideDown = 1u << 2,
  kInterfaceOrientationMaskLandscapeRight = 1u << 3,
  kInterfaceOrientationMaskLandscapeLeft = 1u << 4,
  kInterfaceOrientationMaskLandscape =
      kInterfaceOrientationMaskLandscapeLeft | kInterfaceOrientationMaskLandscapeRight,
  kInterfaceOrientationMaskAllButUpsideDown =
      kInterfaceOrientationMaskPortrait | kInterfaceOrientationMaskLandscape,
  kInterfaceOrientationMaskAll =
      kInterfaceOrientationMaskAllButUpsideDown | kInterfaceOrientationMaskPortraitUpsideDown,
};

// The mask bit of one orientation; none for kUnknown.
constexpr unsigned interfaceOrientationMask(InterfaceOrientation orientation) {
  return orientation == InterfaceOrientation::kUnknown ? 0u : 1u << static_cast<int>(orientation);
}

constexpr bool isLandscape(InterfaceOrientation orientation) {
  return orientation == InterfaceOrientation::kLandscapeLeft ||
         orientation == InterfaceOrientation::kLandscapeRight;
}

}  // namespace ui
