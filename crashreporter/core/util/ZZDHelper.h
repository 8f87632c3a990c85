// Small services the SDK shares: UUIDs, millisecond time stamps with the collector's time offset,
// time texts, digests and hex.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/jce/ZZDJceStream.h"

namespace zozod {

class ZZDHelper {
 public:
  // A new random UUID: 36 characters, upper-case hex with dashes.
  static std::string generateUUID();
  // Now in milliseconds since 1970 (the fraction dropped).
  static int64_t currentTimeStamp();

  // Where the stored offset between the collector's clock and ours comes from (the data manager
  // installs its reader); none means no offset is known.
  using TimeDeltaSource = std::function<std::optional<int64_t>()>;
  static void setTimeDeltaSource(TimeDeltaSource source);
  // The time stamp corrected by the stored offset; unchanged when none is stored.
  static int64_t fixedTimestamp(int64_t milliseconds);

  // Now in local time: "2024-03-07 14:05:09.042 +0800" (the zone as signed hours and minutes).
  static std::string getFullTimeMsStr();
  // That moment in local time: "2024-03-07 14:05:09".
  static std::string getFullTimeStrBy(double secondsSince1970);

  // Digests of the UTF-8 bytes: MD5 as 32 upper-case hex digits; SHA-1 in lower case, and the
  // empty string for an empty text.
  static std::string MD5(std::string_view text);
  static std::string SHA1(std::string_view text);

  static std::string hexString(ByteView bytes, bool upperCase);
};

}  // namespace zozod
