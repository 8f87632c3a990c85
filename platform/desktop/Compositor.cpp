#include "desktop/Compositor.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string_view>

#include "base/Clock.h"
#include "sys/DeviceFacts.h"

namespace desktop {

struct Compositor::Arrival {
  std::atomic<bool> arrived{false};
  std::mutex mutex;
  std::function<void()> handler;

  void signal() {
    arrived.store(true, std::memory_order_release);
    std::function<void()> h;
    {
      std::lock_guard lock(mutex);
      h = handler;
    }
    if (h) h();
  }
};

namespace {

// The graphics driver the renderer loaded stays for the life of the process. SDL unloads the GL
// library when its last window goes, and with it the driver, whose memory then reads as leaked
// (its globals are gone) and whose threads and handlers may still be about; a driver is never
// meant to come and go.
void keepGraphicsDriversLoaded() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) -> int {
        const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
        const std::string_view file = name.substr(name.rfind('/') + 1);
        if (file.starts_with("libGL") || file.starts_with("libEGL") ||
            file.find("_dri.so") != std::string_view::npos) {
          // Only marks what is loaded already; the handle is kept on purpose.
          dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
        return 0;
      },
      nullptr);
}

// SDL 2 offers no full-range BT.709; full range matters more to the eye than the small matrix
// difference, so full-range pictures use the full-range BT.601 conversion.
SDL_YUV_CONVERSION_MODE conversionFor(const media::DecodedFrame& frame) {
  if (frame.fullRange) return SDL_YUV_CONVERSION_JPEG;
  return frame.colorMatrix == media::ColorMatrix::bt601 ? SDL_YUV_CONVERSION_BT601
                                                        : SDL_YUV_CONVERSION_BT709;
}

SDL_Rect toSdl(const gfx::Rect& r) {
  return {int(r.minX()), int(r.minY()), int(r.width()), int(r.height())};
}

}  // namespace

std::unique_ptr<Compositor> Compositor::create(SDL_Window* window) {
  if (!window) return nullptr;
  static const bool gpu = sys::DeviceFacts().hasGraphicsDevice();
  SDL_Renderer* renderer = nullptr;
  if (gpu) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  if (!renderer) {
    // The window's own surface in shared memory, without SDL's trial of a GL window first to see
    // whether a GL texture would serve it faster (which loads the GL driver after all).
    if (!gpu) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  }
  if (!renderer) return nullptr;
  keepGraphicsDriversLoaded();
  // A GL drawable's buffers, and the software renderer's window surface, take the size the
  // window has when the renderer is made, and look at it again only after a present. The window
  // usually changes size before its first frame (to the first screen's orientation); without
  // this present, that frame would be drawn into the old size: a strip of the window, or the
  // picture shifted down. The window is still hidden, so nothing of it is seen.
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);
  return std::unique_ptr<Compositor>(new Compositor(renderer));
}

Compositor::Compositor(SDL_Renderer* renderer)
    : renderer_(renderer), arrival_(std::make_shared<Arrival>()) {
  SDL_GetRendererOutputSize(renderer_, &presentedWidth_, &presentedHeight_);
}

Compositor::~Compositor() {
  for (auto& surface : surfaces_) surface->setArrivalHandler(nullptr);
  releaseTextures();
  SDL_DestroyRenderer(renderer_);
}

const char* Compositor::rendererName() const {
  SDL_RendererInfo info;
  return SDL_GetRendererInfo(renderer_, &info) == 0 ? info.name : "";
}

void Compositor::releaseTextures() {
  if (interface_) SDL_DestroyTexture(interface_);
  interface_ = nullptr;
  interfaceWidth_ = interfaceHeight_ = 0;
  for (auto& [surface, entry] : videoTextures_) {
    if (entry.texture) SDL_DestroyTexture(entry.texture);
  }
  videoTextures_.clear();
}

void Compositor::setWindow(std::shared_ptr<ui::Window> window) {
  window_ = std::move(window);
  if (window_ && std::abs(window_->scale() - viewport_.pixelsPerPoint()) > 1e-9) {
    window_->setScale(viewport_.pixelsPerPoint());
  }
  needsRedraw_ = true;
}

void Compositor::setViewport(const Viewport& viewport) {
  if (viewport == viewport_) return;
  viewport_ = viewport;
  if (window_ && std::abs(window_->scale() - viewport_.pixelsPerPoint()) > 1e-9) {
    window_->setScale(viewport_.pixelsPerPoint());
  }
  needsRedraw_ = true;
}

std::shared_ptr<VideoSurface> Compositor::addVideoSurface(std::weak_ptr<ui::View> view,
                                                          VideoSurface::Order order) {
  auto surface = std::make_shared<VideoSurface>(std::move(view), order);
  std::weak_ptr<Arrival> arrival = arrival_;
  surface->setArrivalHandler([arrival] {
    if (auto a = arrival.lock()) a->signal();
  });
  surfaces_.push_back(surface);
  needsRedraw_ = true;
  return surface;
}

void Compositor::removeVideoSurface(const std::shared_ptr<VideoSurface>& surface) {
  if (!surface) return;
  surface->setArrivalHandler(nullptr);
  std::erase(surfaces_, surface);
  if (auto found = videoTextures_.find(surface.get()); found != videoTextures_.end()) {
    if (found->second.texture) SDL_DestroyTexture(found->second.texture);
    videoTextures_.erase(found);
  }
  drawnRects_.erase(surface.get());
  presentedFrames_.erase(surface.get());
  needsRedraw_ = true;
}

void Compositor::setFrameArrivalHandler(std::function<void()> handler) {
  std::lock_guard lock(arrival_->mutex);
  arrival_->handler = std::move(handler);
}

void Compositor::setPresentationObserver(std::function<void(const PresentedPicture&)> observer) {
  presentationObserver_ = std::move(observer);
}

void Compositor::setNeedsRedraw() { needsRedraw_ = true; }

void Compositor::texturesLost() {
  releaseTextures();
  needsRedraw_ = true;
}

bool Compositor::needsFrame() const {
  if (needsRedraw_ || arrival_->arrived.load(std::memory_order_acquire)) return true;
  if (!window_) return false;
  if (window_->needsRender()) return true;
  for (auto& surface : surfaces_) {
    auto drawn = drawnRects_.find(surface.get());
    const DrawnRect now = drawnRectOf(*surface);
    if (drawn == drawnRects_.end() ? now.picture.has_value() : drawn->second != now) return true;
  }
  return false;
}

Compositor::DrawnRect Compositor::drawnRectOf(const VideoSurface& surface) const {
  DrawnRect rect{surface.pictureRect(*window_), std::nullopt};
  if (rect.picture) rect.clip = surface.clipRect(*window_);
  return rect;
}

void Compositor::drawFrame() { compose(nullptr); }

std::optional<gfx::Image> Compositor::screenshot() {
  std::optional<gfx::Image> image;
  compose(&image);
  return image;
}

void Compositor::uploadInterface() {
  stats_.uploadedPixels = gfx::Rect::null();
  if (!window_) return;
  const gfx::Rect repainted = window_->render();
  cairo_surface_t* surface = window_->surface();
  if (!surface) return;
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  bool full = false;
  if (!interface_ || width != interfaceWidth_ || height != interfaceHeight_) {
    if (interface_) SDL_DestroyTexture(interface_);
    // Cairo's ARGB32 is premultiplied, native-endian 32-bit ARGB: SDL's ARGB8888.
    interface_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                   width, height);
    if (!interface_) return;
    interfaceWidth_ = width;
    interfaceHeight_ = height;
    const SDL_BlendMode premultiplied = SDL_ComposeCustomBlendMode(
        SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD,
        SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD);
    // The software renderer has no custom blending; its straight-alpha blend differs only on
    // half-covered edge pixels over video.
    premultipliedBlend_ = SDL_SetTextureBlendMode(interface_, premultiplied) == 0;
    if (!premultipliedBlend_) SDL_SetTextureBlendMode(interface_, SDL_BLENDMODE_BLEND);
    tilesAcross_ = (width + kTile - 1) / kTile;
    tilesDown_ = (height + kTile - 1) / kTile;
    interfaceTiles_.assign(size_t(tilesAcross_) * size_t(tilesDown_), 0);
    full = true;
  }
  gfx::Rect pixels;
  if (full) {
    pixels = {0, 0, double(width), double(height)};
  } else {
    if (repainted.isNull() || repainted.isEmpty()) return;
    const double s = window_->scale();
    pixels = gfx::Rect(repainted.minX() * s, repainted.minY() * s, repainted.width() * s,
                       repainted.height() * s)
                 .integral()
                 .intersection({0, 0, double(width), double(height)});
    if (pixels.isNull() || pixels.isEmpty()) return;
  }
  cairo_surface_flush(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const SDL_Rect rect = toSdl(pixels);
  SDL_UpdateTexture(interface_, &rect, data + size_t(rect.y) * size_t(stride) + size_t(rect.x) * 4,
                    stride);
  scanInterfaceTiles(data, stride, rect);
  stats_.uploadedPixels = pixels;
}

void Compositor::scanInterfaceTiles(const unsigned char* data, int stride, const SDL_Rect& pixels) {
  const int firstX = pixels.x / kTile;
  const int firstY = pixels.y / kTile;
  const int lastX = std::min(tilesAcross_, (pixels.x + pixels.w + kTile - 1) / kTile);
  const int lastY = std::min(tilesDown_, (pixels.y + pixels.h + kTile - 1) / kTile);
  for (int ty = firstY; ty < lastY; ++ty) {
    for (int tx = firstX; tx < lastX; ++tx) {
      // The whole tile, not only the repainted part of it: the rest may hold something too.
      const int x0 = tx * kTile;
      const int y0 = ty * kTile;
      const int w = std::min(kTile, interfaceWidth_ - x0);
      const int h = std::min(kTile, interfaceHeight_ - y0);
      bool occupied = false;
      for (int y = y0; y < y0 + h && !occupied; ++y) {
        const unsigned char* row = data + size_t(y) * size_t(stride) + size_t(x0) * 4;
        // Premultiplied: a fully clear pixel is all zero, and anything else changes what is below.
        for (int x = 0; x < w; ++x) {
          uint32_t word;
          std::memcpy(&word, row + size_t(x) * 4, 4);
          if (word != 0) {
            occupied = true;
            break;
          }
        }
      }
      interfaceTiles_[size_t(ty) * size_t(tilesAcross_) + size_t(tx)] = occupied;
    }
  }
}

void Compositor::blendInterface(const SDL_Rect& content) {
  if (blendWholeInterface_) {
    const SDL_Rect dst{content.x, content.y, interfaceWidth_, interfaceHeight_};
    SDL_RenderCopy(renderer_, interface_, nullptr, &dst);
    stats_.interfacePixelsBlended = int64_t(interfaceWidth_) * interfaceHeight_;
    return;
  }
  // Runs of occupied tiles along each row of tiles, joined with the run just above when it spans
  // the same columns, so a panel costs one copy rather than one per tile.
  std::vector<SDL_Rect> open;  // runs that reached the row above, in tile units
  std::vector<SDL_Rect> runs;
  auto blend = [&](const SDL_Rect& tiles) {
    const int x = tiles.x * kTile;
    const int y = tiles.y * kTile;
    const SDL_Rect src{x, y, std::min(tiles.w * kTile, interfaceWidth_ - x),
                       std::min(tiles.h * kTile, interfaceHeight_ - y)};
    const SDL_Rect dst{content.x + src.x, content.y + src.y, src.w, src.h};
    SDL_RenderCopy(renderer_, interface_, &src, &dst);
    stats_.interfacePixelsBlended += int64_t(src.w) * src.h;
  };
  for (int ty = 0; ty <= tilesDown_; ++ty) {
    runs.clear();
    for (int tx = 0; ty < tilesDown_ && tx < tilesAcross_; ++tx) {
      if (!interfaceTiles_[size_t(ty) * size_t(tilesAcross_) + size_t(tx)]) continue;
      int end = tx + 1;
      while (end < tilesAcross_ && interfaceTiles_[size_t(ty) * size_t(tilesAcross_) + size_t(end)]) {
        ++end;
      }
      runs.push_back({tx, ty, end - tx, 1});
      tx = end;
    }
    for (SDL_Rect& above : open) {
      auto same = std::find_if(runs.begin(), runs.end(), [&](const SDL_Rect& run) {
        return run.x == above.x && run.w == above.w && run.h == 1;
      });
      if (same != runs.end()) {
        same->y = above.y;
        same->h = above.h + 1;
      } else {
        blend(above);
      }
    }
    open.swap(runs);
  }
}

void Compositor::drawVideo(VideoSurface::Order order) {
  if (!window_) return;
  for (auto& surface : surfaces_) {
    if (surface->order() != order) continue;
    bool changed = false;
    const VideoSurface::Picture picture = surface->takePicture(&changed);
    const std::shared_ptr<const media::DecodedFrame>& frame = picture.frame;
    const DrawnRect drawn = drawnRectOf(*surface);
    drawnRects_[surface.get()] = drawn;
    const std::optional<gfx::Rect>& rect = drawn.picture;
    if (!frame || !rect) continue;
    // Whole pixels, so that a picture converted to this size is copied, not scaled.
    const gfx::Rect target = viewport_.pixelsFromPoints(*rect);
    const int left = int(std::lround(target.minX()));
    const int top = int(std::lround(target.minY()));
    const SDL_Rect dst{left, top, int(std::lround(target.maxX())) - left,
                       int(std::lround(target.maxY())) - top};
    if (dst.w <= 0 || dst.h <= 0) continue;
    // The next pictures come at this size, unless zoomed past the window: then converting more
    // pixels than are shown costs more than scaling here.
    const SDL_Rect content = toSdl(viewport_.contentPixels());
    const double shown =
        content.w > 0 && content.h > 0 ? double(content.w) * content.h : double(dst.w) * dst.h;
    surface->setDrawnPixelSize(double(dst.w) * dst.h <= shown
                                   ? std::optional(media::Dimensions{dst.w, dst.h})
                                   : std::nullopt);
    // A zoomed picture stays inside the views that clip it (its scroll view), as well as inside
    // the window's content.
    SDL_Rect clip = content;
    if (drawn.clip) {
      const gfx::Rect allowed = viewport_.pixelsFromPoints(*drawn.clip).integral();
      SDL_Rect own = toSdl(allowed);
      if (own.w <= 0 || own.h <= 0) continue;
      if (clip.w > 0 && clip.h > 0) {
        SDL_Rect both;
        if (!SDL_IntersectRect(&clip, &own, &both)) continue;
        clip = both;
      } else {
        clip = own;
      }
    }
    if (clip.w > 0 && clip.h > 0) {
      SDL_RenderSetClipRect(renderer_, &clip);
    } else {
      SDL_RenderSetClipRect(renderer_, nullptr);
    }
    VideoTexture& entry = videoTextures_[surface.get()];
    if (picture.rgb) {
      const media::RgbPicture& rgb = *picture.rgb;
      if (!entry.texture || !entry.rgb || entry.width != rgb.width || entry.height != rgb.height) {
        if (entry.texture) SDL_DestroyTexture(entry.texture);
        // Blue-first 32-bit words with an unused top byte: the software renderer's own format.
        entry.texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888,
                                          SDL_TEXTUREACCESS_STREAMING, rgb.width, rgb.height);
        if (!entry.texture) continue;
        SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(entry.texture, SDL_ScaleModeLinear);
        entry.width = rgb.width;
        entry.height = rgb.height;
        entry.rgb = true;
        changed = true;
      }
      if (changed) SDL_UpdateTexture(entry.texture, nullptr, rgb.pixels, rgb.stride);
    } else {
      const SDL_YUV_CONVERSION_MODE mode = conversionFor(*frame);
      const int w = frame->dimensions.width;
      const int h = frame->dimensions.height;
      if (w <= 0 || h <= 0) continue;
      if (!entry.texture || entry.rgb || entry.width != w || entry.height != h ||
          entry.mode != mode) {
        if (entry.texture) SDL_DestroyTexture(entry.texture);
        // Renderers pick the YUV conversion when a texture is made.
        SDL_SetYUVConversionMode(mode);
        entry.texture =
            SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, w, h);
        if (!entry.texture) continue;
        SDL_SetTextureScaleMode(entry.texture, SDL_ScaleModeLinear);
        entry.width = w;
        entry.height = h;
        entry.mode = mode;
        entry.rgb = false;
        changed = true;
      }
      if (changed) {
        const auto& p = frame->planes;
        SDL_UpdateYUVTexture(entry.texture, nullptr, p[0].data, p[0].stride, p[1].data, p[1].stride,
                             p[2].data, p[2].stride);
      }
    }
    SDL_RenderCopy(renderer_, entry.texture, nullptr, &dst);
    if (!entry.rgb || entry.width != dst.w || entry.height != dst.h) {
      ++stats_.videoSurfacesConverted;
    }
    ++stats_.videoSurfacesDrawn;
    std::weak_ptr<const media::DecodedFrame>& presented = presentedFrames_[surface.get()];
    if (presented.owner_before(frame) || frame.owner_before(presented)) {
      presented = frame;
      presentedNow_.push_back({surface.get(), frame->presentationTimeStamp, 0});
    }
  }
  const SDL_Rect content = toSdl(viewport_.contentPixels());
  SDL_RenderSetClipRect(renderer_, content.w > 0 && content.h > 0 ? &content : nullptr);
}

void Compositor::compose(std::optional<gfx::Image>* capture) {
  arrival_->arrived.store(false, std::memory_order_release);
  needsRedraw_ = false;
  stats_.videoSurfacesDrawn = 0;
  stats_.videoSurfacesConverted = 0;
  stats_.interfacePixelsBlended = 0;
  uploadInterface();

  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderSetClipRect(renderer_, nullptr);
  SDL_RenderClear(renderer_);
  const SDL_Rect content = toSdl(viewport_.contentPixels());
  if (content.w > 0 && content.h > 0) SDL_RenderSetClipRect(renderer_, &content);
  drawVideo(VideoSurface::Order::kBelowInterface);
  if (interface_) blendInterface(content);
  drawVideo(VideoSurface::Order::kAboveInterface);
  SDL_RenderSetClipRect(renderer_, nullptr);

  if (capture) {
    int w = 0;
    int h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    if (w > 0 && h > 0) {
      std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
      if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                               w * 4) == 0) {
        // What the window shows is opaque.
        for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
        *capture = gfx::Image::fromPixels(w, h, pixels, size_t(w) * 4, 1);
      }
    }
  }
  SDL_RenderPresent(renderer_);
  ++stats_.frames;
  int width = 0;
  int height = 0;
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  if (width != presentedWidth_ || height != presentedHeight_) {
    presentedWidth_ = width;
    presentedHeight_ = height;
    needsRedraw_ = true;
  }
  if (!presentedNow_.empty()) {
    const double now = base::Clock::now();
    std::vector<PresentedPicture> presented = std::exchange(presentedNow_, {});
    if (presentationObserver_) {
      for (PresentedPicture& picture : presented) {
        picture.time = now;
        presentationObserver_(picture);
      }
    }
  }
}

}  // namespace desktop
