#include "ui/view/Label.h"

#include <algorithm>
#include <cmath>

#include "gfx/Context.h"

namespace ui {

namespace {

// Below this the text is unreadable anyway, whatever the minimum scale says.
constexpr double kSmallestScale = 0.05;

}  // namespace

Label::Label(const gfx::Rect& frame) : View(frame) {
  setUserInteractionEnabled(false);
  setContentMode(ContentMode::kRedraw);
}

const std::string& Label::text() const { return attributedText_ ? attributedText_->text() : text_; }

void Label::setText(std::string text) {
  if (!attributedText_ && text == text_) return;
  attributedText_.reset();
  text_ = std::move(text);
  changed(false);
}

void Label::setAttributedText(std::optional<gfx::AttributedString> text) {
  attributedText_ = std::move(text);
  if (attributedText_) text_ = attributedText_->text();
  changed();
}

void Label::setFont(const gfx::Font& font) {
  if (font == font_) return;
  font_ = font;
  changed();
}

void Label::setTextColor(const gfx::Color& color) {
  if (color == textColor_) return;
  textColor_ = color;
  changed(false);
}

void Label::setTextAlignment(gfx::TextAlignment alignment) {
  alignment_ = alignment;
  changed();
}

void Label::setNumberOfLines(int lines) {
  numberOfLines_ = std::max(0, lines);
  changed();
}

void Label::setLineBreakMode(gfx::LineBreakMode mode) {
  lineBreakMode_ = mode;
  changed();
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts) {
  adjustsFontSize_ = adjusts;
  changed();
}

void Label::setMinimumScaleFactor(double factor) {
  minimumScaleFactor_ = std::clamp(factor, 0.0, 1.0);
  changed();
}

void Label::setPreferredMaxLayoutWidth(double width) {
  preferredMaxLayoutWidth_ = std::max(0.0, width);
  changed();
}

void Label::changed(bool resized) {
  if (resized) measured_.clear();
  setNeedsDisplay();
  invalidateIntrinsicContentSize();
  // A label sized by its superview's layout may need a new size.
  if (auto parent = superview()) parent->setNeedsLayout();
}

gfx::AttributedString Label::content(double fontScale) const {
  if (!attributedText_) {
    gfx::AttributedString s(text_);
    s.setParagraphStyle({alignment_, lineBreakMode_, 0});
    return s;
  }
  if (fontScale == 1) return *attributedText_;
  gfx::AttributedString scaled;
  const std::string& all = attributedText_->text();
  for (const auto& run : attributedText_->runs()) {
    if (run.image) {
      gfx::Rect b = run.bounds;
      scaled.appendImage(*run.image, {b.origin * fontScale, b.size * fontScale});
      continue;
    }
    gfx::TextAttributes attributes = run.attributes;
    if (attributes.font)
      attributes.font = attributes.font->withSize(attributes.font->pointSize() * fontScale);
    attributes.kern *= fontScale;
    scaled.append(std::string_view(all).substr(run.start, run.length), attributes);
  }
  scaled.setParagraphStyle(attributedText_->paragraphStyle());
  return scaled;
}

gfx::TextLayout Label::makeLayout(double width, double fontScale) const {
  gfx::TextLayoutOptions options;
  options.maxWidth = width > 0 ? width : INFINITY;
  options.maxLines = numberOfLines_;
  options.font = font_.withSize(font_.pointSize() * fontScale);
  options.color = textColor_;
  return gfx::TextLayout(content(fontScale), options);
}

bool Label::fitsBounds(double fontScale) const {
  const gfx::Rect& b = bounds();
  if (numberOfLines_ == 1) return makeLayout(INFINITY, fontScale).size().width <= b.width();
  // Lines wrap within the width (a word wider than it breaks, adding lines), so what can fail is
  // the line limit and the height.
  gfx::TextLayout layout = makeLayout(b.width(), fontScale);
  return !layout.isTruncated() && layout.size().height <= b.height();
}

double Label::fontScaleForCurrentBounds() const {
  double width = bounds().width();
  if (!adjustsFontSize_ || width <= 0 || text().empty()) return 1;
  double floor = std::max(minimumScaleFactor_, kSmallestScale);
  if (numberOfLines_ == 1) {
    double natural = makeLayout(INFINITY, 1).size().width;
    if (natural <= width) return 1;
    double k = std::max(floor, width / natural);
    // Widths do not scale exactly with the font size (hinting, rounding): step down until it
    // fits.
    while (k > floor && makeLayout(INFINITY, k).size().width > width) k = std::max(floor, k - 0.01);
    return k;
  }
  if (fitsBounds(1)) return 1;
  if (!fitsBounds(floor)) return floor;
  // Wrapping changes as the font shrinks, so no proportion predicts the fit: halve the interval
  // between a scale that fits and one that does not, to a hundredth.
  double fits = floor, fails = 1;
  while (fails - fits > 0.01) {
    double mid = (fits + fails) / 2;
    (fitsBounds(mid) ? fits : fails) = mid;
  }
  return fits;
}

gfx::Size Label::measure(double width) const {
  if (text().empty()) return {0, 0};
  if (!(width > 0)) width = INFINITY;  // as makeLayout() takes it
  const bool attributed = attributedText_.has_value();
  for (const auto& m : measured_) {
    if (m.width == width && m.attributed == attributed && m.text == text()) return m.size;
  }
  gfx::Size size = makeLayout(width, 1).size();
  size = {std::ceil(size.width), std::ceil(size.height)};
  constexpr size_t kKept = 6;
  if (measured_.size() == kKept) measured_.erase(measured_.begin());
  measured_.push_back({attributed, text(), width, size});
  return size;
}

gfx::Size Label::intrinsicContentSize() const {
  double width = preferredMaxLayoutWidth_;
  if (width <= 0 && numberOfLines_ != 1) width = bounds().width();
  return measure(width);
}

gfx::Size Label::sizeThatFits(gfx::Size size) const { return measure(size.width); }

void Label::draw(gfx::Context& context, const gfx::Rect& /*rect*/) {
  if (text().empty()) return;
  const gfx::Rect& b = bounds();
  gfx::TextLayout layout = makeLayout(b.width(), fontScaleForCurrentBounds());
  // Text that shrinks to fit and still overflows stays centred, losing as much at the top as at
  // the bottom; other text starts at the top when it overflows.
  double dy = (b.height() - layout.size().height) / 2;
  if (adjustsFontSize_ && dy < 0) {
    // Centring the glyphs rather than their line boxes cuts off as little as possible: CJK fonts
    // leave more room above a Latin glyph than below it.
    gfx::Rect ink = layout.inkBounds();
    if (!ink.isNull()) dy = (b.height() - ink.height()) / 2 - ink.minY();
  }
  if (!adjustsFontSize_) dy = std::max(0.0, dy);
  context.drawText(layout, {b.minX(), b.minY() + dy});
}

}  // namespace ui
