// The user's stream options for one remote service, and the mode codes the whole app uses for
// them. Every reader fetches its own copy with getStoredSettings(), changes it and writes it back
// with storeSettings(); the record is kept in the default key-value store under
// "Settings_<service id>", the id being the store's string under DLCCurrentConnectServiceId.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/Archivable.h"
#include "kit/BaseObject.h"

namespace base {
class KeyedArchiver;
class KeyedUnarchiver;
}  // namespace base

namespace farview {

// The key-value store key of the service id the stream screen is connected to.
inline constexpr char DLCCurrentConnectServiceId[] = "kCurrentServiceId";

// How touches on the stream drive the host.
enum StreamTouchMode : int64_t {
  StreamTouchModeTouch = 1001,        // the cursor follows the finger
  StreamTouchModePad = 1002,          // trackpad-style relative pointer
  StreamTouchModeNativeTouch = 1003,  // touches passed to the host as touch points
};

// The bitrate the stream asks for.
enum StreamVideoQualityMode : int64_t {
  StreamVideoQualityModeAutomatic = 3001,  // bitrate 0: the transport decides
  StreamVideoQualityMode2Mbps = 3002,
  StreamVideoQualityMode8Mbps = 3003,
  StreamVideoQualityMode20Mbps = 3004,
  StreamVideoQualityModeCustom = 3005,  // customBitrateMbps
};

enum StreamDisplayMode : int64_t {
  StreamDisplayModeStretch = 4001,  // the picture fills the view
  StreamDisplayModeNormal = 4002,   // aspect ratio kept
};

// How the host injects mouse input.
enum StreamMouseInputType : int64_t {
  StreamMouseInputTypeApi = 1,
  StreamMouseInputTypeHid = 2,
};

enum StreamHostOS : int64_t {
  StreamHostOSMac = 2,
  StreamHostOSWindows = 3,  // and every other value
};

// 0 (or no value) leaves the size to the stream configuration.
enum StreamResolutionType : int64_t {
  StreamResolutionTypeDefault = 0,
  StreamResolutionType1280x720 = 1,
  StreamResolutionType1920x1080 = 2,
  StreamResolutionType2560x1440 = 3,
};

enum VirtualMouseMoveMode : int64_t {
  VirtualMouseMoveModeFollow = 0,
  VirtualMouseMoveModeLeftDrag = 1,
  VirtualMouseMoveModeRightDrag = 2,
};

enum VirtualControlArea : int64_t {
  VirtualControlAreaFullScreen = 0,
  VirtualControlAreaRightHalf = 1,
};

// True for the five quality modes 3001-3005.
bool StreamVideoQualityModeIsValid(int64_t mode);
// 0 → automatic, 2 / 8 / 20 → their fixed modes, anything else → custom.
int64_t StreamVideoQualityModeForBitrate(int64_t mbps);

class Settings : public BaseObject, public base::Archivable {
 public:
  static constexpr char kArchiveClassName[] = "Settings";

  // The defaults of applyDefaults(); not normalised, not stored.
  Settings();

  void applyDefaults();

  // The record of the current service, normalised; a default object when none is stored or the
  // stored one cannot be read; nullptr when there is no current service id (absent, or only
  // white space). Every call returns a new object.
  static std::shared_ptr<Settings> getStoredSettings();
  // Writes this record for the current service; does nothing (false) without a service id.
  bool storeSettings() const;

  void normalizeValues();
  void normalizeVideoQualitySettings();
  void migrateLegacyUntouchedDefaultsIfNeeded();

  // The frame rate to ask for: the normalised framerate, or the screen's maximum for automatic.
  int64_t resolvedFrameRate() const;

  static int64_t minimumCustomBitrateMbps() { return 1; }
  static int64_t maximumCustomBitrateMbps() { return 50; }
  static int64_t defaultCustomBitrateMbps() { return 30; }
  static int64_t clampedCustomBitrateMbps(int64_t mbps);
  // 0, 30, 60, 120 stay; 90 → 60, 144 → 120, everything else → 60.
  static int64_t normalizeFrameRateValue(int64_t framesPerSecond);
  // The main screen's maximum frames per second, 60 when it reports less than 1.
  static int64_t automaticFrameRateValue();
  static int64_t normalizeHostOS(int64_t hostOS);

  // Keyed coding. hostOS is never written: it comes from the host at run time.
  std::string archiveClassName() const override { return kArchiveClassName; }
  void encodeWithCoder(base::KeyedArchiver& coder) const override;
  static std::shared_ptr<Settings> initWithCoder(base::KeyedUnarchiver& coder);

  // Setting the touch mode also sets absoluteTouchMode (true unless pad); no range check.
  int64_t touchMode() const { return touchMode_; }
  void setTouchMode(int64_t touchMode);
  // true makes the touch mode touch unless it is native touch; false makes it pad.
  bool absoluteTouchMode() const { return absoluteTouchMode_; }
  void setAbsoluteTouchMode(bool absoluteTouchMode);

  bool btMouseSupport() const { return btMouseSupport_; }
  void setBtMouseSupport(bool value) { btMouseSupport_ = value; }
  // Mbps given to the transport (0: automatic); mirrors the quality mode once normalised.
  std::optional<int64_t> bitrate() const { return bitrate_; }
  void setBitrate(std::optional<int64_t> value) { bitrate_ = value; }
  int64_t videoQualityMode() const { return videoQualityMode_; }
  void setVideoQualityMode(int64_t value) { videoQualityMode_ = value; }
  int64_t customBitrateMbps() const { return customBitrateMbps_; }
  void setCustomBitrateMbps(int64_t value) { customBitrateMbps_ = value; }
  // 0 (automatic), 30, 60 or 120 once normalised.
  std::optional<int64_t> framerate() const { return framerate_; }
  void setFramerate(std::optional<int64_t> value) { framerate_ = value; }
  int64_t displayMode() const { return displayMode_; }
  void setDisplayMode(int64_t value) { displayMode_ = value; }
  int64_t mouseInputType() const { return mouseInputType_; }
  void setMouseInputType(int64_t value) { mouseInputType_ = value; }
  int64_t hostOS() const { return hostOS_; }
  void setHostOS(int64_t value) { hostOS_ = value; }
  std::optional<int64_t> onscreenControls() const { return onscreenControls_; }
  void setOnscreenControls(std::optional<int64_t> value) { onscreenControls_ = value; }
  std::optional<int64_t> resolution() const { return resolution_; }
  void setResolution(std::optional<int64_t> value) { resolution_ = value; }
  std::optional<int64_t> height() const { return height_; }
  void setHeight(std::optional<int64_t> value) { height_ = value; }
  std::optional<int64_t> width() const { return width_; }
  void setWidth(std::optional<int64_t> value) { width_ = value; }
  float mouseSpeedMultiplier() const { return mouseSpeedMultiplier_; }
  void setMouseSpeedMultiplier(float value) { mouseSpeedMultiplier_ = value; }
  float mouseXSensitivity() const { return mouseXSensitivity_; }
  void setMouseXSensitivity(float value) { mouseXSensitivity_ = value; }
  float mouseYSensitivity() const { return mouseYSensitivity_; }
  void setMouseYSensitivity(float value) { mouseYSensitivity_ = value; }
  float floatingMenuAlpha() const { return floatingMenuAlpha_; }
  void setFloatingMenuAlpha(float value) { floatingMenuAlpha_ = value; }
  float gameButtonAlpha() const { return gameButtonAlpha_; }
  void setGameButtonAlpha(float value) { gameButtonAlpha_ = value; }
  bool impactFeedbackEnabled() const { return impactFeedbackEnabled_; }
  void setImpactFeedbackEnabled(bool value) { impactFeedbackEnabled_ = value; }
  int64_t virtualMouseMoveMode() const { return virtualMouseMoveMode_; }
  void setVirtualMouseMoveMode(int64_t value) { virtualMouseMoveMode_ = value; }
  int64_t virtualMouseControlArea() const { return virtualMouseControlArea_; }
  void setVirtualMouseControlArea(int64_t value) { virtualMouseControlArea_ = value; }
  bool touchVirtualMouseEnabled() const { return touchVirtualMouseEnabled_; }
  void setTouchVirtualMouseEnabled(bool value) { touchVirtualMouseEnabled_ = value; }
  bool autoHideVirtualKeys() const { return autoHideVirtualKeys_; }
  void setAutoHideVirtualKeys(bool value) { autoHideVirtualKeys_ = value; }
  bool disableGameClick() const { return disableGameClick_; }
  void setDisableGameClick(bool value) { disableGameClick_ = value; }
  bool disableZoom() const { return disableZoom_; }
  void setDisableZoom(bool value) { disableZoom_ = value; }
  bool optimizeGames() const { return optimizeGames_; }
  void setOptimizeGames(bool value) { optimizeGames_ = value; }
  bool useHevc() const { return useHevc_; }
  void setUseHevc(bool value) { useHevc_ = value; }
  bool playAudioOnPC() const { return playAudioOnPC_; }
  void setPlayAudioOnPC(bool value) { playAudioOnPC_ = value; }
  bool multiController() const { return multiController_; }
  void setMultiController(bool value) { multiController_ = value; }
  bool enableHdr() const { return enableHdr_; }
  void setEnableHdr(bool value) { enableHdr_ = value; }

 private:
  // Set by applyDefaults() in the constructor.
  int64_t touchMode_{};
  bool absoluteTouchMode_{};
  bool btMouseSupport_{};
  std::optional<int64_t> bitrate_;
  int64_t videoQualityMode_{};
  int64_t customBitrateMbps_{};
  std::optional<int64_t> framerate_;
  int64_t displayMode_{};
  int64_t mouseInputType_{};
  int64_t hostOS_{};
  std::optional<int64_t> onscreenControls_;
  std::optional<int64_t> resolution_;
  std::optional<int64_t> height_;
  std::optional<int64_t> width_;
  float mouseSpeedMultiplier_{};
  float mouseXSensitivity_{};
  float mouseYSensitivity_{};
  float floatingMenuAlpha_{};
  float gameButtonAlpha_{};
  bool impactFeedbackEnabled_{};
  int64_t virtualMouseMoveMode_{};
  int64_t virtualMouseControlArea_{};
  bool touchVirtualMouseEnabled_{};
  bool autoHideVirtualKeys_{};
  bool disableGameClick_{};
  bool disableZoom_{};
  bool optimizeGames_{};
  bool useHevc_{};
  bool playAudioOnPC_{};
  bool multiController_{};
  bool enableHdr_{};
};

}  // namespace farview
