// What the machine and the process look like: system release, kernel, model, machine id, disk
// and memory figures, boot time, locale territory. File-backed facts are read below a root folder
// ("/" for the real machine), and the kernel's uname answer can be replaced, so tests read
// fixtures instead of the machine they run on. Every reader answers "nothing" (nullopt) rather
// than failing; callers pick their fallbacks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

class DeviceFacts {
 public:
  struct Uname {
    std::string sysname, release, version, machine;
  };
  struct Options {
    std::filesystem::path root = "/";
    // Replaces uname(2) when set.
    std::optional<Uname> uname;
    // Replaces getenv for the locale variables when set.
    std::function<std::optional<std::string>(std::string_view)> environment;
  };

  DeviceFacts();
  explicit DeviceFacts(Options options);

  const std::filesystem::path& root() const { return options_.root; }

  // os-release's VERSION_ID ("12"), from etc/os-release, else usr/lib/os-release.
  std::optional<std::string> osVersionId() const;
  // os-release's ID ("debian").
  std::optional<std::string> osId() const;
  std::optional<Uname> uname() const;
  // DMI product name, else the device-tree model (both trimmed, empty values skipped).
  std::optional<std::string> productName() const;
  // etc/machine-id, trimmed; never hand this out as is (derive from it).
  std::optional<std::string> machineId() const;

  struct DiskSpace {
    uint64_t freeBytes = 0;   // available to an unprivileged user
    uint64_t totalBytes = 0;
  };
  static std::optional<DiskSpace> diskSpace(const std::filesystem::path& path);

  struct SystemMemory {
    uint64_t freeBytes = 0;
    uint64_t totalBytes = 0;
  };
  static std::optional<SystemMemory> systemMemory();

  struct ProcessMemory {
    uint64_t residentBytes = 0;
    uint64_t virtualBytes = 0;
  };
  // proc/self/statm below the root.
  std::optional<ProcessMemory> processMemory() const;
  // A "Vm..." or other "Name:  N kB" line of proc/self/status, in bytes.
  std::optional<uint64_t> processStatusBytes(std::string_view field) const;

  struct Usage {
    int64_t minorFaults = 0;
    int64_t majorFaults = 0;
    double userSeconds = 0;
    double systemSeconds = 0;
  };
  static std::optional<Usage> processUsage();

  // proc/stat's btime: the boot time in whole seconds since 1970.
  std::optional<int64_t> bootTime() const;
  // proc/sys/kernel/random/boot_id, trimmed: one text per boot that, unlike btime, does not move
  // when the wall clock is stepped.
  std::optional<std::string> bootId() const;

  // proc/meminfo, in bytes.
  struct MemoryInfo {
    uint64_t totalBytes = 0;
    uint64_t freeBytes = 0;
    uint64_t activeBytes = 0;
    uint64_t inactiveBytes = 0;
    uint64_t unevictableBytes = 0;
  };
  std::optional<MemoryInfo> memoryInfo() const;

  // proc/stat's per-processor lines ("cpu0", "cpu1", ...) in clock ticks, in order.
  struct ProcessorTicks {
    uint64_t user = 0;
    uint64_t nice = 0;
    uint64_t system = 0;
    uint64_t idle = 0;
  };
  std::vector<ProcessorTicks> processorTicks() const;

  // sys/class/net/<name>/statistics rx_bytes and tx_bytes: the kernel's 64-bit counters, by
  // interface name. Interfaces whose counters cannot be read are left out.
  struct InterfaceTraffic {
    std::string name;
    uint64_t receivedBytes = 0;
    uint64_t sentBytes = 0;
  };
  std::vector<InterfaceTraffic> interfaceTraffic() const;

  // Seconds since boot, time asleep included.
  static std::optional<double> uptimeSeconds();
  // The first non-empty address of the named interface of family AF_INET or AF_INET6, in the
  // system's list order; empty for an empty name or when none has one.
  static std::optional<std::string> interfaceAddress(std::string_view name);
  static unsigned processorCount();

  // Whether a GPU is there to draw with: a DRM render node (dev/dri/renderD*) or the NVIDIA
  // driver's control device. Without one, GL and EGL are software rasterizers, which cost a large
  // driver to load and shaders to compile before they draw anything.
  bool hasGraphicsDevice() const;

  // The territory of the first set of LC_ALL, LC_MESSAGES, LANG: "zh_CN.UTF-8" gives "CN"; "C",
  // "POSIX" or no territory give "".
  std::string localeTerritory() const;

  // Reads a small text file below the root (at most 64 KiB).
  std::optional<std::string> readText(const std::filesystem::path& relative) const;

 private:
  std::filesystem::path underRoot(const std::filesystem::path& relative) const;
  std::optional<std::string> osReleaseField(std::string_view key) const;

  Options options_;
};

}  // namespace sys
