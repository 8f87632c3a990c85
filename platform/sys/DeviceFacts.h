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
