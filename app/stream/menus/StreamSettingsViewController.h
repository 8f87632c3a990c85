// The in-stream settings overlay: a dimmed, see-through screen over the running stream with a
// strip of live metrics and four groups of controls (joystick and keyboard, mouse, video, remote
// functions). It reads the stored settings to show the current choices and keeps its own copy
// while it is up; every choice goes to its delegate, which applies and stores it. Only the remote
// functions (shut down, lock, restart, show desktop, switch monitor, privacy screen, and the input
// type when the delegate does not take it) go to the transport directly.
//
// The panel is drawn on a 640 x 314 design canvas scaled into the space below the metrics strip;
// its layout lives in StreamSettingsViewControllerLayout.cpp. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Timer.h"
#include "gfx/Image.h"
#include "kit/AppViewController.h"
#include "stream/menus/StreamSettingsDelegate.h"
#include "stream/menus/StreamSettingsFunctionButton.h"
#include "stream/menus/StreamSettingsToggleControl.h"
#include "stream/menus/StreamSettingsWideTouchSlider.h"
#include "ui/control/Button.h"
#include "ui/event/TapGestureRecognizer.h"
#include "ui/view/ImageView.h"
#include "ui/view/Label.h"

namespace farview {

class Settings;

// What the host was last told about its own screen and monitor during one stream session. The
// stream screen keeps one per session and hands it to every overlay it opens, so a reopened
// overlay shows the privacy screen and the monitor as the host has them.
struct StreamSettingsSessionState {
  bool privacyScreenEnabled = false;
  int64_t currentScreenIndex = 1;  // 1 or 2
};

class StreamSettingsViewController : public AppViewController {
 public:
  // Tags of the remote-function buttons.
  enum FunctionTag : int64_t {
    kFunctionShutdown = 1,
    kFunctionLock = 2,
    kFunctionReboot = 3,
    kFunctionDesktop = 4,
    kFunctionSwitchScreen = 5,
    kFunctionInputType = 6,
    kFunctionPrivacyScreen = 7,
  };
  static constexpr double kMetricsInterval = 1.0;
  static constexpr double kDesignWidth = 640;
  static constexpr double kDesignHeight = 314;

  StreamSettingsViewController();
  ~StreamSettingsViewController() override;

  std::shared_ptr<StreamSettingsDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<StreamSettingsDelegate>& delegate) {
    delegate_ = delegate;
  }
  // Optional; without one the privacy screen starts off and the monitor at 1 for every overlay.
  // Set before the view loads.
  const std::shared_ptr<StreamSettingsSessionState>& sessionState() const { return session_; }
  void setSessionState(std::shared_ptr<StreamSettingsSessionState> state) {
    session_ = std::move(state);
  }

  // State.
  int64_t touchMode() const { return touchMode_; }
  int64_t displayMode() const { return displayMode_; }
  int64_t bitrateMode() const { return bitrateMode_; }
  int64_t bitrateValue() const { return bitrateValue_; }
  int64_t customBitrateMbps() const { return customBitrateMbps_; }
  int64_t frameRateValue() const { return frameRateValue_; }
  int64_t pendingCustomBitrateMbps() const { return pendingCustomBitrateMbps_; }
  bool hasPendingCustomBitrate() const { return hasPendingCustomBitrate_; }
  bool isCustomBitrateExpanded() const { return customBitrateExpanded_; }
  bool impactFeedbackEnabled() const { return impactFeedbackEnabled_; }
  bool isVirtualKeyboardVisible() const { return virtualKeyboardVisible_; }
  bool touchVirtualMouseEnabled() const { return touchVirtualMouseEnabled_; }
  int64_t mouseInputType() const { return mouseInputType_; }
  bool privacyScreenEnabled() const { return privacyScreenEnabled_; }
  int64_t currentScreenIndex() const { return currentScreenIndex_; }
  double panelScale() const { return panelScale_; }
  const std::shared_ptr<base::Timer>& metricsTimer() const { return metricsTimer_; }

  // Every choice as `settings` holds them: when the delegate could not store a change, the menu
  // shows again what is stored.
  void showSettings(const Settings& settings);

  // Life cycle.
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void viewDidLayoutSubviews() override;
  bool prefersStatusBarHidden() const override { return true; }
  // While up, the overlay has the keyboard (typing does not reach the host behind it); Escape
  // closes it, and the keyboard goes back to where it was.
  bool canBecomeFirstResponder() const override { return true; }
  void pressesBegan(const ui::Presses& presses, const ui::PressesEvent& event) override;
  void pressesEnded(const ui::Presses&, const ui::PressesEvent&) override {}
  void pressesCancelled(const ui::Presses&, const ui::PressesEvent&) override {}
  int navigationBarStyle() const override { return 4; }
  // The rows' tap recognisers leave touches on a switch to the switch.
  bool gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer& recognizer,
                                           const ui::Touch& touch) override;

  // Actions of the controls.
  void closeTapped();
  void exitStreamTapped();
  void shockTapped();
  void keyboardToggleTapped();
  void keyboardSelectTapped();
  void pointerModeTapped();
  void touchModeTapped();
  void tabletSwitchChanged(bool on);
  void tabletModeRowTapped();
  void touchVirtualMouseSwitchChanged(bool on);
  void touchVirtualMouseRowTapped();
  void mouseHelpTapped();
  void bitrateTapped(int64_t tag);
  void customBitrateTapped();
  void customBitrateSliderValueChanged();
  void customBitrateSliderDidFinish();
  void frameTapped(int64_t tag);
  void displayModeTapped(int64_t tag);
  void functionTapped(int64_t tag);

  void refreshState();
  void syncVisualState();
  void startMetricsUpdates();
  void stopMetricsUpdates();
  void updateMetrics();
  int64_t currentDisplayedCustomBitrate() const;
  void sendMetaShortcutWithKeyCode(int16_t keyCode);

  // Layout.
  void layoutOverlay();
  void layoutInfoBar();
  void layoutContentPanel();
  gfx::Rect scaledRect(double x, double y, double width, double height) const;

  // Drawn function icons, each built once for the process.
  static gfx::Image switchScreenNormalImage();
  static gfx::Image switchScreenHighlightedImage();
  static gfx::Image privacyScreenOffImage();
  static gfx::Image privacyScreenOnImage();
  static gfx::Image circularSliderThumbImageWithDiameter(double diameter);

  // Views.
  const std::shared_ptr<ui::View>& dimmingView() const { return dimmingView_; }
  const std::shared_ptr<ui::View>& infoBarView() const { return infoBarView_; }
  const std::shared_ptr<ui::View>& contentView() const { return contentView_; }
  const std::shared_ptr<ui::View>& panelBackgroundView() const { return panelBackgroundView_; }
  const std::shared_ptr<ui::View>& hotkeyContainerView() const { return hotkeyContainerView_; }
  const std::shared_ptr<ui::Label>& statusValueLabel() const { return statusValueLabel_; }
  const std::shared_ptr<ui::Label>& delayValueLabel() const { return delayValueLabel_; }
  const std::shared_ptr<ui::Label>& speedValueLabel() const { return speedValueLabel_; }
  const std::shared_ptr<ui::Label>& fpsValueLabel() const { return fpsValueLabel_; }
  const std::shared_ptr<ui::Label>& packetValueLabel() const { return packetValueLabel_; }
  const std::shared_ptr<ui::Button>& exitStreamButton() const { return exitStreamButton_; }
  const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }
  const std::shared_ptr<ui::Button>& shockButton() const { return shockButton_; }
  const std::shared_ptr<ui::Button>& keyboardToggleButton() const { return keyboardToggleButton_; }
  const std::shared_ptr<ui::Button>& keyboardSelectButton() const { return keyboardSelectButton_; }
  const std::shared_ptr<ui::Button>& pointerModeButton() const { return pointerModeButton_; }
  const std::shared_ptr<ui::Button>& touchModeButton() const { return touchModeButton_; }
  const std::shared_ptr<ui::View>& tabletModeRowView() const { return tabletModeRowView_; }
  const std::shared_ptr<StreamSettingsToggleControl>& tabletModeSwitch() const {
    return tabletModeSwitch_;
  }
  const std::shared_ptr<ui::View>& touchVirtualMouseRowView() const {
    return touchVirtualMouseRowView_;
  }
  const std::shared_ptr<StreamSettingsToggleControl>& touchVirtualMouseSwitch() const {
    return touchVirtualMouseSwitch_;
  }
  const std::shared_ptr<ui::Button>& mouseHelpButton() const { return mouseHelpButton_; }
  // "自动", "2M", "8M", "20M", "自定义".
  const std::vector<std::shared_ptr<ui::Button>>& bitrateButtons() const { return bitrateButtons_; }
  const std::shared_ptr<ui::View>& customBitrateCardView() const { return customBitrateCardView_; }
  const std::shared_ptr<StreamSettingsWideTouchSlider>& customBitrateSlider() const {
    return customBitrateSlider_;
  }
  const std::shared_ptr<ui::Label>& customBitrateValueLabel() const {
    return customBitrateValueLabel_;
  }
  // "自动", "30", "60", "120".
  const std::vector<std::shared_ptr<ui::Button>>& frameButtons() const { return frameButtons_; }
  // "拉伸", "正常".
  const std::vector<std::shared_ptr<ui::Button>>& displayButtons() const { return displayButtons_; }
  const std::shared_ptr<ui::Label>& frameCaptionLabel() const { return frameCaptionLabel_; }
  const std::shared_ptr<ui::Label>& displayCaptionLabel() const { return displayCaptionLabel_; }
  const std::shared_ptr<ui::Label>& functionTitleLabel() const { return functionTitleLabel_; }
  const std::shared_ptr<StreamSettingsFunctionButton>& inputModeButton() const {
    return inputModeButton_;
  }
  // The seven function buttons in tag order.
  const std::vector<std::shared_ptr<StreamSettingsFunctionButton>>& functionButtons() const {
    return functionButtons_;
  }

 private:
  void buildUI();
  // The choices a settings record holds, into the menu's state (not yet its controls).
  void takeSettings(const Settings& settings);
  void applyBitrateMode(int64_t mode, int64_t mbps);
  void reportTouchMode();
  void updateCustomBitrateLabels();
  void updateInputModeFunctionButton();
  void presentConfirmation(const std::string& title, const std::string& message,
                           std::function<void()> handler);
  void writeSessionState();
  bool delegateImplements(StreamSettingsDelegate::Message message) const;

  // Layout helpers (StreamSettingsViewControllerLayout.cpp).
  void layoutToolbarButton(ui::Button& button, double preferredMinWidth, double rightX,
                           double originY);
  void layoutSwitchRow(ui::View& row, ui::Label& label, ui::View& toggle);
  void layoutWeightedButtons(const std::vector<std::shared_ptr<ui::Button>>& buttons,
                             const std::vector<double>& weights, double startX, double originY,
                             double totalWidth, double height, double gap);
  void configureSectionTitleLabel(ui::Label& label, double fontSize);
  void applyPillStyle(ui::Button& button, bool selected);
  void applyModeStyle(ui::Button& button, ui::Label& label, bool selected);
  void applyFunctionStyle(ui::Button& button, bool selected);
  std::shared_ptr<ui::Button> makePillButton(const std::string& title, const std::string& image,
                                             const std::string& activeImage);
  std::shared_ptr<ui::Button> makeToolbarButton(const std::string& title, const std::string& image,
                                                const std::string& activeImage);
  std::shared_ptr<ui::Button> makeModeIconButton(const std::string& image,
                                                 const std::string& activeImage);
  std::shared_ptr<StreamSettingsFunctionButton> makeFunctionButton(
      const std::string& title, std::optional<gfx::Image> image,
      std::optional<gfx::Image> activeImage, int64_t tag);
  std::shared_ptr<ui::Label> makeSectionTitleLabel(const std::string& title,
                                                   const std::string& imageName);
  std::shared_ptr<ui::View> makeSwitchRow(std::shared_ptr<ui::Label>& label,
                                          std::shared_ptr<StreamSettingsToggleControl>& toggle,
                                          const std::string& title);
  // Adds a touch-up-inside action that calls `method` on this controller while it lives.
  void onTap(ui::Control& control, std::function<void(StreamSettingsViewController&)> method);

  std::weak_ptr<StreamSettingsDelegate> delegate_;
  std::shared_ptr<StreamSettingsSessionState> session_;
  std::shared_ptr<base::Timer> metricsTimer_;
  std::weak_ptr<ui::Responder> keyboardOwner_;

  int64_t touchMode_ = 1001;
  int64_t displayMode_ = 4002;
  int64_t bitrateMode_ = 3005;
  int64_t bitrateValue_ = 0;
  int64_t customBitrateMbps_;
  int64_t frameRateValue_ = 60;
  int64_t pendingCustomBitrateMbps_ = 0;
  bool hasPendingCustomBitrate_ = false;
  bool customBitrateExpanded_ = false;
  bool impactFeedbackEnabled_ = false;
  bool virtualKeyboardVisible_ = false;
  bool touchVirtualMouseEnabled_ = false;
  int64_t mouseInputType_ = 1;
  bool privacyScreenEnabled_ = false;
  int64_t currentScreenIndex_ = 1;
  double panelScale_ = 1;

  std::shared_ptr<ui::View> dimmingView_, infoBarView_, contentView_, panelBackgroundView_,
      hotkeyContainerView_, topDividerView_, bottomDividerView_;
  std::shared_ptr<ui::Label> statusDescLabel_, statusValueLabel_, delayDescLabel_, delayValueLabel_,
      speedDescLabel_, speedValueLabel_, fpsDescLabel_, fpsValueLabel_, packetDescLabel_,
      packetValueLabel_;
  std::shared_ptr<ui::Label> titleLabel_;
  std::shared_ptr<ui::Button> exitStreamButton_, closeButton_;
  std::shared_ptr<ui::Label> joystickTitleLabel_;
  std::shared_ptr<ui::ImageView> joystickPreviewView_;
  std::shared_ptr<ui::Button> shockButton_, keyboardToggleButton_, keyboardSelectButton_;
  std::shared_ptr<ui::Label> mouseTitleLabel_, pointerModeLabel_, touchModeLabel_;
  std::shared_ptr<ui::Button> pointerModeButton_, touchModeButton_;
  std::shared_ptr<ui::View> tabletModeRowView_, touchVirtualMouseRowView_;
  std::shared_ptr<ui::Label> tabletModeTitleLabel_, touchVirtualMouseTitleLabel_;
  std::shared_ptr<StreamSettingsToggleControl> tabletModeSwitch_, touchVirtualMouseSwitch_;
  std::shared_ptr<ui::Button> mouseHelpButton_;
  std::shared_ptr<ui::Label> videoTitleLabel_, bitrateCaptionLabel_;
  std::vector<std::shared_ptr<ui::Button>> bitrateButtons_;
  std::shared_ptr<ui::View> customBitrateCardView_;
  std::shared_ptr<StreamSettingsWideTouchSlider> customBitrateSlider_;
  std::shared_ptr<ui::Label> customBitrateMinLabel_, customBitrateValueLabel_,
      customBitrateMaxLabel_;
  std::shared_ptr<ui::Label> frameCaptionLabel_, displayCaptionLabel_;
  std::vector<std::shared_ptr<ui::Button>> frameButtons_, displayButtons_;
  std::shared_ptr<ui::Label> functionTitleLabel_;
  std::shared_ptr<StreamSettingsFunctionButton> inputModeButton_;
  std::vector<std::shared_ptr<StreamSettingsFunctionButton>> functionButtons_;
  std::vector<std::shared_ptr<ui::TapGestureRecognizer>> rowRecognizers_;
  // The plain titles of the section labels, whose text carries an icon.
  std::map<const ui::Label*, std::string> sectionTitles_;
};

}  // namespace farview
