// The key-layout editor's four panels: the keyboard under its combination-key bar, the
// mouse-button sheet, the direction presets and the plan settings. Each build member makes new
// views once, with the compact or regular metrics chosen at construction, and keeps the controls
// the editor later reads, restyles or hides. Taps go to the kit's actions and to the actions
// given here. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "stream/editor/StreamKeyboardEditorWidgetKit.h"
#include "stream/editor/StreamKeyboardLayoutEditorModel.h"
#include "ui/view/ScrollView.h"

namespace farview {

// Where the panels' own controls send their events (each may be empty).
struct StreamKeyboardEditorPanelActions {
  std::function<void()> addHotKeyAction;
  std::function<void()> cancelHotKeySelection;
  std::function<void()> saveHotKeySelection;
  std::function<void()> autoHideKeySettingsAction;
  StreamKeyboardEditorControlAction rockerModeTapped;
  StreamKeyboardEditorControlAction mouseOptionChanged;
  StreamKeyboardEditorControlAction mouseSensitivityChanged;
};

class StreamKeyboardEditorPanels {
 public:
  StreamKeyboardEditorPanels(const StreamKeyboardEditorWidgetKit& kit,
                             StreamKeyboardEditorPanelActions actions, bool compact);

  // The six keyboard rows under the combination-key bar; its height is the metrics'
  // keyboardPanelHeight.
  std::shared_ptr<ui::View> buildButtonModePanel();
  // A dimmed full-size layer holding the sheet of mouse options; hidden.
  std::shared_ptr<ui::View> buildMouseModePanel();
  std::shared_ptr<ui::View> buildRockerModePanel();
  std::shared_ptr<ui::ScrollView> buildSettingsPanel();

  bool compact() const { return compact_; }
  const StreamKeyboardEditorLayoutMetrics& metrics() const { return metrics_; }

  // token → key button; identifier → direction button.
  StreamKeyboardEditorButtonRegistry buttonSelectionButtons;
  StreamKeyboardEditorButtonRegistry rockerModeButtons;

  // The combination-key bar.
  std::shared_ptr<ui::Button> addHotKeyButton;
  std::shared_ptr<ui::View> addHotKeyLayout;
  std::shared_ptr<ui::Label> addHotKeyNameLabel;
  std::shared_ptr<ui::Button> addHotKeyCancelButton;
  std::shared_ptr<ui::Button> addHotKeySaveButton;

  // The settings.
  std::shared_ptr<ui::SegmentedControl> mouseModeControl;
  std::shared_ptr<ui::SegmentedControl> controlAreaControl;
  std::shared_ptr<ui::Slider> mouseXSensitivitySlider;
  std::shared_ptr<ui::Slider> mouseYSensitivitySlider;
  std::shared_ptr<ui::Label> mouseXSensitivityValueLabel;
  std::shared_ptr<ui::Label> mouseYSensitivityValueLabel;
  std::shared_ptr<ui::Switch> autoHideSwitch;
  std::shared_ptr<ui::Switch> disableGameClickSwitch;
  std::shared_ptr<ui::Switch> disableZoomSwitch;
  std::shared_ptr<ui::Button> autoHideKeySettingsButton;
  std::shared_ptr<ui::View> autoHideKeySettingsRow;
  std::shared_ptr<ui::View> autoHideKeySettingsBlock;

 private:
  const StreamKeyboardEditorWidgetKit& kit_;
  StreamKeyboardEditorPanelActions actions_;
  bool compact_;
  StreamKeyboardEditorLayoutMetrics metrics_;
};

}  // namespace farview
