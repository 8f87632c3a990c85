/*
 * Builds a bar's subviews from two navigation items and lays them out. setItems() hooks both
 * items, and makeItemView() hooks the button items shown; a change in one of them runs
 * itemsChanged(), which drops the old item views, makes new ones and asks for layout. The hooks
 * hold a raw pointer to the bar, so they are cleared when items are replaced and when the bar
 * goes. The background, shadow and title label last as long as the bar and are only restyled.
 * layoutSubviews() places buttons from both edges inward and fits the title between them.
 */
#include "ui/controller/NavigationBar.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "gfx/Font.h"
#include "ui/control/Button.h"
#include "ui/controller/BarButtonItem.h"
#include "ui/controller/NavigationItem.h"
#include "ui/view/ImageView.h"
#include "ui/view/Label.h"
#include "ui/view/Window.h"

namespace ui {

namespace {

constexpr double kEdgeMargin = 8;
constexpr double kItemSpacing = 8;
constexpr double kTitleMargin = 8;
// How much of the bar colour a translucent bar lets through.
constexpr double kTranslucentAlpha = 0.85;
const gfx::Color kDefaultBarColor = gfx::Color::fromWhite(0.97);
const gfx::Color kDefaultShadowColor = gfx::Color::fromWhite(0, 0.3);
// Shown when the item below has no title of its own; the interface language is Chinese.
constexpr const char* kDefaultBackTitle = "返回";

gfx::Font defaultTitleFont() { return gfx::Font::system(17, gfx::FontWeight::kSemibold); }

}  // namespace

// The width starts at 0 and comes from whoever sets the frame. The two update calls stand last
// because they use the three views made above them.
NavigationBar::NavigationBar() : View(gfx::Rect{0, 0, 0, kHeight}) {
  backgroundView_ = std::make_shared<ImageView>();
  backgroundView_->setContentMode(ContentMode::kScaleToFill);
  backgroundView_->setUserInteractionEnabled(false);
  addSubview(backgroundView_);
  shadowView_ = std::make_shared<ImageView>();
  shadowView_->setContentMode(ContentMode::kScaleToFill);
  shadowView_->setUserInteractionEnabled(false);
  addSubview(shadowView_);
  titleLabel_ = std::make_shared<Label>();
  titleLabel_->setTextAlignment(gfx::TextAlignment::kCenter);
  titleLabel_->setHidden(true);
  addSubview(titleLabel_);
  updateBackground();
  updateTitle();
}

// Items are shared and may outlive the bar; a hook left on one would call into a destroyed object.
NavigationBar::~NavigationBar() {
  watch(topItem_, false);
  watch(backItem_, false);
  for (auto* views : {&leftViews_, &rightViews_}) {
    for (auto& v : *views) v.item->onChange_ = nullptr;
  }
}

void NavigationBar::setTranslucent(bool translucent) {
  translucent_ = translucent;
  updateBackground();
}

void NavigationBar::setBarTintColor(std::optional<gfx::Color> color) {
  barTintColor_ = color;
  updateBackground();
}

void NavigationBar::setBackgroundImage(std::optional<gfx::Image> image) {
  backgroundImage_ = std::move(image);
  updateBackground();
}

void NavigationBar::setShadowImage(std::optional<gfx::Image> image) {
  shadowImage_ = std::move(image);
  updateBackground();
}

void NavigationBar::setTitleTextAttributes(const gfx::TextAttributes& attributes) {
  titleAttributes_ = attributes;
  updateTitle();
  setNeedsLayout();
}

void NavigationBar::updateBackground() {
  if (backgroundImage_) {
    backgroundView_->setImage(backgroundImage_);
    backgroundView_->setBackgroundColor(std::nullopt);
  } else {
    gfx::Color color = barTintColor_.value_or(kDefaultBarColor);
    // Scales the colour's own alpha instead of replacing it: an opaque colour ends at 0.85, one
    // with alpha 0.5 at 0.425. A background image is not faded this way.
    if (translucent_) color = color.withAlpha(color.alpha() * kTranslucentAlpha);
    backgroundView_->setImage(std::nullopt);
    backgroundView_->setBackgroundColor(color);
  }
  if (shadowImage_) {
    shadowView_->setImage(shadowImage_);
    shadowView_->setBackgroundColor(std::nullopt);
  } else {
    shadowView_->setImage(std::nullopt);
    shadowView_->setBackgroundColor(kDefaultShadowColor);
  }
}

void NavigationBar::updateTitle() {
  titleLabel_->setFont(titleAttributes_.font.value_or(defaultTitleFont()));
  titleLabel_->setTextColor(titleAttributes_.color.value_or(gfx::Color::kBlack));
  // The conditional yields a temporary string, which this reference keeps alive to the end of the
  // function.
  const std::string& title = topItem_ ? topItem_->title() : std::string();
  // Letter spacing needs an attributed string. It carries only the kern; font and colour are set
  // on the label above.
  if (titleAttributes_.kern != 0) {
    gfx::TextAttributes attributes;
    attributes.kern = titleAttributes_.kern;
    titleLabel_->setAttributedText(gfx::AttributedString(title, attributes));
  } else {
    // Clears the attributed string that an earlier title with kern may have left.
    titleLabel_->setAttributedText(std::nullopt);
    titleLabel_->setText(title);
  }
}

void NavigationBar::watch(const std::shared_ptr<NavigationItem>& item, bool on) {
  if (!item) return;
  if (!on) {
    item->onChange_ = nullptr;
    return;
  }
  // The bar owns its subviews, so a raw pointer is safe while the item points back here; the
  // destructor and setItems() unhook it.
  item->onChange_ = [this] { itemsChanged(); };
}

void NavigationBar::setItems(std::shared_ptr<NavigationItem> top,
                             std::shared_ptr<NavigationItem> back) {
  // The old items are unhooked before the new ones are hooked, so an item present in both pairs,
  // such as a top item that becomes the back item, ends up hooked.
  watch(topItem_, false);
  watch(backItem_, false);
  topItem_ = std::move(top);
  backItem_ = std::move(back);
  watch(backItem_, true);
  watch(topItem_, true);
  itemsChanged();
}

void NavigationBar::itemsChanged() {
  rebuild();
  setNeedsLayout();
}

std::shared_ptr<View> NavigationBar::makeItemView(const std::shared_ptr<BarButtonItem>& item) {
  // Set for custom views too, and before the early return, so that changes to such an item also
  // rebuild the bar.
  item->onChange_ = [this] { itemsChanged(); };
  if (item->customView()) return item->customView();
  auto button = std::make_shared<Button>(ButtonType::kSystem);
  if (item->image()) {
    button->setImage(item->image());
  } else {
    button->setTitle(item->title());
    button->setFont(gfx::Font::system(17, item->style() == BarButtonItemStyle::kDone
                                              ? gfx::FontWeight::kSemibold
                                              : gfx::FontWeight::kRegular));
  }
  button->setTintColor(item->tintColor());
  button->setEnabled(item->isEnabled());
  std::weak_ptr<BarButtonItem> weak = item;
  button->addAction(
      [weak](Control&, const Event*) {
        // The locked pointer keeps the item alive while its action runs, even if the action
        // changes the bar's items and the bar lets this one go.
        if (auto item = weak.lock()) item->sendAction();
      },
      kControlEventTouchUpInside);
  button->sizeToFit();
  return button;
}

void NavigationBar::rebuild() {
  for (auto* views : {&leftViews_, &rightViews_}) {
    for (auto& v : *views) {
      v.item->onChange_ = nullptr;
      // A custom view may have been moved to another superview since it was added; it is then left
      // where it is. The title view below gets the same check.
      if (v.view->superview().get() == this) v.view->removeFromSuperview();
    }
    views->clear();
  }
  if (backButton_) backButton_->removeFromSuperview();
  backButton_.reset();
  if (titleView_ && titleView_->superview().get() == this) titleView_->removeFromSuperview();
  titleView_.reset();

  if (!topItem_) {
    updateTitle();
    titleLabel_->setHidden(true);
    return;
  }
  for (auto& item : topItem_->leftBarButtonItems()) {
    auto view = makeItemView(item);
    addSubview(view);
    leftViews_.push_back({item, view});
  }
  for (auto& item : topItem_->rightBarButtonItems()) {
    auto view = makeItemView(item);
    addSubview(view);
    rightViews_.push_back({item, view});
  }
  // Left items take the place of the back button, so this must run after leftViews_ is filled.
  if (leftViews_.empty() && backItem_ && !topItem_->hidesBackButton()) {
    // A back bar button item wins over the item's own title even when its title is empty; the
    // default title is then used, not the item's.
    std::string title = backItem_->backBarButtonItem() ? backItem_->backBarButtonItem()->title()
                                                       : backItem_->title();
    if (title.empty()) title = kDefaultBackTitle;
    backButton_ = std::make_shared<Button>(ButtonType::kSystem);
    backButton_->setTitle("‹ " + title);
    backButton_->setFont(gfx::Font::system(17));
    backButton_->addAction(
        [this](Control&, const Event*) {
          if (backAction_) {
            // Runs a copy, since the action may call setBackAction() and replace the function
            // being run.
            auto action = backAction_;
            action();
          }
        },
        kControlEventTouchUpInside);
    backButton_->sizeToFit();
    addSubview(backButton_);
  }
  if (topItem_->titleView()) {
    titleView_ = topItem_->titleView();
    addSubview(titleView_);
  }
  updateTitle();
  // The label stays a subview and is only hidden, when a title view replaces it or there is no
  // text.
  titleLabel_->setHidden(titleView_ != nullptr || topItem_->title().empty());
}

// Matches by address, so a different item with the same title is not found.
std::shared_ptr<View> NavigationBar::viewForItem(const BarButtonItem& item) const {
  for (auto* views : {&leftViews_, &rightViews_}) {
    for (auto& v : *views) {
      if (v.item.get() == &item) return v.view;
    }
  }
  return nullptr;
}

void NavigationBar::tintColorDidChange() { setNeedsLayout(); }

gfx::Size NavigationBar::sizeThatFits(gfx::Size size) const { return {size.width, kHeight}; }

void NavigationBar::layoutSubviews() {
  const gfx::Rect& b = bounds();
  // The background reaches up over whatever lies above the bar in its superview (the status
  // bar's area) so that the two read as one band.
  double above = std::max(0.0, frame().minY());
  // With the bar's frame at y = 20 and a height of 44, this gives y = -20 and a height of 64. A
  // bar at or above its superview's top gets no extension.
  backgroundView_->setFrame({b.minX(), b.minY() - above, b.width(), b.height() + above});
  double hairline = 1;
  // At a window scale of 2 the line is 0.5 thick. It starts at the bottom edge, so it lies just
  // outside the bar's bounds.
  if (auto w = window()) hairline = 1 / w->scale();
  shadowView_->setFrame({b.minX(), b.maxY(), b.width(), hairline});

  // Moves a view without resizing it, so the view must have its size already. The offset is
  // rounded to a whole number: a height of 29 in 44 gives 7.5, placed at 8.
  auto place = [&](View& view, double x) {
    gfx::Size s = view.frame().size;
    view.setFrame({x, b.minY() + std::round((b.height() - s.height) / 2), s.width, s.height});
  };
  double left = b.minX() + kEdgeMargin;
  if (backButton_) {
    place(*backButton_, left);
    left += backButton_->frame().width() + kItemSpacing;
  }
  for (auto& v : leftViews_) {
    place(*v.view, left);
    left += v.view->frame().width() + kItemSpacing;
  }
  double right = b.maxX() - kEdgeMargin;
  // The first right item sits outermost. In a bar 400 wide, items 40 and 50 wide land at x = 352
  // and 294.
  for (auto& v : rightViews_) {
    right -= v.view->frame().width();
    place(*v.view, right);
    right -= kItemSpacing;
  }

  // The title is centred on the bar when it fits between the buttons, else in the space left.
  View* title = titleView_ ? titleView_.get() : titleLabel_.get();
  gfx::Size size =
      titleView_ ? titleView_->frame().size : titleLabel_->sizeThatFits({b.width(), b.height()});
  // After a button, `left` already includes kItemSpacing; this swaps it for kTitleMargin. The
  // right side mirrors it.
  double minX = left + kTitleMargin - kItemSpacing;
  double maxX = right - kTitleMargin + kItemSpacing;
  double width = std::min(size.width, std::max(0.0, maxX - minX));
  double x = b.minX() + (b.width() - width) / 2;
  // With 86 to 392 free in a bar 400 wide, a title 200 wide stays centred at 100, while one 300
  // wide would start at 50 and is moved to 86. The inner max keeps the upper bound from falling
  // below the lower, which std::clamp requires, when the buttons leave no room.
  x = std::clamp(x, minX, std::max(minX, maxX - width));
  double height = std::min(size.height, b.height());
  title->setFrame({x, b.minY() + std::round((b.height() - height) / 2), width, height});
}

}  // namespace ui
