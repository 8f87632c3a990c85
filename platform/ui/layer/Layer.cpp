/*
 * Keeps a tree of layers, reports which areas need repainting, and draws the tree through cairo.
 * Setters store a model value and send the old and new area up through the superlayers to the
 * root's damage handler. displayIfNeeded() refreshes the delegate-drawn backing stores and has to
 * run before render(), which just paints the stores it finds. Drawing passes from render() through
 * placement, shadow or opacity, cross-fade and mask to the content, then on to the sublayers.
 * Presentation values are swapped in around drawing, while keyed animations and transitions are
 * evaluated against the clock as the layer is drawn.
 */
#include "ui/layer/Layer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/Clock.h"
#include "base/DisplayLink.h"
#include "base/RunLoop.h"
#include "gfx/Context.h"
#include "gfx/ImageRenderer.h"
#include "ui/view/Screen.h"

namespace ui {

namespace {

// Counted per thread, in renderPlaced(), after a layer has passed the visibility and clip tests.
thread_local size_t tLayersRendered = 0;
// Moves on whenever a layer gains or loses a superlayer or a mask owner, which is all a root
// depends on: cached roots from before are stale.
std::atomic<uint64_t> gTreeEpoch{1};
// One counter serves every tree, so a change in one tree makes root() climb again in the others
// too. That costs a little time but cannot leave a stale root behind.
void treeChanged() { gTreeEpoch.fetch_add(1, std::memory_order_relaxed); }
Layer::AnimatableChangeObserver gAnimatableChangeObserver = nullptr;

bool visible(const gfx::Color& c) { return c.alpha() > 0; }

// Whether two images draw alike wherever they are drawn.
bool sameImage(const std::optional<gfx::Image>& a, const std::optional<gfx::Image>& b) {
  if (!a || !b) return !a && !b;
  // Pixels are compared by sharing, not by content: two equal pictures with separate pixels count
  // as different, which costs no more than a repaint.
  return a->sharesPixelsWith(*b) && a->scale() == b->scale() &&
         a->renderingMode() == b->renderingMode() && a->orientation() == b->orientation() &&
         a->hasAlpha() == b->hasAlpha();
}

// Three box blurs approximate a Gaussian of the given standard deviation, on one 8-bit channel.
void boxBlur(std::vector<uint8_t>& pixels, int width, int height, double sigma) {
  // The box is 2r + 1 pixels wide, so a sigma of 2.4 gives r = 2 and a box of 5. The minimum of 1
  // means that even a tiny sigma blurs, so the caller has to leave out blurs that should not
  // happen.
  int r = std::max(1, int(std::lround(sigma)));
  // Results are collected here first, because the sliding sum still needs the unblurred pixels
  // behind the current one.
  std::vector<uint8_t> line(std::max(width, height));
  auto pass = [&](int count, int length, auto at) {
    for (int i = 0; i < count; ++i) {
      int sum = 0;
      for (int k = -r; k <= r; ++k) sum += (k >= 0 && k < length) ? at(i, k) : 0;
      for (int j = 0; j < length; ++j) {
        line[j] = uint8_t(sum / (2 * r + 1));
        int out = j - r, in = j + r + 1;
        if (out >= 0) sum -= at(i, out);
        if (in < length) sum += at(i, in);
      }
      for (int j = 0; j < length; ++j) at(i, j) = line[j];
    }
  };
  for (int n = 0; n < 3; ++n) {
    pass(height, width, [&](int y, int x) -> uint8_t& { return pixels[size_t(y) * width + x]; });
    pass(width, height, [&](int x, int y) -> uint8_t& { return pixels[size_t(y) * width + x]; });
  }
}

// Cairo reports the clip in the current user space, so the matrix is set to identity for the
// question and the save and restore pair puts it back.
gfx::Rect deviceClipExtents(cairo_t* cr) {
  cairo_save(cr);
  cairo_identity_matrix(cr);
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  cairo_restore(cr);
  return {x1, y1, x2 - x1, y2 - y1};
}

// Narrows the clip to `extent` (user space) rounded out to whole device pixels.
void clipToDevicePixels(cairo_t* cr, const gfx::Rect& extent) {
  // A null or empty extent leaves the clip as it was.
  if (extent.isNull() || extent.isEmpty()) return;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const gfx::AffineTransform t{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
  // One extra pixel on each side leaves room for antialiased edges: a device span of 10.4 to 20.6
  // becomes 9.4 to 21.6 and is then rounded out to 9 to 22.
  const gfx::Rect device = t.apply(extent).insetBy(-1, -1).integral();
  cairo_identity_matrix(cr);
  cairo_rectangle(cr, device.minX(), device.minY(), device.width(), device.height());
  cairo_clip(cr);
  // Restoring the matrix does not undo the clip; the clip lasts until the caller restores its
  // saved state.
  cairo_set_matrix(cr, &m);
}

}  // namespace

// Places a picture of `size` in `bounds`. The result may reach outside the bounds, and nothing is
// clipped here. A 200 by 100 picture in 100 by 100 bounds gets k = 0.5 for the aspect fit, so 100
// by 50 at y = 25; for the aspect fill k = 1, so 200 by 100 at x = -50.
gfx::Rect rectForGravity(ContentsGravity gravity, gfx::Size size, const gfx::Rect& bounds) {
  // This also keeps the divisions by w and h below from meeting a zero.
  if (size.isEmpty()) return bounds;
  double w = size.width, h = size.height;
  const double bx = bounds.minX(), by = bounds.minY(), bw = bounds.width(), bh = bounds.height();
  switch (gravity) {
    case ContentsGravity::kResize:
      return bounds;
    case ContentsGravity::kResizeAspect:
    case ContentsGravity::kResizeAspectFill: {
      double k = gravity == ContentsGravity::kResizeAspect ? std::min(bw / w, bh / h)
                                                           : std::max(bw / w, bh / h);
      w *= k;
      h *= k;
      return {bx + (bw - w) / 2, by + (bh - h) / 2, w, h};
    }
    case ContentsGravity::kCenter:
      return {bx + (bw - w) / 2, by + (bh - h) / 2, w, h};
    case ContentsGravity::kTop:
      return {bx + (bw - w) / 2, by, w, h};
    case ContentsGravity::kBottom:
      return {bx + (bw - w) / 2, by + bh - h, w, h};
    case ContentsGravity::kLeft:
      return {bx, by + (bh - h) / 2, w, h};
    case ContentsGravity::kRight:
      return {bx + bw - w, by + (bh - h) / 2, w, h};
    case ContentsGravity::kTopLeft:
      return {bx, by, w, h};
    case ContentsGravity::kTopRight:
      return {bx + bw - w, by, w, h};
    case ContentsGravity::kBottomLeft:
      return {bx, by + bh - h, w, h};
    case ContentsGravity::kBottomRight:
      return {bx + bw - w, by + bh - h, w, h};
  }
  return bounds;
}

// The mask and the sublayers may outlive this layer through other owners. Their links back are
// cleared, and the epoch moves on because they may have cached a root reached through this layer.
Layer::~Layer() {
  if (keyedLink_) keyedLink_->invalidate();
  if (mask_) mask_->maskOwner_ = nullptr;
  for (auto& sublayer : sublayers_) sublayer->superlayer_.reset();
  if (mask_ || !sublayers_.empty()) treeChanged();
}

size_t Layer::layersRendered() { return tLayersRendered; }

// Runs a change that can alter where or how the layer paints, reporting the area before and after
// it. Visibility is tested on both sides, so hiding a layer reports the old area alone and showing
// it the new one alone. The extent has to be invalidated between the change and the second report,
// or the old cached extent would be reported twice.
void Layer::changeGeometry(const std::function<void()>& change) {
  bool tracked = isDamageTracked();
  if (tracked && !hidden_ && opacity_ > 0)
    damageInSuperlayer(transformToSuperlayer().apply(visualExtent()));
  change();
  extentChanged();
  if (tracked && !hidden_ && opacity_ > 0)
    damageInSuperlayer(transformToSuperlayer().apply(visualExtent()));
}

// Needed after whatever can alter visualExtent(). The walk follows superlayers and not a mask's
// owner, since bodyExtent() does not take the mask in.
void Layer::extentChanged() {
  // Every ancestor's extent takes this one in (hidden ones too: they may be shown again).
  extentValid_ = false;
  for (auto parent = superlayer_.lock(); parent; parent = parent->superlayer_.lock())
    parent->extentValid_ = false;
}

void Layer::setAnimatableChangeObserver(AnimatableChangeObserver observer) {
  gAnimatableChangeObserver = observer;
}

// Has to be called before the field is written, so that the observer still finds the old value on
// the layer.
void Layer::willChange(AnimatableProperty property) {
  if (gAnimatableChangeObserver) gAnimatableChangeObserver(*this, property);
}

void Layer::setBounds(const gfx::Rect& bounds) {
  if (bounds == bounds_) return;
  willChange(kAnimatableBounds);
  changeGeometry([&] { bounds_ = bounds; });
}

void Layer::setPosition(gfx::Point position) {
  if (position == position_) return;
  willChange(kAnimatablePosition);
  changeGeometry([&] { position_ = position; });
}

// The position stays, so the layer itself moves: going from anchor x 0.5 to 0 shifts an
// untransformed layer 100 wide by 50 to the right.
void Layer::setAnchorPoint(gfx::Point anchor) {
  if (anchor == anchorPoint_) return;
  changeGeometry([&] { anchorPoint_ = anchor; });
}

void Layer::setAffineTransform(const gfx::AffineTransform& transform) {
  if (transform == transform_) return;
  willChange(kAnimatableTransform);
  changeGeometry([&] { transform_ = transform; });
}

gfx::Rect Layer::frame() const { return transformToSuperlayer().apply(bounds_); }

// Works back from a frame to a size and a position, leaving the origin of the bounds and the
// transform alone. With anchor (0.5, 0.5), the frame (10, 20, 100, 50) gives position (60, 45),
// and frame() returns the same rectangle while the transform is the identity.
void Layer::setFrame(const gfx::Rect& frame) {
  gfx::Rect f = frame.standardized();
  gfx::Point position{f.minX() + anchorPoint_.x * f.width(),
                      f.minY() + anchorPoint_.y * f.height()};
  // Both notices go out before either field changes, so the observer sees the old size and
  // position together. A plain move announces the position alone.
  if (f.size != bounds_.size) willChange(kAnimatableBounds);
  if (position != position_) willChange(kAnimatablePosition);
  changeGeometry([&] {
    bounds_.size = f.size;
    position_ = position;
  });
}

namespace {

// The edge setters below read the frame, edit it and write it back through setFrame(), so they
// share its notices and damage reports.
template <typename Change>
void changeFrame(Layer& layer, Change change) {
  gfx::Rect frame = layer.frame();
  change(frame);
  layer.setFrame(frame);
}

}  // namespace

void Layer::setLeft(double v) {
  changeFrame(*this, [&](gfx::Rect& f) { f.origin.x = v; });
}
void Layer::setTop(double v) {
  changeFrame(*this, [&](gfx::Rect& f) { f.origin.y = v; });
}
// Moves the layer without resizing it: at width 100, a right edge of 300 puts the left edge at
// 200.
void Layer::setRight(double v) {
  changeFrame(*this, [&](gfx::Rect& f) { f.origin.x = v - f.width(); });
}
void Layer::setBottom(double v) {
  changeFrame(*this, [&](gfx::Rect& f) { f.origin.y = v - f.height(); });
}
// The left edge stays, so the position has to follow the anchor: growing from 100 to 200 with
// anchor x 0.5 moves the position by 50.
void Layer::setWidth(double v) {
  changeFrame(*this, [&](gfx::Rect& f) { f.size.width = v; });
}
void Layer::setHeight(double v) {
  changeFrame(*this, [&](gfx::Rect& f) { f.size.height = v; });
}
void Layer::setCenter(gfx::Point v) {
  changeFrame(*this, [&](gfx::Rect& f) {
    f.origin = {v.x - f.width() / 2, v.y - f.height() / 2};
  });
}
void Layer::setCenterX(double v) {
  changeFrame(*this, [&](gfx::Rect& f) { f.origin.x = v - f.width() / 2; });
}
void Layer::setCenterY(double v) {
  changeFrame(*this, [&](gfx::Rect& f) { f.origin.y = v - f.height() / 2; });
}
void Layer::setOrigin(gfx::Point v) {
  changeFrame(*this, [&](gfx::Rect& f) { f.origin = v; });
}
void Layer::setFrameSize(gfx::Size v) {
  changeFrame(*this, [&](gfx::Rect& f) { f.size = v; });
}

// The area does not change, but the order in which renderContent() draws overlapping siblings may,
// so the layer has to be repainted.
void Layer::setZPosition(double z) {
  if (z == zPosition_) return;
  changeGeometry([&] { zPosition_ = z; });
}

void Layer::setHidden(bool hidden) {
  if (hidden == hidden_) return;
  changeGeometry([&] { hidden_ = hidden; });
}

void Layer::setOpacity(double opacity) {
  // Clamped before the comparison, so that asking for 1.5 on an opaque layer counts as no change.
  opacity = std::clamp(opacity, 0.0, 1.0);
  if (opacity == opacity_) return;
  willChange(kAnimatableOpacity);
  changeGeometry([&] { opacity_ = opacity; });
}

void Layer::setBackgroundColor(const std::optional<gfx::Color>& color) {
  if (color == backgroundColor_) return;
  willChange(kAnimatableBackgroundColor);
  backgroundColor_ = color;
  // The fill stays inside the bounds, which bodyExtent() counts whatever the colour, so the cached
  // extents remain valid.
  damage(bounds_);
}

void Layer::setCornerRadius(double radius) {
  radius = std::max(0.0, radius);
  if (radius == cornerRadius_) return;
  willChange(kAnimatableCornerRadius);
  changeGeometry([&] { cornerRadius_ = radius; });
}

void Layer::setMaskedCorners(unsigned corners) {
  // Unknown bits are dropped first, otherwise they would make equal corner sets look different.
  corners &= gfx::kCornerAll;
  if (corners == maskedCorners_) return;
  changeGeometry([&] { maskedCorners_ = corners; });
}

void Layer::setMasksToBounds(bool masks) {
  if (masks == masksToBounds_) return;
  changeGeometry([&] { masksToBounds_ = masks; });
}

// The border is stroked inside the bounds, so a new width needs a repaint but no new extent.
void Layer::setBorderWidth(double width) {
  width = std::max(0.0, width);
  if (width == borderWidth_) return;
  borderWidth_ = width;
  damage(bounds_);
}

void Layer::setBorderColor(const gfx::Color& color) {
  if (color == borderColor_) return;
  borderColor_ = color;
  if (borderWidth_ > 0) damage(bounds_);
}

void Layer::setShadowColor(const gfx::Color& color) {
  if (color == shadowColor_) return;
  changeGeometry([&] { shadowColor_ = color; });
}

void Layer::setShadowOpacity(double opacity) {
  opacity = std::clamp(opacity, 0.0, 1.0);
  if (opacity == shadowOpacity_) return;
  changeGeometry([&] { shadowOpacity_ = opacity; });
}

// The shadow can reach beyond the bounds, so its setters go through changeGeometry(), which also
// clears the place the shadow leaves.
void Layer::setShadowOffset(gfx::Size offset) {
  if (offset == shadowOffset_) return;
  changeGeometry([&] { shadowOffset_ = offset; });
}

void Layer::setShadowRadius(double radius) {
  radius = std::max(0.0, radius);
  if (radius == shadowRadius_) return;
  changeGeometry([&] { shadowRadius_ = radius; });
}

void Layer::setShadowPath(const std::optional<gfx::Path>& path) {
  if (path == shadowPath_) return;
  changeGeometry([&] { shadowPath_ = path; });
}

void Layer::setContents(const std::optional<gfx::Image>& image) {
  // Views set their image again on every change of state, mostly the same one.
  if (sameImage(image, contents_)) return;
  changeGeometry([&] { contents_ = image; });
}

void Layer::setContentsGravity(ContentsGravity gravity) {
  if (gravity == contentsGravity_) return;
  changeGeometry([&] { contentsGravity_ = gravity; });
}

void Layer::setContentsScale(double scale) {
  if (scale <= 0 || scale == contentsScale_) return;
  contentsScale_ = scale;
  // The size of the backing store in pixels depends on the scale, so a store drawn by the delegate
  // has to be made again.
  if (delegate_ && delegate_->drawsLayerContents()) setNeedsDisplay();
}

// A layer has one place at a time, as a sublayer or as a mask, so the new mask first leaves its
// superlayer and any other owner.
void Layer::setMask(std::shared_ptr<Layer> mask) {
  if (mask == mask_) return;
  changeGeometry([&] {
    if (mask_) mask_->maskOwner_ = nullptr;
    mask_ = std::move(mask);
    if (mask_) {
      mask_->removeFromSuperlayer();
      // This call clears the mask's owner pointer, so the new owner has to be written after it.
      if (mask_->maskOwner_) mask_->maskOwner_->setMask(nullptr);
      mask_->maskOwner_ = this;
    }
    treeChanged();
  });
}

// The delegate is a plain pointer that is not owned: it has to be cleared here before the delegate
// is destroyed. Clearing it drops the store, whose size counted in the extent.
void Layer::setDelegate(LayerDelegate* delegate) {
  delegate_ = delegate;
  if (!delegate_ && backingStore_) {
    backingStore_.reset();
    extentChanged();
  }
}

// A layer counts as its own descendant, which lets insertSublayer() refuse a layer as its own
// child with the same test.
bool Layer::isDescendantOf(const Layer* ancestor) const {
  for (const Layer* l = this; l; l = l->superlayer_.lock().get()) {
    if (l == ancestor) return true;
  }
  return false;
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
  insertSublayer(layer, sublayers_.size());
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, size_t index) {
  // Adding an ancestor, or the layer itself, would close a loop that the walks up the superlayers
  // would never leave.
  if (!layer || isDescendantOf(layer.get())) return;
  auto keep = layer;
  if (layer->superlayer_.lock().get() == this) {
    auto it = std::find(sublayers_.begin(), sublayers_.end(), layer);
    size_t old = it - sublayers_.begin();
    // `index` refers to the list before the removal. Moving A to index 2 in A B C turns 2 into 1,
    // and the result is B A C, with A still in front of the old third layer.
    if (old < index) --index;
  }
  layer->removeFromSuperlayer();
  if (layer->maskOwner_) layer->maskOwner_->setMask(nullptr);
  index = std::min(index, sublayers_.size());
  sublayers_.insert(sublayers_.begin() + index, layer);
  layer->superlayer_ = weak_from_this();
  // The added layer and its subtree may have cached another root, so this has to come before they
  // are next asked whether damage is tracked.
  treeChanged();
  extentChanged();
  if (isDamageTracked()) damage(layer->transformToSuperlayer().apply(layer->visualExtent()));
}

void Layer::insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                         [&](auto& l) { return l.get() == sibling; });
  // An unknown sibling puts the layer on top of the others.
  insertSublayer(layer, it == sublayers_.end() ? sublayers_.size() : (it - sublayers_.begin()) + 1);
}

void Layer::insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                         [&](auto& l) { return l.get() == sibling; });
  // An unknown sibling puts the layer below the others.
  insertSublayer(layer, it == sublayers_.end() ? 0 : it - sublayers_.begin());
}

void Layer::removeFromSuperlayer() {
  auto parent = superlayer_.lock();
  if (!parent) return;
  // The parent may hold the last reference, and members are still used after the parent drops it.
  auto self = shared_from_this();
  // Reported while the superlayer link still exists, since the report climbs through it.
  if (isDamageTracked()) damageInSuperlayer(transformToSuperlayer().apply(visualExtent()));
  parent->removeSublayer(this);
  superlayer_.reset();
  treeChanged();
  // Called on the parent because this layer's own link, which extentChanged() would follow, is
  // already cut.
  parent->extentChanged();
}

// Edits the list and nothing more; the link back, the epoch and the extents are left to
// removeFromSuperlayer().
void Layer::removeSublayer(const Layer* layer) {
  sublayers_.erase(std::remove_if(sublayers_.begin(), sublayers_.end(),
                                  [&](auto& l) { return l.get() == layer; }),
                   sublayers_.end());
}

void Layer::setNeedsDisplay() { setNeedsDisplayInRect(bounds_); }

void Layer::setNeedsDisplayInRect(const gfx::Rect& rect) {
  gfx::Rect r = rect.intersection(bounds_);
  if (r.isEmpty()) return;
  // The marks grow into one rectangle: 10 by 10 marks at (0, 0) and (90, 90) make the whole 100 by
  // 100 dirty.
  dirtyContents_ = dirtyContents_.united(r);
  damage(r);
}

// Brings the subtree's backing stores up to date. A layer without a drawing delegate or without
// size loses its store, one with no store or with marks is redrawn, and any other keeps what it
// has.
void Layer::displayIfNeeded() {
  // Hidden layers keep their marks and draw when shown.
  if (hidden_) return;
  bool draws = delegate_ && delegate_->drawsLayerContents();
  gfx::Size size = bounds_.size;
  if (!draws || size.isEmpty()) {
    if (backingStore_) {
      backingStore_.reset();
      extentChanged();
      damage(bounds_);
    }
  } else if (!backingStore_ || !dirtyContents_.isNull()) {
    // Rounded up so that a fraction of a point still gets its pixel: a width of 33.4 at scale 2
    // makes 67 pixels.
    int pw = std::max(1, int(std::ceil(size.width * contentsScale_)));
    int ph = std::max(1, int(std::ceil(size.height * contentsScale_)));
    // The old pixels can be reused while the pixel size is the same and some part of the bounds is
    // unmarked. Otherwise everything is drawn again.
    bool partial = backingStore_ && backingStore_->pixelWidth() == pw &&
                   backingStore_->pixelHeight() == ph && !dirtyContents_.contains(bounds_);
    gfx::Rect dirty = partial ? dirtyContents_ : bounds_;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cr = cairo_create(surface);
    if (partial) {
      cairo_set_source_surface(cr, backingStore_->surface(), 0, 0);
      cairo_paint(cr);
    }
    {
      // The inner block ends the context's life before the cairo_t it draws on is destroyed.
      gfx::Context context(cr);
      context.scale(contentsScale_, contentsScale_);
      // Puts the origin of the bounds at pixel (0, 0), so the delegate draws in bounds coordinates
      // even when that origin is not zero.
      context.translate(-bounds_.minX(), -bounds_.minY());
      if (partial) {
        context.clipToRect(dirty);
        // The copied old pixels have to go first, or translucent drawing would build up over them.
        context.clearRect(dirty);
      }
      delegate_->drawLayer(*this, context, dirty);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    // Only a store of another size changes where the layer paints.
    const gfx::Size none{-1, -1};
    // A negative size stands for having no store, so gaining or losing one also counts as a change
    // of extent.
    const gfx::Size before = backingStore_ ? backingStore_->size() : none;
    // A delegate may find out only by drawing that it draws nothing.
    if (delegate_->drawsLayerContents()) {
      backingStore_ = gfx::Image::fromSurface(surface, contentsScale_);
    } else {
      backingStore_.reset();
    }
    if (before != (backingStore_ ? backingStore_->size() : none)) extentChanged();
    cairo_surface_destroy(surface);
    // A partial redraw was already reported when its area was marked; a full one may come from a
    // missing store or a new size, with no mark behind it.
    if (!partial) damage(bounds_);
  }
  dirtyContents_ = gfx::Rect::null();
  if (mask_) mask_->displayIfNeeded();
  for (auto& sublayer : sublayers_) sublayer->displayIfNeeded();
}

void Layer::drawOwnContent(gfx::Context& context) {
  if (contents_)
    context.drawImage(*contents_, rectForGravity(contentsGravity_, contents_->size(), bounds_));
  if (backingStore_) {
    context.drawImage(*backingStore_,
                      rectForGravity(contentsGravity_, backingStore_->size(), bounds_));
  }
}

gfx::Path Layer::boundsPath() const { return cornerPath(bounds_, cornerRadius_); }

gfx::Path Layer::cornerPath(const gfx::Rect& rect, double radius) const {
  // The radius may be negative here: renderContent() passes the corner radius less half the border
  // width.
  if (radius <= 0 || maskedCorners_ == 0) return gfx::Path::rect(rect);
  if (maskedCorners_ == gfx::kCornerAll) return gfx::Path::roundedRect(rect, radius);
  return gfx::Path::roundedRect(rect, gfx::CornerRadii::only(maskedCorners_, radius));
}

// Draws with the presentation values in the fields and swaps the model values back afterwards. The
// two swaps have to stay paired, or the animated values would become the model.
void Layer::render(gfx::Context& context) {
  if (!presentationMask_) {
    renderPlaced(context);
    return;
  }
  swapPresentation();
  renderPlaced(context);
  swapPresentation();
}

void Layer::renderPlaced(gfx::Context& context) {
  if (hidden_ || opacity_ <= 0) return;
  cairo_t* cr = context.cairo();
  gfx::AffineTransform t = transformToSuperlayer();
  if (!t.inverted()) return;  // squashed flat: nothing to see
  context.save();
  context.concat(t);
  // The extent takes in the whole subtree, so a layer outside the clip is skipped together with
  // its sublayers.
  if (context.clipBounds().intersects(visualExtent())) {
    ++tLayersRendered;
    // A group is as large as the clip, which is the whole window when nothing narrowed it: keep
    // it to what this layer can draw, on whole device pixels so the clip stays a plain rectangle.
    if (opacity_ < 1 || mask_ || activeTransition()) clipToDevicePixels(cr, visualExtent());
    if (shadowOpacity_ > 0 && visible(shadowColor_)) {
      // renderWithShadow() applies the opacity itself, to the shadow and to the body, so this
      // branch needs no group.
      renderWithShadow(context);
    } else if (opacity_ < 1) {
      // Drawn as a group so that the opacity applies to the finished picture; otherwise a half
      // transparent layer's background would show through its own sublayers.
      cairo_push_group(cr);
      renderMasked(context);
      cairo_pop_group_to_source(cr);
      cairo_paint_with_alpha(cr, opacity_);
    } else {
      renderMasked(context);
    }
  }
  context.restore();
}

void Layer::renderMasked(gfx::Context& context) {
  const KeyedTransition* fade = activeTransition();
  if (!fade) {
    renderMaskedNow(context);
    return;
  }
  // A cross-fade: the old picture at (1 - p) plus the new at p, added, so that two opaque
  // pictures stay opaque all the way through.
  const double elapsed = (base::Clock::now() - fade->begin) / fade->transition.duration();
  // activeTransition() returns a fade still within its duration, and addTransition() keeps none
  // with a duration of 0 or less, so the division is defined. The clamp keeps both weights in 0 to
  // 1 for any timing curve.
  const double p = std::clamp(fade->transition.timingFunction().progress(elapsed), 0.0, 1.0);
  cairo_t* cr = context.cairo();
  // The outer group confines the adding to the two pictures; done on the target directly, it would
  // add to whatever lies below as well.
  cairo_push_group(cr);
  if (fade->before) {
    context.drawImage(*fade->before, bounds_, {.alpha = 1 - p});
  }
  cairo_push_group(cr);
  renderMaskedNow(context);
  cairo_pop_group_to_source(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
  // At p = 0.25 two opaque pixels add up to 0.75 + 0.25 = 1. Laying one over the other in the
  // usual way would give 0.25 + 0.75 * 0.75, about 0.81, and let the background through.
  cairo_paint_with_alpha(cr, p);
  cairo_pop_group_to_source(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_paint(cr);
}

// Draws content and mask into groups of their own and paints the content through the mask's alpha.
// The mask goes through render(), so it is placed in this layer's coordinates just as a sublayer
// would be.
void Layer::renderMaskedNow(gfx::Context& context) {
  if (!mask_) {
    renderContent(context);
    return;
  }
  cairo_t* cr = context.cairo();
  cairo_push_group(cr);
  renderContent(context);
  cairo_pattern_t* content = cairo_pop_group(cr);
  cairo_push_group(cr);
  mask_->render(context);
  cairo_pattern_t* mask = cairo_pop_group(cr);
  cairo_set_source(cr, content);
  cairo_mask(cr, mask);
  // cairo_pop_group() hands its pattern to the caller, so both have to be released here.
  cairo_pattern_destroy(mask);
  cairo_pattern_destroy(content);
}

// Paints from back to front: background, own content, sublayers, border. The clip covers the
// middle two and is lifted before the border, which therefore lies over the sublayers.
void Layer::renderContent(gfx::Context& context) {
  gfx::Path shape = boundsPath();
  if (backgroundColor_ && visible(*backgroundColor_)) {
    context.save();
    context.setFillColor(*backgroundColor_);
    context.fillPath(shape);
    context.restore();
  }
  context.save();
  if (masksToBounds_) context.clip(shape);
  drawOwnContent(context);
  // When no sublayer has a z position, the list is already in drawing order and needs neither a
  // copy nor a sort.
  bool ordered =
      std::all_of(sublayers_.begin(), sublayers_.end(), [](auto& l) { return l->zPosition_ == 0; });
  if (ordered) {
    for (auto& sublayer : sublayers_) sublayer->render(context);
  } else {
    auto sorted = sublayers_;
    // The stable sort keeps list order among equals: A, B, C at z 1, 0, 0 are drawn as B, C, A.
    // Sorting a copy leaves the sublayer indexes alone.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](auto& a, auto& b) { return a->zPosition_ < b->zPosition_; });
    for (auto& sublayer : sorted) sublayer->render(context);
  }
  context.restore();
  const double borderWidth = presentedBorderWidth();
  const gfx::Color borderColor = presentedBorderColor();
  if (borderWidth > 0 && visible(borderColor)) {
    // A stroke is centred on its path, so the path moves in by half the width: with width 4 and
    // radius 12 it runs 2 inside the bounds with radius 10, and its outer edge meets the layer's
    // shape.
    double half = borderWidth / 2;
    gfx::Rect inner = bounds_.insetBy(half, half);
    if (!inner.isNull()) {
      context.save();
      context.setStrokeColor(borderColor);
      context.setLineWidth(borderWidth);
      context.strokePath(cornerPath(inner, cornerRadius_ - half));
      context.restore();
    }
  }
}

// The layer is drawn once into an offscreen buffer on the device pixel grid; the buffer's alpha,
// blurred, is the shadow, and the buffer itself is then laid over it.
void Layer::renderWithShadow(gfx::Context& context) {
  cairo_t* cr = context.cairo();
  gfx::AffineTransform toDevice = context.transform();
  // The determinant gives the change of area, so its root is the scale of a length: a 2x transform
  // has determinant 4 and scale 2. A shadow radius of 10 then gives a sigma of 10 device pixels.
  double scale = std::sqrt(std::abs(toDevice.determinant()));
  double sigma = shadowRadius_ / 2 * scale;
  gfx::Size offset = toDevice.apply(shadowOffset_);
  // Three box blurs of radius r carry a pixel at most 3r away: with sigma 10 that is 30, and the
  // reach is 31.
  double reach = 3 * sigma + 1;
  // Pixels just outside the clip still cast shadow into it.
  gfx::Rect clip = deviceClipExtents(cr).insetBy(-(reach + std::abs(offset.width)),
                                                 -(reach + std::abs(offset.height)));
  // Cut to the enlarged clip, so that a huge layer seen through a small window does not need a
  // buffer of its full size.
  gfx::Rect body = toDevice.apply(bodyExtent()).intersection(clip).integral();
  gfx::Rect caster = shadowPath_ ? toDevice.apply(shadowPath_->bounds()) : body;
  // A shadow path may lie outside the body, so the buffer covers both, with a margin for the blur
  // to spread into.
  gfx::Rect area = body.united(caster.intersection(clip)).insetBy(-reach, -reach).integral();
  if (area.isNull() || area.isEmpty()) return;
  int w = int(area.width()), h = int(area.height());
  cairo_surface_t* layerPixels = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  {
    cairo_t* off = cairo_create(layerPixels);
    gfx::Context offContext(off);
    offContext.concat(
        toDevice.concat(gfx::AffineTransform::translation(-area.minX(), -area.minY())));
    // Starts at renderMasked(), below the opacity step, so the buffer holds the layer at full
    // strength and the opacity is applied when it is painted.
    renderMasked(offContext);
    cairo_destroy(off);
  }
  cairo_surface_flush(layerPixels);

  std::vector<uint8_t> alpha(size_t(w) * h);
  // With a path, the shadow's shape comes from the filled path, whatever the layer itself draws.
  if (shadowPath_) {
    cairo_surface_t* a8 = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* off = cairo_create(a8);
    gfx::Context offContext(off);
    offContext.concat(
        toDevice.concat(gfx::AffineTransform::translation(-area.minX(), -area.minY())));
    offContext.fillPath(*shadowPath_);
    cairo_destroy(off);
    cairo_surface_flush(a8);
    const uint8_t* data = cairo_image_surface_get_data(a8);
    int stride = cairo_image_surface_get_stride(a8);
    // Cairo may pad its rows up to the stride, while `alpha` is packed, so the rows are copied one
    // by one.
    for (int y = 0; y < h; ++y) std::copy_n(data + size_t(y) * stride, w, &alpha[size_t(y) * w]);
    cairo_surface_destroy(a8);
  } else {
    const uint8_t* data = cairo_image_surface_get_data(layerPixels);
    int stride = cairo_image_surface_get_stride(layerPixels);
    for (int y = 0; y < h; ++y) {
      const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
      // An ARGB32 pixel is one 32-bit word with alpha in its top byte, so the shift works in
      // either byte order.
      for (int x = 0; x < w; ++x) alpha[size_t(y) * w + x] = uint8_t(row[x] >> 24);
    }
  }
  // Below this the shadow stays sharp; boxBlur() would spread it by at least a pixel in each pass.
  if (sigma > 0.25) {
    // The blur is the costly part, and a shadowed panel often shows again exactly as it was
    // (a sheet switching between two pages, say): the last blurs are kept with what they were
    // made from and reused for the same input.
    if (!shadowBlurs_) shadowBlurs_ = std::make_unique<std::deque<ShadowBlur>>();
    auto& blurs = *shadowBlurs_;
    auto same = std::find_if(blurs.begin(), blurs.end(), [&](const ShadowBlur& b) {
      // The cheap fields are compared first, so the pixel buffers are compared only for blurs of
      // the same size and sigma.
      return b.width == w && b.height == h && b.sigma == sigma && b.input == alpha;
    });
    if (same != blurs.end()) {
      alpha = same->blurred;
    } else {
      // New blurs go to the front and a hit does not move its entry, so the one dropped is the one
      // made longest ago.
      if (blurs.size() == kShadowBlursKept) blurs.pop_back();
      // The input has to be stored before the blur, which overwrites `alpha` in place.
      blurs.push_front({w, h, sigma, alpha, {}});
      boxBlur(alpha, w, h, sigma);
      blurs.front().blurred = alpha;
    }
  }
  int a8Stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w);
  std::vector<uint8_t> a8Data(size_t(a8Stride) * h);
  for (int y = 0; y < h; ++y) std::copy_n(&alpha[size_t(y) * w], w, &a8Data[size_t(y) * a8Stride]);
  // Cairo uses this memory without copying it, so a8Data has to live until the surface is
  // destroyed below.
  cairo_surface_t* shadow =
      cairo_image_surface_create_for_data(a8Data.data(), CAIRO_FORMAT_A8, w, h, a8Stride);

  cairo_save(cr);
  // The area and the offset are already in device pixels, so they must not be transformed again.
  cairo_identity_matrix(cr);
  auto c = shadowColor_.rgba();
  // The strengths multiply: an opaque shadow colour with shadow opacity 0.5 on a layer of opacity
  // 0.5 is painted at 0.25.
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * shadowOpacity_ * opacity_);
  cairo_mask_surface(cr, shadow, area.minX() + offset.width, area.minY() + offset.height);
  cairo_set_source_surface(cr, layerPixels, area.minX(), area.minY());
  cairo_paint_with_alpha(cr, opacity_);
  cairo_restore(cr);
  cairo_surface_destroy(shadow);
  cairo_surface_destroy(layerPixels);
}

// Moves the anchor to the origin, applies the transform around it, then moves it to the position.
// With bounds (0, 0, 100, 50), anchor (0.5, 0.5), position (200, 100) and no transform, the corner
// (0, 0) lands at (150, 75). Raising the bounds' origin shifts the content the other way, as
// scrolling does.
gfx::AffineTransform Layer::transformToSuperlayer() const {
  return gfx::AffineTransform::translation(-(bounds_.minX() + anchorPoint_.x * bounds_.width()),
                                           -(bounds_.minY() + anchorPoint_.y * bounds_.height()))
      .concat(transform_)
      .concat(gfx::AffineTransform::translation(position_.x, position_.y));
}

// Goes on through the topmost layer's own placement. It follows superlayers alone, so for a mask
// it ends at the mask's top layer and not at the owner's root.
gfx::AffineTransform Layer::transformToRootSpace() const {
  gfx::AffineTransform t;
  for (const Layer* l = this; l; l = l->superlayer_.lock().get()) {
    t = t.concat(l->transformToSuperlayer());
  }
  return t;
}

gfx::Point Layer::convertPoint(gfx::Point point, const Layer* to) const {
  gfx::Point root = transformToRootSpace().apply(point);
  if (!to) return root;
  auto inverse = to->transformToRootSpace().inverted();
  // A layer squashed flat has no inverse; the point then stays in root coordinates.
  return inverse ? inverse->apply(root) : root;
}

gfx::Point Layer::convertPointFrom(gfx::Point point, const Layer* from) const {
  gfx::Point root = from ? from->transformToRootSpace().apply(point) : point;
  auto inverse = transformToRootSpace().inverted();
  return inverse ? inverse->apply(root) : root;
}

gfx::Rect Layer::convertRect(const gfx::Rect& rect, const Layer* to) const {
  gfx::AffineTransform t = transformToRootSpace();
  if (to) {
    // The two matrices are joined before the rectangle is mapped, so a rotation shared by both
    // layers cancels out instead of enlarging the rectangle on the way through root space.
    if (auto inverse = to->transformToRootSpace().inverted()) t = t.concat(*inverse);
  }
  return t.apply(rect);
}

gfx::Rect Layer::convertRectFrom(const gfx::Rect& rect, const Layer* from) const {
  gfx::AffineTransform t = from ? from->transformToRootSpace() : gfx::AffineTransform();
  if (auto inverse = transformToRootSpace().inverted()) t = t.concat(*inverse);
  return t.apply(rect);
}

// A handler on the root turns damage tracking on for the tree below it. It receives rectangles in
// the space the root is placed in, after the root's own transform.
void Layer::setDamageHandler(std::function<void(const gfx::Rect&)> handler) {
  damageHandler_ = std::move(handler);
}

// What the layer and its visible sublayers may paint, in bounds coordinates. The layer's own
// shadow is left out, because shadowExtent() needs this rectangle as the caster.
gfx::Rect Layer::bodyExtent() const {
  gfx::Rect extent = contentExtent().united(bounds_);
  if (contents_)
    extent = extent.united(rectForGravity(contentsGravity_, contents_->size(), bounds_));
  if (backingStore_) {
    extent = extent.united(rectForGravity(contentsGravity_, backingStore_->size(), bounds_));
  }
  for (auto& sublayer : sublayers_) {
    if (sublayer->hidden_) continue;
    extent = extent.united(sublayer->placedExtent());
  }
  if (masksToBounds_) extent = extent.intersection(bounds_);
  return extent;
}

gfx::Rect Layer::shadowExtent(const gfx::Rect& body) const {
  if (shadowOpacity_ <= 0 || !visible(shadowColor_)) return gfx::Rect::null();
  gfx::Rect caster = shadowPath_ ? shadowPath_->bounds() : body;
  // Matches the three sigmas of renderWithShadow(), where sigma is half the radius. A radius of 10
  // gives 16, so a body from 0 to 100 with offset 4 casts from -12 to 120.
  double reach = 1.5 * shadowRadius_ + 1;
  return caster.offsetBy(shadowOffset_.width, shadowOffset_.height).insetBy(-reach, -reach);
}

gfx::Rect Layer::visualExtent() const {
  // Asked of every layer at every render, and each answer takes in the whole subtree: kept until
  // extentChanged(). A layer drawn with presentation values swaps them in and out, so its own
  // answer is worked out each time.
  if (!presentationMask_ && extentValid_) return extent_;
  gfx::Rect body = bodyExtent();
  gfx::Rect extent = body.united(shadowExtent(body));
  if (!presentationMask_) {
    extent_ = extent;
    extentValid_ = true;
  }
  return extent;
}

// Takes in both the model place and the animated one, so an ancestor's clip test does not skip a
// layer that is drawn away from its model position.
gfx::Rect Layer::placedExtent() const {
  gfx::Rect model = transformToSuperlayer().apply(visualExtent());
  return presentationMask_ ? model.united(presentedPlacedExtent()) : model;
}

gfx::Rect Layer::presentedPlacedExtent() const {
  // Swapping is undone before returning, so the layer is unchanged to callers.
  auto* self = const_cast<Layer*>(this);
  if (presentationMask_) self->swapPresentation();
  gfx::Rect extent = transformToSuperlayer().apply(visualExtent());
  if (presentationMask_) self->swapPresentation();
  return extent;
}

// Exchanges the fields named by the mask with the stored values, so a second call puts everything
// back. Between the two calls presentation_ holds the model values. Callers test the mask first,
// as a nonzero mask is what guarantees that presentation_ exists.
void Layer::swapPresentation() {
  AnimatableValues& p = *presentation_;
  if (presentationMask_ & kAnimatableBounds) std::swap(bounds_, p.bounds);
  if (presentationMask_ & kAnimatablePosition) std::swap(position_, p.position);
  if (presentationMask_ & kAnimatableTransform) std::swap(transform_, p.transform);
  if (presentationMask_ & kAnimatableOpacity) std::swap(opacity_, p.opacity);
  if (presentationMask_ & kAnimatableBackgroundColor)
    std::swap(backgroundColor_, p.backgroundColor);
  if (presentationMask_ & kAnimatableCornerRadius) std::swap(cornerRadius_, p.cornerRadius);
}

Layer::AnimatableValues Layer::modelValues() const {
  // The values are matched by position, so this list has to follow the order of the fields in
  // AnimatableValues.
  return {bounds_, position_, transform_, opacity_, backgroundColor_, cornerRadius_};
}

Layer::AnimatableValues Layer::presentationValues() const {
  AnimatableValues values = modelValues();
  if (!presentationMask_) return values;
  const AnimatableValues& p = *presentation_;
  if (presentationMask_ & kAnimatableBounds) values.bounds = p.bounds;
  if (presentationMask_ & kAnimatablePosition) values.position = p.position;
  if (presentationMask_ & kAnimatableTransform) values.transform = p.transform;
  if (presentationMask_ & kAnimatableOpacity) values.opacity = p.opacity;
  if (presentationMask_ & kAnimatableBackgroundColor) values.backgroundColor = p.backgroundColor;
  if (presentationMask_ & kAnimatableCornerRadius) values.cornerRadius = p.cornerRadius;
  return values;
}

gfx::Rect Layer::presentationFrame() const {
  if (!presentationMask_) return frame();
  auto* self = const_cast<Layer*>(this);
  self->swapPresentation();
  gfx::Rect f = frame();
  self->swapPresentation();
  return f;
}

// Replaces the whole set of presented values; a mask of 0 ends the presentation. Fields outside
// the mask are ignored wherever the values are read.
void Layer::setPresentationValues(unsigned mask, const AnimatableValues& values) {
  if (!mask && !presentationMask_) return;
  // The model may be invisible (fading in from alpha 0), so the usual damage() rules do not
  // apply: the drawn area before and after is reported as it is.
  const bool tracked = !hidden_ && isDamageTracked();
  if (tracked) damageInSuperlayer(presentedPlacedExtent());
  presentationMask_ = mask;
  if (mask) {
    if (!presentation_) presentation_ = std::make_unique<AnimatableValues>();
    *presentation_ = values;
  } else {
    presentation_.reset();
  }
  // The animated place counts in the ancestors' extents, so their caches have to go before the new
  // area is reported.
  extentChanged();
  if (tracked) damageInSuperlayer(presentedPlacedExtent());
}

const Layer* Layer::root() const {
  // Every damage report asks, at every level it climbs: remembered until the tree changes.
  const uint64_t epoch = gTreeEpoch.load(std::memory_order_relaxed);
  if (rootEpoch_ == epoch) return root_;
  if (auto parent = superlayer_.lock()) {
    root_ = parent->root();
  } else {
    // A mask has no superlayer, so its root is found through its owner, which lets changes in a
    // mask reach the owner's damage handler.
    root_ = maskOwner_ ? maskOwner_->root() : this;
  }
  rootEpoch_ = epoch;
  return root_;
}

bool Layer::isDamageTracked() const { return static_cast<bool>(root()->damageHandler_); }

// Takes a rectangle in this layer's coordinates. A hidden or fully transparent layer stops the
// report here, including reports that climb up from its sublayers.
void Layer::damage(const gfx::Rect& rect) {
  if (hidden_ || opacity_ <= 0 || rect.isEmpty() || !isDamageTracked()) return;
  damageInSuperlayer(transformToSuperlayer().apply(rect));
}

void Layer::damageAll() { damage(visualExtent()); }

void Layer::damageInSuperlayer(const gfx::Rect& rect) const {
  if (rect.isEmpty()) return;
  if (auto parent = superlayer_.lock()) {
    // A clipping parent shows nothing outside its bounds: damage from 90 to 130 under bounds from
    // 0 to 100 shrinks to 90 to 100.
    gfx::Rect r = parent->masksToBounds_ ? rect.intersection(parent->bounds_) : rect;
    // The parent's shadow follows its pixels.
    if (parent->shadowOpacity_ > 0) r = r.united(parent->shadowExtent(r));
    // damage() moves the rectangle one level up and comes back here for the next parent, until the
    // root's handler is reached.
    parent->damage(r);
  } else if (maskOwner_) {
    maskOwner_->damage(rect);
  } else if (damageHandler_) {
    damageHandler_(rect);
  }
}

namespace {

double lerpValue(double a, double b, double k) { return a + (b - a) * k; }

// `k` of the way from `from` to `to`; values of different kinds jump at the end.
AnimationValue interpolateValue(const AnimationValue& from, const AnimationValue& to, double k) {
  if (auto* a = std::get_if<double>(&from)) {
    if (auto* b = std::get_if<double>(&to)) return lerpValue(*a, *b, k);
  }
  if (auto* a = std::get_if<gfx::Color>(&from)) {
    if (auto* b = std::get_if<gfx::Color>(&to)) {
      return gfx::Color::fromRGBA(
          lerpValue(a->red(), b->red(), k), lerpValue(a->green(), b->green(), k),
          lerpValue(a->blue(), b->blue(), k), lerpValue(a->alpha(), b->alpha(), k));
    }
  }
  return k < 1 ? from : to;
}

}  // namespace

void Layer::addAnimation(const BasicAnimation& animation, const std::string& key) {
  // Animations and transitions share one set of keys, so adding either kind replaces whatever
  // holds the key in both lists.
  std::erase_if(keyedAnimations_, [&](const KeyedAnimation& a) { return a.key == key; });
  BasicAnimation added = animation;
  // The start is fixed now and the end left open. Adding an animation at border width 1 and then
  // setting the width to 3 therefore runs from 1 to 3.
  if (!added.fromValue()) {
    if (animation.keyPath() == BasicAnimation::kBorderColor) added.setFromValue(borderColor_);
    if (animation.keyPath() == BasicAnimation::kBorderWidth) added.setFromValue(borderWidth_);
  }
  std::erase_if(keyedTransitions_, [&](const KeyedTransition& t) { return t.key == key; });
  keyedAnimations_.push_back({key, std::move(added), base::Clock::now()});
  damageAll();
  startKeyedLink();
}

void Layer::addTransition(const Transition& transition, const std::string& key) {
  // Taken before the one it replaces goes, so a fade cut short continues from where it was.
  std::optional<gfx::Image> before = renderBodyImage();
  std::erase_if(keyedAnimations_, [&](const KeyedAnimation& a) { return a.key == key; });
  std::erase_if(keyedTransitions_, [&](const KeyedTransition& t) { return t.key == key; });
  // Without a duration the change shows at once; what had the key is already gone and no fade is
  // stored.
  if (transition.duration() <= 0) {
    damageAll();
    return;
  }
  keyedTransitions_.push_back({key, transition, base::Clock::now(), std::move(before)});
  damageAll();
  startKeyedLink();
}

// The pointer leads into the layer's own list, so it holds only until the transitions next change.
const Transition* Layer::transitionForKey(const std::string& key) const {
  for (const auto& t : keyedTransitions_) {
    if (t.key == key) return &t.transition;
  }
  return nullptr;
}

const Layer::KeyedTransition* Layer::activeTransition() const {
  if (keyedTransitions_.empty()) return nullptr;
  const double now = base::Clock::now();
  // The newest fade still running wins. Ended ones may wait in the list for the next frame, so the
  // time is checked here as well.
  for (auto it = keyedTransitions_.rbegin(); it != keyedTransitions_.rend(); ++it) {
    if (now < it->begin + it->transition.duration()) return &*it;
  }
  return nullptr;
}

// Pictures the layer without its transform, opacity and shadow, because a fade's old picture is
// drawn inside renderMasked(), with those still to be applied around it. A fade in progress is
// part of the picture.
std::optional<gfx::Image> Layer::renderBodyImage() {
  if (bounds_.isEmpty()) return std::nullopt;
  const double scale = Screen::mainScreen()->scale();
  return gfx::ImageRenderer(bounds_.size, scale).render([&](gfx::Context& context) {
    context.translate(-bounds_.minX(), -bounds_.minY());
    renderMasked(context);
  });
}

void Layer::startKeyedLink() {
  // One link serves all the keyed animations of the layer. A layer not held by a shared_ptr gets
  // none, since the callback needs a weak reference to it.
  if (keyedLink_ || weak_from_this().expired()) return;
  // A weak reference, so that a running animation does not keep the layer alive.
  std::weak_ptr<Layer> weak = weak_from_this();
  keyedLink_ = base::DisplayLink::create([weak](base::DisplayLink& link) {
    if (auto layer = weak.lock()) {
      layer->keyedAnimationFrame();
    } else {
      link.invalidate();
    }
  });
  keyedLink_->addToRunLoop(base::RunLoop::main());
}

void Layer::keyedAnimationFrame() {
  const double now = base::Clock::now();
  bool running = false;
  std::erase_if(keyedAnimations_, [&](const KeyedAnimation& a) {
    const bool ended = now >= a.begin + a.animation.duration();
    // An ended animation that stays on the layer does not count as running, so a held end value
    // does not keep the display link going.
    running = running || !ended;
    return ended && a.animation.isRemovedOnCompletion();
  });
  std::erase_if(keyedTransitions_, [&](const KeyedTransition& t) {
    const bool ended = now >= t.begin + t.transition.duration();
    running = running || !ended;
    return ended;
  });
  // Comes after the erasing and also on the last frame, so that the final repaint shows the value
  // that remains.
  damageAll();
  if (!running && keyedLink_) {
    keyedLink_->invalidate();
    // Reset as well as stopped, because startKeyedLink() makes a new link only when there is none.
    keyedLink_.reset();
  }
}

void Layer::removeAnimationForKey(const std::string& key) {
  const size_t removed =
      std::erase_if(keyedAnimations_, [&](const KeyedAnimation& a) { return a.key == key; }) +
      std::erase_if(keyedTransitions_, [&](const KeyedTransition& t) { return t.key == key; });
  // The display link is left alone; its next frame finds out whether anything still runs and stops
  // it if not.
  if (removed) damageAll();
}

void Layer::removeAllKeyedAnimations() {
  if (keyedAnimations_.empty() && keyedTransitions_.empty()) return;
  keyedAnimations_.clear();
  keyedTransitions_.clear();
  damageAll();
}

const BasicAnimation* Layer::animationForKey(const std::string& key) const {
  for (const auto& a : keyedAnimations_) {
    if (a.key == key) return &a.animation;
  }
  return nullptr;
}

// Lists the animations first and then the transitions, each in the order they were added.
std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> keys;
  for (const auto& a : keyedAnimations_) keys.push_back(a.key);
  for (const auto& t : keyedTransitions_) keys.push_back(t.key);
  return keys;
}

// The value the keyed animations give a property now, or nothing when the model value should show.
// The loop lets later animations overwrite earlier ones, but an ended one that does not fill
// forwards leaves an earlier value standing.
std::optional<AnimationValue> Layer::keyedValue(const std::string& keyPath,
                                                const AnimationValue& model) const {
  if (keyedAnimations_.empty()) return std::nullopt;
  const double now = base::Clock::now();
  std::optional<AnimationValue> shown;
  // The latest animation of the property wins.
  for (const auto& a : keyedAnimations_) {
    const BasicAnimation& animation = a.animation;
    if (animation.keyPath() != keyPath) continue;
    const AnimationValue from = animation.fromValue().value_or(model);
    const AnimationValue to = animation.toValue().value_or(model);
    const double elapsed = now - a.begin;
    // With a duration of 0, an elapsed time of 0 already fails this test, so the division is not
    // reached. From 0 to 4 over 0.25 seconds, the value after 0.125 is 2.
    if (elapsed < animation.duration()) {
      shown = interpolateValue(from, to, std::clamp(elapsed / animation.duration(), 0.0, 1.0));
    } else if (animation.fillMode() == AnimationFillMode::kForwards) {
      shown = to;
    }
  }
  return shown;
}

gfx::Color Layer::presentedBorderColor() const {
  auto value = keyedValue(BasicAnimation::kBorderColor, borderColor_);
  auto* color = value ? std::get_if<gfx::Color>(&*value) : nullptr;
  // A value of the wrong kind, such as a number given for the colour, is ignored in favour of the
  // model.
  return color ? *color : borderColor_;
}

double Layer::presentedBorderWidth() const {
  auto value = keyedValue(BasicAnimation::kBorderWidth, borderWidth_);
  auto* width = value ? std::get_if<double>(&*value) : nullptr;
  // An animation may be given a negative width, which the setter would have clamped, so it is
  // clamped here.
  return width ? std::max(0.0, *width) : borderWidth_;
}

gfx::Transform3D Layer::transform() const {
  // A 2D transform set since keeps only the 2D form.
  if (transform3D_.affine() == transform_) return transform3D_;
  return gfx::Transform3D::fromAffine(transform_);
}

// Placement uses the 2D form alone; the 3D form is kept so that transform() can return it for as
// long as its 2D part matches.
void Layer::setTransform(const gfx::Transform3D& transform) {
  transform3D_ = transform;
  setAffineTransform(transform.affine());
}

}  // namespace ui
