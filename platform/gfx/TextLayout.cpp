#include "gfx/TextLayout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "gfx/Context.h"
#include "gfx/TextEngine.h"

namespace gfx {
namespace {

int pangoUnits(double points) { return static_cast<int>(std::lround(points * PANGO_SCALE)); }

double points(int units) { return static_cast<double>(units) / PANGO_SCALE; }

uint16_t channel16(double v) { return static_cast<uint16_t>(std::lround(v * 65535)); }

void insertRange(PangoAttrList* list, PangoAttribute* attr, size_t start, size_t length) {
  attr->start_index = static_cast<guint>(start);
  attr->end_index = static_cast<guint>(start + length);
  pango_attr_list_insert(list, attr);
}

void insertColor(PangoAttrList* list, const Color& color, size_t start, size_t length) {
  insertRange(list,
              pango_attr_foreground_new(channel16(color.red()), channel16(color.green()),
                                        channel16(color.blue())),
              start, length);
  insertRange(list,
              pango_attr_foreground_alpha_new(std::max<uint16_t>(1, channel16(color.alpha()))),
              start, length);
}

gpointer copyImage(gconstpointer image) { return new Image(*static_cast<const Image*>(image)); }

void destroyImage(gpointer image) { delete static_cast<Image*>(image); }

PangoAlignment pangoAlignment(TextAlignment a) {
  switch (a) {
    case TextAlignment::kCenter:
      return PANGO_ALIGN_CENTER;
    case TextAlignment::kRight:
      return PANGO_ALIGN_RIGHT;
    default:
      return PANGO_ALIGN_LEFT;
  }
}

PangoEllipsizeMode pangoEllipsis(LineBreakMode mode) {
  switch (mode) {
    case LineBreakMode::kTruncateHead:
      return PANGO_ELLIPSIZE_START;
    case LineBreakMode::kTruncateMiddle:
      return PANGO_ELLIPSIZE_MIDDLE;
    case LineBreakMode::kTruncateTail:
      return PANGO_ELLIPSIZE_END;
    default:
      return PANGO_ELLIPSIZE_NONE;
  }
}

// The logical extents of the first `count` lines, in layout coordinates.
struct LineBox {
  int width = 0;   // widest line
  int bottom = 0;  // bottom of the last counted line
};

LineBox measureLines(PangoLayout* layout, int count) {
  LineBox box;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  int i = 0;
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    box.width = std::max(box.width, logical.width);
    box.bottom = logical.y + logical.height;
  } while (++i < count && pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  return box;
}

}  // namespace

TextLayout::TextLayout(const AttributedString& text, const Options& options) {
  build(text, options);
}

TextLayout::TextLayout(std::string_view text, const Options& options, const ParagraphStyle& style) {
  AttributedString s(text);
  s.setParagraphStyle(style);
  build(s, options);
}

TextLayout::~TextLayout() {
  if (layout_) g_object_unref(layout_);
}

TextLayout::TextLayout(TextLayout&& other) noexcept { *this = std::move(other); }

TextLayout& TextLayout::operator=(TextLayout&& other) noexcept {
  if (this != &other) {
    if (layout_) g_object_unref(layout_);
    layout_ = std::exchange(other.layout_, nullptr);
    size_ = other.size_;
    lineCount_ = other.lineCount_;
    truncated_ = other.truncated_;
    clipWidth_ = other.clipWidth_;
    clipHeight_ = other.clipHeight_;
  }
  return *this;
}

void TextLayout::build(const AttributedString& text, const Options& options) {
  layout_ = pango_layout_new(TextEngine::context());
  const std::string& s = text.text();
  pango_layout_set_text(layout_, s.data(), static_cast<int>(s.size()));

  PangoFontDescription* base = TextEngine::describe(options.font);
  pango_layout_set_font_description(layout_, base);
  pango_font_description_free(base);

  PangoAttrList* attrs = pango_attr_list_new();
  // Hyphens at wrap points would add characters the text does not have.
  insertRange(attrs, pango_attr_insert_hyphens_new(FALSE), 0, s.size());
  insertColor(attrs, options.color, 0, s.size());
  for (const AttributedString::Run& run : text.runs()) {
    if (run.image) {
      const Rect& b = run.bounds;
      PangoRectangle r{0, pangoUnits(-(b.origin.y + b.height())), pangoUnits(b.width()),
                       pangoUnits(b.height())};
      insertRange(
          attrs,
          pango_attr_shape_new_with_data(&r, &r, new Image(*run.image), copyImage, destroyImage),
          run.start, run.length);
      continue;
    }
    const TextAttributes& a = run.attributes;
    if (a.font) {
      PangoFontDescription* desc = TextEngine::describe(*a.font);
      insertRange(attrs, pango_attr_font_desc_new(desc), run.start, run.length);
      pango_font_description_free(desc);
    }
    if (a.color) insertColor(attrs, *a.color, run.start, run.length);
    if (a.kern != 0) {
      insertRange(attrs, pango_attr_letter_spacing_new(pangoUnits(a.kern)), run.start, run.length);
    }
  }
  pango_layout_set_attributes(layout_, attrs);
  pango_attr_list_unref(attrs);

  const ParagraphStyle& style = text.paragraphStyle();
  pango_layout_set_alignment(layout_, pangoAlignment(style.alignment));
  pango_layout_set_justify(layout_, style.alignment == TextAlignment::kJustified);
  pango_layout_set_spacing(layout_, pangoUnits(std::max(0.0, style.lineSpacing)));
  pango_layout_set_wrap(layout_, style.lineBreakMode == LineBreakMode::kCharWrap
                                     ? PANGO_WRAP_CHAR
                                     : PANGO_WRAP_WORD_CHAR);

  const bool limitedWidth = std::isfinite(options.maxWidth) && options.maxWidth >= 0;
  const PangoEllipsizeMode ellipsis = pangoEllipsis(style.lineBreakMode);
  // One line never wraps: truncating modes shorten it with an ellipsis, the others cut it off.
  const bool noWrap = options.maxLines == 1 && ellipsis == PANGO_ELLIPSIZE_NONE;
  if (limitedWidth) {
    // A line that fits needs the width only for alignment; one that does not is wrapped, unless
    // wrapping is off, when it is cut at the width.
    PangoRectangle logical;
    pango_layout_get_extents(layout_, nullptr, &logical);
    if (!noWrap || points(logical.width) <= options.maxWidth) {
      pango_layout_set_width(layout_, pangoUnits(options.maxWidth));
    }
  }

  int lines = pango_layout_get_line_count(layout_);
  if (options.maxLines > 0 && lines > options.maxLines && ellipsis != PANGO_ELLIPSIZE_NONE) {
    // A height limit makes Pango ellipsize the last line that fits, so the cut text is marked.
    // Pango only does that when the line's own paragraph goes on, so when the cut falls between
    // paragraphs the text is ended there with an ellipsis, which Pango shortens further if the
    // line then overflows.
    LineBox kept = measureLines(layout_, options.maxLines);
    const PangoLayoutLine* last = pango_layout_get_line_readonly(layout_, options.maxLines - 1);
    const PangoLayoutLine* next = pango_layout_get_line_readonly(layout_, options.maxLines);
    const int end = last->start_index + last->length;
    if (next && next->start_index > end) {
      std::string cut = s.substr(0, static_cast<size_t>(end)) + "\u2026";
      pango_layout_set_text(layout_, cut.data(), static_cast<int>(cut.size()));
    }
    pango_layout_set_ellipsize(layout_, ellipsis);
    pango_layout_set_height(layout_, kept.bottom);
    lines = pango_layout_get_line_count(layout_);
    truncated_ = true;
  }
  lineCount_ = lines;
  if (options.maxLines > 0 && lines > options.maxLines) {
    lineCount_ = options.maxLines;
    truncated_ = true;
  }
  LineBox box = measureLines(layout_, lineCount_);
  double width = points(box.width);
  if (limitedWidth && width > options.maxWidth) {
    width = options.maxWidth;
    truncated_ = true;
    clipWidth_ = options.maxWidth;
  }
  size_ = Size(width, points(box.bottom));
  if (lineCount_ < pango_layout_get_line_count(layout_)) clipHeight_ = size_.height;
  truncated_ = truncated_ || pango_layout_is_ellipsized(layout_);
}

Rect TextLayout::inkBounds() const {
  if (!layout_) return Rect::null();
  PangoRectangle ink;
  pango_layout_get_extents(layout_, &ink, nullptr);
  if (ink.width <= 0 || ink.height <= 0) return Rect::null();
  return {points(ink.x), points(ink.y), points(ink.width), points(ink.height)};
}

int TextLayout::unknownGlyphCount() const {
  return layout_ ? pango_layout_get_unknown_glyphs_count(layout_) : 0;
}

double TextLayout::firstBaseline() const {
  PangoLayoutIter* iter = pango_layout_get_iter(layout_);
  double baseline = points(pango_layout_iter_get_baseline(iter));
  pango_layout_iter_free(iter);
  return baseline;
}

void TextLayout::draw(Context& context, Point origin) const {
  cairo_t* cr = context.cairo();
  cairo_save(cr);
  if (std::isfinite(clipWidth_) || std::isfinite(clipHeight_)) {
    // Hidden lines and cut-off text stay out of sight; ink overhanging the other edges (accents
    // above the first line, a glyph's side bearing) is kept.
    constexpr double kOverhang = 1e4;
    double x0 = origin.x - kOverhang, x1 = origin.x + size_.width + kOverhang;
    double y0 = origin.y - kOverhang, y1 = origin.y + size_.height + kOverhang;
    if (std::isfinite(clipWidth_)) x0 = origin.x, x1 = origin.x + clipWidth_;
    if (std::isfinite(clipHeight_)) y1 = origin.y + clipHeight_;
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_clip(cr);
  }
  const double alpha = context.alpha();
  if (alpha < 1) cairo_push_group(cr);
  cairo_move_to(cr, origin.x, origin.y);
  pango_cairo_show_layout(cr, layout_);
  if (alpha < 1) {
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, alpha);
  }
  cairo_restore(cr);
}

Size TextLayout::measure(const AttributedString& text, const Options& options) {
  return TextLayout(text, options).size();
}

}  // namespace gfx
