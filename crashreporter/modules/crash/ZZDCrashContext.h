// What the SDK knows about the running program when it crashes (who, which session, memory and
// disk, network), kept by the capture as fixed text so a report built at the next launch carries
// the crashed process's values rather than the new one's.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zozod {

class ZZDExceptionUpload;

struct ZZDCrashContext {
  // Keys of `values`.
  static constexpr const char* kAppId = "appId";
  static constexpr const char* kUserId = "userId";
  static constexpr const char* kTag = "tag";
  static constexpr const char* kSessionId = "sessionId";
  static constexpr const char* kStartTime = "startTime";
  static constexpr const char* kLastEvent = "lastEvent";
  static constexpr const char* kAPN = "apn";
  static constexpr const char* kFreeMemory = "freeMemory";
  static constexpr const char* kFreeDisk = "freeDisk";
  static constexpr const char* kMemoryUsage = "memoryUsage";
  static constexpr const char* kMemoryInfo = "memoryInfo";
  // Given by the modules that provide them (absent when none is registered).
  static constexpr const char* kMartianLog = "martianLog";
  static constexpr const char* kLastSessionUseInfo = "lastSessionUseInfo";  // a JSON object

  std::map<std::string, std::string> values;
  std::map<std::string, std::string> userValues;

  // The tag the program set (stored as a number), as text; "" when none.
  static std::string storedTag();
  // The SDK's start time (ms since 1970, stored as text), as text; "" when none.
  static std::string storedStartTime();
  // Read from the SDK's shared objects now.
  static ZZDCrashContext current();
  // One "key=value" a line, user values as "user.key=value"; backslash, CR and LF escaped.
  std::string text() const;
  // The reverse of text(); lines it cannot read are skipped.
  static ZZDCrashContext parse(std::string_view text);
  bool empty() const { return values.empty() && userValues.empty(); }
  // A value, or nullptr when the context does not have it.
  const std::string* find(const char* key) const;

  // A module's live value for `key`, read into every context; replaces an earlier provider.
  using Provider = std::function<std::string()>;
  static void setProvider(const std::string& key, Provider provider);
  // The provider's value now; none without a provider.
  static std::optional<std::string> provided(const std::string& key);
};

// Publishes the current context to the capture (cheap when nothing changed).
void zzdPublishCrashContext();
// The same, soon and off the calling thread; calls made before it runs share one publish.
void zzdScheduleCrashContextPublish();

}  // namespace zozod
