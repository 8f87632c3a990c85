// The parts the key-layout editor builds its panels from, so that every card, row, button,
// slider, switch and segmented control has one look: dark cards with thin light borders, white
// text at graded alphas, blue sliders, green switches and segments, light-grey keys. Members make
// new views the caller owns; styling members change the control given. Buttons tell the editor
// about taps through the actions given at construction; registries are the caller's. Main thread
// only (the shared images may be first asked for from any thread).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/Image.h"
#include "ui/control/Button.h"
#include "ui/control/SegmentedControl.h"
#include "ui/control/Slider.h"
#include "ui/control/Switch.h"
#include "ui/view/Label.h"
#include "ui/view/View.h"

namespace farview {

// Identifier → button; a later registration under the same identifier replaces the earlier one.
using StreamKeyboardEditorButtonRegistry = std::map<std::string, std::shared_ptr<ui::Button>>;
using StreamKeyboardEditorControlAction = std::function<void(ui::Control& sender)>;
// Sends `event` of `control` to `action`; nothing when the action is empty.
void wireEditorControl(ui::Control& control, const StreamKeyboardEditorControlAction& action,
                       uint32_t event);

// Where the kit's controls send their events (each may be empty).
struct StreamKeyboardEditorWidgetActions {
  StreamKeyboardEditorControlAction keyboardKeyButtonTapped;
  StreamKeyboardEditorControlAction mouseActionTapped;
  StreamKeyboardEditorControlAction selectedPressModeTapped;
  StreamKeyboardEditorControlAction settingsSwitchChanged;
};

class StreamKeyboardEditorWidgetKit {
 public:
  explicit StreamKeyboardEditorWidgetKit(StreamKeyboardEditorWidgetActions actions)
      : actions_(std::move(actions)) {}

  const StreamKeyboardEditorWidgetActions& actions() const { return actions_; }

  // The editor's artwork from its bundle, drawn in its own colours; nothing when missing.
  static std::optional<gfx::Image> bundleImage(std::string_view name);
  // Medium weight: 14 for up to 4 UTF-16 units, 12 for 5 or 6, 11 beyond.
  static double keyboardKeyFontSize(std::string_view title);

  // A keyboard key carrying its token as accessibility identifier, registered under it.
  std::shared_ptr<ui::Button> keyboardKeyButtonWithTitle(
      const std::string& title, const std::string& token,
      StreamKeyboardEditorButtonRegistry& buttonSelectionButtons) const;
  // A 64 × 64 icon button over its caption; the button carries the token.
  std::shared_ptr<ui::View> mouseActionOptionWithTitle(const std::string& title,
                                                       const std::string& token,
                                                       std::string_view imageName) const;
  // An icon over a caption; stored under the identifier unless that is empty.
  std::shared_ptr<ui::Button> modeIconButtonWithTitle(const std::string& title,
                                                      std::string_view imageName,
                                                      const std::string& identifier,
                                                      StreamKeyboardEditorControlAction action,
                                                      StreamKeyboardEditorButtonRegistry& store) const;
  // A press-mode choice of the property card, with its unselected indicator.
  std::shared_ptr<ui::Button> propertyModeButtonWithTitle(const std::string& title,
                                                          const std::string& mode) const;
  // No action: the caller wires it.
  static std::shared_ptr<ui::Button> toolbarActionButtonWithTitle(const std::string& title,
                                                                  bool accent);

  static std::shared_ptr<ui::Label> settingsSectionTitleLabel(const std::string& text);
  static std::shared_ptr<ui::Label> rowTitleLabel(const std::string& text);
  static std::shared_ptr<ui::Label> valueLabel();
  std::shared_ptr<ui::Switch> switchControl() const;
  static void styleSegmentControl(ui::SegmentedControl& control);
  static void styleEditorSlider(ui::Slider& slider);
  // 16 × 16: a white disc ringed in the slider blue; made once per process.
  static const gfx::Image& sliderThumbImage();
  // 14 × 14 rings, filled while selected; both made together once per process.
  static const gfx::Image& propertyModeIndicatorImage(bool selected);
  static std::shared_ptr<ui::View> panelContainer();

  // Rows stacked top to bottom in a panel card, a hairline between each two.
  static std::shared_ptr<ui::View> makeSettingsCardWithRows(
      const std::vector<std::shared_ptr<ui::View>>& rows);
  static std::shared_ptr<ui::View> makeSettingsCardSegmentRowWithTitle(
      const std::string& title, const std::shared_ptr<ui::View>& control);
  static std::shared_ptr<ui::View> makeSettingsCardSliderRowWithTitle(
      const std::string& title, const std::shared_ptr<ui::Label>& valueLabel,
      const std::shared_ptr<ui::Slider>& slider);
  static std::shared_ptr<ui::View> makeSettingsCardSwitchRowWithTitle(
      const std::string& title, const std::shared_ptr<ui::Switch>& toggle);
  // The height of a settings card's switch and disclosure rows.
  static constexpr double kSettingsRowHeight = 54;
  // The button's title stays clear of the chevron drawn at its trailing end.
  static std::shared_ptr<ui::View> makeSettingsCardDisclosureRowWithTitle(
      const std::string& title, const std::shared_ptr<ui::Button>& button);

 private:
  StreamKeyboardEditorWidgetActions actions_;
};

}  // namespace farview
