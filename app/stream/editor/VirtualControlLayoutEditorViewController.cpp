/*
 * Shows the settings page of one control plan and hands the edited plan to a save handler. The
 * constructor takes two copies: an unchanging source used when the save works out the name, and a
 * working copy. Loading the view builds the controls and then fills them from the working copy.
 * Chips, sliders, switches and the name field hold their own values until the save writes them
 * back, whereas ticks in the auto-hide overlay change the working items at once. A refused save
 * leaves the page open; closing without saving drops the working copy.
 */
#include "stream/editor/VirtualControlLayoutEditorViewController.h"

#include <algorithm>

#include "gfx/Context.h"
#include "gfx/Font.h"
#include "gfx/ImageRenderer.h"
#include "gfx/Path.h"
#include "kit/ColorHelpers.h"
#include "kit/Trim.h"
#include "stream/editor/PlanFormRules.h"
#include "stream/editor/PlanSaveFailureAlert.h"
#include "ui/controller/NavigationBar.h"
#include "ui/controller/NavigationController.h"
#include "ui/controller/NavigationItem.h"
#include "ui/view/Screen.h"

namespace farview {
namespace {

using kit::rgb255;

constexpr gfx::Color kPage = rgb255(38, 39, 46);
constexpr gfx::Color kBar = rgb255(18, 19, 22);
constexpr gfx::Color kBlue = rgb255(68, 125, 255);
constexpr gfx::Color kChip = rgb255(71, 72, 81);
constexpr gfx::Color kField = rgb255(63, 64, 72);
constexpr gfx::Color kCard = rgb255(110, 109, 117);
constexpr gfx::Color kSectionTitle = rgb255(170, 172, 179);
constexpr gfx::Color kSubtitle = rgb255(211, 212, 218);
constexpr gfx::Color kGreen = rgb255(3, 255, 145);
constexpr double kStackSpacing = 18;
constexpr double kStackInset = 20;
constexpr double kIcon = 24;

// A view whose children are placed by a closure whenever it lays out.
class LaidOutView : public ui::View {
 public:
  explicit LaidOutView(std::function<void(ui::View&)> layout) : layout_(std::move(layout)) {}
  // The closure gets the view as an argument. Capturing the row's own shared pointer in its
  // closure would make the row keep itself alive for good; the children it captures are owned by
  // the row anyway.
  void layoutSubviews() override {
    if (layout_) layout_(*this);
  }

 private:
  std::function<void(ui::View&)> layout_;
};

std::shared_ptr<ui::Label> editorLabel(const std::string& text, gfx::Color color, gfx::Font font) {
  auto result = std::make_shared<ui::Label>();
  result->setText(text);
  result->setTextColor(color);
  result->setFont(font);
  return result;
}

// There are no system symbols here, so every row icon is its fallback letter.
std::shared_ptr<ui::View> rowIcon(const std::string& fallback) {
  auto icon = editorLabel(fallback, gfx::Color::fromWhite(1, 0.88),
                          gfx::Font::system(12, gfx::FontWeight::kBold));
  icon->setTextAlignment(gfx::TextAlignment::kCenter);
  return icon;
}

// 1e4 stands for unlimited room, so the label reports the width of its text on one line.
double labelWidth(const ui::View& view) { return view.sizeThatFits({1e4, 1e4}).width; }

// Centres a box vertically in its row: a 24-point icon in a 54-point row starts at (54 - 24) / 2 =
// 15.
gfx::Rect centredY(double x, double width, double height, double rowHeight) {
  return {x, (rowHeight - height) / 2, width, height};
}

// Makes the group behave like radio buttons by setting every chip from one tag. A tag that no chip
// carries clears the whole group, and selectedTagFromButtons then gives its fallback at the save.
void updateChipButtons(const std::vector<std::shared_ptr<ui::Button>>& buttons, int64_t tag) {
  for (const auto& chip : buttons) {
    chip->setSelected(chip->tag() == tag);
    chip->setBackgroundColor(chip->tag() == tag ? kBlue : kChip);
  }
}

gfx::Image checkboxImageSelected(bool selected) {
  const double scale = ui::Screen::mainScreen()->scale();
  return *gfx::ImageRenderer({18, 18}, scale).render([selected](gfx::Context& context) {
    // The box is inset by half the 1.5-point line, 0.75 + 16.5 + 0.75 = 18, so that the stroke is
    // not cut off at the image's edge.
    const gfx::Path box = gfx::Path::roundedRect({0.75, 0.75, 16.5, 16.5}, 4);
    context.setLineWidth(1.5);
    if (selected) {
      context.setFillColor(kGreen);
      context.fillPath(box);
      context.setStrokeColor(kGreen);
      context.strokePath(box);
      gfx::Path check;
      check.moveTo({4, 9.5});
      check.lineTo({7.5, 13});
      check.lineTo({14, 5.5});
      context.setLineWidth(2);
      context.setStrokeColor(gfx::Color::kBlack);
      context.strokePath(check);
    } else {
      context.setStrokeColor(gfx::Color::fromWhite(1, 0.42));
      context.strokePath(box);
    }
  });
}

// The tick is drawn into the image from the state at the time of the call, so this has to run
// again after every change of `selected`. The 6-point insets push picture and text apart.
void updateCheckboxButtonAppearance(ui::Button& checkbox) {
  checkbox.setImage(checkboxImageSelected(checkbox.isSelected()));
  checkbox.setTitle(std::string("跟随隐藏"));
  checkbox.setTitleColor(gfx::Color::kWhite);
  checkbox.setFont(gfx::Font::system(13));
  checkbox.setContentHorizontalAlignment(ui::ContentHorizontalAlignment::kRight);
  checkbox.setContentEdgeInsets({});
  checkbox.setImageEdgeInsets({0, 0, 0, 6});
  checkbox.setTitleEdgeInsets({0, 6, 0, 0});
}

std::shared_ptr<ui::Button> overlayActionButton(const std::string& title, bool accent) {
  auto button = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
  button->setTitle(title);
  button->setFont(gfx::Font::system(14, gfx::FontWeight::kSemibold));
  button->layer()->setCornerRadius(6);
  button->setTitleColor(accent ? gfx::Color::kBlack : gfx::Color::kWhite);
  button->setBackgroundColor(accent ? kGreen : gfx::Color::fromWhite(1, 0.12));
  return button;
}

template <typename Self>
ui::Control::Action on(const std::weak_ptr<ui::ViewController>& weak, void (Self::*action)()) {
  // Holds the controller weakly, since it owns the buttons that own this closure and a strong
  // pointer would form a cycle. Locking keeps it alive while the action runs; once it is gone a
  // tap does nothing. The cast is unchecked, so `weak` must really refer to a `Self`.
  return [weak, action](ui::Control&, const ui::Event*) {
    if (auto self = std::static_pointer_cast<Self>(weak.lock())) (self.get()->*action)();
  };
}

}  // namespace

// A null plan starts from the default plan. The caller's plan is copied and never written, and
// `sourcePlan_` has to be initialised before `editingPlan_`, which is copied from it.
VirtualControlLayoutEditorViewController::VirtualControlLayoutEditorViewController(
    const VirtualControlLayoutPlan* plan)
    : sourcePlan_(plan ? std::shared_ptr<const VirtualControlLayoutPlan>(plan->copy())
                       : std::shared_ptr<const VirtualControlLayoutPlan>(
                             VirtualControlLayoutPlan::defaultPlan())),
      editingPlan_(sourcePlan_->copy()) {}

// Drawn once, on first use, at the main screen's scale of that moment, and then shared by both
// sliders and both of their states. The returned reference stays valid because the image is
// static.
const gfx::Image& VirtualControlLayoutEditorViewController::sliderThumbImage() {
  static const gfx::Image thumb = [] {
    const double scale = ui::Screen::mainScreen()->scale();
    return *gfx::ImageRenderer({20, 20}, scale).render([](gfx::Context& context) {
      // 0.75 is half the outline's width, so the outer edge of the ring just touches the 20-point
      // image.
      const gfx::Rect circle{0.75, 0.75, 18.5, 18.5};
      context.setFillColor(gfx::Color::kWhite);
      context.fillEllipse(circle);
      context.setLineWidth(1.5);
      context.setStrokeColor(kBlue);
      context.strokeEllipse(circle);
    });
  }();
  return thumb;
}

void VirtualControlLayoutEditorViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  view()->setBackgroundColor(kPage);
  view()->setAccessibilityIdentifier("virtualControlLayoutEditor.page");
  setTitle("设置");
  // Needs the controller to be owned by a shared pointer already, which is why this wiring is done
  // here and not in the constructor. The bar items belong to the controller, so their closures
  // hold it weakly.
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  cancelItem_ = std::make_shared<ui::BarButtonItem>(
      ui::BarButtonSystemItem::kCancel, [weak](ui::BarButtonItem&) {
        if (auto self = std::static_pointer_cast<VirtualControlLayoutEditorViewController>(
                weak.lock()))
          self->closeAction();
      });
  saveItem_ = std::make_shared<ui::BarButtonItem>(
      "保存", ui::BarButtonItemStyle::kDone, [weak](ui::BarButtonItem&) {
        if (auto self = std::static_pointer_cast<VirtualControlLayoutEditorViewController>(
                weak.lock()))
          self->saveAction();
      });
  navigationItem()->setLeftBarButtonItem(cancelItem_);
  navigationItem()->setRightBarButtonItem(saveItem_);
  applyNavigationBarAppearance();
  // The controls must exist before loadPlan fills them, as it uses them without null checks.
  buildUI();
  loadPlan();
}

void VirtualControlLayoutEditorViewController::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  // Styled again at each appearance because the navigation bar is shared with the other
  // controllers of the stack, and because there may have been no navigation controller yet when
  // the view loaded.
  applyNavigationBarAppearance();
}

void VirtualControlLayoutEditorViewController::applyNavigationBarAppearance() {
  auto navigation = navigationController();
  if (!navigation) return;
  const auto& bar = navigation->navigationBar();
  bar->setTranslucent(false);
  bar->setBarTintColor(kBar);
  bar->setTintColor(gfx::Color::kWhite);
  gfx::TextAttributes title;
  title.font = gfx::Font::system(16, gfx::FontWeight::kBold);
  title.color = gfx::Color::kWhite;
  bar->setTitleTextAttributes(title);
}

// Only the height is fixed here. The width stays 0 until the card or the page gives the row its
// place, and both of them keep the height they find in the row's frame.
std::shared_ptr<ui::View> VirtualControlLayoutEditorViewController::makeRow(
    double height, std::function<void(ui::View&)> layout) {
  auto row = std::make_shared<LaidOutView>(std::move(layout));
  row->setFrame({0, 0, 0, height});
  return row;
}

// The card's height is the sum of its rows' heights, taken now, so rows need their final height
// before they come here. The first card is 76 + 104 + 54 + 54 = 288 points high; separators add
// nothing.
std::shared_ptr<ui::View> VirtualControlLayoutEditorViewController::makeSettingsCardWithRows(
    const std::vector<std::shared_ptr<ui::View>>& rows) {
  std::vector<std::shared_ptr<ui::View>> separators;
  double height = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    height += rows[i]->frame().height();
    if (i + 1 < rows.size()) {
      auto line = std::make_shared<ui::View>();
      line->setBackgroundColor(gfx::Color::fromWhite(1, 0.14));
      separators.push_back(line);
    }
  }
  // Rows top to bottom at full width; a separator lies over the top edge of every further row.
  auto card = std::make_shared<LaidOutView>([rows, separators](ui::View& self) {
    double y = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      rows[i]->setFrame({0, y, self.bounds().width(), rows[i]->frame().height()});
      y += rows[i]->frame().height();
      if (i < separators.size()) separators[i]->setFrame({14, y, self.bounds().width() - 28, 1});
    }
  });
  card->setBackgroundColor(kCard);
  card->layer()->setCornerRadius(16);
  for (const auto& row : rows) card->addSubview(row);
  // Added after the rows so that they are drawn on top; a row with its own background would
  // otherwise cover the line at its upper edge.
  for (const auto& line : separators) card->addSubview(line);
  card->setFrame({0, 0, 0, height});
  return card;
}

std::shared_ptr<ui::View> VirtualControlLayoutEditorViewController::makeSliderRow(
    const std::string& title, const std::string& icon, const std::shared_ptr<ui::Slider>& slider) {
  auto iconView = rowIcon(icon);
  auto titleLabel = editorLabel(title, gfx::Color::kWhite, gfx::Font::system(13));
  auto row = makeRow(54, [iconView, titleLabel, slider](ui::View& self) {
    const double h = self.bounds().height();
    iconView->setFrame(centredY(16, kIcon, kIcon, h));
    // The title's width is fixed at 104 instead of measured, so the sliders of neighbouring rows
    // begin at the same x: 16 + 24 + 4 + 104 + 8 = 156.
    titleLabel->setFrame(centredY(16 + kIcon + 4, 104, 20, h));
    const double x = titleLabel->frame().maxX() + 8;
    // The slider takes what is left up to the 16-point margin. The lower limit of 0 matters while
    // the row still has no width.
    slider->setFrame(centredY(x, std::max(0.0, self.bounds().width() - 16 - x), 30, h));
  });
  row->addSubview(iconView);
  row->addSubview(titleLabel);
  row->addSubview(slider);
  return row;
}

std::shared_ptr<ui::View> VirtualControlLayoutEditorViewController::makeSwitchRow(
    const std::string& title, const std::string& subtitle, const std::string& icon,
    const std::shared_ptr<ui::Switch>& toggle) {
  auto iconView = rowIcon(icon);
  auto titleLabel = editorLabel(title, gfx::Color::kWhite, gfx::Font::system(13));
  std::shared_ptr<ui::Label> subtitleLabel;
  if (!subtitle.empty()) {
    subtitleLabel = editorLabel(subtitle, kSubtitle, gfx::Font::system(10));
    subtitleLabel->setNumberOfLines(0);
  }
  // The closure captures the views by value and uses no member, so it holds no pointer to the
  // controller. A subtitle makes the row 64 points high and leaves 64 - 10 - 33 = 21 points for
  // its text.
  auto row = makeRow(subtitle.empty() ? 54 : 64, [=](ui::View& self) {
    const double w = self.bounds().width();
    const double h = self.bounds().height();
    const gfx::Size switchSize = toggle->sizeThatFits({});
    toggle->setFrame({w - 16 - switchSize.width, (h - switchSize.height) / 2,
                      switchSize.width, switchSize.height});
    const double textX = 16 + kIcon + 4;
    // The text depends on the switch's position, which is why the switch is placed first; a gap of
    // 10 remains between them.
    const double textWidth = std::max(0.0, toggle->frame().minX() - 10 - textX);
    if (subtitleLabel) {
      iconView->setFrame({16, 12, kIcon, kIcon});
      titleLabel->setFrame({textX, 12, textWidth, 18});
      subtitleLabel->setFrame({textX, 33, textWidth, std::max(0.0, h - 10 - 33)});
    } else {
      iconView->setFrame(centredY(16, kIcon, kIcon, h));
      titleLabel->setFrame(centredY(textX, textWidth, 18, h));
    }
  });
  row->addSubview(iconView);
  row->addSubview(titleLabel);
  if (subtitleLabel) row->addSubview(subtitleLabel);
  row->addSubview(toggle);
  return row;
}

std::shared_ptr<ui::View> VirtualControlLayoutEditorViewController::makeDisclosureRow(
    const std::string& title, const std::string& icon, const std::shared_ptr<ui::Button>& button) {
  auto iconView = rowIcon(icon);
  auto titleLabel = editorLabel(title, gfx::Color::kWhite, gfx::Font::system(13));
  auto chevron = editorLabel("›", rgb255(209, 210, 216), gfx::Font::system(20));
  // The chevron sits inside the button, so it must let touches through for a tap on it to count as
  // a tap on the button.
  chevron->setUserInteractionEnabled(false);
  button->addSubview(chevron);
  auto row = makeRow(54, [=](ui::View& self) {
    const double h = self.bounds().height();
    iconView->setFrame(centredY(16, kIcon, kIcon, h));
    const double titleWidth = labelWidth(*titleLabel);
    titleLabel->setFrame(centredY(16 + kIcon + 4, titleWidth, 18, h));
    const double x = titleLabel->frame().maxX() + 10;
    // The button covers everything from the title to the right margin, which makes that whole
    // stretch tappable. The chevron is placed afterwards because it hangs on the button's new
    // right edge.
    button->setFrame({x, 0, std::max(0.0, self.bounds().width() - 16 - x), h});
    const double chevronWidth = labelWidth(*chevron);
    chevron->setFrame(centredY(button->bounds().width() - chevronWidth, chevronWidth, 24, h));
  });
  row->addSubview(iconView);
  row->addSubview(titleLabel);
  row->addSubview(button);
  return row;
}

// `group` must be a vector that lives as long as the controller, since the tap reads it through
// the bare pointer. It is read at the tap, not now, so chips added later are switched off as well.
std::shared_ptr<ui::Button> VirtualControlLayoutEditorViewController::makeChip(
    const std::string& title, int64_t tag, std::vector<std::shared_ptr<ui::Button>>* group) {
  auto chip = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
  chip->setTag(tag);
  chip->setTitle(title);
  chip->setTitleColor(gfx::Color::kWhite);
  chip->setFont(gfx::Font::system(12));
  chip->setBackgroundColor(kChip);
  chip->layer()->setCornerRadius(16);
  chip->setContentEdgeInsets({0, 14, 0, 14});
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  // A chip selects itself in its own group; the plan is written only at the save.
  chip->addAction(
      [weak, group, tag](ui::Control&, const ui::Event*) {
        // The lock comes first because `group` points into the controller; without the controller
        // the pointer would dangle.
        if (weak.lock()) updateChipButtons(*group, tag);
      },
      ui::kControlEventTouchUpInside);
  group->push_back(chip);
  return chip;
}

namespace {

// A rounded well holding a row of chips inset 4; equal widths, or each chip its own width.
std::shared_ptr<ui::View> chipGroup(const std::vector<std::shared_ptr<ui::Button>>& chips,
                                    bool equalWidth) {
  auto container = std::make_shared<LaidOutView>([chips, equalWidth](ui::View& self) {
    const double spacing = 8;
    const double inner = std::max(0.0, self.bounds().width() - 8);
    const double chipHeight = equalWidth ? 40 : 32;
    const double y = (self.bounds().height() - chipHeight) / 2;
    double x = 4;
    // For a 303-point well with three chips the inner width is 295, less two gaps of 8 is 279, so
    // each chip gets 93. Together with the 4-point insets this fills the well exactly.
    const double each = (inner - spacing * (chips.size() - 1)) / chips.size();
    for (const auto& chip : chips) {
      const double width = equalWidth ? each : chip->sizeThatFits({1e4, chipHeight}).width;
      chip->setFrame({x, y, std::max(0.0, width), chipHeight});
      x += width + spacing;
    }
  });
  container->setBackgroundColor(kField);
  container->layer()->setCornerRadius(18);
  for (const auto& chip : chips) container->addSubview(chip);
  return container;
}

// Two insets of 4, a gap of 8 between neighbours and each chip's own width. It measures at height
// 32, as chipGroup does for unequal chips, so the well closes tightly round them.
double naturalGroupWidth(const std::vector<std::shared_ptr<ui::Button>>& chips) {
  double width = 8 + 8 * (chips.size() - 1);
  for (const auto& chip : chips) width += chip->sizeThatFits({1e4, 32}).width;
  return width;
}

}  // namespace

std::shared_ptr<ui::View> VirtualControlLayoutEditorViewController::makeMouseModeRow() {
  // The tags are the values stored as the plan's mouse move mode, so they must not be renumbered
  // to suit the order on screen.
  makeChip("跟随", 0, &mouseModeButtons_);
  makeChip("左拖拽", 1, &mouseModeButtons_);
  makeChip("右拖拽", 2, &mouseModeButtons_);
  auto group = chipGroup(mouseModeButtons_, true);
  auto row = makeRow(76, [group](ui::View& self) {
    group->setFrame({16, 16, std::max(0.0, self.bounds().width() - 32), 48});
  });
  row->addSubview(group);
  return row;
}

std::shared_ptr<ui::View> VirtualControlLayoutEditorViewController::makeControlAreaRow() {
  // The chip shown first carries tag 1 and the second tag 0. The stored value follows the tag, not
  // the position.
  makeChip("右半屏", 1, &controlAreaButtons_);
  makeChip("全屏", 0, &controlAreaButtons_);
  auto group = chipGroup(controlAreaButtons_, false);
  auto iconView = rowIcon("区");
  auto titleLabel = editorLabel("控制区域", gfx::Color::kWhite, gfx::Font::system(13));
  auto description = editorLabel("决定区域鼠标接管触摸的范围", kSubtitle, gfx::Font::system(10));
  description->setNumberOfLines(0);
  // Measured once while building, since the chip titles do not change afterwards. In layout the
  // well is narrowed if the card has less room.
  const double groupWidth = naturalGroupWidth(controlAreaButtons_);
  auto row = makeRow(104, [=](ui::View& self) {
    const double w = self.bounds().width();
    iconView->setFrame({16, 12, kIcon, kIcon});
    const double textX = 16 + kIcon + 4;
    titleLabel->setFrame({textX, 12, std::max(0.0, w - 16 - textX), 18});
    description->setFrame({textX, 33, std::max(0.0, w - 16 - textX), 13});
    group->setFrame({44, 54, std::min(groupWidth, std::max(0.0, w - 16 - 44)), 40});
  });
  row->addSubview(iconView);
  row->addSubview(titleLabel);
  row->addSubview(description);
  row->addSubview(group);
  return row;
}

std::shared_ptr<ui::View> VirtualControlLayoutEditorViewController::makeNameCard() {
  auto title = editorLabel("方案名称", gfx::Color::kWhite, gfx::Font::system(13));
  // Copied to a local so that the closure captures the field itself and not the controller through
  // `this`.
  auto field = nameField_;
  auto card = makeRow(14 + 18 + 10 + 42 + 14, [title, field](ui::View& self) {
    const double width = std::max(0.0, self.bounds().width() - 32);
    title->setFrame({16, 14, width, 18});
    field->setFrame({16, 14 + 18 + 10, width, 42});
  });
  card->setBackgroundColor(kCard);
  card->layer()->setCornerRadius(16);
  card->addSubview(title);
  card->addSubview(field);
  return card;
}

void VirtualControlLayoutEditorViewController::buildUI() {
  scrollView_ = std::make_shared<ui::ScrollView>();
  scrollView_->setAlwaysBounceVertical(true);
  view()->addSubview(scrollView_);

  nameField_ = std::make_shared<ui::TextField>();
  gfx::TextAttributes placeholder;
  placeholder.color = gfx::Color::fromWhite(1, 0.4);
  nameField_->setAttributedPlaceholder(gfx::AttributedString("输入方案名称", placeholder));
  nameField_->setTextColor(gfx::Color::kWhite);
  nameField_->setTintColor(kBlue);
  nameField_->setBackgroundColor(kField);
  nameField_->layer()->setCornerRadius(8);
  // Empty 12-point views at both ends keep the text off the field's rounded edge.
  nameField_->setLeftView(std::make_shared<ui::View>(gfx::Rect{0, 0, 12, 42}));
  nameField_->setLeftViewMode(ui::TextFieldViewMode::kAlways);
  nameField_->setRightView(std::make_shared<ui::View>(gfx::Rect{0, 0, 12, 42}));
  nameField_->setRightViewMode(ui::TextFieldViewMode::kAlways);
  nameField_->setReturnKeyType(ui::ReturnKeyType::kDone);
  nameField_->setAccessibilityIdentifier("virtualControlLayoutEditor.name");
  // An aliasing pointer: it shares the controller's ownership count but points at its delegate
  // side, so no separate owner is created for the same object.
  nameField_->setDelegate(std::shared_ptr<ui::TextFieldDelegate>(shared_from_this(), this));

  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  // Both axes use one factory and therefore one range and one snapping rule, which saveAction
  // relies on when it converts the two values back in the same way.
  auto makeSlider = [&] {
    auto slider = std::make_shared<ui::Slider>();
    slider->setMinimumValue(0);
    slider->setMaximumValue(PlanFormRules::kMouseSensitivitySliderMaximum);
    slider->setMinimumTrackTintColor(kBlue);
    slider->setMaximumTrackTintColor(rgb255(47, 48, 54));
    slider->setThumbImage(sliderThumbImage(), ui::kControlStateNormal);
    slider->setThumbImage(sliderThumbImage(), ui::kControlStateHighlighted);
    // Every change snaps to the nearest whole step.
    slider->addAction(
        [](ui::Control& control, const ui::Event*) {
          auto& moved = static_cast<ui::Slider&>(control);
          // Goes from slider value to sensitivity and back, so the thumb rests only at positions
          // that stand for a sensitivity the save can write.
          moved.setValue(static_cast<float>(PlanFormRules::sliderValueForMouseSensitivity(
              PlanFormRules::mouseSensitivityForSliderValue(moved.value()))));
        },
        ui::kControlEventValueChanged);
    return slider;
  };
  xSlider_ = makeSlider();
  ySlider_ = makeSlider();
  auto makeSwitch = [] {
    auto toggle = std::make_shared<ui::Switch>();
    toggle->setOnTintColor(kBlue);
    toggle->setTintColor(rgb255(68, 69, 77));
    toggle->setBackgroundColor(rgb255(68, 69, 77));
    toggle->layer()->setCornerRadius(16);
    toggle->setTransform(gfx::AffineTransform::scale(0.82, 0.82));
    return toggle;
  };
  autoHideSwitch_ = makeSwitch();
  gameClickSwitch_ = makeSwitch();
  zoomSwitch_ = makeSwitch();
  autoHideButton_ = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
  autoHideButton_->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::kRight);
  autoHideButton_->setAccessibilityIdentifier("virtualControlLayoutEditor.autoHideSettingsButton");
  autoHideButton_->addAction(
      [weak](ui::Control&, const ui::Event*) {
        // Looks at the items again at the moment of the tap, so the overlay is not opened with an
        // empty list.
        auto self = std::static_pointer_cast<VirtualControlLayoutEditorViewController>(weak.lock());
        if (self && !self->visibleControlItemsForAutoHideSettings().empty())
          self->showAutoHideKeySettingsOverlay();
      },
      ui::kControlEventTouchUpInside);

  auto section = [](const std::string& title) -> std::shared_ptr<ui::View> {
    auto result = editorLabel(title, kSectionTitle, gfx::Font::system(12, gfx::FontWeight::kBold));
    result->setFrame({0, 0, 0, 16});
    return result;
  };
  // Kept as a member, unlike the other rows, because refreshAutoHideKeySettingsState dims it
  // later.
  autoHideRow_ = makeDisclosureRow("自动隐藏按键设置", "隐", autoHideButton_);
  // The order here is the order on the page, as the layout simply goes down this list. The
  // sliders, switches and the name field must have been made above, since the rows take them in as
  // they are built.
  stack_ = {
      section("基础设置"),
      makeSettingsCardWithRows({makeMouseModeRow(), makeControlAreaRow(),
                                makeSliderRow("X 轴灵敏度", "X", xSlider_),
                                makeSliderRow("Y 轴灵敏度", "Y", ySlider_)}),
      section("按键隐藏设置"),
      makeSettingsCardWithRows({makeSwitchRow("自动隐藏虚拟按键", "开启后将按方案配置隐藏可跟随的按键",
                                              "隐", autoHideSwitch_),
                                autoHideRow_}),
      section("其他设置"),
      makeSettingsCardWithRows({makeSwitchRow("禁用游戏点击", "", "点", gameClickSwitch_),
                                makeSwitchRow("禁用缩放", "", "缩", zoomSwitch_)}),
      section("方案名称"),
      makeNameCard(),
  };
  for (const auto& item : stack_) scrollView_->addSubview(item);
}

// Places the sections and cards one under another, changing their width but keeping the height
// each was built with. The eight entries add up to 676 points; with seven gaps of 18 and an inset
// of 20 at both ends the content is 842 high.
void VirtualControlLayoutEditorViewController::viewDidLayoutSubviews() {
  ui::ViewController::viewDidLayoutSubviews();
  const gfx::Rect bounds = view()->bounds();
  scrollView_->setFrame(bounds);
  const double width = std::max(0.0, bounds.width() - 2 * kStackInset);
  double y = kStackInset;
  for (const auto& item : stack_) {
    item->setFrame({kStackInset, y, width, item->frame().height()});
    y += item->frame().height() + kStackSpacing;
  }
  // The loop leaves one gap too many after the last card; it is taken off again and replaced by
  // the bottom inset.
  scrollView_->setContentSize({bounds.width(), y - kStackSpacing + kStackInset});
  // The overlay is built on first use, so before that there is nothing to place. Afterwards it has
  // to follow every change of size, such as a rotation.
  if (overlay_) layoutOverlay();
}

void VirtualControlLayoutEditorViewController::loadPlan() {
  nameField_->setText(editingPlan_->name());
  // A per-axis sensitivity of 0 or less counts as not set, and that axis starts from the plan's
  // common speed multiplier. With x = 0, y = 2 and a multiplier of 1.5 the sliders start from 1.5
  // and 2.
  const double x = editingPlan_->mouseXSensitivity() > 0 ? editingPlan_->mouseXSensitivity()
                                                         : editingPlan_->mouseSpeedMultiplier();
  const double y = editingPlan_->mouseYSensitivity() > 0 ? editingPlan_->mouseYSensitivity()
                                                         : editingPlan_->mouseSpeedMultiplier();
  xSlider_->setValue(static_cast<float>(PlanFormRules::sliderValueForMouseSensitivity(x)));
  ySlider_->setValue(static_cast<float>(PlanFormRules::sliderValueForMouseSensitivity(y)));
  updateChipButtons(mouseModeButtons_, editingPlan_->mouseMoveMode());
  updateChipButtons(controlAreaButtons_, editingPlan_->controlArea());
  autoHideSwitch_->setOn(editingPlan_->autoHideVirtualKeys(), false);
  gameClickSwitch_->setOn(editingPlan_->disableGameClick(), false);
  zoomSwitch_->setOn(editingPlan_->disableZoom(), false);
  // Comes last in loading and brings the disclosure row in line with the plan's items.
  refreshAutoHideKeySettingsState();
}

// The fallback applies only when no chip is selected, which happens when the loaded plan held a
// value that no chip stands for. Saving then replaces that value with the fallback.
int64_t VirtualControlLayoutEditorViewController::selectedTagFromButtons(
    const std::vector<std::shared_ptr<ui::Button>>& buttons, int64_t fallbackTag) {
  for (const auto& chip : buttons) {
    if (chip->isSelected()) return chip->tag();
  }
  return fallbackTag;
}

// Returns the working plan's own items, not copies, so a tick set through this list is part of
// what the save hands over. A missing list gives an empty result and null entries are dropped, so
// callers may dereference every element.
VirtualControlItemList VirtualControlLayoutEditorViewController::visibleControlItemsForAutoHideSettings()
    const {
  VirtualControlItemList visible;
  if (!editingPlan_->controlItems()) return visible;
  for (const auto& item : *editingPlan_->controlItems()) {
    if (item && !item->isHidden()) visible.push_back(item);
  }
  return visible;
}

void VirtualControlLayoutEditorViewController::refreshAutoHideKeySettingsState() {
  const bool any = !visibleControlItemsForAutoHideSettings().empty();
  autoHideButton_->setEnabled(any);
  autoHideRow_->setAlpha(any ? 1.0 : 0.55);
  // With nothing left to configure an open overlay is closed too, since its button can no longer
  // be used to reach it.
  if (!any) hideAutoHideKeySettingsOverlay();
}

// A name of nothing but spaces counts as empty and gives way to the plan's present name. That one
// is trimmed as well and may itself be empty.
std::string VirtualControlLayoutEditorViewController::currentEditedPlanName() const {
  std::string typed = kit::trim(nameField_ ? nameField_->text() : std::string());
  if (!typed.empty()) return typed;
  return kit::trim(editingPlan_->name());
}

void VirtualControlLayoutEditorViewController::saveAction() {
  // The controls are created when the view loads, so before that there is nothing to read and the
  // members below would be null.
  if (!isViewLoaded()) return;
  nameField_->resignFirstResponder();
  // The source plan stays as it was loaded, so a second try after a refused save is named against
  // the same starting point.
  PlanFormRules::applySaveNaming(*sourcePlan_, *editingPlan_, currentEditedPlanName());
  const double x = PlanFormRules::mouseSensitivityForSliderValue(xSlider_->value());
  const double y = PlanFormRules::mouseSensitivityForSliderValue(ySlider_->value());
  editingPlan_->setMouseXSensitivity(static_cast<float>(x));
  editingPlan_->setMouseYSensitivity(static_cast<float>(y));
  // The common multiplier is derived from the two axes so that it goes along with them; loadPlan
  // falls back to it for an axis that is not set.
  editingPlan_->setMouseSpeedMultiplier(
      static_cast<float>(PlanFormRules::planSettingsMouseSpeedMultiplier(x, y)));
  editingPlan_->setMouseMoveMode(selectedTagFromButtons(mouseModeButtons_, 0));
  editingPlan_->setControlArea(selectedTagFromButtons(controlAreaButtons_, 1));
  editingPlan_->setAutoHideVirtualKeys(autoHideSwitch_->isOn());
  editingPlan_->setDisableGameClick(gameClickSwitch_->isOn());
  editingPlan_->setDisableZoom(zoomSwitch_->isOn());
  // The handler receives its own copy, so further edits on this page cannot reach what it keeps.
  // If it returns false the alert appears and the page stays open with all values in place; with
  // no handler at all the page just closes.
  if (saveHandler_ && !saveHandler_(editingPlan_->copy())) {
    presentPlanSaveFailedAlert(*this);
    return;
  }
  closeAction();
}

bool VirtualControlLayoutEditorViewController::textFieldShouldReturn(ui::TextField& field) {
  field.resignFirstResponder();
  return true;
}

// Serves both Cancel and a successful save. A page that is first in a presented navigation
// controller dismisses the whole controller; one pushed deeper in it fails the first test and
// reaches the last branch, which pops only this page.
void VirtualControlLayoutEditorViewController::closeAction() {
  if (nameField_) nameField_->resignFirstResponder();
  // Whichever way it came: in a presented navigation controller, presented alone, or pushed. As
  // the only controller of a window's navigation controller it stays.
  std::shared_ptr<ui::NavigationController> navigation = navigationController();
  if (navigation && navigation->presentingViewController() &&
      !navigation->viewControllers().empty() &&
      navigation->viewControllers().front().get() == this) {
    navigation->dismiss(true);
  } else if (!navigation && presentingViewController()) {
    dismiss(true);
  } else if (navigation && navigation->viewControllers().size() > 1) {
    navigation->popViewController(true);
  }
}

// The trimmed display name wins. Otherwise the number is the item's place in the whole visible
// list, not within its group: a nameless mouse button at index 2 is called "鼠标按键 3" even if it is
// the first mouse button. Group 2 gets no number.
std::string VirtualControlLayoutEditorViewController::displayNameForAutoHideItem(
    const VirtualControlItem& item, size_t index) {
  const std::string name = kit::trim(item.displayName().value_or(""));
  if (!name.empty()) return name;
  switch (item.controlGroup()) {
    case 2:
      return "摇杆";
    case 1:
      return "鼠标按键 " + std::to_string(index + 1);
    default:
      return "按键 " + std::to_string(index + 1);
  }
}

// The order matters: the views must exist before rows can be added, and the layout measures and
// places the rows just made. The rows are rebuilt at every opening, so the ticks and names follow
// the items' present state.
void VirtualControlLayoutEditorViewController::showAutoHideKeySettingsOverlay() {
  buildAutoHideKeySettingsOverlayIfNeeded();
  rebuildAutoHideKeySettingsOverlayItems();
  overlay_->setHidden(false);
  view()->bringSubviewToFront(overlay_);
  layoutOverlay();
}

// Both the close button and the confirm button end here, because a tick is written to its item at
// the tap and nothing is left to confirm. The views are only hidden and serve again at the next
// opening.
void VirtualControlLayoutEditorViewController::hideAutoHideKeySettingsOverlay() {
  if (overlay_) overlay_->setHidden(true);
}

void VirtualControlLayoutEditorViewController::buildAutoHideKeySettingsOverlayIfNeeded() {
  // Built once. A second run would lay another overlay over the first and add its actions to new
  // buttons.
  if (overlay_) return;
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  overlay_ = std::make_shared<ui::View>();
  overlay_->setHidden(true);
  overlay_->setBackgroundColor(gfx::Color::fromWhite(0, 0.58));
  overlay_->setAccessibilityIdentifier("virtualControlLayoutEditor.overlay");
  view()->addSubview(overlay_);

  overlayPanel_ = std::make_shared<ui::View>();
  overlayPanel_->setBackgroundColor(kBar);
  overlayPanel_->layer()->setCornerRadius(17);
  overlay_->addSubview(overlayPanel_);
  overlayTitle_ = editorLabel("自动隐藏按键设置", gfx::Color::kWhite,
                              gfx::Font::system(16, gfx::FontWeight::kSemibold));
  overlayPanel_->addSubview(overlayTitle_);
  overlayClose_ = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
  overlayClose_->setTitle(std::string("×"));
  overlayClose_->setTitleColor(gfx::Color::kWhite);
  overlayClose_->setFont(gfx::Font::system(22));
  overlayClose_->addAction(on(weak, &VirtualControlLayoutEditorViewController::hideAutoHideKeySettingsOverlay),
                           ui::kControlEventTouchUpInside);
  overlayPanel_->addSubview(overlayClose_);
  overlayDescription_ = editorLabel("勾选的按键会在自动隐藏触发时一起隐藏。",
                                    gfx::Color::fromWhite(1, 0.68), gfx::Font::system(12));
  overlayDescription_->setNumberOfLines(0);
  overlayPanel_->addSubview(overlayDescription_);
  overlayScroll_ = std::make_shared<ui::ScrollView>();
  overlayPanel_->addSubview(overlayScroll_);
  emptyLabel_ = editorLabel("暂无可配置按键", gfx::Color::kWhite,
                            gfx::Font::system(14, gfx::FontWeight::kMedium));
  emptyLabel_->setTextAlignment(gfx::TextAlignment::kCenter);
  emptyLabel_->setHidden(true);
  overlayScroll_->addSubview(emptyLabel_);
  itemsStack_ = std::make_shared<ui::View>();
  // The empty label and the list share the scroll view and take turns: rebuilding hides one and
  // shows the other.
  overlayScroll_->addSubview(itemsStack_);
  overlayConfirm_ = overlayActionButton("确定", true);
  overlayConfirm_->setAccessibilityIdentifier("virtualControlLayoutEditor.overlayConfirmButton");
  overlayConfirm_->addAction(
      on(weak, &VirtualControlLayoutEditorViewController::hideAutoHideKeySettingsOverlay),
      ui::kControlEventTouchUpInside);
  overlayPanel_->addSubview(overlayConfirm_);
}

void VirtualControlLayoutEditorViewController::rebuildAutoHideKeySettingsOverlayItems() {
  // Walks over a copy of the child list, because removing a row changes the original while the
  // loop would still be reading it.
  for (const auto& row : std::vector<std::shared_ptr<ui::View>>(itemsStack_->subviews())) {
    row->removeFromSuperview();
  }
  // Both lists are emptied along with the rows; old pairs would otherwise still tie a removed
  // checkbox to its item.
  checkboxes_.clear();
  checkboxRows_.clear();
  const VirtualControlItemList visible = visibleControlItemsForAutoHideSettings();
  emptyLabel_->setHidden(!visible.empty());
  itemsStack_->setHidden(visible.empty());
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  for (size_t i = 0; i < visible.size(); ++i) {
    auto name = editorLabel(displayNameForAutoHideItem(*visible[i], i), gfx::Color::kWhite,
                            gfx::Font::system(14, gfx::FontWeight::kMedium));
    auto checkbox = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
    // The state must be set before the appearance is updated, as the picture is drawn from it.
    checkbox->setSelected(visible[i]->followAutoHide());
    checkbox->setAccessibilityIdentifier(visible[i]->identifier());
    updateCheckboxButtonAppearance(*checkbox);
    checkbox->addAction(
        [weak](ui::Control& control, const ui::Event*) {
          if (auto self =
                  std::static_pointer_cast<VirtualControlLayoutEditorViewController>(weak.lock()))
            self->autoHideKeyToggleChanged(static_cast<ui::Button&>(control));
        },
        ui::kControlEventTouchUpInside);
    auto row = makeRow(52, [name, checkbox](ui::View& self) {
      const double w = self.bounds().width();
      // The title and image insets shift the two apart by 12; give that room too.
      const double boxWidth = checkbox->sizeThatFits({1e4, 52}).width + 12;
      // The checkbox is placed from the right edge first, and the name then gets the space up to 8
      // points before it, never less than 0.
      checkbox->setFrame(centredY(w - 14 - boxWidth, boxWidth, 30, 52));
      name->setFrame(centredY(14, std::max(0.0, checkbox->frame().minX() - 8 - 14), 20, 52));
    });
    row->setBackgroundColor(gfx::Color::fromWhite(0.12, 1));
    row->layer()->setCornerRadius(6);
    row->addSubview(name);
    row->addSubview(checkbox);
    itemsStack_->addSubview(row);
    checkboxes_.push_back(checkbox);
    // The pairing is what a tap uses to find its item. The checkbox is held weakly here, so this
    // list does not keep a removed row's button alive.
    checkboxRows_.push_back({checkbox, visible[i]});
  }
}

void VirtualControlLayoutEditorViewController::autoHideKeyToggleChanged(ui::Button& checkbox) {
  // A checkbox whose item has an empty identifier ignores the tap: neither its tick nor the item
  // changes.
  if (checkbox.accessibilityIdentifier().empty()) return;
  checkbox.setSelected(!checkbox.isSelected());
  updateCheckboxButtonAppearance(checkbox);
  // The row knows its own control: two controls sharing an identifier (one maybe hidden) must
  // not have the first of them written in place of the one whose row was tapped.
  for (const auto& row : checkboxRows_) {
    // Compares the buttons' addresses, which are unique per row. A pair whose checkbox is gone
    // locks to null and never matches.
    if (row.checkbox.lock().get() == &checkbox) {
      row.item->setFollowAutoHide(checkbox.isSelected());
      return;
    }
  }
}

// Needs the overlay's views, so it may run only after they have been built. It is called at every
// opening and whenever the page lays out.
void VirtualControlLayoutEditorViewController::layoutOverlay() {
  const gfx::Rect bounds = view()->bounds();
  overlay_->setFrame(bounds);
  // At most 420 wide, with at least 28 points free on each side: a 375-point page gives a panel of
  // 319 and an inner width of 279.
  const double width = std::max(0.0, std::min(420.0, bounds.width() - 56));
  const double inner = std::max(0.0, width - 40);
  // The wrapped description is the only part of variable height, so it is measured first;
  // everything below it moves with it. The rest adds up to 414 points.
  const double descriptionHeight = overlayDescription_->sizeThatFits({inner, 1e4}).height;
  const double height = 18 + 20 + 12 + descriptionHeight + 14 + 280 + 16 + 36 + 18;
  overlayPanel_->setFrame({(bounds.width() - width) / 2, (bounds.height() - height) / 2, width, height});
  overlayTitle_->setFrame({20, 18, std::max(0.0, width - 20 - 46), 20});
  // The 36-point button is centred on the title line, whose middle is at 18 + 10 = 28, so it
  // starts at 28 - 18 = 10.
  overlayClose_->setFrame({width - 10 - 36, 18 + 10 - 18, 36, 36});
  overlayDescription_->setFrame({20, 50, inner, descriptionHeight});
  const double scrollY = 50 + descriptionHeight + 14;
  overlayScroll_->setFrame({20, scrollY, inner, 280});
  double y = 0;
  for (const auto& row : itemsStack_->subviews()) {
    row->setFrame({0, y, inner, 52});
    y += 52 + 12;
  }
  // Takes off the gap after the last row: three rows give 3 × 64 - 12 = 180. Without the check an
  // empty list would come out as -12.
  const double listHeight = itemsStack_->subviews().empty() ? 0 : y - 12;
  itemsStack_->setFrame({0, 0, inner, listHeight});
  emptyLabel_->setFrame({0, 24, inner, 20});
  // A list higher than the 280-point window scrolls, which begins with the fifth row at 308. With
  // no rows the content is the empty label's 20 points and 24 above and below it.
  overlayScroll_->setContentSize({inner, itemsStack_->isHidden() ? 68 : listHeight});
  overlayConfirm_->setFrame({20, scrollY + 280 + 16, inner, 36});
}

}  // namespace farview
