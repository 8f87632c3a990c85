// An older panel for touch and control options. It writes the current service's stored settings
// itself (fetch, change one field, store) and reports each change that was stored as a named event
// up the responder chain. Nothing in the program presents it; it works when a screen does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/Value.h"
#include "kit/AppViewController.h"
#include "kit/TopRoundedCornerView.h"
#include "stream/menus/StreamMenuButton.h"
#include "ui/control/Slider.h"
#include "ui/control/Switch.h"
#include "ui/view/Label.h"

namespace farview {

class Settings;

// The panels' button look: white border and title, orange when selected, 14-point titles.
void configureStreamMenuModeButton(StreamMenuButton& button);
// The panels' grey background with rounded top corners, made on first use.
std::shared_ptr<TopRoundedCornerView> makeStreamMenuCornerView();
// A panel's write of one choice into the current service's stored record (nothing to write
// without a service). When the store refuses it, `showStored` puts the panel's controls back as
// the record is and "保存失败" comes up over `panel`; false then, and the panel reports nothing.
bool storeStreamMenuSetting(ui::ViewController& panel, const std::function<void(Settings&)>& change,
                            const std::function<void(const Settings&)>& showStored);

class StreamControlSettingsViewController : public AppViewController {
 public:
  enum MouseFlag : int32_t { kMouseFlagTouchPad = 1, kMouseFlagTouchScreen = 2 };

  StreamControlSettingsViewController();

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;

  // The slider's 0..1 as a pointer speed of 0.5..2.0, and back (limited to 0..1).
  static float mouseSpeedMultiplierForSliderValue(float value);
  static float sliderValueForMouseSpeedMultiplier(float multiplier);

  // Which touch mode button is selected; the buttons follow every change.
  int32_t mouseFlag() const { return mouseFlag_; }
  void setMouseFlag(int32_t flag);

  // Actions.
  void touchPadAction();
  void touchScreenAction();
  void speedChangeAction();
  void alphaChangeAction();
  void vibranceSwichAction();
  void virtualMouseModeAction(int64_t tag);
  void virtualControlAreaAction(int64_t tag);
  void autoHideSwitchAction();
  void disableGameClickSwitchAction();
  void disableZoomSwitchAction();
  void gestureHelpAction();

  // The stored record, or a default one without a current service, through loadSettings().
  void loadStoredSettings();
  void loadSettings(const Settings& settings);
  void updateVirtualMouseModeButtons(int64_t mode);
  void updateVirtualControlAreaButtons(int64_t area);

  const std::shared_ptr<StreamMenuButton>& touchPadButton() const { return touchPadButton_; }
  const std::shared_ptr<StreamMenuButton>& touchScreenButton() const { return touchScreenButton_; }
  const std::shared_ptr<ui::Slider>& speedSlider() const { return speedSlider_; }
  const std::shared_ptr<ui::Slider>& alphaSlider() const { return alphaSlider_; }
  const std::shared_ptr<ui::Switch>& vibranceButton() const { return vibranceButton_; }
  const std::shared_ptr<ui::Label>& speedLabel() const { return speedLabel_; }
  const std::shared_ptr<ui::Label>& alphaLabel() const { return alphaLabel_; }
  std::shared_ptr<ui::View> container() const { return container_.lock(); }
  const std::shared_ptr<TopRoundedCornerView>& cornerView();
  // "跟随移动", "左键拖拽", "右键拖拽" (tags 0, 1, 2).
  const std::shared_ptr<StreamMenuButton>& followMoveButton() const { return followMoveButton_; }
  const std::shared_ptr<StreamMenuButton>& leftButtonDragButton() const {
    return leftButtonDragButton_;
  }
  const std::shared_ptr<StreamMenuButton>& rightButtonDragButton() const {
    return rightButtonDragButton_;
  }
  // "全屏", "右半屏" (tags 0, 1).
  const std::shared_ptr<StreamMenuButton>& fullscreenAreaButton() const {
    return fullscreenAreaButton_;
  }
  const std::shared_ptr<StreamMenuButton>& rightHalfAreaButton() const {
    return rightHalfAreaButton_;
  }
  const std::shared_ptr<ui::Switch>& autoHideSwitch() const { return autoHideSwitch_; }
  const std::shared_ptr<ui::Switch>& disableGameClickSwitch() const {
    return disableGameClickSwitch_;
  }
  const std::shared_ptr<ui::Switch>& disableZoomSwitch() const { return disableZoomSwitch_; }
  const std::shared_ptr<ui::Button>& helpButton() const { return helpButton_; }

 private:
  void buildUI();
  void bindViewModel();
  std::shared_ptr<StreamMenuButton> makeAdvancedButton(
      const std::string& title, int64_t tag,
      void (StreamControlSettingsViewController::*action)(int64_t));
  std::shared_ptr<ui::Switch> makeSettingsSwitch(
      void (StreamControlSettingsViewController::*action)());
  std::shared_ptr<ui::View> makeSwitchRow(const std::string& title,
                                          const std::shared_ptr<ui::Switch>& toggle);
  void bubble(const std::string& name, base::Value userInfo);
  // storeStreamMenuSetting() for this panel.
  bool storeSetting(const std::function<void(Settings&)>& change);

  int32_t mouseFlag_ = 0;
  bool bound_ = false;
  std::shared_ptr<StreamMenuButton> touchPadButton_, touchScreenButton_;
  std::shared_ptr<ui::Slider> speedSlider_, alphaSlider_;
  std::shared_ptr<ui::Switch> vibranceButton_;
  std::shared_ptr<ui::Label> speedLabel_, alphaLabel_, speedCaption_, alphaCaption_;
  std::shared_ptr<ui::View> vibranceRow_;
  std::shared_ptr<ui::Button> helpButton_;
  std::weak_ptr<ui::View> container_;
  std::shared_ptr<ui::View> ownedContainer_;
  std::shared_ptr<TopRoundedCornerView> cornerView_;
  std::shared_ptr<ui::Label> moveModeLabel_, areaLabel_;
  std::shared_ptr<StreamMenuButton> followMoveButton_, leftButtonDragButton_,
      rightButtonDragButton_, fullscreenAreaButton_, rightHalfAreaButton_;
  std::shared_ptr<ui::Switch> autoHideSwitch_, disableGameClickSwitch_, disableZoomSwitch_;
  std::shared_ptr<ui::View> autoHideRow_, disableGameClickRow_, disableZoomRow_;
};

}  // namespace farview
