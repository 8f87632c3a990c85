// A view that shows an image placed by its content mode. Template images (and any image when the
// view is told to treat it as one) are drawn in the tint colour. An image with cap insets
// stretches only its middle, keeping the corners as drawn.
#pragma once

#include <optional>

#include "gfx/EdgeInsets.h"
#include "gfx/Image.h"
#include "ui/view/View.h"

namespace ui {

class ImageView : public View {
 public:
  explicit ImageView(const gfx::Rect& frame = {});
  explicit ImageView(std::optional<gfx::Image> image);

  const std::optional<gfx::Image>& image() const { return image_; }
  void setImage(std::optional<gfx::Image> image);
  // Shown instead of the image while highlighted, when set.
  const std::optional<gfx::Image>& highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(std::optional<gfx::Image> image);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);
  // Edges of the image (in points) kept unscaled when it is stretched to fill the view.
  const gfx::EdgeInsets& capInsets() const { return capInsets_; }
  void setCapInsets(const gfx::EdgeInsets& insets);

  // The image shown now, tinted when it is a template.
  std::optional<gfx::Image> displayedImage() const;

  gfx::Size intrinsicContentSize() const override;
  gfx::Size sizeThatFits(gfx::Size size) const override;
  void tintColorDidChange() override { update(); }
  void setContentMode(ContentMode mode) override;
  void draw(gfx::Context& context, const gfx::Rect& rect) override;

 private:
  bool stretches() const;
  void update();

  std::optional<gfx::Image> image_;
  std::optional<gfx::Image> highlightedImage_;
  bool highlighted_ = false;
  gfx::EdgeInsets capInsets_;
};

}  // namespace ui
