// An older panel for the video options: resolution, bitrate, display mode, frame rate and the
// quick menu's alpha. Like the control panel it writes the current service's stored settings
// itself and reports each change that was stored as a named event up the responder chain.
// Nothing in the program presents it; it works when a screen does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/Value.h"
#include "kit/AppViewController.h"
#include "kit/TopRoundedCornerView.h"
#include "stream/menus/StreamMenuButton.h"
#include "ui/control/Slider.h"

namespace farview {

class Settings;

class StreamDisplaySettingsViewController : public AppViewController {
 public:
  StreamDisplaySettingsViewController();

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;

  // The selected button of each group; the buttons follow every change of their flag.
  // Resolution: 4 the host's own, 3 1440p, 2 1080p, 1 720p. Bitrate: 4 10M, 3 5M, 2 2M, 1 auto.
  // Display: 4002 normal, 4001 stretch. Frames: 2 60, 1 30, 3 120, 4 as the host sends.
  int32_t resolutionFlag() const { return resolutionFlag_; }
  void setResolutionFlag(int32_t flag);
  int32_t bitrateFlag() const { return bitrateFlag_; }
  void setBitrateFlag(int32_t flag);
  int64_t displayFlag() const { return displayFlag_; }
  void setDisplayFlag(int64_t flag);
  int32_t framesFlag() const { return framesFlag_; }
  void setFramesFlag(int32_t flag);

  void resolutionUnderControlAction();
  void resolution1440Action();
  void resolution1080Action();
  void resolution720Action();
  void band10MAction();
  void band5MAction();
  void band2MAction();
  void bandAutomicAction();
  void displayNormalAction();
  void displayStretchAction();
  void frame60Action();
  void frame30Action();
  void frame120Action();
  void frameByHostAction();
  void floatAlphaChangeAction();

  void loadStoredSettings();

  const std::shared_ptr<StreamMenuButton>& resolutionUnderControlButton() const {
    return resolutionUnderControlButton_;
  }
  const std::shared_ptr<StreamMenuButton>& resolution1440Button() const {
    return resolution1440Button_;
  }
  const std::shared_ptr<StreamMenuButton>& resolution1080Button() const {
    return resolution1080Button_;
  }
  const std::shared_ptr<StreamMenuButton>& resolution720Button() const {
    return resolution720Button_;
  }
  const std::shared_ptr<StreamMenuButton>& band10MButton() const { return band10MButton_; }
  const std::shared_ptr<StreamMenuButton>& band5MButton() const { return band5MButton_; }
  const std::shared_ptr<StreamMenuButton>& band2MButton() const { return band2MButton_; }
  const std::shared_ptr<StreamMenuButton>& bandAutomicButton() const { return bandAutomicButton_; }
  const std::shared_ptr<StreamMenuButton>& displayNormalButton() const {
    return displayNormalButton_;
  }
  const std::shared_ptr<StreamMenuButton>& displayStretchButton() const {
    return displayStretchButton_;
  }
  const std::shared_ptr<StreamMenuButton>& frame60Button() const { return frame60Button_; }
  const std::shared_ptr<StreamMenuButton>& frame30Button() const { return frame30Button_; }
  const std::shared_ptr<StreamMenuButton>& frame120Button() const { return frame120Button_; }
  const std::shared_ptr<StreamMenuButton>& frameByHostButton() const { return frameByHostButton_; }
  const std::shared_ptr<ui::Slider>& alphaSlider() const { return alphaSlider_; }
  std::shared_ptr<ui::View> container() const { return container_.lock(); }
  const std::shared_ptr<TopRoundedCornerView>& cornerView();

 private:
  struct Choice {
    std::shared_ptr<StreamMenuButton>* button;
    const char* title;
    int64_t value;  // the flag value that selects it
  };
  void buildUI();
  void bindViewModel();
  void syncGroup(const std::vector<Choice>& group, int64_t flag);
  void bubble(const char* name, base::Value userInfo);
  // storeStreamMenuSetting() for this panel.
  bool storeSetting(const std::function<void(Settings&)>& change);

  int32_t resolutionFlag_ = 0;
  int32_t bitrateFlag_ = 0;
  int64_t displayFlag_ = 0;
  int32_t framesFlag_ = 0;
  bool bound_ = false;

  std::shared_ptr<StreamMenuButton> resolutionUnderControlButton_, resolution1440Button_,
      resolution1080Button_, resolution720Button_;
  std::shared_ptr<StreamMenuButton> band10MButton_, band5MButton_, band2MButton_,
      bandAutomicButton_;
  std::shared_ptr<StreamMenuButton> displayNormalButton_, displayStretchButton_;
  std::shared_ptr<StreamMenuButton> frame60Button_, frame30Button_, frame120Button_,
      frameByHostButton_;
  std::shared_ptr<ui::Slider> alphaSlider_;
  std::weak_ptr<ui::View> container_;
  std::shared_ptr<ui::View> ownedContainer_;
  std::shared_ptr<TopRoundedCornerView> cornerView_;
  std::vector<Choice> resolutions_, bitrates_, displays_, frames_;
};

}  // namespace farview
