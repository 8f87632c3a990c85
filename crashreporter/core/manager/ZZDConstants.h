// Process-wide switches of the SDK: the debug-log switch that decides which console lines are
// written, and the choice of the upload endpoint.
#pragma once

#include <string>
#include <string_view>

namespace zozod {

class ZZDConstants {
 public:
  // The SDK's version, "2.6" and "1".
  static constexpr const char* kSDKVersion = "2.6.1";
  // Seconds from 1970 to 2001-01-01, where the SDK's dates count from.
  static constexpr double kReferenceDateOffset = 978307200.0;

  static void enableDebugLog(bool enable);
  static bool isDebugLogEnabled();

  // Writes one SDK console line to standard error: lines beginning "[Zozod][Debug]" or
  // "[Zozod][Info]" only while debug logging is on, all others always.
  static void consoleLog(std::string_view line);
  static void consoleLogf(const char* format, ...) __attribute__((format(printf, 1, 2)));
  // Lets a test see the lines instead (null: standard error again).
  using ConsoleSink = void (*)(std::string_view line);
  static void setConsoleSinkForTesting(ConsoleSink sink);
  // Also told of every line written (the SDK keeps its own recent console lines).
  static void setConsoleTap(ConsoleSink tap);

  // The upload endpoint, worked out at every call: the override stored under
  // "ZZDCrashRequestURL", else $FARVIEW_CRASH_SERVER_URL, else the Info.plist "ZOZOD_AREA"
  // ("oversea", "na_https"), else the default. The built-in endpoints are reserved names that
  // never resolve, so a run without a configured collector sends nothing.
  static std::string defaultTLSRequestUrl();
  static constexpr const char* kDefaultUrl = "https://upload.zozod.invalid/ruz/sync";
  static constexpr const char* kOverseaUrl = "https://oversea.zozod.invalid/ruz/sync";
  static constexpr const char* kNaHttpsUrl = "https://na.zozod.invalid:443/ruz/sync";
  static constexpr const char* kServerUrlEnvironment = "FARVIEW_CRASH_SERVER_URL";

  // The message goes to the logger at the internal level whatever `level` is, and to the console
  // as "[Zozod] <message>" unless debug logging is on with a non-zero logger threshold.
  static void level(uint64_t level, std::string_view message);
};

}  // namespace zozod
