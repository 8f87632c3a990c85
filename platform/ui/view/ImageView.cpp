/*
 * Shows an image in one of two ways: as the layer's contents, or drawn in nine pieces when cap
 * insets apply. The setters store their value and call update(), which picks the way through
 * stretches() and hands the layer either the displayed image or nothing. In the second case draw()
 * runs later and fetches the image again through displayedImage(), so both ways share the same
 * choice of highlight and tint.
 */
#include "ui/view/ImageView.h"

#include <algorithm>

#include "gfx/Context.h"

namespace ui {

ImageView::ImageView(const gfx::Rect& frame) : View(frame) {
  setUserInteractionEnabled(false);
  update();
}

// The frame is taken from the image's size before the body moves the image away; without an image
// the frame is empty.
ImageView::ImageView(std::optional<gfx::Image> image)
    : ImageView(image ? gfx::Rect{{0, 0}, image->size()} : gfx::Rect{}) {
  setImage(std::move(image));
}

void ImageView::setImage(std::optional<gfx::Image> image) {
  image_ = std::move(image);
  update();
}

void ImageView::setHighlightedImage(std::optional<gfx::Image> image) {
  highlightedImage_ = std::move(image);
  update();
}

void ImageView::setHighlighted(bool highlighted) {
  if (highlighted == highlighted_) return;
  highlighted_ = highlighted;
  update();
}

void ImageView::setContentMode(ContentMode mode) {
  // The base class must store the mode first, because update() reads it back through stretches().
  View::setContentMode(mode);
  update();
}

void ImageView::setCapInsets(const gfx::EdgeInsets& insets) {
  capInsets_ = insets;
  update();
}

std::optional<gfx::Image> ImageView::displayedImage() const {
  // A highlighted view without a highlighted image falls back to the normal one.
  const auto& shown = highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
  if (!shown) return std::nullopt;
  // The tint is baked into the returned image, so a change of tint needs another update() to be
  // seen.
  if (shown->renderingMode() == gfx::RenderingMode::kTemplate) return shown->tinted(tintColor());
  return shown;
}

bool ImageView::stretches() const {
  return !capInsets_.isZero() &&
         (contentMode() == ContentMode::kScaleToFill || contentMode() == ContentMode::kRedraw);
}

// A plain image is the layer's contents, placed by the content mode at every composite; only a
// stretched image with caps needs drawing of its own.
void ImageView::update() {
  bool stretched = stretches();
  // The layer has one source at a time: its contents are cleared when the view draws for itself,
  // and a redraw is requested only then.
  setDrawsContents(stretched);
  layer()->setContents(stretched ? std::nullopt : displayedImage());
  if (stretched) setNeedsDisplay();
  invalidateIntrinsicContentSize();
}

void ImageView::draw(gfx::Context& context, const gfx::Rect& /*rect*/) {
  auto image = displayedImage();
  if (!image) return;
  const gfx::Rect& b = bounds();
  gfx::Size size = image->size();
  // Caps wider than the view shrink in proportion, as far as they must.
  double kx = std::min(1.0, b.width() / std::max(1e-9, capInsets_.horizontal()));
  // Caps of 30 and 30 in a view 40 high give 40 / 60, so they shrink to 20 each and leave no
  // middle. The tiny lower bound avoids dividing by zero when there are no caps on this axis.
  double ky = std::min(1.0, b.height() / std::max(1e-9, capInsets_.vertical()));
  // Four cuts per axis bound three columns and three rows. An image 40 wide with caps of 10 is cut
  // at 0, 10, 30 and 40; in a view 100 wide these land at 0, 10, 90 and 100, so only the middle
  // grows, from 20 to 80.
  double srcX[4] = {0, capInsets_.left, size.width - capInsets_.right, size.width};
  double srcY[4] = {0, capInsets_.top, size.height - capInsets_.bottom, size.height};
  double dstX[4] = {b.minX(), b.minX() + capInsets_.left * kx, b.maxX() - capInsets_.right * kx,
                    b.maxX()};
  double dstY[4] = {b.minY(), b.minY() + capInsets_.top * ky, b.maxY() - capInsets_.bottom * ky,
                    b.maxY()};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      gfx::Rect src(srcX[col], srcY[row], srcX[col + 1] - srcX[col], srcY[row + 1] - srcY[row]);
      gfx::Rect dst(dstX[col], dstY[row], dstX[col + 1] - dstX[col], dstY[row + 1] - dstY[row]);
      // A zero inset or a squeezed-out middle leaves pieces with no area, which are skipped.
      if (src.isEmpty() || dst.isEmpty()) continue;
      if (auto piece = image->cropped(src)) context.drawImage(*piece, dst);
    }
  }
}

gfx::Size ImageView::intrinsicContentSize() const {
  auto shown = highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
  if (!shown) return {kNoIntrinsicMetric, kNoIntrinsicMetric};
  return shown->size();
}

// The offered size is ignored; without an image the view keeps its current size.
gfx::Size ImageView::sizeThatFits(gfx::Size /*size*/) const {
  return image_ ? image_->size() : bounds().size;
}

}  // namespace ui
