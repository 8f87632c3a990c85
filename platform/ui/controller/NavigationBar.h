// The bar at the top of a navigation controller: a background (colour or image) that reaches up
// under the status bar, a hairline shadow along its bottom, the top item's title (or title view)
// and buttons, and a back button named after the item below.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gfx/AttributedString.h"
#include "gfx/Color.h"
#include "gfx/Image.h"
#include "ui/view/View.h"

namespace ui {

class BarButtonItem;
class Button;
class ImageView;
class Label;
class NavigationItem;

class NavigationBar : public View {
 public:
  static constexpr double kHeight = 44;

  NavigationBar();
  ~NavigationBar() override;

  // A translucent bar lets the content run under it; an opaque one keeps the content below.
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool translucent);
  // The background colour; a translucent bar shows it partly see-through.
  const std::optional<gfx::Color>& barTintColor() const { return barTintColor_; }
  void setBarTintColor(std::optional<gfx::Color> color);
  // Stretched over the background in place of the colour; a clear image makes the bar clear.
  const std::optional<gfx::Image>& backgroundImage() const { return backgroundImage_; }
  void setBackgroundImage(std::optional<gfx::Image> image);
  // Drawn along the bottom edge in place of the grey hairline; a clear image removes the line.
  const std::optional<gfx::Image>& shadowImage() const { return shadowImage_; }
  void setShadowImage(std::optional<gfx::Image> image);
  // Font, colour and spacing of the title; unset ones are the semibold 17 point black default.
  const gfx::TextAttributes& titleTextAttributes() const { return titleAttributes_; }
  void setTitleTextAttributes(const gfx::TextAttributes& attributes);

  // The item shown, and the one below it that names the back button; set by the navigation
  // controller.
  const std::shared_ptr<NavigationItem>& topItem() const { return topItem_; }
  const std::shared_ptr<NavigationItem>& backItem() const { return backItem_; }
  void setItems(std::shared_ptr<NavigationItem> top, std::shared_ptr<NavigationItem> back);
  // What a tap on the back button does.
  void setBackAction(std::function<void()> action) { backAction_ = std::move(action); }

  // The views that show the items now (null when not shown), for tests and screenshots.
  const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
  std::shared_ptr<Button> backButton() const { return backButton_; }
  std::shared_ptr<View> viewForItem(const BarButtonItem& item) const;

  void layoutSubviews() override;
  gfx::Size sizeThatFits(gfx::Size size) const override;
  void tintColorDidChange() override;

 private:
  struct ItemView {
    std::shared_ptr<BarButtonItem> item;
    std::shared_ptr<View> view;
  };

  void itemsChanged();
  void rebuild();
  void updateBackground();
  void updateTitle();
  std::shared_ptr<View> makeItemView(const std::shared_ptr<BarButtonItem>& item);
  void watch(const std::shared_ptr<NavigationItem>& item, bool on);

  bool translucent_ = true;
  std::optional<gfx::Color> barTintColor_;
  std::optional<gfx::Image> backgroundImage_;
  std::optional<gfx::Image> shadowImage_;
  gfx::TextAttributes titleAttributes_;

  std::shared_ptr<NavigationItem> topItem_;
  std::shared_ptr<NavigationItem> backItem_;
  std::function<void()> backAction_;

  std::shared_ptr<ImageView> backgroundView_;
  std::shared_ptr<ImageView> shadowView_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<View> titleView_;
  std::shared_ptr<Button> backButton_;
  std::vector<ItemView> leftViews_;
  std::vector<ItemView> rightViews_;
};

}  // namespace ui
