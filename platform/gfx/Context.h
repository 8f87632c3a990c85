// A drawing context over a Cairo target: the state (colours, line style, alpha, blend mode,
// transform, clip) is saved and restored as a unit, and coordinates are points in the user space
// the transform defines. Views draw through it; ImageRenderer makes one for an offscreen image.
#pragma once

#include <cairo.h>

#include <vector>

#include "gfx/AffineTransform.h"
#include "gfx/BlendMode.h"
#include "gfx/Color.h"
#include "gfx/Gradient.h"
#include "gfx/Image.h"
#include "gfx/Path.h"
#include "gfx/Rect.h"

namespace gfx {

class TextLayout;

enum class LineJoin { kMiter, kRound, kBevel };
enum class LineCap { kButt, kRound, kSquare };

struct ImageDrawOptions {
  BlendMode blendMode = BlendMode::kNormal;
  double alpha = 1;  // multiplied with the context's alpha
  // Template images are drawn as this colour wherever they have coverage; other images ignore
  // it, and a template image drawn without a tint shows its own pixels.
  std::optional<Color> tint;
};

class Context {
 public:
  // Draws through `cr`, keeping a reference to it for the context's life.
  explicit Context(cairo_t* cr);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  cairo_t* cairo() const { return cr_; }

  // Saves or restores every piece of state below, the transform and the clip included.
  // Unbalanced restores are ignored.
  void save();
  void restore();

  void translate(double dx, double dy);
  void scale(double sx, double sy);
  void rotate(double angle);
  void concat(const AffineTransform& t);
  // User space to device pixels.
  AffineTransform transform() const;

  void setFillColor(const Color& c) { state_.fill = c; }
  void setStrokeColor(const Color& c) { state_.stroke = c; }
  const Color& fillColor() const { return state_.fill; }
  const Color& strokeColor() const { return state_.stroke; }
  void setLineWidth(double width);
  void setLineJoin(LineJoin join);
  void setLineCap(LineCap cap);
  void setMiterLimit(double limit);
  // Dash lengths alternate on and off; an empty list draws solid lines.
  void setLineDash(double phase, const std::vector<double>& lengths);
  // Applies to everything drawn afterwards, on top of each colour's own alpha.
  void setAlpha(double alpha);
  double alpha() const { return state_.alpha; }
  void setBlendMode(BlendMode mode) { state_.blend = mode; }
  BlendMode blendMode() const { return state_.blend; }
  void setAntialias(bool on);

  void fillRect(const Rect& r);
  void strokeRect(const Rect& r);
  // Makes the rectangle fully transparent, whatever the blend mode.
  void clearRect(const Rect& r);
  void fillEllipse(const Rect& r);
  void strokeEllipse(const Rect& r);
  // Fills with the path's own fill rule.
  void fillPath(const Path& path);
  void strokePath(const Path& path);

  // Narrows the clip to the inside of the path (by its fill rule) or the rectangle.
  void clip(const Path& path);
  void clipToRect(const Rect& r);
  // The clip's bounding box in user space.
  Rect clipBounds() const;

  // Fills the clip with the gradient running from `start` to `end`. Beyond the ends nothing is
  // painted unless extended, which continues the end colours.
  void drawLinearGradient(const Gradient& gradient, Point start, Point end,
                          bool extendBeforeStart = false, bool extendAfterEnd = false);
  // Stretches the image (its first frame) over the rectangle.
  void drawImage(const Image& image, const Rect& rect, const ImageDrawOptions& options = {});
  void drawText(const TextLayout& layout, Point origin);

 private:
  struct State {
    Color fill = Color::kBlack;
    Color stroke = Color::kBlack;
    double alpha = 1;
    BlendMode blend = BlendMode::kNormal;
  };

  void setPath(const Path& path);
  void setSource(const Color& c);
  // Fills the current path with the current source under the blend mode.
  void fillCurrent(FillRule rule);

  cairo_t* cr_;
  State state_;
  std::vector<State> saved_;
};

}  // namespace gfx
