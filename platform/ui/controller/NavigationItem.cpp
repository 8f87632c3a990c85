/*
 * Stores what a bar shows for one controller and reports changes through one hook. A setter writes
 * its field and calls changed(), which runs whatever onChange_ holds; with no hook set, the value
 * is simply kept. The single-button forms go through the list forms, so both share one path.
 */
#include "ui/controller/NavigationItem.h"

#include <utility>

#include "ui/controller/BarButtonItem.h"
#include "ui/view/View.h"

namespace ui {

namespace {

// A null item gives an empty list, so setting a null button clears that side.
std::vector<std::shared_ptr<BarButtonItem>> single(std::shared_ptr<BarButtonItem> item) {
  if (!item) return {};
  return {std::move(item)};
}

}  // namespace

void NavigationItem::setTitle(std::string title) {
  // An equal title stops here, so ViewController can pass its title on again without making the
  // bar rebuild.
  if (title == title_) return;
  title_ = std::move(title);
  changed();
}

void NavigationItem::setTitleView(std::shared_ptr<View> view) {
  titleView_ = std::move(view);
  changed();
}

void NavigationItem::setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
  // With null entries gone, a null from leftBarButtonItem() means the side is empty.
  std::erase(items, nullptr);
  left_ = std::move(items);
  changed();
}

std::shared_ptr<BarButtonItem> NavigationItem::leftBarButtonItem() const {
  return left_.empty() ? nullptr : left_.front();
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item) {
  setLeftBarButtonItems(single(std::move(item)));
}

void NavigationItem::setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
  std::erase(items, nullptr);
  right_ = std::move(items);
  changed();
}

std::shared_ptr<BarButtonItem> NavigationItem::rightBarButtonItem() const {
  return right_.empty() ? nullptr : right_.front();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item) {
  setRightBarButtonItems(single(std::move(item)));
}

void NavigationItem::setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) {
  backItem_ = std::move(item);
  changed();
}

void NavigationItem::setHidesBackButton(bool hides) {
  hidesBackButton_ = hides;
  changed();
}

void NavigationItem::changed() {
  // A copy: the bar rebuilds in the call and may drop the hook it is running.
  if (auto hook = onChange_) hook();
}

}  // namespace ui
