#include "gfx/Font.h"

#include <algorithm>
#include <cmath>

#include "gfx/TextEngine.h"

namespace gfx {
namespace {

struct Metrics {
  double ascent = 0;
  double descent = 0;
};

Metrics metricsOf(const Font& font) {
  PangoContext* context = TextEngine::context();
  PangoFontDescription* desc = TextEngine::describe(font);
  Metrics m;
  if (PangoFont* loaded = pango_context_load_font(context, desc)) {
    PangoFontMetrics* metrics = pango_font_get_metrics(loaded, nullptr);
    m.ascent = static_cast<double>(pango_font_metrics_get_ascent(metrics)) / PANGO_SCALE;
    m.descent = static_cast<double>(pango_font_metrics_get_descent(metrics)) / PANGO_SCALE;
    pango_font_metrics_unref(metrics);
    g_object_unref(loaded);
  }
  pango_font_description_free(desc);
  return m;
}

}  // namespace

Font::Font(std::string family, double pointSize, FontWeight weight)
    : family_(std::move(family)),
      // Zero, negative or NaN sizes make Pango fall back to odd defaults; keep a visible minimum.
      size_(std::isfinite(pointSize) ? std::clamp(pointSize, 0.5, 1000.0) : 0.5),
      weight_(weight) {}

Font Font::system(double pointSize, FontWeight weight) {
  return Font(kSystemFamily, pointSize, weight);
}

double Font::ascender() const { return metricsOf(*this).ascent; }

double Font::descender() const { return -metricsOf(*this).descent; }

double Font::lineHeight() const {
  Metrics m = metricsOf(*this);
  return m.ascent + m.descent;
}

}  // namespace gfx
