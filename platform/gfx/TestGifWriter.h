// Test fixture: writes small GIF files without compression (a clear code before the code width
// would grow), so tests can make exactly the animations they need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gfx {

class TestGifWriter {
 public:
  struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> indices;  // width * height palette indices, rows top to bottom
    int delayCs = 0;
    int disposal = 0;
    int transparent = -1;
    bool interlaced = false;
  };

  // `palette` holds R, G, B triples; its entry count must be a power of two from 2 to 256.
  TestGifWriter(int width, int height, std::vector<uint8_t> palette)
      : width_(width), height_(height), palette_(std::move(palette)) {}

  void add(const Frame& f) { frames_.push_back(f); }

  std::vector<uint8_t> bytes(bool trailer = true) const {
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    u16(out, width_);
    u16(out, height_);
    const int entries = static_cast<int>(palette_.size() / 3);
    int bits = 1;
    while ((1 << bits) < entries) ++bits;
    out.push_back(static_cast<uint8_t>(0x80 | (bits - 1)));
    out.push_back(0);
    out.push_back(0);
    out.insert(out.end(), palette_.begin(), palette_.end());
    for (const Frame& f : frames_) {
      out.insert(out.end(), {0x21, 0xF9, 4});
      out.push_back(static_cast<uint8_t>((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0)));
      u16(out, f.delayCs);
      out.push_back(static_cast<uint8_t>(f.transparent >= 0 ? f.transparent : 0));
      out.push_back(0);
      out.push_back(0x2C);
      u16(out, f.left);
      u16(out, f.top);
      u16(out, f.width);
      u16(out, f.height);
      out.push_back(f.interlaced ? 0x40 : 0);
      const int minCodeSize = bits < 2 ? 2 : bits;
      out.push_back(static_cast<uint8_t>(minCodeSize));
      std::vector<uint8_t> data = lzw(ordered(f), minCodeSize);
      for (size_t i = 0; i < data.size(); i += 255) {
        size_t n = data.size() - i < 255 ? data.size() - i : 255;
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), data.begin() + i, data.begin() + i + n);
      }
      out.push_back(0);
    }
    if (trailer) out.push_back(0x3B);
    return out;
  }

 private:
  static void u16(std::vector<uint8_t>& out, int v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }

  // Rows in file order: interlaced images store every 8th row from 0, then from 4, and so on.
  static std::vector<uint8_t> ordered(const Frame& f) {
    if (!f.interlaced) return f.indices;
    std::vector<uint8_t> out;
    const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (int y = start[pass]; y < f.height; y += step[pass]) {
        out.insert(out.end(), f.indices.begin() + y * f.width,
                   f.indices.begin() + (y + 1) * f.width);
      }
    }
    return out;
  }

  static std::vector<uint8_t> lzw(const std::vector<uint8_t>& indices, int minCodeSize) {
    const int clear = 1 << minCodeSize;
    const int width = minCodeSize + 1;
    const int perClear = (1 << minCodeSize) - 2;
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int accBits = 0;
    auto emit = [&](int code) {
      acc |= static_cast<uint32_t>(code) << accBits;
      accBits += width;
      while (accBits >= 8) {
        out.push_back(static_cast<uint8_t>(acc & 0xFF));
        acc >>= 8;
        accBits -= 8;
      }
    };
    for (size_t i = 0; i < indices.size(); ++i) {
      if (i % perClear == 0) emit(clear);
      emit(indices[i]);
    }
    emit(clear + 1);
    if (accBits > 0) out.push_back(static_cast<uint8_t>(acc & 0xFF));
    return out;
  }

  int width_, height_;
  std::vector<uint8_t> palette_;
  std::vector<Frame> frames_;
};

}  // namespace gfx
