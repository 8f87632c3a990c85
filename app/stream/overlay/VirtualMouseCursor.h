// The remote computer's pointer drawn over the stream: the host's cursor image once it sends
// one, an arrow of our own until then. It never takes a touch.
#pragma once

#include <memory>
#include <optional>

#include "gfx/Image.h"
#include "ui/view/ImageView.h"
#include "ui/view/View.h"

namespace base {
class Bundle;
}

namespace farview {

class VirtualMouseCursor : public ui::View {
 public:
  VirtualMouseCursor();

  void updateCursorImage(std::optional<gfx::Image> image, const gfx::Rect& frame);
  const std::shared_ptr<ui::ImageView>& cursorImageView() const { return cursorImageView_; }
  std::shared_ptr<ui::View> parentView() const { return parentView_.lock(); }
  void setParentView(const std::shared_ptr<ui::View>& view) { parentView_ = view; }

  // "cursor_arrow" from the overlay's bundle, else from the program's resources, else a small red
  // circle, so a missing resource still shows where the pointer is.
  static gfx::Image loadCursorImage();
  // The same chain over the resources given.
  static gfx::Image loadCursorImage(const base::Bundle& resources);
  static gfx::Image createDebugPlaceholderImage();

  void layoutSubviews() override;

 private:
  std::shared_ptr<ui::ImageView> cursorImageView_;
  std::weak_ptr<ui::View> parentView_;
};

}  // namespace farview
