/*
 * Checks ZZDDevice and ZZDBundle against a sandboxed container and a small fake file system root.
 * Most tests install a device whose machine id, OS release, boot data and uname are fixed, so the
 * expected texts can be written out. Relaunching the sandbox and installing a new device stands
 * for the next start of the application, which separates cached values from kept ones. One block
 * and the last test read the running process instead.
 */
#include "core/env/ZZDDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/Strings.h"

#include "core/env/ZZDBundle.h"
#include "core/store/ZZDDataManager.h"
#include "core/util/ZZDKeychainUtils.h"
#include "sys/ElfImages.h"
#include "testing/SdkSandbox.h"

namespace zozod {
namespace {

namespace fs = std::filesystem;

// Device facts read from a fixture root with a known machine id.
sys::DeviceFacts fixtureFacts(const fs::path& root, const std::string& machineId) {
  // Each directory has to exist before its file is opened, since std::ofstream does not create
  // directories and would fail silently. The temporary streams close at the end of their
  // statements, so the contents are on disk before any facts are read.
  fs::create_directories(root / "etc");
  std::ofstream(root / "etc/machine-id") << machineId << "\n";
  std::ofstream(root / "etc/os-release") << "ID=debian\nVERSION_ID=\"12\"\n";
  fs::create_directories(root / "sys/class/dmi/id");
  std::ofstream(root / "sys/class/dmi/id/product_name") << "Test Machine\n";
  fs::create_directories(root / "proc");
  std::ofstream(root / "proc/stat") << "btime 1700000000\n";
  fs::create_directories(root / "proc/sys/kernel/random");
  std::ofstream(root / "proc/sys/kernel/random/boot_id") << "5f0c2a7e-3b1d-4e8a-9c6f-0d2e4b7a1c93\n";
  sys::DeviceFacts::Options options;
  options.root = root;
  // The uname values and the environment do not come from files under the root, so they are
  // replaced separately to keep the results independent of the host.
  options.uname = sys::DeviceFacts::Uname{"Linux", "6.1.0-18-amd64", "#1", "x86_64"};
  options.environment = [](std::string_view name) -> std::optional<std::string> {
    if (name == "LANG") return "zh_CN.UTF-8";
    return std::nullopt;
  };
  return sys::DeviceFacts(options);
}

class ZZDDeviceTest : public ::testing::Test {
 protected:
  std::shared_ptr<ZZDDevice> installDevice(const std::string& machineId) {
    auto device = std::make_shared<ZZDDevice>(
        fixtureFacts(sandbox_.containerRoot() / "facts", machineId));
    // Also makes this the shared device, so code that goes through currentDevice sees the same
    // fixture.
    ZZDDevice::exchangeShared(device);
    return device;
  }
  testing::SdkSandbox sandbox_;
};

TEST_F(ZZDDeviceTest, DeviceIdIsTheVendorIdKeptAcrossLaunches) {
  // The order matters: idfv is read first, and deviceIdentifier then finds the store and keychain
  // empty and adopts that vendor id.
  auto device = installDevice("0123456789abcdef0123456789abcdef");
  const std::string vendor = device->idfv();
  // A UUID text has 32 hex digits and four dashes, 36 characters.
  EXPECT_EQ(vendor.size(), 36u);
  EXPECT_EQ(vendor, base::toUpper(vendor));
  EXPECT_EQ(vendor.find("0123456789"), std::string::npos);  // never the raw machine id
  EXPECT_EQ(device->deviceIdentifier(), vendor);
  auto store = ZZDDataManager::sharedManager();
  EXPECT_EQ(store->fetchValueForKey(ZZDTemporaryValueIsFirstTimeInstallation).boolValue(), true);

  // Next launch on another machine id: the stored id wins and no first installation is marked.
  sandbox_.relaunch();
  // A different machine id makes the vendor id differ, so an equal device id can only have come
  // from what the previous launch kept.
  auto next = installDevice("ffffffffffffffffffffffffffffffff");
  EXPECT_NE(next->idfv(), vendor);
  EXPECT_EQ(next->deviceIdentifier(), vendor);
  // The mark is set only when an id is generated, and here the store already had one.
  EXPECT_TRUE(ZZDDataManager::sharedManager()
                  ->fetchValueForKey(ZZDTemporaryValueIsFirstTimeInstallation)
                  .isNil());
  sandbox_.settle();
  // The keychain in the container holds it too.
  for (int i = 0; i < 200 && !ZZDDevice::deviceIDFromKeychain(); ++i) {
    // storeInKeychainLater writes on a background queue, so the value may not be there yet. Up to
    // 200 tries 5 ms apart allow it about a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(ZZDDevice::deviceIDFromKeychain(), vendor);
  EXPECT_EQ(ZZDKeychainUtils::storeDirectory(),
            sandbox_.containerRoot() / "Library" / "Keychains");
}

TEST_F(ZZDDeviceTest, WithoutAMachineIdTheVendorIdIsARandomOneKeptInTheKeychain) {
  // This root holds no machine-id file, which sends idfv to its keychain branch.
  auto device = std::make_shared<ZZDDevice>(sys::DeviceFacts(
      sys::DeviceFacts::Options{sandbox_.containerRoot() / "empty-root", std::nullopt, nullptr}));
  const std::string first = device->idfv();
  EXPECT_EQ(first.size(), 36u);
  // A second object has no cached id, so equality below shows that the random id was read back
  // from the keychain and not generated again.
  auto again = std::make_shared<ZZDDevice>(sys::DeviceFacts(
      sys::DeviceFacts::Options{sandbox_.containerRoot() / "empty-root", std::nullopt, nullptr}));
  EXPECT_EQ(again->idfv(), first);
}

TEST_F(ZZDDeviceTest, FixtureFactsAndTexts) {
  auto device = installDevice("0123456789abcdef0123456789abcdef");
  // The expected values trace back to fixtureFacts: "12" is VERSION_ID without its quotes, the
  // boot time is the btime line, and "CN" is the territory in "zh_CN.UTF-8".
  EXPECT_EQ(device->systemVersion(), "12");
  EXPECT_EQ(device->fullSystemVersion(), "12 (6.1.0-18-amd64)");
  EXPECT_EQ(device->hardwareModel(), "Test Machine");
  EXPECT_EQ(device->cpuArch(), "x86_64");
  EXPECT_EQ(device->systemBootTime(), 1700000000);
  EXPECT_EQ(device->systemBootIdentity(), "5f0c2a7e-3b1d-4e8a-9c6f-0d2e4b7a1c93");
  EXPECT_EQ(device->countryCode(), "CN");
  // An MD5 digest is 16 bytes, hence 32 hex digits.
  EXPECT_EQ(device->idfvHash().size(), 32u);
  EXPECT_NE(device->totalDiskSpace(), "0");

  ZZDProcessMemoryRecord record;
  // Chosen to show the rounding: 12.75 has to print as 13. Fields left unset keep their default of
  // zero and are printed all the same.
  record.timestamp = 12.75;
  record.residentBytes = 4096;
  record.virtualBytes = 8192;
  record.faults = 3;
  record.userSeconds = 1;
  EXPECT_EQ(ZZDDevice::getProcessMemoryInfoStr(&record),
            "\n                        timestamp : 13\n"
            "            resident memory bytes : 4096\n"
            "             virtual memory bytes : 8192\n"
            "                      page faults : 3\n"
            "                         page-ins : 0\n"
            "             copy-on-write faults : 0\n"
            "                user time in task : 1\n"
            "              system time in task : 0\n");
  // A default device reads the real process, so only relations that hold on a working system are
  // checked, not exact figures.
  ZZDDevice live;
  ZZDProcessMemoryRecord measured;
  ASSERT_TRUE(live.getProcessMemoryInfo(&measured));
  EXPECT_GT(measured.residentBytes, 0u);
  EXPECT_GE(measured.virtualBytes, measured.residentBytes);
}

TEST_F(ZZDDeviceTest, QimeiGoesToTheStoreAndTheKeychain) {
  auto device = installDevice("0123456789abcdef0123456789abcdef");
  // This first call caches the empty answer, so the next check also shows that setQIMEI replaces a
  // cached value.
  EXPECT_EQ(device->qIMEI(), "");
  device->setQIMEI("q-1");
  EXPECT_EQ(device->qIMEI(), "q-1");
  // persistValue is called directly by setQIMEI, not on a queue, so the store can be checked
  // without waiting.
  EXPECT_EQ(ZZDDataManager::sharedManager()->fetchStringForKey(ZZDPersistentQIMEI), "q-1");
}

TEST_F(ZZDDeviceTest, BundleVersionsChannelAndVersionChange) {
  auto bundle = ZZDBundle::currentBundle();
  // The sandbox's default version is in the "short.build" form.
  EXPECT_EQ(bundle->fullBundleVersion(), "1.2.45");
  EXPECT_EQ(bundle->customizedChannel(), "Unknown");
  EXPECT_EQ(bundle->bundleIdentifier(), "org.farview.test");
  EXPECT_EQ(bundle->applicatiionName(), "Farview");
  // Every caller of this launch hears of the change, not only the first.
  EXPECT_TRUE(bundle->isVersionChanged());
  EXPECT_TRUE(bundle->isVersionChanged());
  sandbox_.relaunch();
  // The earlier launch stored the version on its first call, so an unchanged version now compares
  // equal.
  EXPECT_FALSE(ZZDBundle::currentBundle()->isVersionChanged());

  // Just the build number is given this time, so the full version falls back to "45" alone. That
  // differs from the stored "1.2.45" and counts as a change.
  sandbox_.writeInfo({{"CFBundleVersion", "45"}});
  sandbox_.relaunch();
  EXPECT_EQ(ZZDBundle::currentBundle()->fullBundleVersion(), "45");
  EXPECT_TRUE(ZZDBundle::currentBundle()->isVersionChanged());
  ZZDBundle::currentBundle()->setCustomizedVersion("7.0(1)");
  // A configured version replaces the one from Info.plist entirely.
  EXPECT_EQ(ZZDBundle::currentBundle()->fullBundleVersion(), "7.0(1)");
}

TEST_F(ZZDDeviceTest, ExecutableFactsNameTheTestBinary) {
  auto bundle = ZZDBundle::currentBundle();
  auto main = sys::ElfImages::mainProgram();
  // The test program must be linked with a build id. Stopping here keeps the dereferences below
  // from touching empty optionals.
  ASSERT_TRUE(main && !main->buildId.empty());
  ASSERT_TRUE(bundle->executableUUID());
  EXPECT_EQ(*bundle->executableUUID(), sys::ElfImages::uuidText(main->buildId, true));
  EXPECT_EQ(bundle->executableUUID()->size(), 32u);
  // "0x" and 16 digits make 18 characters, with leading zeros kept.
  EXPECT_EQ(bundle->executableBaseAddress()->size(), 18u);
  EXPECT_EQ(bundle->executableBaseAddress()->substr(0, 2), "0x");
#if defined(__x86_64__)
  EXPECT_EQ(bundle->executableArch(), "x86_64");
#endif
}

}  // namespace
}  // namespace zozod
