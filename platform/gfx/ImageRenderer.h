// Makes an image by drawing: a canvas of a size in points at a scale, transparent or opaque, with
// a context whose user space is in points.
#pragma once

#include <functional>
#include <optional>

#include "gfx/Context.h"
#include "gfx/Image.h"
#include "gfx/Size.h"

namespace gfx {

class ImageRenderer {
 public:
  // An opaque canvas starts black, and whatever transparency the drawing leaves is flattened
  // onto that black.
  explicit ImageRenderer(Size size, double scale = 1, bool opaque = false);

  // The canvas is ceil(size * scale) pixels. Nothing for an empty size, a scale that is not
  // positive, or a canvas over Image::kMaxSide.
  std::optional<Image> render(const std::function<void(Context&)>& draw) const;

 private:
  Size size_;
  double scale_;
  bool opaque_;
};

}  // namespace gfx
