// A node of the retained drawing tree. A layer has a rectangle of its own (bounds) placed in its
// superlayer by position, anchor point and transform, draws a background, cached contents, its
// sublayers (by z position, then order) and a border, and may be faded, clipped, masked and
// shadowed. Every change that alters what is on screen reports the affected area to the root, so
// the window repaints only that.
//
// Contents come from an image or from the delegate (a view) drawing into a backing store; the
// backing store is redrawn only after setNeedsDisplay(), which is what makes repaints cheap.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gfx/AffineTransform.h"
#include "gfx/Color.h"
#include "gfx/Image.h"
#include "gfx/Path.h"
#include "gfx/Rect.h"
#include "gfx/Transform3D.h"
#include "ui/layer/BasicAnimation.h"
#include "ui/layer/Transition.h"

namespace base {
class DisplayLink;
}

namespace gfx {
class Context;
}

namespace ui {

class Layer;

// Where a layer's contents image sits in its bounds. Directions are as seen on screen.
enum class ContentsGravity {
  kResize,
  kResizeAspect,
  kResizeAspectFill,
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

// The rectangle an item of `size` takes in `bounds` under `gravity`.
gfx::Rect rectForGravity(ContentsGravity gravity, gfx::Size size, const gfx::Rect& bounds);

class LayerDelegate {
 public:
  virtual ~LayerDelegate() = default;
  // Draws the layer's contents in its bounds coordinates; `dirty` is the part that must be drawn.
  virtual void drawLayer(Layer& layer, gfx::Context& context, const gfx::Rect& dirty) = 0;
  // Whether drawLayer() draws anything; layers of delegates that do not keep no backing store.
  virtual bool drawsLayerContents() const = 0;
};

class Layer : public std::enable_shared_from_this<Layer> {
 public:
  Layer() = default;
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;
  virtual ~Layer();

  // Geometry. frame() is the bounding box, in superlayer coordinates, of the transformed bounds.
  const gfx::Rect& bounds() const { return bounds_; }
  void setBounds(const gfx::Rect& bounds);
  gfx::Point position() const { return position_; }
  void setPosition(gfx::Point position);
  // In unit coordinates of the bounds: (0.5, 0.5) is the centre, about which transforms turn.
  gfx::Point anchorPoint() const { return anchorPoint_; }
  void setAnchorPoint(gfx::Point anchor);
  const gfx::AffineTransform& affineTransform() const { return transform_; }
  void setAffineTransform(const gfx::AffineTransform& transform);
  // The full 4x4 transform. Only its 2D part (the affine transform) is drawn; the rest, the
  // perspective term included, is kept as set and read back.
  gfx::Transform3D transform() const;
  void setTransform(const gfx::Transform3D& transform);
  // The transform read and written by component: "transform.rotation[.x|.y|.z]" ("transform.
  // rotation" is z), "transform.scale[.x|.y|.z]" ("transform.scale" reads the mean of the three
  // and sets all three) and "transform.translation.{x,y,z}". The 4x4 is decomposed and composed
  // again with one component changed. An unknown key path reads empty and sets nothing.
  std::optional<double> transformValue(std::string_view keyPath) const;
  bool setTransformValue(std::string_view keyPath, double value);
  double transformRotation() const;
  void setTransformRotation(double v);
  double transformRotationX() const;
  void setTransformRotationX(double v);
  double transformRotationY() const;
  void setTransformRotationY(double v);
  double transformRotationZ() const;
  void setTransformRotationZ(double v);
  double transformScale() const;
  void setTransformScale(double v);
  double transformScaleX() const;
  void setTransformScaleX(double v);
  double transformScaleY() const;
  void setTransformScaleY(double v);
  double transformScaleZ() const;
  void setTransformScaleZ(double v);
  double transformTranslationX() const;
  void setTransformTranslationX(double v);
  double transformTranslationY() const;
  void setTransformTranslationY(double v);
  double transformTranslationZ() const;
  void setTransformTranslationZ(double v);
  // The perspective term (m34); the setter changes only that entry.
  double transformDepth() const;
  void setTransformDepth(double v);
  gfx::Rect frame() const;
  // Sets bounds size and position so that the untransformed layer covers `frame`.
  void setFrame(const gfx::Rect& frame);
  // One part of the frame at a time, each read from the frame and written back through
  // setFrame(). The right and bottom setters move the origin so that that edge lands on v; the
  // centre setters keep the size.
  double left() const { return frame().origin.x; }
  void setLeft(double v);
  double top() const { return frame().origin.y; }
  void setTop(double v);
  double right() const { return frame().maxX(); }
  void setRight(double v);
  double bottom() const { return frame().maxY(); }
  void setBottom(double v);
  double width() const { return frame().width(); }
  void setWidth(double v);
  double height() const { return frame().height(); }
  void setHeight(double v);
  gfx::Point center() const { return frame().center(); }
  void setCenter(gfx::Point v);
  double centerX() const { return frame().midX(); }
  void setCenterX(double v);
  double centerY() const { return frame().midY(); }
  void setCenterY(double v);
  gfx::Point origin() const { return frame().origin; }
  void setOrigin(gfx::Point v);
  gfx::Size frameSize() const { return frame().size; }
  void setFrameSize(gfx::Size v);
  double zPosition() const { return zPosition_; }
  void setZPosition(double z);

  // Appearance.
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  double opacity() const { return opacity_; }
  void setOpacity(double opacity);
  // A promise that the layer fills its bounds with opaque pixels; kept for callers that ask.
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }
  const std::optional<gfx::Color>& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const std::optional<gfx::Color>& color);
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double radius);
  // The corners (gfx::kCorner… flags) that cornerRadius rounds, all by default; the others stay
  // square in the fill, the clipping, the border and so the shadow.
  unsigned maskedCorners() const { return maskedCorners_; }
  void setMaskedCorners(unsigned corners);
  // Clips contents and sublayers to the (rounded) bounds.
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool masks);
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double width);
  const gfx::Color& borderColor() const { return borderColor_; }
  void setBorderColor(const gfx::Color& color);

  // The shadow is cast by the layer's drawn pixels (after its clipping and mask), or by shadowPath
  // when one is set; it is not clipped by masksToBounds.
  const gfx::Color& shadowColor() const { return shadowColor_; }
  void setShadowColor(const gfx::Color& color);
  double shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(double opacity);
  gfx::Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(gfx::Size offset);
  double shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(double radius);
  const std::optional<gfx::Path>& shadowPath() const { return shadowPath_; }
  void setShadowPath(const std::optional<gfx::Path>& path);
  // Stored only: drawing at the screen's scale gives the same picture either way.
  bool shouldRasterize() const { return shouldRasterize_; }
  void setShouldRasterize(bool rasterize) { shouldRasterize_ = rasterize; }
  double rasterizationScale() const { return rasterizationScale_; }
  void setRasterizationScale(double scale) { rasterizationScale_ = scale; }

  // Contents.
  const std::optional<gfx::Image>& contents() const { return contents_; }
  void setContents(const std::optional<gfx::Image>& image);
  ContentsGravity contentsGravity() const { return contentsGravity_; }
  void setContentsGravity(ContentsGravity gravity);
  // Pixels per point of the backing store the delegate draws into.
  double contentsScale() const { return contentsScale_; }
  void setContentsScale(double scale);

  // Only the mask's alpha counts: the layer shows where the mask is opaque. The mask is placed in
  // this layer's bounds coordinates and has no superlayer.
  const std::shared_ptr<Layer>& mask() const { return mask_; }
  void setMask(std::shared_ptr<Layer> mask);

  LayerDelegate* delegate() const { return delegate_; }
  // The delegate must outlive its use here or clear itself (views do, on destruction).
  void setDelegate(LayerDelegate* delegate);

  // Tree.
  const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
  std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }
  // Each of these first removes the layer from its current superlayer.
  void addSublayer(const std::shared_ptr<Layer>& layer);
  void insertSublayer(const std::shared_ptr<Layer>& layer, size_t index);
  void insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling);
  void insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling);
  void removeFromSuperlayer();
  bool isDescendantOf(const Layer* ancestor) const;

  // Drawing.
  void setNeedsDisplay();
  void setNeedsDisplayInRect(const gfx::Rect& rect);
  bool needsDisplay() const { return !dirtyContents_.isNull(); }
  // Redraws the backing store of this layer and its sublayers where it was marked.
  void displayIfNeeded();
  // Draws this layer and its sublayers as they appear in the superlayer's coordinates.
  void render(gfx::Context& context);

  // Coordinates. A null layer means the space the root of this layer's tree is placed in.
  gfx::AffineTransform transformToSuperlayer() const;
  gfx::AffineTransform transformToRootSpace() const;
  gfx::Point convertPoint(gfx::Point point, const Layer* to) const;
  gfx::Point convertPointFrom(gfx::Point point, const Layer* from) const;
  gfx::Rect convertRect(const gfx::Rect& rect, const Layer* to) const;
  gfx::Rect convertRectFrom(const gfx::Rect& rect, const Layer* from) const;
  bool containsPoint(gfx::Point point) const { return bounds_.contains(point); }

  // The properties animations change. While one runs, the layer draws a presentation value in
  // place of the model value; geometry queries, conversions and hit tests keep to the model.
  enum AnimatableProperty : unsigned {
    kAnimatableBounds = 1u << 0,
    kAnimatablePosition = 1u << 1,
    kAnimatableTransform = 1u << 2,
    kAnimatableOpacity = 1u << 3,
    kAnimatableBackgroundColor = 1u << 4,
    kAnimatableCornerRadius = 1u << 5,
  };
  struct AnimatableValues {
    gfx::Rect bounds;
    gfx::Point position;
    gfx::AffineTransform transform;
    double opacity = 1;
    std::optional<gfx::Color> backgroundColor;
    double cornerRadius = 0;
  };
  AnimatableValues modelValues() const;
  // What is drawn: the model values with the presentation values in place.
  AnimatableValues presentationValues() const;
  gfx::Rect presentationFrame() const;
  unsigned presentationMask() const { return presentationMask_; }
  // Draws `values` in place of the model for the properties in `mask`; 0 shows the model again.
  void setPresentationValues(unsigned mask, const AnimatableValues& values);

  // Told before an animatable model value changes (not when it is set to what it already is),
  // so that the animation system can record the old value.
  using AnimatableChangeObserver = void (*)(Layer& layer, AnimatableProperty property);
  static void setAnimatableChangeObserver(AnimatableChangeObserver observer);

  // Keyed animations (BasicAnimation). Adding one under a key already in use replaces that one.
  // The animation starts at once; the layer repaints on the main run loop while it runs.
  void addAnimation(const BasicAnimation& animation, const std::string& key);
  // Transitions share the animations' keys: adding either under a key replaces whichever was
  // there, and the removals and the key list cover both. The old picture is what the layer shows
  // as the transition is added (a running fade included), rasterised at the screen's scale.
  void addTransition(const Transition& transition, const std::string& key);
  const Transition* transitionForKey(const std::string& key) const;
  void removeAnimationForKey(const std::string& key);
  void removeAllKeyedAnimations();
  const BasicAnimation* animationForKey(const std::string& key) const;
  std::vector<std::string> animationKeys() const;
  // The border as drawn now: the model value, or a keyed animation's value in its place.
  gfx::Color presentedBorderColor() const;
  double presentedBorderWidth() const;

  // Damage: a root layer with a handler receives, in its superlayer space, every area whose
  // pixels may have changed.
  void setDamageHandler(std::function<void(const gfx::Rect&)> handler);
  // Everything this layer and its sublayers may paint, in this layer's coordinates.
  gfx::Rect visualExtent() const;

  // How many layers this thread has drawn so far; the window reports per-render counts from it.
  static size_t layersRendered();

 protected:
  // Reports `rect` (in this layer's coordinates) as changed.
  void damage(const gfx::Rect& rect);
  // Reports the whole area the layer paints.
  void damageAll();
  // Runs `change`, reporting the painted area before and after it. Whatever changes
  // contentExtent() must go through here.
  void changeGeometry(const std::function<void()>& change);
  // Draws what the layer shows between its background and its sublayers, in bounds coordinates:
  // the contents image and the delegate's cached drawing. Kinds of layer add their own.
  virtual void drawOwnContent(gfx::Context& context);
  // What drawOwnContent() may paint, in bounds coordinates (a shape's stroke reaches past them).
  virtual gfx::Rect contentExtent() const { return bounds_; }

  gfx::Path boundsPath() const;
  // `rect` with the masked corners rounded by `radius`.
  gfx::Path cornerPath(const gfx::Rect& rect, double radius) const;

 private:
  // What the layer paints apart from its shadow.
  gfx::Rect bodyExtent() const;
  void renderPlaced(gfx::Context& context);
  // Exchanges the presentation values with the model ones; twice restores them.
  void swapPresentation();
  // Where the layer paints in its superlayer, as the model and as presented.
  gfx::Rect placedExtent() const;
  gfx::Rect presentedPlacedExtent() const;
  void willChange(AnimatableProperty property);
  gfx::Rect shadowExtent(const gfx::Rect& body) const;
  const Layer* root() const;
  // Forgets the extents of this layer and its ancestors.
  void extentChanged();
  bool isDamageTracked() const;
  void damageInSuperlayer(const gfx::Rect& rect) const;
  void removeSublayer(const Layer* layer);
  void renderContent(gfx::Context& context);
  void renderMasked(gfx::Context& context);
  void renderWithShadow(gfx::Context& context);

  gfx::Rect bounds_;
  gfx::Point position_;
  gfx::Point anchorPoint_{0.5, 0.5};
  gfx::AffineTransform transform_;
  double zPosition_ = 0;

  bool hidden_ = false;
  gfx::Transform3D transform3D_;
  bool shouldRasterize_ = false;
  double rasterizationScale_ = 1;
  double opacity_ = 1;
  bool opaque_ = false;
  std::optional<gfx::Color> backgroundColor_;
  double cornerRadius_ = 0;
  unsigned maskedCorners_ = gfx::kCornerAll;
  bool masksToBounds_ = false;
  double borderWidth_ = 0;
  gfx::Color borderColor_ = gfx::Color::kBlack;
  gfx::Color shadowColor_ = gfx::Color::kBlack;
  double shadowOpacity_ = 0;
  gfx::Size shadowOffset_{0, -3};
  double shadowRadius_ = 3;
  std::optional<gfx::Path> shadowPath_;

  std::optional<gfx::Image> contents_;
  ContentsGravity contentsGravity_ = ContentsGravity::kResize;
  double contentsScale_ = 1;
  std::shared_ptr<Layer> mask_;
  Layer* maskOwner_ = nullptr;

  LayerDelegate* delegate_ = nullptr;
  std::weak_ptr<Layer> superlayer_;
  std::vector<std::shared_ptr<Layer>> sublayers_;
  std::function<void(const gfx::Rect&)> damageHandler_;
  struct ShadowBlur {
    int width, height;
    double sigma;
    std::vector<uint8_t> input, blurred;
  };
  static constexpr size_t kShadowBlursKept = 2;
  std::unique_ptr<std::deque<ShadowBlur>> shadowBlurs_;
  mutable gfx::Rect extent_;
  mutable bool extentValid_ = false;
  mutable const Layer* root_ = nullptr;
  mutable uint64_t rootEpoch_ = 0;

  struct KeyedAnimation {
    std::string key;
    BasicAnimation animation;
    double begin;
  };
  // The value `keyPath` is drawn with, given its model value.
  std::optional<AnimationValue> keyedValue(const std::string& keyPath,
                                           const AnimationValue& model) const;
  void keyedAnimationFrame();
  void startKeyedLink();

  struct KeyedTransition {
    std::string key;
    Transition transition;
    double begin;
    std::optional<gfx::Image> before;
  };
  // The running transition drawn now (the latest added), if any.
  const KeyedTransition* activeTransition() const;
  // What the layer draws in its bounds, without its placement, opacity or shadow.
  std::optional<gfx::Image> renderBodyImage();
  void renderMaskedNow(gfx::Context& context);
  std::vector<KeyedTransition> keyedTransitions_;

  std::vector<KeyedAnimation> keyedAnimations_;
  std::shared_ptr<base::DisplayLink> keyedLink_;

  unsigned presentationMask_ = 0;
  std::unique_ptr<AnimatableValues> presentation_;

  // The delegate's drawing, cached; redrawn where dirtyContents_ says.
  std::optional<gfx::Image> backingStore_;
  gfx::Rect dirtyContents_ = gfx::Rect::null();
};

}  // namespace ui
