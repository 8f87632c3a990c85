// The binary property-list parser trusts its input more than we can: it recurses once per
// nesting level and expands shared references without bound. Bytes from outside are checked here
// first, without recursion: every object lies inside the object area, every reference is in range,
// the graph has no cycle, nests at most maxDepth deep and expands to a bounded number of nodes,
// and no string holds a NUL or (in UTF-16) a lone surrogate, which the parser would mangle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace base {

// An unsigned big-endian integer of `size` bytes (at most 8), as the binary format stores them.
inline uint64_t readBigEndian(const uint8_t* bytes, size_t size) {
  uint64_t value = 0;
  for (size_t i = 0; i < size; ++i) value = (value << 8) | bytes[i];
  return value;
}

// `allowLoneSurrogates`: for a reader of its own that repairs them (U+FFFD) instead of the parser.
bool isSafeBinaryPropertyList(std::span<const uint8_t> data, size_t maxDepth,
                              bool allowLoneSurrogates = false);

}  // namespace base
