// The record a helper program (an extension of the app, a watch companion) leaves for the app to
// relay: one exception, archived with base::KeyedArchiver under the class name below. The archive
// keys are shared with the writers and must not change.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Archivable.h"

namespace base {
class KeyedUnarchiver;
}

namespace zozod {

class RuzCrashReporterLiteException : public base::Archivable {
 public:
  static constexpr const char* kClassName = "RuzCrashReporterLiteException";

  // Extension types as the writer's bundle declares them; anything else is 0.
  enum ExtensionType : uint64_t {
    kUnknownExtension = 0,
    kWatchExtension = 1,
    kTodayExtension = 2,
    kShareExtension = 3,
    kActionExtension = 4,
    kPhotoEditingExtension = 5,
    kCustomKeyboard = 6,
    kDocumentProviderUI = 7,
    kDocumentProviderNonUI = 8,
  };
  static std::string typeStringForType(uint64_t type);

  // Makes the class known to the unarchiver (idempotent).
  static void registerArchiveClass();

  // A record of a caught exception: its type name and what(), the current call stack, now, and
  // the program image's architecture, build id and load address.
  static std::shared_ptr<RuzCrashReporterLiteException> initWithException(
      const std::exception& exception);
  static std::shared_ptr<RuzCrashReporterLiteException> initWithException(
      std::string name, std::string reason, const std::vector<std::string>& callStackSymbols);
  static std::shared_ptr<RuzCrashReporterLiteException> initWithCoder(base::KeyedUnarchiver& coder);

  std::string archiveClassName() const override { return kClassName; }
  void encodeWithCoder(base::KeyedArchiver& coder) const override;

  // Getters that fill an unset field from this process when first asked (and so are written).
  std::string threadName() const;
  std::string bundleId() const;
  std::string appVersion() const;
  uint64_t extensionType() const;
  std::string processName() const;
  std::string typeString() const;

  std::string description() const;

  std::optional<std::string> name;
  std::optional<std::string> reason;
  std::optional<std::string> callStack;
  std::optional<std::string> appId;
  double time = 0;  // ms since 1970
  std::optional<std::string> cpuArch;
  std::optional<std::string> execUUID;
  std::optional<std::string> baseAddr;
  std::optional<std::string> screenBoundsString;
  std::optional<std::string> systemVersion;
  std::optional<std::string> deviceName;
  std::optional<std::string> model;
  std::optional<std::string> systemName;

  void setThreadName(std::string value) { threadName_ = std::move(value); }
  void setBundleId(std::string value) { bundleId_ = std::move(value); }
  void setAppVersion(std::string value) { appVersion_ = std::move(value); }
  void setExtensionType(uint64_t value) { extensionType_ = value; }
  void setProcessName(std::string value) { processName_ = std::move(value); }
  void setTypeString(std::string value) { typeString_ = std::move(value); }

 private:
  std::optional<std::string> threadName_;
  std::optional<std::string> bundleId_;
  std::optional<std::string> appVersion_;
  uint64_t extensionType_ = 0;
  std::optional<std::string> processName_;
  std::optional<std::string> typeString_;
};

}  // namespace zozod
