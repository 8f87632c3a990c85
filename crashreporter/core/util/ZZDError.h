// An SDK failure handed to a caller: domain "com.duvuzar.zozod.error", a code and a text.
#pragma once

#include <cstdint>
#include <string>

namespace zozod {

inline constexpr const char* kZZDErrorDomain = "com.duvuzar.zozod.error";

struct ZZDError {
  std::string domain = kZZDErrorDomain;
  int64_t code = 0;
  std::string localizedDescription;

  static ZZDError make(int64_t code, std::string description) {
    return ZZDError{kZZDErrorDomain, code, std::move(description)};
  }
  bool operator==(const ZZDError&) const = default;
};

// Stores the error when the caller asked for it.
inline void setError(ZZDError* out, int64_t code, std::string description) {
  if (out) *out = ZZDError::make(code, std::move(description));
}

}  // namespace zozod
