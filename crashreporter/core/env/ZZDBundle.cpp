/*
 * Answers questions about the running program: its Info.plist entries, the build id, load address
 * and architecture of its executable, and the version and channel to report. One shared instance
 * serves the process and is created on first use. Executable details are read once during
 * construction, plist values are looked up at each call, and the customized channel and version
 * set by the application are guarded by the instance's own mutex. The version check compares with
 * the data manager's stored version and updates it.
 */
#include "core/env/ZZDBundle.h"

#include <cinttypes>
#include <cstdio>

#include "base/ProcessInfo.h"
#include "core/manager/ZZDConstants.h"
#include "core/store/ZZDDataManager.h"
#include "sys/ElfImages.h"

namespace zozod {
namespace {

std::mutex gSharedBundleMutex;
// Never destroyed: background queues may still reach it while the process exits.
std::shared_ptr<ZZDBundle>& gSharedBundle = *new std::shared_ptr<ZZDBundle>;

}  // namespace

std::shared_ptr<ZZDBundle> ZZDBundle::currentBundle() {
  std::lock_guard lock(gSharedBundleMutex);
  // The constructor runs with the lock held, so nothing it calls may come back to currentBundle().
  if (!gSharedBundle) gSharedBundle = std::make_shared<ZZDBundle>();
  return gSharedBundle;
}

std::shared_ptr<ZZDBundle> ZZDBundle::exchangeShared(std::shared_ptr<ZZDBundle> bundle) {
  std::lock_guard lock(gSharedBundleMutex);
  // The caller receives the previous instance. After a null is passed in, the next currentBundle()
  // builds a new one.
  std::swap(gSharedBundle, bundle);
  return bundle;
}

ZZDBundle::ZZDBundle() : ZZDBundle(base::Bundle::mainBundle()) {}

ZZDBundle::ZZDBundle(std::shared_ptr<base::Bundle> bundle) : bundle_(std::move(bundle)) {
  loadExecutableInfo();
}

void ZZDBundle::loadExecutableInfo() {
  auto main = sys::ElfImages::mainProgram();
  // Without a main program image the three executable fields stay as they were constructed.
  if (!main) return;
  executableUUID_ = sys::ElfImages::uuidText(main->buildId, true);
  char address[32];
  // Pads to 18 characters including the "0x", so a header at 0x400000 gives 0x0000000000400000.
  // With the terminator this fits well into 32 bytes.
  std::snprintf(address, sizeof address, "%#018" PRIxPTR, main->headerAddress);
  executableBaseAddress_ = address;
  executableArch_ = sys::ElfImages::archName(main->machine);
}

base::Value ZZDBundle::objectValueFromInfoPlist(std::string_view key) const {
  return bundle_ ? bundle_->objectForInfoDictionaryKey(key) : base::Value();
}

std::string ZZDBundle::infoString(std::string_view key) const {
  base::Value value = objectValueFromInfoPlist(key);
  // A missing entry and one of another type, such as a number, both yield an empty string.
  return value.is_string() ? value.get<std::string>() : std::string();
}

std::string ZZDBundle::bundleIdentifier() { return infoString("CFBundleIdentifier"); }
std::string ZZDBundle::bundleVer() { return infoString("CFBundleShortVersionString"); }
std::string ZZDBundle::bundleBuild() { return infoString("CFBundleVersion"); }
std::string ZZDBundle::bundleName() { return infoString("CFBundleName"); }
std::string ZZDBundle::bundleExecutable() { return infoString("CFBundleExecutable"); }
std::string ZZDBundle::applicatiionName() { return infoString("CFBundleDisplayName"); }
std::string ZZDBundle::processName() { return base::ProcessInfo::processInfo().processName(); }

std::string ZZDBundle::resourcePath() const {
  return bundle_ ? bundle_->bundlePath().string() : std::string();
}

std::string ZZDBundle::ciUUID() {
  std::string value = infoString("com.duvuzar.zuv.uuid");
  ZZDConstants::consoleLogf("[Zozod][Debug] Return CIUUID: %s", value.c_str());
  return value;
}

std::string ZZDBundle::fullBundleVersion() {
  // A customized version replaces the plist values entirely. Otherwise "1.2" and "45" give
  // "1.2.45", one value alone is used without a dot, and none gives an empty string.
  if (auto customized = customizedVersion()) return *customized;
  const std::string shortVersion = bundleVer();
  const std::string build = bundleBuild();
  if (!shortVersion.empty() && !build.empty()) return shortVersion + "." + build;
  return shortVersion.empty() ? build : shortVersion;
}

std::string ZZDBundle::customizedChannel() {
  std::lock_guard lock(mutex_);
  return customizedChannel_;
}

void ZZDBundle::setCustomizedChannel(std::string channel) {
  std::lock_guard lock(mutex_);
  customizedChannel_ = std::move(channel);
}

std::optional<std::string> ZZDBundle::customizedVersion() {
  std::lock_guard lock(mutex_);
  return customizedVersion_;
}

void ZZDBundle::setCustomizedVersion(std::string version) {
  std::lock_guard lock(mutex_);
  customizedVersion_ = std::move(version);
}

bool ZZDBundle::isVersionChanged() {
  std::lock_guard lock(mutex_);
  // The first answer holds for the life of this instance. Without it a second call would compare
  // with the version just stored and answer false.
  if (versionChanged_) return *versionChanged_;
  // Repeats the rule of fullBundleVersion() instead of calling it, because that method would lock
  // mutex_ again while it is held here.
  const std::string current = customizedVersion_ ? *customizedVersion_ : [this] {
    const std::string shortVersion = bundleVer();
    const std::string build = bundleBuild();
    if (!shortVersion.empty() && !build.empty()) return shortVersion + "." + build;
    return shortVersion.empty() ? build : shortVersion;
  }();
  auto store = ZZDDataManager::sharedManager();
  const base::ArchiveValue stored = store->fetchValueForKey(ZZDPersistentAppVersion);
  // With nothing stored, as on a first launch, the version counts as changed and is written, so a
  // later launch with the same version answers false.
  const bool changed = !stored.string() || *stored.string() != current;
  if (changed) store->persistValue(current, ZZDPersistentAppVersion);
  versionChanged_ = changed;
  return changed;
}

}  // namespace zozod
