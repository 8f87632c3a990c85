// The crash reporter's public entry. The application starts it once, on the main thread, during
// launch and before its first screen shows; the rest is the surface for user data. Every method
// may be called from any thread.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Error.h"
#include "core/ZozodConfig.h"
#include "core/util/ZZDError.h"

namespace zozod {

class Zozod {
 public:
  // No app id: Info.plist "ZozodAppIDString". An empty one counts as none too.
  static void startWithAppId(const std::optional<std::string>& appId);
  static void startWithAppId(const std::optional<std::string>& appId,
                             const std::shared_ptr<ZozodConfig>& config);
  static void startWithConfig(const std::shared_ptr<ZozodConfig>& config);
  static void startWithAppId(const std::optional<std::string>& appId, bool developmentDevice,
                             const std::shared_ptr<ZozodConfig>& config);

  // Arms the crash capture in the current container before anything else of the program is set
  // up (first thing in main): a crash from then on is kept and sent by the next launch like any
  // other, and a start later takes the capture over. Cheap: a file, its reserved room, the
  // handlers. False when the capture has no file (a crash is then kept in memory only).
  static bool armCrashCapture();
  // The same from the executable's pre-initialisation function (before the shared libraries'
  // constructors and the program's own static objects): everything but the stack walking, which
  // armCrashCapture() or the start adds later. `envp` is the one the function was given: the C
  // library sets up its environment only after these functions ran.
  static bool armCrashCaptureAtLoad(char** envp);

  static void setUserIdentifier(const std::optional<std::string>& userId);
  static std::optional<std::string> zozodUserIdentifier();
  // Only after a start.
  static void updateAppVersion(const std::string& version);
  static void setTag(uint64_t tag);
  static int64_t currentTag();
  // Key up to 64, value up to 512 characters.
  static void setUserValue(const std::string& value, const std::string& key);
  // Keys carry the prefix "C03_".
  static std::optional<std::map<std::string, std::string>> allUserValues();
  static std::string sdkVersion();
  static std::string appVersion();
  static std::string zozodDeviceId();
  static bool isAppCrashedOnStartUpExceedTheLimit();
  static void closeCrashReport();
  // Exceptions the program reports without crashing (nothing before a start). An empty name is
  // "CustomException"; categories 3 (Cocoa), 4 (CSharp), 5 (JS), 6 (Lua) and -1 are taken.
  static void reportExceptionWithCategory(
      int64_t category, const std::string& name, const std::string& reason,
      const std::optional<std::vector<std::string>>& callStack = std::nullopt,
      const std::map<std::string, std::string>& extraInfo = {}, bool terminateApp = false);
  static void reportException(const std::exception& exception);
  static void reportError(const base::Error& error);
  // The arguments are not kept: the first call records one empty entry under "ZozodSDKInfos";
  // every call writes the dictionary to the console.
  static void setComponentIdentifier(const std::string& identifier, const std::string& version);

  // Public level 0-5 to the logger's value: 0, 1, 2, 4, 8, 16 (above 5: 16).
  static uint64_t convert(uint64_t level);

  // Whether a start got past its argument check (accepted or not).
  static bool isStarted();
  // What the last start was called with, before any Info.plist merge; none before a start.
  struct Start {
    std::string appId;
    ZozodConfig config;
  };
  static std::optional<Start> startRecord();
  // Tests only: forgets the start and every process-wide SDK object.
  static void resetForTesting();

 private:
  static bool armCrashCapture(bool atLoad);
};

// Entry points other components reach by name.
class ZZDReflectionHelper {
 public:
  // A non-empty value sets the tag, an empty one removes it; the completion gets the save's
  // error, or code 106 when the SDK is not started or the key is empty.
  static void setTagsKey(const std::string& key, const std::string& value,
                         std::function<void(const std::optional<ZZDError>&)> completion);
  static void reportAnalytics();
};

}  // namespace zozod
