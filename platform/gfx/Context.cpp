#include "gfx/Context.h"

#include <algorithm>
#include <cmath>

#include "gfx/TextLayout.h"

namespace gfx {
namespace {

cairo_operator_t cairoOperator(BlendMode mode) {
  switch (mode) {
    case BlendMode::kNormal:
      return CAIRO_OPERATOR_OVER;
    case BlendMode::kMultiply:
      return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::kScreen:
      return CAIRO_OPERATOR_SCREEN;
    case BlendMode::kOverlay:
      return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::kDarken:
      return CAIRO_OPERATOR_DARKEN;
    case BlendMode::kLighten:
      return CAIRO_OPERATOR_LIGHTEN;
    case BlendMode::kColorDodge:
      return CAIRO_OPERATOR_COLOR_DODGE;
    case BlendMode::kColorBurn:
      return CAIRO_OPERATOR_COLOR_BURN;
    case BlendMode::kSoftLight:
      return CAIRO_OPERATOR_SOFT_LIGHT;
    case BlendMode::kHardLight:
      return CAIRO_OPERATOR_HARD_LIGHT;
    case BlendMode::kDifference:
      return CAIRO_OPERATOR_DIFFERENCE;
    case BlendMode::kExclusion:
      return CAIRO_OPERATOR_EXCLUSION;
    case BlendMode::kHue:
      return CAIRO_OPERATOR_HSL_HUE;
    case BlendMode::kSaturation:
      return CAIRO_OPERATOR_HSL_SATURATION;
    case BlendMode::kColor:
      return CAIRO_OPERATOR_HSL_COLOR;
    case BlendMode::kLuminosity:
      return CAIRO_OPERATOR_HSL_LUMINOSITY;
    case BlendMode::kClear:
      return CAIRO_OPERATOR_CLEAR;
    case BlendMode::kCopy:
      return CAIRO_OPERATOR_SOURCE;
    case BlendMode::kSourceIn:
      return CAIRO_OPERATOR_IN;
    case BlendMode::kSourceOut:
      return CAIRO_OPERATOR_OUT;
    case BlendMode::kSourceAtop:
      return CAIRO_OPERATOR_ATOP;
    case BlendMode::kDestinationOver:
      return CAIRO_OPERATOR_DEST_OVER;
    case BlendMode::kDestinationIn:
      return CAIRO_OPERATOR_DEST_IN;
    case BlendMode::kDestinationOut:
      return CAIRO_OPERATOR_DEST_OUT;
    case BlendMode::kDestinationAtop:
      return CAIRO_OPERATOR_DEST_ATOP;
    case BlendMode::kXOR:
      return CAIRO_OPERATOR_XOR;
    case BlendMode::kPlusLighter:
      return CAIRO_OPERATOR_ADD;
  }
  return CAIRO_OPERATOR_OVER;
}

// Operators that Cairo applies to the whole clip, treating everything outside the shape as a
// transparent source.
bool unbounded(BlendMode mode) {
  return mode == BlendMode::kSourceIn || mode == BlendMode::kSourceOut ||
         mode == BlendMode::kDestinationIn || mode == BlendMode::kDestinationAtop;
}

// Clips to the half plane on the far side of the line through `at` perpendicular to `dir`
// (the side `dir` points to), large enough to cover `area`.
void clipHalfPlane(cairo_t* cr, Point at, Point dir, const Rect& area) {
  double len = std::hypot(dir.x, dir.y);
  Point u(dir.x / len, dir.y / len);
  Point n(-u.y, u.x);
  double reach = 1;
  for (Point corner : {Point(area.minX(), area.minY()), Point(area.maxX(), area.minY()),
                       Point(area.minX(), area.maxY()), Point(area.maxX(), area.maxY())}) {
    reach = std::max(reach, corner.distanceTo(at));
  }
  reach *= 2;
  Point a = at + n * reach, b = at - n * reach;
  cairo_move_to(cr, a.x, a.y);
  cairo_line_to(cr, b.x, b.y);
  cairo_line_to(cr, b.x + u.x * reach, b.y + u.y * reach);
  cairo_line_to(cr, a.x + u.x * reach, a.y + u.y * reach);
  cairo_close_path(cr);
  cairo_clip(cr);
}

}  // namespace

Context::Context(cairo_t* cr) : cr_(cairo_reference(cr)) {}

Context::~Context() {
  // Leave the target as it was given, even when a drawing routine forgot a restore.
  for (size_t i = 0; i < saved_.size(); ++i) cairo_restore(cr_);
  cairo_destroy(cr_);
}

void Context::save() {
  cairo_save(cr_);
  saved_.push_back(state_);
}

void Context::restore() {
  if (saved_.empty()) return;
  cairo_restore(cr_);
  state_ = saved_.back();
  saved_.pop_back();
}

void Context::translate(double dx, double dy) { cairo_translate(cr_, dx, dy); }

void Context::scale(double sx, double sy) {
  // A zero scale would put Cairo into a permanent error state; squash to almost nothing instead.
  constexpr double kTiny = 1e-9;
  cairo_scale(cr_, sx == 0 ? kTiny : sx, sy == 0 ? kTiny : sy);
}

void Context::rotate(double angle) { cairo_rotate(cr_, angle); }

void Context::concat(const AffineTransform& t) {
  if (!t.inverted()) return;  // singular: Cairo would refuse every later call
  cairo_matrix_t m{t.a, t.b, t.c, t.d, t.tx, t.ty};
  cairo_transform(cr_, &m);
}

AffineTransform Context::transform() const {
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

void Context::setLineWidth(double width) { cairo_set_line_width(cr_, std::max(0.0, width)); }

void Context::setLineJoin(LineJoin join) {
  cairo_set_line_join(cr_, join == LineJoin::kRound   ? CAIRO_LINE_JOIN_ROUND
                           : join == LineJoin::kBevel ? CAIRO_LINE_JOIN_BEVEL
                                                      : CAIRO_LINE_JOIN_MITER);
}

void Context::setLineCap(LineCap cap) {
  cairo_set_line_cap(cr_, cap == LineCap::kRound    ? CAIRO_LINE_CAP_ROUND
                          : cap == LineCap::kSquare ? CAIRO_LINE_CAP_SQUARE
                                                    : CAIRO_LINE_CAP_BUTT);
}

void Context::setMiterLimit(double limit) { cairo_set_miter_limit(cr_, limit); }

void Context::setLineDash(double phase, const std::vector<double>& lengths) {
  // Cairo rejects negative lengths and all-zero patterns by entering an error state.
  bool valid = std::all_of(lengths.begin(), lengths.end(), [](double v) { return v >= 0; }) &&
               std::any_of(lengths.begin(), lengths.end(), [](double v) { return v > 0; });
  if (!valid) {
    cairo_set_dash(cr_, nullptr, 0, 0);
    return;
  }
  cairo_set_dash(cr_, lengths.data(), static_cast<int>(lengths.size()), phase);
}

void Context::setAlpha(double alpha) { state_.alpha = std::clamp(alpha, 0.0, 1.0); }

void Context::setAntialias(bool on) {
  cairo_set_antialias(cr_, on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void Context::setPath(const Path& path) {
  cairo_new_path(cr_);
  Point current;
  for (const Path::Element& e : path.elements()) {
    const auto& p = e.points;
    switch (e.kind) {
      case Path::Kind::kMoveTo:
        cairo_move_to(cr_, p[0].x, p[0].y);
        current = p[0];
        break;
      case Path::Kind::kLineTo:
        cairo_line_to(cr_, p[0].x, p[0].y);
        current = p[0];
        break;
      case Path::Kind::kQuadTo: {
        // Cairo has only cubic curves; this cubic traces the quadratic exactly.
        Point c1 = current + (p[0] - current) * (2.0 / 3.0);
        Point c2 = p[1] + (p[0] - p[1]) * (2.0 / 3.0);
        cairo_curve_to(cr_, c1.x, c1.y, c2.x, c2.y, p[1].x, p[1].y);
        current = p[1];
        break;
      }
      case Path::Kind::kCubicTo:
        cairo_curve_to(cr_, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
        current = p[2];
        break;
      case Path::Kind::kClose: {
        cairo_close_path(cr_);
        double x, y;
        cairo_get_current_point(cr_, &x, &y);
        current = Point(x, y);
        break;
      }
    }
  }
}

void Context::setSource(const Color& c) {
  cairo_set_source_rgba(cr_, c.red(), c.green(), c.blue(), c.alpha() * state_.alpha);
}

void Context::fillCurrent(FillRule rule) {
  cairo_set_fill_rule(
      cr_, rule == FillRule::kEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_set_operator(cr_, cairoOperator(state_.blend));
  if (unbounded(state_.blend)) {
    // Clipping to the shape keeps the operator from reaching the rest of the clip.
    cairo_save(cr_);
    cairo_clip(cr_);
    cairo_paint(cr_);
    cairo_restore(cr_);
  } else {
    cairo_fill(cr_);
  }
}

void Context::fillRect(const Rect& r) { fillPath(Path::rect(r)); }

void Context::strokeRect(const Rect& r) { strokePath(Path::rect(r)); }

void Context::clearRect(const Rect& r) {
  if (r.isNull()) return;
  cairo_save(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
  cairo_rectangle(cr_, r.minX(), r.minY(), r.width(), r.height());
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void Context::fillEllipse(const Rect& r) { fillPath(Path::ellipse(r)); }

void Context::strokeEllipse(const Rect& r) { strokePath(Path::ellipse(r)); }

void Context::fillPath(const Path& path) {
  setPath(path);
  setSource(state_.fill);
  fillCurrent(path.fillRule());
}

void Context::strokePath(const Path& path) {
  setPath(path);
  setSource(state_.stroke);
  cairo_set_operator(cr_, cairoOperator(state_.blend));
  cairo_stroke(cr_);
}

void Context::clip(const Path& path) {
  setPath(path);
  cairo_set_fill_rule(cr_, path.fillRule() == FillRule::kEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                                 : CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr_);
}

void Context::clipToRect(const Rect& r) {
  if (r.isNull()) {
    cairo_reset_clip(cr_);
    cairo_rectangle(cr_, 0, 0, 0, 0);
    cairo_clip(cr_);
    return;
  }
  cairo_rectangle(cr_, r.minX(), r.minY(), r.width(), r.height());
  cairo_clip(cr_);
}

Rect Context::clipBounds() const {
  double x1, y1, x2, y2;
  cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
  return Rect(x1, y1, x2 - x1, y2 - y1);
}

void Context::drawLinearGradient(const Gradient& gradient, Point start, Point end,
                                 bool extendBeforeStart, bool extendAfterEnd) {
  if (gradient.stops().empty() || start == end) return;
  cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
  for (const Gradient::Stop& s : gradient.stops()) {
    const Color& c = s.color;
    cairo_pattern_add_color_stop_rgba(pattern, s.location, c.red(), c.green(), c.blue(), c.alpha());
  }
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_save(cr_);
  const Rect area = clipBounds();
  if (!extendBeforeStart) clipHalfPlane(cr_, start, end - start, area);
  if (!extendAfterEnd) clipHalfPlane(cr_, end, start - end, area);
  cairo_set_source(cr_, pattern);
  cairo_set_operator(cr_, cairoOperator(state_.blend));
  cairo_paint_with_alpha(cr_, state_.alpha);
  cairo_restore(cr_);
  cairo_pattern_destroy(pattern);
}

void Context::drawImage(const Image& image, const Rect& rect, const ImageDrawOptions& options) {
  if (rect.isEmpty()) return;
  const BlendMode blend =
      options.blendMode != BlendMode::kNormal ? options.blendMode : state_.blend;
  const double alpha = std::clamp(options.alpha, 0.0, 1.0) * state_.alpha;
  cairo_save(cr_);
  // The clip bounds every operator to the image's rectangle.
  cairo_rectangle(cr_, rect.minX(), rect.minY(), rect.width(), rect.height());
  cairo_clip(cr_);
  cairo_translate(cr_, rect.minX(), rect.minY());
  // The rectangle shows the upright picture; the orientation maps the stored pixels onto it.
  const bool turned = isQuarterTurn(image.orientation());
  const int shownWidth = turned ? image.pixelHeight() : image.pixelWidth();
  const int shownHeight = turned ? image.pixelWidth() : image.pixelHeight();
  cairo_scale(cr_, rect.width() / shownWidth, rect.height() / shownHeight);
  if (image.orientation() != ImageOrientation::kUp) {
    const AffineTransform t =
        Image::orientationTransform(image.orientation(), image.pixelWidth(), image.pixelHeight());
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr_, &m);
  }
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image.surface());
  // Padding keeps scaled edges crisp instead of blending them with transparency.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
  cairo_set_operator(cr_, cairoOperator(blend));
  if (options.tint && image.renderingMode() == RenderingMode::kTemplate) {
    const Color& t = *options.tint;
    cairo_set_source_rgba(cr_, t.red(), t.green(), t.blue(), t.alpha() * alpha);
    cairo_mask(cr_, pattern);
  } else {
    cairo_set_source(cr_, pattern);
    cairo_paint_with_alpha(cr_, alpha);
  }
  cairo_pattern_destroy(pattern);
  cairo_restore(cr_);
}

void Context::drawText(const TextLayout& layout, Point origin) {
  cairo_save(cr_);
  cairo_set_operator(cr_, cairoOperator(state_.blend));
  layout.draw(*this, origin);
  cairo_restore(cr_);
}

}  // namespace gfx
