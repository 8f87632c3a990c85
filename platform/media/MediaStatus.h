// Result codes of the media containers. Callers log them as numbers, so the values are stable.
#pragma once

#include <cstdint>
#include <string_view>

namespace media {

enum class MediaStatus : int32_t {
  ok = 0,
  invalidArgument = -1,      // a null, empty or out-of-range argument
  invalidParameterSet = -2,  // a parameter set that is of the wrong kind, cut short or hostile
  outOfRange = -3,           // an offset or length past the end of the data
};

constexpr std::string_view toString(MediaStatus status) {
  switch (status) {
    case MediaStatus::ok:
      return "ok";
    case MediaStatus::invalidArgument:
      return "invalid argument";
    case MediaStatus::invalidParameterSet:
      return "invalid parameter set";
    case MediaStatus::outOfRange:
      return "out of range";
  }
  return "unknown status";
}

}  // namespace media
