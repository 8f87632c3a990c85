// A rectangle of the user interface: it owns a layer that holds its geometry and appearance, a
// list of subviews drawn in order on top of it, and answers hit tests. Views live in shared_ptr;
// a superview owns its subviews, and the back references (superview, window, controller) are weak.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/AffineTransform.h"
#include "gfx/Color.h"
#include "gfx/EdgeInsets.h"
#include "gfx/Rect.h"
#include "ui/event/Responder.h"
#include "ui/layer/Layer.h"
#include "ui/layout/ItemAttribute.h"
#include "ui/layout/LayoutAxis.h"
#include "ui/view/ConstraintMaker.h"
#include "ui/view/ViewConstraint.h"

namespace gfx {
class Context;
}

namespace ui::layout {
class LayoutGuide;
class ViewLayoutEngine;
struct ViewLayoutState;
}  // namespace ui::layout

namespace ui {

class GestureRecognizer;
class PointerInteraction;
class Window;

// How a view with drawn contents shows them when its bounds change size.
enum class ContentMode {
  kScaleToFill,
  kScaleAspectFit,
  kScaleAspectFill,
  kRedraw,
  kCenter,
  kTop,
  kBottom,
  kLeft,
  kRight,
  kTopLeft,
  kTopRight,
  kBottomLeft,
  kBottomRight,
};

// Which margins and sizes of a view follow its superview's size changes.
enum AutoresizingMask : unsigned {
  kAutoresizingNone = 0,
  kAutoresizingFlexibleLeftMargin = 1 << 0,
  kAutoresizingFlexibleWidth = 1 << 1,
  kAutoresizingFlexibleRightMargin = 1 << 2,
  kAutoresizingFlexibleTopMargin = 1 << 3,
  kAutoresizingFlexibleHeight = 1 << 4,
  kAutoresizingFlexibleBottomMargin = 1 << 5,
};

class View : public Responder, public LayerDelegate {
 public:
  // `layer` lets a subclass back itself with a kind of layer (a shape); by default a view is
  // backed by a gradient layer, which draws nothing of its own until it is given colours, so any
  // view can be coloured with a gradient.
  explicit View(const gfx::Rect& frame = {}, std::shared_ptr<Layer> layer = nullptr);
  ~View() override;

  std::shared_ptr<View> shared_from_this() {
    return std::static_pointer_cast<View>(Responder::shared_from_this());
  }
  std::shared_ptr<const View> shared_from_this() const {
    return std::static_pointer_cast<const View>(Responder::shared_from_this());
  }
  std::weak_ptr<View> weak_from_this() {
    return std::static_pointer_cast<View>(Responder::weak_from_this().lock());
  }

  const std::shared_ptr<Layer>& layer() const { return layer_; }

  // Geometry, kept in the layer. The frame is in the superview's coordinates; the bounds origin
  // is where the view's own coordinates start (a scroll offset); the centre is the frame's centre
  // in the superview; the transform turns about the centre.
  gfx::Rect frame() const { return layer_->frame(); }
  void setFrame(const gfx::Rect& frame);
  // One part of the frame at a time: each setter reads the frame (or centre), changes that part
  // and writes it back. The min setters move the origin; the max setters move it to v - width
  // (or height), so that the far edge lands on v.
  double x() const { return frame().origin.x; }
  void setX(double x);
  double y() const { return frame().origin.y; }
  void setY(double y);
  double width() const { return frame().width(); }
  void setWidth(double width);
  double height() const { return frame().height(); }
  void setHeight(double height);
  gfx::Size size() const { return frame().size; }
  void setSize(gfx::Size size);
  gfx::Point origin() const { return frame().origin; }
  void setOrigin(gfx::Point origin);
  double minX() const { return frame().minX(); }
  double minY() const { return frame().minY(); }
  double maxX() const { return frame().maxX(); }
  double maxY() const { return frame().maxY(); }
  void setMinX(double v);
  void setMinY(double v);
  void setMaxX(double v);
  void setMaxY(double v);
  const gfx::Rect& bounds() const { return layer_->bounds(); }
  void setBounds(const gfx::Rect& bounds);
  gfx::Point center() const { return layer_->position(); }
  void setCenter(gfx::Point center);
  double centerX() const { return center().x; }
  void setCenterX(double x) { setCenter({x, center().y}); }
  double centerY() const { return center().y; }
  void setCenterY(double y) { setCenter({center().x, y}); }
  const gfx::AffineTransform& transform() const { return layer_->affineTransform(); }
  void setTransform(const gfx::AffineTransform& transform);

  // Appearance, kept in the layer.
  double alpha() const { return layer_->opacity(); }
  void setAlpha(double alpha) { layer_->setOpacity(alpha); }
  bool isHidden() const { return layer_->isHidden(); }
  virtual void setHidden(bool hidden) { layer_->setHidden(hidden); }
  bool isOpaque() const { return layer_->isOpaque(); }
  void setOpaque(bool opaque) { layer_->setOpaque(opaque); }
  const std::optional<gfx::Color>& backgroundColor() const { return layer_->backgroundColor(); }
  virtual void setBackgroundColor(const std::optional<gfx::Color>& color);
  // The gradient state: colours, stop locations, and start and end points in the layer's unit
  // square. Each setter keeps its value with the view and, when the view's layer is a gradient
  // layer (every view's is unless its class backs itself with another kind), hands it to the
  // layer as well; a view with another layer only keeps it. Unset, the lists read nothing and the
  // points the origin.
  void setDy_colors(std::optional<std::vector<gfx::Color>> colors);
  std::optional<std::vector<gfx::Color>> dy_colors() const;
  void setDy_locations(std::optional<std::vector<double>> locations);
  std::optional<std::vector<double>> dy_locations() const;
  void setDy_startPoint(gfx::Point point);
  gfx::Point dy_startPoint() const;
  void setDy_endPoint(gfx::Point point);
  gfx::Point dy_endPoint() const;
  bool clipsToBounds() const { return layer_->masksToBounds(); }
  void setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
  ContentMode contentMode() const { return contentMode_; }
  virtual void setContentMode(ContentMode mode);
  // The colour controls and template images take: this view's own, else the superview's, else the
  // system blue.
  gfx::Color tintColor() const;
  void setTintColor(const std::optional<gfx::Color>& color);

  // Interaction flags, read by hit testing and touch delivery.
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
  bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
  void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }
  bool isExclusiveTouch() const { return exclusiveTouch_; }
  void setExclusiveTouch(bool exclusive) { exclusiveTouch_ = exclusive; }
  // Where a click captures the mouse again after the user released a locked pointer (a stream's
  // picture); a click anywhere else acts on what it lands on. Holds for the subviews too.
  bool capturesReleasedPointer() const { return capturesReleasedPointer_; }
  void setCapturesReleasedPointer(bool captures) { capturesReleasedPointer_ = captures; }

  int64_t tag() const { return tag_; }
  void setTag(int64_t tag) { tag_ = tag; }
  const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
  void setAccessibilityIdentifier(std::string identifier) {
    accessibilityIdentifier_ = std::move(identifier);
  }
  // Depth first, this view included; null when none matches.
  std::shared_ptr<View> viewWithTag(int64_t tag);
  std::shared_ptr<View> viewWithAccessibilityIdentifier(const std::string& identifier);

  // Tree. Adding a view removes it from its previous superview first.
  std::shared_ptr<View> superview() const;
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  std::shared_ptr<Window> window() const;
  void addSubview(const std::shared_ptr<View>& view);
  void insertSubview(const std::shared_ptr<View>& view, size_t index);
  void insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
  void insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
  void bringSubviewToFront(const std::shared_ptr<View>& view);
  void sendSubviewToBack(const std::shared_ptr<View>& view);
  void exchangeSubviews(size_t index1, size_t index2);
  void removeFromSuperview();
  bool isDescendantOfView(const View* view) const;

  // Hooks around tree changes, for subclasses. The new superview is null also while it is still
  // being constructed.
  virtual void willMoveToSuperview(const std::shared_ptr<View>& /*newSuperview*/) {}
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(const std::shared_ptr<Window>& /*newWindow*/) {}
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(const std::shared_ptr<View>& /*subview*/) {}
  virtual void willRemoveSubview(const std::shared_ptr<View>& /*subview*/) {}

  // The controller whose root view this is; set by the controller, which is a responder and
  // comes next in the chain.
  std::shared_ptr<Responder> viewController() const { return viewController_.lock(); }
  void setViewController(const std::shared_ptr<Responder>& controller) {
    viewController_ = controller;
  }

  // Responder chain: the controller when there is one, else the superview.
  std::shared_ptr<Responder> nextResponder() const override;

  // Hit testing, in this view's bounds coordinates. hitTest() skips hidden, nearly transparent
  // (alpha below 0.01) and non-interactive views and asks subviews front to back.
  virtual bool pointInside(gfx::Point point, const Event* event);
  virtual std::shared_ptr<View> hitTest(gfx::Point point, const Event* event);

  // Conversion between this view's bounds coordinates and another's; a null view means the
  // window's coordinates (or, outside a window, the space the topmost superview is placed in).
  gfx::Point convertPoint(gfx::Point point, const View* to) const;
  gfx::Point convertPointFrom(gfx::Point point, const View* from) const;
  gfx::Rect convertRect(const gfx::Rect& rect, const View* to) const;
  gfx::Rect convertRectFrom(const gfx::Rect& rect, const View* from) const;

  // Gesture recognizers see this view's touches first. Attaching is defined with
  // GestureRecognizer, which also records the view it belongs to.
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
    return gestureRecognizers_;
  }
  void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
  void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
  // Asked before one of this view's recognizers begins (or recognizes); false makes it fail.
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer& /*recognizer*/) { return true; }
  // Asked before a recognizer of an enclosing view (a scroll view's drag) begins on touches that
  // landed on this view; false makes it fail, so this view keeps the touches (a slider keeps its
  // sideways drags).
  virtual bool enclosingGestureRecognizerShouldBegin(GestureRecognizer& /*recognizer*/) {
    return true;
  }

  // Pointer interactions: asked, as the pointer hovers over this view, for the region it is in
  // and how the pointer looks there.
  const std::vector<std::shared_ptr<PointerInteraction>>& interactions() const {
    return interactions_;
  }
  void addInteraction(const std::shared_ptr<PointerInteraction>& interaction);
  void removeInteraction(const std::shared_ptr<PointerInteraction>& interaction);

  // Layout. setNeedsLayout() marks the view; the next layoutIfNeeded() here or above (the window
  // runs one before every render) calls layoutSubviews() on every marked view, parents first.
  virtual void layoutSubviews() {}
  void setNeedsLayout();
  void layoutIfNeeded();
  bool needsLayout() const { return needsLayout_; }
  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
  // Whether subviews follow this view's size changes by their autoresizing masks.
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }

  // The natural size of the content; kNoIntrinsicMetric on a side that has none. A subclass
  // calls invalidateIntrinsicContentSize() when it changes, so that constraints follow.
  static constexpr double kNoIntrinsicMetric = -1;
  virtual gfx::Size intrinsicContentSize() const;
  void invalidateIntrinsicContentSize();
  // How strongly the view resists growing past (hugging) or shrinking below (compression
  // resistance) its intrinsic size on an axis; 250 and 750 unless set.
  double contentHuggingPriority(layout::LayoutAxis axis) const;
  void setContentHuggingPriority(double priority, layout::LayoutAxis axis);
  double compressionResistancePriority(layout::LayoutAxis axis) const;
  void setCompressionResistancePriority(double priority, layout::LayoutAxis axis);
  // The size the view would like within `size`; by default its current size.
  virtual gfx::Size sizeThatFits(gfx::Size size) const;
  void sizeToFit();

  // How far the window's unsafe edges (notches, bars) reach into this view, in its coordinates.
  // Set on the window; derived for every view below it.
  gfx::EdgeInsets safeAreaInsets() const { return safeAreaInsets_; }
  // Called when the insets change; by default marks the view for layout.
  virtual void safeAreaInsetsDidChange() { setNeedsLayout(); }

  // Constraints (see ui/view/ConstraintMaker.h). makeConstraints() runs `build` with a maker
  // for this view and installs what it describes on the nearest common ancestor of the views
  // involved; the view then takes its frame from constraints, not from its autoresizing mask.
  // updateConstraints() changes the constant of a constraint this view's builder installed
  // where one differs only in that; remakeConstraints() uninstalls them all first.
  using ConstraintBuilder = std::function<void(layout::ConstraintMaker&)>;
  std::vector<std::shared_ptr<layout::ViewConstraint>> makeConstraints(
      const ConstraintBuilder& build);
  std::vector<std::shared_ptr<layout::ViewConstraint>> updateConstraints(
      const ConstraintBuilder& build);
  std::vector<std::shared_ptr<layout::ViewConstraint>> remakeConstraints(
      const ConstraintBuilder& build);
  // This view's attributes, to tie other views to.
  layout::ItemAnchors anchors() { return layout::ItemAnchors::of(layoutItem()); }
  // The view's edges inset by its safe-area insets, following them as they change.
  std::shared_ptr<layout::LayoutGuide> safeAreaLayoutGuide();
  std::shared_ptr<layout::LayoutItem> layoutItem();
  // Whether a constraint that mentions the view holds it at its current (autoresized) frame.
  // The builder turns this off for the view it makes constraints for.
  bool translatesAutoresizingMaskIntoConstraints() const;
  void setTranslatesAutoresizingMaskIntoConstraints(bool translates);
  // Marks the view so that the next layout first calls updateConstraintsForLayout() on it
  // (subviews before superviews); updateConstraintsIfNeeded() does that now for this subtree.
  void setNeedsUpdateConstraints();
  bool needsUpdateConstraints() const { return needsUpdateConstraints_; }
  void updateConstraintsIfNeeded();
  // Where a subclass adjusts its constraints in one place.
  virtual void updateConstraintsForLayout() {}

  // Animations: the animatable properties (frame, bounds, centre, transform, alpha, background
  // colour, the layer's corner radius) that `changes` sets move to their new values over
  // `duration` on the run loop, after `delay`. The model values are final at once; the layer
  // draws the moving ones. `options` are AnimationOptions (ui/view/ViewAnimation.h). `completion`
  // runs once, with false when a later change took over a property first. Without a duration
  // and delay the changes apply at once and the completion follows on the next run-loop turn.
  static void animate(double duration, const std::function<void()>& changes,
                      std::function<void(bool finished)> completion = nullptr);
  static void animate(double duration, double delay, unsigned options,
                      const std::function<void()>& changes,
                      std::function<void(bool finished)> completion = nullptr);
  // A damped spring: below a damping ratio of 1 it overshoots; the initial velocity is in whole
  // distances per second. It settles by the end of `duration`.
  static void animateWithSpring(double duration, double delay, double dampingRatio,
                                double initialVelocity, unsigned options,
                                const std::function<void()>& changes,
                                std::function<void(bool finished)> completion = nullptr);
  static void performWithoutAnimation(const std::function<void()>& changes);
  // Stops this view's animations where their model values are; completions get false.
  void removeAllAnimations();

  // Custom drawing: overrides draw in bounds coordinates; the result is kept until
  // setNeedsDisplay(). The base body draws nothing, and overrides need not call it.
  virtual void draw(gfx::Context& context, const gfx::Rect& rect);
  void setNeedsDisplay();
  void setNeedsDisplayInRect(const gfx::Rect& rect);
  virtual void tintColorDidChange() {}

 protected:
  std::shared_ptr<Window> responderWindow() const override { return window(); }

  // For subclasses that draw only in some configurations; the base draw() switches it off.
  void setDrawsContents(bool draws);

  // Re-derives safeAreaInsets() from the superview and passes changes down the tree.
  void updateSafeAreaInsets();
  void setSafeAreaInsetsDirectly(const gfx::EdgeInsets& insets);

 private:
  friend class Window;
  friend class layout::ConstraintMaker;
  friend class layout::ViewLayoutEngine;

  layout::ViewLayoutState& layoutState();
  std::vector<std::shared_ptr<layout::ViewConstraint>> buildConstraints(
      const ConstraintBuilder& build, layout::ConstraintMaker::Mode mode);

  void drawLayer(Layer& layer, gfx::Context& context, const gfx::Rect& dirty) override;
  bool drawsLayerContents() const override { return drawsContents_; }

  void insertSubviewAt(const std::shared_ptr<View>& view, size_t index);
  void detachFromSuperview();
  void setWindowRecursively(const std::shared_ptr<Window>& window);
  void notifyTintChange();
  void markSubtreeNeedsLayout();
  void layoutSubtreeIfNeeded();
  // Called after the bounds size changes, to resize subviews and mark the view.
  void boundsSizeChanged(gfx::Size oldSize);
  void resizeWithOldSuperviewSize(gfx::Size oldSize);
  void geometryChanged(gfx::Size oldSize);

  std::shared_ptr<Layer> layer_;
  // Raw, so that a view can build its subviews in its constructor, before any shared_ptr owns it;
  // a superview clears it in its subviews when it goes.
  View* superview_ = nullptr;
  std::weak_ptr<Window> window_;
  std::weak_ptr<Responder> viewController_;
  std::vector<std::shared_ptr<View>> subviews_;
  std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers_;
  std::vector<std::shared_ptr<PointerInteraction>> interactions_;

  ContentMode contentMode_ = ContentMode::kScaleToFill;
  std::optional<gfx::Color> tintColor_;
  bool userInteractionEnabled_ = true;
  bool multipleTouchEnabled_ = false;
  bool exclusiveTouch_ = false;
  bool capturesReleasedPointer_ = false;
  int64_t tag_ = 0;
  std::string accessibilityIdentifier_;

  bool needsLayout_ = true;
  bool subtreeNeedsLayout_ = false;
  unsigned autoresizingMask_ = kAutoresizingNone;
  bool autoresizesSubviews_ = true;
  gfx::EdgeInsets safeAreaInsets_;
  bool needsUpdateConstraints_ = false;
  bool subtreeNeedsUpdateConstraints_ = false;
  // Constraint bookkeeping, made for views that take part.
  std::unique_ptr<layout::ViewLayoutState> layoutState_;
  // Cleared the first time the base draw() runs: such a view keeps no backing store.
  bool drawsContents_ = true;
  bool isWindow_ = false;
};

}  // namespace ui
