/*
 * Tests DeviceFacts in two ways. Fixture tests write small files below a temporary folder, build a
 * reader on it with facts(), and compare exact values, so the host's own files, kernel name and
 * locale play no part. Live tests ask the running machine and mostly check bounds, since the true
 * figures are unknown. The fixture folder is removed before and after a test, so tests do not
 * depend on their order.
 */
#include "sys/DeviceFacts.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sys {
namespace {

// Holds the folder that plays the root. Its name joins the process id and the test name, so test
// processes running side by side do not share files.
class DeviceFactsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("device-facts-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left behind. The folder is not
    // created here but by the first write(), so a test that writes nothing has a root that does
    // not exist.
    std::filesystem::remove_all(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void write(const std::string& relative, const std::string& text) {
    auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the text is in the file
    // before a reader opens it.
    std::ofstream(path, std::ios::binary) << text;
  }
  DeviceFacts facts(std::map<std::string, std::string> environment = {}) {
    DeviceFacts::Options options;
    options.root = root_;
    options.uname = DeviceFacts::Uname{"Linux", "6.1.0-test-amd64", "#1 SMP", "x86_64"};
    // Captures the map by copy, because the lambda lives on in the returned DeviceFacts after the
    // parameter is gone. A name missing from the map acts as unset, while one mapped to "" acts as
    // set but empty.
    options.environment = [environment](std::string_view name) -> std::optional<std::string> {
      auto it = environment.find(std::string(name));
      if (it == environment.end()) return std::nullopt;
      return it->second;
    };
    return DeviceFacts(options);
  }
  std::filesystem::path root_;
};

TEST_F(DeviceFactsTest, ReadsFixtureFacts) {
  write("etc/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n"
                          "VERSION_ID=\"12\"\n");
  write("sys/class/dmi/id/product_name", "ThinkPad X1 Carbon\n");
  write("etc/machine-id", "0123456789abcdef0123456789abcdef\n");
  write("proc/self/statm", "1000 250 40 10 0 300 0\n");
  write("proc/self/status", "Name:\tfarview\nVmRSS:\t  1024 kB\nThreads:\t7\n");
  write("proc/stat", "cpu  1 2 3 4\nbtime 1700000000\nprocesses 9\n");
  write("proc/sys/kernel/random/boot_id", "5f0c2a7e-3b1d-4e8a-9c6f-0d2e4b7a1c93\n");
  const auto f = facts();
  EXPECT_EQ(f.osVersionId(), "12");
  EXPECT_EQ(f.osId(), "debian");
  EXPECT_EQ(f.uname()->release, "6.1.0-test-amd64");
  EXPECT_EQ(f.productName(), "ThinkPad X1 Carbon");
  EXPECT_EQ(f.machineId(), "0123456789abcdef0123456789abcdef");
  // The page size differs between machines, so the expected bytes are computed from the one in
  // use.
  const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  // Stops the test here on nullopt, before the lines below dereference it. The comparisons of
  // whole optionals need no such guard, as nullopt simply compares unequal.
  ASSERT_TRUE(f.processMemory());
  EXPECT_EQ(f.processMemory()->residentBytes, 250 * page);
  EXPECT_EQ(f.processMemory()->virtualBytes, 1000 * page);
  EXPECT_EQ(f.processStatusBytes("VmRSS"), 1024u * 1024u);
  EXPECT_EQ(f.processStatusBytes("Threads"), 7u);
  EXPECT_EQ(f.bootTime(), 1700000000);
  EXPECT_EQ(f.bootId(), "5f0c2a7e-3b1d-4e8a-9c6f-0d2e4b7a1c93");
}

TEST_F(DeviceFactsTest, MissingOrEmptyFactsAreNothing) {
  write("usr/lib/os-release", "ID=arch\n");  // the fallback file, without a VERSION_ID
  write("sys/class/dmi/id/product_name", "  \n");
  // The length of 23 is 22 visible characters plus the NUL. Without it, the string would end
  // before the NUL and the cut in productName would go untested.
  write("proc/device-tree/model", std::string("Raspberry Pi 4 Model B\0", 23));
  const auto f = facts();
  EXPECT_EQ(f.osVersionId(), std::nullopt);
  // Found through the fallback file, which shows that the missing VERSION_ID above comes from the
  // key and not from an unread file.
  EXPECT_EQ(f.osId(), "arch");
  EXPECT_EQ(f.productName(), "Raspberry Pi 4 Model B");  // DMI blank: the device tree
  EXPECT_EQ(f.machineId(), std::nullopt);
  EXPECT_EQ(f.processMemory(), std::nullopt);
  EXPECT_EQ(f.bootTime(), std::nullopt);
  EXPECT_EQ(f.bootId(), std::nullopt);
}

TEST_F(DeviceFactsTest, LocaleTerritory) {
  struct Case {
    std::map<std::string, std::string> environment;
    std::string territory;
  };
  // In order: a codeset is cut off; LC_ALL wins over LANG and loses its modifier; an empty LC_ALL
  // is passed over; names without an underscore, and an empty environment, give no territory.
  const Case cases[] = {
      {{{"LANG", "zh_CN.UTF-8"}}, "CN"},
      {{{"LC_ALL", "de_AT@euro"}, {"LANG", "zh_CN.UTF-8"}}, "AT"},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "pt_BR"}}, "BR"},
      {{{"LANG", "C.UTF-8"}}, ""},
      {{{"LANG", "POSIX"}}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(facts(c.environment).localeTerritory(), c.territory);
}

TEST_F(DeviceFactsTest, LiveFiguresOfThisMachine) {
  const DeviceFacts live;
  auto disk = DeviceFacts::diskSpace("/");
  ASSERT_TRUE(disk);
  EXPECT_GT(disk->totalBytes, 0u);
  EXPECT_LE(disk->freeBytes, disk->totalBytes);
  EXPECT_FALSE(DeviceFacts::diskSpace("/no/such/folder"));
  auto memory = DeviceFacts::systemMemory();
  ASSERT_TRUE(memory);
  EXPECT_GT(memory->totalBytes, memory->freeBytes);
  ASSERT_TRUE(live.processMemory());
  EXPECT_GT(live.processMemory()->residentBytes, 0u);
  EXPECT_TRUE(DeviceFacts::processUsage());
  // value_or turns a missing boot time into 0, which fails the comparison instead of dereferencing
  // nothing. The bound is a moment in 2001, so a count since boot would fail too.
  EXPECT_GT(live.bootTime().value_or(0), 1000000000);
  // A boot id is 32 hexadecimal digits and 4 hyphens; a line break left untrimmed would make it
  // 37.
  EXPECT_EQ(live.bootId().value_or("").size(), 36u);
}

TEST_F(DeviceFactsTest, ReadsMemoryProcessorsAndTrafficFromFixtures) {
  write("proc/meminfo",
        "MemTotal:       16000 kB\nMemFree:         4000 kB\nMemAvailable:    9000 kB\n"
        "Active:          6000 kB\nInactive:        3000 kB\nUnevictable:       64 kB\n");
  write("proc/stat",
        "cpu  200 0 200 1600\ncpu0 100 0 100 800\ncpu1 50 25 25 900\nintr 5\nbtime 17\n");
  write("sys/class/net/lo/statistics/rx_bytes", "10\n");
  write("sys/class/net/lo/statistics/tx_bytes", "20\n");
  write("sys/class/net/en0/statistics/rx_bytes", "8589934592\n");  // past 32 bits
  write("sys/class/net/en0/statistics/tx_bytes", "5\n");
  // This interface fails on both counters: "x" is no number, and there is no tx_bytes file.
  write("sys/class/net/broken/statistics/rx_bytes", "x\n");
  const auto f = facts();

  const auto memory = f.memoryInfo();
  ASSERT_TRUE(memory);
  EXPECT_EQ(memory->totalBytes, 16000u * 1024);
  EXPECT_EQ(memory->freeBytes, 4000u * 1024);
  EXPECT_EQ(memory->activeBytes, 6000u * 1024);
  EXPECT_EQ(memory->inactiveBytes, 3000u * 1024);
  EXPECT_EQ(memory->unevictableBytes, 64u * 1024);

  const auto ticks = f.processorTicks();
  // Stops before the indexing below if a line was missed. The fixture also has an "intr" and a
  // "btime" line, which must not be counted either.
  ASSERT_EQ(ticks.size(), 2u) << "the all-processor line is not one of them";
  EXPECT_EQ(ticks[0].user, 100u);
  EXPECT_EQ(ticks[0].idle, 800u);
  EXPECT_EQ(ticks[1].nice, 25u);

  const auto traffic = f.interfaceTraffic();
  ASSERT_EQ(traffic.size(), 2u) << "unreadable counters are left out";
  // en0 comes first because the result is sorted by name, whatever order the folder lists them in.
  EXPECT_EQ(traffic[0].name, "en0");
  EXPECT_EQ(traffic[0].receivedBytes, 8589934592u);
  EXPECT_EQ(traffic[1].name, "lo");
  EXPECT_EQ(traffic[1].sentBytes, 20u);
}

TEST_F(DeviceFactsTest, MissingFilesGiveNothing) {
  // Nothing was written, so even the root is absent; the folder listing has to cope with that as
  // well as the file readers.
  const auto f = facts();
  EXPECT_FALSE(f.memoryInfo());
  EXPECT_TRUE(f.processorTicks().empty());
  EXPECT_TRUE(f.interfaceTraffic().empty());
}

TEST_F(DeviceFactsTest, AGraphicsDeviceIsARenderNodeOrTheNvidiaControlDevice) {
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{}, false},
      {{"dev/dri/card0"}, false},  // a display controller draws nothing itself
      {{"dev/dri/card0", "dev/dri/renderD128"}, true},
      {{"dev/nvidiactl"}, true},
  };
  for (const auto& [files, expected] : cases) {
    // The cases share one root. Without this, the render node of the third case would still be
    // there in the fourth and hide a failure to find the control device.
    std::filesystem::remove_all(root_);
    // Empty files are enough, because names alone decide the answer.
    for (const std::string& file : files) write(file, "");
    EXPECT_EQ(facts().hasGraphicsDevice(), expected) << ::testing::PrintToString(files);
  }
}

// Uses no fixture, since the functions called here are static and take no root.
TEST(DeviceFactsLiveTest, LoopbackAddressUptimeAndProcessors) {
  // Needs a loopback interface called lo whose IPv4 address is listed before any IPv6 one, because
  // the first address found is returned.
  EXPECT_EQ(DeviceFacts::interfaceAddress("lo"), "127.0.0.1");
  EXPECT_FALSE(DeviceFacts::interfaceAddress(""));
  EXPECT_FALSE(DeviceFacts::interfaceAddress("no-such-interface"));
  ASSERT_TRUE(DeviceFacts::uptimeSeconds());
  EXPECT_GT(*DeviceFacts::uptimeSeconds(), 0);
  EXPECT_GE(DeviceFacts::processorCount(), 1u);
}

}  // namespace
}  // namespace sys
