// Making images (gradients, upright copies, GIF animations, PDF pages, emoji, drawing blocks),
// inspecting them, and deriving new ones (resized, cropped, inset, rounded, turned, flipped,
// blurred, desaturated). Every function leaves its input alone and returns a new image, or
// nothing where it cannot make one; nothing is cached, and all of it runs on the caller's thread.
// Canvases are made at the main screen's scale unless a rule below says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/BlendMode.h"
#include "gfx/Color.h"
#include "gfx/Context.h"
#include "gfx/EdgeInsets.h"
#include "gfx/Image.h"
#include "gfx/Rect.h"
#include "gfx/Size.h"
#include "ui/view/View.h"

namespace farview::kit {

// Making images.

// A linear gradient over `bounds`' size, opaque, at scale 1, the colours spread evenly. Direction
// 0 runs left to right, 1 top to bottom, 2 top-left to bottom-right, 3 bottom-left to top-right;
// any other code has no direction and leaves the canvas black. The end colours extend past both
// ends.
std::optional<gfx::Image> createGradientRectImageWithBounds(const gfx::Rect& bounds,
                                                            const std::vector<gfx::Color>& colors,
                                                            long gradientType);
// An upright copy at scale 1 whose pixel size is the image's size in points; an upright image is
// returned as it is.
std::optional<gfx::Image> fixOrientation(const gfx::Image& image);
// An animation of the GIF's frames: each frame shows for its stored delay (0.1 s when below
// 0.02 s), repeated in units of 0.02 s reduced by their greatest common divisor. A GIF of one
// frame gives a still image. Nothing for bytes that do not decode.
// Delays with no common divisor would repeat frames millions of times, so past
// kGifFrameListLimit entries the repeats are scaled down (each frame at least once) and the
// animation keeps its length.
inline constexpr size_t kGifFrameListLimit = 2048;
std::optional<gfx::Image> imageWithSmallGIFData(std::span<const uint8_t> data, double scale);
// At least 16 bytes, starting "GIF", with more than one frame.
bool isAnimatedGIFData(std::span<const uint8_t> data);
// A readable file whose first 4 bytes can be read and start "GIF"; frames are not counted.
bool isAnimatedGIFFile(const std::string& path);
// The first page, on a canvas of its crop box's size or of `size` (the page is drawn at its
// natural size either way; the size sets only the canvas).
std::optional<gfx::Image> imageWithPDF(std::span<const uint8_t> data);
std::optional<gfx::Image> imageWithPDF(const std::string& path);
std::optional<gfx::Image> imageWithPDF(std::span<const uint8_t> data, gfx::Size size);
std::optional<gfx::Image> imageWithPDF(const std::string& path, gfx::Size size);
// The text in the colour emoji font on a square of `size` points; nothing for empty text or a
// size below 1.
std::optional<gfx::Image> imageWithEmoji(std::string_view emoji, double size);
// The block's drawing on a transparent canvas; nothing without a block.
std::optional<gfx::Image> imageWithSize(gfx::Size size,
                                        const std::function<void(gfx::Context&)>& drawBlock);

// Inspecting and drawing.

bool hasAlphaChannel(const gfx::Image& image);
// Draws the image fitted into `rect` by the content mode; nothing when the fitted rectangle has
// no area. With clipping the drawing stays inside `rect`.
void drawInRect(const gfx::Image& image, gfx::Context& context, const gfx::Rect& rect,
                ui::ContentMode contentMode, bool clipsToBounds);

// Deriving images.

std::optional<gfx::Image> imageByResizeToSize(const gfx::Image& image, gfx::Size size);
std::optional<gfx::Image> imageByResizeToSize(const gfx::Image& image, gfx::Size size,
                                              ui::ContentMode contentMode);
// `rect` in points of the image's own scale, over its stored pixels; the result keeps the scale
// and the orientation.
std::optional<gfx::Image> imageByCropToRect(const gfx::Image& image, const gfx::Rect& rect);
// Negative insets grow the canvas; `color` fills the canvas outside the image.
std::optional<gfx::Image> imageByInsetEdge(const gfx::Image& image, const gfx::EdgeInsets& insets,
                                           const std::optional<gfx::Color>& color);
std::optional<gfx::Image> imageByRoundCornerRadius(const gfx::Image& image, double radius);
std::optional<gfx::Image> imageByRoundCornerRadius(const gfx::Image& image, double radius,
                                                   double borderWidth,
                                                   const std::optional<gfx::Color>& borderColor);
// `corners` are gfx::Corner flags.
std::optional<gfx::Image> imageByRoundCornerRadius(const gfx::Image& image, double radius,
                                                   unsigned corners, double borderWidth,
                                                   const std::optional<gfx::Color>& borderColor,
                                                   gfx::LineJoin borderLineJoin);
// Turns the stored pixels counter-clockwise by `radians`; with `fitSize` the canvas is the
// turned rectangle's bounding box, else the same size. Keeps the scale and orientation.
std::optional<gfx::Image> imageByRotate(const gfx::Image& image, double radians, bool fitSize);
std::optional<gfx::Image> imageByRotateLeft90(const gfx::Image& image);
std::optional<gfx::Image> imageByRotateRight90(const gfx::Image& image);
std::optional<gfx::Image> imageByRotate180(const gfx::Image& image);
std::optional<gfx::Image> imageByFlipVertical(const gfx::Image& image);
std::optional<gfx::Image> imageByFlipHorizontal(const gfx::Image& image);

std::optional<gfx::Image> imageByGrayscale(const gfx::Image& image);
std::optional<gfx::Image> imageByBlurSoft(const gfx::Image& image);
std::optional<gfx::Image> imageByBlurLight(const gfx::Image& image);
std::optional<gfx::Image> imageByBlurExtraLight(const gfx::Image& image);
std::optional<gfx::Image> imageByBlurDark(const gfx::Image& image);
// Radius 20, saturation -1, the tint's colour at alpha 0.6.
std::optional<gfx::Image> imageByBlurWithTint(const gfx::Image& image, const gfx::Color& tint);
// A box blur of `radius` points (three passes approximate a Gaussian), then a saturation change
// (1 keeps the colours, 0 is grey), then the tint laid over in `tintMode`; with a mask the effect
// shows only where the mask is opaque, the image itself elsewhere. Nothing for an image smaller
// than one point.
std::optional<gfx::Image> imageByBlurRadius(const gfx::Image& image, double radius,
                                            const std::optional<gfx::Color>& tintColor,
                                            gfx::BlendMode tintMode, double saturation,
                                            const std::optional<gfx::Image>& maskImage);

}  // namespace farview::kit
