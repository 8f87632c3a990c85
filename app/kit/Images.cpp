#include "kit/Images.h"

#include <string>

#include "base/Bundle.h"
#include "gfx/ImageRenderer.h"
#include "ui/Screen.h"

namespace farview::kit {

namespace {

std::optional<gfx::Image> imageInBundle(const base::Bundle& bundle, std::string_view name) {
  if (name.empty()) return std::nullopt;
  double scale = ui::Screen::mainScreen()->scale();
  auto resource = bundle.imageResource(name, scale);
  if (!resource) return std::nullopt;
  return gfx::Image::fromFile(resource->path.string(), resource->scale);
}

}  // namespace

std::optional<gfx::Image> dy_imgWithName(std::string_view name, std::string_view bundleName) {
  auto main = base::Bundle::mainBundle();
  return dy_imgWithName(name, bundleName, *main, *main);
}

std::optional<gfx::Image> dy_imgWithName(std::string_view name, std::string_view bundleName,
                                         const base::Bundle& classBundle,
                                         const base::Bundle& mainBundle) {
  std::shared_ptr<base::Bundle> nested;
  if (!bundleName.empty()) nested = classBundle.bundleNamed(bundleName);
  const base::Bundle& searched = nested ? *nested : classBundle;
  if (auto image = imageInBundle(searched, name)) return image;
  return imageInBundle(mainBundle, name);
}

gfx::Image imageWithColor(const gfx::Color& color) { return *imageWithColor(color, {1, 1}); }

std::optional<gfx::Image> imageWithColor(const gfx::Color& color, gfx::Size size) {
  // Written so that NaN counts as not greater than 0.
  if (!(size.width > 0) || !(size.height > 0)) return std::nullopt;
  return gfx::ImageRenderer(size, 1, false).render([&](gfx::Context& context) {
    context.setFillColor(color);
    context.fillRect({0, 0, size.width, size.height});
  });
}

gfx::Image imageByTintColor(const gfx::Image& image, const gfx::Color& color) {
  gfx::Size size = image.size();
  auto tinted = gfx::ImageRenderer(size, ui::Screen::mainScreen()->scale(), false)
                    .render([&](gfx::Context& context) {
                      gfx::Rect rect{0, 0, size.width, size.height};
                      context.setFillColor(color);
                      context.fillRect(rect);
                      // Keeps the colour only where the image has coverage.
                      context.drawImage(image.withRenderingMode(gfx::RenderingMode::kOriginal),
                                        rect, {.blendMode = gfx::BlendMode::kDestinationIn});
                    });
  // An image too large (or empty) to draw again keeps what it was.
  return tinted ? *tinted : image;
}

}  // namespace farview::kit
