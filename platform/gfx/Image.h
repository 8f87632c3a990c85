// An immutable bitmap with a scale (pixels per point), optionally animated. Pixels are 8-bit
// premultiplied ARGB in native byte order (B, G, R, A in memory on little-endian machines), which
// is what Cairo draws with, so images are drawn and composited without conversion. Copies share
// the pixels, which never change, so an image may be read and drawn from any thread; every
// derived image is a new one.
//
// Factories return nothing for a missing, unreadable, corrupt or absurdly large input; they never
// throw or crash on bad data.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gfx/AffineTransform.h"
#include "gfx/Color.h"
#include "gfx/Rect.h"
#include "gfx/Size.h"

namespace gfx {

// How the stored pixels are turned to show the picture upright, as cameras record it (the EXIF
// orientation tag). Left and right turn the picture a quarter: it is shown counter-clockwise and
// clockwise respectively, and its size in points swaps width and height. Mirrored forms flip the
// stored pixels horizontally before turning; left and right mirrored are the transpose and the
// transverse.
enum class ImageOrientation {
  kUp = 0,
  kDown = 1,
  kLeft = 2,
  kRight = 3,
  kUpMirrored = 4,
  kDownMirrored = 5,
  kLeftMirrored = 6,
  kRightMirrored = 7,
};

// True for the four orientations that swap width and height.
constexpr bool isQuarterTurn(ImageOrientation o) {
  return o == ImageOrientation::kLeft || o == ImageOrientation::kRight ||
         o == ImageOrientation::kLeftMirrored || o == ImageOrientation::kRightMirrored;
}
// The orientation of an EXIF orientation tag (1 to 8); up for anything else.
ImageOrientation orientationFromExif(int tag);

// How a view should draw an image. Template images are masks: only their alpha is used, filled
// with the view's tint colour. Automatic leaves the choice to the view drawing it.
enum class RenderingMode { kAutomatic, kOriginal, kTemplate };

class Image {
 public:
  // Largest side accepted from any source, in pixels.
  static constexpr int kMaxSide = 16384;

  // Reads PNG, JPEG, GIF (every frame) or SVG, told apart by content. Scale 0 takes it from an
  // "@2x" / "@3x" name suffix, else 1. An SVG is rendered at its own size in points times the
  // scale.
  static std::optional<Image> fromFile(const std::string& path, double scale = 0);
  static std::optional<Image> fromData(std::span<const uint8_t> data, double scale = 1);
  // Renders an SVG document: its width and height (or, lacking them, its view box) are its size
  // in points, drawn at `scale` pixels per point.
  static std::optional<Image> fromSVG(std::span<const uint8_t> data, double scale = 1);
  // Copies premultiplied B, G, R, A bytes, `stride` bytes per row.
  static std::optional<Image> fromPixels(int width, int height, std::span<const uint8_t> bgra,
                                         size_t stride, double scale = 1);
  // An animation showing each frame for duration / frames.size() seconds. The frames keep their
  // own pixels; the first frame's scale is used.
  static std::optional<Image> animated(const std::vector<Image>& frames, double duration);
  // Takes a reference to a finished ARGB32 image surface, which nobody may draw into afterwards.
  static std::optional<Image> fromSurface(cairo_surface_t* surface, double scale = 1);

  // Size in points of the (first) frame, as shown: a quarter-turned image swaps the sides of its
  // stored pixels.
  Size size() const;
  double scale() const { return scale_; }
  // The stored pixels, before the orientation is applied.
  int pixelWidth() const;
  int pixelHeight() const;

  // Drawing follows the orientation; the pixels stay as stored. JPEG files set it from their
  // orientation tag; everything else starts up.
  ImageOrientation orientation() const { return orientation_; }
  Image withOrientation(ImageOrientation orientation) const;
  // Maps stored pixel coordinates onto the upright picture (pixelWidth x pixelHeight becomes the
  // shown pixel size).
  static AffineTransform orientationTransform(ImageOrientation orientation, int pixelWidth,
                                              int pixelHeight);

  // Whether the pixels may be translucent. False for what was decoded or drawn without an alpha
  // channel (JPEG, opaque PNG, opaque canvases); the pixels are ARGB either way.
  bool hasAlpha() const { return hasAlpha_; }
  Image withAlpha(bool hasAlpha) const;

  RenderingMode renderingMode() const { return mode_; }
  Image withRenderingMode(RenderingMode mode) const;

  size_t frameCount() const { return frames_->size(); }
  bool isAnimated() const { return frames_->size() > 1; }
  // One frame as a still image with this image's scale and mode. `i` wraps around.
  Image frame(size_t i) const;
  // Seconds this frame is shown; for decoded GIFs the delay as stored (0 when none).
  double frameDuration(size_t i) const;
  double duration() const;

  // The part inside `rect` of the stored pixels (points, scaled by this image's own scale and snapped outward to whole
  // pixels, then limited to the image); nothing when no pixel is left.
  std::optional<Image> cropped(const Rect& rect) const;
  // Stretched to `size` points at this image's scale, or at the scale given; the orientation is
  // kept, so a quarter-turned image stretches its stored pixels to the swapped size.
  std::optional<Image> resized(Size size) const { return resized(size, scale_); }
  std::optional<Image> resized(Size size, double scale) const;
  // The colour wherever the image has coverage, keeping the image's transparency: what a template
  // image looks like when drawn with a tint. The result is an original-mode image.
  Image tinted(const Color& color) const;

  // The first frame's pixels, without copying. Valid while any copy of this image lives.
  const uint8_t* data() const;
  size_t stride() const;
  // The first frame's pixels as tightly packed premultiplied B, G, R, A bytes.
  std::vector<uint8_t> bgraPixels() const;
  // The straight (unpremultiplied) colour of one pixel of the first frame; clear outside.
  Color colorAt(int x, int y) const;

  // The first frame encoded as PNG; empty on failure.
  std::vector<uint8_t> pngData() const;
  bool writePNG(const std::string& path) const;

  // The first frame's Cairo surface, for drawing it as a source. It must not be drawn into.
  cairo_surface_t* surface() const;
  // True when both share the same pixel storage.
  bool sharesPixelsWith(const Image& other) const { return frames_ == other.frames_; }

 private:
  struct Frame {
    std::shared_ptr<cairo_surface_t> surface;
    double delay;
  };
  using Frames = std::vector<Frame>;

  Image(std::shared_ptr<const Frames> frames, double scale, RenderingMode mode);
  static std::optional<Image> fromGif(std::span<const uint8_t> data, double scale);
  static std::optional<Image> fromPixbuf(std::span<const uint8_t> data, const char* type,
                                         double scale);
  // Applies a per-frame pixel operation, keeping delays, scale and mode.
  template <typename Op>
  std::optional<Image> mapFrames(double scale, Op op) const;

  std::shared_ptr<const Frames> frames_;
  double scale_ = 1;
  RenderingMode mode_ = RenderingMode::kAutomatic;
  ImageOrientation orientation_ = ImageOrientation::kUp;
  bool hasAlpha_ = true;
};

}  // namespace gfx
