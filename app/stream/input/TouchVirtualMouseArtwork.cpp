/*
 * Draws the pieces of an on-screen mouse: its body, buttons, scroll strip, ball, close mark and
 * cursor arrow. The geometry is mostly fixed numbers in view points, with the larger bodies parsed
 * from path strings. Those bodies go through TouchVirtualMouseBodyPainter, which renders their
 * coverage into three masks and then lays colours through them, so a change of pressed state needs
 * no new masks. State setters just record the state and ask for a redraw; draw() picks the look
 * from it. The simpler views paint straight into the context.
 */
#include "stream/input/TouchVirtualMouseArtwork.h"

#include <cmath>
#include <string_view>

#include "gfx/Context.h"
#include "stream/input/AndroidPath.h"

namespace farview {
namespace {

using namespace virtual_mouse_palette;

// The body is 108 wide and 51 high, with a notch in its top edge from x 42 to 66 and 13 deep. The
// run up to y -28.2 and back stays on x 108, so it encloses no area and adds nothing to the fill.
constexpr std::string_view kMoveAreaBody =
    "M0,21V0H42V7C42,10.31 44.69,13 48,13H60C63.31,13 66,10.31 66,7V0H108V-28.2C108,-28.13 "
    "108,-28.07 108,-28V21C108,37.57 94.57,51 78,51H30C13.43,51 0,37.57 0,21Z";
constexpr std::string_view kLeftButtonBody =
    "M0,40C0,17.909 17.909,0 40,0H55V13H48C44.686,13 42,15.686 42,19V39C42,42.314 44.686,45 "
    "48,45H55V57H48C44.686,57 42,59.686 42,63V70H0V40Z";
// The left body mirrored across its 55-point width: an x there becomes 55 - x here, so 40 turns
// into 15 and 42 into 13. A change to one needs the same change in the other.
constexpr std::string_view kRightButtonBody =
    "M55,40C55,17.909 37.091,0 15,0H0V13H7C10.314,13 13,15.686 13,19V39C13,42.314 10.314,45 "
    "7,45H0V57H7C10.314,57 13,59.686 13,63V70H55V40Z";
// With a 2-point pen, the line at x 54 covers 53 to 55 and ends flush with the body's edge; the
// one at y 69 does the same at the bottom, 70. The right-hand lines are the mirror image.
constexpr std::string_view kLeftLines[] = {"M54,1V11", "M41,69L1,69", "M54,46V56"};
constexpr std::string_view kRightLines[] = {"M1,1V11", "M54,69L14,69", "M1,46V56"};

// The white band is 5 pt wide and the grey 4 pt, centred on the edge: clipped to the body, a
// 2-pt grey border with a 0.5-pt white line inside it.
constexpr double kWhiteOutlineWidth = 5;
constexpr double kGrayOutlineWidth = 4;

// Leaves its colour, width and join set on the context, so callers restore the state or throw the
// context away. Direct painting and mask rendering both stroke through here, which keeps their
// bands alike.
void strokeOutline(gfx::Context& context, const TouchVirtualMouseOutline& outline,
                   const gfx::Color& color) {
  context.setStrokeColor(color);
  context.setLineWidth(outline.lineWidth);
  context.setLineJoin(gfx::LineJoin::kMiter);
  context.strokePath(outline.path);
}

// A body filled in its look's blue, with its bands painted inside it.
void drawBody(gfx::Context& context, const gfx::Path& body, bool pressed,
              const TouchVirtualMouseOutline& white, const TouchVirtualMouseOutline& grey) {
  context.setFillColor(pressed ? kPressedBlue : kIdleBlue);
  context.fillPath(body);
  // The clip has to be undone before returning, because the shape button strokes further lines on
  // the same context. Within it, grey must follow white: it covers the outer 2 of the 2.5 points
  // of white that survive the clip.
  context.save();
  context.clip(body);
  if (!pressed) strokeOutline(context, white, gfx::Color::kWhite);
  strokeOutline(context, grey, kBorderGrey);
  context.restore();
}

// The scroll strip and the middle button share a frame: an inner rounded face with a white
// hairline when idle, the whole outer face blue when pressed, and a grey border.
void drawRoundedFace(gfx::Context& context, const gfx::Rect& inner, const gfx::Rect& outer,
                     bool pressed) {
  // The numbers fit the callers' rectangles, where inner lies 1.25 inside outer, so radius 7 -
  // 1.25 = 5.75 keeps the corners concentric. The grey border covers 0 to 2 from the view's edge
  // and the white hairline 2 to 2.5, so they meet without a gap.
  gfx::Path innerPath = gfx::Path::roundedRect(inner, 5.75);
  gfx::Path outerPath = gfx::Path::roundedRect(outer, 7);
  if (pressed) {
    context.setFillColor(kPressedBlue);
    context.fillPath(outerPath);
  } else {
    context.setFillColor(kIdleBlue);
    context.fillPath(innerPath);
    context.setStrokeColor(gfx::Color::kWhite);
    context.setLineWidth(0.5);
    context.strokePath(innerPath);
  }
  // Stroked last in both looks, since half of the border's width lies over the face.
  context.setStrokeColor(kBorderGrey);
  context.setLineWidth(2);
  context.strokePath(outerPath);
}

// Closing joins the last point to the first, so callers do not repeat the starting point.
gfx::Path polygon(std::initializer_list<gfx::Point> points) {
  gfx::Path path;
  bool first = true;
  for (gfx::Point p : points) {
    if (first) {
      path.moveTo(p);
      first = false;
    } else {
      path.lineTo(p);
    }
  }
  path.close();
  return path;
}

// Cairo's own line style and precision, which a fresh context starts with.
constexpr double kDefaultMiterLimit = 10;
constexpr double kDefaultTolerance = 0.1;
// Larger pieces than this are painted directly rather than kept.
constexpr double kMaxMaskSide = 4096;

// Pixels outside the artwork must stay transparent, so that what lies behind the view shows around
// its curves.
void prepareArtworkView(ui::View& view) {
  view.setBackgroundColor(gfx::Color::kClear);
  view.setOpaque(false);
}

}  // namespace

TouchVirtualMouseBodyPainter::~TouchVirtualMouseBodyPainter() { release(); }

// The painter owns its masks. Clearing the slots makes a second call harmless, and an empty first
// slot is what tells paint() to render again.
void TouchVirtualMouseBodyPainter::release() {
  for (cairo_surface_t*& mask : masks_) {
    if (mask) cairo_surface_destroy(mask);
    mask = nullptr;
  }
}

void TouchVirtualMouseBodyPainter::paint(gfx::Context& context, const gfx::Rect& bounds,
                                         bool pressed, const Shapes& shapes) {
  cairo_t* cr = context.cairo();
  // Decides first whether masks can stand in for direct drawing. A rotated or flipped transform,
  // partial alpha, another blend mode or a changed line style sends the call to drawBody()
  // instead.
  const gfx::AffineTransform m = context.transform();
  // The kept coverage was rendered by a context like a fresh one, on an upright pixel grid.
  const bool plain = m.b == 0 && m.c == 0 && m.a > 0 && m.d > 0 && context.alpha() == 1 &&
                     context.blendMode() == gfx::BlendMode::kNormal &&
                     cairo_get_dash_count(cr) == 0 &&
                     cairo_get_line_cap(cr) == CAIRO_LINE_CAP_BUTT &&
                     cairo_get_miter_limit(cr) == kDefaultMiterLimit &&
                     cairo_get_tolerance(cr) == kDefaultTolerance &&
                     cairo_get_antialias(cr) == CAIRO_ANTIALIAS_DEFAULT;
  // The bounds on the device grid, rounded out to whole pixels.
  const double left = std::floor(m.a * bounds.minX() + m.tx);
  // For example, with scale 2, an offset of 10.5 and bounds from 0 to 108, left is floor(10.5) =
  // 10 and width is ceil(226.5) - 10 = 217.
  const double top = std::floor(m.d * bounds.minY() + m.ty);
  const double width = std::ceil(m.a * bounds.maxX() + m.tx) - left;
  const double height = std::ceil(m.d * bounds.maxY() + m.ty) - top;
  // Written as a negated conjunction so that a NaN size, which fails every comparison, also takes
  // the direct route. It also keeps the casts to int below within range.
  if (!plain || !(width > 0 && height > 0 && width <= kMaxMaskSide && height <= kMaxMaskSide)) {
    drawBody(context, shapes.body, pressed, shapes.white, shapes.grey);
    return;
  }
  // The key holds the scale, the bounds and the fraction of a pixel by which the origin is offset,
  // but not the whole-pixel position. Moving from offset 10.5 to 13.5 keeps the phase at 0.5 and
  // reuses the masks. The shapes are not in the key, so a painter must be given the same shapes on
  // each call.
  const Grid grid{m.a, m.d, m.tx - left, m.ty - top, bounds};
  if (!masks_[0] || !(grid == grid_)) {
    release();
    grid_ = grid;
    ++renderCount_;
    for (int i = 0; i < 3; ++i) {
      // A8 stores coverage alone, one byte per pixel, and a new image surface starts out clear.
      // Mask 0 is the fill, 1 the white band and 2 the grey band.
      masks_[i] = cairo_image_surface_create(CAIRO_FORMAT_A8, int(width), int(height));
      cairo_t* maskCr = cairo_create(masks_[i]);
      cairo_matrix_t onMask;
      // Same scale as the target and the same fraction of a pixel, so edges are antialiased just
      // as they would be in place.
      cairo_matrix_init(&onMask, m.a, 0, 0, m.d, grid.phaseX, grid.phaseY);
      cairo_set_matrix(maskCr, &onMask);
      {
        // The inner block ends this wrapper's life before cairo_destroy drops the reference to the
        // context under it.
        gfx::Context c(maskCr);
        if (i == 0) {
          c.setFillColor(gfx::Color::kWhite);
          c.fillPath(shapes.body);
        } else {
          // Clipped like the bands in drawBody(). The colour is opaque white because the mask
          // keeps just alpha; the real colour comes in when the mask is laid.
          c.clip(shapes.body);
          strokeOutline(c, i == 1 ? shapes.white : shapes.grey, gfx::Color::kWhite);
        }
      }
      cairo_destroy(maskCr);
      cairo_surface_flush(masks_[i]);
    }
  }
  // Each shape in its colour, as filling or stroking it directly would lay it on.
  cairo_save(cr);
  // left and top are already device pixels. Under the caller's scale the masks would be enlarged a
  // second time and resampled.
  cairo_identity_matrix(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  auto lay = [&](cairo_surface_t* mask, const gfx::Color& color) {
    cairo_set_source_rgba(cr, color.red(), color.green(), color.blue(), color.alpha());
    cairo_mask_surface(cr, mask, left, top);
  };
  // The order follows drawBody(): fill, white band, grey band. The white mask is rendered even
  // when the first paint is a pressed one, so releasing needs no new masks.
  lay(masks_[0], pressed ? kPressedBlue : kIdleBlue);
  if (!pressed) lay(masks_[1], gfx::Color::kWhite);
  lay(masks_[2], kBorderGrey);
  cairo_restore(cr);
}

std::shared_ptr<ui::View> TouchVirtualMousePassthroughView::hitTest(gfx::Point point,
                                                                    const ui::Event* event) {
  auto hit = View::hitTest(point, event);
  // A touch on the empty part of this view yields null and can fall through to what lies behind,
  // while a hit on a subview is returned unchanged.
  return hit.get() == this ? nullptr : hit;
}

TouchVirtualMouseBallView::TouchVirtualMouseBallView(const gfx::Rect& frame) : View(frame) {
  prepareArtworkView(*this);
}

void TouchVirtualMouseBallView::draw(gfx::Context& context, const gfx::Rect&) {
  context.save();
  // The circle then spans 2 to 34 on both axes, whatever the frame, so a 36 by 36 view leaves an
  // even margin of 2.
  context.translate(2, 2);
  context.setFillColor(kBallShade);
  context.fillEllipse({0, 0, 32, 32});
  context.setFillColor(gfx::Color::kWhite);
  // Radius 8 is half of the 16-point width, which makes the top and bottom full half circles. The
  // slit drawn over it shares the centre line x 16.
  context.fillPath(gfx::Path::roundedRect({8, 6, 16, 20}, 8));
  context.setFillColor(kBallShade);
  context.fillPath(gfx::Path::roundedRect({15, 9, 2, 4}, 1));
  context.restore();
}

TouchVirtualMouseCloseArtworkView::TouchVirtualMouseCloseArtworkView(const gfx::Rect& frame)
    : View(frame) {
  prepareArtworkView(*this);
  // The artwork is decoration, so it must not take the touch from the view it lies in.
  setUserInteractionEnabled(false);
}

void TouchVirtualMouseCloseArtworkView::draw(gfx::Context& context, const gfx::Rect&) {
  context.setFillColor(kCloseShade);
  // The disc follows the bounds but the cross is fixed around 12,12, so the two share a centre in
  // a 24 by 24 view.
  context.fillEllipse(bounds());
  gfx::Path cross;
  cross.moveTo({8, 8});
  cross.lineTo({16, 16});
  cross.moveTo({16, 8});
  cross.lineTo({8, 16});
  context.setStrokeColor(gfx::Color::kWhite);
  context.setLineWidth(1.5);
  context.setLineCap(gfx::LineCap::kRound);
  context.strokePath(cross);
}

TouchVirtualMouseCursorArtworkView::TouchVirtualMouseCursorArtworkView(const gfx::Rect& frame)
    : View(frame) {
  prepareArtworkView(*this);
}

void TouchVirtualMouseCursorArtworkView::draw(gfx::Context& context, const gfx::Rect&) {
  // The left edge sits at x 0.5 so that the 1-point stroke covers 0 to 1 and is not cut off by the
  // view's edge.
  gfx::Path arrow = polygon({{2.1, 1.522},
                             {9.974, 6.189},
                             {11.38, 7.023},
                             {7.666, 8.126},
                             {7.066, 8.305},
                             {7.373, 8.851},
                             {9.841, 13.239},
                             {7.204, 15.431},
                             {4.048, 10.848},
                             {3.727, 10.278},
                             {3.261, 10.737},
                             {0.5, 13.46},
                             {0.5, 0.574}});
  context.setFillColor(gfx::Color::kWhite);
  context.fillPath(arrow);
  context.setStrokeColor(kBorderGrey);
  context.setLineWidth(1);
  context.strokePath(arrow);
}

TouchVirtualMouseMoveBackgroundView::TouchVirtualMouseMoveBackgroundView(const gfx::Rect& frame)
    : View(frame) {
  prepareArtworkView(*this);
}

void TouchVirtualMouseMoveBackgroundView::setPressed(bool pressed) {
  // A repeated state costs no redraw; a real change needs one, because the colours are chosen in
  // draw().
  if (pressed == pressed_) return;
  pressed_ = pressed;
  setNeedsDisplay();
}

gfx::Path TouchVirtualMouseMoveBackgroundView::backgroundPath() {
  return TouchVirtualMouseEvenOddBezierPathFromAndroidPath(kMoveAreaBody);
}

TouchVirtualMouseOutline TouchVirtualMouseMoveBackgroundView::defaultWhiteOutlinePath() {
  // Comes from the same string as the fill path, so the band follows the body's edge exactly.
  return {BezierPathFromAndroidPath(kMoveAreaBody), kWhiteOutlineWidth};
}

TouchVirtualMouseOutline TouchVirtualMouseMoveBackgroundView::defaultGrayOutlinePath() {
  return {BezierPathFromAndroidPath(kMoveAreaBody), kGrayOutlineWidth};
}

void TouchVirtualMouseMoveBackgroundView::draw(gfx::Context& context, const gfx::Rect&) {
  // The painter is a member so that its masks outlive a single draw.
  painter_.paint(context, bounds(), pressed_,
                 {backgroundPath(), defaultWhiteOutlinePath(), defaultGrayOutlinePath()});
}

TouchVirtualMouseScrollBackgroundView::TouchVirtualMouseScrollBackgroundView(const gfx::Rect& frame)
    : View(frame) {
  prepareArtworkView(*this);
}

void TouchVirtualMouseScrollBackgroundView::setPressed(bool pressed) {
  if (pressed == pressed_) return;
  pressed_ = pressed;
  setNeedsDisplay();
}

void TouchVirtualMouseScrollBackgroundView::draw(gfx::Context& context, const gfx::Rect&) {
  // Sized for a 28 by 36 view: the outer face spans 1 to 27 and 1 to 35, and its 2-point border
  // reaches the edges exactly.
  drawRoundedFace(context, {2.25, 2.25, 23.5, 31.5}, {1, 1, 26, 34}, pressed_);
  context.setFillColor(kBorderGrey);
  // The two arrowheads are mirror images, both 3.103 high: 12.455 - 9.352 here and 26.384 - 23.281
  // below.
  context.fillPath(polygon({{12.877, 9.352}, {10.24, 12.455}, {17.039, 12.455}}));
  context.fillPath(polygon({{12.877, 26.384}, {10.24, 23.281}, {17.039, 23.281}}));
}

TouchVirtualMouseMiddleButton::TouchVirtualMouseMiddleButton(const gfx::Rect& frame)
    : Button(ui::ButtonType::kCustom, frame) {
  prepareArtworkView(*this);
  setContentMode(ui::ContentMode::kRedraw);
}

void TouchVirtualMouseMiddleButton::setSelected(bool selected) {
  // The base class takes the new state first, as draw() reads it back through isSelected() and
  // isHighlighted().
  Button::setSelected(selected);
  setNeedsDisplay();
}

void TouchVirtualMouseMiddleButton::setHighlighted(bool highlighted) {
  Button::setHighlighted(highlighted);
  setNeedsDisplay();
}

void TouchVirtualMouseMiddleButton::draw(gfx::Context& context, const gfx::Rect&) {
  drawRoundedFace(context, {2.25, 2.25, 23.5, 23.5}, {1, 1, 26, 26},
                  isSelected() || isHighlighted());
  context.setFillColor(kBorderGrey);
  // The two bars lie evenly around y 14, the middle of the 28-point face: 9 to 11 and 17 to 19.
  context.fillPath(gfx::Path::roundedRect({8, 9, 12, 2}, 1));
  context.fillPath(gfx::Path::roundedRect({8, 17, 12, 2}, 1));
}

TouchVirtualMouseShapeButton::TouchVirtualMouseShapeButton(int64_t kind, const gfx::Rect& frame)
    : Button(ui::ButtonType::kCustom, frame), kind_(kind) {
  prepareArtworkView(*this);
  setContentMode(ui::ContentMode::kRedraw);
}

void TouchVirtualMouseShapeButton::setSelected(bool selected) {
  Button::setSelected(selected);
  setNeedsDisplay();
}

void TouchVirtualMouseShapeButton::setHighlighted(bool highlighted) {
  Button::setHighlighted(highlighted);
  setNeedsDisplay();
}

gfx::Path TouchVirtualMouseShapeButton::leftPath() const {
  // Kind 0 selects the left body and any other value the right one. The outlines and the extra
  // lines test kind_ the same way, so the parts of one button match.
  return TouchVirtualMouseEvenOddBezierPathFromAndroidPath(kind_ == 0 ? kLeftButtonBody
                                                                      : kRightButtonBody);
}

TouchVirtualMouseOutline TouchVirtualMouseShapeButton::defaultWhiteOutlinePath() const {
  return {BezierPathFromAndroidPath(kind_ == 0 ? kLeftButtonBody : kRightButtonBody),
          kWhiteOutlineWidth};
}

TouchVirtualMouseOutline TouchVirtualMouseShapeButton::defaultGrayOutlinePath() const {
  return {BezierPathFromAndroidPath(kind_ == 0 ? kLeftButtonBody : kRightButtonBody),
          kGrayOutlineWidth};
}

void TouchVirtualMouseShapeButton::drawAuxiliaryLines(gfx::Context& context) const {
  // Stroked outside the body's clip, so the full 2-point width shows.
  context.setStrokeColor(kBorderGrey);
  context.setLineWidth(2);
  for (std::string_view line : kind_ == 0 ? kLeftLines : kRightLines) {
    context.strokePath(BezierPathFromAndroidPath(line));
  }
}

void TouchVirtualMouseShapeButton::draw(gfx::Context& context, const gfx::Rect&) {
  painter_.paint(context, bounds(), isSelected() || isHighlighted(),
                 {shapePath(), defaultWhiteOutlinePath(), defaultGrayOutlinePath()});
  // Has to follow the painter, whose fill would otherwise cover these lines. They are not part of
  // the masks and are stroked on each draw.
  drawAuxiliaryLines(context);
}

}  // namespace farview
