// The host's pointer images in the transport's cursor format: a 54-byte bitmap header followed by
// width x height premultiplied BGRA pixels, bottom row first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ferrolink {

class CursorImage {
 public:
  enum class Shape { Arrow, IBeam };

  static constexpr int kHeaderSize = 54;

  static CursorImage make(Shape shape);
  // Faults for the receiver's checks: an image far larger than any pointer, and one whose size
  // is negative (its data then holds the header only).
  static CursorImage oversized();
  static CursorImage negative();

  const char* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  int width() const { return width_; }
  int height() const { return height_; }
  int hotSpotX() const { return hotX_; }
  int hotSpotY() const { return hotY_; }

 private:
  // Builds the header and flips the Cairo rows (top first, 4-byte pixels) to bottom-up.
  static CursorImage fromTopDown(const uint8_t* pixels, int stride, int width, int height, int hotX,
                                 int hotY);

  std::vector<char> bytes_;
  int width_ = 0;
  int height_ = 0;
  int hotX_ = 0;
  int hotY_ = 0;
};

}  // namespace ferrolink
