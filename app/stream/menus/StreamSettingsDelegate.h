// What the settings overlay tells the stream screen, and asks it. Every message is optional: the
// overlay sends one only when implements() says the receiver handles it, and otherwise skips it
// or falls back to another message as its rules say. The default bodies do nothing.
#pragma once

#include <cstdint>

#include "base/Value.h"

namespace farview {

class StreamSettingsDelegate {
 public:
  enum class Message {
    kExitStreamRequested,
    kImpactFeedback,
    kGameButtonAlphaPercent,
    kVirtualMouseMoveModeChanged,
    kVirtualMouseControlAreaChanged,
    kAutoHideVirtualKeysChanged,
    kDisableGameClickChanged,
    kDisableZoomChanged,
    kSetVirtualKeyboardVisible,
    kIsVirtualKeyboardVisible,
    kSelectVirtualKeyboardLayout,
    kMouseModePad,
    kMouseModeTouch,
    kMouseModeNativeTouch,
    kTouchVirtualMouseEnabledChanged,
    kBitrateAsAuto,
    kBitrateAs2M,
    kBitrateAs5M,
    kBitrateAs8M,
    kBitrateAs10M,
    kBitrateAs20M,
    kBitrateAsCustomMbps,
    kFramesAsAutoFPS,
    kFramesAsByHostFPS,
    kFramesAs30FPS,
    kFramesAs60FPS,
    kFramesAs120FPS,
    kDisplayModeStretch,
    kDisplayModeNormal,
    kMouseInputTypeChanged,
    kCurrentStreamMetrics,
    kResolutionAsTheSame,
    kResolutionAs720P,
    kResolutionAs1080P,
    kResolutionAs1440P,
    kMouseSpeedMultiplierChanged,
    kFloatingAlphaPercent,
  };
  static constexpr int kMessageCount = 37;

  virtual ~StreamSettingsDelegate() = default;

  // Whether this receiver handles `message`; none by default.
  virtual bool implements(Message message) const { return false; }

  virtual void exitStreamRequested() {}
  virtual void impactFeedback(bool enabled) {}
  virtual void gameButtonAlphaPercent(double alpha) {}
  virtual void virtualMouseMoveModeChanged(int64_t mode) {}
  virtual void virtualMouseControlAreaChanged(int64_t area) {}
  virtual void autoHideVirtualKeysChanged(bool enabled) {}
  virtual void disableGameClickChanged(bool disabled) {}
  virtual void disableZoomChanged(bool disabled) {}
  virtual void setVirtualKeyboardVisible(bool visible) {}
  virtual bool isVirtualKeyboardVisible() { return false; }
  virtual void selectVirtualKeyboardLayout() {}
  virtual void mouseModePad() {}
  virtual void mouseModeTouch() {}
  virtual void mouseModeNativeTouch() {}
  virtual void touchVirtualMouseEnabledChanged(bool enabled) {}
  virtual void bitrateAsAuto() {}
  virtual void bitrateAs2M() {}
  virtual void bitrateAs5M() {}
  virtual void bitrateAs8M() {}
  virtual void bitrateAs10M() {}
  virtual void bitrateAs20M() {}
  virtual void bitrateAsCustomMbps(int64_t mbps) {}
  virtual void framesAsAutoFPS() {}
  virtual void framesAsByHostFPS() {}
  virtual void framesAs30FPS() {}
  virtual void framesAs60FPS() {}
  virtual void framesAs120FPS() {}
  virtual void displayModeStretch() {}
  virtual void displayModeNormal() {}
  virtual void mouseInputTypeChanged(int64_t type) {}
  // "status" (text) and "fps" (number); anything else the overlay takes from the transport.
  virtual base::Value currentStreamMetrics() { return base::Value::object(); }
  virtual void resolutionAsTheSame() {}
  virtual void resolutionAs720P() {}
  virtual void resolutionAs1080P() {}
  virtual void resolutionAs1440P() {}
  virtual void mouseSpeedMultiplierChanged(double multiplier) {}
  virtual void floatingAlphaPercent(double alpha) {}
};

}  // namespace farview
