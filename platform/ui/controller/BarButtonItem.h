// A button of a navigation bar: a title, an image or a view of its own, and the action a tap
// runs. The bar that shows the item makes the button for it and follows its changes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gfx/Color.h"
#include "gfx/Image.h"

namespace ui {

class View;

enum class BarButtonItemStyle { kPlain, kDone };
// Items with a standard title.
enum class BarButtonSystemItem { kDone, kCancel };

class BarButtonItem {
 public:
  using Action = std::function<void(BarButtonItem& sender)>;

  BarButtonItem(std::string title, BarButtonItemStyle style, Action action = nullptr);
  // An image in automatic rendering mode is drawn in the bar's tint; give it original mode to
  // keep its own colours.
  BarButtonItem(gfx::Image image, BarButtonItemStyle style, Action action = nullptr);
  explicit BarButtonItem(BarButtonSystemItem item, Action action = nullptr);
  // The bar shows `view` as it is; the view handles its own touches.
  explicit BarButtonItem(std::shared_ptr<View> customView);

  BarButtonItem(const BarButtonItem&) = delete;
  BarButtonItem& operator=(const BarButtonItem&) = delete;

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  const std::optional<gfx::Image>& image() const { return image_; }
  void setImage(std::optional<gfx::Image> image);
  BarButtonItemStyle style() const { return style_; }
  void setStyle(BarButtonItemStyle style);
  const std::shared_ptr<View>& customView() const { return customView_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  // The colour of the item's title or template image; the bar's tint when unset.
  const std::optional<gfx::Color>& tintColor() const { return tintColor_; }
  void setTintColor(std::optional<gfx::Color> color);

  void setAction(Action action) { action_ = std::move(action); }
  // Runs the action, as a tap on the item does; nothing while the item is disabled.
  void sendAction();

 private:
  friend class NavigationBar;
  void changed();

  std::string title_;
  std::optional<gfx::Image> image_;
  BarButtonItemStyle style_ = BarButtonItemStyle::kPlain;
  std::shared_ptr<View> customView_;
  bool enabled_ = true;
  std::optional<gfx::Color> tintColor_;
  Action action_;
  // Set by the bar showing the item.
  std::function<void()> onChange_;
};

}  // namespace ui
