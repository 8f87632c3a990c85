// Test helper: an image of one colour.
#pragma once

#include "gfx/Color.h"
#include "gfx/Context.h"
#include "gfx/Image.h"
#include "gfx/ImageRenderer.h"

namespace ui::test {

inline gfx::Image solid(gfx::Size size, const gfx::Color& color) {
  return *gfx::ImageRenderer(size).render([&](gfx::Context& c) {
    c.setFillColor(color);
    c.fillRect({{0, 0}, size});
  });
}

}  // namespace ui::test
