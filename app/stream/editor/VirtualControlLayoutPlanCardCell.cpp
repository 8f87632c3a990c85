/*
 * Builds and lays out the collection cell for one layout plan and forwards button taps to handlers
 * installed from outside. The constructor creates the views once; configureWithPlan turns a plan
 * and its selected flag into a State, copies that into the views and requests layout. Button
 * actions are attached on the first configureWithPlan, so a shared_ptr must own the cell by then.
 * prepareForReuse drops the handlers, so they have to be set again for each use.
 */
#include "stream/editor/VirtualControlLayoutPlanCardCell.h"

#include <algorithm>
#include <cmath>

#include "gfx/Font.h"
#include "kit/ColorHelpers.h"
#include "kit/Images.h"

namespace farview {
namespace {

using kit::rgb255;

constexpr gfx::Color kAccent = rgb255(3, 255, 145);
constexpr gfx::Color kAccentText = rgb255(10, 0, 0);
constexpr gfx::Color kCardBackground = rgb255(45, 46, 54);
constexpr gfx::Color kCardSelectedBackground = rgb255(48, 49, 56);
constexpr gfx::Color kCardBorder = rgb255(69, 71, 81);
constexpr double kTrailingInset = 22;
constexpr double kPillHeight = 44;
constexpr double kPillMinWidth = 116;

// The cell owns the button and the button keeps this closure, so a strong cell pointer here would
// form a cycle and neither would be freed. The weak pointer must refer to a
// VirtualControlLayoutPlanCardCell, because the static cast does not check.
void onTouchUp(const std::shared_ptr<ui::Button>& button,
               const std::weak_ptr<ui::View>& weakCell,
               void (VirtualControlLayoutPlanCardCell::*action)()) {
  button->addAction(
      [weakCell, action](ui::Control&, const ui::Event*) {
        // The locked pointer keeps the cell alive until the action returns, even if the handler
        // drops the last other reference.
        if (auto cell = std::static_pointer_cast<VirtualControlLayoutPlanCardCell>(
                weakCell.lock())) {
          (cell.get()->*action)();
        }
      },
      ui::kControlEventTouchUpInside);
}

}  // namespace

// Touches no views, so the result depends only on the arguments. The badge and the use button are
// exact opposites, because they share one frame and would overlap if both showed.
VirtualControlLayoutPlanCardCell::State VirtualControlLayoutPlanCardCell::stateForPlan(
    const VirtualControlLayoutPlan& plan, bool selected) {
  State state;
  state.nameText = plan.name().empty() ? "未命名方案" : plan.name();
  state.showsBadge = selected;
  state.showsUseButton = !selected;
  state.showsDeleteButton = true;  // a built-in plan's is its restore
  state.borderColor = selected ? kAccent : kCardBorder;
  state.backgroundColor = selected ? kCardSelectedBackground : kCardBackground;
  return state;
}

VirtualControlLayoutPlanCardCell::VirtualControlLayoutPlanCardCell(const gfx::Rect& frame)
    : ui::CollectionViewCell(frame) {
  contentView()->setBackgroundColor(gfx::Color::kClear);

  cardButton_ = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
  cardButton_->setBackgroundColor(kCardBackground);
  cardButton_->layer()->setCornerRadius(22);
  cardButton_->layer()->setBorderWidth(1);
  cardButton_->layer()->setBorderColor(kCardBorder);
  contentView()->addSubview(cardButton_);

  nameLabel_ = std::make_shared<ui::Label>();
  nameLabel_->setTextColor(gfx::Color::kWhite);
  nameLabel_->setFont(gfx::Font::system(16));
  nameLabel_->setNumberOfLines(1);
  // The label lies over cardButton_ and must let touches through, or a tap on the name would not
  // select the plan.
  nameLabel_->setUserInteractionEnabled(false);
  contentView()->addSubview(nameLabel_);

  useButton_ = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
  useButton_->setBackgroundColor(rgb255(65, 69, 81));
  // Half of kPillHeight (44 / 2), which rounds the ends fully. The badge repeats the value, so
  // change all three together.
  useButton_->layer()->setCornerRadius(22);
  useButton_->layer()->setBorderWidth(1);
  useButton_->layer()->setBorderColor(gfx::Color::fromWhite(1, 0.30));
  useButton_->setTitle(std::string("使用"));
  useButton_->setTitleColor(gfx::Color::kWhite);
  useButton_->setFont(gfx::Font::system(14, gfx::FontWeight::kBold));
  useButton_->setAccessibilityIdentifier("planCard.use");
  contentView()->addSubview(useButton_);

  currentBadgeLabel_ = std::make_shared<ui::Label>();
  currentBadgeLabel_->setBackgroundColor(kAccent);
  currentBadgeLabel_->setText("当前使用");
  currentBadgeLabel_->setTextColor(kAccentText);
  currentBadgeLabel_->setFont(gfx::Font::system(14, gfx::FontWeight::kBold));
  currentBadgeLabel_->setTextAlignment(gfx::TextAlignment::kCenter);
  currentBadgeLabel_->layer()->setCornerRadius(22);
  currentBadgeLabel_->setClipsToBounds(true);
  contentView()->addSubview(currentBadgeLabel_);

  actionStackView_ = std::make_shared<ui::View>();
  contentView()->addSubview(actionStackView_);
  deleteButton_ = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
  deleteButton_->setImage(kit::dy_imgWithName("VKEditDelete", ""));
  deleteButton_->imageView()->setContentMode(ui::ContentMode::kScaleAspectFit);
  deleteButton_->setAccessibilityIdentifier("planCard.delete");
  actionStackView_->addSubview(deleteButton_);
  editButton_ = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
  editButton_->setTitle(std::string("编辑"));
  editButton_->setTitleColor(kAccent);
  editButton_->setFont(gfx::Font::system(13, gfx::FontWeight::kSemibold));
  editButton_->setAccessibilityIdentifier("planCard.edit");
  actionStackView_->addSubview(editButton_);
}

void VirtualControlLayoutPlanCardCell::wireButtonsIfNeeded() {
  // Not in the constructor: the buttons hold the cell weakly, and it has no owner there yet.
  if (wired_) return;
  // Stays true across reuse, since the actions remain on the buttons; adding them again would run
  // a handler twice per tap.
  wired_ = true;
  std::weak_ptr<ui::View> weak = weak_from_this();
  onTouchUp(cardButton_, weak, &VirtualControlLayoutPlanCardCell::cardTapped);
  onTouchUp(useButton_, weak, &VirtualControlLayoutPlanCardCell::cardTapped);
  onTouchUp(editButton_, weak, &VirtualControlLayoutPlanCardCell::editTapped);
  onTouchUp(deleteButton_, weak, &VirtualControlLayoutPlanCardCell::deleteTapped);
}

void VirtualControlLayoutPlanCardCell::configureWithPlan(const VirtualControlLayoutPlan& plan,
                                                         bool selected) {
  wireButtonsIfNeeded();
  const State state = stateForPlan(plan, selected);
  nameLabel_->setText(state.nameText);
  deleteButton_->setHidden(!state.showsDeleteButton);
  useButton_->setHidden(!state.showsUseButton);
  currentBadgeLabel_->setHidden(!state.showsBadge);
  cardButton_->layer()->setBorderColor(state.borderColor);
  cardButton_->setBackgroundColor(state.backgroundColor);
  setNeedsLayout();
}

void VirtualControlLayoutPlanCardCell::prepareForReuse() {
  ui::CollectionViewCell::prepareForReuse();
  // Handlers may hold the previous plan. Once cleared, a tap does nothing until new ones are set;
  // the old text and colours stay until the next configureWithPlan.
  selectHandler_ = nullptr;
  editHandler_ = nullptr;
  deleteHandler_ = nullptr;
}

// Works from the trailing edge inward, each frame resting on the one before. With bounds 400 × 80
// and short titles, midY is 40, the pill starts at 400 - 22 - 116 = 262, the action row (76 wide)
// at 262 - 12 - 76 = 174, and the name runs from 24 to 174 - 16 = 158.
void VirtualControlLayoutPlanCardCell::layoutSubviews() {
  ui::CollectionViewCell::layoutSubviews();
  const gfx::Rect bounds = contentView()->bounds();
  const double midY = bounds.height() / 2;
  cardButton_->setFrame(bounds);

  // The use button and the badge take the same place at the trailing edge.
  const double pillWidth =
      std::max({kPillMinWidth, std::ceil(useButton_->intrinsicContentSize().width),
                std::ceil(currentBadgeLabel_->intrinsicContentSize().width)});
  // The width covers the wider of both titles, so the action row and the name do not shift when
  // the selection changes.
  const gfx::Rect pill(bounds.width() - kTrailingInset - pillWidth, midY - kPillHeight / 2,
                       pillWidth, kPillHeight);
  useButton_->setFrame(pill);
  currentBadgeLabel_->setFrame(pill);

  // Delete (30 × 30), 8 apart, then "编辑"; the row ends 12 before the pill.
  const double editWidth = std::max(38.0, std::ceil(editButton_->intrinsicContentSize().width));
  const double rowWidth = 30 + 8 + editWidth;
  actionStackView_->setFrame(gfx::Rect(pill.minX() - 12 - rowWidth, midY - 15, rowWidth, 30));
  deleteButton_->setFrame(gfx::Rect(0, 0, 30, 30));
  editButton_->setFrame(gfx::Rect(38, 0, editWidth, 30));

  const double nameRight = actionStackView_->frame().minX() - 16;
  const double nameHeight = std::ceil(nameLabel_->intrinsicContentSize().height);
  // On a narrow card nameRight can fall below 24; the width then stops at 0 instead of going
  // negative.
  nameLabel_->setFrame(
      gfx::Rect(24, midY - nameHeight / 2, std::max(0.0, nameRight - 24), nameHeight));
}

void VirtualControlLayoutPlanCardCell::cardTapped() {
  if (selectHandler_) selectHandler_();
}

void VirtualControlLayoutPlanCardCell::editTapped() {
  if (editHandler_) editHandler_();
}

// Passes no hint whether the icon meant delete or restore, so the handler has to know which plan
// it serves.
void VirtualControlLayoutPlanCardCell::deleteTapped() {
  if (deleteHandler_) deleteHandler_();
}

}  // namespace farview
