// Lenient reads of one key of a plan or item archive: a key that is absent, holds another kind of
// value or a non-finite number reads as nullopt, and the caller applies its default. Nothing here
// fails the archive, so one odd value never empties the library.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/KeyedUnarchiver.h"
#include "stream/plans/VirtualControlItem.h"

namespace farview::plan_archive {

inline std::optional<int64_t> integerForKey(base::KeyedUnarchiver& coder, std::string_view key) {
  return coder.decodeObjectForKey(key).integerValue();
}

inline std::optional<bool> boolForKey(base::KeyedUnarchiver& coder, std::string_view key) {
  return coder.decodeObjectForKey(key).boolValue();
}

inline std::optional<float> floatForKey(base::KeyedUnarchiver& coder, std::string_view key) {
  std::optional<double> value = coder.decodeObjectForKey(key).doubleValue();
  if (!value) return std::nullopt;
  const float single = static_cast<float>(*value);
  if (!std::isfinite(single)) return std::nullopt;
  return single;
}

inline std::optional<std::string> stringForKey(base::KeyedUnarchiver& coder, std::string_view key) {
  base::ArchiveValue value = coder.decodeObjectForKey(key);
  if (const std::string* text = value.string()) return *text;
  return std::nullopt;
}

inline std::optional<gfx::Rect> rectForKey(base::KeyedUnarchiver& coder, std::string_view key) {
  std::optional<std::string> text = stringForKey(coder, key);
  return text ? StreamKeyboardRectFromString(*text) : std::nullopt;
}

}  // namespace farview::plan_archive
