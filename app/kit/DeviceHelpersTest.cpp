/*
 * Checks the device readers against a small made-up file tree. Tests write proc and sys files
 * under a temporary root, and info() builds a DeviceInformation that reads from there. Disk space,
 * boot time, processor count and the loopback address come from the running machine, so they are
 * checked by bounds or by what a Linux host has.
 */
#include "kit/DeviceHelpers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "base/Clock.h"

namespace farview::kit {
namespace {

class DeviceHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs apart; clearing first removes what an
    // earlier run with the same id may have left.
    root_ = std::filesystem::temp_directory_path() /
            ("device-helpers-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void write(const std::string& relative, const std::string& text) {
    auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    // Binary mode keeps the bytes as given, and the temporary stream closes at the end of the
    // statement, so a reader on the next line sees the whole file.
    std::ofstream(path, std::ios::binary) << text;
  }
  // The disk path is the fixture root as well, so disk figures are those of the temporary
  // directory's file system.
  DeviceInformation info(std::optional<sys::DeviceFacts::Uname> uname = std::nullopt) {
    sys::DeviceFacts::Options options;
    options.root = root_;
    options.uname = uname;
    return DeviceInformation(sys::DeviceFacts(options), root_);
  }
  std::filesystem::path root_;
};

TEST(DeviceHelpersVersionTest, ReadsTheVersionAsANumber) {
  EXPECT_EQ(systemVersionFromText("17.0.1"), 17.0);
  EXPECT_EQ(systemVersionFromText("16.4.1"), 16.4);
  EXPECT_EQ(systemVersion(), 17.0);
  EXPECT_FALSE(canMakePhoneCalls());  // a desktop has no telephone
}

TEST_F(DeviceHelpersTest, MemoryFromTheFixture) {
  // The kB here are 1024 bytes. Used is 300 + 200 + 50 = 550 and free is 100, so the two need not
  // add up to the total.
  write("proc/meminfo", "MemTotal: 1000 kB\nMemFree: 100 kB\nActive: 300 kB\n"
                        "Inactive: 200 kB\nUnevictable: 50 kB\n");
  const auto d = info();
  EXPECT_EQ(d.memoryTotal(), 1000 * 1024);
  EXPECT_EQ(d.memoryFree(), 100 * 1024);
  EXPECT_EQ(d.memoryActive(), 300 * 1024);
  EXPECT_EQ(d.memoryInactive(), 200 * 1024);
  EXPECT_EQ(d.memoryWired(), 50 * 1024);
  EXPECT_EQ(d.memoryUsed(), 550 * 1024);
  EXPECT_EQ(d.memoryPurgable(), 0);
  // The same object now fails, which shows that memory is read at each call.
  std::filesystem::remove(root_ / "proc/meminfo");
  EXPECT_EQ(d.memoryTotal(), -1);
  EXPECT_EQ(d.memoryPurgable(), -1);
}

TEST_F(DeviceHelpersTest, ProcessorLoadsSinceBoot) {
  const auto none = info();
  EXPECT_TRUE(none.cpuUsagePerProcessor().empty());
  EXPECT_EQ(none.cpuUsage(), -1);
  // The first line is the sum over processors and yields no load. cpu0 gives 200 / 1000 = 0.2 and
  // cpu1, never idle, 500 / 500 = 1.
  write("proc/stat", "cpu  400 0 300 1800\ncpu0 100 0 100 800\ncpu1 300 0 200 0\n");
  const auto d = info();
  const auto loads = d.cpuUsagePerProcessor();
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_FLOAT_EQ(loads[0], 0.2f);
  EXPECT_FLOAT_EQ(loads[1], 1.0f);
  EXPECT_FLOAT_EQ(d.cpuUsage(), 1.2f) << "a sum, so it may pass 1";
  EXPECT_GE(d.cpuCount(), 1u);
}

TEST_F(DeviceHelpersTest, TrafficByMaskAndInterfaceClass) {
  // Takes received before sent, the reverse of the order of the mask bits.
  auto counters = [&](const std::string& name, uint64_t rx, uint64_t tx) {
    write("sys/class/net/" + name + "/statistics/rx_bytes", std::to_string(rx));
    write("sys/class/net/" + name + "/statistics/tx_bytes", std::to_string(tx));
  };
  counters("en0", 5000000000, 7);  // a received total past 32 bits stays whole
  counters("enp3s0", 1, 2);
  counters("awdl0", 100, 200);
  counters("pdp_ip0", 1000, 2000);
  counters("wlan0", 99999, 99999);  // not counted by any prefix
  const auto d = info();
  EXPECT_EQ(d.getNetworkTrafficBytes(0), 0u);
  // 12 is 4 + 8, Wi-Fi sent and received; enp3s0 counts too because it begins with "en".
  EXPECT_EQ(d.getNetworkTrafficBytes(12), 5000000000u + 7 + 1 + 2);
  EXPECT_EQ(d.getNetworkTrafficBytes(kNetworkTrafficCellularSent), 2000u);
  EXPECT_EQ(d.getNetworkTrafficBytes(kNetworkTrafficPeerReceived), 100u);
  // 63 sets all six bits, and wlan0 still adds nothing.
  EXPECT_EQ(d.getNetworkTrafficBytes(63), 5000000000u + 7 + 3 + 300 + 3000);
}

TEST_F(DeviceHelpersTest, ModelDiskAndBootTime) {
  // Each write below adds a source that outranks the ones before it, so the order of these steps
  // matters.
  EXPECT_EQ(info({{"Linux", "6.1", "#1", "aarch64"}}).machineModel(), "aarch64");
  // The length of 23 keeps the closing NUL in the file; the reader has to drop it, as it drops the
  // line break below.
  write("proc/device-tree/model", std::string("Raspberry Pi 4 Model B\0", 23));
  EXPECT_EQ(info({{"Linux", "6.1", "#1", "aarch64"}}).machineModel(), "Raspberry Pi 4 Model B");
  write("sys/class/dmi/id/product_name", "ThinkPad X1\n");
  EXPECT_EQ(info().machineModel(), "ThinkPad X1");

  const auto d = info();
  ASSERT_GT(d.diskSpace(), 0);
  // The file system is live (other programs write to it), so the free space read before and after
  // bounds the one the used space was computed from.
  const auto freeBefore = d.diskSpaceFree();
  const auto used = d.diskSpaceUsed();
  const auto freeAfter = d.diskSpaceFree();
  ASSERT_GE(freeBefore, 0);
  // The larger free reading gives the lower bound for used space, the smaller one the upper.
  EXPECT_GE(used, d.diskSpace() - std::max(freeBefore, freeAfter));
  EXPECT_LE(used, d.diskSpace() - std::min(freeBefore, freeAfter));
  EXPECT_EQ(DeviceInformation(sys::DeviceFacts(), root_ / "missing").diskSpace(), -1);

  ASSERT_TRUE(d.systemUptime());
  EXPECT_LT(*d.systemUptime(), base::Clock::wallTime());
  EXPECT_EQ(ipAddressWithIfaName("lo"), "127.0.0.1");
  EXPECT_FALSE(ipAddressWithIfaName(""));
}

}  // namespace
}  // namespace farview::kit
