// What the SDK reports about the application: identifiers and versions from Info.plist, the
// process name, the build's CI id, the main program's build id, load address and architecture,
// the channel and version the application configured, and whether the version changed since the
// last launch. Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/Bundle.h"
#include "base/Value.h"

namespace zozod {

class ZZDBundle {
 public:
  static std::shared_ptr<ZZDBundle> currentBundle();
  // Tests: replaces the shared bundle (null: a fresh one on next use); returns the old one.
  static std::shared_ptr<ZZDBundle> exchangeShared(std::shared_ptr<ZZDBundle> bundle);

  ZZDBundle();  // the main bundle
  explicit ZZDBundle(std::shared_ptr<base::Bundle> bundle);

  std::string bundleIdentifier();
  std::string bundleVer();
  std::string bundleBuild();
  std::string bundleName();
  std::string bundleExecutable();
  base::Value objectValueFromInfoPlist(std::string_view key) const;
  std::string applicatiionName();
  std::string processName();
  // The folder the bundle's resources are in; empty without a bundle.
  std::string resourcePath() const;
  std::string ciUUID();
  // The customized version when set; else "short.build", or whichever of them is not empty.
  std::string fullBundleVersion();
  // "Unknown" until the application configures one.
  std::string customizedChannel();
  void setCustomizedChannel(std::string channel);
  std::optional<std::string> customizedVersion();
  void setCustomizedVersion(std::string version);

  // The main program: its build id's first 16 bytes as 32 upper-case hex digits ("" without
  // one), its ELF header's address ("0x" and 16 digits) and its architecture; none when the
  // loader lists no main program.
  std::optional<std::string> executableUUID() const { return executableUUID_; }
  std::optional<std::string> executableBaseAddress() const { return executableBaseAddress_; }
  std::optional<std::string> executableArch() const { return executableArch_; }

  // Whether the version differs from the one stored by the previous launch. Worked out once per
  // launch: every caller gets the same answer (the first call stores the new version).
  bool isVersionChanged();

 private:
  std::string infoString(std::string_view key) const;
  void loadExecutableInfo();

  std::shared_ptr<base::Bundle> bundle_;
  std::mutex mutex_;
  std::string customizedChannel_ = "Unknown";
  std::optional<std::string> customizedVersion_;
  std::optional<bool> versionChanged_;
  std::optional<std::string> executableUUID_;
  std::optional<std::string> executableBaseAddress_;
  std::optional<std::string> executableArch_;
};

}  // namespace zozod
