/*
 * Shows a pointer image in a view whose single image view fills it. The constructor loads a
 * starting image and takes its size; updateCursorImage later swaps the image and frame, and
 * layoutSubviews fits the image view to the new bounds.
 */
#include "stream/overlay/VirtualMouseCursor.h"

#include "base/Bundle.h"
#include "gfx/ImageRenderer.h"
#include "kit/Images.h"
#include "stream/overlay/StreamRuntimeImages.h"
#include "ui/view/Screen.h"

namespace farview {

VirtualMouseCursor::VirtualMouseCursor() {
  gfx::Image image = loadCursorImage();
  cursorImageView_ = std::make_shared<ui::ImageView>(image);
  cursorImageView_->setContentMode(ui::ContentMode::kScaleAspectFit);
  cursorImageView_->setBackgroundColor(gfx::Color::kClear);
  cursorImageView_->setUserInteractionEnabled(false);
  gfx::Size size = image.size();
  cursorImageView_->setFrame({0, 0, size.width, size.height});
  addSubview(cursorImageView_);
  setFrame(cursorImageView_->bounds());
  setBackgroundColor(gfx::Color::kClear);
  // Switched off here as well as on the image view, so touches at the pointer go to whatever lies
  // beneath it.
  setUserInteractionEnabled(false);
}

gfx::Image VirtualMouseCursor::loadCursorImage() {
  return loadCursorImage(*base::Bundle::mainBundle());
}

gfx::Image VirtualMouseCursor::loadCursorImage(const base::Bundle& resources) {
  // The overlay's bundle first, then the top of the resources (dy_imgWithName falls back there).
  std::optional<gfx::Image> image =
      kit::dy_imgWithName("cursor_arrow", kOverlayBundleName, resources, resources);
  // From here on the optional holds an image, which the dereference below relies on.
  if (!image) image = createDebugPlaceholderImage();
  return image->withRenderingMode(gfx::RenderingMode::kOriginal);
}

gfx::Image VirtualMouseCursor::createDebugPlaceholderImage() {
  auto image = gfx::ImageRenderer({12, 12}, ui::Screen::mainScreen()->scale(), false)
                   .render([](gfx::Context& context) {
                     context.setStrokeColor(gfx::Color::kRed);
                     context.setLineWidth(1);
                     // The half-point inset leaves room for the stroke: an 11-point circle with a
                     // 1-point line spans exactly 0 to 12.
                     context.strokeEllipse({0.5, 0.5, 11, 11});
                   });
  return *image;
}

// An empty image is passed on as it is; the starting arrow is not brought back.
void VirtualMouseCursor::updateCursorImage(std::optional<gfx::Image> image,
                                           const gfx::Rect& frame) {
  cursorImageView_->setImage(std::move(image));
  setFrame(frame);
}

void VirtualMouseCursor::layoutSubviews() { cursorImageView_->setFrame(bounds()); }

}  // namespace farview
