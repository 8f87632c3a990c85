/*
 * Builds a dimmed sheet over a root view once, then refills its list of switch rows each time it
 * is shown. show() calls rebuildItems(), which calls buildIfNeeded(), so no separate setup call is
 * needed; if the root view is gone before the first build, overlayView_ stays null and these calls
 * return without effect. The two buttons hide the overlay and then run the caller's action, while
 * a row's switch only reports its item and new state. Whether the sheet is shown is kept nowhere
 * but in the overlay view's hidden flag.
 */
#include "stream/editor/StreamKeyboardAutoHideKeySettingsOverlay.h"

#include "ui/control/Button.h"
#include "ui/control/Switch.h"
#include "ui/view/Label.h"

namespace farview {

namespace {

// A preferred width: with the side margin of 28 it needs a root at least 420 + 2 * 28 = 476 wide,
// and below that the panel narrows.
constexpr double kAutoHidePanelWidth = 420;
constexpr double kAutoHidePanelSideMargin = 28;
// Kept above and below the panel when the screen is too short for the whole list (a phone held
// sideways is 390 high, the panel with its 280-point list about 430): the list gives way.
constexpr double kAutoHidePanelVerticalMargin = 12;
// Shows four whole rows (4 * 52 + 3 * 12 = 244) and, after the next gap, 24 points of a fifth, so
// a longer list is visibly cut off.
constexpr double kAutoHideListHeight = 280;
constexpr double kAutoHideRowHeight = 52;
constexpr double kAutoHideRowSpacing = 12;
// Below a required constraint, so the panel's width and the list's height yield to the margins
// instead of conflicting with them.
constexpr double kAutoHideSoftPriority = 750;

std::shared_ptr<ui::Label> autoHideOverlayLabel(const std::string& text, gfx::Color color, double size,
                                     gfx::FontWeight weight) {
  auto label = std::make_shared<ui::Label>();
  label->setText(text);
  label->setTextColor(color);
  label->setFont(gfx::Font::system(size, weight));
  return label;
}

// Hides the overlay, then reports; the button must not keep the overlay alive.
void wireAutoHideOverlayHide(ui::Button& button, const std::shared_ptr<ui::View>& overlay,
              std::function<void()> report) {
  // The overlay holds the panel, the panel the button and the button this action; a strong pointer
  // here would close that ring and none of them would be freed.
  std::weak_ptr<ui::View> weak = overlay;
  button.addAction(
      [weak, report = std::move(report)](ui::Control&, const ui::Event*) {
        // Hidden before the report, so isShown() is already false inside the callback and a show()
        // made from it is not undone afterwards.
        if (auto view = weak.lock()) view->setHidden(true);
        if (report) report();
      },
      ui::kControlEventTouchUpInside);
}

}  // namespace

StreamKeyboardAutoHideKeySettingsOverlay::StreamKeyboardAutoHideKeySettingsOverlay(
    const std::shared_ptr<ui::View>& rootView, const StreamKeyboardEditorWidgetKit& kit,
    StreamKeyboardAutoHideKeySettingsOverlayActions actions)
    : rootView_(rootView), kit_(kit), actions_(std::move(actions)) {}

void StreamKeyboardAutoHideKeySettingsOverlay::buildIfNeeded() {
  // overlayView_ doubles as the "built" flag. It is set only once the root view has been locked,
  // so a call that found no root leaves nothing half made and a later call can try again.
  if (overlayView_) return;
  auto root = rootView_.lock();
  if (!root) return;

  overlayView_ = std::make_shared<ui::View>();
  overlayView_->setBackgroundColor(gfx::Color::kBlack.withAlpha(0.58));
  overlayView_->setHidden(true);
  // Each view in this method joins its parent before its constraints are made, because those
  // constraints refer to the parent or to siblings under it.
  root->addSubview(overlayView_);
  overlayView_->makeConstraints([&](ui::layout::ConstraintMaker& make) { make.edges.equalTo(root); });

  panelView_ = std::make_shared<ui::View>();
  panelView_->setBackgroundColor(
      gfx::Color::fromRGBA(0.0627451, 0.06666667, 0.078431375, 0.96));
  panelView_->layer()->setCornerRadius(18);
  panelView_->layer()->setBorderWidth(1);
  panelView_->layer()->setBorderColor(gfx::Color::kWhite.withAlpha(0.06));
  panelView_->setUserInteractionEnabled(true);
  overlayView_->addSubview(panelView_);
  panelView_->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.center.equalTo(overlayView_);
    make.width.equalTo(kAutoHidePanelWidth).priority(kAutoHideSoftPriority);
    make.leading.greaterThanOrEqualTo(overlayView_).offset(kAutoHidePanelSideMargin);
    make.trailing.lessThanOrEqualTo(overlayView_).offset(-kAutoHidePanelSideMargin);
    // No height is set for the panel: it follows from the chain of title, subtitle, list and
    // button. These two limits cap it, at 390 - 2 * 12 = 366 points on a screen 390 high.
    make.top.greaterThanOrEqualTo(overlayView_).offset(kAutoHidePanelVerticalMargin);
    make.bottom.lessThanOrEqualTo(overlayView_).offset(-kAutoHidePanelVerticalMargin);
  });

  titleLabel_ = autoHideOverlayLabel("自动隐藏按键设置", gfx::Color::kWhite, 16, gfx::FontWeight::kSemibold);
  panelView_->addSubview(titleLabel_);
  titleLabel_->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.top.equalTo(panelView_).offset(18);
    make.leading.equalTo(panelView_).offset(20);
  });

  closeButton_ = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
  closeButton_->setTitle(std::string("×"));
  closeButton_->setTitleColor(gfx::Color::kWhite);
  closeButton_->setFont(gfx::Font::system(22, gfx::FontWeight::kRegular));
  wireAutoHideOverlayHide(*closeButton_, overlayView_, actions_.closeTapped);
  panelView_->addSubview(closeButton_);
  closeButton_->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.centerY.equalTo(titleLabel_);
    make.trailing.equalTo(panelView_).offset(-10);
    make.size.equalTo(gfx::Size{36, 36});
    // Keeps a long title from running under the button.
    make.leading.greaterThanOrEqualTo(titleLabel_->anchors().trailing).offset(4);
  });

  subtitleLabel_ = autoHideOverlayLabel("勾选的按键会在自动隐藏触发时一起隐藏", gfx::Color::kWhite.withAlpha(0.68),
                             12, gfx::FontWeight::kRegular);
  subtitleLabel_->setNumberOfLines(0);
  panelView_->addSubview(subtitleLabel_);
  subtitleLabel_->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.top.equalTo(titleLabel_->anchors().bottom).offset(12);
    make.leading.equalTo(panelView_).offset(20);
    make.trailing.equalTo(panelView_).offset(-20);
  });

  scrollView_ = std::make_shared<ui::ScrollView>();
  panelView_->addSubview(scrollView_);
  scrollView_->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.top.equalTo(subtitleLabel_->anchors().bottom).offset(14);
    make.leading.equalTo(panelView_).offset(20);
    make.trailing.equalTo(panelView_).offset(-20);
    // The soft height pulls the list to 280 and the required one below stops it from growing past
    // that. On a 390-high screen the fixed gaps and the button take 18 + 12 + 14 + 16 + 36 + 18 =
    // 114 of the 366 points allowed, so the list gets at most 252, less the heights of the two
    // labels.
    make.height.equalTo(kAutoHideListHeight).priority(kAutoHideSoftPriority);
    make.height.lessThanOrEqualTo(kAutoHideListHeight);
  });

  // Its edges tied to the scroll view are the content's: the content is as tall as the list.
  contentView_ = std::make_shared<ui::View>();
  scrollView_->addSubview(contentView_);
  contentView_->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.edges.equalTo(scrollView_);
    // Ties the content to the visible width, so the list scrolls only vertically and the rows span
    // it.
    make.width.equalTo(scrollView_->anchors().width);
  });

  emptyLabel_ = autoHideOverlayLabel("暂无可配置按键", gfx::Color::kWhite, 14, gfx::FontWeight::kMedium);
  emptyLabel_->setTextAlignment(gfx::TextAlignment::kCenter);
  emptyLabel_->setHidden(true);
  contentView_->addSubview(emptyLabel_);
  // This label and the row stack fill the same content view; rebuildItems() shows exactly one of
  // them.
  emptyLabel_->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.edges.equalTo(contentView_).insets({24, 0, 24, 0});
  });

  itemsStack_ = std::make_shared<ui::StackView>();
  itemsStack_->setAxis(ui::StackViewAxis::kVertical);
  itemsStack_->setSpacing(kAutoHideRowSpacing);
  contentView_->addSubview(itemsStack_);
  itemsStack_->makeConstraints([&](ui::layout::ConstraintMaker& make) { make.edges.equalTo(contentView_); });

  confirmButton_ = StreamKeyboardEditorWidgetKit::toolbarActionButtonWithTitle("确定", true);
  wireAutoHideOverlayHide(*confirmButton_, overlayView_, actions_.confirmTapped);
  panelView_->addSubview(confirmButton_);
  confirmButton_->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.top.equalTo(scrollView_->anchors().bottom).offset(16);
    make.leading.equalTo(panelView_).offset(20);
    make.trailing.equalTo(panelView_).offset(-20);
    // Closes the vertical chain from the title to the panel's bottom edge; without it nothing
    // would give the panel its height.
    make.bottom.equalTo(panelView_).offset(-18);
    make.height.equalTo(36);
  });
}

void StreamKeyboardAutoHideKeySettingsOverlay::rebuildItems(
    const VirtualControlItemList& visibleItems) {
  buildIfNeeded();
  if (!overlayView_) return;
  // Leaving the superview also takes a row off the stack's arranged list. It has to happen before
  // the clear, which drops the pointers needed to reach the views.
  for (const auto& row : rows_) row.view->removeFromSuperview();
  rows_.clear();

  const bool empty = visibleItems.empty();
  emptyLabel_->setHidden(!empty);
  itemsStack_->setHidden(empty);
  if (empty) return;

  for (const auto& item : visibleItems) {
    // Null entries get no row, so an index into rows_ need not match the index in the list passed
    // in.
    if (!item) continue;
    // Sized from the start: the list's natural height is its rows' sizes as they stand.
    Row row{.view = std::make_shared<ui::View>(gfx::Rect{0, 0, 0, kAutoHideRowHeight}),
            .item = item};
    row.view->setBackgroundColor(gfx::Color::fromWhite(0.12));
    row.view->layer()->setCornerRadius(10);
    row.view->makeConstraints([&](ui::layout::ConstraintMaker& make) { make.height.equalTo(kAutoHideRowHeight); });

    const std::string& identifier = item->identifier();
    row.nameLabel = autoHideOverlayLabel(actions_.displayName ? actions_.displayName(identifier) : identifier,
                              gfx::Color::kWhite, 14, gfx::FontWeight::kMedium);
    row.toggle = kit_.switchControl();
    row.toggle->setOn(item->followAutoHide());
    row.toggle->setAccessibilityIdentifier(identifier);
    // The kit wires its switches to the settings action; this one reports its row instead.
    row.toggle->removeTarget(nullptr, ui::kControlEventValueChanged);
    // Captures copies of the callback and the item pointer, not `row` or `this`: `row` is a local
    // that is moved away below, and the item stays alive as long as its switch can report it.
    row.toggle->addAction(
        [report = actions_.keyToggled, item](ui::Control& sender, const ui::Event*) {
          if (report) report(item, static_cast<ui::Switch&>(sender).isOn());
        },
        ui::kControlEventValueChanged);

    row.view->addSubview(row.nameLabel);
    row.view->addSubview(row.toggle);
    row.nameLabel->makeConstraints([&](ui::layout::ConstraintMaker& make) {
      make.leading.equalTo(row.view).offset(14);
      make.centerY.equalTo(row.view);
      make.trailing.lessThanOrEqualTo(row.toggle->anchors().leading).offset(-8);
    });
    row.toggle->makeConstraints([&](ui::layout::ConstraintMaker& make) {
      make.trailing.equalTo(row.view).offset(-14);
      make.centerY.equalTo(row.view);
    });
    itemsStack_->addArrangedSubview(row.view);
    // Moved last, since the lines above still read the row's pointers and the move leaves them
    // null.
    rows_.push_back(std::move(row));
  }
  itemsStack_->setNeedsLayout();
}

void StreamKeyboardAutoHideKeySettingsOverlay::show(const VirtualControlItemList& visibleItems) {
  rebuildItems(visibleItems);
  if (!overlayView_) return;
  overlayView_->setHidden(false);
  // Repeated at each showing, because views added to the root since the last one would otherwise
  // lie on top.
  if (auto root = rootView_.lock()) root->bringSubviewToFront(overlayView_);
}

void StreamKeyboardAutoHideKeySettingsOverlay::hide() {
  // Does nothing before the first build, and leaves the rows in place until the next rebuild. The
  // "×" and "确定" buttons set the hidden flag themselves and do not pass through here, so a step
  // added here would not run for them.
  if (overlayView_) overlayView_->setHidden(true);
}

bool StreamKeyboardAutoHideKeySettingsOverlay::isShown() const {
  return overlayView_ && !overlayView_->isHidden();
}

}  // namespace farview
