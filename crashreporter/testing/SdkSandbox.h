// A fresh world for one SDK test: an empty temporary container (store, user defaults, keychain
// all inside it), an Info.plist of the test's own, and fresh shared SDK objects. relaunch()
// simulates the next launch of the program: the files stay, every process-wide object is new.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "base/Bundle.h"
#include "base/PropertyList.h"
#include "base/UserDefaults.h"
#include "base/Value.h"
#include "base/test/ScopedTempContainer.h"
#include "core/env/ZZDBundle.h"
#include "core/env/ZZDDevice.h"
#include "core/store/ZZDDataManager.h"
#include "core/util/ZZDKeychainUtils.h"
#include "testing/SdkSingletons.h"

namespace zozod::testing {

class SdkSandbox {
 public:
  explicit SdkSandbox(const base::Value& info = defaultInfo()) {
    static std::atomic<int> counter{0};
    resources_ = std::filesystem::temp_directory_path() /
                 ("zozod-resources-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(resources_);
    writeInfo(info);
    ZZDKeychainUtils::setStoreDirectory({});
    resetSdkSingletons();
    installBundle();
  }
  ~SdkSandbox() {
    settle();
    resetSdkSingletons();
    std::error_code ec;
    std::filesystem::remove_all(resources_, ec);
  }
  SdkSandbox(const SdkSandbox&) = delete;
  SdkSandbox& operator=(const SdkSandbox&) = delete;

  static base::Value defaultInfo() {
    return base::Value{{"CFBundleIdentifier", "org.farview.test"},
                       {"CFBundleShortVersionString", "1.2"},
                       {"CFBundleVersion", "45"},
                       {"CFBundleDisplayName", "Farview"}};
  }

  // Rewrites Info.plist; the SDK sees it from the next relaunch (or at once with installBundle).
  void writeInfo(const base::Value& info) {
    std::ofstream(resources_ / "Info.plist", std::ios::binary) << *base::PropertyList::toXml(info);
  }
  void installBundle() {
    ZZDBundle::exchangeShared(std::make_shared<ZZDBundle>(base::Bundle::bundleWithPath(resources_)));
  }

  // Lets queued file writes land.
  void settle() {
    if (auto store = ZZDDataManager::exchangeShared(nullptr)) {
      store->waitForFileQueue();
      ZZDDataManager::exchangeShared(store);
    }
  }

  // The next launch: same container and files, new process-wide objects.
  void relaunch() {
    settle();
    resetSdkSingletons();
    installBundle();
  }

  const std::filesystem::path& containerRoot() const { return container_.root(); }
  std::shared_ptr<base::UserDefaults> defaults() const {
    return base::UserDefaults::standardUserDefaults();
  }

 private:
  base::test::ScopedTempContainer container_;
  std::filesystem::path resources_;
};

}  // namespace zozod::testing
