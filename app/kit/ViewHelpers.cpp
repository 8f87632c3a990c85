#include "kit/ViewHelpers.h"

#include "ui/view/Screen.h"
#include "ui/view/Window.h"

namespace farview::kit {

namespace {

const ui::Window* windowOf(const ui::View* view) {
  if (!view) return nullptr;
  if (auto* window = dynamic_cast<const ui::Window*>(view)) return window;
  return view->window().get();
}

// A window's frame is where it sits on the screen.
gfx::Point windowToScreen(const ui::Window& window, gfx::Point p) {
  return {p.x + window.frame().minX(), p.y + window.frame().minY()};
}
gfx::Point screenToWindow(const ui::Window& window, gfx::Point p) {
  return {p.x - window.frame().minX(), p.y - window.frame().minY()};
}
gfx::Rect windowToScreen(const ui::Window& window, const gfx::Rect& r) {
  return r.offsetBy(window.frame().minX(), window.frame().minY());
}
gfx::Rect screenToWindow(const ui::Window& window, const gfx::Rect& r) {
  return r.offsetBy(-window.frame().minX(), -window.frame().minY());
}

// A value moved from one window's coordinates to another's, through the screen.
gfx::Point acrossWindows(const ui::Window& from, const ui::Window& to, gfx::Point p) {
  return screenToWindow(to, windowToScreen(from, p));
}
gfx::Rect acrossWindows(const ui::Window& from, const ui::Window& to, const gfx::Rect& r) {
  return screenToWindow(to, windowToScreen(from, r));
}

template <typename T>
T convertTo(const ui::View& from, const T& value, const ui::View* to) {
  auto* fromWindow = dynamic_cast<const ui::Window*>(&from);
  if (!to) {
    if (fromWindow) return windowToScreen(*fromWindow, value);
    if constexpr (std::is_same_v<T, gfx::Point>) return from.convertPoint(value, nullptr);
    else return from.convertRect(value, nullptr);
  }
  const ui::Window* source = windowOf(&from);
  const ui::Window* target = windowOf(to);
  if (source && target && source != target) {
    T inSource;
    T inTarget;
    if constexpr (std::is_same_v<T, gfx::Point>) {
      inSource = source == &from ? value : from.convertPoint(value, source);
      inTarget = acrossWindows(*source, *target, inSource);
      return to == target ? inTarget : to->convertPointFrom(inTarget, target);
    } else {
      inSource = source == &from ? value : from.convertRect(value, source);
      inTarget = acrossWindows(*source, *target, inSource);
      return to == target ? inTarget : to->convertRectFrom(inTarget, target);
    }
  }
  if constexpr (std::is_same_v<T, gfx::Point>) return from.convertPoint(value, to);
  else return from.convertRect(value, to);
}

template <typename T>
T convertFrom(const ui::View& to, const T& value, const ui::View* from) {
  if (!from) {
    if (auto* window = dynamic_cast<const ui::Window*>(&to)) return screenToWindow(*window, value);
    if constexpr (std::is_same_v<T, gfx::Point>) return to.convertPointFrom(value, nullptr);
    else return to.convertRectFrom(value, nullptr);
  }
  return convertTo(*from, value, &to);
}

}  // namespace

void removeAllSubviews(ui::View& view) {
  // From the last to the first, over a copy, so a subview that will not leave cannot stall it.
  const auto subviews = view.subviews();
  for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) (*it)->removeFromSuperview();
}

std::shared_ptr<ui::ViewController> viewController(const ui::View& view) {
  for (auto current = std::const_pointer_cast<ui::View>(view.shared_from_this()); current;
       current = current->superview()) {
    if (auto controller = std::dynamic_pointer_cast<ui::ViewController>(current->nextResponder())) {
      return controller;
    }
  }
  return nullptr;
}

std::shared_ptr<ui::ViewController> belongVC(const ui::View& view) {
  for (auto responder = view.nextResponder(); responder; responder = responder->nextResponder()) {
    if (auto controller = std::dynamic_pointer_cast<ui::ViewController>(responder)) {
      return controller;
    }
  }
  return nullptr;
}

double visibleAlpha(const ui::View& view) {
  if (auto* window = dynamic_cast<const ui::Window*>(&view)) {
    return window->isHidden() ? 0 : window->alpha();
  }
  if (!view.window()) return 0;
  double alpha = 1;
  for (const ui::View* current = &view; current; current = current->superview().get()) {
    if (current->isHidden()) return 0;
    alpha *= current->alpha();
  }
  return alpha;
}

void traversing(ui::View& view, const TraversalVisitor& visitor) {
  traversingSubView(view, 1, visitor);
}

void traversingSubView(ui::View& view, int level, const TraversalVisitor& visitor) {
  // A copy, so that a visitor may change the tree it walks.
  const auto subviews = view.subviews();
  for (const auto& subview : subviews) {
    if (visitor) visitor(*subview, level);
    traversingSubView(*subview, level + 1, visitor);
  }
}

gfx::Point convertPointToViewOrWindow(const ui::View& from, gfx::Point point, const ui::View* to) {
  return convertTo(from, point, to);
}
gfx::Point convertPointFromViewOrWindow(const ui::View& to, gfx::Point point,
                                        const ui::View* from) {
  return convertFrom(to, point, from);
}
gfx::Rect convertRectToViewOrWindow(const ui::View& from, const gfx::Rect& rect,
                                    const ui::View* to) {
  return convertTo(from, rect, to);
}
gfx::Rect convertRectFromViewOrWindow(const ui::View& to, const gfx::Rect& rect,
                                      const ui::View* from) {
  return convertFrom(to, rect, from);
}

void setLayerShadow(ui::View& view, const gfx::Color& color, gfx::Size offset, double radius) {
  setLayerShadow(*view.layer(), color, offset, radius);
}

void removeAllSublayers(ui::Layer& layer) {
  const auto sublayers = layer.sublayers();
  for (auto it = sublayers.rbegin(); it != sublayers.rend(); ++it) (*it)->removeFromSuperlayer();
}

void setLayerShadow(ui::Layer& layer, const gfx::Color& color, gfx::Size offset, double radius) {
  layer.setShadowColor(color);
  layer.setShadowOffset(offset);
  layer.setShadowRadius(radius);
  layer.setShadowOpacity(1);
  layer.setShouldRasterize(true);
  layer.setRasterizationScale(ui::Screen::mainScreen()->scale());
}

}  // namespace farview::kit
