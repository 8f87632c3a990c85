/*
 * Keeps a view tree painted in a cairo image surface, and keeps the window's orientation and
 * system preferences in step with its controllers. Damage reported by the layer is merged into
 * damage_ by addDamage(); render() lays out and redraws first, since both can add damage, then
 * clears and paints just those rectangles and empties the list. A root controller is stored at
 * once, but its view goes in through installRootView() when the window is shown. Orientation and
 * preferences are worked out from topFullScreenViewController() and stored before a notification
 * is posted, so an observer reads the new values.
 */
#include "ui/view/Window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/NotificationCenter.h"
#include "gfx/Context.h"
#include "ui/app/Application.h"
#include "ui/app/Device.h"
#include "ui/controller/ViewController.h"
#include "ui/view/Screen.h"

namespace ui {

namespace {

// Beyond this many separate rectangles, one covering them all repaints about as fast.
constexpr size_t kMaxDamageRects = 16;

}  // namespace

// A square frame counts as portrait, since only a width greater than the height gives landscape.
Window::Window(const gfx::Rect& frame, std::shared_ptr<Screen> screen)
    : View(frame),
      screen_(screen ? std::move(screen) : Screen::mainScreen()),
      orientation_(frame.width() > frame.height() ? InterfaceOrientation::kLandscapeRight
                                                  : InterfaceOrientation::kPortrait) {
  isWindow_ = true;
  layer()->setContentsScale(this->scale());
  // The handler holds a bare pointer to this window. The layer is shared and may outlive the
  // window's members, so the destructor has to take the handler out again.
  layer()->setDamageHandler([this](const gfx::Rect& rect) {
    // Damage arrives in the space the window is placed in; the buffer starts at the bounds
    // origin of the window's own coordinates.
    if (auto inverse = layer()->transformToSuperlayer().inverted()) {
      // With the bounds scrolled to {0, 100}, a change at {10, 110} in the window's own
      // coordinates is stored as {10, 10}: damage_ counts from the buffer's corner.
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
  // A changed scale need not change the buffer's size, and then ensureSurface() keeps it: a
  // 10-point side takes 10 pixels at scale 1 and, rounded up, at 0.95 too.
  addDamage({0, 0, bounds().width(), bounds().height()});
}

void Window::setSafeAreaInsets(const gfx::EdgeInsets& insets) { setSafeAreaInsetsDirectly(insets); }

// Takes a rectangle in points, counted from the buffer's corner, and keeps damage_ free of
// overlaps, so that render() can add up the areas without counting a pixel twice.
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
      // The grown rectangle may now meet one already passed, so the search starts over. With {0,
      // 0, 10, 10} and {5, 12, 30, 10} stored, {20, 5, 10, 10} misses the first and joins the
      // second as {5, 5, 30, 17}, which then overlaps the first; one rectangle {0, 0, 35, 22} is
      // left.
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
  // The new buffer holds none of the old pixels, so the whole window replaces whatever damage was
  // listed.
  damage_ = {{0, 0, bounds().width(), bounds().height()}};
}

bool Window::needsRender() const {
  return !damage_.empty() || needsLayout_ || subtreeNeedsLayout_ || !surface_;
}

gfx::Rect Window::render() {
  layoutIfNeeded();
  layer()->displayIfNeeded();
  // Must come after layout and before the test for empty damage: a buffer made here marks the
  // whole window as damaged.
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
  // The rectangles form one path, so the clip is their union and nothing drawn below can touch
  // pixels outside it.
  cairo_clip(cr);
  // Old pixels inside the clip are wiped to transparent first; otherwise a half-transparent layer
  // would blend with its own earlier picture.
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
  // cairo requires a flush before the pixels are read directly, as snapshot() does.
  cairo_surface_flush(surface_);
  damage_.clear();
  lastLayersDrawn_ = Layer::layersRendered() - before;
  return repainted;
}

std::optional<gfx::Image> Window::snapshot() {
  render();
  // Rows are stride bytes apart, which may be more than four times the width, so the size is
  // stride times height.
  return gfx::Image::fromPixels(
      cairo_image_surface_get_width(surface_), cairo_image_surface_get_height(surface_),
      {cairo_image_surface_get_data(surface_),
       size_t(cairo_image_surface_get_stride(surface_)) * cairo_image_surface_get_height(surface_)},
      cairo_image_surface_get_stride(surface_), scale());
}

// ---------------------------------------------------------------------------------------------
// Controllers

std::shared_ptr<Window> Window::self() {
  // Null unless a shared_ptr owns the window, so callers test the result.
  return std::static_pointer_cast<Window>(View::weak_from_this().lock());
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
  if (controller == root_) return;
  auto old = std::move(root_);
  if (old && rootInstalled_) {
    old->beginAppearanceTransition(false, false);
    for (auto p = old->presented_; p; p = p->presented_) {
      if (p->view_ && p->view_->window().get() == this) p->view_->removeFromSuperview();
    }
    if (old->view_ && old->view_->superview().get() == this) old->view_->removeFromSuperview();
    old->endAppearanceTransition();
  }
  rootInstalled_ = false;
  root_ = std::move(controller);
  if (!root_) return;
  if (auto window = self()) Application::shared()->registerWindow(window);
  if (shown_) installRootView();
}

void Window::installRootView() {
  if (!root_ || rootInstalled_) return;
  // Set before any controller code runs, so that a call back into this method returns at once.
  rootInstalled_ = true;
  // A reference of its own keeps the controller alive should one of its callbacks replace root_.
  auto root = root_;
  // The window turns first, so that the root lays out once at its final size.
  updateInterfaceOrientation();
  auto view = root->view();
  view->setFrame(bounds());
  view->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  root->beginAppearanceTransition(true, false);
  insertSubview(view, 0);
  root->endAppearanceTransition();
  updateSystemPreferences();
}

void Window::makeKeyAndVisible() {
  setHidden(false);
  shown_ = true;
  makeKeyWindow();
  installRootView();
}

void Window::makeKeyWindow() {
  if (auto window = self()) Application::shared()->setKeyWindow(window);
}

bool Window::isKeyWindow() const { return Application::shared()->keyWindow().get() == this; }

std::shared_ptr<Responder> Window::nextResponder() const {
  if (auto next = View::nextResponder()) return next;
  return Application::shared();
}

std::shared_ptr<Responder> Window::frontControllerResponder() const {
  return topFullScreenViewController();
}

std::shared_ptr<Responder> Window::presentedFrontResponder() const {
  auto top = topFullScreenViewController();
  if (top == root_) return nullptr;
  return top;
}

std::shared_ptr<ViewController> Window::topFullScreenViewController() const {
  auto top = root_;
  if (!top) return nullptr;
  for (auto p = root_->presented_; p; p = p->presented_) {
    // Whatever a controller on its way out has presented is left out as well. Other styles are
    // stepped over but the walk goes on, so a full-screen controller presented from one of them
    // still becomes the top.
    if (p->beingDismissed_) break;
    if (p->presentationStyle_ == ModalPresentationStyle::kFullScreen ||
        p->presentationStyle_ == ModalPresentationStyle::kOverFullScreen) {
      top = p;
    }
  }
  return top;
}

void Window::controllersDidChange() {
  updateInterfaceOrientation();
  updateSystemPreferences();
}

// ---------------------------------------------------------------------------------------------
// Orientation

unsigned Window::supportedInterfaceOrientations() const {
  auto window = std::const_pointer_cast<Window>(
      std::static_pointer_cast<const Window>(Responder::weak_from_this().lock()));
  unsigned mask = Application::shared()->supportedInterfaceOrientationsForWindow(window);
  // The masks are intersected: portrait and landscape right from the application, with both
  // landscapes from the controller, leave landscape right. Nothing in common gives 0.
  if (auto top = topFullScreenViewController()) mask &= top->supportedInterfaceOrientations();
  return mask;
}

void Window::updateInterfaceOrientation() {
  unsigned mask = supportedInterfaceOrientations();
  if (!mask) {
    std::fprintf(stderr, "farview: ui: no interface orientation is allowed; the window stays\n");
    return;
  }
  auto top = topFullScreenViewController();
  auto allowed = [mask](InterfaceOrientation o) {
    return (mask & interfaceOrientationMask(o)) != 0;
  };
  InterfaceOrientation device = interfaceOrientationForDevice(Device::current()->orientation());
  InterfaceOrientation target = orientation_;
  // An allowed device orientation is still passed over when the top controller does not
  // autorotate; the window then turns only if its present orientation is forbidden.
  if (allowed(device) && (!top || top->shouldAutorotate())) {
    target = device;
  } else if (!allowed(orientation_)) {
    InterfaceOrientation preferred =
        top ? top->preferredInterfaceOrientationForPresentation() : InterfaceOrientation::kUnknown;
    if (allowed(preferred)) {
      target = preferred;
    } else {
      for (auto o :
           {InterfaceOrientation::kPortrait, InterfaceOrientation::kLandscapeRight,
            InterfaceOrientation::kLandscapeLeft, InterfaceOrientation::kPortraitUpsideDown}) {
        if (allowed(o)) {
          target = o;
          break;
        }
      }
    }
  }
  if (target != orientation_) rotateTo(target);
}

void Window::rotateTo(InterfaceOrientation orientation) {
  InterfaceOrientation previous = orientation_;
  orientation_ = orientation;
  bool landscape = isLandscape(orientation);
  gfx::Rect f = frame();
  // Swaps only when the shape disagrees with the orientation: 390 by 844 becomes 844 by 390 on
  // turning to landscape, while going from landscape left to right keeps the size. A square never
  // swaps.
  if (f.width() != f.height() && (f.width() > f.height()) != landscape) {
    setFrame({f.minX(), f.minY(), f.height(), f.width()});
  }
  gfx::Rect s = screen_->bounds();
  if (s.width() != s.height() && (s.width() > s.height()) != landscape) {
    screen_->setBounds({s.minX(), s.minY(), s.height(), s.width()});
  }
  base::NotificationCenter::defaultCenter().post(
      kInterfaceOrientationDidChangeNotification, static_cast<const void*>(this),
      base::Value{{"orientation", static_cast<int>(orientation)},
                  {"previous", static_cast<int>(previous)}});
}

// ---------------------------------------------------------------------------------------------
// System preferences

namespace {

// Follows a controller's childViewControllerFor... answers down to the one that decides.
template <typename Child>
std::shared_ptr<ViewController> deciding(std::shared_ptr<ViewController> controller, Child child) {
  // The limit ends the walk when controllers name each other in a circle; one that answers itself
  // or null decides.
  for (int depth = 0; depth < 64; ++depth) {
    auto next = ((*controller).*child)();
    if (!next || next == controller) break;
    controller = std::move(next);
  }
  return controller;
}

}  // namespace

void Window::updateSystemPreferences() {
  SystemPreferences preferences;
  if (auto top = topFullScreenViewController()) {
    preferences.statusBarHidden =
        deciding(top, &ViewController::childViewControllerForStatusBarHidden)
            ->prefersStatusBarHidden();
    preferences.statusBarStyle =
        deciding(top, &ViewController::childViewControllerForStatusBarStyle)
            ->preferredStatusBarStyle();
    preferences.homeIndicatorAutoHidden =
        deciding(top, &ViewController::childViewControllerForHomeIndicatorAutoHidden)
            ->prefersHomeIndicatorAutoHidden();
    preferences.screenEdgesDeferringSystemGestures =
        deciding(top, &ViewController::childViewControllerForScreenEdgesDeferringSystemGestures)
            ->preferredScreenEdgesDeferringSystemGestures();
    preferences.pointerLocked =
        deciding(top, &ViewController::childViewControllerForPointerLock)->prefersPointerLocked();
    // Walks from the root up to, but not including, the top. If the root wants the lock and an
    // over-full-screen controller above it does not, pointerLocked stays false and pointerLockLent
    // becomes true.
    for (auto covered = root_; covered && covered != top && !preferences.pointerLocked;
         covered = covered->presented_) {
      if (deciding(covered, &ViewController::childViewControllerForPointerLock)
              ->prefersPointerLocked()) {
        preferences.pointerLockLent = true;
        break;
      }
    }
  }
  if (preferences == preferences_) return;
  preferences_ = preferences;
  base::NotificationCenter::defaultCenter().post(kSystemPreferencesDidChangeNotification,
                                                 static_cast<const void*>(this));
}

}  // namespace ui

namespace ui {

void Window::setVisibleOnScreen(bool visible) {
  if (visibleOnScreen_ == visible) return;
  visibleOnScreen_ = visible;
  base::NotificationCenter::defaultCenter().post(kVisibilityDidChangeNotification,
                                                 static_cast<const void*>(this));
}

}  // namespace ui
