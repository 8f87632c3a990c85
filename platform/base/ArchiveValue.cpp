#include "base/ArchiveValue.h"

#include <cmath>
#include <limits>

namespace base {

std::optional<int64_t> ArchiveValue::integerValue() const {
  switch (kind()) {
    case Kind::Bool:
      return std::get<bool>(storage_) ? 1 : 0;
    case Kind::Integer:
      return std::get<int64_t>(storage_);
    case Kind::Real: {
      double value = std::get<double>(storage_);
      if (std::isnan(value)) return std::nullopt;
      // 2^63 is exact as a double; anything at or past it saturates.
      if (value >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
      if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
      return static_cast<int64_t>(value);
    }
    default:
      return std::nullopt;
  }
}

std::optional<double> ArchiveValue::doubleValue() const {
  switch (kind()) {
    case Kind::Bool:
      return std::get<bool>(storage_) ? 1.0 : 0.0;
    case Kind::Integer:
      return static_cast<double>(std::get<int64_t>(storage_));
    case Kind::Real:
      return std::get<double>(storage_);
    default:
      return std::nullopt;
  }
}

std::optional<bool> ArchiveValue::boolValue() const {
  switch (kind()) {
    case Kind::Bool:
      return std::get<bool>(storage_);
    case Kind::Integer:
      return std::get<int64_t>(storage_) != 0;
    case Kind::Real:
      return std::get<double>(storage_) != 0.0;
    default:
      return std::nullopt;
  }
}

std::optional<ArchiveDate> ArchiveValue::date() const {
  const ArchiveDate* date = std::get_if<ArchiveDate>(&storage_);
  if (!date) return std::nullopt;
  return *date;
}

}  // namespace base
