// The configuration of one launch, copied from the application's ZozodConfig at start and never
// changed afterwards. Empty strings mean "not set".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zozod {

class ZozodDelegate;

struct ZZDSDKConfig {
  bool debugMode = false;
  bool defaultVersionFieldUsed = false;
  bool monitorEnabled = false;
  bool symbolicateInProcessEnable = true;
  bool unexpectedTerminatingDetectionEnable = false;
  bool viewControllerTrackingEnable = true;
  bool consolelogEnable = true;
  std::string channel;
  std::string version;
  std::string deviceIdentifier;
  double monitorTimeout = 3.0;
  std::weak_ptr<ZozodDelegate> delegate;
  std::string applicationGroupIdentifier;
  uint64_t customizedLogLevelReport = 0;
  std::vector<std::string> excludeModuleFilter;
  uint64_t crashAbortTimeout = 5;
  std::string crashServerUrl;
};

}  // namespace zozod
