// Small services the SDK shares: UUIDs, millisecond time stamps with the collector's time offset,
// time texts, digests and hex, the store-build test, component and hot-fix values from the user
// defaults, and the parent process.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "base/Value.h"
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
  // The same for a given time.
  static std::string getFullTimeMsStrBy(double secondsSince1970);
  // That moment in local time: "2024-03-07 14:05:09".
  static std::string getFullTimeStrBy(double secondsSince1970);

  // Digests of the UTF-8 bytes: MD5 as 32 upper-case hex digits; SHA-1 in lower case, and the
  // empty string for an empty text.
  static std::string MD5(std::string_view text);
  static std::string SHA1(std::string_view text);

  static std::string hexString(ByteView bytes, bool upperCase);

  // YES for null, a non-string, or the empty string.
  static bool isEmptyString(const base::Value& value);
  // A store build carries no provisioning profile ("embedded.mobileprovision") in its bundle.
  static bool isTheAppStoreEnvironment();
  // "[key,value] " for each entry of the "ZozodSDKInfos" user default, in key order; empty when
  // it is missing, not a dictionary or empty.
  static std::string componentInfos();
  // The "D4", "G15" and "G10" entries of the "ZOZOD_COMMON_VALUES" user default (none when the
  // entry is absent); "0", "" and "" when the dictionary is missing, not a dictionary or empty.
  static std::optional<base::Value> applicationHotFixSwitch();
  static std::optional<base::Value> applicationHotFixPatchVersion();
  static std::optional<base::Value> applicationHotFixAppVersion();

  static pid_t getProcessId();
  static pid_t getParentProcessId();
  // Checks for systems older than any this program runs on: always NO.
  static bool isPreiOS7Environment() { return false; }
  static bool isPreiOS8Environment() { return false; }
  // The parent's command name; empty when it cannot be read.
  static std::string getParentProcessName();
};

}  // namespace zozod
