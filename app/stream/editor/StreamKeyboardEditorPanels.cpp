/*
 * Builds the view trees for the editor's four panels and lays them out with constraints, without
 * keeping any editing state. Catalogue entries become buttons through the widget kit, which also
 * files key and direction buttons in the public registries, and the two chain helpers then spread
 * views across a row or down a column. Controls that have to be reached later are stored in public
 * members, which stay null until the matching build method has run. Events leave through the
 * supplied actions or the kit's own, so the code here never reacts to a tap itself.
 */
#include "stream/editor/StreamKeyboardEditorPanels.h"

#include <algorithm>
#include <span>
#include <string>

#include "stream/editor/StreamKeyboardEditorCatalogue.h"

namespace farview {

namespace {

using ui::layout::ConstraintMaker;

// Keeps the panels' text on the system font, so call sites choose just a size and a weight.
gfx::Font panelFont(double size, gfx::FontWeight weight) {
  return gfx::Font::system(size, weight);
}

std::shared_ptr<ui::View> colouredView(gfx::Color color) {
  auto view = std::make_shared<ui::View>();
  view->setBackgroundColor(color);
  return view;
}

// Adapts an action without parameters to the control's two-argument handler. An empty function
// attaches nothing, which matters because calling an empty std::function throws. The lambda holds
// its own copy of the action, so the handler does not depend on the lifetime of the caller's
// reference.
void wireTap(ui::Control& control, const std::function<void()>& action) {
  if (!action) return;
  control.addAction([action](ui::Control&, const ui::Event*) { action(); },
                    ui::kControlEventTouchUpInside);
}

// Lays `views` out left to right across `row`, `spacing` apart, filling its width and height.
// Each view after the first is `widths[i] / widths[0]` times as wide as the first (all equal
// when `widths` is empty), so the row's leftover never lands on one view alone.
void chainAcross(ui::View& row, const std::vector<std::shared_ptr<ui::View>>& views,
                 double spacing, std::span<const double> widths = {}) {
  // Null only while the first view is being placed, which is how the loop knows to pin to the row
  // instead of to a neighbour. An empty list skips the loop, so views.front() is never reached
  // without an element.
  std::shared_ptr<ui::View> previous;
  for (size_t i = 0; i < views.size(); ++i) {
    const auto& view = views[i];
    // The view joins the row before its constraints are made, because they refer to the row and to
    // siblings inside it.
    row.addSubview(view);
    view->makeConstraints([&](ConstraintMaker& make) {
      make.top.bottom().equalTo(&row);
      if (previous) {
        make.leading.equalTo(previous->anchors().trailing).offset(spacing);
        // A non-empty widths must hold one entry per view and start with a non-zero value, since
        // that first entry is the divisor. In the third keyboard row Tab weighs 1.5, so the Q key
        // gets 1 / 1.5, about 0.67 of the width of Tab.
        double ratio = widths.empty() ? 1.0 : widths[i] / widths[0];
        // Ratios refer to the first view and not to the previous one, so they do not compound
        // along the row. Nothing fixes the first width directly; it follows from the total. In the
        // bottom keyboard row the weights add up to 14, so after six gaps Space takes 8/14 of what
        // is left and Ctrl takes 1/14.
        make.width.equalTo(views.front()->anchors().width).multipliedBy(ratio);
      } else {
        make.leading.equalTo(&row);
      }
      // Closes the chain. Without this the widths would have proportions but no absolute size. A
      // lone view gets both edges and fills the row.
      if (i + 1 == views.size()) make.trailing.equalTo(&row);
    });
    previous = view;
  }
}

// Stacks `views` top to bottom in `column`, `spacing` apart, each as wide as the column.
void chainDown(ui::View& column, const std::vector<std::shared_ptr<ui::View>>& views,
               double spacing) {
  // Same scheme as in chainAcross: the first view pins to the column and later ones hang from the
  // view above.
  std::shared_ptr<ui::View> previous;
  for (const auto& view : views) {
    column.addSubview(view);
    view->makeConstraints([&](ConstraintMaker& make) {
      make.leading.trailing().equalTo(&column);
      if (previous) {
        make.top.equalTo(previous->anchors().bottom).offset(spacing);
      } else {
        make.top.equalTo(&column);
      }
      // The last view is found by comparing pointers, so a view may appear just once in the list.
      // This bottom pin lets the column take its height from its contents when nothing else fixes
      // it, as the settings content relies on.
      if (view == views.back()) make.bottom.equalTo(&column);
    });
    previous = view;
  }
}

}  // namespace

// The kit is kept by reference and must outlive this object, while the actions are owned here.
// Metrics are computed once from the compact flag, so a change between compact and regular layout
// needs a new instance.
StreamKeyboardEditorPanels::StreamKeyboardEditorPanels(const StreamKeyboardEditorWidgetKit& kit,
                                                       StreamKeyboardEditorPanelActions actions,
                                                       bool compact)
    : kit_(kit),
      actions_(std::move(actions)),
      compact_(compact),
      metrics_(StreamKeyboardLayoutEditorModel::layoutMetrics(compact)) {}

// Stacks a translucent header over an opaque body of key rows. No height is set on the panel here,
// so the caller has to supply one. The header holds two overlapping states, the add button and the
// selection bar, with the bar hidden at first. The key buttons land in buttonSelectionButtons
// under their tokens as the rows are built.
std::shared_ptr<ui::View> StreamKeyboardEditorPanels::buildButtonModePanel() {
  auto panel = colouredView(gfx::Color::kBlack.withAlpha(0.16));
  auto header = colouredView(gfx::Color::kBlack.withAlpha(0.92));
  panel->addSubview(header);
  header->makeConstraints([&](ConstraintMaker& make) {
    make.top.leading().trailing().equalTo(panel);
    make.height.equalTo(metrics_.keyboardPanelHeaderHeight);
  });

  addHotKeyButton = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
  addHotKeyButton->setTitle("+ 添加组合键");
  addHotKeyButton->setTitleColor(gfx::Color::kWhite);
  addHotKeyButton->setFont(panelFont(compact_ ? 14 : 15, gfx::FontWeight::kMedium));
  addHotKeyButton->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::kLeft);
  wireTap(*addHotKeyButton, actions_.addHotKeyAction);
  header->addSubview(addHotKeyButton);
  // The trailing edge is only a limit, so the button stays as wide as its title and the rest of
  // the header does not respond as part of it.
  addHotKeyButton->makeConstraints([&](ConstraintMaker& make) {
    make.leading.equalTo(header).offset(16);
    make.centerY.equalTo(header);
    make.trailing.lessThanOrEqualTo(header).offset(-16);
  });

  // Covers the same header area as addHotKeyButton, so the two are meant to be shown in turn.
  // Hiding this container hides the prompt, label and both buttons together.
  addHotKeyLayout = std::make_shared<ui::View>();
  addHotKeyLayout->setHidden(true);
  header->addSubview(addHotKeyLayout);
  addHotKeyLayout->makeConstraints([&](ConstraintMaker& make) {
    make.edges.equalTo(header).insets({8, 16, 8, 12});
  });
  auto prompt = std::make_shared<ui::Label>();
  prompt->setText("请按顺序选择组合键：");
  prompt->setTextColor(gfx::Color::kWhite.withAlpha(0.92));
  prompt->setFont(panelFont(compact_ ? 12 : 13, gfx::FontWeight::kMedium));
  addHotKeyNameLabel = std::make_shared<ui::Label>();
  // Has a hidden flag of its own besides the container's, so revealing the bar does not by itself
  // reveal this label.
  addHotKeyNameLabel->setHidden(true);
  addHotKeyNameLabel->setBackgroundColor(gfx::Color::kWhite.withAlpha(0.08));
  // Half of the 28-point height set below, which gives the label fully rounded ends. Clipping
  // makes the background follow that shape.
  addHotKeyNameLabel->layer()->setCornerRadius(14);
  addHotKeyNameLabel->setClipsToBounds(true);
  addHotKeyNameLabel->setTextAlignment(gfx::TextAlignment::kCenter);
  addHotKeyNameLabel->setTextColor(gfx::Color::kWhite);
  addHotKeyNameLabel->setFont(panelFont(12, gfx::FontWeight::kMedium));
  addHotKeyCancelButton = StreamKeyboardEditorWidgetKit::toolbarActionButtonWithTitle("取消", false);
  wireTap(*addHotKeyCancelButton, actions_.cancelHotKeySelection);
  addHotKeySaveButton = StreamKeyboardEditorWidgetKit::toolbarActionButtonWithTitle("保存", true);
  // Starts disabled, and nothing here enables it; whoever tracks the selection has to do that
  // through the public member.
  addHotKeySaveButton->setEnabled(false);
  wireTap(*addHotKeySaveButton, actions_.saveHotKeySelection);
  // The constraints below point at sibling anchors, so all four views get their common parent
  // first. The list type is spelled out because labels and buttons have different pointer types
  // and the compiler could not deduce one from a bare brace list.
  for (const std::shared_ptr<ui::View>& view :
       std::initializer_list<std::shared_ptr<ui::View>>{prompt, addHotKeyNameLabel,
                                                         addHotKeyCancelButton,
                                                         addHotKeySaveButton}) {
    addHotKeyLayout->addSubview(view);
  }
  prompt->makeConstraints([&](ConstraintMaker& make) {
    make.leading.centerY().equalTo(addHotKeyLayout);
  });
  // Sized from both sides: it starts 12 points after the prompt and must end at least 10 points
  // before the cancel button, so a long name is held back from the buttons.
  addHotKeyNameLabel->makeConstraints([&](ConstraintMaker& make) {
    make.leading.equalTo(prompt->anchors().trailing).offset(12);
    make.trailing.lessThanOrEqualTo(addHotKeyCancelButton->anchors().leading).offset(-10);
    make.centerY.equalTo(addHotKeyLayout);
    make.height.equalTo(28);
  });
  // The buttons are placed from the right: save pins to the container's trailing edge and cancel
  // sits 8 points before it. Their fixed widths leave the remaining space to the label.
  addHotKeyCancelButton->makeConstraints([&](ConstraintMaker& make) {
    make.trailing.equalTo(addHotKeySaveButton->anchors().leading).offset(-8);
    make.centerY.equalTo(addHotKeySaveButton);
    make.size.equalTo(gfx::Size{54, 28});
  });
  addHotKeySaveButton->makeConstraints([&](ConstraintMaker& make) {
    make.trailing.centerY().equalTo(addHotKeyLayout);
    make.size.equalTo(gfx::Size{58, 28});
  });

  auto body = colouredView(gfx::Color::fromRGBA(231 / 255.0, 232 / 255.0, 236 / 255.0));
  body->layer()->setCornerRadius(14);
  // Only the top corners are rounded, since the body runs flush to the panel's bottom edge.
  body->layer()->setMaskedCorners(gfx::kCornerTopLeft | gfx::kCornerTopRight);
  body->layer()->setShadowColor(gfx::Color::kBlack);
  body->layer()->setShadowOpacity(0.26);
  body->layer()->setShadowRadius(18);
  // A negative vertical offset throws the shadow upwards, over the header's edge.
  body->layer()->setShadowOffset({0, -4});
  panel->addSubview(body);
  body->makeConstraints([&](ConstraintMaker& make) {
    make.top.equalTo(header->anchors().bottom);
    make.leading.trailing().bottom().equalTo(panel);
  });

  // The rows sit on the body's bottom edge; the top inset is only a minimum.
  const gfx::EdgeInsets& insets = metrics_.keyboardPanelContentInsets;
  auto rows = std::make_shared<ui::View>();
  body->addSubview(rows);
  rows->makeConstraints([&](ConstraintMaker& make) {
    make.top.greaterThanOrEqualTo(body).offset(insets.top);
    make.leading.equalTo(body).offset(insets.left);
    make.trailing.equalTo(body).offset(-insets.right);
    make.bottom.equalTo(body).offset(-insets.bottom);
  });
  std::vector<std::shared_ptr<ui::View>> rowViews;
  for (auto keys : StreamKeyboardEditorCatalogue::keyRows()) {
    auto row = std::make_shared<ui::View>();
    // A height is the row's own property, so it can be set before the row has a parent. Its width
    // comes later from chainDown.
    row->makeConstraints([&](ConstraintMaker& make) {
      make.height.equalTo(metrics_.keyboardPanelRowHeight);
    });
    // The two vectors grow in step, because chainAcross matches views and weights by index.
    std::vector<std::shared_ptr<ui::View>> buttons;
    std::vector<double> widths;
    for (const StreamKeyboardEditorKey& key : keys) {
      buttons.push_back(kit_.keyboardKeyButtonWithTitle(std::string(key.title),
                                                        std::string(key.token),
                                                        buttonSelectionButtons));
      // A reference below 0.1 counts as 0.1, so no key gets an unbounded width.
      widths.push_back(widths.empty() ? std::max(0.1, double(key.weight)) : key.weight);
    }
    chainAcross(*row, buttons, metrics_.keyboardPanelRowSpacing, widths);
    rowViews.push_back(row);
  }
  // The same spacing separates rows and keys, so the block is six row heights plus five gaps tall.
  // Changing the number of rows changes that sum, and the metrics' panel height has to match it.
  chainDown(*rows, rowViews, metrics_.keyboardPanelRowSpacing);
  return panel;
}

// Nothing from this panel is kept in a member: the options and the close button are told apart by
// accessibility identifier. The sheet is anchored to the panel's bottom and grows upwards.
std::shared_ptr<ui::View> StreamKeyboardEditorPanels::buildMouseModePanel() {
  auto panel = colouredView(gfx::Color::kBlack.withAlpha(0.62));
  panel->setHidden(true);
  auto sheet = colouredView(gfx::Color::fromRGBA(13 / 255.0, 13 / 255.0, 14 / 255.0, 0.96));
  sheet->layer()->setCornerRadius(24);
  panel->addSubview(sheet);
  // No top or height is given. The height adds up from the title, the option row and the gaps
  // around them, so removing a link in that vertical chain would leave the sheet without a defined
  // height.
  sheet->makeConstraints([&](ConstraintMaker& make) {
    make.leading.equalTo(panel).offset(32);
    make.trailing.equalTo(panel).offset(-32);
    make.bottom.equalTo(panel);
  });

  // Used twice, above the title and between title and options, which keeps the title evenly spaced
  // in both layouts.
  const double titleTop = compact_ ? 22 : 26;
  auto title = std::make_shared<ui::Label>();
  title->setText("选择要添加的鼠标按键");
  title->setTextColor(gfx::Color::kWhite);
  title->setFont(panelFont(18, gfx::FontWeight::kSemibold));
  title->setTextAlignment(gfx::TextAlignment::kCenter);
  sheet->addSubview(title);
  title->makeConstraints([&](ConstraintMaker& make) {
    make.top.equalTo(sheet).offset(titleTop);
    make.centerX.equalTo(sheet);
  });

  auto close = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
  close->setAccessibilityIdentifier("close");
  if (auto image = StreamKeyboardEditorWidgetKit::bundleImage("VKMouseAddClose")) {
    close->setImage(image);
  } else {
    // No system symbols here: the plain cross is the fallback.
    close->setTitle("×");
    close->setTitleColor(gfx::Color::kWhite);
  }
  // Goes to the same action as the mouse options, so the handler must recognise the identifier
  // "close" before treating the sender as a mouse button.
  wireEditorControl(*close, kit_.actions().mouseActionTapped, ui::kControlEventTouchUpInside);
  sheet->addSubview(close);
  close->makeConstraints([&](ConstraintMaker& make) {
    make.centerY.equalTo(title);
    make.trailing.equalTo(sheet).offset(-18);
    make.size.equalTo(gfx::Size{32, 32});
  });

  std::vector<std::shared_ptr<ui::View>> options;
  for (const StreamKeyboardEditorMouseOption& option : StreamKeyboardEditorCatalogue::mouseOptions()) {
    options.push_back(kit_.mouseActionOptionWithTitle(std::string(option.title),
                                                      std::string(option.token), option.image));
  }
  auto optionRow = std::make_shared<ui::View>();
  sheet->addSubview(optionRow);
  const double side = compact_ ? 18 : 26;
  optionRow->makeConstraints([&](ConstraintMaker& make) {
    make.top.equalTo(title->anchors().bottom).offset(titleTop);
    make.leading.equalTo(sheet).offset(side);
    make.trailing.equalTo(sheet).offset(-side);
    make.bottom.equalTo(sheet).offset(compact_ ? -18 : -22);
  });
  // Without weights the options share the width equally. In a compact panel 844 points wide, the
  // sheet margins leave 780, the side insets 744 and the five gaps 684, which gives six columns of
  // 114.
  chainAcross(*optionRow, options, compact_ ? 12 : 18);
  return panel;
}

// Direction buttons report through actions_.rockerModeTapped, not through an action of the kit,
// and are filed in rockerModeButtons under their identifiers.
std::shared_ptr<ui::View> StreamKeyboardEditorPanels::buildRockerModePanel() {
  auto panel = std::make_shared<ui::View>();
  const double spacing = compact_ ? 8 : 10;
  std::vector<std::shared_ptr<ui::View>> buttons;
  for (const StreamKeyboardEditorRockerPreset& preset :
       StreamKeyboardEditorCatalogue::rockerPresets()) {
    buttons.push_back(kit_.modeIconButtonWithTitle(std::string(preset.title), preset.image,
                                                   std::string(preset.identifier),
                                                   actions_.rockerModeTapped, rockerModeButtons));
  }
  auto row = std::make_shared<ui::View>();
  row->makeConstraints([&](ConstraintMaker& make) { make.height.equalTo(compact_ ? 86 : 92); });
  chainAcross(*row, buttons, spacing);
  // The row keeps its height at the top of whatever space the sheet gives the panel.
  panel->addSubview(row);
  // Adds to the height constraint made above and does not replace it. The bottom edge is just a
  // limit, so a taller panel leaves empty space below the row without stretching it.
  row->makeConstraints([&](ConstraintMaker& make) {
    make.top.leading().trailing().equalTo(panel);
    make.bottom.lessThanOrEqualTo(panel);
  });
  return panel;
}

// Builds one scrolling column in which section titles alternate with cards. The controls are
// created first and then handed to the row builders, so the members and the rows refer to the same
// objects. No current values are filled in here; the editor has to load them through the members.
std::shared_ptr<ui::ScrollView> StreamKeyboardEditorPanels::buildSettingsPanel() {
  auto scroll = std::make_shared<ui::ScrollView>();
  scroll->setAlwaysBounceVertical(true);
  auto content = std::make_shared<ui::View>();
  scroll->addSubview(content);
  // Pinning the edges makes the content define the scrollable area, and the equal width rules out
  // sideways scrolling. The height is left to the chain of sections below.
  content->makeConstraints([&](ConstraintMaker& make) {
    make.edges.equalTo(scroll);
    make.width.equalTo(scroll);
  });

  using Kit = StreamKeyboardEditorWidgetKit;
  mouseModeControl = std::make_shared<ui::SegmentedControl>(
      std::vector<std::string>{"跟随", "左拖拽", "右拖拽"});
  controlAreaControl =
      std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"全屏", "右半屏"});
  // Both segmented controls share one action, so a handler has to look at its sender or read both
  // controls again.
  for (const auto& control : {mouseModeControl, controlAreaControl}) {
    Kit::styleSegmentControl(*control);
    wireEditorControl(*control, actions_.mouseOptionChanged, ui::kControlEventValueChanged);
  }
  mouseXSensitivitySlider = std::make_shared<ui::Slider>();
  mouseYSensitivitySlider = std::make_shared<ui::Slider>();
  for (const auto& slider : {mouseXSensitivitySlider, mouseYSensitivitySlider}) {
    // Sets the slider's raw scale of 0 to 29. Code that loads or stores a sensitivity has to
    // convert to and from this range.
    slider->setMinimumValue(0);
    slider->setMaximumValue(29);
    Kit::styleEditorSlider(*slider);
    wireEditorControl(*slider, actions_.mouseSensitivityChanged, ui::kControlEventValueChanged);
  }
  mouseXSensitivityValueLabel = Kit::valueLabel();
  mouseYSensitivityValueLabel = Kit::valueLabel();
  // Switches come from the kit instance and not from a static helper, because their changes are
  // reported to the kit's settingsSwitchChanged.
  autoHideSwitch = kit_.switchControl();
  disableGameClickSwitch = kit_.switchControl();
  disableZoomSwitch = kit_.switchControl();
  autoHideKeySettingsButton = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
  autoHideKeySettingsButton->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::kRight);
  wireTap(*autoHideKeySettingsButton, actions_.autoHideKeySettingsAction);

  // Row and block are kept separately: the row is nested in the block, so it can be hidden alone
  // while the switch above it stays visible.
  autoHideKeySettingsRow =
      Kit::makeSettingsCardDisclosureRowWithTitle("自动隐藏按键设置", autoHideKeySettingsButton);
  autoHideKeySettingsBlock = Kit::makeSettingsCardWithRows(
      {Kit::makeSettingsCardSwitchRowWithTitle("自动隐藏虚拟按键", autoHideSwitch),
       autoHideKeySettingsRow});
  chainDown(
      *content,
      {Kit::settingsSectionTitleLabel("鼠标设置"),
       Kit::makeSettingsCardWithRows(
           {Kit::makeSettingsCardSegmentRowWithTitle("移动模式", mouseModeControl),
            Kit::makeSettingsCardSegmentRowWithTitle("控制区域", controlAreaControl),
            Kit::makeSettingsCardSliderRowWithTitle("X 轴灵敏度", mouseXSensitivityValueLabel,
                                                    mouseXSensitivitySlider),
            Kit::makeSettingsCardSliderRowWithTitle("Y 轴灵敏度", mouseYSensitivityValueLabel,
                                                    mouseYSensitivitySlider)}),
       Kit::settingsSectionTitleLabel("按键隐藏设置"), autoHideKeySettingsBlock,
       Kit::settingsSectionTitleLabel("其他设置"),
       Kit::makeSettingsCardWithRows(
           {Kit::makeSettingsCardSwitchRowWithTitle("禁用游戏点击", disableGameClickSwitch),
            Kit::makeSettingsCardSwitchRowWithTitle("禁用缩放", disableZoomSwitch)})},
      compact_ ? 12 : 14);
  return scroll;
}

}  // namespace farview
