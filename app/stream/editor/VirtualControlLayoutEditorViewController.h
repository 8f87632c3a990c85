// The plan-settings editor: a full-screen form for one plan's options (pointer mode, control
// area, the two sensitivities, auto-hide and which controls follow it, the two click/zoom
// switches, the name), under a bar with "取消" and "保存". It edits copies of the plan it is given
// and never touches the plan library: "保存" hands a copy of the edited plan to the save handler,
// whose owner stores it. Closing never asks. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gfx/Image.h"
#include "stream/plans/VirtualControlLayoutPlan.h"
#include "ui/control/Button.h"
#include "ui/control/Slider.h"
#include "ui/control/Switch.h"
#include "ui/control/TextField.h"
#include "ui/controller/BarButtonItem.h"
#include "ui/controller/ViewController.h"
#include "ui/view/Label.h"
#include "ui/view/ScrollView.h"

namespace farview {

class VirtualControlLayoutEditorViewController : public ui::ViewController,
                                                 public ui::TextFieldDelegate {
 public:
  // Returns whether the plan was stored; when it was not, the editor stays open with its edits
  // and shows "保存失败".
  using SaveHandler = std::function<bool(std::shared_ptr<VirtualControlLayoutPlan>)>;

  // Edits a copy of `plan` (the default plan when null); builds nothing yet.
  explicit VirtualControlLayoutEditorViewController(const VirtualControlLayoutPlan* plan);

  void setSaveHandler(SaveHandler handler) { saveHandler_ = std::move(handler); }

  const std::shared_ptr<const VirtualControlLayoutPlan>& sourcePlan() const { return sourcePlan_; }
  const std::shared_ptr<VirtualControlLayoutPlan>& editingPlan() const { return editingPlan_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidLayoutSubviews() override;

  void saveAction();
  void closeAction();
  // Return in the name field ends its editing.
  bool textFieldShouldReturn(ui::TextField& field) override;

  // The field's trimmed text, or else the plan's present name trimmed: a cleared field keeps it.
  std::string currentEditedPlanName() const;
  // The plan's controls that are not hidden, in the plan's order.
  VirtualControlItemList visibleControlItemsForAutoHideSettings() const;
  // A row's text: the control's trimmed display name, else "摇杆" for a stick or pad,
  // "鼠标按键 n" for a mouse button and "按键 n" for a key, n = index + 1.
  static std::string displayNameForAutoHideItem(const VirtualControlItem& item, size_t index);
  // The selected chip's tag, or `fallbackTag` when none is.
  static int64_t selectedTagFromButtons(const std::vector<std::shared_ptr<ui::Button>>& buttons,
                                        int64_t fallbackTag);
  // One thumb for every slider of every editor, drawn on first use.
  static const gfx::Image& sliderThumbImage();

  void showAutoHideKeySettingsOverlay();
  void hideAutoHideKeySettingsOverlay();

  // The form, for the tests and the self-test mode.
  const std::shared_ptr<ui::BarButtonItem>& cancelItem() const { return cancelItem_; }
  const std::shared_ptr<ui::BarButtonItem>& saveItem() const { return saveItem_; }
  const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }
  const std::shared_ptr<ui::TextField>& nameField() const { return nameField_; }
  const std::vector<std::shared_ptr<ui::Button>>& mouseModeButtons() const { return mouseModeButtons_; }
  const std::vector<std::shared_ptr<ui::Button>>& controlAreaButtons() const {
    return controlAreaButtons_;
  }
  const std::shared_ptr<ui::Slider>& mouseXSensitivitySlider() const { return xSlider_; }
  const std::shared_ptr<ui::Slider>& mouseYSensitivitySlider() const { return ySlider_; }
  const std::shared_ptr<ui::Switch>& autoHideSwitch() const { return autoHideSwitch_; }
  const std::shared_ptr<ui::Switch>& disableGameClickSwitch() const { return gameClickSwitch_; }
  const std::shared_ptr<ui::Switch>& disableZoomSwitch() const { return zoomSwitch_; }
  const std::shared_ptr<ui::Button>& autoHideKeySettingsButton() const { return autoHideButton_; }
  const std::shared_ptr<ui::View>& autoHideKeySettingsRow() const { return autoHideRow_; }
  // Null until the overlay is first shown.
  const std::shared_ptr<ui::View>& autoHideKeySettingsOverlayView() const { return overlay_; }
  const std::shared_ptr<ui::Label>& autoHideKeySettingsEmptyLabel() const { return emptyLabel_; }
  const std::shared_ptr<ui::View>& autoHideKeySettingsItemsStack() const { return itemsStack_; }
  const std::shared_ptr<ui::Button>& overlayCloseButton() const { return overlayClose_; }
  const std::shared_ptr<ui::Button>& overlayConfirmButton() const { return overlayConfirm_; }
  // The checkbox of each listed control, in the overlay's order.
  const std::vector<std::shared_ptr<ui::Button>>& autoHideCheckboxes() const { return checkboxes_; }

 private:
  struct CheckboxRow {
    std::weak_ptr<ui::Button> checkbox;
    std::shared_ptr<VirtualControlItem> item;
  };

  void applyNavigationBarAppearance();
  void buildUI();
  void loadPlan();
  void refreshAutoHideKeySettingsState();
  void buildAutoHideKeySettingsOverlayIfNeeded();
  void rebuildAutoHideKeySettingsOverlayItems();
  void autoHideKeyToggleChanged(ui::Button& checkbox);
  void layoutOverlay();
  std::shared_ptr<ui::View> makeRow(double height, std::function<void(ui::View&)> layout);
  std::shared_ptr<ui::View> makeSettingsCardWithRows(
      const std::vector<std::shared_ptr<ui::View>>& rows);
  std::shared_ptr<ui::View> makeSliderRow(const std::string& title, const std::string& icon,
                                          const std::shared_ptr<ui::Slider>& slider);
  std::shared_ptr<ui::View> makeSwitchRow(const std::string& title, const std::string& subtitle,
                                          const std::string& icon,
                                          const std::shared_ptr<ui::Switch>& toggle);
  std::shared_ptr<ui::View> makeDisclosureRow(const std::string& title, const std::string& icon,
                                              const std::shared_ptr<ui::Button>& button);
  std::shared_ptr<ui::View> makeMouseModeRow();
  std::shared_ptr<ui::View> makeControlAreaRow();
  std::shared_ptr<ui::View> makeNameCard();
  std::shared_ptr<ui::Button> makeChip(const std::string& title, int64_t tag,
                                       std::vector<std::shared_ptr<ui::Button>>* group);

  std::shared_ptr<const VirtualControlLayoutPlan> sourcePlan_;
  std::shared_ptr<VirtualControlLayoutPlan> editingPlan_;
  SaveHandler saveHandler_;

  std::shared_ptr<ui::BarButtonItem> cancelItem_;
  std::shared_ptr<ui::BarButtonItem> saveItem_;
  std::shared_ptr<ui::ScrollView> scrollView_;
  std::vector<std::shared_ptr<ui::View>> stack_;  // section titles and cards, top to bottom
  std::shared_ptr<ui::TextField> nameField_;
  std::vector<std::shared_ptr<ui::Button>> mouseModeButtons_;
  std::vector<std::shared_ptr<ui::Button>> controlAreaButtons_;
  std::shared_ptr<ui::Slider> xSlider_;
  std::shared_ptr<ui::Slider> ySlider_;
  std::shared_ptr<ui::Switch> autoHideSwitch_;
  std::shared_ptr<ui::Switch> gameClickSwitch_;
  std::shared_ptr<ui::Switch> zoomSwitch_;
  std::shared_ptr<ui::Button> autoHideButton_;
  std::shared_ptr<ui::View> autoHideRow_;

  std::shared_ptr<ui::View> overlay_;
  std::shared_ptr<ui::View> overlayPanel_;
  std::shared_ptr<ui::Label> overlayTitle_;
  std::shared_ptr<ui::Label> overlayDescription_;
  std::shared_ptr<ui::ScrollView> overlayScroll_;
  std::shared_ptr<ui::Label> emptyLabel_;
  std::shared_ptr<ui::View> itemsStack_;
  std::shared_ptr<ui::Button> overlayClose_;
  std::shared_ptr<ui::Button> overlayConfirm_;
  std::vector<std::shared_ptr<ui::Button>> checkboxes_;
  std::vector<CheckboxRow> checkboxRows_;
};

}  // namespace farview
