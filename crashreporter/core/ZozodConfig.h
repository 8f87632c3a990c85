// How the application starts the crash reporter: a shared object the application fills before
// the start. The start merges Info.plist settings into it (debug switch, channel, version), so
// the caller sees them afterwards; later changes have no effect on the running SDK. Empty strings
// mean "not set".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zozod {

// Both answers optional: none means the delegate has nothing to add.
// A crash or exception record about to be stored, as the delegate sees it.
struct ZozodCrashedException {
  std::string name;
  std::string reason;
  std::string callStack;
  std::map<std::string, std::string> allCallStack;
};

class ZozodDelegate {
 public:
  virtual ~ZozodDelegate() = default;
  virtual std::optional<std::string> attachmentForSigkill() { return std::nullopt; }
  // Text the program adds to a new crash record (types "100" and "200").
  virtual std::optional<std::string> attachmentForException(const ZozodCrashedException&) {
    return std::nullopt;
  }
};

class ZozodConfig {
 public:
  ZozodConfig() = default;

  bool debugMode() const { return debugMode_; }
  void setDebugMode(bool on) { debugMode_ = on; }
  const std::string& channel() const { return channel_; }
  void setChannel(std::string channel) { channel_ = std::move(channel); }
  const std::string& version() const { return version_; }
  void setVersion(std::string version) { version_ = std::move(version); }
  const std::string& deviceIdentifier() const { return deviceIdentifier_; }
  void setDeviceIdentifier(std::string id) { deviceIdentifier_ = std::move(id); }
  bool blockMonitorEnable() const { return blockMonitorEnable_; }
  void setBlockMonitorEnable(bool on) { blockMonitorEnable_ = on; }
  double blockMonitorTimeout() const { return blockMonitorTimeout_; }
  void setBlockMonitorTimeout(double seconds) { blockMonitorTimeout_ = seconds; }
  const std::string& applicationGroupIdentifier() const { return applicationGroupIdentifier_; }
  void setApplicationGroupIdentifier(std::string id) { applicationGroupIdentifier_ = std::move(id); }
  bool symbolicateInProcessEnable() const { return symbolicateInProcessEnable_; }
  void setSymbolicateInProcessEnable(bool on) { symbolicateInProcessEnable_ = on; }
  bool unexpectedTerminatingDetectionEnable() const { return unexpectedTerminatingDetectionEnable_; }
  void setUnexpectedTerminatingDetectionEnable(bool on) { unexpectedTerminatingDetectionEnable_ = on; }
  bool viewControllerTrackingEnable() const { return viewControllerTrackingEnable_; }
  void setViewControllerTrackingEnable(bool on) { viewControllerTrackingEnable_ = on; }
  // Held weakly: the SDK never keeps the delegate alive.
  std::shared_ptr<ZozodDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<ZozodDelegate>& delegate) { delegate_ = delegate; }
  uint64_t reportLogLevel() const { return reportLogLevel_; }
  void setReportLogLevel(uint64_t level) { reportLogLevel_ = level; }
  const std::vector<std::string>& excludeModuleFilter() const { return excludeModuleFilter_; }
  void setExcludeModuleFilter(std::vector<std::string> filter) {
    excludeModuleFilter_ = std::move(filter);
  }
  bool consolelogEnable() const { return consolelogEnable_; }
  void setConsolelogEnable(bool on) { consolelogEnable_ = on; }
  uint64_t crashAbortTimeout() const { return crashAbortTimeout_; }
  void setCrashAbortTimeout(uint64_t seconds) { crashAbortTimeout_ = seconds; }
  const std::string& crashServerUrl() const { return crashServerUrl_; }
  void setCrashServerUrl(std::string url) { crashServerUrl_ = std::move(url); }

 private:
  bool debugMode_ = false;
  std::string channel_;
  std::string version_;
  std::string deviceIdentifier_;
  bool blockMonitorEnable_ = false;
  double blockMonitorTimeout_ = 3.0;
  std::string applicationGroupIdentifier_;
  bool symbolicateInProcessEnable_ = true;
  bool unexpectedTerminatingDetectionEnable_ = false;
  bool viewControllerTrackingEnable_ = true;
  std::weak_ptr<ZozodDelegate> delegate_;
  uint64_t reportLogLevel_ = 0;
  std::vector<std::string> excludeModuleFilter_;
  bool consolelogEnable_ = true;
  uint64_t crashAbortTimeout_ = 5;
  std::string crashServerUrl_;
};

}  // namespace zozod
