#include "stream/settings/Settings.h"

#include <limits>

#include "base/ArchiveClassRegistry.h"
#include "base/KeyValueStore.h"
#include "base/KeyedArchiver.h"
#include "base/KeyedUnarchiver.h"
#include "kit/Trim.h"
#include "ui/view/Screen.h"

namespace farview {

namespace {

const base::ArchiveClassRegistration<Settings> registration(Settings::kArchiveClassName,
                                                            &Settings::initWithCoder);

constexpr char kStoreKeyPrefix[] = "Settings_";

// The store key of the current service's record, or nullopt without a usable service id. The key
// carries the id exactly as stored; only the emptiness test trims it.
std::optional<std::string> currentStoreKey(base::KeyValueStore& store) {
  std::optional<std::string> serviceId = store.getStringForKey(DLCCurrentConnectServiceId);
  if (!serviceId || kit::trim(*serviceId).empty()) return std::nullopt;
  return kStoreKeyPrefix + *serviceId;
}

// A number object's integer value; anything that is not a number counts as no value.
std::optional<int64_t> numberObject(base::KeyedUnarchiver& coder, std::string_view key) {
  base::ArchiveValue value = coder.decodeObjectForKey(key);
  return value.isNumber() ? value.integerValue() : std::nullopt;
}

base::ArchiveValue numberObject(const std::optional<int64_t>& value) {
  return value ? base::ArchiveValue(*value) : base::ArchiveValue();
}

// Written so that NaN counts as out of range: a plain "below or above" test lets it through.
bool within(float value, float low, float high) { return value >= low && value <= high; }

// A size has to fit the platform's int.
bool usableDimension(const std::optional<int64_t>& value) {
  return value && *value > 0 && *value <= std::numeric_limits<int32_t>::max();
}

}  // namespace

bool StreamVideoQualityModeIsValid(int64_t mode) {
  return mode >= StreamVideoQualityModeAutomatic && mode <= StreamVideoQualityModeCustom;
}

int64_t StreamVideoQualityModeForBitrate(int64_t mbps) {
  switch (mbps) {
    case 0:
      return StreamVideoQualityModeAutomatic;
    case 2:
      return StreamVideoQualityMode2Mbps;
    case 8:
      return StreamVideoQualityMode8Mbps;
    case 20:
      return StreamVideoQualityMode20Mbps;
    default:
      return StreamVideoQualityModeCustom;
  }
}

Settings::Settings() { applyDefaults(); }

void Settings::applyDefaults() {
  setTouchMode(StreamTouchModeTouch);
  btMouseSupport_ = false;
  bitrate_ = 5;
  videoQualityMode_ = StreamVideoQualityModeCustom;
  customBitrateMbps_ = 5;
  framerate_ = 60;
  displayMode_ = StreamDisplayModeNormal;
  mouseInputType_ = StreamMouseInputTypeHid;
  hostOS_ = StreamHostOSWindows;
  resolution_ = std::nullopt;
  onscreenControls_ = 3;
  height_ = 1080;
  width_ = 1920;
  mouseSpeedMultiplier_ = 1.0f;
  mouseXSensitivity_ = 1.0f;
  mouseYSensitivity_ = 1.0f;
  floatingMenuAlpha_ = 1.0f;
  gameButtonAlpha_ = 1.0f;
  impactFeedbackEnabled_ = true;
  virtualMouseMoveMode_ = VirtualMouseMoveModeFollow;
  virtualMouseControlArea_ = VirtualControlAreaRightHalf;
  touchVirtualMouseEnabled_ = false;
  autoHideVirtualKeys_ = false;
  disableGameClick_ = false;
  disableZoom_ = false;
  optimizeGames_ = false;
  useHevc_ = false;
  playAudioOnPC_ = false;
  multiController_ = false;
  enableHdr_ = false;
}

std::shared_ptr<Settings> Settings::getStoredSettings() {
  std::shared_ptr<base::KeyValueStore> store = base::KeyValueStore::defaultStore();
  if (!store) return nullptr;
  std::optional<std::string> key = currentStoreKey(*store);
  if (!key) return nullptr;
  // A record that cannot be read counts as none.
  std::shared_ptr<Settings> stored =
      store->getObjectOfClass<Settings>(*key, {std::string(kArchiveClassName)});
  if (!stored) return std::make_shared<Settings>();
  stored->normalizeValues();
  return stored;
}

bool Settings::storeSettings() const {
  std::shared_ptr<base::KeyValueStore> store = base::KeyValueStore::defaultStore();
  if (!store) return false;
  std::optional<std::string> key = currentStoreKey(*store);
  return key && store->setObject(*this, *key);
}

void Settings::setTouchMode(int64_t touchMode) {
  touchMode_ = touchMode;
  absoluteTouchMode_ = touchMode != StreamTouchModePad;
}

void Settings::setAbsoluteTouchMode(bool absoluteTouchMode) {
  absoluteTouchMode_ = absoluteTouchMode;
  if (!absoluteTouchMode) {
    touchMode_ = StreamTouchModePad;
  } else if (touchMode_ != StreamTouchModeNativeTouch) {
    touchMode_ = StreamTouchModeTouch;
  }
}

int64_t Settings::clampedCustomBitrateMbps(int64_t mbps) {
  if (mbps < minimumCustomBitrateMbps()) return minimumCustomBitrateMbps();
  if (mbps > maximumCustomBitrateMbps()) return maximumCustomBitrateMbps();
  return mbps;
}

int64_t Settings::normalizeFrameRateValue(int64_t framesPerSecond) {
  switch (framesPerSecond) {
    case 0:
      return 0;
    case 30:
      return 30;
    case 120:
    case 144:
      return 120;
    default:  // 60, 90 and everything else
      return 60;
  }
}

int64_t Settings::automaticFrameRateValue() {
  int64_t maximum = ui::Screen::mainScreen()->maximumFramesPerSecond();
  return maximum < 1 ? 60 : maximum;
}

int64_t Settings::normalizeHostOS(int64_t hostOS) {
  return hostOS == StreamHostOSMac ? StreamHostOSMac : StreamHostOSWindows;
}

int64_t Settings::resolvedFrameRate() const {
  int64_t normalized = normalizeFrameRateValue(framerate_.value_or(0));
  return normalized == 0 ? automaticFrameRateValue() : normalized;
}

void Settings::normalizeValues() {
  if (!bitrate_) bitrate_ = 0;
  normalizeVideoQualitySettings();
  framerate_ = normalizeFrameRateValue(framerate_.value_or(0));
  if (displayMode_ != StreamDisplayModeStretch && displayMode_ != StreamDisplayModeNormal) {
    displayMode_ = StreamDisplayModeNormal;
  }
  if (mouseInputType_ != StreamMouseInputTypeApi && mouseInputType_ != StreamMouseInputTypeHid) {
    mouseInputType_ = StreamMouseInputTypeApi;  // the old default, not today's
  }
  if (!onscreenControls_) onscreenControls_ = 3;
  if (!usableDimension(width_)) width_ = 1920;
  if (!usableDimension(height_)) height_ = 1080;
  if (!within(mouseSpeedMultiplier_, 0.5f, 2.0f)) mouseSpeedMultiplier_ = 1.0f;
  const float sensitivityFallback =
      within(mouseSpeedMultiplier_, 0.5f, 2.0f) ? mouseSpeedMultiplier_ : 1.0f;
  if (!within(mouseXSensitivity_, 0.1f, 3.0f)) mouseXSensitivity_ = sensitivityFallback;
  if (!within(mouseYSensitivity_, 0.1f, 3.0f)) mouseYSensitivity_ = sensitivityFallback;
  // Alphas must stay visible: greater than 0, at most 1.
  if (!(floatingMenuAlpha_ > 0.0f && floatingMenuAlpha_ <= 1.0f)) floatingMenuAlpha_ = 1.0f;
  if (!(gameButtonAlpha_ > 0.0f && gameButtonAlpha_ <= 1.0f)) gameButtonAlpha_ = 1.0f;
  if (virtualMouseMoveMode_ < VirtualMouseMoveModeFollow ||
      virtualMouseMoveMode_ > VirtualMouseMoveModeRightDrag) {
    virtualMouseMoveMode_ = VirtualMouseMoveModeFollow;
  }
  if (virtualMouseControlArea_ != VirtualControlAreaFullScreen &&
      virtualMouseControlArea_ != VirtualControlAreaRightHalf) {
    virtualMouseControlArea_ = VirtualControlAreaRightHalf;
  }
  if (touchMode_ == StreamTouchModeTouch || touchMode_ == StreamTouchModePad ||
      touchMode_ == StreamTouchModeNativeTouch) {
    absoluteTouchMode_ = touchMode_ != StreamTouchModePad;
  } else {
    setTouchMode(absoluteTouchMode_ ? StreamTouchModeTouch : StreamTouchModePad);
  }
  migrateLegacyUntouchedDefaultsIfNeeded();
}

void Settings::normalizeVideoQualitySettings() {
  const int64_t mbps = bitrate_.value_or(0);
  customBitrateMbps_ = clampedCustomBitrateMbps(customBitrateMbps_ < 1 ? defaultCustomBitrateMbps()
                                                                       : customBitrateMbps_);
  if (!StreamVideoQualityModeIsValid(videoQualityMode_)) {
    videoQualityMode_ = StreamVideoQualityModeForBitrate(mbps);
  }
  switch (videoQualityMode_) {
    case StreamVideoQualityModeAutomatic:
      bitrate_ = 0;
      break;
    case StreamVideoQualityMode2Mbps:
      bitrate_ = 2;
      break;
    case StreamVideoQualityMode8Mbps:
      bitrate_ = 8;
      break;
    case StreamVideoQualityMode20Mbps:
      bitrate_ = 20;
      break;
    default: {
      // Custom: a positive bitrate wins over the remembered custom value.
      int64_t custom = clampedCustomBitrateMbps(mbps >= 1 ? mbps : customBitrateMbps_);
      customBitrateMbps_ = custom;
      bitrate_ = custom;
      break;
    }
  }
}

void Settings::migrateLegacyUntouchedDefaultsIfNeeded() {
  // These were the defaults of an earlier release; a record that still holds all of them was
  // never changed by its user and moves to today's defaults.
  const bool untouched = touchMode_ == StreamTouchModePad &&
                         videoQualityMode_ == StreamVideoQualityModeAutomatic &&
                         bitrate_.value_or(0) == 0 && customBitrateMbps_ == 30 &&
                         normalizeFrameRateValue(framerate_.value_or(0)) == 0 &&
                         displayMode_ == StreamDisplayModeNormal &&
                         mouseInputType_ == StreamMouseInputTypeApi && !touchVirtualMouseEnabled_;
  if (!untouched) return;
  setTouchMode(StreamTouchModeTouch);
  videoQualityMode_ = StreamVideoQualityModeCustom;
  customBitrateMbps_ = 5;
  bitrate_ = 5;
  framerate_ = 60;
  mouseInputType_ = StreamMouseInputTypeHid;
  touchVirtualMouseEnabled_ = false;
}

void Settings::encodeWithCoder(base::KeyedArchiver& coder) const {
  coder.encodeInt64("touchMode", touchMode_);
  coder.encodeBool("absoluteTouchMode", absoluteTouchMode_);
  coder.encodeBool("btMouseSupport", btMouseSupport_);
  coder.encodeObject("bitrate", numberObject(bitrate_));
  coder.encodeInt64("videoQualityMode", videoQualityMode_);
  coder.encodeInt64("customBitrateMbps", customBitrateMbps_);
  coder.encodeObject("framerate", numberObject(framerate_));
  coder.encodeInt64("displayMode", displayMode_);
  coder.encodeInt64("mouseInputType", mouseInputType_);
  coder.encodeObject("onscreenControls", numberObject(onscreenControls_));
  coder.encodeObject("resolution", numberObject(resolution_));
  coder.encodeObject("height", numberObject(height_));
  coder.encodeObject("width", numberObject(width_));
  coder.encodeFloat("mouseSpeedMultiplier", mouseSpeedMultiplier_);
  coder.encodeFloat("mouseXSensitivity", mouseXSensitivity_);
  coder.encodeFloat("mouseYSensitivity", mouseYSensitivity_);
  coder.encodeFloat("floatingMenuAlpha", floatingMenuAlpha_);
  coder.encodeFloat("gameButtonAlpha", gameButtonAlpha_);
  coder.encodeBool("impactFeedbackEnabled", impactFeedbackEnabled_);
  coder.encodeInt64("virtualMouseMoveMode", virtualMouseMoveMode_);
  coder.encodeInt64("virtualMouseControlArea", virtualMouseControlArea_);
  coder.encodeBool("touchVirtualMouseEnabled", touchVirtualMouseEnabled_);
  coder.encodeBool("autoHideVirtualKeys", autoHideVirtualKeys_);
  coder.encodeBool("disableGameClick", disableGameClick_);
  coder.encodeBool("disableZoom", disableZoom_);
  coder.encodeBool("optimizeGames", optimizeGames_);
  coder.encodeBool("useHevc", useHevc_);
  coder.encodeBool("playAudioOnPC", playAudioOnPC_);
  coder.encodeBool("multiController", multiController_);
  coder.encodeBool("enableHdr", enableHdr_);
}

std::shared_ptr<Settings> Settings::initWithCoder(base::KeyedUnarchiver& coder) {
  // Every key the archive lacks keeps its default; records of older releases lack some.
  auto settings = std::make_shared<Settings>();
  Settings& s = *settings;
  if (coder.containsValueForKey("touchMode")) {
    s.setTouchMode(coder.decodeInt64ForKey("touchMode"));
  } else {
    s.setAbsoluteTouchMode(coder.decodeBoolForKey("absoluteTouchMode"));
  }
  s.btMouseSupport_ = coder.decodeBoolForKey("btMouseSupport");
  s.bitrate_ = numberObject(coder, "bitrate");

  const bool hasQualityMode = coder.containsValueForKey("videoQualityMode");
  if (hasQualityMode) s.videoQualityMode_ = coder.decodeInt64ForKey("videoQualityMode");
  const bool hasCustomBitrate = coder.containsValueForKey("customBitrateMbps");
  if (hasCustomBitrate) s.customBitrateMbps_ = coder.decodeInt64ForKey("customBitrateMbps");

  s.framerate_ = numberObject(coder, "framerate");
  if (coder.containsValueForKey("displayMode")) {
    s.displayMode_ = coder.decodeInt64ForKey("displayMode");
  }
  if (coder.containsValueForKey("mouseInputType")) {
    s.mouseInputType_ = coder.decodeInt64ForKey("mouseInputType");
  }
  s.resolution_ = numberObject(coder, "resolution");
  s.onscreenControls_ = numberObject(coder, "onscreenControls");
  s.height_ = numberObject(coder, "height");
  s.width_ = numberObject(coder, "width");

  if (coder.containsValueForKey("mouseSpeedMultiplier")) {
    s.mouseSpeedMultiplier_ = coder.decodeFloatForKey("mouseSpeedMultiplier");
  }
  s.mouseXSensitivity_ = coder.containsValueForKey("mouseXSensitivity")
                             ? coder.decodeFloatForKey("mouseXSensitivity")
                             : s.mouseSpeedMultiplier_;
  s.mouseYSensitivity_ = coder.containsValueForKey("mouseYSensitivity")
                             ? coder.decodeFloatForKey("mouseYSensitivity")
                             : s.mouseSpeedMultiplier_;

  auto decodeFloatIfPresent = [&coder](const char* key, float& field) {
    if (coder.containsValueForKey(key)) field = coder.decodeFloatForKey(key);
  };
  auto decodeBoolIfPresent = [&coder](const char* key, bool& field) {
    if (coder.containsValueForKey(key)) field = coder.decodeBoolForKey(key);
  };
  auto decodeIntegerIfPresent = [&coder](const char* key, int64_t& field) {
    if (coder.containsValueForKey(key)) field = coder.decodeInt64ForKey(key);
  };
  decodeFloatIfPresent("floatingMenuAlpha", s.floatingMenuAlpha_);
  decodeFloatIfPresent("gameButtonAlpha", s.gameButtonAlpha_);
  decodeBoolIfPresent("impactFeedbackEnabled", s.impactFeedbackEnabled_);
  decodeIntegerIfPresent("virtualMouseMoveMode", s.virtualMouseMoveMode_);
  decodeIntegerIfPresent("virtualMouseControlArea", s.virtualMouseControlArea_);
  decodeBoolIfPresent("touchVirtualMouseEnabled", s.touchVirtualMouseEnabled_);
  decodeBoolIfPresent("autoHideVirtualKeys", s.autoHideVirtualKeys_);
  decodeBoolIfPresent("disableGameClick", s.disableGameClick_);
  decodeBoolIfPresent("disableZoom", s.disableZoom_);

  s.optimizeGames_ = coder.decodeBoolForKey("optimizeGames");
  s.useHevc_ = coder.decodeBoolForKey("useHevc");
  s.playAudioOnPC_ = coder.decodeBoolForKey("playAudioOnPC");
  s.multiController_ = coder.decodeBoolForKey("multiController");
  s.enableHdr_ = coder.decodeBoolForKey("enableHdr");

  s.normalizeValues();
  const int64_t mbps = s.bitrate_.value_or(0);
  if (!hasCustomBitrate && mbps >= 1) s.customBitrateMbps_ = clampedCustomBitrateMbps(mbps);
  if (!hasQualityMode || !StreamVideoQualityModeIsValid(s.videoQualityMode_)) {
    s.videoQualityMode_ = StreamVideoQualityModeForBitrate(mbps);
  }
  s.normalizeVideoQualitySettings();
  return settings;
}

}  // namespace farview
