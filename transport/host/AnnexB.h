// Units of a byte stream, each behind a four-byte start code, as decoders take them.
#pragma once

#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

namespace ferrolink {

inline constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

inline void appendUnit(std::vector<uint8_t>* out, std::span<const uint8_t> unit) {
  out->insert(out->end(), std::begin(kStartCode), std::end(kStartCode));
  out->insert(out->end(), unit.begin(), unit.end());
}

}  // namespace ferrolink
