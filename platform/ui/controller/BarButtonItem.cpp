/*
 * Keeps what a bar button shows and the action it runs. The setters here store the new value first
 * and then call changed(), which runs the hook of the bar showing the item, if one is set; the bar
 * reads the values back during that call, so the order matters. The hook runs even when the new
 * value equals the old one. sendAction() passes the item itself to the action.
 */
#include "ui/controller/BarButtonItem.h"

#include <utility>

#include "ui/view/View.h"

namespace ui {

namespace {

std::string systemTitle(BarButtonSystemItem item) {
  // The application's interface language is Chinese.
  switch (item) {
    case BarButtonSystemItem::kDone:
      return "完成";
    case BarButtonSystemItem::kCancel:
      return "取消";
  }
  return {};
}

}  // namespace

BarButtonItem::BarButtonItem(std::string title, BarButtonItemStyle style, Action action)
    : title_(std::move(title)), style_(style), action_(std::move(action)) {}

BarButtonItem::BarButtonItem(gfx::Image image, BarButtonItemStyle style, Action action)
    : image_(std::move(image)), style_(style), action_(std::move(action)) {}

// Title and style both follow from `item`: kDone gives "完成" in the kDone style, kCancel gives "取消"
// in the kPlain style.
BarButtonItem::BarButtonItem(BarButtonSystemItem item, Action action)
    : title_(systemTitle(item)),
      style_(item == BarButtonSystemItem::kDone ? BarButtonItemStyle::kDone
                                                : BarButtonItemStyle::kPlain),
      action_(std::move(action)) {}

BarButtonItem::BarButtonItem(std::shared_ptr<View> customView)
    : customView_(std::move(customView)) {}

void BarButtonItem::setTitle(std::string title) {
  title_ = std::move(title);
  changed();
}

void BarButtonItem::setImage(std::optional<gfx::Image> image) {
  image_ = std::move(image);
  changed();
}

void BarButtonItem::setStyle(BarButtonItemStyle style) {
  style_ = style;
  changed();
}

void BarButtonItem::setEnabled(bool enabled) {
  enabled_ = enabled;
  changed();
}

void BarButtonItem::setTintColor(std::optional<gfx::Color> color) {
  tintColor_ = color;
  changed();
}

void BarButtonItem::sendAction() {
  if (!enabled_ || !action_) return;
  auto action = action_;  // the action may replace itself
  action(*this);
}

void BarButtonItem::changed() {
  // A copy: the bar rebuilds in the call and may drop the hook it is running.
  if (auto hook = onChange_) hook();
}

}  // namespace ui
