#include "gfx/TextEngine.h"

#include <pango/pangocairo.h>

#include "gfx/Font.h"
#include "gfx/Image.h"

namespace gfx {
namespace {

// Draws an inline image of an attributed string. Cairo's current point is the baseline origin
// of the image's character.
void drawInlineImage(cairo_t* cr, PangoAttrShape* attr, gboolean doPath, gpointer) {
  if (doPath || !attr->data) return;
  const Image& image = *static_cast<const Image*>(attr->data);
  double x, y;
  cairo_get_current_point(cr, &x, &y);
  const PangoRectangle& r = attr->logical_rect;
  if (r.width <= 0 || r.height <= 0) return;
  cairo_save(cr);
  cairo_translate(cr, x + static_cast<double>(r.x) / PANGO_SCALE,
                  y + static_cast<double>(r.y) / PANGO_SCALE);
  cairo_scale(cr, static_cast<double>(r.width) / PANGO_SCALE / image.pixelWidth(),
              static_cast<double>(r.height) / PANGO_SCALE / image.pixelHeight());
  cairo_set_source_surface(cr, image.surface(), 0, 0);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_rectangle(cr, 0, 0, image.pixelWidth(), image.pixelHeight());
  cairo_fill(cr);
  cairo_restore(cr);
}

struct ThreadText {
  PangoFontMap* fontMap;
  PangoContext* context;

  ThreadText() {
    fontMap = pango_cairo_font_map_new();
    context = pango_font_map_create_context(fontMap);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
    // Fixed rather than taken from the environment, which would change font fallback (and so
    // measurements) from one machine's locale to the next. The app's text is Chinese.
    pango_context_set_language(context, pango_language_from_string("zh-cn"));
    pango_cairo_context_set_shape_renderer(context, drawInlineImage, nullptr, nullptr);
  }
  ~ThreadText() {
    g_object_unref(context);
    g_object_unref(fontMap);
  }
  ThreadText(const ThreadText&) = delete;
  ThreadText& operator=(const ThreadText&) = delete;
};

PangoWeight pangoWeight(FontWeight w) {
  switch (w) {
    case FontWeight::kUltraLight:
      return PANGO_WEIGHT_ULTRALIGHT;
    case FontWeight::kThin:
      return PANGO_WEIGHT_THIN;
    case FontWeight::kLight:
      return PANGO_WEIGHT_LIGHT;
    case FontWeight::kRegular:
      return PANGO_WEIGHT_NORMAL;
    case FontWeight::kMedium:
      return PANGO_WEIGHT_MEDIUM;
    case FontWeight::kSemibold:
      return PANGO_WEIGHT_SEMIBOLD;
    case FontWeight::kBold:
      return PANGO_WEIGHT_BOLD;
    case FontWeight::kHeavy:
      return PANGO_WEIGHT_ULTRABOLD;
    case FontWeight::kBlack:
      return PANGO_WEIGHT_HEAVY;
  }
  return PANGO_WEIGHT_NORMAL;
}

}  // namespace

PangoContext* TextEngine::context() {
  thread_local ThreadText text;
  return text.context;
}

PangoFontDescription* TextEngine::describe(const Font& font) {
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, font.family().c_str());
  pango_font_description_set_weight(desc, pangoWeight(font.weight()));
  pango_font_description_set_absolute_size(desc, font.pointSize() * PANGO_SCALE);
  return desc;
}

}  // namespace gfx
