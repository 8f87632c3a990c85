// Puts a frame on the SDL window: the interface's view tree, painted with Cairo into the window's
// buffer (only what changed) and uploaded into a texture (only the repainted rectangle), with the
// video surfaces drawn below or above it from pictures already converted to RGB at the drawn size
// off the main thread (see VideoSurface). Frames are drawn only when something changed: the
// interface, a video picture, the viewport, or the window's contents were lost.
//
// Main thread only, except VideoSurface::setFrame and the arrival handler.
#pragma once

#include <SDL2/SDL.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "desktop/VideoSurface.h"
#include "desktop/Viewport.h"
#include "gfx/Image.h"
#include "ui/view/Window.h"

namespace desktop {

class Compositor {
 public:
  // A renderer for `window`: accelerated on a machine with a GPU (sys::DeviceFacts) when a driver
  // offers it, else SDL's software renderer, which puts frames into the window through shared
  // memory (SDL_RENDER_DRIVER still picks another). Without a GPU, GL would be a software
  // rasterizer too, one that costs the start a large driver and shader compiles. Presenting
  // does not wait for the display's vertical blank: frames are paced by the host instead, so that
  // the main thread never blocks and input is handled at once. Null when SDL cannot draw.
  static std::unique_ptr<Compositor> create(SDL_Window* window);
  ~Compositor();
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  SDL_Renderer* renderer() const { return renderer_; }
  const char* rendererName() const;

  // The view tree to show. Its scale follows the viewport's pixels per point.
  void setWindow(std::shared_ptr<ui::Window> window);
  const std::shared_ptr<ui::Window>& window() const { return window_; }
  void setViewport(const Viewport& viewport);
  const Viewport& viewport() const { return viewport_; }

  // Video. A surface shows while its view is in the window and visible; surfaces of one order are
  // drawn in the order they were added.
  std::shared_ptr<VideoSurface> addVideoSurface(
      std::weak_ptr<ui::View> view,
      VideoSurface::Order order = VideoSurface::Order::kBelowInterface);
  void removeVideoSurface(const std::shared_ptr<VideoSurface>& surface);
  // Any thread: a video frame arrived (the host wakes its loop here).
  void setFrameArrivalHandler(std::function<void()> handler);

  // A video picture that reached the screen: its frame number (the decoded frame's presentation
  // time stamp) and the monotonic time just after the frame holding it was presented.
  struct PresentedPicture {
    const VideoSurface* surface = nullptr;
    std::optional<int64_t> frameNumber;
    double time = 0;
  };
  // Main thread: told once per new picture drawn, after the frame is presented.
  void setPresentationObserver(std::function<void(const PresentedPicture&)> observer);

  // Whether the next frame would show something new.
  bool needsFrame() const;
  // The window's contents must be drawn again (exposed, resized).
  void setNeedsRedraw();
  // The renderer lost its textures (SDL_RENDER_TARGETS_RESET, SDL_RENDER_DEVICE_RESET).
  void texturesLost();
  // Draws and presents a frame.
  void drawFrame();
  // Draws a frame, reads it back and presents it: what the window shows, at its pixel size.
  std::optional<gfx::Image> screenshot();

  // The interface is blended over the video only where it holds something (tiles with a pixel
  // that is not fully transparent): a stream's interface is mostly clear, and blending the whole
  // window every frame costs more than drawing the picture. True blends all of it, as a reference
  // for comparisons.
  void setBlendsWholeInterface(bool whole) { blendWholeInterface_ = whole; }

  // What the last frame did, for tests and statistics.
  struct FrameStats {
    gfx::Rect uploadedPixels = gfx::Rect::null();  // the part of the interface texture updated
    int64_t interfacePixelsBlended = 0;
    int videoSurfacesDrawn = 0;
    // Of those, the ones whose picture was converted or scaled here rather than by its decoder.
    int videoSurfacesConverted = 0;
    uint64_t frames = 0;
  };
  const FrameStats& lastFrame() const { return stats_; }

 private:
  struct VideoTexture {
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
    SDL_YUV_CONVERSION_MODE mode = SDL_YUV_CONVERSION_BT601;
    bool rgb = false;  // a converted picture rather than the decoder's planes
  };

  explicit Compositor(SDL_Renderer* renderer);
  void compose(std::optional<gfx::Image>* capture);
  void uploadInterface();
  // Notes which tiles of the interface hold something, over the tiles `pixels` touches.
  void scanInterfaceTiles(const unsigned char* data, int stride, const SDL_Rect& pixels);
  void blendInterface(const SDL_Rect& content);
  void drawVideo(VideoSurface::Order order);
  void releaseTextures();

  SDL_Renderer* renderer_ = nullptr;
  std::shared_ptr<ui::Window> window_;
  Viewport viewport_;
  bool needsRedraw_ = true;
  // The renderer's output size at the last present. The first frame at a new size may land in
  // buffers of the old one (a GL drawable takes its new size on the frame after), so a frame at
  // a new size is followed by another.
  int presentedWidth_ = 0;
  int presentedHeight_ = 0;

  SDL_Texture* interface_ = nullptr;
  int interfaceWidth_ = 0;
  int interfaceHeight_ = 0;
  bool premultipliedBlend_ = false;
  bool blendWholeInterface_ = false;
  // Per tile of the interface texture (row by row): whether any pixel in it is not fully clear.
  static constexpr int kTile = 64;
  std::vector<uint8_t> interfaceTiles_;
  int tilesAcross_ = 0;
  int tilesDown_ = 0;

  // Shared with the surfaces' arrival handlers, which run on decoder threads and may outlive us.
  struct Arrival;
  std::shared_ptr<Arrival> arrival_;
  std::vector<std::shared_ptr<VideoSurface>> surfaces_;
  std::map<const VideoSurface*, VideoTexture> videoTextures_;
  // Where each surface's picture was drawn last and how it was clipped, to notice views that moved.
  struct DrawnRect {
    std::optional<gfx::Rect> picture;
    std::optional<gfx::Rect> clip;
    bool operator==(const DrawnRect&) const = default;
  };
  DrawnRect drawnRectOf(const VideoSurface& surface) const;
  std::map<const VideoSurface*, DrawnRect> drawnRects_;
  // The last picture of each surface that reached the screen, so each is reported once.
  // Weak, so a picture let go cannot be mistaken for a new one at the same address.
  std::map<const VideoSurface*, std::weak_ptr<const media::DecodedFrame>> presentedFrames_;
  std::vector<PresentedPicture> presentedNow_;
  std::function<void(const PresentedPicture&)> presentationObserver_;

  FrameStats stats_;
};

}  // namespace desktop
