#include "kit/Images.h"

#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>

#include "base/Bundle.h"
#include "gfx/ImageRenderer.h"
#include "ui/view/Screen.h"

namespace farview::kit {

namespace {

// Decoded images by file and scale. Overlays ask for every control's artwork on every rebuild;
// decoding (or rasterising an SVG) each time would cost a frame on a resize. Images share their
// pixels, so a hit is a cheap copy. Files that fail to decode are remembered too.
struct DecodedImageCache {
  std::mutex mutex;
  std::map<std::pair<std::string, double>, std::optional<gfx::Image>> images;
  size_t decodes = 0;
  // What the main bundle answers by bundle name, image name and screen scale, found or not.
  // Finding a file tries several names on disk, and editors ask again on every pointer step.
  std::map<std::tuple<std::string, std::string, double>, std::optional<gfx::Image>> named;
};

DecodedImageCache& decodedImages() {
  static auto* cache = new DecodedImageCache;
  return *cache;
}

std::optional<gfx::Image> decodeCached(const std::string& path, double scale) {
  auto& cache = decodedImages();
  {
    std::lock_guard lock(cache.mutex);
    auto it = cache.images.find({path, scale});
    if (it != cache.images.end()) return it->second;
  }
  auto image = gfx::Image::fromFile(path, scale);
  std::lock_guard lock(cache.mutex);
  ++cache.decodes;
  cache.images.emplace(std::make_pair(path, scale), image);
  return image;
}

std::optional<gfx::Image> imageInBundle(const base::Bundle& bundle, std::string_view name) {
  if (name.empty()) return std::nullopt;
  double scale = ui::Screen::mainScreen()->scale();
  auto resource = bundle.imageResource(name, scale);
  if (!resource) return std::nullopt;
  return decodeCached(resource->path.string(), resource->scale);
}

}  // namespace

std::optional<gfx::Image> dy_imgWithName(std::string_view name, std::string_view bundleName) {
  auto& cache = decodedImages();
  auto key = std::make_tuple(std::string(bundleName), std::string(name),
                             ui::Screen::mainScreen()->scale());
  {
    std::lock_guard lock(cache.mutex);
    auto it = cache.named.find(key);
    if (it != cache.named.end()) return it->second;
  }
  auto main = base::Bundle::mainBundle();
  auto image = dy_imgWithName(name, bundleName, *main, *main);
  std::lock_guard lock(cache.mutex);
  cache.named.emplace(std::move(key), image);
  return image;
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

size_t decodedImageCountForTesting() {
  std::lock_guard lock(decodedImages().mutex);
  return decodedImages().decodes;
}

void clearDecodedImagesForTesting() {
  std::lock_guard lock(decodedImages().mutex);
  decodedImages().images.clear();
  decodedImages().named.clear();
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
