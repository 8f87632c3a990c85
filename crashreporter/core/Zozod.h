// The crash reporter's public entry: the application starts it once, on the main thread, during
// launch and before its first screen shows.
#pragma once

#include <optional>
#include <string>

#include "core/ZozodConfig.h"

namespace zozod {

class Zozod {
 public:
  // Starts the reporter for the process. Only the first call counts; later ones change nothing.
  // Thread-safe.
  static void startWithAppId(const std::string& appId, const ZozodConfig& config);

  static bool isStarted();
  // What the process started with; nothing before the start.
  struct Start {
    std::string appId;
    ZozodConfig config;
  };
  static std::optional<Start> startRecord();

  // Tests only: forgets the start, so that the next test can start again.
  static void resetForTesting();
};

}  // namespace zozod
