// The self-test host that stands in for the stream screen behind the in-stream settings overlay:
// a picture of a stream with two hotspots over its keyboard and gear icons. The gear opens the
// overlay, whose choices the host keeps and stores in the current service's settings as the
// stream screen does; the messages it does not implement change nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "shell/selftest/SelfTestHostViewController.h"
#include "stream/menus/StreamSettingsDelegate.h"
#include "stream/settings/Settings.h"
#include "ui/control/Button.h"
#include "ui/view/ImageView.h"

namespace farview {

class StreamVisualSelfTestHostViewController : public SelfTestHostViewController,
                                               public StreamSettingsDelegate {
 public:
  static constexpr char kBackgroundImageName[] = "StreamVisualSelfTestEntryBackground";

  void loadView() override;
  // Stores the starting values at once, over whatever an earlier run stored.
  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;

  void keyboardHotspotTapped();
  // Opens the overlay unless something is already presented.
  void settingsHotspotTapped();
  // The held values into the current service's stored settings.
  void persistSettings();

  const std::shared_ptr<ui::ImageView>& backgroundImageView() const { return backgroundImageView_; }
  const std::shared_ptr<ui::Button>& keyboardHotspotButton() const {
    return keyboardHotspotButton_;
  }
  const std::shared_ptr<ui::Button>& settingsHotspotButton() const {
    return settingsHotspotButton_;
  }

  bool impactFeedbackEnabled() const { return impactFeedbackEnabled_; }
  bool touchVirtualMouseEnabled() const { return touchVirtualMouseEnabled_; }
  int64_t touchMode() const { return touchMode_; }
  int64_t displayMode() const { return displayMode_; }
  int64_t videoQualityMode() const { return videoQualityMode_; }
  int64_t customBitrateMbps() const { return customBitrateMbps_; }
  int64_t frameRateValue() const { return frameRateValue_; }
  int64_t bitrateValue() const { return bitrateValue_; }
  int64_t mouseInputType() const { return mouseInputType_; }

  // StreamSettingsDelegate
  bool implements(Message message) const override;
  void bitrateAsAuto() override;
  void bitrateAs2M() override;
  void bitrateAs8M() override;
  void bitrateAs20M() override;
  void bitrateAsCustomMbps(int64_t mbps) override;
  void bitrateAs5M() override { bitrateAsCustomMbps(5); }
  void bitrateAs10M() override { bitrateAsCustomMbps(10); }
  void displayModeStretch() override;
  void displayModeNormal() override;
  void framesAsAutoFPS() override { setFrameRate(0); }
  void framesAs30FPS() override { setFrameRate(30); }
  void framesAs60FPS() override { setFrameRate(60); }
  void framesAs120FPS() override { setFrameRate(120); }
  void mouseModePad() override { setTouchMode(StreamTouchModePad); }
  void mouseModeTouch() override { setTouchMode(StreamTouchModeTouch); }
  void mouseModeNativeTouch() override { setTouchMode(StreamTouchModeNativeTouch); }
  void touchVirtualMouseEnabledChanged(bool enabled) override;
  void impactFeedback(bool enabled) override;
  // A fixed sample: there is no stream to measure.
  base::Value currentStreamMetrics() override;
  bool isVirtualKeyboardVisible() override { return virtualKeyboardVisible_; }
  void setVirtualKeyboardVisible(bool visible) override { virtualKeyboardVisible_ = visible; }
  void selectVirtualKeyboardLayout() override {}
  // Closes the overlay; the host stays, as there is no stream to leave.
  void exitStreamRequested() override;

 private:
  void setBitrate(int64_t qualityMode, int64_t mbps);
  void setFrameRate(int64_t framesPerSecond);
  void setTouchMode(int64_t mode);

  std::shared_ptr<ui::ImageView> backgroundImageView_;
  std::shared_ptr<ui::Button> keyboardHotspotButton_;
  std::shared_ptr<ui::Button> settingsHotspotButton_;
  bool virtualKeyboardVisible_ = false;
  bool impactFeedbackEnabled_ = false;
  bool touchVirtualMouseEnabled_ = false;
  int64_t touchMode_ = StreamTouchModeTouch;
  int64_t displayMode_ = StreamDisplayModeNormal;
  int64_t videoQualityMode_ = StreamVideoQualityModeCustom;
  int64_t customBitrateMbps_ = 5;
  int64_t frameRateValue_ = 60;
  int64_t bitrateValue_ = 5;
  int64_t mouseInputType_ = 2;
};

}  // namespace farview
