// What a navigation bar shows for one controller: a title or a title view, the buttons on the
// left and right, and how the back button looks for the controller above it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class BarButtonItem;
class View;

class NavigationItem {
 public:
  NavigationItem() = default;
  NavigationItem(const NavigationItem&) = delete;
  NavigationItem& operator=(const NavigationItem&) = delete;

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  // Shown in place of the title, at its own size.
  const std::shared_ptr<View>& titleView() const { return titleView_; }
  void setTitleView(std::shared_ptr<View> view);

  // Left items run from the left edge inward; right items from the right edge inward. A left item
  // takes the place of the back button.
  const std::vector<std::shared_ptr<BarButtonItem>>& leftBarButtonItems() const { return left_; }
  void setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items);
  std::shared_ptr<BarButtonItem> leftBarButtonItem() const;
  void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item);
  const std::vector<std::shared_ptr<BarButtonItem>>& rightBarButtonItems() const { return right_; }
  void setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items);
  std::shared_ptr<BarButtonItem> rightBarButtonItem() const;
  void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item);

  // The back button the controller above this one gets: its title (the image and action are the
  // bar's own). Without one, the back button shows this item's title.
  const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return backItem_; }
  void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item);
  bool hidesBackButton() const { return hidesBackButton_; }
  void setHidesBackButton(bool hides);

 private:
  friend class NavigationBar;
  void changed();

  std::string title_;
  std::shared_ptr<View> titleView_;
  std::vector<std::shared_ptr<BarButtonItem>> left_;
  std::vector<std::shared_ptr<BarButtonItem>> right_;
  std::shared_ptr<BarButtonItem> backItem_;
  bool hidesBackButton_ = false;
  // Set by the bar showing the item.
  std::function<void()> onChange_;
};

}  // namespace ui
