#include "kit/SnapshotHelpers.h"

#include "gfx/Context.h"
#include "gfx/ImageRenderer.h"
#include "gfx/Pdf.h"
#include "kit/ScreenHelpers.h"

namespace farview::kit {
namespace {

// Draws the layer in its own bounds coordinates, the bounds' origin at the context's origin.
void renderLayer(ui::Layer& layer, gfx::Context& context) {
  context.translate(-layer.bounds().minX(), -layer.bounds().minY());
  // render() places the layer in its superlayer; undoing that placement leaves its own space.
  if (auto inverse = layer.transformToSuperlayer().inverted()) {
    context.concat(*inverse);
    layer.render(context);
  }
}

std::optional<gfx::Image> renderImage(ui::Layer& layer) {
  return gfx::ImageRenderer(layer.bounds().size, screenScale(), layer.isOpaque())
      .render([&](gfx::Context& context) { renderLayer(layer, context); });
}

}  // namespace

std::optional<gfx::Image> snapshotImage(ui::Layer& layer) {
  layer.displayIfNeeded();
  return renderImage(layer);
}

std::optional<std::vector<uint8_t>> snapshotPDF(ui::Layer& layer) {
  layer.displayIfNeeded();
  // Cairo's PDF space already runs y down, so the page needs no flip.
  std::vector<uint8_t> pdf = gfx::pdfWithPage(
      layer.bounds().size, [&](gfx::Context& context) { renderLayer(layer, context); });
  if (pdf.empty()) return std::nullopt;
  return pdf;
}

std::optional<gfx::Image> snapshotImage(ui::View& view) { return snapshotImage(*view.layer()); }

std::optional<std::vector<uint8_t>> snapshotPDF(ui::View& view) {
  return snapshotPDF(*view.layer());
}

std::optional<gfx::Image> snapshotImageAfterScreenUpdates(ui::View& view, bool afterScreenUpdates) {
  if (!afterScreenUpdates) return renderImage(*view.layer());
  view.layoutIfNeeded();
  return snapshotImage(view);
}

}  // namespace farview::kit
