/*
 * Gives handlers a touch's recognizers and its location in a view's coordinates. Locations are
 * stored in window coordinates and converted on request; with a null view, a window that is gone,
 * or the window itself as the view, they come back unchanged.
 */
#include "ui/event/Touch.h"

#include "ui/view/View.h"
#include "ui/view/Window.h"

namespace ui {

std::vector<std::shared_ptr<GestureRecognizer>> Touch::gestureRecognizers() const {
  std::vector<std::shared_ptr<GestureRecognizer>> result;
  for (auto& weak : recognizers_) {
    if (auto recognizer = weak.lock()) result.push_back(std::move(recognizer));
  }
  return result;
}

gfx::Point Touch::convert(gfx::Point windowPoint, const View* view) const {
  auto window = window_.lock();
  if (!view || !window || view == window.get()) return windowPoint;
  return view->convertPointFrom(windowPoint, window.get());
}

gfx::Point Touch::locationInView(const View* view) const { return convert(location_, view); }

gfx::Point Touch::previousLocationInView(const View* view) const {
  return convert(previousLocation_, view);
}

}  // namespace ui
