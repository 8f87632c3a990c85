#include "ui/Window.h"

#include <algorithm>
#include <cmath>

#include "gfx/Context.h"
#include "ui/Screen.h"

namespace ui {

namespace {

// Beyond this many separate rectangles, one covering them all repaints about as fast.
constexpr size_t kMaxDamageRects = 16;

}  // namespace

Window::Window(const gfx::Rect& frame, std::shared_ptr<Screen> screen)
    : View(frame), screen_(screen ? std::move(screen) : Screen::mainScreen()) {
  isWindow_ = true;
  layer()->setContentsScale(this->scale());
  layer()->setDamageHandler([this](const gfx::Rect& rect) {
    // Damage arrives in the space the window is placed in; the buffer starts at the bounds
    // origin of the window's own coordinates.
    if (auto inverse = layer()->transformToSuperlayer().inverted()) {
      addDamage(inverse->apply(rect).offsetBy(-bounds().minX(), -bounds().minY()));
    }
  });
}

Window::~Window() {
  layer()->setDamageHandler(nullptr);
  if (surface_) cairo_surface_destroy(surface_);
}

double Window::scale() const { return scale_ ? *scale_ : screen_->scale(); }

void Window::setScale(double scale) {
  if (scale <= 0) return;
  scale_ = scale;
  // Every backing store is redrawn at the new scale.
  std::vector<View*> stack{this};
  while (!stack.empty()) {
    View* v = stack.back();
    stack.pop_back();
    v->layer()->setContentsScale(scale);
    for (auto& s : v->subviews()) stack.push_back(s.get());
  }
  addDamage({0, 0, bounds().width(), bounds().height()});
}

void Window::setSafeAreaInsets(const gfx::EdgeInsets& insets) { setSafeAreaInsetsDirectly(insets); }

void Window::addDamage(const gfx::Rect& rect) {
  gfx::Rect r = rect.intersection({0, 0, bounds().width(), bounds().height()});
  if (r.isNull() || r.isEmpty()) return;
  // Snap to whole pixels so that a repaint never leaves a half-covered edge pixel behind.
  double s = scale();
  r = gfx::Rect(r.minX() * s, r.minY() * s, r.width() * s, r.height() * s).integral();
  r = {r.minX() / s, r.minY() / s, r.width() / s, r.height() / s};
  for (size_t i = 0; i < damage_.size();) {
    if (damage_[i].intersects(r) || damage_[i].contains(r) || r.contains(damage_[i])) {
      r = r.united(damage_[i]);
      damage_.erase(damage_.begin() + i);
      i = 0;
    } else {
      ++i;
    }
  }
  damage_.push_back(r);
  if (damage_.size() > kMaxDamageRects) {
    gfx::Rect all = gfx::Rect::null();
    for (auto& d : damage_) all = all.united(d);
    damage_ = {all};
  }
}

void Window::ensureSurface() {
  double s = scale();
  int w = std::max(1, int(std::ceil(bounds().width() * s)));
  int h = std::max(1, int(std::ceil(bounds().height() * s)));
  if (surface_ && cairo_image_surface_get_width(surface_) == w &&
      cairo_image_surface_get_height(surface_) == h) {
    return;
  }
  if (surface_) cairo_surface_destroy(surface_);
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  damage_ = {{0, 0, bounds().width(), bounds().height()}};
}

bool Window::needsRender() const {
  return !damage_.empty() || needsLayout_ || subtreeNeedsLayout_ || !surface_;
}

gfx::Rect Window::render() {
  layoutIfNeeded();
  layer()->displayIfNeeded();
  ensureSurface();
  lastRepaintArea_ = 0;
  lastLayersDrawn_ = 0;
  if (damage_.empty()) return gfx::Rect::null();

  double s = scale();
  size_t before = Layer::layersRendered();
  cairo_t* cr = cairo_create(surface_);
  gfx::Rect repainted = gfx::Rect::null();
  for (const auto& r : damage_) {
    cairo_rectangle(cr, r.minX() * s, r.minY() * s, r.width() * s, r.height() * s);
    repainted = repainted.united(r);
    lastRepaintArea_ += r.width() * r.height();
  }
  cairo_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  {
    gfx::Context context(cr);
    context.scale(s, s);
    context.translate(-bounds().minX(), -bounds().minY());
    // The root layer draws in its own coordinates, not where it is placed.
    if (auto inverse = layer()->transformToSuperlayer().inverted()) {
      context.concat(*inverse);
      layer()->render(context);
    }
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface_);
  damage_.clear();
  lastLayersDrawn_ = Layer::layersRendered() - before;
  return repainted;
}

std::optional<gfx::Image> Window::snapshot() {
  render();
  return gfx::Image::fromPixels(
      cairo_image_surface_get_width(surface_), cairo_image_surface_get_height(surface_),
      {cairo_image_surface_get_data(surface_),
       size_t(cairo_image_surface_get_stride(surface_)) * cairo_image_surface_get_height(surface_)},
      cairo_image_surface_get_stride(surface_), scale());
}

}  // namespace ui
