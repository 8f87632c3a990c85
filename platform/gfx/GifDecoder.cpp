#include "gfx/GifDecoder.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace gfx {
namespace {

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> data) : data_(data) {}

  bool atEnd() const { return pos_ >= data_.size(); }
  bool has(size_t n) const { return data_.size() - pos_ >= n; }
  uint8_t byte() { return data_[pos_++]; }
  uint16_t u16() {
    uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  std::span<const uint8_t> take(size_t n) {
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  // Skips a chain of data sub-blocks up to and including the empty terminator.
  bool skipSubBlocks() {
    while (has(1)) {
      uint8_t len = byte();
      if (len == 0) return true;
      if (!has(len)) return false;
      pos_ += len;
    }
    return false;
  }
  // Concatenates a chain of data sub-blocks.
  bool readSubBlocks(std::vector<uint8_t>& out) {
    while (has(1)) {
      uint8_t len = byte();
      if (len == 0) return true;
      if (!has(len)) return false;
      auto block = take(len);
      out.insert(out.end(), block.begin(), block.end());
    }
    return false;
  }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

using Palette = std::vector<uint32_t>;  // opaque ARGB

Palette readPalette(Reader& r, int entries) {
  Palette p(entries);
  for (int i = 0; i < entries; ++i) {
    auto rgb = r.take(3);
    p[i] = 0xFF000000u | (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2];
  }
  return p;
}

// Variable-width LZW as GIF uses it. Returns false on a code that cannot occur in a valid stream;
// stops quietly once `out` is full or the end code arrives.
bool decodeLzw(std::span<const uint8_t> in, int minCodeSize, std::vector<uint8_t>& out,
               size_t wanted) {
  constexpr int kMaxCodes = 4096;
  const int clearCode = 1 << minCodeSize;
  const int endCode = clearCode + 1;
  std::array<uint16_t, kMaxCodes> prefix{};
  std::array<uint8_t, kMaxCodes> suffix{};
  std::array<uint8_t, kMaxCodes> first{};  // first byte of each code's string
  std::array<uint8_t, kMaxCodes + 1> stack{};
  for (int i = 0; i < clearCode; ++i) {
    suffix[i] = static_cast<uint8_t>(i);
    first[i] = static_cast<uint8_t>(i);
  }
  int codeSize = minCodeSize + 1;
  int nextCode = endCode + 1;
  int previous = -1;
  uint32_t bits = 0;
  int bitCount = 0;
  size_t pos = 0;
  while (out.size() < wanted) {
    while (bitCount < codeSize) {
      if (pos >= in.size()) return true;  // data ran out; the caller checks the pixel count
      bits |= uint32_t{in[pos++]} << bitCount;
      bitCount += 8;
    }
    int code = static_cast<int>(bits & ((1u << codeSize) - 1));
    bits >>= codeSize;
    bitCount -= codeSize;
    if (code == clearCode) {
      codeSize = minCodeSize + 1;
      nextCode = endCode + 1;
      previous = -1;
      continue;
    }
    if (code == endCode) return true;
    if (previous < 0) {
      if (code >= clearCode) return false;
      out.push_back(static_cast<uint8_t>(code));
      previous = code;
      continue;
    }
    int current = code;
    size_t depth = 0;
    if (code >= nextCode) {
      if (code > nextCode || nextCode >= kMaxCodes) return false;
      // The code being defined right now: previous string plus its own first byte.
      stack[depth++] = first[previous];
      current = previous;
    }
    while (current >= clearCode) {
      stack[depth++] = suffix[current];
      current = prefix[current];
    }
    stack[depth++] = static_cast<uint8_t>(current);
    while (depth > 0 && out.size() < wanted) out.push_back(stack[--depth]);
    if (nextCode < kMaxCodes) {
      prefix[nextCode] = static_cast<uint16_t>(previous);
      suffix[nextCode] = static_cast<uint8_t>(current);
      first[nextCode] = first[previous];
      ++nextCode;
      if (nextCode == (1 << codeSize) && codeSize < 12) ++codeSize;
    }
    previous = code;
  }
  return true;
}

// Row order of an interlaced image: every 8th row from 0, every 8th from 4, every 4th from 2,
// every 2nd from 1.
std::vector<int> rowOrder(int height, bool interlaced) {
  std::vector<int> rows;
  rows.reserve(height);
  if (!interlaced) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  constexpr int kStart[] = {0, 4, 2, 1};
  constexpr int kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
  }
  return rows;
}

struct Control {
  int disposal = 0;
  int transparent = -1;
  double delay = 0;
};

}  // namespace

bool GifDecoder::isGif(std::span<const uint8_t> data) {
  return data.size() >= 6 &&
         (std::memcmp(data.data(), "GIF87a", 6) == 0 || std::memcmp(data.data(), "GIF89a", 6) == 0);
}

std::optional<GifDecoder::Animation> GifDecoder::decode(std::span<const uint8_t> data) {
  if (!isGif(data)) return std::nullopt;
  Reader r(data);
  r.take(6);
  if (!r.has(7)) return std::nullopt;
  Animation anim;
  anim.width = r.u16();
  anim.height = r.u16();
  uint8_t flags = r.byte();
  r.take(2);  // background index and aspect ratio: browsers ignore both, and so do we
  if (anim.width <= 0 || anim.height <= 0 || anim.width > kMaxSide || anim.height > kMaxSide ||
      static_cast<uint64_t>(anim.width) * static_cast<uint64_t>(anim.height) > kMaxCanvasPixels) {
    return std::nullopt;
  }
  Palette global;
  if (flags & 0x80) {
    int entries = 2 << (flags & 7);
    if (!r.has(3 * entries)) return std::nullopt;
    global = readPalette(r, entries);
  }

  const size_t canvasPixels = static_cast<size_t>(anim.width) * anim.height;
  std::vector<uint32_t> canvas(canvasPixels, 0);
  Control control;
  uint64_t totalPixels = 0;
  std::vector<uint8_t> compressed;
  std::vector<uint8_t> indices;

  while (!r.atEnd()) {
    uint8_t introducer = r.byte();
    if (introducer == 0x3B) break;  // trailer
    if (introducer == 0x21) {
      if (!r.has(1)) return std::nullopt;
      uint8_t label = r.byte();
      if (label == 0xF9 && r.has(6)) {
        uint8_t size = r.byte();
        if (size != 4) return std::nullopt;
        uint8_t packed = r.byte();
        control.disposal = (packed >> 2) & 7;
        control.delay = r.u16() / 100.0;
        uint8_t index = r.byte();
        control.transparent = (packed & 1) ? index : -1;
      }
      if (!r.skipSubBlocks()) return std::nullopt;
      continue;
    }
    if (introducer != 0x2C || !r.has(9)) return std::nullopt;

    const int left = r.u16(), top = r.u16(), width = r.u16(), height = r.u16();
    const uint8_t imageFlags = r.byte();
    Palette local;
    if (imageFlags & 0x80) {
      int entries = 2 << (imageFlags & 7);
      if (!r.has(3 * entries)) return std::nullopt;
      local = readPalette(r, entries);
    }
    const Palette& palette = (imageFlags & 0x80) ? local : global;
    if (palette.empty() || !r.has(1)) return std::nullopt;
    const int minCodeSize = r.byte();
    if (minCodeSize < 1 || minCodeSize > 11) return std::nullopt;
    compressed.clear();
    if (!r.readSubBlocks(compressed)) return std::nullopt;

    totalPixels += canvasPixels;
    if (totalPixels > kMaxTotalPixels) return std::nullopt;

    // A frame may reach past the canvas (that part is never shown), but no further than a canvas
    // could: its index buffer is as large as the frame, whatever the canvas is.
    if (width > kMaxSide || height > kMaxSide) return std::nullopt;
    const size_t framePixels = static_cast<size_t>(width) * height;
    if (framePixels > kMaxCanvasPixels) return std::nullopt;
    indices.clear();
    // The compressed data decides how much really arrives; reserve no more than the canvas.
    indices.reserve(std::min(framePixels, canvasPixels));
    if (!decodeLzw(compressed, minCodeSize, indices, framePixels) || indices.size() < framePixels) {
      return std::nullopt;
    }

    std::vector<uint32_t> saved;
    if (control.disposal == 3) saved = canvas;
    const std::vector<int> rows = rowOrder(height, imageFlags & 0x40);
    for (int row = 0; row < height; ++row) {
      const int y = top + rows[row];
      if (y >= anim.height) continue;
      for (int col = 0; col < width; ++col) {
        const int x = left + col;
        if (x >= anim.width) break;
        const uint8_t index = indices[static_cast<size_t>(row) * width + col];
        if (index == control.transparent) continue;
        // An index past the palette is a common encoder slip; show it as black, as browsers do.
        canvas[static_cast<size_t>(y) * anim.width + x] =
            index < palette.size() ? palette[index] : 0xFF000000u;
      }
    }
    anim.frames.push_back({canvas, control.delay});

    if (control.disposal == 2) {
      for (int y = top; y < std::min(anim.height, top + height); ++y) {
        for (int x = left; x < std::min(anim.width, left + width); ++x) {
          canvas[static_cast<size_t>(y) * anim.width + x] = 0;
        }
      }
    } else if (control.disposal == 3) {
      canvas = std::move(saved);
    }
    control = Control{};
  }
  if (anim.frames.empty()) return std::nullopt;
  return anim;
}

}  // namespace gfx
